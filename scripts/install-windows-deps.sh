#!/usr/bin/env bash
# Installs what the Windows builds need (the MinGW cross compilers, Wine,
# clang and lld) and cross-builds the codec libraries and pjproject for
# 32- and 64-bit Windows into cache prefixes outside the repository; also the
# codecs as position-independent static libraries for the package's Linux
# library (Debian's own static ones are not). Safe to run again: finished
# builds are reused.
#   --print-prefix TRIPLET   the pjproject prefix of one triplet
#   --print-codecs TRIPLET   the codec prefix of one triplet
set -euo pipefail

SAY_PREFIX=install-windows-deps
source "$(dirname "${BASH_SOURCE[0]}")/lib/deps-common.sh"

TRIPLETS=(i686-w64-mingw32 x86_64-w64-mingw32)
SPEEX_VERSION=1.2.1
SPEEXDSP_VERSION=1.2.1
GSM_VERSION=1.0.22
CODEC_OPTIONS="static-o2-v1"
PJ_OPTIONS="wmme-ioq1024-log3-nullaudio-notls-o2-telnetlo-v1"

PACKAGES=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine32:i386 wine64 clang lld zip make patch binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 unzip xxd python3 iproute2 sip-tester)

codec_prefix() {
  echo "$CACHE_ROOT/codecs-$1-speex$SPEEX_VERSION-speexdsp$SPEEXDSP_VERSION-gsm$GSM_VERSION-$CODEC_OPTIONS"
}

pj_prefix() {
  echo "$CACHE_ROOT/pjproject-$PJ_VERSION-$1-$PJ_OPTIONS-p$(patch_set_key)"
}

enable_i386() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    say "adding the i386 architecture (for wine32)"
    as_root dpkg --add-architecture i386
    as_root apt-get update -qq
  fi
}

# Source directory of a fetched package, checked against the version wanted.
source_dir() {
  local work=$1 name=$2 version=$3
  local dir="$work/$name-$version"
  if [ ! -d "$dir" ]; then
    say "source package $name is not version $version: found $(cd "$work" && ls -d "$name"-* 2>/dev/null | tr '\n' ' ')"
    exit 1
  fi
  echo "$dir"
}

# Compiler and archiver of a triplet; the build machine's own for Linux.
tool() {
  local triplet=$1 name=$2
  case "$triplet:$name" in
    *linux-gnu:gcc) echo gcc ;;
    *linux-gnu:*) echo "$name" ;;
    *:gcc) echo "$triplet-gcc-posix" ;;
    *) echo "$triplet-$name" ;;
  esac
}

codec_cflags() {
  case "$1" in
    *linux-gnu) echo "-O2 -DNDEBUG -fPIC" ;;
    *) echo "-O2 -DNDEBUG" ;;
  esac
}

build_autotools_static() {
  local dir=$1 triplet=$2 prefix=$3
  shift 3
  (cd "$dir" && quietly "$dir/build.log" env CFLAGS="$(codec_cflags "$triplet")" \
      ./configure --host="$triplet" --prefix="$prefix" --enable-static --disable-shared "$@")
  quietly "$dir/build.log" make -C "$dir" -j"$(jobs_count)"
  quietly "$dir/build.log" make -C "$dir" install
}

# libgsm has a plain Makefile for the build machine: compile the library's
# sources directly. The headers go where pjproject looks (gsm/gsm.h).
build_gsm() {
  local dir=$1 triplet=$2 prefix=$3
  local objects=() file
  mkdir -p "$dir/obj-$triplet" "$prefix/lib" "$prefix/include/gsm"
  for file in add code debug decode long_term lpc preprocess rpe gsm_destroy gsm_decode \
      gsm_encode gsm_explode gsm_implode gsm_create gsm_print gsm_option short_term table; do
    quietly "$dir/build.log" "$(tool "$triplet" gcc)" $(codec_cflags "$triplet") -DSASR -DWAV49 \
      -DNeedFunctionPrototypes=1 -I"$dir/inc" -c "$dir/src/$file.c" -o "$dir/obj-$triplet/$file.o"
    objects+=("$dir/obj-$triplet/$file.o")
  done
  rm -f "$prefix/lib/libgsm.a"
  quietly "$dir/build.log" "$(tool "$triplet" ar)" rcs "$prefix/lib/libgsm.a" "${objects[@]}"
  cp "$dir/inc/gsm.h" "$prefix/include/gsm/gsm.h"
  cp "$dir/inc/gsm.h" "$prefix/include/gsm.h"
}

build_codecs() {
  local triplet=$1 prefix
  prefix=$(codec_prefix "$triplet")
  if [ -f "$prefix/.complete" ]; then
    say "codecs for $triplet found in $prefix"
    return
  fi
  local work
  work=$(mktemp -d "$CACHE_ROOT/build.XXXXXX")
  fetch_sources "$work" speex speexdsp libgsm
  rm -rf "$prefix"
  say "building speex, speexdsp and libgsm for $triplet"
  local common=(CC="$(tool "$triplet" gcc)" AR="$(tool "$triplet" ar)" RANLIB="$(tool "$triplet" ranlib)")
  build_autotools_static "$(source_dir "$work" speex "$SPEEX_VERSION")" "$triplet" "$prefix" \
    "${common[@]}" --disable-binaries
  build_autotools_static "$(source_dir "$work" speexdsp "$SPEEXDSP_VERSION")" "$triplet" "$prefix" \
    "${common[@]}" --disable-examples
  build_gsm "$(source_dir "$work" libgsm "$GSM_VERSION")" "$triplet" "$prefix"
  touch "$prefix/.complete"
  rm -rf "$work"
}

# The prepared pjproject tree, fetched once for both triplets.
prepared_tree_work=""
copy_prepared_tree() {
  if [ -z "$prepared_tree_work" ]; then
    prepared_tree_work=$(mktemp -d "$CACHE_ROOT/build.XXXXXX")
    prepare_pjproject_tree "$prepared_tree_work" "$prepared_tree_work/pjproject"
  fi
  cp -a "$prepared_tree_work/pjproject" "$1"
}

# The same stack as on Linux, with the Windows sound device beside the null
# one, the bundled SRTP and no TLS (Debian has no MinGW OpenSSL).
build_pjproject() {
  local triplet=$1 prefix codecs
  prefix=$(pj_prefix "$triplet")
  codecs=$(codec_prefix "$triplet")
  if [ -f "$prefix/.complete" ]; then
    say "pjproject $PJ_VERSION for $triplet found in $prefix"
    return
  fi
  local work
  work=$(mktemp -d "$CACHE_ROOT/build.XXXXXX")
  local tree="$work/pjproject"
  copy_prepared_tree "$tree"
  rm -rf "$prefix"
  say "configuring pjproject $PJ_VERSION for $triplet"
  (cd "$tree" && quietly "$tree/build.log" env \
      CC="$triplet-gcc-posix" CXX="$triplet-g++-posix" AR="$triplet-ar" RANLIB="$triplet-ranlib" \
      CFLAGS="-O2 -DNDEBUG -I$codecs/include" CXXFLAGS="-O2 -DNDEBUG -I$codecs/include" \
      LDFLAGS="-L$codecs/lib" \
      ./configure --host="$triplet" --prefix="$prefix" --disable-video --disable-ssl \
      --with-external-speex --with-external-gsm \
      --disable-ilbc-codec --disable-g7221-codec --disable-opus --disable-libwebrtc \
      --disable-libwebrtc-aec3 --disable-libyuv --disable-ffmpeg --disable-sdl \
      --disable-v4l2 --disable-openh264 --disable-silk --disable-bcg729 \
      --disable-opencore-amr --disable-resample-dll)
  sed -i 's/^DIRS = .*/DIRS = $(LIB_DIRS)/' "$tree/Makefile"
  say "building pjproject for $triplet"
  quietly "$tree/build.log" make -C "$tree" dep
  quietly "$tree/build.log" make -C "$tree" -j"$(jobs_count)"
  quietly "$tree/build.log" make -C "$tree" install
  touch "$prefix/.complete"
  rm -rf "$work"
  say "pjproject $PJ_VERSION for $triplet ready in $prefix"
}

main() {
  case "${1:-}" in
    --print-prefix) pj_prefix "$2"; return ;;
    --print-codecs) codec_prefix "$2"; return ;;
  esac
  enable_i386
  install_packages "${PACKAGES[@]}"
  prepare_cache_root
  local triplet
  for triplet in "${TRIPLETS[@]}"; do
    build_codecs "$triplet"
    build_pjproject "$triplet"
  done
  build_codecs x86_64-linux-gnu
  [ -z "$prepared_tree_work" ] || rm -rf "$prepared_tree_work"
}

main "$@"
