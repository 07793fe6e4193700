#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (with AddressSanitizer and UBSan).
# Arguments go to ctest, for example -R Vfs or -L gpu. When CI is set, a skipped test fails the
# run: a skip there means a missing tool or device, which the setup must provide.
set -euo pipefail
prefix=$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh" | tail -n 1)
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="$here/build/test"
configure "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DKELV_TESTS=ON -DKELV_SANITIZE=ON -DKELV_SHARED_LIBS=ON
cmake --build "$build" -j "$jobs"
cd "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
ctest --output-on-failure --timeout 600 -j "$jobs" "$@" | tee "$log" || status=$?
if [ -n "${CI:-}" ]; then
  skipped=$(grep -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\).*/\1/' || true)
  if [ -n "$skipped" ]; then
    echo "test: in CI a skipped test is a failure; skipped:" >&2
    printf '%s\n' "$skipped" | sed 's/^/  /' >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
