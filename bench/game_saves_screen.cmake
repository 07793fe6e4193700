# The saves screen over a disc image and saves made by the test builders: built where the tests are.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_saves_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_saves_screen.cpp
    LINKS kelv_screens kelv_app kelv_test_support)
endif()
