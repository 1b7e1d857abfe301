#!/usr/bin/env bash
# Self-play games for the win/draw/loss model: the engine against itself at
# 10 s + 0.1 s from varied openings (openings.py: Polyglot book plies and a few
# random ones, kept when balanced), every engine move written by the relay's
# --positions option.  Each opening is played twice, the colours swapped.
#
#   bash benchmarks/wdl/play.sh [-k ENGINE] [-g GAMES] [-c CONCURRENCY] [-o OUTDIR] [-s SEED] [-a AVOID]
#
# -a names an openings file of an earlier run whose positions the new
# openings leave out (a second run with another seed adds games, not repeats).
# Writes OUTDIR/openings.txt (made once, kept for reruns), OUTDIR/positions.tsv,
# OUTDIR/games.pgn and OUTDIR/relay.log.  The engine is copied into OUTDIR
# first, so that rebuilding the tree while the games run changes nothing.
# Time losses on a busy machine only lose the game (fit.py drops those games);
# score adjudication is off and the move limit is far beyond the fifty-move
# rule's reach, so games end by the rules (fit.py drops any that hit it).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
engine=$root/build/release/kestrel games=2400 concurrency=5 out=$root/build/wdl seed=1 avoid=()
while getopts "k:g:c:o:s:a:" opt; do
  case $opt in
    k) engine=$OPTARG ;; g) games=$OPTARG ;; c) concurrency=$OPTARG ;; o) out=$OPTARG ;; s) seed=$OPTARG ;;
    a) avoid+=(--avoid "$(realpath "$OPTARG")") ;;
    *) echo "usage: $0 [-k ENGINE] [-g GAMES] [-c CONCURRENCY] [-o OUTDIR] [-s SEED] [-a AVOID]" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
cp "$engine" "$out/kestrel"
if [ ! -s "$out/openings.txt" ]; then
  python3 "$root/benchmarks/wdl/openings.py" --engine "$out/kestrel" --count $(( (games + 1) / 2 )) \
    --seed "$seed" "${avoid[@]}" > "$out/openings.txt.part"
  mv "$out/openings.txt.part" "$out/openings.txt"
fi
python3 "$root/tests/e2e/uci_relay.py" --engine-a "$out/kestrel" --engine-b "$out/kestrel" \
  --option Hash=64 --option Threads=1 --option OwnBook=false \
  --games "$games" --concurrency "$concurrency" --control 10+0.1 \
  --openings "$out/openings.txt" --max-moves 1000 --time-margin 300 --time-losses-ok \
  --positions "$out/positions.tsv" --pgn "$out/games.pgn" --work "$out/work" 2>&1 | tee "$out/relay.log"
