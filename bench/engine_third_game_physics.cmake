kelv_bench(bench_engine_third_game_physics SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_third_game_physics.cpp ${PROJECT_SOURCE_DIR}/tests/support/phase_road.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
  LINKS torv_third_game_physics)
