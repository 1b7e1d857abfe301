"""Plays a session file into the program one line at a time: after a line
that starts a search it waits for the "bestmove" line before it sends the
next, so that no later line reaches the search's input poll.  Prints what the
program printed."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from engine import Engine  # noqa: E402

program, session = sys.argv[1], sys.argv[2]
e = Engine(program)
for line in open(session).read().splitlines():
    e.send(line)
    if line.split()[:1] in (["go"], ["ttd"], ["timetodepth"]):
        if e.read_until("bestmove", 600) is None:
            sys.exit("no bestmove after: " + line)
e.close_input()
while e.read_line(600) is not None:
    pass
e.wait()
print("\n".join(e.lines))
