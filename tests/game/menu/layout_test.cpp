/*
 * Checks the layout text parser and the widget tree it returns. Input is either raw text, for
 * malformed or unusual syntax, or the text() of LayoutWidget builders, which is parsed back. Three
 * parameterized suites run one body over a table of cases: error messages, the choice between
 * values and a widget, and derived visibility. The other tests read the tree through lookups such
 * as find, text, number, rect and child, and check what the parser adds on its own, such as clip.
 * Tests share no state, and pointers into a tree are used while its root is still alive.
 */
#include "game/menu/layout.h"

#include "tests/support/format_error.h"
#include "tests/support/layout_builder.h"

#include <gtest/gtest.h>

namespace {

using kelv::menu::parse_layout;
using kelv::menu::Property;
using kelv::menu::to_rgba;
using kelv::menu::Widget;
using kelv::test::error_of;
using kelv::test::LayoutWidget;

// A root holding a chain of `depth` nested Node widgets, the innermost with one value.
std::string nested(int depth) {
    // The root adds a level of its own, so nested(63) is a path of 64 widgets and nested(64) one
    // of 65.
    std::string text = "RootWindow {\n";
    for (int i = 0; i < depth; ++i) text += "inner Node {\n";
    text += "v digit { 1 }\n";
    // Closes the Node widgets; the root's brace follows on return. The braces balance, so a
    // failure of nested(64) can come from depth alone.
    for (int i = 0; i < depth; ++i) text += "}\n";
    return text + "}\n";
}

// One malformed text and the exact message it must give. The text is a std::string because
// nested() builds one of them at run time. The label becomes part of the test's name, so it must
// be unique in the suite and made of letters, digits or underscores.
struct ErrorCase {
    const char* label;
    std::string text;
    const char* message;
};

class LayoutError : public testing::TestWithParam<ErrorCase> {};

TEST_P(LayoutError, ThrowsItsMessage) {
    // The message is compared in full, so rewording one in the parser means changing the table
    // below.
    EXPECT_EQ(error_of([&] { parse_layout(GetParam().text); }), GetParam().message);
}

// Cases with the same message stand together. EndsInRoot and EndsInChild show that the message
// names the innermost open widget, Pane rather than RootWindow. CountTooBig declares 3 items but
// holds 2, a value item and a widget, which both count. BackslashAtEnd stops inside an escape,
// where there is no escaped byte left to read.
INSTANTIATE_TEST_SUITE_P(
    Texts, LayoutError,
    testing::Values(
        ErrorCase{"Empty", "", "layout: no widget"},
        ErrorCase{"OnlySpace", " \t\r\n", "layout: no widget"},
        ErrorCase{"StringFirst", "\"Root\" { }", "layout: no widget"},
        ErrorCase{"EndsInRoot", "RootWindow {\nname string { \"a\" }\n", "layout: expected a property in RootWindow"},
        ErrorCase{"BraceAsMember", "RootWindow { { }", "layout: expected a property in RootWindow"},
        ErrorCase{"EndsInChild", "RootWindow { pane Pane { x digit { 1 }", "layout: expected a property in Pane"},
        ErrorCase{"TextAfter", "RootWindow { } Other", "layout: text after the widget"},
        ErrorCase{"BraceAfter", "RootWindow { } }", "layout: text after the widget"},
        ErrorCase{"OpenString", "RootWindow { name string { \"abc } }", "layout: a string does not end"},
        ErrorCase{"BackslashAtEnd", "RootWindow { name string { \"abc\\", "layout: a string does not end"},
        ErrorCase{"CountTooBig", "RootWindow { l [3] { digit { 1 } Button { x digit { 2 } } } }",
                  "layout: a list's count does not match its items"},
        ErrorCase{"CountNotANumber", "RootWindow { l [two] { digit { 1 } } }",
                  "layout: a list's count does not match its items"},
        ErrorCase{"NoRootBrace", "RootWindow name", "layout: expected {"},
        ErrorCase{"NoBodyBrace", "RootWindow { name string \"a\" }", "layout: expected {"},
        ErrorCase{"NoListBrace", "RootWindow { l [1] digit }", "layout: expected {"},
        ErrorCase{"NoCloseBracket", "RootWindow { l [1 { digit { 1 } } }", "layout: expected ]"},
        ErrorCase{"ListItemString", "RootWindow { l [1] { \"x\" { 1 } } }", "layout: expected a list item"},
        ErrorCase{"ListEnds", "RootWindow { l [1] { digit { 1 }", "layout: expected a list item"},
        ErrorCase{"TypeIsString", "RootWindow { name \"string\" { 1 } }", "layout: expected a property's type"},
        ErrorCase{"TypeIsBrace", "RootWindow { name { 1 } }", "layout: expected a property's type"},
        ErrorCase{"ValueThenBrace", "RootWindow { v digit { 1 { } }", "layout: a value does not end"},
        ErrorCase{"ValueThenBracket", "RootWindow { v digit { 1 [ } }", "layout: a value does not end"},
        ErrorCase{"ValueEnds", "RootWindow { v digit { 1 2", "layout: a value does not end"},
        ErrorCase{"Nested64", nested(64), "layout: nested too deep"}),
    [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.label); });

// Pins the accepted side of the depth limit: one level more, Nested64 above, is refused.
TEST(Layout, NestingOf63LevelsParses) {
    const Widget root = parse_layout(nested(63));
    // count() includes the widget it is called on: the root plus 63 nested ones.
    EXPECT_EQ(root.count(), 64u);
    const Widget* w = &root;
    // Steps down one level per round. at(0) throws where a level holds no widget, rather than
    // reading outside the vector.
    for (int i = 0; i < 63; ++i) w = &w->find("inner")->widgets.at(0);
    EXPECT_EQ(w->text("v"), "1");
}

// 1048577 is 2^20 + 1. The list declares exactly as many items as it holds, so the count mismatch
// message cannot be the one that fires. The second text shows that plain values inside one
// property are limited too, with the same message.
TEST(Layout, ListItemsAreCountedAgainstTheLimit) {
    std::string text = "RootWindow { l [1048577] {";
    for (int i = 0; i < 1048577; ++i) text += " d{}";
    text += " } }";
    EXPECT_EQ(error_of([&] { parse_layout(text); }), "layout: too many items");
    std::string values = "RootWindow { v digit {";
    for (int i = 0; i < 1048577; ++i) values += " 1";
    values += " } }";
    EXPECT_EQ(error_of([&] { parse_layout(values); }), "layout: too many items");
}

// Properties keep the order in which they were written, so they can be checked by index: name,
// step, then the list that holds the child.
TEST(Layout, ReadsTheTreeInOrder) {
    LayoutWidget button("Button");
    button.set("name", std::string("ok")).set("geometry", "rect", {"1", "2", "3", "4"});
    LayoutWidget root("RootWindow");
    root.set("name", std::string("top")).set("step", "digit", {"-2.5", "x"}).child(button);
    const Widget w = parse_layout(root.text());

    EXPECT_EQ(w.class_name, "RootWindow");
    ASSERT_EQ(w.properties.size(), 3u);
    EXPECT_EQ(w.properties[0].name, "name");
    EXPECT_EQ(w.properties[0].type, "string");
    EXPECT_EQ(w.properties[0].values, std::vector<std::string>{"top"});
    EXPECT_FALSE(w.properties[0].is_list);
    EXPECT_EQ(w.properties[1].values, (std::vector<std::string>{"-2.5", "x"}));
    // number() reads the first value; the "x" after it does not matter.
    EXPECT_EQ(w.number("step"), -2.5);
    EXPECT_TRUE(w.properties[2].is_list);
    ASSERT_EQ(w.children().size(), 1u);
    EXPECT_EQ(w.children()[0].class_name, "Button");
    // The root and its Button; properties are not counted.
    EXPECT_EQ(w.count(), 2u);
}

TEST(Layout, StringsKeepEscapedBytes) {
    // After C++ unescaping the second string reads a\nb\tc\rd\\e\qf. The escapes n, t and r become
    // control bytes, while a backslash before another byte, here a backslash or q, yields that
    // byte itself. The empty string at the end must survive as a value of its own.
    const Widget w = parse_layout("R { s string { \"say \\\"hi\\\"\" \"a\\nb\\tc\\rd\\\\e\\qf\" \"\" } }");
    EXPECT_EQ(w.find("s")->values, (std::vector<std::string>{"say \"hi\"", "a\nb\tc\rd\\eqf", ""}));
}

TEST(Layout, ZeroByteBelongsToTheWord) {
    // The explicit length of 23 is needed: built from the literal alone, the string would end at
    // the zero byte after "1". The parser must go by the string's size too, and treat the zero as
    // part of a word, not as space or an end.
    const std::string text("R { v digit { 1\0x 2 } }", 23);
    const Widget w = parse_layout(text);
    EXPECT_EQ(w.find("v")->values, (std::vector<std::string>{std::string("1\0x", 3), "2"}));
}

// No spaces at all: a brace or a quote ends the word before it, and a word may start right after a
// closing quote.
TEST(Layout, WordsEndAtBracesAndQuotes) {
    const Widget w = parse_layout("R{v digit{1\"a\"2}}");
    EXPECT_EQ(w.find("v")->values, (std::vector<std::string>{"1", "a", "2"}));
}

// A body for "p Button { ... }" and whether it must be read as a nested widget (true) or as a list
// of values (false).
struct BodyCase {
    const char* label;
    const char* body;
    bool widget;
};

class LayoutBody : public testing::TestWithParam<BodyCase> {};

// In "p Button { ... }" the word Button may be a value type or a widget class, and the body's
// first token settles it. A bare word means a widget. A sign, digit, dot, quoted string or empty
// body means values.
TEST_P(LayoutBody, FirstTokenDecidesValuesOrWidget) {
    const Widget w = parse_layout(std::string("R { p Button { ") + GetParam().body + " } }");
    const Property& p = *w.find("p");
    if (GetParam().widget) {
        EXPECT_TRUE(p.is_list);
        // The word became the widget's class_name, so no type is left, and the property looks like
        // a list of one widget.
        EXPECT_EQ(p.type, "");
        ASSERT_EQ(p.widgets.size(), 1u);
        EXPECT_EQ(p.widgets[0].class_name, "Button");
        EXPECT_TRUE(p.values.empty());
    } else {
        EXPECT_FALSE(p.is_list);
        EXPECT_EQ(p.type, "Button");
        EXPECT_TRUE(p.widgets.empty());
    }
}

// Digit and String carry a bare word in second place, which must not turn the body into a widget.
INSTANTIATE_TEST_SUITE_P(Bodies, LayoutBody,
                         testing::Values(BodyCase{"Word", "label string { \"x\" }", true},
                                         BodyCase{"Minus", "-1 2", false}, BodyCase{"Plus", "+1", false},
                                         BodyCase{"Digit", "7 a", false}, BodyCase{"Dot", ".5", false},
                                         BodyCase{"String", "\"x\" y", false}, BodyCase{"Empty", "", false}),
                         [](const testing::TestParamInfo<BodyCase>& info) { return std::string(info.param.label); });

// One list may mix both kinds of item. Value items go to items and widgets go to widgets, each
// with its own indexes, so the Button written second is widgets[0].
TEST(Layout, ListsSplitWidgetsFromValueItems) {
    LayoutWidget inner("Button");
    inner.set("name", std::string("b"));
    LayoutWidget root("R");
    root.list("l", {{"color", {"1", "2", "3", "4"}}, {"", {}, &inner}});
    const Widget w = parse_layout(root.text());
    const Property& l = *w.find("l");
    EXPECT_TRUE(l.is_list);
    EXPECT_EQ(l.type, "");
    ASSERT_EQ(l.items.size(), 1u);
    ASSERT_EQ(l.widgets.size(), 1u);
    EXPECT_EQ(l.items[0].name, "");
    EXPECT_EQ(l.items[0].type, "color");
    EXPECT_EQ(l.items[0].values.size(), 4u);
    EXPECT_EQ(l.widgets[0].class_name, "Button");
    EXPECT_EQ(l.widgets[0].text("name"), "b");
}

// The count is read up to the first byte that is not a digit: 2x is 2 and matches two items, x is
// 0 and matches an empty list. The last count is 2^64 + 2, which must be refused for a list of one
// item.
TEST(Layout, ListCountReadsItsLeadingNumber) {
    EXPECT_NO_THROW(parse_layout("R { l [2x] { a { 1 } b { 2 } } }"));
    EXPECT_NO_THROW(parse_layout("R { l [x] { } }"));
    EXPECT_EQ(error_of([] { parse_layout("R { l [18446744073709551618] { a { 1 } } }"); }),
              "layout: a list's count does not match its items");
}

TEST(Layout, RectNeedsFourValues) {
    // Three values give no rect, and a fifth is ignored. A value that is no number reads as 0
    // without spoiling the rect, so c becomes 1.5, 0, -2, 40.
    const Widget w = parse_layout("R { a rect { 1 2 3 4 } b rect { 1 2 3 } c rect { 1.5 x -2 4e1 9 } }");
    auto a = w.rect("a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->x, 1);
    EXPECT_EQ(a->y, 2);
    EXPECT_EQ(a->width, 3);
    EXPECT_EQ(a->height, 4);
    EXPECT_FALSE(w.rect("b"));
    EXPECT_FALSE(w.rect("missing"));
    auto c = w.rect("c");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->x, 1.5f);
    EXPECT_EQ(c->y, 0.0f);
    EXPECT_EQ(c->width, -2.0f);
    EXPECT_EQ(c->height, 40.0f);
}

TEST(Layout, ColoursPackRedLowestAndClamp) {
    const Widget w = parse_layout("R { c rgba { 300 -5 7 128 } d rgba { 1 2 3 } "
                                  "cs [4] { rgba { 1 2 3 4 } rgba { 5 } Button { x digit { 1 } } rgba { 255 0 0 255 } } }");
    // Channels are clamped to 0..255 and packed with the first in the lowest byte: 300 gives FF,
    // -5 gives 00, 7 gives 07 and 128 gives 80, so 0x800700FF.
    EXPECT_EQ(w.color("c"), 0x800700FFu);
    EXPECT_FALSE(w.color("d"));
    // With fewer than four values color() gives nothing, whereas to_rgba() falls back to opaque
    // white.
    EXPECT_EQ(to_rgba(*w.find("d")), 0xFFFFFFFFu);
    // colors() passes over the Button but keeps a place for the short item { 5 }, as white. Four
    // list items thus give three colours.
    EXPECT_EQ(w.colors("cs"), (std::vector<std::uint32_t>{0x04030201u, 0xFFFFFFFFu, 0xFF0000FFu}));
    EXPECT_TRUE(w.colors("none").empty());
}

// A second property of the same name is not consulted, even when the first has no value: the empty
// name gives the fallback, not "late". Names are case sensitive. The fallback stands in for a
// missing value, not an unreadable one, so "abc" gives 0 rather than 3.
TEST(Layout, LookupsReadOnlyTheFirstPropertyOfAName) {
    const Widget w = parse_layout("R { name string { } name string { \"late\" } n digit { 5x } n digit { 9 } "
                                  "e digit { } m string { \"abc\" } }");
    EXPECT_EQ(w.text("name", "fallback"), "fallback");
    EXPECT_EQ(w.text("Name", "fallback"), "fallback");
    EXPECT_EQ(w.number("n", 1), 5);
    EXPECT_EQ(w.number("e", 3), 3);
    EXPECT_EQ(w.number("m", 3), 0);
    EXPECT_EQ(w.number("missing", 7), 7);
}

// A number too large for a double becomes the largest finite one, and one too small becomes 0.
// Words such as inf are not numbers, so c gives 0. There is no hexadecimal: 0x10 stops at the x
// and gives 0.
TEST(Layout, NumbersReadTheLeadingDecimal) {
    const Widget w = parse_layout("R { a d { 1e999 } b d { -1e-999 } c d { \"inf\" } d d { 0x10 } e d { -.25 } }");
    EXPECT_EQ(w.number("a"), std::numeric_limits<double>::max());
    EXPECT_EQ(w.number("b"), 0);
    EXPECT_EQ(w.number("c", 4), 0);
    EXPECT_EQ(w.number("d"), 0);
    EXPECT_EQ(w.number("e"), -0.25);
}

// Pane "a" starts with a Label that has no name, which the search must step over to reach "b". The
// second Pane named "a" has no children, so "a::b" depends on the first match being taken.
TEST(Layout, ChildFollowsPathsOfNames) {
    LayoutWidget b("Button");
    b.set("name", std::string("b"));
    LayoutWidget a("Pane");
    a.set("name", std::string("a")).child(LayoutWidget("Label").set("x", 1.0)).child(b);
    LayoutWidget other("Pane");
    other.set("name", std::string("a"));
    LayoutWidget root("R");
    root.set("name", std::string("root")).child(a).child(other);
    const Widget w = parse_layout(root.text());

    const Widget* found = w.child("a::b");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->class_name, "Button");
    // Both ':' and '/' separate names, and empty parts between, before or after them are skipped.
    // A path with no names at all gives the widget itself, as the next two checks show.
    EXPECT_EQ(w.child("/a//b:"), found);
    EXPECT_EQ(w.child(""), &w);
    EXPECT_EQ(w.child("::"), &w);
    EXPECT_EQ(w.child("missing::b"), nullptr);
    EXPECT_EQ(w.child("a::missing"), nullptr);
    EXPECT_EQ(w.child("a"), &w.children()[0]);
}

// children() also takes a "children" property written as a single widget without a list, and is
// empty when there is no such property.
TEST(Layout, ChildrenOfAWidgetValuedProperty) {
    const Widget w = parse_layout("R { children Pane { name string { \"only\" } } }");
    ASSERT_EQ(w.children().size(), 1u);
    EXPECT_EQ(w.child("only")->class_name, "Pane");
    EXPECT_TRUE(parse_layout("R { x digit { 1 } }").children().empty());
}

// Members for a widget R, how many properties they write, and the values of the two properties the
// parser should append after them.
struct VisibilityCase {
    const char* label;
    const char* members;
    std::size_t written;
    const char* condition; // "" when nothing is appended
    const char* compare;
};

class LayoutVisibility : public testing::TestWithParam<VisibilityCase> {};

TEST_P(LayoutVisibility, DerivesFromConditions) {
    const Widget w = parse_layout(std::string("R { ") + GetParam().members + " }");
    const std::size_t written = GetParam().written;
    if (*GetParam().condition == 0) {
        EXPECT_EQ(w.properties.size(), written);
        return;
    }
    // The derived pair comes after the written properties, condition first, so their indexes are
    // written and written + 1.
    ASSERT_EQ(w.properties.size(), written + 2);
    const Property& condition = w.properties[written];
    const Property& compare = w.properties[written + 1];
    EXPECT_EQ(condition.name, "visible_condition");
    EXPECT_EQ(condition.type, "digit");
    EXPECT_EQ(condition.values, std::vector<std::string>{GetParam().condition});
    EXPECT_EQ(compare.name, "visible_compare");
    EXPECT_EQ(compare.type, "digit");
    EXPECT_EQ(compare.values, std::vector<std::string>{GetParam().compare});
}

// In the cond_ values bit 0 feeds the condition and bit 1 the compare mask, with weights 1 for
// active, 2 for focus, 4 for prelight and 8 for insensitive. AllFour: insensitive 3 and focus 7
// set bit 0, giving 8 + 2 = 10; bit 1 is set in the four of them, giving 15. ActiveAlone has value
// 1, so its mask is 0 and nothing is appended. An existing visible_condition or visible_compare
// also stops the derivation.
INSTANTIATE_TEST_SUITE_P(
    Conditions, LayoutVisibility,
    testing::Values(VisibilityCase{"ActiveAndFocus", "cond_active d { 3 } cond_focus d { 2 }", 2, "1", "3"},
                    VisibilityCase{"ActiveAlone", "cond_active d { 1 }", 1, "", ""},
                    VisibilityCase{"AllFour", "cond_insensitive d { 3 } cond_prelight d { 2 } cond_focus d { 7 } cond_active d { 6 }", 4, "10", "15"},
                    VisibilityCase{"FirstPropertyOnly", "cond_active d { 0 } cond_active d { 3 }", 2, "", ""},
                    VisibilityCase{"HasCompare", "cond_active d { 3 } visible_compare d { 9 }", 2, "", ""},
                    VisibilityCase{"HasCondition", "visible_condition d { 1 } cond_focus d { 3 }", 2, "", ""}),
    [](const testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.label); });

// The pair lands on the widget that has the cond_ property, not on its parent: focus 3 gives 2 and
// 2 on the Button and leaves R without one.
TEST(Layout, VisibilityIsDerivedForNestedWidgets) {
    const Widget w = parse_layout("R { children [1] { Button { cond_focus d { 3 } } } }");
    EXPECT_EQ(w.children()[0].text("visible_condition"), "2");
    EXPECT_EQ(w.children()[0].text("visible_compare"), "2");
    EXPECT_EQ(w.find("visible_condition"), nullptr);
}

// A SelectBar directly inside a ScrollBox gains clip 1, whether it sits in the children list or in
// another property such as bar. One that already has clip keeps its value. The bar has no
// cond_active of its own, so the rule looks further than the single widget.
TEST(Layout, SelectBarsInScrollBoxesGainClip) {
    const std::string box = "children [1] { ScrollBox { children [3] { SelectBar { cond_active d { 1 } } "
                            "SelectBar { clip d { 0 } } Button { n d { 1 } } } bar SelectBar { n d { 1 } } } }";
    const Widget w = parse_layout("R { " + box + " }");
    const Widget& scroll = w.children()[0];
    EXPECT_EQ(scroll.children()[0].text("clip"), "1");
    EXPECT_EQ(scroll.children()[0].find("clip")->type, "digit");
    EXPECT_EQ(scroll.children()[1].text("clip"), "0");
    EXPECT_EQ(scroll.children()[1].properties.size(), 1u);
    EXPECT_EQ(scroll.children()[2].find("clip"), nullptr);
    EXPECT_EQ(scroll.find("bar")->widgets[0].text("clip"), "1");

    // A visible_condition on the root is enough to keep clip from SelectBars deeper down.
    const Widget without = parse_layout("R { " + box + " other d { 1 } visible_condition d { 0 } }");
    EXPECT_EQ(without.children()[0].children()[0].find("clip"), nullptr);
    const Widget no_condition = parse_layout("R { children [1] { ScrollBox { children [1] { SelectBar { n d { 1 } } } } } }");
    EXPECT_EQ(no_condition.children()[0].children()[0].find("clip"), nullptr);
    // Here the SelectBar is inside a Pane within the ScrollBox, one level too deep to gain clip.
    const Widget not_direct = parse_layout("R { c d { \"cond_active\" } children [1] { ScrollBox { p Pane { b SelectBar { n d { 1 } } } } } }");
    EXPECT_EQ(not_direct.children()[0].find("p")->widgets[0].find("b")->widgets[0].find("clip"), nullptr);
}

TEST(Layout, CopiesAreDeep) {
    const Widget w = parse_layout("R { children [1] { Button { name string { \"b\" } } } }");
    Widget copy = w;
    // Renames the Button in the copy. If the two trees shared nested widgets, the original would
    // no longer find "b".
    copy.properties[0].widgets[0].properties[0].values[0] = "changed";
    EXPECT_EQ(w.child("b")->class_name, "Button");
    EXPECT_EQ(copy.child("b"), nullptr);
}

TEST(Layout, EveryCutOfATextFailsCleanly) {
    LayoutWidget button("Button");
    button.set("name", std::string("x \"y\"")).set("cond_active", 3.0).list("l", {{"rgba", {"1", "2", "3", "4"}}});
    LayoutWidget root("RootWindow");
    root.set("name", std::string("top")).child(button).widget("one", LayoutWidget("Pane").set("n", 1.0));
    const std::string text = root.text();
    ASSERT_NO_THROW(parse_layout(text));
    // Tries prefixes from the empty text up to two bytes short of the whole. The cut that drops
    // just the last byte is left out.
    for (std::size_t cut = 0; cut + 1 < text.size(); ++cut) {
        const std::string message = error_of([&] { parse_layout(text.substr(0, cut)); });
        // rfind with position 0 matches at the start alone, so this is a test for the prefix.
        EXPECT_EQ(message.rfind("layout: ", 0), 0u) << cut << ": " << message;
    }
}

} // namespace
