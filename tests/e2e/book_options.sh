#!/usr/bin/env bash
# Book files of every kind (special files, corrupt entries) and the options
# OwnBook and BookFile through the real program.
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/book_options.py" "$@"
