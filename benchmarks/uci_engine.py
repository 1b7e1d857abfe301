"""A UCI engine for the benchmarks: a process the benchmark writes lines to
and reads lines from, up to the one it waits for.  Standard library only."""
import subprocess
import sys


class UciEngine:
    def __init__(self, command, options=(), cwd="/tmp"):
        """Starts `command` (a path or an argument list) in `cwd`, has it
        answer "uci", sets the options ((name, value) pairs) and waits until
        it is ready."""
        self.p = subprocess.Popen(command if isinstance(command, list) else [command], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, bufsize=1, cwd=cwd)
        self.send("uci")
        self.until("uciok")
        for name, value in options:
            self.send(f"setoption name {name} value {value}")
        self.send("isready")
        self.until("readyok")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        """The lines up to and including the first that starts with prefix;
        the benchmark ends when the engine does first."""
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("the engine ended unexpectedly")
            lines.append(line.rstrip("\n"))
            if line.startswith(prefix):
                return lines

    def search(self, fen, go):
        """The lines of one search of `fen` after "ucinewgame", up to bestmove."""
        self.send("ucinewgame")
        self.until("readyok")
        self.send(f"position fen {fen}")
        self.send(go)
        return self.until("bestmove")

    def close(self, timeout=None):
        """Sends "quit" and waits for the engine to end (at most `timeout`
        seconds when given)."""
        self.send("quit")
        self.p.wait(timeout)
