#!/usr/bin/env bash
# The configured build's dependency prefix is the one of this checkout's SDL patch set, filled
# by the set-up, and CMake found SDL inside it.
# usage: deps_prefix_build_test.sh <source dir> <KELV_DEPS_PREFIX> <SDL3_DIR>
set -euo pipefail
src=$1 prefix=$2 sdl_dir=$3
source "$src/scripts/deps-prefix.sh"
stamp=$(kelv_sdl_stamp "$src")
fail() { echo "deps prefix: $*"; exit 1; }
[ "$(basename "$prefix")" = "prefix-$stamp" ] || fail "the build's prefix $prefix is not the one of $stamp"
[ -f "$prefix/.$stamp" ] || fail "$prefix holds no SDL built from this checkout's patches"
case $(realpath -m "$sdl_dir")/ in "$(realpath -m "$prefix")"/*) ;; *) fail "SDL was found in $sdl_dir, outside $prefix" ;; esac
echo "deps prefix: this build links the SDL of its patch set"
