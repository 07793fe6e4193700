#pragma once

// Exact fields put together by hand around a small exact race rather than by the field build:
// the synthetic program, course and empty database of MinimalRace, n cars from zero images,
// one car slot and one pad frame a car. `FieldOverRace` leaves the rest to the test (the
// queries and access tests set the race's cars and the field's members they need);
// `StepField` drives on the lap strip (a lap of 100, two timing sectors) with labelled slots
// and the record a new race writes, and its step's seam lets a test script what the race's
// step leaves behind (cars, events, hits, contacts) instead of running it.

#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/race_record.h"
#include "engine/third_game_race/exact_field.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/race_course_file.h"

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace kelv::test {

// A race event for a step's scripted outputs.
inline torv::sim::exact::RaceEvent event(int kind, int car, int value = 0) {
    torv::sim::exact::RaceEvent e;
    e.kind = kind;
    e.car = car;
    e.value = value;
    return e;
}

struct FieldOverRace {
    using Race = torv::sim::exact::ExactRace;
    using Adjust = std::function<void(torv::sim::exact::RaceSetup&)>;

    explicit FieldOverRace(int cars, int humans = 1,
                           torv::sim::exact::Conductor mode = torv::sim::exact::Conductor::single_player,
                           const RaceCourseFile& course = {}, int steps_per_second = 60, const Adjust& adjust = {})
        : FieldOverRace(course.bytes(), cars, humans, mode, steps_per_second, adjust) {}

    FieldOverRace(const CourseBytes& course, int cars, int humans, torv::sim::exact::Conductor mode,
                  int steps_per_second, const Adjust& adjust) {
        base.program.behaviour.steps_per_second = steps_per_second;
        torv::race::FieldConfig config;
        config.program = std::make_shared<const torv::sim::exact::ProgramData>(base.program);
        config.conductor = mode;
        config.course = "ring";
        field = std::make_unique<torv::race::ExactField>(config);
        torv::sim::exact::RaceSetup setup = base.setup(cars, mode);
        setup.course = torv::sim::exact::RaceCourse::load(course, base.program);
        if (adjust) adjust(setup);
        field->database = &base.database;
        field->program = config.program;
        field->course = setup.course;
        field->race = std::make_unique<Race>(setup);
        field->setup = setup;
        field->cars.resize(static_cast<std::size_t>(cars));
        field->frames.resize(static_cast<std::size_t>(cars));
        field->humans = humans;
        field->first_opponent = humans;
    }
    FieldOverRace(const FieldOverRace&) = delete;
    FieldOverRace& operator=(const FieldOverRace&) = delete;

    torv::sim::exact::Car& car(int n) { return field->race->cars[static_cast<std::size_t>(n)]; }
    // The last `count` cars are remote.
    void remote_cars(int count) {
        field->first_remote = static_cast<int>(field->cars.size()) - count;
        field->remotes.assign(static_cast<std::size_t>(count), torv::race::RemoteSlot{});
    }

    MinimalRace base;
    std::unique_ptr<torv::race::ExactField> field;
};

struct StepField : FieldOverRace {
    explicit StepField(int cars, torv::sim::exact::Conductor mode = torv::sim::exact::Conductor::single_player,
                       int humans = 1)
        : FieldOverRace(lap_strip_course_file(2), cars, humans, mode, 60, {}) {
        for (int i = 0; i < cars; ++i) field->cars[static_cast<std::size_t>(i)].label = "car" + std::to_string(i);
        field->record = std::make_shared<torv::sim::exact::RaceRecord>(torv::sim::exact::RaceRecord::of(field->setup, "ring"));
    }

    torv::race::ExactPlayer& player() { return field->player_; }
    Race& race() { return *field->race; }

    // Every step leaves exactly what `outputs` writes: the race's lists start empty.
    void script(std::function<void(Race&)> outputs) {
        player().race_step = [outputs = std::move(outputs), this](Race& r, std::span<const torv::sim::exact::ThirdPadFrame>) {
            r.events.clear();
            r.pit_events.clear();
            r.hits.clear();
            r.contacts.clear();
            ++race_steps;
            if (outputs) outputs(r);
        };
    }
    void step(const torv::sim::ControlInputs& inputs = {}) { player().step(inputs, 1.0 / 60.0); }

    int race_steps = 0;
};

} // namespace kelv::test
