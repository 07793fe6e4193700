// The kit's rectangles, rounded fills and rings against a plain drawing of the same shapes
// (rounded fills as one fan of 28 triangles from the centre, everything blended): pixel for
// pixel the same on SDL's software renderer, on a busy background, at one, a half and an odd
// number of pixels per unit.

#include "engine/ui/ui.h"
#include "tests/engine/ui/surface_canvas.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using kelv::test::SurfaceCanvas;
using torv::Color;

// Colours hold red in the lowest byte and alpha in the highest: 0xFF0000FF is opaque red and
// becomes 1, 0, 0, 1.
SDL_FColor fcolor(Color c) {
    return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

void set_color(SDL_Renderer* r, Color c) {
    SDL_SetRenderDrawColor(r, static_cast<Uint8>(c), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c >> 16),
                           static_cast<Uint8>(c >> 24));
}

// 7 points on each corner's quarter circle, clockwise on screen from the top of the top-right corner.
std::array<SDL_FPoint, 28> outline(float x, float y, float w, float h, float r) {
    // The radius stops at half the shorter side, so a 20 by 10 box with radius 50 gets 5 and
    // becomes a capsule. w and h must not be negative, as std::clamp needs its upper bound at or
    // above the lower; both callers return early on such sizes.
    r = std::clamp(r, 0.0f, std::min(w, h) / 2);
    const float cx[4] = {x + w - r, x + w - r, x + r, x + r};
    const float cy[4] = {y + r, y + h - r, y + h - r, y + r};
    std::array<SDL_FPoint, 28> out{};
    for (int corner = 0; corner < 4; ++corner)
        for (int k = 0; k < 7; ++k) {
            // Each corner starts 90 degrees after the last and spans 90 in steps of 15: corner 1
            // with k 2 is at 30 degrees. With y pointing down, growing angles run clockwise.
            const double a = (-90.0 + 90.0 * corner + 15.0 * k) * std::numbers::pi / 180.0;
            out[static_cast<std::size_t>(corner * 7 + k)] = {cx[corner] + r * static_cast<float>(std::cos(a)),
                                                             cy[corner] + r * static_cast<float>(std::sin(a))};
        }
    return out;
}

void plain_fill(SDL_Renderer* renderer, float x, float y, float w, float h, Color color) {
    set_color(renderer, color);
    const SDL_FRect rect{x, y, w, h};
    SDL_RenderFillRect(renderer, &rect);
}

void plain_fill_round(SDL_Renderer* renderer, float x, float y, float w, float h, float radius, Color color) {
    if (w <= 0 || h <= 0) return;
    if (radius <= 0.01f) return plain_fill(renderer, x, y, w, h, color);
    const std::array<SDL_FPoint, 28> points = outline(x, y, w, h, radius);
    const SDL_FColor c = fcolor(color);
    std::vector<SDL_Vertex> v{{{x + w / 2, y + h / 2}, c, {0, 0}}};
    for (const SDL_FPoint& p : points) v.push_back({p, c, {0, 0}});
    std::vector<int> index;
    // Vertex 0 is the centre and 1 to 28 the outline; the remainder closes the fan, as i = 27
    // gives 0, 28, 1.
    for (int i = 0; i < 28; ++i) index.insert(index.end(), {0, i + 1, (i + 1) % 28 + 1});
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), index.data(),
                       static_cast<int>(index.size()));
}

void plain_frame_round(SDL_Renderer* renderer, float x, float y, float w, float h, float radius, float t, Color color) {
    if (w <= 2 * t || h <= 2 * t) return;
    const std::array<SDL_FPoint, 28> outer = outline(x, y, w, h, radius);
    // Taking the thickness off the radius too keeps both arcs on the same centre, and the ring
    // equally thick round the corner, as long as the radius is at least t.
    const std::array<SDL_FPoint, 28> inner = outline(x + t, y + t, w - 2 * t, h - 2 * t, std::max(radius - t, 0.0f));
    const SDL_FColor c = fcolor(color);
    std::vector<SDL_Vertex> v;
    for (std::size_t i = 0; i < 28; ++i) {
        v.push_back({outer[i], c, {0, 0}});
        v.push_back({inner[i], c, {0, 0}});
    }
    std::vector<int> index;
    for (int i = 0; i < 28; ++i) {
        // Outer points have even indices and inner points odd ones; each step joins two neighbours
        // of both into a quad of two triangles. The last, i = 27, takes 54, 55, 0 and 1 and closes
        // the ring.
        const int o = i * 2, in = i * 2 + 1, o2 = (i + 1) % 28 * 2, in2 = o2 + 1;
        index.insert(index.end(), {o, in, o2, in, in2, o2});
    }
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), index.data(),
                       static_cast<int>(index.size()));
}

struct Shape {
    int kind = 0; // 0 rectangle, 1 rounded fill, 2 ring
    float x = 0, y = 0, w = 0, h = 0, radius = 0, thickness = 1;
    Color color = 0;
};

std::string describe(const Shape& s) {
    return "kind " + std::to_string(s.kind) + " at " + std::to_string(s.x) + ", " + std::to_string(s.y) + " size " +
           std::to_string(s.w) + " x " + std::to_string(s.h) + " radius " + std::to_string(s.radius) + " thickness " +
           std::to_string(s.thickness) + " colour " + std::to_string(s.color);
}

std::vector<Shape> shapes(std::uint32_t seed) {
    std::mt19937 random(seed);
    auto pick = [&](float low, float high, float step) {
        // Values lie on a grid that includes both ends when the range is a multiple of step: 0.5
        // to 4 by 0.5 has 7 steps and 8 values.
        const int steps = static_cast<int>((high - low) / step);
        return low + step * static_cast<float>(std::uniform_int_distribution<int>(0, steps)(random));
    };
    const float radii[] = {0.005f, 0.02f, 0.5f, 1, 1.5f, 2, 3, 4, 6, 7, 11, 50};
    std::vector<Shape> out;
    // The remainders mix the properties: kinds repeat every 3 shapes and translucency every 4, so
    // each kind also comes translucent, once in 12. Alpha below 255 matters because a pixel
    // covered twice by overlapping pieces then blends twice and shows.
    for (int i = 0; i < 900; ++i) {
        Shape s;
        s.kind = i % 3;
        s.x = pick(-20, 600, 0.125f) + (i % 7 == 0 ? 1.0f / 3 : 0.0f);
        s.y = pick(-20, 340, 0.125f) + (i % 5 == 0 ? 0.3f : 0.0f);
        s.w = pick(0.5f, i % 4 == 0 ? 40 : 420, 0.25f);
        s.h = pick(0.5f, i % 4 == 0 ? 40 : 60, 0.25f);
        s.radius = i % 6 == 5 ? pick(0, 30, 0.1f) : radii[static_cast<std::size_t>(i) % std::size(radii)];
        s.thickness = i % 2 ? 1.0f : pick(0.5f, 4, 0.5f);
        const Color rgb = std::uniform_int_distribution<std::uint32_t>(0, 0xFFFFFF)(random);
        const std::uint32_t alpha = i % 4 == 3 ? std::uniform_int_distribution<std::uint32_t>(1, 254)(random) : 255;
        s.color = rgb | alpha << 24;
        out.push_back(s);
    }
    // A capsule, a circle and the page rows' fill, each exactly.
    out.push_back({1, 100, 100, 20, 10, 50, 1, torv::colors::kPanel});
    out.push_back({1, 40, 40, 20, 20, 10, 1, torv::colors::kText});
    out.push_back({1, 180, 54, 434, 14, 3, 1, torv::colors::kHighlight});
    out.push_back({2, 180, 54, 434, 14, 4, 1, torv::colors::kAccent});
    return out;
}

class UiRoundPixels : public testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override {
        // The driver hint is read during SDL_Init, so it has to be set first.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    // The canvases are locals of the test body and are gone by the time this runs, before SDL is
    // shut down.
    void TearDown() override { SDL_Quit(); }
};

TEST_P(UiRoundPixels, KitDrawsThePlainShapesPixelForPixel) {
    const auto [w, h] = GetParam();
    SurfaceCanvas kit(w, h, w != 640), plain(w, h, w != 640);
    ASSERT_NE(kit.renderer, nullptr) << SDL_GetError();
    ASSERT_NE(plain.renderer, nullptr) << SDL_GetError();
    // SDL draws untextured geometry with the draw blend mode too, and its default is no blending,
    // so this one call covers the fills, the fans and the rings.
    SDL_SetRenderDrawBlendMode(plain.renderer, SDL_BLENDMODE_BLEND);
    torv::Ui ui(kit.renderer);
    ui.fonts.reset();

    std::vector<std::uint8_t> background(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    std::mt19937 noise(7);
    for (std::uint8_t& b : background) b = static_cast<std::uint8_t>(noise());

    int drawn = 0;
    for (const Shape& s : shapes(static_cast<std::uint32_t>(w))) {
        // Both canvases get the noise back before each shape, so a difference belongs to the shape
        // at hand and not to what was drawn before.
        kit.paint(background);
        plain.paint(background);
        if (s.kind == 0) {
            ui.fill(s.x, s.y, s.w, s.h, s.color);
            plain_fill(plain.renderer, s.x, s.y, s.w, s.h, s.color);
        } else if (s.kind == 1) {
            ui.fill_round(s.x, s.y, s.w, s.h, s.radius, s.color);
            plain_fill_round(plain.renderer, s.x, s.y, s.w, s.h, s.radius, s.color);
        } else {
            ui.frame_round(s.x, s.y, s.w, s.h, s.radius, s.thickness, s.color);
            plain_frame_round(plain.renderer, s.x, s.y, s.w, s.h, s.radius, s.thickness, s.color);
        }
        ASSERT_EQ(kit.first_difference(plain), -1) << describe(s);
        drawn += plain.changed(background);
    }
    // Most shapes show: the comparison is not one of untouched backgrounds.
    EXPECT_GT(drawn, 700);
}

// Widths of 640, 320 and 1280 give one, a half and two pixels per unit; 501 and 427 give fractions
// of about 0.78 and 0.67.
INSTANTIATE_TEST_SUITE_P(Scales, UiRoundPixels, testing::Values(std::pair{640, 360}, std::pair{320, 180}, std::pair{501, 283}, std::pair{1280, 720}, std::pair{427, 240}),
                         [](const auto& info) { return std::to_string(info.param.first) + "x" + std::to_string(info.param.second); });

} // namespace
