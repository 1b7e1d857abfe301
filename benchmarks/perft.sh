#!/usr/bin/env bash
# Perft speed against Stockfish as a yardstick, in one run:
#   kestrel:   "perft" from the start position (depths 1 to 6) and "divide"
#              (depth 5) on Kiwipete;
#   stockfish: "go perft 6" from the start position and "go perft 5" on Kiwipete.
# Each program's start-up time (a session that only quits) is subtracted.  The
# runs alternate and the medians are compared.
# Usage: benchmarks/perft.sh [kestrel] [stockfish] [runs]
set -euo pipefail
case ${1:-} in -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;; esac
kestrel=${1:-build/release/kestrel}
stockfish=${2:-$(command -v stockfish || echo /usr/games/stockfish)}
runs=${3:-9}
kiwipete="r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"
[ -x "$kestrel" ] || { echo "no kestrel at $kestrel (build the release preset first)"; exit 1; }
[ -x "$stockfish" ] || { echo "no stockfish (Debian package stockfish)"; exit 1; }

now() { date +%s%N; }
# elapsed milliseconds of a session: elapsed PROGRAM INPUT
elapsed() {
  local t0 t1
  t0=$(now)
  printf '%s' "$2" | "$1" >/dev/null
  t1=$(now)
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

k_work=$'perft\nfen '"$kiwipete"$'\ndivide\nx\n'
k_idle=$'x\n'
s_work=$'position startpos\ngo perft 6\nposition fen '"$kiwipete"$'\ngo perft 5\nquit\n'
s_idle=$'quit\n'

# Check the counts once.
out=$(printf '%s' "$k_work" | "$kestrel")
grep -q "119060324" <<<"$out" && grep -q "total positions is 193690690" <<<"$out" || { echo "kestrel counts are wrong"; exit 1; }

# Start-up times vary from run to run on their own; the median of several
# idle sessions is what each program's runs are charged.
k_idles=() s_idles=()
for ((i = 0; i < 7; i++)); do
  k_idles+=("$(elapsed "$kestrel" "$k_idle")")
  s_idles+=("$(elapsed "$stockfish" "$s_idle")")
done
k_start=$(printf '%s\n' "${k_idles[@]}" | median)
s_start=$(printf '%s\n' "${s_idles[@]}" | median)
echo "start-up: kestrel ${k_start} ms, stockfish ${s_start} ms (medians of 7)"

k_times=() s_times=() ratios=()
for ((i = 0; i < runs; i++)); do
  k=$(($(elapsed "$kestrel" "$k_work") - k_start))
  s=$(($(elapsed "$stockfish" "$s_work") - s_start))
  k_times+=("$k") s_times+=("$s")
  ratios+=("$(awk -v k="$k" -v s="$s" 'BEGIN { printf "%.3f", k / s }')")
  echo "run $((i + 1)): kestrel ${k} ms, stockfish ${s} ms, ratio ${ratios[-1]}"
done
k_med=$(printf '%s\n' "${k_times[@]}" | median)
s_med=$(printf '%s\n' "${s_times[@]}" | median)
k_min=$(printf '%s\n' "${k_times[@]}" | sort -n | head -1)
s_min=$(printf '%s\n' "${s_times[@]}" | sort -n | head -1)
echo "median: kestrel ${k_med} ms, stockfish ${s_med} ms; fastest: kestrel ${k_min} ms, stockfish ${s_min} ms"
# Neighbouring runs see the same machine, so the pairwise ratios are the
# figure to quote on a shared, noisy machine.
echo "ratio kestrel/stockfish, median of the pairs: $(printf '%s\n' "${ratios[@]}" | median) (required: at most 1.0)"
awk -v k="$k_min" -v s="$s_min" 'BEGIN { printf "ratio of the fastest runs: %.3f\n", k / s }'
