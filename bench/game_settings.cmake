# The settings screen over disc images made by the test builders: built where the tests are.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_settings SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_settings.cpp LINKS kelv_screens kelv_test_support)
endif()
