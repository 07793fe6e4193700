// The save editor's popups as tables of input sequences, and what they draw on a windowless
// App driven by the screen harness.

#include "game/screens/save_editor/editor_popups.h"

#include "engine/input/pad_state.h"
#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;

// One fresh press of a single button: its bit is set in both pressed and held. Each call builds a
// new input, so the same button twice in a row counts as two presses with no release between them.
torv::MenuInput pad(PadButton b) {
    torv::MenuInput in;
    in.pressed = torv::pad_bit(b);
    in.held = in.pressed;
    return in;
}

// The keycode defaults to 0, so a test that passes a scancode alone, such as Backspace, also shows
// that the popup knows the key by its scancode.
SDL_KeyboardEvent key(SDL_Scancode scancode, SDL_Keycode code = 0, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_KeyboardEvent e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.down = true;
    e.scancode = scancode;
    e.key = code;
    e.mod = mod;
    return e;
}
// c must be 'a' to 'z': SDL numbers these scancodes in a row, so 'z' is SDL_SCANCODE_A + 25. The
// keycode stays the small letter even when mod holds Shift.
SDL_KeyboardEvent letter(char c, SDL_Keymod mod = SDL_KMOD_NONE) {
    return key(static_cast<SDL_Scancode>(SDL_SCANCODE_A + (c - 'a')), static_cast<SDL_Keycode>(c), mod);
}
SDL_KeyboardEvent digit_key(char c) {
    // SDL's digit scancodes run from 1 to 9 with 0 after them, so '0' needs its own case; '7' is
    // SDL_SCANCODE_1 + 6.
    const SDL_Scancode s = c == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (c - '1'));
    return key(s, static_cast<SDL_Keycode>(c));
}

std::vector<ChoicePopup::Item> items(const std::vector<std::string>& labels) {
    std::vector<ChoicePopup::Item> out;
    for (const std::string& l : labels) out.push_back({l, "", false, false, {}, ""});
    return out;
}
std::vector<ChoicePopup::Item> numbered(int n) {
    std::vector<std::string> labels;
    // The number in a label is its index, so a digit typed as a filter also tells which index to
    // expect.
    for (int i = 0; i < n; ++i) labels.push_back("Item " + std::to_string(i));
    return items(labels);
}

TEST(ChoicePopup, OpeningClampsAndCentres) {
    struct Case {
        int count, at;
        bool shown;
        int selected, top;
    };
    // The list shows 14 rows. Opening puts the chosen item seven rows below the top where it can,
    // so item 20 of 40 gives top 13. Item 3 would give -4 and is held at 0; item 19 of 20 would
    // give 12 and is held at 20 - 14 = 6.
    const Case cases[] = {
        {0, 0, false, 0, 0},  // an empty list never opens
        {3, 9, true, 2, 0},   // past the end: the last item
        {3, -4, true, 0, 0},
        {20, 19, true, 19, 6}, // shows items 6 to 19
        {40, 20, true, 20, 13},
        {40, 3, true, 3, 0},
    };
    for (const Case& c : cases) {
        ChoicePopup p;
        p.open("Pick", numbered(c.count), c.at, [](int) {});
        EXPECT_EQ(p.shown, c.shown) << c.count << " at " << c.at;
        EXPECT_EQ(p.selected, c.selected) << c.count << " at " << c.at;
        EXPECT_EQ(p.top, c.top) << c.count << " at " << c.at;
    }
}

TEST(ChoicePopup, TypeAheadKeepsOnlyWhatMatches) {
    ChoicePopup p;
    p.open("Car", items({"Alpha", "Brava", "Zeta", "Fizz", "Omega"}), 0, [](int) {});
    p.key(letter('z'));
    // The match ignores case and looks anywhere in the label: "z" finds "Zeta" first, and "zz"
    // below finds the end of "Fizz".
    EXPECT_EQ(p.filter, "z");
    EXPECT_EQ(p.selected, 2);
    // No label holds "zz" but "Fizz" does: "zz" stays.
    p.key(letter('z'));
    EXPECT_EQ(p.filter, "zz");
    EXPECT_EQ(p.selected, 3);
    p.key(key(SDL_SCANCODE_BACKSPACE));
    // One Backspace drops the whole filter, not just its last letter.
    EXPECT_EQ(p.filter, "");

    ChoicePopup q;
    q.open("Car", items({"Alpha", "Brava", "Zeta", "Zone"}), 0, [](int) {});
    q.key(letter('z'));
    q.key(letter('z'));
    // Nothing here holds "zz", so the second z is dropped and the selection stays on "Zeta"
    // instead of stepping to "Zone".
    EXPECT_EQ(q.filter, "z");
    EXPECT_EQ(q.selected, 2);
    q.key(letter('o', SDL_KMOD_SHIFT)); // a shifted key still filters in small letters: "zo"
    EXPECT_EQ(q.filter, "zo");
    EXPECT_EQ(q.selected, 3);
    q.key(key(SDL_SCANCODE_BACKSPACE));
    EXPECT_EQ(q.filter, "");
    // Clearing the filter leaves the selection on what the filter found.
    EXPECT_EQ(q.selected, 3);
}

TEST(ChoicePopup, PadMovesPagesAndAnswers) {
    ChoicePopup p;
    std::vector<int> chosen;
    p.open("Pick", numbered(30), 0, [&](int i) { chosen.push_back(i); });
    p.update(pad(PadButton::Up));
    EXPECT_EQ(p.selected, 0); // moves never wrap
    p.update(pad(PadButton::R1));
    // R1 and Right both move a page of 14 items, L1 and Left a page back; a move past either end
    // stops at the last or first item.
    EXPECT_EQ(p.selected, 14);
    p.update(pad(PadButton::Right));
    EXPECT_EQ(p.selected, 28);
    // Moving scrolls only as far as it must: 28 becomes the last of 14 rows, so top is 28 - 13 =
    // 15. Centring as on opening would give 16.
    EXPECT_EQ(p.top, 15);
    p.update(pad(PadButton::Right));
    EXPECT_EQ(p.selected, 29);
    p.update(pad(PadButton::L1));
    EXPECT_EQ(p.selected, 15);
    p.update(pad(PadButton::Left));
    EXPECT_EQ(p.selected, 1);
    p.update(pad(PadButton::Left));
    EXPECT_EQ(p.selected, 0);
    p.key(digit_key('9'));
    // The filter has moved the selection to "Item 9", the first label with a 9. Down clears the
    // filter and steps on from there, which is why Cross hands back 10.
    EXPECT_EQ(p.filter, "9");
    p.update(pad(PadButton::Down));
    EXPECT_EQ(p.filter, "");
    p.update(pad(PadButton::Cross));
    EXPECT_FALSE(p.shown);
    EXPECT_EQ(chosen, std::vector<int>{10});

    // Closing keeps the contents; the next opening clears the filter.
    p.open("Again", numbered(30), 0, [&](int i) { chosen.push_back(i); });
    p.key(digit_key('7'));
    p.key(key(SDL_SCANCODE_RETURN));
    EXPECT_EQ(chosen.back(), 7);
    EXPECT_EQ(p.filter, "7");
    p.open("Again", numbered(30), 0, {});
    EXPECT_EQ(p.filter, "");
    p.choose(3); // no callback: only closes
    EXPECT_FALSE(p.shown);
}

TEST(ChoicePopup, TheCallbackMayOpenThePopupAgain) {
    ChoicePopup p;
    int second = -1;
    // The callback reopens the very popup that is running it. choose has to hide the popup before
    // calling back; hiding it afterwards would make the second list vanish as soon as it opened.
    p.open("First", numbered(3), 0, [&](int) { p.open("Second", numbered(5), 4, [&](int i) { second = i; }); });
    p.choose(1);
    EXPECT_TRUE(p.shown);
    EXPECT_EQ(p.title, "Second");
    p.choose(p.selected);
    EXPECT_EQ(second, 4);
    p.open("Out", numbered(3), 0, [&](int i) { second = i; });
    p.choose(3);
    EXPECT_EQ(second, 4); // outside the list: only closed
}

// Digits typed on the keypad (pad moves and Cross), one sequence a case.
struct NumberCase {
    // When set, the digits fill a time from the right: three of milliseconds, two of seconds, then
    // minutes. "123456" is 1'23.456, or 60000 + 23456 = 83456 ms. Seconds above 59 count as 59, so
    // "99999" gives 59999.
    bool time;
    long long min, max, value;
    std::string digits;
    // The text before confirming, not yet held to the range.
    std::string shown;
    bool fits;
    // What on_done gets, brought into min to max: 250 with a maximum of 100 hands back 100, and an
    // untouched 3 with a minimum of 10 hands back 10.
    long long handed;
};

// Walks the cursor from where the last digit left it, row first and then column. The rows are 7 8
// 9, 4 5 6, 1 2 3, with 0 in the middle of the last, so '5' is 3 + 1 = 4.
void type_on_pad(NumberPopup& p, char d) {
    // Key index of each digit on the 3 by 4 grid.
    const int index = d == '0' ? 10 : d >= '7' ? d - '7' : d >= '4' ? 3 + d - '4' : 6 + d - '1';
    while (p.cursor / 3 > index / 3) p.update(pad(PadButton::Up));
    while (p.cursor / 3 < index / 3) p.update(pad(PadButton::Down));
    while (p.cursor % 3 > index % 3) p.update(pad(PadButton::Left));
    while (p.cursor % 3 < index % 3) p.update(pad(PadButton::Right));
    // A failed ASSERT leaves only this helper: Cross isn't pressed, but the caller goes on with
    // its next digit.
    ASSERT_EQ(p.cursor, index);
    p.update(pad(PadButton::Cross));
}

TEST(NumberPopup, EnteredValuesShownAndHandedBack) {
    const NumberCase cases[] = {
        {true, 0, 10'000'000, 0, "123456", "1'23.456", true, 83456},
        {true, 0, 10'000'000, 0, "99999", "0'59.999", true, 59999},
        {true, 0, 10'000'000, 0, "0123456", "1'23.456", true, 83456}, // a first 0 is ignored
        {true, 0, 100'000'000, 0, "12345678", "12'34.567", true, 754567}, // an eighth digit is ignored
        {false, 0, 100, 7, "250", "250", false, 100},
        {false, 0, 100, 42, "", "42", true, 42}, // nothing typed: the current value
        {false, 10, 100, 3, "", "3", false, 10},
        {false, 0, 99'999'999'999, 0, "12345678901", "1234567890", true, 1234567890}, // at most ten digits
        {false, 0, 100, 5, "007", "7", true, 7},
    };
    for (const NumberCase& c : cases) {
        for (bool keyboard : {false, true}) {
            NumberPopup p;
            p.time = c.time;
            p.min = c.min;
            p.max = c.max;
            p.value = c.value;
            // No case expects -1, so a callback that never ran can't pass.
            long long handed = -1;
            p.on_done = [&](long long v) { handed = v; };
            p.shown = true;
            for (char d : c.digits) {
                if (keyboard)
                    p.key(digit_key(d));
                else
                    type_on_pad(p, d);
            }
            EXPECT_EQ(p.text(p.entered()), c.shown) << c.digits;
            // A number that doesn't fit can still be confirmed: the popup closes all the same and
            // hands back the nearest limit.
            EXPECT_EQ(p.fits(), c.fits) << c.digits;
            if (keyboard)
                p.key(key(SDL_SCANCODE_RETURN));
            else
                p.press(NumberPopup::kOk);
            EXPECT_FALSE(p.shown);
            EXPECT_EQ(handed, c.handed) << c.digits << (keyboard ? " typed" : " on the pad");
        }
    }
}

TEST(NumberPopup, DeletingAndKeypadDigits) {
    NumberPopup p;
    p.min = 0;
    p.max = 1'000'000;
    p.value = 5;
    p.shown = true;
    p.press(NumberPopup::kDelete); // nothing typed: nothing happens
    EXPECT_EQ(p.typed, "");
    EXPECT_TRUE(p.shown);
    p.key(key(SDL_SCANCODE_KP_4));
    p.key(key(SDL_SCANCODE_KP_0));
    p.key(key(SDL_SCANCODE_KP_9));
    EXPECT_EQ(p.typed, "409");
    // Square deletes the last digit, as Backspace and Delete do on the keyboard: "409", "40", "4",
    // then nothing.
    p.update(pad(PadButton::Square));
    EXPECT_EQ(p.typed, "40");
    p.key(key(SDL_SCANCODE_BACKSPACE));
    p.key(key(SDL_SCANCODE_DELETE));
    EXPECT_EQ(p.typed, "");
    p.key(letter('x'));
    EXPECT_EQ(p.typed, "");
    long long handed = -1;
    p.on_done = [&](long long v) { handed = v; };
    p.key(digit_key('8'));
    p.update(pad(PadButton::Start));
    EXPECT_EQ(handed, 8);
}

TEST(TextPopup, CapitalsLastOneLetterAndEmptyStaysOpen) {
    TextPopup p;
    std::vector<std::string> done;
    p.open("Name", "", 5, [&](const std::string& t) { done.push_back(t); });
    EXPECT_TRUE(p.upper);
    p.press(TextPopup::kOk); // empty: stays open
    EXPECT_TRUE(p.shown);
    EXPECT_TRUE(done.empty());
    p.press(0); // "A"
    // A capital entered on the grid switches back to small letters, so key 1 gives "b".
    EXPECT_FALSE(p.upper);
    p.press(1); // "b"
    p.press(TextPopup::kCase); // "A-Z": one capital
    p.press(2);
    p.press(3);
    EXPECT_EQ(p.text, "AbCd");
    // Shift makes the typed q a capital although the event carries the small letter. It is the
    // fifth letter, the most this popup was opened for, so the r is dropped.
    p.key(letter('q', SDL_KMOD_LSHIFT));
    p.key(letter('r')); // over the length
    EXPECT_EQ(p.text, "AbCdQ");
    p.press(TextPopup::kDelete);
    p.key(digit_key('7'));
    EXPECT_EQ(p.text, "AbCd7");
    p.key(key(SDL_SCANCODE_BACKSPACE));
    EXPECT_EQ(p.text, "AbCd");
    p.press(TextPopup::kDelete);
    p.press(TextPopup::kDelete);
    p.press(TextPopup::kDelete);
    p.press(TextPopup::kDelete);
    EXPECT_TRUE(p.upper); // empty again: the next letter is a capital
    p.press(TextPopup::kDelete);
    EXPECT_EQ(p.text, "");
    // upper is on here, yet the typed letter stays small: upper rules the grid keys, while the
    // keyboard goes by Shift.
    p.key(letter('z'));
    EXPECT_EQ(p.text, "z");
    p.key(key(SDL_SCANCODE_KP_ENTER));
    EXPECT_EQ(done, std::vector<std::string>{"z"});
}

TEST(TextPopup, PadMovesOnTheGrid) {
    TextPopup p;
    p.open("Name", "x", 10, {});
    EXPECT_FALSE(p.upper);
    p.update(pad(PadButton::Down));
    p.update(pad(PadButton::Down));
    p.update(pad(PadButton::Down));
    // The grid has nine keys to a row, so three moves down from key 0 reach 3 * 9 = 27.
    EXPECT_EQ(p.cursor, 27);
    p.update(pad(PadButton::Right));
    EXPECT_EQ(p.cursor, 28);
    p.update(pad(PadButton::Right)); // column 2 of the last row holds no key
    EXPECT_EQ(p.cursor, 28);
    p.update(pad(PadButton::Up));
    // 28 - 9 = 19, which is the letter t counted from a = 0.
    EXPECT_EQ(p.cursor, 19);
    p.update(pad(PadButton::Cross));
    EXPECT_EQ(p.text, "xt");
}

TEST(Popups, CircleAndTriangleCancelEveryOne) {
    for (PadButton b : {PadButton::Circle, PadButton::Triangle}) {
        // One counter serves the callbacks of all four popups, so a cancel that answered in any of
        // them would show.
        int calls = 0;
        ChoicePopup c;
        c.open("C", numbered(3), 1, [&](int) { ++calls; });
        c.update(pad(b));
        EXPECT_FALSE(c.shown);
        QuestionPopup q;
        q.text = "Sure?";
        q.buttons = {{"Yes", [&] { ++calls; }}, {"No", {}}};
        q.shown = true;
        q.update(pad(b));
        EXPECT_FALSE(q.shown);
        NumberPopup n;
        n.on_done = [&](long long) { ++calls; };
        n.shown = true;
        n.update(pad(b));
        EXPECT_FALSE(n.shown);
        TextPopup t;
        t.open("T", "abc", 9, [&](const std::string&) { ++calls; });
        t.update(pad(b));
        EXPECT_FALSE(t.shown);
        EXPECT_EQ(calls, 0);
    }
    ChoicePopup c;
    c.open("C", numbered(3), 1, [](int) { FAIL(); });
    c.key(key(SDL_SCANCODE_ESCAPE));
    EXPECT_FALSE(c.shown);
}

TEST(QuestionPopup, MovesClampedAndRunsTheChosenAction) {
    QuestionPopup q;
    std::vector<std::string> ran;
    q.text = "Sure?";
    q.buttons = {{"One", [&] { ran.push_back("one"); }},
                 {"Two", [&] { ran.push_back("two"); }},
                 {"Three", {}}};
    q.shown = true;
    // Right and Down both step forward, 0 to 1 to 2, and the third move stops at the last button.
    // Up goes back to 1, so Cross runs "two".
    q.update(pad(PadButton::Right));
    q.update(pad(PadButton::Down));
    q.update(pad(PadButton::Down));
    EXPECT_EQ(q.selected, 2);
    q.update(pad(PadButton::Up));
    q.update(pad(PadButton::Cross));
    EXPECT_FALSE(q.shown);
    EXPECT_EQ(ran, std::vector<std::string>{"two"});
    // Closing keeps the buttons and their actions, so setting shown is enough to ask again.
    q.shown = true;
    q.selected = 2;
    q.update(pad(PadButton::Cross)); // no action: only closes
    EXPECT_FALSE(q.shown);
    EXPECT_EQ(ran.size(), 1u);
}

// What the popups draw, on a windowless App.
class PopupDrawing : public ::testing::Test {
protected:
    ScreenHarness h;
    torv::HitList hits;
    // Each test sets this to a lambda that holds its own local popup by reference, so frames must
    // run while that popup lives.
    std::function<void(torv::Ui&)> draw;

    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test draws on a harness
        // that didn't start.
        ASSERT_TRUE(h.up());
        auto screen = std::make_unique<test::CallScreen>();
        screen->on_render = [this](App&, torv::Ui& ui) {
            // Until a test sets draw, a frame stays empty; calling an empty std::function would
            // throw.
            if (draw) draw(ui);
        };
        h.open(std::move(screen));
    }
    void frame() { h.frame(); }
};

TEST_F(PopupDrawing, AChoiceListShowsItsWindowOfRows) {
    ChoicePopup p;
    p.open("Pick a car", numbered(20), 19, {});
    draw = [&](torv::Ui& ui) { p.render(ui, hits); };
    frame();
    EXPECT_EQ(h.text("Item 5"), nullptr);
    for (int i = 6; i < 20; ++i) EXPECT_NE(h.text("Item " + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(h.drawn_text("Item 19").color, popup_colors::kBright);
    EXPECT_EQ(h.drawn_text("Item 18").color, popup_colors::kDim);
    ASSERT_EQ(h.drawn(torv::UiDraw::Kind::Scrollbar).size(), 1u);
    // Every visible row is a hit with its item index, on top of the panel.
    const auto row = hits.at(320, h.drawn_text("Item 10").y + 2);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, kHitChoiceRow);
    // Item 10 is row 4 of the window (10 - 6), so sub must be the item index and not the row on
    // screen.
    EXPECT_EQ(row->sub, 10);
}

TEST_F(PopupDrawing, AnOutOfRangeNumberIsDrawnInTheWarningColour) {
    NumberPopup p;
    p.min = 0;
    p.max = 100;
    p.value = 7;
    p.shown = true;
    draw = [&](torv::Ui& ui) { p.render(ui, hits); };
    frame();
    // The current value is dim until something is typed; typed digits are bright while they are in
    // range.
    EXPECT_EQ(h.drawn_text("7").color, popup_colors::kDim);
    EXPECT_NE(h.text("0 to 100"), nullptr);
    for (char d : std::string("250")) p.digit(d);
    frame();
    EXPECT_EQ(h.drawn_text("250").color, popup_colors::kBad);
    p.erase();
    frame();
    EXPECT_EQ(h.drawn_text("25").color, popup_colors::kBright);
    p.time = true;
    p.min = 0;
    // The open popup turns into a time entry at the next frame. Its limits go through the same
    // format as the value: 600000 ms is ten minutes.
    p.max = 600000;
    p.typed = "123456";
    frame();
    EXPECT_NE(h.text("1'23.456"), nullptr);
    EXPECT_NE(h.text("0'00.000 to 10'00.000"), nullptr);
}

TEST_F(PopupDrawing, TheTextKeysFollowTheCase) {
    TextPopup p;
    p.open("Name", "", 8, {});
    draw = [&](torv::Ui& ui) { p.render(ui, hits); };
    frame();
    // An empty text shows just the mark, in the warning colour, as it can't be confirmed.
    EXPECT_EQ(h.drawn_text("_").color, popup_colors::kBad);
    EXPECT_EQ(h.drawn(torv::UiDraw::Kind::Button).size(), 29u);
    p.press(0);
    frame();
    EXPECT_EQ(h.drawn_text("A_").color, popup_colors::kBright);
    // After the first capital the letter keys are drawn small and the case key offers "A-Z".
    bool small_b = false, switch_up = false;
    for (const torv::UiDraw& d : h.drawn(torv::UiDraw::Kind::Button)) {
        small_b |= d.text == "b";
        switch_up |= d.text == "A-Z";
    }
    EXPECT_TRUE(small_b);
    EXPECT_TRUE(switch_up);
}

} // namespace
} // namespace kelv
