// A Forelap race stepped by the Session: the table-set builder's program, the fixture
// database's driving car (the session's build of it then replaced by the fixture cars that
// drive) and a walled strip road of 800 m whose lap starts at x = 350; three cars, one
// computer-driven by its input.

#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "game/course/runway_vxrw.h"
#include "game/program/program.h"
#include "game/program/program_tables.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/session.h"
#include "tests/support/driving_car.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/full_throttle_upshifts.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_progress.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

constexpr std::size_t kCars = 3;
constexpr float kAlongX = 1.5707964f; // a start place's heading facing +x

test::ForelapStripRace& fixture() {
    static test::ForelapStripRace f(80, {{320, 0, 10, kAlongX}, {315, 0, 5, kAlongX}, {310, 0, 15, kAlongX}});
    return f;
}

std::unique_ptr<Session> race(float start_speed) { return fixture().session(start_speed); }

std::vector<race::CarInput> inputs() {
    std::vector<race::CarInput> in(kCars);
    for (std::size_t i = 0; i < kCars; ++i) {
        in[i].throttle = 0.6f + 0.1f * static_cast<float>(i);
        in[i].steer = 0.02f * static_cast<float>(i);
    }
    in[2].computer = 1;
    return in;
}

std::vector<std::uint8_t> bytes_of(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

TEST(SessionForelap, TheBuildersProgramRunsAForelapRace) {
    auto s = race(0);
    EXPECT_TRUE(s->forelap_model.forelap_tables.has_value());
    ASSERT_TRUE(s->forelap_model.collision != nullptr);
    EXPECT_EQ(s->forelap_model.collision->bodies.size(), kCars);
    for (int step = 0; step < 10; ++step) s->step_once(inputs());
    EXPECT_EQ(s->step_count, 10u);
}

// Every car has the builder's four wheels and stands on the road for its first two seconds.
TEST(SessionForelap, TheCarsStandOnTheirWheels) {
    auto s = race(0);
    for (std::size_t i = 0; i < kCars; ++i) EXPECT_EQ(s->forelap_model.car_parts[i].layout.wheel_count(), 4) << i;
    test::RaceProgress progress(*fixture().runway);
    for (int step = 0; step < 120; ++step) {
        s->step_once(inputs());
        progress.see(s->cars());
    }
    EXPECT_EQ(progress.failure(0), "");
    for (std::size_t i = 0; i < kCars; ++i) {
        // At rest on the road at height 0, not falling through it.
        EXPECT_NEAR(s->cars()[i].position[1], 0.12f, 0.05f) << i;
        EXPECT_NEAR(s->cars()[i].velocity[1], 0.0f, 0.05f) << i;
    }
}

// A car's memory carries its Forelap share: the car part, feel part, collision body and the
// flaps' generator come back as saved after the field has moved on.
TEST(SessionForelap, RestoringACarBringsBackItsForelapShare) {
    auto s = race(27.7777f);
    for (int step = 0; step < 30; ++step) s->step_once(inputs());
    std::vector<Session::Memory> saved(kCars);
    for (std::size_t i = 0; i < kCars; ++i) s->save(i, saved[i]);
    const auto body = [](const torv::sim::collide::exact::Body& b) {
        return std::vector<std::uint32_t>{b.pos_x.bits, b.pos_y.bits, b.in_vel_x.bits, b.in_vel_y.bits,
                                          b.heading.bits, b.peak.bits, static_cast<std::uint32_t>(b.peak_timer)};
    };
    for (int step = 0; step < 30; ++step) s->step_once(inputs());
    s->forelap_model.feel_parts[1].penalty = 77;
    s->forelap_model.car_parts[1].mileage = 999;
    s->forelap_model.collision->bodies[1].peak_timer = 12345;
    s->forelap_model.forelap_random.r = saved[0].forelap_random.r ^ 1u;
    EXPECT_NE(body(s->forelap_model.collision->bodies[1]), body(saved[1].forelap_body));
    for (std::size_t i = 0; i < kCars; ++i) s->restore(i, saved[i]);
    for (std::size_t i = 0; i < kCars; ++i) {
        EXPECT_EQ(s->forelap_model.feel_parts[i].penalty, saved[i].feel_part.penalty) << i;
        EXPECT_EQ(s->forelap_model.feel_parts[i].share.bits, saved[i].feel_part.share.bits) << i;
        EXPECT_EQ(s->forelap_model.car_parts[i].mileage, saved[i].car_part.mileage) << i;
        EXPECT_EQ(bytes_of(&s->forelap_model.car_parts[i].tire, sizeof s->forelap_model.car_parts[i].tire),
                  bytes_of(&saved[i].car_part.tire, sizeof saved[i].car_part.tire))
            << i;
        EXPECT_EQ(body(s->forelap_model.collision->bodies[i]), body(saved[i].forelap_body)) << i;
        EXPECT_EQ(s->forelap_model.collision->bodies[i].course, &s->forelap_model.collision->course()) << i;
        EXPECT_EQ(s->forelap_model.collision->bodies[i].rumble_out, nullptr) << i;
    }
    EXPECT_EQ(s->forelap_model.forelap_random.r, saved[0].forelap_random.r);
}

// ---- Whole races: 600 steps of three cars, pinned by their published states and records ----

constexpr int kSteps = 600;
constexpr int kSaveAt = 300;

void put_f(std::vector<std::uint8_t>& out, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
}
void put_i(std::vector<std::uint8_t>& out, std::int32_t v) { put_f(out, std::bit_cast<float>(v)); }

// Every car's published state and its whole car record.
void put_step(std::vector<std::uint8_t>& out, const Session& s) {
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize);
    for (std::size_t i = 0; i < s.sim_cars.size(); ++i) {
        const race::CarState& c = s.cars()[i];
        for (const auto* v : {&c.position, &c.side, &c.up, &c.forward, &c.velocity})
            for (float x : *v) put_f(out, x);
        for (float x : {c.speed, c.engine_rpm, c.throttle, c.brake, c.steering, c.distance, c.road_level,
                        c.contact_force, c.ride_height, c.lateral_accel, c.heave_accel})
            put_f(out, x);
        for (std::int32_t x : {c.gear, c.crossings, c.road_index, static_cast<std::int32_t>(c.contact_kind),
                               static_cast<std::int32_t>(c.computer_driven), static_cast<std::int32_t>(c.landed)})
            put_i(out, x);
        for (const race::CarState::Wheel& w : c.wheels) {
            for (float x : w.position) put_f(out, x);
            for (float x : {w.steer, w.spin_angle, w.travel, w.slip, w.tyre_value, w.wheel_value, w.brake_heat})
                put_f(out, x);
            put_i(out, w.contact);
        }
        torv::sim::exact::store_image(s.sim_cars[i], image);
        out.insert(out.end(), image.begin(), image.end());
    }
}

// The inputs of a second half that goes elsewhere: hard on the brakes and steering.
std::vector<race::CarInput> other_inputs() {
    std::vector<race::CarInput> in = inputs();
    for (race::CarInput& x : in) {
        x.throttle = 0.2f;
        x.brake = 0.8f;
        x.steer = -0.5f;
    }
    return in;
}

struct RaceRun {
    std::string digest;             // of every step from kSaveAt on
    test::RaceProgress progress{*fixture().runway};
    std::vector<std::int32_t> laps; // gained over the run, per car
    std::vector<float> travelled;   // along x, per car
};

// 600 steps at fixed inputs. With `rewind`, the second half first runs on other inputs, then
// every car takes back its memory of step 300 and the second half runs again.
RaceRun run_race(float start_speed, bool rewind) {
    RaceRun r;
    auto s = race(start_speed);
    const auto in = inputs();
    std::vector<std::int32_t> first(kCars);
    std::vector<float> start_x(kCars);
    for (std::size_t i = 0; i < kCars; ++i) {
        first[i] = s->crossings(i);
        start_x[i] = s->cars()[i].position[0];
    }
    std::vector<Session::Memory> saved(kCars);
    std::vector<std::uint8_t> bytes;
    for (int step = 0; step < kSaveAt; ++step) {
        s->step_once(in);
        r.progress.see(s->cars());
    }
    for (std::size_t i = 0; i < kCars; ++i) s->save(i, saved[i]);
    if (rewind) {
        for (int step = kSaveAt; step < kSteps; ++step) s->step_once(other_inputs());
        for (std::size_t i = 0; i < kCars; ++i) s->restore(i, saved[i]);
    }
    for (int step = kSaveAt; step < kSteps; ++step) {
        s->step_once(in);
        r.progress.see(s->cars());
        put_step(bytes, *s);
    }
    for (std::size_t i = 0; i < kCars; ++i) {
        r.laps.push_back(s->crossings(i) - first[i]);
        r.progress.laps(i, r.laps.back());
        r.travelled.push_back(s->cars()[i].position[0] - start_x[i]);
    }
    r.digest = torv::sha256_hex(bytes);
    return r;
}

// Each car drove forward along the road and crossed the start line once.
void expect_raced(const RaceRun& r, float least_travel) {
    ASSERT_EQ(r.progress.failure(1), "");
    for (std::size_t i = 0; i < kCars; ++i) {
        EXPECT_EQ(r.laps[i], 1) << i;
        EXPECT_GT(r.travelled[i], least_travel) << i;
    }
}

TEST(SessionForelap, AStandingStartRaceIsPinnedAndResumesFromSavedCars) {
    const RaceRun a = run_race(0, false);
    expect_raced(a, 30.0f);
    EXPECT_EQ(a.digest, run_race(0, false).digest);
    // The other second half crossed the line too: the rewound cars count it once.
    const RaceRun b = run_race(0, true);
    expect_raced(b, 30.0f);
    EXPECT_EQ(a.digest, b.digest);
    EXPECT_EQ(a.digest, "7b8225092fe1d9ece7778c11b2881f17c6691f8ff4ad7f75ce5393e73a4b7795");
}

TEST(SessionForelap, ARollingStartAt100KmhIsPinnedAndResumesFromSavedCars) {
    auto s = race(100.0f / 3.6f);
    for (std::size_t i = 0; i < kCars; ++i) EXPECT_NEAR(s->cars()[i].speed * 3.6f, 100.0f, 0.5f) << i;
    const RaceRun a = run_race(100.0f / 3.6f, false);
    expect_raced(a, 200.0f);
    EXPECT_EQ(a.digest, run_race(100.0f / 3.6f, false).digest);
    const RaceRun b = run_race(100.0f / 3.6f, true);
    expect_raced(b, 200.0f);
    EXPECT_EQ(a.digest, b.digest);
    EXPECT_EQ(a.digest, "88402309b1f7cdf52615ab1d0b204aab84a4d999a1965c4f2432d9205f513180");
}

// A rolling race on a course of one kind: every step's states and records, and car 0's
// steering force byte and the cars' dirt.
struct KindRun {
    std::uint8_t aid = 0;
    std::vector<std::uint8_t> steps;
    std::vector<std::uint8_t> forces;
    std::vector<std::uint32_t> dirt;
    test::RaceProgress progress{*fixture().runway};
    float travelled = 0;
};

KindRun run_on_kind(std::uint8_t kind) {
    KindRun r;
    auto s = fixture().session(0, CourseRow{kind, 0});
    r.aid = s->race_inputs.aid_inputs.aid_class;
    // The fixture program has no slide tables: smoke that grows with the wheels' speed ramp.
    for (std::size_t k = 1; k < 4; ++k) s->forelap_model.forelap_slide.records[2][k].ramp_gain = torv::ee::F{0x3CA3D70Au};
    std::vector<race::CarInput> in = inputs();
    in[0].throttle = 1.0f;
    in[0].steer = 0.3f;
    in[1].steer = -0.4f;
    const float start_x = s->cars()[0].position[0];
    // Car 1 steers by a recorded frame of a wheel (steering source 4), whose lock curve is
    // the loose one on the aid byte 2.
    std::uint8_t shifts = 0;
    rules::PadFrame wheel = pad_frame(in[1], shifts);
    wheel.steer_source = 4;
    std::array<std::uint8_t, 32> frame{};
    wheel.to_bytes(frame.data());
    in[1].pad_bytes = frame.data();
    for (int step = 0; step < 240; ++step) {
        in[0].steer = step % 60 < 30 ? 0.3f : -0.3f;
        s->step_once(in);
        r.progress.see(s->cars());
        put_step(r.steps, *s);
        r.forces.push_back(s->sim_cars[0].steer_force);
        for (std::size_t i = 0; i < kCars; ++i) r.dirt.push_back(s->sim_cars[i].dirt.bits);
    }
    r.travelled = s->cars()[0].position[0] - start_x;
    return r;
}

// The pad steering, the steering force and the tyre effects read the race inputs' aid byte (2
// on the dirt kinds 2 and 3, else 0), not the course kind: a kind-3 course gets kind 2's
// rough steering force, a kind-1 course kind 0's eightfold dirt from tyre smoke.
TEST(SessionForelap, TheFeelStagesTakeTheAidByteNotTheCourseKind) {
    const KindRun k0 = run_on_kind(0), k1 = run_on_kind(1), k2 = run_on_kind(2), k3 = run_on_kind(3);
    EXPECT_EQ(k0.aid, 0);
    EXPECT_EQ(k1.aid, 0);
    EXPECT_EQ(k2.aid, 2);
    EXPECT_EQ(k3.aid, 2);
    for (const KindRun* r : {&k0, &k1, &k2, &k3}) {
        ASSERT_EQ(r->progress.failure(0), "");
        EXPECT_GT(r->travelled, 5.0f);
        EXPECT_GT(std::set<std::uint8_t>(r->forces.begin(), r->forces.end()).size(), 2u) << "the force follows the wheel";
        EXPECT_GT(std::bit_cast<float>(r->dirt.back()), 0.0f) << "the tyres smoked";
    }
    EXPECT_NE(k0.forces, k2.forces) << "the rough force differs from the smooth one";
    EXPECT_NE(k0.dirt, k2.dirt);
    EXPECT_EQ(k1.forces, k0.forces);
    EXPECT_EQ(k1.dirt, k0.dirt);
    EXPECT_EQ(k1.steps, k0.steps);
    EXPECT_EQ(k3.forces, k2.forces);
    EXPECT_EQ(k3.dirt, k2.dirt);
    EXPECT_EQ(k3.steps, k2.steps);
}

// Rolling at 100 km/h, car 0 is steered into the wall at z = 0 and car 2 into the wall at
// z = 20 (raw steering angles; positive turns towards z = 0): both walls hold them on the road,
// which runs from z = 0 to 20.
TEST(SessionForelap, CarsSteeredIntoTheWallsStayOnTheRoad) {
    auto s = race(100.0f / 3.6f);
    std::vector<race::CarInput> in = inputs();
    in[0].steer_angle = 0.2f;
    in[1].steer = 0;
    in[2].steer_angle = -0.2f;
    in[2].computer = 0;
    std::vector<float> low(kCars, 1e9f), high(kCars, -1e9f), fastest(kCars, 0);
    for (int step = 0; step < 300; ++step) {
        s->step_once(in);
        for (std::size_t i = 0; i < kCars; ++i) {
            low[i] = std::min(low[i], s->cars()[i].position[2]);
            high[i] = std::max(high[i], s->cars()[i].position[2]);
            fastest[i] = std::max(fastest[i], std::fabs(s->cars()[i].speed) * 3.6f);
        }
    }
    EXPECT_LT(low[0], 2.0f) << "car 0 reached the wall at z = 0";
    EXPECT_GT(high[2], 18.0f) << "car 2 reached the wall at z = 20";
    for (std::size_t i = 0; i < kCars; ++i) {
        EXPECT_GT(low[i], 0.5f) << i;
        EXPECT_LT(high[i], 19.5f) << i;
        EXPECT_LT(fastest[i], 130.0f) << i << ": no wall throws a car faster than it drove";
    }
}

// The engine sound follows the engine under the Forelap feel tables' scales: a car pulling
// away keeps its engine and exhaust levels, which without the scales fall to 0.
TEST(SessionForelap, TheEngineSoundsWhileACarPullsAway) {
    auto s = race(0);
    for (int step = 0; step < 120; ++step) s->step_once(inputs());
    EXPECT_GT(s->cars()[0].speed, 1.0f);
    EXPECT_GT(s->sim_cars[0].x4e4, 0);
    EXPECT_GT(s->sim_cars[0].x4e5, 0);
}

TEST(SessionForelap, TheStagesComeInOrderWithTheLogOn) {
    auto s = race(0);
    forelap::calls().clear();
    forelap::log_calls(true);
    s->step_once(inputs());
    forelap::log_calls(false);
    std::vector<std::string> expected;
    for (const char* stage : {"prep", "pad", "drive"})
        for (std::size_t i = 0; i < kCars; ++i) expected.push_back(std::string(stage) + " " + std::to_string(i));
    expected.push_back("collision 3");
    expected.push_back("proximity 3");
    for (std::size_t i = 0; i < kCars; ++i) expected.push_back("part " + std::to_string(i));
    for (std::size_t i = 0; i < kCars; ++i) {
        expected.push_back("chassis " + std::to_string(i));
        expected.push_back("wear " + std::to_string(i));
    }
    EXPECT_EQ(forelap::calls(), expected);
    forelap::calls().clear();
}


// The Forelap chassis hands the wheel spin the car's special kind (p.special), not its
// drivetrain kind: kind 6 lifts the drawn pose by ((rear tyre radius - pose lift) - cog height)
// along the car's up; any other kind leaves it at the body's point.
TEST(SessionForelap, TheWheelSpinTakesTheCarsSpecialKind) {
    using torv::ee::add;
    using torv::ee::mul;
    using torv::ee::sub;
    for (const std::uint8_t special : {0, 6}) {
        auto s = race(0);
        torv::sim::exact::Car& car = s->sim_cars[0];
        ASSERT_NE(car.p.d.kind, 6);
        ASSERT_EQ(s->forelap_model.car_parts[0].layout.kind(), 0);
        car.p.special = special;
        s->chassis(0);
        torv::ee::F h = sub(car.pos.z, mul(car.p.x54, car.fwd.z));
        if (special == 6) {
            const torv::ee::F lift = s->forelap_model.forelap_speed[0].pose_lift;
            const torv::ee::F t = sub(sub(car.p.tire_radius[1], lift), car.p.cog_height);
            h = add(h, mul(t, car.up.z));
        }
        EXPECT_EQ(car.draw_pos.h.bits, h.bits) << int{special};
    }
}

// The fixture's first car alone on the strip from a standstill at x = 20, at full throttle
// for up to 25 s, its manual gearbox (pedal style 1) taking a shift-up request whenever the
// engine reaches the car's up-shift speed.
std::vector<test::Upshift> full_throttle_shifts() {
    constexpr std::uint8_t pedal_style = 1;
    static test::ForelapStripRace strip(80, {{20, 0, 10, kAlongX}});
    auto s = strip.session(0);
    torv::sim::exact::Car& car = s->sim_cars[0];
    car.pedal_style = pedal_style;
    // The fixture's engine at 4 times its own torque, not 10: its tyres then hold in first.
    const torv::ee::F share{0x3ECCCCCDu}; // 0.4
    for (torv::ee::F& y : car.p.e.torque.y) y = torv::ee::mul(y, share);
    for (torv::ee::F& y : s->forelap_model.car_parts[0].drive.e.torque.y) y = torv::ee::mul(y, share);
    const rules::DriveCopy& d = s->forelap_model.car_parts[0].drive.d;
    return test::full_throttle_upshifts(*s, car, d, pedal_style, 1500);
}

// The core model's car shifting up at full throttle locks its clutch within a few steps of
// each shift and goes on gaining speed: the clutch part's torque carries the gear change.
TEST(SessionForelap, AFullThrottleCarShiftsUpWithoutCoasting) {
    const std::vector<test::Upshift> shifts = full_throttle_shifts();
    ASSERT_GE(shifts.size(), 3u);
    for (std::size_t k = 0; k < shifts.size(); ++k) {
        const test::Upshift& u = shifts[k];
        SCOPED_TRACE(testing::Message() << "shift " << k + 1 << " at step " << u.step);
        ASSERT_GE(u.lock_after, 0) << "the clutch never locked";
        EXPECT_LE(u.lock_after, 6);
        EXPECT_GT(u.speed_after, u.speed_at_shift);
        EXPECT_EQ(u.engine_bits, u.gearbox_bits);
        EXPECT_GE(u.engine, 0.95f * u.road);
        EXPECT_GT(u.road, 0.0f);
    }
}

} // namespace
} // namespace kelv::sim
