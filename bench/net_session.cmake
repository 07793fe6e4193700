kelv_bench(bench_net_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_session.cpp LINKS torv_net)
