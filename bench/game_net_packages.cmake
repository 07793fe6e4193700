kelv_bench(bench_game_net_packages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_net_packages.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
  LINKS kelv_net)
