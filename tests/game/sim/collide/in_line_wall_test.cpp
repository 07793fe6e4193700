// Straight walls laid as several segments in one line. A car of real width pressed against one
// and sliding along it is held at every joint, in both forms. An outline of zero width (all
// four front corners in one place, as the driving fixture's stock car has) is not: once its
// corners end just past a joint, the push-out puts its one long edge through the joint and
// then finds no crossing of the next segment, so nothing marks a corner and the outline stays
// beyond the wall.

#include "tests/game/sim/collide/step_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using namespace step_test;

// The straight x = 47.5 from y = 0 to y = 68.9 in six segments of 11.486 m (the walled
// stadium's outer wall along its first straight: 48 points a lap of 300 + 80 pi, the same
// floats), closed round by x = 40; the open side, inside the loop, is x below 47.5.
std::vector<WallPt> in_line_walls() {
    const double lap = 2.0 * 150 + 2.0 * 3.14159265358979323846 * 40;
    std::vector<std::array<double, 2>> ps;
    for (int k = 0; k <= 6; ++k) ps.push_back({47.5, static_cast<double>(static_cast<float>(lap * k / 48))});
    ps.push_back({40.0, ps.back()[1]});
    ps.push_back({40.0, 0.0});
    return loop(ps);
}
constexpr double kWallX = 47.5;

struct Outline {
    double front, rear, width;
};

TEST(InLineWall, ACarSlidingAlongItIsHeldAtEveryJoint) {
    // Its own drive keeps pushing it into the wall at 0.5 m/s and along it at 3 m/s, its nose
    // turned 0.65 rad towards the wall, from before the joint at y = 23 past those at 34.5,
    // 45.9 and 57.4.
    for (const Outline o : {Outline{2.2, 2.1, 1.8}, Outline{0.82125, 1.07875, 1.8}}) {
        Scene s(in_line_walls());
        Car car;
        car.x = f(44.5);
        car.y = f(20.0);
        car.heading = f(-0.65);
        s.add(car, f(o.front), f(o.rear), f(o.width));
        const double travel = 0.5 / 60 + 1e-3;
        double beyond = -1;
        for (int step = 0; step < 900; ++step) {
            for (Car* c : {&s.cars_full[0], &s.cars_core[0]}) {
                c->vx = f(0.5);
                c->vy = f(3.0);
                c->yaw = F{};
                c->heading = f(-0.65);
            }
            s.step();
            for (const auto& p : s.fb[0].points) beyond = std::max(beyond, d(p.to_x) - kWallX);
            for (const auto& p : s.cb[0].points) beyond = std::max(beyond, d(p.to_x) - kWallX);
        }
        // It met the wall, was answered by it over 600 times (a step answers at most two
        // hits), slid past the last joint and never went further beyond the wall line than
        // one step's travel into it.
        EXPECT_GT(s.hits.size(), 600u) << o.front;
        EXPECT_GT(s.responses.size(), 600u) << o.front;
        EXPECT_GT(d(s.cars_full[0].y), 60.0) << o.front;
        EXPECT_GT(d(s.cars_core[0].y), 60.0) << o.front;
        EXPECT_LT(beyond, travel) << "the outline of " << o.front << " went beyond the wall by " << beyond;
    }
}

// The end pose of the driving fixture's stock car (0.82125 front, 1.07875 rear, no width)
// sliding along the stadium wall at the step its front corners end 0.057 past the wall and
// just past the joint at y = 34.458: the push-out's corner push on the first segment's end
// brings the long edge through the joint, and on the next segment the joint then lies a
// rounding unit on the edge's far side, so neither of its tries passes.
template <class Body, class Push>
void zero_width_past_a_joint(Body& b, Push push) {
    b.to_x = F(0x423B1440u);
    b.to_y = F(0x4208E67Au);
    b.to_heading = F(0xBFA429ACu);
    for (auto& p : b.points) p.flags = 0;
    push(b);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(b.points[k].flags, 0u) << "corner " << k << " is held";
    for (int k = 0; k < 4; ++k) {
        EXPECT_GT(d(b.points[k].to_x), kWallX + 0.05) << k;
        EXPECT_GT(d(b.points[k].to_y), 34.458) << k;
    }
    EXPECT_NEAR(d(b.to_x), d(F(0x423B1440u)), 0.01) << "only the corner push's hair of a move";
}

TEST(InLineWall, AZeroWidthOutlinePastAJointIsLeftBeyondTheWall) {
    const std::vector<WallPt> walls = in_line_walls();
    {
        const full::Walls w(runway_of(walls), nullptr);
        full::Body b;
        full::build(b, 0, F(0x3F523D72u), F(0x3F8A1479u), F{}, f(1200), f(1500));
        b.road_seg = 0;
        zero_width_past_a_joint(b, [&](full::Body& x) {
            full::end_points(x);
            ASSERT_EQ(x.points[0].to_x.bits, 0x423E3A82u) << "the fixture car's front corner";
            ASSERT_EQ(x.points[0].to_y.bits, 0x4209D58Fu);
            full::push_out(x, w);
        });
    }
    {
        TableCourse course(walls);
        core::Body b;
        b.behaviour = torv::sim::own_behaviour(Program::ombrel_third_asia);
        core::build(b, F(0x3F523D72u), F(0x3F8A1479u), F{}, f(1200), f(1500), 0);
        b.road_seg = 0;
        b.course = &course;
        zero_width_past_a_joint(b, [](core::Body& x) {
            core::fn::end_points(x);
            ASSERT_EQ(x.points[0].to_x.bits, 0x423E3A82u);
            ASSERT_EQ(x.points[0].to_y.bits, 0x4209D58Fu);
            core::fn::push_out(x);
        });
    }
}

} // namespace
