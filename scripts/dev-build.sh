#!/usr/bin/env bash
# For working on one part of the tree: configures a private test build folder (sanitizers on)
# and builds only the named targets.  scripts/dev-build.sh <folder name> <target>...
set -euo pipefail
prefix=${KELV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelv-deps}/prefix
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
name=$1; shift
build="$here/build/$name"
configure "$build" "${test_options[@]}" -DKELV_BENCH=ON
cmake --build "$build" -j "$jobs" --target "$@"
