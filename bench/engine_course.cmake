kelv_bench(bench_engine_course
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_course.cpp ${PROJECT_SOURCE_DIR}/tests/support/course_files.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/engine_course_files.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
  LINKS torv_course)
