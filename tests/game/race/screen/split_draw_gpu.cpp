// The split screen's own drawing on Mesa's software Vulkan under Xvfb, read back as pixels and
// from the UI's draw log: the views' black divider, the plain pause over the race (the area
// dimmed, "PAUSED" at y 170 and the keys line at y 186 in their colours), and the error text of
// a screen without a race on a black area.

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/screen/split_race.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/game_disc.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/split_ring_race.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

test::RaceDiscSpec ring_spec() { return test::two_car_ring(); }

// The sum of a frame's colour channels on the App's renderer, and what the UI drew.
struct Frame {
    long sum = 0;
    std::vector<torv::UiDraw> drawn;
    const torv::UiDraw* find(torv::UiDraw::Kind kind, const std::string& text, torv::Color color) const {
        for (const torv::UiDraw& d : drawn)
            if (d.kind == kind && d.text == text && d.color == color) return &d;
        return nullptr;
    }
};

Frame frame_of(App& app, SplitScreen& screen) {
    Frame f;
    SDL_Renderer* renderer = app.renderer();
    torv::Ui& ui = *app.ui();
    int w = 0, h = 0;
    SDL_GetCurrentRenderOutputSize(renderer, &w, &h);
    ui.draw_log = &f.drawn;
    const std::vector<std::uint8_t> rgba = test::black_frame(renderer, w, h, [&] { screen.render(app, ui); });
    ui.draw_log = nullptr;
    for (std::size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3) f.sum += rgba[i];
    return f;
}

using Kind = torv::UiDraw::Kind;

TEST(SplitDrawGpu, ThePlainPauseDimsTheRaceAndNamesItsKeys) {
    test::WindowApp window;
    ASSERT_TRUE(window.up);
    ASSERT_EQ(window.open(test::full_disc(test::race_disc_files(ring_spec()))), "");
    App& app = window.app;
    ASSERT_NE(app.gpu(), nullptr);
    ASSERT_NE(app.ui(), nullptr);
    test::ScopedEnv race_env("KELV_RACE", std::string("players=2,course=c1,car=car_a,car2=car_b,ai=1,view=1,view2=1,wide=0"));
    SplitScreen screen(app, nullptr);
    ASSERT_NE(screen.race(), nullptr) << screen.error();
    screen.given_menu = torv::MenuInput{};
    for (int i = 0; i < 30; ++i) screen.update(app, 1.0 / 60);
    const Frame racing = frame_of(app, screen);
    ASSERT_GT(racing.sum, 0) << "the race is drawn";
    // The wide switch off stacks the views: the divider lies across the middle.
    const torv::UiDraw* divider = racing.find(Kind::Fill, "", 0xff000000u);
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->w, app.ui()->width);
    EXPECT_FLOAT_EQ(divider->h, app.ui()->height * 2 / 448);
    EXPECT_FLOAT_EQ(divider->y + divider->h / 2, app.ui()->height / 2);
    EXPECT_EQ(racing.find(Kind::Text, "PAUSED", 0xffebe6e6u), nullptr);
    screen.open_pause(app);
    ASSERT_EQ(screen.pause_player(), nullptr) << "the disc has no pause movie";
    const Frame paused = frame_of(app, screen);
    EXPECT_LT(paused.sum, racing.sum * 7 / 10) << "the area is dimmed";
    const torv::UiDraw* dim = paused.find(Kind::Fill, "", 0x78000000u);
    ASSERT_NE(dim, nullptr);
    EXPECT_EQ(dim->w, app.ui()->width);
    EXPECT_EQ(dim->h, app.ui()->height);
    const torv::UiDraw* title = paused.find(Kind::Text, "PAUSED", 0xffebe6e6u);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->y, 170);
    const std::string keys = torv::Ui::expand_prompts("{Start}: go on   {Triangle}: leave the race");
    const torv::UiDraw* line = paused.find(Kind::Text, keys, 0xff968c8cu);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->y, 186);
    // Both texts are centred.
    EXPECT_NEAR(title->x + torv::Ui::text_width("PAUSED", 1) / 2, app.ui()->width / 2, 1);
    EXPECT_NEAR(line->x + torv::Ui::text_width(keys, 1) / 2, app.ui()->width / 2, 1);
}

TEST(SplitDrawGpu, WithoutARaceTheErrorTextStandsOnBlack) {
    test::WindowApp window;
    ASSERT_TRUE(window.up);
    ASSERT_EQ(window.open(test::full_disc(test::race_disc_files(ring_spec()))), "");
    test::ScopedEnv race_env("KELV_RACE", std::string("players=2,course=nowhere,car=car_a,car2=car_b"));
    SplitScreen screen(window.app, nullptr);
    ASSERT_EQ(screen.race(), nullptr);
    const Frame f = frame_of(window.app, screen);
    ASSERT_GE(f.drawn.size(), 2u);
    EXPECT_EQ(f.drawn[0].kind, Kind::Fill);
    EXPECT_EQ(f.drawn[0].color, 0xff000000u);
    EXPECT_EQ(f.drawn[0].w, window.app.ui()->width);
    const torv::UiDraw* text = f.find(Kind::Text, "There is no course file crs/nowhere.", 0xff505af0u);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->y, 180);
    EXPECT_GT(f.sum, 0);
}

} // namespace
} // namespace kelv
