#!/usr/bin/env bash
# The library defines exactly the three entry points among its dynamic symbols.
set -euo pipefail
symbols=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
expected="DestroyObject GetClassNames GetClassObject "
if [ "$symbols" != "$expected" ]; then
  echo "defined dynamic symbols: $symbols"
  exit 1
fi
