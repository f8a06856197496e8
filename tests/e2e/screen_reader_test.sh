#!/usr/bin/env bash
# Kelvaro heard through the desktop's accessibility bus and worked from the keyboard alone, on a
# private X server and a private session bus that this test starts (dbus-run-session), with
# accessibility switched on as a desktop does for a screen reader (org.a11y.Status IsEnabled):
#   1. The window's tree reads as a screen reader reads it: every name and role in reading
#      order, a slider's value and its words; Enter in the x box renders, and the status line's
#      "Working..." and "Ready" reach the listener as announcements.
#   2. Keys alone, from start-up: Tab to Filename, type a name, Tab to Gamma, Right three times,
#      Tab to GO!, Space: the file of that name is written, byte for byte kelvaro-render's file of
#      the same settings (gamma (100 - 72) x 0.07).
# Exits 77 (skipped) when Xvfb, xdotool, dbus-run-session or the AT-SPI Python bindings are
# missing. Usage: screen_reader_test.sh path/to/kelvaro path/to/kelvaro-render
set -euo pipefail
if [[ -z ${KELVARO_OWN_BUS:-} ]]; then
  command -v dbus-run-session >/dev/null || exit 77
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || exit 77
  KELVARO_OWN_BUS=1 exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
program=$(realpath "$1")
render=$(realpath "$2")
reader=$(dirname "$(realpath "$0")")/screen_reader.py
E2E_NAME=screen_reader
# shellcheck source=tests/e2e/x_session.sh
source "$(dirname "$0")/x_session.sh"

# As a desktop does when a screen reader runs: programs started from now on join the bus.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
  variant:boolean:true >/dev/null || fail "the accessibility bus did not start"

start_x_server

start_kelvaro "$program"
/usr/bin/python3 "$reader" read "$E2E_OPENED" || fail "read"
[[ $(opens) -eq 1 ]] || fail "Enter rendered $(opens) times"
quit_with_escape
rm -f "$E2E_OPENED"

start_kelvaro "$program"
/usr/bin/python3 "$reader" keyboard kbd 3 "$E2E_OPENED" || fail "keyboard"
file=$E2E_WORK/run/kbd.bmp
[[ $(cat "$E2E_OPENED") == "1|$file" ]] || fail "opener got: $(cat "$E2E_OPENED")"
gamma=$(/usr/bin/python3 -c 'print(repr((100 - 72) * 0.07))')
"$render" --gamma "$gamma" -o "$E2E_WORK/expected.bmp" >/dev/null ||
  fail "kelvaro-render could not write its file"
cmp -s "$file" "$E2E_WORK/expected.bmp" || fail "kbd.bmp is not the render of gamma $gamma"
quit_with_escape
echo "screen_reader: passed (tree and announcements heard; keys alone wrote kbd.bmp with gamma $gamma)"
