kelv_bench(bench_game_photo SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_photo.cpp LINKS kelv_photo kelv_photo_screen)
