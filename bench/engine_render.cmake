kelv_bench(bench_engine_render
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_render.cpp ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp
          ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
  LINKS torv_render)
