# The race screen's frame over a rail race on the race tests' synthetic disc, in the race
# benchmarks' program (which builds the support files it needs).
target_sources(bench_game_race PRIVATE ${CMAKE_CURRENT_LIST_DIR}/game_race_frame.cpp)
