#pragma once

// An exact field put together by hand around a small exact race, for the player step and lap
// tests: n cars from zero images on the lap strip (a lap of 100, two timing sectors), one car slot and pad frame a
// car, the record a new race writes, and the step's seam, through which a test scripts what
// the race's step leaves behind (cars, events, hits, contacts) instead of running it.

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

struct StepField {
    using Race = torv::sim::exact::ExactRace;

    explicit StepField(int cars, torv::sim::exact::Conductor mode = torv::sim::exact::Conductor::single_player,
                       int humans = 1) {
        torv::race::FieldConfig config;
        config.program = std::make_shared<const torv::sim::exact::ProgramData>(minimal.program);
        config.conductor = mode;
        config.course = "ring";
        field = std::make_unique<torv::race::ExactField>(config);
        torv::sim::exact::RaceSetup setup = minimal.setup(cars, mode);
        setup.course = torv::sim::exact::RaceCourse::load(lap_strip_course_file(2), minimal.program);
        field->program = config.program;
        field->course = setup.course;
        field->race = std::make_unique<Race>(setup);
        field->cars.resize(static_cast<std::size_t>(cars));
        field->frames.resize(static_cast<std::size_t>(cars));
        for (int i = 0; i < cars; ++i) field->cars[static_cast<std::size_t>(i)].label = "car" + std::to_string(i);
        field->humans = humans;
        field->first_opponent = humans;
        field->record = std::make_shared<torv::sim::exact::RaceRecord>(torv::sim::exact::RaceRecord::of(setup, "ring"));
        field->setup = setup;
    }

    StepField(const StepField&) = delete;
    StepField& operator=(const StepField&) = delete;

    torv::race::ExactPlayer& player() { return field->player_; }
    Race& race() { return *field->race; }
    torv::sim::exact::Car& car(int i) { return field->race->cars[static_cast<std::size_t>(i)]; }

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

    MinimalRace minimal;
    std::unique_ptr<torv::race::ExactField> field;
    int race_steps = 0;
};

} // namespace kelv::test
