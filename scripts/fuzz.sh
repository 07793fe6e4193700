#!/usr/bin/env bash
# Builds the harnesses of fuzz/ with clang (libFuzzer, AddressSanitizer, UBSan) and runs one.
#   scripts/fuzz.sh --list
#   scripts/fuzz.sh <name> [seconds (default 60)] [more libFuzzer options...]
# The working corpus grows in build/fuzz/corpus/<name> (started from fuzz/seeds/<name>);
# crashers land in build/fuzz/crashes/<name>: minimise one with
#   build/fuzz/fuzz/fuzz_<name> -minimize_crash=1 -runs=10000 <crasher>
# and commit it to fuzz/regressions/<name>/.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "${1:-}" = --list ]; then
  sed -n 's/^kelv_fuzz(\([A-Za-z0-9_]*\) .*/\1/p' "$here/fuzz/CMakeLists.txt"
  exit 0
fi
[ $# -ge 1 ] || { echo "usage: scripts/fuzz.sh <name> [seconds] [libFuzzer options...] | --list" >&2; exit 2; }
name=$1; shift
seconds=${1:-60}; [ $# -eq 0 ] || shift
grep -q "^kelv_fuzz($name " "$here/fuzz/CMakeLists.txt" || { echo "fuzz: no harness named $name (see --list)" >&2; exit 2; }

prefix=$(KELV_SETUP_FUZZ=1 bash "$here/scripts/setup.sh" | tail -n 1)
source "$here/scripts/env.sh"
build="$here/build/fuzz"
mkdir -p "$build"
# Several runs may start at once: one configures and builds at a time, then all fuzz together.
exec 9>"$build/.build-lock"
flock 9
cmake -S "$here" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DKELV_FUZZ=ON -DKELV_DEPS_PREFIX="$prefix" >/dev/null
cmake --build "$build" -j "${KELV_FUZZ_JOBS:-$jobs}" --target "fuzz_$name"
flock -u 9
exec 9>&-

corpus="$build/corpus/$name"
crashes="$build/crashes/$name"
mkdir -p "$corpus" "$crashes"
inputs=("$corpus")
for dir in "$here/fuzz/seeds/$name" "$here/fuzz/regressions/$name"; do
  [ -d "$dir" ] && inputs+=("$dir")
done
cd "$crashes"
exec "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$crashes/" -print_final_stats=1 "$@" "${inputs[@]}"
