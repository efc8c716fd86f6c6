#!/usr/bin/env bash
# "RegNewUser" from the stand-in under Wine against a registration page
# whose listener's queue is full, so that the connection request gets no
# answer: the call comes back with 8 at its deadline while the request is
# still unanswered. The service's host name resolves to 127.0.0.1 through a
# hosts file of this mount namespace (the runner starts it under
# unshare -n -m).
# Usage: reg_new_user_deadline_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR [SERVICE_HOST]
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4 service=${5:-fonaxis.example}
fresh_wine_prefix "$template"
printf '127.0.0.1 localhost %s\n' "$service" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
python3 "$source_dir/tests/windows/full_backlog.py" 80 "$work/ready" "$work/stop" "$work/state" &
background_pids="$!"
for _ in $(seq 100); do [ -e "$work/ready" ] && break; sleep 0.1; done
[ -e "$work/ready" ] || fail "no listener"
cat >"$work/scenario.txt" <<'SCENARIO'
func RegNewUser s:"john.smith" s:"pw" s:"john@example.com" -> code
SCENARIO
start=$SECONDS
run_stand_in "$host" "$library" "$work/scenario.txt"
echo "RegNewUser came back after about $((SECONDS - start)) s"
touch "$work/stop"
wait $background_pids || true
background_pids=
no_errors
grep -qx 'still full' "$work/state" || fail "the listener's queue was freed during the call"
grep -q '^func RegNewUser ok=1 vt=[0-9]* value=8$' "$work/host.out" ||
  { cat "$work/host.out"; tail -20 "$work/host.err"; fail "RegNewUser did not give 8"; }
expect_line 'done exit=0'
echo "reg-new-user-deadline: ok"
