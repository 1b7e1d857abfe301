#!/usr/bin/env bash
# The Syzygy tables' benchmark, in three parts (every engine on Hash 64 and
# one thread; the tables are the 3- and 4-piece ones of data/syzygy):
# 1. Speed: the endgame positions of benchmarks/syzygy/nps.epd (5 to 8
#    pieces, whose searches reach the tables through captures, and a few of
#    4 pieces) searched by the same program with SyzygyPath set and empty,
#    the two runs alternating round by round on one processor (taskset), to
#    a node count each (benchmarks/syzygy/nps.py); medians of the nodes per
#    second, by the engine's clock and by processor time, their ratio with /
#    without, and the tbhits.
# 2. Won endings: the 100 won 4-piece positions of benchmarks/syzygy/won4.epd
#    (checked with fathom), each played once by kestrel, the winning side to
#    move, against Stockfish without tables, once with kestrel's tables and
#    once without (with -W also once with the WDL files alone): kestrel's
#    wins, draws and losses each way.
# 3. A match of kestrel with the tables against kestrel without, from the
#    100 endgame positions of benchmarks/syzygy/endgames.epd (6 to 9 pieces,
#    roughly balanced), each played twice with the colours swapped: the
#    score, the Elo difference with its 95 % margin, and how many games
#    reached the tables (4 pieces or fewer).
# Games through the project's relay (tests/e2e/uci_relay.py); a table of the
# results at the end.  Exit status 1 when a part fails (an illegal move, a
# time loss past the margin, a crash).  benchmarks/syzygy/make_positions.py
# made the position files (see its head).
#
# Usage: benchmarks/syzygy.sh [-k kestrel] [-s stockfish] [-T tables] [-P parts]
#                         [-p cpu] [-r rounds] [-n nodes] [-c concurrency]
#                         [-g positions] [-D dtz] [-W] [-t control] [-m margin]
#                         [-o dir]
#   -k  the program (default build/release/kestrel of this tree)
#   -s  Stockfish (default: stockfish on the PATH or /usr/games/stockfish)
#   -T  the folder of the tables (default data/syzygy of this tree)
#   -P  the parts to run, e.g. 1 or 23 (default 123)
#   -p  the processor of part 1 (default the last one)
#   -r  rounds of part 1 (default 5)
#   -n  nodes per search in part 1 (default 2000000)
#   -c  games at once (default 4; each game runs two engines, one thinking at
#       a time)
#   -g  only the first N positions of parts 2 and 3 (a quick look)
#   -D  part 2 plays only the long wins: the pawnless positions of won4.epd
#       whose DTZ (its comment) is at least this (45: 18 of them)
#   -W  part 2 plays a third run, kestrel with the WDL files of the tables
#       alone (copied to a scratch folder): the search without DTZ files
#   -t  time control BASE+INC in seconds (default 10+0.1)
#   -m  milliseconds a move may arrive after its clock ran out (default 1000:
#       this machine is shared; the lowest clocks are printed)
#   -o  keep each run's relay output, games and positions in this directory
set -euo pipefail
root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")
here=$root/benchmarks/syzygy
kestrel=$root/build/release/kestrel
stockfish=$(command -v stockfish || echo /usr/games/stockfish)
tables=$root/data/syzygy
parts=123
cpu=$(($(nproc) - 1))
rounds=5
nodes=2000000
concurrency=4
control=10+0.1
margin=1000
keep=
first=
long=
wdl_only=
while getopts "k:s:T:P:p:r:n:c:g:D:Wt:m:o:h" opt; do
  case $opt in
    k) kestrel=$OPTARG ;;
    s) stockfish=$OPTARG ;;
    T) tables=$OPTARG ;;
    P) parts=$OPTARG ;;
    p) cpu=$OPTARG ;;
    r) rounds=$OPTARG ;;
    n) nodes=$OPTARG ;;
    c) concurrency=$OPTARG ;;
    g) first=$OPTARG ;;
    D) long=$OPTARG ;;
    W) wdl_only=1 ;;
    t) control=$OPTARG ;;
    m) margin=$OPTARG ;;
    o) keep=$OPTARG ;;
    *) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
for n in "$cpu" "$rounds" "$nodes" "$concurrency" "$margin" "${first:-1}" "${long:-0}"; do
  [[ $n =~ ^[0-9]+$ ]] || { echo "the processor, rounds, nodes, concurrency, positions, DTZ and margin are numbers"; exit 2; }
done
((rounds > 0 && nodes > 0 && concurrency > 0 && ${first:-1} > 0)) || { echo "rounds, nodes, concurrency and positions are positive"; exit 2; }
[[ $parts =~ ^[123]+$ ]] || { echo "the parts are digits 1 to 3, e.g. -P 23"; exit 2; }
[ -x "$kestrel" ] || { echo "no kestrel at $kestrel (build the release preset first)"; exit 2; }
kestrel=$(realpath "$kestrel")
[ -d "$tables" ] || { echo "no tables at $tables"; exit 2; }
tables=$(realpath "$tables")
if [[ $parts == *2* ]]; then
  [ -x "$stockfish" ] || { echo "no stockfish at $stockfish (Debian package stockfish)"; exit 2; }
fi
relay=$root/tests/e2e/uci_relay.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$work
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  out=$(realpath "$keep")
fi
command -v taskset >/dev/null || { echo "no taskset (Debian package util-linux)"; exit 2; }
echo "kestrel: $kestrel; tables: $tables; Hash 64, Threads 1; games at $control, $concurrency at a time"

rows=()
failed=0
row() { rows+=("$(printf '%-44s %s' "$1" "$2")"); }

# games NAME relay-arguments...: one relay run, its output in $out/NAME.log
# (and .pgn, .tsv); sets $summary to its last line, or fails the part.
games() {
  local name=$1
  shift
  if ! python3 "$relay" --concurrency "$concurrency" --control "$control" --time-margin "$margin" \
    --option Hash=64 --option Threads=1 --pgn "$out/$name.pgn" --positions "$out/$name.tsv" "$@" \
    >"$out/$name.log" 2>&1; then
    echo "$name: the games failed:"
    grep -m 3 '^FAIL' "$out/$name.log" || tail -n 5 "$out/$name.log"
    failed=1
    summary=
    return 1
  fi
  summary=$(tail -n 1 "$out/$name.log")
  echo "$name: ${summary}"
}
# wdl: "+W =D -L" of $summary.
wdl() { sed -n 's/.*: +\([0-9]*\) =\([0-9]*\) -\([0-9]*\).*/+\1 =\2 -\3/p' <<<"$summary"; }
# clocks: the lowest clocks of $summary.
clocks() { sed -n 's/.*lowest clock \(.*\)/\1/p' <<<"$summary"; }
# mean_moves NAME: the mean length in moves of the games engine A won.
mean_moves() {
  awk '/^game [0-9]+: / {
         white = $4; result = $7; moves = 0
         for (i = 8; i <= NF; i++) if ($(i + 1) ~ /^moves,/) { moves = $i; break }
         if ((result == "1-0" && white == "A") || (result == "0-1" && white == "B")) { n++; sum += moves }
       }
       END { if (n) printf "%.1f", sum / n; else printf "-" }' "$out/$1.log"
}

# The won positions of part 2: won4.epd, or with -D its long wins (a file of
# the same name, so that the relay's labels name it alike).
won_file=$here/won4.epd
if [ -n "$long" ]; then
  won_file=$work/won4.epd
  awk -F ' ; ' -v least="$long" '/^#/ { next } { split($2, w, " "); if (w[1] !~ /P/ && w[3] + 0 >= least) print }' \
    "$here/won4.epd" >"$won_file"
  [ -s "$won_file" ] || { echo "no pawnless position of won4.epd has a DTZ of $long or more"; exit 2; }
fi

# by_material NAME: engine A's wins out of the games of each material of
# won4.epd (its comment after ";" names it) and their mean length in moves,
# e.g. "KQvKR 18/20 (36.5) KBNvK 9/15 (41.0)".
by_material() {
  awk -v epd="$won_file" '
    BEGIN {
      while ((getline line < epd) > 0) {
        n++
        if (line ~ /^[^#].*; K/) {
          split(line, parts, "; "); split(parts[2], words, " ")
          material[n] = words[1]
          if (!(words[1] in seen)) { seen[words[1]] = 1; order[++kinds] = words[1] }
        }
      }
    }
    /^game [0-9]+: / && match($0, /won4\.epd:[0-9]+/) {
      m = material[substr($0, RSTART + 9, RLENGTH - 9)]
      games[m]++
      if (($7 == "1-0" && $4 == "A") || ($7 == "0-1" && $4 == "B")) {
        wins[m]++
        for (i = 8; i < NF; i++) if ($(i + 1) ~ /^moves,/) { moves[m] += $i; break }
      }
    }
    END {
      for (i = 1; i <= kinds; i++) {
        m = order[i]
        if (games[m]) printf "%s%s %d/%d (%s)", (i > 1 ? " " : ""), m, wins[m], games[m], wins[m] ? sprintf("%.1f", moves[m] / wins[m]) : "-"
      }
    }
  ' "$out/$1.log"
}

if [[ $parts == *1* ]]; then
  echo
  echo "1. nodes per second with and without the tables"
  if python3 "$here/nps.py" --kestrel "$kestrel" --tables "$tables" --positions "$here/nps.epd" \
    --nodes "$nodes" --rounds "$rounds" --cpu "$cpu" | tee "$out/nps.log"; then
    ratio=$(sed -n 's/^ratio with\/without: nps \([0-9.]*\), cpu-nps \([0-9.]*\) (rounds: \(.*\), median \([0-9.]*\)).*/\2 (engine clock \1; rounds \3, median \4)/p' "$out/nps.log")
    with=$(sed -n 's/^median with *: nps *\([0-9]*\) *cpu-nps *\([0-9]*\) *tbhits *\([0-9]*\).*/\2 \3/p' "$out/nps.log")
    without=$(sed -n 's/^median without *: nps *\([0-9]*\) *cpu-nps *\([0-9]*\) .*/\2/p' "$out/nps.log")
    count=$(grep -c '^[^#]' "$here/nps.epd")
    row "1 nps with / without (processor time)" "$ratio"
    row "1 nps with tables, without (medians)" "${with% *} / $without"
    row "1 tbhits, $count searches of $nodes nodes" "${with#* } with, 0 without"
  else
    failed=1
    row "1 nps with / without" "FAILED"
  fi
fi

if [[ $parts == *2* ]]; then
  echo
  won=$(grep -c '^[^#]' "$won_file")
  ((${first:-won} < won)) && won=$first
  echo "2. $won won 4-piece positions, kestrel to move against Stockfish without tables"
  modes="with without"
  if [ -n "$wdl_only" ]; then
    modes="with wdl-only without"
    mkdir -p "$work/wdl-only"
    cp "$tables"/*.rtbw "$work/wdl-only/"
  fi
  for mode in $modes; do
    case $mode in
      with) path=$tables ;;
      wdl-only) path=$work/wdl-only ;;
      *) path="<empty>" ;;
    esac
    if games "won4-$mode" --engine-a "$kestrel" --engine-b "$stockfish" --option-a "SyzygyPath=$path" \
      --openings "$won_file" --to-move A --games "$won"; then
      row "2 won 4-piece, kestrel $mode tables" "$(wdl) (wins in $(mean_moves "won4-$mode") moves on average; lowest clock $(clocks))"
      row "2   wins (moves) by material, $mode" "$(by_material "won4-$mode")"
    else
      row "2 won 4-piece, kestrel $mode tables" "FAILED"
    fi
  done
fi

if [[ $parts == *3* ]]; then
  echo
  openings=$(grep -c '^[^#]' "$here/endgames.epd")
  ((${first:-openings} < openings)) && openings=$first
  echo "3. kestrel with the tables (A) against kestrel without (B), $openings endgame openings twice each"
  if games endgames --engine-a "$kestrel" --engine-b "$kestrel" --option-a "SyzygyPath=$tables" \
    --option-b "SyzygyPath=<empty>" --openings "$here/endgames.epd" --games $((2 * openings)); then
    score=$(sed -n 's/.* score \([0-9.]*\) %.*/\1/p' <<<"$summary")
    elo=$(sed -n 's/.* Elo difference \(.*\) (95 %).*/\1/p' <<<"$summary")
    reached=$(awk -F '\t' '!/^#/ { n = 0; split($3, f, " "); b = f[1]
                 for (i = 1; i <= length(b); i++) if (substr(b, i, 1) ~ /[A-Za-z]/) n++
                 if (!($1 in low) || n < low[$1]) low[$1] = n }
               END { for (g in low) { total++; if (low[g] <= 4) r++ } printf "%d of %d", r, total }' "$out/endgames.tsv")
    row "3 tables against none, $((2 * openings)) games" "$(wdl), score $score %, Elo $elo (95 %)"
    row "3 games that reached 4 pieces or fewer" "$reached (lowest clock $(clocks))"
  else
    row "3 tables against none" "FAILED"
  fi
fi

echo
printf '%-44s %s\n' part result
for r in "${rows[@]}"; do echo "$r"; done
exit $failed
