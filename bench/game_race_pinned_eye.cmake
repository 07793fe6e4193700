# A race frame drawn from the pinned eye beside the ring's scenery plane, with and without
# anisotropy, on Mesa's software Vulkan under a private X server.
target_sources(bench_game_race PRIVATE ${CMAKE_CURRENT_LIST_DIR}/game_race_pinned_eye.cpp)
