"""The console's time-to-depth command: twenty searches, their times and the
sum; afterwards a search reports as before."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, Engine  # noqa: E402

t = Checks()
e = Engine(os.path.abspath(sys.argv[1]), cwd=tempfile.mkdtemp())
e.send("ttd")
out = []
while len(out) < 41:
    line = e.read_line(900)
    if line is None:
        break
    if not line.startswith("info"):  # progress lines of long searches carry no score
        out.append(line)
t.check(len(out) == 41, f"41 lines: {len(out)}")
seconds = re.compile(r"^\d+\.\d{6}$")
pairs = out[:40]
t.check(all(pairs[i].startswith("bestmove ") and seconds.match(pairs[i + 1]) for i in range(0, 40, 2)),
        f"bestmove lines each followed by its time: {pairs}")
if len(out) == 41 and seconds.match(out[40]):
    total = sum(float(pairs[i + 1]) for i in range(0, 40, 2))
    t.check(abs(total - float(out[40])) < 0.0005 * 21, f"the sum {out[40]} of the times {total}")
t.check(not any(" score " in l for l in e.lines), "no search lines during the benchmark")
e.send("analyse")
got = e.read_until("info depth 3 ", 30)
t.check(got is not None and any(" pv " in l for l in got), "a search reports as before afterwards")
e.send("stop")
t.check(e.read_until("bestmove", 30) is not None, "stop ends the analysis")
e.send("x")
t.check(e.wait(30) == 0, "x ends the program")
t.finish()
