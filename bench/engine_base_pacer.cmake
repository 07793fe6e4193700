kelv_bench(bench_base_pacer SOURCES ${CMAKE_CURRENT_LIST_DIR}/base_pacer.cpp LINKS torv_base)
