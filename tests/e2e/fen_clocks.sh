#!/usr/bin/env bash
# The FEN's halfmove clock and move number through the real program: the
# fifty-move rule and the Syzygy tables count the clock, and the console's
# "fen" writes both back (see fen_clock_sessions.py).
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/fen_clock_sessions.py" "$@"
