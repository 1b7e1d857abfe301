#!/usr/bin/env bash
# The root of a search the Syzygy tables rank: WDL files alone, a mate
# against the tables' quickest conversion, searchmoves and MultiPV.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/syzygy_root.py" "$@"
