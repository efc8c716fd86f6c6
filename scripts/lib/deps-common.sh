# Shared by the dependency scripts: the cache, the pjproject source route
# and the steps both builds of the stack take. Sourced, not run.

PJ_VERSION=2.12.1
# The fork of pjproject that Debian's ring source package carries.
PJ_FORK_COMMIT=3b78ef1c48732d238ba284cdccb04dc6de79c54f
PJ_TREE=daemon/contrib/tarballs-unpacked/pjproject-$PJ_FORK_COMMIT.tar.gz
# Checksum of that tree as unpacked, pjsip-apps left out.
PJ_TREE_SHA256=914a15ed01aa210adc62cc404cddd3a69ebe8fa3ef815d382200e66df9aee425
CACHE_ROOT=${FONAXIS_CACHE:-/var/cache/fonaxis}
SCRIPTS_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Our fixes to pjproject, applied in name order; their checksum is part of
# the cache key, so a changed or added patch builds a fresh prefix.
PJ_PATCH_DIR="$SCRIPTS_DIR/pjproject-patches"

patch_set_key() {
  local files=("$PJ_PATCH_DIR"/*.patch)
  [ -e "${files[0]}" ] || { echo none; return; }
  cat "${files[@]}" | sha256sum | cut -c1-10
}

# Parallel jobs of a build: the machine's processors, at most six.
jobs_count() {
  local n
  n=$(nproc)
  [ "$n" -gt 6 ] && n=6
  echo "$n"
}

say() { echo "${SAY_PREFIX:-deps}: $*"; }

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
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    say "needs root for: $*; run as root or install sudo"
    exit 1
  fi
}

# Makes the cache root, owned by the user running the script, so that the
# builds inside it need no root.
prepare_cache_root() {
  if [ ! -d "$CACHE_ROOT" ]; then
    as_root mkdir -p "$CACHE_ROOT"
  fi
  if [ ! -w "$CACHE_ROOT" ]; then
    as_root chown "$(id -u):$(id -g)" "$CACHE_ROOT"
  fi
}

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    say "Debian packages already installed"
    return
  fi
  say "installing Debian packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# The machine's own Debian mirrors for bookworm, as "URI suite" lines, from
# both the one-line and the deb822 source formats.
bookworm_mirrors() {
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  local f
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk '
    function flush() {
      if (types ~ /deb/ && uris != "" && suites != "") {
        n = split(uris, u, " "); m = split(suites, s, " ")
        for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j]
      }
      types = ""; uris = ""; suites = ""
    }
    FNR == 1 { flush() }
    /^[[:space:]]*#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^deb(-src)?[[:space:]]/ {
      line = $0; sub(/\[[^]]*\]/, "", line); split(line, w, " ")
      print w[2], w[3]; next
    }
    /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0; next }
    /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0; next }
    /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0; next }
    END { flush() }
  ' "${files[@]}" | awk '$2 ~ /^bookworm(-updates|-security)?$/' | sort -u
}

# apt-get with a private source list and state directory (deb-src lines
# for the machine's bookworm mirrors), the machine's sources untouched.
private_apt() {
  local apt_dir=$1
  shift
  apt-get -o "Dir::Etc::SourceList=$apt_dir/sources.list" \
    -o "Dir::Etc::SourceParts=/nonexistent" \
    -o "Dir::State::Lists=$apt_dir/lists" \
    -o "Dir::Cache=$apt_dir/cache" \
    -o "Debug::NoLocking=1" \
    -o "APT::Sandbox::User=$(id -un)" "$@"
}

prepare_private_apt() {
  local apt_dir=$1
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  bookworm_mirrors | while read -r uri suite; do
    echo "deb-src $uri $suite main"
  done >"$apt_dir/sources.list"
  if [ ! -s "$apt_dir/sources.list" ]; then
    say "no Debian bookworm mirror found in /etc/apt/sources.list or /etc/apt/sources.list.d"
    exit 1
  fi
  private_apt "$apt_dir" update -qq
}

# Fetches the current bookworm revision of each named source package into
# the work directory.
fetch_sources() {
  local work=$1
  shift
  mkdir -p "$work"
  prepare_private_apt "$work/apt"
  say "fetching source packages: $*"
  (cd "$work" && private_apt "$work/apt" source -qq --only-source "$@" >/dev/null)
}

tree_checksum() {
  (cd "$1" && find . -type f ! -path './pjsip-apps/*' -print0 | LC_ALL=C sort -z |
    xargs -0 sha256sum) | sha256sum | cut -d' ' -f1
}

# Moves the pjproject tree out of the unpacked ring source, after checking
# that it is the fork and content expected.
take_pjproject_tree() {
  local work=$1 dest=$2
  local src
  src=$(find "$work" -maxdepth 1 -mindepth 1 -type d -name 'ring-*' | head -n 1)
  [ -n "$src" ] || { say "unpacked ring source not found"; exit 1; }
  if [ ! -d "$src/$PJ_TREE" ]; then
    say "ring source $(basename "$src") has no pjproject-$PJ_FORK_COMMIT tree:"
    say "expected $PJ_TREE; found: $(ls "$src/daemon/contrib/tarballs-unpacked" 2>/dev/null | grep pjproject | tr '\n' ' ')"
    exit 1
  fi
  local tree
  tree=$(find "$src/$PJ_TREE" -maxdepth 2 -name configure -printf '%h\n' 2>/dev/null | head -n 1)
  [ -n "$tree" ] || { say "pjproject tree not found in $src"; exit 1; }
  local sum
  sum=$(tree_checksum "$tree")
  if [ "$sum" != "$PJ_TREE_SHA256" ]; then
    say "pjproject tree in $(basename "$src") is not the expected one:"
    say "checksum $sum, expected $PJ_TREE_SHA256"
    exit 1
  fi
  mv "$tree" "$dest"
  # The stack's sample applications are neither built nor kept.
  rm -rf "$dest/pjsip-apps"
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

# Fetches ring and prepares the pjproject tree the way every build uses it.
prepare_pjproject_tree() {
  local work=$1 tree=$2
  fetch_sources "$work/src" ring
  take_pjproject_tree "$work/src" "$tree"
  rm -rf "$work/src"
  write_config_site "$tree"
  patch_cli_telnet "$tree"
  apply_pjproject_patches "$tree"
}
