#!/usr/bin/env bash
# "RegNewUser" from the stand-in under Wine against a registration page on
# loopback: the service's host name resolves to 127.0.0.1 through a hosts
# file of this mount namespace (the runner starts it under unshare -n -m).
# Usage: reg_new_user_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR [SERVICE_HOST]
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4 service=${5:-fonaxis.example}
fresh_wine_prefix "$template"
printf '127.0.0.1 localhost %s\n' "$service" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
python3 "$source_dir/tests/windows/http_stub.py" 80 $'HTTP/1.0 200 OK\nContent-Type: text/plain\n\n5' \
  "$work/request" "$work/stub-ready" &
stub_pid=$!
background_pids="$stub_pid"
for _ in $(seq 100); do [ -e "$work/stub-ready" ] && break; sleep 0.1; done
cat >"$work/scenario.txt" <<'SCENARIO'
func RegNewUser s:"john.smith" s:"pw" s:"john@example.com" -> code
SCENARIO
run_stand_in "$host" "$library" "$work/scenario.txt"
wait "$stub_pid" || fail "the registration page got no request"
background_pids=
no_errors
grep -q '^func RegNewUser ok=1 vt=[0-9]* value=5$' "$work/host.out" ||
  { cat "$work/host.out"; tail -20 "$work/host.err"; fail "RegNewUser did not answer the page's last digit"; }
# The password's bytes arrive complemented: "pw" is 0x8F 0x88.
want="GET http://$service/reg.php?name=john.smith&email=john%40example.com&password=%8F%88 HTTP/1.0"
head -n 1 "$work/request" | grep -qxF "$want" ||
  { echo "request:"; cat -A "$work/request"; fail "unexpected request line"; }
grep -qx "Host: $service" "$work/request" || { cat -A "$work/request"; fail "no Host line"; }
expect_line 'done exit=0'
echo "reg-new-user: ok"
