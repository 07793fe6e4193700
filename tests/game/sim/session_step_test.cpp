#include "game/sim/session.h"

#include "engine/base/ee_math.h"
#include "engine/base/fnv1a.h"
#include "game/course/runway.h"
#include "game/program/program.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/kinds.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/start.h"
#include "game/sim/rules/traction.h"
#include "game/sim/snapshot.h"
#include "game/sim/stock.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/full_throttle_upshifts.h"
#include "tests/support/race_progress.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<const course::Runway> runway_of(const test::Rnw4& road) {
    return std::make_shared<const course::Runway>(course::Runway::parse(road.bytes()));
}

std::shared_ptr<const course::Runway> flat(const std::vector<std::array<float, 4>>& places = {{32, 0, 100, 0}}) {
    return runway_of(test::start_road(places));
}

struct Field {
    test::PartDb db;
    Equipment car;
    Program program;
    Field() : car(test::full_car(db)), program(test::spec_program(test::race_program_bytes())) {}
};

Field& field() {
    static Field f;
    return f;
}

std::unique_ptr<Session> session(std::size_t cars, std::shared_ptr<const course::Runway> runway = flat(),
                                 std::int32_t settle = 0) {
    std::vector<Entry> e(cars);
    for (Entry& x : e) x.equipment = field().car;
    Session::Options o;
    o.settle_steps = settle;
    auto s = std::make_unique<Session>(field().db.db(), field().program, std::move(runway), e, std::nullopt, &o);
    for (auto& l : s->wheel_layouts) l = rules::default_wheel_layout(); // the fixture's program has no layout rows
    return s;
}

// Cars that drive: the database's driving car (a road car's torque) with the program's
// four-wheel layout row, where full_car's pseudo-random rows carry no car.
struct DrivingField {
    test::PartDb db;
    Equipment car;
    Program program;
    explicit DrivingField(std::map<std::uint32_t, std::uint8_t> bytes = test::driving_disc_program_bytes())
        : program(test::spec_program(bytes)) {
        test::list_driving_stock(db, "driver", 2, 900, 10);
        if (!stock_car(db.db(), program, "driver", car)) throw std::runtime_error("the driving car has no stock parts");
    }
};

// `edit` changes each car's entry (its index given) before the session is built.
std::unique_ptr<Session> driving_session(std::size_t cars, std::shared_ptr<const course::Runway> runway,
                                         std::int32_t settle,
                                         const std::function<void(std::size_t, Entry&)>& edit = {}) {
    static DrivingField f;
    std::vector<Entry> e(cars);
    for (std::size_t i = 0; i < cars; ++i) {
        e[i].equipment = f.car;
        if (edit) edit(i, e[i]);
    }
    Session::Options o;
    o.settle_steps = settle;
    return std::make_unique<Session>(f.db.db(), f.program, std::move(runway), e, std::nullopt, &o);
}

std::string hex(const void* data, std::size_t size) {
    std::string out;
    char b[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(b, sizeof b, "%02x", static_cast<const std::uint8_t*>(data)[i]);
        out += b;
    }
    return out;
}

// python3 builds each frame with struct from the frame's rules, halves away from zero.
TEST(SessionPadFrame, FramesMatchAnOutsideBuild) {
    if (!test::require_program("python3")) return;
    struct Case {
        float steer, throttle, brake;
        std::uint8_t aux, reverse;
    };
    const std::vector<Case> cases = {
        {1.5f, 0.0f, 0.0f, 0, 0},      {-0.25f, 0.5f, 0.75f, 0, 0}, {kNaN, kNaN, kNaN, 0, 0},
        {0.5f / 4096, 1.0f / 8192, 3.0f / 8192, 0, 0}, {-2.0f, 2.0f, -1.0f, 200, 0}, {0.1f, 0.25f, 0.0f, 7, 1},
        {-1.0f, 1.0f, 1.0f, 255, 1},
    };
    test::TempDir dir;
    std::string list;
    for (const Case& c : cases) {
        char line[96];
        std::snprintf(line, sizeof line, "%08X %08X %08X %u %u\n", std::bit_cast<std::uint32_t>(c.steer),
                      std::bit_cast<std::uint32_t>(c.throttle), std::bit_cast<std::uint32_t>(c.brake), c.aux, c.reverse);
        list += line;
    }
    test::write_file(dir.path() / "cases.txt", list);
    test::write_file(dir.path() / "frames.py",
                     "import math, struct, sys\n"
                     "def f(h): return struct.unpack('<f', struct.pack('<I', int(h, 16)))[0]\n"
                     "def word(v):\n"
                     "    if math.isnan(v): return 0\n"
                     "    w = math.floor(abs(v) * 4096 + 0.5)\n"
                     "    return int(-w if v < 0 else w)\n"
                     "def unit(v): return 1.0 if v > 1 else 0.0 if v < 0 else v\n"
                     "for line in open(sys.argv[1]):\n"
                     "    s, t, b, aux, rev = line.split()\n"
                     "    s = -f(s); s = 1.0 if s > 1 else -1.0 if s < -1 else s\n"
                     "    first = 15 if int(rev) == 1 else 7\n"
                     "    thr = word(unit(f(t))); brk = word(unit(f(b)))\n"
                     "    acc, back = (0, thr) if first == 15 else (thr, 0)\n"
                     "    frame = struct.pack('<BBbBhBBHHHH', first, 3, 0, 0, word(s), 0, 0, acc, brk, back, int(aux))\n"
                     "    print((frame + bytes(16)).hex())\n");
    ASSERT_EQ(test::run_command("python3 '" + (dir.path() / "frames.py").string() + "' '" +
                                (dir.path() / "cases.txt").string() + "' > '" + (dir.path() / "out.txt").string() + "'"),
              0);
    std::string ours;
    for (const Case& c : cases) {
        race::CarInput in;
        in.steer = c.steer;
        in.throttle = c.throttle;
        in.brake = c.brake;
        in.aux = c.aux;
        in.reverse = c.reverse;
        std::uint8_t bits = 0;
        const rules::PadFrame frame = pad_frame(in, bits);
        ours += hex(&frame, sizeof frame) + "\n";
    }
    EXPECT_EQ(ours, test::read_file(dir.path() / "out.txt"));
}

TEST(SessionPadFrame, AHeldButtonAsksForOneShift) {
    struct Step {
        std::uint8_t up, down;
        std::int8_t shift;
    };
    const std::vector<Step> steps = {{1, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 1},
                                     {0, 0, 0}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {1, 1, -1}};
    std::uint8_t bits = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        race::CarInput in;
        in.shift_up = steps[k].up;
        in.shift_down = steps[k].down;
        EXPECT_EQ(pad_frame(in, bits).shift, steps[k].shift) << "step " << k;
    }
}

TEST(SessionPadFrame, RecordedBytesAreTakenWhole) {
    std::array<std::uint8_t, 32> bytes;
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(0xA5 ^ (k * 37));
    const rules::PadFrame f = rules::PadFrame::from_bytes(bytes.data());
    EXPECT_EQ(std::memcmp(&f, bytes.data(), 32), 0);
}

TEST(SessionStep, TheAccumulatorRunsWholeStepsUpToTwoHundredForty) {
    auto s = session(1);
    s->step({}, 0.05f);
    EXPECT_EQ(s->step_count, 3u);
    EXPECT_EQ(s->step_work.step_accumulator, 0.0f);
    s->step({}, 0.01f);
    EXPECT_EQ(s->step_count, 3u);
    EXPECT_EQ(s->step_work.step_accumulator, 0.01f);
    s->step_work.step_accumulator = 0;
    s->step({}, 10.0f);
    EXPECT_EQ(s->step_count, 243u);
    EXPECT_NEAR(s->step_work.step_accumulator, 6.0f, 1e-3f);
    const std::uint64_t before = s->step_count;
    s->hold_once({});
    EXPECT_EQ(s->step_count, before);
    EXPECT_FALSE(s->hold);
    s->countdown = 2;
    s->step_once({});
    EXPECT_EQ(s->race_inputs.hold_input, 1);
    EXPECT_EQ(s->countdown, 1);
    s->step_once({});
    EXPECT_EQ(s->countdown, 0);
    EXPECT_EQ(s->step_count, before);
    s->step_once({});
    EXPECT_EQ(s->race_inputs.hold_input, 0);
    EXPECT_EQ(s->step_count, before + 1);
}

// A Forelap session of one car put together by hand.
void forelap_session(Session& s) {
    s.runway = flat();
    s.road = std::make_shared<const RoadGround>(s.runway);
    s.forelap_model.forelap_tables = forelap::Tables{};
    for (auto* list : {&s.sim_cars}) list->resize(1);
    s.forelap_model.car_parts.resize(1);
    s.forelap_model.feel_parts.resize(1);
    s.forelap_model.forelap_speed.resize(1);
    s.extras.resize(1);
    s.car_extras.resize(1);
    s.speed_tables.resize(1);
    s.aids.resize(1);
    s.controls.aid_strengths.resize(1);
    s.states.resize(1);
    s.pad_mail.resize(1);
    s.controls.start_holds.resize(1);
    s.controls.start_speeds.resize(1);
    s.sim_cars[0].emulation = rules::behaviour();
}

// The Forelap model's steps, logged by their call log, on a session put together by hand.
TEST(SessionStep, TheForelapModelsStagesRunInOrder) {
    Session s;
    forelap_session(s);
    forelap::calls().clear();
    s.step_once({});
    EXPECT_EQ(forelap::calls(), std::vector<std::string>{}); // the log is off unless asked for
    forelap::log_calls(true);
    s.step_once({});
    const std::vector<std::string> expected = {"prep 0",      "pad 0",  "drive 0",    "collision 1",
                                               "proximity 1", "part 0", "chassis 0", "wear 0"};
    EXPECT_EQ(forelap::calls(), expected);
    // The tyre effects ran: a wheel without load has its slide cleared, the pitch at 1.
    EXPECT_EQ(s.sim_cars[0].w[0].skid_pitch.bits, 0x3F800000u);
    // The preparation ran: it set the step length (60 / a scale of 0 saturates).
    EXPECT_EQ(s.sim_cars[0].inv_dt.bits, 0x7FFFFFFFu);
    // A computer's car is watched and given the input's pedals instead of the pad's.
    race::CarInput computer;
    computer.computer = 1;
    computer.throttle = 0.5f;
    forelap::calls().clear();
    const std::vector<race::CarInput> one{computer};
    s.step_once(one);
    forelap::log_calls(false);
    forelap::calls().clear();
    ASSERT_GE(s.sim_cars.size(), 1u);
    EXPECT_NE(s.sim_cars[0].throttle_pedal.bits, 0u);
    // The full model's placing controls and the one-car copy do nothing here.
    const torv::sim::exact::Car before = s.sim_cars[0];
    s.face(0, from_host(1.0f));
    s.stop_in_box(0, from_host(1.0f));
    s.place_standing(0, from_host(5.0f), from_host(5.0f), F{}, from_host(1.0f));
    EXPECT_EQ(s.sim_cars[0].heading.bits, before.heading.bits);
    EXPECT_EQ(s.sim_cars[0].pos.x.bits, before.pos.x.bits);
    EXPECT_EQ(s.sim_cars[0].fwd.x.bits, before.fwd.x.bits);
    EXPECT_FALSE(s.solo(0));
    s.release_start(0);
    EXPECT_EQ(s.sim_cars[0].driver_kind, 0);
}

// The Forelap chassis stage turns the wheels and moves the drawn body like the full one, and a
// ghost's slide effects and turbo sound are cleared.
TEST(SessionStep, TheForelapChassisTurnsTheWheelsAndResetsAGhostsEffects) {
    Session s;
    forelap_session(s);
    torv::sim::exact::Car& car = s.sim_cars[0];
    car.heading = from_host(7.0f); // past a whole turn
    car.draw_pos.x = from_host(123.0f);
    car.ghost = 1;
    car.turbo_spool = 5;
    car.x4e4 = 3;
    s.chassis(0);
    // The spin step wraps the heading into one turn and keeps last step's drawn point.
    EXPECT_LT(torv::ee::to_host(car.heading), 6.2832f);
    EXPECT_GT(torv::ee::to_host(car.heading), 0.0f);
    EXPECT_EQ(car.draw_pos_prev.x.bits, from_host(123.0f).bits);
    EXPECT_EQ(car.draw_pos.x.bits, torv::ee::sub(car.pos.x, torv::ee::mul(car.p.x54, car.fwd.x)).bits);
    EXPECT_EQ(car.turbo_spool, 0);
    EXPECT_EQ(car.x4e4, 0);
}

// The session keeps each car's two rumble bytes: the level becomes the car's rumble byte, the
// second motor's byte stays; the steering force's byte becomes the car's.
TEST(SessionStep, AForelapCarsRumbleAndSteeringForceReachItsRecord) {
    Session s;
    forelap_session(s);
    s.extras[0].rumble = {9, 0};
    s.sim_cars[0].hit_rumble = from_host(0.03125f); // a hit of level 8 x 0.03125 + 0.25 = 0.5
    s.forelap_model.feel_parts[0].force.level = 7;
    s.step_once({});
    EXPECT_EQ(s.extras[0].rumble[0], 9);
    EXPECT_EQ(s.extras[0].rumble[1], 127);
    EXPECT_EQ(s.sim_cars[0].rumble, 127);
    EXPECT_EQ(s.sim_cars[0].steer_force, s.forelap_model.feel_parts[0].force.level);
    EXPECT_NE(s.forelap_model.feel_parts[0].force.level, 7);
}

// The penalty countdown tells the aids a cap is on and counts down each step, except for a
// paced car.
TEST(SessionStep, TheForelapPenaltyCountsDownUnlessPaced) {
    Session s;
    forelap_session(s);
    s.forelap_model.feel_parts[0].penalty = 2;
    s.step_once({});
    EXPECT_EQ(s.forelap_model.feel_parts[0].penalty, 1);
    s.step_once({});
    s.step_once({});
    EXPECT_EQ(s.forelap_model.feel_parts[0].penalty, 0);
    s.forelap_model.feel_parts[0].penalty = 2;
    s.sim_cars[0].driver_kind = rules::driver_kind::kPaced;
    s.step_once({});
    EXPECT_EQ(s.forelap_model.feel_parts[0].penalty, 2);
}

TEST(SessionStep, APosedCarGetsADefaultInputAndIsOnlyPublished) {
    auto s = session(2);
    s->set_posed(0, true);
    int calls = 0;
    bool default_seen = false;
    const Session::InputHook hook = [&](std::size_t car, race::CarInput& in) {
        if (car != 0) return;
        ++calls;
        default_seen = std::isnan(in.steer_angle) && in.control == 2 && in.throttle == 0 && in.computer == 0;
        in.throttle = 1;
    };
    s->sim_cars[0].pos.x = from_host(40.0f);
    for (auto& car : s->sim_cars) car.w[0].smoke_count = 3;
    race::CarInput given;
    given.throttle = 0.5f;
    const std::vector<race::CarInput> inputs(2, given);
    s->step_once(inputs, hook);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(default_seen);
    EXPECT_EQ(s->sim_cars[0].w[0].smoke_count, 3); // no chassis pass, so no slide effects
    EXPECT_NE(s->sim_cars[1].w[0].smoke_count, 3);
    EXPECT_EQ(s->sim_cars[0].throttle.bits, 0u); // its input went nowhere
    EXPECT_NEAR(s->cars()[0].position[0], 40.0f, 1.0f);
    EXPECT_EQ(s->sim_cars[1].throttle.bits, from_host(0.5f).bits);
}

TEST(SessionStep, ComputerControlAndShortSpans) {
    auto s = session(3);
    race::CarInput computer;
    computer.computer = 1;
    computer.control = 1;
    race::CarInput player = computer;
    player.computer = 0;
    std::vector<race::CarInput> seen(3);
    const Session::InputHook hook = [&](std::size_t car, race::CarInput& in) { seen[car] = in; };
    const std::vector<race::CarInput> inputs{computer, player};
    s->step_once(inputs, hook);
    EXPECT_EQ(s->sim_cars[0].control, 1);
    EXPECT_EQ(s->sim_cars[1].control, 0);
    EXPECT_EQ(seen[2].control, 2);
    EXPECT_TRUE(std::isnan(seen[2].steer_angle));
    EXPECT_EQ(s->sim_cars[2].control, 0);
    // A NaN throttle is 0 in the frame but reaches a computer's pedals as NaN.
    race::CarInput nan_throttle;
    nan_throttle.computer = 1;
    nan_throttle.throttle = kNaN;
    const std::vector<race::CarInput> one{nan_throttle};
    s->step_once(one);
    EXPECT_EQ(s->sim_cars[0].throttle.bits, from_host(kNaN).bits);
    EXPECT_EQ(s->sim_cars[0].throttle_pedal.bits, from_host(kNaN).bits);
}

// A B-Vex pace command in a race screen's frame: a person's car takes its own empty mailbox
// in place of the frame's mail, a car the computer drives keeps the frame's.
TEST(SessionStep, APersonsCarNeverTakesTheFramesCommand) {
    rules::PadFrame frame{};
    frame.mail = {0, 0, 0, 0, 4, 3};
    std::array<std::uint8_t, rules::PadFrame::kBytes> bytes{};
    frame.to_bytes(bytes.data());
    for (const std::uint8_t computer : {0, 1}) {
        auto s = session(1);
        race::CarInput in;
        in.pad_bytes = bytes.data();
        in.computer = computer;
        in.control = 1;
        s->step_once(std::vector<race::CarInput>{in});
        EXPECT_EQ(s->extras[0].aid.bvex_level, computer ? 3 : 0) << int{computer};
    }
}

TEST(SessionStep, RoadContactFillsOrKeepsTheGroundRecords) {
    test::Rnw4 road = test::start_road({{32, 0, 100, 0}});
    for (auto& t : road.triangles) t.flags = 1; // a pit lane everywhere
    auto s = session(1, runway_of(road));
    auto& car = s->sim_cars[0];
    car.w[2].hub.x = from_host(900.0f); // the query point lands off the road
    car.w[2].bump = from_host(3.0f);
    const F kept = car.g[2].height = from_host(7.0f);
    s->ground_contact(car, s->car_extras[0]);
    EXPECT_EQ(car.g[2].miss, 1);
    EXPECT_EQ(car.g[2].height.bits, kept.bits);
    EXPECT_EQ(car.w[2].bump.bits, 0u);
    EXPECT_EQ(car.g[0].miss, 0);
    EXPECT_EQ(car.road_seg, car.g[0].seg);
    EXPECT_EQ(car.x535 & 0x10, 0x10);
    EXPECT_EQ(s->car_extras[0].ground_flags[0], 1);
    for (auto& t : road.triangles) t.flags = 0;
    auto plain = session(1, runway_of(road));
    plain->ground_contact(plain->sim_cars[0], plain->car_extras[0]);
    EXPECT_EQ(plain->sim_cars[0].x535 & 0x10, 0);
}

TEST(SessionStep, ASteepNormalIsStoodUpUnlessJapanese) {
    // Height rises 3.18 m a metre along x: the normal's y is about 0.3.
    test::Rnw4 road = test::flat_road(8, 40, 8.0f, 0, 0, 3.18f, 0, 0);
    test::face_up(road);
    test::add_clusters(road, 2);
    road.bounds_max[1] = 3.18f * 64;
    road.places = {{32, 101.76f, 100, 0}};
    for (bool japan : {false, true}) {
        auto s = session(1, runway_of(road));
        s->japan = japan;
        auto& car = s->sim_cars[0];
        // Every query point at x 32 and course z 100 (the car's -y), high above the road.
        car.pos = {from_host(32.0f), from_host(-100.0f), from_host(200.0f)};
        car.up = {F{}, F{}, from_host(1.0f)};
        for (auto& w : car.w) w.hub = {};
        s->ground_contact(car, s->car_extras[0]);
        ASSERT_EQ(car.g[0].miss, 0);
        const float y = to_host(car.g[0].normal.y);
        if (japan) {
            EXPECT_NEAR(std::fabs(y), 0.3f, 0.01f);
        } else {
            EXPECT_EQ(car.g[0].normal.y.bits, 0x3F800000u);
            EXPECT_EQ(car.g[0].normal.x.bits, 0u);
        }
    }
}

TEST(SessionCollide, APosedCarIsAnObstacleOneStepBehind) {
    auto s = session(2);
    s->set_posed(1, true);
    auto& car = s->sim_cars[1];
    car.vel = {from_host(6.0f), from_host(-12.0f), F{}};
    car.yaw_rate = from_host(0.6f);
    car.dt = from_host(0.5f);
    const auto pos = car.pos;
    const F heading = car.heading;
    s->load_bodies();
    const auto& b = s->bodies[1];
    EXPECT_EQ(b.pos_x.bits, torv::ee::sub(pos.x, from_host(3.0f)).bits);
    EXPECT_EQ(b.pos_y.bits, torv::ee::sub(pos.y, from_host(-6.0f)).bits);
    EXPECT_EQ(b.heading.bits, torv::ee::sub(heading, from_host(0.3f)).bits);
    EXPECT_EQ(s->step_work.car_ins[1].may_nudge, 0);
    EXPECT_EQ(s->step_work.car_ins[0].may_nudge, 1);
    EXPECT_EQ(s->bodies[0].pos_x.bits, s->sim_cars[0].pos.x.bits);
    // The whole pass leaves the posed car where its pose put it.
    s->collide();
    EXPECT_EQ(car.pos.x.bits, pos.x.bits);
    EXPECT_EQ(car.pos.y.bits, pos.y.bits);
    EXPECT_EQ(car.heading.bits, heading.bits);
}

// The publish step keeps each car's course rate in its near part, where the proximity pass
// reads the closing speed: a faster car behind another closes on it at the difference of
// their rates.
TEST(SessionProximity, TheClosingSpeedIsTheDifferenceOfThePublishedCourseRates) {
    auto s = session(2, flat({{32, 0, 100, 0}, {32, 0, 110, 0}}));
    const std::vector<race::CarInput> in(2);
    s->step_once(in);
    // The fixture road has no course quads: with the rules off its gates give the distances.
    s->rules_on = false;
    // In one step car 0 gains 1.0 along the course and car 1 ahead of it 0.5.
    const float moved[2] = {1.0f, 0.5f};
    for (std::size_t i = 0; i < 2; ++i) {
        s->publish(i);
        const float before = s->states[i].distance;
        s->sim_cars[i].pos.y = torv::ee::sub(s->sim_cars[i].pos.y, from_host(moved[i]));
        s->publish(i);
        const F rate = torv::ee::mul(F{0x42700000u}, torv::ee::sub(from_host(s->states[i].distance), from_host(before)));
        EXPECT_EQ(s->extras[i].near.course_rate.bits, rate.bits) << i;
        EXPECT_NEAR(to_host(rate), 60.0f * moved[i], 0.01f) << i;
    }
    s->rules_on = true;
    const F behind = s->extras[0].near.course_rate, ahead = s->extras[1].near.course_rate;
    s->step_once(in);
    const rules::NearExtra& near = s->extras[0].near;
    EXPECT_EQ(near.threat_car, 1);
    EXPECT_EQ(near.threat_closing.bits, (-torv::ee::sub(ahead, behind)).bits);
    EXPECT_NEAR(to_host(near.threat_closing), 30.0f, 0.01f);
}

// The other car of a contact, by the body fields the collision step leaves: the pass's
// second half reads them as the step left them.
TEST(SessionCollide, TheOtherCarIsChosenByItsRules) {
    struct Body {
        int car_contact, pair_other, slot_other = -1;
    };
    struct Case {
        const char* name;
        std::vector<Body> bodies;
        std::vector<int> other;
    };
    const std::vector<Case> cases = {
        {"a_own_unless_named_back", {{1, 1}, {1, 2}, {1, 1}}, {1, 0, 1}},
        {"two_touching_only_each_other", {{1, 1}, {1, 0}, {0, -1}}, {1, 0, -1}},
        {"b_the_first_that_names_it", {{1, 0}, {1, 0}, {1, 0}}, {1, 0, 0}},
        {"c_a_contact_slot", {{1, 7, 2}, {0, -1}, {1, 2}}, {2, -1, -1}},
        {"own_named_back_found_by_b", {{1, 2}, {0, 0}, {1, 0}}, {2, -1, 0}},
        {"no_car_contact", {{0, 1}, {0, 0}, {0, 1}}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        auto s = session(3);
        for (std::size_t i = 0; i < 3; ++i) {
            auto& b = s->bodies[i];
            b.car_contact = c.bodies[i].car_contact;
            b.wall_contact = 0;
            b.pair_other = c.bodies[i].pair_other;
            for (auto& p : b.points) p.flags = 0;
            if (c.bodies[i].slot_other >= 0) {
                b.points[3].flags = torv::sim::collide::kCornerOnCar;
                b.points[3].other = c.bodies[i].slot_other;
            }
        }
        s->read_bodies();
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(s->car_extras[i].contact_other, c.other[i]) << c.name << " car " << i;
            EXPECT_EQ(s->car_extras[i].contact_kind, c.bodies[i].car_contact ? 2 : 0) << c.name;
        }
    }
}

// Hits as the collision step leaves them: car hits of part 8 and up naming another car give
// contact points (y figures negated), and each car's hit figures keep its strongest wall hit
// and its strongest car hit of a near part.
TEST(SessionCollide, HitsGiveContactPointsAndHitFigures) {
    auto s = session(3);
    using collide::Hit;
    const auto hit = [](int car, int kind, int part, float strength, int other, float x = 0, float y = 0,
                        float dx = 0, float dy = 0) {
        Hit h;
        h.car = car;
        h.kind = kind;
        h.part = part;
        h.strength = from_host(strength);
        h.other = other;
        h.at_x = from_host(x);
        h.at_y = from_host(y);
        h.dir_x = from_host(dx);
        h.dir_y = from_host(dy);
        return h;
    };
    s->step_work.hits = {
        hit(0, rules::kCarHit, 9, 0.5f, 1, 3, 4, 0.6f, 0.8f), // a contact point
        hit(1, rules::kCarHit, 7, 0.7f, 0),                   // a corner: no point, and a far part
        hit(1, rules::kWallHit, 10, 0.25f, 2),                // a wall: no point
        hit(2, rules::kCarHit, 8, 0.4f, -1),                  // no other car: no point
        hit(1, rules::kCarHit, 8, 0.2f, 2, 5, 6, 0, 1),       // the first edge: a point
        hit(2, rules::kCarHit, 12, 0.9f, 0, -1, -2, 1, 0),    // a point; a far part for the figure
        hit(0, rules::kWallHit, 4, 0.3f, -1),                 // walls count whatever the part
        hit(0, rules::kWallHit, 1, 0.1f, -1),
    };
    s->read_bodies();
    ASSERT_EQ(s->step_work.contacts.size(), 3u);
    const auto& a = s->step_work.contacts[0];
    EXPECT_EQ(a.car, 0);
    EXPECT_EQ(a.word, 1);
    EXPECT_EQ(a.point, (std::array<float, 4>{3, -4, 0.6f, -0.8f}));
    EXPECT_EQ(s->step_work.contacts[1].car, 1);
    EXPECT_EQ(s->step_work.contacts[1].word, 2);
    EXPECT_EQ(s->step_work.contacts[1].point, (std::array<float, 4>{5, -6, 0, -1}));
    EXPECT_EQ(s->step_work.contacts[2].car, 2);
    EXPECT_EQ(s->step_work.contacts[2].word, 0);
    EXPECT_EQ(s->step_work.contacts[2].point, (std::array<float, 4>{-1, 2, 1, 0}));
    const std::array<std::array<float, 2>, 3> figures{{{0.3f, 0.5f}, {0.25f, 0.2f}, {0, 0.4f}}};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s->car_extras[i].hit, figures[i]) << i;
}

// Two overlapping cars: the real collision step finds the contact, each car names the other,
// and the edge hits give contact points between the two cars.
TEST(SessionCollide, TwoOverlappingCarsTouchAndNameEachOther) {
    auto s = session(2);
    s->sim_cars[1].pos = s->sim_cars[0].pos;
    s->sim_cars[1].pos.x = torv::ee::add(s->sim_cars[0].pos.x, from_host(1.0f));
    s->sim_cars[1].heading = s->sim_cars[0].heading;
    s->sim_cars[1].vel = {from_host(-3.0f), F{}, F{}};
    const float x0 = to_host(s->sim_cars[0].pos.x), z0 = -to_host(s->sim_cars[0].pos.y);
    s->collide();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(s->car_extras[static_cast<std::size_t>(i)].contact_kind, 2) << i;
        EXPECT_EQ(s->car_extras[static_cast<std::size_t>(i)].contact_other, 1 - i) << i;
        const bool named = std::any_of(s->step_work.hits.begin(), s->step_work.hits.end(), [&](const collide::Hit& h) {
            return h.car == i && h.kind == rules::kCarHit && h.other == 1 - i;
        });
        EXPECT_TRUE(named) << i;
    }
    ASSERT_FALSE(s->step_work.contacts.empty());
    for (const auto& c : s->step_work.contacts) {
        EXPECT_EQ(c.word, 1 - c.car);
        EXPECT_GE(c.point[0], x0 - 0.01f);
        EXPECT_LE(c.point[0], x0 + 1.01f);
        EXPECT_NEAR(c.point[1], z0, 3.0f);
    }
}

// Without the full model's course distance, the road's distance along gives the laps; the
// course is given a lap of 500 m.
TEST(SessionPublish, LapsCountAtTheLineAndAFarFirstDistanceStartsAtMinusOne) {
    course::Runway r = course::Runway::parse(test::start_road({{32, 0, 100, 0}}).bytes());
    r.lap_length = 500.0f;
    auto s = session(1, std::make_shared<const course::Runway>(std::move(r)));
    s->rules_on = false;
    auto& rec = s->car_extras[0];
    auto& st = s->states[0];
    s->publish(0);
    ASSERT_EQ(rec.lap_set, 1);
    const float d = st.distance;
    EXPECT_NEAR(d, 100.0f, 5.0f);
    struct Case {
        float previous;
        int lap;
    };
    // Forwards over the line the distance falls by more than half a lap; backwards it rises.
    for (const Case c : {Case{d + 251, 4}, Case{d - 251, 2}, Case{d + 249, 3}, Case{d - 249, 3}}) {
        st.crossings = 3;
        rec.lap_distance = c.previous;
        s->publish(0);
        EXPECT_EQ(st.crossings, c.lap) << c.previous;
    }
    // A first distance of 0.6 of the lap.
    s->sim_cars[0].pos.y = from_host(-300.0f);
    rec.lap_set = 0;
    st.crossings = 0;
    s->publish(0);
    EXPECT_NEAR(st.distance, 300.0f, 5.0f);
    EXPECT_EQ(st.crossings, -1);
}

TEST(SessionPublish, FiguresOfTheState) {
    auto s = session(1);
    auto& car = s->sim_cars[0];
    car.p.max_lock = F{};
    car.steer_cmd = from_host(0.3f);
    car.gear = 0;
    car.vel = {from_host(1.0f), from_host(2.0f), from_host(3.0f)};
    s->publish(0);
    const auto& st = s->cars()[0];
    EXPECT_EQ(st.steering, 0.0f);
    EXPECT_EQ(st.gear, -1);
    EXPECT_EQ(st.no_gear, 1);
    EXPECT_EQ(st.velocity, (race::CarState::V3{1.0f, 3.0f, -2.0f}));
    car.p.max_lock = from_host(0.5f);
    car.gear = 3;
    s->publish(0);
    EXPECT_FLOAT_EQ(s->cars()[0].steering, -0.6f);
    EXPECT_EQ(s->cars()[0].gear, 3);
    EXPECT_EQ(s->cars()[0].no_gear, 0);
    car.omega = from_host(100.0f);
    car.clutch = 1;
    s->car_extras[0].contact_strength = 2.5f;
    s->car_extras[0].contact_kind = 2;
    s->car_extras[0].contact_other = 0;
    s->car_extras[0].hit = {1.5f, -4.0f};
    s->publish(0);
    EXPECT_FLOAT_EQ(s->cars()[0].engine_rpm, 954.9297f);
    EXPECT_EQ(s->cars()[0].clutch_engaged, 1);
    EXPECT_EQ(s->cars()[0].road_level, 2.5f);
    EXPECT_EQ(s->cars()[0].road_kind, 2);
    EXPECT_EQ(s->cars()[0].road_index, 0);
    // 1.5 is 0x3FC00000 and -4 is 0xC0800000, little-endian.
    EXPECT_EQ(s->cars()[0].road_extra, (std::array<std::uint8_t, 8>{0, 0, 0xC0, 0x3F, 0, 0, 0x80, 0xC0}));
    EXPECT_EQ(s->cars()[0].contact_kind, 2);
    EXPECT_EQ(s->cars()[0].contact_force, 2.5f);
    car.clutch = 2;
    s->publish(0);
    EXPECT_EQ(s->cars()[0].clutch_engaged, 0);
}

// Each wheel's sound level is its sliding measure as the simulation leaves it, not the
// clamped slip shown beside it.
TEST(SessionPublish, WheelSoundLevelsAreTheSlidingMeasures) {
    auto s = session(1);
    auto& car = s->sim_cars[0];
    const float levels[4] = {0.0f, 0.4f, 1.7f, -0.25f};
    for (std::size_t k = 0; k < 4; ++k) car.w[k].slip_intensity = from_host(levels[k]);
    s->car_extras[0].contact_kind = 0;
    s->car_extras[0].contact_strength = 0;
    s->publish(0);
    const race::CarState& st = s->cars()[0];
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(st.wheels[k].sound_level, levels[k]) << k;
    EXPECT_EQ(st.wheels[2].slip, 1.0f);
    EXPECT_EQ(st.contact_kind, 0);
    EXPECT_EQ(st.contact_force, 0.0f);
}

// The in-car camera's shake and pitch come from the car's view state: the jolt while it
// holds, and the pitch sway only under the full model's sway switch.
TEST(SessionPublish, TheViewsJoltAndPitchSwayReachTheCamera) {
    auto s = session(1);
    ASSERT_TRUE(s->rules_on);
    rules::ViewState& view = s->extras[0].view;
    view.jolt_hold = 1;
    view.jolt_long = from_host(0.5f);
    view.jolt_lat = from_host(-0.25f);
    view.pitch_sway = from_host(0.02f);
    s->rules_tables.feel.pitch_sway_on = 0;
    s->publish(0);
    const race::CarState& st = s->cars()[0];
    EXPECT_EQ(st.extra_flag, 1);
    EXPECT_EQ(st.extra_a, 0.5f);
    EXPECT_EQ(st.extra_b, -0.25f);
    EXPECT_EQ(st.extra_on, 0);
    EXPECT_EQ(st.extra_c, 0.0f);

    s->rules_tables.feel.pitch_sway_on = 1;
    view.jolt_hold = 0;
    s->publish(0);
    EXPECT_EQ(s->cars()[0].extra_flag, 0);
    EXPECT_EQ(s->cars()[0].extra_on, 1);
    EXPECT_EQ(s->cars()[0].extra_c, 0.02f);

    s->rules_on = false; // not the full model: no sway, whatever the switch
    s->publish(0);
    EXPECT_EQ(s->cars()[0].extra_on, 0);
    EXPECT_EQ(s->cars()[0].extra_c, 0.0f);
}

TEST(CarState, DefaultIsTheIdentityPoseInFirstGearOnTheGround) {
    const race::CarState s;
    EXPECT_EQ(s.position, (race::CarState::V3{0, 0, 0}));
    EXPECT_EQ(s.side, (race::CarState::V3{1, 0, 0}));
    EXPECT_EQ(s.up, (race::CarState::V3{0, 1, 0}));
    EXPECT_EQ(s.forward, (race::CarState::V3{0, 0, 1}));
    EXPECT_EQ(s.velocity, (race::CarState::V3{0, 0, 0}));
    EXPECT_EQ(s.gear, 1);
    EXPECT_EQ(s.clutch_engaged, 1);
    EXPECT_EQ(s.no_gear, 0);
    EXPECT_EQ(s.road_index, -1);
    EXPECT_EQ(s.crossings, 0);
    EXPECT_EQ(s.engine_rpm, 0.0f);
    EXPECT_EQ(s.contact_kind, 0);
    EXPECT_EQ(s.contact_force, 0.0f);
    EXPECT_EQ(s.landed, 0);
    EXPECT_EQ(s.wheels[3].sound_level, 0.0f);
    for (const race::CarState::Wheel& w : s.wheels) {
        EXPECT_EQ(w.contact, 1);
        EXPECT_EQ(w.position, (race::CarState::V3{0, 0, 0}));
        EXPECT_EQ(w.spin_angle, 0.0f);
    }
}

TEST(SessionPublish, AWheelInTheAirKeepsItsRestOffset) {
    auto s = session(1);
    s->rules_on = false; // the hub path, as without a full-model layout
    auto& car = s->sim_cars[0];
    car.w[1].hub = {F{}, F{}, from_host(-0.2f)};
    car.w[1].flags = 0;
    car.g[1].miss = 0;
    car.w[1].ground = from_host(0.0f);
    car.pos.z = from_host(0.5f);
    s->car_extras[0].rest_set[1] = 0;
    s->publish(0);
    const float on_ground = s->cars()[0].wheels[1].position[1];
    const float rest = s->car_extras[0].rest[1];
    EXPECT_FLOAT_EQ(on_ground, to_host(car.p.tire_radius[0]));
    EXPECT_NEAR(rest, 0.3f - on_ground, 1e-6f);
    car.w[1].flags = 1;
    car.pos.z = from_host(1.5f);
    s->publish(0);
    EXPECT_NEAR(s->cars()[0].wheels[1].position[1], 1.3f - rest, 1e-6f);
    EXPECT_EQ(s->cars()[0].wheels[1].contact, 0);
    EXPECT_EQ(s->car_extras[0].ground_lost[1], 1);
    car.w[1].flags = 0;
    s->publish(0);
    EXPECT_EQ(s->cars()[0].landed, 1);
}

TEST(SessionPublish, APosedCarsShownOffsetTurnsAndMovesIt) {
    auto s = session(1);
    s->rules_on = false; // wheels at their hubs, clear of the fixture's random suspension figures
    s->sim_cars[0].w[0].hub = {from_host(0.8f), from_host(-1.3f), F{}};
    s->publish(0);
    const race::CarState before = s->cars()[0];
    s->set_posed(0, true);
    s->set_shown(0, Session::Shown{{1.0f, 2.0f, 3.0f}, 1.5707964f});
    s->publish(0);
    const race::CarState& after = s->cars()[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(after.position[k], before.position[k] + (k + 1.0f), 1e-4f);
    // A quarter turn: the forward row (0, 0, f) becomes (f, 0, 0).
    EXPECT_NEAR(after.forward[0], before.forward[2], 1e-5f);
    EXPECT_NEAR(after.forward[2], -before.forward[0], 1e-5f);
    const auto& w0 = before.wheels[0].position;
    const float a = w0[0] - before.position[0], b = w0[2] - before.position[2];
    EXPECT_NEAR(after.wheels[0].position[0], before.position[0] + b + 1.0f, 1e-3f);
    EXPECT_NEAR(after.wheels[0].position[2], before.position[2] - a + 3.0f, 1e-3f);
}

TEST(SessionControls, LapsPenaltiesAndRollingStarts) {
    auto s = session(2);
    s->states[1].crossings = -1;
    EXPECT_EQ(s->crossings(1), 0);
    s->states[1].crossings = 0;
    EXPECT_EQ(s->crossings(1), 1);
    s->sim_cars[1].laps = 9;
    s->set_crossings(0, 3);
    EXPECT_EQ(s->crossings(0), 3);
    EXPECT_EQ(s->crossings(1), 9);
    EXPECT_EQ(s->crossings(7), 0);
    struct Case {
        std::uint16_t steps;
        std::uint8_t finished;
        int seconds;
    };
    for (const Case c : {Case{61, 0, 2}, Case{60, 0, 1}, Case{1, 0, 1}, Case{0, 0, 0}, Case{600, 1, 0}}) {
        s->extras[0].aid.penalty_steps = c.steps;
        s->sim_cars[0].finished = c.finished;
        EXPECT_EQ(s->penalty_seconds(0), c.seconds) << c.steps;
    }
    EXPECT_EQ(s->penalty_seconds(9), 0);
    s->extras[0].release_steps = 1;
    EXPECT_TRUE(s->count_rolling(0));
    EXPECT_FALSE(s->count_rolling(0));
    EXPECT_FALSE(s->count_rolling(5));
    s->set_start_delay(1, 4);
    EXPECT_EQ(s->controls.start_holds[1], 4u);
    s->set_start_delay(2, 4);
    EXPECT_EQ(s->condition(2), (std::array<std::uint8_t, 32>{}));
    s->sim_cars[0].odometer = from_host(12.5f);
    const auto c = s->condition(0);
    F odo;
    std::memcpy(&odo, c.data(), 4);
    EXPECT_EQ(odo.bits, from_host(12.5f).bits);
}

TEST(SessionControls, TyresAndWearRules) {
    auto s = session(1);
    const F hot = from_host(0.5f);
    auto heat_all = [&] {
        for (auto& w : s->sim_cars[0].w) w.brake_heat = hot;
    };
    heat_all();
    s->new_tire(0, 4);
    s->new_tire(0, -1);
    s->new_tire(3, 0);
    for (const auto& w : s->sim_cars[0].w) EXPECT_EQ(w.brake_heat.bits, hot.bits);
    s->new_tire(0, 3);
    EXPECT_EQ(s->sim_cars[0].w[3].brake_heat.bits, 0u);
    EXPECT_EQ(s->sim_cars[0].w[2].brake_heat.bits, hot.bits);
    // Event wear rules in the race's rule bytes 44 to 52, in breakpoint order.
    std::array<std::uint8_t, 128> rule_bytes{};
    rule_bytes[44] = 200, rule_bytes[45] = 90, rule_bytes[46] = 10, rule_bytes[47] = 5, rule_bytes[48] = 10;
    rule_bytes[49] = 40, rule_bytes[50] = 20, rule_bytes[51] = 100, rule_bytes[52] = 50;
    // Before the first unheld step the new rules fit new tyres; after it only the rules change.
    heat_all();
    s->set_wear_rules(rule_bytes.data(), false, field().program);
    EXPECT_EQ(s->rules_tables.wear.copy.event_on, 1);
    for (const auto& w : s->sim_cars[0].w) {
        EXPECT_EQ(w.brake_heat.bits, 0u);
        EXPECT_EQ(w.wear.bits, s->rules_tables.wear.copy.new_wear.bits);
        EXPECT_NE(w.wear.bits, 0u);
    }
    s->step_once({});
    heat_all();
    s->set_wear_rules(nullptr, false, field().program);
    EXPECT_EQ(s->rules_tables.wear.copy.event_on, 0);
    for (const auto& w : s->sim_cars[0].w) EXPECT_EQ(w.brake_heat.bits, hot.bits);
}

// What the HUD asks of a car: its wheels' wear levels, whether a computer drives it, and
// whether either wear rule set shows the tyre gauge.
TEST(SessionControls, TyreLevelsDriverKindAndTheTyreGauge) {
    auto s = session(2);
    EXPECT_FALSE(s->tire_display());
    s->rules_tables.wear.copy.heat_on = 1;
    EXPECT_TRUE(s->tire_display());
    s->rules_tables.wear.copy = {};
    s->rules_tables.wear.copy.event_on = 1;
    EXPECT_TRUE(s->tire_display());
    // The first copy is not the one the wear steps read.
    s->rules_tables.wear.copy = {};
    s->rules_tables.wear.block.event_on = 1;
    EXPECT_FALSE(s->tire_display());
    const std::int8_t levels[4] = {-128, -5, 64, 127};
    for (std::size_t k = 0; k < 4; ++k) s->sim_cars[1].w[k].wear_level = levels[k];
    EXPECT_EQ(s->tire_levels(1), (std::array<std::int8_t, 4>{-128, -5, 64, 127}));
    EXPECT_EQ(s->tire_levels(2), (std::array<std::int8_t, 4>{-128, -128, -128, -128}));
    s->sim_cars[1].driver_kind = 1;
    s->sim_cars[0].driver_kind = 5;
    EXPECT_TRUE(s->computer_driven(1));
    EXPECT_FALSE(s->computer_driven(0));
    EXPECT_FALSE(s->computer_driven(2));
}

// A pit stop's tyre change brings back only the tyres: the six tyre copies with their tyre
// choice, the car's six tyre records and its tyre choice. The wheels' running values, the
// other tyre figures and every other parameter stay bit for bit.
TEST(SessionControls, ATyreChangeTakesBackOnlyTheTyres) {
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "tyre change" : "reload");
        auto s = session(1);
        s->step_once({});
        torv::sim::exact::Car& car = s->sim_cars[0];
        rules::TireExtra& tire = s->extras[0].tire;
        for (std::size_t k = 0; k < 4; ++k) {
            tire.combine_mode[k] = static_cast<std::uint8_t>(7 + k);
            tire.steer_offset[k] = from_host(0.01f * static_cast<float>(k + 1));
            tire.slip_curve_value[k] = from_host(0.2f + static_cast<float>(k));
            tire.slip_force_term[k] = from_host(-0.3f * static_cast<float>(k + 1));
        }
        tire.mean_slip = from_host(0.125f);
        tire.width = {from_host(0.2f), from_host(0.25f)};
        tire.axle_grip = {from_host(1.5f), from_host(1.25f)};
        tire.xfc8 = {from_host(3.0f), from_host(4.0f)};
        tire.camber_grip[1].n = 3;
        car.p.axle_grip = {from_host(0.875f), from_host(0.75f)};
        car.p.width[0] = from_host(0.33f);
        // Worn-out tyre figures that the change must replace.
        car.p.tire[2].grip = from_host(0.5f);
        car.p.tire_index[5] = 4;
        tire.tire[1].grip = from_host(0.25f);
        tire.tire_index[1][3] = 5;
        const torv::sim::exact::Car before = car;
        const Extra extra_before = s->extras[0];

        if (change)
            s->change_tires(0, s->specs[0], field().program, 3);
        else
            s->reload_tires(0, field().program);

        // The tyres as the car's block (after the change) loads them.
        auto loaded = std::make_unique<Record>();
        clear_param_section(loaded->car);
        load_params(s->params[0], field().program, *loaded);
        const torv::sim::exact::Car& converted = loaded->car;
        const Extra& converted_extra = loaded->extra;
        torv::sim::exact::Car want = before;
        want.p.tire = converted.p.tire;
        want.p.tire_index = converted.p.tire_index;
        EXPECT_EQ(std::memcmp(&want, &s->sim_cars[0], sizeof want), 0);
        EXPECT_EQ(s->sim_cars[0].p.axle_grip[0].bits, before.p.axle_grip[0].bits);
        EXPECT_EQ(s->sim_cars[0].p.tire[2].grip.bits, converted.p.tire[2].grip.bits);
        Extra want_extra = extra_before;
        want_extra.tire.tire = converted_extra.tire.tire;
        want_extra.tire.tire_index = converted_extra.tire.tire_index;
        EXPECT_EQ(std::memcmp(&want_extra, &s->extras[0], sizeof want_extra), 0);
        EXPECT_EQ(s->extras[0].tire.steer_offset[2].bits, from_host(0.03f).bits);
        EXPECT_EQ(s->extras[0].tire.tire[1].grip.bits, converted_extra.tire.tire[1].grip.bits);
    }
}

TEST(SessionMemory, SaveStepsRestoreGivesTheSameState) {
    auto s = session(2);
    race::CarInput in;
    in.throttle = 0.7f;
    in.shift_up = 1;
    const std::vector<race::CarInput> inputs(2, in);
    for (int k = 0; k < 5; ++k) s->step_once(inputs);
    Session::Memory m;
    s->save(1, m);
    s->publish(1);
    const race::CarState state = s->cars()[1];
    const std::uint64_t steps = s->step_count;
    for (int k = 0; k < 7; ++k) s->step_once(inputs);
    s->restore(1, m);
    EXPECT_EQ(s->step_count, steps);
    s->publish(1);
    const race::CarState& again = s->cars()[1];
    EXPECT_EQ(again.position, state.position);
    EXPECT_EQ(again.forward, state.forward);
    EXPECT_EQ(again.velocity, state.velocity);
    EXPECT_EQ(again.throttle, state.throttle);
    EXPECT_EQ(again.gear, state.gear);
    EXPECT_EQ(again.distance, state.distance);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(again.wheels[k].position, state.wheels[k].position);
        EXPECT_EQ(again.wheels[k].spin_angle, state.wheels[k].spin_angle);
    }
    // Bad indices do nothing.
    s->restore(5, m);
    Session::Memory untouched;
    s->save(5, untouched);
    EXPECT_EQ(untouched.step_count, 0u);
}

TEST(SessionMemory, PosesSoloImpulsesAndMovedCars) {
    auto s = session(2);
    auto other = session(1);
    s->pose(0, *other, 1);
    EXPECT_TRUE(s->published.poses.empty());
    s->pose(0, *other, 0);
    ASSERT_EQ(s->published.poses.size(), 2u);
    EXPECT_TRUE(s->published.poses[0].pending);
    s->pose(0, *other, 3);
    EXPECT_TRUE(s->published.poses[0].pending);

    s->bodies[1].points[2].flags = 3;
    s->bodies[1].impact = from_host(0.5f);
    s->bodies[1].placed = 1;
    s->sim_cars[1].ghost = 1;
    auto one = s->solo(1);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->sim_cars.size(), 1u);
    EXPECT_EQ(one->sim_cars[0].index, 0);
    EXPECT_EQ(one->sim_cars[0].ghost, 0);
    EXPECT_EQ(one->bodies[0].points[2].flags, 0u);
    EXPECT_EQ(one->bodies[0].impact.bits, 0u);
    // The copy's body is car 0's, so its hit reports name the copy's own car; its corners
    // are placed from the pose again.
    EXPECT_EQ(one->bodies[0].index, 0);
    EXPECT_EQ(one->bodies[0].placed, 0);
    EXPECT_EQ(one->walls, s->walls);
    one->step_once({});
    EXPECT_EQ(one->cars().size(), 1u);
    EXPECT_FALSE(s->solo(2));

    // Without a collision body nothing moves.
    Session bare;
    bare.sim_cars.resize(1);
    bare.apply_impulse(0, 1, 2, 3, 4);
    EXPECT_EQ(bare.sim_cars[0].vel.x.bits, 0u);

    auto& car = s->sim_cars[0];
    const auto g = car.g;
    const auto ground_pos = car.ground_pos;
    car.road_seg = 12345;
    s->settle_moved(0, car.pos);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(car.g[k].x.bits, g[k].x.bits);
        EXPECT_EQ(car.g[k].height.bits, g[k].height.bits);
    }
    EXPECT_EQ(car.ground_pos.x.bits, ground_pos.x.bits);
    EXPECT_NE(car.road_seg, 12345);
}

TEST(SessionMemory, ALoadedMomentIsTakenWholeUnlessItsIndicesFallOutside) {
    auto s = session(2);
    auto state = std::make_unique<torv::sim::exact::Car>(s->sim_cars[1]);
    auto extra = std::make_unique<Extra>(s->extras[1]);
    state->pos.x = from_host(50.0f);
    state->emulation.steps_per_second = 7;
    extra->near.course_rate = from_host(3.0f);
    s->controls.start_holds[0] = 9;
    s->states[0].crossings = 5;
    s->load_moment(0, *state, *extra);
    EXPECT_EQ(s->sim_cars[0].pos.x.bits, from_host(50.0f).bits);
    EXPECT_EQ(s->sim_cars[0].emulation.steps_per_second, 60); // the session's rules stay
    EXPECT_EQ(s->controls.start_holds[0], 0u);
    EXPECT_EQ(s->states[0].crossings, 0);
    EXPECT_EQ(s->extras[0].near.course_rate.bits, from_host(3.0f).bits);
    struct Case {
        const char* name;
        std::uint8_t gear, surface;
    };
    for (const Case c : {Case{"gear_past_the_ratios", 10, 0}, Case{"surface_past_the_table", 1, 24}}) {
        auto bad = std::make_unique<torv::sim::exact::Car>(*state);
        bad->gear = c.gear;
        bad->w[3].surface = c.surface;
        bad->pos.x = from_host(70.0f);
        s->load_moment(1, *bad, *extra);
        EXPECT_NE(s->sim_cars[1].pos.x.bits, from_host(70.0f).bits) << c.name;
        Session::Memory m;
        s->save(1, m);
        m.car = *bad;
        s->restore(1, m);
        EXPECT_NE(s->sim_cars[1].pos.x.bits, from_host(70.0f).bits) << c.name;
    }
    s->load_moment(2, *state, *extra);
}

// The impulse and the published positions against a plain form, one operation a line.
TEST(SessionTerms, ImpulseAndPositionsEqualAPlainForm) {
    using namespace torv::ee;
    std::mt19937 random(95);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    auto s = session(1);
    auto& car = s->sim_cars[0];
    for (int round = 0; round < 200; ++round) {
        car.pos = {from_host(u(random) * 30), from_host(u(random) * 30), from_host(u(random))};
        car.vel = {from_host(u(random)), from_host(u(random)), from_host(u(random))};
        car.yaw_rate = from_host(u(random));
        s->bodies[0].inv_mass = from_host(std::fabs(u(random)) * 0.01f);
        s->bodies[0].inv_inertia = from_host(std::fabs(u(random)) * 0.001f);
        const float px = u(random) * 30, py = u(random) * 30, jx = u(random) * 100, jy = u(random) * 100;
        const torv::sim::exact::Car was = car;
        s->apply_impulse(0, px, py, jx, jy);
        const F rx = sub(was.pos.x, from_host(px));
        const F ry = sub(was.pos.y, from_host(-py));
        const F vx_add = mul(from_host(jx), s->bodies[0].inv_mass);
        const F vx = add(was.vel.x, vx_add);
        const F vy_add = mul(from_host(-jy), s->bodies[0].inv_mass);
        const F vy = add(was.vel.y, vy_add);
        const F a = mul(rx, from_host(-jy));
        const F b = mul(ry, from_host(jx));
        const F turn = sub(a, b);
        const F yaw_add = mul(turn, s->bodies[0].inv_inertia);
        const F yaw = add(was.yaw_rate, yaw_add);
        ASSERT_EQ(car.vel.x.bits, vx.bits);
        ASSERT_EQ(car.vel.y.bits, vy.bits);
        ASSERT_EQ(car.yaw_rate.bits, yaw.bits);

        car.pitch = from_host(u(random) * 0.3f);
        car.roll = from_host(u(random) * 0.3f);
        car.heading = from_host(u(random));
        rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        s->publish(0);
        const float Fv[3] = {to_host(car.fwd.x), to_host(car.fwd.z), -to_host(car.fwd.y)};
        const float Uv[3] = {to_host(car.up.x), to_host(car.up.z), -to_host(car.up.y)};
        const float Pv[3] = {to_host(car.pos.x), to_host(car.pos.z), -to_host(car.pos.y)};
        const float sum = to_host(car.p.ride_height[0]) + to_host(car.p.ride_height[1]);
        const float half = 0.5f * sum;
        const float lift = half - to_host(car.p.cog_height);
        for (int k = 0; k < 3; ++k) {
            const float back = std::fma(-Fv[k], to_host(car.p.x54), Pv[k]);
            const float at = std::fma(Uv[k], lift, back);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(s->cars()[0].position[k]), std::bit_cast<std::uint32_t>(at));
        }
    }
}

// The wheel positions of a car with a full-model wheel layout against a plain form: from the
// presented position, back along forward by p.x54, out along the right row by the half track,
// along forward by half the wheelbase by the wheel's end mark, up by the axle's offset less the
// suspension; one fused multiply-add a line. Wheels past the layout's count take the hub form.
TEST(SessionTerms, LaidOutWheelPositionsEqualAPlainForm) {
    using namespace torv::ee;
    std::mt19937 random(96);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    auto s = session(1);
    s->rules_on = true;
    auto& car = s->sim_cars[0];
    auto& layout = s->wheel_layouts[0];
    const std::int8_t marks[4] = {2, 1, 0, -1};
    for (int round = 0; round < 200; ++round) {
        const int count = 2 + round % 3; // 2, 3 or 4 laid-out wheels
        layout.bytes[1] = static_cast<std::uint8_t>(count);
        for (int k = 0; k < 4; ++k) {
            layout.bytes[19 + k] = static_cast<std::uint8_t>(random() % 2);
            layout.bytes[43 + k] = static_cast<std::uint8_t>(marks[random() % 4]);
        }
        car.pos = {from_host(u(random) * 30), from_host(u(random) * 30), from_host(u(random))};
        car.pitch = from_host(u(random) * 0.3f);
        car.roll = from_host(u(random) * 0.3f);
        car.heading = from_host(u(random));
        rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
        car.p.x54 = from_host(u(random) * 0.2f);
        car.p.wheelbase = from_host(2.5f + u(random) * 0.2f);
        for (auto& su : car.p.susp) su.offset = from_host(0.3f + u(random) * 0.05f);
        for (auto& w : car.w) {
            w.half_track = from_host(0.8f + u(random) * 0.1f);
            w.susp = from_host(0.25f + u(random) * 0.05f);
            w.hub = {from_host(u(random)), from_host(u(random)), from_host(u(random) * 0.1f)};
        }
        s->publish(0);
        const float Fv[3] = {to_host(car.fwd.x), to_host(car.fwd.z), -to_host(car.fwd.y)};
        const float Uv[3] = {to_host(car.up.x), to_host(car.up.z), -to_host(car.up.y)};
        const float Pv[3] = {to_host(car.pos.x), to_host(car.pos.z), -to_host(car.pos.y)};
        const float Rv[3] = {Fv[1] * Uv[2] - Fv[2] * Uv[1], Fv[2] * Uv[0] - Fv[0] * Uv[2],
                             Fv[0] * Uv[1] - Fv[1] * Uv[0]};
        const float p54 = to_host(car.p.x54);
        const float base = to_host(car.p.wheelbase);
        for (int k = 0; k < count; ++k) {
            const auto& w = car.w[static_cast<std::size_t>(k)];
            const int mark = static_cast<std::int8_t>(layout.bytes[43 + static_cast<std::size_t>(k)]);
            const float along = mark >= 1 ? 0.5f * base : mark < 0 ? -0.5f * base : 0.0f;
            const std::size_t a = layout.bytes[19 + static_cast<std::size_t>(k)];
            const float offset = to_host(car.p.susp[a].offset);
            const float drop = offset - to_host(w.susp);
            const float track = to_host(w.half_track);
            for (int c = 0; c < 3; ++c) {
                const float back = std::fma(-Fv[c], p54, Pv[c]);
                const float out = std::fma(Rv[c], track, back);
                const float ahead = std::fma(Fv[c], along, out);
                const float at = std::fma(Uv[c], drop, ahead);
                ASSERT_EQ(std::bit_cast<std::uint32_t>(s->cars()[0].wheels[static_cast<std::size_t>(k)].position[c]),
                          std::bit_cast<std::uint32_t>(at))
                    << round << " wheel " << k << " component " << c;
            }
        }
        for (int k = count; k < 4; ++k) {
            const auto& w = car.w[static_cast<std::size_t>(k)];
            const auto& got = s->cars()[0].wheels[static_cast<std::size_t>(k)].position;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[0]), std::bit_cast<std::uint32_t>(to_host(add(car.pos.x, w.hub.x))));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[2]), std::bit_cast<std::uint32_t>(-to_host(add(car.pos.y, w.hub.y))));
        }
    }
}

// The fitted nitrous comes from the converted block's nitrous setting and value: the bottle
// is full at the start and a held nitrous button under throttle fires a burst that drains it.
TEST(SessionFuel, TheConvertedNitrousFiresOnItsButton) {
    auto s = session(1);
    const rules::FuelState& fuel = s->extras[0].drive.fuel;
    const Spec& spec = s->specs[0];
    const std::uint8_t setting = spec.u8(285);
    const std::int16_t value = spec.i16(286);
    ASSERT_NE(setting, 0) << "the fixture car fits nitrous";
    ASSERT_NE(value, 0);
    const F strength = torv::ee::mul(torv::ee::from_int(setting), F{0x3C23D70Au});
    const F capacity = torv::ee::from_int(std::int32_t{value} * 100);
    EXPECT_EQ(fuel.nitrous_strength.bits, strength.bits);
    EXPECT_EQ(fuel.nitrous_capacity.bits, capacity.bits);
    EXPECT_EQ(fuel.nitrous_left.bits, capacity.bits);
    EXPECT_EQ(fuel.nitrous_timer, 0);

    s->release_start(0);
    std::array<std::uint8_t, 32> bytes{};
    std::vector<race::CarInput> in(1);
    in[0].throttle = 1.0f;
    std::uint8_t bits = 0;
    bool fired = false;
    for (int k = 0; k < 240; ++k) {
        rules::PadFrame f = pad_frame(in[0], bits);
        f.special = k >= 60 ? 1 : 0;
        f.to_bytes(bytes.data());
        in[0].pad_bytes = bytes.data();
        const F left = fuel.nitrous_left;
        s->step_once(in);
        if (k < 60) {
            EXPECT_EQ(fuel.nitrous_left.bits, left.bits) << "no burst before the button, step " << k;
            EXPECT_EQ(fuel.nitrous_timer, 0) << k;
        } else if (fuel.nitrous_timer != 0) {
            fired = true;
        }
    }
    EXPECT_TRUE(fired);
    EXPECT_LT(to_host(fuel.nitrous_left), to_host(capacity));
}

// The aids read the session's copies of the tank and the fuel left, written where the fuel
// changes: at the start, before every driver input and when the race sets the fuel.
TEST(SessionFuel, TheAidsFuelCopiesFollowTheFuelState) {
    auto s = session(1);
    auto& extra = s->extras[0];
    EXPECT_EQ(extra.aid.capacity_copy.bits, extra.drive.fuel.tank.bits);
    EXPECT_EQ(extra.aid.amount_copy.bits, extra.drive.fuel.fuel.bits);
    extra.drive.fuel.tank = from_host(60.0f);
    s->set_fuel(0, from_host(12.5f));
    EXPECT_EQ(extra.aid.capacity_copy.bits, from_host(60.0f).bits);
    EXPECT_EQ(extra.aid.amount_copy.bits, from_host(12.5f).bits);
    EXPECT_EQ(extra.start.fuel_copy[1].bits, from_host(12.5f).bits);
    extra.drive.fuel.fuel = from_host(3.0f);
    s->step_once({});
    EXPECT_EQ(extra.aid.amount_copy.bits, extra.drive.fuel.fuel.bits);
    EXPECT_EQ(extra.aid.capacity_copy.bits, from_host(60.0f).bits);
}

// The driving car on a program whose tank size, consumption and fuel margin are given (the
// program's defaults of the spec's bytes 284 and 274, and the start's margin byte).
std::unique_ptr<Session> fuel_session(bool fuel) {
    static DrivingField f([] {
        auto bytes = test::driving_disc_program_bytes();
        bytes[0x620E22] = 40;
        bytes[0x620E23] = 250;
        bytes[rules::kFuelByteAt] = 5;
        return bytes;
    }());
    std::vector<Entry> e(1);
    e[0].equipment = f.car;
    e[0].fuel_flag = fuel;
    Session::Options o;
    o.settle_steps = 0;
    return std::make_unique<Session>(f.db.db(), f.program, flat(), e, std::nullopt, &o);
}

// The car's own fuel figures fill its fuel state: the tank size in litres (the spec's byte
// 284) and the specific consumption (byte 274 as a float). In a race with fuel the tank starts
// full less the program's margin, the fuel weighs the car down, and the engine burns it by its
// power; a race without fuel carries none, though the burnt total still counts.
TEST(SessionFuel, ARaceWithFuelFillsTheCarsTankAndBurnsItByTheEnginesPower) {
    auto with = fuel_session(true);
    auto without = fuel_session(false);
    const Spec& spec = with->specs[0];
    const std::uint8_t litres = spec.u8(284), rate = spec.u8(274);
    ASSERT_EQ(litres, 40);
    ASSERT_EQ(rate, 250);
    const rules::FuelState& fuel = with->extras[0].drive.fuel;
    EXPECT_EQ(fuel.tank_litres, litres);
    EXPECT_EQ(fuel.consumption.bits, torv::ee::from_int(rate).bits);
    // Plain form of the start: the tank, less the margin, weighed at 0.74 a litre.
    const F tank = torv::ee::from_int(litres);
    const F margin = torv::ee::from_int(with->rule_state.start_tables.fuel_byte);
    F left = torv::ee::sub(tank, margin);
    if (to_host(left) < 0) left = F{};
    ASSERT_GT(to_host(left), 0.0f);
    EXPECT_EQ(fuel.tank.bits, tank.bits);
    EXPECT_EQ(fuel.fuel.bits, left.bits);
    const F load = mul(left, F{0x3F3D70A3u});
    EXPECT_EQ(with->extras[0].chassis.mass_with_fuel.bits, add(with->sim_cars[0].p.mass, load).bits);
    const rules::FuelState& none = without->extras[0].drive.fuel;
    EXPECT_EQ(none.tank.bits, 0u);
    EXPECT_EQ(none.fuel.bits, 0u);

    std::vector<race::CarInput> in(1);
    in[0].throttle = 1.0f;
    for (Session* s : {with.get(), without.get()}) {
        s->release_start(0);
        for (int k = 0; k < 180; ++k) s->step_once(in);
    }
    // The engine burnt fuel in both; only the race with fuel drew it from the tank.
    EXPECT_GT(to_host(fuel.burnt), 0.0f);
    EXPECT_GT(to_host(none.burnt), 0.0f);
    EXPECT_LT(to_host(fuel.fuel), to_host(left));
    EXPECT_NEAR(to_host(fuel.fuel), to_host(left) - to_host(fuel.burnt), 1e-3);
    EXPECT_EQ(none.fuel.bits, 0u);
    // The fuel's weight changes how the car drives: after the same three seconds at full
    // throttle the two cars run at different speeds (the loaded one, with more grip at the
    // launch, a little faster).
    const float loaded = to_host(with->sim_cars[0].speed), empty = to_host(without->sim_cars[0].speed);
    EXPECT_GT(empty, 5.0f);
    EXPECT_NE(loaded, empty);
}

// The collision step turns a car by its driver's steer level, not by the steering follower.
TEST(SessionCollide, TheCollisionsSteerIsTheSteerLevel) {
    auto s = session(1);
    s->release_start(0);
    std::vector<race::CarInput> in(1);
    std::array<std::uint8_t, 32> bytes{};
    rules::PadFrame f;
    f.analog = 7;
    f.steer_source = 6; // the 900-degree wheel: the level is five times the frame's steering
    f.accel = 2048;
    for (int k = 0; k < 30; ++k) {
        f.steer = static_cast<std::int16_t>(100 * k - 1000);
        f.to_bytes(bytes.data());
        in[0].pad_bytes = bytes.data();
        s->step_once(in);
        const F level = torv::ee::mul(torv::ee::mul(torv::ee::from_int(f.steer), F{0x40A00000u}), F{0x39800000u});
        EXPECT_EQ(s->extras[0].input.steer_level.bits, level.bits) << k;
        EXPECT_EQ(s->step_work.car_ins[0].steer.bits, level.bits) << k;
    }
}

// A leaning car shows its lean state as its steer view: 0.5 - lean x 0.5 within 0 and 1.
TEST(SessionChassis, ALeaningCarsSteerViewFollowsItsLeanState) {
    auto s = session(1);
    s->wheel_layouts[0].bytes[0] = 1;
    for (const float lean : {0.0f, 0.4f, -0.7f, 1.0f, -1.0f, 3.0f}) {
        s->extras[0].body.lean_state = from_host(lean);
        s->chassis(0);
        const F v = from_host(lean);
        F want = torv::ee::sub(F{0x3F000000u}, torv::ee::mul(v, F{0x3F000000u}));
        if (torv::ee::compare(want, F{}) < 0) want = F{};
        if (torv::ee::compare(want, F{0x3F800000u}) > 0) want = F{0x3F800000u};
        EXPECT_EQ(s->sim_cars[0].steer_view.bits, want.bits) << lean;
    }
    // A four-wheeled car's view follows its steering instead.
    s->wheel_layouts[0] = rules::default_wheel_layout();
    s->extras[0].body.lean_state = from_host(0.4f);
    s->sim_cars[0].steer_cmd = F{};
    s->chassis(0);
    EXPECT_EQ(s->sim_cars[0].steer_view.bits, 0x3F000000u);
}

// The speeds take the body's lean term as the leaning layout's lean gain (with the lean
// switch of the speed tables on), and the standing start clears it.
TEST(SessionChassis, ALeaningCarsHubsTakeItsLeanTerm) {
    auto hub_vy = [](float lean_term, std::uint32_t lean_on) {
        auto s = session(1);
        s->wheel_layouts[0].bytes[0] = 1;
        s->speed_tables[0].lean_on = lean_on;
        s->speed_tables[0].lean_angle = from_host(0.2f);
        s->speed_tables[0].lean_offset = from_host(0.05f);
        s->extras[0].body.lean_term = from_host(lean_term);
        s->chassis(0);
        return s->sim_cars[0].w[0].hub_vy.bits;
    };
    EXPECT_NE(hub_vy(0.5f, 1), hub_vy(0.0f, 1));
    EXPECT_NE(hub_vy(0.5f, 1), hub_vy(-0.5f, 1));
    EXPECT_EQ(hub_vy(0.5f, 0), hub_vy(0.0f, 0)) << "the lean switch off";

    auto s = session(1);
    s->extras[0].body.lean_term = from_host(0.3f);
    rules::standing_start(s->sim_cars[0], s->extras[0], s->wheel_layouts[0]);
    EXPECT_EQ(s->extras[0].body.lean_term.bits, 0u);
}

// The line heading comes with its flag, which turns the first kind of active steering off.
TEST(SessionControls, TheLineFlagComesWithTheLineHeading) {
    auto s = session(2);
    s->set_line_heading(0, from_host(1.0f), std::uint8_t{1});
    EXPECT_EQ(s->extras[0].input.line_flag, 1);
    EXPECT_EQ(s->controls.line_modes[0], 1);
    EXPECT_EQ(s->extras[1].input.line_flag, 0);
    s->set_line_heading(0, from_host(2.0f), std::nullopt);
    EXPECT_EQ(s->extras[0].input.line_flag, 1) << "a heading without a flag keeps it";
    s->set_line_heading(0, from_host(2.0f), std::uint8_t{0});
    EXPECT_EQ(s->extras[0].input.line_flag, 0);
    s->set_line_heading(5, from_host(2.0f), std::uint8_t{1}); // no such car
}

std::uint64_t race_digest(Session& s) {
    std::uint64_t h = torv::kFnv1aBasis;
    auto record = std::make_unique<Record>();
    std::vector<std::uint8_t> bytes(kSnapshotSize);
    for (std::size_t i = 0; i < s.sim_cars.size(); ++i) {
        record->car = s.sim_cars[i];
        record->extra = s.extras[i];
        record->layout = s.wheel_layouts[i];
        store_car_record(*record, bytes);
        h = torv::fnv1a64(bytes, h);
    }
    return h;
}

std::vector<race::CarInput> race_inputs_at(int step) {
    std::vector<race::CarInput> in(6);
    for (int i = 0; i < 6; ++i) {
        in[static_cast<std::size_t>(i)].steer = std::sin(0.01f * static_cast<float>(step * (i + 1)));
        in[static_cast<std::size_t>(i)].throttle = static_cast<float>((step + i) % 60) / 60.0f;
        in[static_cast<std::size_t>(i)].shift_up = (step / 30 + i) % 4 == 0;
        in[static_cast<std::size_t>(i)].computer = i % 2;
    }
    return in;
}

// The chassis step hands the pad rumble's level to the car's `rumble` field and keeps the
// array in the car's Extra; a computer's car feels nothing.
TEST(SessionStep, ThePadRumblesLevelReachesTheCar) {
    auto s = session(2);
    s->extras[0].rumble = {7, 7};
    s->extras[1].rumble = {7, 7};
    s->sim_cars[1].driver_kind = 1;
    for (auto& car : s->sim_cars) car.hit_rumble = from_host(0.1f); // L 1.05
    s->chassis(0);
    s->chassis(1);
    EXPECT_EQ(s->sim_cars[0].rumble, 127);
    EXPECT_EQ(s->extras[0].rumble, (std::array<std::uint8_t, 2>{7, 127}));
    EXPECT_EQ(s->sim_cars[1].rumble, 0);
    EXPECT_EQ(s->extras[1].rumble, (std::array<std::uint8_t, 2>{0, 0}));
    s->sim_cars[0].hit_rumble = F{};
    s->chassis(0);
    EXPECT_EQ(s->sim_cars[0].rumble, s->extras[0].rumble[1]);
    EXPECT_LT(s->sim_cars[0].rumble, 127);
}

// Six driving cars on the flat start road, under inputs that change every step: each run
// first shows a race that drove (every car on the road at a plausible speed, gone on along the
// gates by the distance it moved) before its digest is pinned.
TEST(SessionDigest, ASixCarRaceIsPinnedAndResumesFromSavedCars) {
    auto runway = flat({{32, 0, 200, 0}, {40, 0, 180, 0}, {24, 0, 160, 0}});
    const RoadGround ground(runway);
    const auto along = [&](const race::CarState& car) {
        float d = -1;
        const bool on = ground.distance_along({car.position[0], car.position[1], car.position[2]}, d, nullptr);
        return on ? d : -1.0f;
    };
    auto run = [&](bool rewind) {
        auto s = driving_session(6, runway, 10);
        test::RaceProgress progress(*runway);
        s->step_once(race_inputs_at(0));
        progress.see(s->cars());
        std::vector<race::CarState> first(s->cars().begin(), s->cars().end());
        std::vector<Session::Memory> saved(6);
        for (int step = 1; step < 600; ++step) {
            if (step == 300)
                for (std::size_t i = 0; i < 6; ++i) s->save(i, saved[i]);
            s->step_once(race_inputs_at(step));
            progress.see(s->cars());
        }
        if (rewind) {
            for (std::size_t i = 0; i < 6; ++i) s->restore(i, saved[i]);
            for (int step = 300; step < 600; ++step) {
                s->step_once(race_inputs_at(step));
                progress.see(s->cars());
            }
        }
        EXPECT_EQ(progress.failure(0), "");
        // Ten seconds from a standstill with at most full throttle: a road car's run.
        EXPECT_GT(progress.top_speed(), 3.0f);
        EXPECT_LT(progress.top_speed(), 60.0f);
        for (std::size_t i = 0; i < 6; ++i) {
            const race::CarState& from = first[i];
            const race::CarState& to = s->cars()[i];
            const float moved = std::hypot(to.position[0] - from.position[0], to.position[2] - from.position[2]);
            EXPECT_GT(moved, 10.0f) << "car " << i;
            EXPECT_LT(moved, 300.0f) << "car " << i;
            const float start = along(from), end = along(to);
            EXPECT_GE(start, 0.0f) << "car " << i << " starts between the gates";
            EXPECT_NEAR(end - start, moved, 1.0f) << "car " << i << " goes on along the road";
            for (const race::CarState::Wheel& w : to.wheels) EXPECT_EQ(w.contact, 1) << "car " << i;
        }
        return race_digest(*s);
    };
    const std::uint64_t a = run(false);
    // A rule change that moves any car's state moves it.
    EXPECT_EQ(a, 0xfb7fb80b85803440ull);
    EXPECT_EQ(a, run(false));
    EXPECT_EQ(a, run(true));
}


// ---- What the car setup and the session write into the car's record ----

using torv::ee::add;
using torv::ee::mul;

std::unique_ptr<Session> set_up_with(std::uint8_t setup_byte) {
    return driving_session(1, flat(), 0, [setup_byte](std::size_t, Entry& e) { e.setup_byte = setup_byte; });
}

// A player's pad frame of the 200-degree wheel turned fully to one side.
std::array<std::uint8_t, 32> wheel_frame() {
    rules::PadFrame f;
    f.analog = 7;
    f.steer_source = 4;
    f.steer = 4096;
    std::array<std::uint8_t, 32> bytes{};
    f.to_bytes(bytes.data());
    return bytes;
}

// The car setup's steering input kind: setup byte 1 gives 2, 2 gives 3, any other value 1.
TEST(SessionSetup, TheSetupByteGivesTheSteeringKind) {
    struct Case {
        std::uint8_t setup, kind;
    };
    for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 1}, Case{255, 1}}) {
        auto s = set_up_with(c.setup);
        EXPECT_EQ(s->extras[0].input.steer_kind, c.kind) << int{c.setup};
    }
}

// On the 200-degree wheel steering kinds 1 to 3 keep at least the pad tables' least lock (kind
// 2 its second row) over a smaller lock of the car's curve; with a quick slew the upper limit
// lands on it in one step.
TEST(SessionSetup, TheSteeringKindsLeastLockActsOnTheTwoHundredDegreeWheel) {
    for (const std::uint8_t setup : {0, 1, 2}) {
        auto s = set_up_with(setup);
        torv::sim::exact::Car& car = s->sim_cars[0];
        rules::InputExtra& ix = s->extras[0].input;
        const F max = car.p.max_lock;
        ASSERT_GT(to_host(max), 0.0f);
        ix.steer_c = {};
        ix.steer_c.n = 1;
        ix.steer_c.y[0] = mul(max, from_host(0.1f));
        ix.steer_a = ix.steer_c;
        const F first = mul(max, from_host(0.5f)), second = mul(max, from_host(0.7f));
        s->rules_tables.pad.least_lock = {{{first, first}, {second, second}}};
        s->rules_tables.pad.wheel_slew = from_host(1000.0f);
        const auto bytes = wheel_frame();
        std::vector<race::CarInput> in(1);
        in[0].pad_bytes = bytes.data();
        s->step_once(in);
        EXPECT_EQ(car.lock_hi.bits, (setup == 1 ? second : first).bits) << int{setup};
    }
}

// Steering kind 3 takes the force's modes 1 and 2 (by the class flag) and hands their device
// bytes on; the other kinds take mode 0, which hands none.
TEST(SessionSetup, SteeringKindThreeTakesTheForceModesOfTheDevice) {
    struct Case {
        std::uint8_t setup, flag;
        std::array<std::uint8_t, 3> bytes;
    };
    for (const Case c :
         {Case{0, 0, {0, 0, 0}}, Case{1, 0, {0, 0, 0}}, Case{2, 0, {11, 12, 13}}, Case{2, 1, {21, 22, 23}}}) {
        auto s = set_up_with(c.setup);
        rules::ForceTables& force = s->rules_tables.force;
        force.modes[0].bytes = {1, 2, 3, 0};
        force.modes[1].bytes = {11, 12, 13, 0};
        force.modes[2].bytes = {21, 22, 23, 0};
        s->extras[0].input.x10d3 = c.flag;
        s->chassis(0);
        EXPECT_EQ(s->extras[0].force_device_bytes, c.bytes) << int{c.setup} << " " << int{c.flag};
    }
}

// The standing start sets the steering force's fade-in to 30 steps; each step of a player's
// car counts it down by one, and its first step gives no force.
TEST(SessionSetup, TheSteeringForceFadesInOverThirtyStepsAfterTheStart) {
    auto s = set_up_with(0);
    Extra& x = s->extras[0];
    EXPECT_EQ(x.force_fade_steps, 30);
    EXPECT_EQ(x.release_steps, 0);
    s->step_once({});
    EXPECT_EQ(x.force_fade_steps, 29);
    EXPECT_EQ(x.steer_force.bits & 0x7FFFFFFFu, 0u) << "a count of 30 gives no force";
    EXPECT_EQ(x.steer_force_byte, 128);
    for (int k = 2; k <= 31; ++k) {
        s->step_once({});
        EXPECT_EQ(x.force_fade_steps, std::max(30 - k, 0)) << k;
    }
}

// A rolling start of kind 3 holds its start-hold timer of 180 steps in `release_steps`, where
// the snapshot carries it; the release clears it and fades the force in again.
TEST(SessionSetup, TheStartHoldTimerIsTheReleaseStepsAndTheReleaseFadesTheForceIn) {
    for (const std::int32_t kind : {3, 8}) {
        auto s = driving_session(1, flat(), 0, [kind](std::size_t, Entry& e) { e.start_kind = kind; });
        Extra& x = s->extras[0];
        const int timer = kind == 3 ? 180 : 300;
        ASSERT_EQ(x.release_steps, timer);
        std::vector<std::uint8_t> snap(kSnapshotSize);
        const Record now{s->sim_cars[0], x, s->wheel_layouts[0]};
        store_car_record(now, snap);
        EXPECT_EQ(snap[1684] | snap[1685] << 8, timer);
        for (int k = 1; k < 5; ++k) EXPECT_FALSE(s->count_rolling(0));
        EXPECT_EQ(x.release_steps, timer - 4);
        x.force_fade_steps = 0;
        s->release_start(0);
        EXPECT_EQ(s->sim_cars[0].driver_kind, 0);
        EXPECT_EQ(x.release_steps, 0);
        EXPECT_EQ(x.force_fade_steps, 30);
        EXPECT_FALSE(s->count_rolling(0));
    }
}

// The speed part runs by the kind the body's byte names: kind 1 above its deploy speed goes
// out at its rate, level = 0 + rate x dt after one step.
TEST(SessionSetup, ACarWhoseBodyByteNamesASpeedPartMovesIt) {
    auto s = driving_session(1, flat(), 0, [](std::size_t, Entry& e) { e.start_speed = 20; });
    Extra& x = s->extras[0];
    ASSERT_EQ(x.chassis.aero_mode, 0);
    x.body.x1077 = 1;
    x.near.x1078 = {from_host(1.0f), from_host(2.0f), from_host(0.5f)};
    x.chassis.aero_term = F{};
    x.near.speed_part_state = {0, 0};
    s->step_once({});
    EXPECT_GT(to_host(s->sim_cars[0].speed), 2.0f);
    EXPECT_EQ(x.near.speed_part_state[0], 1);
    EXPECT_EQ(x.chassis.aero_term.bits, add(F{}, mul(from_host(0.5f), s->sim_cars[0].dt)).bits);
}


// The suspension's speed damping takes the static load of the wheel's axle (the converted
// axle weight): an entry of the load term alone, with every wheel's travel beyond the entry's
// reach below its static travel, adds ((load_factor / divisor) x load) x 0.5, less k x 0,
// plus the knee term, to the damper force of the run without the entry; a load of a NaN
// pattern takes the same console arithmetic.
TEST(SessionSetup, TheSpeedDampingsLoadIsTheAxlesStaticLoad) {
    struct Run {
        std::array<F, 4> damper{}, susp{}, load{};
        torv::sim::exact::Car car;
        std::array<F, 2> axle{};
    };
    auto run = [](std::uint8_t kind, bool nan_load = false) {
        auto s = set_up_with(0);
        for (int k = 0; k < 60; ++k) s->step_once({}); // settled on its wheels
        // A load of a NaN pattern is a console float like any other (exponent 255, no trap).
        if (nan_load) s->extras[0].steer.axle_weight = {F{0x7FC00000u}, F{0x7FC00000u}};
        rules::SpeedDampEntry& e = s->rules_tables.body.damp_tables.entries[1];
        e.damp_kind = kind;
        e.reach = from_host(0.001f);
        e.load_factor = from_host(0.5f);
        e.front_divisor = from_host(2.0f);
        e.rear_divisor = from_host(4.0f);
        s->extras[0].body.x1076 = 1;
        for (auto& a : s->sim_cars[0].p.susp) a.x_static = from_host(1.0f);
        s->chassis(0);
        Run r;
        r.car = s->sim_cars[0];
        for (std::size_t j = 0; j < 4; ++j) {
            r.damper[j] = r.car.w[j].damper_f;
            r.susp[j] = r.car.w[j].susp;
            r.load[j] = r.car.w[j].load;
        }
        r.axle = s->extras[0].steer.axle_weight;
        return r;
    };
    const Run plain = run(0), damped = run(1), nan = run(1, true);
    ASSERT_GT(to_host(damped.axle[0]), 100.0f);
    ASSERT_GT(to_host(damped.axle[1]), 100.0f);
    for (const Run* r : {&damped, &nan}) {
        for (std::size_t j = 0; j < 4; ++j) {
            const auto& S = r->car.p.susp[j / 2];
            const F load = r->axle[j / 2];
            ASSERT_GT(to_host(r->load[j]), 0.0f) << j;
            const F xs = r->susp[j];
            ASSERT_LT(to_host(xs), 1.0f - 0.001f) << j;
            const F b = torv::ee::sub(xs, S.knee);
            const F c = to_host(b) < 0 ? -mul(mul(b, b), S.k2) : F{};
            const F p = torv::ee::div(from_host(0.5f), from_host(j / 2 == 0 ? 2.0f : 4.0f));
            const F n = mul(mul(p, load), F{0x3F000000u});
            const F term = add(torv::ee::sub(n, mul(S.k, F{})), c);
            EXPECT_EQ(r->damper[j].bits, add(plain.damper[j], term).bits) << j << (r == &nan ? " NaN load" : "");
        }
    }
}

// A computer car given a steering angle: its line steering, steer_unit(angle) x 0.6667, is the
// input part's steer level that the collision pass turns it by, while the steering follower
// takes only its own step from where it stood toward the command.
TEST(SessionSetup, AComputerCarsGivenAngleIsItsLineSteeringNotItsFollower) {
    auto s = set_up_with(0);
    rules::SteerExtra& st = s->extras[0].steer;
    st.follow = from_host(0.02f);
    st.follow_rate = from_host(0.1f);
    const F f0 = st.follow, r0 = st.follow_rate;
    ASSERT_GT(to_host(s->sim_cars[0].p.max_lock), 0.05f);
    std::vector<race::CarInput> in(1);
    in[0].computer = 1;
    in[0].steer_angle = 0.05f;
    s->step_once(in);
    const F cmd = from_host(0.05f);
    const F unit = mul(cmd, F{0x40747648u}); // 12 / pi, within -1..1 here
    const F level = mul(unit, F{0x3F2AACD9u});
    EXPECT_EQ(s->extras[0].input.steer_level.bits, level.bits);
    EXPECT_EQ(s->step_work.car_ins[0].steer.bits, level.bits);
    const F step{0x3C888888u};
    const F pull = mul(torv::ee::sub(mul(cmd, F{0x41340000u}), f0), F{0x43480000u}); // (cmd x 11.25 - f) x 200
    const F acc = torv::ee::sub(pull, mul(r0, F{0x41A00000u}));                       // less rate x 20
    const F r1 = add(r0, mul(acc, step));
    EXPECT_EQ(st.follow_rate.bits, r1.bits);
    EXPECT_EQ(st.follow.bits, add(f0, mul(r1, step)).bits);
}

// The standing start clears each wheel's lateral force and the byte after its wear level
// (which the car image now carries at +94), and leaves the wheel's flag byte.
TEST(SessionSetup, AStandingStartClearsTheLateralForcesAndTheByteAfterTheWearLevel) {
    auto s = set_up_with(0);
    torv::sim::exact::Car& car = s->sim_cars[0];
    Extra& x = s->extras[0];
    for (std::size_t k = 0; k < 4; ++k) {
        x.chassis.lateral_force[k] = from_host(100.0f + static_cast<float>(k));
        car.w[k].x94 = 7;
        car.w[k].flags = 5;
    }
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize);
    torv::sim::exact::store_image(car, image);
    torv::sim::exact::Car back;
    torv::sim::exact::load_image(back, image);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(back.w[k].x94, 7) << k;
    s->place_standing(0, car.pos.x, car.pos.y, car.g[0].height, car.heading);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(x.chassis.lateral_force[k].bits, 0u) << k;
        EXPECT_EQ(car.w[k].x94, 0) << k;
        EXPECT_EQ(car.w[k].flags, 5) << k;
    }
}

// The standing start clears the per-wheel state the tyre and steer parts keep from step to
// step: the tyre part's slip curve values and slip force terms and its mean slip, and the
// steer part's compliance steer angles and rates; a car that drove and is placed standing
// starts its next step without them.
TEST(SessionSetup, AStandingStartClearsTheTyreSlipStateAndTheComplianceSteer) {
    auto s = set_up_with(0);
    torv::sim::exact::Car& car = s->sim_cars[0];
    Extra& x = s->extras[0];
    const float x0 = to_host(car.pos.x), y0 = to_host(car.pos.y);
    std::vector<race::CarInput> in(1);
    in[0].throttle = 1.0f;
    in[0].steer = 0.3f;
    for (int k = 0; k < 90; ++k) s->step_once(in);
    ASSERT_GT(to_host(car.speed), 2.0f) << "the car drove";
    ASSERT_GT(std::hypot(to_host(car.pos.x) - x0, to_host(car.pos.y) - y0), 1.0f) << "the car moved";
    bool slipped = false;
    for (std::size_t k = 0; k < 4; ++k) slipped = slipped || x.tire.slip_curve_value[k].bits != 0;
    ASSERT_TRUE(slipped) << "the tyres' slip curve values are this drive's";
    for (std::size_t k = 0; k < 4; ++k) {
        x.tire.slip_force_term[k] = from_host(0.5f + static_cast<float>(k));
        x.steer.compliance_angle[k] = from_host(0.01f * static_cast<float>(k + 1));
        x.steer.compliance_rate[k] = from_host(-0.2f * static_cast<float>(k + 1));
    }
    x.tire.mean_slip = from_host(0.25f);
    s->place_standing(0, car.pos.x, car.pos.y, car.g[0].height, car.heading);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(x.tire.slip_curve_value[k].bits, 0u) << k;
        EXPECT_EQ(x.tire.slip_force_term[k].bits, 0u) << k;
        EXPECT_EQ(x.steer.compliance_angle[k].bits, 0u) << k;
        EXPECT_EQ(x.steer.compliance_rate[k].bits, 0u) << k;
    }
    EXPECT_EQ(x.tire.mean_slip.bits, 0u);
}

// Start kinds 6 and 7 hold the car for 120 steps, and the pit step counts that hold down by
// one a step (through 59, where the stop's done bit is set); a hold the session marks as its
// own is kept while the mark stands.
TEST(SessionSetup, AStartHoldOfOneHundredTwentyCountsDown) {
    auto s = driving_session(2, flat({{32, 0, 100, 0}, {40, 0, 100, 0}}), 0,
                             [](std::size_t i, Entry& e) { e.start_kind = i == 0 ? 6 : 0; });
    ASSERT_EQ(s->sim_cars[0].hold, 120);
    ASSERT_EQ(s->sim_cars[1].hold, 0);
    s->set_pit_hold(1, 200);
    for (int k = 1; k <= 125; ++k) {
        s->step_once({});
        EXPECT_EQ(s->sim_cars[0].hold, std::max(120 - k, 0)) << k;
        EXPECT_EQ(s->sim_cars[1].hold, 200) << k;
    }
    EXPECT_NE(s->extras[0].phase.pit_flags & 0x200u, 0u);
}

// The aid mode byte (the record's car_category) of 1 runs the phase rules: the setup gives
// the mood bytes their start (mood 0, timer 60, no delay, nod, lean or event; no stopped
// steps) and each step counts the mood timer down. Any other mode leaves them.
TEST(SessionSetup, TheAidModeByteRunsTheMoods) {
    for (const std::uint8_t mode : {0, 1, 2}) {
        auto s = set_up_with(0);
        Extra& x = s->extras[0];
        x.aid.car_category = mode;
        x.phase.mood = {9, 9, 9, 9, 9, 9, 9, 9};
        s->setup(0, {32, 0, 100, 0}, 0, 0, false, nullptr, 0, 0, {});
        const std::array<std::uint8_t, 8> set = mode == 1 ? std::array<std::uint8_t, 8>{0, 0, 60, 0, 0, 0, 0, 9}
                                                          : std::array<std::uint8_t, 8>{9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(x.phase.mood, set) << int{mode};
        for (int k = 1; k <= 3; ++k) {
            s->step_once({});
            EXPECT_EQ(x.phase.mood[rules::mood_at::timer], mode == 1 ? 60 - k : 9) << int{mode} << " " << k;
        }
    }
}

// The aid mode byte of 1 turns the spring mode on: with the stop count past every wheel's
// turn, each loaded wheel's spring rate is 0 and its spring force only the knee term; mode 0
// keeps the rate k.
TEST(SessionSetup, TheAidModeByteTurnsTheSpringModeOn) {
    for (const std::uint8_t mode : {0, 1}) {
        auto s = set_up_with(0);
        Extra& x = s->extras[0];
        x.aid.car_category = mode;
        x.phase.mood[rules::mood_at::stopped_steps] = 30;
        s->chassis(0);
        const torv::sim::exact::Car& car = s->sim_cars[0];
        for (std::size_t j = 0; j < 4; ++j) {
            const auto& w = car.w[j];
            const auto& S = car.p.susp[j / 2];
            ASSERT_EQ(x.body.wheel_body_byte[j], 1) << j;
            F fs = mul(-w.susp, mode == 1 ? F{} : S.k);
            const F d = torv::ee::sub(w.susp, S.knee);
            if (to_host(d) < 0) fs = add(fs, mul(mul(d, d), S.k2));
            EXPECT_EQ(w.spring_f.bits, fs.bits) << int{mode} << " " << j;
        }
    }
}

// A non-zero aid mode byte does not hold a car to 10 km/h: that is the creep byte's, which
// the mode byte never fills.
TEST(SessionSetup, NoCarWithAModeByteIsHeldToTenKmh) {
    auto s = driving_session(1, flat(), 0, [](std::size_t, Entry& e) { e.start_speed = 20; });
    s->extras[0].aid.car_category = 1;
    std::vector<race::CarInput> in(1);
    in[0].throttle = 1;
    for (int k = 0; k < 60; ++k) s->step_once(in);
    EXPECT_EQ(s->extras[0].aid.aid_mode, 0);
    EXPECT_GT(to_host(s->sim_cars[0].speed), 15.0f);
}


// The pose's road hook fills the ground record as the road contact does: the hit's road cell
// in g.seg (so the car's road cell is set after the setup), bit 0 of its flags and no x32.
TEST(SessionSetup, ThePoseHooksFillTheGroundRecordAsTheRoadContactDoes) {
    auto runway = flat();
    const RoadGround ground(runway);
    auto s = driving_session(1, runway, 0);
    const torv::sim::exact::Car& car = s->sim_cars[0];
    EXPECT_GE(car.road_seg, 0);
    for (std::size_t k = 0; k < 4; ++k) {
        const torv::sim::exact::Ground& g = car.g[k];
        ASSERT_EQ(g.miss, 0) << k;
        const F point[3] = {g.x, g.h, g.z}; // the hook raised g.h by 5.0 before its query
        GroundHit hit;
        ASSERT_TRUE(ground.query(point, hit)) << k;
        EXPECT_EQ(g.seg, ground_ref(hit)) << k;
        EXPECT_EQ(g.flags, hit.flags & 1u) << k;
        EXPECT_EQ(g.x32, 0) << k;
    }
    // Asked again from a record without a cell, the hook answers the wheel's surface and cell.
    rules::SetupHooks hooks = s->pose_hooks(0);
    torv::sim::exact::Ground g{};
    g = car.g[0];
    g.h = torv::ee::sub(g.h, F{0x40A00000u});
    g.seg = -1;
    EXPECT_EQ(hooks.road(g), car.w[0].surface);
    EXPECT_EQ(g.seg, car.g[0].seg);
}


// On a road steeper than 60 degrees (a hit's normal y below 0.5) the pose's road hook puts the
// normal straight up, as the road contact does, unless the session is the Japanese one.
TEST(SessionSetup, ThePoseHooksSetASteepRoadsNormalUprightAsTheRoadContactDoes) {
    test::Rnw4 road = test::flat_road(8, 40, 8.0f, 0, 0, 2.0f);
    test::face_up(road);
    test::add_clusters(road, 2);
    for (int k = 0; k <= 8; ++k) {
        const float z = 40.0f * static_cast<float>(k);
        road.checkpoints.push_back({64, 128, z, 32, 64, z, 0, 0, z, z});
    }
    road.places = {{32, 64, 100, 0}};
    const auto runway = runway_of(road);
    const RoadGround ground(runway);
    auto s = driving_session(1, runway, 0);
    for (const bool japan : {false, true}) {
        s->japan = japan;
        const rules::SetupHooks hooks = s->pose_hooks(0);
        torv::sim::exact::Ground g{};
        g.x = from_host(20.0f);
        g.h = from_host(41.0f);
        g.z = from_host(100.0f);
        g.seg = -1;
        hooks.road(g);
        ASSERT_EQ(g.miss, 0) << japan;
        const F point[3] = {g.x, g.h, g.z}; // the hook raised g.h by 5.0 before its query
        GroundHit hit;
        ASSERT_TRUE(ground.query(point, hit)) << japan;
        const F hit_y = from_host(hit.normal[1]);
        ASSERT_LE(hit_y.bits & 0x7FFFFFFFu, 0x3EFFFFFFu) << "the fixture road is steep";
        const std::array<std::uint32_t, 3> upright{0u, 0x3F800000u, 0u};
        const std::array<std::uint32_t, 3> given{from_host(hit.normal[0]).bits, hit_y.bits,
                                                 from_host(hit.normal[2]).bits};
        const std::array<std::uint32_t, 3> got{g.normal.x.bits, g.normal.y.bits, g.normal.z.bits};
        EXPECT_EQ(got, japan ? given : upright) << japan;
    }
}


// The car setup fills the nitrous bottle again: its content when the car has nitrous, else
// empty, with no burst running.
TEST(SessionSetup, TheSetupRefillsTheNitrousBottleOnlyForACarWithNitrous) {
    struct Case {
        float strength, left, want;
    };
    for (const Case c : {Case{0.5f, 1.0f, 3.0f}, Case{0.0f, 1.0f, 0.0f}, Case{-0.5f, 2.0f, 0.0f}}) {
        auto s = set_up_with(0);
        rules::FuelState& fuel = s->extras[0].drive.fuel;
        fuel.nitrous_strength = from_host(c.strength);
        fuel.nitrous_capacity = from_host(3.0f);
        fuel.nitrous_left = from_host(c.left);
        fuel.nitrous_timer = 4;
        fuel.nitrous_power = from_host(0.25f);
        s->setup(0, {32, 0, 100, 0}, 0, 0, false, nullptr, 0, 0, {});
        EXPECT_EQ(fuel.nitrous_left.bits, from_host(c.want).bits) << c.strength;
        EXPECT_EQ(fuel.nitrous_timer, 0) << c.strength;
        EXPECT_EQ(fuel.nitrous_power.bits, 0u) << c.strength;
    }
}


// The speed tables are read for the course kind the car races on: kinds 0 to 2 pick their
// own 120-byte row of the lean and pose figures, any higher kind the first.
TEST(SessionSetup, TheSpeedTablesFollowTheCourseKind) {
    auto bytes = test::driving_disc_program_bytes();
    auto word = [](std::uint32_t k, std::uint32_t at) { return 0x3F000000u + 0x10000u * (k + 1) + at; };
    for (std::uint32_t k = 0; k < 3; ++k)
        for (const std::uint32_t at : {0x6205F8u, 0x6205FCu, 0x6205D8u})
            for (std::uint32_t b = 0; b < 4; ++b)
                bytes[at + 120 * k + b] = static_cast<std::uint8_t>(word(k, at & 0xFFu) >> (8 * b));
    const Program program = test::spec_program(bytes);
    test::PartDb db;
    test::list_driving_stock(db, "driver", 2, 900, 10);
    std::vector<Entry> entries(1);
    ASSERT_TRUE(stock_car(db.db(), program, "driver", entries[0].equipment));
    Session::Options o;
    o.settle_steps = 0;
    for (const std::uint8_t kind : {0, 1, 2, 3, 7}) {
        Session s(db.db(), program, flat(), entries, CourseRow{kind, 0}, &o);
        ASSERT_EQ(s.course_kind, kind);
        const std::uint32_t k = kind < 3 ? kind : 0;
        EXPECT_EQ(s.speed_tables[0].lean_angle.bits, word(k, 0xF8)) << int{kind};
        EXPECT_EQ(s.speed_tables[0].lean_offset.bits, word(k, 0xFC)) << int{kind};
        EXPECT_EQ(s.speed_tables[0].pose_lift.bits, word(k, 0xD8)) << int{kind};
    }
}


// The aid race record's steering brake relief is the course's bump surface (1 on kind 2, 2 on
// kind 3, else 0), so on a loose course a steered car's brakes are relieved.
TEST(SessionSetup, TheSteeringBrakeReliefActsOnLooseCourses) {
    test::PartDb db;
    test::list_driving_stock(db, "driver", 2, 900, 10);
    const Program program = test::spec_program(test::driving_disc_program_bytes());
    std::vector<Entry> entries(1);
    ASSERT_TRUE(stock_car(db.db(), program, "driver", entries[0].equipment));
    Session::Options o;
    o.settle_steps = 0;
    struct Case {
        std::uint8_t kind, relief;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}}) {
        Session s(db.db(), program, flat(), entries, CourseRow{c.kind, 0}, &o);
        EXPECT_EQ(s.rule_state.aid_race.steer_relief, c.relief) << int{c.kind};
        rules::AidTables t = s.rules_tables.aid;
        t.steer_relief_angle = 10;
        t.steer_relief_front = t.steer_relief_rear = 50;
        auto brake = [&](const rules::AidRace& race) {
            torv::sim::exact::Car car = s.sim_cars[0];
            rules::AidExtra aid = s.extras[0].aid;
            car.steer_cmd = from_host(0.1f);
            for (auto& w : car.w) w.brake = from_host(1.0f);
            rules::brakes(car, aid, s.extras[0].tire, s.wheel_layouts[0], t, race, torv::sim::exact::Aids{}, false);
            return car.w[0].brake.bits;
        };
        rules::AidRace none = s.rule_state.aid_race;
        none.steer_relief = 0;
        if (c.relief != 0)
            EXPECT_NE(brake(s.rule_state.aid_race), brake(none)) << int{c.kind};
        else
            EXPECT_EQ(brake(s.rule_state.aid_race), brake(none)) << int{c.kind};
    }
}


// The car's special kind (its category byte) of 6 emits from both axles: one record an axle,
// from the wheel of the pair whose ground attr_a is not below the other's, at the middle of the
// pair; any other kind one record a wheel.
TEST(SessionSetup, ASpecialKindSixCarEmitsFromBothAxles) {
    for (const std::uint8_t kind : {0, 6}) {
        auto s = set_up_with(0);
        s->extras[0].aid.car_category = kind;
        s->step_work.emissions.clear();
        s->chassis(0);
        const torv::sim::exact::Car& car = s->sim_cars[0];
        const auto& out = s->step_work.emissions;
        if (kind != 6) {
            ASSERT_EQ(out.size(), 4u);
            for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(out[k].wheel, static_cast<std::int32_t>(k));
            continue;
        }
        ASSERT_EQ(out.size(), 2u);
        const F half{0x3F000000u};
        for (std::size_t j = 0; j < 2; ++j) {
            std::size_t e = 2 * j, o = 2 * j + 1; // the four-wheel layout's axle pairs
            if (to_host(car.g[e].attr_a) < to_host(car.g[o].attr_a)) std::swap(e, o);
            const auto& we = car.w[e];
            const auto& wo = car.w[o];
            EXPECT_EQ(out[j].wheel, static_cast<std::int32_t>(e)) << j;
            EXPECT_EQ(out[j].position[0].bits, add(car.pos.x, mul(add(we.hub.x, wo.hub.x), half)).bits) << j;
            EXPECT_EQ(out[j].position[1].bits, mul(add(we.ground, wo.ground), half).bits) << j;
            EXPECT_EQ(out[j].position[2].bits, (-add(car.pos.y, mul(add(we.hub.y, wo.hub.y), half))).bits) << j;
        }
    }
}


// The full model's wheel spin takes the same special kind (the category byte): a kind-6 car's
// drawn pose is lifted by its tyre radius less the pose lift and the centre of gravity's height.
TEST(SessionSetup, TheWheelSpinLiftsASpecialKindSixCarsDrawnPose) {
    using torv::ee::sub;
    for (const std::uint8_t kind : {0, 6}) {
        auto s = set_up_with(0);
        s->extras[0].aid.car_category = kind;
        torv::sim::exact::Car& car = s->sim_cars[0];
        ASSERT_NE(s->extras[0].drive.d.kind, 6);
        ASSERT_NE(s->wheel_layouts[0].kind(), 1);
        s->chassis(0);
        F h = sub(car.pos.z, mul(car.p.x54, car.fwd.z));
        if (kind == 6) {
            const F lift = s->speed_tables[0].pose_lift;
            const F t = sub(sub(car.p.tire_radius[1], lift), car.p.cog_height);
            h = add(h, mul(t, car.up.z));
        }
        EXPECT_EQ(car.draw_pos.h.bits, h.bits) << int{kind};
    }
}


// A player's pad controls start by copying the input part's two steering positions (this
// step's and the last) into pad_steer_last, which the steering force's averaged damping reads.
TEST(SessionSetup, ThePadControlsKeepACopyOfTheSteeringPositions) {
    auto s = set_up_with(0);
    const rules::InputExtra& ix = s->extras[0].input;
    std::vector<race::CarInput> in(1);
    for (const float steer : {0.25f, -0.5f, 0.75f}) {
        in[0].steer = steer;
        s->step_once(in);
        ASSERT_NE(ix.steer_prev, 0) << steer;
        EXPECT_EQ(ix.pad_steer_last, (std::array<std::int16_t, 2>{ix.steer_prev, ix.steer_prev2})) << steer;
    }
}


// A B-Vex pace command (the pad mail's command 4) keeps its level in the aid part's pace byte
// and, when the race uses fuel, takes the pad tables' shift factor of that level (a level above
// 4 taking level 4's) into the shift scale, so a car the computer drives for the player shifts
// up at rpm x factor / 128. Without fuel the factor stays neutral.
TEST(SessionSetup, ABVexPaceCommandMovesTheShiftPointsWhenTheRaceUsesFuel) {
    struct Case {
        float tank;
        std::uint8_t level, scale;
    };
    for (const Case c : {Case{50, 2, 102}, Case{50, 9, 104}, Case{0, 2, 128}}) {
        auto s = set_up_with(0);
        s->rules_tables.pad.pace_bytes = {100, 101, 102, 103, 104};
        Extra& x = s->extras[0];
        x.drive.fuel.tank = from_host(c.tank);
        s->pad_mail[0].command = 4;
        s->pad_mail[0].command_arg = c.level;
        s->step_once({});
        EXPECT_EQ(x.aid.bvex_level, c.level) << c.level;
        EXPECT_EQ(x.drive.shift_scale, c.scale) << c.level;
        torv::sim::exact::Car car = s->sim_cars[0];
        car.control = 1;
        car.driver_kind = 0;
        EXPECT_EQ(rules::up_shift_rpm(car, x.drive), c.scale * int{x.drive.d.up_rpm} / 128) << c.level;
    }
}


// The car setup clears the creep flag (so a set-up car is not held to 10 km/h) and the B-Vex
// hold byte.
TEST(SessionSetup, TheSetupClearsTheCreepFlagAndTheBVexHold) {
    auto s = set_up_with(0);
    Extra& x = s->extras[0];
    x.aid.aid_mode = 1;
    x.input.bvex_hold = 1;
    s->setup(0, {32, 0, 100, 0}, 0, 0, false, nullptr, 0, 0, {});
    EXPECT_EQ(x.aid.aid_mode, 0);
    EXPECT_EQ(x.input.bvex_hold, 0);
}


// A moving start puts the engine at the road speed in its gear (the speed ratio: engine speed
// per metre a second) and the axles at the road speed over the tyre radius, so the car rolls
// on in gear with the engine braking it; with the engine and axles at other speeds the first
// step dragged the driven axle to a stop and left the engine at idle.
TEST(SessionSetup, AMovingStartRunsTheEngineAndTheAxlesAtTheRoadSpeed) {
    auto s = driving_session(1, flat(), 0, [](std::size_t, Entry& e) { e.start_speed = 20; });
    const torv::sim::exact::Car& car = s->sim_cars[0];
    const rules::DriveExtra& d = s->extras[0].drive;
    ASSERT_EQ(d.d.kind, 0);
    const F v = car.speed;
    ASSERT_GT(to_host(v), 19.9f);
    // Plain form of the start's engine and axle speeds.
    const std::size_t g = std::min<std::size_t>(car.gear, 9);
    F e = mul(v, d.d.gear_speed[g]);
    const F idle_rpm = torv::ee::from_int(d.e.idle);
    const F idle = mul(idle_rpm, F{0x3DD6774Eu});
    const F limit_rpm = torv::ee::from_int(d.e.rev_limit);
    const F limit = mul(limit_rpm, F{0x3DD6774Eu});
    if (e < idle) e = idle;
    else if (limit < e) e = limit;
    EXPECT_EQ(car.omega.bits, e.bits);
    const bool odd = (d.d.driven_axle & 1) != 0;
    const F first = mul(v, d.inv_tire_radius[odd && d.d.unequal != 0 ? 1 : 0]);
    const F second = mul(v, d.inv_tire_radius[d.d.unequal == 0 || odd ? 1 : 0]);
    EXPECT_EQ(car.axle_speed[0].bits, first.bits);
    EXPECT_EQ(car.axle_speed[1].bits, second.bits);
    EXPECT_GT(car.rpm, 4000);

    // Coasting without input: the engine stays coupled, well above idle, and brakes the car.
    for (int k = 0; k < 60; ++k) s->step_once({});
    EXPECT_GT(car.rpm, 3000);
    EXPECT_GT(to_host(car.axle_speed[1]), 50.0f);
    EXPECT_LT(to_host(car.speed), 19.8f);
    EXPECT_GT(to_host(car.speed), 15.0f);
}

// A stepless gearbox (driveline kind 1) starts moving with its ratio factor bounded below by
// its top ratio, as the gearbox bounds it while driving: an engine asked to run at the
// launch speed by a factor under the top ratio runs at the top ratio's speed instead.
TEST(SessionSetup, AStepLessGearboxStartsMovingNoLowerThanItsTopRatio) {
    auto s = set_up_with(0);
    rules::DriveExtra& d = s->extras[0].drive;
    d.d.kind = 1;
    d.d.launch_rpm = 1000; // 104.7 rad/s: a factor near 0.18 at 20 m/s in second
    const std::size_t top = std::min<std::size_t>(d.d.gears, 9);
    d.d.ratio[top] = from_host(0.5f);
    d.e.idle = 800;
    s->setup(0, {32, 0, 100, 0}, 0, 20, false, nullptr, 0, 0, {});
    const torv::sim::exact::Car& car = s->sim_cars[0];
    const F v = car.speed;
    ASSERT_GT(to_host(v), 19.9f);
    const std::size_t g = std::min<std::size_t>(car.gear, 9);
    const F e = mul(v, d.d.gear_speed[g]);
    const F launch_rpm = torv::ee::from_int(1000);
    const F m = mul(launch_rpm, F{0x3DD6774Eu});
    ASSERT_GE(e.bits, m.bits);
    const F r = torv::ee::div(m, e);
    ASSERT_LT(to_host(r), 0.5f);
    EXPECT_EQ(d.ratio_factor.bits, from_host(0.5f).bits);
    EXPECT_EQ(car.omega.bits, mul(from_host(0.5f), e).bits);
}

// ---- Shifting up at full throttle ----

// The driving car from a standstill at full throttle for 30 s on a straight road of 1,200 m:
// the automatic gearbox (pedal style 0) shifts itself, the manual one (1) takes a shift-up
// button whenever the engine reaches the car's up-shift speed.
std::vector<test::Upshift> full_throttle_shifts(std::int32_t pedal_style) {
    test::Rnw4 road = test::flat_road(8, 150, 8.0f);
    test::face_up(road);
    test::add_clusters(road, 2);
    for (int k = 0; k <= 30; ++k) {
        const float z = 40.0f * static_cast<float>(k);
        road.checkpoints.push_back({64, 0, z, 32, 0, z, 0, 0, z, z});
    }
    road.places = {{32, 0, 20, 0}};
    auto s = driving_session(1, runway_of(road), 0, [pedal_style](std::size_t, Entry& e) {
        e.pedal_style = pedal_style;
    });
    const torv::sim::exact::Car& car = s->sim_cars[0];
    const rules::DriveCopy& d = s->extras[0].drive.d;
    return test::full_throttle_upshifts(*s, car, d, pedal_style, 2400);
}

// A car shifting up at full throttle locks its clutch within a few steps of each shift and
// goes on gaining speed across it, with the clutch part's torque carrying the gear change;
// without it the engine only slows by its friction and the car coasts for seconds.
TEST(SessionShift, AFullThrottleCarShiftsUpWithoutCoasting) {
    for (const std::int32_t style : {0, 1}) {
        const std::vector<test::Upshift> shifts = full_throttle_shifts(style);
        ASSERT_GE(shifts.size(), 2u) << "pedal style " << style;
        for (std::size_t k = 0; k < shifts.size(); ++k) {
            const test::Upshift& u = shifts[k];
            SCOPED_TRACE(testing::Message() << "pedal style " << style << ", shift " << k + 1 << " at step " << u.step);
            ASSERT_GE(u.lock_after, 0) << "the clutch never locked";
            EXPECT_LE(u.lock_after, 6);
            EXPECT_GT(u.speed_after, u.speed_at_shift);
            // Locked, the engine turns with the gearbox side: the driven wheels' speed times
            // the gear's ratio, at least the road speed's (the wheels slip as they drive).
            EXPECT_EQ(u.engine_bits, u.gearbox_bits);
            EXPECT_GE(u.engine, 0.95f * u.road);
            EXPECT_GT(u.road, 0.0f);
        }
    }
}

} // namespace
} // namespace kelv::sim
