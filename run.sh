#!/usr/bin/env bash
# Builds Kelvaro (both programs, their manual pages and icons) and starts it in the current desktop
# session, in the folder this script was called from: that is where GO! writes fractal.bmp.
set -euo pipefail
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run.sh: no display (DISPLAY and WAYLAND_DISPLAY are unset): start it in a desktop session, or render without a window with kelvaro-render (see README.md)" >&2
  exit 1
fi
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/deps.sh"
# Configure output only when something goes wrong; warnings (on standard error) still show.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -Wno-dev >"$log"; then
  cat "$log" >&2
  exit 1
fi
cmake --build "$root/build" --target programs
rm -f "$log"
exec "$root/build/ui/kelvaro" "$@"
