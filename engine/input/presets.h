#pragma once

// The built-in presets and the registry of the game's extra controls. Main thread only:
// the registry has no lock.

#include "engine/input/binding.h"
#include "engine/input/device_kind.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

// A default source the game gives one of its extra controls in a preset.
struct ExtraDefault {
    std::uint64_t index = 0;  // 0..3
    std::string preset;       // "keyboard" makes it belong to every preset
    std::string source;       // a binding value as in a settings line
    bool race = false;        // belongs to the race preset rather than the menu preset
};

std::string_view pad_preset();
std::string_view device_kind_preset(DeviceKind kind);

// The menu preset of a preset name ("pad", "quest", "wheel", "keyboard", "joystick").
Profile make_preset(std::string_view name);
// The race preset: layout "vx3" has no bindings (races read the menu bindings).
Profile make_race_preset(std::string_view layout, std::string_view name);
// The second player's keyboard keys, named "player2".
Profile make_player2_preset(bool race);

const std::vector<std::string_view>& race_layout_names();
// What a target does in the modern race layout, for display; empty when nothing.
std::string_view race_action_name(const PadTarget& target);

void name_extra_control(std::size_t index, std::string_view name);
std::string_view extra_control_name(std::size_t index);
void add_extra_control_default(std::size_t index, std::string_view preset, bool race, std::string_view source);
void clear_extra_controls();
// Changes whenever the list of defaults changes; preset caches rebuild on a new value.
std::uint32_t extra_controls_generation();

} // namespace torv
