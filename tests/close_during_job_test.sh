#!/usr/bin/env bash
# Closing the window while a render runs: kelvaro ends at once, cleanly, leaving no partial file
# and opening nothing. Runs the real program on a virtual X display, driven with xdotool.
set -euo pipefail
kelvaro=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
if [[ -z "${KELVARO_ON_DISPLAY:-}" ]]; then
  command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || exit 77
  KELVARO_ON_DISPLAY=1 exec xvfb-run -a -s '-screen 0 1024x768x24' "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\necho "$@" >> "%s/opened"\n' "$work" > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
cd "$work"
PATH="$work/bin:$PATH" "$kelvaro" &
pid=$!

window=
for _ in $(seq 100); do
  window=$(xdotool search --name '^Kelvaro$' 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "no window"; kill "$pid"; exit 1; }
sleep 0.5
source "$here/e2e/long_render.sh"
press_long_render "$window"

# The render has begun writing once kelvaro has a file open in the folder (an unnamed one).
writing() { readlink /proc/"$pid"/fd/* 2>/dev/null | grep -q "^$work/"; }
for _ in $(seq 100); do
  writing && break
  sleep 0.05
done
writing || { echo "the render did not start"; kill "$pid"; exit 1; }

xdotool key Escape
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "kelvaro did not end"
  kill -9 "$pid"
  exit 1
fi
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || { echo "exit status $status"; exit 1; }
leftovers=$(ls -A "$work" | grep -v '^bin$' || true)
[[ -z $leftovers ]] || { echo "left behind: $leftovers"; exit 1; }
echo "closed cleanly during the render"
