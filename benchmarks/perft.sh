#!/usr/bin/env bash
# Perft speed against Stockfish as a yardstick, in one run:
#   kestrel:   "perft" from the start position (depths 1 to 6) and "divide"
#              (depth 5) on Kiwipete;
#   stockfish: "go perft 6" from the start position and "go perft 5" on Kiwipete.
# Each session is timed from its first answer to its end, so that neither
# program's start-up (setting up its hash table, whose page clearing varies
# with the system's memory) counts: kestrel's from the perft table's header,
# Stockfish's from its "readyok".  The runs alternate and the medians are
# compared.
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
# milliseconds from the first output line matching MARKER to the end of the
# output: span PROGRAM INPUT MARKER
span() {
  local t0= line
  while IFS= read -r line; do
    [ -z "$t0" ] && [[ $line =~ $3 ]] && t0=$(now)
  done < <(printf '%s' "$2" | "$1")
  [ -n "$t0" ] || { echo "no \"$3\" line from $1" >&2; exit 1; }
  echo $((($(now) - t0) / 1000000))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

k_work=$'perft\nfen '"$kiwipete"$'\ndivide\nx\n'
k_mark='^Depth'
s_work=$'isready\nposition startpos\ngo perft 6\nposition fen '"$kiwipete"$'\ngo perft 5\nquit\n'
s_mark='^readyok'

# Check the counts once.
out=$(printf '%s' "$k_work" | "$kestrel")
grep -q "119060324" <<<"$out" && grep -q "total positions is 193690690" <<<"$out" || { echo "kestrel counts are wrong"; exit 1; }

k_times=() s_times=() ratios=()
for ((i = 0; i < runs; i++)); do
  k=$(span "$kestrel" "$k_work" "$k_mark")
  s=$(span "$stockfish" "$s_work" "$s_mark")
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
echo "ratio kestrel/stockfish, median of the pairs: $(printf '%s\n' "${ratios[@]}" | median) (goal: at most 0.65)"
awk -v k="$k_min" -v s="$s_min" 'BEGIN { printf "ratio of the fastest runs: %.3f\n", k / s }'
