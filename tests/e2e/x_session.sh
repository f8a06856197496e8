# shellcheck shell=bash
# Sourced by the tests that run Kelvaro on a private X server and drive it with real input events
# (xdotool). Provides:
#   E2E_WORK          a scratch folder, removed at exit; Kelvaro runs in $E2E_WORK/run
#   E2E_OPENED        the stand-in xdg-open's log: one line per call, "<argument count>|<arguments>"
#   start_x_server    a private Xvfb on a free display; exits 77 (skipped) when Xvfb or xdotool is
#                     missing
#   stop_x_server     ends it
#   start_kelvaro     starts the program (through a launcher, when words follow its path), waits for
#                     its window and finds its client origin and dialog base units
#   click_control     a left click at the centre of a control given in dialog units
#   start_long_render sets up a render that takes seconds and presses GO!
#   writing           true once the program has a file open for writing in $E2E_WORK/run
#   opens             how often the opener has been called
#   wait_for_opens    waits until the opener has been called a given number of times
#   wait_for_end      waits until the program has ended; fails after 5 s
#   quit_with_escape  presses Escape and checks that the program ends with status 0
#   fail              reports and exits 1
# Set E2E_NAME to the test's name before sourcing.

# shellcheck source=tests/support/writing_in.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/writing_in.sh"

E2E_WORK=$(mktemp -d)
E2E_OPENED=$E2E_WORK/opened.log
mkdir "$E2E_WORK/bin" "$E2E_WORK/run"
e2e_app=
e2e_xvfb=

# Runs on every exit, also after a failure: errexit is off here, since waiting for a killed
# process fails and must not cut the cleanup short.
e2e_cleanup() {
  set +e
  if [[ -n $e2e_app ]]; then
    kill -9 "$e2e_app"
    wait "$e2e_app"
  fi 2>/dev/null
  if [[ -n $e2e_xvfb ]]; then
    kill "$e2e_xvfb"
    wait "$e2e_xvfb"
  fi 2>/dev/null
  rm -rf "$E2E_WORK"
}
trap e2e_cleanup EXIT

fail() {
  echo "${E2E_NAME:-e2e}: FAILED: $*" >&2
  exit 1
}

# The stand-in opener, first on the program's PATH, records each call.
cat >"$E2E_WORK/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s|%s\n' "\$#" "\$*" >> "$E2E_OPENED"
SCRIPT
chmod +x "$E2E_WORK/bin/xdg-open"

start_x_server() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || exit 77
  local display
  # Without key repeat: on a busy machine xdotool may be held up between a key's press and its
  # release for longer than the repeat delay, and one press would become several.
  exec 3< <(exec Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp -r 2>/dev/null)
  e2e_xvfb=$!
  read -r -t 20 display <&3 || fail "Xvfb did not start"
  export DISPLAY=":$display"
}

stop_x_server() {
  if [[ -n $e2e_xvfb ]]; then
    kill "$e2e_xvfb"
    wait "$e2e_xvfb"
  fi 2>/dev/null
  e2e_xvfb=
}

# Dialog units to pixels as the dialog computes them: dlu * base / divisor, rounded half up.
dlu_to_px() {  # dlu base divisor
  echo $(((2 * $1 * $2 + $3) / (2 * $3)))
}

# The base unit that turns the dialog's size in dialog units into its size in pixels; each base
# gives a different size, so the client size fixes it exactly.
base_for() {  # dlu divisor pixels
  local base
  for base in $(seq 1 400); do
    if [[ $(dlu_to_px "$1" "$base" "$2") -eq $3 ]]; then
      echo "$base"
      return
    fi
  done
}

# Starts the program in $E2E_WORK/run and waits for its window. Sets E2E_WINDOW, the client
# origin E2E_X, E2E_Y (no window manager runs, so the window is its client area) and the base
# units E2E_BASE_X, E2E_BASE_Y of the 449 x 207 dialog.
start_kelvaro() {  # program [launcher words...]
  local program=$1
  shift
  (cd "$E2E_WORK/run" && PATH="$E2E_WORK/bin:$PATH" QT_QPA_PLATFORM=xcb exec "$@" "$program") &
  e2e_app=$!
  E2E_WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --name '^Kelvaro$' | head -n 1) ||
    fail "no window"
  # xdotool waits for the focus without a limit of its own.
  timeout 10 xdotool windowfocus --sync "$E2E_WINDOW" 2>/dev/null ||
    xdotool windowfocus "$E2E_WINDOW"
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$E2E_WINDOW" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  E2E_X=$X
  E2E_Y=$Y
  E2E_BASE_X=$(base_for 449 4 "$WIDTH")
  E2E_BASE_Y=$(base_for 207 8 "$HEIGHT")
  [[ -n $E2E_BASE_X && -n $E2E_BASE_Y ]] ||
    fail "a window of ${WIDTH}x$HEIGHT pixels is not 449 x 207 dialog units"
}

# A left click at the centre of the control at x, y, width, height in dialog units, placed as the
# dialog places it: each edge and size converted on its own.
click_control() {  # x y width height
  local left top width height
  left=$(dlu_to_px "$1" "$E2E_BASE_X" 4)
  top=$(dlu_to_px "$2" "$E2E_BASE_Y" 8)
  width=$(dlu_to_px "$3" "$E2E_BASE_X" 4)
  height=$(dlu_to_px "$4" "$E2E_BASE_Y" 8)
  local x=$((E2E_X + left + (width - 1) / 2)) y=$((E2E_Y + top + (height - 1) / 2))
  # xdotool waits for the pointer without a limit of its own.
  timeout 10 xdotool mousemove --sync "$x" "$y" || fail "the pointer did not reach $x,$y"
  xdotool click 1
}

# The Mandelbrot set's inside only (every sample takes all its iterations) at the largest size;
# then Enter, with the focus on the slider, for GO!.
start_long_render() {
  click_control 70 17 61 10  # Type toggle: Mandelbrot
  click_control 57 119 69 14  # zoom box
  xdotool key ctrl+a type 0.01
  click_control 230 38 100 15  # resolution slider
  xdotool key End
  xdotool key Return
}

# With unnamed temporary files nothing shows in the folder while a render writes, but the file is
# open there for writing all the same (an existing target is only ever opened to be read).
writing() {
  writing_in "$e2e_app" "$E2E_WORK/run"
}

# Waits (up to 10 s) until the render writes.
wait_for_writing() {
  for _ in $(seq 1 200); do
    writing && return
    sleep 0.05
  done
  fail "the render did not start"
}

# Waits (up to 5 s) for the program to end.
wait_for_end() {  # what ended it, for the message
  for _ in $(seq 250); do
    kill -0 "$e2e_app" 2>/dev/null || return 0
    sleep 0.02
  done
  fail "kelvaro did not end within 5 s${1:+ of $1}"
}

opens() {
  if [[ -f $E2E_OPENED ]]; then wc -l <"$E2E_OPENED"; else echo 0; fi
}

# False when, after up to 30 seconds, the count is not reached or is passed.
wait_for_opens() {  # count
  for _ in $(seq 1 300); do
    [[ $(opens) -ge $1 ]] && break
    sleep 0.1
  done
  [[ $(opens) -eq $1 ]]
}

quit_with_escape() {
  xdotool key Escape
  local status=0
  for _ in $(seq 1 100); do
    kill -0 "$e2e_app" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$e2e_app" 2>/dev/null && fail "the window did not close on Escape"
  wait "$e2e_app" || status=$?
  e2e_app=
  [[ $status -eq 0 ]] || fail "kelvaro exited with status $status"
}
