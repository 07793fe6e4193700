#pragma once

// A race world of cars "a" and "b" on the plain test course (race_world_disc), 1.6 m either
// side of the eye's line 6 m ahead of it, the eye at (0, 1.2, 0) looking along -z, drawn over
// the whole output on an App with its window and GPU context. Header only (it compiles with the
// caller's include paths); callers compile tests/engine/render/gpu_fixture.cpp.

#include "engine/ui/ui.h"
#include "game/race/sources/world_sources.h"
#include "game/race/visuals/view_pose.h"
#include "game/race/world/race_world.h"
#include "tests/engine/render/gpu_fixture.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::test {

// Cars "a" and "b" (models "m1" and "m2") on the disc.
inline RaceDiscSpec two_cars() {
    RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m2"}};
    return spec;
}

// `world` stays null when the App has no window, renderer or GPU context.
struct TwoCarWorld {
    WindowApp t;
    std::unique_ptr<RaceWorld> world;
    std::unique_ptr<torv::Ui> ui;
    SDL_FRect rect{};
    int w = 0, h = 0;
    std::vector<race::CarState> states = std::vector<race::CarState>(2);
    race::ViewPose pose;

    explicit TwoCarWorld(const RaceDiscSpec& spec = two_cars()) {
        if (!t.up || !t.app.gpu() || !t.app.renderer()) return;
        EXPECT_EQ(t.open(race_world_disc(spec)), "");
        WorldSetup setup = world_setup(2);
        setup.entries[1].car = "b";
        world = std::make_unique<RaceWorld>(kelv::world_sources(t.app), setup);
        ui = std::make_unique<torv::Ui>(t.app.renderer());
        rect = whole_output(t.app.renderer(), w, h);
        states[0].position = {-1.6f, 0.0f, -6.0f};
        states[1].position = {1.6f, 0.0f, -6.0f};
        race::set_view(pose, {0.0f, 1.2f, 0.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
        pose.fov = 1.2f;
    }
    // The frame over black, without car `hidden_car` (-1: none).
    std::vector<std::uint8_t> frame(int hidden_car = -1) {
        return black_frame(t.app.renderer(), w, h, [&] { world->render(*ui, rect, states, pose, 0, hidden_car, -1); });
    }
};

} // namespace kelv::test
