# The save editor's Arcade and Events pages over a fake engine of the test builders.
if(TARGET kelv_test_support)
  kelv_bench(bench_game_save_editor_pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_save_editor_pages.cpp
    LINKS kelv_screens kelv_app kelv_test_support)
endif()
