# Lobby records and car checks over the synthetic full car of the test builders.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_lobby SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_lobby.cpp LINKS kelv_net kelv_test_support)
endif()
