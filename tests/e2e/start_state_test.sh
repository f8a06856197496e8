#!/usr/bin/env bash
# What kelvaro inherits from the one who starts it. With standard input, output and error closed it
# still opens its window and ends on SIGTERM (a closed descriptor must not be taken by its quit
# pipe or its X connection); a quit signal that is ignored when it starts (nohup, trap '' INT)
# stays ignored, while SIGTERM still ends it; SIGTERM blocked when it starts is not ignored.
# Usage: start_state_test.sh path/to/kelvaro
set -euo pipefail
program=$(realpath "$1")
E2E_NAME=start_state
# shellcheck source=tests/e2e/x_session.sh
source "$(dirname "$0")/x_session.sh"

# Sends a signal and waits up to 5 s for the program to end; fails unless it ends with status 0.
end_with() {  # signal
  kill -s "$1" "$e2e_app"
  wait_for_end "SIG$1"
  local status=0
  wait "$e2e_app" || status=$?
  e2e_app=
  [[ $status -eq 0 ]] || fail "exit status $status after SIG$1"
}

run_case() {  # name, what the launching shell does before exec, the ignored signal or ""
  E2E_NAME="start_state ($1)"
  start_x_server
  # shellcheck disable=SC2016  # "$0" is the launching shell's: the program
  start_kelvaro "$program" sh -c "$2; exec \"\$0\""
  if [[ -n $3 ]]; then
    kill -s "$3" "$e2e_app"
    sleep 1
    kill -0 "$e2e_app" 2>/dev/null || fail "SIG$3, ignored when it started, ended it"
  fi
  end_with TERM
  stop_x_server
  echo "$E2E_NAME: as expected"
}

run_case "standard streams closed" "exec <&- >&- 2>&-" ""
for signal in HUP INT; do
  run_case "SIG$signal ignored" "trap '' $signal" "$signal"
done
# The shell cannot block a signal: Python blocks SIGTERM and runs the program.
# shellcheck disable=SC2016  # "$0" is the launching shell's: the program
run_case "SIGTERM blocked" "exec python3 -c 'import os, signal, sys
signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])
os.execv(sys.argv[1], sys.argv[1:])' \"\$0\"" ""
