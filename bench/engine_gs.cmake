kelv_bench(bench_engine_gs SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_gs.cpp LINKS torv_gs)
