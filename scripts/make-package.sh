#!/usr/bin/env bash
# Builds the add-in package the platform loads from a configuration: one ZIP
# with MANIFEST.XML at its root and the component's library for Windows x86,
# Windows x86-64 and Linux x86-64.
# Usage: scripts/make-package.sh [OUTPUT_ZIP]   (default build/package/fonaxis.zip)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
output=${1:-$root/build/package/fonaxis.zip}
case "$output" in /*) ;; *) output=$root/$output ;; esac

bash scripts/install-windows-deps.sh >/dev/null
for preset in windows-x86 windows-x64 package-linux; do
  echo "make-package: building $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j 6 --target fonaxis >/dev/null
done

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
# os arch built-file name-in-package
entries=("Windows i386 build/windows-x86/fonaxis.dll fonaxis_x86.dll"
  "Windows x86_64 build/windows-x64/fonaxis.dll fonaxis_x64.dll"
  "Linux x86_64 build/package-linux/libfonaxis.so libfonaxis_x86_64.so")
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo '<bundle xmlns="http://v8.1c.ru/8.2/addin/bundle">'
  for entry in "${entries[@]}"; do
    read -r os arch built name <<<"$entry"
    cp "$built" "$stage/$name"
    echo "  <component os=\"$os\" path=\"$name\" type=\"native\" arch=\"$arch\"/>"
  done
  echo '</bundle>'
} >"$stage/MANIFEST.XML"
strip --strip-debug "$stage/libfonaxis_x86_64.so"
mkdir -p "$(dirname "$output")"
rm -f "$output"
(cd "$stage" && zip -q -X "$output" MANIFEST.XML $(for e in "${entries[@]}"; do echo "${e##* }"; done))
echo "make-package: $output"
