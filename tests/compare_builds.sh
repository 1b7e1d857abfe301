#!/usr/bin/env bash
# Runs the same sessions through several builds of the program (the 64-bit and
# the 32-bit one, the Linux and the Windows ones) and fails when any prints
# something different from the first, once timings are taken out.  A Windows
# program is given as its wine launcher (build/win64/kestrel-wine).
set -euo pipefail
(($# >= 2)) || { echo "usage: compare_builds.sh PROGRAM PROGRAM [PROGRAM...]"; exit 2; }
programs=()
for program in "$@"; do programs+=("$(realpath "$program")"); done
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Times and speeds differ from run to run; everything else must not.
normalise() {
  sed -E -e 's/^( *[0-9]+ +[0-9]+)  [0-9.]+$/\1/' \
         -e 's/ (nps|time) [0-9]+//g' \
         -e 's/^[0-9]+\.[0-9]{6}$/<seconds>/'
}

# A network of random weights beside the built-in one, for the sessions
# that evaluate with a network (sessions/nnue.txt reads it as random.nnue).
python3 "$here/e2e/random_network.py" "$work/random.nnue"

status=0
for session in "$here"/sessions/*.txt; do
  name=$(basename "$session" .txt)
  for i in "${!programs[@]}"; do
    (cd "$work" && python3 "$here/run_session.py" "${programs[$i]}" "$session" | normalise >"$work/$name.$i")
    # A network file that the program refuses would leave the built-in one
    # searching, and the comparison would not see the file's network.
    if grep -q "the network in use stays" "$work/$name.$i"; then
      echo "REFUSED network: $name, ${programs[$i]}: $(grep -m1 "the network in use stays" "$work/$name.$i")"
      status=1
    fi
    ((i == 0)) && continue
    if cmp -s "$work/$name.0" "$work/$name.$i"; then
      echo "same output: $name ($(wc -l <"$work/$name.0") lines), ${programs[$i]} and ${programs[0]}"
    else
      echo "DIFFERENT output: $name, ${programs[$i]} and ${programs[0]}"
      diff "$work/$name.0" "$work/$name.$i" | head -20
      status=1
    fi
  done
done
exit $status
