#!/usr/bin/env bash
# Installs what kelv needs to build and test, and builds the libraries this Debian
# release lacks (SDL3, libchdr, the dr_libs decoders) into a cached prefix of this checkout's
# SDL patch set (scripts/deps-prefix.sh), whose path it prints last.
# Safe to run again: every step is skipped when its result is already there. Runs for one
# cache wait for each other.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/scripts/deps-prefix.sh"
cache=$kelv_deps_cache
prefix=$(kelv_deps_prefix "$here")
sdl_stamp_name=$(kelv_sdl_stamp "$here")
mkdir -p "$cache"
exec 9>"$cache/.setup.lock"
flock 9
mkdir -p "$prefix"

sdl_version=$kelv_sdl_version
sdl_debian=3.2.10+ds-1
chdr_debian=$kelv_chdr_debian
miniaudio_version=$kelv_miniaudio_version

sudo_cmd=()
[ "$(id -u)" = 0 ] || sudo_cmd=(sudo)

packages=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev git python3 universal-ctags
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libzstd-dev libstb-dev libdeflate-dev libtomcrypt-dev
  glslang-tools spirv-tools spirv-cross
  mesa-vulkan-drivers libvulkan-dev libvulkan1 vulkan-tools vulkan-validationlayers
  xvfb xauth xorriso mame-tools zip unzip sox libsox-fmt-all ffmpeg python3-fonttools python3-shapely locales
  libjpeg-turbo-progs binutils-mipsel-linux-gnu assimp-utils gltfpack imagemagick iproute2 nftables
  libx11-dev libxcb1-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxfixes-dev
  libxkbcommon-dev libxtst-dev libasound2-dev libpulse-dev libudev-dev libdbus-1-dev
  libegl-dev libgl-dev libgles-dev libdrm-dev libgbm-dev
)
# clang with libFuzzer only for scripts/fuzz.sh, which sets KELV_SETUP_FUZZ.
[ "${KELV_SETUP_FUZZ:-}" != 1 ] || packages+=(clang libclang-rt-dev)

stamp="$cache/apt-$(printf '%s\n' "${packages[@]}" | sha256sum | cut -c1-16)"
if [ ! -f "$stamp" ]; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  touch "$stamp"
fi

# A private apt configuration for the newer suites: its own sources, lists and cache, so the
# machine's own apt setup is never touched. The archive address comes from the machine's sources.
papt="$cache/apt"
apt_opts=(-o "Dir::Etc::sourcelist=$papt/sources.list" -o "Dir::Etc::sourceparts=$papt/none"
          -o "Dir::State::lists=$papt/lists" -o "Dir::Cache=$papt/cache"
          -o "Debug::NoLocking=1" -o "APT::Sandbox::User=root" -o "Acquire::Check-Valid-Until=false")
private_apt_ready() { [ -f "$papt/ready" ]; }
prepare_private_apt() {
  private_apt_ready && return 0
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i !~ /security/) { print $i; exit } }' /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $0 !~ /security/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' /etc/apt/sources.list)
  fi
  [ -n "$uri" ] || { echo "setup: no Debian archive address in this machine's apt sources" >&2; exit 1; }
  mkdir -p "$papt/lists/partial" "$papt/cache/archives/partial" "$papt/none"
  local key=/usr/share/keyrings/debian-archive-keyring.gpg
  cat > "$papt/sources.list" <<SRC
deb-src [signed-by=$key] $uri trixie main
deb-src [signed-by=$key] $uri sid main
deb [signed-by=$key arch=amd64] $uri sid main
SRC
  apt-get "${apt_opts[@]}" update -qq
  touch "$papt/ready"
}

jobs=${KELV_JOBS:-$(nproc)}

# SDL3 from Debian's source package, with our backport of the 3.4 GPU renderer calls.
shopt -s nullglob
sdl_patches=("$here"/third_party/patches/sdl3-*.patch)
shopt -u nullglob
sdl_stamp="$prefix/.$sdl_stamp_name"
# The one shared prefix of earlier set-ups, when it holds this very SDL build, seeds this one:
# it is copied, never changed, as checkouts of older commits still build against it.
shared="$cache/prefix"
if [ ! -f "$sdl_stamp" ] && [ -f "$shared/.$sdl_stamp_name" ] && [ -z "$(ls -A "$prefix")" ]; then
  echo "setup: copying $shared into $prefix" >&2
  rm -rf "$prefix.copy"
  cp -a "$shared" "$prefix.copy"
  find "$prefix.copy" -maxdepth 1 -name '.sdl3-*' ! -name ".$sdl_stamp_name" -delete
  # pkg-config files name their prefix in full.
  for pc in "$prefix.copy"/lib/pkgconfig/*.pc; do
    [ ! -f "$pc" ] || sed -i "s|^prefix=$shared\$|prefix=$prefix|" "$pc"
  done
  rmdir "$prefix"
  mv "$prefix.copy" "$prefix"
fi
if [ ! -f "$sdl_stamp" ]; then
  prepare_private_apt
  work="$cache/src/$sdl_stamp_name"
  rm -rf "$work"; mkdir -p "$work"
  (cd "$work" && apt-get "${apt_opts[@]}" source -qq --download-only "libsdl3=$sdl_debian" >/dev/null &&
     dpkg-source --no-check -x libsdl3_*.dsc src >/dev/null)
  for p in "${sdl_patches[@]}"; do
    echo "setup: applying $(basename "$p")" >&2
    patch -d "$work/src" -p1 --forward --quiet < "$p"
  done
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF \
    -DSDL_X11=ON -DSDL_WAYLAND=OFF -DSDL_VULKAN=ON -DSDL_OFFSCREEN=ON -DSDL_DUMMYVIDEO=ON \
    -DSDL_ALSA=ON -DSDL_PULSEAUDIO=ON -DSDL_PIPEWIRE=OFF -DSDL_JACK=OFF -DSDL_SNDIO=OFF \
    -DSDL_KMSDRM=OFF -DSDL_RPATH=ON >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
  touch "$sdl_stamp"
fi

# libchdr from Debian's source package, against the system zlib and zstd.
chdr_stamp="$prefix/.libchdr-$chdr_debian"
if [ ! -f "$chdr_stamp" ]; then
  prepare_private_apt
  work="$cache/src/libchdr"
  rm -rf "$work"; mkdir -p "$work"
  (cd "$work" && apt-get "${apt_opts[@]}" source -qq --download-only "libchdr=$chdr_debian" >/dev/null &&
     dpkg-source --no-check -x libchdr_*.dsc src >/dev/null)
  cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DBUILD_SHARED_LIBS=OFF -DINSTALL_STATIC_LIBS=ON -DWITH_SYSTEM_ZLIB=ON -DWITH_SYSTEM_ZSTD=ON \
    -DBUILD_LTO=OFF >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  # The static-only install leaves the headers out.
  mkdir -p "$prefix/include/libchdr"
  cp "$work"/src/include/libchdr/*.h "$prefix/include/libchdr/"
  rm -rf "$work"
  touch "$chdr_stamp"
fi

# The dr_libs decoders, as shipped inside Debian's miniaudio header.
ma_stamp="$prefix/.miniaudio-$miniaudio_version"
if [ ! -f "$ma_stamp" ]; then
  prepare_private_apt
  work="$cache/src/miniaudio"
  rm -rf "$work"; mkdir -p "$work"
  (cd "$work" && apt-get "${apt_opts[@]}" download -qq "libminiaudio-dev" >/dev/null &&
     dpkg-deb -x libminiaudio-dev_*.deb root)
  hdr=$(find "$work/root" -name miniaudio.h | head -n 1)
  [ -n "$hdr" ] || { echo "setup: libminiaudio-dev has no miniaudio.h" >&2; exit 1; }
  mkdir -p "$prefix/include/miniaudio"
  cp "$hdr" "$prefix/include/miniaudio/miniaudio.h"
  rm -rf "$work"
  touch "$ma_stamp"
fi

echo "$prefix"
