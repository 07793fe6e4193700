# Libraries from Debian and from the setup script's prefix.
# A build folder configured again with another prefix (another SDL patch set) forgets the paths
# it found outside it, so it never goes on linking the old prefix's SDL.
if(KELV_DEPS_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH "${KELV_DEPS_PREFIX}")
  foreach(found SDL3_DIR CHDR_INCLUDE_DIR CHDR_LIBRARY CHDR_LZMA_LIBRARY MINIAUDIO_INCLUDE_DIR)
    if(DEFINED CACHE{${found}})
      string(FIND "$CACHE{${found}}/" "${KELV_DEPS_PREFIX}/" at)
      if(NOT at EQUAL 0)
        unset(${found} CACHE)
      endif()
    endif()
  endforeach()
endif()

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)

find_package(SDL3 CONFIG)
if(NOT SDL3_FOUND)
  message(FATAL_ERROR "SDL3 not found: run scripts/setup.sh, which builds it, and pass -DKELV_DEPS_PREFIX")
endif()
# The renderer calls SDL 3.4's GPU renderer API; below 3.4 only the project's backport
# patch (applied by scripts/setup.sh) provides it.
if(SDL3_VERSION VERSION_LESS 3.4)
  get_target_property(sdl_includes SDL3::Headers INTERFACE_INCLUDE_DIRECTORIES)
  find_file(sdl_render_h SDL3/SDL_render.h PATHS ${sdl_includes} NO_DEFAULT_PATH NO_CACHE)
  if(sdl_render_h)
    file(STRINGS "${sdl_render_h}" sdl_gpu_renderer REGEX "SDL_CreateGPURenderer\\(")
  endif()
  if(NOT sdl_gpu_renderer)
    message(FATAL_ERROR "SDL ${SDL3_VERSION} lacks the GPU renderer calls of SDL 3.4: run scripts/setup.sh, "
                        "which builds SDL with third_party/patches/sdl3-gpu-renderer-backport.patch")
  endif()
endif()

find_path(CHDR_INCLUDE_DIR libchdr/chd.h HINTS "${KELV_DEPS_PREFIX}/include")
find_library(CHDR_LIBRARY chdr-static HINTS "${KELV_DEPS_PREFIX}/lib")
find_library(CHDR_LZMA_LIBRARY chdr-lzma HINTS "${KELV_DEPS_PREFIX}/lib")
if(NOT CHDR_INCLUDE_DIR OR NOT CHDR_LIBRARY OR NOT CHDR_LZMA_LIBRARY)
  message(FATAL_ERROR "libchdr not found: run scripts/setup.sh")
endif()
# Imported static libraries, so that their own dependencies (zstd, zlib) land after them on
# the link line even where --as-needed is the default.
add_library(kelv_chdr_lzma STATIC IMPORTED)
set_target_properties(kelv_chdr_lzma PROPERTIES IMPORTED_LOCATION "${CHDR_LZMA_LIBRARY}")
add_library(kelv_chdr_static STATIC IMPORTED)
set_target_properties(kelv_chdr_static PROPERTIES
  IMPORTED_LOCATION "${CHDR_LIBRARY}"
  INTERFACE_LINK_LIBRARIES "kelv_chdr_lzma;PkgConfig::ZSTD;ZLIB::ZLIB")
add_library(kelv_chdr INTERFACE)
target_include_directories(kelv_chdr SYSTEM INTERFACE "${CHDR_INCLUDE_DIR}")
target_link_libraries(kelv_chdr INTERFACE kelv_chdr_static)

find_path(MINIAUDIO_INCLUDE_DIR miniaudio.h HINTS "${KELV_DEPS_PREFIX}/include/miniaudio")
if(NOT MINIAUDIO_INCLUDE_DIR)
  message(FATAL_ERROR "the dr_libs decoders (miniaudio.h) were not found: run scripts/setup.sh")
endif()
add_library(kelv_dr_libs INTERFACE)
target_include_directories(kelv_dr_libs SYSTEM INTERFACE "${MINIAUDIO_INCLUDE_DIR}")

find_path(STB_INCLUDE_DIR stb_truetype.h PATHS /usr/include/stb)
if(NOT STB_INCLUDE_DIR)
  message(FATAL_ERROR "stb not found (Debian package libstb-dev)")
endif()
add_library(kelv_stb INTERFACE)
target_include_directories(kelv_stb SYSTEM INTERFACE "${STB_INCLUDE_DIR}")

if(KELV_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(KELV_BENCH)
  find_package(benchmark REQUIRED)
endif()
