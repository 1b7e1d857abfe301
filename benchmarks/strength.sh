#!/usr/bin/env bash
# Calibration of the playing levels (UCI_LimitStrength with UCI_Elo) through
# the project's game relay, one thread and 32 MB each, from the relay's
# built-in openings, each played twice with the colours swapped.
# - Anchored levels: kestrel at UCI_Elo E against Stockfish limited to the
#   same UCI_Elo E (1350 to 2850 in Debian's Stockfish); a level holds when
#   the Elo difference is within +-75.  Levels above kestrel's own maximum
#   (its declared UCI_Elo max, full strength) are left out.
# - The ladder below: kestrel at E against kestrel at E - 250, for each step
#   from the option's minimum up to the lowest anchored level; a step holds
#   when the stronger side scores 75 % to 85 %.
# Prints a line per match as it ends and a table: level, opponent, games,
# score, Elo difference with its 95 % margin, and whether the level holds.
# Exit status 1 when a match fails (an illegal move, a time loss, a crash).
#
# Usage: benchmarks/strength.sh [-k kestrel] [-s stockfish] [-g games] [-c concurrency]
#                          [-t control] [-a levels] [-o dir] [-l] [-q]
#   -k  the program (default build/release/kestrel of this tree)
#   -s  Stockfish (default: stockfish on the PATH or /usr/games/stockfish)
#   -g  games per level (default 112: every built-in opening twice)
#   -c  games at once (default 4; each game runs two engines, one thinking at
#       a time)
#   -t  time control BASE+INC in seconds (default 10+0.1)
#   -a  the anchored levels, comma-separated (default 1500,2000,2500)
#   -o  keep each match's relay output and games in this directory
#       (LEVEL-OPPONENT.log and .pgn)
#   -l  the ladder only
#   -q  the anchored levels only
set -euo pipefail
root=$(dirname "$(dirname "$(realpath "${BASH_SOURCE[0]}")")")
kestrel=$root/build/release/kestrel
stockfish=$(command -v stockfish || echo /usr/games/stockfish)
games=112
concurrency=4
control=10+0.1
anchors=1500,2000,2500
keep=
run_anchors=1
run_ladder=1
while getopts "k:s:g:c:t:a:o:lqh" opt; do
  case $opt in
    k) kestrel=$OPTARG ;;
    s) stockfish=$OPTARG ;;
    g) games=$OPTARG ;;
    c) concurrency=$OPTARG ;;
    t) control=$OPTARG ;;
    a) anchors=$OPTARG ;;
    o) keep=$OPTARG ;;
    l) run_anchors=0 ;;
    q) run_ladder=0 ;;
    *) sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
[[ $games =~ ^[1-9][0-9]*$ && $concurrency =~ ^[1-9][0-9]*$ ]] || { echo "games and concurrency are positive numbers"; exit 2; }
[[ $anchors =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "the anchored levels are numbers separated by commas"; exit 2; }
[ -x "$kestrel" ] || { echo "no kestrel at $kestrel (build the release preset first)"; exit 2; }
kestrel=$(realpath "$kestrel")
if ((run_anchors)); then
  [ -x "$stockfish" ] || { echo "no stockfish at $stockfish (Debian package stockfish)"; exit 2; }
fi
relay=$root/tests/e2e/uci_relay.py
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  keep=$(realpath "$keep")
fi

# The scale's ends as the program declares them.
declaration=$(printf 'uci\nquit\n' | (cd /tmp && "$kestrel"))
elo_min=$(sed -n 's/^option name UCI_Elo type spin .* min \([0-9]*\) max \([0-9]*\).*/\1/p' <<<"$declaration")
elo_max=$(sed -n 's/^option name UCI_Elo type spin .* min \([0-9]*\) max \([0-9]*\).*/\2/p' <<<"$declaration")
[ -n "$elo_min" ] && [ -n "$elo_max" ] || { echo "$kestrel declares no UCI_Elo option"; exit 2; }
echo "kestrel: $kestrel (UCI_Elo $elo_min to $elo_max); $games games per level at $control, $concurrency at a time"

rows=()
failed=0
# match LEVEL OPPONENT_LABEL CHECK relay-arguments...: plays one match and
# adds its row.  CHECK: "anchor" (Elo within +-75) or "ladder" (75-85 %).
match() {
  local level=$1 opponent=$2 check=$3
  shift 3
  local out summary kept=()
  if [ -n "$keep" ]; then
    local file=$keep/$level-${opponent// /}
    kept=(--pgn "$file.pgn")
  fi
  if ! out=$(python3 "$relay" --games "$games" --concurrency "$concurrency" --control "$control" \
    --option Hash=32 --option Threads=1 "${kept[@]}" "$@" 2>&1); then
    [ -z "$keep" ] || printf '%s\n' "$out" >"$file.log"
    failed=1
    echo "level $level against $opponent: the match failed:"
    tail -n 5 <<<"$out"
    rows+=("$(printf '%-6s %-16s %6s %8s %16s  %s' "$level" "$opponent" "-" "-" "-" "FAILED")")
    return
  fi
  [ -z "$keep" ] || printf '%s\n' "$out" >"$file.log"
  summary=$(tail -n 1 <<<"$out")
  echo "level $level against $opponent: ${summary#*: }"
  # "N of N games ...: +W =D -L, score S %, Elo difference +E +/- M (95 %); ..."
  local n score elo margin verdict
  n=$(sed -n 's/^\([0-9]*\) of .*/\1/p' <<<"$summary")
  score=$(sed -n 's/.* score \([0-9.]*\) %.*/\1/p' <<<"$summary")
  elo=$(sed -n 's/.* Elo difference \([-+0-9a-z]*\) .*/\1/p' <<<"$summary")
  margin=$(sed -n 's/.* +\/- \([0-9a-z]*\) (95 %).*/\1/p' <<<"$summary")
  if [ "$check" = anchor ]; then
    verdict=$(awk -v e="$elo" 'BEGIN { print "within +-75: " (e + 0 >= -75 && e + 0 <= 75 && e != "" ? "yes" : "NO") }')
  else
    verdict=$(awk -v s="$score" 'BEGIN { print "75 to 85 %: " (s >= 75 && s <= 85 ? "yes" : "NO") }')
  fi
  rows+=("$(printf '%-6s %-16s %6s %7s%% %9s +- %-4s  %s' "$level" "$opponent" "$n" "$score" "$elo" "$margin" "$verdict")")
}

kestrel_at() { printf -- "--option-%s UCI_LimitStrength=true --option-%s UCI_Elo=%s" "$1" "$1" "$2"; }

if ((run_anchors)); then
  IFS=, read -r -a levels <<<"$anchors"
  for level in "${levels[@]}"; do
    if ((level > elo_max || level < elo_min)); then
      echo "level $level: outside kestrel's UCI_Elo range, left out"
      continue
    fi
    # shellcheck disable=SC2046
    match "$level" "stockfish $level" anchor --engine-a "$kestrel" --engine-b "$stockfish" \
      $(kestrel_at a "$level") --option-b UCI_LimitStrength=true --option-b UCI_Elo="$level"
  done
fi
if ((run_ladder)); then
  # The steps from the minimum up to the lowest anchored level.
  lowest=$(tr , '\n' <<<"$anchors" | sort -n | head -1)
  for ((level = elo_min + 250; level <= lowest && level <= elo_max; level += 250)); do
    # shellcheck disable=SC2046
    match "$level" "kestrel $((level - 250))" ladder --engine-a "$kestrel" --engine-b "$kestrel" \
      $(kestrel_at a "$level") $(kestrel_at b $((level - 250)))
  done
fi

echo
printf '%-6s %-16s %6s %8s %16s  %s\n' level opponent games score "Elo +- margin" "holds"
for row in "${rows[@]}"; do echo "$row"; done
exit $failed
