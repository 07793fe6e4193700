kelv_bench(bench_engine_net_relay SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_net_relay.cpp LINKS torv_net)
