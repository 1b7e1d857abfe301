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
# Usage: benchmarks/search.sh [-k kestrel] [-d depth] [-r runs] [-s stockfish] [-n] [-v]
#   -k  the program (default build/release/kestrel of this tree); a Windows
#       program (kestrel.exe) runs under wine through the relay beside it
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
command=("$kestrel")
if [[ $kestrel == *.exe ]]; then
  relay=$(dirname "$kestrel")/relay.exe
  [ -f "$relay" ] || { echo "no relay at $relay (build the Windows preset)"; exit 2; }
  command=("$root/cmake/wine-run.sh" "$relay" "Z:${kestrel//\//\\}")
fi
if ((yardstick)); then
  [ -x "$stockfish" ] || { echo "no stockfish at $stockfish (Debian package stockfish, or -n)"; exit 2; }
fi

# The positions of the "ttd" command, read from its source.
mapfile -t positions < <(python3 "$root/benchmarks/ttd_positions.py")
((${#positions[@]} == 20)) || { echo "cannot read the twenty positions from tools/ttd.cpp"; exit 2; }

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
  coproc ENGINE { exec "${command[@]}" 2>"$work/stderr"; }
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
