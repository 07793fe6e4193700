# The split race's step over the race benchmarks' rail race, in the race benchmarks' program.
target_sources(bench_game_race PRIVATE ${CMAKE_CURRENT_LIST_DIR}/game_race_split.cpp)
