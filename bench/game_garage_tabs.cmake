# The save editor's Garage page and car popup over a fake engine of the test builders.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_garage_tabs SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_garage_tabs.cpp
    LINKS kelv_screens kelv_app kelv_test_support)
endif()
