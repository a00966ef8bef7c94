"""The built comb driven as a process: piped input, a temporary working
directory, exit statuses and the bytes it leaves behind.

Usage: process_test.py PATH-TO-COMB DATA-DIR [unittest options]
"""
import os
import resource
import subprocess
import sys
import tempfile
import unittest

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


class Process(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.report = os.path.join(self.cwd, "comb.txt")

    def tearDown(self):
        self.dir.cleanup()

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

    def test_closed_stdin(self):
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


if __name__ == "__main__":
    COMB, DATA = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
