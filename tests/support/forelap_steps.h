#pragma once

// A field of Forelap cars stepped without a session: the per-step operations in the
// session's stage order, each stage over the cars in car order, with the field's one
// random generator (seeded as a session seeds it). Only the stages declared below run; the
// rest of a session's step (the collision among them) is a Session's. Pure code without
// GoogleTest, for tests, benchmarks and fuzz harnesses; callers link kelv_sim.

#include "engine/base/game_random.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/pad.h"
#include "engine/sim/exact/race_inputs.h"
#include "game/sim/forelap/forelap.h"
#include "game/course/runway.h"
#include "game/program/program.h"
#include "game/sim/record/equipment.h"
#include "game/sim/rules/hub_speeds.h"
#include "game/sim/session.h"
#include "tests/support/spec_fixtures.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelv::test {

struct ForelapField {
    std::vector<torv::sim::exact::Car> cars;
    std::vector<sim::forelap::CarPart> parts;
    std::vector<sim::forelap::FeelPart> feels;
    std::vector<sim::rules::SpeedTables> speed; // one per car
    sim::forelap::StepTables step;
    torv::sim::exact::WearParams wear;
    sim::forelap::PitRule pit;
    torv::Vu0Random random;
    int start_hold = 0;
    // The pad and aid stages run when `tables` is set: each car's frame and aid race record,
    // the race's course kind and the aid tables.
    const sim::forelap::Tables* tables = nullptr;
    std::vector<torv::sim::exact::PadFrame> pads; // one per car
    std::vector<sim::forelap::AidRace> aid_races; // one per car
    std::uint8_t course_kind = 0;
    sim::forelap::AidTables aid;
    // With `tables` set and `drive` on, the steering, drive step, brake heat and the feel
    // outputs run too, with these tables and the race's grip by drive class; each car's two
    // rumble bytes are kept between steps.
    bool drive = false;
    std::array<std::int8_t, 4> grip{};
    sim::rules::SlideTables slide;
    sim::forelap::ForceTables force;
    std::vector<std::array<std::uint8_t, 2>> rumble; // one per car
    // The fixture's own tables (forelap_fixture_field fills them; point `tables` here to use
    // them, again after copying the field: a copy's `tables` points at the original's).
    sim::forelap::Tables own_tables;
    // The chassis stage's ground contact and body steps run when `ground` is set, with the
    // race's bump rows and `body_tables` (when null `tables`, when that is null the defaults);
    // placing a car then fits its ground frame first.
    const torv::sim::exact::CourseGround* ground = nullptr;
    torv::sim::exact::SurfaceBumps bumps;
    const sim::forelap::Tables* body_tables = nullptr;

    // n cars of the default layout, every record zero, the generator at 0.1.
    explicit ForelapField(std::size_t n = 0);
};

// Preparation.
void forelap_prep_stage(ForelapField& field);
// The pad input: watched for a computer-driven car or `driver_kind` 1, else the pad step.
void forelap_pad_stage(ForelapField& field);
// Each wheel's steering and slip ratio (before the aids).
void forelap_steer_stage(ForelapField& field);
// The driving aids.
void forelap_aid_stage(ForelapField& field);
// The drive step and brake heat (after the aids).
void forelap_drive_stage(ForelapField& field);
// The feel outputs of the chassis stage: rumble, steering force, tyre effects, draw mode.
void forelap_feel_stage(ForelapField& field);
// The speed part.
void forelap_part_stage(ForelapField& field);
// The chassis stage: with a ground, the hub offsets, ground contact, terrain, suspension,
// attitude, bump stops and the ground frame; then the speeds.
void forelap_chassis_stage(ForelapField& field);
// Tyre wear, pit flags and flaps.
void forelap_wear_stage(ForelapField& field);
// One step: every stage above in order.
void forelap_step(ForelapField& field);

// The built fixture cars carry gearbox kind 18 and differential kinds 13 to 16, which drive
// no wheel, and the default wheel layout, whose wheels are neither ahead of the centre nor
// behind it, so none steers or is driven. This gives each car front and rear wheels, a
// stepped gearbox (car `hybrid`: the hybrid box, started) and open or limited-slip
// differentials, and turns the drive stages on with the field's own tables.
void forelap_make_drivable(ForelapField& field, std::size_t hybrid);
// The same mend of the cars and car parts alone (a session's): no car gets the hybrid box
// when `hybrid` is past the cars.
void forelap_make_drivable(std::span<torv::sim::exact::Car> cars, std::span<sim::forelap::CarPart> parts,
                           std::size_t hybrid);

// Placing a car as the session does with the built operations: the ground frame (with a
// ground), tyres and speed part.
void forelap_place(ForelapField& field, std::size_t car);

// The car build's four fixture cars (turbo, four-wheel drive, hybrid, shifter) built from
// the located fixture tables, posed and rolling at 100 km/h, with the tables' race rules and
// speed tables, placed. Defined in forelap_fixture_field.cpp (links the database).
ForelapField forelap_fixture_field();
// The program bytes of the fixture field's tables: forelap_table_bytes() with the conversion
// bytes of convert_program_bytes() where the table set writes none.
std::map<std::uint32_t, std::uint8_t> forelap_fixture_program_bytes();

// Dampers of a road car's strength on each axle (the fixture cars convert without any).
void forelap_give_dampers(torv::sim::exact::Car& car);

// A session's cars replaced by fixture cars that drive: cars 0, 1, 2, 3 become the turbo,
// four-wheel drive, shifter and hybrid fixture cars (and so on, every fourth alike), made
// drivable (the hybrid with its box), damped, its engine's torque ten times the
// fixture's (which is below the engine's friction at idle), and placed at places[i] (standing, its
// heading that of places[0], as the session grids a Forelap field) or, with `speed` above 0,
// rolling at it with a computer driving, as a rolling start leaves a car. The session must be
// built over forelap_fixture_program_bytes(); the collision takes the new cars' bodies.
void forelap_drive_fixture_cars(sim::Session& session, std::span<const course::Runway::Place> places, float speed);

// A Forelap race on walled_strip_vxrw's road of `segments` strips of 10 x 20 m whose lap
// starts at x = 350: the fixture database's driving car over the program of
// forelap_fixture_program_bytes(), one car a place of `places`. A session it starts has no
// settling steps and its cars are forelap_drive_fixture_cars's.
struct ForelapStripRace {
    static constexpr int kGateStrip = 35;
    PartDb db;
    sim::Equipment car;
    sim::Program program;
    std::shared_ptr<const course::Runway> runway;

    ForelapStripRace(int segments, std::vector<course::Runway::Place> places);
    // With `course`, the race is on a course of that database row (kind and pad).
    std::unique_ptr<sim::Session> session(float start_speed, std::optional<sim::CourseRow> course = std::nullopt);
};

} // namespace kelv::test
