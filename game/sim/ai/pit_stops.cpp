/*
 * Drives one race's pit stops as two passes around each simulation step, with a PitCar record per
 * car as the state both share. `before_car` takes what the last step left there (a hold, a
 * service, a pending choice) and turns it into hook calls. `after_car` reads the stepped car,
 * refreshes its lap state and need, lets PitFlow decide, and carries the resulting actions out in
 * `act`. Distances and crossings saved at the end of one `after` are what the next one, `request`
 * and `in_stretch` compare with. The per-car vectors are all sized in the constructor and must
 * keep equal lengths.
 */
#include "game/sim/ai/pit_stops.h"

#include "engine/base/saturate.h"
#include "game/sim/ai/field.h"
#include "game/sim/fittings.h"
#include "game/program/program.h"
#include "game/sim/session.h"
#include "game/sim/record/spec.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelv::sim::ai {

using torv::ee::F;
using namespace torv::ee;

namespace {

constexpr std::uint32_t kRefuelRate = 0x620E25u;
constexpr std::uint32_t kMinuteMs = 60000u;
constexpr double kStepSeconds = 0.016666668; // the world's step as a single float, widened

// The standard leaves a moved-from std::function in an unspecified state, so the source is emptied
// by hand; tests such as `if (hooks_.hold)` then read it as unbound.
template <class T>
void move_member(T& to, T& from) {
    to = std::move(from);
    from = nullptr;
}

// A negative control becomes 0; a plain cast would turn -1 into 255.
std::uint8_t control_of(const Field& field, std::size_t i) {
    const int c = field.control(i);
    return c < 0 ? std::uint8_t{0} : static_cast<std::uint8_t>(c);
}

} // namespace

PitHooks::PitHooks(PitHooks&& other) noexcept { *this = std::move(other); }

// Each hook has to be listed here. PitStops takes its hooks by move, so one left out would arrive
// unbound and its step would be skipped without any error.
PitHooks& PitHooks::operator=(PitHooks&& o) noexcept {
    // Without this test a self-move would end in `from = nullptr` on the very same members and
    // unbind them all.
    if (this == &o) return *this;
    move_member(has_tank, o.has_tank);
    move_member(fuel, o.fuel);
    move_member(tank, o.tank);
    move_member(fuel_distance, o.fuel_distance);
    move_member(fuel_used, o.fuel_used);
    move_member(set_fuel, o.set_fuel);
    move_member(wear_on, o.wear_on);
    move_member(grip_limit, o.grip_limit);
    move_member(tire_grips, o.tire_grips);
    move_member(tire_wears, o.tire_wears);
    move_member(new_tire, o.new_tire);
    move_member(default_tires, o.default_tires);
    move_member(pit_event, o.pit_event);
    move_member(stop_in_box, o.stop_in_box);
    move_member(face, o.face);
    move_member(set_hold, o.set_hold);
    move_member(hold, o.hold);
    move_member(set_flags, o.set_flags);
    move_member(drive_through, o.drive_through);
    move_member(set_drive_through, o.set_drive_through);
    move_member(change_tires, o.change_tires);
    move_member(retune_tires, o.retune_tires);
    return *this;
}

PitHooks session_pit_hooks(Session& s) {
    PitHooks h;
    Session* p = &s;
    // Fuel lives in `extras` and distance in `sim_cars`, so an index must be good for both. The
    // sizes are read at each call, not captured when the hooks are bound.
    const auto car_ok = [p](std::size_t i) { return i < p->sim_cars.size() && i < p->extras.size(); };
    // A capacity of zero means the car carries no fuel; `after_car` then leaves the fuel fields of
    // its PitNeed at their defaults.
    h.has_tank = [p, car_ok](std::size_t i) { return car_ok(i) && p->extras[i].drive.fuel.tank > F{}; };
    h.fuel = [p, car_ok](std::size_t i) { return car_ok(i) ? p->extras[i].drive.fuel.fuel : F{}; };
    h.tank = [p, car_ok](std::size_t i) { return car_ok(i) ? p->extras[i].drive.fuel.tank : F{}; };
    h.fuel_distance = [p, car_ok](std::size_t i) { return car_ok(i) ? p->sim_cars[i].dist_total : F{}; };
    h.fuel_used = [p, car_ok](std::size_t i) { return car_ok(i) ? p->extras[i].drive.fuel.burnt : F{}; };
    h.set_fuel = [p](std::size_t i, F fuel) { p->set_fuel(i, fuel); };
    h.wear_on = [p] { return p->wear_on; };
    h.grip_limit = [p] { return p->rule_state.wear_grip_limit; };
    h.tire_grips = [p, car_ok](std::size_t i, std::vector<F>& out) {
        // Cleared ahead of the range test, because the caller reuses one list for all cars and an
        // unknown car must not inherit the wheels of the last one.
        out.clear();
        if (!car_ok(i)) return;
        for (const auto& w : p->sim_cars[i].w) out.push_back(w.wear_grip);
    };
    h.tire_wears = [p, car_ok](std::size_t i, std::vector<F>& out) {
        out.clear();
        if (!car_ok(i)) return;
        for (const auto& w : p->sim_cars[i].w) out.push_back(w.wear);
    };
    h.new_tire = [p](std::size_t i, int wheel) { p->new_tire(i, wheel); };
    h.stop_in_box = [p](std::size_t i, F heading) { p->stop_in_box(i, heading); };
    h.face = [p](std::size_t i, F heading) { p->face(i, heading); };
    h.set_hold = [p](std::size_t i, std::uint16_t hold) { p->set_pit_hold(i, hold); };
    h.hold = [p](std::size_t i) { return i < p->sim_cars.size() ? p->sim_cars[i].hold : std::uint16_t{0}; };
    h.set_flags = [p](std::size_t i, std::uint8_t flags) {
        if (i >= p->sim_cars.size() || p->rule_state.pit_rule.on == 0) return;
        std::uint8_t& x = p->sim_cars[i].x535;
        // The car keeps its own pit-zone bit and takes all the other bits from `flags`. With the
        // pit rule off the car's byte is left untouched.
        x = static_cast<std::uint8_t>((x & PitCar::kInPitZone) | (flags & ~PitCar::kInPitZone));
    };
    h.drive_through = [p](std::size_t i) {
        return i < p->extras.size() ? p->extras[i].phase.penalty_flag : std::uint8_t{0};
    };
    h.set_drive_through = [p](std::size_t i, std::uint8_t state) {
        if (i < p->extras.size()) p->extras[i].phase.penalty_flag = state;
    };
    return h;
}

// The tyre lists are worked out now for as many cars as have both a simulated car and an
// equipment. `read_file` serves this loop alone; the hooks bound below keep no copy of it.
void add_tire_change(PitHooks& hooks, Session& session, db::SpecDb& db, const Program& program,
                     const std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>& read_file) {
    const std::size_t n = std::min(session.sim_cars.size(), session.equipments.size());
    // Shared ownership keeps the lists alive as long as any copy of the hooks, and gives all three
    // hooks the same entries: if fitting changes an entry, `default_tires` answers with the
    // changed one.
    auto lists = std::make_shared<std::vector<PitTires>>();
    lists->reserve(n);
    const FileRead read = read_file;
    for (std::size_t i = 0; i < n; ++i) {
        const Equipment& e = session.equipments[i];
        const std::vector<FittingPart> parts = fitting_parts(read, db, e.part(place::car));
        lists->push_back(pit_tires(db, program, e, parts));
    }
    Session* s = &session;
    db::SpecDb* d = &db;
    const Program* prog = &program;
    hooks.default_tires = [lists](std::size_t i) -> std::pair<int, int> {
        // -1 equals no tyre byte, so the comparisons in `before_car` fail for such a car and no
        // choice is recorded as fitted.
        if (i >= lists->size()) return {-1, -1};
        return {(*lists)[i].front_kind, (*lists)[i].rear_kind};
    };
    hooks.change_tires = [lists, s, d, prog](std::size_t i, std::uint8_t front, std::uint8_t rear, std::uint8_t which) {
        if (i >= lists->size() || i >= s->equipments.size()) return;
        // The chosen tyres go onto a copy, so this hook builds the whole spec without writing to
        // the session's equipment. `which` then tells the session the axles concerned.
        Equipment copy = s->equipments[i];
        fit_chosen_tires(copy, (*lists)[i], front, rear);
        Spec spec{};
        build_spec(*d, *prog, copy, s->course_kind, spec);
        s->change_tires(i, spec, *prog, which);
    };
    hooks.retune_tires = [lists, s, prog](std::size_t i, std::uint8_t which) {
        if (i >= lists->size()) return;
        s->retune_tires(i, *prog, which);
    };
}

// The smaller of the two counts, which is what lets `distance`, `speed`, `lateral_speed` and
// `on_pit_ground` index without a check of their own. Back crossings, bodies and posed flags lie
// in other vectors and are tested against their own sizes.
std::size_t SessionPitView::size() const { return std::min(s_->sim_cars.size(), s_->states.size()); }
F SessionPitView::distance(std::size_t i) const { return from_host(s_->states[i].distance); }
int SessionPitView::crossings(std::size_t i) const { return s_->crossings(i); }
std::uint8_t SessionPitView::back_crossings(std::size_t i) const {
    return i < s_->back_crossings.size() ? s_->back_crossings[i] : std::uint8_t{0};
}
F SessionPitView::speed(std::size_t i) const { return s_->sim_cars[i].speed; }
F SessionPitView::lateral_speed(std::size_t i) const { return s_->sim_cars[i].lat_speed; }
bool SessionPitView::any_contact(std::size_t i) const {
    return i < s_->bodies.size() && (s_->bodies[i].wall_contact != 0 || s_->bodies[i].car_contact != 0);
}
bool SessionPitView::wall_contact(std::size_t i) const {
    return i < s_->bodies.size() && s_->bodies[i].wall_contact != 0;
}
bool SessionPitView::on_pit_ground(std::size_t i) const {
    for (const auto& g : s_->sim_cars[i].g)
        if (g.miss == 0 && (g.flags & 1u) != 0) return true;
    return false;
}
bool SessionPitView::posed(std::size_t i) const { return i < s_->published.posed.size() && s_->published.posed[i] != 0; }
std::uint64_t SessionPitView::step_count() const { return s_->step_count; }

// The hooks are moved into place before the body runs, so `hold` can already be asked below. The
// parameter `hooks` is empty by then, hence `hooks_` throughout.
PitStops::PitStops(const Field& field, const Program& program, std::size_t n, PitHooks&& hooks, PitRace race)
    : flow_(program), hooks_(std::move(hooks)), race_(race) {
    japan_ = program.full_game && program.release == Release::japan;
    cars.assign(n, PitCar{});
    previous_distance.assign(n, F{});
    previous_crossings.assign(n, 0);
    stops.assign(n, 0);
    lap_states.assign(n, 0);
    history.assign(n, std::array<Stop, 4>{});
    choices.assign(n, Choice{});
    pending.assign(n, 0);
    if (program.full_game) race_.refuel_rate = program.b(kRefuelRate);
    for (const LinePoint& point : field.lines.lines[4]) {
        line_.markers.push_back(point.distance);
        line_.headings.push_back(point.heading);
    }
    for (std::size_t i = 0; i < n; ++i) {
        cars[i].box = line_.markers.empty() ? std::int8_t{0} : pit_box(i);
        // Picks up a hold the simulation already has. `before_car` writes the record's hold back
        // at each step, so without this the first step would replace it with the record's default.
        if (hooks_.hold) cars[i].hold = hooks_.hold(i);
    }
    actions_.reserve(8);
}

// The last choice posted before the next `before` wins. `pending` makes it apply there even when
// the car is not being held.
void PitStops::post_choice(std::size_t car, std::uint32_t packed) {
    if (car >= cars.size()) return;
    choices[car] = {packed, true};
    pending[car] = 1;
}

void PitStops::request(std::size_t car, bool on) {
    if (car >= cars.size()) return;
    PitCar& c = cars[car];
    // In this mode the request bit simply follows the command, with no condition on laps and no
    // note of a refusal.
    if (japan_) {
        c.flags = on ? static_cast<std::uint8_t>(c.flags | PitCar::kPitRequested)
                     : static_cast<std::uint8_t>(c.flags & ~PitCar::kPitRequested);
        return;
    }
    // Elsewhere the command is ignored until the car has crossed the line at least once, and
    // whenever its lap state is not 0. Both values date from the last `after`.
    if (previous_crossings[car] <= 0 || lap_states[car] != 0) return;
    if (on) {
        c.flags |= PitCar::kPitRequested;
        c.declined = 0;
    } else {
        c.flags = static_cast<std::uint8_t>(c.flags & ~PitCar::kPitRequested);
        // Switching the request off while a stop is needed is noted as a refusal; switching it on
        // again clears the note.
        if ((c.flags & PitCar::kPitNeeded) != 0) c.declined = 1;
    }
}

void PitStops::toggle_request(std::size_t car) {
    if (car >= cars.size()) return;
    request(car, (cars[car].flags & PitCar::kPitRequested) == 0);
}

bool PitStops::in_stretch(std::size_t car, float course_length) const {
    if (car >= cars.size() || line_.markers.empty()) return false;
    // Uses the position saved by the last `after`, not a live one. Both end markers count as
    // inside, and marker 1 is also the pit entry given to `pit_need`.
    const F p = pit_unwrap(previous_distance[car], from_host(course_length));
    return p >= line_.marker(1) && p <= line_.marker(-1);
}

void PitStops::before(const Field&, std::span<race::CarInput> inputs) {
    const std::size_t n = std::min(cars.size(), inputs.size());
    for (std::size_t i = 0; i < n; ++i) before_car(i, inputs[i]);
}

void PitStops::before_car(std::size_t i, race::CarInput& input) {
    PitCar& c = cars[i];
    // Copied first because `pit_hold_step` and `pit_choice` both take the record by reference. The
    // work below depends on what the car asked for on entry, not on what those calls leave behind.
    const std::uint16_t service = c.service;
    const std::uint8_t front = c.front_tire, rear = c.rear_tire;
    const std::uint16_t hold = c.hold;
    HoldStep step;
    if (hold != 0) step = pit_hold_step(c, wheels);
    // Sent even when the hold is 0, so the simulation follows the record down to release. Whatever
    // `pit_choice` does to the hold afterwards goes out with the next step's call.
    if (hooks_.set_hold) hooks_.set_hold(i, c.hold);
    // A hold that runs out of time is answered like a posted choice: with the one on file, or else
    // with the default.
    if (step.timed_out) pending[i] = 1;
    if (pending[i] != 0) {
        pending[i] = 0;
        // The default 0xFEFEFE01 unpacks to type 0x01 and 0xFE for front, rear and refuel.
        // Clearing `set` uses a posted choice up, so a later timeout falls back to the default.
        const std::uint32_t packed = choices[i].set ? choices[i].packed : kDefaultChoice;
        choices[i].set = false;
        pit_choice(c, static_cast<std::uint8_t>(packed), static_cast<std::uint8_t>(packed >> 8),
                   static_cast<std::uint8_t>(packed >> 16), static_cast<std::uint8_t>(packed >> 24));
    }
    // Tested on the hold at entry: a car that was free when the step began has no tyre work and
    // keeps its driver's input, even if a choice was just applied.
    if (hold == 0) return;
    // Shifted down by 6, the tyre bits become `which`: 0x40 gives 1, front alone, and 0xC0 gives
    // 3, both axles.
    const auto which = static_cast<std::uint8_t>((service & PitCar::kTireBits) >> 6);
    Stop& newest = history[i][0];
    if (c.hold == pit_hold::ask_tires && which != 0) {
        const auto [def_front, def_rear] = hooks_.default_tires ? hooks_.default_tires(i) : std::pair<int, int>{-1, -1};
        // An axle asked for with the default tyre records the default kind, read before
        // `change_tires` runs.
        if (front == PitCar::kDefaultTire) newest.front = def_front;
        if (rear == PitCar::kDefaultTire) newest.rear = def_rear;
        if (step.ask_tires) {
            if (hooks_.change_tires) {
                hooks_.change_tires(i, c.front_tire, c.rear_tire, which);
                if (hooks_.default_tires) {
                    const auto [now_front, now_rear] = hooks_.default_tires(i);
                    // A named tyre enters the history only if the hook now reports it as fitted.
                    // Choosing 5 records 5 when the answer is 5; when it is 3 the entry stays as
                    // it was. Bytes from kDefaultTire up name no tyre.
                    if (c.front_tire < PitCar::kDefaultTire && c.front_tire == now_front) newest.front = c.front_tire;
                    if (c.rear_tire < PitCar::kDefaultTire && c.rear_tire == now_rear) newest.rear = c.rear_tire;
                } else {
                    // With no way to ask what was fitted, the choice itself is recorded.
                    if (c.front_tire < PitCar::kDefaultTire) newest.front = c.front_tire;
                    if (c.rear_tire < PitCar::kDefaultTire) newest.rear = c.rear_tire;
                }
            } else {
                if (c.front_tire < PitCar::kDefaultTire) newest.front = c.front_tire;
                if (c.rear_tire < PitCar::kDefaultTire) newest.rear = c.rear_tire;
            }
        }
    }
    if (step.tires_fitted && hooks_.retune_tires) hooks_.retune_tires(i, which);
    if (hooks_.new_tire)
        for (const int wheel : step.wheels) hooks_.new_tire(i, wheel);
    // Without this hook the simulation does not know of the hold, so the driver's input is
    // overwritten for as long as the hold lasts.
    if (!hooks_.set_hold) {
        input.throttle = 0.0f;
        input.brake = 1.0f;
        input.steer_angle = 0.0f;
    }
}

void PitStops::after(const Session& session, Field& field) { after(SessionPitView(session), field); }

void PitStops::after(const PitView& view, Field& field) {
    const std::size_t n = std::min(cars.size(), view.size());
    if (n == 0) return;
    const F course_length = from_host(field.lines.lap);
    const double ms = static_cast<double>(view.step_count()) * kStepSeconds * 1000.0;
    // 3600 steps give 60000.0048 ms, cut to 60000, which just meets a one-minute limit. The cast
    // clamps, so a very long race stays at the largest value instead of wrapping to a small one.
    const auto race_ms = torv::saturate_cast<std::uint32_t>(std::trunc(ms));
    // Made here, not kept, so that a moved PitStops offers for itself; small enough to need
    // no allocation.
    const std::function<std::uint16_t()> offer = [this]() -> std::uint16_t {
        return offer_car_ ? service_of(*offer_car_, offer_in_) : std::uint16_t{0};
    };
    // A posed car is skipped whole and keeps its saved distance and crossings. Crossings gained
    // meanwhile therefore show up as `crossed` on its first step after the pose.
    for (std::size_t i = 0; i < n; ++i)
        if (!view.posed(i)) after_car(i, view, field, course_length, race_ms, offer);
    // The pointer leads into the public `cars` vector, so it is dropped once the loop no longer
    // vouches for it.
    offer_car_ = nullptr;
}

// The order matters: lap state feeds the need, the need updates the record the flow reads, the
// flow fills the actions, and the saved position is replaced last.
void PitStops::after_car(std::size_t i, const PitView& view, Field& field, F course_length, std::uint32_t race_ms,
                         const std::function<std::uint16_t()>& offer) {
    PitCar& c = cars[i];
    const F distance = view.distance(i);
    const int crossings = view.crossings(i);
    const std::uint8_t control = control_of(field, i);
    // Crossings can be below zero. Cast directly, -1 would become 4294967295 and satisfy any lap
    // limit.
    const auto counted = static_cast<std::uint32_t>(std::max(crossings, 0));

    LapStateInputs lap{};
    lap.back_crossings = view.back_crossings(i);
    lap.race_ms = race_ms;
    lap.minutes = race_.minutes;
    lap.laps = race_.laps;
    lap.crossings = counted;
    lap.distance = distance;
    lap.course_length = course_length;
    lap.japan = japan_;
    const int state = lap_state(lap);
    lap_states[i] = state;

    // The wheel lists keep their storage from car to car and step to step.
    PitNeed& need = need_;
    // Moved aside before the reset, which would otherwise discard their storage, and cleared
    // because an unbound hook would leave the last car's wheels in them.
    std::vector<F> grips = std::move(need.tire_grips);
    std::vector<F> wears = std::move(need.tire_wears);
    need = PitNeed{};
    grips.clear();
    wears.clear();
    need.tire_grips = std::move(grips);
    need.tire_wears = std::move(wears);
    need.pits_on = race_.pits_on != 0;
    need.fuel_carried = hooks_.has_tank && hooks_.has_tank(i);
    if (need.fuel_carried) {
        need.fuel = hooks_.fuel(i);
        need.fuel_distance = hooks_.fuel_distance(i);
        need.fuel_used = hooks_.fuel_used(i);
    }
    need.distance = distance;
    need.course_length = course_length;
    need.pit_entry = line_.marker(1);
    need.wear_on = hooks_.wear_on && hooks_.wear_on();
    if (need.wear_on) {
        if (hooks_.grip_limit) need.grip_limit = hooks_.grip_limit();
        if (hooks_.tire_grips) hooks_.tire_grips(i, need.tire_grips);
        if (hooks_.tire_wears) hooks_.tire_wears(i, need.tire_wears);
    }
    if (japan_) {
        // The product is taken in 64 bits: 71583 minutes are 4294980000 ms, which in 32 bits would
        // wrap to 12704 and end the race after 13 seconds. A limit of 0 switches its test off.
        const bool timed_out = race_.minutes != 0 && std::uint64_t{race_ms} >= std::uint64_t{race_.minutes} * kMinuteMs;
        const bool laps_done = race_.laps != 0 && counted >= race_.laps;
        need.lap_state = timed_out || laps_done ? 1u : 0u;
    } else {
        need.lap_state = static_cast<std::uint32_t>(state);
    }
    need.control = control;
    // Must precede `set_marks` and the flow step, which both work from the updated record.
    pit_need(c, need);

    PitInputs in{};
    in.distance = distance;
    in.previous_distance = previous_distance[i];
    in.course_length = course_length;
    in.speed = view.speed(i);
    in.lateral_speed = view.lateral_speed(i);
    in.control = control;
    in.mode = static_cast<std::uint8_t>(field.kind(i));
    in.car = static_cast<std::uint32_t>(i);
    in.lap_state = static_cast<std::uint32_t>(state);
    in.any_contact = view.any_contact(i);
    in.wall_contact = view.wall_contact(i);
    in.pit_lane = !line_.markers.empty();
    // True for a gain in crossings alone; driving back over the line lowers the count and does not
    // set it.
    in.crossed = crossings > previous_crossings[i];
    in.japan = japan_;
    in.bvex_start = race_.bvex_start != 0;

    // Pit ground counts as the zone only while pits are on.
    const bool zone = view.on_pit_ground(i) && race_.pits_on != 0;
    c.flags = zone ? static_cast<std::uint8_t>(c.flags | PitCar::kInPitZone)
                   : static_cast<std::uint8_t>(c.flags & ~PitCar::kInPitZone);
    field.set_marks(i, zone, c.worn != 0);

    // Filled before the flow runs, because the flow may call `offer` at any point of its step and
    // gets the answer for this car.
    offer_in_.pits_on = race_.pits_on != 0;
    offer_in_.lap_state = static_cast<std::uint32_t>(state);
    offer_in_.fuel_carried = need.fuel_carried;
    offer_in_.menu_service = race_.menu_service;
    offer_in_.control = control;
    offer_car_ = &c;

    // The penalty state is borrowed for one flow step: read here, written back right after.
    // Without the hooks the record's own value carries on.
    if (hooks_.drive_through) c.drive_through = hooks_.drive_through(i);
    flow_.step(c, in, line_, actions_, offer);
    if (hooks_.set_drive_through) hooks_.set_drive_through(i, c.drive_through);
    for (const PitAction& a : actions_) act(i, a, field, crossings);
    // Comes after the actions, since Enter can set the request bit and that has to reach the
    // simulation in the same step.
    if (hooks_.set_flags) hooks_.set_flags(i, c.flags);
    previous_distance[i] = distance;
    previous_crossings[i] = crossings;
}

void PitStops::act(std::size_t i, const PitAction& a, Field& field, int crossings) {
    PitCar& c = cars[i];
    switch (a.code) {
    case PitAction::Code::Enter:
        // The request bit is set only if the field accepts the car into the lane.
        if (field.pit_enter(i)) c.flags |= PitCar::kPitRequested;
        break;
    case PitAction::Code::Stop: field.pit_stop(i); break;
    case PitAction::Code::Leave: field.pit_leave(i); break;
    case PitAction::Code::Rejoin: field.pit_return(i); break;
    case PitAction::Code::StopInBox:
        if (hooks_.stop_in_box) hooks_.stop_in_box(i, line_.box_heading(c.box));
        break;
    case PitAction::Code::Face:
        if (hooks_.face) hooks_.face(i, a.value);
        break;
    case PitAction::Code::PitIn: {
        if (hooks_.pit_event) hooks_.pit_event(i, 1);
        ++stops[i];
        auto& h = history[i];
        // Shifts right within one array, so it copies from the back: A, B, C, D becomes new, A, B,
        // C and the oldest stop drops out.
        std::move_backward(h.begin(), h.end() - 1, h.end());
        // A stop before the first crossing counts as lap 1. Both tyres stay -1, unchanged, until
        // `before_car` records a change.
        h[0] = {std::max(crossings, 1), -1, -1};
        break;
    }
    case PitAction::Code::PitOut:
        if (hooks_.pit_event) hooks_.pit_event(i, 6);
        break;
    case PitAction::Code::Refuel:
        if (hooks_.fuel && hooks_.set_fuel && hooks_.tank) {
            F fuel = hooks_.fuel(i);
            pit_refuel(c, fuel, hooks_.tank(i), F{pit_bits::step_time}, race_.refuel_rate);
            hooks_.set_fuel(i, fuel);
        } else {
            // With any of the three fuel hooks missing nothing can be delivered, so the refuel
            // request is taken off the service.
            c.service = static_cast<std::uint16_t>(c.service & ~PitCar::kRefuel);
        }
        break;
    }
}

} // namespace kelv::sim::ai
