/*
 * Checks the drive camera through its two halves: step advances the camera's motion from a car
 * state and a time step, and pose turns the camera, car state and body matrix into a view without
 * changing the camera. Tests start from a car at a fixed place facing +x, so expected eyes and
 * directions can be written by hand in world axes. Some write the camera's fields directly and
 * read the pose; others reset the camera, run steps of 1/60 and read the fields. The last tests
 * cover the random draws, what a reset keeps, and input that is not finite.
 */
#include "game/race/flow/drive_camera.h"

#include "game/sim/state/simulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kelv::race::CameraMount;
using kelv::race::CarState;
using kelv::race::DriveCamera;
using kelv::race::ViewPose;
using torv::render::Mat4;
using torv::render::Vec3;

constexpr float kPi = 3.1415927f;

// A car at P facing +x: forward (1, 0, 0), up (0, 1, 0), right = forward × up = (0, 0, 1).
const Vec3 kP{10, 2, -30};

// Wheels 0 and 1 are 1.3 ahead of the position and 2 and 3 are 1.3 behind, with the even ones on
// the left. All four share one height, so the ground slope read from them is 0 whatever forward
// and up a test sets later.
CarState car_facing_x() {
    CarState c;
    c.position = {kP.x, kP.y, kP.z};
    c.forward = {1, 0, 0};
    c.up = {0, 1, 0};
    c.side = {0, 0, 1};
    c.wheels[0].position = {kP.x + 1.3f, kP.y, kP.z - 0.8f};
    c.wheels[1].position = {kP.x + 1.3f, kP.y, kP.z + 0.8f};
    c.wheels[2].position = {kP.x - 1.3f, kP.y, kP.z - 0.8f};
    c.wheels[3].position = {kP.x - 1.3f, kP.y, kP.z + 0.8f};
    return c;
}

// Puts the body where the car state says it is, with a quarter turn about y to match a car facing
// +x. pose takes the car and this matrix separately, so a test that moves one must keep the other
// in step.
Mat4 body_at(Vec3 p) {
    Mat4 m = torv::render::translate(p) * torv::render::rotate_y(kPi / 2);
    return m;
}

Vec3 row(const Mat4& m, int r) { return {m.at(r, 0), m.at(r, 1), m.at(r, 2)}; }
// A view looks down its own negative z axis, so the third row holds the backward direction and its
// negation is where the camera looks.
Vec3 forward_of(const ViewPose& p) { return {-p.view.at(2, 0), -p.view.at(2, 1), -p.view.at(2, 2)}; }

void expect_near(Vec3 got, Vec3 want, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// The view's fourth column is minus the rows' dot products with the eye.
void expect_translation_from_eye(const ViewPose& p) {
    for (int r = 0; r < 3; ++r) {
        const Vec3 axis = row(p.view, r);
        EXPECT_NEAR(p.view.at(r, 3), -(axis.x * p.eye.x + axis.y * p.eye.y + axis.z * p.eye.z), 1e-4f);
    }
}

// Each camera starts from the same generator state and reset keeps that state, so runs on the same
// inputs repeat exactly.
DriveCamera reset_on(const CarState& car) {
    DriveCamera cam;
    cam.reset(car);
    return cam;
}

TEST(DriveCamera, WithoutMountsEachKindHasItsBuiltInView) {
    const CarState car = car_facing_x();
    const DriveCamera cam = reset_on(car);
    struct Case {
        int kind;
        Vec3 eye; // from P, in world axes for the car facing +x
        float fov;
        bool inside;
    };
    // The field of view is 2·atan(1 / focal), here with the default mount's focal of 2.0503, which
    // gives about 0.9076 radians. It differs from the 1.06836 of the built-in in-car and chase
    // views, so the fov tells which of them was picked even where the eye is the same.
    const float mount_lens = 2.0f * std::atan(1.0f / 2.0503f);
    const std::vector<Case> cases = {
        {0, {-0.2f, 1.0f, 0}, 1.06836f, true},    // the in-car view from (0, 1.0, 0.2)
        {100, {-0.2f, 1.0f, 0}, 1.06836f, true},  // slot 0 again
        {1, {-6.0f, 1.7f, 0}, 1.06836f, false},   // the chase from (0, 1.7, 6)
        {101, {-8.7f, 2.465f, 0}, 1.06836f, false}, // times 1.45
        {5, {-0.2f, 1.0f, 0}, mount_lens, true},  // the default mount
        {-3, {-0.2f, 1.0f, 0}, mount_lens, true},
    };
    for (const Case& c : cases) {
        // With an empty mount list every kind must fall back. A built-in place (x, y, z) is right,
        // up and back from the car, so (0, 1.7, 6) becomes (-6, 1.7, 0) in world axes here.
        const ViewPose p = cam.pose(car, body_at(kP), {}, c.kind, false);
        expect_near(p.eye, {kP.x + c.eye.x, kP.y + c.eye.y, kP.z + c.eye.z}, 1e-4f, "eye");
        expect_near(forward_of(p), {1, 0, 0}, 1e-5f, "forward");
        expect_near(row(p.view, 0), {0, 0, 1}, 1e-5f, "right");
        EXPECT_NEAR(p.fov, c.fov, 1e-6f) << c.kind;
        EXPECT_EQ(p.inside, c.inside) << c.kind;
        EXPECT_TRUE(p.fixed_near) << c.kind;
        expect_translation_from_eye(p);
    }
    EXPECT_NEAR(mount_lens, 0.9076f, 1e-4f);
}

TEST(DriveCamera, MountsGiveTheirPlaceAnglesAndLens) {
    const CarState car = car_facing_x();
    const DriveCamera cam = reset_on(car);
    std::vector<CameraMount> mounts(4);
    // A mount holds its place, three angles in degrees with yaw in the middle, the focal value and
    // the flags. Any non-zero flags mark the slot as present.
    mounts[1] = {{0.5f, 3.0f, 10.0f}, 0, 0, 0, 0, 1};
    mounts[2] = {{1, 2, 3}, 0, 0, 0, 2.0f, 0};                      // flags 0: missing
    mounts[3] = {{1, 2, 3}, 0, 90, 0, 1.0f, kelv::race::kMountNotInside | kelv::race::kMountSteady};
    const ViewPose chase = cam.pose(car, body_at(kP), mounts, 1, false);
    expect_near(chase.eye, {kP.x - 10.0f, kP.y + 3.0f, kP.z + 0.5f}, 1e-4f, "chase from mount 1");
    // Adding 100 to the kind keeps slot 1 but multiplies all three offsets by 1.45, sideways
    // included: (0.5, 3, 10) becomes (0.725, 4.35, 14.5).
    const ViewPose far = cam.pose(car, body_at(kP), mounts, 101, false);
    expect_near(far.eye, {kP.x - 14.5f, kP.y + 4.35f, kP.z + 0.725f}, 1e-4f, "far chase from mount 1");
    // The fallback for a missing mount depends on the slot: slot 1 goes back to the built-in
    // chase, while slot 2 below goes to the default in-car mount.
    std::vector<CameraMount> empty_slot = mounts;
    empty_slot[1].flags = 0;
    expect_near(cam.pose(car, body_at(kP), empty_slot, 1, false).eye, {kP.x - 6.0f, kP.y + 1.7f, kP.z}, 1e-4f,
                "a chase mount of flags 0 is the built-in chase");
    const ViewPose missing = cam.pose(car, body_at(kP), mounts, 2, false);
    expect_near(missing.eye, {kP.x - 0.2f, kP.y + 1.0f, kP.z}, 1e-4f, "flags 0 is the default mount");
    EXPECT_TRUE(missing.inside);
    const ViewPose side = cam.pose(car, body_at(kP), mounts, 3, false);
    expect_near(side.eye, {kP.x - 3.0f, kP.y + 2.0f, kP.z + 1.0f}, 1e-4f, "mount 3 eye");
    expect_near(forward_of(side), {0, 0, 1}, 1e-5f, "a yaw of 90 looks along the car's right");
    // A focal value of 1 gives 2·atan(1), a right angle.
    EXPECT_NEAR(side.fov, kPi / 2, 1e-6f);
    EXPECT_FALSE(side.inside);
    // A lens of 0.1 or less, or not finite, is the chase lens.
    for (float focal : {0.1f, 0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        // The limit itself is in the list, so 0.1 must already fall back. Infinity and NaN are
        // there because a plain comparison with 0.1 would let infinity through, and NaN compares
        // false either way.
        mounts[3].focal = focal;
        EXPECT_FLOAT_EQ(cam.pose(car, body_at(kP), mounts, 3, false).fov, 1.06836f) << focal;
    }
}

TEST(DriveCamera, LookingBackMirrorsTheChaseAndDropsTheStickInTheCar) {
    const CarState car = car_facing_x();
    DriveCamera cam = reset_on(car);
    // pose reads the pitch as it stands, so no step is needed between setting it and looking.
    cam.pitch = 0.1f;
    const ViewPose front = cam.pose(car, body_at(kP), {}, 1, false);
    const ViewPose back = cam.pose(car, body_at(kP), {}, 1, true);
    // Looking back turns the whole chase direction round, so the height part changes sign too: 0.1
    // up in front becomes 0.1 down behind. The eye also moves to the other side of the car.
    EXPECT_NEAR(forward_of(front).y, std::sin(0.1f), 1e-6f);
    EXPECT_NEAR(forward_of(back).y, -std::sin(0.1f), 1e-6f);
    EXPECT_LT(forward_of(back).x, -0.99f);
    EXPECT_GT(back.eye.x, kP.x + 5.0f); // in front of the car
    EXPECT_LT(front.eye.x, kP.x - 5.0f);

    cam.pitch = 0;
    // The look-aside is in degrees but the stick look is in radians, so the two must be brought to
    // one unit before they are added.
    cam.aside = 30;
    cam.look = 0.5f;
    DriveCamera no_stick = cam;
    no_stick.look = 0;
    const ViewPose in_back = cam.pose(car, body_at(kP), {}, 0, true);
    const ViewPose in_back_plain = no_stick.pose(car, body_at(kP), {}, 0, true);
    expect_near(forward_of(in_back), forward_of(in_back_plain), 1e-6f, "the stick look is dropped");
    // Backwards, turned by the look-aside alone: -forward turned 30 degrees about up.
    const float a = 30 * kPi / 180;
    expect_near(forward_of(in_back), {-std::cos(a), 0, std::sin(a)}, 1e-5f, "look-aside applies");
    const ViewPose in_front = cam.pose(car, body_at(kP), {}, 0, false);
    // Both turns add up when looking ahead: 30 degrees is 0.5236, plus 0.5 makes 1.0236 radians. A
    // positive turn goes towards -z, the left of this car.
    expect_near(forward_of(in_front), {std::cos(a + 0.5f), 0, -std::sin(a + 0.5f)}, 1e-5f, "stick and aside");
}

TEST(DriveCamera, TheChaseHeadingTakesTheShortWayAcrossPi) {
    CarState car = car_facing_x();
    // The headings are -3.0916 and 3.0916. They lie 0.1 apart across the ±π seam but about 6.18
    // apart through 0, so a plain difference would send the camera the long way round.
    const float from = -kPi + 0.05f, to = kPi - 0.05f;
    car.forward = {std::sin(from), 0, std::cos(from)};
    DriveCamera cam = reset_on(car);
    // The heading is the angle whose sine is forward.x and cosine is forward.z, so facing +z is 0.
    // A reset takes it at once, without smoothing.
    EXPECT_NEAR(cam.yaw, from, 1e-6f);
    car.forward = {std::sin(to), 0, std::cos(to)};
    cam.step(car, 1.0f / 60);
    // The short way goes down from -3.0916 past -π, so the rate is negative although the target
    // number is larger.
    EXPECT_LT(cam.yaw_rate, 0);
    for (int i = 0; i < 600; ++i) {
        cam.step(car, 1.0f / 60);
        ASSERT_GT(std::fabs(cam.yaw), kPi - 0.2f) << i; // never swings round through 0
        // The yaw must be wrapped after each step into the range from -π, excluded, to π,
        // included.
        ASSERT_LE(cam.yaw, kPi);
        ASSERT_GT(cam.yaw, -kPi);
    }
    EXPECT_NEAR(cam.yaw, to, 1e-3f);
}

TEST(DriveCamera, SpeedFactorAndPerStepSmoothing) {
    struct Case {
        float speed, factor;
    };
    // The expected values fit speed × 0.03 held between 1/12 and 1: 2.7 gives 0.081 and is raised
    // to 1/12, 20 gives 0.6, and 50 gives 1.5 and is cut to 1. One step reaches the value in full.
    for (const Case& c : {Case{0, 1.0f / 12}, Case{2.7f, 1.0f / 12}, Case{20, 0.6f}, Case{50, 1}}) {
        CarState car = car_facing_x();
        car.speed = c.speed;
        DriveCamera cam = reset_on(car);
        cam.step(car, 1.0f / 60);
        EXPECT_NEAR(cam.speed_factor, c.factor, 1e-6f) << c.speed;
    }
    // The look-aside moves a fifth of the way each step whatever dt is.
    for (float dt : {1.0f / 60, 0.5f}) {
        const CarState car = car_facing_x();
        DriveCamera cam = reset_on(car);
        cam.aside_target = 60;
        cam.step(car, dt);
        // A fifth of 60 is 12, for a dt of 0.5 as well as 1/60. The speed of this move therefore
        // depends on how many steps are run, not on the time they cover.
        EXPECT_FLOAT_EQ(cam.aside, 12) << dt;
        EXPECT_TRUE(cam.looking_aside());
    }
}

TEST(DriveCamera, TheStickLooksAroundBeyondItsDeadZone) {
    const CarState car = car_facing_x();
    struct Case {
        float x, y, look;
    };
    // The stick's direction sets the angle, as atan2(x, y), and its deflection scales it: (0, -1)
    // is a half turn, while 0.35 to one side gives half of the quarter turn. The pair (0.15, 0.1)
    // is about 0.18 long and stays in the dead zone.
    for (const Case& c : {Case{1, 0, kPi / 2}, Case{0.15f, 0.1f, 0}, Case{0, -1, kPi}, Case{-0.35f, 0, -kPi / 4}}) {
        DriveCamera cam = reset_on(car);
        cam.look_x = c.x;
        cam.look_y = c.y;
        // The look is smoothed, so five seconds of steps let it settle before it is compared.
        for (int i = 0; i < 300; ++i) cam.step(car, 1.0f / 60);
        EXPECT_NEAR(cam.look, c.look, 1e-4f) << c.x << " " << c.y;
        EXPECT_EQ(cam.looking_aside(), std::fabs(c.look) > 0.35f);
    }
}

TEST(DriveCamera, TheInCarViewFollowsTheBodysPitchOrTheCarsCameraPitch) {
    struct Case {
        float car_pitch, settled;
    };
    // The wheels stay level: the body's pitch against them, three times over, within 0.18325958.
    for (const Case& c : {Case{0.05f, 0.15f}, Case{-0.2f, -0.18325958f}}) {
        CarState car = car_facing_x();
        car.forward = {std::cos(c.car_pitch), std::sin(c.car_pitch), 0};
        car.up = {-std::sin(c.car_pitch), std::cos(c.car_pitch), 0};
        DriveCamera cam = reset_on(car);
        for (int i = 0; i < 600; ++i) cam.step(car, 1.0f / 60);
        EXPECT_NEAR(cam.slope, 0, 1e-6f);
        EXPECT_NEAR(cam.body_pitch, c.settled, 1e-4f) << c.car_pitch;
    }
    CarState car = car_facing_x();
    DriveCamera cam = reset_on(car);
    cam.shake = false;
    // Set directly with no step after it, so pose uses 0.3 although step would hold it to
    // 0.18325958.
    cam.body_pitch = 0.3f;
    EXPECT_NEAR(forward_of(cam.pose(car, body_at(kP), {}, 0, false)).y, std::sin(0.3f), 1e-6f);
    car.extra_on = 1;
    car.extra_c = -0.25f;
    // With extra_on set, extra_c replaces the body pitch. A sum of the two would give 0.05 and the
    // wrong sign.
    EXPECT_NEAR(forward_of(cam.pose(car, body_at(kP), {}, 0, false)).y, std::sin(-0.25f), 1e-6f);
}

TEST(DriveCamera, AnImpactKicksTheSpringsAndNothingElseDoes) {
    CarState car = car_facing_x();
    DriveCamera quiet = reset_on(car);
    for (int i = 0; i < 10; ++i) quiet.step(car, 1.0f / 60);
    for (const auto* s : {&quiet.kick_pitch, &quiet.kick_yaw, &quiet.kick_roll, &quiet.kick_side, &quiet.kick_lift,
                          &quiet.kick_fore})
        EXPECT_EQ(s->position, 0);
    car.extra_flag = 1;
    car.extra_a = 1.0f;
    car.extra_b = 0.5f;
    DriveCamera cam = reset_on(car);
    cam.step(car, 1.0f / 60);
    // Q = 0.25: the yaw target is -2.5 without any draw; the spring's first step is 750 × target / 60.
    EXPECT_FLOAT_EQ(cam.kick_yaw.velocity, 750.0f * -2.5f / 60.0f);
    // R = 1 > 0: the pitch target lies in -(4 + 0.25) .. -(8 + 1.25).
    EXPECT_LE(cam.kick_pitch.velocity, 12.5f * -4.25f);
    EXPECT_GE(cam.kick_pitch.velocity, 12.5f * -9.25f);
    // A negative first value pushes the pitch the other way.
    car.extra_a = -1.0f;
    car.extra_b = 0.5f;
    DriveCamera other = reset_on(car);
    other.step(car, 1.0f / 60);
    EXPECT_GT(other.kick_pitch.velocity, 0);
}

TEST(DriveCamera, DrawsFollowTheGenerator) {
    DriveCamera cam;
    EXPECT_EQ(cam.random, 0x87654321u);
    EXPECT_FLOAT_EQ(cam.draw(), 0.0138474702835083f);
    // The drawn value is the new state read as a fraction of 2^32: 0x038b820c over 2^32 is about
    // 0.013847. Changing the seed or the recurrence changes each noise and kick that follows.
    EXPECT_EQ(cam.random, 0x038b820cu);
    EXPECT_FLOAT_EQ(cam.draw(), 0.7011922001838684f);
    EXPECT_FLOAT_EQ(cam.draw(), 0.28035467863082886f);
}

TEST(DriveCamera, ResetKeepsTheScreensValuesAndClearsTheMotion) {
    CarState car = car_facing_x();
    car.extra_flag = 1;
    car.extra_a = 1;
    car.extra_b = 1;
    car.speed = 30;
    car.velocity = {30, 0, 0};
    car.lateral_accel = 3;
    DriveCamera cam = reset_on(car);
    cam.aside_target = -60;
    cam.look_x = 0.7f;
    cam.look_y = -0.2f;
    cam.shake = false;
    for (int i = 0; i < 30; ++i) cam.step(car, 1.0f / 60);
    // The copy shows which values reset carries over, and the last two checks use it to prove that
    // the run had really moved what reset then clears.
    const DriveCamera before = cam;
    car.forward = {0, 0, 1};
    cam.reset(car);
    EXPECT_FLOAT_EQ(cam.yaw, 0);
    EXPECT_EQ(cam.aside_target, -60);
    EXPECT_EQ(cam.look_x, 0.7f);
    EXPECT_EQ(cam.look_y, -0.2f);
    EXPECT_FALSE(cam.shake);
    // The generator runs on across a reset, so the camera does not replay the same noise each
    // time.
    EXPECT_EQ(cam.random, before.random);
    EXPECT_EQ(cam.speed_factor, before.speed_factor);
    EXPECT_EQ(cam.aside, 0);
    EXPECT_EQ(cam.look, 0);
    EXPECT_EQ(cam.kick_pitch.position, 0);
    EXPECT_EQ(cam.kick_pitch.velocity, 0);
    EXPECT_EQ(cam.bump_side.previous, 0);
    EXPECT_EQ(cam.wobble_yaw_target, 0);
    EXPECT_EQ(cam.yaw_rate, 0);
    EXPECT_NE(before.aside, 0);
    EXPECT_NE(before.kick_pitch.position, 0);
}

TEST(DriveCamera, NonFiniteStatesLeaveTheCameraAndGiveAFinitePose) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const CarState good = car_facing_x();
    std::vector<CarState> bad(5, good);
    bad[0].forward = {nan, 0, 1};
    bad[1].wheels[2].tyre_value = inf; // the generator's first draw, 0.0138, takes the tyre noise
    bad[2].velocity = {nan, nan, nan};
    bad[3].extra_flag = 1;
    bad[3].extra_a = inf;
    bad[3].extra_b = 1;
    bad[4].lateral_accel = nan;
    // A bad state must cancel the whole step, not just the part it touches: generator, look-aside
    // and yaw stay together at their old values. Case 1 needs the generator put back even though a
    // draw has been taken.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        DriveCamera cam = reset_on(good);
        cam.aside_target = 40;
        const DriveCamera kept = cam;
        cam.step(bad[i], 1.0f / 60);
        EXPECT_EQ(cam.random, kept.random) << i;
        EXPECT_EQ(cam.aside, kept.aside) << i;
        // NaN never equals itself, so this check also fails if a NaN has reached the yaw.
        EXPECT_EQ(cam.yaw, kept.yaw) << i;
        cam.step(good, 1.0f / 60);
        EXPECT_NE(cam.random, kept.random) << i; // a good state steps again
    }
    DriveCamera cam = reset_on(good);
    cam.aside_target = 40;
    cam.step(good, nan);
    // A step that went through would have moved the look-aside to 8, a fifth of 40.
    EXPECT_EQ(cam.aside, 0);
    EXPECT_EQ(cam.random, 0x87654321u);
    // The camera and car are good here and the body matrix is the bad part, so pose needs its own
    // guard in the in-car, chase and mounted views alike.
    const Mat4 lost = torv::render::translate({nan, 0, 0});
    for (int kind : {0, 1, 5}) {
        const ViewPose p = cam.pose(good, lost, {}, kind, false);
        EXPECT_TRUE(std::isfinite(p.eye.x)) << kind;
        for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(p.view[k])) << kind;
    }
}

} // namespace
