kelv_bench(bench_base_log SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_log.cpp LINKS torv_base)
