#!/usr/bin/env bash
# Builds Kelvaro (both programs, their manual pages and icons) and starts it in the current desktop
# session, in the folder this script was called from: that is where GO! writes fractal.bmp.
set -euo pipefail
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): start it in a desktop session, or render without a window with kelvaro-render (see README.md)" >&2
  exit 1
fi
# An X display named must answer, before minutes of building (xdpyinfo comes with the build's
# packages; before they are installed it is checked after installing them).
check_x_display() {
  [[ -n ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]] || return 0
  command -v xdpyinfo >/dev/null || return 0
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "run.sh: could not connect to display $DISPLAY (is the X server running, and may this user use it?)" >&2
    exit 1
  fi
}
check_x_display
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
check_x_display
# Configured as ./test.sh configures it, so that both share one build folder without rebuilding.
# The configure step's report and the build's progress show only when something goes wrong; the
# configure step's warnings (standard error) show.
# A build folder configured so already is left to the build, which configures it again itself
# when a CMakeLists.txt changed (configuring anew took over a second on every run).
log=$(mktemp)
trap 'rm -f "$log"' EXIT
configured() {
  local cache=$root/build/CMakeCache.txt
  [[ -f $root/build/build.ninja && -f $cache ]] &&
    grep -qx 'CMAKE_BUILD_TYPE:STRING=RelWithDebInfo' "$cache" &&
    grep -qx 'KELVARO_WERROR:BOOL=ON' "$cache" &&
    grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$cache"
}
if ! configured && ! cmake -S "$root" -B "$root/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_WERROR=ON -Wno-dev >"$log"; then
  cat "$log" >&2
  exit 1
fi
if [[ ! -x $root/build/ui/kelvaro ]]; then echo "run.sh: building Kelvaro (a few minutes the first time)" >&2; fi
if ! cmake --build "$root/build" --target programs >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
rm -f "$log"
exec "$root/build/ui/kelvaro" "$@"
