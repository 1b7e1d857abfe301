#!/usr/bin/env bash
# Under UCI the game stays as the interface set it after a search: a "go"
# again or a "go perft" is about the same position; the console plays the
# move found (see go_again_sessions.py).
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/go_again_sessions.py" "$@"
