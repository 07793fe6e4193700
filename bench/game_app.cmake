kelv_bench(bench_app_iterate SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_iterate.cpp LINKS kelv_app)
kelv_bench(bench_app_display SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_display.cpp LINKS kelv_app)
kelv_bench(bench_app_recorder SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_recorder.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp LINKS kelv_app)
kelv_bench(bench_app_warmer SOURCES ${CMAKE_CURRENT_LIST_DIR}/app_warmer.cpp ${PROJECT_SOURCE_DIR}/tests/support/xvfb.cpp
  LINKS kelv_app)
