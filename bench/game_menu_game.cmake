kelv_bench(bench_game_menu_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_menu_game.cpp LINKS kelv_menu)
