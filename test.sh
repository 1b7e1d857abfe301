#!/usr/bin/env bash
# Builds the engine in every configuration and runs every test:
#   release (64-bit), pgo (64-bit, profile-guided), x86 (32-bit), asan
#   (address and undefined-behaviour sanitizers), tsan (thread sanitizer) and
#   the Windows programs win64 and win32 (cross-compiled with mingw-w64, tested
#   under wine; their Syzygy library is built from Debian's fathom source,
#   which the configure step fetches), then checks that all these programs
#   print the same output for the same session, builds with the makefile
#   (profile-guided and plain, g++ and clang++) and compares bench across every
#   build, and runs every fuzz target (fuzz preset, clang's libFuzzer) for 20
#   seconds, all at once; any finding fails.
# Missing Debian packages are installed when run as root; otherwise they are
# named and the script stops.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake g++ g++-multilib googletest libgtest-dev python3 polyglot gnuchess-book stockfish
  clang libclang-rt-14-dev mingw-w64 wine wine64 wine32:i386
  fathom libfathom-dev libfathom-dev:i386 dpkg-dev python3-torch python3-numpy)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    [[ " ${missing[*]} " != *":i386 "* ]] || dpkg --add-architecture i386
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "These Debian packages are needed for the tests and are not installed: ${missing[*]}"
    echo "Install them as root (apt-get install ${missing[*]}) and run this script again."
    exit 1
  fi
fi

jobs=$(nproc 2>/dev/null || echo 2)
presets=(release pgo x86 asan tsan win64 win32)
for preset in "${presets[@]}"; do
  echo "== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
done
# Every build probes Syzygy tables: a build that could not find or fetch the
# library would skip the tablebase tests.
for preset in "${presets[@]}"; do
  program=build/$preset/kestrel
  [ -x "$program" ] || program=build/$preset/kestrel-wine
  if printf 'tb\nx\n' | "$program" 2>/dev/null | grep -q "no tablebase support"; then
    echo "The $preset build has no Syzygy tablebase support (see its configure step)"
    exit 1
  fi
done
for preset in "${presets[@]}"; do
  echo "== tests: $preset"
  log="build/$preset/ctest.log"
  if ctest --preset "$preset" -j "$jobs" --output-on-failure >"$log" 2>&1; then
    grep -E "tests passed|Total Test time" "$log"
  else
    # Show which tests failed and what they printed, then stop.
    grep -E -A40 "\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception" "$log" | tail -n 150 || true
    grep -E "tests passed|tests failed|Total Test time" "$log" || true
    sed -n '/The following tests FAILED/,$p' "$log"
    exit 1
  fi
done

echo "== the 64-bit and the 32-bit programs, Linux and Windows, plain and profile-guided, agree"
bash tests/compare_builds.sh build/{release,pgo,x86}/kestrel build/{win64,win32}/kestrel-wine
echo "== the makefile's builds; bench is the same in every build"
bash tests/bench_builds.sh build/release/kestrel build/x86/kestrel "$jobs" build/pgo/kestrel
echo "== fuzz: every target for 20 s"
FUZZ_BUILD_JOBS=$jobs bash benchmarks/fuzz.sh 20
echo "== all tests passed"
