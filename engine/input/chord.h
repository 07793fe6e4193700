#pragma once

// Action chords: one to four inputs held together that trigger an action of the system
// itself (songs, view recentring), stored per player in the section "<prefix>.actions".

#include "engine/base/ini.h"
#include "engine/input/input_source.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

enum class PadAction : std::uint8_t { next_song = 0, previous_song = 1, recenter_view = 2 };
inline constexpr std::size_t kPadActionCount = 3;

std::string_view pad_action_key(PadAction action);
std::string_view pad_action_name(PadAction action);

struct Chord {
    std::vector<InputSource> inputs;

    // Text such as "pad.back+pad.start"; a positive half axis keeps its own plus sign
    // ("joy.axis1++joy.button2"). True when the chord is valid and not empty.
    static bool parse(std::string_view text, Chord& out);
    // Inputs joined by plus signs, without device tags.
    std::string to_string() const;
    // As written in the settings: with device tags, encoded so that they read back.
    std::string to_settings_text() const;
    // An empty chord counts as the controller set.
    BindingSet set() const;

    bool operator==(const Chord&) const = default;
};

bool chord_input_held(const InputSource& input, float value);
bool chord_input_released(const InputSource& input, float value);

struct ActionBindings {
    std::array<std::vector<Chord>, kPadActionCount> chords;

    std::vector<Chord>& of(PadAction action);
    const std::vector<Chord>& of(PadAction action) const;

    // With replace, the action's chords of the same binding set go first; a chord the
    // action already has is not added twice.
    void bind(PadAction action, const Chord& chord, bool replace);
    void clear(PadAction action, BindingSet set);
    void load(const IniDocument& doc, const std::string& prefix);
    void save(IniDocument& doc, const std::string& prefix) const;

    bool operator==(const ActionBindings&) const = default;
};

} // namespace torv
