kelv_bench(bench_game_script
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_script.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp
          ${PROJECT_SOURCE_DIR}/tests/support/adch_assembler.cpp
  LINKS kelv_script)
