#!/usr/bin/env bash
# The README's script example and its stand-in scenario name the same
# component methods in the same order, and every event the example handles
# is one the scenario waits for.
# Usage: script_example_names_test.sh README SCENARIO
set -euo pipefail
readme=$1 scenario=$2
example=$(awk '/^## A script example/{on=1} on&&/^```/{n++; next} on&&n==1{print} n>=2{exit}' "$readme")
[ -n "$example" ] || { echo "no example in $readme"; exit 1; }
status=0

calls=$(grep -o 'Phone\.[A-Za-z_]*' <<<"$example" | sed 's/^Phone\.//' | grep -v '^Local_port$' | uniq)
steps=$(grep -oE '^(func|proc) [^ ]+' "$scenario" | cut -d' ' -f2 | uniq)
if [ "$calls" != "$steps" ]; then
  echo "example calls:"; echo "$calls"; echo "scenario calls:"; echo "$steps"; status=1
fi
grep -q 'Phone\.Local_port = 5060;' <<<"$example" && grep -q '^set Local_port i:5060$' "$scenario" ||
  { echo "the example and the scenario do not both take port 5060"; status=1; }

for event in $(grep -oE 'Event = "[A-Za-z]+"' <<<"$example" | cut -d'"' -f2 | sort -u); do
  grep -q "^wait $event " "$scenario" || { echo "the scenario never waits for $event"; status=1; }
done
exit "$status"
