#!/usr/bin/env bash
# Builds the benchmarks optimised and runs the ones named (default: all but manifest_bench, one
# after another, about three hours: verify_bench, patch_bench and first_paint_bench a few minutes each, idle_bench
# about two hours, memory_bench one), for example `bash scripts/bench.sh verify_bench`. Arguments
# after `--` go to each benchmark named (`idle_bench -- --runs 1 --seconds 20` or
# `memory_bench -- --minutes M` shorten those two). The build is a test build: the first-paint
# benchmark needs the launcher's first-paint report, and the idle and memory benchmarks (Node
# scripts) drive the launcher through WebKitWebDriver as the end-to-end tests do. Each benchmark's
# time is printed after it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/setup.sh
build=${VX_BENCH_BUILD_DIR:-build-bench}
benches=()
while (($#)) && [[ $1 != -- ]]; do
  benches+=("$1")
  shift
done
[[ ${1:-} == -- ]] && shift
((${#benches[@]})) || benches=(verify_bench patch_bench first_paint_bench idle_bench memory_bench)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVX_TEST_BUILD=ON \
  -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=ON >/dev/null
targets=()
for bench in "${benches[@]}"; do
  if [[ $bench == idle_bench || $bench == memory_bench ]]; then
    targets+=(vx-launcher)
    [[ -d tests/e2e/node_modules/selenium-webdriver ]] ||
      (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
  else
    targets+=("$bench")
  fi
done
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

status=0
for bench in "${benches[@]}"; do
  echo "== $bench"
  started=$SECONDS
  if [[ $bench == idle_bench ]]; then
    # Each launcher gets its compositing mode from the benchmark itself.
    VX_LAUNCHER="$(cd "$build" && pwd)/vx-launcher" NO_AT_BRIDGE=1 dbus-run-session -- \
      xvfb-run -a -s "-screen 0 1920x1080x24" node bench/idle_bench.mjs "$@" || status=$?
  elif [[ $bench == memory_bench ]]; then
    # Each screen starts its own X server and session bus.
    VX_LAUNCHER="$(cd "$build" && pwd)/vx-launcher" NO_AT_BRIDGE=1 node bench/memory_bench.mjs "$@" ||
      status=$?
  elif [[ $bench == first_paint_bench && -z ${DISPLAY:-} ]]; then
    # A private session bus and X server, as the GUI tests use.
    WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 dbus-run-session -- \
      xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bench/$bench" "$@" || status=$?
  else
    "$build/bench/$bench" "$@" || status=$?
  fi
  echo "== $bench took $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s"
done
exit $status
