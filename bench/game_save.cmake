kelv_bench(bench_game_save SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_save.cpp LINKS kelv_session)
