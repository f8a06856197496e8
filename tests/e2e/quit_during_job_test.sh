#!/usr/bin/env bash
# Ending kelvaro from outside while a render runs. SIGTERM, SIGINT and SIGHUP end it as closing the
# window does: within seconds, exit status 0; a broken X connection ends it with status 1. Either
# way nothing is left in its folder and nothing is opened. Each case runs twice: with unnamed
# temporary files, and through without_tmpfile, where the temporary file has a hidden name.
# Usage: quit_during_job_test.sh path/to/kelvaro path/to/without_tmpfile
set -euo pipefail
kelvaro=$(realpath "$1")
without_tmpfile=$(realpath "$2")
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
source "$(dirname "$(realpath "$0")")/long_render.sh"

work=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"
printf '#!/bin/sh\necho "$@" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
cd "$work/run"

fail() {
  echo "quit_during_job ($case): FAILED: $*" >&2
  exit 1
}

# True when the process has a file open in the run folder: the render has begun writing.
writing() { readlink /proc/"$1"/fd/* 2>/dev/null | grep -q "^$work/run/"; }

run_case() {  # how to end it: TERM, INT, HUP or X; then the launcher words, if any
  local how=$1
  shift
  case="$how${1:+ without O_TMPFILE}"
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1024x768x24 -nolisten tcp 2>/dev/null)
  xvfb=$!
  local display
  read -r -t 20 display <&3 || fail "Xvfb did not start"
  DISPLAY=":$display" PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb "$@" "$kelvaro" 2>/dev/null &
  app=$!
  export DISPLAY=":$display"
  local window
  window=$(timeout 20 xdotool search --sync --name '^Kelvaro$' | head -n 1) || fail "no window"
  sleep 0.5
  press_long_render "$window"

  for _ in $(seq 200); do
    writing "$app" && break
    sleep 0.05
  done
  writing "$app" || fail "the render did not start"
  if [[ $# -gt 0 ]]; then
    compgen -G "$work/run/.fractal.bmp.*.part" >/dev/null || fail "no hidden temporary file"
  fi
  local sent
  sent=$(date +%s%N)
  if [[ $how == X ]]; then
    kill "$xvfb"
  else
    kill -s "$how" "$app"
  fi
  for _ in $(seq 250); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.02
  done
  kill -0 "$app" 2>/dev/null && fail "kelvaro did not end within 5 s"
  local took=$((($(date +%s%N) - sent) / 1000000))
  local status=0
  wait "$app" || status=$?
  app=
  local expected=0
  [[ $how == X ]] && expected=1
  [[ $status -eq $expected ]] || fail "exit status $status, expected $expected"
  local leftovers
  leftovers=$(ls -A "$work/run")
  [[ -z $leftovers ]] || fail "left behind: $(ls -lA "$work/run")"
  [[ ! -e "$work/opened" ]] || fail "opened: $(cat "$work/opened")"
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=
  echo "quit_during_job ($case): ended cleanly, ${took} ms after the signal"
}

for how in TERM INT HUP X; do
  run_case "$how"
  run_case "$how" "$without_tmpfile"
done
