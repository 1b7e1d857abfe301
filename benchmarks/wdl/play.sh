#!/usr/bin/env bash
# Self-play games for the win/draw/loss model, played as users play them: the
# engine against itself at 10 s + 0.1 s, one thread, Hash 16, from balanced
# opening lines (openings.py: Polyglot book plies only, kept when balanced),
# every game to its end by the rules (no score adjudication, a move limit far
# beyond the fifty-move rule's reach), every engine move written by the
# relay's --positions option.  Each opening is played twice, the colours
# swapped.
#
#   bash benchmarks/wdl/play.sh [-k ENGINE] [-x NAME=VALUE ...] [-g GAMES] [-c CONCURRENCY]
#                               [-o OUTDIR] [-p OPENINGS | -s SEED [-a AVOID ...]]
#
# -x sets an engine option for the games and the openings' balance check (for
# a model of another evaluation, e.g. -x "Use NNUE=true"); repeatable.
# -p takes the openings from a file (e.g. openings.py --named for the
# validation games); otherwise openings.py makes them from the seed, leaving
# out the positions of each AVOID file (an earlier run's openings.txt: the
# validation games then start from openings the fit never saw).
# Writes OUTDIR/openings.txt (made once, kept for reruns), OUTDIR/positions.tsv,
# OUTDIR/games.pgn and OUTDIR/relay.log.  The engine is copied into OUTDIR
# first, so that rebuilding the tree while the games run changes nothing (an
# ENGINE that is a command with arguments is used as it is).  Time losses on
# a busy machine only lose the game (fit.py drops those games).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
engine=$root/build/release/kestrel games=1000 concurrency=4 out=$root/build/wdl seed=1 openings=""
avoid=() options=() relay_options=()
while getopts "k:x:g:c:o:p:s:a:" opt; do
  case $opt in
    k) engine=$OPTARG ;; g) games=$OPTARG ;; c) concurrency=$OPTARG ;; o) out=$OPTARG ;; s) seed=$OPTARG ;;
    p) openings=$(realpath "$OPTARG") ;;
    a) avoid+=(--avoid "$(realpath "$OPTARG")") ;;
    x) options+=(--option "$OPTARG") relay_options+=(--option "$OPTARG") ;;
    *) echo "usage: $0 [-k ENGINE] [-x NAME=VALUE ...] [-g GAMES] [-c CONCURRENCY] [-o OUTDIR]" \
            "[-p OPENINGS | -s SEED [-a AVOID ...]]" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
if [ -f "$engine" ]; then
  cp "$engine" "$out/kestrel"
  engine=$out/kestrel
fi
if [ ! -s "$out/openings.txt" ]; then
  if [ -n "$openings" ]; then
    cp "$openings" "$out/openings.txt"
  else
    python3 "$root/benchmarks/wdl/openings.py" --engine "$engine" "${options[@]}" \
      --count $(( (games + 1) / 2 )) --seed "$seed" "${avoid[@]}" > "$out/openings.txt.part"
    mv "$out/openings.txt.part" "$out/openings.txt"
  fi
fi
python3 "$root/tests/e2e/uci_relay.py" --engine-a "$engine" --engine-b "$engine" \
  --option Hash=16 --option Threads=1 --option OwnBook=false "${relay_options[@]}" \
  --games "$games" --concurrency "$concurrency" --control 10+0.1 \
  --openings "$out/openings.txt" --max-moves 1000 --time-margin 300 --time-losses-ok \
  --positions "$out/positions.tsv" --pgn "$out/games.pgn" --work "$out/work" 2>&1 | tee "$out/relay.log"
