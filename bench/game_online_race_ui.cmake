# The online race's overlays on SDL's software renderer, over an online race on the field ring
# (its sources listed by game_net_race.cmake, included before this file).
kelv_bench(bench_game_online_race_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_online_race_ui.cpp ${kelv_bench_net_ring_sources}
  LINKS kelv_net kelv_sim kelv_sim_ai kelv_course torv_ui)
