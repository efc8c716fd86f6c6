#!/usr/bin/env bash
# 500 MESSAGEs from sipp arrive while the scenario is busy in a sleep: the
# stand-in's platform queue holds them all, so 500 IncomingMSG are taken
# afterwards and none is lost.
# Usage: message_burst_test.sh FONAXIS_HOST LIBRARY SIPP_DIR
set -euo pipefail
host=$1 library=$2 sipp_dir=$3
count=500
work=$(mktemp -d)
trap 'kill "${host_pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT

port_taken() { ss -Hlnu "sport = :$1" | grep -q . || ss -Hlnt "sport = :$1" | grep -q .; }
port=$((20000 + ($$ * 13) % 20000))
while port_taken "$port" || port_taken "$((port + 1))"; do port=$((port + 2)); done

{
  echo "set Local_port i:$port"
  echo "func InitEnv"
  echo "echo ready"
  echo "sleep 8000"
  for _ in $(seq "$count"); do echo "wait IncomingMSG 20000"; done
  echo "proc DestroyEnv"
} >"$work/scenario.txt"

"$host" --lib "$library" --quiet-events "$work/scenario.txt" >"$work/host.out" 2>"$work/host.err" &
host_pid=$!
for _ in $(seq 100); do
  grep -q '^echo ready$' "$work/host.out" && break
  sleep 0.1
done
grep -q '^echo ready$' "$work/host.out" || { echo "stand-in did not start"; cat "$work/host.out"; exit 1; }

sipp -sf "$sipp_dir/message_sends_one.xml" -i 127.0.0.1 -p "$((port + 1))" -nostdin \
  -m "$count" -r 250 -l 50 -key from "<sip:bob@127.0.0.1>" -key to "<sip:fonaxis@127.0.0.1>" \
  -key content_type text/plain -key body $'\x0e20261227120000|burst' \
  "127.0.0.1:$port" >"$work/sipp.out" 2>&1 || { echo "sipp failed"; tail -20 "$work/sipp.out"; exit 1; }

wait "$host_pid" || true
host_pid=
taken=$(grep -c '^wait IncomingMSG ok=1' "$work/host.out" || true)
echo "taken=$taken of $count"
grep '^event-buffer\|^events lost\|^done' "$work/host.out"
if grep -q '^error' "$work/host.out"; then grep '^error' "$work/host.out" | head; exit 1; fi
[ "$taken" -eq "$count" ] && grep -q '^events lost=0$' "$work/host.out" &&
  grep -q '^done exit=0$' "$work/host.out"
