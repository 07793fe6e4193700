kelv_bench(bench_game_save_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_save_editor.cpp LINKS kelv_screens kelv_app)
