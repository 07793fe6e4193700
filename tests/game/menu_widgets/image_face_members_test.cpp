/*
 * Checks the script members of picture and colour widgets: texture edges, picture size and path,
 * chip words and alpha. Each test gets its own page from the fixture and works on named widgets
 * through get_member, set_member and call_member. The effect is compared as text, for which
 * entries() and chip_words() flatten the stored properties. Many checks repeat the previous
 * expected text after a call, to show that the input was ignored, so they depend on the state left
 * by earlier calls.
 */
#include "game/menu/object.h"
#include "game/menu_actors/actor_services.h"
#include "tests/game/menu_widgets/widget_fixture.h"
#include "tests/support/font_files.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

// Gives one bracketed group per entry, so that entries with too few values stay visible in the
// text; "absent" tells a missing property from an empty one.
std::string entries(const LiveWidget& w) {
    const menu::Property* p = w.widget.find("texcoord");
    if (!p) return "absent";
    std::string out;
    for (const auto& item : p->items) {
        out += out.empty() ? "(" : " (";
        for (std::size_t i = 0; i < item.values.size(); ++i) out += (i ? ", " : "") + item.values[i];
        out += ")";
    }
    return out;
}

Value words(std::vector<std::int32_t> list) {
    std::vector<Value> items;
    for (const auto w : list) items.push_back(Value::of_int(w));
    return Value::array(std::move(items));
}

class ImageFaceMembers : public testing::Test {
protected:
    void SetUp() override {
        rt = kit.runtime();
        LayoutWidget page = named("RootWindow", "Menu");
        page.child(named("ImageFace", "Pic"))
            .child(named("FrameImageFace", "Frame").set("from_disk", 1.0))
            .child(named("ColorChipFace", "Chip"))
            .child(named("ColorFace", "Fill"))
            .child(named("CarFace", "Car"))
            .child(named("ColorWindow", "Tint"));
        root = build_tree(vm().root, layout_root("Root", {page}), rt.get());
        menu_page = root->child("Menu");
    }
    void TearDown() override { root->clear(); }
    script::Vm& vm() { return rt->vm(); }
    LiveWidget& w(const char* name) { return *menu_page->child(name); }

    // Reads chip_0 to chip_3; a word that is not stored shows as "-", which keeps it apart from a
    // stored 0.
    std::string chip_words() {
        std::string out;
        for (int i = 0; i < 4; ++i) out += (i ? " " : "") + w("Chip").widget.text("chip_" + std::to_string(i), "-");
        return out;
    }

    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<LiveWidget> root, menu_page;
};

TEST_F(ImageFaceMembers, TexcoordEdgesCreateTheFourCorners) {
    EXPECT_EQ(shown(get_member(vm(), w("Pic"), "texcoord_bottom")), "float 1");
    EXPECT_EQ(shown(get_member(vm(), w("Pic"), "texcoord_right")), "float 1");
    // The first write creates all four corners, in the order left-top, right-top, right-bottom,
    // left-bottom. The bottom edge is the second value of entries 2 and 3, so both become 0.5 and
    // the rest take the defaults 0 and 1.
    set_member(vm(), w("Pic"), "texcoord_bottom", float_of(0.5f));
    EXPECT_EQ(entries(w("Pic")), "(0, 0) (1, 0) (1, 0.5) (0, 0.5)");
    EXPECT_EQ(shown(get_member(vm(), w("Pic"), "texcoord_top")), "float 0");
    EXPECT_EQ(shown(get_member(vm(), w("Pic"), "texcoord_bottom")), "float 0.5");
    // The left edge is the first value of entries 0 and 3, the right edge that of entries 1 and 2.
    // Left may exceed right, as 1 and 0.1 do here; the edges are not sorted.
    set_member(vm(), w("Pic"), "texcoord_left", Value::of_int(1));
    set_member(vm(), w("Pic"), "texcoord_right", float_of(0.1f));
    EXPECT_EQ(entries(w("Pic")), "(1, 0) (0.1, 0) (0.1, 0.5) (1, 0.5)");
    // Text that is no number leaves the corners as they are.
    set_member(vm(), w("Pic"), "texcoord_top", Value::string("x"));
    EXPECT_EQ(entries(w("Pic")), "(1, 0) (0.1, 0) (0.1, 0.5) (1, 0.5)");
}

TEST_F(ImageFaceMembers, EdgesWriteTwoValuesIntoShortEntries) {
    LayoutWidget face = named("ImageFace", "Odd");
    // The last entry has a single value, so the bottom edge, read from entry 3, falls back to its
    // default of 1.
    face.list("texcoord", {{"vector", {"0", "0"}, nullptr},
                           {"vector", {"1", "0"}, nullptr},
                           {"vector", {"1", "1"}, nullptr},
                           {"vector", {"7"}, nullptr}});
    auto odd = build_tree(menu_page, face, rt.get());
    EXPECT_EQ(shown(get_member(vm(), *odd, "texcoord_bottom")), "float 1"); // entry 3 has no v
    // Writing the left edge to entry 3 replaces its 7 with 0.25 and adds the missing second value
    // as 0, so the entry has two values afterwards.
    set_member(vm(), *odd, "texcoord_left", float_of(0.25f));
    EXPECT_EQ(entries(*odd), "(0.25, 0) (1, 0) (1, 1) (0.25, 0)");
}

TEST_F(ImageFaceMembers, OtherClassesHaveNoTexcoordEdges) {
    // The lookup gives null both for a class without texture edges and for an unknown edge name on
    // a class that has them.
    EXPECT_EQ(menu::widget_class_member(*rt, menu_page->child("Fill"), "texcoord_top"), nullptr);
    EXPECT_EQ(menu::widget_class_member(*rt, menu_page->child("Pic"), "texcoord_middle"), nullptr);
}

TEST_F(ImageFaceMembers, AdjustSizeTakesThePicturesSize) {
    // The size arguments are powers of two: 6 and 5 make a picture of 64 by 32, the size expected
    // after adjustSize below.
    kit.files.add("pics/car.tex", font_texture(6, 5, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; }));
    // The reader has to be in place before adjustSize is called with a path, since the size comes
    // from the file's content.
    rt->set_read_file(kit.files.reader());
    LiveWidget& frame = w("Frame");
    frame.set_property("w", float_of(5));
    call_member(vm(), frame, "adjustSize");
    EXPECT_EQ(shown(frame.get("w")), "float 5"); // no picture: nothing changes
    // The path is the second argument; the first has no effect on what getImagePath returns.
    call_member(vm(), frame, "setImagePath", {Value::string("ignored"), Value::string("pics/car.tex")});
    EXPECT_EQ(shown(call_member(vm(), frame, "getImagePath")), "text 'pics/car.tex'");
    call_member(vm(), frame, "adjustSize");
    EXPECT_EQ(shown(frame.get("w")), "float 64");
    EXPECT_EQ(shown(frame.get("h")), "float 32");
    EXPECT_EQ(shown(call_member(vm(), w("Pic"), "getImagePath")), "text ''");
}

TEST_F(ImageFaceMembers, ChipWordsNeedAMarkedWord) {
    // 16777232 is 16777216 + 16, so it carries the mark that a first word needs. Words beyond the
    // given two are stored as 0.
    call_member(vm(), w("Chip"), "setColor", {words({16'777'232, 5})});
    EXPECT_EQ(chip_words(), "16777232 5 0 0");
    // A plain 16 lacks the mark, so the whole call is ignored and the old words stay, including
    // the second.
    call_member(vm(), w("Chip"), "setColor", {words({16, 5})});
    EXPECT_EQ(chip_words(), "16777232 5 0 0");
    // Even a marked word is ignored when it comes as a bare number instead of an array.
    call_member(vm(), w("Chip"), "setColor", {Value::of_int(16'777'232)});
    EXPECT_EQ(chip_words(), "16777232 5 0 0");
}

TEST_F(ImageFaceMembers, SetDataTakesTheChipOfACarColour) {
    std::vector<Value> colours;
    for (int i = 0; i < 5; ++i) {
        auto colour = std::make_shared<menu::Object>("MCarColor");
        // Each colour's words contain its index, so the stored chip shows which colour was taken:
        // index 2 gives 16777218 and 2.
        colour->set("chip", words({16'777'216 + i, i}));
        colours.push_back(colour->as_value());
    }
    auto car = std::make_shared<menu::Object>("MCar");
    car->method("getColorIndex", [](script::Vm&, const Value&, std::span<const Value>) { return Value::of_int(2); });
    car->method("getColors", [colours](script::Vm&, const Value&, std::span<const Value>) { return Value::array(colours); });
    // With no index argument, the car's own getColorIndex decides, here 2.
    call_member(vm(), w("Chip"), "setData", {car->as_value()});
    EXPECT_EQ(chip_words(), "16777218 2 0 0");
    // An explicit index overrides the car's and loses its fraction, so 3.9 selects colour 3.
    call_member(vm(), w("Chip"), "setData", {car->as_value(), float_of(3.9f)});
    EXPECT_EQ(chip_words(), "16777219 3 0 0");
    // Index 7 lies beyond the five colours, so the chip from the previous call remains.
    call_member(vm(), w("Chip"), "setData", {car->as_value(), Value::of_int(7)});
    EXPECT_EQ(chip_words(), "16777219 3 0 0");
    auto broken = std::make_shared<menu::Object>("MCar");
    // Here getColors is a number instead of a function. The index is passed in because this object
    // has no getColorIndex, and the error from calling the 3 must reach the caller of setData.
    broken->set("getColors", Value::of_int(3));
    try {
        call_member(vm(), w("Chip"), "setData", {broken->as_value(), Value::of_int(0)});
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "not a function: " + Value::of_int(3).to_string());
    }
}

TEST_F(ImageFaceMembers, ThePictureGroupsInertNames) {
    // These names must be callable without arguments and return nil, so that scripts using them on
    // a picture do not stop with an error.
    for (const char* name : {"setData", "setColorIndex", "syncLoading", "loadModelSet"})
        EXPECT_EQ(shown(call_member(vm(), w("Pic"), name)), "nil") << name;
    EXPECT_EQ(shown(call_member(vm(), w("Chip"), "syncLoading")), "nil");
    EXPECT_EQ(shown(call_member(vm(), w("Car"), "setData")), "nil");
    EXPECT_NE(menu::widget_class_member(*rt, menu_page->child("Car"), "setColorIndex"), nullptr);
}

TEST_F(ImageFaceMembers, AlphaOfColourAreas) {
    LiveWidget& fill = w("Fill");
    fill.set_property("color", words({1, 2, 3, 128}));
    // Alpha is the fourth colour value divided by 255, so 128 reads as about 0.502.
    EXPECT_EQ(shown(call_member(vm(), fill, "getAlpha")), shown(float_of(128.0f / 255)));
    // 0.25 comes back exactly, so it is not rounded to a whole 255th, which would give 64 / 255,
    // about 0.251.
    call_member(vm(), fill, "setAlpha", {float_of(0.25f)});
    EXPECT_EQ(shown(call_member(vm(), fill, "getAlpha")), "float 0.25");
    // Without an argument setAlpha uses 1; it does not give the widget a colour, as getColor still
    // returns nil.
    call_member(vm(), w("Tint"), "setAlpha", {});
    EXPECT_EQ(shown(call_member(vm(), w("Tint"), "getAlpha")), "float 1");
    EXPECT_EQ(shown(call_member(vm(), w("Tint"), "getColor")), "nil");
}

} // namespace
} // namespace kelv::test
