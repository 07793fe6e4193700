/*
 * Draws single-page menu projects through PageDrawer and reads canvas pixels back to check colour
 * fills, colour chips, frames, graphs and pictures. Pictures come from the disc volume, the page's
 * own pack, a mod's PNG or the game state, depending on the properties a face sets. The usual
 * order is start() for the disc and drawer, page() or one() for the live tree, then draw() and
 * at(); whatever the disc or the mod source must hold is set before start(). A few tests call the
 * layout and geometry helpers directly, checking numbers where pixels would be too coarse.
 */
#include "tests/game/menu_pages/page_fixture.h"

#include "engine/base/png.h"
#include "game/menu/runtime.h"
#include "game/session/game_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

using menu::Rect;


class PagePictures : public PageCanvas {
protected:
    std::shared_ptr<menu::LiveWidget> one(const LayoutWidget& face) {
        LayoutWidget p = named("RootWindow", "Top");
        p.child(face);
        return page(p);
    }
    // Faces made here are squares of side w at the top of the page. An empty colour list is left
    // off the layout altogether, so the face keeps its untinted look.
    LayoutWidget picture(const std::string& name, const std::string& path, double x, double w,
                         const std::vector<std::vector<std::string>>& colours = {}) {
        LayoutWidget face = boxed("ImageFace", name, x, 0, w, w);
        face.set("image_path", path).set("from_disk", 1.0);
        std::vector<LayoutWidget::Item> items;
        for (const auto& c : colours) items.push_back({"color", c, nullptr});
        if (!items.empty()) face.list("color", items);
        return face;
    }
    // A chip value holds 24 bits of colour with red lowest, and flags in the bits above. Layout
    // numbers are doubles, which hold any 32-bit value exactly.
    LayoutWidget chip_face(std::uint32_t k0, std::uint32_t k1, std::uint32_t k2, std::uint32_t k3) {
        LayoutWidget face = boxed("ColorChipFace", "Chip", 0, 0, 100, 100);
        face.set("chip_0", static_cast<double>(k0)).set("chip_1", static_cast<double>(k1));
        face.set("chip_2", static_cast<double>(k2)).set("chip_3", static_cast<double>(k3));
        return face;
    }
};

// Marks a chip value as set. A face on which none of the four values has this bit draws nothing,
// even if a colour is given.
constexpr std::uint32_t kPresent = 1u << 24;

// Gradients need four colours. With two or three, the far corner at (95, 95) must still show the
// first one, not a blend.
TEST_F(PagePictures, TwoOrThreeColoursFillWithTheFirst) {
    start();
    for (const std::size_t n : {2u, 3u}) {
        std::vector<std::vector<std::string>> colours{{"255", "0", "0", "255"}, {"0", "255", "0", "255"},
                                                      {"0", "0", "255", "255"}};
        colours.resize(n);
        wipe();
        draw(*one(colour_face("Fill", 0, 0, 100, 100, colours)));
        EXPECT_EQ(at(5, 5), (Pixel{255, 0, 0, 255})) << n;
        EXPECT_EQ(at(95, 95), (Pixel{255, 0, 0, 255})) << n;
    }
}

// One colour over a white page: an opaque fill covers exactly its scaled rectangle with its
// colour, a translucent one still blends, and a transformed page moves the fill with it.
TEST_F(PagePictures, OneColourFillsCoverTheirRectangleBlendAndFollowTheTransform) {
    start();
    // Goes past the fixture's draw() because that one passes no transform and starts from whatever
    // is on the canvas; here the page lies over white, at offset 80 and scale 0.5.
    const auto white_then = [&](const LayoutWidget& face, const menu::Affine& affine) {
        SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
        SDL_RenderClear(renderer);
        drawer->draw(*project, *one(face), 80, 0, 0.5f, 0, affine, 1);
        SDL_FlushRenderer(renderer);
    };
    white_then(colour_face("Fill", 10, 10, 20, 20, {{"0", "255", "0", "255"}}), menu::Affine{});
    // (10, 10, 20, 20) at scale 0.5 from x 80: pixels 85 to 94 and 5 to 14.
    EXPECT_EQ(at(85, 5), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(94, 14), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(84, 10), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(95, 10), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(90, 4), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(90, 15), (Pixel{255, 255, 255, 255}));
    // Alpha 128 of 255 leaves about half of the white below: red and blue drop to 255 × 127 / 255
    // = 127, while green is 255 in both layers and stays.
    white_then(colour_face("Fill", 10, 10, 20, 20, {{"0", "255", "0", "128"}}), menu::Affine{});
    const Pixel half = at(90, 10);
    EXPECT_NEAR(half.r, 127, 3);
    EXPECT_EQ(half.g, 255);
    EXPECT_NEAR(half.b, 127, 3);
    // The transform works in page units, before scale and offset: 10 doubled is 20, halved is 10,
    // plus 80 is 90. Applied last, it would move the left edge to 170 instead.
    white_then(colour_face("Fill", 10, 10, 20, 20, {{"0", "255", "0", "255"}}), menu::Affine{2, 0, 0, 2, 0, 0});
    EXPECT_EQ(at(90, 10), (Pixel{0, 255, 0, 255}));  // (20, 20, 40, 40): pixels 90 to 109
    EXPECT_EQ(at(105, 25), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(88, 12), (Pixel{255, 255, 255, 255}));
}

// The colours go clockwise from the top left: red, green, blue at the bottom right, white at the
// bottom left. The samples lie just inside the corners, where a little of the other colours is
// already mixed in, hence 240 and not 255.
TEST_F(PagePictures, FourColoursShadeTheCorners) {
    start();
    draw(*one(colour_face("Fill", 0, 0, 100, 100,
                          {{"255", "0", "0", "255"}, {"0", "255", "0", "255"}, {"0", "0", "255", "255"},
                           {"255", "255", "255", "255"}})));
    EXPECT_GT(at(1, 1).r, 240);
    EXPECT_GT(at(98, 1).g, 240);
    EXPECT_GT(at(98, 98).b, 240);
}

// A radius of 100 is cut to half the shorter side, 20 / 2 = 10. The fan is the centre followed by
// four arcs of nine points, 1 + 4 × 9 = 37. Points 1 and 9 are the ends of the top right arc, (30,
// 0) and (40, 10). An empty rectangle or a radius that is not a number gives no points.
TEST_F(PagePictures, ARoundedFillLimitsItsRadius) {
    const auto fan = rounded_fan(Rect{0, 0, 40, 20}, 100);
    ASSERT_EQ(fan.size(), 37u);
    EXPECT_EQ(fan[0].x, 20);
    EXPECT_EQ(fan[0].y, 10);
    EXPECT_NEAR(fan[1].x, 30, 1e-4); // the first arc starts at the top of a radius-10 corner
    EXPECT_NEAR(fan[1].y, 0, 1e-4);
    EXPECT_NEAR(fan[9].x, 40, 1e-4);
    EXPECT_NEAR(fan[9].y, 10, 1e-4);
    EXPECT_TRUE(rounded_fan(Rect{0, 0, 0, 20}, 5).empty());
    EXPECT_TRUE(rounded_fan(Rect{0, 0, 40, 20}, std::nanf("")).empty());
    start();
    draw(*one(colour_face("Round", 0, 0, 40, 20, {{"255", "255", "255", "255"}}).set("round", 100.0)));
    EXPECT_EQ(at(0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(20, 10), (Pixel{255, 255, 255, 255}));
}

// The number of colours decides the scale of the tint. In a list of four, 128 is full brightness,
// so grey 128 stays 128 and a tint of 64 halves it. With a single colour 255 is full, so a tint of
// 128 gives 128 × 128 / 255, about 64.
TEST_F(PagePictures, FourColoursTintWith128AsFullBrightness) {
    start({{"pics/grey.tex", text_bytes(plain_picture(3, 3, 0x80808080u))}}, true);
    const std::vector<std::string> half{"128", "128", "128", "255"};
    draw(*one(picture("Four", "pics/grey.tex", 0, 64, {half, half, half, half})));
    EXPECT_NEAR(at(32, 32).r, 128, 3);
    const std::vector<std::string> quarter{"64", "64", "64", "255"};
    wipe();
    draw(*one(picture("Four", "pics/grey.tex", 0, 64, {quarter, quarter, quarter, quarter})));
    EXPECT_NEAR(at(32, 32).r, 64, 3);
    const std::vector<std::string> full{"255", "255", "255", "255"};
    wipe();
    draw(*one(picture("One", "pics/grey.tex", 0, 64, {full})));
    EXPECT_NEAR(at(32, 32).r, 128, 3);
    wipe();
    draw(*one(picture("One", "pics/grey.tex", 0, 64, {half})));
    EXPECT_NEAR(at(32, 32).r, 64, 3);
}

// The present bit on k2 alone makes the face draw, but the colour comes from k0: the band is red
// from top to bottom, neither k1's green nor k2's blue.
TEST_F(PagePictures, AChipWithOnlyK2PresentDrawsOneBandInK0sColour) {
    start();
    draw(*one(chip_face(0x0000FF, 0x00FF00, kPresent | 0xFF0000, 0)));
    EXPECT_EQ(at(50, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(50, 95), (Pixel{255, 0, 0, 255}));
    wipe();
    draw(*one(chip_face(0x0000FF, 0, 0, 0)));
    EXPECT_EQ(lit(0, 0, 100, 100), 0);
}

// Three bands do not get equal thirds: the first would then end at row 33, yet row 40 is still
// red. The second band has begun by row 60 and the third by row 90.
TEST_F(PagePictures, SolidChipBandsSplitTheHeight) {
    start();
    draw(*one(chip_face(kPresent | 0x0000FF, kPresent | 0x00FF00, kPresent | 0xFF0000, 0)));
    EXPECT_EQ(at(50, 40), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(at(50, 60), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(at(50, 90), (Pixel{0, 0, 255, 255}));
}

TEST_F(PagePictures, GradientChipsRunFromChip0ToChip1AndTurnOver) {
    start();
    // Both flags go on chip 0, next to its present bit and colour; chip 1 supplies the other end
    // of the gradient. Flipping exchanges the ends, so blue comes out on top.
    const std::uint32_t gradient = 1u << 26, flipped = 1u << 27;
    draw(*one(chip_face(kPresent | gradient | 0x0000FF, kPresent | 0xFF0000, 0, 0)));
    EXPECT_GT(at(50, 1).r, 240);
    EXPECT_GT(at(50, 98).b, 240);
    EXPECT_NEAR(at(50, 50).r, 128, 8);
    wipe();
    draw(*one(chip_face(kPresent | gradient | flipped | 0x0000FF, kPresent | 0xFF0000, 0, 0)));
    EXPECT_GT(at(50, 1).b, 240);
    EXPECT_GT(at(50, 98).r, 240);
}

// The file has the right magic but nothing usable after it. One log line over two draws shows that
// the failure is remembered, and disk_image() keeps giving null for the path.
TEST_F(PagePictures, AFailedDiscPictureIsNeverReadAgain) {
    std::string bad = "Tex1";
    bad.resize(64, '\xFF');
    start({{"pics/bad.tex", bad}}, true);
    auto root = one(picture("Bad", "pics/bad.tex", 0, 64));
    draw(*root);
    draw(*root);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Menu picture pics/bad.tex: Tex1 truncated"), 1);
    EXPECT_EQ(drawer->disk_image("pics/bad.tex"), nullptr);
}

// Both pictures are 64 × 64 on faces of 64, one texel to a pixel, so the marked texel (5, 5) shows
// at (105, 5). Two pictures treated as equal because of size or most of their content would lose
// that red dot.
TEST_F(PagePictures, PicturesThatDifferInOneTexelGetTwoTextures) {
    const auto plain = plain_picture(6, 6, 0x80FFFFFFu);
    const auto marked = font_texture(6, 6, 1, [](int, std::uint32_t x, std::uint32_t y) {
        return x == 5 && y == 5 ? 0x800000FFu : 0x80FFFFFFu;
    });
    start({{"pics/plain.tex", text_bytes(plain)}, {"pics/marked.tex", text_bytes(marked)}}, true);
    LayoutWidget p = named("RootWindow", "Top");
    p.child(picture("Plain", "pics/plain.tex", 0, 64)).child(picture("Marked", "pics/marked.tex", 100, 64));
    draw(*page(p));
    EXPECT_EQ(at(5, 5), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(105, 5), (Pixel{255, 0, 0, 255}));
}

TEST_F(PagePictures, TexcoordsPickPartOfThePicture) {
    const auto halves = font_texture(3, 3, 1, [](int, std::uint32_t x, std::uint32_t) {
        return x < 4 ? 0x800000FFu : 0x8000FF00u;
    });
    start({{"pics/halves.tex", text_bytes(halves)}}, true);
    LayoutWidget face = picture("Right", "pics/halves.tex", 0, 64);
    // The corners go clockwise from the top left, here spanning u from 0.5 to 1. Pixel 5 then
    // samples u of about 0.54, in the green half; with the full picture it would fall in the red
    // one.
    face.list("texcoord", {{"vector", {"0.5", "0"}, nullptr},
                           {"vector", {"1", "0"}, nullptr},
                           {"vector", {"1", "1"}, nullptr},
                           {"vector", {"0.5", "1"}, nullptr}});
    draw(*one(face));
    EXPECT_EQ(at(5, 32).g, 255);
    EXPECT_EQ(at(5, 32).r, 0);
}

TEST_F(PagePictures, PackPicturesOfModCarsComeFromTheirPng) {
    TempDir folder;
    const std::vector<std::uint32_t> green(4 * 4, 0xFF00FF00u);
    write_file(folder / "car/car.png", std::string(reinterpret_cast<const char*>(torv::encode_png(4, 4, green).data()),
                                                   torv::encode_png(4, 4, green).size()));
    std::vector<std::string> asked;
    // The source has to be filled in before start(), which hands `mods` to the drawer's services.
    mods.mods_folder = folder.path().string();
    mods.lookup = [&](std::string_view name) -> std::optional<std::pair<std::string, std::string>> {
        asked.emplace_back(name);
        return std::make_pair(std::string(), (folder / "car/car.png").string());
    };
    start();
    auto root = one(boxed("ImageFace", "Car", 0, 0, 40, 40).set("image_path", std::string("piece/car_0001.png")));
    // The second draw must use the picture kept from the first, so the look-up is asked just once.
    draw(*root);
    draw(*root);
    EXPECT_EQ(at(20, 20), (Pixel{0, 255, 0, 255}));
    EXPECT_EQ(asked, (std::vector<std::string>{"piece/car_0001.png"})); // generated once
    // Other pack names never reach the mod cars.
    draw(*one(boxed("ImageFace", "Other", 0, 0, 40, 40).set("image_path", std::string("piece/wheel.png"))));
    EXPECT_EQ(asked.size(), 1u);
}

TEST_F(PagePictures, PackPicturesOfThePageAreShown) {
    start({}, true);
    const auto set = plain_picture(3, 3, 0x80FF0000u);
    // The pack's path is made of the project, the language and the page's name, so it has to match
    // the page "Top" built below.
    kit.files.add("projects/p/US/Top.gpb", gpb_pack({{"blue", std::string(set.begin(), set.end())}}, 2));
    LayoutWidget p = named("RootWindow", "Top");
    p.child(boxed("ImageFace", "Blue", 0, 0, 40, 40).set("image_path", std::string("blue")));
    p.child(boxed("ImageFace", "Missing", 100, 0, 40, 40).set("image_path", std::string("nothing")));
    draw(*page(p));
    EXPECT_EQ(at(20, 20), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(lit(100, 0, 140, 40), 0); // a missing picture draws nothing
}

TEST_F(PagePictures, KeptPicturesOfTheGameStateAreShown) {
    start();
    ASSERT_NE(&rt->state(), nullptr);
    // `image_chunk` names a key of kept_pictures, a source apart from both disc and packs.
    rt->state().kept_pictures["shot"] = torv::Tex1::Image{2, 2, {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u}};
    draw(*one(boxed("ImageFace", "Shot", 0, 0, 50, 50).set("image_chunk", std::string("shot"))));
    EXPECT_EQ(at(25, 25), (Pixel{0, 255, 0, 255}));
}

TEST_F(PagePictures, FramesWithoutPicturesFillTheirParts) {
    start();
    LayoutWidget frame = boxed("FrameImageFace", "Frame", 0, 0, 100, 60);
    frame.list("color", {{"color", {"0", "0", "255", "255"}, nullptr}});
    draw(*one(frame));
    EXPECT_EQ(at(2, 2), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(50, 30), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(98, 58), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(101, 30), (Pixel{0, 0, 0, 255}));
}

TEST_F(PagePictures, GraphsDrawTheirSegments) {
    start();
    LayoutWidget graph = boxed("GraphFace", "Graph", 0, 0, 100, 100);
    // The values are x, y pairs as fractions of the face: a line from (0, 50) to (100, 50). At
    // width 4 it covers about rows 48 to 52, so row 40 stays black.
    graph.set("points", "vector", {"0", "0.5", "1", "0.5"}).set("line_width", 4.0);
    draw(*one(graph));
    EXPECT_EQ(at(50, 50), (Pixel{255, 255, 255, 255}));
    EXPECT_EQ(at(50, 40), (Pixel{0, 0, 0, 255}));
}

TEST_F(PagePictures, FrameAndGraphSettingsReadTheLayout) {
    const menu::Widget frame = menu::parse_layout(LayoutWidget("FrameImageFace").text());
    // The borders take 16 units on each side, so the part in the middle measures 100 - 32 = 68 by
    // 50 - 32 = 18.
    const auto parts = menu::frame_parts(frame, 100, 50);
    EXPECT_STREQ(parts[0].property, "image_path");
    EXPECT_EQ(parts[0].rect.x, 16);
    EXPECT_EQ(parts[0].rect.width, 68);
    EXPECT_EQ(parts[0].rect.height, 18);
    const std::vector<std::uint32_t> corners{0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    // A part's corner colours are interpolated over the whole frame. The top right corner of this
    // part is at x 50 of 100, halfway from white to black: 127.5, cut to 0x7F. A frame of no width
    // cannot be interpolated and keeps the given colours.
    const auto at_origin = menu::frame_part_colors(corners, Rect{0, 0, 50, 25}, 100, 50);
    EXPECT_EQ(at_origin[0], 0xFFFFFFFFu);
    EXPECT_EQ(at_origin[1], 0xFF7F7F7Fu);
    EXPECT_EQ(menu::frame_part_colors(corners, Rect{}, 0, 50), corners);
    std::vector<std::string> many;
    // 600 values are 300 points, of which 256 are kept. As a connected line they make 255
    // segments, one fewer than the points.
    for (int i = 0; i < 600; ++i) many.push_back(std::to_string(i % 2));
    const auto settings = menu::graph_face_settings(menu::parse_layout(
        LayoutWidget("GraphFace").set("points", "vector", many).set("type", std::string("0")).text()));
    EXPECT_TRUE(settings.line);
    EXPECT_EQ(settings.points.size(), 256u);
    EXPECT_EQ(menu::graph_segments(settings).size(), 255u);
    // Without `line`, points are taken two by two: five points give two segments, and the fifth
    // has no partner.
    menu::GraphFaceSettings pairs;
    pairs.points.resize(5);
    EXPECT_EQ(menu::graph_segments(pairs).size(), 2u);
}

// A text of width 50 in 100 is centred, (100 - 50) / 2 = 25, and comes to rest in state 100. Width
// 96 is still below 100, yet it takes the other path and is waiting in state 3 after two steps.
TEST_F(PagePictures, TooltipScrollsSlideInAndTickerWhenTooWide) {
    menu::ToolTipScroll fits;
    fits.start(50, 100, 40);
    EXPECT_EQ(fits.target_x, 25);
    for (int i = 0; i < 10; ++i) fits.step();
    EXPECT_EQ(fits.state, 100);
    menu::ToolTipScroll wide;
    wide.start(96, 100, 40);
    for (int i = 0; i < 2; ++i) wide.step();
    EXPECT_EQ(wide.state, 3);
    EXPECT_EQ(wide.counter, 30);
}

} // namespace
} // namespace kelv::test
