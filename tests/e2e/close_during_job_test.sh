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

start_long_render
wait_for_writing

quit_with_escape
leftovers=$(ls -A "$E2E_WORK/run")
[[ -z $leftovers ]] || fail "left behind: $leftovers"
[[ ! -e $E2E_OPENED ]] || fail "opened: $(cat "$E2E_OPENED")"
echo "closed cleanly during the render"
