#!/usr/bin/env bash
# "go perft N" over UCI, standard and Chess960, through the real program.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/go_perft.py" "$@"
