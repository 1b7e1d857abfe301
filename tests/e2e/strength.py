"""The playing levels (UCI_LimitStrength, UCI_Elo, Skill Level) through the
real program: their declarations and ranges, legal moves within the clock at
a low level, how often a level plays another move than full strength, and
full strength again once the options are off.  The random choice is fixed by
the hidden option "Strength Seed", so every run sees the same moves."""
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chess_rules as rules  # noqa: E402
from engine import Checks, run_session, untimed  # noqa: E402

kestrel = os.path.abspath(sys.argv[1])
data = os.path.abspath(sys.argv[2])
work = tempfile.mkdtemp()
t = Checks()

# Varied positions: the Win at Chess suite (tactics in every phase of a game).
POSITIONS = [line.split("|")[0] for line in open(os.path.join(data, "wac.epd"))
             if line.strip() and not line.startswith("#")]
INFO_TIME = re.compile(r"^info .* time (\d+) ")


def session(lines, timeout=120):
    out, status = run_session(kestrel, ["uci", *lines, "quit"], cwd=work, timeout=timeout)
    t.check(status == 0, f"exit status {status} after quit")
    return out


def searches(out):
    """The lines of each search, without times and speeds, split after each bestmove."""
    result, current = [], []
    for line in out[out.index("uciok") + 1:]:
        if line == "readyok":
            continue
        current.append(untimed(line))
        if line.startswith("bestmove"):
            result.append(current)
            current = []
    return result


def options(*pairs):
    return [f"setoption name {name} value {value}" for name, value in pairs]


def limited(elo, seed=1):
    return options(("UCI_LimitStrength", "true"), ("UCI_Elo", elo), ("Strength Seed", seed))


def best_moves(setup, fens, go):
    """The bestmove of each position, each searched after "ucinewgame"."""
    lines = list(setup)
    for fen in fens:
        lines += ["ucinewgame", f"position fen {fen}", go]
    return [s[-1].split()[1] for s in searches(session(lines))]


# ---- the declarations, together after the options before them ---------------------------
declared = [l for l in session([]) if l.startswith("option ")]
at = next((i for i, l in enumerate(declared) if "UCI_LimitStrength" in l), len(declared))
t.check(declared[at - 1:at + 3] == ["option name UCI_Chess960 type check default false",
                                    "option name UCI_LimitStrength type check default false",
                                    "option name UCI_Elo type spin default 1500 min 1000 max 2100",
                                    "option name Skill Level type spin default 20 min 0 max 20"],
        f"the strength options: {declared[at - 1:at + 3]}")

# ---- the ranges: a value outside clamps to the nearer end, as with the other spins -------
# Each setting is known by its searches: three positions with the seed fixed.
SAMPLE = POSITIONS[:3]
GO = "go nodes 30000"


def played(*setup):
    return [s for s in searches(session([*setup, *sum((["ucinewgame", f"position fen {fen}", GO]
                                                      for fen in SAMPLE), [])]))]


full = played()
lowest = played(*limited(1000))
t.check(lowest != full, "UCI_Elo 1000 plays otherwise than full strength")
for same, like, what in [
    (limited(-5), lowest, "UCI_Elo -5 is 1000"),
    (limited("abc"), lowest, "UCI_Elo abc reads as 0, so 1000"),
    (limited(99999), full, "UCI_Elo 99999 is the maximum: full strength"),
    (limited(2100), full, "the maximum UCI_Elo is full strength"),
    (options(("UCI_Elo", 1000), ("Strength Seed", 1)), full, "UCI_Elo without UCI_LimitStrength"),
    (options(("Skill Level", 0), ("Strength Seed", 1)), lowest, "Skill Level 0 is the bottom of the scale"),
    (options(("Skill Level", -4), ("Strength Seed", 1)), lowest, "Skill Level -4 is 0"),
    (options(("Skill Level", 25)), full, "Skill Level 25 is 20: full strength"),
    (options(("Skill Level", 10), ("Strength Seed", 1)), played(*limited(1550)), "Skill Level 10 is UCI_Elo 1550"),
    # UCI_LimitStrength with UCI_Elo wins over Skill Level.
    (options(("Skill Level", 3)) + limited(1000), lowest, "UCI_Elo over Skill Level"),
    (options(("Skill Level", 15)) + limited(2100), full, "UCI_Elo at full strength over Skill Level 15"),
]:
    t.check(played(*same) == like, what)
# The seed fixes the choices; another seed makes others.
t.check(played(*limited(1000)) == lowest, "the same seed: the same searches")
t.check(played(*limited(1000, seed=2)) != lowest, "another seed: other choices")

# The level in the log, as each option changes it.
with open(os.path.join(work, "osprey.ini"), "w") as f:
    f.write("[Osprey]\nlog-file = true\nbook-enable = false\n")
session(options(("UCI_Elo", 1200), ("UCI_LimitStrength", "true"), ("UCI_Elo", 500), ("UCI_Elo", 5000),
                ("UCI_Elo", 1999), ("UCI_LimitStrength", "maybe"), ("UCI_LimitStrength", "false"),
                ("Skill Level", 7), ("Skill Level", -1), ("Skill Level", 99)) + ["isready"])
log = open(os.path.join(work, "osprey.log")).read().splitlines()
os.remove(os.path.join(work, "osprey.ini"))
notes = [l.split(" ", 1)[1] for l in log if re.match(r"^\d\d:\d\d:\d\d\.\d\d\d Playing", l)]
t.check(notes == ["Playing strength set to full strength.", "Playing strength set to 1200 Elo.",
                  "Playing strength set to 1000 Elo.", "Playing strength set to full strength.",
                  "Playing strength set to 1999 Elo.", "Playing strength set to full strength.",
                  "Playing strength set to 1385 Elo.", "Playing strength set to 1000 Elo.",
                  "Playing strength set to full strength."], f"log notes: {notes}")

# ---- 200 searches at a low level: legal moves, well within the clock ---------------------
CLOCK = 2000
lines = limited(1000, seed=7)
for fen in POSITIONS[:200]:
    lines += ["ucinewgame", f"position fen {fen}", f"go wtime {CLOCK} btime {CLOCK} winc 20 binc 20"]
out = session(lines, timeout=300)
per_search, current = [], []
for line in out[out.index("uciok") + 1:]:
    current.append(line)
    if line.startswith("bestmove"):
        per_search.append(current)
        current = []
t.check(len(per_search) == 200, f"200 searches, {len(per_search)} bestmove lines")
for fen, lines_of_search in zip(POSITIONS, per_search):
    words = lines_of_search[-1].split()
    pos = rules.Position.from_fen(fen)
    move = pos.parse_uci(words[1]) if len(words) > 1 else None
    if not t.check(move is not None, f"{fen}: {lines_of_search[-1]} is not a legal move"):
        continue
    if len(words) == 4:
        after = pos.play(move)
        t.check(words[2] == "ponder" and after.parse_uci(words[3]) is not None,
                f"{fen}: the ponder move of {lines_of_search[-1]} is not legal")
    # The search's own clock: the last line's time is well below what the clock gives a move.
    times = [int(m.group(1)) for l in lines_of_search if (m := INFO_TIME.match(l))]
    t.check(times and max(times) < CLOCK // 10, f"{fen}: times {times[-1:]} ms against a clock of {CLOCK} ms")
    # The move played is the first move of a line the search reported.
    pvs = {l.split(" pv ")[1].split()[0] for l in lines_of_search if " pv " in l}
    t.check(words[1] in pvs, f"{fen}: {words[1]} is in no reported line")

# ---- how often a level plays another move than full strength ---------------------------
SHARE_POSITIONS = POSITIONS[:100]
reference = best_moves([], SHARE_POSITIONS, GO)
# (level, the least and the most share of other moves, in per cent)
SHARES = [(1000, 50, 95), (1250, 40, 90), (1500, 30, 80), (1750, 5, 50), (2000, 0, 10), (2100, 0, 0)]
print("level  other moves than full strength")
shares = {}
for elo, least, most in SHARES:
    moves = best_moves(limited(elo, seed=3), SHARE_POSITIONS, GO)
    share = 100 * sum(a != b for a, b in zip(moves, reference)) // len(reference)
    shares[elo] = share
    print(f"{elo:5}  {share:3} %")
    t.check(least <= share <= most, f"UCI_Elo {elo}: {share} % other moves, expected {least} to {most} %")
t.check(shares[1000] > shares[1500] >= shares[2000], f"fewer other moves as the level rises: {shares}")

# ---- the options off again: the search of a fresh engine --------------------------------
FEN = POSITIONS[5]
fresh = searches(session(["ucinewgame", f"position fen {FEN}", "go depth 9"]))
for off in [limited(1200) + options(("UCI_LimitStrength", "false")),
            options(("Skill Level", 4), ("Skill Level", 20)),
            options(("Skill Level", 4)) + limited(1200) + options(("UCI_LimitStrength", "false"), ("Skill Level", 20))]:
    s = searches(session([*off[:-1], "ucinewgame", f"position fen {POSITIONS[1]}", GO, off[-1],
                          "ucinewgame", f"position fen {FEN}", "go depth 9"]))
    t.check(len(s) == 2 and s[1] == fresh[0], f"{off}: the search after is a fresh engine's")

t.finish()
