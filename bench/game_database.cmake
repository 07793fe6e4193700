kelv_bench(bench_game_database SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_database.cpp LINKS kelv_screens kelv_app)
