#!/usr/bin/env bash
# The network through the real program: Use NNUE, EvalFile and damaged
# network files, bench with a network, and the console's eval.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/nnue_sessions.py" "$@"
