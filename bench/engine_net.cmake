kelv_bench(bench_engine_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_net.cpp LINKS torv_net)
