#!/usr/bin/env bash
# Runs the whole test command (scripts/test.sh) several times in a row while a CPU load of its own
# keeps the cores busy, and prints each run's result and time: how a change to the tests is
# checked for flakiness. Not part of CI.
#
#   bash scripts/stress-tests.sh                 # 5 runs, one busy worker per core
#   bash scripts/stress-tests.sh -n 10 --cores 0,1 --workers 4
#   bash scripts/stress-tests.sh -n 3 --cores all --workers $((3 * $(nproc)))   # every core, 3 per core
#
# Options:
#   -n, --runs N       how many runs (default 5)
#   --cores LIST       pin the runs and the load to these cores (taskset list, e.g. 0,1 or 2-3);
#                      all (the default): every core, nothing pinned
#   --workers N        CPU load workers (stress-ng --cpu N; default: one per core used; 0: none)
#   --logs DIR         where each run's output goes (default build/stress-logs)
# Each run's whole output is kept in DIR/run-N.log; the failing tests of a run are listed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

runs=5
cores=""
workers=""
logs="${VX_BUILD_DIR:-build}/stress-logs"
while (($#)); do
  case $1 in
    -n | --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --workers) workers=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    -h | --help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "stress-tests: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "stress-tests: --runs wants a positive number" >&2; exit 2; }
[[ -z $workers || $workers =~ ^[0-9]+$ ]] || { echo "stress-tests: --workers wants a number" >&2; exit 2; }

# The load comes from stress-ng (a Debian package), installed for this script when missing.
if ! command -v stress-ng >/dev/null 2>&1; then
  echo "stress-tests: installing stress-ng"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends stress-ng >/dev/null
fi

pin=()
used=$(nproc)
if [[ -n $cores && $cores != all ]]; then
  pin=(taskset -c "$cores")
  # The number of cores in the list, as taskset sees it.
  used=$("${pin[@]}" nproc)
fi
workers=${workers:-$used}

mkdir -p "$logs"
load_pid=""
stop_load() {
  if [[ -n $load_pid ]]; then
    kill "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=""
  fi
}
trap stop_load EXIT INT TERM
if ((workers > 0)); then
  "${pin[@]}" stress-ng --cpu "$workers" --cpu-method matrixprod --quiet &
  load_pid=$!
fi
where=" on every core"
((${#pin[@]} == 0)) || where=" on cores $cores"
echo "stress-tests: $runs runs$where, $workers load workers; logs in $logs"

passed=0
for ((run = 1; run <= runs; run++)); do
  log="$logs/run-$run.log"
  start=$(date +%s)
  status=0
  "${pin[@]}" bash scripts/test.sh >"$log" 2>&1 || status=$?
  seconds=$(($(date +%s) - start))
  if ((status == 0)); then
    passed=$((passed + 1))
    printf 'run %d/%d: passed in %d s\n' "$run" "$runs" "$seconds"
  else
    printf 'run %d/%d: FAILED (exit %d) in %d s, see %s\n' "$run" "$runs" "$status" "$seconds" "$log"
    # Only the failing tests: ctest's list of failed tests (its entries "NN - name (Failed)",
    # not the lines around them) and the page tests' failures (without colour codes).
    plain=$(sed 's/\x1b\[[0-9;]*m//g' "$log")
    sed -n '/The following tests FAILED/,/^$/p' <<<"$plain" |
      grep -E '^[[:space:]]*[0-9]+ - ' | sed 's/^[[:space:]]*/    /' || true
    grep -E '^ *(FAIL|×) ' <<<"$plain" | sed 's/^ */    /' | sort -u || true
  fi
done
stop_load
echo "stress-tests: $passed of $runs runs passed"
((passed == runs))
