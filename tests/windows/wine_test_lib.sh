# Sourced by the Windows tests. Each test runs in a network namespace of its
# own (the runner starts it under unshare -n) with a Wine prefix of its own,
# made from the runner's template, and so a wineserver of its own.
set -euo pipefail

mkdir -p "${FONAXIS_TEST_TMP:-/tmp}"
work=$(mktemp -d "${FONAXIS_TEST_TMP:-/tmp}/fonaxis-test.XXXXXX")
cleanup() {
  local status=$?
  [ -n "${background_pids:-}" ] && kill $background_pids 2>/dev/null || true
  if [ -n "${WINEPREFIX:-}" ]; then wineserver -k 2>/dev/null || true; fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
background_pids=

ip link set lo up

# A prefix linked to the template's files (copied where links cannot be
# made); the registry files, which Wine rewrites, are real copies.
fresh_wine_prefix() {
  local template=$1
  export WINEPREFIX="$work/wineprefix"
  cp -al "$template" "$WINEPREFIX" 2>/dev/null || { rm -rf "$WINEPREFIX"; cp -a "$template" "$WINEPREFIX"; }
  local reg
  for reg in "$template"/*.reg; do
    cp --remove-destination "$reg" "$WINEPREFIX/$(basename "$reg")"
  done
  export WINEDEBUG=-all
  # No sound drivers: the stack falls back to its null device.
  export WINEDLLOVERRIDES="winealsa.drv,winepulse.drv=d;mscoree,mshtml="
}

fail() {
  echo "FAIL: $*"
  exit 1
}

# The stand-in under Wine with a scenario; its records, without the line
# ends' carriage returns, in $work/host.out.
host_command() {
  case "$1" in
    *.exe) echo wine ;;
    *) echo env ;;
  esac
}

run_stand_in() {
  local host=$1 library=$2 scenario=$3
  $(host_command "$host") "$host" ${STAND_IN_OPTIONS:-} --lib "$library" "$scenario" 2>"$work/host.err" | sed -u 's/\r$//' >"$work/host.out"
}

start_stand_in() {
  local host=$1 library=$2 scenario=$3
  ($(host_command "$host") "$host" ${STAND_IN_OPTIONS:-} --lib "$library" "$scenario" 2>"$work/host.err" | sed -u 's/\r$//' >"$work/host.out") &
  stand_in_pid=$!
  background_pids="$background_pids $stand_in_pid"
}

# Waits until the stand-in printed a line matching the pattern.
wait_for_line() {
  local pattern=$1 tries=${2:-300}
  local i
  for ((i = 0; i < tries; i++)); do
    grep -q -- "$pattern" "$work/host.out" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no line matching $pattern:"
  cat "$work/host.out"
  tail -20 "$work/host.err"
  return 1
}

expect_line() {
  grep -qx -- "$1" "$work/host.out" || {
    echo "missing record: $1"
    echo "--- records:"
    cat "$work/host.out"
    echo "--- standard error (tail):"
    tail -20 "$work/host.err"
    exit 1
  }
}

no_errors() {
  if grep -q '^error' "$work/host.out"; then
    grep '^error' "$work/host.out"
    fail "the stand-in reported errors"
  fi
}
