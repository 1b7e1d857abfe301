"""The games of play.sh as the win/draw/loss fit and its calibration see
them, and a copy of the engine's model (search/wdl.cpp) in Python.

Shared by fit.py and calibrate.py; pure Python standard library.
"""

import math
import os
import re

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))

# The engine's piece values (board/types.h): what the model's material counts.
VALUES = {"p": 100, "n": 400, "b": 400, "r": 600, "q": 1200}
MATE_BOUND = 32639  # scores this large or larger are mates (search/tt.h mateBound)


def material(fen):
    """Both sides' material in centipawns, kings left out."""
    return sum(VALUES.get(c.lower(), 0) for c in fen.split()[0])


class Game:
    def __init__(self, run, number, result, termination):
        self.run = run  # which positions file (each run of play.sh numbers its games from 1)
        self.number = number
        self.result = result  # "1-0", "0-1" or "1/2-1/2"
        self.termination = termination
        # (ply, material, score or None for mates and missing scores, white to
        # to move, the shares the engine printed as (w, d, l) or None)
        self.rows = []

    @property
    def opening(self):
        """The opening's index in its run: games 2k + 1 and 2k + 2 share opening k."""
        return (self.number - 1) // 2

    def held_out(self, every):
        """Whether the game is kept out of the fit: both games of every
        `every`-th opening."""
        return every > 0 and self.opening % every == every - 1

    def outcome(self, white_to_move):
        """1 win, 0 draw, -1 loss for the side to move."""
        if self.result == "1/2-1/2":
            return 0
        white_won = self.result == "1-0"
        return 1 if white_won == white_to_move else -1


def read_positions(paths):
    """The games of relay --positions files (a path or a list), in order."""
    if isinstance(paths, str):
        paths = [paths]
    return [g for run, path in enumerate(paths) for g in read_run(path, run)]


def rows(path):
    """The fields of every row of a positions file, its comment lines left out."""
    with open(path) as f:
        for line in f:
            if not line.startswith("#"):
                yield line.rstrip("\n").split("\t")


def read_run(path, run):
    games = {}
    for fields in rows(path):
        if len(fields) not in (6, 7):
            continue
        number, ply, fen, score, result, end = fields[:6]
        printed = None  # rescore.py's seventh column: "wdl W D L"
        if len(fields) == 7 and fields[6].startswith("wdl "):
            printed = tuple(int(x) for x in fields[6].split()[1:4])
        game = games.get(int(number))
        if game is None:
            game = games[int(number)] = Game(run, int(number), result, end)
        kind, _, value = score.partition(" ")
        cp = int(value) if kind == "cp" and abs(int(value)) < MATE_BOUND else None
        game.rows.append((int(ply), material(fen), cp, fen.split()[1] == "w", printed))
    return [games[n] for n in sorted(games)]


def usable(games):
    """(kept games, dropped counts by reason): games that ended by the rules.
    Time forfeits and move-limit adjudications say nothing about the score."""
    kept, dropped = [], {}
    for g in games:
        if g.termination == "normal" and g.result in ("1-0", "0-1", "1/2-1/2"):
            kept.append(g)
        else:
            dropped[g.termination] = dropped.get(g.termination, 0) + 1
    return kept, dropped


def samples(games):
    """(material, score, outcome, game) of every position with a centipawn
    score: mates and moves without a score are left out.  The game is
    (run, number)."""
    out = []
    for g in games:
        for ply, mat, cp, white, _ in g.rows:
            if cp is not None:
                out.append((mat, cp, g.outcome(white), (g.run, g.number)))
    return out


def printed_samples(games):
    """(material, (w, d, l) the engine printed, outcome, game) of every
    position with printed shares (rescore.py files; mates included)."""
    out = []
    for g in games:
        for ply, mat, cp, white, printed in g.rows:
            if printed is not None:
                out.append((mat, printed, g.outcome(white), (g.run, g.number)))
    return out


def split(games, every):
    """(games of the fit, games held out)."""
    return [g for g in games if not g.held_out(every)], [g for g in games if g.held_out(every)]


# -- the engine's model --------------------------------------------------------

def trunc_div(a, b):
    """C++ integer division (rounds toward zero); b > 0."""
    q = abs(a) // b
    return q if a >= 0 else -q


MODEL = "classicalWdl"  # the engine's model of its evaluation (search/wdl.cpp)
FIELDS = ("materialLow", "materialHigh", "materialScale", "centre", "width", "knee", "tailSixteenths")


def model_block(text, name):
    """The span (start, end) of `constexpr WdlModel NAME = {...};` in the source, or None."""
    m = re.search(r"^constexpr WdlModel " + re.escape(name) + r" = \{.*?^\};\n", text, re.MULTILINE | re.DOTALL)
    return m.span() if m else None


def model_source(name, fields):
    """The C++ initialiser of a model: fields {name: int or [4 ints]}."""
    lines = [f"constexpr WdlModel {name} = {{"]
    for field in FIELDS:
        v = fields[field]
        lines.append(f"    .{field} = " + (f"{{{', '.join(map(str, v))}}}" if isinstance(v, list) else str(v)) + ",")
    return "\n".join(lines) + "\n};\n"


class EngineModel:
    """search/wdl.cpp's function with one of its parameter sets (by name),
    read from that file and computed with the same integer arithmetic."""

    def __init__(self, source=None, constants=None, name=MODEL):
        """From the source file, its fitted constants replaced by those given
        (a fit.fit_model result) if any."""
        source = source or os.path.join(root, "search", "wdl.cpp")
        with open(source) as f:
            text = f.read()
        span = model_block(text, name)
        if not span:
            raise SystemExit(f"{source}: no model {name} (constexpr WdlModel {name} = {{...}};)")
        block = text[span[0]:span[1]]

        def field(key):
            m = re.search(r"\." + key + r"\s*=\s*(\{[^}]*\}|-?\d+)", block)
            if not m:
                raise SystemExit(f"{source}: {name} has no .{key}")
            numbers = [int(x) for x in re.findall(r"-?\d+", m.group(1))]
            return numbers if m.group(1).startswith("{") else numbers[0]

        m = re.search(r"logisticTable\[[^\]]*\]\s*=\s*\{([^}]*)\}", text)
        s = re.search(r"\blogisticStep\s*=\s*(\d+)", text)
        if not m or not s:
            raise SystemExit(f"{source}: no logisticTable or logisticStep")
        self.logistic = [int(x) for x in re.findall(r"-?\d+", m.group(1))]
        self.step = int(s.group(1))
        self.name = name
        self.low, self.high = field("materialLow"), field("materialHigh")
        self.scale = field("materialScale")
        self.centre, self.width = field("centre"), field("width")
        self.knee, self.tail = field("knee"), field("tailSixteenths")
        if constants:
            self.centre, self.width = constants["centre"], constants["width"]
            self.knee, self.tail = constants["knee"], constants["slope"]

    def poly(self, coefficients, q):
        """The polynomial times scale^3, at material q (pawns)."""
        n = self.scale
        c0, c1, c2, c3 = coefficients
        return ((c0 * n + c1 * q) * n + c2 * q * q) * n + c3 * q * q * q

    def tailed(self, score):
        """16 g(score): the score, its tail beyond the knee at tail/16."""
        size = abs(score)
        g = 16 * size if size <= self.knee else 16 * self.knee + self.tail * (size - self.knee)
        return g if score >= 0 else -g

    def win_share(self, score, q):
        """Parts per million."""
        a = self.poly(self.centre, q)
        b = self.poly(self.width, q)
        n3 = self.scale ** 3
        t = trunc_div((self.tailed(score) * n3 - 16 * a) * self.step, 16 * b)  # in 1/step of a width
        last = len(self.logistic) - 1
        size = t if t >= 0 else -t
        index, frac = divmod(size, self.step // 8)
        if index >= last:
            v = 1000000
        else:
            lo, hi = self.logistic[index], self.logistic[index + 1]
            v = lo + (hi - lo) * frac // (self.step // 8)
        return v if t >= 0 else 1000000 - v

    def wdl(self, score, material):
        if score >= MATE_BOUND:
            return 1000, 0, 0
        if score <= -MATE_BOUND:
            return 0, 0, 1000
        q = min(max(material, self.low), self.high) // 100
        up = (self.win_share(abs(score), q) + 500) // 1000
        down = min((self.win_share(-abs(score), q) + 500) // 1000, 1000 - up)
        w, l_ = (up, down) if score >= 0 else (down, up)
        return w, 1000 - w - l_, l_


# -- the unit test's table of cases ----------------------------------------------

CASE_SCORES = [-32638, -1200, -420, -150, -61, -1, 0, 1, 35, 99, 240, 700, 5000]
CASE_MATERIALS = [-300, 0, 1100, 2300, 3700, 5200, 7100, 8800, 9600, 11000]


def case_lines(model):
    """The C++ initialisers of the unit test's cases (tests/test_wdl.cpp)."""
    out = []
    for material in CASE_MATERIALS:
        row = [f"{{{s}, {material}, {', '.join(map(str, model.wdl(s, material)))}}}," for s in CASE_SCORES]
        for i in range(0, len(row), 4):
            out.append("    " + " ".join(row[i:i + 4]))
    return out


CASES = re.compile(r"// BEGIN CASES (\w+)\n(.*?)// END CASES", re.DOTALL)


def renew_cases(test_source, wdl_source=None):
    """Writes every table of cases of the unit test (a block from "// BEGIN
    CASES NAME" to "// END CASES", NAME the model) anew from its model;
    returns the number of cases."""
    with open(test_source) as f:
        text = f.read()
    count = 0

    def block(m):
        nonlocal count
        name = m.group(1)
        array = re.search(r"const WdlCase (\w+)\[\] = \{", m.group(2))
        lines = case_lines(EngineModel(wdl_source, name=name))
        count += len(CASE_SCORES) * len(CASE_MATERIALS)
        return (f"// BEGIN CASES {name}\nconst WdlCase {array.group(1) if array else name + 'Cases'}[] = {{\n"
                + "\n".join(lines) + "\n};\n// END CASES")

    text = CASES.sub(block, text)
    with open(test_source, "w") as f:
        f.write(text)
    return count


def check_cases(test_source, wdl_source=None):
    """Faults of the unit test's tables of cases against this copy of their models."""
    with open(test_source) as f:
        text = f.read()
    faults, n = [], 0
    for name, part in CASES.findall(text):
        model = EngineModel(wdl_source, name=name)
        cases = re.findall(r"\{(-?\d+), (-?\d+), (-?\d+), (-?\d+), (-?\d+)\}", part)
        n += len(cases)
        faults += [f"{name}: score {s} material {m}: the test has {w}/{d}/{l}, the copy gives "
                   f"{'/'.join(map(str, got))}"
                   for s, m, w, d, l in cases
                   for got in [model.wdl(int(s), int(m))] if got != (int(w), int(d), int(l))]
        if not cases:
            faults.append(f"{test_source}: no cases for {name}")
    if not n:
        faults.append(f"{test_source}: no tables of cases")
    return faults, n


if __name__ == "__main__":
    # wdldata.py TEST_SOURCE [WDL_SOURCE]: the unit test's cases against this
    # copy of the model (exit status 1 on a difference).
    import sys
    faults, n = check_cases(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
    for f in faults:
        print("FAIL:", f)
    print(f"{n} cases, {len(faults)} differ")
    sys.exit(1 if faults else 0)
