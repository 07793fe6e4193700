/*
 * Draws menu pages holding Flash movies built in code and checks the pixels and playback clocks
 * that result. Each test first calls start(), which puts the movie on the in-memory disc and makes
 * the drawer, then builds a live page and draws it, setting drawer->frame by hand where time
 * matters. The drawer keeps a clock per widget but a loaded movie per path, so widgets naming the
 * same file share its textures. The parameterised test draws each frame twice, through the drawer
 * and as plain quads at the time the widget's clock shows, and wants both canvases to match byte
 * for byte.
 */
#include "tests/game/menu_pages/page_fixture.h"
#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <vector>

namespace kelv::test {
namespace {

// A 100 × 50 movie of one red picture covering it, of `length` frames at 30 a second.
std::string flash_file(std::int16_t length = 60) {
    // At the default 60 frames the movie lasts 2 seconds, the figure the clock test counts with.
    StrbMovie m;
    m.width = 100;
    m.height = 50;
    m.length = length;
    m.loop_frames = 1000;
    m.images.push_back({plain_picture(3, 3, 0x800000FFu)});
    m.styles = {{3, 0, 0}};
    // The matrix takes shape units to picture coordinates: x up to 100 times 1/100 and y up to 50
    // times 1/50 both end at 1, so the whole picture spans the shape.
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
        // The path has no leading slash here, yet the drawer files the movie and the clock's key
        // under "/flash/m.strb"; look-ups in the tests need that form.
        f.set("flash_path", "flash/m.strb").set("from_disk", 1.0);
        return f;
    }
    std::shared_ptr<menu::LiveWidget> one(const LayoutWidget& f) {
        LayoutWidget p = named("RootWindow", "Top");
        p.child(f);
        return page(p);
    }
};

// The scale is the smaller of 300 / 100 and 300 / 50, so 3, and the movie becomes 300 × 150. The
// 150 rows left over are split evenly: the picture covers rows 75 to 224, with black above and
// below.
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

// The drawer counts 60 frames to the second, so frames 10 to 160 are 2.5 s of a 2 s movie. The
// looping widget wraps round to 0.5 s, and the one with `repeat` 0 stays at its end, 2.0 s.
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

    // A changed `flash_restarts` is what the clock notices at the next draw; it then jumps to
    // `flash_restart_at`, here 1 s, and runs on from there. Thirty frames later it shows 1.5 s,
    // while the other widget, whose properties were left alone, still holds 2.0 s.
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

// Clocks are dropped by the time since their widget was last drawn, during draws of other pages.
// After frame 1, a gap of 600 frames still keeps the clock and one of 699 does not.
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
    // Built apart from page(), which would replace the fixture's `tree`. TearDown clears that tree
    // alone, so this one is cleared by hand at the end.
    const auto other = build_tree(rt->vm().root, layout_root("Root", {q}), rt.get())->children.front();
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
    // Cutting the file leaves a table pointing past its end, so parsing fails. The second draw
    // must neither log the failure again nor light a pixel.
    cut.resize(200);
    start({{"flash/m.strb", cut}});
    const auto root = one(face("F", 0, 0, 300, 300));
    draw(*root);
    draw(*root);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "Flash flash/m.strb: STRB: a table is outside the file"), 1);
    EXPECT_EQ(lit(0, 0, 640, 480), 0);
}


// A 200 × 100 movie of resting items of two pictures (one of uneven alpha), enlarged,
// shrunk, of part of a picture, tinted, at the pictures' own size, past the movie's edge,
// twice the same, one fading and one moving item.
std::string resting_items_file() {
    StrbMovie m;
    m.width = 200;
    m.height = 100;
    m.images.push_back({font_texture(4, 3, 1, [](int, std::uint32_t x, std::uint32_t y) {
        // Hashing the position gives neighbouring texels unrelated colours, so a slightly wrong
        // sampling position changes pixels. The remainder by 0x81 keeps alpha within 0 to 0x80.
        const std::uint32_t h = (x * 73856093u) ^ (y * 19349663u);
        return (h % 0x81) << 24 | (h & 0xFFFFFFu);
    })});
    m.images.push_back({plain_picture(3, 3, 0x8040A0E0u)});
    m.styles = {{3, 0, 0}, {3, 1, 1}};
    std::array<float, 16> half = strb_matrix(1.0f / 16, 1.0f / 16);
    // Elements 12 and 13 shift the picture coordinates. The 8 × 8 shape then runs from 0.25 to 8 /
    // 16 + 0.25 = 0.75 on both axes, the middle part of the second picture.
    half[12] = 0.25f;
    half[13] = 0.25f;
    m.matrices = {strb_matrix(1.0f / 16, 1.0f / 8), half};
    m.shapes = {{{0, 0, 16, 8}, {0}}, {{0, 0, 8, 8}, {1}}};
    // A single key keeps the item at one place, size and colour throughout the movie.
    const auto still = [&m](std::int16_t shape, StrbKey key) {
        StrbAnimator a;
        a.shape = shape;
        a.keys = {key};
        m.animators.push_back(a);
    };
    still(0, {2, 2, 10, 10});
    still(0, {0.5f, 1, 60, 10});
    still(1, {3, 3, 80, 20});
    still(0, {1.25f, 1.25f, 120, 5, {255, 64, 100, 90}});
    still(0, {1, 1, 150, 60});
    // Four times 16 × 8 is 64 × 32, which from (170, 70) reaches (234, 102), outside the 200 × 100
    // movie.
    still(0, {4, 4, 170, 70});
    still(0, {2, 2, 10, 40});
    StrbAnimator moving;
    moving.shape = 1;
    for (int k = 0; k < 40; ++k) moving.keys.push_back({1, 1, static_cast<float>(k * 3), 75});
    m.animators.push_back(moving);
    // Resting but fading, of the size of items 0 and 6, drawn right after item 6.
    StrbAnimator fading;
    // At the last key, k = 39, red is 128 - 78 = 50 and alpha 128 - 117 = 11, so neither wraps
    // below zero.
    for (int k = 0; k < 40; ++k)
        fading.keys.push_back({2, 2, 100, 60,
                               {static_cast<std::uint8_t>(128 - k * 2), 128, 100, static_cast<std::uint8_t>(128 - k * 3)}});
    m.animators.push_back(fading);
    // The numbers are animator indices in drawing order; 8 is the fading item and 7 the moving
    // one, added before it.
    m.frames = {{0, 1, 2, 3, 4, 5, 6, 8, 7}};
    return text_bytes(strb_file(m));
}

struct Placement {
    const char* name;
    menu::Rect face;
    SDL_Rect viewport; // w 0: the whole canvas
    bool copies;       // whether resampled copies are drawn
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

class FlashCopies : public FlashFaces, public testing::WithParamInterface<Placement> {
protected:
    // The movie's items at the time shown, drawn as quads of the movie's textures batched as
    // the renderer was given them before resampled copies.
    void plain_pass(const PageDrawer::Flash& movie, double shown, const menu::Rect& face) {
        const menu::FlashMovie& m = movie.movie;
        const float s = std::min(face.width / m.width, face.height / m.height);
        const float ox = face.x + (face.width - s * m.width) / 2, oy = face.y + (face.height - s * m.height) / 2;
        // The face within the page is the clip.
        const auto at = [](float v) { return static_cast<int>(std::lround(v)); };
        // For the face at (540, 400) of 200 × 100 the clip ends at the canvas edge, leaving 100 ×
        // 80.
        const int cx0 = at(std::max(face.x, 0.0f)), cy0 = at(std::max(face.y, 0.0f));
        const SDL_Rect clip{cx0, cy0, at(std::min(face.x + face.width, 640.0f)) - cx0,
                            at(std::min(face.y + face.height, 480.0f)) - cy0};
        SDL_SetRenderClipRect(renderer, &clip);
        for (const menu::FlashSprite& item : m.at(static_cast<float>(shown))) {
            SDL_Texture* texture = movie.textures.at(static_cast<std::size_t>(item.image)).get();
            const float x0 = ox + s * item.rect[0], y0 = oy + s * item.rect[1];
            const float x1 = ox + s * item.rect[2], y1 = oy + s * item.rect[3];
            // Tint components above 1 are capped, so a bright key colour cannot overdrive the
            // texel.
            const SDL_FColor c{std::min(item.color[0], 1.0f), std::min(item.color[1], 1.0f),
                               std::min(item.color[2], 1.0f), std::clamp(item.color[3], 0.0f, 1.0f)};
            const SDL_Vertex v[4] = {{{x0, y0}, c, {item.uv[0], item.uv[1]}},
                                     {{x1, y0}, c, {item.uv[2], item.uv[1]}},
                                     {{x1, y1}, c, {item.uv[2], item.uv[3]}},
                                     {{x0, y1}, c, {item.uv[0], item.uv[3]}}};
            const int k[6] = {0, 1, 2, 0, 2, 3};
            // These are the drawer's own textures, and modulation and blend mode stay on a texture
            // between draws, so they are set afresh before each quad.
            SDL_SetTextureColorMod(texture, 255, 255, 255);
            SDL_SetTextureAlphaMod(texture, 255);
            SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
            SDL_RenderGeometry(renderer, texture, v, 4, k, 6);
        }
        SDL_SetRenderClipRect(renderer, nullptr);
        SDL_FlushRenderer(renderer);
    }
    // Copies whole rows by pitch, padding included; both canvases compared come from the same
    // surface, so their layouts agree.
    std::vector<std::uint8_t> canvas() {
        const auto* bytes = static_cast<const std::uint8_t*>(surface->pixels);
        return {bytes, bytes + static_cast<std::size_t>(surface->pitch) * surface->h};
    }
};

TEST_P(FlashCopies, DrawWhatTheQuadsDrew) {
    const Placement& c = GetParam();
    start({{"flash/m.strb", resting_items_file()}});
    const menu::Rect& r = c.face;
    const auto root = one(face("F", r.x, r.y, r.width, r.height));
    // The viewport stays set for both drawings, so both use its coordinates. In "viewport" the
    // face at (360, 20) lands at 360 + 15 = 375 and 20 + 25 = 45 on the canvas.
    SDL_SetRenderViewport(renderer, c.viewport.w > 0 ? &c.viewport : nullptr);
    std::size_t copies = 0;
    for (int pass = 0; pass < 6; ++pass) {
        // Six successive frames let the moving and fading items change while the resting ones
        // stay, so copies kept from an earlier pass are compared too.
        drawer->frame = 30 + static_cast<std::uint64_t>(pass);
        wipe();
        draw(*root);
        const std::vector<std::uint8_t> drawn = canvas();
        const PageDrawer::Flash* movie = drawer->flash_of("/flash/m.strb");
        const PageDrawer::Clock* clock = drawer->clock_of(*root->children.front());
        ASSERT_TRUE(movie && clock);
        copies = 0;
        // An entry can be kept without a texture; those do not count as copies.
        for (const auto& [key, kept] : movie->resampled) copies += kept.texture != nullptr;
        wipe();
        plain_pass(*movie, clock->shown, r);
        // Compared inside EXPECT_TRUE so that a failure names the pass instead of printing canvas
        // bytes.
        EXPECT_TRUE(drawn == canvas()) << "pass " << pass;
    }
    SDL_SetRenderViewport(renderer, nullptr);
    if (c.copies)
        EXPECT_GT(copies, 0u);
    else
        EXPECT_EQ(copies, 0u);
}

// Except in "fractional", the face origins and scales are whole numbers, such as 600 / 200 = 3,
// and copies are expected. "fractional" starts at x 10.25 with scale 333 / 200 = 1.665, where an
// item 32 units wide takes 53.28 pixels, and must make no copy. The last viewport reaches (700,
// 650), past the 640 × 480 canvas.
INSTANTIATE_TEST_SUITE_P(
    Placements, FlashCopies,
    testing::Values(Placement{"page", {20, 40, 200, 100}, {0, 0, 0, 0}, true},
                    Placement{"thrice", {0, 0, 600, 300}, {0, 0, 0, 0}, true},
                    Placement{"fractional", {10.25f, 10, 333, 166.5f}, {0, 0, 0, 0}, false},
                    Placement{"past_the_canvas", {540, 400, 200, 100}, {0, 0, 0, 0}, true},
                    Placement{"viewport", {360, 20, 200, 100}, {15, 25, 500, 400}, true},
                    Placement{"viewport_past_the_canvas", {300, 150, 200, 100}, {200, 250, 500, 400}, true}),
    [](const testing::TestParamInfo<Placement>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kelv::test
