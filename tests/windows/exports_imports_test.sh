#!/usr/bin/env bash
# fonaxis.dll exports exactly the three entry points, by their plain names,
# and imports only Windows' own DLLs.
# Usage: exports_imports_test.sh DLL TRIPLET
set -euo pipefail
library=$1 triplet=$2
dump=$("$triplet-objdump" -p "$library")
exports=$(echo "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^\s*\[\s*[0-9]*\]\s*\(\S*\)$/\1/p' | sort | tr '\n' ' ')
[ "$exports" = "DestroyObject GetClassNames GetClassObject " ] ||
  { echo "FAIL: exports are: $exports"; exit 1; }
system_dlls=" kernel32.dll msvcrt.dll ws2_32.dll wsock32.dll advapi32.dll winmm.dll ole32.dll iphlpapi.dll user32.dll shell32.dll bcrypt.dll crypt32.dll secur32.dll "
imports=$(echo "$dump" | sed -n 's/^\s*DLL Name: \(.*\)$/\1/p' | tr 'A-Z' 'a-z')
for dll in $imports; do
  case "$system_dlls" in
    *" $dll "*) ;;
    *) echo "FAIL: imports $dll, not a Windows system DLL"; exit 1 ;;
  esac
done
echo "exports: $exports"
echo "imports: $(echo $imports)"
echo "exports-imports: ok"
