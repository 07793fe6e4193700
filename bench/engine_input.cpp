#include "engine/input/binding.h"
#include "engine/input/player_bindings.h"
#include "engine/input/presets.h"

#include <benchmark/benchmark.h>

namespace {

// Every preset is built again after the extra controls change.
void preset_cache_rebuild(benchmark::State& state) {
    torv::PlayerBindings player;
    for (auto _ : state) {
        torv::clear_extra_controls();
        torv::add_extra_control_default(0, "wheel", true, "joy.button6");
        benchmark::DoNotOptimize(&player.set(torv::DeviceKind::gamepad, false, torv::BindingSet::controller));
    }
    torv::clear_extra_controls();
}
BENCHMARK(preset_cache_rebuild)->Unit(benchmark::kMicrosecond);

void player_bindings_set_warm(benchmark::State& state) {
    torv::PlayerBindings player;
    player.race_layout = "vx3";
    benchmark::DoNotOptimize(&player.set(torv::DeviceKind::wheel, true, torv::BindingSet::controller));
    // A vx3 race without custom profiles falls through to the menu preset: the longest path.
    for (auto _ : state) {
        benchmark::DoNotOptimize(&player.set(torv::DeviceKind::wheel, true, torv::BindingSet::controller));
    }
}
BENCHMARK(player_bindings_set_warm);

// The longest keyboard preset line.
void binding_parse_line(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(torv::Binding::parse_line("Start", "key.Escape | key.P | key.Pause | key.AC_Back"));
    }
}
BENCHMARK(binding_parse_line);

} // namespace
