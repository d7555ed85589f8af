#!/bin/sh
# Runs a test command where the loopback interface is the only network there is (a network
# namespace of its own), so a test that reaches any other host fails instead of depending on it.
# Making the namespace needs the right to (root, as on the test machines); where the machine
# refuses, the command runs with the machine's network and a line on standard error says so.
if unshare --net true 2>/dev/null; then
  exec unshare --net sh -c 'ip link set lo up && exec "$@"' loopback-only "$@"
fi
echo "loopback-only: this machine allows no network namespace; running with its network" >&2
exec "$@"
