#!/usr/bin/env python3
"""The twenty time-to-depth positions, read from the program's own list in
tools/ttd.cpp (the FEN strings of TimeToDepth::positions, in order), so that
the benchmarks search exactly what the "ttd" command searches.

Run as a program, prints one FEN a line; ends with status 1 when the list
cannot be read."""
import os
import re
import sys

SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools", "ttd.cpp")
COUNT = 20


def positions(source=SOURCE):
    """The FEN strings between "TimeToDepth::positions" and the end of its list."""
    with open(source, encoding="utf-8") as f:
        text = f.read()
    start = text.index("TimeToDepth::positions")
    end = text.index("};", start)
    fens = re.findall(r'"([^"]+)"', text[start:end])
    if len(fens) != COUNT:
        raise ValueError(f"{source}: {len(fens)} positions in the list, not {COUNT}")
    return fens


if __name__ == "__main__":
    try:
        found = positions()
    except (OSError, ValueError) as e:
        print(f"cannot read the time-to-depth positions: {e}", file=sys.stderr)
        sys.exit(1)
    print("\n".join(found))
