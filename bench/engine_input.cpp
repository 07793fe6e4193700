#include "engine/input/touch_controls.h"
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

// Ten fingers held on the drive controls: the per-frame cost of the touch pad.
void touch_update_ten_fingers(benchmark::State& state) {
    torv::TouchControls controls;
    torv::TouchConfig config;
    config.mode = torv::TouchMode::On;
    config.steering = torv::TouchSteering::Drag;
    controls.configure(config);
    controls.set_layout(torv::TouchLayout::Drive);
    for (std::uint64_t id = 0; id < 10; ++id)
        controls.finger_down(id, 40.0f + 60.0f * static_cast<float>(id), 300.0f, 0.5f);
    for (auto _ : state) {
        controls.update(1.0 / 60, 0.0f);
        benchmark::DoNotOptimize(controls.pad);
    }
}
BENCHMARK(touch_update_ten_fingers);

// The drive layout with every group placed.
void touch_build_drive_layout_placed(benchmark::State& state) {
    torv::TouchControls controls;
    torv::TouchConfig config;
    config.mode = torv::TouchMode::On;
    config.left_handed = true;
    for (const std::string_view name : torv::kDriveKeys)
        config.set_placement(name, torv::TouchPlacement::parse("center 10 top 40 size 1.25 shown"));
    controls.configure(config);
    controls.set_layout(torv::TouchLayout::Drive);
    for (auto _ : state) {
        controls.build_layout();
        benchmark::DoNotOptimize(controls.widgets.data());
    }
}
BENCHMARK(touch_build_drive_layout_placed);

} // namespace
