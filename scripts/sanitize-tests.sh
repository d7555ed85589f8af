#!/usr/bin/env bash
# Builds the tests with sanitizers and runs them: AddressSanitizer with UndefinedBehaviorSanitizer
# over every test (the GUI and end-to-end tests included, with the launcher built the same way),
# and ThreadSanitizer over the tests that need no display (the web engine and GTK are not built
# with it, so in the launcher it would only report their own threads). Not part of CI.
#
#   bash scripts/sanitize-tests.sh [-j N] [address|thread]...   (default: both, -j = cores)
#
# Builds go to build-asan and build-tsan. Every report a sanitizer writes (also those of programs
# the tests start: launchers, stand-in clients) is kept in <build>/sanitizer-reports and listed at
# the end; the script fails when a test failed or a report was written.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

jobs=$(nproc)
kinds=()
while (($#)); do
  case $1 in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    address | thread) kinds+=("$1"); shift ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "sanitize-tests: unknown argument $1 (see --help)" >&2; exit 2 ;;
  esac
done
((${#kinds[@]})) || kinds=(address thread)

bash scripts/setup.sh
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
# The web engine's vptr checks would test its objects against our instrumented copies of the
# types they share; the rest of UndefinedBehaviorSanitizer stays on.
flags_address="-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer"
# This compiler warns at every atomic fence in the headers of the I/O library, which the thread
# sanitizer does not model; its reports are what counts.
flags_thread="-fsanitize=thread -fno-omit-frame-pointer -Wno-tsan"
# Optimised builds of the standard library's <regex> trip this compiler's uninitialised-use
# warning (a false alarm inside the library).
quiet="-Wno-maybe-uninitialized"
status=0

for kind in "${kinds[@]}"; do
  case $kind in
    address) build=build-asan flags=$flags_address tests=() ;;
    thread) build=build-tsan flags=$flags_thread tests=(-LE gui) ;;
  esac
  reports="$root/$build/sanitizer-reports"
  echo "sanitize-tests: $kind: building in $build"
  # Programs run during the build (the page's embedding tool) are instrumented too.
  export ASAN_OPTIONS=detect_leaks=0
  cmake -S . -B "$build" -G Ninja -DVX_TEST_BUILD=ON -DCMAKE_BUILD_TYPE=Debug -DVX_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 $flags $quiet" -DCMAKE_C_FLAGS_DEBUG="-O1 $flags $quiet" \
    -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$build" --parallel "$jobs"
  rm -rf "$reports"
  mkdir -p "$reports"
  # Reports go to files (the launchers' output is not the test's); a test whose process a
  # sanitizer ends fails as well.
  export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=0"
  export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1"
  # Races inside uninstrumented system libraries are suppressed (tests/support/tsan.supp); the
  # death tests' forked children may start threads.
  export TSAN_OPTIONS="log_path=$reports/tsan:second_deadlock_stack=1:die_after_fork=0:suppressions=$root/tests/support/tsan.supp"
  # The thread sanitizer of this compiler needs the address layout without randomisation.
  run=(ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 600 "${tests[@]}")
  [[ $kind == thread ]] && run=(setarch "$(uname -m)" -R "${run[@]}")
  echo "sanitize-tests: $kind: running ${tests[*]:-every test}"
  "${run[@]}" || status=1
  unset ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS
  found=("$reports"/*)
  if [[ -e ${found[0]} ]]; then
    status=1
    echo "sanitize-tests: $kind: ${#found[@]} report(s) in $reports:"
    for report in "${found[@]}"; do
      echo "  $report: $(grep -m1 -E 'ERROR|WARNING|runtime error' "$report" || head -n1 "$report")"
    done
  else
    echo "sanitize-tests: $kind: no reports"
  fi
done
exit $status
