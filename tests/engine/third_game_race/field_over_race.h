#pragma once

// An exact field over a small race made here rather than by the field build: the synthetic
// program, course and empty database of MinimalRace, `cars` zero-image cars, one slot and one
// pad frame a car; `adjust` changes the race setup before the race is made. Tests set the
// race's cars and the field's members they need.

#include "engine/third_game_race/exact_field.h"
#include "tests/support/minimal_exact_race.h"
#include "tests/support/race_course_file.h"

#include <functional>
#include <memory>

namespace kelv::test {

struct FieldOverRace {
    MinimalRace base;
    std::unique_ptr<torv::race::ExactField> field;

    explicit FieldOverRace(int cars, int humans = 1,
                           torv::sim::exact::Conductor mode = torv::sim::exact::Conductor::single_player,
                           const RaceCourseFile& course = {}, int steps_per_second = 60,
                           const std::function<void(torv::sim::exact::RaceSetup&)>& adjust = {}) {
        base.program.behaviour.steps_per_second = steps_per_second;
        torv::race::FieldConfig config;
        config.conductor = mode;
        field = std::make_unique<torv::race::ExactField>(config);
        torv::sim::exact::RaceSetup setup = base.setup(cars, mode);
        setup.course = torv::sim::exact::RaceCourse::load(course.bytes(), base.program);
        if (adjust) adjust(setup);
        field->database = &base.database;
        field->program = std::make_shared<const torv::sim::exact::ProgramData>(base.program);
        field->course = setup.course;
        field->race = std::make_unique<torv::sim::exact::ExactRace>(setup);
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
};

} // namespace kelv::test
