#!/usr/bin/env bash
# Option values as written: every space of the text after "value " kept, an
# empty value the empty string; spin, check, string and button options (see
# option_value_sessions.py).
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/option_value_sessions.py" "$@"
