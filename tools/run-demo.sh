#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo supplier and the
# client against it. The demo's profile, server folder and program copy are
# kept under build/demo between runs; remove that folder to start afresh.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# The demo's own extras: a word processor that opens "Инструкция" on a
# desktop that has none.
bash "$root/tools/install-deps.sh" "$root/tools/demo/demo-packages.txt"
bash "$root/tools/build.sh" Lomerin Update lomerin-sign lomerin-demo-offered
build="${LOMERIN_BUILD_DIR:-$root/build}"
work="$build/demo"
client="${LOMERIN_DEMO_CLIENT:-68501}"
# The client runs from the demo's own program folder, which its program
# update may replace; the first start asks for the client code, offering
# the demo pharmacy's.
exec /usr/bin/python3 "$root/tools/demo/demo_supplier.py" --work "$work" --build "$build" --client "$client" -- \
  "$work/program/Lomerin" "$@"
