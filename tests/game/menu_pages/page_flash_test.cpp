#include "tests/game/menu_pages/page_fixture.h"
#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

// A 100 × 50 movie of one red picture covering it, of `length` frames at 30 a second.
std::string flash_file(std::int16_t length = 60) {
    StrbMovie m;
    m.width = 100;
    m.height = 50;
    m.length = length;
    m.loop_frames = 1000;
    m.images.push_back({plain_picture(3, 3, 0x800000FFu)});
    m.styles = {{3, 0, 0}};
    m.matrices = {strb_matrix(1.0f / 100, 1.0f / 50)};
    m.shapes.push_back({{0, 0, 100, 50}, {0}});
    StrbAnimator a;
    a.keys = {StrbKey{}};
    m.animators.push_back(a);
    m.frames = {{0}};
    return text_bytes(strb_file(m));
}

class FlashFaces : public PageCanvas {
protected:
    LayoutWidget face(const std::string& name, double x, double y, double w, double h) {
        LayoutWidget f = boxed("FlashFace", name, x, y, w, h);
        f.set("flash_path", "flash/m.strb").set("from_disk", 1.0);
        return f;
    }
    std::shared_ptr<menu::LiveWidget> one(const LayoutWidget& f) {
        LayoutWidget p = named("RootWindow", "Top");
        p.child(f);
        return page(p);
    }
};

TEST_F(FlashFaces, MovieIsFittedAndCentred) {
    start({{"flash/m.strb", flash_file()}});
    draw(*one(face("F", 0, 0, 300, 300)));
    EXPECT_EQ(at(150, 74), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(150, 76), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(2, 224), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(298, 150), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(150, 226), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(lit(0, 0, 640, 480), 300 * 150);
}

TEST_F(FlashFaces, ClockLoopsOrHoldsAndRestartsWhenAsked) {
    start({{"flash/m.strb", flash_file(60)}});
    LayoutWidget looping = face("Loop", 0, 0, 100, 50);
    LayoutWidget once = face("Once", 0, 100, 100, 50);
    once.set("repeat", 0.0);
    LayoutWidget p = named("RootWindow", "Top");
    p.child(looping).child(once);
    const auto root = page(p);
    const auto& a = *root->children[0];
    const auto& b = *root->children[1];
    drawer->frame = 10;
    draw(*root);
    drawer->frame = 160; // 2.5 s later
    draw(*root);
    ASSERT_NE(drawer->clock_of(a), nullptr);
    EXPECT_NEAR(drawer->clock_of(a)->shown, 0.5, 1e-9);
    EXPECT_NEAR(drawer->clock_of(b)->shown, 2.0, 1e-9);
    EXPECT_EQ(drawer->clock_of(a)->key, "/flash/m.strb");

    // Both widgets share one loaded movie.
    const auto* loaded = drawer->flash_of("/flash/m.strb");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->textures.size(), 1u);

    root->children[0]->set_property("flash_restarts", script::Value::of_int(1));
    root->children[0]->set_property("flash_restart_at", script::Value::of_int(1));
    drawer->frame = 161;
    draw(*root);
    EXPECT_NEAR(drawer->clock_of(a)->shown, 1.0, 1e-9);
    EXPECT_EQ(drawer->clock_of(a)->restarts, 1);
    drawer->frame = 191;
    draw(*root);
    EXPECT_NEAR(drawer->clock_of(a)->shown, 1.5, 1e-9);
    EXPECT_NEAR(drawer->clock_of(b)->shown, 2.0, 1e-9);
}

TEST_F(FlashFaces, ClocksOfWidgetsNotDrawnForLongAreDropped) {
    start({{"flash/m.strb", flash_file()}});
    LayoutWidget p = named("RootWindow", "Top");
    p.child(face("A", 0, 0, 100, 50));
    LayoutWidget q = named("RootWindow", "Other");
    q.child(face("B", 0, 0, 100, 50));
    const auto root = page(p);
    drawer->frame = 1;
    draw(*root);
    ASSERT_NE(drawer->clock_of(*root->children[0]), nullptr);
    const auto other = build_tree(rt->vm->root, layout_root("Root", {q}), rt.get())->children.front();
    drawer->frame = 601;
    draw(*other);
    EXPECT_NE(drawer->clock_of(*root->children[0]), nullptr);
    drawer->frame = 700;
    draw(*other);
    EXPECT_EQ(drawer->clock_of(*root->children[0]), nullptr);
    other->clear();
}

TEST_F(FlashFaces, DamagedMoviesAreLoggedOnceAndDrawNothing) {
    std::string cut = flash_file();
    cut.resize(200);
    start({{"flash/m.strb", cut}});
    const auto root = one(face("F", 0, 0, 300, 300));
    draw(*root);
    draw(*root);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Flash flash/m.strb: STRB: a table is outside the file"), 1);
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
}

} // namespace
} // namespace kelv::test
