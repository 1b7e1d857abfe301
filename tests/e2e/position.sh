#!/usr/bin/env bash
# How "position" lines are read: illegal moves, FENs without their clocks,
# castling fields, long move lists (see position_sessions.py).
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/position_sessions.py" "$@"
