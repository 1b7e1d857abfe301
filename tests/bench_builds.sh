#!/usr/bin/env bash
# The build a testing framework such as OpenBench makes: the makefile in a
# copy of the tree ("make EXE=Osprey-0123abcd", then plain "make"), and the
# node counts of "bench" at its default depth and of "bench 12 nnue" (the
# built-in network), each of which must be the same in every program: the
# makefile's profile-guided and plain ones (g++, and clang++ where it and its
# llvm-profdata are installed), the CMake 64-bit program (twice),
# the 32-bit one and the other CMake programs named (the pgo preset's).
# The makefile's builds are checked on the way: a training run that fails
# gives the plain program with one line saying so, the profile-guided program
# is not the plain one, "make" and "make plain" after them compile nothing
# anew and give the same programs, and "make clean" removes every build.  A
# program without tablebase support ("make FATHOM=no", as where the Fathom
# library is missing) counts the same and passes the Syzygy sessions, which
# then expect it to say it has no support.
# Usage: tests/bench_builds.sh <64-bit kestrel> <32-bit kestrel> [jobs [kestrel ...]]
set -euo pipefail
a=$(realpath "$1")
b=$(realpath "$2")
jobs=${3:-4}
others=()
for other in "${@:4}"; do others+=("$(realpath "$other")"); done
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

mkdir "$work/tree"
# The makefile, the source folders it names and CMakeLists.txt, whose
# project version it reads.
read -ra dirs <<<"$(sed -n 's/^DIRS := //p' "$root/makefile")"
((${#dirs[@]})) || fail "no DIRS in the makefile"
cp -r "$root/makefile" "$root/CMakeLists.txt" "${dirs[@]/#/$root/}" "$work/tree"
tree=$work/tree
# make ARGS...: runs make in the copy, its output in $work/make.log (shown when it fails).
run_make() {
  make -C "$tree" --no-print-directory -j "$jobs" "$@" >"$work/make.log" 2>&1 || { cat "$work/make.log"; fail "make $* failed"; }
}
says_plain() { grep -c "^make: no profile-guided build (.*); plain build$" "$work/make.log" || true; }
compiles() { grep -c -- " -c -o " "$work/make.log" || true; }

# The instrumented program cannot run: the plain program, said on one line.
run_make EXE=fallback PGO_RUN=false
[ "$(says_plain)" = 1 ] || { cat "$work/make.log"; fail "make PGO_RUN=false did not say once that it built the plain program"; }
[ -x "$tree/fallback" ] || fail "make PGO_RUN=false left no ./fallback"

run_make EXE=Osprey-0123abcd
made=$tree/Osprey-0123abcd
[ -x "$made" ] || fail "make EXE=Osprey-0123abcd left no ./Osprey-0123abcd"
[ "$(says_plain)" = 0 ] || { cat "$work/make.log"; fail "make EXE=Osprey-0123abcd built the plain program"; }
grep -q "warning" "$work/make.log" && { cat "$work/make.log"; fail "the profile-guided build warned"; }
cmp -s "$made" "$tree/fallback" && fail "the profile-guided program is the plain one"
[ "$("$made" --version)" = "Osprey 3.25" ] || fail "the made program's --version: $("$made" --version)"

run_make
[ "$(compiles)" = 0 ] || fail "plain make compiled again after make EXE=Osprey-0123abcd"
cmp -s "$made" "$tree/kestrel" || fail "plain make did not give the program of make EXE=Osprey-0123abcd"
run_make plain EXE=unguided
[ "$(compiles)" = 0 ] || fail "make plain compiled again after the fallback's plain build"
cmp -s "$tree/fallback" "$tree/unguided" || fail "make plain did not give the fallback's plain program"

programs=(made "$made" plain "$tree/unguided")
if command -v clang++ >/dev/null; then
  run_make CXX=clang++ EXE=clang
  if [ "$(says_plain)" = 0 ]; then
    programs+=(clang "$tree/clang")
  else
    echo "(clang++ without llvm-profdata: $(grep '^make: no profile-guided' "$work/make.log"))"
  fi
fi

run_make EXE=Osprey-without-tables FATHOM=no PGO=no
without=$tree/Osprey-without-tables
bash "$root/tests/e2e/syzygy.sh" "$without" "$root/data" >"$work/syzygy.log" 2>&1 ||
  { echo "the program without tablebase support:"; cat "$work/syzygy.log"; exit 1; }
programs+=(without-tables "$without")

run_make clean
[ ! -e "$tree/build/make" ] || fail "make clean left $(ls "$tree/build/make")"

programs+=(64-bit "$a" 64-bit-again "$a" 32-bit "$b")
for other in "${others[@]}"; do programs+=("$(basename "$(dirname "$other")")" "$other"); done

# Every program's bench, single-threaded, side by side, with the evaluation
# ("bench") and with the built-in network ("bench 12 nnue").
status=0
for args in "bench" "bench 12 nnue"; do
  runs=()
  for ((i = 0; i < ${#programs[@]}; i += 2)); do
    # shellcheck disable=SC2086
    (cd "$work" && "${programs[i + 1]}" $args >"run$i.out" </dev/null) &
    runs+=("$i")
  done
  wait
  counts=()
  for i in "${runs[@]}"; do
    last=$(tail -1 "$work/run$i.out")
    [[ $last =~ ^[0-9]+\ nodes\ [0-9]+\ nps$ ]] || { echo "${programs[i]} $args: last line '$last'"; status=1; }
    counts+=("${programs[i]} ${last%% nodes*}")
  done
  if [ "$(printf '%s\n' "${counts[@]}" | awk '{print $2}' | sort -u | wc -l)" = 1 ]; then
    echo "$args: ${counts[0]#* } nodes in every program: $(printf '%s\n' "${counts[@]}" | awk '{print $1}' | paste -sd ' ')"
  else
    echo "$args: node counts differ: $(printf '%s, ' "${counts[@]}")"
    status=1
  fi
done
exit $status
