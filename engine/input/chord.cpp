#include "engine/input/chord.h"

#include "engine/base/text.h"
#include "engine/input/binding_text.h"

#include <algorithm>

namespace torv {

namespace bt = binding_text;

namespace {

constexpr std::string_view kDeviceOption = " device=";

std::size_t action_index(PadAction action) {
    const auto i = static_cast<std::size_t>(action);
    return i < 2 ? i : 2;
}

// A plus sign straight after a whole axis is that axis's sign when a second plus sign,
// the device option or the end of the text follows it; otherwise it separates inputs.
// The writer puts a separator after the sign, so both readings never collide.
// Key names may hold plus signs ("Keypad +", "Keypad +/-"): while the text so far is a
// key input that names no key, the plus sign is part of the name.
bool plus_in_input(std::string_view piece, std::string_view after) {
    piece = trim(piece);
    InputSource source;
    const bool readable = InputSource::parse_settings_text(piece, source);
    if (bt::starts_with_lowered(piece, "key.") && piece.find(kDeviceOption) == std::string_view::npos) {
        return !readable;
    }
    if (!readable || !source.is_axis() || source.half != InputSource::Half::whole) return false;
    std::size_t i = 0;
    while (i < after.size() && is_space(after[i])) ++i;
    if (i == after.size() || after[i] == '+') return true;
    return i > 0 && after.substr(i).starts_with(kDeviceOption.substr(1));
}

std::vector<std::string_view> split_chord(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '+') continue;
        if (plus_in_input(text.substr(start, i - start), text.substr(i + 1))) continue;
        pieces.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    pieces.push_back(text.substr(start));
    return pieces;
}

std::string input_settings_text(const InputSource& input) {
    std::string text = input.to_settings_text();
    if (!input.device.empty()) {
        text += kDeviceOption;
        text += bt::percent_encode(input.device, " %+|");
    }
    return text;
}

} // namespace

std::string_view pad_action_key(PadAction action) {
    static constexpr std::string_view keys[] = {"next_song", "previous_song", "recenter_view"};
    return keys[action_index(action)];
}

std::string_view pad_action_name(PadAction action) {
    static constexpr std::string_view names[] = {"Next song", "Previous song", "Recenter view"};
    return names[action_index(action)];
}

bool Chord::parse(std::string_view text, Chord& out) {
    out.inputs.clear();
    for (const std::string_view raw : split_chord(text)) {
        std::string_view piece = trim(raw);
        if (piece.empty()) return false;
        std::string device;
        if (piece.size() > 7) {
            if (const std::size_t at = piece.find(kDeviceOption); at != std::string_view::npos) {
                device = bt::percent_decode(trim(piece.substr(at + kDeviceOption.size())));
                piece = trim(piece.substr(0, at));
            }
        }
        InputSource input;
        if (!InputSource::parse_settings_text(piece, input) || input.kind == InputSource::Kind::none) return false;
        input.device = std::move(device);
        if (!out.inputs.empty() && binding_set(input) != binding_set(out.inputs.front())) return false;
        if (std::find(out.inputs.begin(), out.inputs.end(), input) == out.inputs.end()) {
            out.inputs.push_back(std::move(input));
        }
        if (out.inputs.size() >= 5) return false;
    }
    return !out.inputs.empty();
}

std::string Chord::to_string() const {
    std::string text;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) text += '+';
        text += inputs[i].to_string();
    }
    return text;
}

std::string Chord::to_settings_text() const {
    std::string text;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (i > 0) text += '+';
        text += input_settings_text(inputs[i]);
    }
    return text;
}

BindingSet Chord::set() const {
    return inputs.empty() ? BindingSet::controller : binding_set(inputs.front());
}

bool chord_input_held(const InputSource& input, float value) {
    if (input.is_axis() && input.half == InputSource::Half::negative) return value <= -0.5f;
    return value >= 0.5f;
}

bool chord_input_released(const InputSource& input, float value) {
    if (input.is_axis()) {
        return input.half == InputSource::Half::negative ? value > -0.08f : value < 0.08f;
    }
    return value < 0.5f;
}

std::vector<Chord>& ActionBindings::of(PadAction action) {
    return chords[action_index(action)];
}

const std::vector<Chord>& ActionBindings::of(PadAction action) const {
    return chords[action_index(action)];
}

void ActionBindings::bind(PadAction action, const Chord& chord, bool replace) {
    std::vector<Chord>& list = of(action);
    if (replace) {
        const BindingSet set = chord.set();
        std::erase_if(list, [&](const Chord& c) { return c.set() == set; });
    }
    if (std::find(list.begin(), list.end(), chord) == list.end()) list.push_back(chord);
}

void ActionBindings::clear(PadAction action, BindingSet set) {
    std::erase_if(of(action), [&](const Chord& c) { return c.set() == set; });
}

void ActionBindings::load(const IniDocument& doc, const std::string& prefix) {
    for (auto& list : chords) list.clear();
    const IniDocument::Section* section = doc.find(prefix + ".actions");
    if (section == nullptr) return;
    for (const auto& [key, value] : section->entries) {
        for (std::size_t a = 0; a < kPadActionCount; ++a) {
            if (!bt::equals_lowered(key, pad_action_key(static_cast<PadAction>(a)))) continue;
            std::vector<Chord>& list = chords[a];
            for (const std::string_view piece : split(value, '|')) {
                Chord chord;
                if (Chord::parse(piece, chord) && std::find(list.begin(), list.end(), chord) == list.end()) {
                    list.push_back(std::move(chord));
                }
            }
        }
    }
}

void ActionBindings::save(IniDocument& doc, const std::string& prefix) const {
    const std::string name = prefix + ".actions";
    std::erase_if(doc.sections, [&](const IniDocument::Section& s) { return s.name == name; });
    for (std::size_t a = 0; a < kPadActionCount; ++a) {
        if (chords[a].empty()) continue;
        std::string value;
        for (std::size_t i = 0; i < chords[a].size(); ++i) {
            if (i > 0) value += " | ";
            value += chords[a][i].to_settings_text();
        }
        doc.get_or_add(name).entries.emplace_back(std::string(pad_action_key(static_cast<PadAction>(a))),
                                                  std::move(value));
    }
}

} // namespace torv
