#!/usr/bin/env bash
# UCI sessions through the real program.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/uci_sessions.py" "$@"
