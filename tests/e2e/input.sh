#!/usr/bin/env bash
# Input in pieces, devices and FIFOs, "quit" behind kept lines, floods and
# unknown flags: sessions through the real program (see input_sessions.py).
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/input_sessions.py" "$@"
