#!/usr/bin/env bash
# Installs what is missing, builds the launcher and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
build=${VX_BUILD_DIR:-build-release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "built $build/vx-launcher; no display to show it on (start it in a desktop session)" >&2
  exit 1
fi
exec "$build/vx-launcher"
