/*
 * Turns the [touch] section into a TouchConfig and back. load starts from the struct's initial
 * values and overrides them with what the document holds; save writes the settings and drops the
 * lines of groups at their default. A group's placement travels as a short line of words that
 * TouchPlacement::parse reads and to_string writes. The placements map is meant to hold only
 * groups that differ from the default, a rule that set_placement keeps and that customized relies
 * on.
 */
#include "engine/input/touch_config.h"

#include "engine/input/binding_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace torv {

namespace {

constexpr std::string_view kSection = "touch";

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Spaces, tabs and commas all separate, and a run of them yields no empty word: "Left 24, bottom
// 16" gives left, 24, bottom, 16.
std::vector<std::string> placement_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ',')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != ',') ++i;
        if (i > start) words.push_back(lowered(text.substr(start, i - start)));
    }
    return words;
}

// "%.0f" when rounding (halves away from zero) leaves the value unchanged, else "%.1f".
std::string offset_text(float value) {
    char buffer[64];
    const bool whole = std::round(value) == value;
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value),
                                      std::chars_format::fixed, whole ? 0 : 1);
    if (result.ec != std::errc()) return "0";
    return std::string(buffer, result.ptr);
}

// The field's present value is passed as the fallback, so the struct's initial values serve as the
// defaults.
void read_number(const IniDocument& document, std::string_view key, float& field, float low, float high) {
    field = binding_text::settings_number_or(document.get(kSection, key), field, low, high);
}

} // namespace

// These names are both the keys in the settings section and the keys of the placements map. load
// and save walk this list, so a group not listed here is neither read nor written. The prefix
// decides which layout a group belongs to.
const std::array<std::string_view, 16> kTouchGroupNames = {
    "drive.gas", "drive.brake", "drive.up", "drive.down", "drive.handbrake", "drive.reverse",
    "drive.pause", "drive.camera", "drive.steer", "drive.music",
    "menu.dpad", "menu.buttons", "menu.l1", "menu.r1", "menu.select", "menu.start",
};

// The first ten names of kTouchGroupNames in the same order; a change to a drive group has to be
// made in both lists.
const std::array<std::string_view, 10> kDriveKeys = {
    "drive.gas", "drive.brake", "drive.up", "drive.down", "drive.handbrake", "drive.reverse",
    "drive.pause", "drive.camera", "drive.steer", "drive.music",
};

std::string_view touch_layout_prefix(TouchLayout layout) {
    switch (layout) {
    case TouchLayout::Menu: return "menu.";
    case TouchLayout::Drive: return "drive.";
    default: return "";
    }
}

// Words are read left to right, and a later position or size overrides an earlier one. A keyword
// that needs a number and finds none is skipped alone: in "left top 10" the word left is dropped
// and top still gets its 10.
TouchPlacement TouchPlacement::parse(std::string_view text) {
    const std::vector<std::string> words = placement_words(text);
    TouchPlacement p;
    bool vertical = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // Looks at the next word without consuming it; the caller steps over it with ++i only when
        // it was a number.
        const auto number = [&]() -> std::optional<float> {
            if (i + 1 >= words.size()) return std::nullopt;
            const std::optional<float> value = binding_text::settings_number(words[i + 1]);
            if (!value) return std::nullopt;
            return std::clamp(*value, -4000.0f, 4000.0f);
        };
        if (word == "left" || word == "right" || word == "center" || word == "centre") {
            if (const auto n = number()) {
                p.x = *n;
                p.anchor = word == "left" ? Left : word == "right" ? Right : Center;
                ++i;
            }
        } else if (word == "top" || word == "bottom") {
            if (const auto n = number()) {
                p.y = *n;
                p.from_bottom = word == "bottom";
                vertical = true;
                ++i;
            }
        } else if (word == "size") {
            if (const auto n = number()) {
                p.size = std::clamp(*n, 0.5f, 2.0f);
                ++i;
            }
        } else if (word == "shown") {
            p.shown = true;
        } else if (word == "hidden") {
            p.hidden = true;
        }
    }
    // A position needs both directions. With "left 24" alone the anchor and offsets go back to
    // their defaults, so is_default can hold again, while size and the two flags stay as read.
    if (!vertical || p.anchor == None) {
        p.anchor = None;
        p.from_bottom = true;
        p.x = 0.0f;
        p.y = 0.0f;
    }
    return p;
}

// A default placement gives an empty string. Offsets are written only with an anchor, since parse
// discards a position without one. hidden is tested first because it also wins over shown in
// TouchConfig::hidden.
std::string TouchPlacement::to_string() const {
    std::string out;
    const auto add = [&out](std::string_view word) {
        if (!out.empty()) out += ' ';
        out += word;
    };
    if (anchor != None) {
        add(anchor == Left ? "left" : anchor == Right ? "right" : "center");
        add(offset_text(x));
        add(from_bottom ? "bottom" : "top");
        add(offset_text(y));
    }
    if (size != 1.0f) {
        add("size");
        add(binding_text::format_2f(size));
    }
    if (hidden) {
        add("hidden");
    } else if (shown) {
        add("shown");
    }
    return out;
}

TouchPlacement TouchConfig::placement(std::string_view name) const {
    const auto it = placements.find(name);
    return it == placements.end() ? TouchPlacement{} : it->second;
}

void TouchConfig::set_placement(std::string_view name, const TouchPlacement& placement) {
    if (placement.is_default()) {
        // The map's transparent comparator lets find take a string_view; erasing through the
        // iterator avoids building a std::string for the key.
        const auto it = placements.find(name);
        if (it != placements.end()) placements.erase(it);
        return;
    }
    placements.insert_or_assign(std::string(name), placement);
}

bool TouchConfig::default_hidden(std::string_view name) const { return name == "drive.music"; }

// An entry that only moves or resizes a group leaves visibility to the default: drive.music with a
// new position stays hidden until its entry says shown.
bool TouchConfig::hidden(std::string_view name) const {
    const auto it = placements.find(name);
    if (it != placements.end()) {
        if (it->second.hidden) return true;
        if (it->second.shown) return false;
    }
    return default_hidden(name);
}

void TouchConfig::reset_placements(TouchLayout layout) {
    const std::string_view prefix = touch_layout_prefix(layout);
    // Every name starts with an empty prefix, so without this return TouchLayout::None would erase
    // all placements.
    if (prefix.empty()) return;
    std::erase_if(placements, [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

bool TouchConfig::customized(TouchLayout layout) const {
    const std::string_view prefix = touch_layout_prefix(layout);
    if (prefix.empty()) return false;
    return std::any_of(placements.begin(), placements.end(),
                       [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

TouchConfig TouchConfig::load(const IniDocument& document) {
    TouchConfig c;
    if (const auto v = document.get(kSection, "mode")) {
        const std::string m = lowered(*v);
        c.mode = (m == "1" || m == "on") ? TouchMode::On : (m == "0" || m == "off") ? TouchMode::Off : TouchMode::Auto;
    }
    // An absent key leaves the struct's Buttons, whereas a word that is not known gives Drag.
    if (const auto v = document.get(kSection, "steering")) {
        const std::string m = lowered(*v);
        c.steering = m == "tilt" ? TouchSteering::Tilt : m == "buttons" ? TouchSteering::Buttons : TouchSteering::Drag;
    }
    if (const auto v = document.get(kSection, "pedals")) {
        const std::string m = lowered(*v);
        c.pedals = m == "area" ? TouchPedals::Area : m == "full" ? TouchPedals::Full : TouchPedals::Position;
    }
    read_number(document, "pedal_min", c.pedal_min, 0.0f, 1.0f);
    read_number(document, "steer_range", c.steer_range, 0.03f, 0.5f);
    read_number(document, "tilt_range", c.tilt_range, 10.0f, 90.0f);
    read_number(document, "tilt_deadzone", c.tilt_deadzone, 0.0f, 0.5f);
    read_number(document, "opacity", c.opacity, 0.05f, 1.0f);
    read_number(document, "size", c.size, 0.6f, 1.6f);
    // The two switches lean opposite ways: look stays on unless the text is off or 0, while
    // left_handed turns on only for on or 1. The "drag" that save writes for look therefore reads
    // back as true.
    if (const auto v = document.get(kSection, "look")) c.look = !(lowered(*v) == "off" || *v == "0");
    if (const auto v = document.get(kSection, "left_handed")) c.left_handed = lowered(*v) == "on" || *v == "1";
    for (const std::string_view name : kTouchGroupNames) {
        if (const auto v = document.get(kSection, name)) c.set_placement(name, TouchPlacement::parse(*v));
    }
    return c;
}

void TouchConfig::save(IniDocument& document) const {
    using binding_text::format_2f;
    document.set(kSection, "mode", mode == TouchMode::On ? "on" : mode == TouchMode::Off ? "off" : "auto");
    document.set(kSection, "steering",
                 steering == TouchSteering::Tilt ? "tilt" : steering == TouchSteering::Buttons ? "buttons" : "drag");
    document.set(kSection, "pedals",
                 pedals == TouchPedals::Area ? "area" : pedals == TouchPedals::Full ? "full" : "position");
    document.set(kSection, "pedal_min", format_2f(pedal_min));
    document.set(kSection, "steer_range", format_2f(steer_range));
    document.set(kSection, "look", look ? "drag" : "off");
    document.set(kSection, "tilt_range", format_2f(tilt_range));
    document.set(kSection, "tilt_deadzone", format_2f(tilt_deadzone));
    document.set(kSection, "opacity", format_2f(opacity));
    document.set(kSection, "size", format_2f(size));
    document.set(kSection, "left_handed", left_handed ? "on" : "off");
    for (const std::string_view name : kTouchGroupNames) {
        const auto it = placements.find(name);
        if (it != placements.end()) {
            document.set(kSection, name, it->second.to_string());
        } else {
            // Without the removal an old line would stay in the document and bring back a
            // placement that was reset.
            document.remove(kSection, name);
        }
    }
}

} // namespace torv
