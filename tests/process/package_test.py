"""Unpacks the Debian package into a temporary root and runs the installed
comb once; checks that the manual page is there and renders cleanly.

Usage: package_test.py COMB.DEB
"""
import os
import subprocess
import sys
import tempfile
import unittest

DEB = None


class Package(unittest.TestCase):
    def test_installed_comb_runs(self):
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as cwd:
            subprocess.run(["dpkg-deb", "-x", DEB, root], check=True)
            comb = os.path.join(root, "usr", "bin", "comb")
            page = os.path.join(root, "usr", "share", "man", "man1", "comb.1")
            self.assertTrue(os.access(comb, os.X_OK))
            got = subprocess.run([comb], input=b"1 2 1 1", cwd=cwd,
                                 capture_output=True, timeout=60)
            self.assertEqual(got.returncode, 0, got.stderr)
            self.assertTrue(got.stdout.endswith(
                b"x[ 1] = 1\nx[ 2] = 1\nTotal quantity of sums : 2 sums\n"
                b"2 sums equal 1\nlook the file 'comb.txt' \n"), got.stdout)
            self.assertTrue(os.path.isfile(os.path.join(cwd, "comb.txt")))
            man = subprocess.run(["groff", "-ww", "-man", "-z", page],
                                 capture_output=True, timeout=60)
            self.assertEqual((man.returncode, man.stderr), (0, b""))


if __name__ == "__main__":
    DEB = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
