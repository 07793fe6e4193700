/*
 * Runs GadgetBodies on small roads built in memory and checks how bodies rest, are pushed by cars,
 * stop at walls, settle on slopes and retire. The helpers make a Runway, a Gadgets value and car
 * boxes; a test usually hands the first two to reset, may then overwrite a body's velocity or
 * spin, and calls step with the same pair. Results are read from step's bit mask, the per-car
 * contacts and impulses, and the bodies, which share their index with the placements.
 */
#include "game/race/scenery/gadget_bodies.h"

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "tests/support/course_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kelv::course::Runway;
using kelv::race::CarState;
using kelv::race::GadgetBodies;
using kelv::race::Gadgets;
using V3 = Gadgets::V3;

constexpr float kDt = 1.0f / 60;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Runway road(float slope_x = 0) {
    kelv::test::Rnw4 r = kelv::test::flat_road(16, 16, 8, -64, -64, slope_x);
    kelv::test::face_up(r);
    return Runway::parse(r.bytes());
}

// Takes the first `points` of four parts, so `points` must stay within 0 to 4. The inertia values
// differ per axis, so a mixed-up axis changes the results.
Gadgets::Kind cone(std::uint8_t flags = 0, int points = 3) {
    Gadgets::Kind k;
    k.flags = flags;
    k.inertia = {0.2f, 0.3f, 0.4f};
    k.radius = 0.6f;
    k.mass = 3;
    const std::vector<V3> all{{0.3f, 0, 0}, {-0.2f, 0, 0.25f}, {-0.2f, 0, -0.25f}, {0, 0.8f, 0}};
    for (int i = 0; i < points; ++i) k.parts.push_back(all[static_cast<std::size_t>(i)]);
    k.part_count = points;
    return k;
}

Gadgets with(std::vector<Gadgets::Kind> kinds, std::vector<Gadgets::Placement> placements) {
    Gadgets g;
    g.kinds = std::move(kinds);
    g.placements = std::move(placements);
    g.road_placement_count = g.placements.size();
    return g;
}

// A car at (x, 0, z) facing +z, 4 long and 2 wide, driving at `speed` along z.
GadgetBodies::Car car_at(float x, float z, float speed = 0) {
    // The orientation rows are side, up and forward, here the identity. car_at(0, -1.8f) covers z
    // from -3.8 to 0.2, so a body at the origin is 0.2 inside its front face.
    GadgetBodies::Car c;
    c.position = {x, 0, z};
    c.orientation = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    c.velocity = {0, 0, speed};
    c.front = 2;
    c.rear = 2;
    c.half_width = 1;
    return c;
}

bool finite_body(const GadgetBodies::Body& b) {
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(b.position[i]) || !std::isfinite(b.velocity[i]) || !std::isfinite(b.spin[i])) return false;
    return true;
}

TEST(GadgetBodies, ThreePointKindRestsUntilACarTouchesIt) {
    const Runway r = road();
    const Gadgets g = with({cone()}, {{0, {1, 0, 2}, {0, 0.7f, 0}}});
    GadgetBodies b;
    b.reset(g, r);
    const GadgetBodies::Body placed = b.bodies[0];
    const std::vector<GadgetBodies::Car> far{car_at(30, 30)};
    for (int i = 0; i < 200; ++i) ASSERT_EQ(b.step(g, &r, far, kDt), 0u);
    EXPECT_EQ(b.bodies[0].position, placed.position);
    EXPECT_EQ(b.bodies[0].angles, placed.angles);
    EXPECT_FALSE(b.bodies[0].moving);
    EXPECT_FALSE(b.moved);

    // Coming from behind: the body is just inside the car's front face.
    const std::vector<GadgetBodies::Car> touching{car_at(1, 0.2f, 10)};
    // The front face is at z = 0.2 + 2 = 2.2 and the body at z = 2. Car 0 sets bit 0, so the mask
    // is 1.
    EXPECT_EQ(b.step(g, &r, touching, kDt), 1u);
    EXPECT_EQ(b.contacts, (std::vector<std::int32_t>{1}));
    EXPECT_GT(b.impulses[0], 0);
    EXPECT_TRUE(b.moved);
    EXPECT_TRUE(b.bodies[0].moving);
    EXPECT_NE(b.bodies[0].position, placed.position);
    EXPECT_GT(b.bodies[0].velocity[2], 0);  // pushed the way the car drives
}

TEST(GadgetBodies, FlagZeroKindsBounceHarderOffCars) {
    const Runway r = road();
    const std::vector<GadgetBodies::Car> cars{car_at(0, -1.8f, 10)};
    float pushed[2] = {};
    for (const std::uint8_t flags : {0, 1}) {
        const Gadgets g = with({cone(flags)}, {{0, {0, 0, 0}, {}}});
        GadgetBodies b;
        b.reset(g, r);
        ASSERT_EQ(b.step(g, &r, cars, kDt), 1u);
        pushed[flags] = b.bodies[0].velocity[2];
    }
    EXPECT_GT(pushed[0], 0);
    // The flag zero of the test's name is bit 0: the kind that has it set takes the harder push.
    // Mass, inertia and closing speed are equal in both runs and cancel, which leaves only the two
    // bounce factors, a ratio of about 1.0396.
    EXPECT_NEAR(pushed[1] / pushed[0], 1.05 / 1.01, 1e-5);
}

// The flat road with one wall from (1, -10) to (1, 10) whose outside is +x; `flags` goes in
// the first wall point's flag word.
Runway walled(std::uint8_t flags, bool zero_length = false) {
    kelv::test::Rnw4 r = kelv::test::flat_road(16, 16, 8, -64, -64);
    kelv::test::face_up(r);
    // Both points coincide, so this wall has no direction, and dividing by its length would give
    // NaN. It comes first to show that the real wall after it still works.
    if (zero_length) r.walls.push_back({5, 0, 5, 0, 0, 0});
    if (zero_length) r.walls.push_back({5, 0, 5, -1, 0, 0});
    r.walls.push_back({1, 0, -10, 0, flags, 0});
    r.walls.push_back({1, 0, 10, -1, 0, 0});
    return Runway::parse(r.bytes());
}

TEST(GadgetBodies, WallsStopBodiesUnlessTheyArePassedOver) {
    const Gadgets g = with({cone(0, 2)}, {{0, {3, 0.2f, 0}, {}}});
    struct Case {
        std::uint8_t flags;
        bool zero_length;
        bool stops;
    };
    for (const Case c : {Case{0, false, true}, Case{0, true, true}, Case{2, false, false}, Case{1, false, true}}) {
        const Runway r = walled(c.flags, c.zero_length);
        GadgetBodies b;
        b.reset(g, r);
        // Set after reset, which builds the bodies anew. Unhindered, 90 steps at 6 units a second
        // lead from x = 3 to x = -6, well past the wall.
        b.bodies[0].velocity = {-6, 0, 0};
        float least = 3;
        for (int i = 0; i < 90; ++i) {
            b.step(g, &r, {}, kDt);
            least = std::min(least, b.bodies[0].position[0]);
            ASSERT_TRUE(finite_body(b.bodies[0]));
        }
        if (c.stops) {
            // The centre has to stay a radius of 0.6 away from the wall at x = 1. `least` covers
            // every step, so a brief dip into the wall fails too.
            EXPECT_GE(least, 1.0f + 0.6f - 1e-4f) << int(c.flags);
            EXPECT_GE(b.bodies[0].velocity[0], 0) << int(c.flags);
        } else {
            EXPECT_LT(b.bodies[0].position[0], 0) << int(c.flags);
        }
    }
}

TEST(GadgetBodies, BodyJumpingThroughAWallIsMovedBackToIt) {
    const Runway r = walled(0);
    const Gadgets g = with({cone(0, 2)}, {{0, {1.5f, 0.2f, 0}, {}}});
    GadgetBodies b;
    b.reset(g, r);
    b.bodies[0].velocity = {-120, 0, 0};  // 2 units in one step, to x = -0.5
    b.step(g, &r, {}, kDt);
    const GadgetBodies::Body& body = b.bodies[0];
    // A body whose centre crossed the wall is put on the wall line itself, not at the radius
    // distance that the slower bodies above keep.
    EXPECT_NEAR(body.position[0], 1.0f, 1e-5);
    // Worked by hand: the impulse goes in at the point nearest the wall, r = (-0.2, 0, 0.25)
    // with the body unturned, along n = (1, 0, 0): r x n = (0, 0.25, 0), so the point's
    // effective inverse mass is 1/3 + 0.25^2 / Iy, J = 120 x 1.25 over it, the centre gains
    // J / 3 and the spin J x 0.25 / Iy, cut to a fifth after the wall and again after the ground.
    const double j = 120 * 1.25 / (1.0 / 3 + 0.0625 / 0.3);
    // j is about 276.9, so the centre still moves at about -27.7. The struck point leaves at +30,
    // a quarter of its 120 towards the wall, because the uncut spin of about 230.8 adds 57.7
    // there. The two cuts, 0.2 x 0.2 = 0.04, leave a spin of about 9.23.
    EXPECT_NEAR(body.velocity[0], -120 + j / 3, 1e-3);
    EXPECT_NEAR(body.spin[1], j * 0.25 / 0.3 * 0.04, 1e-3);
}

TEST(GadgetBodies, InvalidKindIsRetiredAndNeverMoves) {
    const Runway r = road();
    const Gadgets g = with({cone()}, {{-1, {0, 0, 0}, {}}, {1, {3, 0, 0}, {}}});
    GadgetBodies b;
    b.reset(g, r);
    for (const auto& body : b.bodies) {
        EXPECT_TRUE(body.retired);
        EXPECT_EQ(body.counters, (std::array<std::uint8_t, 8>{}));
    }
    // A moving car covers each spot, so the missing contacts come from the bodies being retired,
    // not from distance.
    const std::vector<GadgetBodies::Car> over{car_at(0, 0, 20), car_at(3, 0, 20)};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(b.step(g, &r, over, kDt), 0u);
    EXPECT_EQ(b.bodies[0].position, (V3{0, 0, 0}));
    EXPECT_EQ(b.contacts, (std::vector<std::int32_t>{0, 0}));
}

TEST(GadgetBodies, NoCarsGiveEmptyListsAndNoBits) {
    const Runway r = road();
    const Gadgets g = with({cone()}, {{0, {0, 0, 0}, {}}});
    GadgetBodies b;
    // This step sizes the lists for one car; the next one, without cars, must empty them and not
    // keep old entries.
    b.step(g, &r, std::vector<GadgetBodies::Car>{car_at(0, 0)}, kDt);
    EXPECT_EQ(b.step(g, &r, {}, kDt), 0u);
    EXPECT_TRUE(b.contacts.empty());
    EXPECT_TRUE(b.impulses.empty());
}

TEST(GadgetBodies, CarThirtyTwoCountsButSetsNoBit) {
    const Runway r = road();
    const Gadgets g = with({cone()}, {{0, {0, 0, 0}, {}}});
    GadgetBodies b;
    b.reset(g, r);
    // Index 32 is one past the last bit of a 32-bit mask, so contact with such a car can only be
    // seen in contacts and impulses.
    std::vector<GadgetBodies::Car> cars(33, car_at(40, 40));
    cars[32] = car_at(0, -1.8f, 10);
    EXPECT_EQ(b.step(g, &r, cars, kDt), 0u);
    ASSERT_EQ(b.contacts.size(), 33u);
    EXPECT_EQ(b.contacts[32], 1);
    EXPECT_GT(b.impulses[32], 0);
    EXPECT_EQ(b.contacts[0], 0);
}

TEST(GadgetBodies, KnockedFlagZeroKindRetires102StepsAfterTheHit) {
    const Runway r = road();
    const Gadgets g = with({cone(1)}, {{0, {0, 0, 0}, {}}});
    GadgetBodies b;
    b.reset(g, r);
    // The car stays over the spot: once knocked the body no longer meets cars.
    const std::vector<GadgetBodies::Car> cars{car_at(0.5f, 0, 3)};
    ASSERT_EQ(b.step(g, &r, cars, kDt), 1u);
    EXPECT_EQ(b.bodies[0].knock_timer, 1);
    // The hit itself leaves the timer at 1. The body then lasts 101 more steps under the car
    // without a contact, and the step after the loop is number 102.
    for (int i = 1; i <= 101; ++i) {
        EXPECT_EQ(b.step(g, &r, cars, kDt), 0u) << i;
        ASSERT_FALSE(b.bodies[0].retired) << i;
    }
    b.step(g, &r, cars, kDt);
    EXPECT_TRUE(b.bodies[0].retired);
    // Without flag bit 0 the timer never runs.
    const Gadgets plain = with({cone(0)}, {{0, {0, 0, 0}, {}}});
    GadgetBodies p;
    p.reset(plain, r);
    p.step(plain, &r, cars, kDt);
    EXPECT_EQ(p.bodies[0].knock_timer, 0);
}

// Steps a body thrown sideways with no road under it until it retires, and checks that it
// retires at the first step both limits are passed.
void expect_retires_far_and_low(const Gadgets& g, const Runway* r, V3 throw_velocity) {
    GadgetBodies b;
    if (r) b.reset(g, *r);
    else b.reset(g);
    b.bodies[0].counters = {};
    b.bodies[0].velocity = throw_velocity;
    const float lowest = b.bodies[0].lowest;
    const V3 home = b.bodies[0].home;
    int steps = 0;
    for (; steps < 2000 && !b.bodies[0].retired; ++steps) {
        // A copy, because step changes the body in place and the values from before the retiring
        // step are needed below.
        const GadgetBodies::Body before = b.bodies[0];
        b.step(g, r, {}, kDt);
        if (b.bodies[0].retired) {
            // Retired on the step that took it past both limits, judged at its new place.
            const float dx = before.position[0] + before.velocity[0] * kDt - home[0];
            // The expected place is the old position plus the old velocity times kDt, so this
            // relies on step moving the body with the velocity it had on entry.
            const float dz = before.position[2] + before.velocity[2] * kDt - home[2];
            const float y = before.position[1] + before.velocity[1] * kDt;
            EXPECT_GT(std::sqrt(dx * dx + dz * dz), 50);
            EXPECT_LT(y, lowest - 50);
            const float bx = before.position[0] - home[0], bz = before.position[2] - home[2];
            // At least one limit still held before this step, so the body did not retire late.
            // Distance counts only x and z from home, and height is taken from `lowest`.
            EXPECT_TRUE(std::sqrt(bx * bx + bz * bz) <= 50 || before.position[1] >= lowest - 50);
        }
    }
    EXPECT_TRUE(b.bodies[0].retired);
    EXPECT_GT(steps, 100);
}

TEST(GadgetBodies, FallingOffTheRoadRetiresOnlyFarAndLow) {
    const Gadgets two = with({cone(0, 2)}, {{0, {0, 5, 0}, {}}});
    expect_retires_far_and_low(two, nullptr, {40, 0, 0});  // low comes last
    expect_retires_far_and_low(two, nullptr, {0, 0, 8});   // far comes last
    // A kind without points finds no ground on the road and falls through it.
    const Runway r = road();
    const Gadgets none = with({cone(0, 0)}, {{0, {0, 0, 0}, {}}});
    expect_retires_far_and_low(none, &r, {9, 0, 0});
}

TEST(GadgetBodies, SpinAboveTwentyAfterAGroundContactIsCutToAFifth) {
    const Runway r = road();
    Gadgets::Kind k = cone(0, 2);
    k.inertia = {1, 1, 1};  // the kicks leave the spin alone
    const Gadgets g = with({k}, {{0, {0, 0, 0}, {}}});
    struct Case {
        float spin, after;
    };
    // The limit applies to the size of the spin and the sign is kept: 19 stays, 25 becomes 5 and
    // -21 becomes -4.2.
    for (const Case c : {Case{19, 19}, Case{25, 5}, Case{-21, -4.2f}}) {
        GadgetBodies b;
        b.reset(g, r);
        b.bodies[0].spin = {0, c.spin, 0};
        b.step(g, &r, {}, kDt);
        EXPECT_FLOAT_EQ(b.bodies[0].spin[1], c.after) << c.spin;
        EXPECT_FALSE(b.bodies[0].retired);
    }
}

TEST(GadgetBodies, PlaceTiltsOntoASlopeWithTheFirstPointOnIt) {
    const Runway r = road(0.5f);  // y = x / 2
    const Gadgets g = with({cone()}, {{0, {4, 9, 3}, {0, 0.7f, 0}}});
    GadgetBodies b;
    b.reset(g, r);
    const GadgetBodies::Body& body = b.bodies[0];
    // The normal of y = x / 2 is (-0.5, 1, 0) over the square root of 1.25, about (-0.447, 0.894,
    // 0).
    const float n = 1 / std::sqrt(1.25f);
    // The body's up axis (the rotation's second column) is the slope's normal.
    EXPECT_NEAR(body.rotation[1], -0.5f * n, 1e-5);
    EXPECT_NEAR(body.rotation[4], n, 1e-5);
    EXPECT_NEAR(body.rotation[7], 0, 1e-5);
    const V3 p0 = g.kinds[0].parts[0];
    // Rotation is stored row by row, so each world coordinate is one row times the point plus the
    // position. The placed height of 9 is replaced by the road's.
    const float x = body.rotation[0] * p0[0] + body.rotation[1] * p0[1] + body.rotation[2] * p0[2] + body.position[0];
    const float y = body.rotation[3] * p0[0] + body.rotation[4] * p0[1] + body.rotation[5] * p0[2] + body.position[1];
    EXPECT_NEAR(y, 0.5f * x, 1e-5);
    EXPECT_TRUE(body.plane_valid);
    for (float a : body.angles) {
        EXPECT_GE(a, 0);
        EXPECT_LT(a, 6.2832f);
    }
    // A fixed kind is not tilted.
    Gadgets fixed = g;
    fixed.kinds[0].flags = 2;
    GadgetBodies f;
    f.reset(fixed, r);
    EXPECT_EQ(f.bodies[0].position, (V3{4, 9, 3}));
    EXPECT_EQ(f.bodies[0].rotation, Gadgets::rotation({0, 0.7f, 0}));
}

TEST(GadgetBodies, KindsWithBadMassOrInertiaStayFixed) {
    const Runway r = road();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float mass;
        V3 inertia;
    };
    // A usable mass and inertia are finite and above zero. NaN has its own cases because every
    // ordered comparison with it is false, so a test like `mass <= 0` lets it through. Such a kind
    // stays in place without being retired.
    for (const Case c : {Case{0, {1, 1, 1}}, Case{-1, {1, 1, 1}}, Case{kNaN, {1, 1, 1}}, Case{inf, {1, 1, 1}},
                         Case{1, {0, 1, 1}}, Case{1, {1, kNaN, 1}}, Case{1, {1, 1, -inf}}}) {
        Gadgets::Kind k = cone(1, 2);
        k.mass = c.mass;
        k.inertia = c.inertia;
        const Gadgets g = with({k}, {{0, {0, 0, 0}, {}}});
        GadgetBodies b;
        b.reset(g, r);
        const std::vector<GadgetBodies::Car> cars{car_at(0, -1.8f, 30)};
        for (int i = 0; i < 30; ++i) EXPECT_EQ(b.step(g, &r, cars, kDt), 0u);
        EXPECT_EQ(b.bodies[0].position, (V3{0, 0, 0})) << c.mass;
        EXPECT_FALSE(b.bodies[0].retired);
    }
}

TEST(GadgetBodies, NonFiniteBodiesRetire) {
    const Runway r = road();
    // The first two have a NaN in position and in angle and must go at reset; the third starts out
    // good and gets a bad velocity later.
    const Gadgets g = with({cone(0, 2)}, {{0, {kNaN, 0, 0}, {}}, {0, {0, 0, 0}, {kNaN, 0, 0}}, {0, {2, 0, 0}, {}}});
    GadgetBodies b;
    b.reset(g, r);
    EXPECT_TRUE(b.bodies[0].retired);
    EXPECT_TRUE(b.bodies[1].retired);
    b.bodies[2].velocity = {std::numeric_limits<float>::infinity(), 0, 0};
    b.step(g, &r, {}, kDt);
    EXPECT_TRUE(b.bodies[2].retired);
    // A body that keeps moving stays finite.
    GadgetBodies moving;
    moving.reset(g, r);
    moving.bodies[2].velocity = {std::numeric_limits<float>::max(), 0, 0};
    for (int i = 0; i < 5; ++i) moving.step(g, &r, {}, kDt);
    // The largest float is finite, but its square overflows to infinity. The body may retire or
    // stay finite; the one result refused is a live body holding NaN or infinity.
    EXPECT_TRUE(moving.bodies[2].retired || finite_body(moving.bodies[2]));
}

TEST(GadgetBodies, StepResetsWhenThePlacementsChanged) {
    const Runway r = road();
    const Gadgets g = with({cone()}, {{0, {0, 0, 0}, {}}, {0, {5, 0, 0}, {}}});
    GadgetBodies b;
    // reset was not called, so there are no bodies for the two placements yet and step has to
    // reset by itself.
    b.step(g, &r, {}, kDt);
    ASSERT_EQ(b.bodies.size(), 2u);
    EXPECT_EQ(b.bodies[1].home, (V3{5, 0, 0}));
    EXPECT_EQ(b.bodies[1].counters[2], 2);
}

TEST(GadgetBox, ReadsTheExactCarAndThePresentedRows) {
    using torv::ee::from_host;
    torv::sim::exact::Car car{};
    // The third coordinate here is height and the second runs against z, so (1.5, -2.25, 7)
    // becomes (1.5, 7, 2.25).
    car.pos = {from_host(1.5f), from_host(-2.25f), from_host(7)};
    car.yaw_rate = from_host(0.75f);
    car.p.body_front = from_host(2.5f);
    car.p.body_rear = from_host(2);
    car.p.body_width = from_host(1.75f);
    CarState state;
    state.side = {0, 0, 1};
    state.up = {0, 1, 0};
    state.forward = {-1, 0, 0};
    state.velocity = {3, 4, 5};
    const GadgetBodies::Car box = kelv::race::gadget_box(car, state);
    EXPECT_EQ(box.position, (V3{1.5f, 7, 2.25f}));
    // Orientation and velocity come from the presented state, while position, yaw rate and size
    // come from the exact car, whose full width is halved.
    EXPECT_EQ(box.orientation, (std::array<float, 9>{0, 0, 1, 0, 1, 0, -1, 0, 0}));
    EXPECT_EQ(box.velocity, (V3{3, 4, 5}));
    EXPECT_EQ(box.yaw_rate, 0.75f);
    EXPECT_EQ(box.front, 2.5f);
    EXPECT_EQ(box.rear, 2.0f);
    EXPECT_EQ(box.half_width, 0.875f);
}

} // namespace
