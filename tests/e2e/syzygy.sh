#!/usr/bin/env bash
# Syzygy tables through the real program: the console's "tb" against
# Debian's fathom, bad tables and folders, and clean UCI output.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/syzygy_sessions.py" "$@"
