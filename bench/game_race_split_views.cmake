# The split screen's HUD fill of one half and its frame's own work, over a ring race of the
# race world tests' files, in the race benchmarks' program.
target_sources(bench_game_race PRIVATE ${CMAKE_CURRENT_LIST_DIR}/game_race_split_views.cpp)
