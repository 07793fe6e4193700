// The model viewer on a windowless App: its presets, loading rules, statistics and keys, with
// models built in code.

#include "engine/render/test_models.h"
#include "game/app/app.h"
#include "game/screens/model_viewer.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelv {
namespace {

using test::ScreenHarness;
using torv::PadButton;

// One box per level, `levels` levels; box k has 12 triangles and 24 vertices.
torv::scene::Model boxes(int levels) {
    torv::scene::Model model;
    // Each level gets its own mesh with the same box, so the mesh, vertex and triangle counts tell
    // how many levels are shown. With levels at 0 the model has no meshes at all.
    for (int k = 0; k < levels; ++k) {
        torv::scene::Mesh mesh;
        mesh.lod = k;
        torv::render::append_box(mesh, 0, 0, 0, 1, 1, 1, 0xFF8080FFu);
        torv::render::add_primitive(mesh, 0, -1, 0);
        model.meshes.push_back(std::move(mesh));
    }
    return model;
}

ScreenTable no_screens() { return {}; }

// A harness with a viewer open on it. The loader keeps a pointer to this object, so a Viewer must
// stay where it was made; h is declared last and so destroyed first, while loads and levels are
// still there for the loader.
struct Viewer {
    std::vector<int> loads;  // indices the loader was called with
    std::vector<int> levels; // levels of each item; -1 throws
    std::unique_ptr<ScreenHarness> h =
        std::make_unique<ScreenHarness>(std::vector<std::string>{}, nullptr, &no_screens, false);

    Viewer(std::vector<int> item_levels, const char* preset = nullptr) : levels(std::move(item_levels)) {
        // KELV_VIEWER holds the preset just while the viewer is being made and opened, since env
        // ends with the constructor.
        const test::ScopedEnv env("KELV_VIEWER", preset ? std::optional<std::string>(preset) : std::nullopt);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < levels.size(); ++i) names.push_back("item" + std::to_string(i));
        // On return the first load has already happened, which is why tests can check loads right
        // after construction.
        h->open(make_model_viewer("Test", names, [this](App&, unsigned long i) {
            // Noted before the throw, so failed attempts count as loads too.
            loads.push_back(static_cast<int>(i));
            if (levels[i] < 0) throw std::runtime_error("broken item " + std::to_string(i));
            return boxes(levels[i]);
        }));
    }
    std::string bar() const {
        for (const std::string& t : h->texts())
            if (t.find(" meshes  ") != std::string::npos) return t;
        return {};
    }
    std::string footer() const {
        const std::vector<torv::UiDraw> f = h->drawn(torv::UiDraw::Kind::Footer);
        return f.empty() ? std::string() : f.back().text;
    }
    // Lets at least 400 ms of real time pass across four frames, by which a selection that no
    // longer moves is expected to have loaded. Frames without the sleeps pass too quickly for
    // that.
    void rest() {
        for (int i = 0; i < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            h->frame();
        }
    }
};

TEST(ViewerPreset, KeysValuesAndSkippedEntries) {
    const ViewerPreset p = parse_viewer_preset("item=5,full=1,wire=2,lod=0,yaw=1.2,zoom=0.5", 10);
    EXPECT_EQ(p.selected, 5);
    EXPECT_TRUE(p.full);
    EXPECT_EQ(p.wireframe, 2);
    EXPECT_EQ(p.lod, 0);
    EXPECT_TRUE(p.has_yaw);
    EXPECT_FLOAT_EQ(p.yaw, 1.2f);
    EXPECT_TRUE(p.has_zoom);
    EXPECT_FLOAT_EQ(p.zoom, 0.5f);
    // A key that isn't given leaves its has_ flag false, so an absent pitch can be told from a
    // pitch of 0.
    EXPECT_FALSE(p.has_pitch);

    // The empty entry and the unknown colour are skipped, and grid without a value counts as on.
    // Numbers out of range are pulled in: item 99 of 3 becomes 2, wire -4 becomes 0. clean brings
    // full with it, and a level not given stays at -2.
    const ViewerPreset q = parse_viewer_preset("clean=1,,grid,spin=0,colour=3,item=99,wire=-4", 3);
    EXPECT_TRUE(q.clean);
    EXPECT_TRUE(q.full);
    EXPECT_TRUE(q.grid);
    EXPECT_FALSE(q.spin);
    EXPECT_EQ(q.selected, 2);
    EXPECT_EQ(q.wireframe, 0);
    EXPECT_EQ(q.lod, -2);
    EXPECT_EQ(parse_viewer_preset("item=4", 1).selected, 0);
}

TEST(ViewerPreset, ValuesThatAreNoFiniteNumberReadAsZero) {
    // 1e40 is a well-formed number but too large for a float, so it is treated like the
    // infinities.
    for (const char* v : {"nan", "inf", "-inf", "1e40", "text", ""}) {
        const ViewerPreset p = parse_viewer_preset(std::string("yaw=") + v + ",zoom=" + v + ",lod=" + v, 5);
        EXPECT_EQ(p.yaw, 0.0f) << v;
        EXPECT_EQ(p.zoom, 0.0f) << v;
        EXPECT_EQ(p.lod, 0) << v;
    }
    // Zero and not the last item, 4: a value that isn't finite is replaced before the limit to the
    // list applies.
    EXPECT_EQ(parse_viewer_preset("item=1e40", 5).selected, 0);
    // 3e9 fits a float but not an int32, so it stops at 2147483647; converting it directly would
    // be undefined.
    EXPECT_EQ(parse_viewer_preset("lod=3e9", 5).lod, std::numeric_limits<std::int32_t>::max());
}

TEST(ModelViewer, TheFirstUpdateLoadsThePresetItemAtOnce) {
    test::LogCapture log;
    Viewer v({1, 1, 1, 1, 1, 2, 1}, "item=5,lod=0");
    EXPECT_EQ(v.loads, (std::vector<int>{5}));
    // Item 5 has two boxes, yet the counts cover the one level on show, which lod=0 selects.
    EXPECT_TRUE(log.has("Viewer: loaded 'item5' (1 meshes, 24 vertices, 12 triangles, 0 textures)"));
    v.h->frame();
    EXPECT_EQ(v.bar(), "1 meshes  24 vertices  12 triangles  0 textures  detail level 1 of 2");
    EXPECT_TRUE(v.h->text("3D drawing is not available on this system"));
    EXPECT_TRUE(v.h->text("3D VIEWER: Test"));
}

TEST(ModelViewer, ScrollingLoadsOnlyOnceTheSelectionRests) {
    Viewer v({1, 1, 1, 1});
    ASSERT_EQ(v.loads, (std::vector<int>{0}));
    // These frames follow one another without a wait, so items 1 and 2 are passed over and don't
    // reach the loader.
    for (int i = 0; i < 3; ++i) v.h->frame(ScreenHarness::press(PadButton::Down));
    EXPECT_EQ(v.loads, (std::vector<int>{0}));
    v.rest();
    EXPECT_EQ(v.loads, (std::vector<int>{0, 3}));
}

TEST(ModelViewer, AFailedItemIsRetriedOnlyAfterMovingAwayAndBack) {
    test::LogCapture log;
    Viewer v({1, -1, 1});
    v.h->frame(ScreenHarness::press(PadButton::Down));
    v.rest();
    ASSERT_EQ(v.loads, (std::vector<int>{0, 1}));
    EXPECT_TRUE(log.has("Viewer: could not load 'item1': broken item 1"));
    const torv::UiDraw& shown = v.h->drawn_text("broken item 1");
    EXPECT_EQ(shown.color, torv::colors::kBad);
    // Resting longer on the failed item must not start it again, or a broken item would be loaded
    // over and over.
    v.rest();
    EXPECT_EQ(v.loads, (std::vector<int>{0, 1}));
    v.h->frame(ScreenHarness::press(PadButton::Up));
    // Item 0 loads again as well, so a model seen before is not kept once another item has been
    // tried.
    v.rest();
    v.h->frame(ScreenHarness::press(PadButton::Down));
    v.rest();
    EXPECT_EQ(v.loads, (std::vector<int>{0, 1, 0, 1}));
}

TEST(ModelViewer, SelectCyclesTheLevelsAndAModelWithFewerLevelsResetsIt) {
    Viewer v({2, 1});
    v.h->frame();
    EXPECT_EQ(v.bar(), "1 meshes  24 vertices  12 triangles  0 textures  detail level 1 of 2");
    v.h->frame(ScreenHarness::press(PadButton::Select));
    EXPECT_EQ(v.bar(), "1 meshes  24 vertices  12 triangles  0 textures  detail level 2 of 2");
    // The cycle for two levels is 1, 2, all and back to 1, so the two presses further down lead
    // from all to level 2 again.
    v.h->frame(ScreenHarness::press(PadButton::Select));
    EXPECT_EQ(v.bar(), "2 meshes  48 vertices  24 triangles  0 textures  detail level all");
    v.h->frame(ScreenHarness::press(PadButton::Select));
    v.h->frame(ScreenHarness::press(PadButton::Select));
    EXPECT_EQ(v.bar(), "1 meshes  24 vertices  12 triangles  0 textures  detail level 2 of 2");
    // A car of one level shows it as the first of one, counted as people count.
    v.h->frame(ScreenHarness::press(PadButton::Down));
    v.rest();
    EXPECT_EQ(v.bar(), "1 meshes  24 vertices  12 triangles  0 textures  detail level 1 of 1");
}

TEST(ModelViewer, ModelsWithoutVerticesOrWithManyLevelsLoad) {
    Viewer v({0, 20});
    // A model without meshes still counts as one level, so the line reads 1 of 1 and not 1 of 0.
    v.h->frame();
    EXPECT_EQ(v.bar(), "0 meshes  0 vertices  0 triangles  0 textures  detail level 1 of 1");
    v.h->frame(ScreenHarness::press(PadButton::Down));
    v.rest();
    EXPECT_EQ(v.bar(), "1 meshes  24 vertices  12 triangles  0 textures  detail level 1 of 20");
}

TEST(ModelViewer, CrossViewsFullSizeAndTriangleLeavesThenPops) {
    Viewer v({1, 1});
    v.h->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_EQ(v.footer(), "Stick: orbit  {L1}/{R1}: zoom  {Cross}: spin  {Square}: wireframe  {Select}: detail level  "
                          "{Triangle}: back");
    EXPECT_FALSE(v.h->text("item1"));
    v.h->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_TRUE(v.h->text("item1"));
    EXPECT_EQ(v.footer(), "{Up/Down}: select  {Cross}: view  {Square}: wireframe  {L1}/{R1}: zoom  {Triangle}: back");
    const std::size_t before = v.h->app().screen_count();
    v.h->frame(ScreenHarness::press(PadButton::Triangle));
    EXPECT_EQ(v.h->app().screen_count(), before - 1);
}

// The header's back button, as on the other pages, counts as Triangle: out of the full view,
// then back to the page before.
TEST(ModelViewer, TheBackButtonLeavesTheFullViewThenPops) {
    Viewer v({1, 1});
    v.h->frame();
    const std::vector<torv::UiDraw> buttons = v.h->drawn(torv::UiDraw::Kind::Button);
    ASSERT_FALSE(buttons.empty());
    // A copy taken in the list view: the same spot is clicked in both views, and the frames in
    // between redraw the buttons.
    const torv::UiDraw back = buttons[0];
    EXPECT_EQ(back.text, "< Back");
    EXPECT_EQ(back.y, 2);
    const auto click = [&] {
        v.h->frame(ScreenHarness::pointer({ScreenHarness::tap(back.x + 10, back.y + 8)}));
        v.h->frame();
    };
    v.h->frame(ScreenHarness::press(PadButton::Cross));
    ASSERT_FALSE(v.h->text("item1"));
    click();
    EXPECT_TRUE(v.h->text("item1"));
    const std::size_t before = v.h->app().screen_count();
    click();
    EXPECT_EQ(v.h->app().screen_count(), before - 1);
}

TEST(ModelViewer, CleanDrawsNothingWithoutAView) {
    Viewer v({1}, "clean=1");
    v.h->frame();
    EXPECT_TRUE(v.h->drawn(torv::UiDraw::Kind::Button).empty());
    EXPECT_TRUE(v.footer().empty());
    EXPECT_FALSE(v.h->text("item0"));
    // Even the notice that 3D drawing is missing, which other tests see, is left out.
    EXPECT_TRUE(v.h->texts().empty());
}

TEST(ModelViewer, AnEmptyListShowsNothingToLoad) {
    Viewer v({});
    // Cross has no item to open; a call to the loader here would index an empty levels.
    v.h->frame(ScreenHarness::press(PadButton::Cross));
    EXPECT_TRUE(v.loads.empty());
    EXPECT_TRUE(v.h->text("3D drawing is not available on this system"));
}

} // namespace
} // namespace kelv
