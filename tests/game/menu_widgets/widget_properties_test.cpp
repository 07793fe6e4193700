/*
 * Checks how script values turn into a widget's stored texts and back, and how numbers are written
 * as text and read again. The table cases each run a small lambda on a fresh widget tree and
 * compare one string, built from `stored_property` (type and texts as held) and `shown` (the value
 * a script reads). The longer tests put fast paths next to a slower oracle: the component-wise
 * write, a plain model of the texts, Python's formatting or the C library. Their random rounds
 * come from fixed seeds, so a reported round can be run again.
 */
#include "game/menu/member_support.h"
#include "game/menu/widget_properties.h"
#include "tests/game/menu_widgets/widget_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <array>
#include <random>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Value;

// The tree of every case: a page holding a "Parent" window of geometry 10 20 300 200 with a
// widget "W" of the case's class inside, and a widget "Free" without ancestor geometry.
struct PropertyCase {
    std::string name;
    std::string class_name;
    // Gets "W" and "Free" of a tree built for this case alone and returns what it observed as one
    // string. It may therefore change both widgets and their parents freely.
    std::function<std::string(LiveWidget& w, LiveWidget& free)> run;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PropertyCase. Without it a failure would print the raw bytes of the parameter instead of the
// case name.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.name; }

Value text(const std::string& t) { return Value::string(t); }

// The expected strings depend on the tree's numbers: a "W" without geometry of its own takes the
// parent's 300 200 as its size but 0 0 as its place, not the parent's 10 20.
const PropertyCase kCases[] = {
    {"WidthFromTheParent", "Window", [](LiveWidget& w, LiveWidget&) { return shown(w.get("width")) + ", " + shown(w.get("x")); },
     "float 300, float 0"},
    {"XCreatesGeometryFromTheParent", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("x", Value::of_int(12));
         return stored_property(w, "geometry");
     },
     "rectangle: 12 0 300 200"},
    {"XCreatesGeometryOfTheScreen", "Window",
     [](LiveWidget&, LiveWidget& f) {
         // With no ancestor geometry to take a size from, the new rectangle is filled with 640
         // 480.
         f.set_property("x", Value::of_int(12));
         return stored_property(f, "geometry");
     },
     "rectangle: 12 0 640 480"},
    {"ShortGeometryGetsFourValues", "Window",
     [](LiveWidget& w, LiveWidget&) {
         // A geometry write brings the list to exactly four texts: the fifth is dropped. The text
         // "x" is no number, so the fourth component becomes 0 rather than staying 4.
         w.widget.properties.push_back({"geometry", "rectangle", {"1", "2", "3", "4", "5"}, {}, {}, false});
         w.set_property("h", text("x"));
         return stored_property(w, "geometry");
     },
     "rectangle: 1 2 3 0"},
    {"FloatStoresADigit", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("score", float_of(2.5f));
         return stored_property(w, "score");
     },
     "digit: 2.5"},
    {"WholeFloatReadsAsInteger", "Window",
     [](LiveWidget& w, LiveWidget&) {
         // Both properties store the text "3". "score" is read by its text, which has no point or
         // exponent, and comes back as an integer; "alpha" comes back as a float whatever its text
         // looks like.
         w.set_property("score", float_of(3.0f));
         w.set_property("alpha", float_of(3.0f));
         return stored_property(w, "score") + ", " + shown(w.get("score")) + ", " + shown(w.get("alpha"));
     },
     "digit: 3, int 3, float 3"},
    {"TextOfAFloatHasSixDecimals", "Window",
     [](LiveWidget& w, LiveWidget&) {
         // Only "text" turns a float into a string with six decimals; "caption" keeps the number
         // as a digit with its short text.
         w.set_property("text", float_of(1.5f));
         w.set_property("caption", float_of(1.5f));
         return stored_property(w, "text") + ", " + stored_property(w, "caption");
     },
     "string: 1.500000, digit: 1.5"},
    {"ArraysFlattenOneLevel", "Window",
     [](LiveWidget& w, LiveWidget&) {
         // The elements of the inner array are spliced in at their place, and strings become 0 at
         // both levels: 1, then 2 3 0, then 0.
         w.set_property("points", Value::array({Value::of_int(1),
                                                Value::array({Value::of_int(2), float_of(3.0f), text("z")}),
                                                text("a")}));
         return stored_property(w, "points");
     },
     "vector: 1 2 3 0 0"},
    {"ClearingTextLeavesOneEmptyString", "TextFace",
     [](LiveWidget& w, LiveWidget&) {
         w.set("text", text("hi"));
         // Nil leaves "text" with one empty string and not with an empty list, so the size
         // returned below is 1. Other properties lose all their values, as the next case shows.
         w.set("text", Value{});
         return stored_property(w, "text") + "|, " + shown(w.get("text")) + ", " +
                std::to_string(w.widget.find("text")->values.size());
     },
     "string: |, text '', 1"},
    {"NilEmptiesOtherProperties", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set("score", Value::of_int(4));
         w.set("score", Value{});
         return stored_property(w, "score") + ", " + shown(w.get("score"));
     },
     "digit:, int 0"},
    {"ObjectsChangeNothing", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set("score", Value::of_int(4));
         // A widget's own value has no text form to store, so the write is ignored and the earlier
         // 4 stays.
         w.set("score", w.as_value());
         return stored_property(w, "score");
     },
     "digit: 4"},
    {"ActiveOfAFaceIsItsButtons", "TextFace",
     [](LiveWidget& w, LiveWidget&) {
         // The face has no "active" of its own: reading it gives the value stored in the Button
         // around it, while the face's own `state` stays 0.
         w.parent_widget()->set("active", Value::of_int(1));
         return shown(w.get("active")) + ", " + std::to_string(w.state) + ", " + stored_property(*w.parent_widget(), "active");
     },
     "int 1, 0, digit: 1"},
    {"ScaleClearsItsAdjustBit", "TextFace",
     [](LiveWidget& w, LiveWidget&) {
         // The value 3 has the bits of both axes set. Writing "scale_x" clears bit 0 and leaves 2;
         // "scale_y" clears bit 1, which the case of hostile texts uses.
         w.set_property("adjust_scale", Value::of_int(3));
         w.set("scale_x", Value::of_int(2));
         return stored_property(w, "adjust_scale") + ", " + stored_property(w, "scale_x");
     },
     "digit: 2, digit: 2"},
    {"ManyValuesReadAsAnArray", "Window",
     [](LiveWidget& w, LiveWidget&) {
         // A list of several values reads as an array in which each element gets its kind from its
         // own text: "1" is an integer, while the point in "2.5" and the exponent in "1e3" make
         // floats.
         w.widget.properties.push_back({"list", "vector", {"1", "2.5", "1e3"}, {}, {}, false});
         return shown(w.get("list"));
     },
     "[int 1, float 2.5, float 1000]"},
    {"Defaults", "TextFace",
     [](LiveWidget& w, LiveWidget&) {
         // "value" is answered from the property "key". The other names have nothing stored and
         // show the defaults, which differ by name: 1 for "visible", float 1 for "opacity" and
         // "alpha", empty text for "car_code" and integer 0 for an unknown name.
         w.widget.properties.push_back({"key", "string", {"hello"}, {}, {}, false});
         return shown(w.get("visible")) + ", " + shown(w.get("opacity")) + ", " + shown(w.get("alpha")) + ", " +
                shown(w.get("value")) + ", " + shown(w.get("rotate")) + ", " + shown(w.get("other")) + ", " +
                shown(w.get("car_code"));
     },
     "int 1, float 1, float 1, text 'hello', float 0, int 0, text ''"},
    {"AlphaOfAColourList", "ColorFace",
     [](LiveWidget& w, LiveWidget&) {
         // The colour's components sit in a nested item, not in the property's own values. Alpha
         // is its fourth component scaled from 0..255 to 0..1, so 51 / 255 gives 0.2.
         menu::Property color{"color", "", {}, {}, {}, true};
         color.items.push_back({"", "RGBA", {"1", "2", "3", "51"}, {}, {}, false});
         w.widget.properties.push_back(color);
         return shown(w.get("alpha"));
     },
     "float 0.2"},
    {"HostileNumberTexts", "Window",
     [](LiveWidget& w, LiveWidget&) {
         // "inf" has neither point nor exponent, so it is read as an integer and gives 0. "1e999"
         // has an exponent and saturates at the largest single, and "99999999999" is clamped to
         // 2147483647. The adjust bits saturate at 2147483647 as well, and clearing bit 1 for
         // "scale_y" leaves 2147483645.
         w.widget.properties.push_back({"a1", "digit", {"inf"}, {}, {}, false});
         w.widget.properties.push_back({"a2", "digit", {"nan"}, {}, {}, false});
         w.widget.properties.push_back({"a3", "digit", {"1e999"}, {}, {}, false});
         w.widget.properties.push_back({"a4", "digit", {"99999999999"}, {}, {}, false});
         w.widget.properties.push_back({"adjust_scale", "digit", {"1e999"}, {}, {}, false});
         w.set("scale_y", Value::of_int(1));
         return shown(w.get("a1")) + ", " + shown(w.get("a3")) + ", " + shown(w.get("a4")) + ", " +
                stored_property(w, "adjust_scale");
     },
     "int 0, float 340282346638528859811704183484516925440, int 2147483647, digit: 2147483645"},
    {"IndexWithoutARuntimeIsStored", "SelectBox",
     [](LiveWidget& w, LiveWidget&) {
         // Without a runtime the float is stored as it is, with nine significant digits: the
         // single nearest to 2.7 prints as 2.70000005. With a runtime the index is cut to an
         // integer instead.
         w.set("index", float_of(2.7f));
         return stored_property(w, "index");
     },
     "digit: 2.70000005"},
    // A repeated write is skipped only while the text is still the one it wrote.
    {"RepeatedNumberAfterAnOutsideEditRewritesIt", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("alpha", float_of(0.5f));
         // "0.50" is the same number as 0.5 but a different text. Comparing numbers alone would
         // skip the second write and leave the edited text in place.
         menu::find_property(w.widget, "alpha")->values[0] = "0.50";
         const std::string edited = stored_property(w, "alpha");
         w.set_property("alpha", float_of(0.5f));
         return edited + " / " + stored_property(w, "alpha");
     },
     "digit: 0.50 / digit: 0.5"},
    {"RepeatedNumberAfterATypeChangeRewritesIt", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("alpha", float_of(0.25f));
         // The write in between replaces what the first one stored, so the third is no repeat
         // although its number equals the first one's.
         w.set_property("alpha", text("x"));
         w.set_property("alpha", float_of(0.25f));
         return stored_property(w, "alpha");
     },
     "digit: 0.25"},
    {"RepeatedNumberAfterAnEarlierPropertyIsRemoved", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("opacity", float_of(0.75f));
         w.set_property("alpha", float_of(0.5f));
         auto& ps = w.widget.properties;
         // The erase needs an index, which comes from the distance between the found pointer and
         // the start of the list. It moves "alpha" to the place where 0.75 was last written, so a
         // record kept by place alone would wrongly skip the next write.
         ps.erase(ps.begin() + (menu::find_property(w.widget, "opacity") - ps.data()));
         w.set_property("alpha", float_of(0.75f)); // now at the place "opacity" had
         return stored_property(w, "alpha") + " / " + shown(w.get("opacity"));
     },
     "digit: 0.75 / float 1"},
    {"RepeatedGeometryAfterAnOutsideEditRewritesIt", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("x", float_of(1.5f));
         w.set_property("x", float_of(1.5f));
         const std::string once = shown(w.get("x"));
         // The edit goes past the widget's setters, so a rectangle parsed earlier is now stale.
         // The read must notice this and give 2.5, and the repeated 1.5 must then be written
         // again.
         menu::find_property(w.widget, "geometry")->values[0] = "2.50";
         const std::string edited = shown(w.get("x"));
         w.set_property("x", float_of(1.5f));
         return once + " / " + edited + " / " + stored_property(w, "geometry") + " / " + shown(w.get("x"));
     },
     "float 1.5 / float 2.5 / rectangle: 1.5 0 300 200 / float 1.5"},
    // A write that finds the parsed rectangle stale parses it again; later outside edits of
    // any component still show.
    {"GeometryWriteAfterOutsideEditsOfOtherComponents", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("x", float_of(1.5f));
         // The reference stays usable through the writes below because the geometry already
         // exists: they change its texts and add no property that could move the list.
         auto& values = menu::find_property(w.widget, "geometry")->values;
         values[0] = "9";
         values[1] = "33";
         w.set_property("x", float_of(1.5f));
         const std::string rewritten = stored_property(w, "geometry") + " " + shown(w.get("y"));
         values[0] = "9";
         w.set_property("x", float_of(1.5f));
         const std::string again = stored_property(w, "geometry") + " " + shown(w.get("x"));
         // The next write gives "y" the 33 it already holds. Even a write that changes no text
         // must not hide the edited height, so "h" has to read 12.
         values[3] = "12";
         w.set_property("y", float_of(33.0f));
         return rewritten + " / " + again + " / " + stored_property(w, "geometry") + " " + shown(w.get("h"));
     },
     "rectangle: 1.5 33 300 200 float 33 / rectangle: 1.5 33 300 200 float 1.5 / rectangle: 1.5 33 300 12 float 12"},
    {"GeometryWritesKeepTheParsedRectangle", "Window",
     [](LiveWidget& w, LiveWidget&) {
         w.set_property("x", float_of(0.1f));
         (void)w.geometry();
         // Negative zero is stored as "0", and the rectangle must hold the positive zero too, as
         // if it had been parsed from that text.
         w.set_property("y", float_of(-0.0f));
         w.set_property("w", Value::of_int(7));
         w.set_property("h", float_of(std::numeric_limits<float>::infinity()));
         const auto g = w.geometry();
         return stored_property(w, "geometry") + " / " + std::to_string(g->x) + " " + std::to_string(g->y) + " " +
                std::to_string(g->width) + " " + std::to_string(g->height);
     },
     // the console float saturates: no infinity reaches the text
     "rectangle: 0.100000001 0 7 3.40282347e+38 / 0.100000 0.000000 7.000000 "
     "340282346638528859811704183484516925440.000000"},
};

class WidgetProperties : public testing::TestWithParam<PropertyCase> {};

// The instantiated suite is called "Table/WidgetProperties". This keeps it apart from the plain
// TESTs named WidgetProperties below, which have another fixture class; GoogleTest allows only one
// fixture class in a suite.
TEST_P(WidgetProperties, ConvertAsTheScriptsExpect) {
    script::Vm vm;
    LayoutWidget parent = boxed("Button", "Parent", 10, 20, 300, 200);
    parent.child(named(GetParam().class_name, "W"));
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(parent).child(named("Window", "Free"));
    auto root = build_tree(vm.root, layout_root("Root", {page}));
    auto menu_page = root->child("Menu");
    EXPECT_EQ(GetParam().run(*menu_page->child("Parent")->child("W"), *menu_page->child("Free")), GetParam().expected);
    root->clear();
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, WidgetProperties, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

TEST(WidgetProperties, IndexWithARuntimeGoesThroughIndexSetting) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    auto root = build_tree(rt->vm().root, named("Window", "W"), rt.get());
    // With a runtime the index is always stored as an integer: a text that is no number gives 0,
    // and -3.9 is cut towards zero to -3, not rounded down to -4.
    root->set("index", text("x"));
    EXPECT_EQ(stored_property(*root, "index"), "digit: 0");
    root->set("index", float_of(-3.9f));
    EXPECT_EQ(stored_property(*root, "index"), "digit: -3");
    root->clear();
}

TEST(NumberText, MatchesPrintfOfTheSameSingles) {
    if (!require_program("python3")) return;
    // The values must be finite, because Python's `int(v)` raises an error on infinity and NaN. An
    // example of a tie is 1234567.125: it has ten digits, and rounding half to even gives
    // 1234567.12.
    const float values[] = {0.0f,        -0.0f,        1.0f,       -1.0f,       2.5f,          0.1f,
                            -0.3f,       123456.789f,  999999936.0f, -999999936.0f, 1e9f,       -1e9f,
                            1000000064.0f, 16777216.0f, 3.14159265f, 1e-5f,       FLT_MIN,       FLT_MAX,
                            -FLT_MAX,    1e20f,        0.5f,       1234.5f,     -98765.4321f, 7e-39f,
                            // exact ties at the tenth digit, the ends of the fixed-point range and
                            // values that round up to the next power of ten
                            1234567.125f, -1234567.125f, 8388607.5f, 1e-4f, std::nextafter(1e-4f, 0.0f),
                            std::nextafter(1e-4f, 1.0f), 0.001f, 0.01f, 0.099999994f, 9.99999905f,
                            99999.9922f, 0.00012345f, 16777215.0f / 32.0f, -0.000999999931f};
    TempDir dir;
    std::ostringstream script;
    script << "import struct\nfor bits in [";
    // The singles travel as their bit patterns, so Python formats exactly the same numbers and no
    // decimal text rounds them on the way.
    for (float v : values) script << std::bit_cast<std::uint32_t>(v) << ",";
    script << "]:\n    v = struct.unpack('<f', struct.pack('<I', bits))[0]\n"
              "    print(('%d' % v) if v == int(v) and abs(v) < 1e9 else ('%.9g' % v))\n";
    write_file(dir / "fmt.py", script.str());
    ASSERT_EQ(run_command("python3 '" + (dir / "fmt.py").string() + "' > '" + (dir / "out.txt").string() + "'"), 0);
    std::istringstream lines(read_file(dir / "out.txt"));
    for (float v : values) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(menu::number_text(v), line) << "bits " << std::bit_cast<std::uint32_t>(v);
    }
}

// The rectangle written component by component through `set_property` is the oracle of the
// one-lookup write: both widgets go through the same random writes, outside edits of the
// texts and reads, and must hold the same texts and read the same values throughout.
TEST(WidgetProperties, GeometryNumbersWriteAsOneWriteAComponent) {
    script::Vm vm;
    LayoutWidget parent = boxed("Window", "Parent", 10, 20, 300, 200);
    parent.child(named("Window", "A")).child(named("Window", "B"));
    auto root = build_tree(vm.root, layout_root("Root", {named("RootWindow", "Menu").child(parent)}));
    auto& a = *root->child("Menu")->child("Parent")->child("A");
    auto& b = *root->child("Menu")->child("Parent")->child("B");
    const float specials[] = {0.0f, -0.0f, 1.0f, 0.1f, -7.25f, 1e9f, 3e38f, FLT_MIN, 1e-42f,
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    const char* const names[] = {"x", "y", "w", "h"};
    const char* const edits[] = {"9", "0.50", "", "abc", "1e3", "-0"};
    std::mt19937 random(76);
    // Holds the numbers of the round before, including those the mask left out, so reusing one is
    // a repeat only if it was really written.
    std::array<float, 4> last{};
    for (int round = 0; round < 4000; ++round) {
        const auto pick = random() % 16;
        std::array<float, 4> numbers{};
        for (auto& n : numbers) {
            // Often the number last written, so that the skipping of same texts is exercised.
            const auto kind = random() % 4;
            const auto i = static_cast<std::size_t>(&n - numbers.data());
            if (kind == 0) n = last[i];
            else if (kind == 1) n = specials[random() % std::size(specials)];
            else n = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        }
        // Bit c of the mask selects `names[c]`: 5 writes "x" and "w", and 0 writes nothing.
        const auto which = static_cast<std::uint32_t>(random() % 16);
        for (std::size_t c = 0; c < 4; ++c)
            if (which & (1u << c)) a.set_property(names[c], float_of(numbers[c]));
        std::array<float, 4> read_back{};
        // `set_geometry_numbers` takes host floats, while the other side goes through script
        // values. Sending the numbers through the console format and back gives both the same
        // input; otherwise infinity would saturate on one side only.
        for (std::size_t c = 0; c < 4; ++c) read_back[c] = torv::ee::to_host(torv::ee::from_host(numbers[c]));
        b.set_geometry_numbers(which, read_back);
        last = numbers;
        if (pick == 0) {
            // The same outside edit of both, or the property dropped from both.
            const auto c = random() % 4;
            // Component, text and the choice to drop are drawn before the loop, so both widgets
            // get the same change.
            const char* edit = edits[random() % std::size(edits)];
            const bool drop = random() % 8 == 0;
            for (LiveWidget* w : {&a, &b}) {
                auto& ps = w->widget.properties;
                // Null until the first write and again after a drop. The next write then has to
                // create the rectangle anew from the parent's size, on both sides alike.
                auto* g = menu::find_property(w->widget, "geometry");
                if (drop && g) ps.erase(ps.begin() + (g - ps.data()));
                else if (g && g->values.size() > c) g->values[c] = edit;
            }
        }
        if (pick == 1) (void)a.geometry(); // a parse on one side only
        ASSERT_EQ(stored_property(a, "geometry"), stored_property(b, "geometry")) << "round " << round;
        // Values are read in about a quarter of the rounds only, so that writes also follow one
        // another with no read, and so no parse, in between.
        if (pick < 4) {
            for (const char* n : names) ASSERT_EQ(shown(a.get(n)), shown(b.get(n))) << "round " << round << " " << n;
        }
    }
    root->clear();
}

// The word-wise comparison against the plain one, for every length up to past the word
// sizes and a difference at every place.
TEST(SameText, AgreesWithStringEquality) {
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string a(n, 'a');
        // Since 7 and 43 have no common factor, the pattern repeats only after 43 characters. No
        // two places of a text of up to 40 hold the same one, so comparing the wrong places shows
        // up.
        for (std::size_t i = 0; i < n; ++i) a[i] = static_cast<char>('0' + (i * 7) % 43);
        // The copy has its own buffer, so equality can't come from comparing addresses.
        EXPECT_TRUE(menu::same_text(a, std::string(a))) << n;
        EXPECT_FALSE(menu::same_text(a, a + "x")) << n;
        for (std::size_t i = 0; i < n; ++i) {
            std::string b = a;
            b[i] = static_cast<char>(b[i] ^ 0x20);
            EXPECT_FALSE(menu::same_text(a, b)) << n << " at " << i;
            // The first flip is undone and the top bit flipped instead, so the byte differs in
            // that bit alone. The arguments are swapped to test the other order as well.
            b[i] = static_cast<char>(b[i] ^ 0x20 ^ 0x80);
            EXPECT_FALSE(menu::same_text(b, a)) << n << " at " << i;
        }
    }
}

// The C library's printf is the oracle of the number texts: over random singles of every
// exponent and the neighbours of each power of ten.
TEST(NumberText, AgreesWithTheCLibraryOverRandomSingles) {
    // Finiteness and the 1e9 limit are tested first, which keeps the cast to long long in range.
    // Negative zero counts as whole and gives "0"; infinity and NaN fall to the "%.9g" branch.
    const auto expected = [](float v) {
        char buffer[64];
        if (std::isfinite(v) && std::fabs(v) < 1e9f && std::trunc(v) == v)
            std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(v));
        else
            std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
        return std::string(buffer);
    };
    std::vector<float> values;
    // The ends go past the range of singles on purpose: 10^-46 becomes 0 and 10^39 becomes
    // infinity, and one step from infinity towards zero gives FLT_MAX.
    for (int e = -46; e <= 39; ++e) {
        float p = std::pow(10.0f, static_cast<float>(e));
        for (int step = 0; step < 4; ++step) {
            values.push_back(p);
            values.push_back(-p);
            p = std::nextafter(p, 0.0f);
        }
        // The loop above has moved `p` below the power of ten, so it is computed again before
        // stepping upwards.
        p = std::pow(10.0f, static_cast<float>(e));
        for (int step = 0; step < 4; ++step) values.push_back(p = std::nextafter(p, FLT_MAX));
    }
    std::mt19937 random(76);
    // Raw bits include infinities and NaNs: one pattern in 256 has the exponent of all ones, which
    // makes over a thousand of these.
    for (int i = 0; i < 300000; ++i) values.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    // Uniform in the fixed-notation range as well, where most widget numbers fall.
    std::uniform_real_distribution<float> near(-5000.0f, 5000.0f);
    for (int i = 0; i < 300000; ++i) values.push_back(near(random));
    for (const float v : values) {
        // The buffer has to hold the longest texts, of 15 characters, such as -1.17549435e-38. The
        // returned size marks the end of the text, so no terminator is relied on.
        char buffer[menu::kNumberTextRoom];
        const std::size_t size = menu::number_chars(v, buffer);
        ASSERT_EQ(std::string(buffer, size), expected(v)) << "bits " << std::bit_cast<std::uint32_t>(v);
        ASSERT_EQ(menu::number_text(v), expected(v)) << "bits " << std::bit_cast<std::uint32_t>(v);
    }
}

// The same oracle over bit patterns spread evenly over all singles, every exponent and sign.
TEST(NumberText, AgreesWithTheCLibraryOverEvenlySpreadSingles) {
    char expected[64];
    // The counter has 64 bits because a 32-bit one could never exceed 0xFFFFFFFF and the loop
    // would not end. The step is odd, so the low mantissa bits vary too; it gives about a million
    // values.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 4093) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
        if (std::isfinite(v) && std::fabs(v) < 1e9f && std::trunc(v) == v)
            std::snprintf(expected, sizeof expected, "%lld", static_cast<long long>(v));
        else
            std::snprintf(expected, sizeof expected, "%.9g", static_cast<double>(v));
        char buffer[menu::kNumberTextRoom];
        ASSERT_EQ(std::string(buffer, menu::number_chars(v, buffer)), expected) << "bits " << bits;
    }
}

// Whole singles below 10^9 are plain integer texts: every one up to 2^17 and, past it, whole
// singles spread over every exponent, with both signs.
TEST(NumberText, WholeSinglesAreTheirIntegerTexts) {
    std::vector<float> values;
    for (int i = 0; i <= (1 << 17); ++i) values.push_back(static_cast<float>(i));
    // These are the bit patterns of 2^17 and 10^9. Patterns of positive singles rise with their
    // values, so counting through them walks up the range. Below 2^23 a single can have a
    // fraction, which `trunc` removes.
    for (std::uint32_t bits = 0x48000000u; bits < 0x4E6E6B28u; bits += 97) {
        const float v = std::trunc(std::bit_cast<float>(bits));
        values.push_back(v);
    }
    for (const float magnitude : values) {
        // Zero is taken with both signs, so negative zero must give "0" without a minus.
        for (const float v : {magnitude, -magnitude}) {
            char buffer[menu::kNumberTextRoom];
            ASSERT_EQ(std::string(buffer, menu::number_chars(v, buffer)), std::to_string(static_cast<std::int64_t>(v)))
                << "bits " << std::bit_cast<std::uint32_t>(v);
        }
    }
}

// The geometry a widget keeps parsed against a plain model of its texts: writes of numbers,
// outside edits (texts too long to keep among them) and value lists of other lengths. The
// texts must be the model's, and `geometry` must read them as `Widget::rect` does.
TEST(WidgetProperties, KeptGeometryFollowsEveryChangeOfItsTexts) {
    script::Vm vm;
    auto root = build_tree(vm.root, layout_root("Root", {named("RootWindow", "Menu").child(boxed("Window", "A", 1, 2, 3, 4))}));
    auto& a = *root->child("Menu")->child("A");
    std::vector<std::string> model{"1", "2", "3", "4"};
    // Returns a copy and looks the property up each time. It must exist: no operation in this test
    // removes it.
    const auto texts = [&] { return menu::find_property(a.widget, "geometry")->values; };
    const float specials[] = {0.0f, -0.0f, 2.0f, 0.25f, -7.125f, 1e-5f, 3e38f, FLT_MIN, 1e-42f,
                              std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    const char* const edits[] = {"5", "0.5", "", "x", "1e3", "123456789012345678901234", "0.00000000000000000001",
                                 "-99999999999999999.5", "  7", "2.5000000000000000"};
    // Compares bits, because a NaN is never equal to itself and 0 equals -0 as a float. The cast
    // requires a Rect to be exactly four singles.
    const auto same = [](const std::optional<menu::Rect>& x, const std::optional<menu::Rect>& y) {
        if (x.has_value() != y.has_value()) return false;
        if (!x) return true;
        return std::bit_cast<std::array<std::uint32_t, 4>>(*x) == std::bit_cast<std::array<std::uint32_t, 4>>(*y);
    };
    std::mt19937 random(7601);
    std::array<float, 4> last{};
    for (int round = 0; round < 6000; ++round) {
        const auto op = random() % 8;
        auto& values = menu::find_property(a.widget, "geometry")->values;
        if (op < 4) {
            const auto which = static_cast<std::uint32_t>(random() % 16);
            std::array<float, 4> numbers{};
            for (std::size_t c = 0; c < 4; ++c) {
                const auto kind = random() % 3;
                numbers[c] = kind == 0 ? last[c]
                             : kind == 1 ? specials[random() % std::size(specials)]
                                         : std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            }
            a.set_geometry_numbers(which, numbers);
            // A write with any bit set brings the list to four texts, filling up with "0" or
            // dropping the rest; an empty mask leaves the length alone. From 6 6 6, writing only
            // the first component gives that number, then 6 6 0.
            if (which != 0 && model.size() != 4) model.resize(4, "0");
            for (std::size_t c = 0; c < 4; ++c)
                if (which & (1u << c)) model[c] = menu::number_text(numbers[c]);
            last = numbers;
        } else if (op < 6 && !values.empty()) {
            const auto c = random() % values.size();
            values[c] = model[c] = edits[random() % std::size(edits)];
        } else if (op == 6) {
            // Lengths of three to five: one short, right and one too long. The list is therefore
            // never empty.
            const std::size_t size = 3 + random() % 3;
            values.resize(size, "6");
            model.resize(size, "6");
        } else {
            (void)a.geometry();
        }
        ASSERT_EQ(texts(), model) << "round " << round;
        // As this reads the geometry in each round, every operation starts with a rectangle
        // already parsed, which it must bring up to date or discard.
        ASSERT_TRUE(same(a.geometry(), a.widget.rect("geometry"))) << "round " << round;
    }
    root->clear();
}

// Numbers written to more properties than the written-number places: each write leaves the
// property with the number's text, whatever outside edits came between.
TEST(WidgetProperties, FloatWritesOverManyPropertiesLeaveTheirTexts) {
    script::Vm vm;
    auto root = build_tree(vm.root, layout_root("Root", {named("RootWindow", "Menu").child(named("ImageFace", "A"))}));
    auto& a = *root->child("Menu")->child("A");
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("n" + std::to_string(i));
    const float numbers[] = {0.5f, 1.0f, -2.25f, 0.1f, 1e20f, 3.0f};
    std::mt19937 random(7602);
    for (int round = 0; round < 6000; ++round) {
        const std::string& name = names[random() % names.size()];
        const auto op = random() % 10;
        if (op < 7) {
            // With only six numbers the same one often comes back to a property, which is when a
            // write might be skipped.
            const float f = numbers[random() % std::size(numbers)];
            a.set_property(name, float_of(f));
            ASSERT_EQ(stored_property(a, name), "digit: " + menu::number_text(f)) << "round " << round;
        } else if (menu::Property* p = menu::find_property(a.widget, name)) {
            // This is the exact text of the first number in the list, so a property last written
            // with another number now looks like one holding 0.5.
            if (op == 7 && !p->values.empty()) p->values[0] = "0.5"; // the text of another number
            if (op == 8) p->type = "string";
            // Erasing moves the later properties down one place, so a record tied to a place now
            // meets another property. `p` must not be used after it.
            if (op == 9) a.widget.properties.erase(a.widget.properties.begin() + (p - a.widget.properties.data()));
        }
    }
    root->clear();
}

// Plain decimal texts take a shorter road than the C library's readers; both must agree.
TEST(NumberValue, PlainTextsReadAsTheCLibraryReadsThem) {
    // Among the edges are signs and points without digits, blanks on either side, 1e-50, which
    // underflows to zero, and 3.4028236e38 and 2^128, which are both too large for a single.
    const char* texts[] = {"1.",  ".5",   "-.5",  "-0.0",        "0.0",   "0.100000001", "-1234567.12",
                           "00012", "-0",  "+3",   " 4.5",        "4.5 ",  "1e-50",       "0.00000000000000000000000000000000000000000000001",
                           ".",   "-",    "",     "999999999999999999", "1234567890123456789", "3.4028236e38",
                           "340282366920938463463374607431768211456.0", "7.", "-.", "1.2.3"};
    for (const char* t : texts) {
        const std::string text(t);
        Value expected;
        // A point or an exponent decides which reader is the oracle, even with no digits: "." is a
        // float zero and "-" an integer zero. Both readers stop at the first character they can't
        // use, so "1.2.3" gives 1.2.
        if (text.find_first_of(".eE") != std::string::npos) {
            expected = menu::members::float_value(std::strtof(t, nullptr));
        } else {
            const long long n = std::strtoll(t, nullptr, 10);
            // Integers beyond 32 bits are clamped and don't wrap: 999999999999999999 gives
            // 2147483647.
            expected = Value::of_int(static_cast<std::int32_t>(std::clamp<long long>(n, INT32_MIN, INT32_MAX)));
        }
        const Value got = menu::number_value(text);
        // The kind is compared as well as the number, since "7." has to be a float and not the
        // integer 7.
        EXPECT_EQ(got.kind, expected.kind) << text;
        EXPECT_EQ(got.integer, expected.integer) << text;
        EXPECT_EQ(got.float_bits, expected.float_bits) << text;
    }
}

TEST(NumberValue, ReadsFloatsOnlyWithAPointOrExponent) {
    EXPECT_EQ(shown(menu::number_value("12")), "int 12");
    // Reading stops at the first character that is no digit and keeps what came before; with no
    // leading digits the result is 0.
    EXPECT_EQ(shown(menu::number_value("12abc")), "int 12");
    EXPECT_EQ(shown(menu::number_value("abc")), "int 0");
    EXPECT_EQ(shown(menu::number_value("-7")), "int -7");
    EXPECT_EQ(shown(menu::number_value("1.25")), "float 1.25");
    EXPECT_EQ(shown(menu::number_value("2E1")), "float 20");
    EXPECT_EQ(shown(menu::number_value("-99999999999")), "int -2147483648");
    EXPECT_TRUE(menu::float_attribute("wheel_angle"));
    EXPECT_TRUE(menu::float_attribute("a"));
    // "width" is not among the float names, although a width taken from the geometry reads as a
    // float, as the first table case shows.
    EXPECT_FALSE(menu::float_attribute("width"));
}

} // namespace
} // namespace kelv::test
