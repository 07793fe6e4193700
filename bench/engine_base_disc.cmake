kelv_bench(bench_engine_base_disc SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_base_disc.cpp LINKS torv_base kelv_chdr)
