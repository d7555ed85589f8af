#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
build=${VX_BUILD_DIR:-build}
# Tests build unoptimised and without debug info: it halves the compile time, and the heavy work
# (digests, compression, the web view) runs in optimised system libraries anyway. Every target of
# the default configuration is built, the benchmarks too (so they keep compiling; they are not
# run here: scripts/bench.sh builds and runs them optimised).
cmake -S . -B "$build" -G Ninja -DVX_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0 -DVX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

jobs=$(nproc)
status=0
# The page's linter and tests run beside ctest, their output kept until ctest ends: the GUI and
# end-to-end tests spend most of their time waiting for the page, which leaves processor time.
# Vitest would take one worker fewer than there are cores (one on two cores) and then run alone
# long after ctest: it takes one per core.
page_log=$(mktemp)
trap 'rm -f "$page_log"' EXIT
page_pid=""
if [[ -f web/package.json ]]; then
  (cd web && { npm run lint --silent; lint=$?; npm test --silent -- --maxWorkers="$jobs" || exit; exit $lint; }) >"$page_log" 2>&1 &
  page_pid=$!
fi
# The GUI and end-to-end tests start an X server and a session bus of their own, each test apart
# (so they run side by side, two to a core for that waiting); everything else runs headless.
# Test-only web-view settings: no accelerated compositing under Xvfb, no accessibility bus.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
ctest --test-dir "$build" --output-on-failure --parallel "$((jobs * 2))" --timeout 300 || status=$?

if [[ -n $page_pid ]]; then
  page_status=0
  wait "$page_pid" || page_status=$?
  cat "$page_log"
  ((page_status == 0)) || status=$page_status
fi
exit $status
