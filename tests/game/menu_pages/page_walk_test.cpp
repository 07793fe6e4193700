/*
 * Builds small pages from layout widgets, draws them onto a canvas and reads pixels, clip
 * rectangles and recorded boxes back. A test describes a tree with LayoutWidget values, page()
 * turns it into a live root, and draw() walks that root through the fixture's drawer at a given
 * scale and offset. The drawing tests call start() first, and those that need a wider canvas call
 * make_canvas() before it. Pixels stay on the canvas between passes, so a test that draws twice
 * and expects something to be gone calls wipe() in between. The transform and cut tests call the
 * menu functions directly and need no canvas.
 */
#include "tests/game/menu_pages/page_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

using menu::Rect;

const std::vector<std::string> kWhite{"255", "255", "255", "255"};
const std::vector<std::string> kRed{"255", "0", "0", "255"};
const std::vector<std::string> kGreen{"0", "255", "0", "255"};

class PageWalk : public PageCanvas {};

TEST_F(PageWalk, HiddenParentsHideChildrenThatSayVisible) {
    start();
    LayoutWidget box = boxed("Window", "Box", 0, 0, 640, 480);
    // The child's own visible flag of 1 must not win over the hidden parent. The second window is
    // the same tree without the hidden flag, so a fill that failed to draw for another reason
    // would show up there.
    box.set("visible", 0.0);
    box.child(colour_face("Fill", 10, 10, 50, 50, {kWhite}).set("visible", 1.0));
    LayoutWidget shown = boxed("Window", "Shown", 0, 0, 640, 480);
    shown.child(colour_face("Fill", 100, 10, 50, 50, {kWhite}).set("visible", 1.0));
    LayoutWidget p = named("RootWindow", "Top");
    p.child(box).child(shown);
    draw(*page(p));
    EXPECT_EQ(at(30, 30), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(120, 30), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(drawer->widgets_drawn, 3); // the page, the shown window and its fill
}

TEST_F(PageWalk, OpacityMultipliesDownTheTree) {
    start();
    LayoutWidget outer = boxed("Window", "Outer", 0, 0, 640, 480);
    outer.set("opacity", 0.5);
    // The factors multiply: 0.5 x 0.5 = 0.25, and 255 x 0.25 = 63.75. The tolerance of 2 leaves
    // room for rounding in the blend.
    outer.child(colour_face("Fill", 0, 0, 100, 100, {kWhite}).set("opacity", 0.5));
    LayoutWidget p = named("RootWindow", "Top");
    p.child(outer);
    draw(*page(p));
    const Pixel px = at(50, 50);
    EXPECT_NEAR(px.r, 64, 2); // a quarter of white over black
    EXPECT_EQ(px.r, px.g);
}

TEST_F(PageWalk, AlphaOnAnImageFaceSetsTheColoursAlphaAndSparesItsChildren) {
    start({{"pics/white.tex", text_bytes(plain_picture(3, 3, 0x80FFFFFFu))}}, true);
    LayoutWidget image = boxed("ImageFace", "Pic", 0, 0, 100, 100);
    // Half of white over black is 255 x 0.5 = 127.5, so 128 passes, while a second halving would
    // give about 64 and fail. Unlike opacity in the test above, alpha stays with this face: the
    // child lies clear of the picture, at x 200, and must come out as full white.
    image.set("image_path", std::string("pics/white.tex")).set("from_disk", 1.0).set("alpha", 0.5);
    image.child(colour_face("Child", 200, 0, 50, 50, {kWhite}));
    LayoutWidget p = named("RootWindow", "Top");
    p.child(image);
    draw(*page(p));
    EXPECT_NEAR(at(50, 50).r, 128, 2);
    EXPECT_EQ(at(220, 20), (Pixel{255, 255, 255, 255}));
}

TEST_F(PageWalk, AWholeWidthColourFaceFillsTheSideMargins) {
    // The page is 640 wide, so a canvas of 800 leaves (800 - 640) / 2 = 80 pixels on either side.
    // The same 80 is the x offset given to draw() and the drawer's side margin.
    make_canvas(800, 480);
    start();
    LayoutWidget p = named("RootWindow", "Top");
    p.child(colour_face("Band", 0, 100, 640, 50, {kGreen}));
    auto root = page(p);
    drawer->side_margin = 80;
    draw(*root, 1, 80, 0);
    EXPECT_EQ(at(0, 120), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(799, 149), (Pixel{0, 255, 0, 255}));
    // The band grows sideways only. It covers rows 100 to 149, so rows 99 and 150 stay black.
    EXPECT_EQ(at(400, 150), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(0, 99), (Pixel{0, 0, 0, 255}));
}

TEST_F(PageWalk, FourColourBandsContinueTheirEdgesIntoTheMargins) {
    make_canvas(800, 480);
    start();
    LayoutWidget p = named("RootWindow", "Top");
    // The first and last colours belong to the left edge, the middle two to the right. The margins
    // must carry the edge colour on unchanged: a gradient stretched over all 800 pixels would
    // already be off by about 2.5 / 800 x 255 = 0.8 at x 2, and the exact comparison would fail.
    p.child(colour_face("Band", 0, 100, 640, 50, {kRed, kGreen, kGreen, kRed}));
    auto root = page(p);
    drawer->side_margin = 80;
    draw(*root, 1, 80, 0);
    EXPECT_EQ(at(2, 120), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(797, 120), (Pixel{0, 255, 0, 255}));
    // Rounded, or without a margin, the face stays on the page.
    wipe();
    // The canvas is wiped before this, since the red margin of the first pass would otherwise
    // still be there. A rounded face starts at the page's own left edge, x 80, which leaves x 2
    // black.
    root->child("Band")->set_property("round", script::Value::of_int(4));
    draw(*root, 1, 80, 0);
    EXPECT_EQ(at(2, 120), (Pixel{0, 0, 0, 255}));
}

TEST_F(PageWalk, ClipsSnapToFieldLinesWhenTheConsoleFontIsPresent) {
    start({}, true);
    LayoutWidget p = named("RootWindow", "Top");
    auto root = page(p);
    draw(*root, 7);
    // A field line is 480 / 224 = 15/7 units high. The top, 100, is 46.67 lines and is cut to 46;
    // the height, 50, is 23.33 lines and is cut to 23, on its own and not from the bottom edge.
    // Scale 7 makes the results whole: 46 x 15 = 690 and 23 x 15 = 345.
    drawer->set_clip(Rect{10.7f, 100, 300.9f, 50});
    SDL_Rect clip{};
    SDL_GetRenderClipRect(renderer, &clip);
    // x 10 and width 300; y 98.571... and height 49.285... (whole field lines) at scale 7.
    EXPECT_EQ(clip.x, 70);
    EXPECT_EQ(clip.w, 2100);
    EXPECT_EQ(clip.y, 690);
    EXPECT_EQ(clip.h, 345);
    // A full page is exactly 224 lines, so snapping takes nothing off it: 480 x 7 = 3360.
    drawer->set_clip(Rect{0, 0, 640, 480});
    SDL_GetRenderClipRect(renderer, &clip);
    EXPECT_EQ(clip.h, 3360);
}

TEST_F(PageWalk, ClipsAreNotSnappedWithoutTheConsoleFont) {
    start();
    auto root = page(named("RootWindow", "Top"));
    draw(*root, 7);
    // Here the edges are rounded after scaling and the size is their difference. The right edge is
    // (10.7 + 300.9) x 7 = 2181.2, which gives 2181.
    drawer->set_clip(Rect{10.7f, 100, 300.9f, 50});
    SDL_Rect clip{};
    SDL_GetRenderClipRect(renderer, &clip);
    EXPECT_EQ(clip.x, 75);   // round(74.9)
    EXPECT_EQ(clip.y, 700);
    EXPECT_EQ(clip.w, 2106); // round(2181.2) - 75
    EXPECT_EQ(clip.h, 350);
}

TEST_F(PageWalk, AnOpenOptionMenuDrawsItsPopupAfterEverythingElse) {
    start();
    LayoutWidget menu_widget = boxed("OptionMenu", "Choice", 0, 0, 200, 200);
    menu_widget.set("is_popuped", 1.0);
    LayoutWidget popup = boxed("Window", "popup", 0, 0, 100, 100);
    popup.child(colour_face("Red", 0, 0, 100, 100, {kRed}));
    menu_widget.child(popup);
    LayoutWidget p = named("RootWindow", "Top");
    // The green face covers the same square and comes later in the tree, so plain tree order would
    // leave green on top. Red at (50, 50) therefore proves that the open popup was held back until
    // after its parent's siblings.
    p.child(menu_widget).child(colour_face("Green", 0, 0, 100, 100, {kGreen}));
    auto root = page(p);
    draw(*root);
    EXPECT_EQ(at(50, 50), (Pixel{255, 0, 0, 255}));
    // Closed, the popup is drawn in its place, under the later sibling.
    root->child("Choice")->set_property("is_popuped", script::Value::of_int(0));
    wipe();
    draw(*root);
    EXPECT_EQ(at(50, 50), (Pixel{0, 255, 0, 255}));
}

TEST_F(PageWalk, AClippedContainerOutsideTheClipDrawsNoChildAndRecordsAnEmptyBox) {
    start();
    LayoutWidget outside = boxed("Box", "Far", 700, 10, 100, 100);
    // The offset of -690 puts the child at 700 - 690 = 10 on the page, inside the visible area. If
    // the walk went on into the clipped-out parent, pixel (20, 20) would turn white.
    outside.child(colour_face("Fill", -690, 0, 50, 50, {kWhite}));
    LayoutWidget p = named("RootWindow", "Top");
    p.child(outside);
    auto root = page(p);
    std::vector<menu::DrawnBox> boxes;
    drawer->boxes = &boxes;
    draw(*root);
    EXPECT_EQ(at(20, 20), (Pixel{0, 0, 0, 255}));
    // The skipped container still gets a box, of width 0, but its child gets none. Parents are
    // recorded before their children, so the page comes first.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].widget, root.get());
    EXPECT_EQ(boxes[0].box.width, 640);
    EXPECT_EQ(boxes[1].widget, root->child("Far").get());
    EXPECT_EQ(boxes[1].box.width, 0);
    EXPECT_FALSE(boxes[1].alive.expired());
    // Unclipped, the child draws outside its parent.
    root->child("Far")->set_property("clip", script::Value::of_int(0));
    boxes.clear();
    draw(*root);
    EXPECT_EQ(at(20, 20), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(boxes.size(), 3u);
}

TEST_F(PageWalk, ARotatedWidgetTurnsAboutItsCentre) {
    const menu::Widget layout = menu::parse_layout(LayoutWidget("ImageFace").set("rotate", 90.0).text());
    // The centre of the rectangle is (50, 25) and must not move. The point (100, 25) lies 50 to
    // its right and ends 50 below it, a clockwise turn with y pointing down. The bounds swap sides
    // to 50 x 100 around the same centre, so x is 50 - 25 = 25.
    const menu::Affine t = menu::widget_transform(layout, Rect{0, 0, 100, 50});
    float x = 0, y = 0;
    t.apply(50, 25, x, y);
    EXPECT_NEAR(x, 50, 1e-4);
    EXPECT_NEAR(y, 25, 1e-4);
    t.apply(100, 25, x, y); // the right edge's middle turns to the bottom
    EXPECT_NEAR(x, 50, 1e-4);
    EXPECT_NEAR(y, 75, 1e-4);
    const menu::Rect b = menu::bounds_of(t, Rect{0, 0, 100, 50});
    EXPECT_NEAR(b.x, 25, 1e-4);
    EXPECT_NEAR(b.width, 50, 1e-4);
    EXPECT_NEAR(b.height, 100, 1e-4);
}

TEST_F(PageWalk, TransformsAreTranslationsWithoutRotationScaleOrSkew) {
    const menu::Widget moved = menu::parse_layout(LayoutWidget("ColorFace").set("translate", "vector", {"5", "-3"}).text());
    const menu::Affine t = menu::widget_transform(moved, Rect{10, 10, 10, 10});
    EXPECT_EQ(t.a, 1);
    EXPECT_EQ(t.d, 1);
    EXPECT_EQ(t.tx, 5);
    EXPECT_EQ(t.ty, -3);
    // Unusable scale numbers must give the identity; a NaN in the matrix would spread to every
    // point it is applied to.
    const menu::Widget odd = menu::parse_layout(LayoutWidget("ColorFace").set("scale", "vector", {"nan", "inf"}).text());
    EXPECT_TRUE(menu::widget_transform(odd, Rect{}).identity());
}

TEST_F(PageWalk, CutNeverGivesNegativeSizes) {
    // The origin is the larger of the two in each direction. The width would be 10 - 20 = -10 and
    // the height 10 - 30 = -20, and both are held at 0.
    const Rect c = menu::cut(Rect{0, 0, 10, 10}, Rect{20, 30, 5, 5});
    EXPECT_EQ(c.x, 20);
    EXPECT_EQ(c.y, 30);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.height, 0);
    EXPECT_TRUE(menu::clips_by_default("ListBox"));
    EXPECT_FALSE(menu::clips_by_default("Window"));
}

TEST_F(PageWalk, HugeAndBrokenGeometriesDrawWithoutHarm) {
    start();
    LayoutWidget p = named("RootWindow", "Top");
    // The size of 1e38 still fits a float, whose limit is about 3.4e38, but the second pass scales
    // by 1e30 and goes far beyond it.
    p.child(boxed("ColorFace", "Huge", -1e30, -1e30, 1e38, 1e38).list("color", {{"color", kWhite, nullptr}}));
    // "nan" is no float text, so this face's opacity reads as 0 and it is not drawn.
    p.child(LayoutWidget("ColorFace").set("geometry", "rectangle", {"nan", "inf", "-inf", "1e999"}).set("opacity", "nan"));
    p.child(boxed("Window", "Spun", 0, 0, 1e30, 1e30).set("rotate", 1e30).set("sx", 1e30));
    p.child(colour_face("Plain", 10, 10, 20, 20, {kRed}));
    auto root = page(p);
    std::vector<menu::DrawnBox> boxes;
    drawer->boxes = &boxes;
    // Runs after each of the two passes. The drawer's count starts again with each draw(), while
    // the boxes are cleared here so that the next pass is compared alone.
    const auto check = [&](const char* pass) {
        EXPECT_EQ(drawer->widgets_drawn, 4) << pass;
        std::vector<std::string> names;
        for (const auto& b : boxes) {
            names.push_back(b.widget->name);
            // Every recorded box is cut to the page it was drawn on.
            EXPECT_TRUE(b.box.x >= 0 && b.box.y >= 0 && b.box.width >= 0 && b.box.height >= 0) << pass << " " << b.widget->name;
            // A NaN makes these comparisons false, so the checks reject it as well as a box that
            // sticks out of the page.
            EXPECT_TRUE(b.box.x + b.box.width <= 640 && b.box.y + b.box.height <= 480) << pass << " " << b.widget->name;
        }
        EXPECT_EQ(names, (std::vector<std::string>{"Top", "Huge", "Spun", "Plain"})) << pass;
        boxes.clear();
    };
    draw(*root);
    check("plain");
    draw(*root, 1e30f, -1e30f, 1e30f);
    check("huge scale");
    // The drawer and the renderer come out of it unharmed: an ordinary pass draws as ever.
    p = named("RootWindow", "Top");
    p.child(colour_face("Plain", 10, 10, 20, 20, {kRed}));
    auto plain = page(p);
    wipe();
    draw(*plain);
    EXPECT_EQ(at(15, 15), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(35, 15), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(drawer->widgets_drawn, 2);
}

TEST_F(PageWalk, OtherClassesGoToTheFaceHookWithTheirPixels) {
    start();
    LayoutWidget p = named("RootWindow", "Top");
    p.child(boxed("CarFace", "Car", 10, 20, 100, 50).set("opacity", 0.5));
    auto root = page(p);
    std::vector<std::string> seen;
    SDL_FRect pixels{};
    float opacity = 0;
    // The hook is called for the root window too, before the car. Its pixel rectangle is already
    // scaled and moved: x is 10 x 2 + 5 = 25, y is 20 x 2 + 7 = 47 and the width is 100 x 2 = 200.
    drawer->face_hook = [&](const menu::LiveWidget& w, menu::Project&, const std::string& page_name, const Rect&,
                            const SDL_FRect& px, float o) {
        seen.push_back(w.widget.class_name + "@" + page_name);
        if (w.is("CarFace")) {
            pixels = px;
            opacity = o;
        }
    };
    draw(*root, 2, 5, 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"RootWindow@Top", "CarFace@Top"}));
    EXPECT_EQ(pixels.x, 25);
    EXPECT_EQ(pixels.y, 47);
    EXPECT_EQ(pixels.w, 200);
    EXPECT_EQ(opacity, 0.5f);
}

} // namespace
} // namespace kelv::test
