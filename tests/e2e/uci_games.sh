#!/usr/bin/env bash
# Games through the project's UCI relay (uci_relay.py): first the relay's own
# checks (the rules module's perft against data/perft.epd and
# data/perft960.epd, the rules that end a game, and every engine fault the
# relay must catch, against a fake engine), then fast games of the engine
# against itself, one side on two threads, the engines reused between games.
# An illegal move, a time loss, a hang, a crash, output that is not UCI or on
# standard error, or a bad exit status fails the test.
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source "$here/common.bash"
command -v python3 >/dev/null || { echo "FAIL: no python3"; exit 1; }

python3 "$here/chess_rules.py" "$data" || fail "perft of the rules module"
python3 "$here/relay_checks.py" "$work/checks" || fail "the relay's checks"

timeout 300 python3 "$here/uci_relay.py" --engine-a "$kestrel" --option-a Threads=2 --engine-b "$kestrel" \
  --option Hash=16 "${overhead_both[@]}" --games 4 --concurrency 2 --control 2+0.05 --max-moves 60 --pgn "$work/games.pgn" \
  --work "$work/games" || fail "games (exit status $?)"
games=$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]$' "$work/games.pgn" 2>/dev/null || true)
[ "$games" = 4 ] || fail "the PGN holds $games finished games, expected 4"
finish
