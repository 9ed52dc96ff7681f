#!/usr/bin/env bash
# Installs what is missing, builds, starts the local demo supplier and the
# client against it (a throw-away profile under build/demo).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/install-deps.sh"
bash "$root/tools/build.sh" Lomerin
build="${LOMERIN_BUILD_DIR:-$root/build}"
work="$build/demo"
client="${LOMERIN_DEMO_CLIENT:-68501}"
exec /usr/bin/python3 "$root/tools/demo/demo_supplier.py" --work "$work" --client "$client" -- \
  bash -c "\"$build/Lomerin\" --batch register $client >/dev/null || true; exec \"$build/Lomerin\" \"\$@\"" lomerin "$@"
