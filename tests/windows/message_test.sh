#!/usr/bin/env bash
# A chat message from the stand-in under Wine to sipp, answered; then the
# peer's delivery receipt for it comes back as MSGIsReceived.
# Usage: message_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4
fresh_wine_prefix "$template"
port=5070 peer_port=5090 stamp=20261227120000
cat >"$work/scenario.txt" <<SCENARIO
set Local_port i:$port
func InitEnv
func AddAccount s:"sip:fonaxis@127.0.0.1" s:"" s:"*" s:"fonaxis" s:"" -> account
func SendIM s:"sip:bob@127.0.0.1:$peer_port" i:\${account} s:"Hello from Wine" s:"$stamp"
wait MSGIsSentOK 15000
echo sent
wait MSGIsReceived 20000
proc DestroyEnv
SCENARIO
sipp -sf "$source_dir/tests/sipp/message_uas_answers.xml" -i 127.0.0.1 -p "$peer_port" -m 3 \
  -nostdin -timeout 40 -timeout_error >"$work/sipp-uas.out" 2>&1 &
sipp_pid=$!
background_pids="$sipp_pid"
start_stand_in "$host" "$library" "$work/scenario.txt"
wait_for_line '^echo sent$'
sipp -sf "$source_dir/tests/sipp/message_sends_one.xml" -i 127.0.0.1 -p "$((peer_port + 1))" \
  -m 1 -nostdin -timeout 20 -timeout_error -key from "<sip:bob@127.0.0.1>" \
  -key to "<sip:fonaxis@127.0.0.1>" -key content_type text/plain \
  -key body $'\r\x0e\rOK'"$stamp<sip:fonaxis@127.0.0.1>" "127.0.0.1:$port" \
  >"$work/sipp-uac.out" 2>&1 || {
  grep -v '^ *[-+=|]' "$work/sipp-uac.out" | tail -20
  cat "$work/host.out"
  tail -20 "$work/host.err"
  fail "the receipt was not answered"
}
wait "$stand_in_pid" || true
# The typing indications and the text, each answered 200.
wait "$sipp_pid" || { tail -20 "$work/sipp-uas.out"; fail "sipp did not take the message"; }
background_pids=
no_errors
grep -q "^wait MSGIsSentOK ok=1 data=\"<~From=sip:fonaxis@127.0.0.1~To=sip:bob@127.0.0.1:$peer_port>$stamp|Hello from Wine\"" \
  "$work/host.out" || { cat "$work/host.out"; fail "MSGIsSentOK without the message"; }
grep -q "^wait MSGIsReceived ok=1 data=\"$stamp/[0-9]*|sip:bob@127.0.0.1\"" "$work/host.out" ||
  { cat "$work/host.out"; fail "no delivery receipt"; }
expect_line 'events lost=0'
expect_line 'done exit=0'
echo "message: ok"
