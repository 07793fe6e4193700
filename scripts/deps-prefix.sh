# Sourced by scripts/setup.sh and the build scripts: where a checkout's dependencies live.
# SDL is built with the checkout's own patches (third_party/patches/sdl3-*.patch), so each patch
# set has a prefix of its own in the cache, named by its stamp: checkouts of different commits
# never replace the SDL that another one's build links at run time.
kelv_deps_cache=${KELV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelv-deps}
kelv_sdl_version=3.2.10
kelv_chdr_debian=0.3.0+dfsg-1
kelv_miniaudio_version=0.11.25

# kelv_sdl_stamp <checkout>: "sdl3-<version>-" and 12 hex digits of the checkout's patch set.
kelv_sdl_stamp() {
  local patches=() p
  for p in "$1"/third_party/patches/sdl3-*.patch; do [ -f "$p" ] && patches+=("$p"); done
  echo "sdl3-$kelv_sdl_version-$( { echo; [ ${#patches[@]} -eq 0 ] || cat "${patches[@]}"; } | sha256sum | cut -c1-12)"
}

# kelv_deps_prefix <checkout>: the prefix that holds SDL, libchdr and the dr_libs header for it.
kelv_deps_prefix() { echo "$kelv_deps_cache/prefix-$(kelv_sdl_stamp "$1")"; }

# kelv_deps_ready <checkout>: whether scripts/setup.sh has filled that prefix.
kelv_deps_ready() {
  local prefix
  prefix=$(kelv_deps_prefix "$1")
  [ -f "$prefix/.$(kelv_sdl_stamp "$1")" ] && [ -f "$prefix/.libchdr-$kelv_chdr_debian" ] &&
    [ -f "$prefix/.miniaudio-$kelv_miniaudio_version" ]
}
