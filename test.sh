#!/usr/bin/env bash
# Builds Kelvaro and runs every test suite. With an argument, runs one part alone:
#   unit   formatting and the engine's includes, then the test suites in a normal build (warnings are errors)
#   asan   the test suites under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan   the suites that run jobs against the dialog, under ThreadSanitizer
#   fuzz   each libFuzzer target for FUZZ_SECONDS (default 30) from its corpus in fuzz/corpus
#   e2e    the program under a real X server, driven by real input events, and run.sh
#   package  the Debian package: built, checked by lintian, installed, used and removed
#   windows  the Windows build (mingw-w64, libraries from scripts/windows-deps.sh) and its suites
#            under wine, kelvaro-render.exe against the Linux program byte for byte, the zip
# The closing line counts the tests that passed and failed (a fuzz target, an end-to-end script and
# the clang-format check count one each); the run stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")"
known=(unit asan tsan fuzz e2e package windows)
parts=("${known[@]}")
if [[ $# -gt 0 ]]; then parts=("$@"); fi
# Every part named is checked before anything is installed or built.
for part in "${parts[@]}"; do
  found=0
  for k in "${known[@]}"; do [[ $part == "$k" ]] && found=1; done
  if [[ $found -eq 0 ]]; then
    echo "usage: ./test.sh [PART...]: unknown part \"$part\" (the parts: ${known[*]})" >&2
    exit 2
  fi
done
jobs=$(nproc)

scripts/deps.sh --test

passed=0
failed=0
skipped=0
wine_build=""  # the Windows build folder whose wine server runs, to be stopped at the end
closing_line() {
  local status=$?
  if [[ -n $wine_build ]]; then tests/windows/wine_prefix.sh "$wine_build" stop; fi
  if [[ $status -ne 0 && $failed -eq 0 ]]; then failed=1; fi  # a step that is no test failed
  echo "$passed passed, $failed failed, $skipped skipped"
}
trap closing_line EXIT

run_ctest() {  # build dir, ctest options...; adds ctest's counts to the closing line's
  local dir=$1
  shift
  local log status=0
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$jobs" "$@" | tee "$log" ||
    status=$?
  local summary
  summary=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [[ $summary =~ ^([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+)$ ]]; then
    local not_run
    not_run=$(grep -c '(Skipped)$' "$log" || true)
    failed=$((failed + BASH_REMATCH[1]))
    skipped=$((skipped + not_run))
    passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1] - not_run))
  fi
  rm -f "$log"
  return "$status"
}

# The normal build (build) is configured as run.sh configures it: the two share it.
configure_and_build() {  # dir, cmake options...; with TARGETS set, builds only those
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_WERROR=ON "$@" >/dev/null
  local targets=()
  for t in ${TARGETS:-}; do targets+=(--target "$t"); done
  cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

for part in "${parts[@]}"; do
  echo "=== $part"
  case "$part" in
    unit)
      # Every source file as clang-format writes it.
      find engine platform jobs cli ui tests bench fuzz -name '*.cc' -o -name '*.h' |
        xargs clang-format --dry-run -Werror
      passed=$((passed + 1))
      # The engine renders only: nothing of the other rooms, nothing of an operating system.
      if grep -nE '#include ("(platform|jobs|ui|cli)/|<(fcntl|unistd|signal|pthread|dirent|windows)\.h>|<sys/)' \
        engine/*.cc engine/*.h; then
        echo "engine/ includes the lines above" >&2
        exit 1
      fi
      passed=$((passed + 1))
      configure_and_build build
      run_ctest build
      ;;
    asan)
      configure_and_build build-asan -DKELVARO_SANITIZE=address,undefined -DKELVARO_BUILD_BENCH=OFF
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
        run_ctest build-asan
      ;;
    tsan)
      # Only the suites it runs (and what they start) are built.
      TARGETS="main_dialog_test accessibility_test jobs_test fault_test load_test output_refusal_test" \
        configure_and_build build-tsan -DKELVARO_SANITIZE=thread -DKELVARO_BUILD_BENCH=OFF
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        run_ctest build-tsan -L threads
      ;;
    fuzz)
      CC=clang CXX=clang++ configure_and_build build-fuzz -DKELVARO_FUZZ=ON \
        -DKELVARO_BUILD_TESTS=OFF -DKELVARO_BUILD_BENCH=OFF -DKELVARO_BUILD_UI=OFF
      for target in build-fuzz/fuzz/*_fuzz; do
        name=$(basename "$target" _fuzz)
        fresh=$(mktemp -d)
        # New finds go to a scratch folder; the kept corpus is only read.
        "$target" -max_total_time="${FUZZ_SECONDS:-30}" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$fresh" "fuzz/corpus/$name" 2>&1 | tail -n 12
        rm -rf "$fresh"
        passed=$((passed + 1))
      done
      ;;
    e2e)
      configure_and_build build
      tests/e2e/run_e2e.sh build/ui/kelvaro build/tests/expected_render build/e2e-screenshot.png
      passed=$((passed + 1))
      tests/e2e/screen_reader_test.sh build/ui/kelvaro build/cli/kelvaro-render
      passed=$((passed + 1))
      tests/e2e/orca_test.sh build/ui/kelvaro
      passed=$((passed + 1))
      tests/e2e/run_sh_test.sh
      passed=$((passed + 1))
      ;;
    package)
      configure_and_build build
      tests/package/package_test.sh build
      passed=$((passed + 1))
      ;;
    windows)
      # The cache of Windows libraries lives outside the clone (the script says where); the Linux
      # kelvaro-render is the reference the Windows one must match.
      cache=$(scripts/windows-deps.sh)
      TARGETS="kelvaro-render expected_render" configure_and_build build
      configure_and_build build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
        -DKELVARO_WIN_DEPS="$cache" -DKELVARO_LINUX_RENDER="$PWD/build/cli/kelvaro-render" \
        -DKELVARO_LINUX_EXPECTED_RENDER="$PWD/build/tests/expected_render"
      # Wine's server and services start before ctest captures any output (see the script).
      wine_build=build-win
      tests/windows/wine_prefix.sh build-win start
      run_ctest build-win
      tests/windows/package_test.sh build-win
      passed=$((passed + 1))
      tests/windows/wine_prefix.sh build-win stop
      wine_build=""
      ;;
  esac
done
