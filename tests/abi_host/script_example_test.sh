#!/usr/bin/env bash
# The README's script example as a stand-in scenario: it registers at a sipp
# registrar, a second stand-in calls it, it answers, sends the caller a chat
# message, gets both receipts for that message's stamp, takes the caller's
# message, hangs up and stops (which unregisters and ends the registrar).
# Usage: script_example_test.sh FONAXIS_HOST LIBRARY SCENARIO_DIR SIPP_DIR
set -euo pipefail
host=$1 library=$2 scenarios=$3 sipp_dir=$4
work=$(mktemp -d)
trap 'kill "${script_pid:-}" "${registrar_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

port_taken() { ss -Hlnu "sport = :$1" | grep -q . || ss -Hlnt "sport = :$1" | grep -q .; }
port=$((20000 + ($$ * 13) % 20000))
while port_taken "$port" || port_taken "$((port + 1))"; do port=$((port + 2)); done
registrar_port=$port

# The script takes the standard port, where receipts come back to it.
export ACCOUNT=sip:alice@127.0.0.1 REGISTRAR=sip:127.0.0.1:$registrar_port
export USER_NAME=alice PASSWORD=secret STAMP=20261230120000
export PEER_PORT=$((port + 1)) PEER=sip:bob@127.0.0.1:$((port + 1))

sipp -sf "$sipp_dir/account_registrar.xml" -i 127.0.0.1 -p "$registrar_port" -nostdin \
  -m 1 -timeout 60 -timeout_error >"$work/registrar.out" 2>&1 &
registrar_pid=$!
"$host" --lib "$library" "$scenarios/script_example.txt" >"$work/script.out" 2>"$work/script.err" &
script_pid=$!
for _ in $(seq 150); do
  grep -q '^wait RegAccountStatus' "$work/script.out" && break
  sleep 0.1
done
grep -q '^wait RegAccountStatus ok=1' "$work/script.out" ||
  { echo "the script did not register"; cat "$work/script.out" "$work/registrar.out"; exit 1; }

status=0
"$host" --lib "$library" "$scenarios/script_example_peer.txt" >"$work/peer.out" 2>"$work/peer.err" || status=$?
wait "$script_pid" || status=$?
script_pid=
wait "$registrar_pid" || { echo "the registrar saw no unregistration"; tail -5 "$work/registrar.out"; status=1; }
registrar_pid=
sed 's/^/script: /' "$work/script.out"
sed 's/^/peer: /' "$work/peer.out"

must() { grep -q "$2" "$work/$1.out" || { echo "$1 lacks: $2"; status=1; }; }
must script '^func InitEnv ok=1'
must script '^wait RegAccountStatus ok=1 data="200|[0-9]*; Account ID=2"'
must script '^wait IncomingCall ok=1 data="0; Call_info=<sip:bob@127.0.0.1>"'
must script '^wait MSGIsSentOK ok=1 data="<~From=sip:alice@127.0.0.1~To=sip:bob@127.0.0.1:[0-9]*>20261230120000|Hello from the script"'
must script '^wait MSGIsReceived ok=1 data="20261230120000/[0-9]\{14\}|sip:bob@127.0.0.1"'
must script '^wait MSGIsRead ok=1 data="20261230120000/[0-9]\{14\}|sip:bob@127.0.0.1"'
must script '^wait IncomingMSG ok=1 data="<[0-9]\{14\}/[0-9]\{14\}|~From=sip:bob@127.0.0.1~To=sip:127.0.0.1>Hello from the peer"'
must script '^wait CallIsDisconnected ok=1 data="0; reason=200 (OK); duration=[0-9]*"'
must peer '^wait IncomingMSG ok=1 data="<20261230120000/[0-9]\{14\}|~From=sip:alice@127.0.0.1~To=sip:bob@127.0.0.1>Hello from the script"'
must peer '^wait CallIsDisconnected ok=1 data="0; reason=200 (Normal call clearing)'
for side in script peer; do
  must "$side" '^events lost=0$'
  must "$side" '^blocks live=0$'
  must "$side" '^done exit=0$'
  if grep -q '^error\|^lost' "$work/$side.out"; then echo "$side: error or lost record"; status=1; fi
done
[ "$status" -eq 0 ] || tail -n 40 "$work/script.err" "$work/peer.err"
exit "$status"
