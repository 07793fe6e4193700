kelv_bench(bench_engine_base_float SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_base_float.cpp LINKS torv_base)
