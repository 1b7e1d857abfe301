#!/usr/bin/env bash
# The build a testing framework such as OpenBench makes: the makefile in a
# copy of the tree ("make EXE=Osprey-0123abcd", then plain "make"), and the
# node count of "bench" at its default depth, which must be the same in that
# program, in the CMake 64-bit program (twice) and in the 32-bit one.  A
# program without tablebase support ("make FATHOM=no", as where the Fathom
# library is missing) counts the same and passes the Syzygy sessions, which
# then expect it to say it has no support.
# Usage: tests/bench_builds.sh <64-bit kestrel> <32-bit kestrel> [jobs]
set -euo pipefail
a=$(realpath "$1")
b=$(realpath "$2")
jobs=${3:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/tree"
# The makefile and the source folders it names.
read -ra dirs <<<"$(sed -n 's/^DIRS := //p' "$root/makefile")"
((${#dirs[@]})) || { echo "no DIRS in the makefile"; exit 1; }
cp -r "$root/makefile" "${dirs[@]/#/$root/}" "$work/tree"
make -s -C "$work/tree" -j "$jobs" EXE=Osprey-0123abcd >"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }
made=$work/tree/Osprey-0123abcd
[ -x "$made" ] || { echo "make EXE=Osprey-0123abcd left no ./Osprey-0123abcd"; exit 1; }
make -s -C "$work/tree" >>"$work/make.log" 2>&1 && [ -x "$work/tree/kestrel" ] || { echo "plain make left no ./kestrel"; exit 1; }
[ "$("$made" --version)" = "Osprey 3.25" ] || { echo "the made program's --version: $("$made" --version)"; exit 1; }
make -s -C "$work/tree" -j "$jobs" EXE=Osprey-without-tables FATHOM=no >>"$work/make.log" 2>&1 ||
  { cat "$work/make.log"; exit 1; }
without=$work/tree/Osprey-without-tables
bash "$root/tests/e2e/syzygy.sh" "$without" "$root/data" >"$work/syzygy.log" 2>&1 ||
  { echo "the program without tablebase support:"; cat "$work/syzygy.log"; exit 1; }

# Four single-threaded runs side by side.
(cd "$work" && "$made" bench >made.out </dev/null) &
(cd "$work" && "$a" bench >a1.out </dev/null) &
(cd "$work" && "$a" bench >a2.out </dev/null) &
(cd "$work" && "$b" bench >b.out </dev/null) &
(cd "$work" && "$without" bench >without.out </dev/null) &
wait
status=0
for run in made a1 a2 b without; do
  last=$(tail -1 "$work/$run.out")
  [[ $last =~ ^[0-9]+\ nodes\ [0-9]+\ nps$ ]] || { echo "$run: last line '$last'"; status=1; }
  echo "${last%% nodes*}" >"$work/$run.nodes"
done
if ((status == 0)) && [ "$(cat "$work"/*.nodes | sort -u | wc -l)" = 1 ]; then
  echo "bench: $(cat "$work/a1.nodes") nodes in the made programs (with and without tables), twice in the" \
    "64-bit and in the 32-bit one"
else
  echo "bench node counts differ: made $(cat "$work/made.nodes"), without tables $(cat "$work/without.nodes")," \
    "64-bit $(cat "$work/a1.nodes") and $(cat "$work/a2.nodes"), 32-bit $(cat "$work/b.nodes")"
  status=1
fi
exit $status
