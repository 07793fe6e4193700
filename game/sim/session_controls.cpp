// The session's per-car controls and queries, and its car memory: saved and restored cars,
// loaded moments, poses from another session, one-car copies, impulses and moved cars.

#include "engine/base/ee_math.h"
#include "game/sim/record_build.h"
#include "game/sim/rules/aids.h"
#include "game/sim/rules/engine_speed.h"
#include "game/sim/rules/fuel.h"
#include "game/sim/rules/kinds.h"
#include "game/sim/rules/view_follow.h"
#include "game/sim/session.h"
#include "game/sim/snapshot.h"

#include <cstddef>
#include <cstring>
#include <span>

namespace kelv::sim {

using torv::ee::F;
using namespace torv::ee;

namespace {
// Lets the rest of the game read and change single cars in a running session, mostly by writing
// straight into the per-car arrays that share one index. A car index outside those arrays changes
// nothing, or yields a neutral value such as 0, false or null. Many calls also depend on which
// model is active: rules_on and wear_on open the rule-based ones, while forelap_tables closes
// several of them or redirects the read. Whole-car state leaves through save and returns through
// restore or load_moment, and solo builds a separate one-car session. Calls that move a car must
// also refresh values derived from its pose, such as body axes, hub offsets and ground data.
constexpr std::uint32_t kFive = 0x40A00000u;

// Whether a car and extra from outside index the record's own arrays within them (the gear,
// the wheels' surfaces); the session's own indices are checked where they are used.
bool loadable(const torv::sim::exact::Car& car, const sim::Extra& extra) { return indices_in_range(car, extra); }
} // namespace

// The count is narrowed to 16 bits. The flag belongs to the session, not the car, so after one
// call crossings() reads the laps field for every car, including those never set here.
void Session::set_crossings(std::size_t car, int n) {
    if (car >= sim_cars.size()) return;
    sim_cars[car].laps = static_cast<std::int16_t>(n);
    rule_state.laps_flag = true;
}

int Session::crossings(std::size_t car) const {
    if (car >= sim_cars.size()) return 0;
    if (rule_state.laps_flag) return sim_cars[car].laps;
    // The counter in states runs one behind the reported number and may be negative: -1 reports 0,
    // 0 reports 1 and 4 reports 5.
    const std::int32_t c = states[car].crossings;
    return c < 0 ? 0 : c + 1;
}

void Session::set_rank(std::size_t car, int rank) {
    if (car >= sim_cars.size()) return;
    sim_cars[car].rank = static_cast<std::int8_t>(rank);
}

int Session::penalty_seconds(std::size_t car) const {
    if (car >= sim_cars.size() || sim_cars[car].finished != 0) return 0;
    // Penalties are counted in steps, and 60 steps make a second. Adding 59 rounds up, so 1 step
    // still shows 1 second, 60 shows 1, 61 shows 2, and 0 appears only when nothing is left.
    if (forelap_model.forelap_tables) return (forelap_model.feel_parts[car].penalty + 59) / 60;
    if (rules_on) return (extras[car].aid.penalty_steps + 59) / 60;
    return 0;
}

// Takes one step off the car's release timer and returns true only on the call that brings it to
// 0. From 2, successive calls give false, true, then false, so a caller can treat true as a
// one-time event. Call it once per step, since asking also counts.
bool Session::count_rolling(std::size_t car) {
    if (car >= sim_cars.size() || !rules_on || forelap_model.forelap_tables) return false;
    std::int16_t& timer = extras[car].release_steps;
    if (timer <= 0) return false;
    --timer;
    return timer == 0;
}

void Session::set_start_delay(std::size_t car, unsigned steps) {
    if (car >= sim_cars.size()) return;
    controls.start_holds[car] = steps;
}

void Session::set_pit_hold(std::size_t car, std::uint16_t steps) {
    // A posed car is refused. The posed list may still be empty or short, hence the size test
    // before the read.
    if (car >= sim_cars.size() || (car < published.posed.size() && published.posed[car])) return;
    sim_cars[car].hold = steps;
    // The marks list grows on first use, and new entries start at 0, so other cars are not marked
    // by this.
    if (controls.pit_hold_marks.size() < sim_cars.size()) controls.pit_hold_marks.resize(sim_cars.size(), 0);
    controls.pit_hold_marks[car] = 1;
}

bool Session::held_to_pace(std::size_t car) const {
    if (car >= sim_cars.size() || !rules_on || forelap_model.forelap_tables) return false;
    // Works on a copy of the race settings, because the pace speed differs per car and the shared
    // settings must not pick up this car's value. The speed that start_pace writes is dropped;
    // only its result counts here.
    rules::AidRace race = rule_state.aid_race;
    race.pace_speed = controls.start_speeds[car];
    std::uint32_t speed = 0;
    return rules::start_pace(sim_cars[car], race, speed) == 1;
}

bool Session::computer_driven(std::size_t car) const {
    return car < sim_cars.size() && sim_cars[car].driver_kind == rules::driver_kind::kComputer;
}

bool Session::tire_display() const { return rules_tables.wear.copy.event_on != 0 || rules_tables.wear.copy.heat_on != 0; }

std::array<std::int8_t, 4> Session::tire_levels(std::size_t car) const {
    std::array<std::int8_t, 4> levels;
    // -128 fills the result for a car that doesn't exist, so callers must not read it as a wear
    // level.
    levels.fill(-128);
    if (car >= sim_cars.size()) return levels;
    for (std::size_t k = 0; k < levels.size(); ++k) levels[k] = sim_cars[car].w[k].wear_level;
    return levels;
}

// Puts a car at rest in a given pose. The order matters: the pose comes first, then the view is
// reset from the posed car, then the standing start is applied, and publishing comes last so that
// it sees the finished state.
void Session::place_standing(std::size_t i, F a, F b, F c, F d) {
    if (i >= sim_cars.size() || !rules_on || forelap_model.forelap_tables) return;
    torv::sim::exact::Car& car = sim_cars[i];
    sim::Extra& extra = extras[i];
    {
        const rules::SetupHooks hooks = pose_hooks(i);
        rules::pose(car, extra, wheel_layouts[i], rule_state.start_tables, hooks, car.road_seg, a, b, c, d);
    }
    rules::clear_view_lags(car);
    rules::view_start(car, extra.view);
    rules::standing_start(car, extra, wheel_layouts[i]);
    // The heading is kept here as well as in the pose, so both agree after the placement.
    controls.attitude_headings[i] = d;
    Extra& r = car_extras[i];
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& g = car.g[k];
        // A wheel whose ground probe missed records 0 for flags and material, so old values from a
        // previous spot are not carried along.
        r.ground_flags[k] = g.miss ? 0 : g.flags;
        r.ground_material[k] = g.miss ? 0 : g.material;
    }
    publish(i);
}

// Applies the standing start where the car already is. The heading goes only into
// attitude_headings; unlike face, this does not write car.heading or rebuild the axes itself.
void Session::stop_in_box(std::size_t i, F heading) {
    if (i >= sim_cars.size() || !rules_on || forelap_model.forelap_tables) return;
    rules::standing_start(sim_cars[i], extras[i], wheel_layouts[i]);
    controls.attitude_headings[i] = heading;
}

void Session::face(std::size_t i, F heading) {
    if (i >= sim_cars.size() || !rules_on || forelap_model.forelap_tables) return;
    torv::sim::exact::Car& car = sim_cars[i];
    car.heading = heading;
    // The axes are derived from the three angles, so they must be rebuilt after the heading
    // changes or they would still point the old way.
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
}

std::array<std::uint8_t, 32> Session::condition(std::size_t i) const {
    std::array<std::uint8_t, 32> out{};
    if (i >= sim_cars.size()) return out;
    const torv::sim::exact::Car& car = sim_cars[i];
    const F values[8] = {car.odometer, car.engine_wear, car.oil, car.dirt, car.x408[0], car.x408[1], car.x408[2],
                         car.x408[3]};
    // Eight 4-byte values fill the 32 bytes exactly, as raw bits in the order listed: the odometer
    // is bytes 0 to 3, engine wear 4 to 7, and the last x408 entry 28 to 31. Reordering the list
    // changes the layout for whoever reads it.
    std::memcpy(out.data(), values, sizeof values);
    return out;
}

void Session::set_fuel(std::size_t i, F fuel) {
    if (i >= sim_cars.size() || !rules_on || forelap_model.forelap_tables) return;
    extras[i].drive.fuel.fuel = fuel;
    // Must follow the store above, since it works from the fuel part that was just changed and is
    // handed the start and aid parts to bring in line.
    rules::keep_fuel_copies(extras[i].drive.fuel, extras[i].start, extras[i].aid);
}

// Null event bytes mean no event rules and become an empty span; otherwise the pointer must cover
// at least 128 readable bytes.
void Session::set_wear_rules(const std::uint8_t* event_bytes, bool flag, const Program& program) {
    // The race's rule bytes are 128 bytes; none reads as all zero.
    const std::span<const std::uint8_t> rule_bytes =
        event_bytes ? std::span<const std::uint8_t>(event_bytes, 128) : std::span<const std::uint8_t>{};
    rules_tables.wear = rules::wear_rules(rules::wear_rules_block(rule_bytes, flag, program));
    // The new rules take effect at any time, but tires are renewed only before the first step.
    // Later calls leave the wear already built up on running cars.
    if (step_count != 0 || !wear_on) return;
    for (std::size_t i = 0; i < sim_cars.size(); ++i)
        for (int k = 0; k < 4; ++k) rules::new_tire(sim_cars[i], extras[i].wear, k, rules_tables.wear);
}

void Session::new_tire(std::size_t i, int wheel) {
    if (i >= sim_cars.size() || wheel < 0 || wheel > 3 || !wear_on) return;
    rules::new_tire(sim_cars[i], extras[i].wear, wheel, rules_tables.wear);
}

int Session::gear_for_speed(std::size_t i, F speed) const {
    if (i >= sim_cars.size() || !wear_on) return 0;
    return rules::gear_for_speed(sim_cars[i], extras[i].drive, speed);
}

// Rewrites the tire records in the car's stored parameters from the spec, then carries them into
// the live car. The conversion has to come first because reload_tires reads those parameters.
void Session::change_tires(std::size_t i, const Spec& spec, const Program& program, unsigned kinds) {
    if (i >= sim_cars.size() || !wear_on) return;
    convert_tire_records(spec, program, params[i], kinds);
    reload_tires(i, program);
}

// Like change_tires, but takes no spec: it reworks the base grips in the parameters the car
// already has.
void Session::retune_tires(std::size_t i, const Program& program, unsigned kinds) {
    if (i >= sim_cars.size() || !wear_on) return;
    convert_base_grips(program, params[i], kinds);
    reload_tires(i, program);
}

void Session::reload_tires(std::size_t i, const Program& program) {
    if (i >= sim_cars.size()) return;
    // The parameters are loaded into a scratch record rather than the live car, because
    // load_params fills a whole record and would disturb more than the tires.
    auto record = std::make_unique<Record>();
    record->car = sim_cars[i];
    clear_param_section(record->car);
    load_params(params[i], program, *record);
    // Only the tyres come back: the six tyre copies with their tyre choice, the car's six tyre
    // records and its tyre choice; the wheels' running values and the other tyre figures stay.
    sim_cars[i].p.tire = record->car.p.tire;
    sim_cars[i].p.tire_index = record->car.p.tire_index;
    extras[i].tire.tire = record->extra.tire.tire;
    extras[i].tire.tire_index = record->extra.tire.tire_index;
}

// Without a mode only the heading changes. With one, the value is written both to the session's
// control list and to the car's input, so the two stay equal.
void Session::set_line_heading(std::size_t i, F heading, std::optional<std::uint8_t> mode) {
    if (i >= controls.line_headings.size()) return;
    controls.line_headings[i] = heading;
    if (mode && i < controls.line_modes.size()) controls.line_modes[i] = *mode;
    if (mode && i < extras.size()) extras[i].input.line_flag = *mode;
}

void Session::set_driver_aids(std::size_t i, const torv::sim::exact::Aids& settings, const std::array<F, 3>& strengths) {
    if (i >= sim_cars.size()) return;
    aids[i] = settings;
    controls.aid_strengths[i] = strengths;
}

// Copies a car's state into out, together with some session-wide values: the random states,
// countdown and step count. A bad index leaves out as it was, and parts this session doesn't hold
// are stored as defaults, so no leftovers from an earlier save survive.
void Session::save(std::size_t i, Memory& out) const {
    if (i >= sim_cars.size()) return;
    out.car = sim_cars[i];
    out.extra = extras[i];
    out.record = car_extras[i];
    out.body = i < bodies.size() ? bodies[i] : collide::Body{};
    out.pad_mail = pad_mail[i];
    out.flaps_random = flaps_random;
    out.countdown = countdown;
    out.step_count = step_count;
    out.crossings = states[i].crossings;
    if (i < params.size()) out.params = params[i];
    else out.params.reset();
    out.car_part = i < forelap_model.car_parts.size() ? forelap_model.car_parts[i] : forelap::CarPart{};
    out.feel_part = i < forelap_model.feel_parts.size() ? forelap_model.feel_parts[i] : forelap::FeelPart{};
    out.forelap_body = forelap_model.collision && i < forelap_model.collision->bodies.size() ? forelap_model.collision->bodies[i]
                                                                 : torv::sim::collide::exact::Body{};
    out.forelap_random = forelap_model.forelap_random;
}

// The indices inside the saved car are checked before anything is written, so a refused memory
// leaves the session unchanged. Countdown, step count and flap randomness are shared, so restoring
// one car sets them for the whole session; with several cars, the last restore decides.
void Session::restore(std::size_t i, const Memory& in) {
    if (i >= sim_cars.size() || !loadable(in.car, in.extra)) return;
    // The car model's rules are the session's, not part of a car's state.
    const torv::sim::Behaviour rules = sim_cars[i].emulation;
    sim_cars[i] = in.car;
    sim_cars[i].emulation = rules;
    extras[i] = in.extra;
    car_extras[i] = in.record;
    if (i < bodies.size()) bodies[i] = in.body;
    pad_mail[i] = in.pad_mail;
    flaps_random = in.flaps_random;
    countdown = in.countdown;
    step_count = in.step_count;
    states[i].crossings = in.crossings;
    if (in.params && i < params.size()) params[i] = *in.params;
    if (i < forelap_model.car_parts.size()) forelap_model.car_parts[i] = in.car_part;
    if (i < forelap_model.feel_parts.size()) forelap_model.feel_parts[i] = in.feel_part;
    if (forelap_model.collision && i < forelap_model.collision->bodies.size()) {
        // The course and the rumble target are this session's, not part of a car's state.
        torv::sim::collide::exact::Body& b = forelap_model.collision->bodies[i];
        // Read before the body is overwritten, since the saved body brings its own course pointer.
        const torv::sim::collide::exact::Course* course = b.course;
        b = in.forelap_body;
        b.course = course;
        b.rumble_out = nullptr;
    }
    if (forelap_model.forelap_tables) forelap_model.forelap_random = in.forelap_random;
}

// Starts a car from a given state, with no start hold and lap_set cleared. Unlike restore, it
// leaves the session's shared counters alone and publishes the car at once.
void Session::load_moment(std::size_t i, const torv::sim::exact::Car& state, const sim::Extra& extra) {
    if (i >= sim_cars.size() || !loadable(state, extra)) return;
    const torv::sim::Behaviour rules = sim_cars[i].emulation;
    sim_cars[i] = state;
    sim_cars[i].emulation = rules;
    extras[i] = extra;
    controls.start_holds[i] = 0;
    car_extras[i].lap_set = 0;
    publish(i);
    // These two writes come after publish, so whatever it leaves in them, the crossings end at 0
    // and the course rate is the one supplied.
    states[i].crossings = 0;
    extras[i].near.course_rate = extra.near.course_rate;
}

void Session::set_posed(std::size_t i, bool on) {
    if (i >= sim_cars.size()) return;
    // Resizing keeps the entries of other cars; only newly added ones start as not posed.
    // set_shown relies on this sizing, because it drops records past the end of the list.
    published.posed.resize(sim_cars.size(), 0);
    published.shown_records.resize(sim_cars.size());
    published.posed[i] = on ? 1 : 0;
}

// Stores a copy of a car from another session as a pending pose; the live car is not touched here.
// A second call before the pose is used replaces the first.
void Session::pose(std::size_t i, const Session& other, std::size_t other_car) {
    if (i >= sim_cars.size() || other_car >= other.sim_cars.size() || other_car >= other.extras.size() ||
        other_car >= other.car_extras.size())
        return;
    published.poses.resize(sim_cars.size());
    Pose& p = published.poses[i];
    p.pending = true;
    p.car = other.sim_cars[other_car];
    p.extra = other.extras[other_car];
    p.record = other.car_extras[other_car];
    p.emissions.clear();
    // Emissions are matched by the index held in the copied car, so p.car must be filled before
    // this loop. They are cleared first, so a repeated pose doesn't pile them up.
    for (const rules::TireEmit& e : other.step_work.emissions)
        if (e.car == p.car.index) p.emissions.push_back(e);
}

void Session::set_shown(std::size_t i, const Shown& shown) {
    if (i >= published.shown_records.size()) return;
    published.shown_records[i] = shown;
}

void Session::set_ghost(std::size_t i, bool ghost) {
    if (i >= sim_cars.size()) return;
    sim_cars[i].ghost = ghost ? 1 : 0;
}

// Builds an independent session holding just this car, or null when the forelap model is active or
// the rules are off. Shared settings are copied first, then each per-car list is given exactly one
// entry, since the copied car must be found at index 0 throughout. A per-car list added to the
// session needs the same treatment here.
std::unique_ptr<Session> Session::solo(std::size_t i) const {
    if (i >= sim_cars.size() || forelap_model.forelap_tables || !rules_on) return nullptr;
    auto s = std::make_unique<Session>();
    s->runway = runway;
    s->road = road;
    s->program_data = program_data;
    s->walls = walls;
    s->race_inputs = race_inputs;
    s->rules_tables = rules_tables;
    s->rule_state.start_tables = rule_state.start_tables;
    s->rule_state.pit_rule = rule_state.pit_rule;
    s->wear_on = wear_on;
    s->rules_on = rules_on;
    s->rule_state.dirt = rule_state.dirt;
    s->course_kind = course_kind;
    s->rule_state.course_pad = rule_state.course_pad;
    s->rule_state.bump_surface = rule_state.bump_surface;
    s->course_length = course_length;
    s->rule_state.aid_race = rule_state.aid_race;
    s->rule_state.mood_tables = rule_state.mood_tables;
    s->japan = japan;
    s->controls.pad_saved = controls.pad_saved;
    s->flaps_random = flaps_random;
    s->forelap_model.forelap_random = forelap_model.forelap_random;
    s->rule_state.laps_flag = rule_state.laps_flag;
    s->step_count = step_count;
    s->rule_state.hit_rules = rule_state.hit_rules;

    torv::sim::exact::Car car = sim_cars[i];
    // The index must match the car's new place in the one-entry lists; keeping, say, 3 would point
    // past their end.
    car.index = 0;
    car.ghost = 0;
    s->sim_cars.assign(1, car);
    collide::Body body = i < bodies.size() ? bodies[i] : collide::Body{};
    // The copy's one car is car 0, its hits are reported for it, and its corners are placed
    // again from the pose at its first step.
    body.index = 0;
    body.placed = 0;
    body.impact = F{};
    body.car_contact = 0;
    for (auto& p : body.points) p.flags = 0;
    s->bodies.assign(1, body);
    // Built after the single body is in place, as the tables are made from the body list.
    collide::pair_tables(s->bodies);
    s->step_work.car_ins.assign(1, collide::CarIn{});
    s->car_extras.assign(1, car_extras[i]);
    s->extras.assign(1, extras[i]);
    s->wheel_layouts.assign(1, wheel_layouts[i]);
    s->speed_tables.assign(1, speed_tables[i]);
    s->aids.assign(1, aids[i]);
    s->controls.aid_strengths.assign(1, controls.aid_strengths[i]);
    // Pad mail starts empty instead of being copied, as do the collision input above and the shown
    // record below.
    s->pad_mail.assign(1, rules::PadMail{});
    if (i < controls.steer_forces.size()) s->controls.steer_forces.assign(1, controls.steer_forces[i]);
    s->controls.attitude_headings.assign(1, i < controls.attitude_headings.size() ? controls.attitude_headings[i] : std::nullopt);
    s->controls.line_headings.assign(1, i < controls.line_headings.size() ? controls.line_headings[i] : std::nullopt);
    s->controls.line_modes.assign(1, i < controls.line_modes.size() ? controls.line_modes[i] : std::uint8_t{0});
    s->controls.start_holds.assign(1, controls.start_holds[i]);
    s->controls.start_speeds.assign(1, controls.start_speeds[i]);
    s->specs.assign(1, specs[i]);
    s->equipments.assign(1, equipments[i]);
    s->params.assign(1, params[i]);
    s->states.assign(1, states[i]);
    if (i < published.posed.size()) {
        s->published.posed.assign(1, published.posed[i]);
        s->published.shown_records.assign(1, Shown{});
    }
    return s;
}

// Changes velocity and yaw rate at once, without moving the car. The arguments are host floats
// whose y axis runs opposite to the session's, so y is negated for both the point and the impulse.
void Session::apply_impulse(std::size_t i, float px, float py, float jx, float jy) {
    if (i >= sim_cars.size() || i >= bodies.size()) return;
    torv::sim::exact::Car& car = sim_cars[i];
    const collide::Body& b = bodies[i];
    const F Px = from_host(px), Py = from_host(-py);
    const F Jx = from_host(jx), Jy = from_host(-jy);
    const F rx = sub(car.pos.x, Px);
    const F ry = sub(car.pos.y, Py);
    car.vel.x = add(car.vel.x, mul(Jx, b.inv_mass));
    car.vel.y = add(car.vel.y, mul(Jy, b.inv_mass));
    // The turn comes from the offset between the point and the car's position. An impulse whose
    // line passes through that position gives 0 and changes only the velocity.
    const F turn = sub(mul(rx, Jy), mul(ry, Jx));
    car.yaw_rate = add(car.yaw_rate, mul(turn, b.inv_inertia));
}

// Call after car.pos or the angles have been changed, passing the position from before the move.
// It rebuilds what depends on the pose and shifts the stored ground data by the same distance
// instead of probing each wheel again.
void Session::settle_moved(std::size_t i, torv::sim::exact::Vec3 old) {
    if (i >= sim_cars.size()) return;
    torv::sim::exact::Car& car = sim_cars[i];
    const F dx = sub(car.pos.x, old.x), dy = sub(car.pos.y, old.y), dz = sub(car.pos.z, old.z);
    // The axes come first so that the hub offsets are worked out on a car whose orientation is
    // already current.
    rules::body_axes(car.pitch, car.roll, car.heading, car.fwd, car.lat, car.up);
    const rules::WheelLayout& layout = i < wheel_layouts.size() ? wheel_layouts[i] : rules::WheelLayout{};
    rules::hub_offsets_z(car, layout);
    rules::hub_offsets_xy(car, layout);
    // A car that only turned keeps its ground data as it is. If x went from 10 to 12, dx is 2 and
    // each wheel's g.x rises by 2.
    if (!is_zero(dx) || !is_zero(dy) || !is_zero(dz)) {
        for (std::size_t k = 0; k < 4; ++k) {
            auto& g = car.g[k];
            g.x = add(g.x, dx);
            g.h = add(g.h, dy);
            g.z = add(g.z, dz);
            if (g.miss == 0) g.height = add(g.height, dy);
            car.w[k].ground0 = add(car.w[k].ground0, dy);
            car.w[k].ground = add(car.w[k].ground, dy);
        }
        car.ground_pos = {add(car.ground_pos.x, dx), add(car.ground_pos.y, dy), add(car.ground_pos.z, dz)};
    }
    const auto& g0 = car.g[0];
    // The probe starts from wheel 0's already shifted ground point, with 5.0 (the float whose bits
    // are kFive) added to h.
    const F point[3] = {g0.x, add(g0.h, F{kFive}), g0.z};
    GroundHit hit;
    // Without a road, or when the query finds nothing, the car keeps its previous road segment.
    if (road && road->query(point, hit)) car.road_seg = ground_ref(hit);
}

} // namespace kelv::sim
