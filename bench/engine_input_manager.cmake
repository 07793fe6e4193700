kelv_bench(bench_engine_input_manager SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_input_manager.cpp LINKS torv_input)
