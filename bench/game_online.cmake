# The connect screen and the lobby layer over menu runtimes made by the test builders: built
# where the tests are.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_online SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_online.cpp LINKS kelv_online kelv_menu kelv_menu_game kelv_net kelv_test_support)
endif()
