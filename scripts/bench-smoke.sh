#!/usr/bin/env bash
# Runs every benchmark program once in a smoke mode: each benchmark one short iteration (a
# minimum time of 0; counts a benchmark fixes for itself stay). Fails when a program fails or a
# benchmark stops with an error, so a benchmark that stops or times a broken fixture is seen.
#   scripts/bench-smoke.sh [build folder (default build/bench, as scripts/bench.sh makes it)]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$here/build/bench}
shopt -s nullglob
programs=("$build"/bench/bench_*)
[ ${#programs[@]} -gt 0 ] || { echo "bench-smoke: no benchmark programs in $build/bench" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
started=$SECONDS
status=0
for program in "${programs[@]}"; do
  [ -x "$program" ] || continue
  name=$(basename "$program")
  begun=$SECONDS
  code=0
  "$program" --benchmark_min_time=0 --benchmark_out="$out/$name.json" --benchmark_out_format=json \
    >"$out/$name.log" 2>&1 || code=$?
  if [ "$code" -ne 0 ] || [ ! -s "$out/$name.json" ]; then
    echo "bench-smoke: $name failed (status $code):" >&2
    tail -n 20 "$out/$name.log" | sed 's/^/  /' >&2
    status=1
    continue
  fi
  errors=$(/usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1])).get("benchmarks", []):
    if b.get("error_occurred"):
        print("%s: %s" % (b.get("name", "?"), b.get("error_message", "")))
' "$out/$name.json")
  if [ -n "$errors" ]; then
    echo "bench-smoke: $name has benchmarks that stopped with an error:" >&2
    printf '%s\n' "$errors" | sed 's/^/  /' >&2
    status=1
  fi
  echo "bench-smoke: $name $((SECONDS - begun)) s"
done
echo "bench-smoke: ${#programs[@]} programs in $((SECONDS - started)) s"
exit "$status"
