/*
 * Checks chords, which are one to four inputs joined by plus signs, and ActionBindings, which
 * keeps a list of chords for each PadAction. Text goes through Chord::parse and comes back from
 * to_string or to_settings_text; the round trip also passes through bind, save and load on an
 * IniDocument. The remaining tests fix the levels at which an input counts as held or released,
 * the action names, and how binding, clearing and loading change the lists. Keyboard and
 * controller chords form separate sets, and much of the replacing and refusing depends on that
 * split.
 */
#include "engine/input/chord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::ActionBindings;
using torv::Chord;
using torv::IniDocument;
using torv::InputSource;
using torv::PadAction;

// EXPECT is used because ASSERT does not compile in a function that returns a value. A text that
// does not read therefore fails the test, but the caller goes on with whatever parse left in the
// chord.
Chord chord_of(const char* text) {
    Chord chord;
    EXPECT_TRUE(Chord::parse(text, chord)) << text;
    return chord;
}

TEST(Chord, ReadsTexts) {
    struct Case {
        const char* text;
        bool valid;
        const char* written; // Chord::to_string when valid
    };
    // The limit of four applies after repeats are dropped, so a fifth pad.north is fine but a
    // fifth new input is not; pad.cross is a second name for pad.south. A keyboard input with a
    // pad input is refused. A plus sign can end a half axis or join inputs: one between two names
    // joins them, two mean a positive half followed by a join, and three leave an empty input,
    // which is refused.
    const Case cases[] = {
        {"pad.back+pad.start", true, "pad.back+pad.start"},
        {"pad.back + pad.start", true, "pad.back+pad.start"},
        {"  pad.back  +\tpad.start ", true, "pad.back+pad.start"},
        {"pad.back", true, "pad.back"},
        {"key.A+pad.south", false, nullptr},
        {"key.A+mouse.left+tilt", true, "key.A+mouse.left+tilt"},
        {"pad.south+joy.button1", true, "pad.south+joy.button1"},
        {"pad.south+pad.south", true, "pad.south"},
        {"pad.south+pad.cross", true, "pad.south"},
        {"pad.south+pad.east+pad.west+pad.north", true, "pad.south+pad.east+pad.west+pad.north"},
        {"pad.south+pad.east+pad.west+pad.north+pad.back", false, nullptr},
        {"pad.south+pad.east+pad.west+pad.north+pad.north", true, "pad.south+pad.east+pad.west+pad.north"},
        {"", false, nullptr},
        {"   ", false, nullptr},
        {"+", false, nullptr},
        {"pad.back++pad.start", false, nullptr},
        {"pad.back+", false, nullptr},
        {"+pad.back", false, nullptr},
        {"pad.back+none", false, nullptr},
        {"pad.back+pad.nope", false, nullptr},
        {"joy.axis1+", true, "joy.axis1+"},
        {"joy.axis1++joy.button2", true, "joy.axis1++joy.button2"},
        {"joy.axis1+joy.button2", true, "joy.axis1+joy.button2"},
        {"joy.axis1 + joy.button2", true, "joy.axis1+joy.button2"},
        {"joy.button2+joy.axis1+", true, "joy.button2+joy.axis1+"},
        {"joy.axis1-+joy.axis1+", true, "joy.axis1-+joy.axis1+"},
        {"joy.axis1+++joy.button2", false, nullptr},
        {"tilt++key.A", true, "tilt++key.A"},
        {"tilt+key.A", true, "tilt+key.A"},
        {"pad.leftx++pad.leftx", true, "pad.leftx++pad.leftx"},
    };
    for (const Case& c : cases) {
        Chord chord;
        // Starting with three inputs shows that parse replaces what the chord held; if it
        // appended, the written text would not match.
        chord.inputs.resize(3);
        ASSERT_EQ(Chord::parse(c.text, chord), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(chord.to_string(), c.written) << c.text;
        }
    }
}

TEST(Chord, ReadsDeviceTags) {
    // A plus sign inside a device name must be written %2B, because a bare one would start the
    // next input. The half sign of joy.axis2+ belongs to the input and stands before its tag.
    const Chord chord = chord_of("joy.button1 device=Button%20Box%2B%7C%25 + joy.axis2+ device=Pedals");
    ASSERT_EQ(chord.inputs.size(), 2u);
    EXPECT_EQ(chord.inputs[0].device, "Button Box+|%");
    EXPECT_EQ(chord.inputs[1].device, "Pedals");
    EXPECT_EQ(chord.inputs[1].half, InputSource::Half::positive);
    // to_string leaves the device tags out, so it cannot be used to store a chord;
    // to_settings_text is the form that keeps them.
    EXPECT_EQ(chord.to_string(), "joy.button1+joy.axis2+");

    // Same input on two devices is two inputs.
    EXPECT_EQ(chord_of("pad.back device=A+pad.back device=B").inputs.size(), 2u);
    // Escapes that are malformed or stand for a null character stay in the name as typed.
    EXPECT_EQ(chord_of("pad.back device=%zz%00%").inputs[0].device, "%zz%00%");
    EXPECT_EQ(chord_of("pad.back device=").inputs[0].device, "");
}

// Every shape the writer can produce reads back as the same chord.
TEST(Chord, SettingsTextRoundTripsEveryShape) {
    const std::vector<std::string> controller = {
        "pad.south", "pad.dpup", "pad.leftx", "pad.leftx+", "pad.leftx-", "pad.righttrigger",
        "joy.button0", "joy.axis1", "joy.axis1+", "joy.axis1-", "joy.hat0.up",
    };
    const std::vector<std::string> keyboard = {"key.A", "key.Keypad_Enter", "tilt", "tilt+", "tilt-", "mouse.right"};
    // Two of these tags contain the very separators of the format: a plus, a bar, a percent sign
    // and " device=". Written unescaped, they would split the chord or the list of alternatives.
    const std::vector<std::string> tags = {"", "Pad", "Box + Wheel | 2%", "x device=y"};

    std::vector<InputSource> atoms;
    for (const auto* list : {&controller, &keyboard}) {
        for (const std::string& text : *list) {
            for (const std::string& tag : tags) {
                InputSource source;
                ASSERT_TRUE(InputSource::parse(text, source)) << text;
                // The tag is set on the field, not through text, so the writer has to do the
                // escaping itself.
                source.device = tag;
                atoms.push_back(source);
            }
        }
    }

    std::size_t checked = 0;
    // Each chord takes two ways back: through a saved and loaded document, and directly through
    // parse. A failed ASSERT leaves just this lambda, so the loops go on to the next chord and the
    // failed one is not counted.
    auto check = [&](const Chord& chord) {
        ActionBindings actions;
        actions.bind(PadAction::recenter_view, chord, false);
        IniDocument doc;
        actions.save(doc, "player1");
        ActionBindings back;
        back.load(doc, "player1");
        ASSERT_EQ(back.of(PadAction::recenter_view).size(), 1u) << chord.to_settings_text();
        ASSERT_EQ(back.of(PadAction::recenter_view)[0], chord) << chord.to_settings_text();
        Chord direct;
        ASSERT_TRUE(Chord::parse(chord.to_settings_text(), direct));
        ASSERT_EQ(direct, chord);
        ++checked;
    };
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        check(Chord{{atoms[i]}});
        for (std::size_t j = 0; j < atoms.size(); ++j) {
            // An input paired with itself would shrink to one input, and a pair from both sets
            // would not read, so neither could come back equal. Both orders of the remaining pairs
            // are tried.
            if (j == i || torv::binding_set(atoms[i]) != torv::binding_set(atoms[j])) continue;
            check(Chord{{atoms[i], atoms[j]}});
        }
    }
    // Longer chords: the untagged atoms in every order of three and four.
    std::vector<InputSource> plain;
    for (const InputSource& a : atoms) {
        if (a.device.empty() && torv::binding_set(a) == torv::BindingSet::controller) plain.push_back(a);
    }
    for (std::size_t i = 0; i < plain.size(); ++i) {
        for (std::size_t j = 0; j < plain.size(); ++j) {
            for (std::size_t k = 0; k < plain.size(); ++k) {
                if (i == j || j == k || i == k) continue;
                check(Chord{{plain[i], plain[j], plain[k]}});
                // The fourth input is the one after k, wrapping at the end, so a triple leads to
                // at most one chord of four. That keeps the number of chords small.
                const std::size_t l = (k + 1) % plain.size();
                if (l != i && l != j && l != k) check(Chord{{plain[i], plain[j], plain[k], plain[l]}});
            }
        }
    }
    // With 68 atoms there are 68 single chords and 2444 pairs; the 11 untagged controller atoms
    // add 990 triples and 792 chords of four. The bound catches a change that makes the loops skip
    // most of them.
    EXPECT_GT(checked, 2000u);
}

TEST(Chord, HoldAndReleaseLevels) {
    struct Case {
        const char* input;
        float value;
        bool held;
        bool released;
    };
    // An input is held from 0.5 in its direction. A button is released just below that, at 0.49,
    // but an axis or trigger has a band between, where 0.3 is neither held nor released, and
    // counts as released near rest, at 0.07. For a half axis, a push the other way is a release,
    // however strong.
    const Case cases[] = {
        {"pad.south", 1.0f, true, false},    {"pad.south", 0.5f, true, false},  {"pad.south", 0.49f, false, true},
        {"joy.axis1", 0.5f, true, false},    {"joy.axis1", 0.3f, false, false}, {"joy.axis1", 0.07f, false, true},
        {"joy.axis1+", -1.0f, false, true},  {"joy.axis1-", -0.5f, true, false}, {"joy.axis1-", -0.3f, false, false},
        {"joy.axis1-", -0.07f, false, true}, {"joy.axis1-", 1.0f, false, true}, {"tilt-", -0.6f, true, false},
        {"pad.lefttrigger", 0.2f, false, false}, {"key.A", 0.0f, false, true},
    };
    for (const Case& c : cases) {
        InputSource input;
        ASSERT_TRUE(InputSource::parse(c.input, input));
        EXPECT_EQ(torv::chord_input_held(input, c.value), c.held) << c.input << " " << c.value;
        EXPECT_EQ(torv::chord_input_released(input, c.value), c.released) << c.input << " " << c.value;
    }
}

TEST(Chord, ActionKeysAndNames) {
    EXPECT_EQ(torv::pad_action_key(PadAction::next_song), "next_song");
    EXPECT_EQ(torv::pad_action_key(PadAction::previous_song), "previous_song");
    EXPECT_EQ(torv::pad_action_key(PadAction::recenter_view), "recenter_view");
    EXPECT_EQ(torv::pad_action_name(PadAction::previous_song), "Previous song");
    // 9 and 200 match no action, and both functions answer them as recenter_view instead of
    // failing.
    EXPECT_EQ(torv::pad_action_name(static_cast<PadAction>(9)), "Recenter view");
    EXPECT_EQ(torv::pad_action_key(static_cast<PadAction>(200)), "recenter_view");
}

TEST(ActionBindings, BindReplacesOnlyTheSameSet) {
    ActionBindings actions;
    actions.bind(PadAction::next_song, chord_of("pad.back+pad.dpright"), false);
    actions.bind(PadAction::next_song, chord_of("key.N"), false);
    actions.bind(PadAction::next_song, chord_of("key.M+key.N"), false);
    actions.bind(PadAction::next_song, chord_of("key.N"), false);
    // Four binds without replace give three chords, because the second key.N is already in the
    // list.
    ASSERT_EQ(actions.of(PadAction::next_song).size(), 3u);

    // Replace removes the chords of the new chord's own set, here key.N and key.M+key.N, and
    // leaves the controller chord in first place.
    actions.bind(PadAction::next_song, chord_of("key.F5"), true);
    ASSERT_EQ(actions.of(PadAction::next_song).size(), 2u);
    EXPECT_EQ(actions.of(PadAction::next_song)[0].to_string(), "pad.back+pad.dpright");
    EXPECT_EQ(actions.of(PadAction::next_song)[1].to_string(), "key.F5");

    actions.bind(PadAction::previous_song, Chord{}, false);
    actions.clear(PadAction::previous_song, torv::BindingSet::controller);
    // previous_song held no chord before the empty one was bound, so after that bind and the clear
    // its list must still be empty.
    EXPECT_TRUE(actions.of(PadAction::previous_song).empty());
    actions.clear(PadAction::next_song, torv::BindingSet::keyboard);
    ASSERT_EQ(actions.of(PadAction::next_song).size(), 1u);
    EXPECT_EQ(actions.of(PadAction::next_song)[0].set(), torv::BindingSet::controller);
}

TEST(ActionBindings, LoadAndSave) {
    // Built by hand: two sections of one name, of which only the first is read.
    IniDocument doc;
    // Keys match in any letter case, and both spellings add to the same action. The unreadable
    // "bogus" and the repeated key.N are dropped, which leaves the pad chord, key.N and key.M.
    doc.sections.push_back({"player1.actions",
                            {{"NEXT_SONG", "pad.back+pad.dpright | key.N | bogus | key.N"},
                             {"next_song", "key.M"},
                             {"other", "key.Q"}}});
    doc.sections.push_back({"player1.actions", {{"recenter_view", "key.R"}}});
    doc.sections.push_back({"player2.actions", {{"previous_song", "key.P"}}});
    ActionBindings actions;
    // This chord must be gone after the load, which replaces the lists of actions that have no
    // entry in the section too.
    actions.bind(PadAction::recenter_view, chord_of("key.Z"), false);
    actions.load(doc, "player1");
    ASSERT_EQ(actions.of(PadAction::next_song).size(), 3u);
    EXPECT_EQ(actions.of(PadAction::next_song)[2].to_string(), "key.M");
    EXPECT_TRUE(actions.of(PadAction::previous_song).empty());
    EXPECT_TRUE(actions.of(PadAction::recenter_view).empty()); // the second section is not read

    actions.save(doc, "player1");
    int sections = 0;
    for (const auto& s : doc.sections) sections += s.name == "player1.actions";
    // Saving folds the two sections of this name into one, with the chords of next_song under a
    // single lower-case key. The section of the other player is left alone.
    EXPECT_EQ(sections, 1);
    EXPECT_EQ(doc.get("player1.actions", "next_song"), "pad.back+pad.dpright | key.N | key.M");
    EXPECT_FALSE(doc.get("player1.actions", "NEXT_SONG").has_value());
    EXPECT_TRUE(doc.find("player2.actions") != nullptr);

    // With no chords to store, save removes the section instead of leaving an empty one.
    ActionBindings().save(doc, "player1");
    EXPECT_EQ(doc.find("player1.actions"), nullptr);
    EXPECT_TRUE(doc.find("player2.actions") != nullptr);

    ActionBindings none;
    none.bind(PadAction::next_song, chord_of("key.N"), false);
    // A document without the player's section also clears what was bound before.
    none.load(IniDocument{}, "player1");
    EXPECT_EQ(none, ActionBindings{});
}

} // namespace
