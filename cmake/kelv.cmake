# Flags every target of the project shares. The console-exact float code relies on the
# compiler never contracting or reassociating float arithmetic.
add_library(kelv_flags INTERFACE)
target_compile_options(kelv_flags INTERFACE
  -ffp-contract=off -fno-fast-math
  -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# g++ 12's access warnings misfire on libstdc++'s own inlined copies at -O2 (string
# concatenation, vector inserts after a reserve); g++ 13 mended them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(kelv_flags INTERFACE
    -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()
target_include_directories(kelv_flags INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_definitions(kelv_flags INTERFACE
  KELV_VERSION="${PROJECT_VERSION}")

if(KELV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KELV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
# The fuzz build instruments every library for libFuzzer's coverage; the harnesses add the
# fuzzer's own main (fuzz/CMakeLists.txt).
if(KELV_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KELV_FUZZ needs clang's libFuzzer: configure with clang (scripts/fuzz.sh does)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

function(kelv_add_subdirectories dir)
  file(GLOB lists CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt")
  list(SORT lists)
  foreach(list ${lists})
    get_filename_component(sub "${list}" DIRECTORY)
    add_subdirectory("${sub}")
  endforeach()
endfunction()

# The test build makes the project's libraries shared, so that each library's code and debug
# information is on disk once rather than in every test program; kelv, kelvtool, the benchmarks
# and the fuzz harnesses link them statically.
option(KELV_SHARED_LIBS "Build the project's own libraries as shared libraries (the test build)" OFF)
if(KELV_SHARED_LIBS)
  set(KELV_LIBRARY_KIND SHARED)
  # A program loads the libraries at start, so a changed library relinks only itself, not every
  # test program above it.
  set(CMAKE_LINK_DEPENDS_NO_SHARED ON)
  # The linked libraries and programs keep their debug information zlib-compressed (half their
  # size), and their relative relocations packed (AddressSanitizer's descriptors of globals
  # otherwise fill a sixth of the larger libraries with them).
  add_link_options(LINKER:--compress-debug-sections=zlib LINKER:-z,pack-relative-relocs)
  # The objects keep theirs compressed as well (two fifths smaller).
  add_compile_options(-gz)
  # The static archives left in this build (the test fixture builders) are thin: they name
  # their objects instead of holding a second copy of them.
  foreach(lang C CXX)
    set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
    set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
  endforeach()
else()
  set(KELV_LIBRARY_KIND STATIC)
endif()

# kelv_library(<name> SOURCES ... [LINKS public libs ...] [PRIVATE_LINKS ...])
function(kelv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${name} ${KELV_LIBRARY_KIND} ${A_SOURCES})
  # No <name>_EXPORTS define: the objects compile alike in both kinds and share the compiler cache.
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  target_link_libraries(${name} PUBLIC kelv_flags ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
endfunction()

# kelv_test(<name> SOURCES ... [LINKS ...] [LABELS ...] [ENVIRONMENT VAR=value ...] [RESOURCE_LOCK name]
#           [MEMORY gigabytes])
# One GoogleTest program; each of its tests becomes a CTest test. Tests holding the same
# resource lock (fixed UDP ports) never run at the same time. MEMORY is the most memory one of
# its tests holds, in whole gigabytes (1 for the gpu label when not given): scripts/test.sh hands
# CTest the machine's free memory as that many slots, so tests that hold gigabytes are not
# started together past it.
function(kelv_test name)
  cmake_parse_arguments(A "" "RESOURCE_LOCK;MEMORY" "SOURCES;LINKS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${A_SOURCES} "${PROJECT_SOURCE_DIR}/cmake/test_main.cpp")
  target_link_libraries(${name} PRIVATE kelv_flags kelv_test_support GTest::gtest GTest::gmock ${A_LINKS})
  # Drops the test builders' functions the program does not call.
  target_link_options(${name} PRIVATE LINKER:--gc-sections)
  # The environment is compiled into the program (test_main.cpp applies it): the discovered
  # tests' properties cannot carry a list of variables.
  if(A_ENVIRONMENT)
    list(JOIN A_ENVIRONMENT "\\n" joined)
    target_compile_definitions(${name} PRIVATE "KELV_TEST_ENV=\"${joined}\"")
  endif()
  set(properties TIMEOUT 300)
  if(A_LABELS)
    list(APPEND properties LABELS "${A_LABELS}")
  endif()
  if(A_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  endif()
  if(NOT A_MEMORY AND "gpu" IN_LIST A_LABELS)
    set(A_MEMORY 1)
  endif()
  if(A_MEMORY)
    list(APPEND properties RESOURCE_GROUPS "memory:${A_MEMORY}")
  endif()
  # CTest names are the test programs' own: with the values printed in (the default), a case
  # struct holding a pointer would get a new name in every build.
  gtest_discover_tests(${name}
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties})
endfunction()

# kelv_bench(<name> SOURCES ... [LINKS ...])
function(kelv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE kelv_flags benchmark::benchmark benchmark::benchmark_main ${A_LINKS})
endfunction()

# kelv_library_dir(<name> [LINKS ...] [PRIVATE_LINKS ...]): the static library of one
# subsystem folder, made of every .cpp file in it.
function(kelv_library_dir name)
  cmake_parse_arguments(A "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT sources)
    return()
  endif()
  kelv_library(${name} SOURCES ${sources} LINKS ${A_LINKS} PRIVATE_LINKS ${A_PRIVATE_LINKS})
endfunction()

# kelv_test_dir(<prefix> [LINKS ...] [LABELS ...] [ENVIRONMENT ...] [RESOURCE_LOCK name]
#               [MEMORY gigabytes]): one test program for each *_test.cpp file of the calling
# folder, named <prefix>_<file stem>.
function(kelv_test_dir prefix)
  cmake_parse_arguments(A "" "RESOURCE_LOCK;MEMORY" "LINKS;LABELS;ENVIRONMENT" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  foreach(source ${sources})
    get_filename_component(stem "${source}" NAME_WE)
    kelv_test(${prefix}_${stem} SOURCES "${source}" LINKS ${A_LINKS} LABELS ${A_LABELS} ENVIRONMENT ${A_ENVIRONMENT}
      RESOURCE_LOCK ${A_RESOURCE_LOCK} MEMORY ${A_MEMORY})
  endforeach()
endfunction()

# kelv_embed(<target> <function> <namespace> <file>): adds to the target a generated source
# whose function returns the file's bytes.
function(kelv_embed target name namespace input)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_${name}.cpp")
  add_custom_command(OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name} -DNAMESPACE=${namespace}
            -P "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
