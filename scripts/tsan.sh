#!/usr/bin/env bash
# Builds the test programs whose tests run threads (the voice mixer, the console float caches,
# the file system's snapshots, the CHD reader, the road ground, the car database screen's read)
# with ThreadSanitizer and runs them; any race report fails the run. Not part of scripts/test.sh:
# it builds the libraries a second time.
# Arguments go to the test programs, for example --gtest_filter=*Thread*.
set -euo pipefail
prefix=$(bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh" | tail -n 1)
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
build="$here/build/tsan"
configure "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DKELV_TESTS=ON -DKELV_TSAN=ON
programs=(
  tests/engine/audio/test_audio_voice_mixer_thread_test
  tests/engine/base/test_base_ee_float_model_test
  tests/engine/vfs/test_vfs_vfs_test
  tests/engine/base/test_base_chd_image_test
  tests/engine/gs/test_gs_texture_pack_test
  tests/engine/sim/exact/test_sim_exact_car_test
  tests/engine/audio/test_audio_music_library_test
  tests/engine/third_game_menus/test_third_game_menus_crossfade_test
  tests/engine/third_game_saves/test_third_game_saves_custom_paints_global_test
  tests/engine/third_game_saves/test_third_game_saves_save_folder_threads_test
  tests/game/sim/test_sim_road_ground_threads_test
  tests/engine/race/test_race_effects_occluder_test
  tests/engine/car_visuals/test_car_visuals_glb_test
  tests/game/race/flow/test_race_picture_settings_test
  tests/engine/car_visuals/test_car_visuals_car_model_test
  tests/game/race/world/test_race_world
  tests/game/sound/test_sound_stream_voices_test
  tests/game/sound/test_sound_stream_player_test
  tests/game/sound/test_sound_sound_driver_thread_test
  tests/game/sound/test_sound_sound_library_test
  tests/engine/net/test_net_session_loopback_test
  tests/engine/net/test_net_version_query_test
  tests/game/screens/test_screens_file_answer
  tests/game/screens/test_screens_settings
  tests/game/screens/test_screens_settings_dump
  tests/game/screens/test_screens_database_threads
  tests/engine/third_game_race/test_third_game_race_exact_setup_test
)
targets=()
for p in "${programs[@]}"; do targets+=("$(basename "$p")"); done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/scripts/tsan.supp ${TSAN_OPTIONS:-}"
status=0
for p in "${programs[@]}"; do
  echo "tsan: $(basename "$p")"
  # Each from its own folder, as CTest runs it; the sanitizer needs the fixed address layout.
  (cd "$build/$(dirname "$p")" && setarch "$(uname -m)" -R "./$(basename "$p")" --gtest_brief=1 "$@") || status=1
done
[ "$status" -eq 0 ] && echo "tsan: no races" || echo "tsan: failures above" >&2
exit "$status"
