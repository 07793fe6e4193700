kelv_bench(bench_game_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_screens.cpp LINKS kelv_screens)
