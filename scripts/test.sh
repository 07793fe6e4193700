#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (with AddressSanitizer and UBSan).
# Arguments go to ctest, for example -R Vfs or -L gpu. When CI is set, a skipped test fails the
# run: a skip there means a missing tool or device, which the setup must provide; so does a test
# build over its disk budget.
set -euo pipefail
# CI's fresh clone builds beside the developer's own test build, and a machine must hold both
# with room for two more.
budget_gb=14
prefix=$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh" | tail -n 1)
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="$here/build/test"
configure "$build" "${test_options[@]}"
started=$SECONDS
cmake --build "$build" -j "$jobs"
built=$SECONDS
cd "$build"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# CTest is handed the memory free now as slots of a gigabyte, less half a gigabyte for each job
# of the other tests, and never fewer than the largest test asks: the tests that hold gigabytes
# (the software Vulkan's pipelines) then never start together past it.
avail_gb=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo)
largest=$(grep -rhoE 'memory:[0-9]+' "$build" --include='*_include.cmake' | cut -d: -f2 | sort -n | tail -n 1 || true)
largest=${largest:-1}
slots=$((avail_gb - (jobs + 1) / 2))
[ "$slots" -ge "$largest" ] || slots=$largest
spec="$build/memory-slots.json"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"memory": [{"id": "0", "slots": %d}]}]}\n' "$slots" >"$spec"
status=0
ctest --output-on-failure --timeout 600 -j "$jobs" --resource-spec-file "$spec" "$@" | tee "$log" || status=$?
tested=$SECONDS
echo "test: build $((built - started)) s, ctest $((tested - built)) s"
kib=$(du -sk "$build" | cut -f1)
size=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 / 1024 }')
echo "test: build/test is $size GB (budget $budget_gb GB)"
if [ -n "${CI:-}" ]; then
  skipped=$(grep -E '^[[:space:]]*[0-9]+ - .* \(Skipped\)' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\).*/\1/' || true)
  if [ -n "$skipped" ]; then
    echo "test: in CI a skipped test is a failure; skipped:" >&2
    printf '%s\n' "$skipped" | sed 's/^/  /' >&2
    [ "$status" -ne 0 ] || status=1
  fi
  if [ "$kib" -gt $((budget_gb * 1024 * 1024)) ]; then
    echo "test: test build is $size GB, over the $budget_gb GB budget: CI's clone and a developer's build must fit on one machine with room for two more" >&2
    [ "$status" -ne 0 ] || status=1
  fi
fi
exit "$status"
