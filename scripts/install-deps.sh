#!/usr/bin/env bash
# Installs the build and test dependencies and builds pjproject into a cache
# prefix outside the repository. Safe to run again: a finished build is reused.
# --fuzz builds a second prefix with clang, instrumented for the fuzz
# targets: sanitizers and libFuzzer's coverage hooks inside the stack too.
# --print-prefix prints the prefix (of that flavour) and does nothing else.
set -euo pipefail

SAY_PREFIX=install-deps
source "$(dirname "${BASH_SOURCE[0]}")/lib/deps-common.sh"
PJ_OPTIONS="epoll-ioq1024-log3-nullaudio-fpic-o2-telnetlo-v1"
PJ_FUZZ=0
PRINT_PREFIX=0
for arg in "$@"; do
  case "$arg" in
    --fuzz) PJ_FUZZ=1 ;;
    --print-prefix) PRINT_PREFIX=1 ;;
  esac
done
PJ_CC=gcc
PJ_CXX=g++
PJ_CFLAGS="-O2 -DNDEBUG -fPIC"
PJ_LDFLAGS=""
if [ "$PJ_FUZZ" = 1 ]; then
  PJ_OPTIONS="$PJ_OPTIONS-clang14-asan-ubsan-fuzz"
  PJ_CC=clang-14
  PJ_CXX=clang++-14
  PJ_CFLAGS="-O1 -g -DNDEBUG -fPIC -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize=vptr,function"
  PJ_LDFLAGS="-fsanitize=address,undefined"
fi
PJ_PREFIX="$CACHE_ROOT/pjproject-$PJ_VERSION-$PJ_OPTIONS-p$(patch_set_key)"

PACKAGES=(cmake pkg-config g++ make googletest libgtest-dev libgmock-dev
  libspeex-dev libspeexdsp-dev libgsm1-dev libsrtp2-dev libssl-dev
  libasound2-dev uuid-dev dpkg-dev patch sip-tester sox clang-14 libclang-rt-14-dev iproute2)

build_pjproject() {
  local tree=$1
  say "configuring pjproject $PJ_VERSION"
  (cd "$tree" && quietly "$tree/build.log" env CC="$PJ_CC" CXX="$PJ_CXX" CFLAGS="$PJ_CFLAGS" \
      CXXFLAGS="$PJ_CFLAGS" LDFLAGS="$PJ_LDFLAGS" ASAN_OPTIONS=detect_leaks=0 \
      ./configure --prefix="$PJ_PREFIX" --enable-epoll --disable-video \
      --with-external-speex --with-external-gsm --with-external-srtp \
      --disable-ilbc-codec --disable-g7221-codec --disable-opus --disable-libwebrtc \
      --disable-libwebrtc-aec3 --disable-libyuv --disable-ffmpeg --disable-sdl \
      --disable-v4l2 --disable-openh264 --disable-silk --disable-bcg729 \
      --disable-opencore-amr --disable-resample-dll)
  # Library directories only; pjsip-apps stays out of the build.
  sed -i 's/^DIRS = .*/DIRS = $(LIB_DIRS)/' "$tree/Makefile"
  say "building pjproject"
  quietly "$tree/build.log" make -C "$tree" dep
  quietly "$tree/build.log" env ASAN_OPTIONS=detect_leaks=0 make -C "$tree" -j"$(jobs_count)"
  say "installing pjproject into $PJ_PREFIX"
  quietly "$tree/build.log" make -C "$tree" install
}

main() {
  if [ "$PRINT_PREFIX" = 1 ]; then
    echo "$PJ_PREFIX"
    return
  fi
  install_packages "${PACKAGES[@]}"
  if [ -f "$PJ_PREFIX/.complete" ]; then
    say "pjproject $PJ_VERSION found in $PJ_PREFIX"
    return
  fi
  prepare_cache_root
  local work
  work=$(mktemp -d "$CACHE_ROOT/build.XXXXXX")
  local tree="$work/pjproject"
  prepare_pjproject_tree "$work" "$tree"
  rm -rf "$PJ_PREFIX"
  build_pjproject "$tree"
  touch "$PJ_PREFIX/.complete"
  rm -rf "$work"
  say "pjproject $PJ_VERSION ready in $PJ_PREFIX"
}

main "$@"
