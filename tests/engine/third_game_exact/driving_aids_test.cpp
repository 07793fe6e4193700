// The driving aids against their plain transcription on seeded random cars and settings,
// and their cases: TCS off, on without spin and cutting a spin; a stopped car's indicators;
// the anti-lock floor of each release; the dirt split; the stability control's wheels; and
// the status bytes a computer driver shows for the car's own set.

#include "engine/third_game_exact/driving_aids.h"

#include "tests/engine/third_game_exact/input_cars.h"
#include "tests/engine/third_game_exact/input_plain.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
namespace plain = kelv::test::input_plain;

// Copies every byte, padding included, which plain assignment need not do; the byte comparison of
// whole cars below depends on it.
Car copy_of(const Car& c) {
    Car d;
    std::memcpy(&d, &c, sizeof c);
    return d;
}

// Both versions start from the same bytes and must end with the same bytes, so a write to an
// unrelated field fails too. The named difference is checked first because it tells more than a
// failed byte comparison. The seed is fixed, so the printed n finds the same car again.
TEST(DrivingAids, EqualTheirPlainRulesOnRandomCarsAndSettings) {
    kelv::test::InputRandom random(31711u);
    int acted = 0, cut = 0;
    for (int n = 0; n < 40000; ++n) {
        const Car start = random.car();
        const AidInputs in = random.aid_inputs();
        Car fast = copy_of(start), slow = copy_of(start);
        aids(fast, in);
        plain::aids(slow, in);
        ASSERT_EQ(first_difference(fast, slow), "") << n;
        ASSERT_TRUE(kelv::test::same_bytes(fast, slow)) << n;
        acted += fast.ascc_status == 2 ? 1 : 0;
        cut += fast.tcs_status == 2 ? 1 : 0;
    }
    // Guards against an empty success: the random cars must have made each aid step in more than
    // 1000 times.
    EXPECT_GT(acted, 1000);
    EXPECT_GT(cut, 1000);
}

// Holds the small helpers to their plain forms by bits, so that a difference which the whole run
// would round away or never reach still shows.
TEST(DrivingAids, PartsEqualTheirPlainRules) {
    kelv::test::InputRandom random(31712u);
    for (int n = 0; n < 20000; ++n) {
        const F lat = random.f(-3, 3), a = random.f(0, 3), b = random.f(0, 2);
        ASSERT_EQ(tcs_lateral(lat, a, b).bits, plain::tcs_lateral(lat, a, b).bits) << n;
        Wheel w{}, v{};
        w.brake = v.brake = random.f(0, 1);
        // Negative amounts are included, so taking brake away is covered as well as adding it.
        const F x = random.f(-0.5f, 1);
        brake_add(w, x);
        plain::brake_add(v, x);
        ASSERT_EQ(w.brake.bits, v.brake.bits) << n;
        const Aids set = random.aid_set();
        const AidInputs in = random.aid_inputs();
        ASSERT_EQ(ascc_on(set, in.ascc), plain::ascc_on(set, in.ascc)) << n;
        ASSERT_EQ(tcs_on(set), plain::tcs_on(set)) << n;
    }
}

// A rear-driven car on a pad, moving straight at 20 m/s with all four wheels loaded.
Car plain_car() {
    // Everything not set here is zero, which leaves the aids off; each test switches on just the
    // part it looks at. Several expected values below rest on the slip thresholds of -0.1 for
    // drive and 0.15 for braking.
    Car c{};
    c.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    c.speed = from_host(20.0f);
    c.p.wheelbase = from_host(2.5f);
    c.torque_wot = from_host(300.0f);
    c.throttle = from_host(0.8f);
    c.throttle_pedal = c.throttle;
    for (auto& t : c.p.tire) {
        t.grip = from_host(1.0f);
        t.slip_drive = from_host(-0.1f);
        t.slip_brake = from_host(0.15f);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        c.w[i].load = from_host(3000.0f);
        c.w[i].slip_gain = from_host(1.0f);
        c.w[i].peak_force = from_host(10.0f);
    }
    for (std::size_t a = 0; a < 2; ++a) {
        c.p.abs_peak_scale[a] = from_host(1.0f);
        c.p.brake_slip_scale[a] = from_host(1.0f);
    }
    c.aids.tcs_lat_b = from_host(2.0f); // the lateral part leaves the threshold whole
    c.aids.tcs_scale = from_host(1.0f);
    return c;
}

// The factor is 1 - gain x (slip beyond -0.1), never below 0. Slip -0.3 with gain 1 gives 0.8, and
// 0.8 x 0.8 = 0.64; slip -0.9 with gain 4 would give -2.2 and so closes the throttle.
TEST(DrivingAids, TractionControl) {
    struct Case {
        float gain, slip;
        int status;
        float throttle;
    };
    const Case cases[] = {
        {0.0f, -0.5f, 0, 0.8f},  // off: never touches the throttle
        {1.0f, 0.0f, 1, 0.8f},   // on, no spin: factor 1
        {1.0f, -0.1f, 1, 0.8f},  // at the threshold
        {1.0f, -0.3f, 2, 0.64f}, // 0.2 beyond: factor 0.8
        {4.0f, -0.9f, 2, 0.0f},  // far beyond: factor 0
    };
    for (const Case& c : cases) {
        Car car = plain_car();
        car.aids.tcs_gain = from_host(c.gain);
        // The worse of the driven wheels has to decide: averaged with 0.05, a slip of -0.3 would
        // be only -0.125 and the cut far smaller. The front wheels' -2 would close the throttle if
        // they counted.
        car.w[2].slip_ratio = from_host(c.slip);
        car.w[3].slip_ratio = from_host(0.05f);
        car.w[0].slip_ratio = car.w[1].slip_ratio = from_host(-2.0f); // not driven
        aids(car, AidInputs{});
        EXPECT_EQ(car.tcs_status, c.status) << c.gain << " " << c.slip;
        // Without a cut the throttle must come back with the very same bits, so this is not a near
        // comparison.
        if (c.status == 0 || c.status == 1) {
            EXPECT_EQ(car.throttle.bits, from_host(0.8f).bits) << c.slip;
        } else {
            EXPECT_NEAR(to_host(car.throttle), c.throttle, 1e-6f) << c.slip;
        }
    }
}

// Stopped covers both signs of zero, the smallest denormal, which the console's floats treat as
// zero, and rolling backward. The other inputs describe a car that is far from neutral, and the
// indicators start at 0.7, so the test fails if old values are merely left standing.
TEST(DrivingAids, AStoppedCarShowsNeitherIndicator) {
    for (const F speed : {F{}, F{0x80000000u}, F{0x00000001u}, from_host(-3.0f)})
        for (const int control : {0, 1}) {
            Car car = plain_car();
            car.control = static_cast<std::int8_t>(control);
            car.speed = speed;
            car.steer_cmd = from_host(0.4f);
            car.yaw_rate = from_host(0.01f);
            car.a_y = from_host(9.0f);
            car.lat_speed = from_host(5.0f);
            car.t[2].slip_angle = from_host(0.5f);
            car.understeer = car.oversteer = from_host(0.7f);
            steer_indicators(car, AidInputs{});
            EXPECT_EQ(car.understeer.bits, 0u) << speed.bits;
            EXPECT_EQ(car.oversteer.bits, 0u) << speed.bits;
        }
    // The counterpart at 20 m/s: a steer of 0.4 on a 2.5 wheelbase would turn a neutral car at
    // about 3.4 rad/s, against the 0.01 given. It shows that the zeros above come from the speed
    // and not from the inputs.
    Car moving = plain_car();
    moving.steer_cmd = from_host(0.4f);
    moving.yaw_rate = from_host(0.01f);
    moving.a_y = from_host(9.0f);
    steer_indicators(moving, AidInputs{});
    EXPECT_GT(to_host(moving.understeer), 0.9f) << "barely turning at full lock";
}

// The floor is 0.001 in one of two roundings, a single bit apart, so it is compared by bits. It is
// the brake value itself and not a share of the 0.6 applied.
TEST(DrivingAids, AnAntiLockCutKeepsATinyBrake) {
    struct Case {
        torv::sim::Program release;
        int rule55;
        std::uint32_t floor;
    };
    const Case cases[] = {{torv::sim::Program::ntsc_u, 255, 0x3A83126Fu},
                          {torv::sim::Program::ombrel_second_v200, 255, 0x3A83126Fu},
                          {torv::sim::Program::ombrel_third_europe, 255, 0x3A83126Eu},
                          {torv::sim::Program::ombrel_third_asia, 2, 0x3A83126Fu},
                          {torv::sim::Program::pal, 7, 0x3A83126Eu}};
    for (const Case& c : cases) {
        Car car = plain_car();
        car.emulation = torv::sim::own_behaviour(c.release);
        // The last two cases replace the release's own number for this rule: 2 gives the higher
        // pattern and 7 the lower, whichever release the car has.
        car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::soft_doubles)] = static_cast<std::uint8_t>(c.rule55);
        car.p.abs_gain = {from_host(4.0f), from_host(4.0f)};
        for (auto& w : car.w) {
            w.brake = from_host(0.6f);
            w.slip_ratio = from_host(0.9f); // 1 - 0.75 x 4 < 0
        }
        car.w[3].slip_ratio = from_host(0.15f); // on the threshold: the brake stays whole
        car.w[2].brake = F{};                   // no brake: not modulated
        brakes(car, car.aids, false, AidInputs{});
        EXPECT_EQ(car.w[0].brake.bits, c.floor) << static_cast<int>(c.release);
        EXPECT_EQ(car.w[1].brake.bits, c.floor);
        // A wheel without brake has to stay at zero; lifting it to the floor would brake a wheel
        // nobody asked for.
        EXPECT_EQ(car.w[2].brake.bits, 0u);
        EXPECT_NEAR(to_host(car.w[3].brake), 0.6f, 1e-6f);
    }
}

TEST(DrivingAids, TheDirtSplitOnlyLowersTheBrakes) {
    AidInputs dirt;
    dirt.aid_class = 2;
    dirt.bytes[4] = 10;
    dirt.bytes[5] = 30;
    dirt.bytes[6] = 50;
    {
        Car car = plain_car();
        car.steer_cmd = from_host(-0.5f); // beyond 10 degrees: the whole split
        for (auto& w : car.w) w.brake = from_host(0.8f);
        brakes(car, car.aids, true, dirt);
        EXPECT_NEAR(to_host(car.w[0].brake), 0.56f, 1e-6f);
        EXPECT_NEAR(to_host(car.w[1].brake), 0.56f, 1e-6f);
        EXPECT_NEAR(to_host(car.w[2].brake), 0.40f, 1e-6f);
        EXPECT_NEAR(to_host(car.w[3].brake), 0.40f, 1e-6f);
    }
    // Random steering and settings, with the percentages kept within 0 to 100, must never leave a
    // wheel with more brake than it had. Wheels that start without brake are not compared.
    kelv::test::InputRandom random(31713u);
    for (int n = 0; n < 5000; ++n) {
        Car car = plain_car();
        car.steer_cmd = random.f(-1, 1);
        AidInputs in = dirt;
        in.bytes[4] = static_cast<std::uint8_t>(random.u(256));
        in.bytes[5] = static_cast<std::uint8_t>(random.u(101));
        in.bytes[6] = static_cast<std::uint8_t>(random.u(101));
        std::array<F, 4> before{};
        for (std::size_t i = 0; i < 4; ++i) car.w[i].brake = before[i] = from_host(static_cast<float>(random.u(1001)) / 1000.0f);
        brakes(car, car.aids, true, in);
        for (std::size_t i = 0; i < 4; ++i)
            if (!torv::ee::is_zero(before[i])) {
                ASSERT_LE(to_host(car.w[i].brake), to_host(before[i])) << n << " wheel " << i;
            }
    }
    Car tarmac = plain_car();
    for (auto& w : tarmac.w) w.brake = from_host(0.8f);
    tarmac.steer_cmd = from_host(0.5f);
    // The same bytes with another class: only the class may switch the split on.
    AidInputs road = dirt;
    road.aid_class = 1;
    brakes(tarmac, tarmac.aids, true, road);
    // Only the anti-lock step's product by its factor of 1 remains.
    const F whole = torv::ee::mul(F{0x3F800000u}, from_host(0.8f));
    for (const Wheel& w : tarmac.w) EXPECT_EQ(w.brake.bits, whole.bits) << "no split off dirt";
}

// Turning the yaw around swaps the front wheel acted on; so does going from oversteer to
// understeer, and from braking a wheel to releasing one. The eight cases cover each combination of
// these.
TEST(DrivingAids, TheStabilityControlActsOnTheWheelsOfEachSide) {
    struct Case {
        float yaw;
        bool braking;
        int part;     // 0 oversteer brake, 1 oversteer release, 2 understeer brake, 3 understeer release
        int wheel;    // the front wheel acted on
    };
    const Case cases[] = {
        {0.3f, false, 0, 1}, {-0.3f, false, 0, 0}, {0.3f, false, 2, 0}, {-0.3f, false, 2, 1},
        {0.3f, true, 1, 0},  {-0.3f, true, 1, 1},  {0.3f, true, 3, 1},  {-0.3f, true, 3, 0},
    };
    for (const Case& c : cases) {
        Car car = plain_car();
        car.yaw_rate = from_host(c.yaw);
        // Only one indicator is set, and ascc is called directly so that it gets this value as
        // given.
        car.oversteer = c.part < 2 ? from_host(0.6f) : F{};
        car.understeer = c.part >= 2 ? from_host(0.6f) : F{};
        car.brake_pedal = c.braking ? from_host(0.5f) : F{};
        car.throttle_pedal = F{};
        for (auto& w : car.w) w.brake = c.braking ? from_host(0.5f) : F{};
        // One part is switched on at a time, with gains of 1, so the result can be put down to it.
        // The wheel shares {1, 0} act on the front alone, and the rear wheels must keep their
        // brake.
        Aids set{};
        set.on[static_cast<std::size_t>(c.part)] = 1;
        set.a_gain = set.c_gain = from_host(1.0f);
        set.a_thr = set.c_thr = from_host(0.1f);
        set.d_gain = set.e_gain = from_host(1.0f);
        set.a_wheels = set.c_wheels = set.d_wheels = set.e_wheels = {1, 0};
        std::array<F, 4> thresholds{};
        AsccSwitches sw;
        if (c.part >= 2) sw = {1, {1, 0, 0}}; // the understeer parts show only with s1
        ascc(car, set, thresholds, true, sw);
        for (std::size_t i = 0; i < 4; ++i) {
            // The indicator is 0.5 above its threshold (0.6 - 0.1). A braking part adds that to a
            // free wheel, giving 0.5; a releasing part takes half off the 0.5 already there,
            // leaving 0.25.
            const float expect = i == static_cast<std::size_t>(c.wheel) ? (c.braking ? 0.25f : 0.5f) : (c.braking ? 0.5f : 0.0f);
            EXPECT_NEAR(to_host(car.w[i].brake), expect, 1e-6f) << c.yaw << " part " << c.part << " wheel " << i;
        }
        EXPECT_EQ(car.ascc_status, 2) << c.part;
    }
}

// Status 2 means that an aid acted, 1 that it is available. From release 5 of the rule a computer
// car shows only 1 or 0, judged from its own set of aids, whatever happened in the step.
TEST(DrivingAids, AComputerDriverShowsTheCarsOwnSetAvailable) {
    kelv::test::InputRandom random(31714u);
    int twos = 0;
    for (int n = 0; n < 20000; ++n) {
        Car car = random.car();
        car.control = 2;
        const AidInputs in = random.aid_inputs();
        const int rule52 = static_cast<int>(car.emulation.follows(torv::sim::Rule::aids_choice));
        aids(car, in);
        if (rule52 >= 5) {
            ASSERT_EQ(car.tcs_status, tcs_on(car.aids) ? 1 : 0) << n;
            ASSERT_EQ(car.ascc_status, ascc_on(car.aids, in.ascc) ? 1 : 0) << n;
        } else {
            // Older releases may still show 2; counting them makes sure that the random cars
            // really reach that side of the rule.
            twos += car.tcs_status == 2 || car.ascc_status == 2 ? 1 : 0;
        }
    }
    EXPECT_GT(twos, 100) << "below release 5 the computer's own set shows what acted";
}

} // namespace
