#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh"
build="${LOMERIN_BUILD_DIR:-$root/build}"
jobs="$(nproc)"
cd "$build"
ctest --output-on-failure -j "$jobs" --timeout 600
