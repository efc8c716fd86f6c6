#!/usr/bin/env bash
# The main job: scripted sessions of the host stand-in on loopback.
# 1. Starts the stack, reads and writes the properties, stops it.
# 2. Two stand-ins: one calls the other, which answers; during the call the
#    caller records the conversation to a WAV file and sends a chat message,
#    which comes back with a delivery and a read receipt. Events are printed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default -DFONAXIS_BUILD_TESTS=OFF >/dev/null
cmake --build --preset default -j "$(nproc)" --target fonaxis fonaxis-host >/dev/null
host=build/default/tools/fonaxis-host/fonaxis-host
scenarios=tools/scenarios
log_dir=$(mktemp -d)
trap 'rm -rf "$log_dir"' EXIT

# Receipts go back to the sender's From address, which the stack prints
# without a port: the caller listens on the standard port 5060.
export FONAXIS_PORT=${FONAXIS_PORT:-5360} CALLEE_PORT=${CALLEE_PORT:-5062} CALLER_PORT=5060
export RECORDING="$log_dir/conversation.wav"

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
if [ -f "$RECORDING" ]; then
  echo "== recording: $(soxi -D "$RECORDING") s at $(soxi -r "$RECORDING") Hz, $(soxi -c "$RECORDING") channel(s)"
else
  echo "== recording: missing"
  status=1
fi
exit "$status"
