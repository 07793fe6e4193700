# The B-Vex race monitor's values and their writing into the monitor movie's player, in the
# race benchmarks' program.
target_sources(bench_game_race PRIVATE ${CMAKE_CURRENT_LIST_DIR}/game_race_monitor.cpp)
