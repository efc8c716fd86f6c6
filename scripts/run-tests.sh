#!/usr/bin/env bash
# Builds the normal and the sanitizer configurations and runs the tests.
# Usage: scripts/run-tests.sh [preset...]   (default: default asan tsan)
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
jobs=$(nproc)
# The tests run real peers and timers on loopback: a busy machine can take a
# port between its check and its use, so a failing test gets one more try.
test_jobs=$(( jobs < 8 ? jobs : 8 ))

for preset in "${presets[@]}"; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" -DFONAXIS_BUILD_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: test"
  ctest --preset "$preset" -j "$test_jobs" --timeout 240 --repeat until-pass:2
done
