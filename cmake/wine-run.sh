#!/usr/bin/env bash
# Runs a Windows program of this tree under wine, in a wine prefix of the
# project's own (build/wineprefix), without debug chatter and without an X
# display.  The prefix is created on the first call; a lock keeps calls made
# at the same time from racing to create it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${OSPREY_WINEPREFIX:-$root/build/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer
unset DISPLAY WAYLAND_DISPLAY
if [ ! -e "$WINEPREFIX/.osprey-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -e "$WINEPREFIX/.osprey-ready" ]; then
      wineboot --init >/dev/null 2>&1 || true
      wineserver --wait >/dev/null 2>&1 || true
      touch "$WINEPREFIX/.osprey-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec wine "$@"
