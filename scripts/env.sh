# Sourced by the build scripts: the dependency prefix and the compiler cache.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=true
export CCACHE_COMPILERCHECK=content
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# KELV_JOBS caps the build and CTest parallelism on a shared machine.
jobs=${KELV_JOBS:-$(nproc)}

# The test build's options, shared by scripts/test.sh and scripts/dev-build.sh so that both reuse
# the same cached objects: sanitizers on, line tables only (file, line and inlined function in
# every sanitizer frame; the whole debug information's relocations doubled every object), the
# project's libraries shared (cmake/kelv.cmake).
test_options=(-DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
  -DKELV_TESTS=ON -DKELV_SANITIZE=ON -DKELV_SHARED_LIBS=ON)

# configure <build dir> <cmake options...>: configures the folder when it is new or the options
# changed. Otherwise the build's own check re-runs CMake when a CMakeLists or a globbed folder
# changes; a needless configure rewrites every test program's CTest include file, and CTest would
# then list every program's tests again before running even one.
configure() {
  local dir=$1; shift
  local options=(-S "$here" -B "$dir" -G Ninja
    -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    -DCMAKE_C_COMPILER=gcc-12 -DCMAKE_CXX_COMPILER=g++-12
    -DKELV_DEPS_PREFIX="$prefix" "$@")
  local stamp="$dir/.configured-with"
  if [ -f "$dir/CMakeCache.txt" ] && [ -f "$dir/build.ninja" ] && [ -f "$stamp" ] &&
     [ "$(cat "$stamp")" = "$(printf '%s\n' "${options[@]}")" ]; then
    return 0
  fi
  rm -f "$stamp"
  cmake "${options[@]}" >/dev/null
  printf '%s\n' "${options[@]}" >"$stamp"
}
