kelv_bench(bench_engine_third_game_race_step
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_race_step.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/race_course_file.cpp ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  LINKS torv_third_game_race)
