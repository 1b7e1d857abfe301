#!/usr/bin/env bash
# The playing levels (UCI_LimitStrength, UCI_Elo, Skill Level) through the
# real program.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/strength.py" "$@"
