// The line driver over synthetic roads: hand-set car states on a session holding only its road
// ground, and a car of a ring disc's session driven round its ring.

#include "tool/line_driver.h"

#include "game/course/runway.h"
#include "game/disc/disc.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/session.h"
#include "tests/support/course_files.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_progress.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

using course::Vec3;

// A session that holds only a road ground and one car state, set by the test.
std::unique_ptr<Session> road_session(const test::Rnw4& road) {
    // The road ground is built on the same shared runway that the session keeps, so both read one
    // geometry. The single state is index 0, the car that each driver in these tests is built for.
    auto session = std::make_unique<Session>();
    session->runway = std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
    session->road = std::make_shared<const RoadGround>(session->runway);
    session->states.resize(1);
    return session;
}

// Straight: x 0 to 64, z 0 to 320, gates every 40 m (distance = z).
std::unique_ptr<Session> straight() { return road_session(test::start_road({})); }

// A ring of radius 80 about the origin, gates counter-clockwise from (80, 0, 0).
test::Rnw4 ring_rnw4() {
    test::FieldDiscSpec spec;
    spec.radius = 80;
    return test::field_ring(spec);
}
std::unique_ptr<Session> ring() { return road_session(ring_rnw4()); }

// A car heading `heading` radians from +z towards +x, the side axis to its right in plan.
void place(race::CarState& car, float x, float z, float heading, float speed, float distance) {
    // The height is set to 0, so a test that wants another sets it after this call. Forward and
    // side are unit vectors at right angles: heading 0 gives forward (0, 0, 1) and side (1, 0, 0),
    // a quarter turn gives forward (1, 0, 0) and side (0, 0, -1).
    car.position = {x, 0.0f, z};
    car.forward = {std::sin(heading), 0.0f, std::cos(heading)};
    car.side = {std::cos(heading), 0.0f, -std::sin(heading)};
    car.speed = speed;
    car.distance = distance;
}

// On the ring, at `angle` along the gates' way (counter-clockwise seen from above), facing
// along the ring.
void on_ring(race::CarState& car, float angle, float speed, float off = 0) {
    // z falls as the angle grows and the heading starts at half a turn, so at angle 0 the car is
    // at (80, 0, 0) and faces -z. A positive `off` moves it outwards, but its distance stays that
    // of the middle line, 80 x angle.
    const float r = 80.0f + off;
    place(car, r * std::cos(angle), -r * std::sin(angle), 3.14159265f + angle, speed, 80.0f * angle);
}

// The tangent of 0.4 radians. Steering is 2.5 times the angle to the aim, so 0.4 is where full
// lock begins; with the forward part held at 1 m, that is an aim 0.42279 m to the side.
constexpr float kTan04 = 0.42279322f;

TEST(LineDriver, TheAimLiesALookAheadOfTheCarAlongTheRoad) {
    struct Case {
        const char* name;
        float speed;
        float ahead;
    };
    // The look-ahead is 10 m plus 0.7 s of travel at the speed without its sign: 20 m/s gives 14 +
    // 10 = 24 m, and so does -20 m/s.
    for (const Case& c : {Case{"standing", 0, 10}, Case{"20 m/s", 20, 24}, Case{"backwards at 20 m/s", -20, 24},
                          Case{"40 m/s", 40, 38}}) {
        auto session = straight();
        place(session->states[0], 32, 100, 0, c.speed, 100);
        LineDriver driver(*session, 0);
        EXPECT_FALSE(driver.has_aim());
        const race::CarInput input = driver.drive(1, false);
        ASSERT_TRUE(driver.has_aim()) << c.name;
        EXPECT_NEAR(driver.aim().z, 100 + c.ahead, 1e-3) << c.name;
        EXPECT_NEAR(driver.aim().x, 32, 1e-3) << c.name;
        EXPECT_EQ(input.steer, 0.0f) << c.name << ": an aim straight ahead";
        EXPECT_EQ(LineDriver::look_ahead(c.speed), c.ahead) << c.name;
    }
}

TEST(LineDriver, AnAimBesideOrBehindTheCarSteersAsIfOneMetreAhead) {
    struct Case {
        const char* name;
        float x, z, heading, distance;
        float steer;
    };
    const float below = 2.5f * std::atan2(0.3f, 1.0f);
    // Standing still the aim lies 10 m along the road from the car's distance: beside the car
    // when that distance is 10 m behind it, behind the car when the car faces back.
    const Case cases[] = {
        {"beside to the left, facing +x", 32, 100, 1.5707964f, 90.3f, -below},
        {"beside to the right, facing +x", 32, 100, 1.5707964f, 89.7f, below},
        {"full lock left", 32, 100, 1.5707964f, 90.5f, -1},
        {"full lock right", 32, 100, 1.5707964f, 89.5f, 1},
        {"far beside", 32, 100, 1.5707964f, 95, -1},
        {"just under tan 0.4", 32, 100, 1.5707964f, 90.0f + kTan04 - 0.01f, -2.5f * std::atan2(kTan04 - 0.01f, 1.0f)},
        {"just over tan 0.4", 32, 100, 1.5707964f, 90.0f + kTan04 + 0.01f, -1},
        {"behind, a little to the side", 32.3f, 100, 3.14159265f, 100, below},
        {"behind, far to the side", 35, 100, 3.14159265f, 100, 1},
        {"straight behind", 32, 100, 3.14159265f, 100, 0},
    };
    // In the first case the aim is at z 90.3 + 10 = 100.3. The car faces +x, so its right is -z
    // and the aim is 0.3 m to its left and about 0 m ahead. The forward part is raised to 1 m, and
    // 2.5 x atan2(-0.3, 1) gives -0.729. Facing back from x 32.3, the aim is 10 m behind and 0.3 m
    // to the right, which gives +0.729.
    for (const Case& c : cases) {
        auto session = straight();
        place(session->states[0], c.x, c.z, c.heading, 0, c.distance);
        LineDriver driver(*session, 0);
        const race::CarInput input = driver.drive(0.5f, false);
        EXPECT_NEAR(input.steer, c.steer, 2e-4) << c.name;
        EXPECT_LE(std::fabs(input.steer), 1.0f) << c.name;
    }
    // The sideways part comes first and the forward part second. A thousandth past tan 0.4 goes
    // over full lock and is cut to exactly 1; forward parts of -5 and 0.5 both count as 1.
    EXPECT_EQ(LineDriver::steering(kTan04 * 1.001f, -5), 1.0f);
    EXPECT_EQ(LineDriver::steering(-kTan04 * 1.001f, 1), -1.0f);
    EXPECT_EQ(LineDriver::steering(0.2f, 1), 2.5f * std::atan2(0.2f, 1.0f));
    EXPECT_EQ(LineDriver::steering(0.2f, 0.5f), 2.5f * std::atan2(0.2f, 1.0f));
    EXPECT_EQ(LineDriver::steering(0, 40), 0.0f);
}

TEST(LineDriver, TheCarefulFormCapsTheSpeedFromTheRoadAhead) {
    struct Case {
        const char* name;
        bool on_ring;
        float speed;
        float throttle, brake;
    };
    // The same float product as the limit check in plain_drive, so the speed equals the limit
    // exactly. Braking needs a speed above the limit, so this car is only held.
    const float at_limit = 1.05f * 3000.0f;
    const Case cases[] = {
        // A straight road: vmax is 3,000 m/s, whatever the far point's distance.
        {"straight, 1,000 m/s", false, 1000, 1, 0},
        {"straight, 2,849 m/s", false, 2849, 1, 0},
        {"straight, 2,900 m/s is held", false, 2900, 0.3f, 0},
        {"straight, exactly 1.05 vmax", false, at_limit, 0.3f, 0},
        {"straight, 3,200 m/s brakes fully", false, 3200, 0, 1},
        // The ring: the circle through the car and the far point is the ring, vmax about
        // sqrt(9 x 80) = 26.8 m/s.
        {"ring, 20 m/s", true, 20, 1, 0},
        {"ring, 27 m/s is held", true, 27, 0.3f, 0},
        {"ring, 28.5 m/s brakes at the least brake", true, 28.5f, 0, 0.2f},
    };
    // On the ring, vmax 26.83 puts the hold band between 25.49 and 28.17 m/s: 20 passes, 27 is
    // held and 28.5 brakes. Its excess of 1.67 m/s would give a brake of 0.167, which the least
    // brake lifts to 0.2. On the straight the band runs from 2,850 to 3,150.
    for (const Case& c : cases) {
        auto session = c.on_ring ? ring() : straight();
        if (c.on_ring)
            on_ring(session->states[0], 1.0f, c.speed);
        else
            place(session->states[0], 32, 20, 0, c.speed, 20);
        LineDriver driver(*session, 0);
        const race::CarInput input = driver.drive(1, true);
        EXPECT_EQ(input.throttle, c.throttle) << c.name;
        EXPECT_EQ(input.brake, c.brake) << c.name;
    }
    // Past the limit the brake grows from 0.2 with the excess.
    auto session = ring();
    // 32 m/s is 5.17 over vmax, a brake of about 0.517, clear of both bounds. The tolerance of
    // 0.03 in the brake stands for 0.3 m/s in vmax.
    on_ring(session->states[0], 1.0f, 32);
    LineDriver driver(*session, 0);
    const race::CarInput input = driver.drive(1, true);
    EXPECT_EQ(input.throttle, 0.0f);
    EXPECT_NEAR(input.brake, (32 - std::sqrt(9.0f * 80)) / 10, 0.03);
}

TEST(LineDriver, TheCapHoldsAtExactlyTheLimitsAndNeverBrakesBelowOneFifth) {
    struct Case {
        float speed, vmax;
        float throttle, brake;
    };
    const float v = 26.5f;
    // nextafter gives the next float above a limit, so these pairs fix both comparisons as strict:
    // exactly on a limit, the milder case still applies. With v 26.5, v + 5 brakes at 5 / 10 = 0.5
    // and v + 20 is cut from 2 to 1. Speed 0 at vmax 0 exceeds neither limit and leaves the input
    // alone.
    for (const Case& c : {Case{1.05f * v, v, 0.3f, 0}, Case{std::nextafter(1.05f * v, 100.0f), v, 0, 0.2f},
                          Case{0.95f * v, v, 1, 0}, Case{std::nextafter(0.95f * v, 100.0f), v, 0.3f, 0},
                          Case{1.05f * 3000.0f, 3000, 0.3f, 0}, Case{v + 20, v, 0, 1}, Case{0, 0, 1, 0},
                          Case{1.06f * v, v, 0, 0.2f}, Case{v + 5, v, 0, 0.5f}}) {
        race::CarInput input;
        input.throttle = 1;
        LineDriver::cap(c.speed, c.vmax, input);
        EXPECT_EQ(input.throttle, c.throttle) << c.speed << " at " << c.vmax;
        EXPECT_EQ(input.brake, c.brake) << c.speed << " at " << c.vmax;
    }
    race::CarInput low;
    low.throttle = 0.1f;
    LineDriver::cap(0.96f * v, v, low);
    EXPECT_EQ(low.throttle, 0.1f) << "a lower throttle stays";
    // An angle of exactly 0.02 still counts as straight, whatever the length. At 0.5 the radius is
    // 100 / (2 sin 0.5) = 104.3 m, which gives sqrt(9 x 104.3) = 30.6 m/s.
    EXPECT_EQ(LineDriver::corner_speed(100, 0.02f), 3000.0f);
    EXPECT_NEAR(LineDriver::corner_speed(100, 0.5f), std::sqrt(9 * 100 / (2 * std::sin(0.5f))), 1e-3);
}

TEST(LineDriver, ThePlainFormPassesTheThrottleAndNeverBrakes) {
    std::mt19937 random(275);
    std::uniform_real_distribution<float> unit(0, 1);
    auto session = ring();
    for (int i = 0; i < 200; ++i) {
        on_ring(session->states[0], 6.2831853f * unit(random), 120 * unit(random) - 20, 16 * unit(random) - 8);
        LineDriver driver(*session, 0);
        const float throttle = unit(random);
        const race::CarInput input = driver.drive(throttle, false);
        EXPECT_EQ(input.throttle, throttle);
        EXPECT_EQ(input.brake, 0.0f);
        // Everything else is the default input.
        const race::CarInput plain;
        EXPECT_EQ(input.aux, plain.aux);
        EXPECT_EQ(input.shift_up, plain.shift_up);
        EXPECT_EQ(input.shift_down, plain.shift_down);
        EXPECT_EQ(input.reverse, plain.reverse);
        EXPECT_TRUE(std::isnan(input.steer_angle));
        EXPECT_EQ(input.computer, plain.computer);
        EXPECT_EQ(input.pad_bytes, nullptr);
        EXPECT_EQ(input.control, 2);
    }
}

TEST(LineDriver, TheDriverKeepsToTheSurfaceFiveMetresUnderTheCar) {
    // The line road with its flat parts on surface 9: the bank is surface 3 and z 296 to 304
    // has no road.
    test::Rnw4 road = test::line_road();
    // A driver that finds no road reports surface 0 too, so the flat parts get another number to
    // tell the two results apart.
    for (test::Rnw4::Triangle& t : road.triangles)
        if (t.surface == 0) t.surface = 9;
    struct Case {
        const char* name;
        float y, z;
        std::int32_t surface;
    };
    // The road at z 20 is at height 0. It is found from 40 m above and from 4 m below but not from
    // 6 m below, so the search starts some way above the car and not at its own height.
    for (const Case& c : {Case{"flat", 0, 20, 9}, Case{"bank", 0, 260, 3}, Case{"gap", 0, 300, 0},
                          Case{"high above the road", 40, 20, 9}, Case{"4 m under the road", -4, 20, 9},
                          Case{"6 m under the road", -6, 20, 0}, Case{"off the road", 0, 900, 0}}) {
        auto session = road_session(road);
        place(session->states[0], 32, c.z, 0, 0, c.z);
        // place has just set the height to 0, so the case's height goes in after it and before the
        // driver is built; the surface is read without a drive call.
        session->states[0].position[1] = c.y;
        const LineDriver driver(*session, 0);
        EXPECT_EQ(driver.surface(), c.surface) << c.name;
        EXPECT_FALSE(driver.has_aim());
    }
}

// Steps 1 to 10 written out, one single-precision operation a line.
struct Plain {
    float steer = 0, throttle = 0, brake = 0;
    Vec3 aim;
};

// Works out what one drive call should give. It asks the same road queries but keeps nothing
// between calls: the caller passes the previous aim, or null for a driver's first call, when the
// car's position is the reference instead. Results are compared bit for bit, so the order of
// operations matters; regrouping a sum can change its last bit.
Plain plain_drive(const RoadGround& road, std::int32_t surface, const race::CarState& car, const Vec3* last,
                  float throttle, bool careful) {
    Plain out;
    const float speed = std::fabs(car.speed);
    float look = 0.7f * speed;
    look = look + 10.0f;
    const Vec3 here{car.position[0], car.position[1], car.position[2]};
    const Vec3 reference = last ? *last : here;
    float at = car.distance + look;
    // When no middle is found on this surface, middle_at gives an aim from the distance alone, so
    // the steering below has one in either case.
    if (!road.road_middle(at, surface, reference, out.aim, nullptr)) {
        Vec3 direction;
        road.middle_at(at, out.aim, direction);
    }
    const float dx = out.aim.x - here.x;
    const float dz = out.aim.z - here.z;
    float lateral = dx * car.side[0];
    lateral = lateral + dz * car.side[2];
    float forward = dx * car.forward[0];
    forward = forward + dz * car.forward[2];
    if (forward < 1.0f) forward = 1.0f;
    float steer = std::atan2(lateral, forward);
    steer = 2.5f * steer;
    if (steer > 1.0f) steer = 1.0f;
    if (steer < -1.0f) steer = -1.0f;
    out.steer = steer;
    out.throttle = throttle;
    out.brake = 0;
    if (!careful) return out;
    float far_at = 2.5f * look;
    far_at = car.distance + far_at;
    Vec3 far;
    // This search starts from the aim just found, not from the car. Without a far point there is
    // no cap: the throttle passes as given, and middle_at does not fill in here as it does for the
    // aim.
    if (!road.road_middle(far_at, surface, out.aim, far, nullptr)) return out;
    const float gx = far.x - here.x;
    const float gz = far.z - here.z;
    float side = gx * car.side[0];
    side = side + gz * car.side[2];
    float ahead = gx * car.forward[0];
    ahead = ahead + gz * car.forward[2];
    if (ahead < 1.0f) ahead = 1.0f;
    const float angle = std::fabs(std::atan2(side, ahead));
    // The square of 3,000, the vmax of a straight. Angles up to 0.02 keep it, which also keeps the
    // division below away from a sine near 0.
    float squared = 9000000.0f;
    if (angle > 0.02f) {
        float length = gx * gx;
        length = length + gz * gz;
        length = std::sqrt(length);
        // The circle that touches the car's heading and passes through the far point has a radius
        // of chord / (2 sin angle). On the 80 m ring, a point 80 m along the arc lies 0.5 radians
        // off the heading and 76.7 m away, and 76.7 / 0.959 = 80. Then 9 x 80 = 720, so vmax is
        // 26.8 m/s.
        float radius = 2.0f * std::sin(angle);
        radius = length / radius;
        squared = 9.0f * radius;
    }
    const float vmax = std::sqrt(squared);
    if (speed > 1.05f * vmax) {
        out.throttle = 0;
        float brake = speed - vmax;
        brake = brake / 10.0f;
        if (brake < 0.2f) brake = 0.2f;
        if (brake > 1.0f) brake = 1.0f;
        out.brake = brake;
    } else if (speed > 0.95f * vmax) {
        if (out.throttle > 0.3f) out.throttle = 0.3f;
    }
    return out;
}

TEST(LineDriver, SteeringAndCapEqualTheStepsWrittenOutOnRandomStates) {
    std::mt19937 random(4512);
    std::uniform_real_distribution<float> unit(0, 1);
    for (const bool on_the_ring : {true, false}) {
        auto session = on_the_ring ? ring() : straight();
        int braked = 0, held = 0, steered = 0;
        for (int i = 0; i < 400; ++i) {
            race::CarState& car = session->states[0];
            const float heading = 6.2831853f * unit(random);
            const float speed = 90 * unit(random) - 15;
            if (on_the_ring) {
                const float angle = 6.2831853f * unit(random);
                const float r = 70 + 20 * unit(random);
                place(car, r * std::cos(angle), -r * std::sin(angle), heading, speed, 80 * angle + 10 * unit(random) - 5);
            } else {
                // Position and distance are drawn apart, and x runs from -3 to 67, past both edges
                // of the road, so the aim can lie far off, beside the car or behind it.
                place(car, 70 * unit(random) - 3, 300 * unit(random), heading, speed, 320 * unit(random));
            }
            car.position[1] = 2 * unit(random) - 0.5f;
            const bool careful = i % 3 != 0;
            const float throttle = unit(random);
            LineDriver driver(*session, 0);
            Vec3 last{};
            bool have = false;
            for (int call = 0; call < 3; ++call) {
                // Worked out before drive runs, from the surface the driver holds at that moment.
                const Plain want = plain_drive(*session->road, driver.surface(), car, have ? &last : nullptr, throttle,
                                               careful);
                const race::CarInput got = driver.drive(throttle, careful);
                // Float equality would take 0 and -0 as the same; the bits tell them apart.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got.steer), std::bit_cast<std::uint32_t>(want.steer)) << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got.throttle), std::bit_cast<std::uint32_t>(want.throttle)) << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(got.brake), std::bit_cast<std::uint32_t>(want.brake)) << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(driver.aim().x), std::bit_cast<std::uint32_t>(want.aim.x)) << i;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(driver.aim().z), std::bit_cast<std::uint32_t>(want.aim.z)) << i;
                last = want.aim;
                have = true;
                braked += got.brake > 0;
                held += got.throttle == 0.3f;
                steered += std::fabs(got.steer) > 0.05f && std::fabs(got.steer) < 1;
                // Only the distance moves on, so the next aim shifts along the road while the car
                // stays where it is.
                car.distance += 3;
            }
        }
        // The states reach every branch.
        EXPECT_GT(braked, 20) << on_the_ring;
        EXPECT_GT(steered, 20) << on_the_ring;
        // Random headings put the far point well to the side on the straight too, so cars brake on
        // both roads; a number of held cars is asked for on the ring alone.
        if (on_the_ring) {
            EXPECT_GT(held, 5);
        }
    }
}

TEST(LineDriver, ACarStartedOnTheRingDrivesALapOnIt) {
    ASSERT_TRUE(test::have_program("xorriso"));
    test::TempDir dir;
    test::FieldDiscSpec spec;
    spec.radius = 80;
    spec.cars = {"car_a"};
    spec.pad_steering = true;
    const auto disc = Disc::open(test::make_game_iso(dir / "ring.iso", test::field_disc(spec)).string());
    const std::vector<std::string> cars = {"car_a"};
    const auto session = Session::open(*disc, "ring", cars, test::fake_spec());
    test::RaceProgress progress(*session->runway);

    LineDriver driver(*session, 0);
    race::CarInput standing;
    standing.throttle = 1;
    // Full throttle is held for 90 steps before the driver takes over. The crossings are read only
    // after that, so one counted in this phase is not taken for the lap.
    for (int i = 0; i < 90; ++i) session->hold_once({&standing, 1});
    const std::int32_t start = session->cars()[0].crossings;
    float top = 0, widest = 0;
    std::uint64_t lap_steps = 0;
    // 60 steps a second for 120 seconds at most; the first new crossing sets lap_steps and ends
    // the loop early.
    for (int i = 0; i < 60 * 120 && lap_steps == 0; ++i) {
        const race::CarInput input = driver.drive(1, true);
        session->step_once({&input, 1});
        const race::CarState& car = session->cars()[0];
        progress.see(session->cars());
        const float off = std::fabs(std::hypot(car.position[0], car.position[2]) - 80.0f);
        widest = std::max(widest, off);
        ASSERT_LT(off, 8.0f) << "the car left the ring at step " << i;
        top = std::max(top, car.speed);
        if (car.crossings > start) lap_steps = session->step_count;
    }
    progress.laps(0, lap_steps > 0 ? 1 : 0);
    ASSERT_EQ(progress.failure(), "");
    ASSERT_GT(lap_steps, 0u) << "no lap within two minutes";
    // About 500 m round at the test car's top speed of some 14 m/s.
    EXPECT_GT(top, 10.0f);
    // Just above the vmax of about 26.8 m/s that the careful form works out for this radius.
    EXPECT_LT(top, 27.0f);
    EXPECT_LT(widest, 3.0f) << "the car keeps near the middle";
    // The pinned lap, in steps: a change to the driver or to the road queries it reads shows here.
    EXPECT_EQ(lap_steps, 2911u);
}

} // namespace
} // namespace kelv::sim
