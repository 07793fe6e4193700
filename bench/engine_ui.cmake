kelv_bench(bench_engine_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_ui.cpp LINKS torv_ui)
