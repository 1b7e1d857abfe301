#!/usr/bin/env bash
# Chess960 games through the project's UCI relay (uci_relay.py), from start
# positions drawn from the clock (the relay prints the seed, which --seed
# replays): the engine against itself (one side on two threads) with X-FEN
# castling fields, then against Debian's Stockfish with Shredder-FEN ones.
# Both engines get UCI_Chess960; every move, castling written king onto rook
# included, is checked by the relay's own rules.  An illegal move, a time
# loss, a hang, a crash, output that is not UCI or on standard error, or a bad
# exit status fails the test.
here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
source "$here/common.bash"
command -v python3 >/dev/null || { echo "FAIL: no python3"; exit 1; }
stockfish=$(command -v stockfish || echo /usr/games/stockfish)

# games NAME ENGINE-B FEN-FORM [relay options...]: four games, two start positions.
games() {
  local name=$1 opponent=$2 form=$3
  shift 3
  timeout 300 python3 "$here/uci_relay.py" --engine-a "$kestrel" --engine-b "$opponent" --option Hash=16 \
    --chess960 --fen-form "$form" --games 4 --concurrency 2 --control 2+0.05 --max-moves 80 \
    --pgn "$work/$name.pgn" --work "$work/$name" "$@" || fail "$name: games (exit status $?)"
  local finished
  finished=$(grep -c '^\[Result "\(1-0\|0-1\|1/2-1/2\)"\]$' "$work/$name.pgn" 2>/dev/null || true)
  [ "$finished" = 4 ] || fail "$name: the PGN holds $finished finished games, expected 4"
  grep -q '^\[Variant "Chess960"\]$' "$work/$name.pgn" || fail "$name: no Chess960 games in the PGN"
}

games self "$kestrel" xfen --option-a Threads=2 "${overhead_both[@]}"
if [ -x "$stockfish" ]; then
  # Stockfish spends its clock down to a few hundredths of a second: an
  # overhead keeps it clear of the flag on a busy machine.
  games stockfish "$stockfish" shredder --option-b "Move Overhead=100" "${overhead_a[@]}"
else
  fail "no stockfish (Debian package stockfish)"
fi
finish
