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

    PROMPT = "comb-test$ "
    SHELLS = {"bash": "bash --noprofile --norc -i", "dash": "dash -i"}

    def setUp(self):
        super().setUp()
        self.sockets = []

    def tearDown(self):
        for socket in self.sockets:
            subprocess.run(["tmux", "-L", socket, "kill-server"],
                           capture_output=True)
        super().tearDown()

    def start(self, name, command):
        # A server of its own for each session: a name used again could meet
        # the previous server still on its way out.
        self.socket = (f"comb-test-{os.path.basename(self.cwd)}-{name}-"
                       f"{len(self.sockets)}")
        self.sockets.append(self.socket)
        self.tmux("new-session", "-d", "-x", "150", "-y", "40", "-c", self.cwd,
                  command)

    def start_script(self, launcher=""):
        """comb run by a shell script, without job control."""
        script = os.path.join(self.cwd, "session.sh")
        with open(script, "w") as f:
            f.write(f"""trap 'echo interrupted' INT
stty -g > before
{launcher}"{COMB}"
echo "status $?"
stty -g > after
echo finished
sleep 60
""")
        self.start("script", "bash --noprofile --norc " + script)

    def start_shell(self, shell):
        """An interactive shell with job control, at its first prompt."""
        if shutil.which(shell) is None:
            self.skipTest(shell + " is not installed")
        self.start(shell, f"env -u ENV HISTFILE= PS1='{self.PROMPT}' "
                   + self.SHELLS[shell])
        self.wait_until(lambda: self.PROMPT in self.screen(), "the first prompt")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True,
                              capture_output=True, timeout=20).stdout.decode()

    def screen(self):
        return self.tmux("capture-pane", "-p", "-J", "-S", "-")

    def wait_until(self, condition, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.05)
        self.fail(f"never saw {what}; the screen:\n{self.screen()}")

    def wait_for(self, text, timeout=20):
        self.wait_until(lambda: text in self.screen(), repr(text), timeout)

    def prompts(self):
        return self.screen().count(self.PROMPT)

    def type_command(self, line):
        """Types a line at the prompt and waits for the next prompt."""
        prompts = self.prompts()
        self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")
        self.wait_until(lambda: self.prompts() > prompts,
                        "the prompt after " + line)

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

    def in_one_key_mode(self):
        """Whether the pane's terminal reads keys one by one, unechoed."""
        import termios  # POSIX only, like tmux
        tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()
        fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            local_modes = termios.tcgetattr(fd)[3]
        finally:
            os.close(fd)
        return local_modes & (termios.ICANON | termios.ECHO) == 0

    def comb_state(self):
        """The state letter of the shell's child comb in /proc, as in ps."""
        shell = self.tmux("display-message", "-p", "#{pane_pid}").strip()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            name, rest = stat[stat.index("(") + 1:].rsplit(")", 1)
            state, parent = rest.split()[:2]
            if name == "comb" and parent == shell:
                return state
        return None

    def run_to_the_pause(self, shell, ignoring_sigttou=False):
        self.start_shell(shell)
        self.type_command("stty -g > before")
        if ignoring_sigttou:  # then the background could change the modes
            self.type_command("trap '' TTOU")
        self.tmux("send-keys", "-l", f'"{COMB}"')
        self.tmux("send-keys", "Enter")
        self.answer_dialogue()
        self.wait_until(self.in_one_key_mode, "one-key mode")

    def stop_with_ctrl_z(self):
        prompts = self.prompts()
        self.tmux("send-keys", "C-z")
        self.wait_until(lambda: self.prompts() > prompts,
                        "the prompt after Ctrl-Z")
        self.assertEqual(self.comb_state(), "T")

    def resume_and_press_a_key(self):
        self.tmux("send-keys", "-l", "fg")
        self.tmux("send-keys", "Enter")
        self.wait_until(self.in_one_key_mode, "one-key mode after fg")
        prompts = self.prompts()
        self.tmux("send-keys", "-l", "@")  # one key, no Enter
        self.wait_until(lambda: self.prompts() > prompts,
                        "the prompt after the key")
        self.type_command('echo "status $?"')
        self.assertIn("status 0", self.screen())
        self.assertNotIn("@", self.screen())  # not echoed
        self.type_command("stty -g > after")

    def test_waits_for_one_key_and_restores_the_terminal(self):
        # Under setsid the terminal is not comb's controlling terminal.
        for launcher in ("", "setsid -w "):
            if launcher and shutil.which("setsid") is None:
                continue
            with self.subTest(launcher=launcher):
                self.start_script(launcher)
                self.answer_dialogue()
                self.assertIn("x[ 1] + x[ 2] = 2", self.screen())
                self.tmux("send-keys", "q")  # one key, no Enter
                self.wait_for("finished")
                self.assertIn("status 0", self.screen())
                self.assertEqual(self.modes("after"), self.modes("before"))

    def test_interrupted_wait_restores_the_terminal(self):
        self.start_script()
        self.answer_dialogue()
        self.tmux("send-keys", "C-c")
        self.wait_for("finished")
        self.assertIn("status 130", self.screen())
        self.assertEqual(self.modes("after"), self.modes("before"))

    def test_stopped_wait_gives_the_shell_its_modes(self):
        # bash puts its own modes back when a job stops, dash leaves the
        # terminal as the job left it.  Sent to the background, comb stops
        # again at its read; it must not touch the modes meanwhile, even
        # with SIGTTOU ignored, when nothing would stop it from doing so.
        for shell, via_background in (("bash", False), ("dash", False),
                                      ("bash", True), ("dash", True)):
            with self.subTest(shell=shell, via_background=via_background):
                self.run_to_the_pause(shell, ignoring_sigttou=via_background)
                self.stop_with_ctrl_z()
                self.type_command("stty -g > stopped")
                self.assertEqual(self.modes("stopped"), self.modes("before"))
                if via_background:
                    self.type_command("bg")
                    self.wait_until(lambda: self.comb_state() == "T",
                                    "comb stopped at its read")
                    self.type_command("stty -g > stopped")
                    self.assertEqual(self.modes("stopped"), self.modes("before"))
                self.resume_and_press_a_key()
                self.assertEqual(self.modes("after"), self.modes("before"))

    def test_modes_changed_while_stopped_are_kept(self):
        # dash, unlike bash, leaves the terminal as comb leaves it.
        self.run_to_the_pause("dash")
        self.stop_with_ctrl_z()
        self.type_command("stty -ixon; stty -g > changed")
        self.assertNotEqual(self.modes("changed"), self.modes("before"))
        self.resume_and_press_a_key()
        self.assertEqual(self.modes("after"), self.modes("changed"))


if __name__ == "__main__":
    COMB, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
