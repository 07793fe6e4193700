#include "game/sim/rules/driver_input.h"

#include "game/sim/record.h"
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

constexpr F kOne{0x3F800000u};
constexpr F kQuarter{0x3E800000u};
constexpr F kHandbrakeOn{0x3F4CCCCCu};  // 0.8
constexpr F kStill{0x3E8E38E2u};        // just below 1 km/h in m/s
constexpr F kMoving{0x3E8E38E4u};       // 1 km/h in m/s
constexpr F kBrakeOnLow{0x3DCCCCCBu};   // 0.1, the last bit down
constexpr F kBrakeOn{0x3DCCCCCCu};      // 0.1
constexpr F kCreepSpeed{0x40855554u};   // 15 km/h in m/s
constexpr F kCreepThrottle{0x3E999999u}; // 0.3

F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
bool negative(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) != 0; }
bool above(F a, F b) { return compare(a, b) > 0; }
bool below(F a, F b) { return compare(a, b) < 0; }

bool clutch_held(const torv::sim::exact::Car& car) { return car.race_hold != 0 || car.hold != 0 || car.driver_kind == 8; }

} // namespace

void pit_answer(torv::sim::exact::Car& car, Extra& extra, const PadFrame& frame) {
    std::uint16_t& flags = extra.phase.pit_flags;
    const std::uint8_t kind = frame.mail[0];
    if (kind == 1) {
        if ((flags & kPitWaiting) == 0) return;
        const std::uint8_t front = frame.mail[1], rear = frame.mail[2], stay = frame.mail[3];
        if ((flags & kPitTyreQuestion) != 0) {
            if (front != 0xFF) flags |= kPitFrontTyres;
            if (rear != 0xFF) flags |= kPitRearTyres;
            extra.pit_answer[0] = front;
            extra.pit_answer[1] = rear;
        }
        if (stay != 0 && (flags & kPitStayQuestion) != 0) flags |= kPitStay;
        flags &= static_cast<std::uint16_t>(~(kPitTyreQuestion | kPitStayQuestion | kPitWaiting));
        if (flags == 0) car.hold = 0;
    } else if (kind == 2) {
        if ((flags & kPitStay) == 0) return;
        flags &= static_cast<std::uint16_t>(~kPitStay);
        if ((flags & (kPitFrontTyres | kPitRearTyres)) == 0) car.hold = kPitLeaveHold;
    }
}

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
        car.clutch_req = add(kOne, neg(a));
        if (!torv::ee::is_zero(car.clutch_req)) {
            car.reverse_req = 0;
            car.shift_req = 0;
        }
        return;
    }
    const bool handbrake = above(car.handbrake, kHandbrakeOn);
    if (car.p.d.driven_axle == 1 && handbrake) {
        car.clutch_req = F{};
        return;
    }
    if ((car.p.d.kind == 1 || car.p.d.kind == 2) && handbrake) {
        const F v = torv::ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
        if (!above(v, kStill)) {
            car.clutch_req = F{};
            return;
        }
    }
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
    const F c = car.gear == 0 ? neg(car.speed) : car.speed;
    if (torv::ee::is_zero(car.speed) || !negative(c) || below(magnitude(car.speed), kMoving)) {
        F h = torv::ee::div(add(kCreepSpeed, neg(c)), kCreepSpeed);
        if (negative(h)) h = F{};
        const F o = mul(h, kCreepThrottle);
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
            const std::size_t level = std::min<std::size_t>(arg, 4);
            const F tank = extra.aid.capacity_copy;
            if (!torv::ee::is_zero(tank) && (tank.bits & 0x80000000u) == 0)
                extra.drive.shift_scale = tables.pace_bytes[level];
        }
        break;
    case 6:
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
