kelv_bench(bench_engine_sim_exact SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_sim_exact.cpp LINKS torv_sim_exact)
