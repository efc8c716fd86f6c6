#!/usr/bin/env bash
# Installs the build and test dependencies and builds pjproject into a cache
# prefix outside the repository. Safe to run again: a finished build is reused.
set -euo pipefail

PJ_VERSION=2.12.1
RING_VERSION=20230206.0~ds2-1.1+deb12u1
PJ_TREE=daemon/contrib/tarballs-unpacked/pjproject-3b78ef1c48732d238ba284cdccb04dc6de79c54f.tar.gz
PJ_OPTIONS="epoll-ioq1024-log3-nullaudio-fpic-o2-telnetlo-v1"
CACHE_ROOT=${FONAXIS_CACHE:-/var/cache/fonaxis}
# --fuzz builds a second prefix with clang, instrumented for the fuzz
# targets: sanitizers and libFuzzer's coverage hooks inside the stack too.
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
# Our fixes to pjproject, applied in name order; their checksum is part of
# the cache key, so a changed or added patch builds a fresh prefix.
PJ_PATCH_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/pjproject-patches"
patch_set_key() {
  local files=("$PJ_PATCH_DIR"/*.patch)
  [ -e "${files[0]}" ] || { echo none; return; }
  cat "${files[@]}" | sha256sum | cut -c1-10
}
PJ_PREFIX="$CACHE_ROOT/pjproject-$PJ_VERSION-$PJ_OPTIONS-p$(patch_set_key)"

say() { echo "install-deps: $*"; }

# Runs a command with its output in a log, shown only when it fails.
quietly() {
  local log=$1
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log"
    say "failed: $*"
    exit 1
  fi
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

PACKAGES=(cmake pkg-config g++ make googletest libgtest-dev libgmock-dev
  libspeex-dev libspeexdsp-dev libgsm1-dev libsrtp2-dev libssl-dev
  libasound2-dev uuid-dev dpkg-dev patch sip-tester sox clang-14 libclang-rt-14-dev)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "Debian packages already installed"
    return
  fi
  say "installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# apt-get source with bookworm's deb-src enabled only for this call: a
# private source list and state directory, the machine's sources untouched.
fetch_pjproject_source() {
  local work=$1
  local apt_dir="$work/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat >"$apt_dir/sources.list" <<SRC
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
SRC
  local opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=/nonexistent"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root")
  say "fetching source package ring $RING_VERSION"
  apt-get "${opts[@]}" update -qq
  (cd "$work" && apt-get "${opts[@]}" source -qq "ring=$RING_VERSION" >/dev/null)
}

take_pjproject_tree() {
  local work=$1 dest=$2
  local src
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'ring-*' | head -n 1)
  [ -n "$src" ] || { say "unpacked ring source not found"; exit 1; }
  local tree
  tree=$(find "$src/$PJ_TREE" -maxdepth 2 -name configure -printf '%h\n' 2>/dev/null | head -n 1)
  [ -n "$tree" ] || { say "pjproject tree not found in $src"; exit 1; }
  mv "$tree" "$dest"
  # The stack's sample applications are neither built nor kept.
  rm -rf "$dest/pjsip-apps"
  rm -rf "$work"
}

write_config_site() {
  cat >"$1/pjlib/include/pj/config_site.h" <<'CFG'
#define PJMEDIA_HAS_VIDEO 0
#define PJMEDIA_AUDIO_DEV_HAS_NULL_AUDIO 1
#define PJ_IOQUEUE_MAX_HANDLES 1024
#define PJ_LOG_MAX_LEVEL 3
CFG
}

# The telnet front end has no login: make it listen on loopback only, and
# describe itself by that address.
patch_cli_telnet() {
  local file="$1/pjlib-util/src/pjlib-util/cli_telnet.c"
  grep -q 'pj_sockaddr_in_init(&addr, NULL, fe->cfg.port);' "$file" ||
    { say "telnet listener not found in $file"; exit 1; }
  sed -i 's|pj_sockaddr_in_init(&addr, NULL, fe->cfg.port);|{ pj_str_t loopback = pj_str("127.0.0.1"); pj_sockaddr_in_init(\&addr, \&loopback, fe->cfg.port); }|' "$file"
  grep -q 'status = pj_gethostip(pj_AF_INET(), &hostip);' "$file" ||
    { say "telnet description not found in $file"; exit 1; }
  sed -i 's|status = pj_gethostip(pj_AF_INET(), &hostip);|{ pj_str_t loopback = pj_str("127.0.0.1"); status = pj_sockaddr_init(pj_AF_INET(), \&hostip, \&loopback, 0); }|' "$file"
}

apply_pjproject_patches() {
  local tree=$1 patch_file
  for patch_file in "$PJ_PATCH_DIR"/*.patch; do
    [ -e "$patch_file" ] || continue
    say "applying $(basename "$patch_file")"
    patch -d "$tree" -p1 --forward --quiet <"$patch_file" ||
      { say "patch $(basename "$patch_file") does not apply"; exit 1; }
  done
}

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
  quietly "$tree/build.log" env ASAN_OPTIONS=detect_leaks=0 make -C "$tree" -j"$(nproc)"
  say "installing pjproject into $PJ_PREFIX"
  quietly "$tree/build.log" make -C "$tree" install
}

main() {
  if [ "$PRINT_PREFIX" = 1 ]; then
    echo "$PJ_PREFIX"
    return
  fi
  install_packages
  if [ -f "$PJ_PREFIX/.complete" ]; then
    say "pjproject $PJ_VERSION found in $PJ_PREFIX"
    return
  fi
  as_root mkdir -p "$CACHE_ROOT"
  local work
  work=$(mktemp -d "$CACHE_ROOT/build.XXXXXX")
  fetch_pjproject_source "$work/src"
  local tree="$work/pjproject"
  take_pjproject_tree "$work/src" "$tree"
  write_config_site "$tree"
  patch_cli_telnet "$tree"
  apply_pjproject_patches "$tree"
  rm -rf "$PJ_PREFIX"
  build_pjproject "$tree"
  touch "$PJ_PREFIX/.complete"
  rm -rf "$work"
  say "pjproject $PJ_VERSION ready in $PJ_PREFIX"
}

main "$@"
