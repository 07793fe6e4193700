kelv_bench(bench_game_photo_card SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_photo_card.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/card_images.cpp LINKS kelv_session torv_saves)
