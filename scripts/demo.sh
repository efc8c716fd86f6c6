#!/usr/bin/env bash
# The main job: scripted sessions of the host stand-in on loopback.
# 1. Starts the stack, reads and writes the properties, stops it.
# 2. Two stand-ins: one calls the other, which answers; events are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default -DFONAXIS_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default -j "$(nproc)" --target fonaxis fonaxis-host >/dev/null
host=build/default/tools/fonaxis-host/fonaxis-host
scenarios=tools/scenarios
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT

export FONAXIS_PORT=${FONAXIS_PORT:-5360} CALLEE_PORT=${CALLEE_PORT:-5362} CALLER_PORT=${CALLER_PORT:-5364}

echo "== properties"
"$host" "$scenarios/properties.txt" 2>"$log_dir/properties.log"

echo "== call between two host stand-ins on loopback"
"$host" "$scenarios/callee.txt" >"$log_dir/callee.out" 2>"$log_dir/callee.log" &
callee=$!
sleep 1
status=0
"$host" "$scenarios/caller.txt" >"$log_dir/caller.out" 2>"$log_dir/caller.log" || status=$?
wait "$callee" || status=$?
sed 's/^/caller: /' "$log_dir/caller.out"
sed 's/^/callee: /' "$log_dir/callee.out"
exit "$status"
