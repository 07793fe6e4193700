kelv_bench(bench_engine_net_version SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_net_version.cpp LINKS torv_net)
