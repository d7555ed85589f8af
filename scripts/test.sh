#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
build=${VX_BUILD_DIR:-build}
# Tests build unoptimised and without debug info: it halves the compile time, and the heavy work
# (digests, compression, the web view) runs in optimised system libraries anyway. Benchmarks are
# not built here: scripts/bench.sh builds and runs them optimised.
cmake -S . -B "$build" -G Ninja -DVX_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"

jobs=$(nproc)
status=0
# The GUI and end-to-end tests start an X server and a session bus of their own, each test apart
# (so they run side by side); everything else runs headless. Test-only web-view settings: no
# accelerated compositing under Xvfb, no accessibility bus.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300 || status=$?

if [[ -f web/package.json ]]; then
  (cd web && npm run lint --silent) || status=$?
  (cd web && npm test --silent) || status=$?
fi
exit $status
