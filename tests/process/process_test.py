"""The built comb driven as a process: piped input, a temporary working
directory, exit statuses and the bytes it leaves behind.

Usage: process_test.py PATH-TO-COMB DATA-DIR [unittest options]
"""
import concurrent.futures
import itertools
import os
import re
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


PROMPTS = (b"input maximum natural number:  max="
           b"input quantity of natural numbers:  n = ")


def report_header(max_, x, k, m):
    """The header block of comb.txt for the sample x[1..n], as bytes."""
    text = (f"Из множества натуральных чисел от 1 до {max_}\n"
            f"выбрано случайно  {len(x)}  чисел\n"
            "Список случайных чисел:\n")
    text += "".join(f"x[{i:2d}] = {v:2d}\n" for i, v in enumerate(x, 1))
    text += (f"Заданное натуральное число m = {m:2d}\n"
             f"Заданное число слагаемых в сумме k = {k:2d}\n"
             f"Суммы из {k} слагаемых, равные заданному числу {m}\n")
    return text.replace("\n", "\r\n").encode("cp1251")


def report_totals(total, found, m):
    return f"Из {total} сумм {found} сумм равны {m}\r\n".encode("cp1251")


def ones_report(n, k, m, lines, total):
    """comb.txt for max = 1, where every sample value is 1."""
    return (report_header(1, [1] * n, k, m)
            + "".join(lines).replace("\n", "\r\n").encode()
            + report_totals(total, len(lines), m))


def ones_pairs(n, m):
    """The sum lines of k = 2 for max = 1, in order."""
    return [f"x[{a:2d}] + x[{b:2d}] = {m}\n"
            for a in range(1, n + 1) for b in range(a + 1, n + 1)]


def listed_sample(stdout):
    """The sample as the console listed it, checking the listing's form."""
    found = re.findall(rb"x\[ *(\d+)\]= *(\d+)\n", stdout)
    x = [int(v) for _, v in found]
    listing = "".join(f"x[{i:2d}]={v:2d}\n" for i, v in enumerate(x, 1)).encode()
    return x, listing


INCOMPLETE = (b"comb: cannot write to standard output\n"
              b"comb: comb.txt: incomplete, with no totals line: the run stopped "
              b"when standard output failed\n")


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

    def test_long_report_byte_for_byte(self):
        # Header and sum lines each well over the report's 1 MiB buffer.
        n = 100000
        got = run_comb(f"1 {n} 1 1".encode(), self.cwd)
        self.assertEqual(got.returncode, 0, got.stderr)
        lines = [f"x[{i:2d}] = 1\n" for i in range(1, n + 1)]
        with open(self.report, "rb") as f:
            self.assertEqual(f.read(), ones_report(n, 1, 1, lines, n))
        self.assertIn(b"".join(f"x[{i:2d}]= 1\n".encode() for i in range(1, n + 1))
                      + "".join(lines).encode()
                      + f"Total quantity of sums : {n} sums\n".encode(), got.stdout)

        # Values of every width, a sample listed in many console pieces.
        max_, n, m = 32768, 150000, 777
        got = run_comb(f"{max_} {n} 1 {m}".encode(), self.cwd)
        self.assertEqual(got.returncode, 0, got.stderr)
        x, listing = listed_sample(got.stdout)
        self.assertEqual(len(x), n)
        self.assertTrue(got.stdout.startswith(PROMPTS), got.stdout[:200])
        body = got.stdout[got.stdout.index(b"x[ 1]="):]
        self.assertTrue(body.startswith(listing))
        self.assertEqual(len(set(x)) > 30000 and max(x) <= max_, True)
        sums = "".join(f"x[{i:2d}] = {m}\n" for i, v in enumerate(x, 1) if v == m)
        found = sums.count("\n")
        self.assertEqual(body[len(listing):], (
            sums + f"Total quantity of sums : {n} sums\n{found} sums equal {m}\n"
            "look the file 'comb.txt' \n").encode())
        with open(self.report, "rb") as f:
            self.assertEqual(f.read(), report_header(max_, x, 1, m)
                             + sums.replace("\n", "\r\n").encode()
                             + report_totals(n, found, m))

    @unittest.skipIf(os.environ.get("COMB_SANITIZED") == "1",
                     "a sanitized build needs more address space than the limit")
    def test_every_memory_limit_ends_in_a_run_or_the_old_report(self):
        # From the least address space in which the program loads to the
        # least in which it completes, a page apart: each limit ends in the
        # complete run, or in exit 1, the message and the old comb.txt.  A
        # longer sample with one term, and a walk over three slots, which
        # needs the same room: there every fourth page is enough.
        # The report's header is written on a thread of its own, which
        # below some limits cannot start: the main thread then writes it.
        # A sample long enough that a thread touches half its pages too.
        for n, k, step in ((2000, 1, 1), (40, 3, 4), (100000, 1, 16)):
            with self.subTest(n=n, k=k):
                self.memory_limits(n, k, step)

    def memory_limits(self, n, k, step):
        page = resource.getpagesize()
        lines = [" + ".join(f"x[{p:2d}]" for p in c) + f" = {k}\n"
                 for c in itertools.combinations(range(1, n + 1), k)]
        report = ones_report(n, k, k, lines, len(lines))
        old = b"an older report\r\n"
        memory_message = re.compile(
            rf"comb: not enough memory( for n = {n}, k = {k})?\n".encode())

        def attempt(pages, stdout_to_file=False):
            cwd = os.path.join(self.cwd, str(pages))
            os.makedirs(cwd, exist_ok=True)
            with open(os.path.join(cwd, "comb.txt"), "wb") as f:
                f.write(old)

            # The shell sets the limit: no preexec_fn, so no fork of this
            # whole interpreter for each of a thousand runs.
            out = os.path.join(cwd, "stdout")
            with open(out, "wb") as stdout:
                got = subprocess.run(
                    ["sh", "-c", f'ulimit -v {pages * page // 1024} && exec "$0"', COMB],
                    input=f"1 {n} {k} {k}".encode(), cwd=cwd, timeout=60,
                    stdout=stdout if stdout_to_file else subprocess.PIPE,
                    stderr=subprocess.PIPE)
            if stdout_to_file:
                with open(out, "rb") as f:
                    got.stdout = f.read()
            with open(os.path.join(cwd, "comb.txt"), "rb") as f:
                got.report = f.read()
            shutil.rmtree(cwd)
            return got

        # The dynamic loader's failures end in 127; where not even the
        # program's own segments can be mapped, the kernel ends the exec
        # with SIGSEGV before anything of the program runs.
        def loads(pages):
            return attempt(pages).returncode not in (127, -signal.SIGSEGV)

        def completes(pages):
            return attempt(pages).returncode == 0

        def least(works, low, high):  # works(high) holds, works(low) not
            while high - low > 1:
                middle = (low + high) // 2
                low, high = (low, middle) if works(middle) else (middle, high)
            return high

        # Below 1 MiB not even the C++ library can be mapped.
        low, high = (1 << 20) // page, (1 << 30) // page
        self.assertFalse(loads(low))
        self.assertTrue(completes(high))
        first = least(loads, low, high)
        last = least(completes, first, high)
        self.assertLess(last - first, (16 << 20) // page)  # a few seconds' work
        console = (PROMPTS.decode()
                   + f"input quantity of items in sums 0 <= k <= {n} :  k = "
                   f"input natural number {k} <=  m <= {k}  :   m = "
                   + "".join(f"x[{i:2d}]= 1\n" for i in range(1, n + 1))
                   + "".join(lines)
                   + f"Total quantity of sums : {len(lines)} sums\n"
                   f"{len(lines)} sums equal {k}\n"
                   "look the file 'comb.txt' \n").encode()
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            # Half the steps with the console a file, half a pipe.
            outcomes = pool.map(lambda pages: (pages, attempt(pages, pages // step % 2 == 1)),
                                range(first, last + 8, step))
            for pages, got in outcomes:
                with self.subTest(limit=pages * page):
                    if got.returncode == 0:
                        self.assertEqual(got.report, report)
                        self.assertEqual(got.stdout, console)
                        self.assertEqual(got.stderr, b"")
                    else:
                        self.assertEqual(got.returncode, 1, got.stderr)
                        self.assertRegex(got.stderr, memory_message)
                        self.assertEqual(got.report, old)
                        self.assertNotIn(b"sums equal", got.stdout)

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
        # A short answer, and one of 184,756 lines.
        for answers, tail in ((b"1 3 1 1", b"3 sums equal 1\n"),
                              (b"1 20 10 10", b"184756 sums equal 10\n")):
            with self.subTest(answers=answers):
                got = run_comb(answers, self.cwd)
                self.assertEqual(got.returncode, 1)
                self.assertTrue(got.stdout.endswith(tail), got.stdout[-200:])
                self.assertEqual(got.stderr,
                                 b"comb: comb.txt: cannot write: No space left on device\n")

    def test_reader_goes_away(self):
        # C(30, 15) = 155,117,520 sum lines, but only 100 bytes are read.
        for ignore_sigpipe in (False, True):
            with self.subTest(ignore_sigpipe=ignore_sigpipe):
                start = time.monotonic()
                status, err = self.read_then_leave(b"1 30 15 15", 100, ignore_sigpipe)
                self.assertLess(time.monotonic() - start, 20)
                if ignore_sigpipe:
                    self.assertEqual(status, 1)
                    self.assertEqual(err, INCOMPLETE)
                else:
                    self.assertEqual(status, -signal.SIGPIPE)
                    self.assertEqual(err, b"")

    def read_then_leave(self, answers, size, ignore_sigpipe):
        """Runs comb on `answers`, reads `size` bytes of its console and
        closes it; returns the exit status and stderr."""
        def setup():
            if ignore_sigpipe:
                signal.signal(signal.SIGPIPE, signal.SIG_IGN)
        comb = subprocess.Popen([COMB], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, cwd=self.cwd,
                                preexec_fn=setup)
        comb.stdin.write(answers)
        comb.stdin.close()
        self.assertEqual(len(comb.stdout.read(size)), size)
        comb.stdout.close()
        status = comb.wait(timeout=20)
        err = comb.stderr.read()
        comb.stderr.close()
        return status, err

    def test_reader_goes_away_during_the_listing(self):
        # The report's header is written on a thread of its own while the
        # console lists the sample: a console that fails then ends comb at
        # once (SIGPIPE at its default) or leaves the whole header and no
        # more (SIGPIPE ignored), never a run that waits for the thread.
        n = 300000  # a listing of 5 MB, far more than a pipe holds
        for ignore_sigpipe in (False, True):
            with self.subTest(ignore_sigpipe=ignore_sigpipe):
                status, err = self.read_then_leave(f"1 {n} 1 1".encode(), 100000,
                                                   ignore_sigpipe)
                if ignore_sigpipe:
                    self.assertEqual(status, 1)
                    self.assertEqual(err, INCOMPLETE)
                    with open(self.report, "rb") as f:
                        self.assertEqual(f.read(), report_header(1, [1] * n, 1, 1))
                else:
                    self.assertEqual(status, -signal.SIGPIPE)
                    self.assertEqual(err, b"")

    def test_failing_console_leaves_a_visibly_incomplete_report(self):
        # The report stops where the console stopped: the header, then only
        # lines that the console took, and no totals line.
        n, k, m = 20, 10, 10  # every one of C(20, 10) = 184756 choices

        def disk_full():
            with open("/dev/full", "wb") as full:
                return subprocess.run([COMB], input=b"1 20 10 10", stdout=full,
                                      stderr=subprocess.PIPE, cwd=self.cwd,
                                      timeout=60)

        def reader_leaves():
            comb = subprocess.Popen(
                [COMB], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, cwd=self.cwd,
                preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            comb.stdin.write(b"1 20 10 10")
            comb.stdin.close()
            comb.stdout.read(100000)
            comb.stdout.close()
            comb.wait(timeout=60)
            err = comb.stderr.read()
            comb.stderr.close()
            return subprocess.CompletedProcess(comb.args, comb.returncode, None, err)

        header = report_header(1, [1] * n, k, m)
        cases = [reader_leaves] + ([disk_full] if os.path.exists("/dev/full") else [])
        for case in cases:
            with self.subTest(case.__name__):
                got = case()
                self.assertEqual(got.returncode, 1)
                self.assertEqual(got.stderr, INCOMPLETE)
                with open(self.report, "rb") as f:
                    report = f.read()
                self.assertTrue(report.startswith(header), report[:300])
                lines = report[len(header):].decode().split("\r\n")
                self.assertEqual(lines.pop(), "")  # every line ended
                self.assertLess(len(lines), 184756)
                # The first lines of the answer, in order: a prefix of it.
                self.assertEqual(lines, [
                    " + ".join(f"x[{p:2d}]" for p in c) + " = 10"
                    for c in itertools.islice(
                        itertools.combinations(range(1, n + 1), k), len(lines))])

    def test_report_is_a_pipe_that_nobody_reads(self):
        # Opening it never waits for a reader: an error, and the run goes on.
        os.mkfifo(self.report)
        got = run_comb(b"1 3 1 1", self.cwd)  # run_comb's timeout ends a hang
        self.assertEqual(got.returncode, 1)
        self.assertTrue(got.stdout.endswith(b"3 sums equal 1\n"), got.stdout)
        self.assertEqual(got.stderr,
                         b"comb: comb.txt: cannot create: No such device or address\n")

    def test_report_is_a_pipe_whose_reader_leaves(self):
        # A failed write to comb.txt never kills comb, SIGPIPE at its default:
        # in the header (3 MB, far more than a pipe holds), or in the
        # 184,756 sum lines.
        for answers, tail in ((b"1 200000 1 1", b"200000 sums equal 1\n"),
                              (b"1 20 10 10", b"184756 sums equal 10\n")):
            with self.subTest(answers=answers):
                os.mkfifo(self.report)
                reader = os.open(self.report, os.O_RDONLY | os.O_NONBLOCK)
                try:
                    console = os.path.join(self.cwd, "console")
                    with open(console, "wb") as out:
                        comb = subprocess.Popen([COMB], stdin=subprocess.PIPE, stdout=out,
                                                stderr=subprocess.PIPE, cwd=self.cwd)
                    comb.stdin.write(answers)
                    comb.stdin.close()
                    os.set_blocking(reader, True)
                    first = b""
                    deadline = time.monotonic() + 20
                    while not first and time.monotonic() < deadline:
                        first = os.read(reader, 100)  # empty until comb opens it
                        if not first:
                            time.sleep(0.01)
                    self.assertTrue(first.startswith("Из".encode("cp1251")), first)
                finally:
                    os.close(reader)
                self.assertEqual(comb.wait(timeout=60), 1)
                err = comb.stderr.read()
                comb.stderr.close()
                with open(console, "rb") as f:
                    out = f.read()
                self.assertTrue(out.endswith(tail), out[-200:])
                self.assertEqual(err, b"comb: comb.txt: cannot write: Broken pipe\n")
                os.remove(self.report)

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
