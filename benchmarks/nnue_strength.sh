#!/usr/bin/env bash
# What the network is worth in play: self-play with the network against the
# evaluation (400 games at 10 s + 0.1 s by default) and, side by side, the
# program with and without the network against Debian's toga2, glaurung and
# ethereal-chess (40 games each), all from benchmarks/openings/balanced.txt
# through the game relay; ends with a markdown summary.
# Usage: benchmarks/nnue_strength.sh [-k kestrel] [-e network] [-g games] [-G games]
#            [-c control] [-j concurrency] [-b openings] [-p opponents] [-o dir]
#            [-m ms] [--adjudicate] [--hash MB]
# (benchmarks/nnue_strength.py --help says what each does).  Build the
# release preset first.
set -euo pipefail
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
exec python3 "$here/nnue_strength.py" "$@"
