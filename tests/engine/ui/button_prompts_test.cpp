// Prompt tokens in texts, the glyph tables, and the prompt table built from the input
// manager with SDL virtual gamepads.

#include "engine/input/input_manager.h"
#include "engine/ui/button_prompts.h"
#include "tests/support/virtual_devices.h"
#include "tests/engine/ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

using torv::Prompt;
using torv::PromptTable;
using torv::Ui;
using torv::ui_font::prompt_glyph;

std::string text_of(const PromptTable& t, Prompt p) { return t.texts[static_cast<std::size_t>(p)]; }

// Fills each prompt with its own token name and leaves the rest of the table at its defaults. That
// matches what Ui holds before the first set_prompts, so TearDown uses it to put the start state
// back.
PromptTable names_table() {
    PromptTable t;
    for (std::size_t i = 0; i < torv::kPromptCount; ++i) t.texts[i] = std::string(torv::kPromptTokens[i]);
    return t;
}

// Fixture for tests that change the prompt table or attach virtual pads. The table is static state
// of Ui and the pads belong to SDL, so both would outlast a test if TearDown did not undo them.
class Prompts : public kelv::test::UiCanvas {
protected:
    // A deque leaves its elements in place when more are pushed at the back, so the address of a
    // device holds while others are attached.
    std::deque<kelv::test::VirtualDevice> devices;

    // Runs after the test body, so an InputManager local to it is already gone when the pads go.
    // Each joystick handle is closed before its device is detached, and the base class comes last,
    // so these calls are made while its set-up still stands.
    void TearDown() override {
        Ui::set_prompts(names_table());
        for (auto& d : devices) {
            SDL_CloseJoystick(d.joystick);
            SDL_DetachVirtualJoystick(d.id);
        }
        devices.clear();
        kelv::test::UiCanvas::TearDown();
    }

    void attach(const kelv::test::VirtualOptions& o) { devices.push_back(kelv::test::attach_virtual(o)); }
};

// Kept first: the table before any set_prompts holds the token names.
TEST_F(Prompts, BeforeAnyTableTokensExpandToTheirNames) {
    // If another test had run first, the names_table set by its TearDown would pass these checks
    // too, and the start-up table would go unproved.
    EXPECT_EQ(Ui::expand_prompts("{Cross}: type"), "Cross: type");
    EXPECT_EQ(Ui::expand_prompts("{Up/Down} {Arrows}"), "Up/Down Arrows");
    EXPECT_FALSE(Ui::prompts_keyboard());
}

TEST_F(Prompts, TokensAndKeyAlternatives) {
    PromptTable table = names_table();
    table.texts[static_cast<std::size_t>(Prompt::Cross)] = "X!";
    table.texts[static_cast<std::size_t>(Prompt::Start)] = "S!";
    Ui::set_prompts(table);
    struct Case {
        const char* text;
        std::string expanded;
    };
    // Tokens match by exact case, and text that is not a known, closed token stays as it is,
    // braces included. In {{Cross}} the outer pair is plain text around an inner token, so {X!}
    // remains.
    const Case cases[] = {
        {"{Cross}", "X!"},
        {"a {Cross} b {Start}", "a X! b S!"},
        {"{Start|Escape}", "S!"}, // not while the table shows pads
        {"{cross}", "{cross}"},
        {"{Nope}", "{Nope}"},
        {"{}", "{}"},
        {"a { b", "a { b"},
        {"{Cross", "{Cross"},
        {"{{Cross}}", "{X!}"},
        {"}{Cross}{", "}X!{"},
        {"no braces", "no braces"},
    };
    for (const Case& c : cases) EXPECT_EQ(Ui::expand_prompts(c.text), c.expanded) << c.text;

    table.keyboard = true;
    Ui::set_prompts(table);
    EXPECT_TRUE(Ui::prompts_keyboard());
    // With the keyboard flag on, the part after the bar names a key and replaces the prompt's
    // text. An unknown key name is shown as written, and a token without a bar still takes the
    // table's text.
    EXPECT_EQ(Ui::expand_prompts("{Start|Escape}"), prompt_glyph(0x242F));
    EXPECT_EQ(Ui::expand_prompts("{Start|NoSuchKey}"), "NoSuchKey");
    EXPECT_EQ(Ui::expand_prompts("{Start|Space}"), "Space"); // a key without a glyph
    EXPECT_EQ(Ui::expand_prompts("{Start}"), "S!");
}

TEST_F(Prompts, KitTextsMeasureAndFitTheExpandedText) {
    PromptTable table = names_table();
    // Index 0 is Prompt::Cross; the {Cross} checks below depend on that.
    table.texts[0] = prompt_glyph(0x21E3);
    Ui::set_prompts(table);
    // The width has to come from the glyph, not from the seven characters of {Cross}; otherwise
    // layout would not match what is drawn.
    EXPECT_FLOAT_EQ(Ui::text_width("{Cross} ok", 1), Ui::text_width(prompt_glyph(0x21E3) + " ok", 1));
    const auto lines = Ui::wrap("{Cross} ok {Cross} go", 1000);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], prompt_glyph(0x21E3) + " ok " + prompt_glyph(0x21E3) + " go");
    EXPECT_EQ(Ui::clip("{Cross}", 1000), prompt_glyph(0x21E3));
}

TEST(PromptGlyphs, KeysPadsAndConsoleButtons) {
    // This test has no fixture, so it starts SDL itself. The hint has to be set before SDL_Init to
    // take effect, and the offscreen driver needs no display.
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO));
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_RETURN), prompt_glyph(0x242E));
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_KP_ENTER), prompt_glyph(0x242E));
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_F1), prompt_glyph(0x2460));
    // F keys count up from 0x2460: F12 is 0x2460 + 11 = 0x246B.
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_F12), prompt_glyph(0x246B));
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_UP), prompt_glyph(0x23F6));
    // Adding 0xFEE0 to a printable ASCII code gives its full-width Unicode form: 'A' is 0x41, so
    // the result is 0xFF21.
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_A), prompt_glyph(0xFEE0 + 'A'));
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_1), prompt_glyph(0xFEE0 + '1'));
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_SLASH), prompt_glyph(0xFEE0 + '/'));
    // Empty means that the key has no glyph; a prompt then falls back to the key's name.
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_SPACE), "");
    EXPECT_EQ(torv::key_glyph(SDL_SCANCODE_LSHIFT), "");
    SDL_Quit();

    using torv::PadFamily;
    EXPECT_EQ(torv::pad_family(SDL_GAMEPAD_TYPE_XBOXONE), PadFamily::Xbox);
    EXPECT_EQ(torv::pad_family(SDL_GAMEPAD_TYPE_PS3), PadFamily::PlayStation);
    EXPECT_EQ(torv::pad_family(SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR), PadFamily::Nintendo);
    EXPECT_EQ(torv::pad_family(SDL_GAMEPAD_TYPE_STANDARD), PadFamily::Generic);
    EXPECT_EQ(torv::pad_family(SDL_GAMEPAD_TYPE_COUNT), PadFamily::Generic);

    // The type is passed beside the family because pads of one family differ: BACK is Share for
    // the PS4 type and Create for PS5, and START is a word for PS5 but a glyph for PS3. A button
    // with neither, such as MISC1, gives an empty string.
    struct Case {
        PadFamily family;
        SDL_GamepadType type;
        SDL_GamepadButton button;
        SDL_GamepadButtonLabel label;
        std::string glyph;
    };
    const Case cases[] = {
        {PadFamily::Xbox, SDL_GAMEPAD_TYPE_XBOXONE, SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_LABEL_A, prompt_glyph(0x21D3)},
        {PadFamily::PlayStation, SDL_GAMEPAD_TYPE_PS4, SDL_GAMEPAD_BUTTON_EAST, SDL_GAMEPAD_BUTTON_LABEL_CIRCLE,
         prompt_glyph(0x21E2)},
        {PadFamily::Generic, SDL_GAMEPAD_TYPE_STANDARD, SDL_GAMEPAD_BUTTON_NORTH, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN,
         prompt_glyph(0x21A5)},
        {PadFamily::PlayStation, SDL_GAMEPAD_TYPE_PS4, SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, "Share"},
        {PadFamily::PlayStation, SDL_GAMEPAD_TYPE_PS5, SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, "Create"},
        {PadFamily::PlayStation, SDL_GAMEPAD_TYPE_PS5, SDL_GAMEPAD_BUTTON_START, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, "Options"},
        {PadFamily::PlayStation, SDL_GAMEPAD_TYPE_PS3, SDL_GAMEPAD_BUTTON_START, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN,
         prompt_glyph(0x21F8)},
        {PadFamily::Xbox, SDL_GAMEPAD_TYPE_XBOX360, SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN,
         prompt_glyph(0x21FA)},
        {PadFamily::Nintendo, SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, SDL_GAMEPAD_BUTTON_START,
         SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, prompt_glyph(0x21FE)},
        {PadFamily::Nintendo, SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,
         SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, prompt_glyph(0x219C)},
        {PadFamily::Xbox, SDL_GAMEPAD_TYPE_XBOXONE, SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN,
         prompt_glyph(0x227A)},
        {PadFamily::Generic, SDL_GAMEPAD_TYPE_STANDARD, SDL_GAMEPAD_BUTTON_MISC1, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(torv::pad_button_glyph(c.family, c.type, c.button, c.label), c.glyph) << c.button;

    using Half = torv::InputSource::Half;
    EXPECT_EQ(torv::pad_axis_glyph(PadFamily::Xbox, SDL_GAMEPAD_AXIS_LEFTX, Half::negative), prompt_glyph(0x21BC));
    EXPECT_EQ(torv::pad_axis_glyph(PadFamily::Xbox, SDL_GAMEPAD_AXIS_RIGHTY, Half::whole), prompt_glyph(0x21F5));
    EXPECT_EQ(torv::pad_axis_glyph(PadFamily::Nintendo, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, Half::whole),
              prompt_glyph(0x219B));
    EXPECT_EQ(torv::pad_axis_glyph(PadFamily::Xbox, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, Half::whole), prompt_glyph(0x2196));
    // SDL_GAMEPAD_AXIS_COUNT is not a real axis, so it gives an empty string like a button without
    // a glyph.
    EXPECT_EQ(torv::pad_axis_glyph(PadFamily::Xbox, SDL_GAMEPAD_AXIS_COUNT, Half::whole), "");
    EXPECT_EQ(torv::ps2_glyph(torv::PadButton::Cross), prompt_glyph(0x21E3));
    EXPECT_EQ(torv::ps2_glyph(torv::PadButton::Select), prompt_glyph(0x21F7));
    EXPECT_EQ(torv::ps2_glyph(torv::PadButton::R2), prompt_glyph(0x21B3));
}

TEST_F(Prompts, TouchControlsShowConsoleGlyphsWhateverIsHeld) {
    attach(kelv::test::dualsense_pad());
    torv::InputManager input;
    // pump comes after attach so that the manager has seen the pad before the table is built from
    // it.
    kelv::test::pump(input);
    const PromptTable t = torv::button_prompts(input, true, true);
    EXPECT_FALSE(t.keyboard);
    // The first sixteen texts are glyphs of four bytes each; a word such as Create or Options,
    // which this pad shows without touch, would be longer.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(t.texts[i].size(), 4u) << i;
    EXPECT_EQ(text_of(t, Prompt::Cross), prompt_glyph(0x21E3));
    EXPECT_EQ(text_of(t, Prompt::Select), prompt_glyph(0x21F7));
    EXPECT_EQ(text_of(t, Prompt::UpDown), prompt_glyph(0x21A3));
    EXPECT_EQ(text_of(t, Prompt::LeftRight), prompt_glyph(0x21A2));
    EXPECT_EQ(text_of(t, Prompt::Arrows), prompt_glyph(0x21CE));
}

TEST_F(Prompts, AnAdaptiveTriggerPadNamesItsBackButtonCreate) {
    attach(kelv::test::dualsense_pad());
    torv::InputManager input;
    kelv::test::pump(input);
    ASSERT_NE(input.gamepad(0), nullptr);
    // Create depends on the PS5 type and not just on the family, so the test stops here if SDL
    // reports the virtual pad as another type.
    ASSERT_EQ(SDL_GetGamepadType(input.gamepad(0)), SDL_GAMEPAD_TYPE_PS5);
    const PromptTable t = torv::button_prompts(input, false, false);
    EXPECT_FALSE(t.keyboard);
    EXPECT_EQ(text_of(t, Prompt::Select), "Create");
    EXPECT_EQ(text_of(t, Prompt::Start), "Options");
    EXPECT_EQ(text_of(t, Prompt::Cross), prompt_glyph(0x21E3));
    EXPECT_EQ(text_of(t, Prompt::UpDown), prompt_glyph(0x21A3));
}

TEST_F(Prompts, AnXboxPadShowsItsOwnGlyphs) {
    attach(kelv::test::gamepad("Test Xbox Pad"));
    torv::InputManager input;
    kelv::test::pump(input);
    ASSERT_NE(input.gamepad(0), nullptr);
    const PromptTable t = torv::button_prompts(input, false, false);
    EXPECT_EQ(text_of(t, Prompt::Select), prompt_glyph(0x21FA));
    EXPECT_EQ(text_of(t, Prompt::Cross), prompt_glyph(0x21D3));
    EXPECT_EQ(text_of(t, Prompt::Arrows), prompt_glyph(0x2284));
}

TEST_F(Prompts, WithoutADeviceTheKeyboardBindingsShow) {
    torv::InputManager input;
    ASSERT_EQ(input.player(0).kind, torv::DeviceKind::keyboard);
    torv::PadTarget cross;
    cross.kind = torv::PadTarget::Kind::button;
    cross.button = torv::PadButton::Cross;
    torv::InputSource space;
    ASSERT_TRUE(torv::InputSource::parse("key.Space", space));
    // The binding has to be in place before button_prompts, which reads it while building the
    // table. Space has no glyph, so this takes the path that shows a key name.
    input.bind(0, cross, space, true, 0);
    const PromptTable t = torv::button_prompts(input, false, false);
    EXPECT_TRUE(t.keyboard);
    EXPECT_EQ(text_of(t, Prompt::Cross), "Space"); // SDL's name: the key has no glyph
    // With touch input the console glyphs stand in, and the table shows no keys.
    const PromptTable touch = torv::button_prompts(input, false, true);
    EXPECT_FALSE(touch.keyboard);
    EXPECT_EQ(text_of(touch, Prompt::Cross), prompt_glyph(0x21E3));
}

} // namespace
