/*
 * Translates one settings word between the game's and the engine's spelling, and answers
 * per-player questions about input. Settings pass through translate_config on the way in and
 * save_config on the way out, both sharing one rewrite over a fixed key list.
 */
#include "game/input/input_hooks.h"

#include "engine/input/presets.h"

#include <array>
#include <utility>

namespace kelv::input {

namespace {

constexpr std::string_view kOurWord = "original";
constexpr std::string_view kEngineWord = "vx3";

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kWordKeys = {{
    {"player1", "race"}, {"player1", "rumble"}, {"player2", "race"}, {"player2", "rumble"}, {"ffb", "wheel_mode"},
}};

void rewrite(torv::IniDocument& doc, std::string_view from, std::string_view to) {
    for (const auto& [section, key] : kWordKeys) {
        torv::IniDocument::Section* s = doc.find(section);
        if (s == nullptr) continue;
        // Repeated keys are all rewritten, but only when the whole value equals `from`; a missing
        // section is skipped.
        for (auto& [k, value] : s->entries) {
            if (k == key && value == from) value = std::string(to);
        }
    }
}

} // namespace

std::string engine_word(std::string_view word) {
    return std::string(word == kOurWord ? kEngineWord : word);
}

std::string our_word(std::string_view word) {
    return std::string(word == kEngineWord ? kOurWord : word);
}

void translate_config(torv::IniDocument& doc) { rewrite(doc, kOurWord, kEngineWord); }

void save_config(const torv::InputManager& input, torv::IniDocument& doc) {
    // Saving comes first, because the rewrite works on the words it leaves in `doc`.
    input.save(doc);
    rewrite(doc, kEngineWord, kOurWord);
}

void register_extra_controls() {
    torv::clear_extra_controls();
    torv::name_extra_control(0, "Nitrous");
    torv::add_extra_control_default(0, "wheel", true, "joy.button6");
}

bool nitrous_held(const torv::InputManager& input, int player) {
    // Bit 0 on either pad is enough.
    return ((input.race_pad(player).extra_controls | input.menu_pad(player).extra_controls) & 1u) != 0;
}

bool console_layout(const torv::InputManager& input, int player, const PortConfig& port) {
    // Remapped pad keys switch the layout even when race_reads_menu is off.
    return input.player(player).race_reads_menu || keys_changed(port[Device::pad], Device::pad);
}

} // namespace kelv::input
