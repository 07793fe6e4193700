kelv_bench(bench_engine_course
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_course.cpp
  LINKS torv_course)
