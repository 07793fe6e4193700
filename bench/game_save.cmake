kelv_bench(bench_game_save SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_save.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/game_saves.cpp ${PROJECT_SOURCE_DIR}/tests/support/spec_files.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/earlier_files.cpp LINKS kelv_session)
