#!/usr/bin/env bash
# Search benchmark: the twenty time-to-depth middle-game positions, each
# searched with "go depth D" on one thread right after "ucinewgame" (which
# clears the hash tables), in one kestrel process driven over UCI.  The nodes
# and times of the last "info" line of each search are summed.  The total node
# count is the build's signature: the same build must give the same number on
# every run, and the 64-bit and the 32-bit builds must give the same number.
# In the same run Stockfish's own benchmark ("stockfish bench 16 1 13", one
# thread) measures the machine; kestrel's speed must be at least twice
# Stockfish's nodes per second.
#
# Usage: bench/search.sh [-k kestrel] [-d depth] [-r runs] [-s stockfish] [-n] [-v]
#   -k  the program (default build/release/kestrel of this tree)
#   -d  search depth (default 11)
#   -r  runs of the twenty searches; the signature must not change (default 1)
#   -s  Stockfish (default: stockfish on the PATH or /usr/games/stockfish)
#   -n  no Stockfish run
#   -v  a line per position
set -euo pipefail
root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")
kestrel=$root/build/release/kestrel
depth=11
runs=1
stockfish=$(command -v stockfish || echo /usr/games/stockfish)
yardstick=1
verbose=0
while getopts "k:d:r:s:nvh" opt; do
  case $opt in
    k) kestrel=$OPTARG ;;
    d) depth=$OPTARG ;;
    r) runs=$OPTARG ;;
    s) stockfish=$OPTARG ;;
    n) yardstick=0 ;;
    v) verbose=1 ;;
    *) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
[[ $depth =~ ^[1-9][0-9]*$ && $runs =~ ^[1-9][0-9]*$ ]] || { echo "depth and runs are positive numbers"; exit 2; }
[ -x "$kestrel" ] || { echo "no kestrel at $kestrel (build the release preset first)"; exit 2; }
kestrel=$(realpath "$kestrel")
if ((yardstick)); then
  [ -x "$stockfish" ] || { echo "no stockfish at $stockfish (Debian package stockfish, or -n)"; exit 2; }
fi

positions=(
  "r2qkb1r/pp1n1ppp/2p2n2/3pp2b/4P3/3P1NPP/PPPN1PB1/R1BQ1RK1 b kq - 0 8"
  "r2q1rk1/ppp1bppp/1nn1b3/4p3/1P6/P1NP1NP1/4PPBP/R1BQ1RK1 b - - 0 10"
  "rnbq1rk1/p3ppbp/1p1p1np1/2p5/3P1B2/2P1PN1P/PP2BPP1/RN1QK2R w KQ - 0 8"
  "r1b1qrk1/ppp1p1bp/n2p1np1/3P1p2/2P5/2N2NP1/PP2PPBP/1RBQ1RK1 b - - 2 9"
  "rnbq1rk1/1p2ppbp/2pp1np1/p7/P2PP3/2N2N1P/1PP1BPP1/R1BQ1RK1 b - - 0 8"
  "2kr3r/ppqn1pp1/2pbp2p/7P/3PQ3/5NP1/PPPB1P2/2KR3R w - - 1 16"
  "r3kb1r/pp2pppp/1nnqb3/8/3p4/NBP2N2/PP3PPP/R1BQ1RK1 b kq - 3 10"
  "r2qk2r/5pbp/p1npb3/3Np2Q/2B1Pp2/N7/PP3PPP/R4RK1 b kq - 0 15"
  "r1bqk2r/4bpp1/p2ppn1p/1p6/3BPP2/2N5/PPPQ2PP/2KR1B1R w kq - 0 12"
  "r1b1k2r/1pq3pp/p1nbpn2/3p4/3P4/2NB1N2/PP3PPP/R1BQ1RK1 w kq - 0 13"
  "rn1q1rk1/pp3ppp/3b4/3p4/3P2b1/2PB1N2/P4PPP/1RBQ1RK1 b - - 2 12"
  "r1b1kb1r/ppp2ppp/2p5/4Pn2/8/2N2N2/PPP2PPP/R1B2RK1 w - - 2 10"
  "r2qrbk1/1b1n1p1p/p2p1np1/1p1Pp3/P1p1P3/2P2NNP/1PB2PP1/R1BQR1K1 w - - 0 17"
  "r2q1rk1/pp1n1ppp/2p1pnb1/8/PbBPP3/2N2N2/1P2QPPP/R1B2RK1 w - - 1 11"
  "r1bq1rk1/1p2bppp/p1n1pn2/8/P1BP4/2N2N2/1P2QPPP/R1BR2K1 b - - 2 11"
  "r1b2rk1/pp3ppp/2n1pn2/q1bp4/2P2B2/P1N1PN2/1PQ2PPP/2KR1B1R b - - 2 10"
  "rnbq1rk1/2pnppbp/p5p1/1p2P3/3P4/1QN2N2/PP3PPP/R1B1KB1R w KQ - 1 10"
  "rnb2rk1/ppp1qppp/3p1n2/3Pp3/2P1P3/5NP1/PP1N1PBP/R2Q1RK1 w - - 1 11"
  "r2q1rk1/pbpn1pp1/1p2pn1p/3p4/2PP3B/P1Q1PP2/1P4PP/R3KBNR w KQ - 1 11"
  "r3qrk1/1ppb1pbn/n2p2pp/p2Pp3/2P1P2B/P1N5/1P1NBPPP/R2Q1RK1 w - - 1 13"
)

work=$(mktemp -d)
engine_pid=
cleanup() {
  if [ -n "$engine_pid" ]; then kill "$engine_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work" # no configuration file of the caller's directory is read

# The engine runs as a coprocess.  A depth-limited search reads (and drops)
# any line that arrives while it runs, so each command is sent only once the
# answer to the one before it has come.
start_engine() {
  coproc ENGINE { exec "$kestrel" 2>"$work/stderr"; }
  engine_pid=$ENGINE_PID
  exec {to}>&"${ENGINE[1]}" {from}<&"${ENGINE[0]}"
}
send() { printf '%s\n' "$1" >&"$to"; }
# expect PREFIX: reads lines up to one that starts with PREFIX; the last
# "info ... nodes ... time ..." line seen lands in $last_info.
expect() {
  local line
  while :; do
    if ! IFS= read -r -t 3600 line <&"$from"; then
      echo "FAULT: no '$1' from the engine (it ended or hung); standard error:"
      cat "$work/stderr"
      exit 1
    fi
    case $line in
      "$1"*) return 0 ;;
      info*" nodes "*" time "*) last_info=$line ;;
    esac
  done
}
stop_engine() {
  send quit
  local status=0
  wait "$engine_pid" || status=$?
  engine_pid=
  exec {to}>&- {from}<&-
  [ "$status" = 0 ] || { echo "FAULT: the engine exited with status $status after quit"; exit 1; }
  if [ -s "$work/stderr" ]; then
    echo "FAULT: output on standard error:"
    cat "$work/stderr"
    exit 1
  fi
}

# run_positions: one pass over the twenty positions; sets total_nodes, total_ms.
run_positions() {
  local i fen nodes ms
  total_nodes=0 total_ms=0
  start_engine
  send uci
  expect uciok
  send "setoption name Threads value 1"
  for i in "${!positions[@]}"; do
    fen=${positions[$i]}
    send ucinewgame
    send isready
    # This engine answers "ucinewgame" with "readyok" too; a second "readyok"
    # is skipped while the search's lines are read.
    expect readyok
    send "position fen $fen"
    last_info=
    send "go depth $depth"
    expect bestmove
    nodes=$(sed -n 's/.* nodes \([0-9]*\) .*/\1/p' <<<"$last_info")
    ms=$(sed -n 's/.* time \([0-9]*\).*/\1/p' <<<"$last_info")
    [ -n "$nodes" ] && [ -n "$ms" ] || { echo "FAULT: position $((i + 1)): no info line with nodes and time"; exit 1; }
    grep -q " depth $depth " <<<"$last_info" || echo "note: position $((i + 1)): the last info line is not of depth $depth: $last_info"
    total_nodes=$((total_nodes + nodes)) total_ms=$((total_ms + ms))
    ((verbose)) && printf '%2d  nodes %10d  time %6d ms\n' $((i + 1)) "$nodes" "$ms"
  done
  stop_engine
}

echo "kestrel: $kestrel, depth $depth, one thread, 20 positions"
signatures=()
nps_list=()
for ((r = 1; r <= runs; r++)); do
  run_positions
  ((total_ms > 0)) || total_ms=1
  nps=$((total_nodes * 1000 / total_ms))
  signatures+=("$total_nodes") nps_list+=("$nps")
  awk -v r="$r" -v n="$total_nodes" -v t="$total_ms" -v nps="$nps" \
    'BEGIN { printf "run %d: total nodes %d, total time %.3f s, %d nodes/s\n", r, n, t / 1000, nps }'
done
if (($(printf '%s\n' "${signatures[@]}" | sort -u | wc -l) != 1)); then
  echo "FAULT: the signature changed between runs: ${signatures[*]}"
  exit 1
fi
echo "signature (total nodes): ${signatures[0]}"
best_nps=$(printf '%s\n' "${nps_list[@]}" | sort -n | tail -1)

if ((yardstick)); then
  sf_out=$("$stockfish" bench 16 1 13 2>&1 </dev/null)
  sf_nps=$(sed -n 's/^Nodes\/second *: *\([0-9]*\).*/\1/p' <<<"$sf_out")
  [ -n "$sf_nps" ] || { echo "no Nodes/second in Stockfish's bench output"; exit 1; }
  echo "stockfish bench 16 1 13: $sf_nps nodes/s"
  awk -v k="$best_nps" -v s="$sf_nps" 'BEGIN {
    r = k / s
    printf "kestrel nps (best run) / Stockfish nps: %.2f (required: at least 2) %s\n", r, (r >= 2 ? "met" : "NOT MET")
  }'
fi
