#!/usr/bin/env bash
# The limits "go" takes beyond the clock and the depth (nodes, mate,
# searchmoves) and the MultiPV option, through the real program.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/go_extras.py" "$@"
