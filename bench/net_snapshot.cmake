kelv_bench(bench_net_snapshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/net_snapshot.cpp ${PROJECT_SOURCE_DIR}/game/net/service_log.cpp
  LINKS torv_net)
