// The race world's drawing helpers on an App with its window and GPU context (x11 on the
// test's private X server, Mesa's software Vulkan): the HUD's car icons and the rear-view
// mirror, read back from the renderer.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/visuals/view_pose.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kelv {
namespace {

using Pixels = std::vector<std::uint8_t>;

int changed(const Pixels& a, const Pixels& b, int width, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const std::size_t at =
                (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
            int d = 0;
            for (int c = 0; c < 3; ++c) d += std::abs(int(a[at + c]) - int(b[at + c]));
            if (d > 24) ++n;
        }
    return n;
}

struct Drawing {
    test::WindowApp t;
    std::unique_ptr<RaceWorld> world;
    std::unique_ptr<torv::Ui> ui;
    SDL_Renderer* renderer = nullptr;
    int w = 0, h = 0;
    SDL_FRect rect{};

    Drawing() {
        if (!t.up || !t.app.gpu() || !t.app.renderer()) {
            ADD_FAILURE() << "no GPU App";
            return;
        }
        test::RaceDiscSpec spec;
        spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
        EXPECT_EQ(t.open(test::race_world_disc(spec)), "");
        WorldSetup setup = test::world_setup(2);
        setup.entries[1].car = "b";
        world = std::make_unique<RaceWorld>(kelv::world_sources(t.app), setup);
        renderer = t.app.renderer();
        ui = std::make_unique<torv::Ui>(renderer);
        SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
        int lw = 0, lh = 0;
        SDL_RendererLogicalPresentation mode{};
        SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
        rect = {0, 0, static_cast<float>(lw > 0 ? lw : w), static_cast<float>(lh > 0 ? lh : h)};
    }
    template <class Draw>
    Pixels frame(Draw draw) {
        return test::black_frame(renderer, w, h, draw);
    }
};

TEST(RaceWorldDrawGpu, IconsDrawInOneCallAtTheLargestOpacity) {
    Drawing d;
    ASSERT_NE(d.world, nullptr);
    ASSERT_GE(d.w, 64);
    const auto draw = [&](std::vector<RaceWorld::Icon> icons) {
        return d.frame([&] { d.world->draw_icons(*d.ui, d.rect, icons); });
    };
    const Pixels empty = draw({});
    for (int i = 0; i < 2; ++i) draw({{0, 160, 240, 1.0f, false}}); // the pipelines are built on first use
    // A full icon on the left half, the current icon on the right half.
    const Pixels both = draw({{0, 160, 240, 1.0f, false}, {1, 480, 240, 1.0f, true}});
    const int half = d.w / 2, many = d.w * d.h / 400;
    EXPECT_GT(changed(empty, both, d.w, 0, half, 0, d.h), many);
    EXPECT_GT(changed(empty, both, d.w, half, d.w, 0, d.h), many);
    EXPECT_GT(d.world->impl->icon_items.size(), 0u);
    // An icon of opacity 0 draws nothing; with a 0.4 icon beside it the drawn one is dimmer.
    const Pixels none = draw({{0, 160, 240, 0.0f, false}, {7, 480, 240, 1.0f, false}});
    EXPECT_EQ(changed(empty, none, d.w, 0, d.w, 0, d.h), 0);
    EXPECT_TRUE(d.world->impl->icon_items.empty());
    const Pixels full = draw({{0, 160, 240, 1.0f, false}});
    const Pixels faint = draw({{0, 160, 240, 0.4f, false}, {1, 480, 240, 0.0f, false}});
    long full_sum = 0, faint_sum = 0;
    for (std::size_t i = 0; i < full.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c) full_sum += full[i + c], faint_sum += faint[i + c];
    EXPECT_GT(faint_sum, 0);
    EXPECT_LT(faint_sum, full_sum * 7 / 10);
    EXPECT_EQ(changed(empty, faint, d.w, half, d.w, 0, d.h), 0);
}

// Inside the drawn car's outline, less two pixels at each side: the pixels drawn dark (the box
// car's wheels; its body is light grey) and all of them.
std::pair<int, int> dark_inside(const Pixels& p, int width, int height) {
    const auto top = [&](int x, int y) {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
        return std::max({int(p[at]), int(p[at + 1]), int(p[at + 2])});
    };
    int x0 = width, x1 = -1, y0 = height, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (top(x, y) > 8) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    int dark = 0, all = 0;
    for (int y = y0 + 2; y <= y1 - 2; ++y)
        for (int x = x0 + 2; x <= x1 - 2; ++x) {
            ++all;
            dark += top(x, y) < 90;
        }
    return {dark, all};
}

// An icon's car is drawn from a rotation, never a mirror: every item's frame keeps its
// handedness, so the body's near side faces the viewer and hides the wheels inside it.
TEST(RaceWorldDrawGpu, IconsDrawTheCarFromARotation) {
    Drawing d;
    ASSERT_NE(d.world, nullptr);
    const auto draw = [&](bool current) {
        const std::vector<RaceWorld::Icon> icons{{0, 320, 240, 1.0f, current}};
        return d.frame([&] { d.world->draw_icons(*d.ui, d.rect, icons); });
    };
    for (int i = 0; i < 2; ++i) draw(false);
    for (const bool current : {false, true}) {
        const Pixels picture = draw(current);
        const auto& items = d.world->impl->icon_items;
        ASSERT_GE(items.size(), 5u) << "the body and four wheels";
        for (const auto& item : items) {
            const auto& m = item.transform.m;
            const float det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) +
                              m[8] * (m[1] * m[6] - m[2] * m[5]);
            EXPECT_GT(det, 0.0f) << current;
        }
        if (!current) continue; // the ordinary icon is a few pixels high in the test's window
        const auto [dark, all] = dark_inside(picture, d.w, d.h);
        EXPECT_GT(all, 400);
        EXPECT_LT(dark, all / 100) << "wheels seen through the body: " << dark << " of " << all;
    }
}

TEST(RaceWorldDrawGpu, TheMirrorShowsTheCarsBehindInsideItsFrame) {
    Drawing d;
    ASSERT_NE(d.world, nullptr);
    std::vector<race::CarState> states(2);
    states[0].position = {-1.2f, 0.0f, 7.0f}; // behind a camera looking along -z
    states[1].position = {1.2f, 0.0f, 7.0f};
    race::ViewPose pose;
    race::set_view(pose, {0.0f, 1.0f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    pose.fov = 1.2f;
    const SDL_FRect mirror{d.rect.w * 0.1f, d.rect.h * 0.1f, d.rect.w * 0.8f, d.rect.h * 0.5f};
    const auto draw = [&](int skip, int slot) {
        return d.frame([&] { d.world->render_mirror(*d.ui, mirror, states, pose, skip, slot, 1.0f, 58.0f); });
    };
    for (int i = 0; i < 2; ++i) draw(-1, -1);
    d.world->cars_hidden = true;
    const Pixels bare = draw(-1, -1);
    d.world->cars_hidden = false;
    const Pixels both = draw(-1, -1);
    const Pixels skip0 = draw(0, 0);
    const Pixels skip1 = draw(1, 1);
    EXPECT_NE(d.world->impl->mirror_views[0], nullptr);
    EXPECT_NE(d.world->impl->mirror_views[1], nullptr);
    const float sx = static_cast<float>(d.w) / d.rect.w, sy = static_cast<float>(d.h) / d.rect.h;
    // As in a real mirror the car behind on the left shows on the mirror's left.
    const int x0 = static_cast<int>(mirror.x * sx) + 2, x1 = static_cast<int>((mirror.x + mirror.w) * sx) - 2;
    const int y0 = static_cast<int>(mirror.y * sy) + 2, y1 = static_cast<int>((mirror.y + mirror.h) * sy) - 2;
    const int mid = (x0 + x1) / 2, many = (x1 - x0) * (y1 - y0) / 200;
    EXPECT_GT(changed(bare, both, d.w, x0, mid, y0, y1), many);
    EXPECT_GT(changed(bare, both, d.w, mid, x1, y0, y1), many);
    // A skipped car is left out: its side looks as without cars.
    EXPECT_LT(changed(bare, skip0, d.w, x0, mid - 4, y0, y1), many);
    EXPECT_GT(changed(bare, skip0, d.w, mid + 4, x1, y0, y1), many);
    EXPECT_LT(changed(bare, skip1, d.w, mid + 4, x1, y0, y1), many);
    // Outside the frame nothing is drawn.
    EXPECT_EQ(changed(bare, both, d.w, 0, d.w, 0, y0 - 3), 0);
    // A zero-height rectangle draws nothing and builds no items.
    d.world->impl->mirror_items.clear();
    const Pixels flat = d.frame([&] {
        d.world->render_mirror(*d.ui, {mirror.x, mirror.y, mirror.w, 0}, states, pose, -1, -1, 1.3f, 58.0f);
    });
    EXPECT_TRUE(d.world->impl->mirror_items.empty());
    const Pixels black = d.frame([] {});
    EXPECT_EQ(changed(black, flat, d.w, 0, d.w, 0, d.h), 0);
}

} // namespace
} // namespace kelv
