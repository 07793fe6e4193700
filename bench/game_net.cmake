# The discovery source with the socket layer under it, without the rest of its library.
kelv_bench(bench_game_net SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_net.cpp ${PROJECT_SOURCE_DIR}/game/net/discovery.cpp LINKS torv_net)
