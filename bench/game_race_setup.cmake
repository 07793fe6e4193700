# The quick race screen's event catalogue over a database made by the test builders.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_race_setup SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_race_setup.cpp LINKS kelv_race_setup kelv_test_support)
endif()
