#!/usr/bin/env bash
# Runs the same sessions through two builds of the program (the 64-bit and
# the 32-bit one) and fails when they print anything different, once timings
# are taken out.
set -euo pipefail
a=$(realpath "$1")
b=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Times and speeds differ from run to run; everything else must not.
normalise() {
  sed -E -e 's/^( *[0-9]+ +[0-9]+)  [0-9.]+$/\1/' \
         -e 's/ (nps|time) [0-9]+//g' \
         -e 's/^[0-9]+\.[0-9]{6}$/<seconds>/'
}

status=0
for session in "$here"/sessions/*.txt; do
  name=$(basename "$session" .txt)
  (cd "$work" && python3 "$here/run_session.py" "$a" "$session" | normalise >"$work/$name.a")
  (cd "$work" && python3 "$here/run_session.py" "$b" "$session" | normalise >"$work/$name.b")
  if cmp -s "$work/$name.a" "$work/$name.b"; then
    echo "same output: $name ($(wc -l <"$work/$name.a") lines)"
  else
    echo "DIFFERENT output: $name"
    diff "$work/$name.a" "$work/$name.b" | head -20
    status=1
  fi
done
exit $status
