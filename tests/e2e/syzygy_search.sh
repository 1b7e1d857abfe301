#!/usr/bin/env bash
# The Syzygy tables in UCI searches: the options, the root's moves and scores
# against Debian's fathom's answers, tbhits, searchmoves and MultiPV.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/syzygy_search.py" "$@"
