#!/usr/bin/env bash
# Builds the 32- and 64-bit DLLs, the stand-in for Windows, the host built
# with the Microsoft ABI and the add-in package, then runs the Windows tests
# under Wine and checks the package. Each test
# runs in a network namespace of its own (loopback only) with a Wine prefix
# and wineserver of its own. Logs: build/windows-tests/NAME.log.
# Usage: scripts/run-windows-tests.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
parallel=4
[ "${1:-}" = "-j" ] && parallel=$2

bash scripts/install-windows-deps.sh

declare -A triplet=([x86]=i686-w64-mingw32 [x64]=x86_64-w64-mingw32)
for arch in x86 x64; do
  echo "run-windows-tests: building windows-$arch"
  cmake --preset "windows-$arch" >/dev/null
  cmake --build --preset "windows-$arch" -j 6 >/dev/null
  bash tests/windows/build_msabi_host.sh "$arch" "build/windows-$arch/msabi"
done

bash scripts/make-package.sh >/dev/null
cmake --build --preset package-linux -j 6 --target fonaxis-host >/dev/null
package=$root/build/package/fonaxis.zip
unpacked=$root/build/package/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q "$package")

# One booted prefix, which every test links from (a 64-bit prefix runs both
# architectures). Booted again when Wine changes.
template=$root/build/wine-template
stamp="$(wine --version 2>/dev/null)"
if [ ! -f "$template/.fonaxis-ready" ] || [ "$(cat "$template/.fonaxis-ready")" != "$stamp" ]; then
  echo "run-windows-tests: booting a Wine prefix"
  rm -rf "$template"
  unshare -n env WINEPREFIX="$template" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    bash -c 'wineboot -i >/dev/null 2>&1; wineserver -w'
  echo "$stamp" >"$template/.fonaxis-ready"
fi

logs=$root/build/windows-tests
rm -rf "$logs"
mkdir -p "$logs"
tests=()
for arch in x86 x64; do
  dir=$root/build/windows-$arch
  dll=$dir/fonaxis.dll
  stand_in=$dir/tools/fonaxis-host/fonaxis-host.exe
  tests+=("exports-$arch|none|tests/windows/exports_imports_test.sh $dll ${triplet[$arch]}")
  for t in properties call message text files; do
    tests+=("$t-$arch|-n|tests/windows/${t}_test.sh $stand_in $dll $template $root")
  done
  tests+=("reg-new-user-$arch|-n -m|tests/windows/reg_new_user_test.sh $stand_in $dll $template $root")
  for t in deadline lookup; do
    tests+=("reg-new-user-$t-$arch|-n -m|tests/windows/reg_new_user_${t}_test.sh $stand_in $dll $template $root")
  done
  tests+=("text-check-$arch|-n|tests/windows/text_check_test.sh $dir/tests/windows/text_check.exe $template")
  for offer in no-connection other-line-without-connection; do
    tests+=("in-call-$offer-$arch|-n|tests/windows/in_call_offer_test.sh $stand_in $dll $template $root $offer")
  done
  tests+=("msabi-host-$arch|-n|tests/windows/msabi_host_test.sh $dir/msabi/msabi_host.exe $dll $template $root")
done

tests+=("package|none|tests/windows/package_test.py $package")
# The package's Linux library, loaded by the Linux stand-in.
tests+=("package-linux-properties|-n|tests/windows/properties_test.sh $root/build/package-linux/tools/fonaxis-host/fonaxis-host $unpacked/libfonaxis_x86_64.so $template $root")

run_one() {
  local name=${1%%|*} rest=${1#*|}
  local flags=${rest%%|*} command=${rest#*|}
  local start=$SECONDS status=0
  if [ "$flags" = none ]; then
    timeout 120 $command >"$logs/$name.log" 2>&1 || status=$?
  else
    timeout 120 unshare $flags bash $command >"$logs/$name.log" 2>&1 || status=$?
  fi
  if [ "$status" -eq 0 ]; then
    echo "passed $name ($((SECONDS - start)) s)"
  else
    echo "FAILED $name ($((SECONDS - start)) s), see $logs/$name.log"
  fi
}
export -f run_one
# Beside the prefix template, so that the tests' prefixes can link to it.
export logs FONAXIS_TEST_TMP=$logs/tmp

start=$SECONDS
printf '%s\n' "${tests[@]}" | xargs -d '\n' -P "$parallel" -I{} bash -c 'run_one "$1"' _ {} |
  tee "$logs/summary.txt"
failed=$(grep -c '^FAILED' "$logs/summary.txt" || true)
echo "run-windows-tests: ${#tests[@]} tests, $failed failed, $((SECONDS - start)) s"
[ "$failed" -eq 0 ]
