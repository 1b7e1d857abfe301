"""The Syzygy tables' mappings through the real program.

Linux programs: with the program's address space limited (a soft RLIMIT_AS,
as "ulimit -v" sets, put on the running program just before "setoption
name SyzygyPath") to 1 MB more than it has, the smaller of the 70 files of
data/syzygy still map and the others cannot.  The probing library ends the
program when a mapping fails, and when its first load cannot have the
memory for its table entries; the engine refuses each file it cannot map,
names it on an "info string" line, and goes on: it answers "isready", and
once the limit is lifted it searches a position of a table it kept.  (Not
in a sanitizer's build, whose own memory needs more address space than the
limit leaves.)

Windows programs: kestrel.exe is large-address aware (the flag in its PE
header), so that a 32-bit program has 4 GB of address space on a 64-bit
Windows, not 2."""
import os
import resource
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Checks, Engine  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
windows = kestrel.endswith("-wine")
t = Checks()

LARGE_ADDRESS_AWARE = 0x0020
MACHINES = {0x14C: "32-bit x86", 0x8664: "x86-64"}


def pe_header(path):
    """The machine and the characteristics of a PE file's header."""
    with open(path, "rb") as f:
        image = f.read(4096)
    start = struct.unpack_from("<I", image, 0x3C)[0]
    if image[:2] != b"MZ" or image[start:start + 4] != b"PE\0\0":
        return None, None
    machine, = struct.unpack_from("<H", image, start + 4)
    characteristics, = struct.unpack_from("<H", image, start + 22)
    return machine, characteristics


if windows:
    program = os.path.join(os.path.dirname(kestrel), "kestrel.exe")
    machine, characteristics = pe_header(program)
    t.check(machine in MACHINES, f"{program}: not a PE program of x86 or x86-64 ({machine})")
    if machine in MACHINES:
        t.check(characteristics & LARGE_ADDRESS_AWARE,
                f"the {MACHINES[machine]} program is not large-address aware (characteristics {characteristics:#x})")
    t.finish()
    sys.exit(0)

if not os.path.exists("/proc/self/status"):
    print("skipped: no /proc to read the program's size from")
    sys.exit(0)


def address_space(pid):
    """The program's size (VmSize) in bytes."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    return None


work = tempfile.mkdtemp()
e = Engine(kestrel, cwd=work)
e.send("uci")
t.check(e.read_until("uciok", 30) is not None, "no uciok")
e.send("setoption name Hash value 8")
e.send("isready")
t.check(e.read_until("readyok", 30) is not None, "no readyok after Hash")
size = address_space(e.proc.pid)
if size is None or size > (1 << 40):
    # A sanitizer keeps terabytes of shadow memory.
    print(f"skipped: the program's address space is {size} bytes (a sanitizer's build)")
    e.send("quit")
    e.wait()
    sys.exit(0)
soft, hard = resource.prlimit(e.proc.pid, resource.RLIMIT_AS)
tables = os.path.join(data, "syzygy")


def load_limited(what):
    """The lines up to "readyok" after setting SyzygyPath with the address
    space limited to 1 MB more than the program has (lifted again after)."""
    limit = address_space(e.proc.pid) + (1 << 20)
    resource.prlimit(e.proc.pid, resource.RLIMIT_AS, (limit, hard))
    e.send(f"setoption name SyzygyPath value {tables}")
    e.send("isready")
    got = e.read_until("readyok", 60)
    if not t.check(got is not None, f"{what}: the program did not answer isready after loading the tables "
                   f"with {limit} bytes of address space (exit status {e.proc.poll()})"):
        t.finish()
    resource.prlimit(e.proc.pid, resource.RLIMIT_AS, (soft, hard))
    t.check(all(l.startswith("info string Syzygy table") or l == "readyok" for l in got),
            f"{what}: lines that are not the load's: {got}")
    return got


# The first tables the program loads: the library's own entries come first
# (the library ends the program when it cannot have them).
load_limited("the first load")
# With those there, the files themselves.
e.send(f"setoption name SyzygyPath value {tables}")
e.send("setoption name SyzygyPath value <empty>")
e.send("isready")
t.check(e.read_until("readyok", 60) is not None, "no readyok after loading and unloading the tables")
got = load_limited("a load after the library's first")
unmappable = [l for l in got if l.endswith(" refused: it cannot be mapped into memory")]
summary = [l for l in got if l.startswith("info string Syzygy tables: ")]
t.check(len(unmappable) > 0, f"no table refused for want of address space: {got}")
t.check(all(l.startswith("info string Syzygy table ") for l in unmappable), f"notes: {unmappable}")
t.check(len(summary) == 1 and " WDL and " in summary[0], f"the summary: {summary}")
# The smallest table, KQvK, was mapped: its position is searched with it.
e.send("position fen 8/8/8/8/8/4k3/8/4K2Q w - - 0 1")
e.send("go depth 5")
searched = e.read_until("bestmove", 60)
t.check(searched is not None and any(" tbhits " in l and " tbhits 0 " not in l for l in searched),
        f"KQvK not searched with its table: {searched and searched[-2:]}")
e.send("quit")
t.check(e.wait() == 0, "the program did not end with status 0 on quit")
t.finish()
