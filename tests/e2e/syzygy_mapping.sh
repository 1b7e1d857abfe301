#!/usr/bin/env bash
# The Syzygy tables' mappings through the real program: a table file that
# cannot be mapped is refused and the program goes on; the 32-bit Windows
# program has the whole address space a 64-bit Windows gives it.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/syzygy_mapping.py" "$@"
