/*
 * Converts race state into the records of a photo film and back, and compares the two ends. Most
 * tests build a car or a skeleton with a helper, turn it into parameters or a payload, rebuild it
 * and allow a small rounding error. Fixed numbers next to the round trips pin what a round trip
 * alone cannot show, such as signs, degrees against radians and byte positions, since an error
 * made in both directions would cancel out. Gadget angles have no way back here, so they are
 * compared with a second calculation in console floats.
 */
#include "game/race/photo/film_records.h"

#include "engine/base/ee_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using namespace kelv::photo::film;
using kelv::race::CarState;
using kelv::race::posture::Skeleton;
using Bytes = std::vector<std::uint8_t>;
namespace ee = torv::ee;

void expect_near(const V3& a, const V3& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

TEST(FilmRecords, LevelCarsGiveTheirHeading) {
    // A car with right along +x and forward along -z has all angles 0. The second angle is the
    // heading.
    expect_near(angles_of({1, 0, 0}, {0, 1, 0}, {0, 0, -1}), {0, 0, 0});
    // Facing +x: right is +z.
    expect_near(angles_of({0, 0, 1}, {0, 1, 0}, {1, 0, 0}), {0, -90, 0});
}

TEST(FilmRecords, AxesOfAnglesGiveTheAnglesBack) {
    // The heading of 135 lies beyond 90 degrees, where an arcsine alone would return 45. The other
    // sets mix all three angles, so a wrong order of rotation would show.
    for (V3 angles : {V3{0, 0, 0}, V3{10, -90, 0}, V3{-20, 135, 15}, V3{5, 30, -40}}) {
        V3 right, up, forward;
        axes_of(angles, right, up, forward);
        // Unit and at right angles.
        EXPECT_NEAR(right[0] * up[0] + right[1] * up[1] + right[2] * up[2], 0, 1e-5f);
        EXPECT_NEAR(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2], 1, 1e-5f);
        expect_near(angles_of(right, up, forward), angles, 1e-3f);
    }
}

TEST(FilmRecords, QuaternionsOfTheIdentityAndAHalfTurnAboutY) {
    // The order is x, y, z, w. The third axis is +z here, not the -z that a level car has as its
    // forward.
    EXPECT_EQ(quat_of({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(quat_of({-1, 0, 0}, {0, 1, 0}, {0, 0, -1}), (std::array<float, 4>{0, 1, 0, 0}));
    // Half turns about x and z take the other branches.
    EXPECT_EQ(quat_of({1, 0, 0}, {0, -1, 0}, {0, 0, -1}), (std::array<float, 4>{1, 0, 0, 0}));
    // In a half turn w is 0, so the other parts cannot be found by dividing by it. Exact
    // comparison works because all the axis entries are 0, 1 or -1.
    EXPECT_EQ(quat_of({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}), (std::array<float, 4>{0, 0, 1, 0}));
}

// The car is turned about all three axes and stands away from the origin, so a swapped axis or a
// forgotten offset changes the result.
CarState moving_car() {
    CarState s;
    V3 right, up, forward;
    axes_of({3, 40, -2}, right, up, forward);
    s.side = right;
    s.up = up;
    s.forward = forward;
    s.position = {100, 5, -200};
    // The velocity points along forward with length 30, in agreement with speed. A mismatch would
    // make the speed check of the round trip meaningless.
    s.velocity = {forward[0] * 30, forward[1] * 30, forward[2] * 30};
    s.speed = 30;
    // The half is there to show rounding: the record holds 6501.
    s.engine_rpm = 6500.5f;
    s.ride_height = 0.4f;
    s.no_gear = 1;
    for (std::size_t k = 0; k < 4; ++k) {
        // Wheels run front left, front right, rear left, rear right: odd indices are on the right,
        // the first two in front. Wheel 0 gets x -0.8 and z 1.3.
        const float x = (k % 2 ? 0.8f : -0.8f), z = (k < 2 ? 1.3f : -1.2f), y = -0.1f;
        for (int i = 0; i < 3; ++i)
            s.wheels[k].position[i] = s.position[i] + right[i] * x + up[i] * y + forward[i] * z;
        s.wheels[k].steer = k < 2 ? 0.1f : 0;
        // Angles of 1 to 4 radians stay below a full turn, so they come back unchanged and not
        // reduced.
        s.wheels[k].spin_angle = 1.0f + k;
        s.wheels[k].spin_rate = 60;
    }
    return s;
}

TEST(FilmRecords, ACarStateComesBackFromItsParameters) {
    const CarState s = moving_car();
    // With no earlier frame the spin step comes from spin_rate over a sixtieth of a second, as
    // there is no angle to subtract.
    const Params p = params_of(s, nullptr);
    EXPECT_EQ(p.engine, 6501.0f);
    EXPECT_EQ(p.angles, p.body_angles);
    EXPECT_EQ(p.spare_b, 0.02f);
    EXPECT_EQ(p.state_flag, 1);
    // The base lies the ride height below the body.
    expect_near(p.base, {s.position[0] - s.up[0] * 0.4f, s.position[1] - s.up[1] * 0.4f, s.position[2] - s.up[2] * 0.4f});
    // Wheel 0 is front left: left of the base, below the body, ahead (negative backward).
    expect_near(p.wheels[0].offset, {-0.8f, 0.3f, -1.3f});
    // Steering is stored in degrees with the sign turned: 0.1 radians become about -5.73.
    EXPECT_FLOAT_EQ(p.wheels[0].steer, -0.1f * 57.29578f);

    const CarState back = state_of(p);
    expect_near(back.position, s.position);
    expect_near(back.side, s.side);
    expect_near(back.up, s.up);
    expect_near(back.forward, s.forward);
    EXPECT_NEAR(back.speed, 30, 1e-3f);
    EXPECT_NEAR(back.ride_height, 0.4f, 1e-4f);
    EXPECT_EQ(back.engine_rpm, 6501.0f);
    // moving_car sets neither gear nor clutch, so these lines pin what state_of fills in, not a
    // round trip.
    EXPECT_EQ(back.gear, 1);
    EXPECT_EQ(back.clutch_engaged, 1);
    EXPECT_EQ(back.no_gear, 1);
    EXPECT_EQ(back.road_index, -1);
    EXPECT_EQ(back.layout_wheels, 1);
    for (std::size_t k = 0; k < 4; ++k) {
        // Wheel places are rebuilt from the base, an offset and the axes, and they lie up to about
        // 200 from the origin, hence the wider tolerance.
        expect_near(back.wheels[k].position, s.wheels[k].position, 1e-3f);
        EXPECT_NEAR(back.wheels[k].steer, s.wheels[k].steer, 1e-6f);
        EXPECT_NEAR(back.wheels[k].spin_angle, s.wheels[k].spin_angle, 1e-5f);
        EXPECT_EQ(back.wheels[k].contact, 1);
        // One frame of 60 rad/s is one radian, stored as -57.3 degrees.
        EXPECT_NEAR(p.wheels[k].spin_step, -57.29578f, 1e-3f);
        EXPECT_NEAR(back.wheels[k].spin_rate, 60, 1e-3f);
    }
}

TEST(FilmRecords, SpinStepsWrapToTheShortWay) {
    CarState now, before;
    // The wheel moved 2 degrees forward across the half turn, from 179 to -179. Stored angles have
    // the opposite sign, so the plain difference would be 358, and the wrap makes it -2. The
    // backward step is the same with its sign turned.
    now.wheels[0].spin_angle = -179.0f / 57.29578f;
    before.wheels[0].spin_angle = 179.0f / 57.29578f;
    const Params p = params_of(now, &before);
    EXPECT_NEAR(p.wheels[0].spin, 179.0f, 1e-3f);
    EXPECT_NEAR(p.wheels[0].spin_step, -2.0f, 1e-3f);
    EXPECT_NEAR(p.wheels[0].spin_back, 2.0f, 1e-3f);
}

TEST(FilmRecords, AFullTurnOfSpinStoresZeroAndANegativeSpinKeepsItsSign) {
    CarState s;
    // This is the float for a full turn. It must give 0 and not 360 or a tiny remainder.
    s.wheels[0].spin_angle = 6.2831855f;
    s.wheels[1].spin_angle = -1.0f;
    // Minus 7 radians become +7 with the sign turned. Less one turn that leaves about 0.717
    // radians, or 41.07 degrees.
    s.wheels[2].spin_angle = -7.0f;
    const Params p = params_of(s, nullptr);
    EXPECT_EQ(p.wheels[0].spin, 0.0f);
    EXPECT_FLOAT_EQ(p.wheels[1].spin, 57.29578f);
    EXPECT_GT(p.wheels[2].spin, 0.0f);
    EXPECT_NEAR(p.wheels[2].spin, (7.0f - 6.2831855f) * 57.29578f, 1e-3f);
}

// The steps of 1/2 and 1/32 are exact in binary, so the sample values themselves add no rounding
// error to the comparison.
Skeleton sample_skeleton(float base) {
    Skeleton s;
    for (std::size_t i = 0; i < 20; ++i)
        for (std::size_t j = 0; j < 18; ++j)
            s.values[i][j] = ee::from_host(base + static_cast<float>(i) * 0.5f + static_cast<float>(j) * 0.03125f);
    // Unit rotations, so the products stay exact.
    for (std::size_t i = 0; i < 20; ++i) {
        // Columns 3 to 6 hold the rotation. Four squares of 0.25 add up to 1.
        s.values[i][3] = ee::from_host(0.5f);
        s.values[i][4] = ee::from_host(-0.5f);
        s.values[i][5] = ee::from_host(0.5f);
        s.values[i][6] = ee::from_host(0.5f);
    }
    return s;
}

TEST(FilmRecords, AFigureComesBackFromItsPayloadWithTheTemplatesOwnValues) {
    const Skeleton bones = sample_skeleton(1.0f);
    // The template starts at another base, so a value taken from the wrong skeleton shows at once.
    const Skeleton model = sample_skeleton(-40.0f);
    const Bytes payload = figure_payload(bones, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    ASSERT_EQ(payload.size(), 952u);
    EXPECT_EQ(payload[0], 1);
    EXPECT_EQ(payload[865], 1);
    EXPECT_EQ(payload[870], 1);
    EXPECT_EQ(Bytes(payload.begin() + 943, payload.end()), Bytes(9, 0));
    const auto back = figure_of(payload, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, model);
    ASSERT_TRUE(back);
    for (std::size_t i = 0; i < 20; ++i)
        for (std::size_t j = 0; j < 18; ++j) {
            // The payload carries columns 0 to 9 of every bone, and columns 12 to 17 of bones 0
            // and 9 alone. The rest must come from the template: (3, 5) and (9, 12) are carried,
            // while (3, 12) and (9, 11) are not.
            const bool carried = j < 10 || ((i == 0 || i == 9) && j >= 12);
            const float want = ee::to_host(carried ? bones.values[i][j] : model.values[i][j]);
            EXPECT_NEAR(ee::to_host(back->values[i][j]), want, 1e-5f) << i << " " << j;
        }
    EXPECT_FALSE(figure_of(std::span(payload).first(951), {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, model));
    Bytes other = payload;
    // The first byte is checked on reading, so a payload of the right size with another value
    // there is refused.
    other[0] = 2;
    EXPECT_FALSE(figure_of(other, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, model));
}

// A car turned and moved: the payload holds world places, and the same car gives the figure back.
TEST(FilmRecords, AFigureOnAMovedCarIsPlacedInTheWorldAndComesBack) {
    const Skeleton bones = sample_skeleton(0.25f);
    V3 right, up, forward;
    axes_of({0, 90, 0}, right, up, forward);
    const V3 at{10, 1, -5};
    const Bytes payload = figure_payload(bones, at, right, up, forward);
    float x, y, z;
    // The place of bone 0 follows the first byte, so these floats are not aligned and have to be
    // copied out. A car looks along its own -z, so the bone's 0.3125 along z points backward,
    // which is world +x at this heading.
    std::memcpy(&x, &payload[1], 4);
    std::memcpy(&y, &payload[5], 4);
    std::memcpy(&z, &payload[9], 4);
    // Bone 0 sits at (0.25, 0.28125, 0.3125) in the car; yaw 90 faces -x, so right is -z.
    EXPECT_NEAR(x, 10 + 0.3125f, 1e-5f);
    EXPECT_NEAR(y, 1 + 0.28125f, 1e-5f);
    EXPECT_NEAR(z, -5 - 0.25f, 1e-5f);
    const auto back = figure_of(payload, at, right, up, forward, Skeleton{});
    ASSERT_TRUE(back);
    for (std::size_t j = 0; j < 7; ++j)
        EXPECT_NEAR(ee::to_host(back->values[9][j]), ee::to_host(bones.values[9][j]), 1e-5f) << j;
}

// The angle byte worked step by step in console floats: the angle, times 128, over the float
// one unit below pi, truncated.
std::uint8_t plain_angle_byte(float radians) {
    const ee::F a = ee::from_host(radians);
    if (ee::is_zero(a)) return 0;
    const ee::F times = ee::mul(a, ee::F(0x43000000u));
    // Dividing by slightly less than pi makes the angle pi come out just above 128, so truncation
    // gives 0x80. A quotient just below would be cut to 127.
    const ee::F units = ee::div(times, ee::F(0x40490FDAu));
    const std::int32_t whole = ee::to_int(units);
    // Negative angles keep their low byte: minus half pi is -64 units, stored as 0xC0.
    return static_cast<std::uint8_t>(whole & 0xFF);
}

TEST(FilmRecords, GadgetAnglesAreKeptInUnitsOfAHundredAndTwentyEighthOfPi) {
    EXPECT_EQ(gadget_angle_byte(3.14159265f), 0x80);
    EXPECT_EQ(gadget_angle_byte(-1.5707963f), 0xC0);
    EXPECT_EQ(gadget_angle_byte(0.0f), 0);
    EXPECT_EQ(gadget_angle_byte(1e-40f), 0);
    // The two values of 1e12 exceed a 32-bit integer once scaled, so both calculations must also
    // agree on what the conversion does out of range.
    for (float a : {3.14159265f, -1.5707963f, 0.0f, 0.1f, -0.1f, 6.0f, -100.0f, 1e12f, -1e12f})
        EXPECT_EQ(gadget_angle_byte(a), plain_angle_byte(a)) << a;
}

TEST(FilmRecords, GadgetSlotsTakeOneTwoOrSixteenBytes) {
    // Three leading bytes come first, with the slot count 3 in the second. Then hidden takes one
    // byte, still takes two, and loose takes its two flags, 0x2A, three angle bytes and three
    // floats.
    GadgetSlot hidden;
    GadgetSlot still{1, 0, 0, {}, {}};
    GadgetSlot loose{1, 1, 0x2A, {3.14159265f, -1.5707963f, 0}, {1.0f, 2.0f, -3.0f}};
    const GadgetSlot slots[] = {hidden, still, loose};
    const Bytes b = gadgets_payload(slots);
    Bytes want{0, 3, 0, 0, 1, 0, 1, 1, 0x2A, 0x80, 0xC0, 0};
    for (float f : {1.0f, 2.0f, -3.0f}) {
        std::uint8_t q[4];
        std::memcpy(q, &f, 4);
        want.insert(want.end(), q, q + 4);
    }
    EXPECT_EQ(b, want);
    EXPECT_EQ(no_particles(), (Bytes{0, 0}));
}

} // namespace
