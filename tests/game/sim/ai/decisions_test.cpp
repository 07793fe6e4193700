#include "game/sim/ai/field.h"

#include "engine/base/ee_math.h"
#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "game/sim/program.h"
#include "game/sim/record.h"
#include "tests/support/field_fakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

// The decision of one driver on scripted situations, and the driver operations around it.

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;
using test::FakeCars;

constexpr F k0{0u};
constexpr F k1{0x3F800000u};
F h(float f) { return ee::from_host(f); }

// Cars on a straight 400 m loop along +pos.y at x = line_x, every car a computer driver.
struct Rig {
    FakeCars cars;
    course::AiData data;
    Program program;
    Pace pace;
    std::unique_ptr<Field> field;
    explicit Rig(std::size_t n, float line_x = 0) : cars(n) {
        cars.lap = 400.0f;
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < n; ++i) all.push_back(i);
        field = std::make_unique<Field>(cars, data, program, all, pace);
        field->lines.lap = 400.0f;
        auto& pts = field->lines.lines[6];
        pts.assign(4, LinePoint{});
        for (std::size_t i = 0; i < 4; ++i) {
            pts[i].x = h(line_x);
            pts[i].z = h(100.0f * static_cast<float>(i));
            pts[i].distance = h(100.0f * static_cast<float>(i));
        }
        for (std::size_t i = 0; i < n; ++i) {
            Field::Driver& d = *field->drivers[i];
            d.line = d.prev_line = 6;
            d.params = Params{};
            d.params.steer_rate = h(1000.0f);
            d.wheel_layout.wheels = rules::default_wheel_layout();
            d.wheel_layout.wheels.bytes[43] = d.wheel_layout.wheels.bytes[44] = 1; // steered fronts
            auto& c = cars.records[i];
            c.dt = F{0x3C888889u};
            c.inv_dt = h(60.0f);
            c.p.max_lock = h(0.6f);
            c.p.top_speed = h(80.0f);
            c.lat = {k1, k0, k0};
            for (auto& t : c.p.tire) t.peak_slip = h(0.1f);
        }
    }
    Field& f() { return *field; }
    Field::Driver& d(std::size_t i = 0) { return *field->drivers[i]; }
    torv::sim::exact::Car& car(std::size_t i = 0) { return cars.records[i]; }
    void place(std::size_t i, float y, float speed, float heading = 0) {
        car(i).pos.y = h(y);
        cars.states[i].distance = y;
        car(i).speed = h(speed);
        car(i).vel.y = h(speed);
        car(i).heading = h(heading);
        field->drivers[i]->position = h(y);
    }
};

TEST(Decide, StandingCarSteersStraightOrKeepsItsSteeringUnderTheDampedLaw) {
    Rig r(1);
    r.place(0, 50.0f, 0.5f);
    r.car().steer_cmd = h(0.3f);
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, 0u);
    r.f().tables.tuning.steer_law = 2;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, h(0.3f).bits);
}

TEST(Decide, NoAimFlagsLeaveTheSideShiftAlone) {
    Rig r(1);
    r.place(0, 50.0f, 20.0f);
    r.f().near[0].left_gap = k0;
    r.d().side_shift = h(0.25f);
    r.f().decide(r.d());
    EXPECT_EQ(r.d().side_shift.bits, h(0.25f).bits);
    EXPECT_EQ(r.d().target_x.bits, 0u);
}

struct LatCase {
    float lat_g;
    std::uint32_t limit;
};

TEST(Decide, LateralAccelerationLimitsTheShift) {
    const F over = ee::div(ee::sub(F{0x3F4CCCCDu}, F{0x3F000001u}), ee::sub(F{0x3F4CCCCDu}, F{0x3F000000u}));
    for (const LatCase c : {LatCase{0.0f, 0x3F000000u}, LatCase{-0.5f, 0x3F000000u},
                            LatCase{std::bit_cast<float>(0x3F000001u), over.bits}, LatCase{0.8f, 0u},
                            LatCase{-2.0f, 0u}}) {
        Rig r(1);
        r.place(0, 50.0f, 20.0f);
        auto& u = r.f().tables.tuning;
        u.aim_flags = 2;
        u.lat_limit_on = 1;
        u.shift_rate = h(1.0e6f);
        r.f().near[0].left_gap = k0; // a car touching on the left pushes right by 2
        r.car().lat_g = h(c.lat_g);
        r.f().decide(r.d());
        EXPECT_EQ(r.d().side_shift.bits, c.limit) << c.lat_g;
        EXPECT_EQ(r.d().target_x.bits, ee::mul(r.d().side_shift, k1).bits);
    }
    EXPECT_TRUE(ee::compare(over, F{0x3F7FFFF0u}) > 0); // just above 0.5 the limit is about 1.0
}

TEST(Decide, StartBonusOfTheLookAhead) {
    for (const bool phase : {true, false}) {
        Rig r(1);
        r.place(0, 50.0f, 0.0f);
        r.d().start_phase = phase ? 2 : 0;
        r.f().clock = 0;
        r.f().decide(r.d());
        EXPECT_EQ(r.d().look_ahead, 15.0f + (phase ? 40.0f : 200.0f));
        r.f().clock = phase ? 3000u : 7500u; // half way: 1 s or 2.5 s
        r.f().decide(r.d());
        EXPECT_EQ(r.d().look_ahead, 15.0f + (phase ? 20.0f : 100.0f));
        r.f().clock = phase ? 6000u : 15000u;
        r.f().decide(r.d());
        EXPECT_EQ(r.d().look_ahead, 15.0f);
    }
    Rig r(1);
    r.place(0, 50.0f, 10.0f);
    r.d().start_phase = 2;
    r.f().clock = 6000;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().start_phase, 1); // past 30 km/h the start flag settles to 1
    r.f().pace.start_delays[0] = 2; // two seconds of delay add 2000 counts
    r.d().start_phase = 0;
    r.car().speed = k0;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().look_ahead, 15.0f + ee::to_host(ee::div(ee::mul(h(5000.0f), h(200.0f)), h(5000.0f))));
}

TEST(Decide, SpinGoesToRejoiningAndAWallAheadToReversingAfterTheHold) {
    Rig r(1);
    r.place(0, 50.0f, 10.0f, 1.5f); // the line points 86 degrees away
    r.f().decide(r.d());
    EXPECT_EQ(r.d().recovery, 2);
    EXPECT_EQ(r.d().recovery_hold, 180);
    r.f().incidents_after(r.d());
    EXPECT_EQ(r.d().incidents.spins, 1u);
    // Standing with the nose on a wall: reversing, but only once the hold has run out.
    r.place(0, 50.0f, 0.0f, 1.5f);
    for (int i = 0; i < 180; ++i) {
        r.d().front_blocked = true;
        r.f().decide(r.d());
        ASSERT_EQ(r.d().recovery, 2) << i;
    }
    r.d().front_blocked = true;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().recovery, 1);
    r.f().incidents_after(r.d());
    EXPECT_EQ(r.d().incidents.spins, 1u);
    // Reversing faster than walking pace: the steering is negated.
    r.d().recovery_hold = 5;
    r.place(0, 50.0f, -2.0f, 0.2f);
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, ee::mul(r.d().target_bearing, F{0x3FBFFFFEu}).bits ^ 0x80000000u);
}

struct ReverseCase {
    float speed, bearing_deg;
    int mode;
};

TEST(Decide, ReversingLimitGrowsWithTheReversingSpeed) {
    // 10 degrees standing, 35 at 15 km/h backwards, 60 from 30 km/h backwards.
    for (const ReverseCase c : {ReverseCase{0.0f, 12.0f, 1}, ReverseCase{0.0f, 8.0f, 2},
                                ReverseCase{-4.1666665f, 30.0f, 2}, ReverseCase{-4.1666665f, 40.0f, 1},
                                ReverseCase{-9.0f, 55.0f, 2}, ReverseCase{-9.0f, 65.0f, 1},
                                ReverseCase{1.0f, 5.0f, 0}}) {
        Rig r(1);
        const float heading = -c.bearing_deg * 0.017453292f;
        r.place(0, 50.0f, c.speed, heading);
        r.car().vel.y = k0;
        r.d().recovery = 1;
        r.f().decide(r.d());
        EXPECT_EQ(r.d().recovery, c.mode) << c.speed << " " << c.bearing_deg;
    }
}

TEST(Decide, SlipCommandClipsAtThePeakSlipUnlessLoose) {
    for (const bool loose : {false, true}) {
        Rig r(1, 10.0f);
        r.cars.loose_byte = loose ? 1 : 0;
        r.place(0, 50.0f, 20.0f);
        r.f().clock = 100000; // past the start bonus: a 15 m look-ahead
        r.f().decide(r.d());
        // Wanted yaw rate far beyond the car's: the command is cut to -0.1 on a tight course.
        EXPECT_EQ(r.d().steer.bits, loose ? h(-0.6f).bits : 0xBDCCCCCDu) << loose;
    }
}

TEST(Decide, IdleKindsAndNegativeLine) {
    Rig r(1);
    r.place(0, 50.0f, 20.0f);
    r.car().steer_cmd = h(0.2f);
    r.d().throttle = k1;
    r.d().kind = 8;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, 0u);
    EXPECT_EQ(r.d().throttle.bits, 0u);
    r.d().kind = 0;
    r.d().line = -1;
    r.d().brake = k1;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().steer.bits, h(0.2f).bits);
    EXPECT_EQ(r.d().brake.bits, 0u);
    // Held at the start: the revving throttle stays.
    r.d().line = 6;
    r.d().throttle = h(0.7f);
    r.car().race_hold = 1;
    r.f().decide(r.d());
    EXPECT_EQ(r.d().throttle.bits, h(0.7f).bits);
}

TEST(SetKind, CountdownStartsOnTheFinishKinds) {
    Rig r(1);
    Field::Driver& d = r.d();
    d.kind = 4;
    d.countdown = 7;
    r.f().set_kind(d, 5);
    EXPECT_EQ(d.countdown, 7);
    d.kind = 4;
    r.f().tables.japan = true;
    r.f().set_kind(d, 5);
    EXPECT_EQ(d.countdown, 120);
    r.f().tables.japan = false;
    d.countdown = 0;
    d.kind = 0;
    r.f().set_kind(d, 5);
    EXPECT_EQ(d.countdown, 120);
    d.countdown = 0;
    r.f().set_kind(d, 6);
    EXPECT_EQ(d.countdown, 120);
    d.countdown = 0;
    r.f().set_kind(d, 3);
    EXPECT_EQ(d.countdown, 0);
    EXPECT_EQ(d.kind, 3);
}

std::uint16_t counter(const Field::Driver& d, std::size_t at) {
    return static_cast<std::uint16_t>(d.bvex_record[at] | d.bvex_record[at + 1] << 8);
}

TEST(BVexExperience, BinsAndTrafficCounters) {
    Rig r(2);
    Field::Driver& d = r.d();
    r.f().bvex_experience(d, 0, h(16.0f)); // 60 km/h or less: bin 0
    EXPECT_EQ(counter(d, 0), 64);
    r.f().bvex_experience(d, 0, h(70.0f)); // beyond 220 km/h: 32 to bin 7, the rest dropped
    EXPECT_EQ(counter(d, 14), 32);
    r.f().bvex_experience(d, 1, h(80.0f));
    EXPECT_EQ(counter(d, 16 + 14), 32);
    // Exactly 260 km/h: the truncated share gives G = 63, so bin 7 takes 40 points.
    r.f().bvex_experience(d, 1, F{0x429071C6u});
    EXPECT_EQ(counter(d, 16 + 14), 72);
    // Half-way between two bin centres: 32 each.
    const F mid = ee::add(h(16.666664f), ee::mul(ee::sub(F{0x429071C6u}, F{0x41855554u}), h(0.125f)));
    r.f().bvex_experience(d, 2, mid);
    EXPECT_EQ(counter(d, 32) + counter(d, 34), 64);
    // Saturation at 0xFFFF.
    d.bvex_record[0] = 0xF0;
    d.bvex_record[1] = 0xFF;
    r.f().bvex_experience(d, 0, k0);
    EXPECT_EQ(counter(d, 0), 0xFFFF);
    // Traffic: nobody around adds 0x1000 to counter K = class / 2.
    d.bvex_level = 5;
    const std::uint16_t before = counter(d, 48 + 4);
    r.f().bvex_experience(d, 2, k0);
    EXPECT_EQ(counter(d, 48 + 4), before + 0x1000);
    r.f().near[0].zone[3] = 1;
    r.f().bvex_experience(d, 2, k0);
    EXPECT_EQ(counter(d, 48 + 4), before + 0x1555);
    EXPECT_EQ(counter(d, 48 + 12), 0xAAA);
    d.bvex_record[52] = d.bvex_record[53] = 0xFF;
    r.f().bvex_experience(d, 2, k0);
    EXPECT_EQ(counter(d, 52), 0xFAAA + 0x555);
    // A class beyond 7 leaves the traffic counters alone, and writes nothing past the record.
    const auto kept = d.bvex_record;
    d.bvex_level = 9;
    r.f().bvex_experience(d, 5, k0);
    EXPECT_EQ(d.bvex_record, kept);
    // A car beyond the proximity records is refused.
    r.f().near.resize(0);
    EXPECT_THROW(r.f().bvex_experience(d, 0, k0), std::out_of_range);
}

TEST(Blip, FollowsTheEngineSpeedThenPulses) {
    Rig r(1);
    Field::Driver& d = r.d();
    auto& c = r.car();
    auto& drive = r.cars.extras[0].drive;
    drive.d.launch_rpm = 4000;
    drive.e.rev_limit = 8000;
    drive.e.idle = 1000;
    c.rpm = 3000;
    r.f().blip(d, 0);
    const F D = ee::div(ee::from_int(-1000), ee::from_int(7000));
    const F base = ee::sub(F{0x3F200000u}, ee::mul(k0, F{0x3B03126Eu}));
    EXPECT_EQ(d.throttle.bits, ee::sub(base, ee::mul(F{0x40000000u}, D)).bits);
    EXPECT_TRUE(ee::compare(d.throttle, h(0.9f)) > 0);
    c.rpm = 9000;
    r.f().blip(d, 12);
    EXPECT_EQ(d.throttle.bits, 0u);
    // Pulse: press below 3/4 of the launch speed until 15/16, then release twice as fast.
    c.rpm = 2900;
    r.f().blip(d, 13);
    EXPECT_TRUE(d.revving);
    const F press = ee::mul(h(5.0f), c.dt);
    EXPECT_EQ(d.throttle.bits, press.bits);
    c.rpm = 3700; // above 3/4 but below 15/16: still pressing
    r.f().blip(d, 14);
    EXPECT_EQ(d.throttle.bits, ee::add(press, press).bits);
    c.rpm = 3800; // 15/16 of 4000 is 3750
    r.f().blip(d, 15);
    EXPECT_FALSE(d.revving);
    EXPECT_EQ(d.throttle.bits, ee::sub(ee::add(press, press), ee::mul(h(10.0f), c.dt)).bits);
    r.f().blip(d, 16);
    EXPECT_EQ(d.throttle.bits, 0u);
    // A rank beyond 25 reverses both rates: the throttle still stays within 0 to 1.
    c.rank = 60;
    c.rpm = 2900;
    d.revving = false;
    r.f().blip(d, 13);
    EXPECT_EQ(d.throttle.bits, 0u);
    d.throttle = k1;
    c.rpm = 3900;
    r.f().blip(d, 14);
    EXPECT_EQ(d.throttle.bits, k1.bits);
}

TEST(Incidents, CountsOncePerEntryAndStuckTimeFromStep601) {
    Rig r(2);
    Field::Driver& d = r.d();
    r.cars.states[0].forward = {0, 0, 1};
    r.cars.states[1].position = {0, 0, 2.0f};
    for (auto& c : r.cars.records) {
        c.p.body_front = h(2.0f);
        c.p.body_rear = h(2.0f);
        c.p.body_width = h(1.8f);
    }
    // The fake view reports its own hit flags, which replace the geometric ones.
    r.f().incidents_after(d);
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.car_hits, 1u);
    EXPECT_FALSE(d.front_blocked);
    r.cars.states[1].position = {5.0f, 0, 0};
    r.f().incidents_after(d);
    r.cars.states[1].position = {0, 0, 2.0f};
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.car_hits, 2u);
    // Off road: every wheel in contact on an avoided surface.
    r.f().surface_avoid[3] = 1;
    for (auto& w : r.cars.states[0].wheels) w.surface = 3;
    r.f().incidents_after(d);
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.off_road, 1u);
    r.cars.states[0].wheels[2].contact = 0;
    r.f().incidents_after(d);
    EXPECT_FALSE(d.all_wheels_off);
    // Stuck time only from step 601.
    r.f().steps = 600;
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.stuck_s, 0.0f);
    r.f().steps = 601;
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.stuck_s, std::bit_cast<float>(0x3C888889u));
    r.cars.states[0].speed = 1.4f;
    r.f().incidents_after(d);
    EXPECT_EQ(d.incidents.stuck_s, std::bit_cast<float>(0x3C888889u));
}

// Four cars moved by a kinematic stand-in for 600 steps; every driver's outputs and state
// bits are hashed.
TEST(Decide, ScriptedRunDigest) {
    Rig r(4, 1.0f);
    auto& u = r.f().tables.tuning;
    u.aim_flags = 7;
    u.lat_limit_on = 1;
    for (std::size_t i = 0; i < 4; ++i) {
        r.place(i, 20.0f * static_cast<float>(i), 5.0f * static_cast<float>(i), 0.05f * static_cast<float>(i));
        r.car(i).pos.x = h(-1.0f + static_cast<float>(i));
        r.d(i).params.look_speed = h(0.02f);
        r.d(i).params.brake_factor = h(0.9f);
        r.f().lines.lines[6][2].mode = 1;
        r.f().lines.lines[6][2].radius = h(40.0f);
    }
    r.f().lines.lines[6][1].speed_offset = kMarkerOffset;
    r.f().surface_avoid[2] = 1;
    r.car(2).g[0].material = 2;
    torv::Sha256 sha;
    auto put = [&](const void* p, std::size_t n) { sha.update({static_cast<const std::uint8_t*>(p), n}); };
    for (int step = 0; step < 600; ++step) {
        r.f().steps = static_cast<std::uint64_t>(step);
        r.f().clock = static_cast<std::uint32_t>(50 * step);
        for (std::size_t i = 0; i < 4; ++i) {
            Field::Driver& d = r.d(i);
            auto& c = r.car(i);
            race::CarInput in;
            r.f().decide_car(i, in);
            // The stand-in: speed follows the steering and a fixed push, heading turns with steer.
            const F a = ee::mul(ee::sub(k1, d.brake), h(0.05f));
            c.speed = ee::add(c.speed, a);
            c.heading = ee::add(c.heading, ee::mul(d.steer, h(0.01f)));
            c.vel.x = ee::mul(ee::sub(k0, ee::sin(c.heading)), c.speed);
            c.vel.y = ee::mul(ee::cos(c.heading), c.speed);
            c.pos.x = ee::add(c.pos.x, ee::mul(c.vel.x, c.dt));
            c.pos.y = ee::add(c.pos.y, ee::mul(c.vel.y, c.dt));
            c.yaw_rate = ee::mul(d.steer, h(0.6f));
            c.lat_g = ee::mul(c.yaw_rate, c.speed);
            c.steer_cmd = d.steer;
            float dist = ee::to_host(c.pos.y);
            dist = dist - 400.0f * static_cast<float>(static_cast<int>(dist / 400.0f));
            r.cars.states[i].distance = dist < 0 ? dist + 400.0f : dist;
            r.cars.states[i].position = {ee::to_host(c.pos.x), 0, -ee::to_host(c.pos.y)};
            r.cars.states[i].speed = ee::to_host(c.speed);
            d.position = ee::from_host(r.cars.states[i].distance);
            const std::int32_t ints[] = {d.segment, d.last_kind, d.next_kind, d.braking_state, d.recovery,
                                         d.recovery_hold, d.start_phase, d.random, d.shift_lock, d.reverse};
            const std::uint32_t fs[] = {d.steer.bits, d.throttle.bits, d.brake.bits, d.side_shift.bits,
                                        d.target_x.bits, d.target_y.bits, d.target_bearing.bits,
                                        d.next_speed.bits, d.last_speed.bits, d.line_change.bits};
            put(ints, sizeof ints);
            put(fs, sizeof fs);
            put(&in.steer, sizeof in.steer);
        }
    }
    const torv::Sha256Digest digest = sha.finish();
    std::string hex;
    for (std::uint8_t b : digest) {
        static const char* k = "0123456789abcdef";
        hex += k[b >> 4];
        hex += k[b & 15];
    }
    EXPECT_EQ(hex, "34cb104c315611639105cdc26fddcbaab588fc601975d503ce4ea0472b41f448");
}

} // namespace
} // namespace kelv::sim::ai
