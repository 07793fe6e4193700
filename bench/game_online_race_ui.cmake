# The online race's overlays on SDL's software renderer, over an online race the test builders make.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_online_race_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_online_race_ui.cpp
    LINKS kelv_net kelv_test_support)
endif()
