#!/usr/bin/env bash
# The opening book through the real program, with Debian's gnuchess-book.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/book_sessions.py" "$@"
