#!/usr/bin/env bash
# Hostile input, the clock and the threads: sessions through the real program
# (see robust_sessions.py).
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/robust_sessions.py" "$@"
