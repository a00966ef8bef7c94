"""A test case that runs in a fresh temporary directory of its own."""
import os
import tempfile
import unittest


class DirectoryCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.cwd = self.dir.name
        self.report = os.path.join(self.cwd, "comb.txt")

    def tearDown(self):
        self.dir.cleanup()
