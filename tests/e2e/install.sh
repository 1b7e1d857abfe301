#!/usr/bin/env bash
# The install tree ("cmake --install") and the packages (CPack) of the build
# that holds the program: their contents, and the installed program run.
source "$(dirname "$0")/common.bash"
build=$(dirname "$kestrel")
source_dir=$(dirname "$data")
[ -f "$build/cmake_install.cmake" ] || { echo "SKIP: $build is not a CMake build tree"; exit 0; }
expected="bin/kestrel
share/doc/osprey/README.md
share/doc/osprey/docs/development.md
share/doc/osprey/docs/performance.md
share/doc/osprey/docs/uci.md
share/doc/osprey/osprey.ini
share/man/man6/kestrel.6"
# A Windows build installs kestrel.exe and no manual page; its installed
# program runs under wine through the build's relay, like the build's own.
if ((windows)); then
  expected="bin/kestrel.exe
share/doc/osprey/README.md
share/doc/osprey/docs/development.md
share/doc/osprey/docs/performance.md
share/doc/osprey/docs/uci.md
share/doc/osprey/osprey.ini"
fi
installed() {
  local root=$1
  shift
  if ((windows)); then
    "$source_dir/cmake/wine-run.sh" "$build/relay.exe" "Z:$(tr / '\\' <<<"$root/bin/kestrel.exe")" "$@"
  else
    "$root/bin/kestrel" "$@"
  fi
}

# check_tree NAME ROOT: the files under ROOT are the expected ones, and the
# program there runs.
check_tree() {
  local name=$1 root=$2
  current=$name
  [ "$(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" = "$expected" ] ||
    fail "$name: files $(cd "$root" && find . -type f | sort | tr '\n' ' ')"
  [ "$(installed "$root" --version)" = "Osprey 3.25" ] || fail "$name: --version"
  out=$(printf 'uci\nisready\nquit\n' | installed "$root" /nonexistent.ini) && status=0 || status=$?
  expect_status 0
  expect_line uciok
  expect_line readyok
  local doc
  for doc in README.md docs/development.md docs/performance.md docs/uci.md; do
    cmp -s "$root/share/doc/osprey/$doc" "$source_dir/$doc" || fail "$name: $doc differs"
  done
}

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
check_tree "install tree" "$work/prefix"

# A Windows build's package is a zip of the same tree.
if ((windows)); then
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; exit 1; }
  zip=$(ls "$work"/packages/osprey-3.25-Windows-*.zip 2>/dev/null | head -1)
  if [ -z "$zip" ]; then
    fail "zip package: $(ls "$work/packages")"
  else
    python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$work/zip"
    check_tree "zip" "$work/zip/$(basename "$zip" .zip)"
  fi
  finish
  exit
fi

# The manual page: its sections, and every option the engine declares.
page=$work/prefix/share/man/man6/kestrel.6
for section in NAME SYNOPSIS ARGUMENTS "CONSOLE COMMANDS" UCI FILES "EXIT STATUS"; do
  grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$page" || fail "manual page: no section $section"
done
printf 'uci\nquit\n' | "$kestrel" /nonexistent.ini | sed -n 's/^option name \(.*\) type .*/\1/p' >"$work/options"
while read -r option; do
  grep -qx "\.B $option" "$page" || fail "manual page: option $option is not described"
done <"$work/options"
[ "$(wc -l <"$work/options")" -ge 8 ] || fail "too few options declared: $(cat "$work/options")"
if command -v groff >/dev/null; then
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "manual page: groff warns: $warnings"
fi

# The example configuration works as it stands: the book it names answers.
if [ -f /usr/share/games/gnuchess/book.bin ]; then
  cp "$work/prefix/share/doc/osprey/osprey.ini" "$work/osprey.ini"
  session "example configuration" $'book\nx\n' "$work/osprey.ini"
  expect_status 0
  [ -n "$out" ] && [ "$out" != "no book move" ] || fail "$current: no book move with the example's book: $out"
fi

# The packages: a .deb unpacked into a scratch root, and the .tar.gz.
if command -v dpkg-deb >/dev/null && command -v cpack >/dev/null; then
  (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/packages" >"$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; exit 1; }
  deb=$(ls "$work"/packages/osprey_3.25_*.deb 2>/dev/null | head -1)
  tgz=$(ls "$work"/packages/osprey-3.25-*.tar.gz 2>/dev/null | head -1)
  if [ -z "$deb" ] || [ -z "$tgz" ]; then
    fail "packages: $(ls "$work/packages")"
  else
    [ "$(dpkg-deb -f "$deb" Package Version Section)" = $'Package: osprey\nVersion: 3.25\nSection: games' ] ||
      fail ".deb control: $(dpkg-deb -f "$deb")"
    grep -q "libstdc++6" <<<"$(dpkg-deb -f "$deb" Depends)" || fail ".deb depends: $(dpkg-deb -f "$deb" Depends)"
    mkdir "$work/root"
    dpkg-deb -x "$deb" "$work/root"
    check_tree ".deb" "$work/root/usr"
    mkdir "$work/tgz"
    tar -xzf "$tgz" -C "$work/tgz"
    check_tree ".tar.gz" "$work/tgz/$(basename "$tgz" .tar.gz)"
  fi
else
  echo "SKIP: packages (no dpkg-deb or cpack)"
fi
finish
