kelv_bench(bench_engine_net_mod_package SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_net_mod_package.cpp LINKS torv_net)
