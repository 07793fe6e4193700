#pragma once

// The on-screen touch controls' settings: the [touch] section of config.ini and the short
// text form of a control group's placement.

#include "engine/base/ini.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace torv {

// Which touch controls a screen shows.
enum class TouchLayout : std::uint8_t { None = 0, Menu = 1, Drive = 2 };

// The name prefix of a layout's control groups ("menu.", "drive." or empty).
std::string_view touch_layout_prefix(TouchLayout layout);

enum class TouchMode : std::uint8_t { Auto = 0, On = 1, Off = 2 };
enum class TouchSteering : std::uint8_t { Drag = 0, Tilt = 1, Buttons = 2 };
enum class TouchPedals : std::uint8_t { Position = 0, Area = 1, Full = 2 };

struct TouchPlacement {
    enum Anchor : std::uint8_t { None = 0, Left = 1, Center = 2, Right = 3 };

    std::uint8_t anchor = None;
    bool from_bottom = true;
    float x = 0.0f;
    float y = 0.0f;
    float size = 1.0f;
    bool hidden = false;
    bool shown = false;

    // Never fails: words it cannot read are ignored.
    static TouchPlacement parse(std::string_view text);
    std::string to_string() const;
    bool is_default() const { return anchor == None && size == 1.0f && !hidden && !shown; }

    bool operator==(const TouchPlacement&) const = default;
};

// Every group name, in the order of loading and saving.
extern const std::array<std::string_view, 16> kTouchGroupNames;
// The drive layout's group names.
extern const std::array<std::string_view, 10> kDriveKeys;

struct TouchConfig {
    TouchMode mode = TouchMode::Auto;
    TouchSteering steering = TouchSteering::Buttons;
    TouchPedals pedals = TouchPedals::Position;
    float pedal_min = 0.35f;
    float steer_range = 0.14f;
    bool look = true;
    float tilt_range = 45.0f;
    float tilt_deadzone = 0.04f;
    float opacity = 0.5f;
    float size = 1.0f;
    bool left_handed = false;
    // Only non-default placements, ordered by name.
    std::map<std::string, TouchPlacement, std::less<>> placements;

    TouchPlacement placement(std::string_view name) const;
    // A default placement erases the name's entry.
    void set_placement(std::string_view name, const TouchPlacement& placement);
    bool default_hidden(std::string_view name) const;
    bool hidden(std::string_view name) const;
    void reset_placements(TouchLayout layout);
    bool customized(TouchLayout layout) const;

    static TouchConfig load(const IniDocument& document);
    void save(IniDocument& document) const;
};

} // namespace torv
