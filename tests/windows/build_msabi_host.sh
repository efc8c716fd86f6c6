#!/usr/bin/env bash
# Builds msabi_host.exe for one architecture with clang's Microsoft target
# and lld-link, importing from KERNEL32 only.
# Usage: build_msabi_host.sh x86|x64 OUTPUT_DIR
set -euo pipefail
arch=$1 out=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
case "$arch" in
  x86) target=i686-pc-windows-msvc machine=i386 lld_machine=x86 decorate=1 ;;
  x64) target=x86_64-pc-windows-msvc machine=i386:x86-64 lld_machine=x64 decorate=0 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
# name and the size of its arguments on x86 (stdcall decoration)
imports=("GetStdHandle 4" "WriteFile 20" "ExitProcess 4" "LoadLibraryW 4" "GetProcAddress 8"
  "GetProcessHeap 0" "HeapAlloc 12" "HeapFree 12" "Sleep 4" "GetEnvironmentVariableW 12")
{
  echo "LIBRARY KERNEL32.dll"
  echo "EXPORTS"
  for entry in "${imports[@]}"; do
    set -- $entry
    if [ "$decorate" = 1 ]; then echo "  $1@$2"; else echo "  $1"; fi
  done
} >"$out/kernel32.def"
dlltool_args=(-m "$machine" -d "$out/kernel32.def" -l "$out/kernel32.lib")
[ "$decorate" = 1 ] && dlltool_args+=(-k)
llvm-dlltool "${dlltool_args[@]}"
clang --target="$target" -std=c++17 -O2 -Wall -Wextra -ffreestanding -fno-builtin \
  -fno-exceptions -fno-rtti -fno-stack-protector -mno-stack-arg-probe \
  -c "$here/msabi_host.cpp" -o "$out/msabi_host.obj"
lld-link /nologo /nodefaultlib /entry:start /subsystem:console "/machine:$lld_machine" \
  "/out:$out/msabi_host.exe" "$out/msabi_host.obj" "$out/kernel32.lib"
