/*
 * Builds a race from a spec database, a program, a road and a list of entries, and turns each
 * car's console state into the state that is presented. The constructor settles the course kind,
 * loads the tables of one of two car models, builds and places the cars, then adds walls and
 * collision bodies and lets a standing field settle. `rules_on` picks the model: `setup` poses
 * cars under the full rules, `place_car` under the other. Later stages read what earlier ones
 * filled, so the constructor's order matters. `publish` runs after a car's pose changes and also
 * keeps its lap count.
 */
#include "game/sim/session.h"

#include "engine/base/ee_math.h"
#include "engine/base/saturate.h"
#include "engine/sim/exact/float_rules.h"
#include "game/course/course_file.h"
#include "game/course/runway_vxrw.h"
#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/mod_cars/mod_cars.h"
#include "game/sim/convert.h"
#include "game/sim/core_model.h"
#include "game/program/program.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/behaviour.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/kinds.h"
#include "game/sim/rules/pad_tables.h"
#include "game/sim/rules/prep.h"
#include "game/sim/rules/view_follow.h"
#include "game/sim/stock.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace kelv::sim {

using torv::ee::F;
using namespace torv::ee;

namespace {

constexpr std::uint32_t kSeedBits = 0x3DCCCCCD; // 0.1

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error("session: " + text); }

// km/h of a start speed, rounded half away from zero; NaN gives 0.
std::int32_t kmh(float speed) { return torv::saturate_round<std::int32_t>(static_cast<double>(speed) * 3.6); }

// Adds `pi_down` to go from a place's heading to the console's; `choose_place` takes `pi_up` off
// for the way back.
F console_heading(const course::Runway::Place& p) { return add(from_host(p.heading), F{rules::start_bits::pi_down}); }

std::array<std::uint8_t, 32> default_condition() {
    std::array<std::uint8_t, 32> c{};
    // Byte 20 is the lowest byte of the sixth value, which `put_condition` stores in `x408[1]`.
    // That is the byte `wear_off` reads, so a car without a condition of its own starts with it at
    // 1.
    c[20] = 1;
    return c;
}

// Copies the 32 bytes as bits, with no conversion, because a word may hold flag bytes and not a
// number, as `x408[1]` does.
void put_condition(torv::sim::exact::Car& car, const std::array<std::uint8_t, 32>& block) {
    F values[8];
    std::memcpy(values, block.data(), sizeof values);
    car.odometer = values[0];
    car.engine_wear = values[1];
    car.oil = values[2];
    car.dirt = values[3];
    for (int k = 0; k < 4; ++k) car.x408[static_cast<std::size_t>(k)] = values[4 + k];
}

// The console has z up and the presented world y up: (1, 2, 3) becomes (1, 3, -2). Code that goes
// the other way passes (x, -z, y).
race::CarState::V3 presented(const torv::sim::exact::Vec3& v) { return {to_host(v.x), to_host(v.z), -to_host(v.y)}; }

// The car's presented position: its reference point moved to the body's middle.
course::Vec3 presented_position(const torv::sim::exact::Car& car) {
    // Computes P - F3 * x54 + U * lift. With ride heights 0.30 and 0.34 and a `cog_height` of
    // 0.45, the lift is 0.32 - 0.45 = -0.13. The nested fma calls round once per term, so
    // regrouping them can change the last bits.
    const race::CarState::V3 F3 = presented(car.fwd);
    const race::CarState::V3 U = presented(car.up);
    const race::CarState::V3 P = presented(car.pos);
    const float x54 = to_host(car.p.x54);
    const float ride = to_host(car.p.ride_height[0]) + to_host(car.p.ride_height[1]);
    const float lift = 0.5f * ride - to_host(car.p.cog_height);
    float out[3];
    for (std::size_t k = 0; k < 3; ++k) out[k] = std::fma(U[k], lift, std::fma(-F3[k], x54, P[k]));
    return {out[0], out[1], out[2]};
}

// The weight is read as signed, so 0xFFFF counts as -1 and is refused like 0. The constructor
// throws when this returns false.
bool spec_has_car(const Spec& spec) {
    const auto weight = static_cast<std::int16_t>(spec.u16(spec_at::weight));
    return weight >= 1 && spec.u16(spec_at::torque_scale) != 0;
}

} // namespace

// Gives nothing when the table, its labels, the label or a row of 17 bytes is missing; the
// constructor then works the kind out from the road's surface. A kind byte of 255 counts as 0, and
// rows too short to hold byte 18 have pad 0.
std::optional<CourseRow> course_row(db::SpecDb& db, const std::string& label) {
    const db::Table* table = db.table("COURSE");
    const db::Labels* labels = db.labels("COURSE");
    if (!table || !labels) return std::nullopt;
    const auto id = labels->id(label);
    if (!id) return std::nullopt;
    const auto row = table->row(*id);
    if (row.size() < 17) return std::nullopt;
    CourseRow r;
    r.kind = row[16] == 255 ? 0 : row[16];
    r.pad = row.size() < 19 ? 0 : row[18];
    return r;
}

// A start speed in km/h held to one byte: 80 m/s is 288 and becomes 255. NaN is caught first
// because clamp would let it through to the integer cast.
std::uint8_t start_speed_byte(const Entry& e) {
    if (e.line_start) return e.line_start->kind == 3 ? 0 : static_cast<std::uint8_t>(e.line_start->speed);
    const double v = static_cast<double>(e.start_speed) * 3.6;
    if (std::isnan(v)) return 0;
    return static_cast<std::uint8_t>(std::round(std::clamp(v, 0.0, 255.0)));
}

Session::Session() = default;
Session::~Session() = default;

// Throws when the road, the cars or the tables can't be used, so a constructed session has at
// least one car and one start place. `course` and `options` may be absent.
Session::Session(db::SpecDb& db, const Program& program, std::shared_ptr<const course::Runway> runway_in,
                 std::span<const Entry> entries, std::optional<CourseRow> course, const Options* options)
    : runway(std::move(runway_in)) {
    if (!runway) fail("no road");
    if (entries.empty()) fail("no cars");
    road = std::make_shared<const RoadGround>(runway);
    if (!program.full_game) {
        if (!ForelapProgram::locate(program).recognized) fail(program.note + "; this release is not supported yet");
        notes.push_back(program.note);
    }
    program_data = std::make_shared<const torv::sim::exact::ProgramData>(core_program(program));
    japan = program.full_game && program.release == Release::japan;

    // Keeps the places that have road under them and moves each to the height found. Dropping one
    // shifts the rest: if places[0] misses the road, kept_[0] is places[1]. The first hit's
    // surface is remembered for guessing the course kind and for starts given by distance.
    for (const course::Runway::Place& p : runway->places) {
        GroundHit hit;
        if (!road->at_place(course::Vec3{p.x, p.y, p.z}, hit)) continue;
        if (kept_.empty()) {
            first_surface_ = hit.surface;
            first_flags_ = hit.flags;
        }
        course::Runway::Place k = p;
        k.y = hit.height;
        kept_.push_back(k);
    }
    if (kept_.empty()) fail("no start place is on the road");

    if (course) {
        course_kind = course->kind;
        rule_state.course_pad = course->pad;
    } else {
        rule_state.course_pad = 0;
        const std::uint8_t s = surface_index(first_surface_, first_flags_);
        // Without a course row, a first place on surface 2 to 5 or 13 to 15 makes the course kind
        // 2; other surfaces make it 0. This has to be settled before the tables below, several of
        // which depend on it.
        course_kind = (s >= 2 && s <= 5) || (s >= 13 && s <= 15) ? 2 : 0;
    }
    rule_state.dirt = rules::course_kind::dirt(course_kind);
    race_inputs = torv::sim::exact::race_inputs(*program_data, torv::sim::exact::Conductor::none,
                                                torv::sim::exact::RaceConfig{}, false, rule_state.dirt ? 2 : 0);
    // Both generators start from the same fixed bits and not from a clock.
    random.init(std::bit_cast<float>(kSeedBits));
    forelap_model.forelap_random.init(std::bit_cast<float>(kSeedBits));

    const std::size_t n = entries.size();
    // The per-car arrays get their full length here, since placing and publishing index them by
    // car. `setup` also hands out hooks that hold a reference into `sim_cars`.
    sim_cars.assign(n, torv::sim::exact::Car{});
    car_extras.assign(n, Extra{});
    extras.assign(n, sim::Extra{});
    wheel_layouts.assign(n, rules::default_wheel_layout());
    speed_tables.assign(n, rules::SpeedTables{});

    rules_on = wear_on = program.full_game;
    if (program.full_game) {
        rules_tables = rules::tables(program, race_inputs.statics);
        rules_tables.pad = rules::pad_tables(program, rule_state.course_pad);
        controls.pad_saved = F{};
        controls.line_headings.assign(n, std::nullopt);
        controls.attitude_headings.assign(n, std::nullopt);
        controls.line_modes.assign(n, 0);
    } else {
        if (forelap::Tables t = forelap::tables(program); t.located) forelap_model.forelap_tables = std::move(t);
        if (!forelap_model.forelap_tables) fail("Forelap's tables are not in this build; this release is not supported yet");
        if (!runway->road) fail("a Forelap race needs its course's VXRW road");
        forelap_model.car_parts.assign(n, forelap::CarPart{});
        forelap_model.feel_parts.assign(n, forelap::FeelPart{});
        forelap_model.forelap_speed.assign(n, rules::SpeedTables{});
        // Built in this branch alone, which has already thrown if there is no VXRW road. A set
        // `course_query` therefore tells later code that the second model is running.
        course_ground = std::make_unique<torv::sim::exact::CourseGround>(*runway->road);
        course_query = std::make_unique<torv::sim::exact::CourseQuery>(*runway->road);
        forelap::race_inputs(race_inputs, *forelap_model.forelap_tables);
        forelap::race_rules(race_inputs, *forelap_model.forelap_tables, options ? options->rule_block.data() : nullptr, true);
        forelap_model.forelap_aid = forelap::aid_tables(program);
        forelap_model.forelap_step = forelap::step_tables(program);
        forelap_model.forelap_feel = forelap::feel_tables(program, race_inputs.sound_scales.values);
        forelap_model.forelap_slide = forelap::slide_tables(program);
        forelap_model.forelap_force = forelap::force_tables(program, forelap_model.forelap_tables->controls);
    }

    // Maps the course kind to a bump surface: 2 gives 1, 3 gives 2, the rest 0. The aids take the
    // same number as their steer relief.
    rule_state.bump_surface = course_kind == 2 ? 1 : course_kind == 3 ? 2 : 0;
    course_length = from_host(course::course_length(*runway));
    rule_state.aid_race.pace_until = course_length;
    rule_state.aid_race.steer_relief = rule_state.bump_surface;
    if (program.full_game) rules_tables.bump = rules::bump_tables(program, rule_state.bump_surface);

    aids.assign(n, std::nullopt);
    pad_mail.assign(n, rules::PadMail{});
    if (program.full_game) rule_state.mood_tables = rules::mood_tables(program);
    rule_state.start_tables = rules::start_tables(program);
    controls.start_holds.assign(n, 0);
    controls.start_speeds.resize(n);
    for (std::size_t i = 0; i < n; ++i) controls.start_speeds[i] = start_speed_byte(entries[i]);
    controls.aid_strengths.assign(n, std::nullopt);
    specs.assign(n, Spec{});
    equipments.assign(n, Equipment{});
    params.assign(n, ParamBlock{});
    states.assign(n, race::CarState{});

    for (std::size_t i = 0; i < n; ++i) {
        const Entry& e = entries[i];
        equipments[i] = e.equipment;
        build_spec(db, program, equipments[i], course_kind, specs[i]);
        const auto& a = e.aid_flags;
        const unsigned aid_byte = program.full_game ? aid_switches(specs[i], program, a[0], a[1], a[2], rule_state.dirt) : 0u;
        if (!spec_has_car(specs[i])) fail("a car without a chassis or an engine");
        torv::sim::exact::Car& car = sim_cars[i];
        car.emulation = rules::behaviour();
        car.index = static_cast<std::uint8_t>(i);
        car.control = 0;
        car.ghost = 0;
        car.driver_kind = rules::driver_kind::kPad;
        car.wheel_type = forelap_model.forelap_tables ? 1 : 0;
        const std::array<std::uint8_t, 32> condition = e.condition ? *e.condition : default_condition();
        if (program.full_game) {
            // A scratch record: the builder fills it from the car, and the parameters, aids,
            // extras and wheel layout are then copied out. Other changes the builder makes to
            // record->car are dropped, which is why the condition is put on `car` itself.
            auto record = std::make_unique<Record>();
            record->car = car;
            ConvertIn in;
            in.mode = e.driver;
            in.condition = &condition;
            if (options) in.car_globals = options->rule_block;
            build_record(specs[i], program, rules_tables, in, *record, &params[i], nullptr);
            put_condition(car, condition);
            // Drivers of kind 2 and up get no aid switches, whatever the entry asked for.
            record->extra.aid.aid_flags = e.driver < 2 ? static_cast<std::uint8_t>(aid_byte) : 0;
            car.p = record->car.p;
            car.aids = record->car.aids;
            rules::FuelState& fuel = record->extra.drive.fuel;
            fuel.consumption = record->extra.drive.x104c;
            fuel.nitrous_strength = record->extra.drive.x10d4;
            fuel.nitrous_capacity = record->extra.drive.x10d8;
            fuel.tank_litres = record->extra.drive.x104b;
            rules::fuel_start(car, fuel, e.fuel_flag ? 1 : 0, program.b(rules::kFuelByteAt),
                              record->extra.chassis.mass_with_fuel, record->extra.body.body_mass_with_fuel);
            rules::keep_fuel_copies(fuel, record->extra.start, record->extra.aid);
            rules::step_params(specs[i], *record);
            // Taken after the fuel steps, because `fuel` is a reference into record->extra and a
            // copy made sooner would lack what they write.
            extras[i] = record->extra;
            wheel_layouts[i] = record->layout;
            speed_tables[i] = rules::speed_tables(program, course_kind);
        } else {
            forelap::ConvertIn in;
            in.kind = e.driver;
            if (options) std::memcpy(in.rules.data(), options->rule_block.data(), 12);
            forelap_model.car_parts[i] = forelap::build_car(db, specs[i], equipments[i], rule_state.dirt ? 2 : 0, e.aid_flags[0], e.aid_flags[1],
                                              *forelap_model.forelap_tables, 0x1000010u + 8192u * static_cast<std::uint32_t>(i), car,
                                              nullptr, in);
            forelap_model.forelap_speed[i] = forelap::speed_tables(program, forelap_model.car_parts[i].body_kind);
        }
        // A style of 0 or more wins; below that, `pedal_choice` picks 0 and its absence 1. It must
        // be set before `choose_place`, since `setup` passes it on.
        car.pedal_style = e.pedal_style >= 0 ? static_cast<std::uint8_t>(e.pedal_style) : (e.pedal_choice ? 0 : 1);
        choose_place(i, e);
        publish(i);
    }

    walls = std::make_shared<collide::Walls>(*runway, *road); // both outlive it: members above
    bodies.assign(n, collide::Body{});
    step_work.car_ins.assign(n, collide::CarIn{});
    // Needs the finished parameters of the cars, so it can't move ahead of the loop above. The
    // pair tables come after it because they span all the bodies.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& p = sim_cars[i].p;
        collide::build(bodies[i], static_cast<int>(i), p.body_front, p.body_rear, p.body_width, p.mass, p.yaw_inertia);
    }
    collide::pair_tables(bodies);
    if (forelap_model.forelap_tables && runway->road) forelap_model.collision = std::make_unique<forelap::Collision>(runway->road, sim_cars);

    bool moving = false;
    for (const Entry& e : entries)
        if (e.start_speed > 0 || (e.line_start && e.line_start->speed > 0)) moving = true;
    // A standing field runs 120 held steps unless the options say otherwise. One entry with a
    // start speed is enough to skip this for the whole field.
    const std::int32_t settle = options ? options->settle_steps : 120;
    if (!moving)
        for (std::int32_t k = 0; k < settle; ++k) {
            hold = true;
            step_once({});
            hold = false;
            ++settled;
        }
    // Follows the settling so that a line start with speed 0 gets its driver kind and part state
    // after the held steps.
    if (!rules_on) forelap_moving_starts(entries);
}

// Picks where a car starts, by falling priority: the entry's own place, a distance along the
// course, the runway's place of that number, then a spot behind the first kept place. A start line
// overrides the position and heading of any of these. The result goes to `setup` or `place_car`.
void Session::choose_place(std::size_t i, const Entry& e) {
    const std::int64_t kept = static_cast<std::int64_t>(kept_.size());
    const std::int64_t g = e.grid_place < 0 ? static_cast<std::int64_t>(i) : e.grid_place;
    // The constructor has made sure that `kept_` isn't empty, so the remainder is defined. With 5
    // kept places, number 7 lands on kept_[2] for now, and a branch below may replace it.
    course::Runway::Place spot = kept_[static_cast<std::size_t>(g % kept)];
    std::int32_t kind = e.start_kind;
    const float length = course::course_length(*runway);
    auto with_height = [&](course::Runway::Place& p) {
        GroundHit hit;
        if (road->at_place(course::Vec3{p.x, p.y, p.z}, hit)) p.y = hit.height;
    };
    if (e.place) {
        spot = *e.place;
        if (!rules_on) with_height(spot);
    } else if (!std::isnan(e.start_distance) && length > 0) {
        kind = e.start_distance < 0 ? 2 : 1;
        // Wraps the distance into one lap: on a lap of 1000, -30 becomes 970. An infinite distance
        // has no remainder and starts at 0.
        float d = std::fmod(e.start_distance, length);
        if (!std::isfinite(d)) d = 0;
        if (d < 0) d += length;
        course::Vec3 point{}, direction{};
        road->middle_at(d, point, direction);
        course::Vec3 middle{};
        float width = 0;
        // Moves to the middle of the road as found for the first place's surface, or stays on the
        // point from `middle_at` when that search fails.
        if (road->road_middle(d, first_surface_, point, middle, &width)) point = middle;
        spot = {point.x, point.y, point.z, std::atan2(direction.x, direction.z)};
        with_height(spot);
    } else if (rules_on && g < static_cast<std::int64_t>(runway->places.size())) {
        // Uses the unfiltered list and the place's own height, so the numbers here aren't shifted
        // by places that were dropped as off the road.
        spot = runway->places[static_cast<std::size_t>(g)];
    } else if (g >= kept) {
        const course::Runway::Place& first = kept_[0];
        // Numbers beyond the kept places line up straight behind the first one, 8 apart: number 7
        // stands 56 back.
        const float back = 8.0f * static_cast<float>(g);
        spot = first;
        spot.x = std::fma(-std::sin(first.heading), back, first.x);
        spot.z = std::fma(-std::cos(first.heading), back, first.z);
        with_height(spot);
    }
    // Without an explicit place or distance, the field shares the heading of the first runway
    // place, even for cars standing elsewhere.
    if (!rules_on && kind == 0 && !e.place && !runway->places.empty()) spot.heading = runway->places[0].heading;
    const Entry::LineStart* line = e.line_start ? &*e.line_start : nullptr;
    if (line) {
        // The line's values are console floats with y as the height. The exact angle is also
        // passed on below, so the trip through a host float here doesn't alter the heading the car
        // gets.
        spot.x = to_host(line->x);
        spot.y = to_host(line->y);
        spot.z = -to_host(line->z);
        spot.heading = to_host(sub(line->angle, F{rules::start_bits::pi_up}));
    }
    if (rules_on)
        setup(i, spot, kind, e.start_speed, e.fuel_flag, line, e.driver, e.setup_byte,
              line ? line->follow : e.line_follow);
    else
        place_car(i, spot, line == nullptr, line ? line->segment : -1, line ? &line->angle : nullptr);
}

// Gives the setup rules their view of the road. The hooks hold plain pointers into this session,
// so they mustn't outlive it.
rules::SetupHooks Session::pose_hooks(std::size_t) {
    rules::SetupHooks hooks;
    const RoadGround* ground = road.get();
    const bool jp = japan;
    hooks.road = [ground, jp](torv::sim::exact::Ground& g) -> std::uint8_t {
        // Lifts the point by 5.0 before looking for road, so a start slightly below the surface
        // still finds it. `place_car` casts from 5 above as well.
        g.h = add(g.h, F{0x40A00000u});
        const F point[3] = {g.x, g.h, g.z};
        GroundHit hit;
        if (!road_record(*ground, jp, point, g, hit)) return 0;
        return surface_index(hit.surface, hit.flags);
    };
    const std::array<std::uint32_t, 32>* surfaces = &rules_tables.bump.surface_flag;
    hooks.off_course = [surfaces](const torv::sim::exact::Ground& g) { return (*surfaces)[g.material & 31u] != 0; };
    hooks.pit_lane = [] { return true; };
    if (rules_on)
        hooks.course_distance = [ground](const torv::sim::exact::Car& car) {
            const F point[3] = {car.pos.x, car.pos.z, -car.pos.y};
            return ground->course_distance(point, car.road_seg, nullptr);
        };
    else
        hooks.course_distance = [ground](const torv::sim::exact::Car& car) {
            float distance = 0;
            return ground->distance_along(presented_position(car), distance, nullptr) ? from_host(distance) : F{};
        };
    return hooks;
}

void Session::setup(std::size_t i, const course::Runway::Place& place, std::int32_t kind, float speed, bool fuel,
                    const Entry::LineStart* line, std::int8_t driver, std::uint8_t setup_byte, const Follow& follow) {
    torv::sim::exact::Car& car = sim_cars[i];
    sim::Extra& extra = extras[i];
    rules::SetupArgs args;
    args.car = static_cast<std::uint32_t>(i);
    args.setup_byte = setup_byte;
    args.driver = static_cast<std::uint8_t>(driver);
    args.pedal_style = car.pedal_style;
    args.start_kind = kind;
    const std::int32_t v = kmh(speed);
    // A speed that rounds to 0 km/h is passed as a plain +0.
    args.start_speed = v == 0 ? F{} : from_int(v);
    args.fuel_flag = fuel ? 1 : 0;
    args.segment = -1;
    args.x = from_host(place.x);
    args.y = from_host(-place.z);
    args.z = from_host(place.y);
    args.heading = console_heading(place);
    // Overrides the values taken from the place. Since the line has y as its height, y and z swap
    // here without the sign change a place needs.
    if (line) {
        args.start_kind = line->kind;
        args.start_speed = from_int(line->speed);
        args.segment = line->segment;
        args.mode = line->mode;
        args.x = line->x;
        args.y = line->z;
        args.z = line->y;
        args.heading = line->angle;
    }
    rules::SetupHooks hooks = pose_hooks(i);
    // The throttle is asked for when the hook runs, so it sees the value `f3e4` has at that moment
    // and not the one before setup.
    if (follow) hooks.start_throttle = [&car, follow] { return follow(car.f3e4); };
    rules::car_setup(car, extra, wheel_layouts[i], rule_state.start_tables, rules_tables.wear, args, hooks);
    // Must follow `car_setup`, because the view copies the car's heading and pitch.
    rules::view_start(car, extra.view);
    const bool moves = line ? line->speed > 0 : speed > 0;
    // Reads the speed back from the car, so that the stored figure is the one setup arrived at and
    // not the rounded km/h request.
    if (moves) extra.start.start_speed = car.speed;
    Extra& record = car_extras[i];
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& g = car.g[k];
        record.ground_flags[k] = g.miss ? 0 : g.flags;
        record.ground_material[k] = g.miss ? 0 : g.material;
    }
    car.x16d1 = 1;
    car.dist_total = F{};
    rules::save_previous(car, wheel_layouts[i]);
    const auto& t = speed_tables[i];
    rules::wheel_spin(car, extra.start.spins, wheel_layouts[i], t.pose_lift, extra.aid.car_category,
                      extra.body.lean_state, t.throttle_follow, t.brake_follow);
}

void Session::place(std::size_t i, const course::Runway::Place& p, bool standing, std::int32_t segment,
                    const F* heading) {
    place_car(i, p, standing, segment, heading);
}

// Poses a car in two passes. It is first laid flat at the place so that its hubs have positions to
// look for ground under; the ground found at the four wheels then gives the pitch and height, and
// the axes and hubs are worked out again.
void Session::place_car(std::size_t i, const course::Runway::Place& p, bool standing, std::int32_t segment,
                        const F* heading) {
    torv::sim::exact::Car& car = sim_cars[i];
    forelap::CarPart& part = forelap_model.car_parts[i];
    const F c = heading ? *heading : console_heading(p);
    F x = from_host(p.x);
    F y = from_host(-p.z);
    // Moves a standing car back by `body_front` along its heading. For a place heading of 0, c is
    // about pi and its cosine -1, so y grows by `body_front`, which is a step back along the
    // presented z.
    if (standing) {
        x = add(x, mul(car.p.body_front, torv::ee::sin(c)));
        y = add(y, -mul(car.p.body_front, torv::ee::cos(c)));
    }
    float height = p.y;
    GroundHit hit;
    if (road->cast_down(course::Vec3{to_host(x), p.y + 5.0f, -to_host(y)}, hit)) height = hit.height;
    const F h = from_host(height);
    car.pos = {x, y, add(h, car.p.cog_height)};
    car.pitch = F{};
    car.roll = F{};
    car.heading = c;
    // The first query runs without a known segment. The caller's segment goes in afterwards, for
    // the wheel queries and the progress lookup.
    car.road_seg = -1;
    if (course_query) {
        torv::sim::exact::Ground g{};
        g.x = x;
        g.h = h;
        g.z = -y;
        g.seg = car.road_seg;
        course_query->ground(g);
        if (!g.miss) car.pos.z = add(g.height, car.p.cog_height);
    }
    car.road_seg = segment;
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    rules::hub_offsets_z(car, part.layout);
    rules::hub_offsets_xy(car, part.layout);
    Extra& record = car_extras[i];
    for (std::size_t k = 0; k < 4; ++k) {
        auto& w = car.w[k];
        torv::sim::exact::Ground g{};
        g.x = add(car.pos.x, w.hub.x);
        g.h = add(car.pos.z, w.hub.z);
        g.z = -add(car.pos.y, w.hub.y);
        g.seg = car.road_seg;
        if (course_query) course_query->ground(g);
        if (course_query && !g.miss) {
            w.ground0 = g.height;
            w.ground = g.height;
            w.surface = surface_index(g.material, g.flags);
            w.x25 = g.material;
            w.surface_flags = g.flags;
        } else {
            // Without ground under a wheel, the height is made up from the car's ground position
            // and the hub, with surface and flags 0, so no field is left unset.
            const F ground = add(car.ground_pos.z, w.hub.z);
            w.ground0 = ground;
            w.ground = ground;
            w.surface = 0;
            w.x25 = 0;
            w.surface_flags = 0;
        }
        car.g[k] = g;
        record.ground_flags[k] = g.miss ? 0 : w.surface_flags;
        record.ground_material[k] = g.miss ? 0 : w.x25;
    }
    if (forelap_model.forelap_tables) forelap::pose_wheels(car, part, *forelap_model.forelap_tables);
    forelap::ground_frame(car);
    // Tilts the car against the ground by its ride heights: 0.30 and 0.32 over a wheelbase of 2.5
    // add about -0.008 rad.
    const F ride = sub(car.p.ride_height[0], car.p.ride_height[1]);
    const F a = torv::sim::exact::atan2(car.emulation, ride, car.p.wheelbase);
    car.pitch = add(car.ground_pitch, a);
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    car.pos.z = add(car.ground_pos.z, mul(car.up.z, car.p.cog_height));
    // The pitch has changed since the first pass, so the earlier hub offsets no longer fit the
    // pose.
    rules::hub_offsets_z(car, part.layout);
    rules::hub_offsets_xy(car, part.layout);
    car.lag_heading = car.heading;
    car.lag_pitch = car.pitch;
    rules::view_start(car, extras[i].view);
    forelap::standing_start(car, part);
    forelap::tyres_start(car, part, race_inputs.wear);
    rules::step_length(car);
    car.best_lap = rules::kNoLap;
    car.rank = static_cast<std::int8_t>(i + 1);
    car.dist_total = F{};
    // These two held the car's own pitch and heading during the start calls above and are cleared
    // only now; moving the reset up would change what those calls can read.
    car.lag_pitch = F{};
    car.lag_heading = F{};
    car.steer_force = 0;
    car.x16d0 = 1;
    car.x16d1 = 0;
    // Comes after the final height and segment are in place, as both go into the lookup.
    car.f3e4 = course_query ? course_query->progress(x, car.pos.z, -y, car.road_seg) : F{};
    forelap::part_start(car, part, forelap_model.feel_parts[i]);
    forelap::hybrid_start(car, part);
    forelap_model.feel_parts[i].force = forelap::ForcePart{};
    rules::save_previous(car, part.layout);
    rules::wheel_spin(car, extras[i].start.spins, part.layout, F{}, car.p.special, F{}, F{}, F{});
}

// Gives speed to cars that `place_car` left at rest. A line start has its part and hybrid state
// begun again, because the first start saw the car without this speed. Entries with neither a line
// nor a speed keep their state.
void Session::forelap_moving_starts(std::span<const Entry> entries) {
    for (std::size_t j = 0; j < entries.size(); ++j) {
        const Entry& e = entries[j];
        torv::sim::exact::Car& car = sim_cars[j];
        if (e.line_start) {
            const Entry::LineStart& line = *e.line_start;
            if (line.kind >= 2 && line.kind <= 4 && e.driver == 0) {
                car.driver_kind = rules::driver_kind::kComputer;
                car.shift_lockout = rules::kStartLockout;
            }
            if (line.speed >= 1) {
                // Mode 0 stands both for a `follow` that returns nonzero and for no `follow` at
                // all; a result of 0 gives mode 1.
                car.ai.mode = line.follow ? (line.follow(car.f3e4) ? 0 : 1) : 0;
                forelap::moving_start(car, forelap_model.car_parts[j], mul(from_int(line.speed), F{rules::start_bits::per_kmh}));
            }
            forelap::part_start(car, forelap_model.car_parts[j], forelap_model.feel_parts[j]);
            forelap::hybrid_start(car, forelap_model.car_parts[j]);
            publish(j);
        } else if (e.start_speed > 0) {
            // Works in whole km/h: 27.7 m/s is 99.72 and starts the car at 100 km/h.
            const std::int32_t v = kmh(e.start_speed);
            const F speed = v == 0 ? F{} : mul(from_int(v), F{rules::start_bits::per_kmh});
            forelap::moving_start(car, forelap_model.car_parts[j], speed);
            if (e.driver == 0) car.driver_kind = rules::driver_kind::kComputer;
            publish(j);
        }
    }
}

std::unique_ptr<Session> Session::open(Disc& disc, const std::string& course, std::span<const std::string> cars) {
    return open(disc, course, cars, shipped_tables());
}

std::unique_ptr<Session> Session::open(Disc& disc, const std::string& course, std::span<const std::string> cars,
                                       const TableSpec& tables) {
    torv::Volume* volume = disc.volume.get();
    // Reports a missing volume or path as no value. It keeps a plain pointer to the disc's volume,
    // so the disc must stay open while the database is in use.
    auto read = [volume](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!volume) return std::nullopt;
        const auto* entry = volume->find(path);
        if (!entry) return std::nullopt;
        return volume->read(*entry);
    };
    auto list = [volume](const std::string& folder) {
        return volume ? volume->list_dir(folder) : std::vector<std::string>{};
    };
    db::SpecDb db(read, list, "american", db::standard_mod_builders());
    const auto bytes = read("crs/" + course);
    if (!bytes) fail("no course " + course);
    if (!course::CourseFile::looks_like_course(*bytes)) fail(course + " is not a course");
    const course::CourseFile file = course::CourseFile::parse(*bytes);
    auto built = course::course_road(file, *bytes);
    if (!built) fail("the course " + course + " has no road");
    auto runway = std::make_shared<const course::Runway>(std::move(*built));
    const Program program = Program::load(disc, tables);
    std::vector<Entry> entries(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i)
        if (!stock_car(db, program, cars[i], entries[i].equipment)) fail("no car " + cars[i]);
    // The database, program and entries are locals of this function, so the session mustn't keep
    // references to them once it is constructed.
    return std::make_unique<Session>(db, program, runway, entries, course_row(db, course), nullptr);
}

// Not a pure read: each call turns the wheels on by a sixtieth of a second and may change the
// crossing count, so an extra call without a step shows up in the output.
void Session::publish(std::size_t i) {
    torv::sim::exact::Car& car = sim_cars[i];
    race::CarState& s = states[i];
    Extra& rec = car_extras[i];
    const race::CarState::V3 F3 = presented(car.fwd);
    const race::CarState::V3 U = presented(car.up);
    const race::CarState::V3 P = presented(car.pos);
    const course::Vec3 position = presented_position(car);
    s.position = {position.x, position.y, position.z};
    // The cross product of forward and up: facing +z with +y up, it points along -x.
    const race::CarState::V3 R = {F3[1] * U[2] - F3[2] * U[1], F3[2] * U[0] - F3[0] * U[2],
                                  F3[0] * U[1] - F3[1] * U[0]};
    s.side = R;
    s.up = U;
    s.forward = F3;
    s.velocity = presented(car.vel);
    s.speed = to_host(car.speed);
    // The factor is 60 / (2 pi), from rad/s to turns a minute: 100 gives about 955.
    s.engine_rpm = to_host(car.omega) * 9.549297f;
    s.gear = car.gear == 0 ? -1 : car.gear;
    s.clutch_engaged = car.clutch == 1 ? 1 : 0;
    s.throttle = to_host(car.throttle);
    s.brake = to_host(car.brake_pedal);
    const float lock = to_host(car.p.max_lock);
    s.steering = lock > 0 ? -to_host(car.steer_cmd) / lock : 0.0f;
    s.braking = to_host(car.brake_pedal) > 0 ? 1 : 0;
    s.no_gear = car.gear == 0 ? 1 : 0;

    const bool laid_out = rules_on && !forelap_model.forelap_tables && i < wheel_layouts.size();
    const rules::WheelLayout* layout = laid_out ? &wheel_layouts[i] : nullptr;
    const float x54 = to_host(car.p.x54);
    s.landed = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& w = car.w[k];
        const auto& g = car.g[k];
        race::CarState::Wheel& out = s.wheels[k];
        const std::size_t axle = k / 2;
        const bool on_ground = (w.flags & 1) == 0 && g.miss == 0;
        if (layout && k < layout->wheels()) {
            const std::size_t a = layout->wheel_axle(static_cast<int>(k)) & 1u;
            const std::int8_t end = (layout->wheel_end_mark(static_cast<int>(k)));
            const float half_base = 0.5f * to_host(car.p.wheelbase);
            // The end mark places the wheel along the car: with a wheelbase of 2.6, a mark of 1
            // gives 1.3, 0 gives 0 and -1 gives -1.3.
            const float along = end >= 1 ? half_base : end < 0 ? -half_base : 0.0f;
            const float track = to_host(w.half_track);
            const float drop = to_host(car.p.susp[a].offset) - to_host(w.susp);
            for (std::size_t c = 0; c < 3; ++c)
                out.position[c] =
                    std::fma(U[c], drop, std::fma(F3[c], along, std::fma(R[c], track, std::fma(-F3[c], x54, P[c]))));
        } else {
            out.position[0] = to_host(add(car.pos.x, w.hub.x));
            out.position[2] = -to_host(add(car.pos.y, w.hub.y));
            const float hub_height = to_host(add(car.pos.z, w.hub.z));
            if (on_ground) {
                const float v = to_host(car.p.tire_radius[axle]) + to_host(w.ground);
                out.position[1] = v;
                // The first contact fixes how far the hub sits above the drawn wheel, and in the
                // air the wheel keeps that distance. A hub at 0.35 over a wheel at 0.33 stores
                // 0.02, so a hub at 1.00 later draws the wheel at 0.98.
                if (!rec.rest_set[k]) {
                    rec.rest[k] = hub_height - v;
                    rec.rest_set[k] = 1;
                }
            } else {
                out.position[1] = hub_height - rec.rest[k];
            }
        }
        out.steer = -to_host(w.steer);
        const float radius = to_host(car.p.tire_radius[axle]);
        out.spin_rate = radius > 0 ? to_host(w.rim_speed) / radius : 0.0f;
        // Kept within one turn so that the float doesn't lose precision over a long race; 60 rad/s
        // adds 1 rad a call.
        rec.spin[k] = std::fmod(rec.spin[k] + out.spin_rate * 0.016666668f, 6.2831855f);
        out.spin_angle = rec.spin[k];
        out.travel = to_host(car.p.susp[axle].x_static) - to_host(w.susp);
        out.slip = std::clamp(to_host(w.slip_intensity), 0.0f, 1.0f);
        out.tyre_value = to_host(car.t[k].slip_angle);
        out.wheel_value = to_host(w.slip_ratio);
        out.brake_heat = to_host(w.brake_heat);
        out.sound_level = to_host(w.slip_intensity);
        out.contact = on_ground ? 1 : 0;
        out.surface_flags = rec.ground_flags[k];
        out.surface = rec.ground_material[k];
        if (w.flags & 1) {
            rec.ground_lost[k] = 1;
        } else {
            // Marks a landing in the one call where a wheel that had lost the ground has it again;
            // a single wheel is enough.
            if (rec.ground_lost[k] == 1 && g.miss == 0) s.landed = 1;
            rec.ground_lost[k] = g.miss;
        }
    }

    // Lap distance and count.
    bool valid = false;
    float distance = 0;
    if (rules_on && !forelap_model.forelap_tables) {
        const F point[3] = {car.pos.x, car.pos.z, -car.pos.y};
        bool found = false;
        car.f3e4 = road->course_distance(point, car.road_seg, &found, &rec.quad_hint);
        distance = to_host(car.f3e4);
        valid = found;
    } else if (course_query) {
        car.f3e4 = course_query->progress(car.pos.x, car.pos.z, -car.pos.y, car.road_seg);
        distance = to_host(car.f3e4);
        // A progress of exactly 0 counts as not found, so the lap figures keep their last values.
        valid = !torv::ee::is_zero(car.f3e4);
    } else {
        valid = road->distance_along(course::Vec3{P[0], P[1], P[2]}, distance, &rec.segment_hint);
    }
    if (valid) {
        const float lap = road->lap_length();
        if (lap > 0 && !course_query && distance >= lap) distance -= lap;
        const bool had = rec.lap_set != 0;
        const float previous = rec.lap_distance;
        if (lap > 0 && had) {
            // A jump of more than half a lap means the start line was passed. On a lap of 1000,
            // 995 to 3 is -992 and adds a crossing; 3 to 995 takes one off.
            const float diff = distance - previous;
            if (diff < -lap / 2) ++s.crossings;
            else if (diff > lap / 2) --s.crossings;
        }
        if (had) {
            // Takes the short way round the lap, then multiplies by 60 for a rate per second: 995
            // to 3 on a lap of 1000 becomes 8, and the rate 480.
            F diff = sub(from_host(distance), from_host(previous));
            const F half = from_host(lap / 2);
            if (lap > 0 && half < diff) diff = sub(diff, from_host(lap));
            else if (lap > 0 && diff < -half) diff = add(diff, from_host(lap));
            extras[i].near.course_rate = mul(F{0x42700000u}, diff);
        } else {
            extras[i].near.course_rate = F{};
        }
        // Fills `f3e4` in the one case where neither lookup above has written it.
        if (!course_query && (!rules_on || forelap_model.forelap_tables)) car.f3e4 = from_host(distance);
        rec.lap_distance = distance;
        rec.lap_set = 1;
        s.distance = distance;
        // A car first seen in the second half of the lap is taken to stand before the line, so its
        // first crossing brings the count to 0.
        if (lap > 0 && !had && distance > lap / 2) s.crossings = -1;
    }

    s.road_level = rec.contact_strength;
    s.road_kind = rec.contact_kind;
    s.contact_kind = rec.contact_kind;
    s.contact_force = rec.contact_strength;
    s.road_index = rec.contact_other;
    std::memcpy(s.road_extra.data(), rec.hit.data(), s.road_extra.size());
    s.layout_wheels = laid_out ? 1 : 0;
    // The offset from ground to car, measured along the car's up axis. The y term is subtracted
    // because `draw_pos.z` runs opposite to the console's y.
    const F rx = mul(car.up.x, sub(car.draw_pos.x, car.draw_ground.x));
    const F ry = mul(car.up.y, sub(car.draw_pos.z, car.draw_ground.z));
    const F rz = mul(car.up.z, sub(car.draw_pos.h, car.draw_ground.h));
    s.ride_height = to_host(add(sub(rx, ry), rz));
    // The in-car camera's inputs: the collision's jolt while it holds, and the pitch sway in
    // place of the camera's own pitch when the full model's tables switch the sway on.
    const rules::ViewState& view = extras[i].view;
    s.extra_flag = view.jolt_hold != 0 ? 1 : 0;
    s.extra_a = to_host(view.jolt_long);
    s.extra_b = to_host(view.jolt_lat);
    const bool sway_shown = rules_on && !forelap_model.forelap_tables && rules_tables.feel.pitch_sway_on != 0;
    s.extra_on = sway_shown ? 1 : 0;
    s.extra_c = sway_shown ? to_host(view.pitch_sway) : 0.0f;
    s.lateral_accel = to_host(car.a_y);
    s.heave_accel = to_host(car.heave_acc);
    s.computer_driven = (rules_on || forelap_model.forelap_tables) && car.driver_kind == rules::driver_kind::kComputer ? 1 : 0;

    // A posed car's shown offset and turn.
    if (i < published.posed.size() && published.posed[i] && i < published.shown_records.size()) {
        const Shown& shown = published.shown_records[i];
        if (shown.offset[0] != 0 || shown.offset[1] != 0 || shown.offset[2] != 0 || shown.angle != 0) {
            const float c = std::cos(shown.angle), sn = std::sin(shown.angle);
            // The centre is copied because `turn_point` also moves `s.position`. At an angle of a
            // quarter turn, a wheel 1 along z from the centre ends up 1 along x, before the offset
            // is added.
            const float c1 = s.position[0], c3 = s.position[2];
            auto turn_point = [&](race::CarState::V3& v) {
                const float a = v[0] - c1, b = v[2] - c3;
                v[0] = c1 + a * c + b * sn + shown.offset[0];
                v[1] += shown.offset[1];
                v[2] = c3 + b * c - a * sn + shown.offset[2];
            };
            auto turn_row = [&](race::CarState::V3& v) {
                const float a = v[0], b = v[2];
                v[0] = a * c + b * sn;
                v[2] = b * c - a * sn;
            };
            turn_row(s.side);
            turn_row(s.up);
            turn_row(s.forward);
            for (auto& w : s.wheels) turn_point(w.position);
            turn_point(s.position);
        }
    }
}

} // namespace kelv::sim
