// A HUD fed frame by frame from a car that drives a circular course: it speeds up from rest at
// 4 m/s² to 40 m/s and holds it; after each lap of 200 m the lap counter moves on. The speed
// digits, the lap counter and the car's dot on the map must change as the car goes.

#include "tests/engine/third_game_menus/hud_draw_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelv::test {
namespace {

using torv::race::begin_hud_canvas;
using torv::race::hud_canvas;
using torv::race::HudData;

struct Car {
    double distance = 0; // m along the course
    double speed = 0;    // m/s
    void step(double dt) {
        speed = std::min(speed + 4.0 * dt, 40.0);
        distance += speed * dt;
    }
    int lap() const { return static_cast<int>(distance / 200.0) + 1; }
    // On a circle of 200 m round, centred on the course origin.
    SDL_FPoint place() const {
        const double r = 200.0 / (2 * 3.141592653589793);
        const double a = distance / r;
        return {static_cast<float>(r * std::cos(a)), static_cast<float>(r * std::sin(a))};
    }
};

class HudDrive : public HudDraw {
protected:
    std::vector<std::uint8_t> region(int x0, int y0, int x1, int y1) {
        std::vector<std::uint8_t> out;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = at(x, y);
                out.insert(out.end(), {static_cast<std::uint8_t>(p.r), static_cast<std::uint8_t>(p.g), static_cast<std::uint8_t>(p.b)});
            }
        return out;
    }
    // Centre of the map dot's pixels (magenta), or (-1, -1).
    SDL_FPoint dot() {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = 0; y < surface->h; ++y)
            for (int x = 0; x < 400; ++x)
                if (at(x, y) == Pixel{255, 0, 255, 255}) sx += x, sy += y, ++n;
        return n ? SDL_FPoint{static_cast<float>(sx / n), static_cast<float>(sy / n)} : SDL_FPoint{-1, -1};
    }
};

TEST_F(HudDrive, SpeedLapsAndMapPlaceFollowTheCar) {
    canvas(1280, 720);
    load(false, {{"1pcar_dot", 2, 2, 0xFF00FF}});
    VxcmSection map;
    map.scale = 0.5f; // the 32-metre circle fills half the 64-pixel picture
    map.set = outline_set(6, 6, [](std::uint32_t, std::uint32_t) { return 0u; });
    hud->set_course_map(renderer, vxcm_section(map), nullptr);
    ASSERT_NE(hud->course_map(), nullptr);

    Car car;
    std::vector<std::uint8_t> speed_before, lap_before;
    SDL_FPoint dot_before{-1, -1};
    int speed_changes = 0, lap_changes = 0, dot_moves = 0, frames = 0;
    for (int frame = 0; frame < 60 * 16; frame += 30) {
        while (frames < frame) {
            car.step(1.0 / 60.0);
            ++frames;
        }
        HudData d;
        d.show = 0x01 | 0x04 | 0x08;
        d.safe_rect = hud->screen();
        d.racing = 1;
        d.speed = static_cast<float>(car.speed * 3.6);
        d.rpm = 1000 + static_cast<float>(car.speed) * 150;
        d.rev_limit = 7400;
        d.gear = 1 + static_cast<int>(car.speed / 10);
        d.lap = car.lap();
        d.total_laps = 3;
        d.lap_time = std::fmod(frames / 60.0, 10.0);
        d.last_lap = -1;
        d.best_lap = -1;
        d.countdown = -1;
        d.finish_time = -1;
        d.player_pos = car.place();
        wipe();
        hud->draw(renderer, d, nullptr);
        begin_hud_canvas(hud->screen(), nullptr, false);
        const float m = hud_canvas().margin();
        // Compact cluster's digital speed ends at design x 580 (right anchor), y 385.
        const SDL_FPoint speed_at = hud_canvas().map(580 + m, 385);
        const auto speed = region(static_cast<int>(speed_at.x) - 24, static_cast<int>(speed_at.y),
                                  static_cast<int>(speed_at.x), static_cast<int>(speed_at.y) + 8);
        // Race lap counter right edge at (615 + m, 48).
        const SDL_FPoint lap_at = hud_canvas().map(615 + m, 48);
        const auto lap = region(static_cast<int>(lap_at.x) - 24, static_cast<int>(lap_at.y),
                                static_cast<int>(lap_at.x), static_cast<int>(lap_at.y) + 8);
        const SDL_FPoint place = dot();
        ASSERT_GE(place.x, 0) << "the car's dot is on the map";
        if (!speed_before.empty()) {
            speed_changes += speed != speed_before;
            lap_changes += lap != lap_before;
            dot_moves += std::hypot(place.x - dot_before.x, place.y - dot_before.y) > 1.0f;
        }
        speed_before = speed;
        lap_before = lap;
        dot_before = place;
    }
    EXPECT_GT(car.distance, 400) << "the car drove past two laps";
    EXPECT_GE(speed_changes, 5) << "the digits follow the speed while it rises";
    EXPECT_EQ(lap_changes, 2) << "1/3, 2/3, 3/3";
    EXPECT_GE(dot_moves, 15);
}

} // namespace
} // namespace kelv::test
