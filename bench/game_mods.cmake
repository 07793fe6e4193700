kelv_bench(bench_game_mods SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_mods.cpp LINKS kelv_mods)
