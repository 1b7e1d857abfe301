#!/usr/bin/env bash
# The options "Clear Hash" and "Move Overhead" through the real program.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/options_sessions.py" "$@"
