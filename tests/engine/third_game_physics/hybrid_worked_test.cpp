// A handful of the hybrid drive's values held against hybrid_worked.py, which computes them
// in IEEE single precision with Python's struct on inputs that keep every step exact.

#include "engine/third_game_physics/hybrid_front_motors.h"
#include "engine/third_game_physics/hybrid_rear_axle.h"
#include "engine/third_game_physics/hybrid_store.h"

#include "tests/engine/third_game_physics/script_values.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_int;

std::map<std::string, std::uint32_t> worked_values() {
    return kelv::test::script_values("hybrid_worked.py");
}

// Capacity 20000, levels 2000 and 18000, flow scale 1/32, rear power half the engine's power at
// 256 torque and 4096 rpm, rear drive torque 64, demand gears 1 to 4; front and rear power 80,
// front share 0.5.
Hybrid worked_settings(F rear_power) {
    Hybrid h;
    h.present = 1;
    h.h0 = from_int(80);
    h.h1 = rear_power;
    h.tens = {from_int(200), from_int(64), from_int(150), from_int(180)};
    h.h6_tenth = from_int(8);
    h.power = from_int(20000);
    h.power_shares = {from_int(2000), from_int(18000)};
    h.raw = {1, 4, 0};
    h.h20_percent = 0x3F000000u;
    h.r_per_t = 0x3D000000u;
    return h;
}

Car worked_car(F energy) {
    Car c{};
    c.emulation = torv::sim::own_behaviour(torv::sim::Program::ombrel_first);
    c.p.d.layout = 7;
    c.p.wheelbase = from_int(3);
    c.torque_wot = from_int(200);
    c.torque_friction = from_int(56);
    c.rpm = 4096;
    c.gear = 3;
    c.dt = 0x3C800000u; // 1/64
    set_hybrid_store(c, energy);
    return c;
}

TEST(HybridWorked, ValuesEqualSinglePrecisionSteps) {
    if (!kelv::test::require_program("python3")) return;
    const auto expected = worked_values();
    ASSERT_EQ(expected.size(), 8u);

    const F power = torv::ee::mul(torv::ee::mul(from_int(256), from_int(4096)), F{0x38DBC304u});
    const Hybrid h = worked_settings(torv::ee::mul(power, F{0x3F000000u}));

    Car c = worked_car(from_int(5000));
    EXPECT_EQ(hybrid_level(c, h).bits, expected.at("level"));

    c = worked_car(from_int(19000));
    EXPECT_EQ(hybrid_charge(c, h, from_int(1000)).bits, expected.at("charge_taken"));
    EXPECT_EQ(hybrid_store(c).bits, expected.at("charge_store"));
    EXPECT_EQ(hybrid_flow(c), 31);

    c = worked_car(from_int(300));
    EXPECT_EQ(hybrid_draw(c, h, from_int(500)).bits, expected.at("draw_delivered"));
    EXPECT_EQ(hybrid_store(c).bits, 0u);

    c = worked_car(from_int(10000));
    c.throttle = 0x3F400000u; // 0.75
    EXPECT_EQ(hybrid_demand(c, h).bits, expected.at("demand_half_level"));
    c = worked_car(from_int(18000));
    c.throttle = 0x3F600000u; // 0.875
    EXPECT_EQ(hybrid_demand(c, h).bits, expected.at("demand_full_level"));
    EXPECT_EQ(hybrid_rear_torque(c, h).bits, expected.at("rear_torque"));

    const Hybrid front = worked_settings(from_int(80));
    c = worked_car(from_int(10000));
    c.torque_wot = F{}; // an engine with no output: (0 + 0) x pedal - 0
    c.torque_friction = F{};
    c.brake_pedal = 0x3F000000u;
    for (int i = 0; i < 2; ++i) c.t[i].torque = from_int(10);
    hybrid_front_motors(c, front);
    EXPECT_EQ(c.t[0].torque.bits, expected.at("front_torque"));
    EXPECT_EQ(c.t[1].torque.bits, expected.at("front_torque"));
}

} // namespace
