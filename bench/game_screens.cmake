kelv_bench(bench_game_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_screens.cpp LINKS kelv_screens)
# The home screen over disc images made by the test builders: built where the tests are.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_home SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_home.cpp LINKS kelv_screens kelv_test_support)
  kelv_bench(bench_game_browser SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_browser.cpp LINKS kelv_screens kelv_test_support)
endif()
kelv_bench(bench_game_viewer SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_viewer.cpp LINKS kelv_screens kelv_app)
# The car picker and its catalogue over a Forelap disc made by the test builders.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_car_picker SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_car_picker.cpp LINKS kelv_screens kelv_test_support)
endif()
