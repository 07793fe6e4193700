#pragma once

// The race object's tests' common set-ups: a rail race of the two cars "a" and "b" on course
// "c1", a one-car free run over a session with driving stock cars and a drivers' file, and a bare
// one-car session with Forelap car parts. Header
// only: it compiles with the test's own include paths.

#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/race/flow/race_setup.h"
#include "game/race/world/race_world.h"
#include "game/sim/session.h"
#include "tests/support/driving_race_disc.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_app.h"
#include "tests/support/race_world_disc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::test {

inline RaceDiscSpec two_cars() {
    RaceDiscSpec spec;
    spec.cars = {{"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    return spec;
}

// A rail race of `cars` cars, three laps, a standing start after 60 held steps.
inline kelv::Setup rail_setup(std::int32_t cars) {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = cars;
    setup.opponents = {"b"};
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.laps = 3;
    return setup;
}

inline std::vector<db::CarEntry> cars_of(App& app) { return app.db() ? app.db()->cars() : std::vector<db::CarEntry>{}; }

// A disc whose race runs over a session: every car but the first a stock car that stands
// on the start road and drives (driving_stock_disc).
struct SessionApp : DiscApp {
    explicit SessionApp(const RaceDiscSpec& spec) {
        const SessionRaceDisc files = driving_stock_disc(spec);
        GameDiscSpec disc = full_disc(files.files);
        disc.program = files.program;
        EXPECT_EQ(open(disc), "");
    }
};

inline RaceDiscSpec stock_cars() {
    RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}, {"b", "Car B", "m1"}};
    spec.drivers = true;
    return spec;
}

inline WorldHooks fake_tables() {
    WorldHooks hooks;
    hooks.tables = &fake_spec();
    return hooks;
}

inline kelv::Setup free_run() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 1;
    setup.start_type = race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.sequence = "freerun";
    return setup;
}

// The race screen tests' two-car rail race: "car_a" against "car_b" on "c1", three laps.
inline kelv::Setup screen_rail_setup() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "car_a";
    setup.cars = 2;
    setup.opponents = {"car_b"};
    setup.start_type = race::StartType::kStandingTimed;
    setup.laps = 3;
    return setup;
}

// A session of one car of the drive kind with its Forelap car part; it runs the Forelap car
// model once its Forelap tables are put in.
inline std::unique_ptr<kelv::sim::Session> forelap_part_session(std::uint8_t drive_kind) {
    auto session = std::make_unique<kelv::sim::Session>();
    session->sim_cars.resize(1);
    session->extras.resize(1);
    session->car_extras.resize(1);
    session->forelap_model.car_parts.resize(1);
    session->forelap_model.feel_parts.resize(1);
    session->sim_cars[0].p.d.kind = drive_kind;
    return session;
}

} // namespace kelv::test
