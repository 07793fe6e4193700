// Race feel from a fake session (the values the feel reads, by role), the feedback's frames
// and stops, and the rumble pairs and force states reaching SDL virtual devices.

#include "game/input/race_feedback.h"

#include "tests/support/virtual_devices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using namespace kelv::input;
using torv::ee::from_host;
using torv::PadRumble;

// Tests fill the public fields and car_feel reads them through the overrides. car() uses at(), so
// an index past car_count() throws instead of reading stray memory, and tyre() gives the same grip
// whatever car, wheel or surface is asked for.
class FakeSession : public FeelSession {
public:
    std::vector<FeelCar> cars;
    std::vector<FeelContact> hits;
    FeelTyre grip{from_host(-0.25f), from_host(2.0f), from_host(0.5f)};
    bool full = true;
    bool console = false;

    std::size_t car_count() const override { return cars.size(); }
    const FeelCar& car(std::size_t index) const override { return cars.at(index); }
    std::span<const FeelContact> contacts() const override { return hits; }
    FeelTyre tyre(std::size_t, std::size_t, std::uint8_t) const override { return grip; }
    bool rules() const override { return full; }
    bool console_rumble() const override { return console; }
};

// The baseline that the tests alter. Speed is negative so that losing its sign shows. A zero k1
// turns brake_lock off and a negative shock divisor turns shock off, so both start positive.
FeelCar plain_car() {
    FeelCar c;
    c.speed = from_host(-20.0f);
    c.throttle = from_host(0.25f);
    c.brake = from_host(0.0f);
    c.steer_force = 0;
    c.layout = {-1, -1, 1, 1};
    c.shock_divisor = from_host(300.0f);
    for (FeelWheel& w : c.wheels) w.contact = from_host(1.0f);
    c.k1 = {from_host(1.0f), from_host(1.0f)};
    return c;
}

TEST(CarFeelTest, RecordValuesAndTheMotorPair) {
    FakeSession s;
    s.cars.push_back(plain_car());
    FeelCar& c = s.cars[0];
    c.pad_motor = 77;
    c.motor_level = 200;
    c.motor_on = 3;
    c.state = {0, 3};
    c.wheels[1].surface = 21;
    c.wheels[2].surface = 2;
    c.understeer = from_host(1.5f);
    c.load_loss = from_host(-0.5f);
    CarFeel f = car_feel(s, 0);
    EXPECT_TRUE(f.valid);
    EXPECT_EQ(f.speed, 20.0f);
    EXPECT_EQ(f.throttle, 0.25f);
    EXPECT_EQ(f.torque, 1.0f); // (128 - 0) / 127, limited
    EXPECT_EQ(f.motor_level, 200);
    EXPECT_EQ(f.motor_on, 3);
    EXPECT_TRUE(f.wheels[1].rough);
    EXPECT_FALSE(f.wheels[2].rough);
    EXPECT_EQ(f.understeer, 1.0f);
    EXPECT_EQ(f.load_loss, 0.0f);

    for (std::uint8_t second : {1, 2}) {
        c.state = {0, second};
        EXPECT_FALSE(car_feel(s, 0).valid);
    }
    c.state = {1, 0};
    EXPECT_FALSE(car_feel(s, 0).valid);

    // Without the rules' full reading: the record's motor byte, four wheels, shock 8 x collision.
    s.full = false;
    c.layout.clear();
    c.collision = from_host(0.5f);
    c.steer_force = 255;
    // The car is still in state {1, 0} here, yet its values are filled in. A steer_force of 255
    // gives (128 - 255) / 127 = -1, the other end of the torque range.
    f = car_feel(s, 0);
    EXPECT_EQ(f.motor_level, 77);
    EXPECT_EQ(f.motor_on, 0);
    EXPECT_TRUE(f.wheels[3].contact);
    EXPECT_EQ(f.shock, 4.0f);
    EXPECT_EQ(f.torque, -1.0f);
    s.console = true;
    EXPECT_EQ(car_feel(s, 0).motor_level, 200);
}

TEST(CarFeelTest, ImpactAndShockFromTheContacts) {
    FakeSession s;
    s.cars.push_back(plain_car());
    s.cars.push_back(plain_car());
    // A contact is a car, a kind and a value. Only the first two may count: the 1e6 has kind 2 and
    // the 1e5 belongs to car 1, and either would swamp the 1500. Shock is the impact over the
    // divisor, 1500 / 300 = 5.
    s.hits = {{0, 1, from_host(-0.1f)}, {0, 0, from_host(900.0f)}, {0, 2, from_host(1e6f)}, {1, 0, from_host(1e5f)}};
    const CarFeel f = car_feel(s, 0);
    EXPECT_FLOAT_EQ(f.impact, 1500.0f);
    EXPECT_FLOAT_EQ(f.shock, 5.0f);
    // A negative divisor gives no shock, rather than 1500 / -2 = -750.
    s.cars[0].shock_divisor = from_host(-2.0f);
    EXPECT_EQ(car_feel(s, 0).shock, 0.0f);
}

// A wheel's measure starts at r = 0.85 and reaches 0.4 at r = 1. Here r is about 0.934, so the
// measure is about 0.224 and the halved wheel_spin about 0.112. drive_kind and the sign of a
// wheel's layout value decide whether it counts.
TEST(CarFeelTest, SpinOnDrivenWheelsOnly) {
    FakeSession s;
    s.cars.push_back(plain_car());
    FeelCar& c = s.cars[0];
    // Wheel 0 is driven (layout -1 with drive kind 0): u1 = 0.225 / 0.25 = 0.9, u2 = 0.5 / 2,
    // u3 = 0.5 x 0.8 / 2 = 0.2; r = hypot(0.9, 0.25).
    c.wheels[0].slip = from_host(-0.225f);
    c.wheels[0].w = {from_host(0.3f), from_host(0.4f), from_host(1.0f), from_host(2.0f), from_host(-0.5f),
                     from_host(0.8f), from_host(0.0f)};
    // Wheel 2 is not driven: its large spin counts for nothing.
    c.wheels[2].slip = from_host(-5.0f);
    const double r = std::hypot(0.9, 0.25);
    const double measure = (r - 0.85) / 0.15 * 0.4;
    EXPECT_NEAR(car_feel(s, 0).wheel_spin, 0.5 * measure, 1e-5);

    c.drive_kind = 1; // now only wheels with a layout above 0: wheel 2 spins past its limit
    EXPECT_NEAR(car_feel(s, 0).wheel_spin, 0.5, 1e-6);
    // Wheel 0 counts again with its smaller spin and the result stays at 0.5, so the wheels are
    // not averaged.
    c.drive_kind = 3; // every wheel
    EXPECT_NEAR(car_feel(s, 0).wheel_spin, 0.5, 1e-6);

    c.drive_kind = 0;
    // The drive is now compared with the throttle: 0.25 against 0.5 is a shortfall of half, giving
    // 0.7. That exceeds wheel 0's 0.224 and decides the result, until mode 3 below leaves the
    // shortfall out.
    c.drive_kind2 = 2;
    c.throttle = from_host(0.5f);
    c.drive = from_host(0.25f);
    EXPECT_NEAR(car_feel(s, 0).wheel_spin, 0.7, 1e-6); // 0.4 + 0.6 x (1 - 0.25 / 0.5)
    c.mode = 3;
    EXPECT_NEAR(car_feel(s, 0).wheel_spin, measure, 1e-5);
}

// A wheel's limit is the brake times k1 of its axle. The lock rises from 0 at 0.85 of the limit to
// 0.4 at the limit, and beyond it is 0.4 + 0.6 x e, so the two pieces meet without a jump. An e of
// 0.2 gives 0.52 and an e of 0.6 gives 0.76.
TEST(CarFeelTest, LockAgainstTheAxleLimit) {
    FakeSession s;
    s.cars.push_back(plain_car());
    FeelCar& c = s.cars[0];
    c.brake = from_host(0.5f);
    c.throttle = from_host(0.0f);
    c.wheels[2].slip = from_host(0.45f); // axle 1, c = 0.5 x 1: a / c = 0.9
    EXPECT_NEAR(car_feel(s, 0).brake_lock, (0.9 - 0.85) / 0.15 * 0.4, 1e-6);
    c.wheels[2].slip = from_host(0.6f); // past the limit: e = 0.1 x 2
    EXPECT_NEAR(car_feel(s, 0).brake_lock, 0.52, 1e-6);
    c.k2 = {from_host(0.0f), from_host(2.0f)};
    c.wheels[2].w[6] = from_host(3.0f); // e = 0.1 x 2 x 3
    EXPECT_NEAR(car_feel(s, 0).brake_lock, 0.76, 1e-6);
    // A zero k1 makes the limit zero, and slip over limit would then divide by zero. The lock has
    // to be 0 instead.
    c.k1[1] = from_host(0.0f);
    EXPECT_EQ(car_feel(s, 0).brake_lock, 0.0f);
}

// Checks ranges and finiteness, not exact results. The readings are host floats, so a console
// number whose bits mean infinity or NaN on the host has to be converted or limited on the way.
TEST(CarFeelTest, HostileSessionsStayInRange) {
    // Console patterns at the edges: the largest magnitudes, IEEE infinities and NaNs (ordinary
    // numbers to the console), zeros of both signs.
    const std::array<std::uint32_t, 9> patterns = {0x7F800000, 0xFF800000, 0x7FC00000, 0x7FFFFFFF, 0xFFFFFFFF,
                                                   0x00000000, 0x80000000, 0x00400000, 0x3F800000};
    // The fixed seed draws the same rounds on each run, so the n printed by a failure finds the
    // case again. Adding or moving a draw changes the rounds after it.
    std::mt19937 random(7);
    const auto pick = [&] { return ConsoleFloat(patterns[random() % patterns.size()]); };
    for (int n = 0; n < 3000; ++n) {
        FakeSession s;
        FeelCar c;
        c.state = {0, 0};
        for (ConsoleFloat* v : {&c.speed, &c.throttle, &c.brake, &c.drive, &c.shock_divisor, &c.collision,
                                &c.understeer, &c.load_loss, &c.k1[0], &c.k1[1], &c.k2[0], &c.k2[1]}) {
            *v = pick();
        }
        for (FeelWheel& w : c.wheels) {
            w.contact = pick();
            w.slip = pick();
            w.side_slip = pick();
            for (ConsoleFloat& x : w.w) x = pick();
            w.surface = static_cast<std::uint8_t>(random());
        }
        c.steer_force = static_cast<std::uint8_t>(random());
        c.drive_kind = static_cast<std::uint8_t>(random() % 9);
        c.drive_kind2 = static_cast<std::uint8_t>(random() % 3);
        c.layout.resize(random() % 6);
        for (std::int8_t& l : c.layout) l = static_cast<std::int8_t>(random());
        s.cars.push_back(c);
        s.hits = {{0, static_cast<std::uint8_t>(random() % 3), pick()}};
        s.grip = {pick(), pick(), pick()};
        s.full = (random() & 1) != 0;
        const CarFeel f = car_feel(s, 0);
        // A NaN fails both comparisons, so the range check catches it too.
        for (float v : {f.throttle, f.brake, f.brake_lock, f.wheel_spin, f.understeer, f.load_loss}) {
            ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << n << " " << v;
        }
        ASSERT_TRUE(f.torque >= -1.0f && f.torque <= 1.0f);
        for (float v : {f.speed, f.impact}) ASSERT_TRUE(std::isfinite(v) && v >= 0.0f) << n << " " << v;
        ASSERT_TRUE(std::isfinite(f.shock)); // 8 x a collision value, which may be negative
        for (const CarFeel::Wheel& w : f.wheels) ASSERT_TRUE(std::isfinite(w.slip) && std::isfinite(w.side_slip));

        RaceFeedback feedback;
        feedback.step(f, 1.0f / 60.0f);
        const PadRumble pair = feedback.rumble(false, true);
        (void)pair;
        ASSERT_TRUE(feedback.hit >= 0.0f && feedback.hit <= 1.0f);
        const torv::ForceFeedbackState state = feedback.force(FeedbackOptions{true, true});
        ASSERT_TRUE(std::isfinite(state.speed) && state.impact >= 0.0f && state.impact <= 1.0f);
        ASSERT_TRUE(feedback.model.low >= 0.0f && feedback.model.low <= 1.0f);
        ASSERT_TRUE(feedback.model.high >= 0.0f && feedback.model.high <= 1.0f);
    }
}

// With the cheetah entry's ON at 0, the arguments 0 and 3 read as off, while 1 and 2 read as on in
// spite of it. Vibration is separate and stays on until set_option clears it.
TEST(FeedbackOptionsTest, ReadsThePadAndTheWheelSwitch) {
    PortConfig port;
    set_feedback(port[Device::cheetah], Device::cheetah, "ON", 0);
    EXPECT_FALSE(FeedbackOptions::from(port, 0).wheel_feedback);
    EXPECT_FALSE(FeedbackOptions::from(port, 3).wheel_feedback);
    EXPECT_TRUE(FeedbackOptions::from(port, 1).wheel_feedback);
    EXPECT_TRUE(FeedbackOptions::from(port, 2).wheel_feedback);
    EXPECT_TRUE(FeedbackOptions::from(port, 0).vibration);
    set_option(port, "VIBRATION", false);
    EXPECT_FALSE(FeedbackOptions::from(port, 0).vibration);
}

// SetUp overrides the base's, so it has to call SdlInput::SetUp itself or that preparation would
// not run. GoogleTest builds a new fixture for each test, so changes to session do not carry over.
class RaceFeedbackTest : public kelv::test::SdlInput {
protected:
    FakeSession session;

    void SetUp() override {
        SdlInput::SetUp();
        session.cars.push_back(plain_car());
    }
};

// In this mode the pair carries the car's motor values: motor_on 1 becomes a full 255 and
// motor_level 200 passes unchanged.
TEST_F(RaceFeedbackTest, ConsoleStyleRumbleSendsTheMotorValues) {
    torv::InputManager input;
    input.player(0).rumble_mode = "vx3";
    session.cars[0].motor_level = 200;
    session.cars[0].motor_on = 1;
    RaceFeedback feedback;
    feedback.step(car_feel(session, 0), 1.0f / 60.0f);
    feedback.frame(input, 0, FeedbackOptions{true, false}, 1.0 / 60.0);
    EXPECT_EQ(input.player(0).rumble, (PadRumble{255, 200}));

    feedback.frame(input, 0, FeedbackOptions{false, false}, 1.0 / 60.0);
    EXPECT_EQ(input.player(0).rumble, (PadRumble{}));
    EXPECT_EQ(input.player(0).feedback_age, 1e9);
}

// step() stores the hit and the next frame() uses it up. The second frame has no new step, so the
// impact is gone while the lasting values remain: a speed of 20 goes out as 20 x 3.6 = 72.
TEST_F(RaceFeedbackTest, AHitLastsOneFrame) {
    torv::InputManager input;
    session.hits = {{0, 0, from_host(10000.0f)}};
    RaceFeedback feedback;
    feedback.step(car_feel(session, 0), 1.0f / 60.0f);
    EXPECT_EQ(feedback.hit, 1.0f);
    feedback.frame(input, 0, FeedbackOptions{true, true}, 1.0 / 60.0);
    EXPECT_EQ(input.player(0).feedback.impact, 1.0f);
    EXPECT_EQ(input.player(0).feedback_age, 0.0);
    feedback.frame(input, 0, FeedbackOptions{true, true}, 1.0 / 60.0);
    EXPECT_EQ(input.player(0).feedback.impact, 0.0f);
    EXPECT_FLOAT_EQ(input.player(0).feedback.speed, 72.0f);
    EXPECT_TRUE(input.player(0).feedback.wheel_on);
}

// The first three frames begin 0, 0.05 and 0.10 s after the step and still send; the fourth begins
// at 0.15 s and stops. Without the limit the last state would go on being sent while the race is
// not stepping.
TEST_F(RaceFeedbackTest, FramesWithoutStepsFallSilentAfterATenthOfASecond) {
    torv::InputManager input;
    RaceFeedback feedback;
    feedback.step(car_feel(session, 0), 1.0f / 60.0f);
    for (int frame = 0; frame < 3; ++frame) {
        // 5.0 is a marker: afterwards 0 shows a send, 1e9 a stop, and an unchanged 5.0 that
        // nothing was written.
        input.player(0).feedback_age = 5.0;
        feedback.frame(input, 0, FeedbackOptions{false, true}, 0.05);
        EXPECT_EQ(input.player(0).feedback_age, 0.0) << frame;
        EXPECT_TRUE(feedback.sent);
    }
    input.player(0).feedback_age = 5.0;
    feedback.frame(input, 0, FeedbackOptions{false, true}, 0.05);
    EXPECT_EQ(input.player(0).feedback_age, 1e9);
    EXPECT_FALSE(feedback.sent);
    EXPECT_EQ(feedback.since, 1e9);
    // Once silent, further frames send nothing.
    input.player(0).feedback_age = 5.0;
    feedback.frame(input, 0, FeedbackOptions{false, true}, 0.05);
    EXPECT_EQ(input.player(0).feedback_age, 5.0);
}

// The index has to be checked against car_count() before car() is called, since the fake's at()
// would throw.
TEST_F(RaceFeedbackTest, ACarBeyondTheSessionFeelsNothing) {
    torv::InputManager input;
    RaceFeedback feedback;
    feedback.step(car_feel(session, 0), 1.0f / 60.0f);
    feedback.frame(input, 0, FeedbackOptions{true, true}, 1.0 / 60.0);
    // Feedback must be running first, or the stop checked below would prove nothing.
    ASSERT_TRUE(feedback.sent);

    const CarFeel none = car_feel(session, 1);
    EXPECT_FALSE(none.valid);
    EXPECT_EQ(none.speed, 0.0f);
    EXPECT_EQ(none.throttle, 0.0f);
    EXPECT_EQ(none.motor_level, 0);
    EXPECT_FALSE(none.wheels[0].contact);
    feedback.step(none, 1.0f / 60.0f);
    feedback.frame(input, 0, FeedbackOptions{true, true}, 1.0 / 60.0);
    EXPECT_FALSE(feedback.sent);
    EXPECT_EQ(input.player(0).feedback_age, 1e9);
    EXPECT_EQ(input.player(0).rumble, (PadRumble{}));
}

TEST_F(RaceFeedbackTest, PairsAndStatesReachTheDevices) {
    torv::InputManager input;
    const kelv::test::VirtualDevice& ds = attach(kelv::test::dualsense_pad());
    kelv::test::pump(input);
    ASSERT_EQ(input.player(0).device, ds.id);

    // Hard braking with a strip underneath: the model's motors, scaled for the adaptive pad.
    FeelCar& c = session.cars[0];
    c.strip = true;
    c.throttle = from_host(0.0f);
    c.brake = from_host(1.0f);
    c.wheels[2].slip = from_host(0.7f);
    RaceFeedback feedback;
    feedback.step(car_feel(session, 0), 1.0f / 60.0f);
    const PadRumble pair = feedback.rumble(false, true);
    feedback.frame(input, 0, FeedbackOptions{true, true}, 1.0 / 60.0);
    ASSERT_FALSE(ds.log->rumble.empty());
    // 89 x 1.75 = 155.75, cut to 155; the cap keeps the cast within a byte. Multiplying by 257
    // spreads a byte over SDL's 16 bits, so 255 becomes 65535.
    const std::uint8_t small = static_cast<std::uint8_t>(std::min(pair.small * 1.75f, 255.0f));
    EXPECT_EQ(ds.log->rumble.back(), (std::pair<Uint16, Uint16>(pair.large * 257, small * 257)));
    // low: min(20 / 150, 0.2) + 0.18; high: 1 x 1 x 0.35; large = max(low, 0.7 high).
    EXPECT_EQ(pair.large, static_cast<std::uint8_t>((20.0f / 150.0f + 0.18f) * 255.0f));
    EXPECT_EQ(pair.small, static_cast<std::uint8_t>(0.35f * 255.0f));

    input.update(1.0 / 60.0);
    ASSERT_FALSE(ds.log->effects.empty());
    EXPECT_EQ(ds.log->effects.back().size(), 47u);

    // The zeros must reach the device from stop() itself, with no further frame or update.
    feedback.stop(input, 0);
    EXPECT_EQ(ds.log->rumble.back(), (std::pair<Uint16, Uint16>(0, 0)));
    EXPECT_EQ(input.player(0).feedback_age, 1e9);
}

} // namespace
