/*
 * Runs the Forelap simulation on a field of cars, one stage at a time, so that tests can call a
 * single stage or the full forelap_step. Each stage loops over the cars and passes the field's
 * shared tables along with that car's own part, feel and pad state. What a step covers depends on
 * the setup: the pad and aid stages need f.tables, steering, drive and feel need f.drive as well,
 * and the body steps need f.ground. Stages without their inputs do nothing.
 */
#include "tests/support/forelap_steps.h"

#include <algorithm>

#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/ground_frame.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/steering.h"

namespace kelv::test {

ForelapField::ForelapField(std::size_t n)
    : cars(n), parts(n), feels(n), speed(n), pads(n), aid_races(n), rumble(n) {
    for (auto& car : cars) car.emulation = sim::rules::behaviour();
    random.init(0.1f);
}

void forelap_prep_stage(ForelapField& f) {
    for (std::size_t i = 0; i < f.cars.size(); ++i)
        sim::forelap::prep(f.cars[i], f.parts[i], f.feels[i], f.step, f.start_hold, f.wear);
}

void forelap_pad_stage(ForelapField& f) {
    if (f.tables == nullptr) return;
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        torv::sim::exact::Car& car = f.cars[i];
        // A car under some other control, or with driver kind 1, goes to pad_watched, and the pad
        // drives the rest.
        if (car.control != 0 || car.driver_kind == 1)
            sim::forelap::pad_watched(car, f.pads[i], *f.tables, f.parts[i].body_kind);
        else
            sim::forelap::driver_input_pad(car, f.pads[i], f.course_kind, f.parts[i].layout, *f.tables,
                                           f.parts[i].body_kind);
    }
}

void forelap_steer_stage(ForelapField& f) {
    if (f.tables == nullptr || !f.drive) return;
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        // The wheels are steered first, so slip_ratios sees this step's wheel angles.
        sim::forelap::wheel_steer(f.cars[i], f.parts[i], *f.tables);
        sim::forelap::slip_ratios(f.cars[i], f.parts[i].tire, f.parts[i].layout, *f.tables);
    }
}

void forelap_drive_stage(ForelapField& f) {
    if (f.tables == nullptr || !f.drive) return;
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        sim::forelap::dynamics(f.cars[i], f.parts[i], f.grip, *f.tables);
        sim::forelap::brake_heat(f.cars[i], f.parts[i].layout, f.tables->brake_heat);
    }
}

void forelap_feel_stage(ForelapField& f) {
    if (f.tables == nullptr || !f.drive) return;
    // Derived once, as it depends on the tables and not on the car.
    const sim::rules::SteerTables steer = sim::forelap::steer_tables(*f.tables);
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        torv::sim::exact::Car& car = f.cars[i];
        sim::forelap::pad_rumble(car, f.parts[i].layout, f.rumble[i]);
        // Outputs are copied to the car straight after the call that makes them, ahead of the tyre
        // effects.
        car.rumble = f.rumble[i][1];
        sim::forelap::steer_force(car, f.feels[i].force, f.parts[i], f.force, steer, f.course_kind, 0);
        car.steer_force = f.feels[i].force.level;
        sim::forelap::tire_effects(car, f.parts[i].layout, f.slide, f.course_kind);
        sim::rules::effects_reset(car, f.parts[i].layout, static_cast<int>(sim::forelap::draw_mode(car, 0, 0)));
    }
}

void forelap_aid_stage(ForelapField& f) {
    if (f.tables == nullptr) return;
    for (std::size_t i = 0; i < f.cars.size(); ++i) sim::forelap::aids(f.cars[i], f.parts[i], f.aid, f.aid_races[i]);
}

void forelap_part_stage(ForelapField& f) {
    for (std::size_t i = 0; i < f.cars.size(); ++i) sim::forelap::part_step(f.cars[i], f.parts[i], f.feels[i]);
}

namespace {

// The chassis stage's body steps for one car, in the session's order, up to the bump stops.
void forelap_body(ForelapField& f, std::size_t i) {
    static const sim::forelap::Tables kDefaults;
    // Picks body_tables first, then tables, then default-built ones, so the body steps also run on
    // a field that has no tables.
    const sim::forelap::Tables& tables = f.body_tables ? *f.body_tables : f.tables ? *f.tables : kDefaults;
    torv::sim::exact::Car& car = f.cars[i];
    sim::forelap::CarPart& part = f.parts[i];
    const sim::rules::WheelLayout& layout = part.layout;
    sim::rules::hub_offsets_xy(car, layout);
    sim::rules::speed_ramp(car, layout);
    sim::forelap::ground_contact(car, part, *f.ground, f.bumps, (f.pit.on & 1) != 0);
    sim::forelap::terrain(car, part);
    sim::forelap::suspension(car, part, tables);
    sim::forelap::attitude(car, layout, tables, part.side_force);
    sim::forelap::bump_nudge(car, part);
}

// After the feel outputs: the hub offsets, body axes and ground frame.
void forelap_frame(ForelapField& f, std::size_t i) {
    torv::sim::exact::Car& car = f.cars[i];
    const sim::rules::WheelLayout& layout = f.parts[i].layout;
    sim::rules::hub_offsets_z(car, layout);
    // Run a second time in the step, after suspension and attitude have worked on the car.
    sim::rules::hub_offsets_xy(car, layout);
    // Pitch, roll and heading give the three axes anew, and ground_frame comes after them.
    sim::rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    sim::forelap::ground_frame(car);
}

} // namespace

// The body steps finish for all cars before the feel stage starts, and the frames follow it.
// Without ground the body and frame are skipped, but speeds still runs for each car.
void forelap_chassis_stage(ForelapField& f) {
    if (f.ground != nullptr)
        for (std::size_t i = 0; i < f.cars.size(); ++i) forelap_body(f, i);
    forelap_feel_stage(f);
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        if (f.ground != nullptr) forelap_frame(f, i);
        sim::forelap::speeds(f.cars[i], f.feels[i], f.parts[i].layout, f.speed[i], f.step.condition);
    }
}

void forelap_wear_stage(ForelapField& f) {
    for (std::size_t i = 0; i < f.cars.size(); ++i) {
        sim::forelap::tire_wear(f.cars[i], f.parts[i], f.wear);
        sim::forelap::wear_flags(f.cars[i], f.parts[i], f.wear, f.pit);
        // One random generator serves the whole field, so changing the number or order of cars can
        // change what a given car gets.
        sim::forelap::flaps(f.cars[i], f.parts[i], f.step, f.random);
    }
}

// The order is part of the result, since stages pass values on through the cars: aids come between
// steering and drive, and wear comes last. A field with neither tables nor ground still runs prep,
// part, speeds and wear.
void forelap_step(ForelapField& f) {
    forelap_prep_stage(f);
    forelap_pad_stage(f);
    forelap_steer_stage(f);
    forelap_aid_stage(f);
    forelap_drive_stage(f);
    forelap_part_stage(f);
    forelap_chassis_stage(f);
    forelap_wear_stage(f);
}

void forelap_make_drivable(ForelapField& f, std::size_t hybrid) {
    forelap_make_drivable(f.cars, f.parts, hybrid);
    // Points into this very object, so call this once the field is in its final place; a pointer
    // set earlier is replaced.
    f.tables = &f.own_tables;
    f.drive = true;
}

// Handles as many cars as the shorter span has. A hybrid index past that number means that no car
// is the hybrid.
void forelap_make_drivable(std::span<torv::sim::exact::Car> cars, std::span<sim::forelap::CarPart> parts,
                           std::size_t hybrid) {
    for (std::size_t k = 0; k < std::min(cars.size(), parts.size()); ++k) {
        torv::sim::exact::Car& car = cars[k];
        sim::forelap::CarPart& part = parts[k];
        for (int i = 0; i < 4; ++i) {
            // Bytes 43 to 46 become 1, 1, 0xFF, 0xFF and bytes 35 to 38 become 0, 0, 1, 1.
            part.layout.bytes[43 + i] = i < 2 ? 1 : 0xFF;
            part.layout.bytes[35 + i] = i < 2 ? 0 : 1;
        }
        // The car and its part both hold the drive data, so kind and diff_type are written to
        // both.
        car.p.d.kind = part.drive.d.kind = k == hybrid ? 3 : 0;
        const std::array<std::uint8_t, 2> diffs =
            car.p.d.layout != 0 ? std::array<std::uint8_t, 2>{3, 3} : std::array<std::uint8_t, 2>{0, 2};
        car.p.d.diff_type = part.drive.d.diff_type = diffs;
        // Comes after the kind is set, so hybrid_start sees a car that is already of kind 3.
        if (k == hybrid) sim::forelap::hybrid_start(car, part);
    }
}

// Needs the car's part built and f.wear filled in; the ground frame is taken only when the field
// has a ground.
void forelap_place(ForelapField& f, std::size_t i) {
    if (f.ground != nullptr) sim::forelap::ground_frame(f.cars[i]);
    sim::forelap::tyres_start(f.cars[i], f.parts[i], f.wear);
    sim::forelap::part_start(f.cars[i], f.parts[i], f.feels[i]);
}

} // namespace kelv::test
