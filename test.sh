#!/usr/bin/env bash
# Builds Kelvaro and runs every test suite. With an argument, runs one part alone:
#   unit   formatting, then the test suites in a normal build (warnings are errors)
#   asan   the test suites under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan   the suites that run jobs against the dialog, under ThreadSanitizer
#   fuzz   each libFuzzer target for FUZZ_SECONDS (default 60) from its corpus in fuzz/corpus
#   e2e    the program under a real X server, driven by real input events
set -euo pipefail
cd "$(dirname "$0")"
parts=(unit asan tsan fuzz e2e)
if [[ $# -gt 0 ]]; then parts=("$@"); fi
jobs=$(nproc)

scripts/deps.sh --test

passed=0
run_ctest() {  # build dir, ctest options...; counts one pass for the part when every suite passed
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
  passed=$((passed + 1))
}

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
      configure_and_build build
      run_ctest build
      ;;
    asan)
      configure_and_build build-asan -DKELVARO_SANITIZE=address,undefined -DKELVARO_BUILD_BENCH=OFF
      ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        run_ctest build-asan
      ;;
    tsan)
      # Only the suites it runs (and what they start) are built.
      TARGETS="main_dialog_test jobs_test fault_test load_test" \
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
        "$target" -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$fresh" "fuzz/corpus/$name" 2>&1 | tail -n 12
        rm -rf "$fresh"
        passed=$((passed + 1))
      done
      ;;
    e2e)
      configure_and_build build
      tests/e2e/run_e2e.sh build/ui/kelvaro build/tests/expected_render build/e2e-screenshot.png
      tests/e2e/screen_reader_test.sh build/ui/kelvaro build/cli/kelvaro-render
      passed=$((passed + 1))
      ;;
    *)
      echo "unknown part: $part (unit, asan, tsan, fuzz or e2e)" >&2
      exit 2
      ;;
  esac
done
echo "$passed passed, 0 failed"
