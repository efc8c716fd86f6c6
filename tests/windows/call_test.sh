#!/usr/bin/env bash
# A call from the stand-in under Wine to sipp, answered, then hung up.
# Usage: call_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
fresh_wine_prefix "$template"
port=5070 peer_port=5090
cat >"$work/scenario.txt" <<SCENARIO
set Local_port i:$port
func InitEnv
func AddAccount s:"sip:caller@127.0.0.1" s:"" s:"*" s:"caller" s:"" -> account
func MakeСall s:"sip:callee@127.0.0.1:$peer_port" i:\${account} -> call
wait Confirmed 15000
sleep 500
func HangupCall i:\${call}
wait CallIsDisconnected 15000
proc DestroyEnv
SCENARIO
sipp -sf "$source_dir/tests/sipp/uas_answers_then_waits_for_bye.xml" -i 127.0.0.1 \
  -p "$peer_port" -m 1 -nostdin -timeout 40 -timeout_error >"$work/sipp.out" 2>&1 &
sipp_pid=$!
background_pids="$sipp_pid"
run_stand_in "$host" "$library" "$work/scenario.txt"
wait "$sipp_pid" || { tail -20 "$work/sipp.out"; fail "sipp did not see the call through"; }
background_pids=
no_errors
grep -q '^wait Confirmed ok=1' "$work/host.out" || { cat "$work/host.out"; fail "no Confirmed"; }
grep -q '^wait CallIsDisconnected ok=1' "$work/host.out" || { cat "$work/host.out"; fail "no CallIsDisconnected"; }
expect_line 'proc DestroyEnv ok=1'
expect_line 'events lost=0'
expect_line 'done exit=0'
echo "call: ok"
