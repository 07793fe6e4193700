/*
 * Calls script members on menu widgets of five classes and checks what each call leaves behind.
 * The fixture builds a new page for each test with one named widget per class, and a test picks
 * its widget with w(). Arguments go in as script values; results are read from the return value,
 * the widget's variables or its stored properties, as text with the kind in front, such as "int
 * 1". Calls within a test build on one another, so their order matters.
 */
#include "tests/game/menu_widgets/widget_fixture.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

Value pair(float x, float y) { return Value::array({float_of(x), float_of(y)}); }

class FaceMembers : public testing::Test {
protected:
    void SetUp() override {
        rt = kit.runtime();
        LayoutWidget page = named("RootWindow", "Menu");
        page.child(named("SlideShowFace", "Slides"))
            .child(named("MovieFace", "Movie"))
            .child(named("FlashFace", "Flash"))
            .child(named("GraphFace", "Graph").set("points", "digit", {"0", "0", "0", "0", "0", "0"}))
            .child(named("LoggerFace", "Logger"));
        root = build_tree(vm().root, layout_root("Root", {page}), rt.get());
        menu_page = root->child("Menu");
    }
    // Runs before the fixture's members are destroyed, so the tree is emptied while the runtime it
    // was built with still exists.
    void TearDown() override { root->clear(); }
    script::Vm& vm() { return rt->vm(); }
    LiveWidget& w(const char* name) { return *menu_page->child(name); }
    // Joins the stored texts with blanks. SetUp must have given Graph its points property, because
    // the result of find is dereferenced directly.
    std::string points() {
        std::string out;
        for (const auto& v : w("Graph").widget.find("points")->values) out += (out.empty() ? "" : " ") + v;
        return out;
    }
    // Overwrites the entries in place, so the property keeps its six values, which is room for
    // three x, y pairs.
    void reset_points() {
        for (auto& v : menu::find_property(w("Graph").widget, "points")->values) v = "0";
    }

    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<LiveWidget> root;
    std::shared_ptr<LiveWidget> menu_page;
};

TEST_F(FaceMembers, SlideShowPlaysAndStops) {
    EXPECT_EQ(shown(call_member(vm(), w("Slides"), "isPlaying")), "int 0");
    call_member(vm(), w("Slides"), "doPlay");
    EXPECT_EQ(shown(call_member(vm(), w("Slides"), "isPlaying")), "int 1");
    EXPECT_EQ(stored_property(w("Slides"), "slide_playing"), "digit: 1");
    call_member(vm(), w("Slides"), "doStop");
    EXPECT_EQ(shown(call_member(vm(), w("Slides"), "isPlaying")), "int 0");
}

TEST_F(FaceMembers, MovieHooksPausesAndNames) {
    LiveWidget& m = w("Movie");
    // Without arguments the hook becomes -1 with an empty event name.
    call_member(vm(), m, "setFrameHook");
    EXPECT_EQ(shown(m.get("frame_hook")), "int -1");
    EXPECT_EQ(shown(m.get("frame_hook_event")), "text ''");
    // The frame number loses its fraction: 12.9 is stored as 12, not rounded to 13.
    call_member(vm(), m, "setFrameHook", {float_of(12.9f), Value::string("onPicture")});
    EXPECT_EQ(shown(m.get("frame_hook")), "int 12");
    EXPECT_EQ(shown(m.get("frame_hook_event")), "text 'onPicture'");

    // The flag is stored as 0 or 1: no argument counts as 1, the text "0" as 0, and the number 2
    // as 1.
    call_member(vm(), m, "setUnUpdate");
    EXPECT_EQ(shown(m.get("un_update")), "int 1");
    call_member(vm(), m, "setUnUpdate", {Value::string("0")});
    EXPECT_EQ(shown(m.get("un_update")), "int 0");
    call_member(vm(), m, "setUnUpdate", {Value::of_int(2)});
    EXPECT_EQ(shown(m.get("un_update")), "int 1");
    call_member(vm(), m, "setUnUpdate", {Value::of_int(0)});
    EXPECT_EQ(shown(m.get("un_update")), "int 0");

    // The name is the second argument of load, so a call with only the first leaves it empty;
    // reserveName below takes it as its first.
    call_member(vm(), m, "load", {Value::of_int(3)});
    EXPECT_EQ(shown(m.get("movie_name")), "text ''");
    call_member(vm(), m, "load", {Value::of_int(3), Value::string("opening")});
    EXPECT_EQ(shown(m.get("movie_name")), "text 'opening'");
    call_member(vm(), m, "reserveName", {Value::string("next")});
    EXPECT_EQ(shown(m.get("movie_name")), "text 'next'");
    EXPECT_EQ(shown(call_member(vm(), m, "unload", {Value::of_int(1)})), "nil");
}

TEST_F(FaceMembers, FlashResetsCountAndPathsPassThrough) {
    LiveWidget& f = w("Flash");
    // Every reset adds one to the count, with or without an argument; a missing position is stored
    // as 0.
    call_member(vm(), f, "reset");
    call_member(vm(), f, "reset");
    EXPECT_EQ(shown(f.get("flash_restarts")), "int 2");
    EXPECT_EQ(stored_property(f, "flash_restart_at"), "digit: 0");
    call_member(vm(), f, "reset", {Value::of_int(3)});
    EXPECT_EQ(shown(f.get("flash_restarts")), "int 3");
    EXPECT_EQ(stored_property(f, "flash_restart_at"), "digit: 3");
    // The second argument is the path that getFlashPath gives back.
    call_member(vm(), f, "setFlashPath", {Value::string("a.strb"), Value::string("flash/b.strb")});
    EXPECT_EQ(shown(call_member(vm(), f, "getFlashPath")), "text 'flash/b.strb'");
}

TEST_F(FaceMembers, ChangePointsOverwritesFromTheStartPoint) {
    LiveWidget& g = w("Graph");
    const Value two = Value::array({pair(1, 2), pair(3, 4)});
    // The start counts points, not values: point 1 begins at value 2, so the two pairs fill values
    // 2 to 5.
    call_member(vm(), g, "changePoints", {two, Value::of_int(1)});
    EXPECT_EQ(points(), "0 0 1 2 3 4");
    reset_points();
    // From point 2 the first pair takes values 4 and 5; the second would need 6 and 7, so it is
    // dropped and the property does not grow.
    call_member(vm(), g, "changePoints", {two, Value::of_int(2)});
    EXPECT_EQ(points(), "0 0 0 0 1 2");
    reset_points();
    // Point 3 would begin at value 6, just past the end, so nothing is written.
    call_member(vm(), g, "changePoints", {two, Value::of_int(3)});
    EXPECT_EQ(points(), "0 0 0 0 0 0");
    // Without a start, writing begins at point 0. The 7 is no pair and writes nothing, yet it uses
    // up its place, so 1.5 and 2 land at values 2 and 3.
    call_member(vm(), g, "changePoints", {Value::array({Value::of_int(7), pair(1.5f, 2)})});
    EXPECT_EQ(points(), "0 0 1.5 2 0 0");
    call_member(vm(), g, "changePoints", {Value::of_int(7)});
    // A start of -3 acts as 0, so the pairs replace values 0 to 3.
    call_member(vm(), g, "changePoints", {two, float_of(-3)});
    EXPECT_EQ(points(), "1 2 3 4 0 0");
}

TEST_F(FaceMembers, LoggerStoredMembersKeepWhatIsAssigned) {
    LiveWidget& l = w("Logger");
    const auto grab = l.member(vm(), l.as_value(), "grab");
    EXPECT_EQ(shown(grab->get(vm())), "int 0");
    grab->set(vm(), Value::of_int(5));
    EXPECT_EQ(shown(l.member(vm(), l.as_value(), "grab")->get(vm())), "int 5");
    // A second lookup yields the same variable object, which is why the 5 assigned through the
    // first one is still there.
    EXPECT_EQ(l.member(vm(), l.as_value(), "grab"), grab);
    EXPECT_EQ(shown(l.member(vm(), l.as_value(), "control")->get(vm())), "nil");
}

} // namespace
} // namespace kelv::test
