# The race screen's frame over a rail race on the race tests' synthetic disc.
kelv_bench(bench_game_race_frame SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_race_frame.cpp LINKS kelv_race kelv_sim kelv_test_support)
