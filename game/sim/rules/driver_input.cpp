/*
 * Turns one step's pad frame into the car's pedals, requests and wheel brakes. The pit answer and
 * the mailed command are settled first, because they can change `hold` and `control`, which later
 * choices in the same step read. A person's car then goes through pad_controls, which fills the
 * pedals and adjusts them for the clutch and gearbox kind, and pad_input copies the finished
 * pedals to the throttle and the wheels. Other drivers go through the session's hooks. The pedal
 * fields are also the ramps' memory, so a value left in one is where the next step starts.
 */
#include "game/sim/rules/driver_input.h"

#include "engine/base/ee_constants.h"
#include "game/sim/rules/analog_pedal.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/pedal_curve.h"
#include "game/sim/rules/steer_command.h"
#include "game/sim/rules/steering.h"
#include "game/sim/record/wheel_layout.h"
#include "game/sim/rules/input_records.h"
#include "game/sim/rules/pad_frame.h"
#include "game/sim/rules/pad_tables.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::F;
using torv::ee::mul;

using torv::ee::constants::kOne;
using torv::ee::constants::kQuarter;
constexpr F kHandbrakeOn{0x3F4CCCCCu};  // 0.8
// kStill is tested with above() and kMoving with below(), so the single value between their bit
// patterns counts neither as still nor as moving.
constexpr F kStill{0x3E8E38E2u};        // just below 1 km/h in m/s
constexpr F kMoving{0x3E8E38E4u};       // 1 km/h in m/s
// Used with above(), so a brake of exactly kTenth already passes here, while kBrakeOn needs more
// than that.
constexpr F kBrakeOnLow{0x3DCCCCCBu};   // 0.1, the last bit down
using torv::ee::constants::kTenth;
constexpr F kBrakeOn = kTenth; // 0.1
constexpr F kCreepSpeed{0x40855554u};   // 15 km/h in m/s
constexpr F kCreepThrottle{0x3E999999u}; // 0.3
using torv::ee::constants::kPadUnit;
using torv::ee::constants::kTwentyKmh;
constexpr F kReverseSpeed = kTwentyKmh; // 20 km/h in m/s
constexpr F kIdleBrake{0x3F4CCCCBu};    // 0.8, the last bit down
using torv::ee::constants::kKmh;
constexpr F kIdleStill = kKmh; // 1 km/h in m/s
constexpr F kIdleRpm{0x43FA0000u};      // 500
constexpr F kIdleGain{0x3A03126Eu};     // 0.0005
constexpr F kSteerLevel{0x3F2AACD9u};   // 0.6667
constexpr std::uint8_t kNitrousSteps = 6;

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
// The zero test keeps a zero with its sign bit set, which neg(F{}) produces, from counting as
// negative.
bool negative(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) != 0; }
bool above(F a, F b) { return compare(a, b) > 0; }
bool below(F a, F b) { return compare(a, b) < 0; }

bool positive(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) == 0; }

// A digital control's value: (value & 15) × 4096 in 16 bits.
std::uint16_t digital(std::uint16_t v) { return static_cast<std::uint16_t>((v & 15u) * 4096u); }

// A pad's analog pedal held to the ramps against its previous value.
F ramp_limit(F t, F prev, F up, F down) {
    // Magnitudes decide the direction. With prev 0.2 and up 0.1, a target of 0.9 gives 0.3; with
    // prev 0.2 and down 0.1, a target of 0 gives 0.1. A target nearer than one ramp step is
    // reached exactly.
    const int order = compare(magnitude(t), magnitude(prev));
    if (order > 0) return torv::ee::min(t, add(prev, up));
    if (order < 0) return torv::ee::max(t, add(prev, neg(down)));
    return prev;
}

// A digital pedal: up by `up` to 1.0 while pressed, down by `down` to 0 when released.
F ramp(F value, bool pressed, F up, F down) {
    if (pressed) return torv::ee::min(add(value, up), kOne);
    const F t = add(value, neg(down));
    return negative(t) ? F{} : t;
}

F speed_over_ground(const torv::sim::exact::Car& car) {
    return torv::ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
}

bool clutch_held(const torv::sim::exact::Car& car) { return car.race_hold != 0 || car.hold != 0 || car.driver_kind == 8; }

} // namespace

void driver_input(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const PadTables& tables,
                  const SteerTables& steer, const InputRace& race, const InputHooks& hooks, PadFrame frame) {
    pit_answer(car, extra, frame);
    // Control 1 reads the mail too, so command 10 with argument 0 can give the car back to the
    // pad. The command runs before the control is tested below, so a switch takes effect in this
    // same step.
    const bool mail = car.control == 0 || car.control == 1;
    if (mail && frame.mail[4] != 0) bvex_command(car, extra, tables, hooks, frame.mail[4], frame.mail[5]);

    FuelState& fuel = extra.drive.fuel;
    if (frame.special != 0 && car.driver_kind == 0 && positive(fuel.nitrous_strength) && positive(fuel.nitrous_left)) {
        fuel.nitrous_timer = kNitrousSteps;
        // A strength of 0.5 multiplies the torque by 1.5. This has to precede pad_input, because
        // the idle throttle in pad_controls divides by torque_wot.
        car.torque_wot = mul(car.torque_wot, add(fuel.nitrous_strength, kOne));
    }

    car.full_throttle = 1;
    steer_prefilter(car, extra.input, tables, race, frame);
    if (mail) pad_hud(car, frame);

    bool computer = false;
    // Control 0 alone is not enough: with a nonzero driver kind the car goes to the hooks.
    // Controls above 2 take neither path and keep their pedals.
    if (car.control == 0 && car.driver_kind == 0) {
        pad_input(car, extra, layout, tables, steer, race, frame);
    } else if (car.control == 0 || car.control == 1 || car.control == 2) {
        computer = true;
        if (hooks.drive_clutch) hooks.drive_clutch(car);
        if (hooks.direct_drive) hooks.direct_drive(car);
    }

    // Runs after both paths so that it overrides whichever pedals they left. Clearing the pedal
    // fields also makes the ramps start from zero on the next step.
    if (extra.aid.car_category == 4 && car.clutch == 3) {
        car.throttle_pedal = F{};
        car.brake_pedal = F{};
        // pad_input has already copied the brake pedal to the wheels, so clearing the pedal alone
        // would leave them braking.
        for (int i = 0; i < layout.wheel_count(); ++i) car.w[static_cast<std::size_t>(i)].brake = F{};
    }
    if (computer) extra.input.steer_level = mul(steer_unit(car.steer_cmd), kSteerLevel);
}

void pit_answer(torv::sim::exact::Car& car, Extra& extra, const PadFrame& frame) {
    std::uint16_t& flags = extra.phase.pit_flags;
    const std::uint8_t kind = frame.mail[0];
    if (kind == 1) {
        // An answer counts once: the waiting flag is cleared below, so a repeated mail changes
        // nothing.
        if ((flags & kPitWaiting) == 0) return;
        const std::uint8_t front = frame.mail[1], rear = frame.mail[2], stay = frame.mail[3];
        if ((flags & kPitTyreQuestion) != 0) {
            // 0xFF means no tyres for that end. The raw byte is still stored, but no flag is
            // raised to keep the car in the pit.
            if (front != 0xFF) flags |= kPitFrontTyres;
            if (rear != 0xFF) flags |= kPitRearTyres;
            extra.pit_answer[0] = front;
            extra.pit_answer[1] = rear;
        }
        if (stay != 0 && (flags & kPitStayQuestion) != 0) flags |= kPitStay;
        flags &= static_cast<std::uint16_t>(~(kPitTyreQuestion | kPitStayQuestion | kPitWaiting));
        // The hold ends only when the whole flag word is empty. From 0x1C (both questions and
        // waiting), front 2, rear 0xFF and stay 0 leave 0x40, so the car stays held; with front
        // 0xFF as well the word is 0 and the car is released.
        if (flags == 0) car.hold = 0;
    } else if (kind == 2) {
        if ((flags & kPitStay) == 0) return;
        flags &= static_cast<std::uint16_t>(~kPitStay);
        // With a tyre flag still set the existing hold is left alone.
        if ((flags & (kPitFrontTyres | kPitRearTyres)) == 0) car.hold = kPitLeaveHold;
    }
}

void pad_controls(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const PadTables& t,
                  const SteerTables& steer, const InputRace& race, const PadFrame& frame) {
    InputExtra& ix = extra.input;
    // The steering force's averaged damping reads this copy of the two steering positions.
    ix.pad_steer_last = {ix.steer_prev, ix.steer_prev2};
    if (layout.kind() == 1) lean_steer(car, extra, t, steer, frame);
    else steer_command(car, extra, layout, t, steer, race, frame);

    const std::uint8_t style = car.control == 1 || car.driver_kind != 0 ? 0 : car.pedal_style;
    // Analog bits: 2 accelerator, 4 brake, 8 reverse, 16 side brake. Digital values are scaled up
    // to 16 bits (1 becomes 4096, 15 becomes 61440) so that accelerator and reverse can be
    // compared below, whichever type each one is.
    std::uint16_t a = (frame.analog & 2) ? frame.accel : digital(frame.accel);
    std::uint16_t r = 0;
    if (car.hold == 0) {
        r = (frame.analog & 8) ? frame.reverse : digital(frame.reverse);
        // The speed is signed, so this blocks reverse only when driving forward; a car already
        // rolling backward keeps it at any speed.
        if (above(car.speed, kReverseSpeed)) r = 0;
    }
    if (extra.aid.car_category == 4) {
        r = 0;
        if (static_cast<std::int16_t>(frame.brake) > 0) a = 0;
    }

    std::uint16_t e = a;
    bool analog = (frame.analog & 2) != 0;
    if (style <= 2) {
        // The stronger of the two pedals drives the throttle: a 4096 with r 8192 gives e 8192 and
        // a reverse request. A tie goes to reverse, but with both at zero no request is made,
        // although the analog flag is then taken from the reverse pedal.
        const bool reverse = r >= a;
        e = reverse ? r : a;
        car.reverse_req = reverse && r != 0 ? 1 : 0;
        if (reverse) analog = (frame.analog & 8) != 0;
    } else if (style <= 6) {
        // In these styles reverse is only a request; the throttle still comes from the
        // accelerator.
        car.reverse_req = r != 0 && style != 5 ? 1 : 0;
    } else {
        car.reverse_req = r != 0 ? 1 : 0;
    }
    const bool wheel = frame.steer_source == 4 || frame.steer_source == 6;
    const bool curve = wheel && car.p.d.kind != 3;

    if (!analog) {
        if (e != 0) {
            car.throttle_pedal = torv::ee::min(add(car.throttle_pedal, t.ramps[0]), kOne);
            // Remembers which way the digital pedal was pushing, 1 forward and 2 reverse, so that
            // the release below can finish in the same direction.
            ix.ramp_dir = car.reverse_req != 0 ? 2 : 1;
        } else {
            F p = add(car.throttle_pedal, neg(t.ramps[1]));
            if (negative(p)) {
                p = F{};
                ix.ramp_dir = 0;
            }
            // Applies only with no digital ramp running, for example to a value an analog pedal
            // left behind; a digital release falls in plain steps.
            if (ix.ramp_dir == 0 && curve) p = pedal_curve(t.pedal_curves[1], p, nullptr);
            // The pedal is up but throttle remains, so the reverse request is held until the ramp
            // ends; otherwise the rest of the throttle would come without it.
            if (ix.ramp_dir == 2) car.reverse_req = 1;
            car.throttle_pedal = p;
        }
    } else if (e != 0) {
        F p = analog_pedal(t, mul(torv::ee::from_int(e), kPadUnit));
        if (curve) p = pedal_curve(t.pedal_curves[1], p, nullptr);
        if (!wheel && t.settings[0] != 0) p = ramp_limit(p, car.throttle_pedal, t.ramps[0], t.ramps[1]);
        // A direct analog value ends the digital ramp, so a later analog release drops the
        // throttle to zero at once.
        ix.ramp_dir = 0;
        car.throttle_pedal = p;
    } else if (ix.ramp_dir == 0) {
        car.throttle_pedal = F{};
    } else {
        // Reached when the pedal becomes analog while a digital ramp is still falling: the ramp
        // runs out first, keeping its direction.
        const F p = add(car.throttle_pedal, neg(t.ramps[1]));
        if (positive(p)) {
            car.throttle_pedal = p;
            if (ix.ramp_dir == 2) car.reverse_req = 1;
        } else {
            car.throttle_pedal = F{};
            ix.ramp_dir = 0;
        }
    }

    if (frame.analog & 4) {
        F b = mul(torv::ee::from_int(frame.brake), kPadUnit);
        if (!torv::ee::is_zero(b)) b = analog_pedal(t, b);
        // The wheel's curve replaces the ramp limit, and unlike the throttle curve it also applies
        // to gearbox kind 3.
        if (wheel) b = pedal_curve(t.pedal_curves[2], b, nullptr);
        else if (t.settings[0] != 0) b = ramp_limit(b, car.brake_pedal, t.ramps[2], t.ramps[3]);
        car.brake_pedal = b;
    } else {
        car.brake_pedal = ramp(car.brake_pedal, frame.brake != 0, t.ramps[2], t.ramps[3]);
    }

    car.shift_req = car.hold != 0 ? 0 : frame.shift;

    if (frame.analog & 16) {
        F h = mul(torv::ee::from_int(static_cast<std::int16_t>(frame.side_brake)), kPadUnit);
        if (!torv::ee::is_zero(h)) h = analog_pedal(t, h);
        car.handbrake = h;
    } else {
        car.handbrake = ramp(car.handbrake, frame.side_brake != 0, t.ramps[4], t.ramps[5]);
    }

    const std::uint8_t kind = car.p.d.kind;
    if (kind == 3) {
        // The clutch request must be set first, since the creep does nothing while that request is
        // zero.
        one_speed_clutch(car);
        one_speed_creep(car, frame);
    } else if (kind == 4) {
        // This kind requests a closed clutch even during the race hold, so the throttle is cut
        // instead.
        if (car.race_hold != 0) car.throttle_pedal = F{};
        car.clutch_req = kOne;
    } else {
        pad_clutch(car, frame, style);
        if (kind != 1 && kind != 2) return;
        // Standing on the handbrake needs no idle throttle, and the reverse request at the end is
        // skipped too.
        if (above(car.handbrake, kIdleBrake) && below(speed_over_ground(car), kIdleStill)) return;
        const F share = torv::ee::div(car.torque_friction, add(car.torque_wot, car.torque_friction));
        const F idle = add(torv::ee::from_int(car.p.e.idle), kIdleRpm);
        // Idle throttle is the friction share plus 0.0005 per rpm below idle + 500. With idle 800,
        // rpm 900, friction 20 and torque_wot 180 it is 400 × 0.0005 + 20 / 200 = 0.3. The pedal
        // is raised to this, never lowered.
        F q = mul(add(idle, neg(torv::ee::from_int(car.rpm))), kIdleGain);
        q = add(q, share);
        if (above(q, kOne)) q = kOne;
        if (below(q, F{})) q = F{};
        if (below(car.throttle_pedal, q)) car.throttle_pedal = q;
        if (frame.accel == 0 && frame.reverse == 0 && car.gear == 0) car.reverse_req = 1;
    }
}

void pad_input(torv::sim::exact::Car& car, Extra& extra, const WheelLayout& layout, const PadTables& tables,
               const SteerTables& steer, const InputRace& race, const PadFrame& frame) {
    pad_controls(car, extra, layout, tables, steer, race, frame);
    // Copied last because the steps above still change the pedals: style 3 empties the brake,
    // while creep and idle raise the throttle.
    car.throttle = car.throttle_pedal;
    for (int i = 0; i < layout.wheel_count(); ++i) car.w[static_cast<std::size_t>(i)].brake = car.brake_pedal;
}

// The cases are in order of priority and the first match decides, so a held car ignores style and
// handbrake.
void pad_clutch(torv::sim::exact::Car& car, const PadFrame& frame, std::uint8_t style) {
    if (clutch_held(car)) {
        car.clutch_req = F{};
        return;
    }
    if (style == 6 && (frame.shift != 0 || frame.reverse != 0)) {
        car.clutch_req = F{};
        return;
    }
    if (style == 3) {
        const F a = car.brake_pedal;
        car.brake_pedal = F{};
        // A brake pedal of 0.3 requests 0.7 of the clutch and brakes nothing. Shift and reverse
        // requests survive only with the pedal fully down, when the request is zero.
        car.clutch_req = add(kOne, neg(a));
        if (!torv::ee::is_zero(car.clutch_req)) {
            car.reverse_req = 0;
            car.shift_req = 0;
        }
        return;
    }
    const bool handbrake = above(car.handbrake, kHandbrakeOn);
    // With driven_axle 1 the handbrake opens the clutch at any speed; kinds 1 and 2 with another
    // driven axle need a standstill as well.
    if (car.p.d.driven_axle == 1 && handbrake) {
        car.clutch_req = F{};
        return;
    }
    if ((car.p.d.kind == 1 || car.p.d.kind == 2) && handbrake) {
        if (!above(speed_over_ground(car), kStill)) {
            car.clutch_req = F{};
            return;
        }
    }
    // Once the clutch has left state 0 only low engine speed drops it, so braking at speed keeps
    // the drive. From state 0 it is requested while the brake is below 0.25.
    if (car.clutch != 0) car.clutch_req = car.rpm < static_cast<int>(car.p.e.idle) ? F{} : kOne;
    else car.clutch_req = below(car.brake_pedal, kQuarter) ? kOne : F{};
}

void one_speed_clutch(torv::sim::exact::Car& car) {
    if (clutch_held(car)) car.clutch_req = F{};
    else if (car.clutch == 0) car.clutch_req = above(car.brake_pedal, kBrakeOnLow) ? F{} : kOne;
    else car.clutch_req = above(car.brake_pedal, kBrakeOn) && !above(magnitude(car.speed), kStill) ? F{} : kOne;
}

void one_speed_creep(torv::sim::exact::Car& car, const PadFrame& frame) {
    if (torv::ee::is_zero(car.clutch_req)) return;
    // Speed in the direction of the gear, with the sign turned in gear 0. Rolling against the gear
    // at 1 km/h or more gets no creep.
    const F c = car.gear == 0 ? neg(car.speed) : car.speed;
    if (torv::ee::is_zero(car.speed) || !negative(c) || below(magnitude(car.speed), kMoving)) {
        F h = torv::ee::div(add(kCreepSpeed, neg(c)), kCreepSpeed);
        if (negative(h)) h = F{};
        const F o = mul(h, kCreepThrottle);
        // Blends creep with the pedal so that a full pedal still gives 1.0. At 7.5 km/h h is 0.5
        // and o is 0.15, so a pedal of 0.4 becomes 0.15 + 0.85 × 0.4 = 0.49.
        car.throttle_pedal = add(o, mul(add(kOne, neg(o)), car.throttle_pedal));
    }
    if (frame.accel == 0 && frame.reverse == 0 && negative(car.speed) && !below(magnitude(car.speed), kMoving))
        car.reverse_req = 1;
}

void bvex_command(torv::sim::exact::Car& car, Extra& extra, const PadTables& tables, const InputHooks&,
                  std::uint8_t command, std::uint8_t arg) {
    switch (command) {
    case 4:
        if (arg != extra.aid.bvex_level) {
            extra.aid.bvex_level = arg;
            // The level is stored as sent, but the table index stops at 4. Without a positive tank
            // value the shift scale stays as it was.
            const std::size_t level = std::min<std::size_t>(arg, 4);
            const F tank = extra.aid.capacity_copy;
            if (!torv::ee::is_zero(tank) && (tank.bits & 0x80000000u) == 0)
                extra.drive.shift_scale = tables.pace_bytes[level];
        }
        break;
    case 6:
        // The request bit cannot change while the lap count is zero.
        if (car.laps == 0) break;
        if (arg != 0 && (car.x535 & 8) == 0) car.x535 = static_cast<std::uint8_t>(car.x535 | 8);
        else if (arg == 0 && (car.x535 & 8) != 0) car.x535 = static_cast<std::uint8_t>(car.x535 & ~8);
        break;
    case 10:
        car.control = arg == 0 ? 0 : 1;
        break;
    default: // 5 (overtaking) has no effect on the car's step; other codes none.
        break;
    }
}

} // namespace kelv::sim::rules
