// Typing on an on-screen keyboard of a real Runtime's page.

#include "game/menu_actors/keyboard_typing.h"

#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::Key;

// The field and the keys are siblings under "board", so the nearest parent of "key_enter" has no
// text field and the search must climb one level more. The two flags leave out one half of what
// makes a keyboard.
LayoutWidget keyboard_page(bool with_field = true, bool with_enter = true) {
    LayoutWidget keys = rect_widget("Window", "keys", 0, 0, 300, 100);
    for (const char* name : {"key_a", "key_b", "key_c", "key_q", "key_backspace"})
        keys.child(layout_button(name, 0, 0, 20, 20));
    if (with_enter) keys.child(layout_button("key_enter", 40, 0, 20, 20));
    LayoutWidget board = rect_widget("Window", "board", 0, 0, 400, 200);
    if (with_field) board.child(rect_widget("InputTextFace", "field", 0, 150, 200, 20));
    board.child(keys);
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(board).child(layout_button("Other", 500, 0, 20, 20));
    return page;
}

std::string queued(const menu::KeyboardTyping& t) { return std::string(t.queued().begin(), t.queued().end()); }

std::vector<std::string> keys(const menu::Runtime& rt) {
    std::vector<std::string> out;
    // Events of other kinds are passed over, so focus or pointer events do not disturb the
    // comparisons.
    for (const auto& e : rt.events())
        if (e.kind == 0) out.push_back(menu::key_name(e.key));
    return out;
}

TEST(KeyboardTyping, KeepsLettersLoweredBackspaceAndNewline) {
    menu::KeyboardTyping t;
    t.type("Ab1 c");
    // Digits and spaces are dropped and capitals are lowered.
    EXPECT_EQ(queued(t), "abc");
    // Typing again adds to the queue. The two bytes of the accented letter, the control characters
    // and the punctuation all fall away, while backspace and newline stay.
    t.type("\xc3\xa9\x01\x7f\t!Z\b\n");
    EXPECT_EQ(queued(t), "abcz\b\n");
}

TEST(KeyboardTyping, TheKeyboardIsTheEntersAncestorWithATextField) {
    PageKit k;
    k.start(keyboard_page());
    // "keys" holds the enter key but no field, so the result is its parent "board".
    EXPECT_EQ(menu::KeyboardTyping::keyboard_of(k.page().get()), k.find("board").get());
    EXPECT_EQ(menu::KeyboardTyping::keyboard_of(nullptr), nullptr);
    PageKit no_field;
    no_field.start(keyboard_page(false));
    EXPECT_EQ(menu::KeyboardTyping::keyboard_of(no_field.page().get()), nullptr);
    PageKit no_enter;
    no_enter.start(keyboard_page(true, false));
    EXPECT_EQ(menu::KeyboardTyping::keyboard_of(no_enter.page().get()), nullptr);
    // A text field beside "key_enter" directly under the page does not count.
    LayoutWidget flat("RootWindow");
    flat.set("name", std::string("P"))
        .child(rect_widget("InputTextFace", "field", 0, 0, 10, 10))
        .child(layout_button("key_enter", 0, 0, 10, 10));
    PageKit page_level;
    page_level.start(flat);
    // The page itself is never taken as the keyboard, even when it holds both parts directly.
    EXPECT_EQ(menu::KeyboardTyping::keyboard_of(page_level.page().get()), nullptr);
}

TEST(KeyboardTyping, CharactersWaitForAPageWithAKeyboard) {
    PageKit k;
    k.start(keyboard_page(true, false));
    menu::KeyboardTyping t;
    t.type("ab");
    // False means no keyboard is being typed on. The characters stay queued, so they can still be
    // typed when a page with a keyboard opens.
    EXPECT_FALSE(t.step(*k.rt));
    EXPECT_EQ(queued(t), "ab");
    EXPECT_TRUE(keys(*k.rt).empty());
    menu::KeyboardTyping empty;
    PageKit with;
    with.start(keyboard_page());
    // A keyboard with nothing queued also gives false.
    EXPECT_FALSE(empty.step(*with.rt));
}

TEST(KeyboardTyping, PressesOneCharacterAFrameWhileTheRuntimeIsIdle) {
    PageKit k;
    k.start(keyboard_page());
    // Hidden before typing, so the q in the middle of the text has no key that can be pressed.
    k.find("key_q")->set_property("visible", script::Value::of_int(0));
    menu::KeyboardTyping t;
    t.type("aqb\n");
    ASSERT_TRUE(k.rt->idle());
    // A press is a focus change followed by an accept event, and the runtime handles that event at
    // its next update.
    EXPECT_TRUE(t.step(*k.rt));
    EXPECT_EQ(k.rt->focused(), k.find("key_a").get());
    EXPECT_EQ(keys(*k.rt), std::vector<std::string>{"accept"});
    // Not idle: nothing more this frame.
    EXPECT_TRUE(t.step(*k.rt));
    EXPECT_EQ(queued(t), "qb\n");
    EXPECT_EQ(keys(*k.rt).size(), 1u);
    // The update handles the accept event and makes the runtime idle again; without it the next
    // step would wait once more.
    k.rt->update();
    // The hidden q is dropped; b follows in a later frame.
    EXPECT_TRUE(t.step(*k.rt));
    // Dropping a character uses up the whole step: no event is sent, the focus stays on "key_a",
    // and the result is still true.
    EXPECT_EQ(queued(t), "b\n");
    EXPECT_TRUE(keys(*k.rt).empty());
    EXPECT_EQ(k.rt->focused(), k.find("key_a").get());
    EXPECT_TRUE(t.step(*k.rt));
    EXPECT_EQ(k.rt->focused(), k.find("key_b").get());
    k.rt->update();
    EXPECT_TRUE(t.step(*k.rt));
    // A newline goes to "key_enter" in the same way a letter goes to its own key.
    EXPECT_EQ(k.rt->focused(), k.find("key_enter").get());
    EXPECT_EQ(keys(*k.rt), std::vector<std::string>{"accept"});
    k.rt->update();
    // The queue is empty now, so the keyboard reports that it has finished.
    EXPECT_FALSE(t.step(*k.rt));
}

TEST(KeyboardTyping, AnInsensitiveKeyDropsItsCharacter) {
    PageKit k;
    k.start(keyboard_page());
    k.find("key_c")->set_state(menu::kStateInsensitive, true);
    menu::KeyboardTyping t;
    t.type("c");
    // The step returns true though nothing was pressed, because the character was taken from the
    // queue.
    EXPECT_TRUE(t.step(*k.rt));
    EXPECT_TRUE(t.queued().empty());
    EXPECT_TRUE(keys(*k.rt).empty());
}

} // namespace
} // namespace kelv::test
