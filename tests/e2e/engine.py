"""A small driver for end-to-end tests: starts the engine, writes lines to it
and reads its lines with time limits, so a test can tell what it printed and
when."""
import os
import re
import select
import subprocess
import sys
import time


class Engine:
    def __init__(self, path, args=(), cwd=None):
        # A Windows program under wine (its launcher ends in "-wine") starts
        # and answers more slowly: waits for an expected answer are longer.
        self.patience = 4 if str(path).endswith("-wine") else 1
        self.proc = subprocess.Popen([path, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd, bufsize=0)
        self.buffer = b""
        self.lines = []  # everything read so far

    def send(self, line):
        try:
            self.proc.stdin.write((line + "\n").encode())
            self.proc.stdin.flush()
        except BrokenPipeError as error:
            # Still a broken pipe (callers that expect one catch it), but one
            # that says how the program ended.
            try:
                status = self.proc.wait(timeout=5)
                err = self.proc.stderr.read().decode(errors="replace")
            except subprocess.TimeoutExpired:
                status, err = "none: still running", "(not read)"
            raise BrokenPipeError(error.errno, f"the engine ended (status {status}) before '{line[:80]}'; its last "
                                  f"lines: {self.lines[-5:]}; its standard error: {err[:2000]!r}") from None

    def close_input(self):
        self.proc.stdin.close()

    def read_line(self, timeout):
        """The next line, or None when none arrives within timeout seconds."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        text = line.decode(errors="replace")
        self.lines.append(text)
        return text

    def read_until(self, prefix, timeout):
        """Lines up to and including the first that starts with prefix; None on timeout."""
        got = []
        deadline = time.monotonic() + timeout * self.patience
        while True:
            line = self.read_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                return None
            got.append(line)
            if line.startswith(prefix):
                return got

    def quiet_for(self, seconds):
        """The lines printed within the next `seconds`."""
        got = []
        deadline = time.monotonic() + seconds
        while True:
            line = self.read_line(max(0.0, deadline - time.monotonic()))
            if line is None:
                return got
            got.append(line)

    def wait(self, timeout=30):
        try:
            return self.proc.wait(timeout * self.patience)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return None


def uci_engine(path, cwd=None, timeout=30, options=()):
    """An engine that has answered "uci" (within `timeout` seconds), with the
    options given as (name, value) pairs set."""
    e = Engine(path, cwd=cwd)
    e.send("uci")
    e.read_until("uciok", timeout)
    for name, value in options:
        e.send(f"setoption name {name} value {value}")
    return e


def search(e, position, go, release=None, timeout=120):
    """The lines of one search: "ucinewgame" (answered by "readyok"),
    "position POSITION" ("startpos", "fen ..."), the go command and `release`
    (say "stop") right after it; the lines up to "bestmove", [] when it does
    not come within `timeout` seconds."""
    e.send("ucinewgame")
    e.read_until("readyok", 30)
    e.send(f"position {position}")
    e.send(go)
    if release:
        e.send(release)
    return e.read_until("bestmove", timeout) or []


SCORE = re.compile(r" score cp (-?\d+) ")
TABLE_WIN = 32767 - 128 - 1  # a win the Syzygy tables give the root, as a line shows it
TABLE_BOUND = TABLE_WIN - 128  # a table or mate score is at least this in size


def scores(out):
    """The centipawn scores of the output lines, in order."""
    return [int(m.group(1)) for line in out if (m := SCORE.search(line))]


def bestmove(out):
    """The move of the "bestmove" line that ends the output, or None."""
    return out[-1].split()[1] if out and out[-1].startswith("bestmove") else None


def program_path(program, path):
    """A path as the program names it: a Windows program under wine (its
    launcher ends in "-wine") sees the Unix root as drive Z:."""
    return "Z:" + path.replace("/", "\\") if str(program).endswith("-wine") else path


def untimed(line):
    """An output line without its time and speed, which vary from run to run."""
    return re.sub(r" (nps|time) \d+", "", line)


def run_session(path, lines, cwd=None, timeout=60):
    """Writes a whole session at once and closes the input; returns the
    program's output lines and its exit status."""
    e = Engine(path, cwd=cwd)
    for line in lines:
        e.send(line)
    e.close_input()
    out = []
    while (line := e.read_line(timeout * e.patience)) is not None:
        out.append(line)
    return out, e.wait()


def network_file():
    """The path of the network built into the program: the file that
    CMakeLists.txt names in its OSPREY_NETWORK."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "CMakeLists.txt")) as f:
        name = re.search(r"^set\(OSPREY_NETWORK (\S+)\)", f.read(), re.MULTILINE).group(1)
    return os.path.join(root, name)


def bestmoves(out):
    """The moves of the "bestmove" lines among output lines."""
    return [l.split()[1] for l in out if l.startswith("bestmove")]


class Checks:
    def __init__(self):
        self.failures = 0

    def check(self, condition, message):
        if not condition:
            self.failures += 1
            print("FAIL:", message)
        return condition

    def finish(self):
        if self.failures:
            print(f"{self.failures} check(s) failed")
            sys.exit(1)
        print("all checks passed")
