kelv_bench(bench_engine_base_codecs SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_base_codecs.cpp LINKS torv_base)
