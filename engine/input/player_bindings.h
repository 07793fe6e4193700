#pragma once

// One player's bindings: custom profiles per device kind, mode (menu or race) and binding
// set, the race layout, and which of custom profiles and presets apply. Main thread only:
// the shared preset cache has no lock.

#include "engine/base/ini.h"
#include "engine/input/binding.h"
#include "engine/input/device_kind.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

struct PlayerBindings {
    // 0 menu gamepad, 1 menu wheel, 2 menu joystick, 3 race gamepad, 4 race wheel,
    // 5 race joystick (controller set), 6 menu keyboard set, 7 race keyboard set.
    std::array<std::optional<Profile>, 8> slots;
    std::string race_layout = "modern"; // "modern" or "vx3"
    bool race_custom = true;
    bool menu_custom = true;
    bool second_player = false; // the keyboard presets are the second player's keys
    bool quest = false;         // the gamepad menu preset is the "quest" one

    static std::size_t slot(DeviceKind kind, bool race, BindingSet set);

    // The profile that applies; a reference into the slots or the preset cache, valid until
    // the slots change or the extra controls are registered anew.
    const Profile& set(DeviceKind kind, bool race, BindingSet set) const;
    Profile combined(DeviceKind kind, bool race) const;
    bool has_custom(DeviceKind kind, bool race) const;
    bool custom(DeviceKind kind, bool race) const;
    bool controller_custom(DeviceKind kind, bool race) const;
    bool race_reads_menu(DeviceKind kind) const;

    void begin_custom(DeviceKind kind, bool race);
    // False when nothing was bound (a whole axis driven by no axis).
    bool bind(DeviceKind kind, bool race, const PadTarget& target, const InputSource& source, bool replace,
              AxisInfo info);
    void clear(DeviceKind kind, bool race, const PadTarget& target, BindingSet set);
    void reset(DeviceKind kind, bool race);
    void use_custom(bool race);
    void set_race_layout(DeviceKind kind, std::string_view name);

    void load(const IniDocument& doc, const std::string& prefix);
    void save(IniDocument& doc, const std::string& prefix) const;
    // The older form: all menu bindings in "<prefix>.bindings", all race bindings in
    // "<prefix>.race". True when either held a controller binding.
    bool load_old(const IniDocument& doc, const std::string& prefix);

    std::vector<std::string> devices() const;
    void drop_wheel_deadzones();
    void adopt_joystick_sets();

    // The preset that applies to a kind, mode and set, from the shared cache.
    static const Profile& layout(DeviceKind kind, bool race, BindingSet set, bool second_player, bool quest);
};

// The bindings of a profile whose source is in the set, under the same name.
Profile part_of(const Profile& profile, BindingSet set);

} // namespace torv
