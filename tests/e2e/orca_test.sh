#!/usr/bin/env bash
# Kelvaro with a real screen reader: Debian's Orca, speaking through speech-dispatcher and
# espeak-ng, on a private X server, session bus and accessibility bus that this test starts, with
# a home and XDG folders of its own. Real keys go to the focused window; what Orca says is read
# line by line from its "speech" log and checked against a table of key sequences and the words
# each must produce (orca_speech.py).
# Exits 77 (skipped) when Xvfb, xdotool, dbus-run-session, Orca, speech-dispatcher or espeak-ng
# is missing. Usage: orca_test.sh path/to/kelvaro
set -euo pipefail
if [[ -z ${KELVARO_OWN_BUS:-} ]]; then
  for tool in dbus-run-session orca speech-dispatcher espeak-ng; do
    command -v "$tool" >/dev/null || exit 77
  done
  # Orca 43 will not start while another Orca of this user runs.
  if pgrep -u "$(id -u)" -x orca >/dev/null; then
    echo "orca: skipped: another Orca of this user is running" >&2
    exit 77
  fi
  # Qt says each time Orca took longer than Qt waits for it to claim a key (100 ms).
  KELVARO_OWN_BUS=1 exec dbus-run-session -- "$0" "$@" \
    2> >(grep --line-buffered -v -e 'Failed to set fd limit' -e '^QSpiApplication::' >&2)
fi
program=$(realpath "$1")
speech=$(dirname "$(realpath "$0")")/orca_speech.py
E2E_NAME=orca
# shellcheck source=tests/e2e/x_session.sh
source "$(dirname "$0")/x_session.sh"
started=$SECONDS

# Everything Orca, speech-dispatcher and Kelvaro keep goes below the scratch folder.
home=$E2E_WORK/home
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
  XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$E2E_WORK/runtime GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_DATA_HOME/orca" "$XDG_CACHE_HOME" \
  "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# speech-dispatcher's default (pulse) output hangs without a sound server; ALSA's null device
# takes the sound.
echo 'pcm.!default { type null }' >"$home/.asoundrc"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<CONF
AudioOutputMethod "alsa"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
DisableAutoSpawn
LogDir "$E2E_WORK"
CONF
# Each utterance as a line of its own, written at once (Orca's debug file is block-buffered).
# No braille display is there: trying to reach one on every update only slows Orca down. A key
# pressed twice is a double press to Orca (the status-bar command) when it reads the second within
# the time allowed; a busy machine may hold the second back longer than the usual half second.
speech_log=$E2E_WORK/speech.log
cat >"$XDG_DATA_HOME/orca/orca-customizations.py" <<PY
import logging
import orca.settings
orca.settings.enableBraille = False
orca.settings.doubleClickTimeout = 3.0
_handler = logging.FileHandler("$speech_log")
_handler.setFormatter(logging.Formatter("%(message)s"))
logging.getLogger("speech").addHandler(_handler)
PY
: >"$speech_log"

helpers=()
stop_helpers() {
  # Orca answers SIGTERM by saying goodbye, which may take long; nothing of it is needed now.
  for pid in "${helpers[@]}"; do kill -9 "$pid" 2>/dev/null || true; done
  for pid in "${helpers[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap 'stop_helpers; e2e_cleanup' EXIT

start_x_server
# As a desktop does when a screen reader runs: programs started from now on join the bus (which
# the session bus starts on this call, and ends with the session).
for _ in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled \
    variant:boolean:true >/dev/null 2>&1 && break
  sleep 0.1
done
speech-dispatcher --run-single --timeout 0 --config-dir "$XDG_CONFIG_HOME/speech-dispatcher" \
  >"$E2E_WORK/speech-dispatcher.out" 2>&1 &
helpers+=($!)
orca --user-prefs "$XDG_DATA_HOME/orca" >"$E2E_WORK/orca.out" 2>&1 &
helpers+=($!)
# Orca says so once it listens.
for _ in $(seq 1 600); do
  grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$speech_log" && break
  kill -0 "${helpers[-1]}" 2>/dev/null || fail "Orca ended: $(tail -n 3 "$E2E_WORK/orca.out")"
  sleep 0.1
done
grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$speech_log" || fail "Orca did not start within 60 s"

start_kelvaro "$program"
/usr/bin/python3 "$speech" "$speech_log" "$E2E_WORK/run" "$E2E_OPENED" ||
  fail "$(tail -n 5 "$E2E_WORK/orca.out")"
escape=$(date +%s%N)
quit_with_escape
echo "orca: passed in $((SECONDS - started)) s; Escape ended Kelvaro within $((($(date +%s%N) - escape) / 1000000)) ms"
