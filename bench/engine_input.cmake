kelv_bench(bench_engine_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_input.cpp LINKS torv_input)
