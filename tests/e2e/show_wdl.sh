#!/usr/bin/env bash
# The UCI_ShowWDL option: win/draw/loss shares on the lines with a score.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/show_wdl.py" "$@"
