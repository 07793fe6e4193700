kelv_bench(bench_game_input SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_input.cpp LINKS kelv_input)
