/*
 * Assembles a race from its setup and keeps the values that several of its parts share in step.
 * The constructor settles the configuration first, derives the tick, flow and pit inputs from it,
 * then places the cars and builds a collision body from each car's loaded parameters. Motion is
 * copied one way here, from cars to bodies. The small setters exist because the start type and the
 * flow byte are held in more than one place, and each copy has to change together.
 */
#include "engine/third_game_exact/exact_race.h"

#include "engine/sim/collide/car_body.h"
#include "engine/third_game_exact/flow_queries.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "engine/third_game_exact/ranking.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace torv::sim::exact {

namespace {

using ProgramTable = ProgramData::Table;

// The Env0 block holds the tyre effect record of every kind: more than 2,323 bytes and
// 68 k + 1,300 for each kind k, in 64 bits so that no kind wraps past the check.
bool env0_holds(std::size_t size, const std::array<std::uint32_t, 16>& kinds) {
    // A block of 2,324 bytes holds kinds up to 15, which need 2,320; kind 16 needs 2,388.
    if (size <= 2323) return false;
    return std::all_of(kinds.begin(), kinds.end(),
                       [size](std::uint32_t k) { return std::uint64_t{size} >= 68 * std::uint64_t{k} + 1300; });
}

} // namespace

ExactRace::ExactRace(const RaceSetup& setup) {
    const Behaviour initial = own_behaviour(Program::ntsc_u);
    sparks.rules = spark_rules(initial);
    sparks.reset();

    // Comes before the first use of these pointers; everything below dereferences them freely.
    if (setup.program == nullptr || setup.database == nullptr || !setup.course)
        throw std::runtime_error("ExactRace: the setup needs the program's tables, the cars and the course");
    const std::size_t n = setup.entries.size();
    if (n < 1 || n > kFlowCars) throw std::runtime_error("ExactRace: a race has 1 to 32 cars");

    course = setup.course;
    // The race takes its own copy, so later changes to the caller's tables do not reach it.
    program = std::make_shared<const ProgramData>(*setup.program);
    mode = setup.mode;
    course_category = setup.course_category;
    effects_on = setup.effects;
    flow_gate = setup.flow_gate;
    ghost_draw = setup.ghost_draw;

    // The event record is read only when the setup brings no ready configuration.
    config = setup.config != nullptr ? *setup.config : race_config(setup.event);
    if (setup.laps >= 0) config[1] = static_cast<std::uint8_t>(setup.laps);
    // Must follow the lap override: an endless race, or one with no_records at 1, clears the lap
    // count even when the setup gave one, along with both time limit bytes. All that reads config
    // below sees the result.
    if ((setup.endless & 1u) != 0 || setup.no_records == 1) config[1] = config[56] = config[57] = 0;

    const Behaviour b = program->behaviour;
    const bool rubber = rubber_band_answer(mode, config, setup.battle_catch_up, b.follows(Rule::battle_catch_up));
    const bool wear = wear_answer(mode, config, course_category, setup.battle_wear, b.follows(Rule::battle_tyre_wear));

    inputs = race_inputs(*program, mode, config, wear, course_category);
    // These two fields are set after race_inputs, whose result replaces the whole block and would
    // wipe them.
    inputs.ground = course->ground.get();
    inputs.course_out = course_out_rule(mode, course_category, course->ai, b.follows(Rule::licence_judge));

    rubber_band = rubber_band_params(config, rubber);
    // The exact:: prefix is needed because the members of the same names hide the functions inside
    // the class.
    rubber_band_mode = exact::rubber_band_mode(mode, config);
    rubber_band_cap = exact::rubber_band_cap(mode);

    start.type = setup.start_type;
    start.seconds = setup.start_seconds;

    flow_inputs.behaviour = b;
    flow_inputs.conductor = static_cast<std::uint8_t>(mode);
    flow_inputs.course = course->query.get();
    flow_inputs.split_line = ee::from_host(course->road.head_real2);
    flow_inputs.start_type = setup.start_type;
    flow_inputs.race_laps = race_laps(mode, config, setup.battle_laps);
    flow_inputs.flying_start = config[0];
    flow_inputs.event_laps = config[1];
    flow_inputs.finish_kind = config[2];
    // Low byte first: bytes 44 and 1 give 300.
    flow_inputs.time_limit = static_cast<std::uint16_t>(config[56] | config[57] << 8);
    flow_inputs.flow_gate = flow_gate;
    flow_inputs.hud_messages = hud_messages(*program);
    flow_inputs.machine_sectors = machine_sectors(*program);
    flow_inputs.endless = setup.endless;
    flow_inputs.no_records = setup.no_records;
    flow_inputs.unjudged = setup.unjudged;
    flow_inputs.logger_times = setup.logger_times != 0;
    flow_inputs.logger_snapshots = setup.logger_snapshots != 0;
    flow_inputs.licence_limits = setup.licence_limits;
    flow_inputs.speed_unit = setup.speed_unit;

    logger_times = setup.logger_times;
    flow.best_splits = setup.best_splits;
    flow.best_lap = setup.best_lap;
    flow.entries = setup.entry_records;
    // Makes one entry per car: missing records are filled with defaults and surplus ones dropped.
    flow.entries.resize(n);

    const F lap_length = course->query->course_length;
    pit_inputs.lap_length = lap_length;
    flow_inputs.moods = inputs.moods;

    flow.stop_zone = stop_zone_setup(*program, b, config[2], lap_length, static_cast<std::int32_t>(n));

    // The pit lists are the pit lane (AI line 3) and the pit points (AI line 4).
    pit_inputs.pits = course->ai.stop_lines ? 1 : 0;
    pit_inputs.pit_forced = mode == Conductor::free_practice ? 1 : 0;
    pit_inputs.wear = inputs.wear;
    pit_inputs.drive_mode = flow_gate;

    for (std::uint32_t k = 0; k < 16; ++k) effect_kinds[k] = program->w(ProgramTable::effect_kinds, 4 * k);
    for (std::uint32_t k = 0; k < 8; ++k) effect_scales[k] = F{program->w(ProgramTable::effect_scales, 4 * k)};

    // Has to follow the loading of effect_kinds, which it tests. With bit 0 of effects_on clear, a
    // short block is accepted.
    if ((effects_on & 1u) != 0 && !env0_holds(course->env0.size(), effect_kinds))
        throw std::runtime_error("course: the Env0 block is too short for the tyre effects");

    StartRace race;
    race.database = setup.database;
    race.course = course->query.get();
    race.ai_course = &course->ai;
    race.driver_sets = &course->driver_sets;
    race.program = program.get();
    race.config = config;
    race.wear = inputs.wear;
    race.level = course_category;
    race.drive_mode = setup.flow_gate;
    race.start_type = setup.start_type;
    race.conductor = mode;
    race.handicap = static_cast<std::int32_t>(setup.start_option);
    race.has_pits = has_pits(mode);
    // The four start words are split: the first three go here and the fourth becomes slot_key.
    race.record_words = {setup.start_words[0], setup.start_words[1], setup.start_words[2]};
    race.record_offset = 48040;
    race.slot_key = setup.start_words[3];
    race.grid_mode = setup.made_grid;
    race.walls = course->collision.get();
    const StartedCars placed = start_cars(race, setup.entries);
    // The loop below indexes images and laters by car, so a missing one must stop the build here.
    if (placed.images.size() != n || placed.laters.size() != n ||
        std::any_of(placed.images.begin(), placed.images.end(), [](const auto& image) { return image.size() != kImageSize; }))
        throw std::runtime_error("race start: one car image and block per entry");

    cars.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        Car& car = cars[i];
        car.emulation = b;
        car.electric = electric_drive(setup.database, setup.entries[i].equipment);
        load_image(car, placed.images[i]);
        car.later = placed.laters[i];
    }
    order = placed.order;

    proximity = Proximity{};
    gaps = GapMatrix{};
    // Needs the cars' images loaded, as the gaps come from the cars themselves.
    gap_matrix(cars, lap_length, gaps);

    bodies.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        collide::exact::Body& body = bodies[i];
        const Params& p = cars[i].p;
        body.behaviour = b;
        // Size, mass and inertia come from the car's parameters, so load_image must have run for
        // this car.
        collide::exact::build(body, p.body_front, p.body_rear, p.body_width, p.mass, p.yaw_inertia, static_cast<int>(i));
        body.course = course->collision.get();
    }
    // Takes the whole list, so it waits until the last body is built.
    collide::exact::pair_tables(bodies);

    // Gives the new bodies the motion of the placed cars, so the first collision step starts from
    // the grid.
    copy_in();

    flow.licence_grade = -2;
    flow.licence_time = kNoTime;
    flow.new_record = 0;

    // The seed is a constant, so each race begins its random sequence from the same point.
    random.init(std::bit_cast<float>(kRaceSeedBits));

    touched.assign(n, 0);
    wall_touched.assign(n, 0);
    posed.assign(n, 0);

    // Without recorders solo stays empty and ghost_car stays −1, whatever the setup says about a
    // ghost.
    if (setup.recorders) {
        if (solo)
            *solo = *setup.recorders;
        else
            solo.emplace(*setup.recorders);
        ghost_car = setup.ghost_car;
        ghost_hold = setup.ghost_hold;
        solo->set_layout(later_store(b));
    }

    spark_points = setup.spark_points;
    // Cars the setup gave no points get an empty list, so the vector can be indexed by car.
    spark_points.resize(n);
    any_spark_points = std::any_of(spark_points.begin(), spark_points.end(), [](const auto& list) { return !list.empty(); });

    sparks.reset();
    // Replaces the ntsc_u rules set at the top with those of the program in use. Leaves need
    // effects_on to be exactly 1, while the Env0 check tests only its lowest bit.
    sparks.rules = spark_rules(b);
    if (effects_on == 1) sparks.set_leaves(b);
}

void ExactRace::copy_in() {
    // Stops at the shorter list, so a call while the two differ in length touches no missing body.
    for (std::size_t i = 0; i < cars.size() && i < bodies.size(); ++i) {
        const Car& c = cars[i];
        collide::exact::Body& body = bodies[i];
        collide::exact::take_motion(body, c);
    }
}

void ExactRace::set_start_type(int type) {
    // The countdown and the flow each read their own copy.
    start.type = type;
    flow_inputs.start_type = type;
}

void ExactRace::set_flow_byte(std::uint8_t gate) {
    // Three copies: the race's own, the flow's and the pit's, where it is called drive_mode.
    // Writing flow_gate alone would leave the other two at the old value.
    flow_gate = gate;
    flow_inputs.flow_gate = gate;
    pit_inputs.drive_mode = gate;
}

void ExactRace::set_logger_input(int car, std::uint32_t value, bool flag) {
    // The limit is the size of the flow's arrays, not the car count: index 20 is stored even in a
    // race of two cars.
    if (car < 0 || car >= kFlowCars) return;
    // The cast keeps the bits, so 0xFFFFFFFF is stored as −1.
    flow_inputs.logger_inputs[static_cast<std::size_t>(car)] = static_cast<std::int32_t>(value);
    flow_inputs.logger_flags[static_cast<std::size_t>(car)] = flag;
}

} // namespace torv::sim::exact
