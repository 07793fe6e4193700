kelv_bench(bench_engine_sim_collide SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_sim_collide.cpp ${CMAKE_CURRENT_LIST_DIR}/allocation_count.cpp LINKS torv_sim_collide kelv_sim)
