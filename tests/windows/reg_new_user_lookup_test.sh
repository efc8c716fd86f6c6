#!/usr/bin/env bash
# "RegNewUser" from the stand-in under Wine while the name server holds the
# lookup of the service's host name: the call comes back with 10 at its
# deadline, before the lookup is answered, and nothing is sent; the object's
# destruction then waits for the lookup, and the stand-in ends cleanly. The
# runner starts it under unshare -n -m, for a name server on 127.0.0.1.
# Usage: reg_new_user_lookup_test.sh HOST_EXE DLL WINE_TEMPLATE SOURCE_DIR [SERVICE_HOST]
source "$(dirname "$0")/wine_test_lib.sh"
host=$1 library=$2 template=$3 source_dir=$4 service=${5:-fonaxis.example}
fresh_wine_prefix "$template"
printf '127.0.0.1 localhost\n' >"$work/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:30 attempts:4\n' >"$work/resolv.conf"
printf 'hosts: files dns\n' >"$work/nsswitch.conf"
for file in hosts resolv.conf nsswitch.conf; do mount --bind "$work/$file" "/etc/$file"; done
python3 "$source_dir/tests/windows/dns_stub.py" "$service" "$work/dns-ready" "$work/release" "$work/held" &
background_pids="$!"
python3 "$source_dir/tests/windows/http_stub.py" 80 $'HTTP/1.0 200 OK\n\n5' "$work/request" \
  "$work/stub-ready" &
background_pids="$background_pids $!"
for _ in $(seq 100); do [ -e "$work/dns-ready" ] && [ -e "$work/stub-ready" ] && break; sleep 0.1; done
cat >"$work/scenario.txt" <<'SCENARIO'
func RegNewUser s:"john.smith" s:"pw" s:"john@example.com" -> code
SCENARIO
start_stand_in "$host" "$library" "$work/scenario.txt"
wait_for_line '^func RegNewUser' 400 || fail "RegNewUser did not come back while the lookup was held"
[ -s "$work/held" ] || fail "the name server got no query"
touch "$work/release"
wait "$stand_in_pid" || true
no_errors
grep -q '^func RegNewUser ok=1 vt=[0-9]* value=10$' "$work/host.out" ||
  { cat "$work/host.out"; fail "RegNewUser did not give 10"; }
[ ! -e "$work/request" ] || fail "a request was sent"
expect_line 'done exit=0'
echo "reg-new-user-lookup: ok"
