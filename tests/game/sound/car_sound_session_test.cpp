// A live car's sound state over a one-car session of the tests' stock car: planted record
// values against what each member takes (rpm from the engine's angular speed, the level
// bytes, the spec's road factor, gear ratios by mode, the axle speed by drive layout, the
// motor whine, nitrous, the collision step's jolt, the wheels' sound outputs and bumps, the
// engine's torques as the shares of the levels a car sound derives), sessions with fewer or
// more cars than states, records of any bits, and plain python3 forms of the formulas over
// seeded records.

#include "engine/audio/voice_mixer.h"
#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/vfs/vfs.h"
#include "game/course/runway.h"
#include "game/program/program.h"
#include "game/sim/gears.h"
#include "game/sim/rules/drivetrain.h"
#include "game/sim/session.h"
#include "game/sound/car_sound.h"
#include "game/sound/car_sound_state.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/course_files.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace kelv::audio {
namespace {

using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;

// The constructor builds the car from db, and members are initialised in the order they are
// declared, so db has to stay above car.
struct Stock {
    test::PartDb db;
    sim::Equipment car;
    sim::Program program;
    Stock() : car(test::full_car(db)), program(test::spec_program(test::race_program_bytes())) {}
};

// Built on the first call and then shared by the sessions of all tests here. Tests plant values in
// their own session's records and leave this object as it is.
Stock& stock() {
    static Stock s;
    return s;
}

// One stock car on a flat road, unsettled.
std::unique_ptr<sim::Session> one_car() {
    std::vector<sim::Entry> entries(1);
    entries[0].equipment = stock().car;
    sim::Session::Options options;
    // With no settling steps asked for, a test starts from the entry as placed and plants its own
    // values over it.
    options.settle_steps = 0;
    auto road = std::make_shared<const course::Runway>(course::Runway::parse(test::start_road({{32, 0, 100, 0}}).bytes()));
    return std::make_unique<sim::Session>(stock().db.db(), stock().program, road, entries, std::nullopt, &options);
}

// Gives each test its own one-car session. The tests write into the simulation car, the rules
// record (extra) or the presented state, then call heard(), which reads the session anew on each
// call, so a value planted between two calls shows in the second. The null tables passed there
// leave the afterfire chance at 0.
class LiveSoundState : public ::testing::Test {
protected:
    void SetUp() override {
        session = one_car();
        // The accessors below index element 0 of both lists. A fatal failure in SetUp keeps the
        // test body from running, so they are not reached with an empty list.
        ASSERT_EQ(session->sim_cars.size(), 1u);
        ASSERT_EQ(session->extras.size(), 1u);
    }
    torv::sim::exact::Car& car() { return session->sim_cars[0]; }
    sim::Extra& extra() { return session->extras[0]; }
    CarSoundState heard() const { return sound_state(*session, 0, nullptr); }
    std::unique_ptr<sim::Session> session;
};

TEST_F(LiveSoundState, RpmIsTheAngularSpeedAndTheLevelsAreTheBytes) {
    // The record's own rpm is planted to disagree with the angular speed: at 100 the result must
    // be about 954.93 and not 5000. The last case shows that a negative speed passes through
    // unclamped, -40 giving about -381.97.
    struct Case {
        float omega;
        std::int16_t record_rpm;
        std::uint8_t engine, exhaust;
    } cases[] = {{0, 900, 0, 0}, {100, 5000, 0, 255}, {733.0f, 0, 127, 64}, {-40, -3, 255, 1}};
    for (const Case& c : cases) {
        car().omega = from_host(c.omega);
        car().rpm = c.record_rpm;
        car().x4e4 = c.engine;
        car().x4e5 = c.exhaust;
        const CarSoundState s = heard();
        // The comparison is exact, so the state has to do the same single-precision product with
        // the same constant, 60 / (2 pi).
        EXPECT_EQ(s.rpm, c.omega * 9.549297f) << c.omega;
        EXPECT_EQ(s.engine_level, c.engine);
        EXPECT_EQ(s.exhaust_level, c.exhaust);
    }
}

TEST_F(LiveSoundState, EngagedSpeedTurboAndDriveOutput) {
    // Engaged is a test for the value 1, not for nonzero: 2 and 255 both count as disengaged.
    const std::pair<std::uint8_t, std::uint32_t> clutch[] = {{0, 0}, {1, 1}, {2, 0}, {255, 0}};
    for (auto [state, engaged] : clutch) {
        car().clutch = state;
        EXPECT_EQ(heard().engaged, engaged) << int(state);
    }
    // The values below are handed on unchanged, signs included: the speed stays -31.5 and the rank
    // of -3 becomes the order.
    car().speed = from_host(-31.5f);
    car().throttle = from_host(0.25f);
    car().turbo_spool = 128;
    car().turbo_pitch = 6144;
    car().blowoff = from_host(0.7f);
    car().clutch_torque = from_host(220.0f);
    car().rank = -3;
    const CarSoundState s = heard();
    EXPECT_EQ(s.speed, -31.5f);
    EXPECT_EQ(s.throttle, 0.25f);
    EXPECT_EQ(s.turbine_level, 128);
    EXPECT_EQ(s.turbine_pitch, 6144);
    EXPECT_EQ(s.blow_off, 0.7f);
    EXPECT_EQ(s.axle_load, 220.0f);
    EXPECT_EQ(s.order, -3);
    // Nothing in the record holds the dampings or the sound event: their defaults.
    EXPECT_EQ(s.road_damp, 0.0f);
    EXPECT_EQ(s.cabin_damp, 0.0f);
    EXPECT_FALSE(s.lift_off);
}

// The engine's full-throttle and friction torques are the engine and exhaust shares: a car
// sound that derives its levels from the state (the level bytes cleared) follows them.
// Torques 400 and 40 give an exhaust share of 40 / 440 = 0.0909; at throttle 0.3 the first
// frame's engine level is trunc(64 x 0.3) / 2 = 9 and, with r = (0.3 - 0.0909) / 0.9091 =
// 0.23, the exhaust level trunc(64 x (0.6 x (1 - 0.77^16) + 0.4)) / 2 = trunc(63.4) / 2 = 31.
// The default shares (1 and 0.6) would give 14 and 12.
TEST_F(LiveSoundState, TheSharesAreTheEnginesTwoTorques) {
    car().torque_wot = from_host(400.0f);
    car().torque_friction = from_host(40.0f);
    car().throttle = from_host(0.3f);
    car().clutch = 1;
    // An empty volume with no driver and no library is enough here, because update still derives
    // the levels that the monitor reports.
    test::MemoryVolume volume({});
    torv::Vfs vfs(volume.volume.get());
    torv::VoiceMixer mixer;
    // Both modes must read the torques from the simulation car, so the expected levels are the
    // same in each pass.
    for (bool rules : {false, true}) {
        session->rules_on = rules;
        CarSoundState s = heard();
        EXPECT_EQ(s.engine_mix, 400.0f) << rules;
        EXPECT_EQ(s.exhaust_mix, 40.0f) << rules;
        // A level of -1 tells the car sound to derive it. Left at the record's bytes, the levels
        // would not depend on the torques at all.
        s.engine_level = s.exhaust_level = -1;
        // A new CarSound for each pass keeps this a first frame, which is what the halved values 9
        // and 31 hold for.
        CarSound sound(vfs, mixer, nullptr, nullptr);
        sound.update(s, SoundListener{}, false);
        EXPECT_EQ(sound.monitor().engine_level, 9) << rules;
        EXPECT_EQ(sound.monitor().exhaust_level, 31) << rules;
    }
}

TEST_F(LiveSoundState, TheSpecsBytes) {
    sim::Spec& spec = session->specs[0];
    // The byte counts hundredths and is not capped at 1: 66 gives 0.66 and 255 gives 2.55.
    const std::pair<std::uint8_t, float> factors[] = {{0, 0.0f}, {30, 0.3f}, {66, 0.66f}, {255, 2.55f}};
    for (auto [byte, factor] : factors) {
        spec.set8(66, byte);
        EXPECT_FLOAT_EQ(heard().road_factor, factor) << int(byte);
    }
    // The heartbeat follows byte 1, with the other two bytes held: 3 turns it on and 2 turns it
    // off again. With byte 3 at 0 and byte 296 at 3 the engine place is 2.
    spec.set8(1, 3);
    spec.set8(3, 0);
    spec.set8(296, 3);
    EXPECT_TRUE(heard().heartbeat);
    EXPECT_EQ(heard().engine_place, 2);
    spec.set8(1, 2);
    EXPECT_FALSE(heard().heartbeat);
}

TEST_F(LiveSoundState, GearRatiosByModeWithTheGearClamped) {
    // The two tables get values that tell them apart, 10 + g for the car's own and 20 + g for the
    // rules record, so a result names both its table and its index. A gear of 23 could only be
    // entry 3 of the rules record.
    for (std::size_t g = 0; g < 8; ++g) car().p.d.ratio[g] = from_host(10.0f + static_cast<float>(g));
    for (std::size_t g = 0; g < 10; ++g) extra().drive.d.ratio[g] = from_host(20.0f + static_cast<float>(g));
    struct Case {
        bool rules;
        // A gear past the end takes the last entry, which differs by mode: gear 8 gives 17 from
        // the car's eight ratios, while the rules record's ten ratios reach 29 at gear 9 and stay
        // there for 10 and 255. The first ratio is entry 1 whatever the gear.
        std::uint8_t gear;
        float ratio, first;
    } cases[] = {{false, 0, 10, 11}, {false, 3, 13, 11}, {false, 7, 17, 11}, {false, 8, 17, 11},
                 {false, 255, 17, 11}, {true, 0, 20, 21}, {true, 3, 23, 21}, {true, 7, 27, 21},
                 {true, 9, 29, 21}, {true, 10, 29, 21}, {true, 255, 29, 21}};
    for (const Case& c : cases) {
        session->rules_on = c.rules;
        car().gear = c.gear;
        const CarSoundState s = heard();
        EXPECT_EQ(s.gear_ratio, c.ratio) << c.rules << " " << int(c.gear);
        EXPECT_EQ(s.first_ratio, c.first) << c.rules << " " << int(c.gear);
    }
}

TEST_F(LiveSoundState, TheAxleSpeedFollowsTheDriveLayout) {
    session->rules_on = false;
    // With A at 30, B at 10 and a split of 0.25, each source gives its own number: A alone 30, B
    // alone 10, the plain mean 20, and the split of layout 8 gives 0.25 x 30 + 0.75 x 10 = 15.
    // Codes from 11 up give 0.
    car().axle_speed = {from_host(30.0f), from_host(10.0f)}; // A, B
    car().p.d.awd_k = from_host(0.25f);
    const std::pair<std::uint8_t, float> layouts[] = {
        {0, 10}, {1, 30}, {2, 30}, {3, 20}, {4, 10}, {5, 10}, {6, 10},  {7, 10},
        {8, 15}, {9, 30}, {10, 20}, {11, 0}, {12, 0}, {100, 0}, {255, 0}};
    for (auto [code, speed] : layouts) {
        car().p.d.layout = code;
        EXPECT_EQ(heard().axle_speed, speed) << int(code);
    }
    // The full rules: the driven axle of the rules record's driveline, whatever the car's own.
    session->rules_on = true;
    // The car's own layout 1 would give 30, so the 20 expected below can only come from the rules
    // record: 0.5 x 30 + 0.5 x 10.
    car().p.d.layout = 1;
    extra().drive.d.layout = 8;
    extra().drive.d.awd_k = from_host(0.5f);
    EXPECT_EQ(heard().axle_speed, 20.0f);
    // The state must also agree with the drivetrain rule itself, so that a change to either one
    // shows here.
    EXPECT_EQ(heard().axle_speed, to_host(sim::rules::driven_axle_speed(car(), extra().drive.d)));
    extra().drive.d.layout = 2;
    EXPECT_EQ(heard().axle_speed, 30.0f);
}

TEST_F(LiveSoundState, LayoutSevenWhinesFromItsMotor) {
    session->rules_on = false;
    // The pitch takes the mean of the magnitudes of wheels 0 and 1. A signed mean of -20 and 30
    // would be 5 instead of 25, and wheel 2 is planted at 400 so that including it would be plain.
    // The pitch comes to 25 x 0.012 + 0.4 = 0.7.
    car().w[0].rim_speed = from_host(-20.0f);
    car().w[1].rim_speed = from_host(30.0f);
    car().w[2].rim_speed = from_host(400.0f);
    car().clutch_torque = from_host(2.0f);
    car().p.d.layout = 7;
    CarSoundState s = heard();
    EXPECT_TRUE(s.motor);
    EXPECT_FLOAT_EQ(s.motor_pitch, ((20.0f + 30.0f) * 0.5f) * 0.012f + 0.4f);
    EXPECT_EQ(s.motor_level, 0.5f);
    // Any of these layouts must leave the motor silent at the neutral pitch of 1, even though the
    // rim speeds and the torque are still planted.
    for (std::uint8_t code : {0, 6, 8}) {
        car().p.d.layout = code;
        s = heard();
        EXPECT_FALSE(s.motor) << int(code);
        EXPECT_EQ(s.motor_level, 0.0f);
        EXPECT_EQ(s.motor_pitch, 1.0f);
    }
    // The loop left the car's own layout at 8, so under the full rules the motor can only be found
    // through the rules record.
    session->rules_on = true;
    extra().drive.d.layout = 7;
    EXPECT_TRUE(heard().motor);
}

TEST_F(LiveSoundState, NitrousOnlyUnderTheFullRules) {
    session->rules_on = true;
    extra().drive.fuel.nitrous_power = from_host(35.0f);
    EXPECT_TRUE(heard().nitrous);
    // Negative zero has a nonzero bit pattern but the value zero, so the power has to be judged by
    // its value and not by its bits.
    extra().drive.fuel.nitrous_power = F{0x80000000u}; // -0
    EXPECT_FALSE(heard().nitrous);
    extra().drive.fuel.nitrous_power = from_host(35.0f);
    // The power is planted again first, so the mode alone accounts for the nitrous being off.
    session->rules_on = false;
    EXPECT_FALSE(heard().nitrous);
}

// The collision step's jolt: kind 0 a wall, 1 another car; a negative kind is none.
TEST_F(LiveSoundState, ContactIsTheCollisionStepsJolt) {
    ASSERT_EQ(session->bodies.size(), 1u);
    struct Case {
        std::int32_t kind;
        float jolt, contact;
        // A negative kind drops the jolt as well: -1 with 0.7 gives contact 0 and kind 0. A jolt
        // of 0 from another car keeps its kind 1, and a kind of 7 passes through as it is.
        int heard_kind;
    } cases[] = {{-1, 0.7f, 0, 0}, {-5, 1.0f, 0, 0}, {0, 0.5f, 0.5f, 0}, {1, 0.9f, 0.9f, 1}, {1, 0, 0, 1}, {7, 0.3f, 0.3f, 7}};
    for (const Case& c : cases) {
        session->bodies[0].jolt_kind = c.kind;
        session->bodies[0].jolt = from_host(c.jolt);
        const CarSoundState s = heard();
        EXPECT_EQ(s.contact, c.contact) << c.kind;
        EXPECT_EQ(s.contact_kind, c.heard_kind) << c.kind;
    }
}

TEST_F(LiveSoundState, WheelsSoundTheSimulationsOutputsOnThePresentedGround) {
    // A heard wheel joins two records. Level, pitch, speed and slip come from the simulation's
    // wheel, while position, surface and contact come from the presented state, so both are
    // planted here with values that differ by wheel.
    race::CarState& shown = session->states[0];
    for (std::size_t k = 0; k < 4; ++k) {
        car().w[k].slip_intensity = from_host(0.1f * static_cast<float>(k + 1));
        car().w[k].skid_pitch = from_host(1.0f + 0.05f * static_cast<float>(k));
        // The odd wheels turn backwards, and the state takes the magnitude: -12 is expected back
        // as 12.
        car().w[k].rim_speed = from_host(k % 2 ? -12.0f : 14.0f);
        car().w[k].slip_ratio = from_host(0.05f * static_cast<float>(k));
        // The four wheels share the same surface flags, yet they change the outcome for wheel 1
        // alone: surface 9 becomes 22, while surface 5 stays 5.
        shown.wheels[k].surface = static_cast<std::uint8_t>(k == 1 ? 9 : 5);
        shown.wheels[k].surface_flags = 2;
        shown.wheels[k].contact = k == 3 ? 0 : 1;
    }
    const CarSoundState s = heard();
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s.wheels[k].level, 0.1f * static_cast<float>(k + 1)) << k;
        EXPECT_EQ(s.wheels[k].pitch, 1.0f + 0.05f * static_cast<float>(k)) << k;
        EXPECT_EQ(s.wheels[k].speed, k % 2 ? 12.0f : 14.0f) << k;
        EXPECT_EQ(s.wheels[k].slip, 0.05f * static_cast<float>(k)) << k;
        EXPECT_EQ(s.wheels[k].position, shown.wheels[k].position) << k;
    }
    EXPECT_EQ(s.wheels[1].surface, 22u); // wet
    EXPECT_EQ(s.wheels[0].surface, 5u);
    EXPECT_EQ(s.wheels[3].grounded, 0);
    EXPECT_EQ(s.wheels[2].grounded, 1);
}

// No rules record holds bump records: both modes take the presented form's landing bump.
TEST_F(LiveSoundState, BumpsAreThoseOfThePresentedForm) {
    race::CarState& shown = session->states[0];
    shown.landed = 1;
    shown.velocity = {0, -2.5f, 0};
    for (auto& w : shown.wheels) w.contact = 1;
    // The landing bump goes to wheels in contact, so wheel 2, lifted here, must stay at 0 while
    // wheel 0 gets 0.5.
    shown.wheels[2].contact = 0;
    for (bool rules : {true, false}) {
        session->rules_on = rules;
        const CarSoundState s = heard();
        // The one-argument form reads the presented state alone, which makes it the reference for
        // both modes.
        const CarSoundState presented = sound_state(shown);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(s.wheels[k].bump, presented.wheels[k].bump) << k;
        EXPECT_EQ(s.wheels[0].bump, 0.5f);
        EXPECT_EQ(s.wheels[2].bump, 0.0f);
    }
}

TEST_F(LiveSoundState, TheAfterfireChanceFromTheSpecAndTheTurbo) {
    // A power share that puts the peak power below the highest step.
    sim::Spec& spec = session->specs[0];
    spec.set8(sim::spec_at::power_percent, 1);
    const float power = sim::spec_figures(spec).peak_power;
    // These bounds keep the steps below valid. Above 30, the power clears the turbo steps of 1 and
    // 2, which stand for 10 and 20; below 2000, the low step of at most 198 fits its byte.
    ASSERT_GT(power, 30.0f);
    ASSERT_LT(power, 2000.0f);
    RaceSoundTables tables = RaceSoundTables::flat();
    tables.afterfire_found = 1;
    // Steps count tens of power, and this one lies just under the car's. A power of 105 would give
    // floor(10.5) - 1 = 9, a step of 90, with the high step at 2550, so the chance falls a little
    // above the 0.25 it is compared with.
    const auto low = static_cast<std::uint8_t>(std::floor(power / 10.0f) - 1);
    tables.afterfire_steps[4] = low; // class 1 without a turbo
    tables.afterfire_steps[5] = 255;
    tables.afterfire_steps[6] = 1; // class 1 with a turbo: at or above its high step
    tables.afterfire_steps[7] = 2;
    spec.set8(288, 1);
    // The turbo load chooses between the two pairs of steps: at zero the pair at 4 and 5 applies,
    // and a load of 0.1 is already enough for the pair at 6 and 7, where the chance is the full
    // 0.75.
    car().turbo_load = F{};
    EXPECT_EQ(sound_state(*session, 0, &tables).afterfire_chance, tables.afterfire_chance(1, false, power));
    EXPECT_GT(sound_state(*session, 0, &tables).afterfire_chance, 0.25f);
    car().turbo_load = from_host(0.1f);
    EXPECT_EQ(sound_state(*session, 0, &tables).afterfire_chance, 0.75f);
    EXPECT_EQ(sound_state(*session, 0, nullptr).afterfire_chance, 0.0f);
}

TEST(LiveSoundStateLists, CarsPastEitherListTakeThePresentedFormOrTheDefaults) {
    auto session = one_car();
    // More presented states than simulation cars: the extra car is heard as presented.
    session->states.resize(3);
    session->states[2].engine_rpm = 4100;
    session->states[2].contact_kind = 2;
    session->states[2].contact_force = 0.3f;
    // Index 2 has a presented state but no simulation car, so the engine level is -1, which leaves
    // a car sound to derive it. The presented contact is converted on the way: kind 2 is heard as
    // 1 and force 0.3 as 0.6.
    const CarSoundState presented = sound_state(*session, 2, nullptr);
    EXPECT_EQ(presented.rpm, 4100.0f);
    EXPECT_EQ(presented.engine_level, -1);
    EXPECT_EQ(presented.contact_kind, 1);
    EXPECT_EQ(presented.contact, 0.6f);
    // More simulation cars than states: the car's own outputs over the defaults.
    session->states.clear();
    session->sim_cars[0].x4e4 = 90;
    const CarSoundState live = sound_state(*session, 0, nullptr);
    EXPECT_EQ(live.engine_level, 90);
    // With no presented state to read, the position stays at the origin and the wheels count as
    // grounded, while the engine level still comes from the simulation car.
    EXPECT_EQ(live.position, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(live.wheels[1].grounded, 1);
    // Past both: the defaults.
    const CarSoundState none = sound_state(*session, 9, nullptr);
    EXPECT_EQ(none.engine_level, -1);
    EXPECT_EQ(none.rpm, 0.0f);
}

// Records of any bits (NaN, infinities, the largest floats), layouts and gears far outside
// their tables, negative orders and kinds: every member is finite.
TEST(LiveSoundStateLists, RecordsOfAnyBitsGiveFiniteMembers) {
    auto session = one_car();
    const RaceSoundTables tables = RaceSoundTables::flat();
    // A fixed seed makes a failing round, whose number the assertions print, come up again on the
    // next run.
    std::mt19937 random(195);
    // About one draw in four takes one of these patterns: both infinities, two NaNs, the largest
    // finite floats of either sign, the smallest denormal and zero. Uniform random bits would
    // seldom hit them.
    const std::uint32_t edges[] = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFFFFFFFu, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x00000001u, 0};
    const auto bits = [&] { return random() % 4 == 0 ? edges[random() % 8] : static_cast<std::uint32_t>(random()); };
    for (int round = 0; round < 300; ++round) {
        torv::sim::exact::Car& car = session->sim_cars[0];
        // The visitor reaches the members of the car's record by type: emulated floats get raw
        // bits, and the rest get a random integer cut down to their width.
        torv::sim::exact::fields(car, [&](const char*, int, std::uint32_t, auto& member) {
            using T = std::remove_reference_t<decltype(member)>;
            if constexpr (std::is_same_v<T, F>) member = F{bits()};
            else member = static_cast<T>(random());
        });
        // The rules record and the collision body lie outside the car's fields, so the members the
        // sound state reads from them are planted by hand.
        sim::Extra& extra = session->extras[0];
        extra.drive.d.layout = static_cast<std::uint8_t>(random());
        extra.drive.d.awd_k = F{bits()};
        for (F& r : extra.drive.d.ratio) r = F{bits()};
        session->bodies[0].jolt = F{bits()};
        session->bodies[0].jolt_kind = static_cast<std::int32_t>(random());
        session->rules_on = round % 2 == 0;
        const CarSoundState s = sound_state(*session, 0, &tables);
        for (float v : {s.rpm, s.throttle, s.engine_mix, s.exhaust_mix, s.speed, s.blow_off, s.axle_load, s.gear_ratio,
                        s.first_ratio, s.axle_speed, s.motor_level, s.motor_pitch, s.afterfire_chance, s.contact})
            ASSERT_TRUE(std::isfinite(v)) << round;
        for (const auto& w : s.wheels)
            for (float v : {w.level, w.pitch, w.speed, w.slip, w.bump}) ASSERT_TRUE(std::isfinite(v)) << round;
        ASSERT_GE(s.contact_kind, 0);
        // The level comes from an unsigned byte of the record, so with a simulation car present it
        // cannot be the -1 that stands for a level to derive.
        ASSERT_GE(s.engine_level, 0);
    }
}

// Writes the bits of a float as eight hex digits, 1.0 as 3f800000, so that the script starts from
// exactly the same value, with no rounding through decimal text.
std::string hex(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", std::bit_cast<std::uint32_t>(v));
    return text;
}

// The tolerance is relative, one part in a million, since a single-precision result is held
// against a double-precision one. When want is 0 the tolerance is 0 too, so got must be exactly 0.
bool near(double got, double want) { return std::fabs(got - want) <= 1e-6 * std::fabs(want); }

// The formulas evaluated by a python3 script in double precision over 1,000 seeded planted
// records, both modes.
TEST(LiveSoundStateLists, FormulasMatchAPlainPython3Form) {
    if (!test::require_program("python3")) return;
    auto session = one_car();
    // The stock car's power scaled by its power share byte so that the afterfire steps
    // (at most 2,550) span it.
    sim::Spec& spec = session->specs[0];
    spec.set8(sim::spec_at::power_percent, 1);
    const float unit = sim::spec_figures(spec).peak_power;
    ASSERT_GT(unit, 0.0f);
    // The largest percentage that keeps the power near 2400 or less, held to the range of a
    // nonzero byte. A unit of 20 would give 120.
    const int most = std::clamp(static_cast<int>(2400.0f / unit), 1, 255);
    std::mt19937 random(20261230);
    std::uniform_real_distribution<float> speed(1.0f, 300.0f), share(0.0f, 1.0f), omega(-100.0f, 1200.0f),
        rim(-90.0f, 90.0f), load(-400.0f, 400.0f);
    struct Record {
        float omega, a, b, split, w0, w1, load, power;
        int code, power_class, turbo, percent;
        std::array<std::uint8_t, 16> steps;
    };
    std::vector<Record> records(1000);
    for (Record& r : records) {
        // Braced initialisers are evaluated from left to right, so the draws reach the members in
        // a fixed order. The power is 0 for now because it depends on the percentage drawn here,
        // and it is filled in below from the spec.
        r = {omega(random), speed(random), speed(random), share(random), rim(random), rim(random), load(random), 0,
             static_cast<int>(random() % 14), static_cast<int>(random() % 6), static_cast<int>(random() % 2),
             1 + static_cast<int>(random() % static_cast<unsigned>(most)), {}};
        // About a tenth of the records get a layout far past the table, besides the codes 11 to 13
        // that the draw above already yields.
        if (random() % 10 == 0) r.code = 200;
        spec.set8(sim::spec_at::power_percent, static_cast<std::uint32_t>(r.percent));
        r.power = sim::spec_figures(spec).peak_power;
        const int around = static_cast<int>(r.power / 10.0f);
        for (std::size_t i = 0; i < 16; i += 2) {
            // Puts the low step within 3 of the car's power in tens, and the high step 1 to 5
            // above it, so that powers fall below, between and above the steps. For 1234 the low
            // step is 120 to 126. Capping it at 254 leaves room for a higher step in the byte.
            const int low = std::clamp(around - 3 + static_cast<int>(random() % 7), 1, 254);
            r.steps[i] = static_cast<std::uint8_t>(low);
            r.steps[i + 1] = static_cast<std::uint8_t>(std::clamp(low + 1 + static_cast<int>(random() % 5), low + 1, 255));
        }
    }
    test::TempDir dir;
    const auto input = dir / "records.txt";
    {
        std::ofstream out(input);
        for (const Record& r : records) {
            // One line holds one record: seven floats as bits, the layout code, the class, the
            // turbo flag, the power as bits and the sixteen steps. The order is a contract with
            // the script.
            for (float v : {r.omega, r.a, r.b, r.split, r.w0, r.w1, r.load}) out << hex(v) << ' ';
            out << r.code << ' ' << r.power_class << ' ' << r.turbo << ' ' << hex(r.power);
            for (std::uint8_t step : r.steps) out << ' ' << int(step);
            out << '\n';
        }
    }
    const test::CommandOutput run =
        test::command_output("python3 " + std::string(KELV_SOUND_TEST_DIR) + "/sound_state_plain.py " + input.string());
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    int checked = 0, motors = 0, blends = 0, between = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        double rpm = 0, axle = 0, pitch = 0, level = 0, chance = 0;
        int motor = 0;
        // Results are matched to records by position, six values each, so a short or malformed
        // answer must stop the test here before the rest is compared out of step.
        ASSERT_TRUE(lines >> rpm >> axle >> motor >> pitch >> level >> chance) << i;
        torv::sim::exact::Car& car = session->sim_cars[0];
        car.omega = from_host(r.omega);
        car.axle_speed = {from_host(r.a), from_host(r.b)};
        car.w[0].rim_speed = from_host(r.w0);
        car.w[1].rim_speed = from_host(r.w1);
        car.clutch_torque = from_host(r.load);
        car.turbo_load = from_host(r.turbo ? 0.5f : 0.0f);
        spec.set8(288, static_cast<std::uint32_t>(r.power_class));
        // The percentage has to be set again for each record, because the loop that made the
        // records left the spec at the last one's value.
        spec.set8(sim::spec_at::power_percent, static_cast<std::uint32_t>(r.percent));
        const bool rules = i % 2 == 1;
        session->rules_on = rules;
        if (rules) {
            session->extras[0].drive.d.layout = static_cast<std::uint8_t>(r.code);
            session->extras[0].drive.d.awd_k = from_host(r.split);
            // Layout 11 gives an axle speed of 0 and no motor, so reading the car's own layout
            // under the full rules would show up as a mismatch.
            car.p.d.layout = 11;
        } else {
            car.p.d.layout = static_cast<std::uint8_t>(r.code);
            car.p.d.awd_k = from_host(r.split);
        }
        RaceSoundTables tables = RaceSoundTables::flat();
        tables.afterfire_found = 1;
        tables.afterfire_steps = r.steps;
        const CarSoundState s = sound_state(*session, 0, &tables);
        EXPECT_TRUE(near(s.rpm, rpm)) << i << ": " << s.rpm << " vs " << rpm;
        EXPECT_TRUE(near(s.axle_speed, axle)) << i << " code " << r.code << ": " << s.axle_speed << " vs " << axle;
        EXPECT_EQ(s.motor, motor != 0) << i;
        EXPECT_TRUE(near(s.motor_pitch, pitch)) << i << ": " << s.motor_pitch << " vs " << pitch;
        EXPECT_TRUE(near(s.motor_level, level)) << i << ": " << s.motor_level << " vs " << level;
        EXPECT_TRUE(near(s.afterfire_chance, chance)) << i << ": " << s.afterfire_chance << " vs " << chance;
        ++checked;
        motors += motor;
        blends += r.code == 8;
        // Counts chances strictly between none and the full 0.75, the records whose power falls on
        // the slope between two steps.
        between += chance > 0 && chance < 0.75;
    }
    EXPECT_EQ(checked, 1000);
    // The table reaches every branch.
    EXPECT_GT(motors, 30);
    EXPECT_GT(blends, 30);
    EXPECT_GT(between, 100);
}

// The shares a live car hands on and the levels a car sound derives from them, against a
// python3 form of the derivation in single precision over 600 seeded records, both modes.
TEST(LiveSoundStateLists, DerivedLevelsFollowTheTorquesAsAPlainPython3FormDoes) {
    if (!test::require_program("python3")) return;
    auto session = one_car();
    std::mt19937 random(20270102);
    std::uniform_real_distribution<float> torque(0.0f, 600.0f), throttle(0.0f, 1.0f);
    struct Record {
        float wot, friction, throttle;
        std::uint8_t clutch;
    };
    std::vector<Record> records(600);
    // The clutch takes 0, 1 or 2, and the input file passes on 1 for the engaged value alone, as
    // the live state does.
    for (Record& r : records) r = {torque(random), torque(random), throttle(random), static_cast<std::uint8_t>(random() % 3)};
    test::TempDir dir;
    const auto input = dir / "shares.txt";
    {
        std::ofstream out(input);
        for (const Record& r : records)
            out << hex(r.wot) << ' ' << hex(r.friction) << ' ' << hex(r.throttle) << ' ' << (r.clutch == 1 ? 1 : 0) << '\n';
    }
    const test::CommandOutput run =
        test::command_output("python3 " + std::string(KELV_SOUND_TEST_DIR) + "/derived_levels_plain.py " + input.string());
    ASSERT_EQ(run.status, 0);
    std::istringstream lines(run.out);
    test::MemoryVolume volume({});
    torv::Vfs vfs(volume.volume.get());
    torv::VoiceMixer mixer;
    int below_share = 0, above_share = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        double engine_mix = 0, exhaust_mix = 0;
        int engine = 0, exhaust = 0;
        ASSERT_TRUE(lines >> engine_mix >> exhaust_mix >> engine >> exhaust) << i;
        torv::sim::exact::Car& car = session->sim_cars[0];
        car.torque_wot = from_host(r.wot);
        car.torque_friction = from_host(r.friction);
        car.throttle = from_host(r.throttle);
        car.clutch = r.clutch;
        session->rules_on = i % 2 == 1;
        CarSoundState s = sound_state(*session, 0, nullptr);
        // Exact comparison holds here because the torques are handed on unchanged, and a float
        // converts to double without rounding.
        EXPECT_EQ(s.engine_mix, engine_mix) << i;
        EXPECT_EQ(s.exhaust_mix, exhaust_mix) << i;
        s.engine_level = s.exhaust_level = -1;
        // The derivation is checked as a first frame, so no levels may carry over from the record
        // before.
        CarSound sound(vfs, mixer, nullptr, nullptr);
        sound.update(s, SoundListener{}, false);
        EXPECT_EQ(sound.monitor().engine_level, engine) << i;
        EXPECT_EQ(sound.monitor().exhaust_level, exhaust) << i;
        // The same exhaust share as in the fixture's torque test, where 40 / (400 + 40) gave
        // 0.0909. The 0.05 margin leaves records close to the share out of both counts.
        const float share = r.friction / (r.wot + r.friction);
        below_share += r.throttle < share - 0.05f;
        above_share += r.throttle > share + 0.05f;
    }
    // The throttle falls on both sides of the exhaust share.
    EXPECT_GT(below_share, 100);
    EXPECT_GT(above_share, 100);
}

} // namespace
} // namespace kelv::audio
