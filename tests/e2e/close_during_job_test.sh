#!/usr/bin/env bash
# Closing the window while a render runs: kelvaro ends at once, cleanly, leaving no partial file
# and opening nothing. Runs the real program on a private X server, driven with xdotool; exits 77
# (skipped) without Xvfb or xdotool.
# Usage: close_during_job_test.sh path/to/kelvaro
set -euo pipefail
program=$(realpath "$1")
E2E_NAME=close_during_job
# shellcheck source=tests/e2e/x_session.sh
source "$(dirname "$0")/x_session.sh"

start_x_server
start_kelvaro "$program"

# A long render: the Mandelbrot set's inside only (every sample takes all its iterations), at the
# largest size; then Enter, with the focus on the slider, for GO!. Positions in dialog units.
click_control 70 17 61 10  # Type toggle: Mandelbrot
click_control 57 119 69 14  # zoom box
xdotool key ctrl+a type 0.01
click_control 230 38 100 15  # resolution slider
xdotool key End
xdotool key Return

for _ in $(seq 100); do
  compgen -G "$E2E_WORK/run/.fractal.bmp.*.part" >/dev/null && break
  sleep 0.05
done
compgen -G "$E2E_WORK/run/.fractal.bmp.*.part" >/dev/null || fail "the render did not start"

quit_with_escape
leftovers=$(ls -A "$E2E_WORK/run")
[[ -z $leftovers ]] || fail "left behind: $leftovers"
[[ ! -e $E2E_OPENED ]] || fail "opened: $(cat "$E2E_OPENED")"
echo "closed cleanly during the render"
