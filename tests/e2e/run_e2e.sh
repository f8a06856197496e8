#!/usr/bin/env bash
# End to end under a real X server, with real key presses and pointer clicks at the controls'
# screen positions:
#   1. Enter (GO!) renders the start-up view: the file's size, header and bytes, and the path the
#      opener was given, are checked.
#   2. Up, Lt and In, then GO!: the file holds the panned and zoomed view.
#   3. Bichrome, then Enter twice: each press renders the bichrome view, so Enter pressed GO! and
#      left the toggle on.
#   4. Escape closes the window with exit status 0.
# Each file is compared byte for byte with the test oracle's render of the same sequence of views
# (expected_render), since the colours depend on the kernels' state carried between renders.
# Usage: run_e2e.sh path/to/kelvaro path/to/expected_render [screenshot.png]
set -euo pipefail
program=$(realpath "$1")
expected_render=$(realpath "$2")
shot=${3:+$(realpath -m "$3")}
E2E_NAME=e2e
# shellcheck source=tests/e2e/x_session.sh
source "$(dirname "$0")/x_session.sh"

# Controls in dialog units (x, y, width, height), as the dialog template places them.
up=(148 77 19 15)
left=(129 90 19 15)
zoom_in=(129 119 19 15)
go=(38 157 50 14)
bichrome=(267 74 87 10)

expected=$E2E_WORK/expected
mkdir "$expected"
"$expected_render" 0 0 3 0 "$expected/1.bmp" \
  -0.375 0.375 2.4 0 "$expected/2.bmp" \
  -0.375 0.375 2.4 1 "$expected/3.bmp" \
  -0.375 0.375 2.4 1 "$expected/4.bmp"

file=$E2E_WORK/run/fractal.bmp
check_render() {  # number of the render, what it shows
  wait_for_opens "$1" || fail "render $1 ($2) did not come: the opener was called $(opens) times"
  [[ $(sed -n "$1p" "$E2E_OPENED") == "1|$file" ]] || fail "opener got: $(sed -n "$1p" "$E2E_OPENED")"
  cmp -s "$file" "$expected/$1.bmp" || fail "render $1 is not $2"
}

start_x_server
start_kelvaro "$program"

# 1. The focus starts in the x box, where Enter presses GO!.
xdotool key Return
wait_for_opens 1 || fail "Enter in the x box rendered nothing"
size=$(stat -c %s "$file")
[[ $size -eq $((1152 * 768 * 3 + 54)) ]] || fail "fractal.bmp has $size bytes"
header=$(head -c 26 "$file" | od -An -tx1 | tr -d ' \n')
[[ $header == 424d368028000000000036000000280000008004000000030000 ]] ||
  fail "unexpected header $header"
check_render 1 "the start-up view"
# The command line's defaults give the dialog's start-up file byte for byte.
"$(dirname "$program")/../cli/kelvaro-render" -o "$E2E_WORK/cli.bmp" >/dev/null ||
  fail "kelvaro-render could not write its file"
cmp -s "$file" "$E2E_WORK/cli.bmp" || fail "kelvaro-render's default file differs from the dialog's"

if [[ -n $shot ]]; then
  sleep 0.5
  import -window root -crop "$(xdotool getwindowgeometry --shell "$E2E_WINDOW" |
    awk -F= '/WIDTH/{w=$2}/HEIGHT/{h=$2}/^X/{x=$2}/^Y/{y=$2}END{print w"x"h"+"x"+"y}')" "$shot"
fi

# 2. The buttons inside the Position group.
click_control "${up[@]}"
click_control "${left[@]}"
click_control "${zoom_in[@]}"
click_control "${go[@]}"
check_render 2 "the view panned up and left and zoomed in (x -0.375, y 0.375, zoom 2.4)"

# 3. The clicked toggle has the focus; Enter presses GO! and leaves it on.
click_control "${bichrome[@]}"
xdotool key Return
check_render 3 "the bichrome view"
xdotool key Return
check_render 4 "the bichrome view again"

quit_with_escape
echo "e2e: passed (4 renders as expected, opened $file, kelvaro-render's default file the same, exit status 0)"
