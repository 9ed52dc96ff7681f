#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the
# suite once more with AddressSanitizer and UndefinedBehaviorSanitizer (and
# leak reports) in a second build directory and runs it all again there: a
# finding fails the run.
#
#   LOMERIN_SANITIZE=0        skip the sanitizer build (on by default)
#   LOMERIN_BUILD_DIR         the normal build (default build/)
#   LOMERIN_SANITIZE_DIR      the sanitizer build (default build-sanitize/)
#   LOMERIN_JOBS              parallel jobs (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/install-deps.sh"
jobs="${LOMERIN_JOBS:-$(nproc)}"
bash "$root/tools/build.sh" -j "$jobs"
build="${LOMERIN_BUILD_DIR:-$root/build}"

if [ "${LOMERIN_SANITIZE:-1}" = 0 ]; then
  (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)
  echo "Sanitizer build skipped (LOMERIN_SANITIZE=0)"
  exit 0
fi
san="${LOMERIN_SANITIZE_DIR:-$root/build-sanitize}"
started=$(date +%s)
# The plain tests spend much of their time waiting for their servers and
# programs: they run while the sanitizer build compiles, their report
# shown when both are done.
plain_log="$build/plain-tests.log"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 >"$plain_log" 2>&1 &
plain=$!
trap 'kill "$plain" 2>/dev/null || true' EXIT
# Optimised a little: the sanitized suite runs several times slower than
# the plain one, and -O1 keeps the reports' stacks readable; line tables
# (-g1) are all the reports need. The tests' own code unoptimised.
cmake -S "$root" -B "$san" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DLOMERIN_TEST_OPTIMIZE=-O0 -DLOMERIN_SANITIZERS=address,undefined -DLOMERIN_BENCH=OFF >/dev/null
build_status=0
ninja -C "$san" -j "$jobs" || build_status=$?
plain_status=0
wait "$plain" || plain_status=$?
trap - EXIT
cat "$plain_log"
if [ "$plain_status" -ne 0 ]; then
  echo "The plain tests failed (report above; $plain_log)"
  exit "$plain_status"
fi
if [ "$build_status" -ne 0 ]; then
  echo "The sanitizer build failed"
  exit "$build_status"
fi
supp="$root/tools/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
# Under the sanitizers every step is slower: a longer time-out per test.
(cd "$san" && ctest --output-on-failure -j "$jobs" --timeout 1200)
echo "Sanitizer build and run: $(( $(date +%s) - started )) s"
