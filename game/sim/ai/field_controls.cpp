/*
 * Applies orders from outside to the drivers and reads their state back. The setters look a car up
 * through driver() and then change its control, line and kind, which later calls test: the pit
 * calls move kind through 2, 3 and 4, and finish and end_computers leave cars in those kinds
 * alone. Lines go through request_line, which can refuse, so several orders change kind only after
 * the line is granted. In the rolling and finish calls, Forelap, the japan tables and the
 * remaining case each follow their own branch. probe_get and snapshot gather driver, near and car
 * record state into one copy.
 */
#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"
#include "game/sim/session.h"

#include <cmath>
#include <stdexcept>

// What the race world, the pit stops, the race screen, recorded races and the tool tell the
// drivers between steps, and what they read back.

namespace kelv::sim::ai {

using torv::ee::F;
using torv::ee::to_host;

namespace {

// These are the kinds that pit_enter (2), pit_stop (3) and pit_leave (4) set.
constexpr bool in_pits(int kind) { return kind == 2 || kind == 3 || kind == 4; }
constexpr int kCountdown = 120;

} // namespace

// Null stands for both an index past the end and an empty slot, so callers need a single test.
const Field::Driver* Field::driver(std::size_t car) const { return car < drivers.size() ? drivers[car].get() : nullptr; }

// The line is asked for first, so a refusal leaves kind as it was and a caller can tell from false
// that nothing was switched.
bool Field::line_then_kind(Driver& d, int line, bool at_once, int kind) {
    if (!request_line(d, line, at_once)) return false;
    d.kind = kind;
    return true;
}

// Pace level and overtaking are written after setup, so these values stand whatever setup leaves
// in them.
void Field::set_bvex(std::size_t car) {
    Driver* d = driver(car);
    if (!d) return;
    d->control = 1;
    setup(*d);
    set_pace_level(*d, tables.default_pace[0]);
    d->overtaking = false;
}

// The second default pace applies with the japan tables, and overtaking starts on only with those
// tables and pace.solo at 0.
void Field::set_shadow(std::size_t car) {
    Driver* d = driver(car);
    if (!d) return;
    d->control = 0;
    setup(*d);
    set_pace_level(*d, tables.japan ? tables.default_pace[1] : tables.default_pace[0]);
    d->overtaking = tables.japan && pace.solo == 0;
}

// Unlike set_bvex and set_shadow this runs no setup: pace and overtaking carry over, and the
// stored suggestion is dropped so that none from the former control remains.
void Field::set_control(std::size_t car, int value) {
    Driver* d = driver(car);
    if (!d) return;
    d->control = value;
    d->suggestion = {};
}

void Field::command(std::size_t car, const BVexCommand& cmd) {
    Driver* d = driver(car);
    if (!d) return;
    // The unsigned cast rejects negatives along with values above 4: -1 turns into 4294967295, so
    // it means "keep the current level". An unchanged level is skipped too.
    if (static_cast<std::uint32_t>(cmd.pace_level) <= 4 && cmd.pace_level != d->pace_level)
        set_pace_level(*d, cmd.pace_level);
    // A negative value leaves overtaking alone; 0 turns it off and a positive value turns it on.
    if (cmd.overtaking >= 0) {
        const bool on = cmd.overtaking != 0;
        if (on != d->overtaking) {
            d->overtaking = on;
            if (!on && !tables.japan && d->kind == 0 && (d->line == 1 || d->line == 2)) request_line(*d, 6, false);
        }
    }
}

void Field::set_bvex_record(std::size_t car, const std::array<std::uint8_t, 64>& record, int level) {
    Driver* d = driver(car);
    if (!d) return;
    d->bvex_record = record;
    d->bvex_level = level;
}

void Field::set_bvex_skill(std::size_t car, F a, F b, F c) {
    Driver* d = driver(car);
    if (!d) return;
    d->skill = {a, b, c};
}

void Field::start_line(std::size_t car, int line) {
    Driver* d = driver(car);
    if (!d) return;
    if (forelap) {
        forelap_start(*d, line);
        return;
    }
    d->random = first_random(*d);
    // An accepted request takes one off line_changes, which keeps the start placement out of that
    // tally; a refused one leaves the count untouched.
    if (request_line(*d, line, true)) d->incidents.line_changes -= 1;
}

void Field::start_grid_line(std::size_t car, int slot) {
    Driver* d = driver(car);
    if (!d || !forelap) return;
    start_line(car, d->control == 0 ? 7 : forelap_grid_line(*d, slot));
}

// Puts a car in kind 1 for the rolling phase; false means it was not put there by this call. Once
// a control 0 car has left kind 0 it is no longer marked, so a repeated call succeeds without a
// second line request.
bool Field::hold_rolling(std::size_t car) {
    Driver* d = driver(car);
    if (!d || d->control == 4) return false;
    const bool marked = in_pits(d->kind) || (d->control == 0 && d->kind == 0);
    if (forelap) {
        if (d->control != 0) return false;
        if (!marked) {
            d->kind = 1;
            return true;
        }
        return line_then_kind(*d, 6, false, 1);
    }
    if (tables.japan) {
        if (!marked) {
            d->kind = 1;
            return true;
        }
        return line_then_kind(*d, 6, false, 1);
    }
    if (marked && d->line == 7) request_line(*d, 6, true);
    d->kind = 1;
    return true;
}

bool Field::release_rolling(std::size_t car) {
    Driver* d = driver(car);
    if (!d) return true;
    if (forelap) forelap_release_hold(*d);
    if (d->control == 0) return line_then_kind(*d, 7, false, 0);
    if (!in_pits(d->kind)) {
        d->kind = 0;
        return true;
    }
    return line_then_kind(*d, 6, false, 0);
}

bool Field::pit_enter(std::size_t car) {
    Driver* d = driver(car);
    return d && d->control != 4 && line_then_kind(*d, 3, true, 2);
}

bool Field::pit_stop(std::size_t car) {
    Driver* d = driver(car);
    return d && d->control != 4 && line_then_kind(*d, 4, true, 3);
}

bool Field::pit_leave(std::size_t car) {
    Driver* d = driver(car);
    return d && d->control != 4 && line_then_kind(*d, 3, true, 4);
}

// True says that the car qualified, not that the line was granted: after a refusal kind keeps its
// old value. Control 0 qualifies in any kind, the others only from a pit kind.
bool Field::pit_return(std::size_t car) {
    Driver* d = driver(car);
    if (!d) return false;
    if (d->control == 0) {
        line_then_kind(*d, 7, false, 0);
        return true;
    }
    if (!in_pits(d->kind)) return false;
    line_then_kind(*d, 6, false, 0);
    return true;
}

// Mode 0 leads to kind 1, mode 1 to kind 6, mode 3 to kind 5 and any other mode to kind 7. The
// three branches differ in whether a refused line blocks the change.
void Field::finish(std::size_t car, int mode, bool release) {
    Driver* d = driver(car);
    if (!d || in_pits(d->kind)) return;
    // Done before the branches, since they test control: a released car is treated as control 0
    // from here on, even one that had control 4.
    if (release) d->control = 0;
    const bool ends = mode == 1 || mode == 3;
    const int end_kind = mode == 3 ? 5 : 6;
    if (forelap) {
        // finish_told limits the event to one per driver. It is also set for other controls, so a
        // car released by a later call gets no event.
        if (d->control == 0 && !d->finish_told) forelap_finish_event(*d);
        d->finish_told = true;
        if (mode == 0) {
            if (d->control != 0 || d->kind != 0)
                d->kind = 1;
            else
                line_then_kind(*d, 6, false, 1);
        } else if (ends) {
            line_then_kind(*d, 6, false, end_kind);
        } else {
            d->kind = 7;
        }
        return;
    }
    if (tables.japan) {
        if (d->control == 4) return;
        if (mode == 0) {
            if (d->control != 0 || d->kind != 0)
                d->kind = 1;
            else
                line_then_kind(*d, 6, false, 1);
        } else if (ends) {
            // With no_passing at 1 the short circuit skips the line request and the car ends where
            // it is. Otherwise a refusal leaves both kind and countdown alone.
            if (pace.no_passing == 1 || request_line(*d, 6, false)) {
                d->kind = end_kind;
                d->countdown = kCountdown;
            }
        } else {
            d->kind = 7;
        }
        return;
    }
    if (mode == 0) {
        if (d->line == 7) request_line(*d, 6, true);
        d->kind = 1;
    } else if (ends) {
        if (d->line == 7 && pace.no_passing != 1) request_line(*d, 6, true);
        d->kind = end_kind;
        d->countdown = kCountdown;
    } else {
        d->kind = 7;
    }
}

// The session flags depend on rules_on, but the driver is told to finish either way. extras is
// checked separately because it may be shorter than sim_cars.
void Field::finish_run(Session& session, std::size_t car, int mode) {
    if (car < session.sim_cars.size() && session.rules_on) {
        session.sim_cars[car].finished = 1;
        if (car < session.extras.size()) session.extras[car].phase.judge_off = 1;
    }
    finish(car, mode, false);
}

// Gives each control 2 driver outside the pit kinds the mode 3 ending, kind 5 with a countdown,
// without looking at no_passing.
void Field::end_computers() {
    for (auto& dp : drivers) {
        if (!dp || dp->control != 2 || in_pits(dp->kind)) continue;
        if (dp->line == 7) request_line(*dp, 6, true);
        dp->kind = 5;
        dp->countdown = kCountdown;
    }
}

void Field::set_marks(std::size_t car, bool a, bool b) {
    if (car >= drivers.size()) return;
    // The list grows on demand up to the marked car and never shrinks here; cars skipped over get
    // {0, 0}.
    if (marks.size() < car + 1) marks.resize(car + 1, {0, 0});
    marks[car] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)};
}

void Field::apply_start_delays(Session& session) {
    if (pace.staggered != 1) return;
    for (const auto& d : drivers) {
        // Delays are looked up by entry, not by car, and the accepted entries are 0 to 31.
        if (!d || d->entry < 0 || d->entry > 31) continue;
        const std::int16_t delay = pace.start_delays[static_cast<std::size_t>(d->entry)];
        // Delays below 1 are skipped, so the cast never sees a negative. A delay of 3 is passed on
        // as 180.
        if (delay >= 1) session.set_start_delay(static_cast<std::size_t>(d->car), 60u * static_cast<unsigned>(delay));
    }
}

// A car without a driver reads as kind 0, the same as a driver in kind 0; control() tells them
// apart with -1.
int Field::kind(std::size_t car) const {
    const Driver* d = driver(car);
    return d ? d->kind : 0;
}

int Field::control(std::size_t car) const {
    const Driver* d = driver(car);
    return d ? d->control : -1;
}

// Only control 1 uses its own factor; every other car, with or without a driver, gets 128.
std::uint8_t Field::shift_factor(std::size_t car) const {
    const Driver* d = driver(car);
    return d && d->control == 1 ? d->shift_factor : std::uint8_t{128};
}

// A reference cannot stand for "no driver", hence the exception. It refers into the driver, so it
// must not outlive it.
const Params& Field::params(std::size_t car) const {
    const Driver* d = driver(car);
    if (!d) throw std::out_of_range("ai: no driver for car " + std::to_string(car));
    return d->params;
}

const Field::Incidents& Field::incidents(std::size_t car) const {
    const Driver* d = driver(car);
    if (!d) throw std::out_of_range("ai: no driver for car " + std::to_string(car));
    return d->incidents;
}

std::array<std::uint8_t, 64> Field::bvex_record(std::size_t car) const {
    const Driver* d = driver(car);
    return d ? d->bvex_record : std::array<std::uint8_t, 64>{};
}

Field::Driver::Suggestion Field::suggestion(std::size_t car) const {
    const Driver* d = driver(car);
    return d ? d->suggestion : Driver::Suggestion{};
}

std::optional<F> Field::least_target(std::size_t car) const {
    const Driver* d = driver(car);
    if (!d) return std::nullopt;
    return torv::ee::min(d->last_speed, d->next_speed);
}

// Throws when either the driver or its near entry is absent, where snapshot falls back to
// defaults.
Field::Probe Field::probe_get(std::size_t car) const {
    const Driver* dp = driver(car);
    if (!dp || car >= near.size()) throw std::out_of_range("ai: no driver for car " + std::to_string(car));
    const Driver& d = *dp;
    const Near& n = near[car];
    Probe p;
    p.line = d.line;
    p.segment = d.segment;
    p.last_kind = d.last_kind;
    p.next_kind = d.next_kind;
    p.braking_state = d.braking_state;
    p.follow = n.follow;
    p.train = n.train;
    p.last_speed = d.last_speed;
    p.next_speed = d.next_speed;
    p.contact = n.contact;
    p.position = d.position;
    p.random = d.random;
    p.skill = d.skill;
    p.zone = n.zone;
    p.cooldown = d.cooldown;
    p.recovery = d.recovery;
    p.prev_line = d.prev_line;
    p.recovery_hold = d.recovery_hold;
    p.start_phase = d.start_phase;
    p.countdown = d.countdown;
    p.pit_limited = d.pit_limited;
    p.corner_steps = d.corner_steps;
    p.line_change = d.line_change;
    p.side_shift = d.side_shift;
    p.left_gap = n.left_gap;
    p.right_gap = n.right_gap;
    p.steer = d.steer;
    p.throttle = d.throttle;
    p.brake = d.brake;
    p.reverse = d.reverse;
    p.shift_lock = d.shift_lock;
    p.target_x = d.target_x;
    p.target_y = d.target_y;
    p.kind = d.kind;
    p.last_wheel_error = d.last_wheel_error;
    p.last_yaw_error = d.last_yaw_error;
    p.last_track_angle = d.last_track_angle;
    p.last_offset = d.last_offset;
    p.last_heading_angle = d.last_heading_angle;
    p.steer_speed = d.steer_speed;
    p.bvex_record = d.bvex_record;
    p.bvex_level = d.bvex_level;
    p.threat_car = n.threat_car;
    p.threat_gap = n.threat_gap;
    p.threat_rate = n.threat_rate;
    return p;
}

// Copies to host floats for display or recording use, with a default for each absent source:
// follow is -1 and contact 0 without a near entry, and the record fields keep their initial values
// without a record.
Field::Snapshot Field::snapshot(std::size_t car) const {
    Snapshot s;
    const Driver* dp = driver(car);
    if (!dp) return s;
    const Driver& d = *dp;
    s.line = d.line;
    s.segment = d.segment;
    s.last_kind = d.last_kind;
    s.braking_state = d.braking_state;
    s.recovery = d.recovery;
    s.follow = car < near.size() ? near[car].follow : -1;
    s.last_speed = to_host(d.last_speed);
    s.next_speed = to_host(d.next_speed);
    s.steer = to_host(d.steer);
    s.pedal_out = d.pedal_out;
    s.brake = to_host(d.brake);
    s.contact = car < near.size() ? to_host(near[car].contact) : 0.0f;
    if (car < view_->size()) {
        const torv::sim::exact::Car& rec = view_->record(car);
        s.lock_hi = to_host(rec.lock_hi);
        s.steer_cmd = to_host(rec.steer_cmd);
    }
    s.lateral_error = 0;
    float lx = 0, lz = 0, ly = 0;
    if (d.line >= 0 && car < view_->size() &&
        lines.evaluate(d.line, d.segment, to_host(d.position), lx, lz, ly)) {
        const torv::sim::exact::Car& rec = view_->record(car);
        const float theta = std::atan2(-to_host(rec.fwd.x), to_host(rec.fwd.y));
        // Projects the offset from the line point onto the car's sideways axis. Facing (0, 1)
        // gives theta 0, so a car at x 12 with the line at x 10 has an error of 2. The record's y
        // pairs with lz; the height ly is not used.
        s.lateral_error = std::fma(std::cos(theta), to_host(rec.pos.x) - lx,
                                   std::sin(theta) * (to_host(rec.pos.y) - lz));
    }
    s.throttle = to_host(d.throttle);
    s.reverse = d.reverse;
    s.look_ahead = d.look_ahead;
    s.brake_distance = d.brake_distance;
    s.point_distance = d.point_distance;
    return s;
}

} // namespace kelv::sim::ai
