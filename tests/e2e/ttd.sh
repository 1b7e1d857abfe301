#!/usr/bin/env bash
# The time-to-depth benchmark through the console of the real program.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/ttd_session.py" "$@"
