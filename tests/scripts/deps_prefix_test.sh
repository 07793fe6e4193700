#!/usr/bin/env bash
# Two checkouts of different SDL patch sets (this one's, and one without its pipeline-cache
# patch, or with one more patch when it has none) run the set-up in turn on one scratch cache: each gets the prefix of its own stamp and
# neither spoils the other's. The builds of SDL and libchdr are stood in for by their stamps,
# so nothing is downloaded or compiled. usage: deps_prefix_test.sh <source dir>
set -euo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "deps prefix: $*"; exit 1; }

checkout() { # <name> <patches to leave out, a glob>
  mkdir -p "$tmp/$1/scripts" "$tmp/$1/third_party/patches"
  cp "$src/scripts/setup.sh" "$src/scripts/deps-prefix.sh" "$tmp/$1/scripts/"
  local p
  for p in "$src"/third_party/patches/sdl3-*.patch; do
    # shellcheck disable=SC2254
    case $(basename "$p") in $2) ;; *) cp "$p" "$tmp/$1/third_party/patches/" ;; esac
  done
}
checkout main '-'
checkout older '*pipeline-cache*'
# A checkout without that patch still differs from one with another patch set.
if [ "$(ls "$tmp/older/third_party/patches")" = "$(ls "$tmp/main/third_party/patches")" ]; then
  echo "another patch" >"$tmp/older/third_party/patches/sdl3-other.patch"
fi
export KELV_DEPS_CACHE="$tmp/cache"
source "$src/scripts/deps-prefix.sh"

stamp_main=$(kelv_sdl_stamp "$tmp/main")
stamp_older=$(kelv_sdl_stamp "$tmp/older")
[[ $stamp_main =~ ^sdl3-[0-9.]+-[0-9a-f]{12}$ ]] || fail "stamp '$stamp_main' is not sdl3-<version>-<12 hex digits>"
[ "$stamp_main" = "$(kelv_sdl_stamp "$src")" ] || fail "a copy of the patches has another stamp"
[ "$stamp_main" != "$stamp_older" ] || fail "both patch sets have the stamp $stamp_main"
prefix_main=$(kelv_deps_prefix "$tmp/main")
prefix_older=$(kelv_deps_prefix "$tmp/older")
[ "$prefix_main" = "$KELV_DEPS_CACHE/prefix-$stamp_main" ] || fail "the prefix $prefix_main is not keyed by $stamp_main"

fill() { # <prefix> <stamp> <what its SDL says>: a prefix as the set-up leaves it
  mkdir -p "$1/lib"
  touch "$1/.$2" "$1/.libchdr-$kelv_chdr_debian" "$1/.miniaudio-$kelv_miniaudio_version"
  echo "$3" >"$1/lib/libSDL3.so.0"
}
setup_of() { bash "$tmp/$1/scripts/setup.sh" 2>/dev/null | tail -n 1; }

fill "$prefix_main" "$stamp_main" main
fill "$prefix_older" "$stamp_older" older
for turn in main older main older; do
  [ "$(setup_of $turn)" = "$KELV_DEPS_CACHE/prefix-$(kelv_sdl_stamp "$tmp/$turn")" ] ||
    fail "the $turn checkout's set-up printed another prefix"
  kelv_deps_ready "$tmp/main" || fail "the main checkout's prefix lost a stamp after the $turn set-up"
  kelv_deps_ready "$tmp/older" || fail "the older checkout's prefix lost a stamp after the $turn set-up"
done
[ "$(cat "$prefix_main/lib/libSDL3.so.0")" = main ] || fail "the main checkout's SDL was replaced"
[ "$(cat "$prefix_older/lib/libSDL3.so.0")" = older ] || fail "the older checkout's SDL was replaced"

# The one shared prefix of earlier set-ups seeds a new cache's prefix when it holds the same
# SDL, and stays as it was.
rm -rf "$prefix_main" "$prefix_older"
fill "$KELV_DEPS_CACHE/prefix" "$stamp_main" shared
mkdir -p "$KELV_DEPS_CACHE/prefix/lib/pkgconfig"
echo "prefix=$KELV_DEPS_CACHE/prefix" >"$KELV_DEPS_CACHE/prefix/lib/pkgconfig/sdl3.pc"
[ "$(setup_of main)" = "$prefix_main" ] || fail "the set-up over a shared prefix printed another prefix"
[ "$(cat "$prefix_main/lib/libSDL3.so.0" 2>/dev/null)" = shared ] || fail "the shared prefix did not seed $prefix_main"
[ "$(cat "$prefix_main/lib/pkgconfig/sdl3.pc")" = "prefix=$prefix_main" ] || fail "the seeded sdl3.pc names another prefix"
[ -f "$KELV_DEPS_CACHE/prefix/.$stamp_main" ] || fail "the shared prefix lost its stamp"
[ "$(cat "$KELV_DEPS_CACHE/prefix/lib/pkgconfig/sdl3.pc")" = "prefix=$KELV_DEPS_CACHE/prefix" ] ||
  fail "the shared prefix's sdl3.pc was changed"
echo "deps prefix: each patch set keeps a prefix of its own"
