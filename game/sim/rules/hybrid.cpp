/*
 * Runs two kinds of hybrid drive on a shared HybridState. hybrid_box ties engine, generator and
 * motor speeds together, decides how engine power is split between wheels and battery, updates the
 * charge and returns the combined torque. The motor functions instead work with an energy store:
 * motor_demand turns pedal and store level into a command, and rear_motor, front_motors and
 * idle_charge exchange energy through motor_charge and motor_draw, which keep the store within its
 * capacity. Both need their tables read beforehand, and the order of steps matters because later
 * ones read values written by earlier ones.
 */
#include "game/sim/rules/hybrid.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/lookup.h"
#include "game/program/program.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/tire.h"

#include <algorithm>
#include <limits>

namespace kelv::sim::rules {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::is_zero;
using torv::ee::mul;
using torv::ee::sub;
using torv::sim::exact::Car;

namespace {

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
using torv::ee::constants::kTwo;
using torv::ee::constants::kHalf;
using torv::ee::constants::kSixty;
using torv::ee::constants::kTwoPi; // 6.2831850
constexpr F kPowerUnit = 0x38DBC307u;   // 0.00010479060: torque x rpm to kW
using torv::ee::constants::kRpmToRad; // 0.10471974
using torv::ee::constants::kTenth; // 0.099999994
using torv::ee::constants::kGravity; // 9.7999992
constexpr F kHorse = 0x44330CCCu;       // 716.19995
constexpr F kMetric = 0x3F3C49BAu;      // 0.7355
using torv::ee::constants::kHundred;
constexpr F kRadRpmPower = 0x46151B5Cu; // 9542.8398: kW x this / rpm is N m
constexpr F kRegenUnit = 0x3A832923u;   // 0.0010006767
// This is one more than the next constant. Engine speed is motor + (generator − motor) / 3.5, and
// its inverse is target + 2.5 x (target − motor), so the two must change together.
constexpr F kThreeAndHalf = 0x40600000u;
constexpr F kTwoAndHalf = 0x40200000u;

bool positive(F a) { return !is_zero(a) && (a.bits & 0x80000000u) == 0; }
bool negative(F a) { return !is_zero(a) && (a.bits & 0x80000000u) != 0; }
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
F rpm_of(F omega) { return div(mul(omega, kSixty), kTwoPi); }
F power_of(F torque, F rpm) { return mul(mul(torque, rpm), kPowerUnit); }
// A table can state more points than it holds; lookups must go through this limit or they would
// read past the arrays.
std::int16_t held_count(std::int16_t n) { return n > kHybridPoints ? std::int16_t{kHybridPoints} : n; }

F table_at(const Table<kHybridPoints>& t, F x) {
    if (t.n < 1) return kZero;
    return torv::sim::exact::lookup_bisect(held_count(t.n), t.x.data(), t.y.data(), x);
}

// The flow counter: n = energy x scale truncated (held at the 32-bit limits), added with the
// console's 32-bit wrap, then held to -100..100.
void count(HybridState& state, F scale, F energy) {
    // The fraction is dropped on each call and not carried over, so an energy worth 0.9 of a count
    // adds nothing.
    const std::int32_t n = torv::ee::to_int(mul(energy, scale));
    const auto sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(state.level()) + static_cast<std::uint32_t>(n));
    state.set_level(static_cast<std::int8_t>(std::clamp(sum, -100, 100)));
}

F rpm_float(const Car& car) { return from_int(car.rpm); }

F engine_share(const Car& car, const MotorTables& m) {
    // Engine power at full throttle, with friction added back, is set against itself plus twice
    // the rear motor's: 100 kW beside a 25 kW motor gives 100 / 150, or 0.667.
    const F p = mul(mul(add(car.torque_wot, car.torque_friction), rpm_float(car)), kPowerUnit);
    return div(p, add(add(p, m.rear_power), m.rear_power));
}

F held(F v, F lo, F hi) {
    if (compare(v, hi) > 0) return hi;
    if (compare(v, lo) < 0) return lo;
    return v;
}

} // namespace

Table<kHybridPoints> read_table(const Program& program, std::uint32_t address) {
    Table<kHybridPoints> t;
    // The count is signed and kept as read, even when it exceeds the points stored; a negative one
    // loads no points.
    t.n = static_cast<std::int16_t>(program.b(address) | program.b(address + 1) << 8);
    // The header holds the addresses of two separate lists, x and y, rather than the points
    // themselves.
    const std::uint32_t xs = program.u32(address + 4), ys = program.u32(address + 8);
    for (std::int32_t i = 0; i < t.n && i < kHybridPoints; ++i) {
        const auto k = static_cast<std::uint32_t>(4 * i);
        t.x[static_cast<std::size_t>(i)] = F{program.u32(xs + k)};
        t.y[static_cast<std::size_t>(i)] = F{program.u32(ys + k)};
    }
    return t;
}

HybridTables hybrid_tables(const Program& program) { return hybrid_tables(program, kHybridTablesAt); }

HybridTables hybrid_tables(const Program& program, const std::array<std::uint32_t, 4>& addresses) {
    HybridTables t;
    for (std::size_t i = 0; i < 4; ++i) t.table[i] = read_table(program, addresses[i]);
    return t;
}

Table<kHybridPoints> hybrid_engine_speeds(const Table<24>& curve) {
    Table<kHybridPoints> t;
    // One more point than the curve, since point 0 keeps its initial value and the curve starts at
    // point 1. A longer curve is cut to fit.
    const std::int32_t c = curve.n < kHybridPoints ? curve.n + 1 : kHybridPoints;
    t.n = static_cast<std::int16_t>(c);
    if (c < 2) return t;
    for (std::int32_t k = 0; k <= c - 2; ++k) {
        const F s = curve.x[static_cast<std::size_t>(k)], q = curve.y[static_cast<std::size_t>(k)];
        // Torque over gravity, times rpm, over 716.2 is metric horsepower, which the next line
        // turns into kW. With power as x and speed as y, the table can be asked which speed yields
        // a given power.
        const F hp = div(mul(div(q, kGravity), rpm_of(s)), kHorse);
        t.x[static_cast<std::size_t>(k + 1)] = mul(hp, kMetric);
        t.y[static_cast<std::size_t>(k + 1)] = s;
    }
    return t;
}

F motor_torque(std::uint8_t kind, F speed) {
    // The curve depends on the size of the speed alone, so callers apply the sign of the command
    // themselves.
    const F r = magnitude(rpm_of(speed));
    // Torque is flat to 1200 rpm, follows constant power to 1500, then a slowly falling power to
    // 5900, and drops in a line to zero at 6500. At 6200 rpm half of about 72.8 remains, so 36.4.
    if (kind == 3) {
        if (compare(r, F{0x44960000u}) < 0) return F{0x43C7EB83u}; // 1200: 399.83994
        if (compare(r, F{0x44BB8000u}) < 0) return div(F{0x48E90B72u}, r); // 1500
        if (compare(r, F{0x45B86000u}) < 0) { // 5900
            const F fall = mul(sub(r, F{0x44BB8000u}), F{0x3ACA90DFu});
            return div(mul(mul(sub(F{0x42880000u}, fall), kHorse), kGravity), r);
        }
        if (compare(r, F{0x45CB2000u}) < 0) // 6500
            return mul(div(sub(F{0x45CB2000u}, r), F{0x44160000u}), F{0x42919C07u});
        return kZero;
    }
    // The other kinds hold the torque to 400 rpm, lose about 0.072 per rpm up to 1040, follow
    // constant power to 5600 and fade to zero at 6000.
    if (compare(r, F{0x43C80000u}) < 0) return F{0x43AEEE12u}; // 400: 349.85992
    if (compare(r, F{0x4481FFFFu}) <= 0)
        return sub(F{0x43AEEE12u}, mul(sub(r, F{0x43C80000u}), F{0x3D93B49Bu}));
    if (compare(r, F{0x45AEFFFFu}) <= 0) return div(F{0x489A3884u}, r);
    if (compare(r, F{0x45BB8000u}) < 0) // 6000
        return mul(div(sub(F{0x45BB8000u}, r), F{0x43C80000u}), F{0x42619A5Au});
    return kZero;
}

F battery_charge(F charge, F balance, std::uint8_t kind, F dt) {
    const F volts = kind == 3 ? F{0x43FA0000u} : F{0x43890000u};
    // Power in kW becomes a current, then a share of the full charge: for kind 3, 50 kW at 500
    // volts is 100, and one second adds 100 / 23400, about 0.0043.
    const F step = div(mul(div(mul(balance, F{0x447A0000u}), volts), dt), F{0x46B6D000u});
    F c = add(charge, step);
    // The charge stays within 0 to 1; power beyond either end is dropped.
    if (is_zero(c) || negative(c)) c = kZero;
    if (compare(c, kOne) > 0) c = kOne;
    return c;
}

void hybrid_clutch_request(Car& car) {
    if (car.race_hold != 0 || car.hold != 0 || car.driver_kind == 8) {
        car.clutch_req = kZero;
        return;
    }
    if (car.clutch != 0) {
        // With a non-zero clutch state the request falls to 0 when the brake is past a tenth and
        // the car is almost at rest (about 0.278 or slower). Otherwise the brake alone decides, at
        // any speed.
        const bool stands = is_zero(car.speed) || compare(magnitude(car.speed), F{0x3E8E38E2u}) <= 0;
        car.clutch_req = compare(car.brake_pedal, kTenth) > 0 && stands ? kZero : kOne;
        return;
    }
    car.clutch_req = !is_zero(car.brake_pedal) && compare(car.brake_pedal, kTenth) >= 0 ? kZero : kOne;
}

F hybrid_box(Car& car, const HybridCar& hc, HybridState& state, const HybridTables& tables, std::uint16_t idle_rpm) {
    const std::uint8_t kind = hc.kind;
    // 1. Inputs.
    const F idle = idle_rpm == 0 ? kZero : mul(from_int(idle_rpm), kRpmToRad);
    F motor = mul(car.axle_speed[hc.axle & 1u], hc.gear_ratio);
    // In gear 0 both this and the speed used in step 4 change sign, so driving backwards is
    // handled like driving forwards.
    if (car.gear == 0) motor = -motor;
    const bool released = is_zero(car.clutch_req);
    // Holding the brake above about 0.8 while pressing the throttle revs the engine against a
    // standing car; the later steps then send its output to the generator.
    const bool brake_stand =
        released && compare(car.brake_pedal, F{0x3F4CCCCCu}) > 0 && positive(car.throttle_pedal);

    // 2. Charge mode.
    const F bars = add(mul(state.charge(), F{0x41000000u}), kHalf);
    std::uint8_t mode = state.charge_mode();
    // The gaps between thresholds stop the mode from flickering. On the bars scale (8 x charge +
    // 0.5), mode 0 ends below 6.2 and returns above 6.8, while mode 2 starts below about 1.5 and
    // ends at about 2.5. A charge of 0.75 makes 6.5 bars and keeps mode 0 or 1, whichever is
    // current.
    if (mode == 0) {
        if (compare(bars, F{0x40C66666u}) < 0 || is_zero(bars)) mode = 1;
    } else if (mode == 2) {
        if (compare(bars, F{0x401FFFFFu}) > 0) mode = 1;
    } else if (compare(bars, F{0x40D99998u}) > 0) {
        mode = 0;
    } else {
        mode = compare(bars, F{0x3FBFFFFFu}) > 0 ? 1 : 2;
    }
    state.set_charge_mode(mode);

    // 3. Power demand.
    F demand = kZero, engine_demand = kZero;
    bool planned = false;
    // A planned drive starts from a power demand and lets engine and motor share it; otherwise the
    // motor follows the throttle command. It needs kind 3, a forward gear and a car that is moving
    // forwards.
    if (kind == 3 && car.gear != 0 && !is_zero(car.speed) && compare(car.speed, F{0x3CE38E37u}) >= 0) {
        planned = true;
        const F thr = car.throttle;
        const F d = sub(thr, kTenth);
        // A throttle of 0.1 is the neutral point. Below it table 3 is blended in, fully at 0;
        // above it table 2, fully at 1. A throttle of 0.55 asks for half of table 2's value.
        if (compare(thr, kTenth) < 0 || is_zero(thr)) {
            const F at = table_at(tables.table[3], car.speed);
            demand = div(is_zero(d) ? kZero : mul(at, d), F{0xBDCCCCCCu});
        } else {
            const F at = table_at(tables.table[2], car.speed);
            demand = div(is_zero(d) ? kZero : mul(at, d), F{0x3F666667u});
        }
        if (positive(demand)) {
            const F full = power_of(car.torque_wot, rpm_of(car.omega));
            if (compare(full, demand) < 0) {
                // When the engine can't meet the demand alone, part is left for the motor: 4.5 x
                // speed, held at 25 from about 5.56 on. At speed 2 a demand of 60 asks the engine
                // for 51.
                const F off = compare(car.speed, F{0x40B1C71Au}) > 0 ? F{0x41C80000u} : mul(car.speed, F{0x40900001u});
                engine_demand = sub(demand, off);
                if (negative(engine_demand)) engine_demand = kZero;
            } else {
                engine_demand = demand;
            }
        }
    }

    // 4. Motor command.
    F cmd = car.throttle;
    const F sv = car.gear == 0 ? -car.speed : car.speed;
    // Above about 4.17 the zero point of the throttle shifts, so lifting off slows the car through
    // the motor. At twice that speed f is −0.8: throttle 0 gives −0.8, about 0.44 gives 0 and 1
    // still gives 1.
    if (!is_zero(car.speed) && compare(sv, F{0x40855554u}) > 0) {
        F z = div(sub(F{0x40855554u}, sv), F{0x40855554u});
        if (compare(z, kMinusOne) < 0) z = kMinusOne;
        const F f = mul(z, F{0x3F4CCCCCu});
        cmd = add(f, mul(sub(kOne, f), cmd));
    }
    // Kept before the brake changes cmd, because step 15 compares the engine's torque with what
    // the throttle asked for.
    const F drive_cmd = cmd;

    // 5. Brake and reverse.
    if (!released && positive(car.brake_pedal)) {
        // Regenerative braking fades out as the motor slows below about 41.9 rad/s. Above that a
        // quarter of brake pedal already gives the full −1.
        const F grip = torv::ee::min(mul(magnitude(motor), F{0x3CC391D3u}), kOne);
        cmd = mul(mul(-car.brake_pedal, F{0x40800000u}), grip);
        if (compare(cmd, kMinusOne) < 0) cmd = kMinusOne;
    } else if (negative(motor)) {
        // A motor turning backwards keeps its full command down to about −157 rad/s and loses it
        // by −209.4.
        const F fade = held(mul(sub(kOne, div(motor, F{0xC3517082u})), F{0x40800000u}), kZero, kOne);
        cmd = mul(cmd, fade);
    }

    // 6. Motor torque.
    F motor_t = kZero;
    // A negative command on a motor that is practically still gives no torque; it would otherwise
    // push the car backwards.
    if (!(negative(cmd) && (is_zero(motor) || compare(magnitude(motor), F{0x3DD6774Du}) <= 0)))
        motor_t = mul(motor_torque(kind, motor), cmd);
    // A planned drive gets its motor torque in step 20, from the power left over by the engine.
    if (brake_stand || car.race_hold != 0 || planned) motor_t = kZero;

    // 7. Motor power.
    const F motor_rpm = rpm_of(motor);
    F motor_power = power_of(motor_t, motor_rpm);
    // The flip gives the power the sign of the torque in both directions of rotation, so a
    // negative value means regeneration throughout.
    if (negative(motor)) motor_power = -motor_power;
    const bool regenerating = negative(motor_t);
    bool motor_drives = !brake_stand && positive(motor_t);

    // 8. Engine target speed.
    const F top = kind == 3 ? F{0x4402E651u} : kind == 2 ? F{0x43EB9E92u} : F{0x43D17082u};
    const F high_speed = F{0x419B8E37u};
    F target = kZero;
    if (brake_stand) {
        target = top;
    } else if (negative(car.speed)) {
        target = kZero;
    } else if (compare(car.speed, high_speed) > 0 || planned || compare(motor_power, F{0x411FFFFFu}) > 0) {
        if (planned) {
            // Without a speed lookup the target is 0 and the engine isn't asked to turn.
            const F s = hc.engine_speed_for_power ? hc.engine_speed_for_power(engine_demand) : kZero;
            target = compare(s, top) > 0 ? top : s;
        } else {
            target = mul(top, car.gear == 1 ? car.throttle : kZero);
        }
    }

    // 9. High-speed floor.
    bool charge_run = brake_stand;
    F extra = kZero;
    // The floor starts below zero so that an engine at rest doesn't count as stalled; later steps
    // raise it to cut the torque on purpose.
    F floor = F{0xC2D17082u};
    if (compare(car.speed, high_speed) > 0 && compare(magnitude(target), F{0x42D17081u}) <= 0) {
        // At high speed the engine must keep turning at 104.7 rad/s or more. When the battery
        // wants charge it runs for that; otherwise the floor is put at 105.8, just above the
        // target, so the engine is turned without giving torque.
        if (mode != 0) {
            extra = F{0x42D17082u};
            charge_run = true;
            target = F{0x42D17082u};
        } else {
            target = F{0x42D17082u};
            floor = F{0x42D388ACu};
        }
    }

    // 10. Idle.
    if (compare(target, idle) < 0 && mode != 2) {
        target = kZero;
        if (is_zero(car.throttle_pedal)) floor = F{0x42D388ACu};
    }
    // car.omega is still the previous call's speed here; step 14 writes the new one.
    bool stalled = compare(car.omega, floor) < 0;

    // 11. Charging run.
    if (mode != 0 && !brake_stand) {
        // If driving alone wouldn't keep the engine at idle, the whole run serves the battery.
        charge_run = charge_run || compare(target, idle) < 0;
        extra = mode == 2 ? F{0x43517082u} : F{0x42D17082u};
        stalled = false;
        // Charging adds speed on top of the driving target, and extra records how much, since step
        // 17 splits by it. Near the top extra shrinks to the room left: 470 against a limit of
        // 523.6 leaves 53.6.
        const F raised = add(target, extra);
        if (compare(raised, top) <= 0 || mode == 2) {
            target = torv::ee::min(raised, top);
        } else {
            extra = sub(top, target);
            target = top;
        }
    }

    // 12. Generator target.
    const F gap = sub(target, motor);
    // Motor 100 and target 200 need a generator speed of 450; step 14 then gets back 100 + 350 /
    // 3.5, which is 200.
    F gen_target = is_zero(gap) ? target : add(target, mul(gap, kTwoAndHalf));
    const F limit = kind == 3 ? F{0x4482E651u} : F{0x442A2B69u};
    if (compare(gen_target, limit) > 0 || compare(gen_target, -limit) < 0) {
        gen_target = compare(gen_target, limit) > 0 ? limit : -limit;
        // Past its limit the generator can't bring the engine to the wanted speed, so the target
        // is worked out again from the limited value.
        target = add(div(sub(gen_target, motor), kThreeAndHalf), motor);
        if (compare(target, idle) < 0) target = kZero;
    }

    // 13. Generator slew.
    F up = F{0x4482E651u}, down = F{0x4402E651u};
    if ((compare(car.omega, idle) < 0 && compare(target, idle) >= 0) ||
        (compare(car.omega, idle) <= 0 && is_zero(target)))
        up = down = F{0x45A39FE5u};
    F g = state.generator_speed();
    if (compare(g, gen_target) < 0) {
        g = torv::ee::min(add(g, mul(up, car.dt)), gen_target);
    } else if (compare(g, gen_target) > 0) {
        g = torv::ee::max(sub(g, mul(down, car.dt)), gen_target);
    }
    state.set_generator_speed(g);

    // 14. Engine speed.
    car.omega = add(motor, div(sub(g, motor), kThreeAndHalf));
    const F engine_rpm = rpm_of(car.omega);
    const bool running = compare(car.omega, idle) >= 0;

    // 15. Engine torque.
    F engine_t = kZero, engine_power = kZero;
    if (running && !stalled) {
        F throttle = kOne;
        if (!planned) {
            // Without a plan the throttle grows with the target speed and is full at about 418.9
            // rad/s; a planned run uses full throttle.
            const F q = div(target, F{0x43D17082u});
            throttle = is_zero(q) ? kZero : torv::ee::min(q, kOne);
        }
        engine_t = hc.engine_torque_at ? hc.engine_torque_at(throttle) : kZero;
        // Engine torque that works against the driver's command is dropped.
        if (!planned && negative(mul(drive_cmd, engine_t))) engine_t = kZero;
        engine_power = power_of(engine_t, engine_rpm);
    }
    // The motor covers what the engine doesn't, and turns negative when the engine makes more than
    // the demand.
    if (planned) motor_power = sub(demand, engine_power);

    // 16. Fuel.
    F rate = kZero;
    if (running && positive(engine_power))
        rate = mul(engine_power, table_at(tables.table[kind == 3 || kind == 2 ? 1 : 0], engine_rpm));
    // An hourly rate is divided by 3600 so that it can be multiplied by dt in seconds.
    if (hc.per_hour == 1) rate = div(rate, F{0x45610000u});
    if (hc.burnt != nullptr) *hc.burnt = add(*hc.burnt, mul(rate, car.dt));
    if (hc.on_burn) hc.on_burn();

    // 17. Split of the engine's output.
    F charging_power = kZero;
    bool generator_share = false;
    // Positive power implies a non-zero engine speed, so the divisions by car.omega below are
    // defined.
    if (positive(engine_power)) {
        if (charge_run && !planned) {
            if (positive(engine_t)) charging_power = power_of(engine_t, engine_rpm);
            generator_share = positive(engine_t);
            engine_t = kZero;
        } else if (charge_run) {
            charging_power = engine_power;
            engine_power = kZero;
            engine_t = kZero;
            // On a planned charging run the engine gives its wheels share up to the generator, and
            // the motor takes on the same power so that the demand is still met.
            motor_power = add(motor_power, charging_power);
        } else if (!planned) {
            // The part of the speed added for charging goes to the generator first: torque 90 with
            // extra a third of the speed gives 30. Of the other 60, 60 / 3.5 or 17.1 also goes
            // there and step 18 passes the remaining 42.9 to the wheels.
            const F q = div(mul(engine_t, extra), car.omega);
            F share = compare(engine_t, q) < 0 ? engine_t : q;
            if (negative(q)) share = kZero;
            const F wheel_t = sub(engine_t, share);
            const F gen_t = add(share, div(wheel_t, kThreeAndHalf));
            if (positive(gen_t)) charging_power = power_of(gen_t, engine_rpm);
            generator_share = positive(gen_t);
            engine_t = wheel_t;
        } else {
            const F q = div(mul(engine_power, extra), car.omega);
            charging_power = compare(engine_power, q) < 0 ? engine_power : q;
            if (negative(q)) charging_power = kZero;
            engine_power = sub(engine_power, charging_power);
            motor_power = add(motor_power, charging_power);
        }
    }

    // 18. Engine torque at the wheels.
    if (running && !charge_run) {
        if (!planned) {
            engine_t = div(mul(engine_t, kTwoAndHalf), kThreeAndHalf);
        } else {
            // Power becomes torque at the motor's speed; below about 100 rpm the divisor would be
            // too small, so the engine adds none.
            engine_t = compare(motor_rpm, F{0x42C7FFFFu}) > 0 ? div(engine_power, mul(motor_rpm, kPowerUnit)) : kZero;
        }
    }
    const bool engine_charges =
        planned ? positive(charging_power) || (positive(demand) && positive(engine_power)) : generator_share;

    // 19. Low battery.
    if (mode == 2 && compare(charging_power, motor_power) < 0) {
        motor_t = mul(motor_t, magnitude(div(charging_power, motor_power)));
        motor_power = charging_power;
    }

    // 20. Planned motor.
    if (planned) {
        const F full_t = motor_torque(kind, motor);
        const F unit = mul(motor_rpm, kPowerUnit);
        // The planned power is limited to what the motor can give or absorb at this speed, and the
        // torque is set to match.
        const F full_p = magnitude(mul(full_t, unit));
        if (compare(full_p, motor_power) < 0) {
            motor_power = full_p;
            motor_t = full_t;
        } else if (compare(motor_power, -full_p) < 0) {
            motor_t = -full_t;
            motor_power = -full_p;
        } else if (compare(magnitude(motor_rpm), F{0x3DD6774Du}) > 0) {
            motor_t = div(motor_power, unit);
        } else {
            // Near standstill power over speed is useless as a torque, so full torque is taken
            // with the sign of the wanted power.
            motor_t = F{(full_t.bits & 0x7FFFFFFFu) | (motor_power.bits & 0x80000000u)};
        }
    }

    // 21. Battery.
    const F balance = sub(charging_power, motor_power);
    state.set_charge(battery_charge(state.charge(), balance, kind, car.dt));

    // 22. Status.
    bool regen_flag = regenerating && !released;
    if (planned) {
        motor_drives = motor_drives || (!brake_stand && positive(motor_power));
        if (negative(motor_power)) regen_flag = !released;
    }
    // demand stays zero unless the drive is planned, so the value 2, and 5 outside a brake stand,
    // occur on planned drives alone.
    const std::uint8_t quiet = motor_drives ? 4 : regen_flag && negative(demand) ? 2 : 0;
    std::uint8_t status = 0;
    if (brake_stand)
        status = 5;
    else if (!running || charge_run || stalled || !positive(engine_t))
        status = quiet;
    else
        status = positive(demand) ? 5 : quiet;
    if (mode != 0 || engine_charges) status |= 8;
    if (positive(balance)) status |= 16;
    if (negative(balance)) status |= 32;
    state.set_status(status);

    // 23.
    return add(engine_t, motor_t);
}

F hybrid_box(Car& car, DriveExtra& extra, HybridState& state, const HybridTables& tables, std::uint16_t idle_rpm) {
    HybridCar hc;
    hc.kind = extra.d.x247;
    hc.axle = extra.d.driven_axle;
    // Gears above 9 use the ratio of gear 9.
    hc.gear_ratio = extra.d.ratio[std::min<std::size_t>(car.gear, 9)];
    // These functions refer to car and extra, which hold for as long as this call runs; hc must
    // not outlive it.
    hc.engine_torque_at = [&car, &extra](F throttle) { return engine_torque(car, extra, throttle); };
    hc.engine_speed_for_power = [&extra](F power) {
        const Table<kHybridPoints> t = hybrid_engine_speeds(extra.e.torque);
        if (t.n < 1) return kZero;
        return torv::sim::exact::lookup_bisect(held_count(t.n), t.x.data(), t.y.data(), power);
    };
    // The burn goes straight into the counter that the economy figure samples.
    hc.burnt = &extra.fuel.burnt;
    hc.per_hour = 0;
    return hybrid_box(car, hc, state, tables, idle_rpm);
}

MotorTables motor_tables(std::span<const std::uint8_t, kMotorTableBytes> b) {
    const auto f = [&b](std::size_t i) { return from_int(b[i]); };
    const auto f_times = [&b](std::size_t i, int k) { return from_int(b[i] * k); };
    const F gain = F{0x4474FFFEu}; // 979.99988
    MotorTables m;
    // There are two front motors and one rear motor, hence the doubled front power.
    const F total = add(mul(f(0), kTwo), f(1));
    m.front_power = f(0);
    m.rear_power = f(1);
    m.front_drive_torque = f_times(2, 10);
    m.rear_drive_torque = f_times(3, 10);
    m.front_regen_torque = f_times(4, 10);
    m.rear_regen_torque = f_times(5, 10);
    m.front_torque_scale = mul(f(6), kTenth);
    // The capacity is the time in seconds for which the store can feed all motors at full power;
    // powers 25 and 35 with a byte of 10 give 850. The marks below need it set.
    m.capacity = mul(f(7), total);
    m.front_regen_power = f_times(8, 5);
    m.rear_regen_power = f_times(9, 5);
    m.idle_rpm = mul(f(10), kHundred);
    m.idle_slope = div(f(11), F{0x47C35000u});
    m.idle_torque_share = div(f(12), kHundred);
    m.idle_power = f(13);
    m.low_mark = div(mul(m.capacity, f(14)), kHundred);
    m.high_mark = div(mul(m.capacity, f(15)), kHundred);
    m.front_floor = div(f(16), m.front_power);
    m.assist_low_gear = b[17];
    m.assist_high_gear = b[18];
    m.motor_off_gear = b[19];
    m.front_share = div(f(20), kHundred);
    m.drive_lat_gain = div(f(21), gain);
    m.drive_want_gain = div(f(22), gain);
    m.drive_split_dead = div(f(23), kHundred);
    m.regen_lat_gain = div(f(24), gain);
    m.regen_want_gain = div(f(25), gain);
    m.regen_split_dead = div(f(26), kHundred);
    // Full power of all motors for a sixtieth of a second makes exactly 100 counts, the end of the
    // counter's range.
    m.level_scale = div(F{0x45BB8000u}, total);
    return m;
}

MotorTables motor_tables(const Program& program) {
    std::array<std::uint8_t, kMotorTableBytes> b{};
    for (std::uint32_t i = 0; i < b.size(); ++i) b[i] = program.b(kMotorTablesAt + i);
    return motor_tables(std::span<const std::uint8_t, kMotorTableBytes>(b));
}

F motor_store(const HybridState& state) { return state.store(); }

F motor_charge(HybridState& state, const MotorTables& tables, F energy) {
    // The counter takes the energy offered, even if the store can't hold it all.
    count(state, tables.level_scale, energy);
    const F s = add(state.store(), energy);
    if (compare(tables.capacity, s) >= 0) {
        state.set_store(s);
        return energy;
    }
    // Returns the part that fitted: 20 offered to a store of 840 with capacity 850 gives 10.
    const F taken = sub(energy, sub(s, tables.capacity));
    state.set_store(tables.capacity);
    return taken;
}

F motor_draw(HybridState& state, const MotorTables& tables, F energy) {
    count(state, tables.level_scale, -energy);
    if (compare(state.store(), energy) < 0) {
        // A short store gives what it has and is emptied; callers compare this with their request
        // to scale their torque.
        const F given = sub(energy, sub(energy, state.store()));
        state.set_store(kZero);
        return given;
    }
    state.set_store(sub(state.store(), energy));
    return energy;
}

F motor_level(const HybridState& state, const MotorTables& tables) {
    const F s = state.store();
    // Testing the high mark first means equal marks return 1 or 0 here and don't reach the
    // division.
    if (compare(s, tables.high_mark) >= 0) return kOne;
    if (compare(tables.low_mark, s) >= 0) return kZero;
    return div(sub(s, tables.low_mark), sub(tables.high_mark, tables.low_mark));
}

F motor_demand(const Car& car, const HybridState& state, const MotorTables& tables) {
    const F share = engine_share(car, tables);
    const F pedal = car.clutch == 2 ? car.throttle_pedal : car.throttle;
    // Up to the engine's share of the total power the pedal is the engine's business, and the
    // motor is told to charge at full strength.
    if (compare(share, pedal) >= 0) return kMinusOne;
    const F d = sub(pedal, share);
    // Above the share the demand climbs from −1 to 1, less when the store is low. With share 0.6
    // and a full level, pedal 0.8 gives 0 and pedal 1 gives 1.
    F q = mul(div(add(d, d), sub(kOne, share)), motor_level(state, tables));
    // Low gears force charging, and gears outside the assist range may charge or idle but not
    // drive.
    if (car.gear <= tables.motor_off_gear)
        q = kZero;
    else if (compare(q, kOne) > 0 && (car.gear > tables.assist_high_gear || car.gear < tables.assist_low_gear))
        q = kOne;
    return sub(q, kOne);
}

F motor_engine_throttle(const Car& car, const MotorTables& tables) {
    // The engine reaches full throttle just where motor_demand starts to rise: at share 0.6 a
    // throttle of 0.3 becomes 0.5.
    return torv::ee::min(div(car.throttle, engine_share(car, tables)), kOne);
}

F motor_wanted_lateral(const Car& car, const TireExtra& tire, const WheelLayout& layout) {
    // The sideways acceleration of a car following its steering without slip, v² x tan(steer) /
    // wheelbase: speed 20, tangent 0.05 and wheelbase 2.5 give 8.
    const F a = mul(car.speed, div(mul(car.speed, torv::ee::tan(car.steer_cmd)), car.p.wheelbase));
    const int i = positive(car.steer_cmd) ? 1 : 0;
    const Tire& record = tire_record(tire, layout, i, car.w[static_cast<std::size_t>(i)].surface);
    const std::int16_t n = record.curve_a.n > 8 ? std::int16_t{8} : record.curve_a.n;
    const F g = torv::sim::exact::lookup(n, record.curve_a.x.data(), record.curve_a.y.data(),
                                         magnitude(mul(car.steer_cmd, F{0x3FC00000u})));
    // Tyre grip limits the wish, so hard steering at speed doesn't ask for a turn the front tyres
    // can't hold.
    const F c = mul(mul(g, record.grip), kTwo);
    const F m = torv::ee::min(magnitude(c), magnitude(a));
    return negative(car.steer_cmd) ? -m : m;
}

F rear_motor(Car& car, HybridState& state, const MotorTables& tables) {
    const F demand = motor_demand(car, state, tables);
    F r = kZero;
    // Brake power at the rear wheels is stored up to the motor's regeneration limit, whatever the
    // demand says.
    for (std::size_t i : {2u, 3u})
        if (!is_zero(car.w[i].brake))
            r = add(r, mul(magnitude(mul(car.t[i].react_brake, car.w[i].rim_speed)), kRegenUnit));
    r = torv::ee::min(r, tables.rear_regen_power);
    motor_charge(state, tables, mul(r, car.dt));
    const F rpm = rpm_float(car);
    // The torque that uses the motor's whole power at this speed: 50 kW at 5000 rpm allows about
    // 95.4 N m.
    const F tmax = div(mul(tables.rear_power, kRadRpmPower), rpm);
    if (!positive(demand)) {
        const F t = torv::ee::min(tables.rear_regen_torque, tmax);
        // demand is zero or negative here, so the torque slows the car, and the minus in the next
        // statement turns its energy into a gain.
        const F result = mul(t, demand);
        const F energy = mul(-mul(div(mul(t, rpm), kRadRpmPower), demand), car.dt);
        motor_charge(state, tables, energy);
        return result;
    }
    const F t = torv::ee::min(tables.rear_drive_torque, tmax);
    const F k = mul(t, demand);
    const F energy = mul(mul(div(mul(t, rpm), kRadRpmPower), demand), car.dt);
    // Unguarded as the console's: zero energy gives 0 / 0.
    const F f = div(motor_draw(state, tables, energy), energy);
    return mul(k, f);
}

F idle_charge(Car& car, DriveExtra& extra, const MotorTables& tables) {
    HybridState& state = extra.hybrid;
    // A share of 0.99999994 or more counts as full.
    if (compare(div(state.store(), tables.capacity), F{0x3F7FFFFFu}) >= 0)
        return engine_torque(car, extra, car.throttle);
    const F rpm = rpm_float(car);
    const F tc = div(mul(tables.idle_power, kRadRpmPower), rpm);
    const F tl = mul(car.torque_wot, tables.idle_torque_share);
    // The charging load is limited both by power and by a share of the engine's full torque.
    const F h = torv::ee::min(tc, tl);
    // The throttle at which the engine carries load and friction: load 20, friction 30 and full
    // torque 170 give 50 / 200, or 0.25. The next step corrects it by the distance from the idle
    // speed.
    const F need = div(add(h, car.torque_friction), add(car.torque_wot, car.torque_friction));
    F th = add(mul(sub(tables.idle_rpm, rpm), tables.idle_slope), need);
    if (negative(th)) th = kZero;
    // Raises the driver's throttle where needed but doesn't lower it, short of the limit of 1; the
    // changed value stays in the car record.
    car.throttle = torv::ee::min(torv::ee::max(car.throttle, th), kOne);
    const F e = engine_torque(car, extra, car.throttle);
    const F result = sub(e, h);
    motor_charge(state, tables, mul(power_of(h, rpm), car.dt));
    return result;
}

void front_motors(Car& car, DriveExtra& extra, const TireExtra& tire, const WheelLayout& layout,
                  const MotorTables& tables) {
    HybridState& state = extra.hybrid;
    // 1, 2. Command.
    car.clutch_torque = kZero;
    const F ep = power_of(engine_output_torque(car, extra, car.clutch == 3 ? car.throttle_pedal : car.throttle),
                          rpm_float(car));
    const F c = add(ep, mul(tables.rear_power, motor_demand(car, state, tables)));
    // Sizes the front motors so that they supply their share of the total: 60 kW from engine and
    // rear motor with a front share of 0.4 asks for 40 kW, which two 25 kW motors give at 0.8.
    const F cmd = held(div(div(mul(c, tables.front_share), sub(kOne, tables.front_share)), mul(tables.front_power, kTwo)),
                       kMinusOne, kOne);
    const F lvl = motor_level(state, tables);
    // The command's upper limit falls with the store, from 1 at a full level to front_floor at an
    // empty one.
    const F floor = add(lvl, mul(tables.front_floor, sub(kOne, lvl)));
    const F l = torv::ee::min(floor, cmd);

    // 3. Front regeneration.
    std::array<bool, 2> stopped{};
    for (std::size_t i = 0; i < 2; ++i) {
        const F rim = car.w[i].rim_speed;
        // Almost still wheels are marked, since the torque formulas divide by the rim speed.
        stopped[i] = is_zero(rim) || compare(magnitude(rim), F{0x3E8E38E3u}) < 0;
        const F r = torv::ee::min(tables.front_regen_power,
                                  mul(mul(magnitude(car.t[i].react_brake), magnitude(rim)), kRegenUnit));
        // Brake energy goes in before the driving step draws, so it can be used in the same call.
        motor_charge(state, tables, mul(r, car.dt));
    }

    // 4. Power scale.
    const F ps = div(mul(mul(mul(extra.inv_tire_radius[0], kTwoPi), kGravity), kHorse), F{0x4230851Eu});
    // Divided by the rim speed this is the torque at full front power; the driving step uses the
    // same ps to get back from torque to power.
    const F scale = mul(tables.front_power, ps);

    std::array<F, 2> v{l, l};
    if (!positive(l)) {
        // 5. Regenerating or idle.
        const F lim = mul(tables.front_torque_scale, tables.front_regen_torque);
        // The gap between wanted and actual sideways acceleration decides which front wheel gets
        // more. Gaps inside the dead band leave both equal.
        const F err = sub(mul(motor_wanted_lateral(car, tire, layout), tables.regen_want_gain),
                          mul(car.a_y, tables.regen_lat_gain));
        if (negative(err)) {
            F y = add(err, tables.regen_split_dead);
            if (!positive(y)) {
                y = mul(y, kHalf);
                v[1] = mul(l, sub(kOne, y));
                v[0] = mul(l, add(kOne, y));
                if (compare(v[1], kMinusOne) < 0) {
                    // What passes the limit is taken off the other wheel too, which keeps the
                    // difference that turns the car: −1.1 and −0.9 become −1 and −0.8.
                    v[0] = sub(v[0], add(v[1], kOne));
                    v[1] = kMinusOne;
                }
                // While regenerating, the correction may release a wheel but not drive it.
                if (positive(v[0])) v[0] = kZero;
            }
        } else if (positive(err)) {
            F y = sub(err, tables.regen_split_dead);
            if (!negative(y)) {
                y = mul(y, kHalf);
                v[0] = mul(l, add(kOne, y));
                v[1] = mul(l, sub(kOne, y));
                if (compare(v[0], kMinusOne) < 0) {
                    v[1] = sub(v[1], add(v[0], kOne));
                    v[0] = kMinusOne;
                }
                if (positive(v[1])) v[1] = kZero;
            }
        }
        for (std::size_t i = 0; i < 2; ++i) {
            F value = v[i];
            if (!stopped[i]) {
                const F rim = car.w[i].rim_speed;
                value = mul(value, div(scale, rim));
                // Dividing by a negative rim speed flipped the sign; this restores the sign of the
                // command before the limit and the gear are applied.
                if (negative(rim)) value = -value;
                value = held(value, -lim, lim);
            }
            car.t[i].torque = add(car.t[i].torque, car.gear == 0 ? -value : value);
        }
        return;
    }

    // 6. Driving.
    const F lim = mul(tables.front_torque_scale, tables.front_drive_torque);
    const F err = sub(mul(motor_wanted_lateral(car, tire, layout), tables.drive_want_gain),
                      mul(car.a_y, tables.drive_lat_gain));
    if (negative(err)) {
        F x = add(err, tables.drive_split_dead);
        if (!positive(x)) {
            x = mul(x, kHalf);
            v[0] = mul(l, sub(kOne, x));
            v[1] = mul(l, add(kOne, x));
            if (compare(v[0], kOne) > 0) {
                // As with regeneration the difference is kept: 1.1 and 0.9 become 1 and 0.8. The
                // weaker wheel may go negative here, down to −1.
                v[1] = sub(v[1], sub(v[0], kOne));
                v[0] = kOne;
            }
            if (compare(v[1], kMinusOne) < 0) v[1] = kMinusOne;
        }
    } else if (positive(err)) {
        F x = sub(err, tables.drive_split_dead);
        if (!negative(x)) {
            x = mul(x, kHalf);
            v[1] = mul(l, add(kOne, x));
            v[0] = mul(l, sub(kOne, x));
            if (compare(v[1], kOne) > 0) {
                v[0] = sub(v[0], sub(v[1], kOne));
                v[1] = kOne;
            }
            if (compare(v[0], kMinusOne) < 0) v[0] = kMinusOne;
        }
    }
    std::array<F, 2> torque{v};
    std::array<F, 2> power{};
    for (std::size_t i = 0; i < 2; ++i) {
        if (stopped[i]) {
            // With the brake off a still wheel gets the full torque limit to pull away; its power
            // stays 0, so it draws nothing.
            if (is_zero(car.brake_pedal)) torque[i] = lim;
            continue;
        }
        const F rim = car.w[i].rim_speed;
        F t = mul(v[i], div(scale, rim));
        if (negative(rim)) t = -t;
        t = held(t, -lim, lim);
        torque[i] = t;
        // Power is taken from the limited torque, so the store is charged for what the wheel
        // really gets.
        F p = div(mul(t, rim), ps);
        if (negative(rim)) p = -p;
        power[i] = p;
    }
    const F energy = mul(add(power[0], power[1]), car.dt);
    // One wheel may hold back while the other drives. If the sum isn't positive nothing is drawn,
    // which also keeps zero out of the divisor.
    if (positive(energy)) {
        const F f = div(motor_draw(state, tables, energy), energy);
        torque[1] = mul(torque[1], f);
        power[0] = mul(power[0], f);
        torque[0] = mul(torque[0], f);
        power[1] = mul(power[1], f);
    }
    // A wheel that holds back doesn't reduce the load figure, which reaches 2 with both motors at
    // full power.
    F load = positive(power[0]) ? power[0] : kZero;
    if (positive(power[1])) load = add(load, power[1]);
    car.clutch_torque = div(load, tables.front_power);
    // The reverse flip comes after the energy accounting, which relies on the unflipped signs.
    if (car.gear == 0) {
        torque[0] = -torque[0];
        torque[1] = -torque[1];
    }
    car.t[0].torque = add(car.t[0].torque, torque[0]);
    car.t[1].torque = add(car.t[1].torque, torque[1]);
}

} // namespace kelv::sim::rules
