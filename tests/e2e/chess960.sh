#!/usr/bin/env bash
# Chess960 sessions through the real program: UCI and the console.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/chess960_sessions.py" "$@"
