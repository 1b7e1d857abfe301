"""The network through the real program: Use NNUE and EvalFile, network
files refused with the network in use kept, bench with a network, the
endgame rules' dead draws and the playing levels with the network on, and the
console's eval."""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import network_format  # noqa: E402
from engine import Checks, bestmoves, network_file, run_session, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
windows = kestrel.endswith("-wine")
work = tempfile.mkdtemp()
t = Checks()
name = os.path.basename(network_file())
with open(network_file(), "rb") as f:
    original = f.read()
HEADER = 40
HIDDEN = 256
OUTPUT_WEIGHTS = HEADER + 2 * 768 * HIDDEN + 2 * HIDDEN  # the first output weight's offset


def checksummed(data):
    """The file with its checksum made right for its contents."""
    return network_format.checksummed(data[:-4])


def write(file, data):
    with open(os.path.join(work, file), "wb") as f:
        f.write(data)


# The files, in the working directory the program runs in (relative names
# serve the Windows program under wine too).
buckets = struct.unpack_from("<I", original, 20)[0]
negated = bytearray(original)
for i in range(OUTPUT_WEIGHTS, OUTPUT_WEIGHTS + 2 * 2 * HIDDEN * buckets, 2):
    struct.pack_into("<h", negated, i, max(-32767, min(32767, -struct.unpack_from("<h", negated, i)[0])))
write("copy.nnue", original)
write("other.nnue", checksummed(bytes(negated)))  # every output weight negated: it plays to lose
rng = random.Random(1)
bad = {
    "short.nnue": (original[:len(original) // 2], "is cut short"),
    "empty.nnue": (b"", "is cut short"),
    "magic.nnue": (b"XSPNNUE1" + original[8:], "is not a network file"),
    "version.nnue": (checksummed(original[:8] + struct.pack("<I", 2) + original[12:]), "format version 2"),
    # A hidden layer of 512 with a file of that size and a right checksum.
    "wide.nnue": (checksummed(original[:16] + struct.pack("<I", 512) + original[20:] + bytes(len(original) - 44)),
                  "not a network of this architecture: hidden values 512"),
    "long.nnue": (checksummed(original + bytes(8)), "not a network of this architecture"),
    "checksum.nnue": (original[:1000] + bytes([original[1000] ^ 1]) + original[1001:], "checksum does not match"),
    "random.nnue": (bytes(rng.randrange(256) for _ in range(len(original))), "is not a network file"),
}
for file, (data, _) in bad.items():
    write(file, data)
os.mkdir(os.path.join(work, "folder.nnue"))
bad["folder.nnue"] = (None, "is not a regular file")
bad["missing.nnue"] = (None, "there is no such file")
if not windows:
    os.mkfifo(os.path.join(work, "fifo.nnue"))  # nobody writes to it: reading it would wait for ever
    bad["fifo.nnue"] = (None, "is not a regular file")
    bad["/dev/zero"] = (None, "is not a regular file")


def session(lines, timeout=120):
    return run_session(kestrel, lines, cwd=work, timeout=timeout)


SEARCHES = ["position startpos moves e2e4 d7d5 e4d5", "go depth 7",
            "position fen r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", "go depth 5"]


def searches(options, lines=SEARCHES):
    """The output after "uciok" of a session that sets the options and runs
    the searches, without times and speeds."""
    out, status = session(["uci", *[f"setoption name {n} value {v}" for n, v in options], *lines, "quit"])
    t.check(status == 0, f"{options}: exit status {status}")
    return [untimed(line) for line in out[out.index("uciok") + 1:]] if "uciok" in out else out


def notes(out):
    return [line for line in out if line.startswith("info string")]


def search_lines(out):
    return [line for line in out if not line.startswith("info string")]


on = [("Use NNUE", "true")]
default = searches([])
off = searches([("Use NNUE", "false")])
built_in = searches(on)
t.check(off == default, "Use NNUE false searches as the default")
t.check(len(bestmoves(built_in)) == 2 and search_lines(built_in) != default, "Use NNUE true searches otherwise")
t.check(searches([("Use NNUE", "true"), ("Use NNUE", "false")]) == default, "Use NNUE on and off again")
# The network's own name (and the empty value) is the built-in network, whatever the folder holds.
write(name, b"not a network")
for value in (name, "<empty>"):
    out = searches(on + [("EvalFile", value)])
    t.check(notes(out) == [f"info string EvalFile {name}: the built-in network is in use"], f"EvalFile {value}: {notes(out)}")
    t.check(search_lines(out) == built_in, f"EvalFile {value} searches as the built-in network")
os.remove(os.path.join(work, name))

# A copy of the network is read and searches alike; another network searches otherwise.
copy = searches(on + [("EvalFile", "copy.nnue")])
t.check(notes(copy) == ["info string EvalFile copy.nnue: its network is in use"], f"copy: {notes(copy)}")
t.check(search_lines(copy) == built_in, "a copy of the built-in network searches alike")
other = searches(on + [("EvalFile", "other.nnue")])
t.check(notes(other) == ["info string EvalFile other.nnue: its network is in use"], f"other: {notes(other)}")
t.check(search_lines(other) != built_in, "another network searches otherwise")
t.check(search_lines(searches(on + [("EvalFile", "other.nnue"), ("EvalFile", name)])) == built_in,
        "back to the built-in network by its name")

# Every damaged file is refused with its reason and the network in use kept:
# the built-in one, or the one read before it.
for file, (_, reason) in bad.items():
    out = searches(on + [("EvalFile", file)])
    want = f"info string EvalFile {file} "
    t.check(len(notes(out)) == 1 and notes(out)[0].startswith(want) and reason in notes(out)[0] and
            notes(out)[0].endswith(f"; the network in use stays {name}"), f"{file}: {notes(out)}")
    t.check(search_lines(out) == built_in, f"{file}: the built-in network searches")
    out = searches(on + [("EvalFile", "other.nnue"), ("EvalFile", file)])
    t.check(notes(out)[-1:] and notes(out)[-1].endswith("; the network in use stays other.nnue"),
            f"{file} after other.nnue: {notes(out)}")
    t.check(search_lines(out) == search_lines(other), f"{file} after other.nnue: other.nnue searches")

# The endgame rules' dead draws stay: a knight alone cannot mate.
out = searches(on, ["position fen 4k3/8/8/8/8/8/8/4K2N w - - 0 1", "go depth 6"])
scores = [int(m.group(1)) for line in out for m in [re.search(r" score cp (-?\d+)", line)] if m]
t.check(scores and set(scores) == {0}, f"king and knight against king: {scores}")
# With UCI_ShowWDL the network's lines carry the shares too.
out = searches(on + [("UCI_ShowWDL", "true")], ["position startpos", "go depth 4"])
t.check(any(re.search(r" score cp -?\d+ wdl \d+ \d+ \d+ ", line) for line in out), f"wdl: {out[-2:]}")
# The playing levels keep the evaluation, line for line.
for level in ([("UCI_LimitStrength", "true"), ("UCI_Elo", "1400")], [("Skill Level", "12")]):
    seeded = level + [("Strength Seed", "5")]
    plain = searches(seeded, ["position startpos", "go depth 6"])
    t.check(searches(on + seeded, ["position startpos", "go depth 6"]) == plain, f"{level}: the evaluation plays")
# Helper threads search with the network too.
out = searches(on + [("Threads", "4")], ["position startpos", "go depth 8"])
t.check(len(bestmoves(out)) == 1 and bestmoves(out)[0] != "0000", f"four threads: {out[-1:]}")

# The console: eval gives the network's line only with Use NNUE on.
out, status = session(["e", "setoption name Use NNUE value true", "e", "fen 4k3/8/8/8/8/8/PPP5/4K3 b - - 0 1", "e",
                       "setoption name Use NNUE value false", "e", "x"])
t.check(status == 0, f"console: status {status}")
lines = [line for line in out if line.startswith(("eval->", "nnue->"))]
network_line = re.compile(r"nnue->evaluate\(\) returns -?\d+ cp \(network output -?\d+ cp, bucket \d\)$")
t.check(len(lines) == 6 and lines[0].startswith("eval->") and network_line.match(lines[2]) and
        network_line.match(lines[4]) and lines[5].startswith("eval->") and len(out) == 6, f"console: {out}")


# bench with a network: "nnue", a copy, another network, a damaged file.
def bench(*args):
    run = subprocess.run([kestrel, "bench", *args], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, timeout=600)
    counts = [m.group(1) for line in run.stdout.splitlines()
              for m in [re.match(r"(?:position .*, )?(\d+) nodes", line)] if m]
    return run.returncode, notes(run.stdout.splitlines()), counts, run.stderr


status, info, plain_counts, err = bench("5")
t.check(status == 0 and info == [] and len(plain_counts) == 21 and err == "", f"bench 5: {status} {info} {err}")
status, info, network_counts, err = bench("5", "nnue")
t.check(status == 0 and info == [] and len(network_counts) == 21 and err == "", f"bench 5 nnue: {status} {info}")
t.check(network_counts != plain_counts, "bench with the network counts otherwise")
t.check(bench("5", "NNUE")[2] == network_counts and bench("5", "copy.nnue")[2] == network_counts,
        "bench with NNUE and a copy of the network")
t.check(bench("5", "other.nnue")[2] not in (network_counts, plain_counts), "bench with another network")
status, info, counts, err = bench("5", "short.nnue")
t.check(status == 0 and len(info) == 1 and "is cut short" in info[0] and counts == network_counts,
        f"bench with a file cut short: {status} {info}")

t.finish()
