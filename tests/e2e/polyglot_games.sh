#!/usr/bin/env bash
# Complete games of the engine against itself through the PolyGlot adapter, a
# real xboard-to-UCI client: two adapters, one relay acting as the xboard
# interface of both, fast repeating time controls, fixed opening lines and
# alternating colours.  Every game must end by the rules (or reach the move
# limit); an illegal move, a time loss, a hang, a crash or an error message
# from an adapter fails the test.  See polyglot_relay.py.
source "$(dirname "$0")/common.bash"
relay=$(dirname "$(realpath "${BASH_SOURCE[0]}")")/polyglot_relay.py
polyglot=$(command -v polyglot || echo /usr/games/polyglot)
[ -x "$polyglot" ] || { echo "FAIL: no polyglot (Debian package polyglot)"; exit 1; }
command -v python3 >/dev/null || { echo "FAIL: no python3"; exit 1; }

timeout 900 python3 "$relay" "$kestrel" --polyglot "$polyglot" --games 4 --work "$work" \
  || fail "polyglot games (exit status $?)"
finish
