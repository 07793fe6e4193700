#!/usr/bin/env bash
# For working on one part of the tree: configures a private test build folder (sanitizers on)
# and builds only the named targets.  scripts/dev-build.sh <folder name> <target>...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/deps-prefix.sh"
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
# The prefix of this checkout's SDL patch set; the set-up fills it when it is not there yet.
prefix=$(kelv_deps_prefix "$here")
kelv_deps_ready "$here" || prefix=$(bash "$here/scripts/setup.sh" | tail -n 1)
name=$1; shift
build="$here/build/$name"
configure "$build" "${test_options[@]}" -DKELV_BENCH=ON
cmake --build "$build" -j "$jobs" --target "$@"
