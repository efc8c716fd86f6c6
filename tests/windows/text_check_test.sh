#!/usr/bin/env bash
# Runs the text conversion check program under Wine.
# Usage: text_check_test.sh TEXT_CHECK_EXE WINE_TEMPLATE
source "$(dirname "$0")/wine_test_lib.sh"
check=$1 template=$2
fresh_wine_prefix "$template"
wine "$check" 2>"$work/check.err" | sed -u 's/\r$//' | tee "$work/check.out"
grep -qx 'text-check: ok' "$work/check.out" || { tail -20 "$work/check.err"; fail "text check"; }
