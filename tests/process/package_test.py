"""The packages that tools/make-packages builds.

The Debian package is unpacked into a temporary root: the installed comb runs
once, the manual page renders cleanly, the copyright file carries LICENSE in
Debian's machine-readable format and the changelog names the package's
version. The Windows archive holds comb.exe, its notes and the license.

Usage: package_test.py COMB.DEB COMB.ZIP [unittest options]
"""
import gzip
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

DEB = None
ZIP = None
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                       os.pardir, os.pardir, "LICENSE")


def read_license():
    with open(LICENSE, encoding="utf-8") as f:
        return f.read()


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root_dir = tempfile.TemporaryDirectory()
        cls.root = cls.root_dir.name
        subprocess.run(["dpkg-deb", "-x", DEB, cls.root], check=True)
        cls.doc = os.path.join(cls.root, "usr", "share", "doc", "comb")

    @classmethod
    def tearDownClass(cls):
        cls.root_dir.cleanup()

    def test_installed_comb_runs(self):
        comb = os.path.join(self.root, "usr", "bin", "comb")
        self.assertTrue(os.access(comb, os.X_OK))
        with tempfile.TemporaryDirectory() as cwd:
            got = subprocess.run([comb], input=b"1 2 1 1", cwd=cwd,
                                 capture_output=True, timeout=60)
            self.assertEqual(got.returncode, 0, got.stderr)
            self.assertTrue(got.stdout.endswith(
                b"x[ 1] = 1\nx[ 2] = 1\nTotal quantity of sums : 2 sums\n"
                b"2 sums equal 1\nlook the file 'comb.txt' \n"), got.stdout)
            self.assertTrue(os.path.isfile(os.path.join(cwd, "comb.txt")))

    def test_manual_page_renders_cleanly(self):
        page = os.path.join(self.root, "usr", "share", "man", "man1", "comb.1.gz")
        with gzip.open(page) as f:
            source = f.read()
        self.assertTrue(source.startswith(b".TH COMB 1 "), source[:40])
        man = subprocess.run(["groff", "-ww", "-man", "-z"], input=source,
                             capture_output=True, timeout=60)
        self.assertEqual((man.returncode, man.stderr), (0, b""))

    def test_copyright_carries_the_license(self):
        with open(os.path.join(self.doc, "copyright"), encoding="utf-8") as f:
            text = f.read()
        header, files, license = text.split("\n\n")
        self.assertEqual(header.splitlines()[0], "Format: "
                         "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertIn("Files: *\n", files + "\n")
        self.assertIn("Copyright: 2026 the comb developers\n", files + "\n")
        self.assertIn("License: Expat\n", files + "\n")
        # The license paragraph, undone: a one-space indent on every line,
        # " ." for a blank one.
        name, *body = license.rstrip("\n").split("\n")
        self.assertEqual(name, "License: Expat")
        for line in body:
            self.assertTrue(line.startswith(" ") and line != " ", repr(line))
        notice = "\n".join("" if line == " ." else line[1:] for line in body)
        source = read_license()
        self.assertIn("Copyright (c) 2026 the comb developers\n", source)
        self.assertTrue(source.endswith("\n" + notice + "\n"), notice)
        self.assertTrue(notice.startswith("Permission is hereby granted"))

    def test_changelog_names_the_package_version(self):
        version = subprocess.run(["dpkg-deb", "-f", DEB, "Version"], check=True,
                                 capture_output=True, text=True).stdout.strip()
        with gzip.open(os.path.join(self.doc, "changelog.gz"), "rt") as f:
            first = f.readline()
        self.assertEqual(first.split()[:2], ["comb", f"({version})"])


class WindowsArchive(unittest.TestCase):
    def test_holds_the_program_its_notes_and_the_license(self):
        with zipfile.ZipFile(ZIP) as archive:
            names = {os.path.basename(n): n for n in archive.namelist()
                     if not n.endswith("/")}
            self.assertEqual(sorted(names), ["LICENSE.txt", "USAGE.txt", "comb.exe"])
            self.assertEqual(archive.read(names["LICENSE.txt"]).decode("utf-8"),
                             read_license())
            self.assertEqual(archive.read(names["comb.exe"])[:2], b"MZ")


if __name__ == "__main__":
    DEB = os.path.abspath(sys.argv[1])
    ZIP = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
