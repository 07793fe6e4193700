// The clutch requests of a car a person drives: by pedal style and drivetrain kind as tables
// on a car literal, the pad clutch against a plain form on random cars, and the one-speed
// car's clutch and creep.

#include "game/sim/rules/driver_input.h"

#include "engine/sim/exact/car.h"
#include "game/sim/rules/pad_frame.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

namespace rules = kelv::sim::rules;
using torv::ee::F;
using Car = torv::sim::exact::Car;

F fl(float v) { return torv::ee::from_host(v); }

// One row of the table: the car and pad state going in, then the four values expected afterwards.
// The car's reverse_req starts at 1 in each case, so a want_reverse of 1 means it was left alone
// and 0 that it was cleared.
struct ClutchCase {
    const char* name;
    std::uint8_t style, kind, axle, clutch, driver_kind, race_hold;
    std::uint16_t hold;
    float brake, handbrake, speed;
    std::int16_t rpm;
    std::int8_t shift;
    std::uint16_t reverse;
    float want_clutch, want_brake;
    std::int8_t want_reverse, want_shift;
};

TEST(PadClutch, ByStyleAndKind) {
    // The holds come before the style: race_hold with style 3 leaves the brake at 0.4. Otherwise
    // style 3 turns a brake of 0.25 into a clutch of 1 - 0.25 = 0.75, empties the brake and drops
    // both requests. At a brake of 1.0 the clutch is fully open and the requests survive.
    const ClutchCase cases[] = {
        {"held", 0, 0, 0, 0, 0, 0, 5, 0.0f, 0.0f, 10.0f, 3000, 1, 0, 0.0f, 0.0f, 1, 1},
        {"race_hold", 3, 0, 0, 0, 0, 1, 0, 0.4f, 0.0f, 10.0f, 3000, 1, 0, 0.0f, 0.4f, 1, 1},
        {"driver_kind_8", 0, 0, 0, 0, 8, 0, 0, 0.0f, 0.0f, 10.0f, 3000, 1, 0, 0.0f, 0.0f, 1, 1},
        {"style_3_brake_is_clutch", 3, 0, 0, 0, 0, 0, 0, 0.25f, 0.0f, 10.0f, 3000, 1, 1, 0.75f, 0.0f, 0, 0},
        {"style_3_pedal_down_shifts", 3, 0, 0, 0, 0, 0, 0, 1.0f, 0.0f, 10.0f, 3000, 1, 1, 0.0f, 0.0f, 1, 1},
        {"style_6_shift_opens", 6, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 10.0f, 3000, 1, 0, 0.0f, 0.0f, 1, 1},
        {"style_6_reverse_opens", 6, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 10.0f, 3000, 0, 1, 0.0f, 0.0f, 1, 0},
        {"style_6_plain_closes", 6, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 10.0f, 3000, 0, 0, 1.0f, 0.0f, 1, 0},
        {"front_drive_handbrake_opens", 0, 0, 1, 0, 0, 0, 0, 0.0f, 0.9f, 10.0f, 3000, 0, 0, 0.0f, 0.0f, 1, 0},
        {"kind_1_handbrake_still_opens", 0, 1, 0, 0, 0, 0, 0, 0.0f, 0.9f, 0.1f, 3000, 0, 0, 0.0f, 0.0f, 1, 0},
        {"kind_1_handbrake_moving_closes", 0, 1, 0, 0, 0, 0, 0, 0.0f, 0.9f, 5.0f, 3000, 0, 0, 1.0f, 0.0f, 1, 0},
        {"kind_0_handbrake_still_closes", 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.9f, 0.1f, 3000, 0, 0, 1.0f, 0.0f, 1, 0},
        {"clutch_in_below_idle_opens", 0, 0, 0, 1, 0, 0, 0, 0.0f, 0.0f, 10.0f, 799, 0, 0, 0.0f, 0.0f, 1, 0},
        {"clutch_in_at_idle_closes", 0, 0, 0, 1, 0, 0, 0, 0.0f, 0.0f, 10.0f, 800, 0, 0, 1.0f, 0.0f, 1, 0},
        {"brake_quarter_opens", 0, 0, 0, 0, 0, 0, 0, 0.25f, 0.0f, 10.0f, 3000, 0, 0, 0.0f, 0.25f, 1, 0},
        {"brake_below_quarter_closes", 0, 0, 0, 0, 0, 0, 0, 0.24f, 0.0f, 10.0f, 3000, 0, 0, 1.0f, 0.24f, 1, 0},
    };
    for (const ClutchCase& c : cases) {
        auto car = std::make_unique<Car>();
        car->p.d.kind = c.kind;
        car->p.d.driven_axle = c.axle;
        car->p.e.idle = 800;
        car->clutch = c.clutch;
        car->driver_kind = c.driver_kind;
        car->race_hold = c.race_hold;
        car->hold = c.hold;
        car->brake_pedal = fl(c.brake);
        car->handbrake = fl(c.handbrake);
        car->speed = fl(c.speed);
        car->rpm = c.rpm;
        car->reverse_req = 1;
        car->shift_req = c.shift;
        // Starts at 0.5, a value that no row expects, so a path that forgets to write clutch_req
        // fails.
        car->clutch_req = fl(0.5f);
        rules::PadFrame frame{};
        frame.shift = c.shift;
        frame.reverse = c.reverse;
        rules::pad_clutch(*car, frame, c.style);
        EXPECT_EQ(car->clutch_req.bits, fl(c.want_clutch).bits) << c.name;
        EXPECT_EQ(car->brake_pedal.bits, fl(c.want_brake).bits) << c.name;
        EXPECT_EQ(car->reverse_req, c.want_reverse) << c.name;
        EXPECT_EQ(car->shift_req, c.want_shift) << c.name;
    }
}

// Plain form, one console operation a line.
void plain_clutch(Car& car, const rules::PadFrame& frame, std::uint8_t style) {
    using torv::ee::compare;
    if (car.race_hold != 0 || car.hold != 0 || car.driver_kind == 8) {
        car.clutch_req = F{};
        return;
    }
    if (style == 6) {
        if (frame.shift != 0 || frame.reverse != 0) {
            car.clutch_req = F{};
            return;
        }
    } else if (style == 3) {
        // The pedal is read before it is emptied, since the clutch request is made from it.
        const F a = car.brake_pedal;
        car.brake_pedal = F{};
        const F na = F{a.bits ^ 0x80000000u};
        car.clutch_req = torv::ee::add(F{0x3F800000u}, na);
        // Exactly zero is the one result that keeps the requests. A pedal of 1.5 gives -0.5, which
        // is not clamped and still clears them.
        if (!torv::ee::is_zero(car.clutch_req)) {
            car.reverse_req = 0;
            car.shift_req = 0;
        }
        return;
    }
    const bool hb = compare(car.handbrake, F{0x3F4CCCCCu}) > 0;
    if (car.p.d.driven_axle == 1 && hb) {
        car.clutch_req = F{};
        return;
    }
    bool open_still = false;
    if ((car.p.d.kind == 1 || car.p.d.kind == 2) && hb) {
        const F s2 = torv::ee::mul(car.speed, car.speed);
        const F l2 = torv::ee::mul(car.lat_speed, car.lat_speed);
        const F sum = torv::ee::add(s2, l2);
        const F v = torv::ee::sqrt(sum);
        // The limit is about 0.2778 on the combined forward and sideways speed. A speed equal to
        // it still counts as standing, as the test is for not being above it.
        open_still = !(compare(v, F{0x3E8E38E2u}) > 0);
    }
    // A standing car with the handbrake on comes first. After that the clutch state picks the
    // rule: a closed clutch opens only below idle, whatever the brake does, and an open one stays
    // open from a brake of 0.25 upwards. A negative rpm counts as below idle.
    if (open_still) car.clutch_req = F{};
    else if (car.clutch != 0) car.clutch_req = car.rpm < car.p.e.idle ? F{} : F{0x3F800000u};
    else car.clutch_req = compare(car.brake_pedal, F{0x3E800000u}) >= 0 ? F{} : F{0x3F800000u};
}

TEST(PadClutch, AgreesWithItsPlainFormOnRandomCars) {
    kelv::test::EeRandom rnd(22210);
    auto ours = std::make_unique<Car>();
    auto plain = std::make_unique<Car>();
    for (int n = 0; n < 100000; ++n) {
        *ours = Car{};
        ours->p.d.kind = static_cast<std::uint8_t>(rnd.u(5));
        ours->p.d.driven_axle = static_cast<std::uint8_t>(rnd.u(3));
        ours->p.e.idle = static_cast<std::uint16_t>(rnd.u(2000));
        ours->clutch = static_cast<std::uint8_t>(rnd.u(2));
        // This hold and its two neighbours are set only on a draw of 0, which leaves the other
        // rounds to reach the style and handbrake branches.
        ours->driver_kind = static_cast<std::uint8_t>(rnd.u(10) == 0 ? 8 : 0);
        ours->race_hold = static_cast<std::uint8_t>(rnd.u(10) == 0);
        ours->hold = static_cast<std::uint16_t>(rnd.u(10) == 0);
        // The range runs past both ends of the pedal, so style 3 also meets clutch requests above
        // 1 and below 0.
        ours->brake_pedal = rnd.f(-0.5f, 1.5f);
        ours->handbrake = rnd.f(0.0f, 1.0f);
        ours->speed = rnd.f(-3.0f, 3.0f);
        ours->lat_speed = rnd.f(-1.0f, 1.0f);
        ours->rpm = static_cast<std::int16_t>(rnd.u(65536));
        ours->reverse_req = 1;
        ours->shift_req = -1;
        rules::PadFrame frame{};
        frame.shift = static_cast<std::int8_t>(rnd.u(3)) - 1;
        frame.reverse = static_cast<std::uint16_t>(rnd.u(2));
        const auto style = static_cast<std::uint8_t>(rnd.u(8));
        *plain = *ours;
        // The copy for the plain form is taken before this call, because pad_clutch changes the
        // car it is given.
        rules::pad_clutch(*ours, frame, style);
        plain_clutch(*plain, frame, style);
        ASSERT_EQ(ours->clutch_req.bits, plain->clutch_req.bits) << n;
        ASSERT_EQ(ours->brake_pedal.bits, plain->brake_pedal.bits) << n;
        ASSERT_EQ(ours->reverse_req, plain->reverse_req) << n;
        ASSERT_EQ(ours->shift_req, plain->shift_req) << n;
    }
}

// The brake threshold depends on the clutch state. An open clutch stays open from 0x3DCCCCCC
// upwards, just under 0.1, while a closed one still closes at that value and opens one unit
// higher. A closed clutch also needs the car nearly still: at -2.0 it stays closed even with a
// brake of 0.125.
TEST(OneSpeedClutch, OpensWhileBraking) {
    struct Case {
        const char* name;
        std::uint8_t clutch;
        std::uint16_t hold;
        F brake;
        float speed;
        float want;
    } cases[] = {
        {"held", 0, 3, F{}, 0.0f, 0.0f},
        {"released_closes", 0, 0, F{}, 0.0f, 1.0f},
        {"at_0_1_less_a_bit_closes", 0, 0, F{0x3DCCCCCBu}, 0.0f, 1.0f},
        {"at_0_1_opens", 0, 0, F{0x3DCCCCCCu}, 0.0f, 0.0f},
        {"in_braking_still_opens", 1, 0, F{0x3DCCCCCDu}, -0.1f, 0.0f},
        {"in_at_0_1_closes", 1, 0, F{0x3DCCCCCCu}, 0.0f, 1.0f},
        {"in_braking_moving_closes", 1, 0, F{0x3E000000u}, -2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Car car{};
        car.clutch = c.clutch;
        car.hold = c.hold;
        car.brake_pedal = c.brake;
        car.speed = fl(c.speed);
        car.clutch_req = fl(0.5f);
        rules::one_speed_clutch(car);
        EXPECT_EQ(car.clutch_req.bits, fl(c.want).bits) << c.name;
    }
}

// The creep share is 0.3 x (1 - speed x 3.6 / 15), so half the creep speed gives 0.15. The pedal
// fills the rest of the travel: at standstill a half pedal becomes 0.3 + 0.7 x 0.5 = 0.65. Rolling
// back in gear 1 adds no creep, and asks for reverse unless accel is pressed.
TEST(OneSpeedCreep, AtLeastThreeTenthsFadingOutAtFifteen) {
    struct Case {
        const char* name;
        float clutch, speed, throttle;
        std::uint8_t gear;
        std::uint16_t accel;
        float want;
        std::int8_t want_reverse;
    } cases[] = {
        {"standstill", 1.0f, 0.0f, 0.0f, 1, 0, 0.3f, 0},
        {"standstill_pedal_half", 1.0f, 0.0f, 0.5f, 1, 0, 0.65f, 0},
        {"half_of_creep_speed", 1.0f, 15.0f / 7.2f, 0.0f, 1, 0, 0.15f, 0},
        {"at_creep_speed", 1.0f, 15.0f / 3.6f, 0.0f, 1, 0, 0.0f, 0},
        {"above_creep_speed", 1.0f, 10.0f, 0.2f, 1, 0, 0.2f, 0},
        {"clutch_open", 0.0f, 0.0f, 0.0f, 1, 0, 0.0f, 0},
        {"rolling_back_asks_reverse", 1.0f, -2.0f, 0.1f, 1, 0, 0.1f, 1},
        {"rolling_back_with_pedal", 1.0f, -2.0f, 0.1f, 1, 1, 0.1f, 0},
        {"reverse_gear_backward_creeps", 1.0f, -1.0f, 0.0f, 0, 1, 0.3f * (1.0f - 3.6f / 15.0f), 0},
    };
    for (const Case& c : cases) {
        Car car{};
        car.clutch_req = fl(c.clutch);
        car.speed = fl(c.speed);
        car.throttle_pedal = fl(c.throttle);
        car.gear = c.gear;
        rules::PadFrame frame{};
        frame.accel = c.accel;
        rules::one_speed_creep(car, frame);
        // The wanted values are worked out in host floats, whose rounding can differ from the ee
        // operations, hence a small tolerance in place of a comparison of bits.
        EXPECT_NEAR(torv::ee::to_host(car.throttle_pedal), c.want, 2e-6f) << c.name;
        EXPECT_EQ(car.reverse_req, c.want_reverse) << c.name;
    }
}

} // namespace
