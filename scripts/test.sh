#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (with AddressSanitizer and UBSan).
# Arguments go to ctest, for example -R Vfs or -L gpu.
set -euo pipefail
prefix=$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh" | tail -n 1)
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="$here/build/test"
configure "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DKELV_TESTS=ON -DKELV_SANITIZE=ON
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure --timeout 600 -j "$jobs" "$@"
