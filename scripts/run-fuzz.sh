#!/usr/bin/env bash
# Builds the libFuzzer targets with clang against the instrumented pjproject
# and runs each for a bounded time under ASan+UBSan, all at once. Any crash,
# sanitizer report, hang or leak fails the stage; the inputs that caused it
# are kept in build/fuzz/artifacts.
# FONAXIS_FUZZ_SECONDS sets the time per target (default 60). The runs are
# seeded alike every time. dialog_offer holds a call with the component over
# loopback and sends what offers name (any address), so it runs in a network
# namespace of its own with only loopback up.
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${FONAXIS_FUZZ_SECONDS:-60}
TARGETS=(message_convention destination wav_header registration_reply sip_message dialog_offer)
# dialog_offer stops after this many inputs if its time has not run out.
DIALOG_RUNS=${FONAXIS_FUZZ_DIALOG_RUNS:-100000}
BUILD=build/fuzz
ARTIFACTS=$BUILD/artifacts
LOGS=$BUILD/logs

say() { echo "run-fuzz: $*"; }

# Runs the command in a new network namespace with loopback up.
loopback_only() {
  local user=()
  [ "$(id -u)" -eq 0 ] || user=(-r)
  unshare "${user[@]}" -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

bash scripts/install-deps.sh --fuzz
say "building the fuzz targets"
mkdir -p "$BUILD"
cmake --preset fuzz >"$BUILD/configure.log" 2>&1 || { tail -n 40 "$BUILD/configure.log"; exit 1; }
cmake --build --preset fuzz -j 6 >"$BUILD/build.log" 2>&1 || { tail -n 40 "$BUILD/build.log"; exit 1; }

rm -rf "$ARTIFACTS" "$LOGS"
mkdir -p "$ARTIFACTS" "$LOGS"
start=$(date +%s)
declare -A pids
for target in "${TARGETS[@]}"; do
  # New inputs go to a scratch folder; the seed corpus in the repo is only read.
  scratch=$(mktemp -d)
  wrapper=()
  limits=()
  if [ "$target" = dialog_offer ]; then
    wrapper=(loopback_only)
    # The stack's threads allocate between inputs, which would have every
    # input run twice for a leak check: leaks are checked at exit only. The
    # entropic schedule spends most of the time on the stack's many
    # features; the plain one runs about ten times more inputs.
    limits=(-runs="$DIALOG_RUNS" -detect_leaks=0 -entropic=0)
  fi
  (
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1 \
      UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1:suppressions=$PWD/tests/fuzz/ubsan.supp \
      "${wrapper[@]}" "$BUILD/tests/fuzz/${target}_fuzz" -seed=1 "${limits[@]}" \
      -max_total_time="$SECONDS_EACH" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$ARTIFACTS/$target-" \
      "$scratch" "tests/fuzz/corpus/$target" >"$LOGS/$target.log" 2>&1
    status=$?
    rm -rf "$scratch"
    exit $status
  ) &
  pids[$target]=$!
done

failed=()
for target in "${TARGETS[@]}"; do
  if wait "${pids[$target]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$LOGS/$target.log" | grep -o '[0-9]*$' || true)
    say "$target: nothing found in ${runs:-?} runs"
  else
    failed+=("$target")
    say "$target: FAILED, log follows"
    grep -v '^#' "$LOGS/$target.log" | tail -n 60
  fi
done
say "total $(($(date +%s) - start)) s for ${#TARGETS[@]} targets of ${SECONDS_EACH} s each"
if [ ${#failed[@]} -ne 0 ]; then
  say "failed: ${failed[*]}"
  exit 1
fi
