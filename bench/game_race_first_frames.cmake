# A race's first 300 frames on Mesa's software Vulkan under a private X server, with its
# pipelines left to the frames and built while it loads.
target_sources(bench_game_race PRIVATE ${CMAKE_CURRENT_LIST_DIR}/game_race_first_frames.cpp)
# The driver's shader compiles are counted through the program's own definition of the code
# generator's module call, which the driver must see.
target_link_options(bench_game_race PRIVATE "LINKER:--export-dynamic-symbol=LLVMModuleCreateWithNameInContext")
