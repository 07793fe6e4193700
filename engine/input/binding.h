#pragma once

#include "engine/input/input_source.h"

#include <string>
#include <string_view>
#include <vector>

namespace torv {

// A source driving a target, with the options that shape its input. Written as one
// alternative of a settings line: "key.W ramp=0.12", "joy.axis1 pedal invert device=Wheel".
struct Binding {
    PadTarget target;
    InputSource source;
    float deadzone = 0.0f;
    float saturation = 1.0f;
    float curve = 1.0f;
    float scale = 1.0f;
    bool invert = false;
    bool pedal = false;
    float ramp = 0.0f;      // seconds from nothing to full; 0: at once
    float threshold = 0.0f; // button press level; 0: the built-in level

    // One settings line: key `target`, value alternatives separated by vertical bars. An
    // unreadable target gives nothing; an unreadable alternative is left out.
    static std::vector<Binding> parse_line(std::string_view target, std::string_view value);
    std::string source_with_options() const;

    bool operator==(const Binding&) const = default;
};

// What a capture knows about the axis it caught.
struct AxisInfo {
    bool wheel = false; // the axis belongs to a steering wheel
    float rest = 0.0f;  // the axis value when the capture began
};

// A named list of bindings: a preset ("pad", "wheel", "modern", ...) or "custom".
struct Profile {
    std::string name;
    std::vector<Binding> bindings;

    // Appends the bindings of one settings line; nothing is replaced.
    void add(std::string_view target, std::string_view value);
    void remove_target(const PadTarget& target);
    // Adds a captured binding and renames the profile "custom".
    void bind(const PadTarget& target, const InputSource& source, bool replace, AxisInfo info);
    // Every source is a key, a mouse button or none (an empty profile too).
    bool keyboard_only() const;
    // Distinct non-empty device tags in order of first appearance.
    std::vector<std::string> devices() const;

    bool operator==(const Profile&) const = default;
};

} // namespace torv
