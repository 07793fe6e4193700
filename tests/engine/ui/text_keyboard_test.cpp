// The on-screen keyboard, text fields and the system's text input.

#include "engine/ui/text_keyboard.h"
#include "tests/engine/ui/ui_canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using torv::MenuInput;
using torv::PadButton;
using torv::TextKeyboard;
using Actions = std::vector<torv::PointerInput::Action>;

// Lookups by character or kind keep the cases free of fixed cap indices, which change with the
// layout. They work only after open() has filled caps.
class Keyboard : public kelv::test::UiCanvas {
protected:
    TextKeyboard kb;

    // Gives -1 for a character that the layout lacks. press() takes -1 as no key and returns 0, so
    // a check for 0 alone would not notice a failed lookup.
    int key(char ch) const {
        for (std::size_t i = 0; i < kb.caps.size(); ++i)
            if (kb.caps[i].kind == TextKeyboard::Character && kb.caps[i].ch == static_cast<std::uint8_t>(ch))
                return static_cast<int>(i);
        return -1;
    }
    int kind(std::uint8_t k) const {
        for (std::size_t i = 0; i < kb.caps.size(); ++i)
            if (kb.caps[i].kind == k) return static_cast<int>(i);
        return -1;
    }
    // Sets only pressed, the one-frame presses, and leaves held at zero; that is enough for
    // update() to act.
    static MenuInput pressing(std::initializer_list<PadButton> buttons) {
        MenuInput m;
        for (PadButton b : buttons) m.pressed |= torv::pad_bit(b);
        return m;
    }
};

// The cursor starts on Done, so confirming straight away accepts the text as it is. Opening again
// replaces the caps: 48 for letters, 14 for digits, where 5 sits in the middle of the second row,
// counted from zero.
TEST_F(Keyboard, LayoutsAndTheCursorOnDone) {
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    EXPECT_TRUE(kb.is_open);
    EXPECT_EQ(kb.rows, 6);
    EXPECT_EQ(kb.cols, 10);
    ASSERT_EQ(kb.caps.size(), 48u);
    EXPECT_EQ(kb.caps[static_cast<std::size_t>(kb.cursor)].kind, TextKeyboard::Done);
    kb.open("Port", "OK", false, TextKeyboard::Layout::digits);
    ASSERT_EQ(kb.caps.size(), 14u);
    EXPECT_EQ(kb.caps[static_cast<std::size_t>(key('5'))].row, 1);
    EXPECT_EQ(kb.caps[static_cast<std::size_t>(key('5'))].col, 1);
    EXPECT_EQ(kb.caps[static_cast<std::size_t>(kb.cursor)].kind, TextKeyboard::Done);
}

TEST_F(Keyboard, AFullTextTakesNothingMoreButDeleteWorks) {
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    // 63 characters is the limit, and each way of adding text must respect it: keys, space, paste,
    // typed text and the pad. The result 0 means that editing goes on, 1 is done and 2 is
    // cancelled.
    std::string text(63, 'a');
    SDL_SetClipboardText("xyz");
    for (int k : {key('q'), kind(TextKeyboard::Space), kind(TextKeyboard::Paste)}) {
        EXPECT_EQ(kb.press(k, text), 0);
        EXPECT_EQ(text.size(), 63u);
    }
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = "b";
    EXPECT_EQ(torv::text_field_event(e, text, false), 0);
    EXPECT_EQ(text.size(), 63u);
    // Right on the pad doubles the last character, which must not get past the limit either.
    SDL_Event right{};
    right.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    right.gbutton.button = SDL_GAMEPAD_BUTTON_DPAD_RIGHT;
    torv::text_field_event(right, text, true);
    EXPECT_EQ(text.size(), 63u);
    kb.press(kind(TextKeyboard::Delete), text);
    EXPECT_EQ(text.size(), 62u);
    // One place is free after the delete, so just the first of the three clipboard characters goes
    // in.
    kb.press(kind(TextKeyboard::Paste), text);
    EXPECT_EQ(text, std::string(62, 'a') + "x");
}

TEST_F(Keyboard, PasteSkipsLineBreaksAndOtherUnprintables) {
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    // The literal is split before the e because that letter is a hex digit and would otherwise
    // become part of the escape. Both bytes of the accented character are skipped, along with the
    // line breaks and the tab.
    SDL_SetClipboardText("ab\r\ncd\n\t\xC3\xA9" "e");
    std::string text;
    kb.press(kind(TextKeyboard::Paste), text);
    EXPECT_EQ(text, "abcde");
    // A clipboard of a megabyte fills the text to 63 characters.
    SDL_SetClipboardText(std::string(1 << 20, 'z').c_str());
    text.clear();
    kb.press(kind(TextKeyboard::Paste), text);
    EXPECT_EQ(text, std::string(63, 'z'));
}

TEST_F(Keyboard, ShiftTypesCapitalsAndDoneAndCancelClose) {
    // Opened with shift on. Shift is a toggle that stays: the first q comes out as a capital, and
    // pressing Shift then turns it off, so the second is small. Caps are looked up by their small
    // letter in both states.
    kb.open("Name", "OK", true, TextKeyboard::Layout::letters);
    std::string text;
    kb.press(key('q'), text);
    kb.press(kind(TextKeyboard::Shift), text);
    kb.press(key('q'), text);
    kb.press(key('['), text);
    EXPECT_EQ(text, "Qq[");
    EXPECT_EQ(kb.press(kind(TextKeyboard::Done), text), 1);
    EXPECT_FALSE(kb.is_open);
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    EXPECT_EQ(kb.press(kind(TextKeyboard::Cancel), text), 2);
    // An index outside caps, on either side, is ignored instead of being read.
    EXPECT_EQ(kb.press(999, text), 0);
    EXPECT_EQ(kb.press(-1, text), 0);
}

TEST_F(Keyboard, UpFromTheTopRowLandsOnTheBottomKeyOfTheColumn) {
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    std::string text;
    const MenuInput up = pressing({PadButton::Up});
    // The bottom row has three wide keys: Paste under columns 0 to 2, Cancel under 3 to 5 and Done
    // under 6 to 9. Up from the top row wraps to the one below the same column.
    const std::uint8_t expected[10] = {TextKeyboard::Paste,  TextKeyboard::Paste,  TextKeyboard::Paste,
                                       TextKeyboard::Cancel, TextKeyboard::Cancel, TextKeyboard::Cancel,
                                       TextKeyboard::Done,   TextKeyboard::Done,   TextKeyboard::Done,
                                       TextKeyboard::Done};
    for (int col = 0; col < 10; ++col) {
        // The caps of the top row come first in the list, so for them index and column are equal.
        kb.cursor = col; // row 0, "1234567890"
        EXPECT_EQ(kb.update(up, {}, text), 0);
        EXPECT_EQ(kb.caps[static_cast<std::size_t>(kb.cursor)].kind, expected[col]) << col;
    }
    // Left and right wrap within the row.
    kb.cursor = key('a');
    kb.update(pressing({PadButton::Left}), {}, text);
    EXPECT_EQ(kb.cursor, key('-'));
    kb.update(pressing({PadButton::Right}), {}, text);
    EXPECT_EQ(kb.cursor, key('a'));
    EXPECT_EQ(kb.nearest(4, 5.5f), kind(TextKeyboard::Space));
}

// Cross presses the key under the cursor, Square deletes, Start confirms from anywhere and Circle
// cancels. After Start the keyboard is closed, and a further Cross must neither type nor return a
// result.
TEST_F(Keyboard, MenuButtons) {
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    std::string text = "ab";
    kb.cursor = key('c');
    EXPECT_EQ(kb.update(pressing({PadButton::Cross}), {}, text), 0);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(kb.update(pressing({PadButton::Square, PadButton::Cross}), {}, text), 0);
    EXPECT_EQ(text, "abc"); // deleted, then typed again
    EXPECT_EQ(kb.update(pressing({PadButton::Square}), {}, text), 0);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(kb.update(pressing({PadButton::Start}), {}, text), 1);
    EXPECT_FALSE(kb.is_open);
    EXPECT_EQ(kb.update(pressing({PadButton::Cross}), {}, text), 0); // closed: nothing
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    EXPECT_EQ(kb.update(pressing({PadButton::Circle}), {}, text), 2);
}

TEST_F(Keyboard, PointerTapsPressDrawnKeysAndSecondaryClicksCancel) {
    torv::Ui ui(renderer);
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    std::string text;
    // Drawing fills in the key rectangles that clicks and taps are checked against, so it has to
    // happen before the first tap.
    kb.draw(ui, text);
    const torv::UiRect r = kb.caps[static_cast<std::size_t>(key('w'))].rect;
    EXPECT_GT(r.w, 10);
    EXPECT_TRUE(kb.clickable(r.x + 1, r.y + 1));
    EXPECT_FALSE(kb.clickable(0, 0));
    torv::PointerInput::Action tap;
    tap.kind = torv::PointerInput::Action::Tap;
    tap.x = r.x + r.w / 2;
    tap.y = r.y + r.h / 2;
    // A tap both types the key and moves the cursor to it, so the pad goes on from there.
    EXPECT_EQ(kb.update({}, Actions{tap}, text), 0);
    EXPECT_EQ(text, "w");
    EXPECT_EQ(kb.cursor, key('w'));
    const torv::UiRect done = kb.caps[static_cast<std::size_t>(kind(TextKeyboard::Done))].rect;
    tap.x = done.x + 1;
    tap.y = done.y + 1;
    EXPECT_EQ(kb.update({}, Actions{tap}, text), 1);
    kb.open("Name", "OK", false, TextKeyboard::Layout::letters);
    torv::PointerInput::Action back;
    back.kind = torv::PointerInput::Action::Secondary;
    EXPECT_EQ(kb.update({}, Actions{back}, text), 2);
    // A closed keyboard must not claim clicks, although its rectangles were drawn earlier.
    EXPECT_FALSE(kb.clickable(r.x + 1, r.y + 1));
}

TEST_F(Keyboard, ATextTooWideForTheBoxShowsItsEnd) {
    torv::Ui ui(renderer);
    kb.open("Name", "OK", false, TextKeyboard::Layout::digits);
    // The digits keyboard's box is 200 units wide: room for 184.
    std::string text(63, 'W');
    kb.draw(ui, text);
    const float K = 200;
    std::string shown = text + "_";
    // Counts the characters taken off the front until dots, the rest and the underscore at the end
    // fit into 200 - 16 = 184 units. The end stays visible because that is where typing happens.
    std::size_t drop = 0;
    while (torv::Ui::text_width(shown, 1) > K - 16) shown = "..." + text.substr(++drop) + "_";
    EXPECT_GT(drop, 20u);
    // The same string, drawn alone at the box's text position, gives the same pixels.
    const float x = std::floor((640 - (K + 24)) / 2);
    const float panel_h = 5 * 22 + 4 * 4 + 64;
    const float y = std::floor((360 - 16 - panel_h) / 2);
    std::vector<kelv::test::Pixel> box;
    // Samples the box two pixels in from its edges. The pixels must be kept before wipe() clears
    // the canvas for the reference drawing.
    for (int py = static_cast<int>(y) + 26; py < static_cast<int>(y) + 44; ++py)
        for (int px = static_cast<int>(x) + 14; px < static_cast<int>(x + 12 + K - 2); ++px) box.push_back(at(px, py));
    wipe();
    ui.fill_round(x + 12, y + 24, K, 22, 4, torv::rgba(14, 15, 20));
    ui.text(x + 20, std::floor(y + 31), shown, torv::colors::kText);
    // i runs in the same row and column order in which box was filled, so both loops need equal
    // bounds.
    std::size_t i = 0, differ = 0;
    for (int py = static_cast<int>(y) + 26; py < static_cast<int>(y) + 44; ++py)
        for (int px = static_cast<int>(x) + 14; px < static_cast<int>(x + 12 + K - 2); ++px, ++i)
            differ += !(at(px, py) == box[i]);
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(shown.substr(0, 3), "...");
    EXPECT_EQ(shown.back(), '_');
}

// Escape and the system's back key cancel without touching the text, both Enter keys confirm, and
// Backspace edits and returns 0.
TEST_F(Keyboard, TextFieldKeysAndText) {
    std::string text = "abc";
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.key = SDLK_ESCAPE;
    EXPECT_EQ(torv::text_field_event(e, text, false), 2);
    EXPECT_EQ(text, "abc");
    e.key.key = SDLK_AC_BACK;
    EXPECT_EQ(torv::text_field_event(e, text, false), 2);
    e.key.key = SDLK_RETURN;
    EXPECT_EQ(torv::text_field_event(e, text, false), 1);
    e.key.key = SDLK_KP_ENTER;
    EXPECT_EQ(torv::text_field_event(e, text, false), 1);
    e.key.key = SDLK_BACKSPACE;
    EXPECT_EQ(torv::text_field_event(e, text, false), 0);
    EXPECT_EQ(text, "ab");
    SDL_Event t{};
    t.type = SDL_EVENT_TEXT_INPUT;
    t.text.text = "x\xC3\xA9y\n";
    EXPECT_EQ(torv::text_field_event(t, text, false), 0);
    EXPECT_EQ(text, "abxy"); // non-ASCII and control bytes are skipped
    // An event without a string must leave the text alone.
    t.text.text = nullptr;
    EXPECT_EQ(torv::text_field_event(t, text, false), 0);
    // e is still the Backspace event from above. Both bytes of the character have to go, as a
    // single leftover byte would be broken UTF-8.
    text = "\xC3\xA9";
    EXPECT_EQ(torv::text_field_event(e, text, false), 0); // Backspace takes the whole character
    EXPECT_EQ(text, "");
}

TEST_F(Keyboard, PadButtonsStepThroughTheAlphabet) {
    auto button = [](SDL_GamepadButton b) {
        SDL_Event e{};
        e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
        e.gbutton.button = static_cast<Uint8>(b);
        return e;
    };
    struct Case {
        std::string before;
        SDL_GamepadButton button;
        std::string after;
    };
    // Up and Down move the last character around a ring that has the minus sign after z and joins
    // ] to 0. Capitals step as small letters, so Q gives r. An empty text, or a character outside
    // the ring such as #, counts as 0, which is why Up gives 1. Left deletes; Right doubles the
    // last character, or adds 0 to an empty text.
    const Case cases[] = {
        {"z", SDL_GAMEPAD_BUTTON_DPAD_UP, "-"},   {"a]", SDL_GAMEPAD_BUTTON_DPAD_UP, "a0"},
        {"Q", SDL_GAMEPAD_BUTTON_DPAD_UP, "r"},   {"0", SDL_GAMEPAD_BUTTON_DPAD_DOWN, "]"},
        {"", SDL_GAMEPAD_BUTTON_DPAD_UP, "1"},    {"x#", SDL_GAMEPAD_BUTTON_DPAD_UP, "x1"},
        {"ab", SDL_GAMEPAD_BUTTON_DPAD_LEFT, "a"}, {"ab", SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "abb"},
        {"", SDL_GAMEPAD_BUTTON_DPAD_RIGHT, "0"},
    };
    for (const Case& c : cases) {
        std::string text = c.before;
        EXPECT_EQ(torv::text_field_event(button(c.button), text, true), 0);
        EXPECT_EQ(text, c.after) << c.before;
    }
    std::string text = "q";
    EXPECT_EQ(torv::text_field_event(button(SDL_GAMEPAD_BUTTON_SOUTH), text, true), 1);
    EXPECT_EQ(torv::text_field_event(button(SDL_GAMEPAD_BUTTON_START), text, true), 1);
    EXPECT_EQ(torv::text_field_event(button(SDL_GAMEPAD_BUTTON_EAST), text, true), 2);
    // With the last argument false, pad buttons do nothing: no confirm and no change to the text.
    EXPECT_EQ(torv::text_field_event(button(SDL_GAMEPAD_BUTTON_SOUTH), text, false), 0);
    EXPECT_EQ(torv::text_field_event(button(SDL_GAMEPAD_BUTTON_DPAD_UP), text, false), 0);
    EXPECT_EQ(text, "q");
}

TEST_F(Keyboard, SystemTextInputNeedsAWindow) {
    // Without a window both calls have to return without doing harm.
    torv::start_text_input(nullptr, true, 0);
    torv::stop_text_input(nullptr);
    SDL_Window* window = SDL_CreateWindow("text", 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    torv::start_text_input(window, true, 0);
    // The first start turns SDL's own screen keyboard off through the hint, while text events stay
    // on.
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD), "0");
    EXPECT_TRUE(SDL_TextInputActive(window));
    torv::stop_text_input(window);
    EXPECT_FALSE(SDL_TextInputActive(window));
    torv::start_text_input(window, false, 0);
    // Starting with false has to clear the hint, or the "0" from the earlier start would go on
    // holding the system keyboard back.
    EXPECT_EQ(SDL_GetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD), nullptr);
    torv::stop_text_input(window);
    SDL_DestroyWindow(window);
    EXPECT_TRUE(torv::use_game_keyboard(false, true));
    EXPECT_TRUE(torv::use_game_keyboard(true, false));
    EXPECT_FALSE(torv::use_game_keyboard(false, false));
}

} // namespace
