/*
 * Builds four ready-made cars with the Forelap routines and puts them into running sessions.
 * forelap_fixture_field makes the cars from a fixture program and a small in-memory database, and
 * forelap_drive_fixture_cars copies their parts into a session's cars, makes them drivable and
 * places them. ForelapStripRace joins the two on a walled strip: its constructor prepares the
 * road, and session() creates a session and hands it over for the cars to be swapped in.
 */
#include "engine/base/ee_float.h"
#include "game/course/runway_vxrw.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"
#include "game/sim/record/equipment.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/kinds.h"
#include "game/sim/session.h"
#include "tests/support/convert_fixtures.h"
#include "tests/support/driving_car.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/forelap_steps.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::test {

std::map<std::uint32_t, std::uint8_t> forelap_fixture_program_bytes() {
    auto bytes = forelap_table_bytes();
    // emplace keeps an entry that is already there, so where both sources set an address the byte
    // from forelap_table_bytes stays.
    for (const auto& [a, b] : convert_program_bytes()) bytes.emplace(a, b);
    return bytes;
}

ForelapField forelap_fixture_field() {
    using torv::ee::F;
    const sim::Program program = forelap_program(forelap_fixture_program_bytes());
    const sim::forelap::Tables tables = sim::forelap::tables(program);

    const std::string folder = "VX4_FORELAP1000";
    std::map<std::string, std::vector<std::uint8_t>> files;
    // The id 5 is the one set as the car part of every Equipment below.
    files["specdb/" + folder + "/GENERIC_CAR.idi"] = label_list({{"car_a", 5}}, 30);
    // The callbacks hold references to files and folder, so both must outlive db.
    db::SpecDb db(
        [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        },
        [&files, &folder](const std::string& dir) {
            std::vector<std::string> names;
            if (dir == "specdb") names.push_back(folder + "/");
            else
                for (const auto& [path, b] : files)
                    if (path.starts_with(dir)) names.push_back(path.substr(dir.size()));
            return names;
        },
        "american", db::ModBuilders{});

    // The order matters: forelap_drive_fixture_cars picks these cars by index and takes index 2
    // for the hybrid.
    const std::vector<sim::Spec> specs{turbo_car(), awd_car(), hybrid_car(), shifter_car()};
    ForelapField field(specs.size());
    torv::sim::exact::RaceInputs inputs;
    sim::forelap::race_inputs(inputs, tables);
    sim::forelap::race_rules(inputs, tables, nullptr, true);
    // Taken after race_inputs and race_rules have run on inputs, and before the loop, where
    // forelap_place hands it to tyres_start.
    field.wear = inputs.wear;
    field.step = sim::forelap::step_tables(program);
    // The field keeps its own copy because tables is a local. The pointer to it is left to
    // forelap_make_drivable, which runs on the caller's field.
    field.own_tables = tables;
    field.slide = sim::forelap::slide_tables(program);
    field.force = sim::forelap::force_tables(program, tables.controls);
    const F speed = torv::ee::mul(torv::ee::from_int(100), F{0x3E8E38E3u}); // 100 km/h
    for (std::size_t i = 0; i < specs.size(); ++i) {
        torv::sim::exact::Car& car = field.cars[i];
        sim::Equipment e;
        e.set_part(sim::place::car, 5);
        // The number passed in rises by 8192 per car, so no two cars share one. The part must be
        // built first, since its body_kind picks the speed tables below.
        field.parts[i] = sim::forelap::build_car(db, specs[i], e, 2, true, true, tables,
                                                 0x1000010u + 8192u * static_cast<std::uint32_t>(i), car, nullptr,
                                                 sim::forelap::ConvertIn{});
        field.speed[i] = sim::forelap::speed_tables(program, field.parts[i].body_kind);
        sim::forelap::pose_wheels(car, field.parts[i], tables);
        sim::forelap::standing_start(car, field.parts[i]);
        // The car points along the first axis with length 1.0, and ground_fwd agrees with it
        // before the moving start is laid over the standing one.
        car.fwd = {F{0x3F800000u}, F{}, F{}};
        car.ground_fwd = car.fwd;
        sim::forelap::moving_start(car, field.parts[i], speed);
        car.time_scale = F{0x3F800000u};
        forelap_place(field, i);
        sim::forelap::hybrid_start(car, field.parts[i]);
    }
    return field;
}

void forelap_give_dampers(torv::sim::exact::Car& car) {
    for (auto& s : car.p.susp) {
        s.bump_g = torv::ee::from_int(600);
        s.reb_g = torv::ee::from_int(900);
    }
}

// Cars beyond the shorter of sim_cars and places are left alone. The session's car_parts and
// forelap_speed must already have an entry for each car handled here.
void forelap_drive_fixture_cars(sim::Session& s, std::span<const course::Runway::Place> places, float speed) {
    using torv::ee::F;
    constexpr std::size_t kHybrid = 2;
    // The hybrid last: its fixture box barely pulls its car away.
    constexpr std::array<std::size_t, 4> kOrder{0, 1, 3, kHybrid};
    const ForelapField field = forelap_fixture_field();
    const std::size_t n = std::min(s.sim_cars.size(), places.size());
    for (std::size_t i = 0; i < n; ++i) {
        torv::sim::exact::Car& car = s.sim_cars[i];
        // Session cars 0 to 3 get fixture cars 0, 1, 3 and 2, and car 4 starts again at 0.
        const std::size_t k = kOrder[i % kOrder.size()];
        car.p = field.cars[k].p;
        s.forelap_model.car_parts[i] = field.parts[k];
        s.forelap_model.forelap_speed[i] = field.speed[k];
        forelap_give_dampers(car);
        // The fixture engines peak at some 30 N m, below their friction at idle: ten times
        // that, a road car's, pulls a car away.
        for (F& y : car.p.e.torque.y) y = torv::ee::mul(y, F{0x41200000u});
        // The torque curve is held in the car and again in its part, so both are scaled alike.
        for (F& y : s.forelap_model.car_parts[i].drive.e.torque.y) y = torv::ee::mul(y, F{0x41200000u});
        // The call sees one car, so index 0 marks it as the hybrid and index 1 lies past the span
        // and marks none.
        forelap_make_drivable(std::span(&car, 1), std::span(&s.forelap_model.car_parts[i], 1), k == kHybrid ? 0 : 1);
        course::Runway::Place place = places[i];
        // All cars face the way of the first place, whatever their own place says.
        place.heading = places[0].heading;
        car.driver_kind = sim::rules::driver_kind::kPad;
        s.place(i, place, true, -1, nullptr);
        if (speed > 0) {
            // Rounded to whole km/h for from_int: 10.1 m/s is 36.36 km/h, becomes 36 and drives at
            // 10 m/s. A speed of 0 leaves the car standing with the pad as its driver.
            const F kmh = torv::ee::from_int(static_cast<std::int32_t>(std::lround(speed * 3.6f)));
            sim::forelap::moving_start(car, s.forelap_model.car_parts[i], torv::ee::mul(kmh, F{0x3E8E38E3u}));
            car.driver_kind = sim::rules::driver_kind::kComputer;
        }
        s.publish(i);
    }
    // Created after the loop, when the cars have their parts and places.
    s.forelap_model.collision = std::make_unique<sim::forelap::Collision>(s.runway->road, s.sim_cars);
}

ForelapStripRace::ForelapStripRace(int segments, std::vector<course::Runway::Place> places)
    : car(driving_db_car(db, 600, 10)), program(forelap_program(forelap_fixture_program_bytes())) {
    course::Runway road = course::runway_from_vxrw(walled_strip_vxrw(segments, 20, 0, kGateStrip).bytes());
    road.places = std::move(places);
    runway = std::make_shared<const course::Runway>(std::move(road));
}

// One entry per place. Sessions from the same object share its runway, which is const, but each
// has its own cars.
std::unique_ptr<sim::Session> ForelapStripRace::session(float start_speed, std::optional<sim::CourseRow> course) {
    std::vector<sim::Entry> entries(runway->places.size());
    for (sim::Entry& e : entries) {
        e.equipment = car;
        e.start_speed = start_speed;
    }
    sim::Session::Options options;
    options.settle_steps = 0;
    auto s = std::make_unique<sim::Session>(db.db(), program, runway, entries, course, &options);
    forelap_drive_fixture_cars(*s, runway->places, start_speed);
    return s;
}

} // namespace kelv::test
