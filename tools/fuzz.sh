#!/usr/bin/env bash
# Fuzzes every importer for a short, bounded time before a release: builds
# the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan and leak
# checks) into build-fuzz/ and runs each on a copy of its seed corpus.
# A crash, a hang past the time-out, a leak or a sanitizer report stops the
# script with the failing input saved in build-fuzz/findings/<target>/.
#
#   tools/fuzz.sh [seconds per target (default 60)] [target...]
#   LOMERIN_FUZZ_DIR   the build directory (default build-fuzz/)
#   LOMERIN_JOBS       parallel build jobs (default 4)
# Not part of the ordinary test run.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
build="${LOMERIN_FUZZ_DIR:-$root/build-fuzz}"
jobs="${LOMERIN_JOBS:-4}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLOMERIN_FUZZ=ON -DLOMERIN_TESTS=OFF -DLOMERIN_BENCH=OFF >/dev/null
ninja -C "$build" -j "$jobs" fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  # The rows of the importer table, as the build reads them.
  mapfile -t targets < <(sed -n 's/^  {"\([a-z_]*\)", .*/\1/p' "$root/fuzz/Importers.cpp")
fi
supp="$root/tools/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$supp/ubsan.supp:print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
failed=0
for t in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/$t"
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "== $t: $seconds s"
  # Inputs stay small (the importers' size bounds are tested elsewhere); one
  # input that takes more than 10 s counts as a hang.
  if ! "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$findings/" -print_final_stats=1 "$work" 2>"$build/fuzz_$t.log"; then
    echo "FAILED: $t (see $build/fuzz_$t.log and $findings/)"
    tail -40 "$build/fuzz_$t.log"
    failed=1
  else
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/fuzz_$t.log" | tr '\n' ' '
    echo
  fi
done
exit $failed
