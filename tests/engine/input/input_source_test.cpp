/*
 * Checks the text forms of input sources and pad targets, mostly with tables of cases that are
 * parsed, compared field by field and written back. Parsing is strict while writing is tolerant:
 * malformed text is refused, but a source with senseless fields still yields some text. Names are
 * accepted in several spellings and written in one, so a round trip is judged by equal fields or
 * by the expected spelling. The last test covers the helpers that sort sources into binding sets
 * and decide whether two of them share a physical control.
 */
#include "engine/input/input_source.h"

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_scancode.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using torv::InputSource;
using torv::PadTarget;
using Kind = InputSource::Kind;
using Half = InputSource::Half;

// One row of the parse table. For a hat, code is the hat's index and hat its direction bit; in the
// other rows hat stays 0.
struct SourceCase {
    const char* text;
    Kind kind;
    int code;
    int hat;
    Half half;
    const char* written; // nullptr: written back unchanged
};

TEST(InputSource, ReadsAndWritesTextForms) {
    // Key names are SDL's scancode names with underscores for spaces, so "Keypad Enter" is written
    // Keypad_Enter. Face buttons also answer to PlayStation names but are written by position:
    // pad.cross comes back as pad.south. Hat directions are SDL's bits, down being 4 and left 8. A
    // sign after an axis number picks a half, whereas in joy.button-3 it belongs to the number.
    const SourceCase cases[] = {
        {"key.Return", Kind::key, SDL_SCANCODE_RETURN, 0, Half::whole, nullptr},
        {"KEY.return", Kind::key, SDL_SCANCODE_RETURN, 0, Half::whole, "key.Return"},
        {"Key.RETURN", Kind::key, SDL_SCANCODE_RETURN, 0, Half::whole, "key.Return"},
        {"key.PageDown", Kind::key, SDL_SCANCODE_PAGEDOWN, 0, Half::whole, nullptr},
        {"key.Keypad_Enter", Kind::key, SDL_SCANCODE_KP_ENTER, 0, Half::whole, nullptr},
        {"key.AC_Back", Kind::key, SDL_SCANCODE_AC_BACK, 0, Half::whole, nullptr},
        {"key.;", Kind::key, SDL_SCANCODE_SEMICOLON, 0, Half::whole, nullptr},
        {"key..", Kind::key, SDL_SCANCODE_PERIOD, 0, Half::whole, nullptr},
        {"pad.dpup", Kind::pad_button, SDL_GAMEPAD_BUTTON_DPAD_UP, 0, Half::whole, nullptr},
        {"pad.south", Kind::pad_button, 0, 0, Half::whole, nullptr},
        {"pad.cross", Kind::pad_button, 0, 0, Half::whole, "pad.south"},
        {"pad.Triangle", Kind::pad_button, 3, 0, Half::whole, "pad.north"},
        {"PAD.EAST", Kind::pad_button, 1, 0, Half::whole, "pad.east"},
        {"pad.paddle1", Kind::pad_button, SDL_GAMEPAD_BUTTON_RIGHT_PADDLE1, 0, Half::whole, nullptr},
        {"pad.lefttrigger", Kind::pad_axis, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 0, Half::whole, nullptr},
        {"pad.leftx+", Kind::pad_axis, SDL_GAMEPAD_AXIS_LEFTX, 0, Half::positive, nullptr},
        {"pad.righty-", Kind::pad_axis, SDL_GAMEPAD_AXIS_RIGHTY, 0, Half::negative, nullptr},
        {"joy.button6", Kind::joy_button, 6, 0, Half::whole, nullptr},
        {"joy.button-3", Kind::joy_button, -3, 0, Half::whole, nullptr},
        {"joy.button2147483647", Kind::joy_button, 2147483647, 0, Half::whole, nullptr},
        {"joy.axis2", Kind::joy_axis, 2, 0, Half::whole, nullptr},
        {"joy.axis2-", Kind::joy_axis, 2, 0, Half::negative, nullptr},
        {"joy.axis1+", Kind::joy_axis, 1, 0, Half::positive, nullptr},
        {"joy.hat0.down", Kind::joy_hat, 0, 4, Half::whole, nullptr},
        {"joy.hat0.Down", Kind::joy_hat, 0, 4, Half::whole, "joy.hat0.down"},
        {"joy.hat3.left", Kind::joy_hat, 3, 8, Half::whole, nullptr},
        {"tilt", Kind::tilt, 0, 0, Half::whole, nullptr},
        {"tilt-", Kind::tilt, 0, 0, Half::negative, nullptr},
        {"TILT+", Kind::tilt, 0, 0, Half::positive, "tilt+"},
        {"mouse.right", Kind::mouse, 3, 0, Half::whole, nullptr},
        {"mouse.middle", Kind::mouse, 2, 0, Half::whole, nullptr},
        {"mouse.left", Kind::mouse, 1, 0, Half::whole, nullptr},
    };
    for (const SourceCase& c : cases) {
        InputSource source;
        // parse() has to reset the whole source: text forms carry no device, so a leftover tag
        // would tie the result to the wrong one.
        source.device = "left over";
        ASSERT_TRUE(InputSource::parse(c.text, source)) << c.text;
        EXPECT_EQ(source.kind, c.kind) << c.text;
        EXPECT_EQ(source.code, c.code) << c.text;
        EXPECT_EQ(source.hat, c.hat) << c.text;
        EXPECT_EQ(source.half, c.half) << c.text;
        EXPECT_EQ(source.device, "") << c.text;
        EXPECT_EQ(source.to_string(), c.written ? c.written : c.text);
    }
}

TEST(InputSource, RefusesMalformedTexts) {
    // An underscore stands for a space, so key.Page_Down fails where key.PageDown works. Numbers
    // must fit an int and end the text: 2147483648 is one too many, and 4294967296 must not wrap
    // round to axis 0. "none" is refused although to_string() writes it.
    const char* cases[] = {
        "", "none", "key.", "key.Page_Down", "key.Nope", "pad.", "pad.foo", "pad.leftx*",
        "joy.button", "joy.buttonx", "joy.button6 ", "joy.button+6", "joy.button2147483648",
        "joy.button-2147483649", "joy.button99999999999999999999", "joy.axis", "joy.axis-", "joy.axis+",
        "joy.axis2x", "joy.axis4294967296", "joy.hat", "joy.hat.down", "joy.hat0", "joy.hat0.north",
        "joy.hat0.down ", "joy.hat4294967297.up", "joy.hat0.", "tilt+1", "tilts", "mouse.back", "mouse.",
        "stick.left", " key.Return",
    };
    for (const char* text : cases) {
        InputSource source;
        EXPECT_FALSE(InputSource::parse(text, source)) << text;
    }
    InputSource source;
    // The explicit lengths keep the zero byte inside the view. Code that treated the text as a C
    // string would stop there and accept key.A or pad.start.
    EXPECT_FALSE(InputSource::parse(std::string_view("key.A\0B", 7), source));
    EXPECT_FALSE(InputSource::parse(std::string_view("pad.start\0", 10), source));
}

TEST(InputSource, KeyLookupAgreesWithSdlForEveryScancodeName) {
    int names = 0;
    // Starts at 1 because scancode 0 is SDL_SCANCODE_UNKNOWN; codes without a name are skipped.
    for (int code = 1; code < SDL_SCANCODE_COUNT; ++code) {
        const std::string name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
        if (name.empty()) continue;
        ++names;
        std::string lower = name;
        // The cast matters: std::tolower is undefined for a negative char, and a name may hold
        // bytes above 127.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const std::string& variant : {name, lower}) {
            std::string underscored = variant;
            for (char& c : underscored) {
                if (c == ' ') c = '_';
            }
            InputSource source;
            const bool read = InputSource::parse("key." + underscored, source);
            // The reference is SDL's own lookup of the name, not the loop's code, so a name shared
            // by two scancodes still agrees.
            const SDL_Scancode expected = SDL_GetScancodeFromName(variant.c_str());
            // A name that itself contains an underscore cannot be told from one with a space, so
            // it is left out, as is a name SDL cannot find. Both have still gone through parse()
            // by this point.
            if (expected == SDL_SCANCODE_UNKNOWN || variant.find('_') != std::string::npos) continue;
            ASSERT_TRUE(read) << variant;
            EXPECT_EQ(source.code, static_cast<int>(expected)) << variant;
            InputSource again;
            // Comparing sources rather than texts lets the lower-case variant pass, since it is
            // written back in SDL's spelling.
            ASSERT_TRUE(InputSource::parse(source.to_string(), again)) << source.to_string();
            EXPECT_EQ(again, source);
        }
    }
    // Guards against the loop passing with hardly any names to check.
    EXPECT_GT(names, 200);
}

TEST(InputSource, EveryGamepadButtonAndAxisRoundTrips) {
    // Running to SDL's own count means that a button added by a newer SDL without a name here
    // fails the test.
    for (int b = 0; b < SDL_GAMEPAD_BUTTON_COUNT; ++b) {
        InputSource source;
        source.kind = Kind::pad_button;
        source.code = b;
        InputSource back;
        ASSERT_TRUE(InputSource::parse(source.to_string(), back)) << source.to_string();
        EXPECT_EQ(back, source);
    }
    for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a) {
        // An axis is tried in all three forms, because its half is part of the text: none, plus or
        // minus.
        for (const Half half : {Half::whole, Half::positive, Half::negative}) {
            InputSource source;
            source.kind = Kind::pad_axis;
            source.code = a;
            source.half = half;
            InputSource back;
            ASSERT_TRUE(InputSource::parse(source.to_string(), back)) << source.to_string();
            EXPECT_EQ(back, source);
        }
    }
}

TEST(InputSource, OddFieldValuesWriteSafely) {
    struct Case {
        Kind kind;
        int code;
        int hat;
        const char* text;
    };
    // Out-of-range keys and pad codes give a bare prefix, which parse() refuses, so they cannot
    // come back as a different control. Hat value 3 is up and right together and is written as up,
    // the first match. An unknown mouse button becomes left, and an unknown kind becomes none.
    const Case cases[] = {
        {Kind::none, 5, 0, "none"},        {Kind::joy_hat, 1, 3, "joy.hat1.up"},
        {Kind::mouse, 9, 0, "mouse.left"}, {Kind::key, -4, 0, "key."},
        {Kind::key, 100000, 0, "key."},    {Kind::pad_button, 999, 0, "pad."},
        {Kind::pad_axis, -1, 0, "pad."},   {static_cast<Kind>(77), 0, 0, "none"},
    };
    for (const Case& c : cases) {
        InputSource source;
        source.kind = c.kind;
        source.code = c.code;
        // The table holds an int, while the field is a single byte.
        source.hat = static_cast<std::uint8_t>(c.hat);
        EXPECT_EQ(source.to_string(), c.text);
    }
}

TEST(InputSource, PaddleNames) {
    const char* names[] = {"Right paddle", "Left paddle", "Right paddle 2", "Left paddle 2"};
    for (int i = 0; i < 4; ++i) {
        InputSource paddle;
        paddle.kind = Kind::pad_button;
        // 16 to 19 are SDL's paddle buttons, alternating right and left. The same codes on a raw
        // joystick button have no paddle name, and neither does 15, the button just below the
        // range.
        paddle.code = 16 + i;
        EXPECT_EQ(paddle.paddle_name(), names[i]);
        paddle.kind = Kind::joy_button;
        EXPECT_EQ(paddle.paddle_name(), "");
    }
    InputSource other;
    other.kind = Kind::pad_button;
    other.code = 15;
    EXPECT_EQ(other.paddle_name(), "");
}

TEST(PadTarget, ReadsAndWritesTargets) {
    struct Case {
        const char* text;
        PadTarget::Kind kind;
        torv::PadButton button;
        torv::PadAxis axis;
        Half half;
        int extra;
        const char* written;
    };
    using B = torv::PadButton;
    using A = torv::PadAxis;
    using TK = PadTarget::Kind;
    // Button and axis names match in any case and are written in one spelling. The text counts
    // extras from 1 but the field counts from 0, so Extra4 is stored as 3.
    const Case cases[] = {
        {"Cross", TK::button, B::Cross, A::LX, Half::whole, 0, "Cross"},
        {"cross", TK::button, B::Cross, A::LX, Half::whole, 0, "Cross"},
        {"CROSS", TK::button, B::Cross, A::LX, Half::whole, 0, "Cross"},
        {"LX", TK::axis, B::Cross, A::LX, Half::whole, 0, "LX"},
        {"lx-", TK::axis, B::Cross, A::LX, Half::negative, 0, "LX-"},
        {"RY+", TK::axis, B::Cross, A::RY, Half::positive, 0, "RY+"},
        {"Extra1", TK::extra, B::Cross, A::LX, Half::whole, 0, "Extra1"},
        {"Extra4", TK::extra, B::Cross, A::LX, Half::whole, 3, "Extra4"},
    };
    for (const Case& c : cases) {
        PadTarget target;
        // Starting from Square shows that parse() resets fields the text does not mention: the
        // axis and extra rows expect the button back at its default, Cross.
        target.kind = TK::button;
        target.button = B::Square;
        ASSERT_TRUE(PadTarget::parse(c.text, target)) << c.text;
        EXPECT_EQ(target.kind, c.kind) << c.text;
        EXPECT_EQ(target.button, c.button) << c.text;
        EXPECT_EQ(target.axis, c.axis) << c.text;
        EXPECT_EQ(target.half, c.half) << c.text;
        EXPECT_EQ(target.extra, c.extra) << c.text;
        EXPECT_EQ(target.to_string(), c.written);
    }
    // Unlike the other names, Extra must match in case and take a single digit from 1 to 4. A half
    // sign is refused on a button such as L1, and "none" is written for an empty target but not
    // read.
    for (const char* bad : {"Extra5", "Extra0", "EXTRA1", "extra1", "Extra", "Extra12", "Fire", "", "LX+-", "L1+", "none"}) {
        PadTarget target;
        EXPECT_FALSE(PadTarget::parse(bad, target)) << bad;
    }
    EXPECT_EQ(PadTarget{}.to_string(), "none");
}

TEST(PadTarget, ExtraControlsAreLimitedToFour) {
    // Indexes past the last extra are clamped, not wrapped: 7 gives index 3, as does the largest
    // size_t, made here from -1.
    EXPECT_EQ(torv::extra_control(7), torv::extra_control(3));
    EXPECT_EQ(torv::extra_control(7).to_string(), "Extra4");
    EXPECT_EQ(torv::extra_control(0).to_string(), "Extra1");
    EXPECT_EQ(torv::extra_control(static_cast<std::size_t>(-1)).extra, 3);
}

TEST(InputSource, BindingSetsAndPhysicalInputs) {
    struct Case {
        const char* text;
        torv::BindingSet set;
    };
    // Tilt and mouse sources belong to the keyboard set, while pad and raw joystick sources belong
    // to the controller set, as does an empty source.
    const Case cases[] = {
        {"key.A", torv::BindingSet::keyboard},      {"tilt", torv::BindingSet::keyboard},
        {"mouse.left", torv::BindingSet::keyboard}, {"pad.south", torv::BindingSet::controller},
        {"pad.leftx", torv::BindingSet::controller}, {"joy.button1", torv::BindingSet::controller},
        {"joy.axis1", torv::BindingSet::controller}, {"joy.hat0.up", torv::BindingSet::controller},
    };
    for (const Case& c : cases) {
        InputSource source;
        ASSERT_TRUE(InputSource::parse(c.text, source));
        EXPECT_EQ(torv::binding_set(source), c.set) << c.text;
    }
    EXPECT_EQ(torv::binding_set(InputSource{}), torv::BindingSet::controller);

    // Same source means equal in every field; same physical is looser and asks whether both read
    // one control.
    struct Pair {
        const char* a;
        const char* b;
        const char* device_b;
        bool same_source;
        bool same_physical;
    };
    // Both halves of an axis, or a half and the whole, are one physical control yet different
    // sources. Two directions of a hat are separate controls, and so is the same axis number on
    // another device.
    const Pair pairs[] = {
        {"joy.axis1+", "joy.axis1-", "", false, true},
        {"joy.axis1", "joy.axis1+", "", false, true},
        {"joy.axis1", "joy.axis1", "Wheel", false, false},
        {"joy.axis1", "joy.axis2", "", false, false},
        {"joy.hat0.up", "joy.hat0.left", "", false, false},
        {"joy.hat0.up", "joy.hat1.up", "", false, false},
        {"joy.hat0.up", "joy.hat0.up", "", true, true},
        {"joy.button1", "joy.axis1", "", false, false},
        {"key.A", "key.A", "", true, true},
    };
    for (const Pair& p : pairs) {
        InputSource a, b;
        ASSERT_TRUE(InputSource::parse(p.a, a));
        ASSERT_TRUE(InputSource::parse(p.b, b));
        // Set after parsing, because parse() clears the device.
        b.device = p.device_b;
        EXPECT_EQ(a == b, p.same_source) << p.a << " " << p.b;
        EXPECT_EQ(torv::same_physical_input(a, b), p.same_physical) << p.a << " " << p.b;
    }
    // Text names one hat direction at a time, so a diagonal has to be built by hand. Up (1) and up
    // with left (1 | 8 = 9) share the up bit, which is enough to count as the same input.
    InputSource up, both;
    up.kind = both.kind = Kind::joy_hat;
    up.hat = 1;
    both.hat = 1 | 8;
    EXPECT_TRUE(torv::same_physical_input(up, both));
}

} // namespace
