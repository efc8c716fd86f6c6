#!/usr/bin/env bash
# The host built with the Microsoft ABI against the DLL under Wine, with
# sipp answering its chat message.
# Usage: msabi_host_test.sh MSABI_HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
fresh_wine_prefix "$template"
sipp -sf "$source_dir/tests/sipp/message_uas_answers.xml" -i 127.0.0.1 -p 5090 -m 3 \
  -nostdin -timeout 40 -timeout_error >"$work/sipp.out" 2>&1 &
sipp_pid=$!
background_pids="$sipp_pid"
status=0
FONAXIS_DLL="$library" FONAXIS_PEER=sip:peer@127.0.0.1:5090 FONAXIS_PORT=5070 \
  wine "$host" 2>"$work/host.err" | sed 's/\r$//' >"$work/host.out" || true
cat "$work/host.out"
if grep -q '^FAIL' "$work/host.out" || ! grep -q '^ok   DestroyObject$' "$work/host.out"; then
  tail -20 "$work/host.err"
  fail "the Microsoft-ABI host found faults"
fi
wait "$sipp_pid" || { tail -20 "$work/sipp.out"; fail "sipp did not take the message"; }
background_pids=
echo "msabi-host: ok"
