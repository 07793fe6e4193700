/*
 * Checks what scripts see when they read, write or call a member of a live widget: child names,
 * navigation members, layout properties, class methods and values stored on first use. The
 * WidgetMembers fixture builds a small page in a Runtime, and the tests reach it through the
 * fixture's member helpers or through assembled listings run in the root module. Results are
 * compared as short texts that include the value's kind, so an int 1 and a float 1 differ.
 * Pictures come from Tex1 sets built in memory and served by the kit's file table, which also
 * counts reads.
 */
#include "engine/gs/gs_memory.h"
#include "game/menu/object.h"
#include "game/menu_actors/actor.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_actors/car_model.h"
#include "tests/game/menu_widgets/widget_fixture.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/tex1_builder.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

// A Tex1 set of one 32-bit texture of 2^tw by 2^th texels.
std::vector<std::uint8_t> picture_set(std::uint32_t tw, std::uint32_t th) {
    Tex1Builder b;
    Tex0Fields f;
    f.psm = torv::kPsmCt32;
    // The buffer width is in units of 64 texels and at least 1: tw 6 gives 64 / 64 = 1, and tw 5
    // gives 32 / 64 = 0, raised to 1.
    f.tbw = std::max<std::uint32_t>(1, (1u << tw) / 64);
    f.tw = tw;
    f.th = th;
    b.texture(f);
    const std::uint16_t width = static_cast<std::uint16_t>(1u << tw), height = static_cast<std::uint16_t>(1u << th);
    // Four bytes a texel, so a 64 by 32 picture takes 8192 bytes.
    b.buffer(0, static_cast<std::uint8_t>(f.tbw), torv::kPsmCt32, width, height,
             std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0x7F));
    return b.build();
}

// Puts a space before each value and a bar between entries, so two entries read " 1 2 3 4 | 5 6 7
// 8". The leading space is part of the expected texts.
std::string color_entries(const LiveWidget& w) {
    const menu::Property* p = w.widget.find("color");
    if (!p) return "absent";
    std::string out;
    for (const auto& item : p->items) {
        out += out.empty() ? "" : " |";
        for (const auto& v : item.values) out += " " + v;
    }
    return out;
}

// Holds the tree Root, Menu, then Box, Label and Ok under Menu, with A, first and C inside Box.
class WidgetMembers : public testing::Test {
protected:
    void SetUp() override {
        rt = kit.runtime();
        LayoutWidget box = boxed("Window", "Box", 0, 0, 200, 100);
        // The text face is named "first" on purpose, so that it collides with the built-in member
        // of that name.
        box.child(named("Button", "A")).child(named("TextFace", "first")).child(named("Button", "C"));
        LayoutWidget page = named("RootWindow", "Menu");
        page.child(box).child(boxed("TextFace", "Label", 0, 0, 50, 10)).child(named("Button", "Ok"));
        root = build_tree(vm().root, layout_root("Root", {page}), rt.get());
        menu_page = root->child("Menu");
        box_widget = menu_page->child("Box");
    }
    // Empties the tree while the Runtime still exists, because the widgets were built with a plain
    // pointer to it.
    void TearDown() override { root->clear(); }
    script::Vm& vm() { return rt->vm(); }

    // Members are destroyed from the last to the first: the widgets go before the Runtime, and the
    // Runtime before the kit.
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<LiveWidget> root, menu_page, box_widget;
};

TEST_F(WidgetMembers, NamedChildrenComeFirstAndUnknownNamesAreStoredOnce) {
    // With stubbing off an unknown name reads as nil instead of a stub object.
    vm().stub_everything = 0;
    EXPECT_EQ(shown(get_member(vm(), *box_widget, "first")), "module first");
    EXPECT_EQ(shown(get_member(vm(), *box_widget, "last")), "module C");
    // The window members pass over faces: first_window of Box is A, and from A next_window skips
    // the face and gives C, while next gives the face.
    EXPECT_EQ(shown(get_member(vm(), *box_widget, "first_window")), "module A");
    const auto one = box_widget->member(vm(), box_widget->as_value(), "unheard");
    const auto two = box_widget->member(vm(), box_widget->as_value(), "unheard");
    // The first lookup of an unknown name stores a variable and the second finds it, so a value
    // written through one reference is seen through the other.
    EXPECT_EQ(one, two);
    EXPECT_EQ(one->get(vm()).kind, Kind::nil);
    auto a = box_widget->child("A");
    EXPECT_EQ(shown(get_member(vm(), *a, "next")), "module first");
    EXPECT_EQ(shown(get_member(vm(), *a, "next_window")), "module C");
    EXPECT_EQ(shown(get_member(vm(), *a, "prev")), "nil");
    EXPECT_EQ(shown(get_member(vm(), *a, "is_face")), "int 0");
    EXPECT_EQ(shown(get_member(vm(), *box_widget->child("first"), "is_composite")), "int 0");
    // Faces have none of the container members.
    EXPECT_EQ(shown(get_member(vm(), *box_widget->child("first"), "getChild")), "nil");
}

// The listing reads box["missing"] first and box.missing second. The bracket lookup stores nil
// although stubbing is on, and the dotted one then finds that nil. Both targets start as 1, so a
// nil afterwards shows that the assignments ran.
TEST_F(WidgetMembers, ElementLookupsStoreNilEvenWhenStubbing) {
    vm().stub_everything = 1;
    vm().root->define("box", box_widget->as_value());
    vm().root->define("seen", Value::of_int(1));
    vm().root->define("dotted", Value::of_int(1));
    run_listing(vm(), R"(
VARIABLE_PUSH main seen 0
VARIABLE_PUSH main box 1
EVAL
STRING_CONST "missing"
BINARY_OPERATOR []
EVAL
ASSIGN
POP
VARIABLE_PUSH main dotted 2
VARIABLE_PUSH main box 1
EVAL
ATTRIBUTE_PUSH missing
EVAL
ASSIGN
POP
)");
    EXPECT_EQ(vm().root->find("seen")->value.kind, Kind::nil);
    EXPECT_EQ(vm().root->find("dotted")->value.kind, Kind::nil);
    // The mark for a bracket lookup is down again afterwards, and the next unknown name, other,
    // gets a stub as usual.
    EXPECT_FALSE(box_widget->element_lookup);
    const Value stub = get_member(vm(), *box_widget, "other");
    ASSERT_EQ(stub.kind, Kind::object);
    EXPECT_EQ(stub.heap->describe(), "<stub Window.other>");
    // The root module would otherwise go on holding the widget.
    vm().root->members.erase("box");
}

// The listing reads text, writes it, and then writes name. Reading a property that the layout
// never set gives an empty text, not nil.
TEST_F(WidgetMembers, PropertyReferencesReadAndWriteThroughTheScripts) {
    vm().root->define("box", box_widget->as_value());
    vm().root->define("before", Value::of_int(1));
    run_listing(vm(), R"(
VARIABLE_PUSH main before 0
VARIABLE_PUSH main box 1
EVAL
ATTRIBUTE_PUSH text
EVAL
ASSIGN
POP
VARIABLE_PUSH main box 1
EVAL
ATTRIBUTE_PUSH text
STRING_CONST "set"
ASSIGN
POP
VARIABLE_PUSH main box 1
EVAL
ATTRIBUTE_PUSH name
STRING_CONST "Crate"
ASSIGN
POP
)");
    EXPECT_EQ(shown(vm().root->find("before")->value), "text ''");
    EXPECT_EQ(stored_property(*box_widget, "text"), "string: set");
    EXPECT_EQ(box_widget->name, "Crate");
    // Writing name also moves the entry in the parent: Box is no longer found there, and Crate
    // leads to the same widget.
    EXPECT_EQ(menu_page->find("Box"), nullptr);
    EXPECT_EQ(menu_page->find("Crate")->value.heap, box_widget);
    vm().root->members.erase("box");
}

TEST_F(WidgetMembers, ChildMethodsTakeTheirDefaults) {
    auto& w = *box_widget;
    // A float index is cut to a whole number, so 1.9 means child 1. Out of range indexes, a text
    // and a missing argument give nil.
    EXPECT_EQ(shown(call_member(vm(), w, "getChild", {float_of(1.9f)})), "module first");
    EXPECT_EQ(shown(call_member(vm(), w, "getChild", {Value::of_int(-1)})), "nil");
    EXPECT_EQ(shown(call_member(vm(), w, "getChild", {Value::of_int(3)})), "nil");
    EXPECT_EQ(shown(call_member(vm(), w, "getChild", {Value::string("1")})), "nil");
    EXPECT_EQ(shown(call_member(vm(), w, "getChild")), "nil");
    EXPECT_EQ(shown(call_member(vm(), w, "countChild")), "int 3");
    auto ok = menu_page->child("Ok");
    // Without the child to be replaced nothing changes, and Box keeps its three children.
    call_member(vm(), w, "replaceChild", {ok->as_value()});
    EXPECT_EQ(w.children.size(), 3u);
    // With 0 as the second argument Ok goes to the end, not the front. It is also taken out of its
    // old parent, so a widget has one place in the tree.
    call_member(vm(), w, "insertChild", {ok->as_value(), Value::of_int(0)});
    EXPECT_EQ(w.children.back(), ok);
    EXPECT_EQ(menu_page->child("Ok"), nullptr);
    // The copy is renamed before it goes in, and replaceChild takes the new child first and the
    // old one second.
    auto fresh = ok->copy();
    fresh->rename("Fresh");
    call_member(vm(), w, "replaceChild", {fresh->as_value(), ok->as_value()});
    EXPECT_EQ(w.children.back(), fresh);
    // The children are now A, first, C and Fresh. After A moves to the end, clearWindow removes
    // the containers and keeps the face, while clearChildren takes the face as well.
    call_member(vm(), w, "movetoLast", {w.child("A")->as_value()});
    EXPECT_EQ(w.children.back()->name, "A");
    call_member(vm(), w, "clearWindow");
    ASSERT_EQ(w.children.size(), 1u);
    EXPECT_EQ(w.children[0]->name, "first");
    call_member(vm(), w, "clearChildren");
    EXPECT_TRUE(w.children.empty());
    // The name must go from the member table too, not just from the child list.
    EXPECT_EQ(w.find("first"), nullptr);
    EXPECT_EQ(shown(call_member(vm(), w, "doCopy")).substr(0, 6), "module");
}

TEST_F(WidgetMembers, SetColorClampsAndFillsAColourList) {
    auto& label = *menu_page->child("Label");
    auto colour = std::make_shared<menu::Object>("MColor");
    colour->set("r", Value::of_int(2));
    colour->set("g", float_of(0.5f));
    colour->set("b", float_of(-1.0f));
    colour->set("a", Value::string("x"));
    call_member(vm(), label, "setColor", {colour->as_value()});
    // Red 2 is clamped to 255, 0.5 becomes 128, and -1 is clamped to 0. An alpha that is not a
    // number counts as full, 255.
    EXPECT_EQ(color_entries(label), " 255 128 0 255");
    colour->set("b", Value::of_int(1));
    menu::Property& list = *menu::find_property(label.widget, "color");
    list.items.resize(3, list.items[0]);
    // An index past the end means the last entry: 7 with three entries changes the third alone,
    // whose blue goes from 0 to 255. An index of -1, further down, changes all three.
    call_member(vm(), label, "setColor", {colour->as_value(), Value::of_int(7)});
    EXPECT_EQ(color_entries(label), " 255 128 0 255 | 255 128 0 255 | 255 128 255 255");
    colour->set("g", Value::of_int(0));
    call_member(vm(), label, "setColor", {colour->as_value(), Value::of_int(-1)});
    EXPECT_EQ(color_entries(label), " 255 0 255 255 | 255 0 255 255 | 255 0 255 255");
    // An argument that is no colour object leaves the list as it was.
    call_member(vm(), label, "setColor", {Value::of_int(4)});
    EXPECT_EQ(color_entries(label), " 255 0 255 255 | 255 0 255 255 | 255 0 255 255");
    // A button has no colour method: the lookup goes on to the later steps.
    vm().stub_everything = 0;
    EXPECT_EQ(get_member(vm(), *menu_page->child("Ok"), "setColor").kind, Kind::nil);
    EXPECT_TRUE(menu_page->child("Ok")->stored.contains("setColor"));
}

// A factor of 0.5 goes half of the way, from 0 to 50, and returns 0 because the target is not
// reached. From 99.5 the rest is small enough to land exactly on 100 and return 1. A text as
// target leaves y at 0 and returns 1.
TEST_F(WidgetMembers, InterpolateMovesTowardsItsTarget) {
    auto& label = *menu_page->child("Label");
    EXPECT_EQ(shown(call_member(vm(), label, "interpolateX", {Value::of_int(100), float_of(0.5f)})), "int 0");
    EXPECT_EQ(shown(label.get("x")), "float 50");
    label.set_property("x", float_of(99.5f));
    EXPECT_EQ(shown(call_member(vm(), label, "interpolateX", {Value::of_int(100), float_of(0.5f)})), "int 1");
    EXPECT_EQ(shown(label.get("x")), "float 100");
    EXPECT_EQ(shown(call_member(vm(), label, "interpolateY", {Value::string("a")})), "int 1");
    EXPECT_EQ(shown(label.get("y")), "float 0");
}

TEST_F(WidgetMembers, ActorsAttachThroughTheAccessorAndMethods) {
    auto& w = *box_widget;
    // The actor does nothing when stepped; the test only needs an object of the Actor type to
    // attach.
    struct StillActor final : menu::Actor {
        StillActor() : Actor("MActor") {}
        void step() override {}
    };
    auto actor = std::make_shared<StillActor>();
    w.member(vm(), w.as_value(), "actor")->set(vm(), actor->as_value());
    EXPECT_EQ(w.actor, actor);
    EXPECT_EQ(call_member(vm(), w, "getActor").heap, actor);
    // An object that is not an actor detaches the current one instead of being ignored, and so
    // does a plain number.
    call_member(vm(), w, "setActor", {std::make_shared<menu::Object>("MOther")->as_value()});
    EXPECT_EQ(w.actor, nullptr);
    call_member(vm(), w, "setActor", {actor->as_value()});
    EXPECT_EQ(w.actor, actor);
    call_member(vm(), w, "setActor", {Value::of_int(3)});
    EXPECT_EQ(w.actor, nullptr);
    EXPECT_EQ(get_member(vm(), w, "actor").kind, Kind::nil);
    EXPECT_EQ(get_member(vm(), w, "context").kind, rt->render_context().kind);
}

TEST_F(WidgetMembers, ClassMembersAreDispatchedByClass) {
    LayoutWidget list = named("ListBox", "L");
    auto l = build_tree(menu_page, list, rt.get());
    EXPECT_EQ(get_member(vm(), *l, "adjustSize").kind, Kind::function);
    // A null result means that the widget's class lacks the member, which lets the caller go on
    // with other lookups. A text face has no adjustSize, and a window can arrange rows but has no
    // setItemCount.
    EXPECT_EQ(menu::widget_class_member(*rt, menu_page->child("Label"), "adjustSize"), nullptr);
    EXPECT_NE(menu::widget_class_member(*rt, box_widget, "arrangeRowAuto"), nullptr);
    EXPECT_EQ(menu::widget_class_member(*rt, box_widget, "setItemCount"), nullptr);
    // Every lookup makes a new function that does the same.
    EXPECT_NE(get_member(vm(), *l, "adjustSize").heap, get_member(vm(), *l, "adjustSize").heap);
}

// The first call makes the object with its defaults and stores it under car_model, and later calls
// return that one. Its clock follows the Runtime's frame. After a script stores 5 there, the next
// call finds no car model, makes a new one and overwrites the 5.
TEST_F(WidgetMembers, CarModelObjectIsKeptUntilAScriptReplacesIt) {
    auto car = build_tree(menu_page, named("CarFace", "Car"), rt.get());
    const auto one = menu::car_model_of(rt.get(), car);
    EXPECT_EQ(menu::car_model_of(rt.get(), car), one);
    EXPECT_TRUE(one->motion.car_code.empty());
    EXPECT_EQ(one->motion.model_scale, 1);
    EXPECT_FLOAT_EQ(one->motion.position_ease, 0.1f);
    EXPECT_TRUE(one->motion.motion_clock.loop);
    rt->set_frame(42);
    EXPECT_EQ(one->clock(), 42u);
    car->member(vm(), car->as_value(), "car_model")->set(vm(), Value::of_int(5));
    EXPECT_EQ(car->stored.at("car_model")->value.integer, 5);
    const auto two = menu::car_model_of(rt.get(), car);
    EXPECT_NE(two, one);
    EXPECT_EQ(car->stored.at("car_model")->value.heap, two);
}

// The size comes from the set's exponents: 6 and 5 give 64 by 32.
TEST_F(WidgetMembers, PictureSizeReadsTex1SetsFromDisk) {
    kit.files.add("pics/car.tex", picture_set(6, 5));
    kit.files.add("bad.tex", std::string("TEX1 but not really"));
    rt->set_read_file(kit.files.reader());
    auto face = build_tree(menu_page, named("ImageFace", "Pic").set("from_disk", 1.0), rt.get());
    // Leading slashes are dropped before the read, so the file is counted as pics/car.tex. A path
    // of slashes alone leaves nothing, and no read is tried.
    face->set_property("image_path", Value::string("//pics/car.tex"));
    const auto size = menu::picture_size(rt.get(), *face);
    EXPECT_TRUE(size.found);
    EXPECT_EQ(size.width, 64);
    EXPECT_EQ(size.height, 32);
    EXPECT_EQ(kit.files.reads("pics/car.tex"), 1);
    face->set_property("image_path", Value::string("///"));
    EXPECT_FALSE(menu::picture_size(rt.get(), *face).found);
    EXPECT_EQ(kit.files.reads(""), 0);
    face->set_property("image_path", Value::string("bad.tex"));
    EXPECT_FALSE(menu::picture_size(rt.get(), *face).found);
    face->set_property("image_path", Value::string("absent.tex"));
    EXPECT_FALSE(menu::picture_size(rt.get(), *face).found);
    // Not from disk: no project here, and no mod car has it.
    face->set_property("from_disk", Value::of_int(0));
    face->set_property("image_path", Value::string("pics/car.tex"));
    EXPECT_FALSE(menu::picture_size(rt.get(), *face).found);
    // The count is still 1, so with from_disk off the file was not opened again.
    EXPECT_EQ(kit.files.reads("pics/car.tex"), 1);
}

// A picture that is not from disk is looked up by name in the pack called after its page, in the
// project's folder for the region. The picture car on page Menu thus comes from Menu.gpb, with 2^5
// by 2^4 texels.
TEST_F(WidgetMembers, PictureSizeFindsProjectPicturesInThePagesPack) {
    LayoutWidget page = named("RootWindow", "Menu");
    page.child(named("ImageFace", "Pic").set("image_path", std::string("car")));
    LayoutWidget bad = named("RootWindow", "Bad");
    bad.child(named("ImageFace", "Pic").set("image_path", std::string("car")));
    const LayoutWidget layout = layout_root("garage", {page, bad});
    kit.add_project("garage", layout);
    const auto set = picture_set(5, 4);
    kit.files.add("projects/garage/US/Menu.gpb", gpb_pack({{"car", std::string(set.begin(), set.end())}}, 2));
    // The length has to be given, because the text would otherwise end at its first zero byte.
    kit.files.add("projects/garage/US/Bad.gpb", std::string("gpb2\0\0\0\0", 8));
    rt->set_project(std::make_shared<menu::Project>(kit.files.reader(), "garage", "US"));
    auto tree = build_tree(vm().root, layout, rt.get());
    const auto size = menu::picture_size(rt.get(), *tree->child("Menu")->child("Pic"));
    EXPECT_TRUE(size.found);
    EXPECT_EQ(size.width, 32);
    EXPECT_EQ(size.height, 16);
    // A damaged pack is no picture and no error.
    EXPECT_FALSE(menu::picture_size(rt.get(), *tree->child("Bad")->child("Pic")).found);
    // TearDown clears only the fixture's own tree, so this one is emptied here.
    tree->clear();
}

TEST_F(WidgetMembers, AdjustSizeFitsTheFaces) {
    kit.files.add("p.tex", picture_set(6, 6));
    rt->set_read_file(kit.files.reader());
    LayoutWidget holder = boxed("Window", "Holder", 30, 30, 10, 10);
    holder.child(boxed("TextFace", "T", 5, 6, 120, 20));
    holder.child(boxed("ImageFace", "I", 7, 8, 1, 1).set("from_disk", 1.0).set("image_path", std::string("p.tex")));
    holder.child(boxed("Button", "B", 9, 9, 500, 500));
    auto h = build_tree(menu_page, holder, rt.get());
    call_member(vm(), *h, "adjustSize");
    // The window keeps its place and takes the largest face in each direction: width 120 from the
    // text, and height 64 from the picture, which counts with its real 64 by 64 and not its 1 by 1
    // box. The faces move to 0,0 with their sizes unchanged, and the button is neither counted nor
    // moved.
    EXPECT_EQ(stored_property(*h, "geometry"), "rectangle: 30 30 120 64");
    EXPECT_EQ(stored_property(*h->child("T"), "geometry"), "rectangle: 0 0 120 20");
    EXPECT_EQ(stored_property(*h->child("I"), "geometry"), "rectangle: 0 0 1 1");
    EXPECT_EQ(stored_property(*h->child("B"), "geometry"), "rectangle: 9 9 500 500");

    auto empty = build_tree(menu_page, boxed("Window", "Empty", 1, 2, 10, 10).child(boxed("Button", "B", 0, 0, 9, 9)), rt.get());
    call_member(vm(), *empty, "adjustSize");
    // With no face to fit, the size becomes 0 by 0.
    EXPECT_EQ(stored_property(*empty, "geometry"), "rectangle: 1 2 0 0");
}

// One call of an arranging member and the text it should lead to. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct GridCase {
    std::string name;
    std::string member;
    std::vector<Value> args;
    std::string expected;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of GridCase;
// failures then show the case's name.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class ContainerGrid : public WidgetMembers, public testing::WithParamInterface<GridCase> {};

// Five shown windows of 100 by 50 are placed, while the hidden window and the face keep 1,1 and
// use up no cell.
TEST_P(ContainerGrid, PlacesTheShownContainers) {
    LayoutWidget grid = boxed("Window", "Grid", 0, 0, 400, 10);
    grid.child(boxed("Window", "a", 1, 1, 100, 50));
    grid.child(boxed("Window", "hidden", 1, 1, 100, 50).set("visible", 0.0));
    grid.child(boxed("TextFace", "face", 1, 1, 100, 50));
    for (const char* n : {"b", "c", "d", "e"}) grid.child(boxed("Window", n, 1, 1, 100, 50));
    auto g = build_tree(menu_page, grid, rt.get());
    call_member(vm(), *g, GetParam().member, GetParam().args);
    std::string out;
    for (const auto& c : g->children) {
        const auto r = *c->geometry();
        // The cast cuts fractions, so a y of 51.5 is shown as 51.
        out += c->name + "(" + std::to_string(static_cast<int>(r.x)) + "," + std::to_string(static_cast<int>(r.y)) + ") ";
    }
    out += "h " + shown(g->get("h"));
    EXPECT_EQ(out, GetParam().expected);
}

// The arguments are the count, the gap across and the gap down. Three columns put b at 100 + 10 =
// 110 and d in the next row at 50 + 5 = 55, for a height of 105. Two rows fill downwards first, so
// b is below a and c starts the next column. Without arguments there is one column with no gaps, 5
// * 50 = 250 high. In the last case 2.9 counts as 2, the text gap as 0, and the gap of 1.5 stays a
// fraction: 3 * 50 + 2 * 1.5 = 153.
INSTANTIATE_TEST_SUITE_P(
    Members, ContainerGrid,
    testing::Values(
        GridCase{"ColumnsOfThree", "arrangeColAuto", {Value::of_int(3), Value::of_int(10), Value::of_int(5)},
                 "a(0,0) hidden(1,1) face(1,1) b(110,0) c(220,0) d(0,55) e(110,55) h float 105"},
        GridCase{"RowsOfTwo", "arrangeRowAuto", {Value::of_int(2), Value::of_int(10), Value::of_int(5)},
                 "a(0,0) hidden(1,1) face(1,1) b(0,55) c(110,0) d(110,55) e(220,0) h float 105"},
        GridCase{"NoArgumentsStackOneColumn", "arrangeColAuto", {},
                 "a(0,0) hidden(1,1) face(1,1) b(0,50) c(0,100) d(0,150) e(0,200) h float 250"},
        GridCase{"FloatCountAndWrongKinds", "arrangeColAuto", {float_of(2.9f), Value::string("x"), float_of(1.5f)},
                 "a(0,0) hidden(1,1) face(1,1) b(100,0) c(0,51) d(100,51) e(0,103) h float 153"}),
    [](const testing::TestParamInfo<GridCase>& info) { return info.param.name; });

} // namespace
} // namespace kelv::test
