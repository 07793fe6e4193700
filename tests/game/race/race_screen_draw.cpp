// The race screen's drawing on SDL's software renderer over a disc built in code: the picker
// before a race, the driving readout's strip, the plain pause screen, and the frame-time
// lists with KELV_HITCH's log line.

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/race_session.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>
#include <optional>
#include <string>

namespace kelv {
namespace {

struct Canvas {
    SDL_Surface* surface = SDL_CreateSurface(640, 360, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    torv::Ui ui{renderer};
    ~Canvas() {
        SDL_DestroyRenderer(renderer);
        SDL_DestroySurface(surface);
    }
    void clear() {
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
    }
    // Pixels in the band of rows whose red and green and blue all exceed `level`.
    int bright(int y0, int y1, int level) {
        SDL_RenderPresent(renderer);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < surface->w; ++x) {
                const auto* p = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4;
                n += p[0] > level && p[1] > level && p[2] > level ? 1 : 0;
            }
        return n;
    }
};

std::unique_ptr<Race> rail_race(App& app) {
    Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.countdown = 1;
    setup.laps = 1;
    return std::make_unique<Race>(app, setup, app.db()->cars());
}

TEST(RaceScreenDraw, PickerReadoutPauseAndTheFrameTimes) {
    test::RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    const test::DbBytes courses = test::label_list({{"c1", 1}}, 2);
    spec.extra.push_back({"specdb/DB/COURSE.idi", std::string(courses.begin(), courses.end())});
    test::DiscApp d(spec);
    const test::ScopedEnv race_env("KELV_RACE", std::nullopt);
    const test::ScopedEnv hitch("KELV_HITCH", std::string("0.0000001"));
    RaceScreen screen(d.app, nullptr);
    ASSERT_EQ(screen.race(), nullptr);
    Canvas c;
    ASSERT_NE(c.renderer, nullptr);
    // The picker: its rows in the list area; nothing is timed without a race.
    c.clear();
    screen.render(d.app, c.ui);
    EXPECT_GT(c.bright(36, 62, 100), 0);
    EXPECT_TRUE(screen.frame_ms.empty());

    screen.take_race(rail_race(d.app));
    Race& race = const_cast<Race&>(*screen.race());
    race.begin_run(false, false);
    race.step({}, false);
    test::LogCapture log;
    // Without a ready HUD the readout's strip and light text at y 347.
    c.clear();
    screen.render(d.app, c.ui);
    EXPECT_GT(c.bright(347, 355, 200), 10);
    EXPECT_EQ(c.bright(300, 340, 200), 0);
    // The first race frame is not timed; the next is, and logged as slower than the threshold.
    EXPECT_TRUE(screen.frame_ms.empty());
    screen.render(d.app, c.ui);
    ASSERT_EQ(screen.frame_ms.size(), 1u);
    ASSERT_EQ(screen.work_ms.size(), 1u);
    EXPECT_GE(screen.frame_ms[0], 0.0);
    EXPECT_EQ(log.count_containing("Drive: frame 1 took "), 1);
    // A frame after one that was not timed (photo pause, menus) is not timed either.
    screen.last_frame_ns = 0;
    screen.render(d.app, c.ui);
    EXPECT_EQ(screen.frame_ms.size(), 1u);
    // The plain pause: "PAUSED" at y 170 and its prompt at y 186, no time taken.
    screen.open_pause(d.app);
    ASSERT_TRUE(screen.paused());
    c.clear();
    screen.render(d.app, c.ui);
    EXPECT_GT(c.bright(170, 178, 200), 5);
    EXPECT_GT(c.bright(186, 194, 100), 5);
    EXPECT_EQ(c.bright(150, 168, 100), 0);
    EXPECT_EQ(screen.frame_ms.size(), 1u);
}

} // namespace
} // namespace kelv
