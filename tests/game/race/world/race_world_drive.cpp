// What drives a built race on synthetic discs through a windowless App: the rail fallback and
// its warnings, held steps, the rolling-start limiter, the player choices, a field with pit
// stops on a course with a drivers' file, resuming a recorded moment and the per-car queries.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "game/race/screen/race_run.h"

#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/db/parts.h"
#include "game/net/online_race.h"
#include "game/course/runway.h"
#include "game/race/demonstrations/demonstration_run.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/license_rules.h"
#include "game/race/flow/race_setup.h"
#include "game/session/bvex.h"
#include "game/sim/record/equipment.h"
#include "game/sim/rules/condition_table.h"
#include "game/sim/rules/moods.h"
#include "game/sim/snapshot.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_race_disc.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/field_disc.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/game_volume.h"
#include "tests/support/lan_lobbies.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_progress.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>

namespace kelv {
namespace {

using test::RaceCar;
using test::RaceDiscSpec;

// `program_bytes` go into the stock-parts program beside the race tables.
struct DiscApp : test::DiscApp {
    explicit DiscApp(const RaceDiscSpec& spec, bool with_program = true, bool stock_parts = false,
                     const std::map<std::uint32_t, std::uint8_t>& program_bytes = {}) {
        auto disc = test::race_world_disc(spec, stock_parts, program_bytes);
        if (!with_program && !stock_parts) disc.program = "not a program";
        EXPECT_EQ(open(disc), "");
    }
};

RaceDiscSpec one_car() {
    RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}};
    return spec;
}

// The round lap, with the simulation rebuilt over it.
void round_lap(RaceWorld& world) {
    test::round_lap(world);
    world.restart();
}

constexpr const char* kRailWarning =
    "Drive: the simulation could not be set up (no parts for a); the cars follow the road's line";

TEST(RaceWorldDrive, ACarWithoutPartsRacesOnTheRailWarningOnceAcrossRestarts) {
    DiscApp disc(one_car());
    test::LogCapture log;
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(2));
    EXPECT_EQ(log.count(kRailWarning), 1u);
    ASSERT_NE(world.simulation, nullptr);
    EXPECT_EQ(world.simulation, world.rail_simulation.get());
    EXPECT_EQ(world.session, nullptr);
    EXPECT_EQ(world.field, nullptr);
    EXPECT_EQ(world.pit_stops, nullptr);
    EXPECT_EQ(world.planned_starts.size(), 2u);
    log.clear();
    world.restart();
    world.restart();
    EXPECT_TRUE(log.starting("Drive:").empty());
    ASSERT_NE(world.simulation, nullptr);
    EXPECT_EQ(world.simulation->cars().size(), 2u);
}

TEST(RaceWorldDrive, AProgramWithoutTablesIsRefusedUnlessAnyReleaseWillDo) {
    DiscApp disc(one_car(), false);
    test::LogCapture log;
    std::string error = "built";
    try {
        RaceWorld world(kelv::world_sources(disc.app), test::world_setup(1));
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "This release of the game isn't supported yet.");
    const auto lines = log.starting("Drive: ");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(lines.back().text.find("Drive: the simulation"), std::string::npos);
    // With any release the build goes on to the rail fallback.
    WorldSetup setup = test::world_setup(1);
    setup.any_release = true;
    RaceWorld world(kelv::world_sources(disc.app), setup);
    EXPECT_EQ(world.simulation, world.rail_simulation.get());
}

RaceDiscSpec stock_cars() {
    RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    return spec;
}

WorldHooks fake_tables() {
    WorldHooks hooks;
    hooks.tables = &test::fake_spec();
    return hooks;
}

WorldSetup stock_setup(std::size_t cars) {
    WorldSetup setup = test::world_setup(cars);
    for (std::size_t i = 0; i < cars; ++i) setup.entries[i].car = i % 2 ? "b" : "a";
    return setup;
}

constexpr const char* kNoDrivers =
    "Drive: no computer drivers (ai: no driver file crs/c1.ad); the simple driver drives";

TEST(RaceWorldDrive, ACourseWithoutDriversKeepsTheSessionWithoutPitStops) {
    DiscApp disc(stock_cars(), true, true);
    test::LogCapture log;
    RaceWorld world(kelv::world_sources(disc.app), stock_setup(2), fake_tables());
    EXPECT_EQ(log.count(kNoDrivers), 1u);
    EXPECT_TRUE(log.starting("Drive: the simulation").empty());
    ASSERT_NE(world.session, nullptr);
    EXPECT_EQ(world.simulation, world.session.get());
    EXPECT_EQ(world.rail_simulation, nullptr);
    EXPECT_EQ(world.field, nullptr);
    EXPECT_EQ(world.pit_stops, nullptr);
    EXPECT_EQ(world.session_entries.size(), 2u);
    EXPECT_EQ(world.session->settled, 120);
    log.clear();
    world.restart();
    EXPECT_TRUE(log.starting("Drive:").empty());
    EXPECT_EQ(world.simulation, world.session.get());
}

TEST(RaceWorldDrive, ALocalNetworkRaceKeepsItsSessionAndPace) {
    DiscApp disc(stock_cars(), true, true);
    WorldSetup setup = stock_setup(2);
    setup.skip_settle = true;
    setup.lan_wear = 3;
    setup.lan_boost = 2;
    setup.pace.line_pace[0] = 9;
    setup.event.assign(146, 0);
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.session, nullptr);
    EXPECT_EQ(world.setup.pace.line_pace[0], 9);
}

TEST(RaceWorldDrive, SkippingTheSettleRunsNoSettlingSteps) {
    DiscApp disc(stock_cars(), true, true);
    WorldSetup setup = stock_setup(1);
    setup.skip_settle = true;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.session, nullptr);
    EXPECT_EQ(world.session->settled, 0);
}

TEST(RaceWorldDrive, PlayersComputerPlayersAndBVexGiveEachCarItsControl) {
    DiscApp disc(stock_cars(), true, true);
    struct Case {
        const char* name;
        std::uint32_t players;
        std::uint8_t computer_players;
        bool bvex;
        std::vector<int> controls;
        std::uint8_t outside = 0; // bit i: entry i is driven from outside
    } cases[] = {
        {"one player", 1, 0, false, {0, 2, 2}},
        {"two players, the second a computer's", 2, 0b10, false, {0, 2, 2}},
        {"two players", 2, 0, false, {0, 0, 2}},
        {"the first a computer's", 2, 0b01, false, {1, 0, 2}},
        {"B-Vex drives car 0", 1, 0, true, {1, 2, 2}},
        {"bits beyond the cars", 3, 0xF8, false, {0, 0, 0}},
        {"another player's car driven from outside", 1, 0, false, {0, 2, 0}, 0b100},
        {"from outside though marked a computer's", 2, 0b10, false, {0, 0, 2}, 0b010},
    };
    for (const auto& c : cases) {
        WorldSetup setup = stock_setup(3);
        setup.players = c.players;
        setup.computer_players = c.computer_players;
        setup.bvex = c.bvex;
        for (std::size_t i = 0; i < 3; ++i) setup.entries[i].outside_control = (c.outside >> i) & 1;
        setup.skip_settle = true;
        RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
        ASSERT_EQ(world.session_entries.size(), 3u) << c.name;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(world.session_entries[i].driver, c.controls[i]) << c.name << i;
    }
}

TEST(RaceWorldDrive, SessionStepsHeldOrNotAndThePitLogStopsAt256) {
    DiscApp disc(stock_cars(), true, true);
    WorldSetup setup = stock_setup(2);
    setup.skip_settle = true;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.session, nullptr);
    world.pit_log_on = true;
    const std::vector<race::CarInput> inputs(1);
    world.step(inputs, true, false, 3);
    EXPECT_TRUE(world.pit_log.empty());
    world.step(inputs, false, false, 0);
    ASSERT_EQ(world.pit_log.size(), 1u);
    EXPECT_EQ(world.pit_log[0].kind, 5);
    world.pit_log.resize(255);
    world.step(inputs, false, false, 0);
    world.step(inputs, false, false, 0);
    EXPECT_EQ(world.pit_log.size(), 256u);
    // The player's steering-force pair reaches the session, clamped.
    RaceWorld::PlayerChoice choice;
    choice.values = {7, 40};
    world.set_player(choice, 1);
    ASSERT_GE(world.session->controls.steer_forces.size(), 2u);
    EXPECT_EQ(world.session->controls.steer_forces[1], (std::array<std::int16_t, 2>{2, 40}));
    EXPECT_FLOAT_EQ(world.fuel_share(0), 1);
    EXPECT_GT(world.car_mass(0), 0);
}

TEST(RaceWorldDrive, RollingSpeedsFollowTheSourceEntriesAndTheirOverrides) {
    DiscApp disc(one_car());
    WorldSetup setup = test::world_setup(2);
    setup.entries[1].start_speed = 20;
    RaceWorld world(kelv::world_sources(disc.app), setup);
    ASSERT_EQ(world.rolling_speeds.size(), 2u);
    EXPECT_FLOAT_EQ(world.rolling_speeds[0], 0);
    EXPECT_FLOAT_EQ(world.rolling_speeds[1], 72);
    WorldEntry faster = setup.entries[0];
    faster.start_speed = 10;
    // A shorter override list leaves the later cars to the setup.
    world.set_entry_overrides({faster});
    EXPECT_FLOAT_EQ(world.rolling_speeds[0], 36);
    EXPECT_FLOAT_EQ(world.rolling_speeds[1], 72);
    // A longer one is cut to the entries.
    world.set_entry_overrides({std::nullopt, std::nullopt, faster});
    EXPECT_FLOAT_EQ(world.rolling_speeds[0], 0);
    EXPECT_EQ(world.rolling_speeds.size(), 2u);
}

TEST(RaceWorldDrive, AHeldRailStepBrakesEveryCarWhateverTheInputs) {
    DiscApp disc(one_car());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(3));
    round_lap(world);
    race::CarInput push;
    push.throttle = 1;
    push.brake = 0;
    // One input for three cars: the others are padded; the held step ignores them all.
    const std::vector<race::CarInput> inputs{push};
    world.step(inputs, true, false, 0);
    for (const auto& state : world.simulation->cars()) EXPECT_FLOAT_EQ(state.brake, 1.0f);
    const std::vector<race::CarInput> many(5, push);
    world.step(many, false, false, 0);
    for (const auto& state : world.simulation->cars()) EXPECT_FLOAT_EQ(state.brake, 0.0f);
    EXPECT_TRUE(world.pit_log.empty());
}

TEST(RaceWorldDrive, TheRollingStartLimiterHoldsCarsBackOnlyBeforeTheLine) {
    const float lap = 1000;
    struct Case {
        const char* name;
        float rolling_kmh, distance, speed;
        float throttle, brake; // expected, from throttle 1 and brake 0
    } cases[] = {
        {"standing start", 0, 700, 0, 1, 0},
        {"negative rolling speed", -10, 700, 0, 1, 0},
        {"first half of the lap", 72, 400, 0, 1, 0},
        {"within three seconds of the line", 72, 950, 0, 1, 0},
        {"slow car far from the line", 72, 700, 0, 1, 0},
        {"at the rolling speed", 72, 700, 20, 0.3f, 0},
        {"too fast", 72, 700, 30, 0, 0.4f},
        {"slightly fast", 72, 700, 21, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<race::CarInput> inputs(1);
        inputs[0].throttle = 1;
        inputs[0].brake = 0;
        std::vector<race::CarState> states(1);
        states[0].distance = c.distance;
        states[0].speed = c.speed;
        const std::vector<float> rolling{c.rolling_kmh};
        limit_rolling_start(inputs, states, rolling, lap);
        EXPECT_NEAR(inputs[0].throttle, c.throttle, 1e-5f) << c.name;
        EXPECT_NEAR(inputs[0].brake, c.brake, 1e-5f) << c.name;
    }
    // No lap length: nothing is limited.
    std::vector<race::CarInput> inputs(1);
    inputs[0].throttle = 1;
    std::vector<race::CarState> states(1);
    states[0].distance = 700;
    states[0].speed = 40;
    const std::vector<float> rolling{72};
    limit_rolling_start(inputs, states, rolling, 0);
    EXPECT_FLOAT_EQ(inputs[0].throttle, 1);
}

TEST(RaceWorldDrive, SetPlayerStoresChoicesOnlyForEntries) {
    DiscApp disc(one_car());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(2));
    RaceWorld::PlayerChoice choice;
    choice.bytes = {0, 1, 0, 1, 7};
    const auto before = world.player_choices.size();
    EXPECT_FALSE(world.set_player(choice, 2));
    EXPECT_EQ(world.player_choices.size(), before);
    EXPECT_TRUE(world.set_player(choice, 1));
    EXPECT_EQ(world.setup.entries[1].choice.first, 0);
    EXPECT_EQ(world.setup.entries[1].choice.bytes, (std::array<std::uint8_t, 4>{1, 0, 1, 7}));
    ASSERT_EQ(world.player_choices.size(), 2u);
    EXPECT_EQ(world.player_choices[1].bytes, choice.bytes);
    // The same bytes again are no change.
    EXPECT_FALSE(world.set_player(choice, 1));
}

TEST(RaceWorldDrive, QueriesWithoutSessionFieldOrPitStopsGiveTheNeutralValues) {
    DiscApp disc(one_car());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(1));
    for (std::size_t car : {std::size_t{0}, std::size_t{1}, std::size_t{99}}) {
        EXPECT_EQ(world.pit_offer(car), 0u) << car;
        EXPECT_TRUE(world.pit_offer_over(car)) << car;
        EXPECT_EQ(world.fitted_tire(car, 0), -1) << car;
        EXPECT_TRUE(world.pit_tire_kinds(car, 1).empty()) << car;
        EXPECT_EQ(world.pit_stage(car), 0) << car;
        EXPECT_FALSE(world.refuelling(car)) << car;
        EXPECT_FALSE(world.refuel_begun(car)) << car;
        EXPECT_FLOAT_EQ(world.fuel_share(car), 1) << car;
        EXPECT_EQ(world.suggested_gear(car), -1) << car;
        EXPECT_EQ(world.penalty_seconds(car), 0) << car;
        EXPECT_FLOAT_EQ(world.car_top_speed(car), 0) << car;
        EXPECT_FLOAT_EQ(world.car_mass(car), 0) << car;
        world.pit_wait(car);
        world.pit_command(car);
    }
    EXPECT_EQ(world.start_crossings(5), 0);
    EXPECT_EQ(world.start_back(5), 0);
    // Standing a car needs a session.
    world.stand_car(0, 1, 2, 0.5f);
    EXPECT_GT(world.lap_length(), 0);
    // The line is built over the course's runway once and kept.
    round_lap(world);
    const race::RailLine& line = world.line();
    EXPECT_GT(line.lap_length(), 0);
    EXPECT_EQ(&world.line(), &line);
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

TEST(RaceWorldDrive, StartPlansFollowKindSpeedAndPlace) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::uint32_t kind;
        float speed, place;
        bool vxrw;
        std::optional<std::array<std::int32_t, 3>> plan; // kind, place, km/h
    } cases[] = {
        {"standing, no place", 0, 0, nan, false, std::nullopt},
        {"standing with a place", 0, 0, 5, false, std::nullopt},
        {"speed without a place", 0, 20, nan, false, std::nullopt},
        {"rolling at the line", 0, 20, 0, false, std::array<std::int32_t, 3>{1, 0, 72}},
        {"rolling at the line of a converted road", 0, 20, 0, true, std::array<std::int32_t, 3>{0, 0, 72}},
        {"before the line", 0, 20, -3.7f, false, std::array<std::int32_t, 3>{2, -3, 72}},
        {"kind 1 before the line", 1, 20, -3.7f, false, std::array<std::int32_t, 3>{1, -3, 72}},
        {"kind 1 standing", 1, 0, 12.9f, true, std::array<std::int32_t, 3>{1, 12, 0}},
        {"after the line", 0, 1.25f, 40, true, std::array<std::int32_t, 3>{1, 40, 5}},
        {"behind the line", 6, 20, 7, false, std::array<std::int32_t, 3>{6, 0, 0}},
        {"a place past any integer", 0, 20, 1e20f, false, std::array<std::int32_t, 3>{1, 2147483647, 72}},
    };
    for (const auto& c : cases) {
        WorldEntry entry;
        entry.start_kind = c.kind;
        entry.start_speed = c.speed;
        entry.start_place = c.place;
        const auto plan = car_start_plan(entry, c.vxrw);
        ASSERT_EQ(plan.has_value(), c.plan.has_value()) << c.name;
        if (!plan) continue;
        EXPECT_EQ(plan->kind, (*c.plan)[0]) << c.name;
        EXPECT_EQ(plan->distance, (*c.plan)[1]) << c.name;
        EXPECT_EQ(plan->speed, (*c.plan)[2]) << c.name;
    }
}

TEST(RaceWorldDrive, TheStartWindowIsTheRollingSpeedInWholeKmh) {
    struct Case {
        float speed;
        int kmh;
    } cases[] = {{0, 0}, {-5, 0}, {20, 72}, {0.6944444f, 2}, {0.5555f, 2}, {100, 255},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 255}};
    for (const auto& c : cases) EXPECT_EQ(start_window_kmh(c.speed), c.kmh) << c.speed;
}

TEST(RaceWorldDrive, SessionOptionsAndPitRaceComeFromTheSetupAndEventRow) {
    WorldSetup setup;
    setup.laps = 5;
    setup.players = 2;
    EXPECT_EQ(session_options(setup, 4).settle_steps, 120);
    EXPECT_EQ(session_options(setup, 4).rule_block[64], 0) << "an empty row keeps byte 64";
    setup.skip_settle = true;
    EXPECT_EQ(session_options(setup, 4).settle_steps, 0);
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{25}, std::size_t{26}, std::size_t{67},
                               std::size_t{86}, std::size_t{146}, std::size_t{200}}) {
        setup.event.assign(length, 0xFF);
        if (length >= 26) {
            setup.event[24] = 2;
            setup.event[25] = 0;
        }
        const auto options = session_options(setup, 4);
        if (length > 0) {
            EXPECT_EQ(options.rule_block[64], 3) << length;
        }
        const auto race = pit_race(setup, true);
        EXPECT_EQ(race.minutes, length >= 26 ? 2u : 0u) << length;
        EXPECT_EQ(race.laps, 5u);
        EXPECT_EQ(race.pits_on, 1);
        EXPECT_EQ(race.menu_service, 0);
        EXPECT_EQ(race.refuel_rate, 20);
        EXPECT_EQ(race.bvex_start, 1);
    }
    setup.players = 1;
    EXPECT_EQ(pit_race(setup, false).menu_service, 1);
    EXPECT_EQ(pit_race(setup, false).bvex_start, 0);
}

} // namespace
} // namespace kelv

namespace kelv {
namespace {

RaceDiscSpec stock_cars_with_drivers() {
    RaceDiscSpec spec = stock_cars();
    spec.drivers = true;
    return spec;
}

WorldSetup field_setup(std::size_t cars) {
    WorldSetup setup = stock_setup(cars);
    setup.skip_settle = true;
    return setup;
}

TEST(RaceWorldDrive, ACourseWithDriversGetsAFieldPitStopsAndEachCarsAids) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    test::LogCapture log;
    WorldSetup setup = field_setup(3);
    setup.players = 2;
    setup.computer_players = 0b10;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    EXPECT_TRUE(log.starting("Drive: no computer drivers").empty());
    EXPECT_TRUE(log.starting("Drive: the simulation").empty());
    ASSERT_NE(world.session, nullptr);
    ASSERT_NE(world.field, nullptr);
    ASSERT_NE(world.pit_stops, nullptr);
    ASSERT_NE(world.program, nullptr);
    EXPECT_EQ(world.simulation, world.session.get());
    EXPECT_EQ(world.pit_offers, std::vector<std::uint8_t>(3, 0));
    // Car 0 is the player's and shadowed; car 1, marked a computer's, is driven like car 2.
    EXPECT_EQ(world.field->control(0), 0);
    EXPECT_EQ(world.field->control(1), 2);
    EXPECT_EQ(world.field->control(2), 2);
    // Every car's aids and their three values are the field's parameters.
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(world.session->controls.aid_strengths[i].has_value()) << i;
        const auto& want = world.field->params(i).surface_grip;
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ((*world.session->controls.aid_strengths[i])[k].bits, want[k].bits) << i;
        ASSERT_TRUE(world.session->aids[i].has_value()) << i;
        EXPECT_EQ(std::memcmp(&*world.session->aids[i], &world.field->params(i).aids, sizeof(torv::sim::exact::Aids)), 0);
    }
    // The field drives the race; a restart rebuilds it quietly.
    const std::vector<race::CarInput> inputs(3);
    for (int k = 0; k < 20; ++k) world.step(inputs, k < 5, false, 1);
    log.clear();
    world.restart();
    EXPECT_TRUE(log.starting("Drive:").empty());
    ASSERT_NE(world.field, nullptr);
    ASSERT_NE(world.pit_stops, nullptr);
}

// An online race over loopback: the host's lobby sets tyre damage and the catch-up boost, and
// the joiner's race, made from the race its lobby takes, has the session's wear rules and the
// field's pace of those rules; the other player's car is driven from outside (control 0,
// shadowed by the field). A boost out of range changes nothing.
TEST(RaceWorldDrive, AnOnlineRaceTakesTheHostsRulesAndDrivesTheOtherPlayersCarFromOutside) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    const auto joiners_race = [&](bool tire_damage, std::int32_t boost) -> std::unique_ptr<Race> {
        test::Lan lan;
        net::Lobby& host = lan.host();
        net::Lobby& joiner = lan.join(host, "Bea", "Bea");
        EXPECT_TRUE(lan.heard_all());
        host.change([&](net::Member& m) {
            m.tire_damage = tire_damage;
            m.boost = boost;
            m.laps = 2;
        });
        test::ready(host, "a");
        test::ready(joiner, "b");
        EXPECT_TRUE(lan.spread(host));
        EXPECT_TRUE(lan.spread(joiner));
        host.want_race("ring");
        std::optional<net::OnlineRace> taken;
        EXPECT_TRUE(lan.pump([&] {
            if (!taken) taken = joiner.take_race();
            return taken.has_value();
        }));
        if (!taken || taken->cars.size() != 2) return nullptr;
        EXPECT_EQ(taken->tire_damage, tire_damage);
        EXPECT_EQ(taken->boost, boost);
        // As the race screen takes it: the joiner's own car first.
        const std::size_t local = taken->local;
        kelv::Setup setup;
        setup.course = "c1";
        setup.car = taken->cars[local].car;
        setup.cars = 2;
        setup.opponents = {taken->cars[1 - local].car};
        setup.start_type = race::StartType::kStandingTimed;
        setup.countdown = 1;
        setup.laps = 2;
        setup.online_order = {static_cast<std::int64_t>(local), static_cast<std::int64_t>(1 - local)};
        setup.online_race = std::make_shared<const net::OnlineRace>(std::move(*taken));
        return std::make_unique<Race>(disc.app, setup, disc.app.db()->cars(), fake_tables());
    };
    const auto damaged = joiners_race(true, 2);
    const auto plain = joiners_race(false, 0);
    const auto wild = joiners_race(false, 7);
    ASSERT_TRUE(damaged && plain && wild);
    for (const Race* race : {damaged.get(), plain.get(), wild.get()}) {
        ASSERT_NE(race->world->session, nullptr);
        ASSERT_NE(race->world->field, nullptr);
        const RaceWorld& world = *race->world;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(world.session_entries[i].driver, 0) << "car " << i << " is a player's";
            EXPECT_EQ(world.field->control(i), 0) << "the field only shadows car " << i;
        }
    }
    ASSERT_TRUE(damaged->world->program && damaged->world->program->full_game);
    // Tyre damage: level 1's wear rules; without it none (all zero bytes).
    const auto& worn = damaged->world->session->rules_tables.wear.block;
    const auto& unworn = plain->world->session->rules_tables.wear.block;
    EXPECT_EQ(worn.event_on, 1);
    EXPECT_NE(worn.wear_3.bits, 0u);
    EXPECT_EQ(unworn.event_on, 0);
    EXPECT_EQ(unworn.wear_3.bits, 0u);
    // Boost 2: rule bytes 137 to 140 cleared, 141 and 142 ten, 143 twenty.
    const auto& pace = damaged->world->field->pace.balance_bytes;
    EXPECT_EQ((std::array<std::uint8_t, 7>{pace[1], pace[2], pace[3], pace[4], pace[5], pace[6], pace[7]}),
              (std::array<std::uint8_t, 7>{0, 0, 0, 0, 10, 10, 20}));
    EXPECT_EQ(plain->world->field->pace.balance_bytes, wild->world->field->pace.balance_bytes);
    EXPECT_EQ(plain->world->field->pace.balance_bytes[5], 0);
}

TEST(RaceWorldDrive, ThePitStopsHooksRecordCarZerosPitEventsUpTo256) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    ASSERT_NE(world.pit_stops, nullptr);
    const sim::ai::PitHooks& hooks = world.pit_stops->hooks();
    world.pit_log_on = true;
    const torv::ee::F half{0x3F000000u};
    using Event = std::tuple<int, int, std::uint32_t>;
    std::vector<Event> want;
    // Each set hook, for car 1 (never recorded) and then for car 0.
    const auto call = [&](auto&& hook, int flag, int kind, std::uint32_t payload, auto... args) {
        if (!hook) return;
        hook(std::size_t{1}, args...);
        hook(std::size_t{0}, args...);
        want.emplace_back(flag, kind, payload);
    };
    call(hooks.set_hold, 0, 1, 300, std::uint16_t{300});
    call(hooks.retune_tires, 0, 3, 2, std::uint8_t{2});
    call(hooks.new_tire, 0, 4, 1u << 3, 3);
    call(hooks.stop_in_box, 1, 6, half.bits, half);
    call(hooks.face, 1, 7, half.bits, half);
    call(hooks.set_fuel, 1, 8, half.bits, half);
    call(hooks.set_flags, 1, 9, 5, std::uint8_t{5});
    ASSERT_GE(want.size(), 5u) << "the session's hooks are set";
    std::vector<Event> got;
    for (const auto& e : world.pit_log) got.emplace_back(e.flag, e.kind, e.payload);
    EXPECT_EQ(got, want);
    world.pit_log.resize(256);
    hooks.set_hold(0, 10);
    EXPECT_EQ(world.pit_log.size(), 256u);
    world.pit_log.clear();
    world.pit_log_on = false;
    hooks.set_hold(0, 10);
    EXPECT_TRUE(world.pit_log.empty());
}

TEST(RaceWorldDrive, ASessionThatCannotBeBuiltLeavesOnlyTheRail) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    test::LogCapture log;
    WorldSetup setup = field_setup(2);
    setup.entries[1].has_equipment = true; // no parts at all
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    EXPECT_EQ(log.count("Drive: the simulation could not be set up (session: a car without a chassis or an engine); "
                        "the cars follow the road's line"),
              1u);
    EXPECT_TRUE(log.starting("Drive: no computer drivers").empty());
    EXPECT_EQ(world.session, nullptr);
    EXPECT_EQ(world.field, nullptr);
    EXPECT_EQ(world.pit_stops, nullptr);
    ASSERT_NE(world.rail_simulation, nullptr);
    EXPECT_EQ(world.simulation, world.rail_simulation.get());
    EXPECT_EQ(world.simulation->cars().size(), 2u);
    // The course file gives no lap length; the rail line takes the measured one and drives.
    EXPECT_TRUE(world.rail_simulation->line().usable());
    log.clear();
    world.restart();
    EXPECT_TRUE(log.starting("Drive:").empty());
    EXPECT_EQ(world.simulation, world.rail_simulation.get());
}

TEST(RaceWorldDrive, BVexArmsCarZeroAndOnlyItsRecordIsShown) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(2);
    setup.bvex = true;
    setup.bvex_record[3] = 0x5A;
    setup.bvex_record_given = true;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.field, nullptr);
    EXPECT_EQ(world.session_entries[0].driver, 1);
    EXPECT_EQ(world.field->control(0), 1);
    EXPECT_TRUE(world.bvex_armed);
    const auto record = world.bvex_record(0);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ((*record)[3], 0x5A);
    EXPECT_FALSE(world.bvex_record(1).has_value());
    // Switching the mode off hands car 0 back to the player; the record stays armed.
    world.set_driving_mode(false);
    EXPECT_EQ(world.field->control(0), 0);
    EXPECT_TRUE(world.bvex_record(0).has_value());
}

TEST(RaceWorldDrive, TheBVexTablesSkillReachesCarZerosDriver) {
    // The B-Vex table: present, no class weights (so every mean is 0 and the progress is the
    // 300 of a course without a digit), three ramps of base and slope.
    const std::uint32_t table = 0x623E40;
    const std::map<std::uint32_t, std::uint8_t> bvex{{table + 8, 1},     {table + 10, 50}, {table + 11, 100},
                                                     {table + 12, 20},    {table + 13, 0},  {table + 14, 100},
                                                     {table + 15, 0xCE}}; // -50
    DiscApp disc(stock_cars_with_drivers(), true, true, bvex);
    WorldSetup setup = field_setup(2);
    setup.bvex = true;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.field, nullptr);
    ASSERT_TRUE(world.bvex_armed);
    // base / 100 + slope / 100 x 0.3
    const std::array<float, 3> want{0.5f + 1.0f * 0.3f, 0.2f, 1.0f - 0.5f * 0.3f};
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NEAR(torv::ee::to_host(world.field->drivers[0]->skill[k]), want[k], 1e-6f) << k;
    // The other car keeps the default figures.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(world.field->drivers[1]->skill[k].bits, 0x3F800000u) << k;
}

TEST(RaceWorldDrive, WithoutAGivenRecordBVexTakesTheClasssRecordFromTheExperienceBlock) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(2);
    setup.bvex = true;
    for (std::size_t i = 0; i < setup.bvex_values.size(); ++i) setup.bvex_values[i] = static_cast<std::uint16_t>(i + 1);
    setup.bvex_extra = {11, 12, 13, 14, 15, 16, 17, 18};
    setup.bvex_extra_given = true;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.field, nullptr);
    const auto record = world.bvex_record(0);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, menu::bvex::race_record(setup.bvex_values, world.field->drivers[0]->bvex_level,
                                               setup.bvex_extra.data()));
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ((*record)[49 + 2 * k], 11 + k) << k;
    // Without the course's knowledge bytes they are not the given ones.
    setup.bvex_extra_given = false;
    RaceWorld plain(kelv::world_sources(disc.app), setup, fake_tables());
    EXPECT_EQ(*plain.bvex_record(0), menu::bvex::race_record(setup.bvex_values, plain.field->drivers[0]->bvex_level));
}

// Each car's class figure is the hold figure its conversion made; the class that arming hands
// car 0's B-Vex driver, the class query and the A-Vex points read it. The fixture's stock car
// holds above 1 (its figure is capped at 1); at 5 and 2 per cent of its power the figures are
// below the cap, apart by the power's share: the figure grows with the eighth root of power
// squared times the square root of torque.
TEST(RaceWorldDrive, TheClassFigureIsTheHoldFigureForEveryReader) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(2);
    setup.bvex = true;
    RaceWorld even(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(even.field, nullptr);
    ASSERT_TRUE(even.bvex_armed);
    const auto figure = [](const RaceWorld& w, std::size_t car) {
        return torv::ee::to_host(w.session->extras[car].drive.xfe0);
    };
    EXPECT_EQ(figure(even, 0), 1.0f);
    EXPECT_EQ(figure(even, 1), 1.0f);
    EXPECT_EQ(even.bvex_class(0), 7);
    EXPECT_EQ(even.bvex_class(1), 7);
    EXPECT_EQ(even.field->drivers[0]->bvex_level, 7);
    // Two equal figures: G is the margin 0.03, H = 6, J = 60.
    EXPECT_EQ(even.avex_points(false), 60u);

    for (std::size_t i = 0; i < 2; ++i) {
        setup.entries[i].equipment = even.session->equipments[i];
        setup.entries[i].equipment.set_u8(sim::place::power_level, i == 0 ? 5 : 2);
        setup.entries[i].has_equipment = true;
    }
    RaceWorld apart(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(apart.field, nullptr);
    const float strong = figure(apart, 0), weak = figure(apart, 1);
    EXPECT_GT(weak, 0.35f);
    EXPECT_LT(strong, 0.9f);
    EXPECT_NEAR(strong / weak, std::pow(2.5f, 2.5f / 8.0f), 1e-3f);
    // t = (figure - 0.35) / 0.55, class = trunc(8 t).
    const auto class_of = [](float v) { return static_cast<int>((v - 0.35f) / 0.55f * 8.0f); };
    EXPECT_EQ(apart.bvex_class(0), class_of(strong));
    EXPECT_EQ(apart.bvex_class(1), class_of(weak));
    EXPECT_GT(apart.bvex_class(0), apart.bvex_class(1));
    EXPECT_EQ(apart.field->drivers[0]->bvex_level, apart.bvex_class(0));
    // Car 0 far above its rival: G below -0.09, H held at 0.1, one point.
    EXPECT_EQ(apart.avex_points(false), 1u);
}

TEST(RaceWorldDrive, PitOffersAndRefuellingAreReportedOncePerRaise) {
    using sim::ai::PitCar;
    DiscApp disc(stock_cars_with_drivers(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    ASSERT_NE(world.pit_stops, nullptr);
    PitCar& car = world.pit_stops->cars[1];
    car.service = PitCar::kChoosing | PitCar::kOfferFuel;
    EXPECT_EQ(world.pit_offer(1), 0x1000100u);
    EXPECT_EQ(world.pit_offer(1), 0u) << "the same offer again";
    car.service = 0;
    EXPECT_EQ(world.pit_offer(1), 0u);
    car.service = PitCar::kChoosing | PitCar::kOfferTires;
    world.field->set_control(1, 1);
    EXPECT_EQ(world.pit_offer(1), 0x1010001u) << "raised again, to the B-Vex driver";
    EXPECT_EQ(world.pit_offer(2), 0u);
    car.service = PitCar::kRefuelStarted | PitCar::kRefuel;
    EXPECT_TRUE(world.refuel_begun(1));
    EXPECT_FALSE(world.refuel_begun(1));
    EXPECT_EQ(car.service, PitCar::kRefuel);
    for (const auto& [hold, on] : std::vector<std::pair<int, bool>>{{89, false}, {90, true}, {645, true}, {646, false}}) {
        car.hold = static_cast<std::uint16_t>(hold);
        EXPECT_EQ(world.refuelling(1), on) << hold;
    }
    // The wait flips between -1 and 0.
    car.wait = 0;
    world.pit_wait(1);
    EXPECT_EQ(car.wait, -1);
    world.pit_wait(1);
    EXPECT_EQ(car.wait, -1);
    car.wait = 3;
    world.pit_wait(1);
    EXPECT_EQ(car.wait, 0);
}

TEST(RaceWorldDrive, ThePitStageFollowsTheDriversKindAndTheStopsHold) {
    using sim::ai::PitCar;
    DiscApp disc(stock_cars_with_drivers(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    ASSERT_NE(world.pit_stops, nullptr);
    struct Case {
        const char* name;
        int kind;
        bool in_zone;
        int hold;
        std::uint16_t service;
        int stage;
    } cases[] = {
        {"on the road", 0, true, 0, 0, 0},
        {"entering outside the zone", 2, false, 0, 0, 0},
        {"entering", 2, true, 0, 0, 1},
        {"leaving", 4, true, 0, 0, 5},
        {"stopping, hold 721", 3, true, 721, 0, 1},
        {"stopping, hold 0 with service", 3, true, 0, PitCar::kOfferFuel, 1},
        {"stopping, hold 0 done", 3, true, 0, 0, 5},
        {"stopping, hold 1", 3, true, 1, 0, 4},
        {"stopping, hold 59", 3, true, 59, 0, 4},
        {"stopping, hold 60", 3, true, 60, 0, 3},
        {"stopping, hold 644", 3, true, 644, 0, 3},
        {"stopping, hold 645", 3, true, 645, 0, 2},
        {"stopping, hold 720", 3, true, 720, 0, 2},
        {"stopping, hold 722", 3, true, 722, 0, 2},
        {"another kind", 5, true, 100, 0, 0},
    };
    for (const auto& c : cases) {
        world.field->drivers[1]->kind = c.kind;
        PitCar& car = world.pit_stops->cars[1];
        car.flags = c.in_zone ? PitCar::kInPitZone : 0;
        car.hold = static_cast<std::uint16_t>(c.hold);
        car.service = c.service;
        EXPECT_EQ(world.pit_stage(1), c.stage) << c.name;
    }
    EXPECT_EQ(world.pit_stage(2), 0);
}

TEST(RaceWorldDrive, PitTyreKindsAreTheFittedKindsClass) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(1), fake_tables());
    ASSERT_NE(world.program, nullptr);
    struct Case {
        int kind;
        std::vector<int> kinds;
    } cases[] = {{11, {11}}, {7, {6, 7, 8, 9, 10}}, {0, {0, 1, 2, 3, 4, 5}}, {5, {0, 1, 2, 3, 4, 5}},
                 {12, {12}}, {13, {}}, {-1, {}}};
    for (const auto& c : cases) {
        world.fitted_tires = [&c](int) { return std::pair<int, int>{99, c.kind}; };
        EXPECT_EQ(world.pit_tire_kinds(0, 1), c.kinds) << c.kind;
        EXPECT_EQ(world.fitted_tire(0, 0), 99);
    }
    world.program.reset();
    EXPECT_TRUE(world.pit_tire_kinds(0, 1).empty());
}

TEST(RaceWorldDrive, PitCommandsFollowThePitRules) {
    using sim::ai::PitCar;
    DiscApp disc(stock_cars_with_drivers(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    ASSERT_NE(world.pit_stops, nullptr);
    ASSERT_FALSE(world.pit_stops->japan());
    PitCar& car = world.pit_stops->cars[1];
    // Before the first crossing nothing changes.
    world.pit_stops->previous_crossings[1] = 0;
    world.pit_command(1);
    EXPECT_EQ(car.flags & PitCar::kPitRequested, 0);
    world.pit_stops->previous_crossings[1] = 1;
    world.pit_stops->lap_states[1] = 1;
    world.pit_command(1);
    EXPECT_EQ(car.flags & PitCar::kPitRequested, 0) << "not in lap state 0";
    world.pit_stops->lap_states[1] = 0;
    car.declined = 1;
    world.pit_command(1);
    EXPECT_NE(car.flags & PitCar::kPitRequested, 0);
    EXPECT_EQ(car.declined, 0);
    car.flags |= PitCar::kPitNeeded;
    world.pit_command(1);
    EXPECT_EQ(car.flags & PitCar::kPitRequested, 0);
    EXPECT_EQ(car.declined, 1) << "a needed stop switched off is declined";
}

TEST(RaceWorldDrive, ACarResumesFromARecordedMomentUnlessItsIndicesAreOutOfRange) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(2);
    setup.entries[0].start_speed = 20;
    // A moment from a race that has run a while.
    RaceWorld source(kelv::world_sources(disc.app), setup, fake_tables());
    const std::vector<race::CarInput> inputs(2);
    for (int k = 0; k < 30; ++k) source.step(inputs, false, false, 0);
    sim::Record moment;
    moment.car = source.session->sim_cars[0];
    moment.extra = source.session->extras[0];
    moment.layout = source.session->wheel_layouts[0];
    std::vector<std::uint8_t> image(sim::kSnapshotSize);
    sim::store_car_record(moment, image);
    replay::RecorderState state;
    state.car = image;

    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_FLOAT_EQ(world.rolling_speeds[0], 72);
    EXPECT_TRUE(world.resume(state));
    EXPECT_FLOAT_EQ(world.rolling_speeds[0], 0);
    EXPECT_FLOAT_EQ(world.rolling_speeds[1], 0);
    std::vector<std::uint8_t> back(sim::kSnapshotSize);
    sim::Record now;
    now.car = world.session->sim_cars[0];
    now.extra = world.session->extras[0];
    sim::store_car_record(now, back);
    EXPECT_EQ(back, image);

    // A gear past the record's tables: refused, nothing changes.
    sim::Record bad = moment;
    bad.car.gear = 40;
    std::vector<std::uint8_t> bad_image(sim::kSnapshotSize);
    sim::store_car_record(bad, bad_image);
    sim::Record check = moment;
    sim::load_car_record(check, bad_image);
    ASSERT_EQ(check.car.gear, 40) << "the gear is part of the recorded moment";
    RaceWorld other(kelv::world_sources(disc.app), setup, fake_tables());
    const auto before = other.session->sim_cars[0];
    state.car = bad_image;
    EXPECT_FALSE(other.resume(state));
    EXPECT_EQ(std::memcmp(&other.session->sim_cars[0], &before, sizeof(before)), 0);
    EXPECT_FLOAT_EQ(other.rolling_speeds[0], 72);
    // Without a session there is nothing to resume.
    DiscApp rail(one_car());
    RaceWorld on_rails(kelv::world_sources(rail.app), test::world_setup(1));
    EXPECT_FALSE(on_rails.resume(state));
}

TEST(RaceWorldDrive, CarRecordQueriesReadTheSessionsCars) {
    // Old oil costs from 1,000,000 (the byte at 0x620DB0) up to its cap of 4,000,000 (0x620DAF).
    DiscApp disc(stock_cars_with_drivers(), true, true, {{0x620DAF, 40}, {0x620DB0, 10}});
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    ASSERT_NE(world.session, nullptr);
    auto& car = world.session->sim_cars[1];
    const auto f = [](float v) { return torv::ee::from_host(v); };
    struct Case {
        const char* name;
        float max_speed, speed_abs;
        std::uint32_t bits;
    } cases[] = {
        {"max speed larger", 50, 40, std::bit_cast<std::uint32_t>(50.0f)},
        {"speed larger", 40, 50, std::bit_cast<std::uint32_t>(50.0f)},
        {"negative speed larger in magnitude", 40, -60, std::bit_cast<std::uint32_t>(-60.0f)},
        {"equal magnitudes keep the max speed", -30, 30, std::bit_cast<std::uint32_t>(-30.0f)},
        {"a denormal counts as 0", 0, 1e-40f, 0},
    };
    for (const auto& c : cases) {
        car.max_speed = f(c.max_speed);
        car.speed_abs = f(c.speed_abs);
        if (std::string(c.name) == "a denormal counts as 0") car.speed_abs = torv::ee::F{0x00000100u};
        EXPECT_EQ(world.car_max_speed(1), c.bits) << c.name;
    }
    car.ascc_status = 3;
    car.tcs_status = 7;
    std::uint8_t a = 9, b = 9;
    world.aid_status(1, a, b);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 7);
    world.aid_status(2, a, b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    car.p.e.rev_limit = 8500;
    car.p.d.up_rpm = 7900;
    float limit = 1, up = 1;
    world.rev_marks(1, limit, up);
    EXPECT_FLOAT_EQ(limit, 8500);
    EXPECT_FLOAT_EQ(up, 7900);
    world.rev_marks(5, limit, up);
    EXPECT_FLOAT_EQ(limit, 0);
    EXPECT_FLOAT_EQ(up, 0);
    // The handbrake sign; the oil sign against the program's oil limit.
    car.handbrake = f(0.25f);
    EXPECT_EQ(world.signs(1)[1], 0);
    car.handbrake = f(0.3f);
    EXPECT_EQ(world.signs(1)[1], 2);
    ASSERT_TRUE(world.condition_limit_loaded);
    // The sign lights at the cap the race rules hold the oil to (the first oil byte).
    EXPECT_EQ(world.condition_limit, 4'000'000.0f);
    EXPECT_EQ(world.condition_limit, torv::ee::to_host(sim::condition_table(*world.program).oil_wear_start));
    car.oil = f(world.condition_limit);
    EXPECT_EQ(world.signs(1)[2], 2);
    car.oil = f(world.condition_limit - 1);
    EXPECT_EQ(world.signs(1)[2], 0);
    EXPECT_EQ(world.signs(7), (std::array<int, 3>{}));
    // No gadgets on this course: no contacts or impulses.
    EXPECT_EQ(world.gadget_contacts(0), 0u);
    EXPECT_FLOAT_EQ(world.gadget_impulse(0), 0);
}

TEST(RaceWorldDrive, TheEventRowsGripClassReadsZeroAsTwentyUnlessRaw) {
    struct Case {
        const char* name;
        std::size_t length;
        bool raw;
        std::array<std::int8_t, 4> grip;
    } cases[] = {
        {"a short row", 86, false, {20, 20, 20, 20}},
        {"a short row, raw", 86, true, {0, 0, 0, 0}},
        {"the row's bytes", 87, false, {20, -5, 30, 20}},
        {"the row's bytes, raw", 146, true, {0, -5, 30, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> row(c.length, 0);
        if (c.length >= 87) {
            row[84] = 0xFB;
            row[85] = 30;
        }
        EXPECT_EQ(event_grip_class(row, c.raw), c.grip) << c.name;
    }
}

TEST(RaceWorldDrive, TheSessionTakesTheRacesPitRuleAtEveryBuild) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(1);
    setup.pit_rule = {0, 3};
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.session, nullptr);
    EXPECT_EQ(world.session->rule_state.pit_rule.on, 0);
    EXPECT_EQ(world.session->rule_state.pit_rule.mode, 3u);
    world.setup.pit_rule = {1, 4};
    world.restart();
    ASSERT_NE(world.session, nullptr);
    EXPECT_EQ(world.session->rule_state.pit_rule.on, 1);
    EXPECT_EQ(world.session->rule_state.pit_rule.mode, 4u);
}

TEST(RaceWorldDrive, TheSessionTakesTheRaceRulesAndGripClass) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(1);
    setup.event.assign(146, 0);
    setup.event[117] = 96;
    setup.event[139] = 162;
    setup.event[84] = 15;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.session, nullptr);
    EXPECT_EQ(world.session->race_rule_bytes[0], 96);
    EXPECT_EQ(world.session->race_rule_bytes[1], 162);
    EXPECT_EQ(world.session->rules_tables.class_grip, (std::array<std::int8_t, 4>{20, 15, 20, 20}));
    world.setup.raw_grip_class = true;
    world.restart();
    EXPECT_EQ(world.session->rules_tables.class_grip, (std::array<std::int8_t, 4>{0, 15, 0, 0}));
}

TEST(RaceWorldDrive, AVexPointsNeedASession) {
    DiscApp rail(one_car());
    RaceWorld on_rails(kelv::world_sources(rail.app), test::world_setup(1));
    EXPECT_EQ(on_rails.avex_points(true), 0u);
    EXPECT_EQ(on_rails.bvex_class(0), 0);
    DiscApp disc(stock_cars_with_drivers(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    EXPECT_EQ(world.avex_points(true), 250u);
    EXPECT_EQ(world.bvex_class(9), 0);
}

TEST(RaceWorldDrive, RailCarsRollByTheirPlannedSpeedsUntilReleased) {
    DiscApp disc(one_car());
    WorldSetup setup = test::world_setup(3);
    setup.entries[0].start_speed = 20;
    setup.entries[2].start_speed = 10;
    RaceWorld world(kelv::world_sources(disc.app), setup);
    ASSERT_EQ(world.session, nullptr);
    EXPECT_TRUE(world.rolling(0));
    EXPECT_FALSE(world.rolling(1));
    EXPECT_TRUE(world.rolling(2));
    EXPECT_FALSE(world.rolling(3));
    EXPECT_TRUE(world.release_start(2));
    EXPECT_FALSE(world.rolling(2));
    EXPECT_TRUE(world.rolling(0));
    EXPECT_TRUE(world.release_start(7)); // beyond the cars: harmless
    // Without a session or field: no finish, no fuel, no back crossings, no prediction.
    EXPECT_FALSE(world.finish_car(0, 3, true));
    EXPECT_TRUE(world.finished_cars.empty());
    EXPECT_EQ(world.fuel(0), 0.0f);
    EXPECT_EQ(world.tank(0), 0.0f);
    world.set_back_crossings(0, 4);
    EXPECT_FALSE(world.prediction_tire_change());
}

// A session car on a rolling start is held by the session's start hold, which its car state
// shows: the world reports it rolling until its start is released.
TEST(RaceWorldDrive, ASessionCarOnARollingStartRollsUntilReleased) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(2);
    setup.entries[1].start_speed = 15;
    setup.entries[1].start_place = -60;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.session, nullptr);
    EXPECT_FALSE(world.rolling(0));
    EXPECT_TRUE(world.rolling(1));
    EXPECT_TRUE(world.release_start(1));
    world.session->step_once({});
    EXPECT_FALSE(world.rolling(1));
}

TEST(RaceWorldDrive, AccessorsReadAndSetTheSessionsCars) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(2);
    setup.entries[1].start_speed = 15;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.session, nullptr);
    ASSERT_NE(world.field, nullptr);
    sim::Session& session = *world.session;
    // The back-crossing bytes grow zero-filled to the cars; an index beyond them does nothing.
    session.back_crossings.clear();
    world.set_back_crossings(1, 7);
    EXPECT_EQ(session.back_crossings, (std::vector<std::uint8_t>{0, 7}));
    world.set_back_crossings(5, 9);
    EXPECT_EQ(session.back_crossings.size(), 2u);
    // Rolling is the state's start-hold byte for the session's cars, the planned speed beyond.
    session.states[0].computer_driven = 1;
    session.states[1].computer_driven = 0;
    EXPECT_TRUE(world.rolling(0));
    EXPECT_FALSE(world.rolling(1));
    world.rolling_speeds.resize(4, 0.0f);
    world.rolling_speeds[3] = 50;
    EXPECT_TRUE(world.rolling(3));
    EXPECT_FALSE(world.rolling(2));
    EXPECT_FALSE(world.rolling(4));
    // Fuel and tank are the car's fuel state as host floats.
    session.extras[1].drive.fuel.fuel = torv::ee::from_host(12.5f);
    session.extras[1].drive.fuel.tank = torv::ee::from_host(60.0f);
    EXPECT_EQ(world.fuel(1), 12.5f);
    EXPECT_EQ(world.tank(1), 60.0f);
    EXPECT_EQ(world.fuel(2), 0.0f);
    EXPECT_EQ(world.tank(9), 0.0f);
    // No finish while the computer drives car 0; then the car is marked.
    world.computer_drives_player = true;
    EXPECT_FALSE(world.finish_car(1, 3, true));
    EXPECT_TRUE(world.finished_cars.empty());
    world.computer_drives_player = false;
    EXPECT_TRUE(world.finish_car(1, 3, true));
    ASSERT_EQ(world.finished_cars.size(), 2u);
    EXPECT_FALSE(world.finished_cars[0]);
    EXPECT_TRUE(world.finished_cars[1]);
    // With the program, the database and the disc the prediction is there and runs.
    const RaceWorld::TireChangePrediction predict = world.prediction_tire_change();
    ASSERT_TRUE(predict);
    net::RemoteCar car;
    car.attach(session.solo(1));
    ASSERT_NE(car.session(), nullptr);
    predict(*car.session(), car);
    EXPECT_TRUE(car.has_tire_change()) << "the car replays tyre changes on its private session";
}

TEST(RaceWorldDrive, EachWrappedPitHookCallsThroughThenRecordsCarZerosEvent) {
    DiscApp disc(one_car());
    RaceWorld world(kelv::world_sources(disc.app), test::world_setup(1));
    using F = torv::ee::F;
    const F half{0x3F000000u};
    int calls = 0;
    bool fail = false;
    const auto count = [&] {
        ++calls;
        if (fail) throw std::runtime_error("hook");
    };
    sim::ai::PitHooks hooks;
    hooks.set_hold = [&](std::size_t, std::uint16_t) { count(); };
    hooks.change_tires = [&](std::size_t, std::uint8_t, std::uint8_t, std::uint8_t) { count(); };
    hooks.retune_tires = [&](std::size_t, std::uint8_t) { count(); };
    hooks.new_tire = [&](std::size_t, int) { count(); };
    hooks.stop_in_box = [&](std::size_t, F) { count(); };
    hooks.face = [&](std::size_t, F) { count(); };
    hooks.set_fuel = [&](std::size_t, F) { count(); };
    hooks.set_flags = [&](std::size_t, std::uint8_t) { count(); };
    wrap_pit_hooks(world, hooks);
    struct Case {
        const char* name;
        std::function<void(std::size_t)> call;
        std::uint64_t bits; // flag | kind << 8 | value << 32
    };
    const std::vector<Case> cases = {
        {"hold", [&](std::size_t i) { hooks.set_hold(i, 300); }, 0x100 | std::uint64_t{300} << 32},
        {"tyre_change", [&](std::size_t i) { hooks.change_tires(i, 1, 2, 3); }, 0x200 | std::uint64_t{0x030201} << 32},
        {"tyre_choice", [&](std::size_t i) { hooks.retune_tires(i, 7); }, 0x300 | std::uint64_t{7} << 32},
        {"new_tyre_wheel_3", [&](std::size_t i) { hooks.new_tire(i, 3); }, 0x400 | std::uint64_t{8} << 32},
        {"stop_in_box", [&](std::size_t i) { hooks.stop_in_box(i, half); }, 0x601 | std::uint64_t{0x3F000000u} << 32},
        {"facing", [&](std::size_t i) { hooks.face(i, half); }, 0x701 | std::uint64_t{0x3F000000u} << 32},
        {"set_fuel", [&](std::size_t i) { hooks.set_fuel(i, half); }, 0x801 | std::uint64_t{0x3F000000u} << 32},
        {"pit_flags", [&](std::size_t i) { hooks.set_flags(i, 5); }, 0x901 | std::uint64_t{5} << 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.pit_log.clear();
        calls = 0;
        fail = false;
        world.pit_log_on = false;
        c.call(0); // the switch starts off: nothing is recorded
        world.pit_log_on = true;
        c.call(1); // another car: nothing
        c.call(0);
        EXPECT_EQ(calls, 3);
        ASSERT_EQ(world.pit_log.size(), 1u);
        EXPECT_EQ(pit_event_bits(world.pit_log[0]), c.bits);
        fail = true;
        EXPECT_THROW(c.call(0), std::runtime_error);
        EXPECT_EQ(world.pit_log.size(), 1u);
        // At most 256 events.
        fail = false;
        world.pit_log.resize(256);
        c.call(0);
        EXPECT_EQ(world.pit_log.size(), 256u);
    }
    // Empty hooks get no wrapper; the hooks the world does not record stay as they were.
    sim::ai::PitHooks empty;
    empty.hold = [](std::size_t) -> std::uint16_t { return 9; };
    wrap_pit_hooks(world, empty);
    EXPECT_FALSE(empty.set_hold);
    EXPECT_FALSE(empty.change_tires);
    EXPECT_FALSE(empty.retune_tires);
    EXPECT_FALSE(empty.new_tire);
    EXPECT_FALSE(empty.stop_in_box);
    EXPECT_FALSE(empty.face);
    EXPECT_FALSE(empty.set_fuel);
    EXPECT_FALSE(empty.set_flags);
    EXPECT_EQ(empty.hold(0), 9);
}

TEST(RaceWorldDrive, ARaceRunOverTheSessionAndFieldStepsWithTheFieldsInputs) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 2;
    setup.opponents = {"b"};
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.pit = true;
    Race race(disc.app, setup, disc.app.db()->cars(), fake_tables());
    ASSERT_NE(race.world->session, nullptr);
    ASSERT_NE(race.world->field, nullptr);
    ASSERT_NE(race.world->pit_stops, nullptr);
    // The run start gave every car its crossings, back crossings and rank.
    EXPECT_EQ(race.world->session->back_crossings.size(), 2u);
    EXPECT_EQ(race.flow.cars.size(), 2u);
    // The pit start waits while the player's pit request is not taken.
    const bool requested =
        (race.world->pit_stops->cars[0].flags & sim::ai::PitCar::kPitRequested) != 0;
    EXPECT_EQ(race.pit_start_pending, !requested);
    int driven = 0;
    std::size_t started = 0;
    for (int k = 0; k < 90; ++k) {
        race.step(input::RaceInput{}, false);
        if (race.flow.since_go >= 0) ++started;
        // With computer drivers the other cars' inputs stay empty: the field drives them.
        EXPECT_EQ(race.inputs[1].throttle, 0.0f) << k;
        EXPECT_EQ(race.inputs[1].pad_bytes, nullptr) << k;
        // What the session stepped car 1 with is the field's: a computer's input with its pedal.
        const race::CarInput& used = race.world->session->step_work.step_inputs.at(1);
        EXPECT_EQ(used.computer & 1, 1) << k;
        if (used.throttle > 0) ++driven;
    }
    EXPECT_GT(driven, 0) << "the field never gave car 1 any throttle";
    EXPECT_EQ(race.frames.size(), 90u);
    // The progress history counts the steps since the start, not those of the hold.
    EXPECT_GT(started, 0u);
    EXPECT_LT(started, 90u);
    EXPECT_EQ(race.progress_history.size(), started);
    // B-Vex: the field takes car 0 and the view goes to the TV cameras.
    race.begin_run(true, false);
    EXPECT_TRUE(race.world->computer_drives_player);
    EXPECT_EQ(race.view, -1);
    race.step(input::RaceInput{}, false);
    EXPECT_EQ(race.frames.size(), 1u);
}

// The race setup's autodrive: the computer drives the player's car, so the world builds car 0
// as a computer's car (control 1 in the session, not shadowed in the field); without it the
// player's car is shadowed.
TEST(RaceWorldDrive, AutodriveGivesThePlayersCarToTheComputer) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    for (const bool autodrive : {false, true}) {
        kelv::Setup setup;
        setup.course = "c1";
        setup.car = "a";
        setup.cars = 2;
        setup.opponents = {"b"};
        setup.start_type = race::StartType::kStandingTimed;
        setup.countdown = 1;
        setup.autodrive = autodrive;
        Race race(disc.app, setup, disc.app.db()->cars(), fake_tables());
        ASSERT_NE(race.world->session, nullptr);
        ASSERT_NE(race.world->field, nullptr);
        ASSERT_EQ(race.world->session_entries.size(), 2u);
        EXPECT_EQ(race.world->session_entries[0].driver, autodrive ? 1 : 0) << autodrive;
        EXPECT_EQ(race.world->session_entries[1].driver, 2) << autodrive;
        EXPECT_EQ(race.world->field->control(0), autodrive ? 2 : 0) << autodrive;
        EXPECT_EQ(race.world->computer_drives_player, autodrive);
        int driven = 0;
        for (int k = 0; k < 60; ++k) {
            race.step(input::RaceInput{}, autodrive);
            const race::CarInput& used = race.world->session->step_work.step_inputs.at(0);
            if (autodrive && used.throttle > 0) ++driven;
        }
        if (autodrive) {
            EXPECT_GT(driven, 0) << "the field never drove the player's car";
        }
    }
}

// The race as the race screen's scripted race runs it ("…,ai=1": the computer drives the
// player's car), headless over the driving ring: the field gives every car, car 0 among them,
// its throttle and steering, every car leaves the grid forward on the ring's road, and every
// car, car 0 under the computer among them, completes a lap.
// A race over driving_race_disc(spec), set up from `text` as the race screen's scripted race
// sets it up; no race when the disc did not open.
struct DrivingRace {
    test::DiscApp disc;
    kelv::Setup setup;
    std::string opened;
    std::unique_ptr<Race> race;
    DrivingRace(const RaceDiscSpec& spec, const char* text, const std::function<void(kelv::Setup&)>& adjust = {},
                const std::map<std::uint32_t, std::uint8_t>& program_changes = {}) {
        const test::SessionRaceDisc files = test::driving_race_disc(spec, program_changes);
        test::GameDiscSpec game = test::full_disc(files.files);
        game.program = files.program;
        opened = disc.open(game);
        if (!opened.empty()) return;
        apply_race_text(setup, text);
        if (adjust) adjust(setup);
        race = std::make_unique<Race>(disc.app, setup, disc.app.db()->cars(), fake_tables());
    }
};

TEST(RaceWorldDrive, WithAutodriveTheComputerDrivesThePlayersCarRoundALap) {
    RaceDiscSpec spec = stock_cars();
    DrivingRace driving(spec, "course=c1,car=a,cars=3,laps=2,ai=1,start=1,opponents=b/first");
    ASSERT_EQ(driving.opened, "");
    ASSERT_TRUE(driving.setup.autodrive);
    Race& race = *driving.race;
    ASSERT_NE(race.world->session, nullptr) << "the cars race the full simulation, not the rail";
    ASSERT_NE(race.world->field, nullptr);
    ASSERT_TRUE(race.world->computer_drives_player);
    test::FieldDiscSpec ring;
    ring.radius = test::driving_ring(spec).ring_radius;
    ring.gates = test::driving_ring(spec).checkpoints;
    const course::Runway runway = course::Runway::parse(test::field_ring(ring).bytes());
    const float lap = course::course_length(runway);
    test::RaceProgress progress(runway);
    std::vector<float> first, last;
    std::vector<int> driven(3, 0), steered(3, 0);
    int steps = 0;
    const auto lapped = [&] {
        return std::all_of(race.flow.cars.begin(), race.flow.cars.end(), [](const auto& c) { return c.laps >= 1; });
    };
    for (; steps < 60 * 120 && !lapped(); ++steps) {
        race.step(input::RaceInput{}, true);
        const auto cars = race.world->simulation->cars();
        progress.see(cars);
        for (std::size_t i = 0; i < race.flow.cars.size(); ++i) progress.laps(i, race.flow.cars[i].laps);
        std::vector<float> along(cars.size());
        // Distance along the lap from the start gate, the cars behind it counted below 0.
        for (std::size_t i = 0; i < cars.size(); ++i)
            along[i] = cars[i].distance > lap / 2 ? cars[i].distance - lap : cars[i].distance;
        if (steps == 0) first = along;
        if (steps == 600) last = along;
        for (std::size_t i = 0; i < 3; ++i) {
            const race::CarInput& used = race.world->session->step_work.step_inputs.at(i);
            if (used.throttle > 0) ++driven[i];
            if (used.steer != 0) ++steered[i];
        }
    }
    ASSERT_EQ(progress.field(), 3u);
    ASSERT_EQ(progress.failure(1), "") << "after " << steps << " steps";
    EXPECT_GE(progress.laps_of(0), 1) << "car 0 completed no lap in " << steps << " steps";
    ASSERT_EQ(last.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GT(driven[i], 0) << "the field gave car " << i << " no throttle";
        EXPECT_GT(steered[i], 0) << "the field never steered car " << i;
        EXPECT_GT(last[i], first[i] + 5.0f) << "car " << i << " did not drive along the lap in 10 s";
    }
    EXPECT_GE(race.world->simulation->cars()[0].gear, 1) << "car 0 ends in a forward gear";
}

// A scripted race with the manual gearbox chosen ("mt=1"): the session's car takes pedal style
// 1 and, at full throttle for 30 s, stays in its first gear until the pad's shift button asks
// for the next; with the automatic gearbox ("mt=0") the same run shifts up by itself.
TEST(RaceWorldDrive, AManualGearboxShiftsOnlyOnThePadsShiftButtons) {
    RaceDiscSpec spec = stock_cars();
    struct Run {
        int style = -1;
        int top_gear = 0;
        int gear_before_shift = 0;
        int gear_after_shift = 0;
    };
    const auto run = [&](const char* text) {
        DrivingRace driving(spec, text);
        Run r;
        EXPECT_EQ(driving.opened, "");
        if (!driving.race) return r;
        Race& race = *driving.race;
        EXPECT_NE(race.world->session, nullptr);
        if (!race.world->session) return r;
        input::RaceInput pad;
        pad.frame.accel = 1;
        for (int k = 0; k < 60 * 30; ++k) {
            race.step(pad, false);
            r.top_gear = std::max(r.top_gear, race.world->simulation->cars()[0].gear);
        }
        r.style = race.world->session->sim_cars[0].pedal_style;
        r.gear_before_shift = race.world->simulation->cars()[0].gear;
        // One press of the shift-up button, then the throttle again.
        pad.frame.shift = 1;
        for (int k = 0; k < 3; ++k) race.step(pad, false);
        pad.frame.shift = 0;
        for (int k = 0; k < 60; ++k) race.step(pad, false);
        r.gear_after_shift = race.world->simulation->cars()[0].gear;
        return r;
    };
    const Run manual = run("course=c1,car=a,cars=1,laps=3,start=1,mt=1");
    const Run automatic = run("course=c1,car=a,cars=1,laps=3,start=1,mt=0");
    EXPECT_EQ(manual.style, 1);
    EXPECT_EQ(automatic.style, 0);
    EXPECT_EQ(manual.top_gear, 1) << "the manual car kept its first gear without a shift";
    EXPECT_EQ(manual.gear_after_shift, manual.gear_before_shift + 1) << "one press, one gear up";
    EXPECT_GT(automatic.top_gear, 1) << "the automatic car shifted up by itself";
}

// An event row whose race rules give a penalty of `seconds` for a wall hit over `wall_limit`,
// no car-hit limit, and record cone hits when `cones` is set.
void put_hit_rules(kelv::Setup& setup, std::uint8_t seconds, std::uint8_t wall_limit, bool cones) {
    setup.event_row.assign(146, 0);
    if (cones) setup.event_row[117] = 1;
    setup.event_row[136] = seconds;
    setup.event_row[138] = wall_limit;
    setup.event_row[139] = 255;
}

// An event's race rules in a walled ring: the player's car, at full throttle and not steered,
// runs into the outer wall. With a wall-hit limit it passes and a penalty of 5 s, the session
// gives the car that penalty and the race's speed cap, 50 km/h, to keep to while it runs; a
// limit the hit does not reach, or no rules, give none. The event's cone rule records a cone
// hit; without it none is recorded.
TEST(RaceWorldDrive, AnEventsHitRulesPenaliseAWallHitOverTheLimit) {
    RaceDiscSpec spec = stock_cars();
    spec.ring_walls = true;
    struct Case {
        const char* name;
        bool rules;
        std::uint8_t wall_limit;
        int penalty;
    } cases[] = {{"a wall limit the hit passes", true, 1, 5},
                 {"a wall limit the hit does not reach", true, 254, 0},
                 {"no race rules", false, 1, 0}};
    for (const Case& c : cases) {
        DrivingRace driving(spec, "course=c1,car=a,cars=1,laps=3,start=1", [&c](kelv::Setup& setup) {
            if (c.rules) put_hit_rules(setup, 5, c.wall_limit, true);
        });
        ASSERT_EQ(driving.opened, "");
        Race& race = *driving.race;
        ASSERT_NE(race.world->session, nullptr);
        const sim::Session& session = *race.world->session;
        input::RaceInput pad;
        pad.frame.accel = 1;
        float wall = 0;
        int penalty = 0;
        int steps = 0;
        for (; steps < 60 * 40 && penalty == 0; ++steps) {
            race.step(pad, false);
            float figure = 0;
            std::memcpy(&figure, session.cars()[0].road_extra.data(), sizeof figure);
            wall = std::max(wall, figure);
            penalty = session.penalty_seconds(0);
        }
        EXPECT_GT(wall, 0.0f) << c.name << ": the car hit no wall in " << steps << " steps";
        EXPECT_EQ(penalty, c.penalty) << c.name;
        EXPECT_EQ(session.rule_state.aid_race.penalty_limit, c.rules ? 50 : 0) << c.name;
        sim::rules::PhaseExtra phase{};
        sim::rules::hit_record(phase, session.rule_state.hit_rules, sim::rules::kConeHit, 0, torv::ee::from_host(1.0f));
        EXPECT_EQ(phase.hit_kind, c.rules ? sim::rules::kConeHit : 0) << c.name;
        EXPECT_EQ(phase.hit_strength.bits, c.rules ? torv::ee::F{0x3E4CCCCCu}.bits : 0u) << c.name;
    }
}

// The pad steering that keeps the player's car on the ring's middle (radius `radius`): a lock
// that grows with the speed, turned in by the distance outside the middle and its rate.
std::int16_t ring_steer(const race::CarState& car, float radius, float& last_r) {
    const float r = std::hypot(car.position[0], car.position[2]);
    const float rate = (r - last_r) * 60;
    last_r = r;
    const float want = 150 + 1.5f * car.speed * car.speed + 300 * (r - radius) + 1500 * rate;
    return static_cast<std::int16_t>(std::clamp(want, -4096.0f, 4096.0f));
}

// An event's race rules in the walled ring, a car of ten times the torque: the player's car at
// full throttle runs unsteered into the outer wall, then steers on round the ring. With a
// wall-hit limit the hit passes and a penalty of 15 s, the car keeps to the race's speed cap
// (50 km/h) for those 15 s, pressed against it, and passes it once the penalty is served;
// without rules the same drive passes the cap well within the 15 s after the hit.
TEST(RaceWorldDrive, APenalisedCarKeepsToTheSpeedCapForThePenaltysSecondsThenDrivesOn) {
    RaceDiscSpec spec = stock_cars();
    spec.ring_walls = true;
    spec.torque_times = 10;
    spec.pad_steering = true;
    const float radius = test::driving_ring(spec).ring_radius;
    const float cap = 50 / 3.6f;
    for (const bool rules : {true, false}) {
        SCOPED_TRACE(rules ? "a penalty of 15 s" : "no race rules");
        DrivingRace driving(spec, "course=c1,car=a,cars=1,laps=3,start=1", [rules](kelv::Setup& setup) {
            if (rules) put_hit_rules(setup, 15, 1, false);
        });
        ASSERT_EQ(driving.opened, "");
        Race& race = *driving.race;
        ASSERT_NE(race.world->session, nullptr);
        const sim::Session& session = *race.world->session;
        input::RaceInput pad;
        pad.frame.accel = 1;
        float last_r = radius;
        int hit_at = -1, given_at = -1, served_at = -1, given = 0;
        float before_hit = 0, held_top = 0, free_top = 0;
        float settled_low = 1e9f, settled_high = 0; // over the penalty's last 5 s
        for (int k = 0; k < 60 * 40; ++k) {
            const race::CarState& car = session.cars()[0];
            float figure = 0;
            std::memcpy(&figure, car.road_extra.data(), sizeof figure);
            if (hit_at < 0 && figure > 0) hit_at = k;
            if (hit_at < 0) before_hit = std::max(before_hit, car.speed);
            if (hit_at >= 0) {
                pad.frame.analog = 1;
                pad.frame.steer = ring_steer(car, radius, last_r);
            } else {
                last_r = std::hypot(car.position[0], car.position[2]);
            }
            race.step(pad, false);
            const int seconds = session.penalty_seconds(0);
            const float speed = session.cars()[0].speed;
            if (given_at < 0 && seconds > 0) {
                given_at = k;
                given = seconds;
            }
            if (given_at >= 0 && served_at < 0 && seconds == 0) served_at = k;
            if (given_at >= 0 && served_at < 0) {
                held_top = std::max(held_top, speed);
                if (k >= given_at + 10 * 60) {
                    settled_low = std::min(settled_low, speed);
                    settled_high = std::max(settled_high, speed);
                }
            }
            if (served_at >= 0) free_top = std::max(free_top, speed);
            if (!rules && hit_at >= 0 && k <= hit_at + 15 * 60) free_top = std::max(free_top, speed);
            if (served_at >= 0 && k >= served_at + 4 * 60) break;
            if (!rules && hit_at >= 0 && k >= hit_at + 15 * 60) break;
        }
        ASSERT_GE(hit_at, 0) << "the car hit no wall";
        EXPECT_LT(before_hit, cap) << "the car meets the wall below the cap";
        if (rules) {
            ASSERT_GE(given_at, 0) << "no penalty was given";
            EXPECT_LE(given_at - hit_at, 2) << "the penalty follows the hit";
            EXPECT_EQ(given, 15);
            ASSERT_GE(served_at, 0) << "the penalty was never served";
            EXPECT_NEAR(served_at - given_at, 15 * 60, 1) << "held for the penalty's seconds";
            // The throttle is cut as the car meets the cap: it may run over by a little first.
            EXPECT_LE(held_top, cap + 0.6f) << "the penalised car keeps to the cap";
            EXPECT_GE(settled_low, cap - 0.3f) << "pressed against the cap";
            EXPECT_LE(settled_high, cap + 0.05f) << "at or under the cap";
            EXPECT_GT(free_top, cap + 1.0f) << "served, it passes the cap";
        } else {
            EXPECT_EQ(given_at, -1) << "no rules give no penalty";
            EXPECT_GT(free_top, cap + 3.0f) << "unpenalised, the car passes the cap";
        }
    }
}

struct DemonstrationVerdict {
    std::int32_t verdict = 0;
    int step = -1;
};

// The headless demonstration's judge over a live licence race's recorded states of car 0: its
// surface test of the program, the session car's mass and a fresh judge of the race's rules.
DemonstrationVerdict demonstration_verdict(const DrivingRace& driving, const sim::Session& session,
                                           const std::vector<race::CarState>& judged) {
    const sim::Program program = sim::Program::load(*driving.disc.app.disc(), test::fake_spec());
    const race::OffSurface off = race::licence_surface_check(program);
    const float mass = torv::ee::to_host(session.sim_cars[0].p.mass);
    EXPECT_GT(mass, 0.0f);
    race::LicenseJudge judge(driving.setup.license_rules);
    DemonstrationVerdict out;
    for (std::size_t k = 0; k < judged.size() && out.verdict == 0; ++k) {
        out.verdict = judge.step(race::license_step(judged[k], off, driving.setup.course_surface, mass, 0));
        if (out.verdict != 0) out.step = static_cast<int>(k);
    }
    return out;
}

// A live licence race's verdict as the test expects it, and the same verdict from the headless
// demonstration's judge over the judged states: failed only for a verdict, one failure line of
// that kind in the log (none without), and the judge failing it in the step the race did.
void expect_verdict_as_the_demonstration(const DrivingRace& driving, const sim::Session& session,
                                         test::LogCapture& log, const std::vector<race::CarState>& judged,
                                         std::int32_t verdict, int failed_at) {
    EXPECT_EQ(driving.race->license.test_failed(), verdict != 0);
    const std::string line = "Drive: the test failed (kind " + std::to_string(verdict) + ": ";
    EXPECT_EQ(log.count_containing(line), verdict != 0 ? 1u : 0u);

    // The demonstration's judgement of the same steps.
    const DemonstrationVerdict demo = demonstration_verdict(driving, session, judged);
    EXPECT_EQ(demo.verdict, verdict);
    EXPECT_EQ(failed_at, demo.step);
}

// A licence test on the walled driving ring, the player's car at full throttle and not steered
// until it meets the outer wall: a wall limit of 1 (a hit of 1 m/s a unit of mass) fails it as
// a hit, no limit lets it run on; with the ring's road surface one of the program's off-course
// surfaces the standing car fails as off the course. The headless demonstration's judge,
// given the same steps' states, its surface test and the car's mass, reaches the same verdict
// in the same step.
TEST(RaceWorldDrive, ALicenceTestFailsOnTheCarsOwnWallHitAndSurfaceAsTheDemonstrationJudges) {
    RaceDiscSpec spec = stock_cars();
    spec.ring_walls = true;
    struct Case {
        const char* name;
        std::int32_t wall_limit;
        bool off_road_surface;
        float throttle;
        std::int32_t verdict;
    } cases[] = {{"a wall hit over a limit of 1", 1, false, 1, race::hit},
                 {"a wall hit without a limit", 255, false, 1, 0},
                 {"wheels on an off-course surface", 255, true, 0, race::off_course}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::uint32_t, std::uint8_t> words;
        // The ring's road is surface 0.
        if (c.off_road_surface) words[race::kLicenceSurfaceWords + 2] = 1;
        DrivingRace driving(
            spec, "course=c1,car=a,cars=1,laps=3,start=1",
            [&c](kelv::Setup& setup) {
                setup.sequence = "license";
                setup.license_rules.wall_limit = c.wall_limit;
                setup.license_rules.car_limit = 255;
            },
            words);
        ASSERT_EQ(driving.opened, "");
        Race& race = *driving.race;
        ASSERT_NE(race.world->session, nullptr);
        const sim::Session& session = *race.world->session;
        test::LogCapture log;
        input::RaceInput pad;
        pad.frame.accel = c.throttle;
        std::vector<race::CarState> judged;
        int failed_at = -1;
        float wall = 0;
        for (int k = 0; k < 60 * 30 && !race.flow.cars[0].finished; ++k) {
            race.step(pad, false);
            if (race.flow.hold_left > 0) continue;
            judged.push_back(session.cars()[0]);
            float figure = 0;
            std::memcpy(&figure, judged.back().road_extra.data(), sizeof figure);
            wall = std::max(wall, figure);
            if (race.license.test_failed()) failed_at = static_cast<int>(judged.size()) - 1;
        }
        ASSERT_FALSE(judged.empty()) << "the race went live";
        if (c.throttle > 0) {
            EXPECT_GT(wall, 0.0f) << "the car hit no wall";
        }
        expect_verdict_as_the_demonstration(driving, session, log, judged, c.verdict, failed_at);
    }
}

// A licence test on the driving ring with a computer car in the field, every car's body 1.8 m
// wide and of ten times the torque: the player's car turns round on the grid and drives the
// ring the wrong way, 2 m outside its middle on the computer's line, into the computer car
// coming round. The head-on hit's figure on the player's own car passes 1.5, so a car limit of
// 150 fails the test as a hit in that step (the sound contact, capped at 1, never reaches that
// limit), and no limit lets it run on. The headless demonstration's judge, given the same
// steps' states, reaches the same verdict in the same step.
TEST(RaceWorldDrive, ALicenceTestFailsOnACarHitOverItsCarLimitAsTheDemonstrationJudges) {
    RaceDiscSpec spec = stock_cars();
    spec.body_width_mm = 1800;
    spec.torque_times = 10;
    spec.pad_steering = true;
    const float radius = test::driving_ring(spec).ring_radius;
    struct Case {
        const char* name;
        std::int32_t car_limit;
        std::int32_t verdict;
    } cases[] = {{"a car hit over a limit of 150", 150, race::hit}, {"a car hit without a limit", 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrivingRace driving(spec, "course=c1,car=a,cars=2,laps=3,start=1,opponents=b", [&c](kelv::Setup& setup) {
            setup.sequence = "license";
            setup.license_rules.wall_limit = 255;
            setup.license_rules.car_limit = c.car_limit;
        });
        ASSERT_EQ(driving.opened, "");
        Race& race = *driving.race;
        ASSERT_NE(race.world->session, nullptr);
        const sim::Session& session = *race.world->session;
        ASSERT_EQ(session.cars().size(), 2u);
        ASSERT_GT(torv::ee::to_host(session.sim_cars[0].p.body_width), 1.0f) << "the car's body has its width";
        test::LogCapture log;
        input::RaceInput pad;
        pad.frame.analog = 1; // the steering; full throttle throughout
        pad.frame.accel = 1;
        bool turned = false;
        float last_r = radius;
        std::vector<race::CarState> judged;
        int failed_at = -1, hit_at = -1;
        float car_hit = 0, other_moved = 0;
        std::array<float, 3> other_start{};
        for (int k = 0; k < 60 * 90 && !race.flow.cars[0].finished; ++k) {
            const race::CarState& me = session.cars()[0];
            // Turned round (facing +z, against the ring's way), it drives on round the ring.
            if (!turned && me.forward[2] > 0.95f) turned = true;
            if (!turned) {
                pad.frame.steer = 4096; // full lock
                last_r = std::hypot(me.position[0], me.position[2]);
            } else {
                pad.frame.steer = static_cast<std::int16_t>(-ring_steer(me, radius + 2, last_r));
            }
            race.step(pad, false);
            if (race.flow.hold_left > 0) continue;
            judged.push_back(session.cars()[0]);
            const race::CarState& other = session.cars()[1];
            if (judged.size() == 1) other_start = other.position;
            other_moved = std::max(other_moved, std::hypot(other.position[0] - other_start[0],
                                                           other.position[2] - other_start[2]));
            float figure = 0;
            std::memcpy(&figure, judged.back().road_extra.data() + 4, sizeof figure);
            car_hit = std::max(car_hit, figure);
            if (hit_at < 0 && figure > 1.5f) hit_at = static_cast<int>(judged.size()) - 1;
            if (race.license.test_failed() && failed_at < 0) failed_at = static_cast<int>(judged.size()) - 1;
            if (c.verdict == 0 && hit_at >= 0 && static_cast<int>(judged.size()) > hit_at + 60) break;
        }
        ASSERT_FALSE(judged.empty()) << "the race went live";
        EXPECT_GT(other_moved, 5.0f) << "the computer car drove";
        ASSERT_TRUE(turned) << "the player's car turned round";
        ASSERT_GE(hit_at, 0) << "no car hit above 1.5 on the player's car (strongest " << car_hit << ")";
        if (c.verdict != 0) {
            EXPECT_EQ(failed_at, hit_at) << "the test fails on the hit";
        }
        expect_verdict_as_the_demonstration(driving, session, log, judged, c.verdict, failed_at);
    }
}

// Six cars on a stadium with walls along both edges (half circles of 40 m joined by straights
// of 150 m), the computer driving the player's car too: every car of the field finishes the
// race's three laps between the walls.
TEST(RaceWorldDrive, SixCarsFinishThreeLapsOfAWalledStadium) {
    RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"},
                 {"c", "Car C", "m1"},     {"d", "Car D", "m1"}, {"e", "Car E", "m1"}};
    spec.ring_radius = 40;
    spec.ring_straight = 150;
    spec.ring_walls = true;
    spec.checkpoints = 48;
    DrivingRace driving(spec, "course=c1,car=a,cars=6,laps=3,ai=1,start=1,opponents=b/c/d/e/first");
    ASSERT_EQ(driving.opened, "");
    Race& race = *driving.race;
    ASSERT_NE(race.world->session, nullptr) << "the cars race the full simulation, not the rail";
    ASSERT_NE(race.world->field, nullptr);
    test::FieldDiscSpec stadium;
    stadium.radius = spec.ring_radius;
    stadium.straight = spec.ring_straight;
    stadium.gates = spec.checkpoints;
    test::RaceProgress progress(course::Runway::parse(test::field_ring(stadium).bytes()));
    const auto finished = [&] {
        return std::all_of(race.flow.cars.begin(), race.flow.cars.end(), [](const auto& c) { return c.laps >= 3; });
    };
    float widest = 0;
    int steps = 0;
    for (; steps < 60 * 360 && !finished(); ++steps) {
        race.step(input::RaceInput{}, true);
        const auto cars = race.world->simulation->cars();
        progress.see(cars);
        for (std::size_t i = 0; i < race.flow.cars.size(); ++i) progress.laps(i, race.flow.cars[i].laps);
        for (const race::CarState& c : cars)
            widest = std::max(widest, std::fabs(test::off_stadium_line(stadium.radius, stadium.straight, c.position[0],
                                                                       c.position[2])));
    }
    ASSERT_EQ(progress.field(), 6u);
    ASSERT_EQ(progress.failure(3), "") << "after " << steps << " steps";
    EXPECT_LT(widest, stadium.half_width - 0.5f) << "a car went through a wall";
}

// A Forelap race as the race screen runs it ("course=…,car=…,cars=2,laps=1,ai=1") on a
// Forelap disc whose course carries its road as a VXRW road alone: the race's runway is that
// road, with its lap, and the Forelap model races over it. Without a drivers' file the simple
// driver drives both cars round the 400 m loop: each takes the line, laps and finishes.
TEST(RaceWorldDrive, AForelapRaceRunsOnACourseWhoseRoadIsAVxrwRoad) {
    RaceDiscSpec spec = stock_cars();
    // A loop of 40 sides of 10 m, 16 m wide, with two grid places behind the line.
    constexpr float kWidth = 16;
    const test::Vxrw road = test::ring_vxrw(40, kWidth, 0, 0, 2);
    spec.vxrw_road = road.bytes();
    std::vector<test::GameFile> files = test::race_disc_files(spec);
    test::add_stock_parts(files, spec);
    const sim::Program fixture = test::forelap_program(test::forelap_fixture_program_bytes());
    test::GameDiscSpec game = test::forelap_disc(files);
    game.program = test::program_file(fixture.image->load,
                                      std::string(fixture.image->memory.begin(), fixture.image->memory.end()));
    test::DiscApp disc;
    ASSERT_EQ(disc.open(game), "");
    ASSERT_EQ(disc.app.disc()->disc_info.game, Game::forelap);
    kelv::Setup setup;
    apply_race_text(setup, "course=c1,car=a,cars=2,laps=1,ai=1,opponents=b");
    WorldHooks hooks;
    const auto routines = fixture.forelap_routines();
    hooks.forelap_routines.assign(routines.begin(), routines.end());
    test::LogCapture log;
    Race race(disc.app, setup, disc.app.db()->cars(), hooks);
    EXPECT_TRUE(log.starting("Drive: the simulation could not be set up").empty())
        << log.starting("Drive: the simulation could not be set up").front().text;
    EXPECT_EQ(log.starting("Drive: no computer drivers (").size(), 1u);
    ASSERT_NE(race.world->scene, nullptr);
    const course::Runway& runway = race.world->scene->runway;
    ASSERT_NE(runway.road, nullptr);
    EXPECT_FLOAT_EQ(race.world->lap_length(), 400.0f);
    ASSERT_NE(race.world->session, nullptr) << "the cars race the Forelap model, not the rail";
    EXPECT_TRUE(race.world->session->forelap_model.forelap_tables.has_value());
    ASSERT_EQ(race.world->simulation->cars().size(), 2u);
    // The disc's stock cars made the fixture's drivable ones, as every Forelap fixture race
    // does: the race screen's steps move both round the road.
    test::forelap_drive_fixture_cars(*race.world->session, runway.places, 0);
    const float radius = 5.0f / std::sin(3.14159265f / 40.0f);
    test::RaceProgress progress(runway);
    int steps = 0;
    const auto all_finished = [&] {
        return std::all_of(race.flow.cars.begin(), race.flow.cars.end(), [](const auto& c) { return c.finished; });
    };
    for (; steps < 120 * 60 && !all_finished(); ++steps) {
        race.step(input::RaceInput{}, true);
        const auto cars = race.world->simulation->cars();
        progress.see(cars);
        for (std::size_t i = 0; i < race.flow.cars.size(); ++i) progress.laps(i, race.flow.cars[i].laps);
        for (std::size_t i = 0; i < cars.size(); ++i) {
            const float r = std::hypot(cars[i].position[0], cars[i].position[2]);
            ASSERT_LT(std::fabs(r - radius), kWidth / 2 + 1.0f) << "car " << i << " left the road at step " << steps;
        }
    }
    EXPECT_EQ(race.frames.size(), static_cast<std::size_t>(steps));
    ASSERT_EQ(progress.failure(), "") << "after " << steps << " steps";
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_GE(progress.laps_of(i), 1) << "car " << i << " completed no lap in " << steps << " steps";
        EXPECT_TRUE(race.flow.cars[i].finished) << "car " << i << " did not finish in " << steps << " steps";
    }
}

TEST(RaceWorldDrive, ThePitEventCarriesCarZerosShiftFactorAndPaceBytes) {
    DiscApp disc(stock_cars(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    ASSERT_NE(world.session, nullptr);
    ASSERT_EQ(world.field, nullptr);
    world.pit_log_on = true;
    world.session->extras[0].drive.shift_scale = 0x9A;
    world.session->extras[0].aid.bvex_level = 0x21;
    world.session->extras[1].drive.shift_scale = 0x11;
    world.session->extras[1].aid.bvex_level = 0x22;
    world.step(std::vector<race::CarInput>(2), false, false, 0);
    ASSERT_EQ(world.pit_log.size(), 1u);
    EXPECT_EQ(world.pit_log[0].kind, 5);
    EXPECT_EQ(world.pit_log[0].payload, 0x9A21u);
}

TEST(RaceWorldDrive, TheFieldWritesEachDriversPaceByteAndTheBVexShiftFactor) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    WorldSetup setup = field_setup(2);
    setup.bvex = true;
    setup.bvex_record_given = true;
    RaceWorld world(kelv::world_sources(disc.app), setup, fake_tables());
    ASSERT_NE(world.field, nullptr);
    ASSERT_EQ(world.field->control(0), 1);
    world.pit_log_on = true;
    for (std::size_t c = 0; c < 2; ++c) ASSERT_NE(world.field->driver(c), nullptr);
    world.field->driver(0)->pace_level = 0x103;
    world.field->driver(1)->pace_level = 4;
    world.field->driver(0)->shift_factor = 77;
    struct Case {
        const char* name;
        float tank;
        std::uint8_t shift;
    } cases[] = {{"an empty tank gives the neutral factor", 0, 128}, {"a tank gives the driver's factor", 50, 77}};
    for (const auto& c : cases) {
        world.session->extras[0].drive.fuel.tank = torv::ee::from_host(c.tank);
        world.pit_log.clear();
        world.step(std::vector<race::CarInput>(2), false, false, 0);
        EXPECT_EQ(world.session->extras[0].aid.bvex_level, 3) << c.name;
        EXPECT_EQ(world.session->extras[1].aid.bvex_level, 4) << c.name;
        EXPECT_EQ(world.session->extras[0].drive.shift_scale, c.shift) << c.name;
        // The pit stops' own events come first; the step's event is the last.
        ASSERT_FALSE(world.pit_log.empty()) << c.name;
        EXPECT_EQ(world.pit_log.back().kind, 5) << c.name;
        EXPECT_EQ(world.pit_log.back().payload, c.shift * 256u + 3u) << c.name;
    }
    // Switching the mode writes the field's factor for car 0 into its extra record.
    world.session->extras[0].drive.shift_scale = 5;
    world.set_driving_mode(false);
    EXPECT_EQ(world.session->extras[0].drive.shift_scale, world.field->shift_factor(0));
    EXPECT_NE(world.session->extras[0].drive.shift_scale, 5);
}

TEST(RaceWorldDrive, ClassPointsAndSignsReadEachCarsExtraRecord) {
    DiscApp disc(stock_cars_with_drivers(), true, true);
    RaceWorld world(kelv::world_sources(disc.app), field_setup(2), fake_tables());
    ASSERT_NE(world.session, nullptr);
    auto& extras = world.session->extras;
    const auto f = [](float v) { return torv::ee::from_host(v); };
    // The class of the class figure: far above the class span is the top class, below it the
    // lowest.
    extras[1].drive.xfe0 = f(1.0e6f);
    extras[0].drive.xfe0 = f(0.2f);
    EXPECT_EQ(world.bvex_class(1), 7);
    EXPECT_EQ(world.bvex_class(0), 0);
    // The A-Vex points follow the figures: a far better player scores less than equal cars,
    // far better rivals give the most.
    extras[1].drive.xfe0 = f(0);
    extras[0].drive.xfe0 = f(0);
    const std::uint32_t even = world.avex_points(false);
    extras[0].drive.xfe0 = f(1000);
    EXPECT_LT(world.avex_points(false), even);
    extras[0].drive.xfe0 = f(0);
    extras[1].drive.xfe0 = f(1000);
    EXPECT_EQ(world.avex_points(false), 200u);
    // The first sign from the larger warning byte.
    struct Case {
        std::array<std::uint8_t, 2> warnings;
        int sign;
    } cases[] = {{{0, 0}, 0}, {{1, 0}, 1}, {{0, 1}, 1}, {{2, 1}, 3}, {{1, 2}, 3}, {{3, 0}, 0}, {{0, 255}, 0}};
    for (const auto& c : cases) {
        extras[1].warnings = c.warnings;
        EXPECT_EQ(world.signs(1)[0], c.sign) << int(c.warnings[0]) << ' ' << int(c.warnings[1]);
        EXPECT_EQ(world.signs(0)[0], 0);
    }
}

} // namespace
} // namespace kelv
