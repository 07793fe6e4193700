# The presence texts alone, without the rest of their library.
kelv_bench(bench_game_net_presence
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_net_presence.cpp ${PROJECT_SOURCE_DIR}/game/net/race_presence.cpp
          ${PROJECT_SOURCE_DIR}/game/net/menu_presence.cpp)
