// Binding lines and chords of the input settings: "target = alternative | alternative",
// each alternative a source with options, and chords of inputs joined by plus signs.

#include "engine/input/binding.h"
#include "engine/input/binding_text.h"
#include "engine/input/chord.h"
#include "fuzz/support/fuzz_input.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = kelv::fuzz::text(data, size);
    const std::size_t eq = text.find('=');
    const std::string_view target = text.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : text.substr(eq + 1);
    return kelv::fuzz::guarded([&] {
        torv::Profile profile;
        profile.add(target, value);
        for (const auto& binding : torv::Binding::parse_line(target, value)) {
            // A binding written as a settings line reads back to the same target and source.
            const auto again = torv::Binding::parse_line(target, binding.source_with_options());
            if (again.size() != 1 || !(again[0].target == binding.target) || !(again[0].source == binding.source))
                __builtin_trap();
        }
        (void)profile.keyboard_only();
        (void)profile.devices();

        torv::Chord chord;
        if (torv::Chord::parse(value, chord)) {
            (void)chord.to_string();
            (void)chord.set();
            // What the settings writer writes, the reader reads back to the same chord.
            torv::Chord again;
            if (!torv::Chord::parse(chord.to_settings_text(), again) || !(again == chord)) __builtin_trap();
        }

        namespace bt = torv::binding_text;
        (void)bt::parse_int32(value);
        (void)bt::leading_number(value);
        if (const auto number = bt::settings_number(value)) (void)bt::format_g(*number);
        (void)bt::format_2f(bt::settings_number_or(std::string(value), 0.5f, -1.0f, 1.0f));
        if (bt::percent_decode(bt::percent_encode(value, "%+| =")) != value) __builtin_trap();
    });
}
