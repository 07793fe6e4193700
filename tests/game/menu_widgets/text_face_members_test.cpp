/*
 * Drives the script members of the text widgets, such as color, value, getTextSize and the editing
 * calls, and checks the properties they leave on the widget. The fixture builds one menu page with
 * a label, an input field, a tooltip and a text box, and runs members on them through the script
 * machine of a Runtime. The translation of keys needs a loaded project, so that test builds its
 * own kit and page instead of using the fixture.
 */
#include "game/menu/object.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/text_measure.h"
#include "tests/game/menu_widgets/widget_fixture.h"
#include "tests/support/text_table_builder.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

class TextFaceMembers : public testing::Test {
protected:
    void SetUp() override {
        rt = kit.runtime();
        LayoutWidget page = named("RootWindow", "Menu");
        LayoutWidget tip = named("ToolTipFace", "Tip");
        tip.set("value", std::string("hint"));
        page.child(named("TextFace", "Label"))
            .child(named("InputTextFace", "Field"))
            .child(tip)
            .child(named("TextBoxFace", "Box"));
        root = build_tree(vm().root, layout_root("Root", {page}), rt.get());
        menu_page = root->child("Menu");
    }
    void TearDown() override {
        // The measuring hook is global and TextSize stores a lambda in it that refers to its own
        // local label. Left in place, it would be called in a later test with a dead reference.
        menu::text_measure().measure = nullptr;
        root->clear();
    }
    script::Vm& vm() { return rt->vm(); }
    LiveWidget& w(const char* name) { return *menu_page->child(name); }

    // Puts the field into a known state, runs one member and returns the text and cursor as "text
    // @after". input_after is the number of bytes behind the cursor, so 0 is the end of the text.
    // Other properties, such as max_input_length, carry over from call to call.
    std::string edit(const std::string& value, std::int32_t after, const std::string& member,
                     std::vector<Value> args = {}) {
        LiveWidget& field = w("Field");
        field.set_property("value", Value::string(value));
        field.set_property("input_after", Value::of_int(after));
        call_member(vm(), field, member, std::move(args));
        return field.widget.text("value") + " @" + field.widget.text("input_after");
    }

    // Members are destroyed in reverse order, so the widgets go before the runtime and the runtime
    // before the kit that made it.
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<LiveWidget> root, menu_page;
};

TEST_F(TextFaceMembers, ColourObjectsAndValues) {
    auto colour = std::make_shared<menu::Object>("MColor");
    colour->set("r", Value::of_int(2));
    colour->set("g", Value::of_int(-1));
    colour->set("b", float_of(0.5f));
    for (const char* name : {"Label", "Field", "Tip"}) {
        // Components of a colour object are fractions: 2 is clamped to 255, -1 to 0, and 0.5 * 255
        // = 127.5 is rounded to 128. The alpha was not set and becomes 255. The elements of an
        // array, used further down, are stored unscaled.
        set_member(vm(), w(name), "color", colour->as_value());
        EXPECT_EQ(stored_property(w(name), "text_color"), "vector: 255 0 128 255") << name;
        EXPECT_EQ(shown(get_member(vm(), w(name), "color")), "[int 255, int 0, int 128, int 255]") << name;
    }
    set_member(vm(), w("Label"), "color",
               Value::array({Value::of_int(10), Value::of_int(20), Value::of_int(30), Value::of_int(40)}));
    EXPECT_EQ(stored_property(w("Label"), "text_color"), "vector: 10 20 30 40");
    // Nil empties the stored colour and does not restore a default.
    set_member(vm(), w("Label"), "color", Value{});
    EXPECT_EQ(stored_property(w("Label"), "text_color"), "vector:");

    // An object whose "r" is no number is not taken apart and changes nothing.
    auto odd = std::make_shared<menu::Object>("MColor");
    odd->set("r", Value::string("x"));
    set_member(vm(), w("Field"), "color", odd->as_value());
    EXPECT_EQ(stored_property(w("Field"), "text_color"), "vector: 255 0 128 255");
}

TEST_F(TextFaceMembers, ValueOfATextFace) {
    LiveWidget& label = w("Label");
    EXPECT_EQ(shown(get_member(vm(), label, "value")), "text ''");
    label.set_property("key", Value::string("title"));
    EXPECT_EQ(shown(get_member(vm(), label, "value")), "text 'title'"); // no project: the key
    // Literal text takes precedence over the key, and a value written by a script takes precedence
    // over both.
    label.set_property("text", Value::string("literal"));
    EXPECT_EQ(shown(get_member(vm(), label, "value")), "text 'literal'");
    set_member(vm(), label, "value", Value::string("own"));
    EXPECT_EQ(shown(get_member(vm(), label, "value")), "text 'own'");
    // Not a class member of the others: a property reference.
    EXPECT_EQ(shown(get_member(vm(), w("Tip"), "value")), "text 'hint'");
}

// With a project loaded, "key" goes through its text tables: on the page's table, or on the one
// "key_page" names, and the key itself when the table lacks it.
TEST(TextFaceProjectKeys, ValueTranslatesTheKeyThroughTheProjectTables) {
    RuntimeKit kit;
    LayoutWidget own = named("TextFace", "Own");
    own.set("key", std::string("title"));
    LayoutWidget other = named("TextFace", "Other");
    // key_page holds the bare page name, while the table is listed as Root::Shared, with the
    // root's name in front.
    other.set("key", std::string("title")).set("key_page", std::string("Shared"));
    LayoutWidget missing = named("TextFace", "Missing");
    missing.set("key", std::string("nowhere"));
    LayoutWidget typed = named("TextFace", "Typed");
    typed.set("key", std::string("title")).set("text", std::string("as typed"));
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(own).child(other).child(missing).child(typed);
    kit.add_project("p", layout_root("Root", {page}));
    // Both tables have a "title" with different text, so the result shows which one was used.
    // "nowhere" is in neither.
    kit.files.add("projects/p/US/rtext.rt2",
                  text_table({{"Root::Menu", {{"title", "Menu title"}}}, {"Root::Shared", {{"title", "Shared title"}}}}));
    auto rt = kit.runtime();
    give_render_context(*rt);
    rt->start_project("p", "");
    ASSERT_TRUE(rt->project());
    ASSERT_TRUE(rt->root());
    auto menu_page = rt->root()->child("Menu");
    ASSERT_TRUE(menu_page);
    EXPECT_EQ(shown(get_member(rt->vm(), *menu_page->child("Own"), "value")), "text 'Menu title'");
    EXPECT_EQ(shown(get_member(rt->vm(), *menu_page->child("Other"), "value")), "text 'Shared title'");
    EXPECT_EQ(shown(get_member(rt->vm(), *menu_page->child("Missing"), "value")), "text 'nowhere'");
    EXPECT_EQ(shown(get_member(rt->vm(), *menu_page->child("Typed"), "value")), "text 'as typed'");
    // A key written later still goes through the tables.
    menu_page->child("Missing")->set_property("key", Value::string("title"));
    EXPECT_EQ(shown(get_member(rt->vm(), *menu_page->child("Missing"), "value")), "text 'Menu title'");
}

TEST_F(TextFaceMembers, TextSize) {
    LiveWidget& label = w("Label");
    label.set_property("text", Value::string("abc"));
    // With no measuring hook the size is an estimate: 8 per character across, times scale_x, and
    // 16 in height. Three characters give 24, or 48 at a scale of 2.
    EXPECT_EQ(shown(call_member(vm(), label, "getTextSize")), "[float 24, float 16]");
    label.set_property("scale_x", Value::of_int(2));
    EXPECT_EQ(shown(call_member(vm(), label, "getTextSize")), "[float 48, float 16]");
    // A property that exists without values counts as 0, which brings the width to 0 and leaves
    // the height alone.
    menu::find_property(label.widget, "scale_x")->values.clear();
    EXPECT_EQ(shown(call_member(vm(), label, "getTextSize")), "[float 0, float 16]");

    menu::text_measure().measure = [&label](const LiveWidget& measured, float& width, float& height) {
        EXPECT_EQ(&measured, &label);
        width = 7.5f;
        height = 3;
    };
    // The hook's numbers are returned as they are; scale_x is still empty here and would otherwise
    // turn the width into 0.
    EXPECT_EQ(shown(call_member(vm(), label, "getTextSize")), "[float 7.5, float 3]");
}

TEST_F(TextFaceMembers, FlagsAndTooltips) {
    call_member(vm(), w("Label"), "abbreviate");
    call_member(vm(), w("Label"), "adjustScale");
    EXPECT_EQ(w("Label").widget.text("abbreviate"), "1");
    EXPECT_EQ(w("Label").widget.text("adjust_scale"), "3");
    call_member(vm(), w("Tip"), "remove");
    // remove empties the text as well as marking the tooltip detached; attach then has to clear
    // that mark, not just set its own.
    EXPECT_EQ(w("Tip").widget.text("value"), "");
    EXPECT_EQ(w("Tip").widget.text("detached"), "1");
    call_member(vm(), w("Tip"), "attach");
    EXPECT_EQ(w("Tip").widget.text("attached"), "1");
    EXPECT_EQ(w("Tip").widget.text("detached"), "0");
    EXPECT_EQ(shown(call_member(vm(), w("Tip"), "resetAction")), "nil");
    EXPECT_EQ(shown(call_member(vm(), w("Box"), "clear")), "nil");
}

TEST_F(TextFaceMembers, Editing) {
    // The insertion goes in front of the last input_after bytes, so that count stays at 1 while
    // the text grows.
    EXPECT_EQ(edit("ab", 1, "putString", {Value::string("X")}), "aXb @1");
    w("Field").set_property("max_input_length", Value::of_int(4));
    // The limit counts bytes of the whole text. Three are taken, so one of the three new
    // characters fits; with four taken, none does.
    EXPECT_EQ(edit("abc", 0, "putString", {Value::string("XYZ")}), "abcX @0");
    EXPECT_EQ(edit("abcd", 0, "putString", {Value::string("XYZ")}), "abcd @0");
    // Only whole characters are inserted: a three-byte character does not fit in two bytes.
    w("Field").set_property("max_input_length", Value::of_int(5));
    EXPECT_EQ(edit("abc", 0, "putString", {Value::string("\xE3\x81\x82")}), "abc @0");
    // Insertion stops at the first character that does not fit: d takes the fourth byte, and the
    // three-byte one has a single byte left.
    EXPECT_EQ(edit("abc", 0, "putString", {Value::string("d\xE3\x81\x82")}), "abcd @0");

    EXPECT_EQ(edit("a\xE3\x81\x82", 0, "backspace"), "a @0");
    // The cursor is before the first character here, so there is nothing to remove.
    EXPECT_EQ(edit("abc", 3, "backspace"), "abc @3");
    // delete removes the character behind the cursor, so input_after shrinks along with the text,
    // from 2 to 1.
    EXPECT_EQ(edit("abc", 2, "delete"), "ac @1");
    EXPECT_EQ(edit("abc", 0, "delete"), "abc @0");
    // The text has four bytes, so 2 puts the cursor inside the three-byte character. The whole
    // character is removed and the cursor ends up in front of z.
    EXPECT_EQ(edit("\xE3\x81\x82z", 2, "delete"), "z @1");

    // Moving left raises input_after and moving right lowers it. It stops at the text's length, 2,
    // and at 0.
    EXPECT_EQ(edit("ab", 0, "left"), "ab @1");
    EXPECT_EQ(edit("ab", 1, "left"), "ab @2");
    EXPECT_EQ(edit("ab", 2, "left"), "ab @2");
    EXPECT_EQ(edit("ab", 2, "right"), "ab @1");
    EXPECT_EQ(edit("ab", 1, "right"), "ab @0");
    EXPECT_EQ(edit("ab", 0, "right"), "ab @0");
    EXPECT_EQ(edit("", 0, "left"), " @0");
}

} // namespace
} // namespace kelv::test
