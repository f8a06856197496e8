#!/usr/bin/env bash
# Ending kelvaro from outside while a render runs. SIGTERM, SIGINT and SIGHUP, and another client
# destroying its window (W), end it as closing the window does: within seconds, exit status 0; a
# broken X connection ends it with status 1. Either way nothing is left in its folder and nothing
# is opened. Each case runs twice: with unnamed
# temporary files, and through without_tmpfile, where the temporary file has a hidden name.
# Usage: quit_during_job_test.sh path/to/kelvaro path/to/without_tmpfile
set -euo pipefail
program=$(realpath "$1")
without_tmpfile=$(realpath "$2")
E2E_NAME=quit_during_job
# shellcheck source=tests/e2e/x_session.sh
source "$(dirname "$0")/x_session.sh"

run_case() {  # how to end it: TERM, INT, HUP, W or X; then the launcher words, if any
  local how=$1
  shift
  E2E_NAME="quit_during_job ($how${1:+ without O_TMPFILE})"
  start_x_server
  start_kelvaro "$program" "$@"
  start_long_render
  wait_for_writing
  if [[ $# -gt 0 ]]; then
    compgen -G "$E2E_WORK/run/.fractal.bmp.*.part" >/dev/null || fail "no hidden temporary file"
  fi
  local sent
  sent=$(date +%s%N)
  if [[ $how == X ]]; then
    stop_x_server
  elif [[ $how == W ]]; then
    xdotool windowclose "$E2E_WINDOW"
  else
    kill -s "$how" "$e2e_app"
  fi
  wait_for_end "$how"
  local took=$((($(date +%s%N) - sent) / 1000000))
  local status=0
  wait "$e2e_app" || status=$?
  e2e_app=
  local expected=0
  [[ $how == X ]] && expected=1
  [[ $status -eq $expected ]] || fail "exit status $status, expected $expected"
  local leftovers
  leftovers=$(ls -A "$E2E_WORK/run")
  [[ -z $leftovers ]] || fail "left behind: $leftovers"
  [[ ! -e $E2E_OPENED ]] || fail "opened: $(cat "$E2E_OPENED")"
  stop_x_server
  echo "$E2E_NAME: ended cleanly, $took ms after the signal"
}

for how in TERM INT HUP W X; do
  run_case "$how"
  run_case "$how" "$without_tmpfile"
done
