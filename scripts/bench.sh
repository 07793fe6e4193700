#!/usr/bin/env bash
# Sets up and builds the benchmarks in Release; runs the one named, or lists them.
set -euo pipefail
prefix=$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh" | tail -n 1)
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="$here/build/bench"
configure "$build" -DCMAKE_BUILD_TYPE=Release -DKELV_BENCH=ON
cmake --build "$build" -j "$jobs"
if [ $# -eq 0 ]; then ls "$build/bench"/bench_* 2>/dev/null; exit 0; fi
name=$1; shift
exec "$build/bench/$name" "$@"
