kelv_bench(bench_engine_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_render.cpp LINKS torv_render)
