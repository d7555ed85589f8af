#!/bin/sh
# Runs a test command where the loopback interface is the only network there is (a network
# namespace of its own), so a test that reaches any other host fails instead of depending on it.
# Every test of the test command runs under it (tests/CMakeLists.txt).
#
# Making the namespace takes the right to (root, as on the test machines). Where the machine
# refuses it, a user namespace of our own gives that right inside it: the command then runs in a
# second user namespace that maps the caller's own user and group back, so it runs as the caller
# (and not as the namespace's root, who could read and write what the caller cannot). Only where
# both are refused does the command run with the machine's network, and one line on standard
# error says so. Bringing the loopback interface up needs `ip` (iproute2, scripts/setup.sh).
if ! command -v ip >/dev/null 2>&1; then
  echo "loopback-only: 'ip' (iproute2) is missing; run scripts/setup.sh" >&2
  exit 1
fi
if unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' loopback-only "$@"
fi
uid=$(id -u)
gid=$(id -g)
if unshare --map-root-user --net true 2>/dev/null &&
  unshare --map-root-user sh -c 'exec unshare --map-user="$0" --map-group="$1" true' "$uid" "$gid" 2>/dev/null; then
  exec unshare --map-root-user --net sh -c \
    'u=$1 g=$2; shift 2; ip link set lo up && exec unshare --map-user="$u" --map-group="$g" "$@"' \
    loopback-only "$uid" "$gid" "$@"
fi
echo "loopback-only: this machine allows no network namespace; running with its network" >&2
exec "$@"
