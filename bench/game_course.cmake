kelv_bench(bench_game_course
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_course.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp
  LINKS kelv_course)
