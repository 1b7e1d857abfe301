#!/usr/bin/env bash
# The largest thread counts and table sizes through the real program (see
# limits_sessions.py).
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/limits_sessions.py" "$@"
