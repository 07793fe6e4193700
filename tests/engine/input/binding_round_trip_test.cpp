// Every source the program can write reads back to the same binding and the same text:
// as a binding line, alone in a chord, inside a chord, with and without device tags.

#include "engine/input/binding.h"
#include "engine/input/chord.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::ActionBindings;
using torv::Binding;
using torv::Chord;
using torv::IniDocument;
using torv::InputSource;
using torv::PadAction;
using torv::PadTarget;

// Fields not passed in, such as device and hat, keep their defaults; callers set them afterwards.
InputSource source_of(InputSource::Kind kind, std::int32_t code, InputSource::Half half = InputSource::Half::whole) {
    InputSource source;
    source.kind = kind;
    source.code = code;
    source.half = half;
    return source;
}

// Every key SDL names (a name that SDL's own lookup gives back to that key), every gamepad
// button and axis with each half, and the joystick, tilt and mouse shapes.
std::vector<InputSource> every_source() {
    std::vector<InputSource> sources;
    // Code 0 is SDL_SCANCODE_UNKNOWN, so the keys start at 1.
    for (int code = 1; code < SDL_SCANCODE_COUNT; ++code) {
        const auto scancode = static_cast<SDL_Scancode>(code);
        const char* name = SDL_GetScancodeName(scancode);
        // Some scancodes have no name, and a name shared by several leads back to one of them. The
        // others cannot be told apart in text, so they are skipped and not expected to round-trip.
        if (name == nullptr || *name == '\0' || SDL_GetScancodeFromName(name) != scancode) continue;
        sources.push_back(source_of(InputSource::Kind::key, code));
    }
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) sources.push_back(source_of(InputSource::Kind::pad_button, b));
    for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
        for (auto half : {InputSource::Half::whole, InputSource::Half::positive, InputSource::Half::negative}) {
            sources.push_back(source_of(InputSource::Kind::pad_axis, a, half));
        }
    }
    for (auto half : {InputSource::Half::whole, InputSource::Half::positive, InputSource::Half::negative}) {
        sources.push_back(source_of(InputSource::Kind::joy_axis, 3, half));
        sources.push_back(source_of(InputSource::Kind::tilt, 0, half));
    }
    sources.push_back(source_of(InputSource::Kind::joy_button, 6));
    // A hat source carries a second number beside its code, which source_of does not take.
    InputSource hat = source_of(InputSource::Kind::joy_hat, 0);
    hat.hat = 8;
    sources.push_back(hat);
    sources.push_back(source_of(InputSource::Kind::mouse, 3));
    return sources;
}

// Device tags with the characters that have a meaning in a line: space, percent, bar and plus. The
// last one already looks encoded: if its percent sign were written as it is, "%7C" would read back
// as a bar.
const std::vector<std::string> kTags = {"", "Pad 100%", "Box | 2", "Wheel+Pedals", "%7C|+%"};

std::string label(const InputSource& source) {
    return source.to_string() + " [" + source.device + "]";
}

// Each source is written with each tag, read back from a full line and written again. The second
// text must equal the first, so saving settings repeatedly cannot alter them.
TEST(BindingRoundTrip, EverySourceAsABindingLine) {
    std::size_t keys_with_marks = 0;
    for (InputSource source : every_source()) {
        for (const std::string& tag : kTags) {
            source.device = tag;
            Binding binding;
            PadTarget::parse("Cross", binding.target);
            binding.source = source;
            binding.ramp = 0.12f;
            const std::string text = binding.source_with_options();
            // The line as the settings hold it: this binding between two others.
            const std::string line = "key.W | " + text + " | pad.south";
            const std::vector<Binding> read = Binding::parse_line("Cross", line);
            // An unencoded bar in a key name or tag would split the line into more than three
            // alternatives. The check also comes before read[1] is used.
            ASSERT_EQ(read.size(), 3u) << label(source) << ": " << line;
            EXPECT_EQ(read[1].source, source) << label(source) << ": " << text;
            EXPECT_FLOAT_EQ(read[1].ramp, 0.12f) << text;
            EXPECT_EQ(read[1].source_with_options(), text);
        }
        // Counts the keys whose own names hold a separator or percent sign. Should the loop above
        // ever stop producing them, the hardest cases would vanish without a failure.
        if (source.kind == InputSource::Kind::key && source.to_string().find_first_of("+|%") != std::string::npos) {
            ++keys_with_marks;
        }
    }
    // "Keypad +", "Keypad |", "Keypad ||", "Keypad %" and "Keypad +/-" at least.
    EXPECT_GE(keys_with_marks, 5u);
}

// A chord's partner: an input of the same binding set that differs from the source.
InputSource partner_of(const InputSource& source) {
    InputSource partner;
    InputSource::parse(torv::binding_set(source) == torv::BindingSet::keyboard ? "key.A" : "pad.south", partner);
    // Kind and code alone decide, so a source that differs from the default in its tag or half
    // still gets another partner. For key.A the partner is key.B, and for pad.south it is
    // pad.east.
    if (partner.kind == source.kind && partner.code == source.code) {
        InputSource::parse(torv::binding_set(source) == torv::BindingSet::keyboard ? "key.B" : "pad.east", partner);
    }
    return partner;
}

// Checks a chord in two ways: through its text alone, and saved to and loaded from a settings
// document. The asserts leave this helper only, so the calling loop goes on to the next chord.
void expect_chord_round_trip(const Chord& chord) {
    const std::string text = chord.to_settings_text();
    Chord direct;
    ASSERT_TRUE(Chord::parse(text, direct)) << text;
    EXPECT_EQ(direct, chord) << text;
    EXPECT_EQ(direct.to_settings_text(), text);

    ActionBindings actions;
    actions.bind(PadAction::next_song, chord, false);
    // A second chord on the same action puts a separator after the first, so a bar left unencoded
    // in the first would change the count read back.
    actions.bind(PadAction::next_song, Chord{{partner_of(chord.inputs.front())}}, false);
    IniDocument doc;
    actions.save(doc, "player1");
    ActionBindings back;
    back.load(doc, "player1");
    ASSERT_EQ(back.of(PadAction::next_song).size(), 2u) << text;
    EXPECT_EQ(back.of(PadAction::next_song)[0], chord) << text;
}

TEST(BindingRoundTrip, EverySourceInChords) {
    for (InputSource source : every_source()) {
        for (const std::string& tag : kTags) {
            source.device = tag;
            // The helper's messages show the chord's text; the trace adds which source and tag the
            // loop had reached.
            SCOPED_TRACE(label(source));
            const InputSource partner = partner_of(source);
            expect_chord_round_trip(Chord{{source}});
            expect_chord_round_trip(Chord{{source, partner}});
            expect_chord_round_trip(Chord{{partner, source}});
            // This input differs from partner in its tag alone, and the tag contains a plus. The
            // chord of three keeps both and has the source in the middle, after cases with it
            // alone, first and last.
            InputSource tagged = partner;
            tagged.device = "Other+1";
            expect_chord_round_trip(Chord{{partner, source, tagged}});
        }
    }
}

// A plus can belong to a key's name or join two inputs. In "key.Keypad_++key.A" the first belongs
// to the name and the second joins, while "key.Keypad_+/-+key.A" has the longer name "Keypad +/-".
// The expected text comes from to_string, which leaves out the device tag and the encoding.
TEST(BindingRoundTrip, KeysWithMarksInTheirNames) {
    struct Case {
        const char* text;
        const char* chord; // Chord::to_string, empty when the text is no chord
    };
    const Case cases[] = {
        {"key.Keypad_+", "key.Keypad_+"},
        {"key.Keypad_+/-+key.A", "key.Keypad_+/-+key.A"},
        {"key.Keypad_++key.A", "key.Keypad_++key.A"},
        {"key.A+key.Keypad_+", "key.A+key.Keypad_+"},
        {"key.A + key.Keypad_+ + key.B", "key.A+key.Keypad_++key.B"},
        {"key.Keypad_+ device=Pad%2B1+key.A", "key.Keypad_++key.A"},
        {"key.Keypad_%7C+key.Keypad_%7C%7C", "key.Keypad_|+key.Keypad_||"},
        {"key.Keypad_%+key.A", "key.Keypad_%+key.A"},
        // Stray plus signs read as before: nothing.
        {"+", ""},
        {"++", ""},
        {"key.+", ""},
        {"key.A+", ""},
        {"key.A++key.B", ""},
        {"key.Nope+key.A", ""},
    };
    for (const Case& c : cases) {
        Chord chord;
        const bool read = Chord::parse(c.text, chord);
        // An empty expected text means that parse must refuse the whole chord, even when one of
        // its inputs is valid, as in "key.Nope+key.A".
        EXPECT_EQ(read, *c.chord != '\0') << c.text;
        if (read) {
            EXPECT_EQ(chord.to_string(), c.chord) << c.text;
        }
    }
}

// A line keeps the alternatives that can be read and drops the rest without an error.
// "key.Keypad_| | key.W" splits at both bars, so key.W alone remains. "%7C" and "%25" are decoded,
// while a percent sign with no code after it stands for itself.
TEST(BindingRoundTrip, LinesWrittenBeforeStillRead) {
    struct Case {
        const char* value;
        std::vector<std::string> sources; // to_string of the bindings read
    };
    const Case cases[] = {
        // An unencoded bar still separates alternatives, as it always did.
        {"key.Keypad_| | key.W", {"key.W"}},
        {"key.Keypad_%7C | key.W", {"key.Keypad_|", "key.W"}},
        {"key.Keypad_% | key.W", {"key.Keypad_%", "key.W"}},
        {"key.Keypad_%25 ramp=0.2", {"key.Keypad_%"}},
        {"key.Keypad_+ | key.Keypad_+/-", {"key.Keypad_+", "key.Keypad_+/-"}},
        {"|", {}},
        {"key.W |", {"key.W"}},
        {"+ | ++ | key.+", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const Binding& b : Binding::parse_line("Cross", c.value)) got.push_back(b.source.to_string());
        EXPECT_EQ(got, c.sources) << c.value;
    }
}

} // namespace
