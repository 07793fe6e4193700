kelv_bench(bench_engine_net_packages SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_net_packages.cpp LINKS torv_net)
