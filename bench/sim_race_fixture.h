#pragma once

// The running race of the simulation benchmarks: the spec fixtures' turbo car on a walled road
// of clusters, as a session of its own or driven by a field of computer drivers with pit stops.

#include "game/course/runway.h"
#include "game/sim/ai/field.h"
#include "game/sim/ai/pit_stops.h"
#include "game/sim/session.h"
#include "tests/support/course_files.h"
#include "tests/support/driving_car.h"
#include "tests/support/race_progress.h"
#include "tests/support/spec_fixtures.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::bench {

// The spec fixtures' full car, a program holding the driving car's tables
// (tests/support/driving_car.h) and the road, made once a program.
struct SessionField {
    kelv::test::PartDb db;
    kelv::sim::Equipment car;
    kelv::sim::Program program;
    std::shared_ptr<const kelv::course::Runway> runway;
    SessionField()
        : car(kelv::test::full_car(db)), program(kelv::test::spec_program(kelv::test::driving_program_bytes())),
          runway(std::make_shared<const kelv::course::Runway>(kelv::course::Runway::parse(road().bytes()))) {
        (void)db.db();
    }
    // Clusters of ten triangles or so, as course roads have them.
    static kelv::test::Rnw4 road() {
        kelv::test::Rnw4 r = kelv::test::start_road({{32, 0, 200, 0}, {40, 0, 180, 0}, {24, 0, 160, 0}});
        kelv::test::add_clusters(r, 6);
        return r;
    }
};

inline SessionField& session_field() {
    static SessionField f;
    return f;
}

// The running session: `cars` turbo test cars (the session's own build of the fixture car
// leaves the road at once) in rows of four across the middle of the road, 12 m apart, rolling
// at 12 m/s and driven at half throttle. Every 240 steps (4 s, some 50 m) the cars are put
// back where they started, so a
// benchmark's cars stay on the road however long it runs; a run that does not drive (no car
// moving, or one off the road, above 1,000 km/h or not a number) stops the benchmark.
struct DrivingSession {
    static constexpr int kRestart = 240;
    std::unique_ptr<kelv::sim::Session> session;
    std::vector<kelv::sim::Session::Memory> starts;
    std::vector<kelv::race::CarInput> inputs;
    int since = 0;

    explicit DrivingSession(std::size_t cars) : starts(cars), inputs(cars) {
        SessionField& f = session_field();
        std::vector<kelv::sim::Entry> entries(cars);
        for (auto& e : entries) e.equipment = f.car;
        kelv::sim::Session::Options options;
        options.settle_steps = 0;
        session = std::make_unique<kelv::sim::Session>(f.db.db(), f.program, f.runway, entries, std::nullopt, &options);
        for (std::size_t i = 0; i < cars; ++i) {
            const kelv::course::Runway::Place place{14.0f + 12.0f * static_cast<float>(i % 4), 0,
                                                    176.0f - 12.0f * static_cast<float>(i / 4), 0};
            kelv::test::drive_turbo_car(*session, i, f.program, place, 12.0f);
            session->save(i, starts[i]);
            inputs[i].throttle = 0.5f;
        }
    }
    void step() {
        if (++since == kRestart) {
            since = 0;
            for (std::size_t i = 0; i < starts.size(); ++i) session->restore(i, starts[i]);
        }
        session->step_once(inputs);
    }
    // Empty when a restart's worth of steps drives; otherwise what the run lacked.
    std::string check() {
        kelv::test::RaceProgress progress(*session_field().runway);
        for (int k = 0; k < kRestart; ++k) {
            step();
            progress.see(session->cars());
        }
        return progress.failure(0);
    }
};

// A race as the game runs one: the driving session's cars (see DrivingSession) driven by a
// field of computer drivers, with the pit stops before and after each step and tyre wear on.
// `allocations` counts the heap allocations a step makes.
struct FieldDrivingRace {
    DrivingSession d;
    std::unique_ptr<kelv::sim::ai::Field> field;
    std::unique_ptr<kelv::sim::ai::PitStops> pits;

    explicit FieldDrivingRace(std::size_t cars) : d(cars) {
        kelv::sim::Session& s = *d.session;
        s.wear_on = true;
        std::vector<std::size_t> driven(cars);
        for (std::size_t i = 0; i < cars; ++i) driven[i] = i;
        kelv::sim::ai::Pace pace;
        pace.draw_keep = pace.threat_on = 1;
        field = std::make_unique<kelv::sim::ai::Field>(s, kelv::course::AiData{}, session_field().program, driven, pace);
        pits = std::make_unique<kelv::sim::ai::PitStops>(*field, session_field().program, cars, kelv::sim::ai::session_pit_hooks(s),
                                                         kelv::sim::ai::PitRace{3, 1, 0, 1, 20, 0});
    }
    void step() {
        if (++d.since == DrivingSession::kRestart) {
            d.since = 0;
            for (std::size_t i = 0; i < d.starts.size(); ++i) d.session->restore(i, d.starts[i]);
        }
        pits->before(*field, d.inputs);
        field->step(*d.session, d.inputs, -1, 0);
        pits->after(*d.session, *field);
    }
    std::string check() {
        kelv::test::RaceProgress progress(*session_field().runway);
        for (int k = 0; k < DrivingSession::kRestart; ++k) {
            step();
            progress.see(d.session->cars());
        }
        return progress.failure(0);
    }
};

} // namespace kelv::bench
