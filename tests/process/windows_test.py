"""comb.exe run under wine: the transcript, the bytes of comb.txt, the
command interpreter's pause and the end-of-input exit.

Usage: windows_test.py WINE COMB.EXE [unittest options]
The environment's WINEPREFIX names the wine prefix to use (made on first use).
"""
import os
import shutil
import subprocess
import sys
import unittest

from directory_case import DirectoryCase

WINE = None
COMB = None


def run_comb(stdin, cwd):
    env = dict(os.environ, WINEDEBUG="-all")
    # A first start builds the wine prefix, which takes a while.
    return subprocess.run([WINE, COMB], input=stdin, cwd=cwd, env=env,
                          capture_output=True, timeout=600)


def wineserver():
    beside = os.path.join(os.path.dirname(WINE), "wineserver")
    return beside if os.path.exists(beside) else shutil.which("wineserver")


class Windows(DirectoryCase):
    @classmethod
    def setUpClass(cls):
        # A fresh prefix goes on being set up by processes of its own after
        # the first start returns, and a run started meanwhile has once
        # ended with exit 1 and no output at all.  So the prefix is made
        # here, and the tests start once its server has nothing left to do.
        env = dict(os.environ, WINEDEBUG="-all")
        subprocess.run([WINE, "wineboot", "--init"], env=env, capture_output=True,
                       timeout=600)
        server = wineserver()
        if server:
            subprocess.run([server, "--wait"], env=env, capture_output=True, timeout=600)

    def test_complete_run(self):
        got = run_comb(b"1\r\n3\r\n2\r\n2\r\n", self.cwd)
        self.assertEqual(got.returncode, 0, got.stderr)
        console = got.stdout.replace(b"\r\n", b"\n").decode()
        closing = "look the file 'comb.txt' \n"
        self.assertIn(closing, console)
        transcript, pause = console.split(closing)
        self.assertEqual(transcript + closing, (
            "input maximum natural number:  max="
            "input quantity of natural numbers:  n = "
            "input quantity of items in sums 0 <= k <= 3 :  k = "
            "input natural number 2 <=  m <= 2  :   m = "
            "x[ 1]= 1\nx[ 2]= 1\nx[ 3]= 1\n"
            "x[ 1] + x[ 2] = 2\nx[ 1] + x[ 3] = 2\nx[ 2] + x[ 3] = 2\n"
            "Total quantity of sums : 3 sums\n3 sums equal 2\n" + closing))
        # The command interpreter's own text comes after the closing message.
        self.assertTrue(pause.startswith("Press any key to continue"), pause)
        with open(self.report, "rb") as f:
            self.assertEqual(f.read(), (
                "Из множества натуральных чисел от 1 до 1\n"
                "выбрано случайно  3  чисел\n"
                "Список случайных чисел:\n"
                "x[ 1] =  1\nx[ 2] =  1\nx[ 3] =  1\n"
                "Заданное натуральное число m =  2\n"
                "Заданное число слагаемых в сумме k =  2\n"
                "Суммы из 2 слагаемых, равные заданному числу 2\n"
                "x[ 1] + x[ 2] = 2\nx[ 1] + x[ 3] = 2\nx[ 2] + x[ 3] = 2\n"
                "Из 3 сумм 3 сумм равны 2\n").replace("\n", "\r\n").encode("cp1251"))

    def test_end_of_input_leaves_old_report(self):
        with open(self.report, "wb") as f:
            f.write(b"old")
        got = run_comb(b"5 3", self.cwd)
        self.assertEqual(got.returncode, 1, got)
        self.assertIn(b"comb: the input ended", got.stderr, got)
        self.assertNotIn(b"x[", got.stdout)
        with open(self.report, "rb") as f:
            self.assertEqual(f.read(), b"old")


if __name__ == "__main__":
    WINE, COMB = sys.argv[1], os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
