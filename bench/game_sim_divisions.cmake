kelv_bench(bench_game_sim_divisions
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_sim_divisions.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/program_fixtures.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/spec_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/convert_fixtures.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/driving_car.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  LINKS kelv_sim kelv_sim_ai kelv_course)
# The program records the step's divisions: the game libraries' calls of the divider's miss
# path and of rsqrt go to its recorders. Calls within a shared library never reach the wrap.
target_link_options(bench_game_sim_divisions PRIVATE
  "LINKER:--wrap=_ZN4torv2ee6detail8div_missENS0_1FES2_RSt6atomicImEm"
  "LINKER:--wrap=_ZN4torv2ee5rsqrtENS0_1FES1_PNS0_5FlagsE")
