#!/usr/bin/env bash
# Sets up, builds and runs kelv. Arguments go to kelv: a disc image path and options.
set -euo pipefail
prefix=$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh" | tail -n 1)
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="$here/build/release"
configure "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target kelv -j "$jobs"
exec "$build/game/kelv/kelv" "$@"
