#!/usr/bin/env bash
# The example scenarios: one stand-in calls another, which answers; a chat
# message during the call comes back with its delivery and read receipts.
# Every wait of both scenarios must pass, with no event lost and no call to
# a connection operation the component should not make.
# Usage: call_between_stand_ins_test.sh FONAXIS_HOST LIBRARY SCENARIO_DIR
set -euo pipefail
host=$1 library=$2 scenarios=$3
work=$(mktemp -d)
trap 'kill "${callee_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

# Receipts go to the sender's standard port, so the caller takes 5060.
export CALLER_PORT=5060 CALLEE_PORT=${CALLEE_PORT:-5064} RECORDING="$work/conversation.wav"
"$host" --lib "$library" "$scenarios/callee.txt" >"$work/callee.out" 2>"$work/callee.err" &
callee_pid=$!
# The callee waits for the call once its account is added (each result line
# is flushed as it comes).
for _ in $(seq 300); do
  grep -q '^func AddAccount' "$work/callee.out" && break
  kill -0 "$callee_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^func AddAccount' "$work/callee.out"; then
  echo "the callee did not get ready"
  cat "$work/callee.out" "$work/callee.err"
  exit 1
fi
status=0
"$host" --lib "$library" "$scenarios/caller.txt" >"$work/caller.out" 2>"$work/caller.err" || status=$?
wait "$callee_pid" || status=$?
callee_pid=
sed 's/^/caller: /' "$work/caller.out"
sed 's/^/callee: /' "$work/callee.out"
[ "$status" -eq 0 ] || grep -h -A40 'WARNING\|ERROR' "$work/caller.err" "$work/callee.err" | head -80
for event in MSGIsSentOK MSGIsReceived MSGIsRead Confirmed CallIsDisconnected; do
  grep -q "^wait $event ok=1" "$work/caller.out" || { echo "caller missed $event"; status=1; }
done
for event in IncomingCall Confirmed IncomingMSG CallIsDisconnected; do
  grep -q "^wait $event ok=1" "$work/callee.out" || { echo "callee missed $event"; status=1; }
done
if grep -q '^error\|^lost' "$work/caller.out" "$work/callee.out"; then status=1; fi
grep -q '^events lost=0$' "$work/caller.out" && grep -q '^events lost=0$' "$work/callee.out" || status=1
exit "$status"
