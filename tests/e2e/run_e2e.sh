#!/usr/bin/env bash
# End to end under a real X server: start kelvaro, press Enter (GO!), wait for the bitmap, check it
# and what the opener was given, then close the window with Escape and check the exit status.
# Usage: run_e2e.sh path/to/kelvaro [screenshot.png]
set -euo pipefail
program=$(realpath "$1")
shot=${2:+$(realpath -m "$2")}
work=$(mktemp -d)
trap 'kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
  echo "e2e: FAILED: $*" >&2
  exit 1
}

# A stand-in opener first on PATH records what would be opened.
mkdir "$work/bin" "$work/run"
cat >"$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$#" "\$@" >> "$work/opened.log"
SCRIPT
chmod +x "$work/bin/xdg-open"

# A private X server on a free display number.
exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null)
xvfb=$!
read -r -t 20 display <&3 || fail "Xvfb did not start"
export DISPLAY=":$display"

cd "$work/run"
PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb "$program" &
app=$!

window=$(timeout 20 xdotool search --sync --name '^Kelvaro$' | head -n 1) || fail "no window"
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.5
xdotool key Return

expected=$((1152 * 768 * 3 + 54))
for _ in $(seq 1 300); do
  [[ -s "$work/opened.log" ]] && break
  sleep 0.1
done
[[ -s "$work/opened.log" ]] || fail "the opener was never called"
[[ -f fractal.bmp ]] || fail "fractal.bmp was not written"
size=$(stat -c %s fractal.bmp)
[[ "$size" -eq "$expected" ]] || fail "fractal.bmp has $size bytes, expected $expected"
header=$(head -c 26 fractal.bmp | od -An -tx1 | tr -d ' \n')
[[ "$header" == 424d368028000000000036000000280000008004000000030000 ]] ||
  fail "unexpected header $header"
mapfile -t opened <"$work/opened.log"
[[ "${opened[0]}" == 1 && "${opened[1]}" == "$work/run/fractal.bmp" ]] ||
  fail "opener got: ${opened[*]}"

if [[ -n "$shot" ]]; then
  sleep 0.5
  import -window root -crop "$(xdotool getwindowgeometry --shell "$window" |
    awk -F= '/WIDTH/{w=$2}/HEIGHT/{h=$2}/^X/{x=$2}/^Y/{y=$2}END{print w"x"h"+"x"+"y}')" "$shot"
fi

xdotool windowfocus "$window" 2>/dev/null || true
xdotool key Escape
for _ in $(seq 1 100); do
  kill -0 "$app" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "the window did not close on Escape"
status=0
wait "$app" || status=$?
app=
[[ $status -eq 0 ]] || fail "kelvaro exited with status $status"

# The command line's defaults give the dialog's start-up file byte for byte.
render=$(dirname "$program")/../cli/kelvaro-render
"$render" -o "$work/cli.bmp" >/dev/null || fail "kelvaro-render could not write its file"
cmp -s fractal.bmp "$work/cli.bmp" || fail "kelvaro-render's default file differs from the dialog's"

echo "e2e: passed (file $size bytes, opened $work/run/fractal.bmp, exit status 0)"
echo "1 passed, 0 failed"
