#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
build=${VX_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
if [[ -x "$build/vx-launcher" ]]; then
  exec "$build/vx-launcher"
fi
echo "built; the launcher window is not part of this build yet"
