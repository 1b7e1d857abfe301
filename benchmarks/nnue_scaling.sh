#!/usr/bin/env bash
# Whether the endgame rules' scaling of unwinnable advantages (and the
# bishop-and-knight mate's term) helps on top of the network: the release
# program, which applies it to the network's scores, against the same tree
# built with -DOSPREY_NNUE_ENDGAME_SCALING=0 (build/nnue-unscaled/kestrel),
# which keeps only the rules' dead draws, both with Use NNUE on, through the
# game relay from its balanced openings.  The relay prints the score of the
# release program (A) and the Elo difference with its 95 % margin.
#
# Usage: benchmarks/nnue_scaling.sh [-g games] [-c control] [-j concurrency] [-m ms] [-e evalfile]
#   -g  games (default 200)
#   -c  time control BASE+INC in seconds (default 2+0.05)
#   -j  games at once (default 4)
#   -m  milliseconds a move may come late without losing on time (default 0; a busy machine)
#   -e  a network file both play with (default: the built-in network)
set -euo pipefail
root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")
games=200
control=2+0.05
jobs=4
margin=0
evalfile=
while getopts "g:c:j:m:e:h" opt; do
  case $opt in
    g) games=$OPTARG ;;
    c) control=$OPTARG ;;
    j) jobs=$OPTARG ;;
    m) margin=$OPTARG ;;
    e) evalfile=$(realpath "$OPTARG") ;;
    *) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
scaled=$root/build/release/kestrel
[ -x "$scaled" ] || { echo "no program at $scaled (build the release preset first)"; exit 2; }
unscaled=$root/build/nnue-unscaled/kestrel
cmake -S "$root" -B "$root/build/nnue-unscaled" -DCMAKE_BUILD_TYPE=Release -DOSPREY_TESTS=OFF \
  "-DCMAKE_CXX_FLAGS=-O3 -DOSPREY_NNUE_ENDGAME_SCALING=0" >/dev/null
cmake --build "$root/build/nnue-unscaled" -j 6 --target kestrel >/dev/null
options=(--option "Use NNUE=true")
[ -n "$evalfile" ] && options+=(--option "EvalFile=$evalfile")
exec python3 "$root/tests/e2e/uci_relay.py" --engine-a "$scaled" --engine-b "$unscaled" "${options[@]}" \
  --games "$games" --control "$control" --concurrency "$jobs" --time-margin "$margin"
