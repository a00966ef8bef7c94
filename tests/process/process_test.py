"""The built comb driven as a process: piped input, a temporary working
directory, exit statuses and the bytes it leaves behind.

Usage: process_test.py PATH-TO-COMB DATA-DIR [unittest options]
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import time
import unittest

from directory_case import DirectoryCase

COMB = None
DATA = None


def run_comb(stdin, cwd, **kwargs):
    return subprocess.run([COMB], input=stdin, cwd=cwd, capture_output=True,
                          timeout=60, **kwargs)


def ones_report(n, k, m, lines, total):
    """comb.txt for max = 1, where every sample value is 1."""
    text = ("Из множества натуральных чисел от 1 до 1\n"
            f"выбрано случайно  {n}  чисел\n"
            "Список случайных чисел:\n")
    text += "".join(f"x[{i:2d}] =  1\n" for i in range(1, n + 1))
    text += (f"Заданное натуральное число m = {m:2d}\n"
             f"Заданное число слагаемых в сумме k = {k:2d}\n"
             f"Суммы из {k} слагаемых, равные заданному числу {m}\n")
    text += "".join(lines)
    text += f"Из {total} сумм {len(lines)} сумм равны {m}\n"
    return text.replace("\n", "\r\n").encode("cp1251")


class Process(DirectoryCase):
    def test_complete_run(self):
        got = run_comb(b"1\n4\n2\n2\n", self.cwd)
        self.assertEqual(got.returncode, 0, got.stderr)
        self.assertEqual(got.stderr, b"")
        pairs = [f"x[ {a}] + x[ {b}] = 2\n"
                 for a in range(1, 5) for b in range(a + 1, 5)]
        self.assertEqual(got.stdout.decode(), (
            "input maximum natural number:  max="
            "input quantity of natural numbers:  n = "
            "input quantity of items in sums 0 <= k <= 4 :  k = "
            "input natural number 2 <=  m <= 2  :   m = "
            + "".join(f"x[ {i}]= 1\n" for i in range(1, 5))
            + "".join(pairs)
            + "Total quantity of sums : 6 sums\n6 sums equal 2\n"
            "look the file 'comb.txt' \n"))
        with open(self.report, "rb") as f:
            self.assertEqual(f.read(), ones_report(4, 2, 2, pairs, 6))

    def test_end_of_input_leaves_old_report(self):
        for stdin in (b"", b"5 3", b"5 3 2 junk"):
            with self.subTest(stdin=stdin):
                with open(self.report, "wb") as f:
                    f.write(b"old")
                got = run_comb(stdin, self.cwd)
                self.assertEqual(got.returncode, 1)
                self.assertNotIn(b"x[", got.stdout)
                self.assertTrue(got.stderr.startswith(b"comb: "), got.stderr)
                with open(self.report, "rb") as f:
                    self.assertEqual(f.read(), b"old")

    def test_empty_stdin(self):
        got = subprocess.run([COMB], stdin=subprocess.DEVNULL, cwd=self.cwd,
                             capture_output=True, timeout=60)
        self.assertEqual(got.returncode, 1)
        self.assertFalse(os.path.exists(self.report))

    def test_report_is_a_directory(self):
        os.mkdir(self.report)
        got = run_comb(b"1 3 1 1", self.cwd)
        self.assertEqual(got.returncode, 1)
        self.assertTrue(got.stdout.endswith(b"3 sums equal 1\n"), got.stdout)
        self.assertEqual(got.stderr.count(b"\n"), 1)
        self.assertIn(b"comb.txt", got.stderr)

    @unittest.skipIf(os.environ.get("COMB_SANITIZED") == "1",
                     "a sanitized build needs more address space than the limit")
    def test_huge_sample_under_a_memory_limit(self):
        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        got = run_comb(b"5 2000000000 1 1", self.cwd, preexec_fn=limit)
        self.assertEqual(got.returncode, 1)
        self.assertIn(b"not enough memory", got.stderr)
        self.assertFalse(os.path.exists(self.report))

    def test_each_prompt_is_seen_before_its_answer(self):
        proc = subprocess.Popen([COMB], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, cwd=self.cwd)
        try:
            for prompt, answer in ((b"max=", b"1\n"), (b"n = ", b"3\n"),
                                   (b"k = ", b"3\n"), (b"m = ", b"3\n")):
                seen = b""
                while not seen.endswith(prompt):
                    chunk = os.read(proc.stdout.fileno(), 1)
                    self.assertTrue(chunk, "output ended before " + prompt.decode())
                    seen += chunk
                proc.stdin.write(answer)
                proc.stdin.flush()
            proc.stdin.close()
            rest = proc.stdout.read()
            self.assertEqual(proc.wait(timeout=60), 0)
        finally:
            proc.kill()
            proc.wait()
        self.assertTrue(rest.endswith(b"look the file 'comb.txt' \n"), rest)


class Faults(DirectoryCase):
    """What comb does when its surroundings fail it."""

    def shell(self, redirect, stdin=b""):
        return subprocess.run(["sh", "-c", 'exec "$0" ' + redirect, COMB],
                              input=stdin, cwd=self.cwd, capture_output=True,
                              timeout=60)

    def test_standard_input_closed(self):
        got = self.shell("<&-", stdin=None)
        self.assertEqual(got.returncode, 1)
        self.assertIn(b"input ended", got.stderr)
        self.assertFalse(os.path.exists(self.report))

    def test_standard_output_closed(self):
        got = self.shell(">&-", stdin=b"1 3 1 1")
        self.assertEqual(got.returncode, 1)
        self.assertEqual(got.stderr, b"comb: standard output is closed\n")
        self.assertFalse(os.path.exists(self.report))

    def test_disk_full(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        os.symlink("/dev/full", self.report)
        got = run_comb(b"1 3 1 1", self.cwd)
        self.assertEqual(got.returncode, 1)
        self.assertTrue(got.stdout.endswith(b"3 sums equal 1\n"), got.stdout)
        self.assertEqual(got.stderr,
                         b"comb: comb.txt: cannot write: No space left on device\n")

    def test_reader_goes_away(self):
        # C(30, 15) = 155,117,520 sum lines, but only 100 bytes are read.
        for ignore_sigpipe in (False, True):
            with self.subTest(ignore_sigpipe=ignore_sigpipe):
                def setup():
                    if ignore_sigpipe:
                        signal.signal(signal.SIGPIPE, signal.SIG_IGN)
                start = time.monotonic()
                comb = subprocess.Popen([COMB], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, cwd=self.cwd,
                                        preexec_fn=setup)
                comb.stdin.write(b"1 30 15 15")
                comb.stdin.close()
                self.assertEqual(len(comb.stdout.read(100)), 100)
                comb.stdout.close()
                status = comb.wait(timeout=20)
                err = comb.stderr.read()
                comb.stderr.close()
                self.assertLess(time.monotonic() - start, 20)
                if ignore_sigpipe:
                    self.assertEqual(status, 1)
                    self.assertEqual(err, b"comb: cannot write to standard output\n")
                else:
                    self.assertEqual(status, -signal.SIGPIPE)
                    self.assertEqual(err, b"")

    def test_second_run_replaces_a_longer_report(self):
        self.assertEqual(run_comb(b"1 10 1 1", self.cwd).returncode, 0)
        self.assertEqual(run_comb(b"1 1 1 1", self.cwd).returncode, 0)
        with open(self.report, "rb") as f:
            self.assertEqual(f.read(), ones_report(1, 1, 1, ["x[ 1] = 1\n"], 1))


@unittest.skipIf(shutil.which("tmux") is None, "tmux is not installed")
class Terminal(DirectoryCase):
    """comb in a real terminal, driven through tmux."""

    def setUp(self):
        super().setUp()
        # A server of its own for each test: a name used again could meet the
        # previous server still on its way out.
        self.socket = "comb-test-" + os.path.basename(self.cwd)
        script = os.path.join(self.cwd, "session.sh")
        with open(script, "w") as f:
            f.write(f"""trap 'echo interrupted' INT
stty -g > before
"{COMB}"
echo "status $?"
stty -g > after
echo finished
sleep 60
""")
        self.tmux("new-session", "-d", "-x", "150", "-y", "40", "-c", self.cwd,
                  "bash --noprofile --norc " + script)

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                       capture_output=True)
        super().tearDown()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True,
                              capture_output=True, timeout=20).stdout.decode()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J")

    def wait_for(self, text, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.screen():
                return
            time.sleep(0.05)
        self.fail(f"{text!r} never showed; the screen:\n{self.screen()}")

    def answer_dialogue(self):
        for prompt, answer in (("max=", "1"), ("n = ", "3"), ("k = ", "2"),
                               ("m = ", "2")):
            self.wait_for(prompt)
            self.tmux("send-keys", answer, "Enter")
        self.wait_for("Press any key to continue . . . ")
        time.sleep(0.3)
        self.assertNotIn("status", self.screen())  # still waiting

    def modes(self, name):
        with open(os.path.join(self.cwd, name)) as f:
            return f.read()

    def test_waits_for_one_key_and_restores_the_terminal(self):
        self.answer_dialogue()
        self.assertIn("x[ 1] + x[ 2] = 2", self.screen())
        self.tmux("send-keys", "q")  # one key, no Enter
        self.wait_for("finished")
        self.assertIn("status 0", self.screen())
        self.assertEqual(self.modes("after"), self.modes("before"))

    def test_interrupted_wait_restores_the_terminal(self):
        self.answer_dialogue()
        self.tmux("send-keys", "C-c")
        self.wait_for("finished")
        self.assertIn("status 130", self.screen())
        self.assertEqual(self.modes("after"), self.modes("before"))


if __name__ == "__main__":
    COMB, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
