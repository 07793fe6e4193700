/*
 * Decides, one step at a time, how a car enters the pit lane, stops at its box, is served and
 * drives out again. All progress lives in the PitCar passed in: `hold` is the countdown of a stop,
 * `service` the work still to do, and `flags` and `drive_through` the reasons for coming in.
 * `step` handles the line flag and its messages, then hands over to `pass`, which picks actions by
 * driving mode and by the markers passed. `pass` starts a stop by setting `hold`; `pit_hold_step`
 * counts it down, while `pit_choice` and `pit_refuel` remove finished service bits so that the
 * count can go on.
 */
#include "game/sim/ai/pit_flow.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

namespace kelv::sim::ai {

using torv::ee::F;
using namespace torv::ee;

namespace {

constexpr std::uint32_t kMessageTable = 0x6207E4u;
using torv::ee::constants::kZero;

bool has(std::uint16_t service, std::uint16_t bit) { return (service & bit) != 0; }
bool race_goes_on(const PitInputs& in) { return in.lap_state != 1; }
bool negative(F a) { return a < kZero; }

} // namespace

// Short lists overlap from both ends: with three markers, marker(-3) is marker 0 and marker(3)
// reads 0.0. The sum is made in 64 bits, so no index overflows.
F PitLine::marker(int i) const {
    const auto n = static_cast<long long>(markers.size());
    long long k = i;
    if (k < 0) k += n;
    if (k < 0 || k >= n) return kZero;
    return markers[static_cast<std::size_t>(k)];
}

// Unlike `marker`, a negative number does not count from the end here, so a car without a box
// never gets the last point of the lane.
F PitLine::box_distance(int box) const {
    if (box < 0 || static_cast<std::size_t>(box) >= markers.size()) return kZero;
    return markers[static_cast<std::size_t>(box)];
}

F PitLine::box_heading(int box) const {
    if (box < 0 || static_cast<std::size_t>(box) >= headings.size()) return kZero;
    return headings[static_cast<std::size_t>(box)];
}

std::int8_t pit_box(std::size_t car) {
    // The limit keeps the narrowing honest: car 135 gives -127 and car 136 gives -128, but car 137
    // would give -129, which wraps to 127 and looks like a real box.
    if (car >= 8 + 128) return -128;
    return static_cast<std::int8_t>(8 - static_cast<int>(car));
}

// The half-open test counts a point once: a car that stops exactly on b passes it in that step,
// and the next step starts with a equal to b and fails. Standing still or going backwards passes
// nothing.
bool between(F a, F b, F c) { return a < b && c >= b; }

// With a 4000 m course, going from 3990 to 10 becomes 3990 to 4010. The jump moves to half a lap,
// where driving forward goes from 5999 to 2000 and so passes nothing.
F pit_unwrap(F x, F course_length) {
    const F half = mul(course_length, F{pit_bits::half});
    return x < half ? add(x, course_length) : x;
}

int lap_state(const LapStateInputs& in) {
    if (in.back_crossings != 0) return 0;
    // The product is taken in 64 bits because 71583 minutes or more in milliseconds no longer fit
    // in 32.
    if (in.minutes != 0 && std::uint64_t{in.race_ms} >= std::uint64_t{in.minutes} * 60000u) return 1;
    if (in.laps != 0 && in.crossings >= in.laps) {
        const F half = mul(in.course_length, F{pit_bits::half});
        // With laps = 3 and 3 crossings, a car in the first half of the course needs 4 and gets 2
        // (0 with `japan`); from the half on it needs only 3 and gets 1. A fourth crossing gives 1
        // anywhere.
        const std::uint64_t last = std::uint64_t{in.laps} + (in.distance < half ? 1u : 0u);
        if (in.crossings >= last) return 1;
        return in.japan ? 0 : 2;
    }
    return 0;
}

void pit_need(PitCar& car, const PitNeed& in) {
    car.worn = 0;
    // A car that has already asked is not judged again, and its `worn` stays 0 from the line
    // above.
    if (!in.pits_on || (car.flags & PitCar::kPitRequested) != 0 || in.lap_state != 0) return;
    bool needed = false;
    if (in.fuel_carried && in.fuel_distance > F{pit_bits::fuel_judged} && in.distance < in.pit_entry) {
        // The fuel must last to the lane entry of the next lap, with 5 % to spare. For example,
        // 10000 m on 5 litres is 2000 m per litre; at 3400 m with the entry at 3900 and a 4000 m
        // course, the run is 4500 m, or 2.25 litres, so less than about 2.36 litres calls for a
        // stop.
        const F rate = div(in.fuel_distance, in.fuel_used);
        const F ahead = sub(in.pit_entry, in.distance);
        const F run = add(ahead, in.course_length);
        const F litres = div(run, rate);
        const F want = mul(litres, F{pit_bits::fuel_margin});
        if (in.fuel < want) needed = true;
    }
    if (in.wear_on && !in.tire_grips.empty()) {
        for (std::size_t k = 0; k < in.tire_grips.size(); ++k) {
            const F wear = k < in.tire_wears.size() ? in.tire_wears[k] : kZero;
            // Negative wear only marks the car as worn; the grip of that wheel is not looked at,
            // so it cannot call for a stop by itself.
            if (negative(wear)) {
                car.worn = 1;
                continue;
            }
            if (in.tire_grips[k] < in.grip_limit) {
                car.worn = 1;
                needed = true;
                break;
            }
        }
    }
    if (!needed) return;
    car.flags |= PitCar::kPitNeeded;
    // A player's car gets only the need bit; the request, which makes `pass` turn a car in at
    // marker 0, is left to the other two controls.
    if (in.control == pit_control::computer || (in.control == pit_control::bvex && car.declined == 0))
        car.flags |= PitCar::kPitRequested;
}

std::uint16_t service_of(const PitCar& car, const ServiceInputs& in) {
    // An owed or running drive-through gets no service, and with a service of 0 `pass` sends the
    // car out before its box instead of stopping it.
    if (!in.pits_on || car.drive_through != 0 || in.lap_state == 1) return 0;
    const std::uint16_t base = PitCar::kOfferTires | (in.fuel_carried ? PitCar::kOfferFuel : 0);
    if (in.control != pit_control::computer && in.menu_service != 0)
        return static_cast<std::uint16_t>(base | PitCar::kChoosing);
    // Without a menu the work bits are set directly, so `pit_hold_step` does not wait for a
    // choice.
    return static_cast<std::uint16_t>(PitCar::kTireBits | (in.fuel_carried ? PitCar::kRefuel : 0));
}

void pit_choice(PitCar& car, std::uint8_t type, std::uint8_t front, std::uint8_t rear, std::uint8_t refuel) {
    if (type == 2) {
        if (!has(car.service, PitCar::kRefuel)) return;
        car.service = static_cast<std::uint16_t>(car.service & ~PitCar::kRefuel);
        // With no tyres left to change, the count jumps to its last 90 steps, 1.5 s. With tyre
        // bits still set it must run on, since the wheels are changed at 60.
        if (!has(car.service, PitCar::kTireBits)) car.hold = pit_hold::fuel_wait;
        return;
    }
    if (type != 1 || !has(car.service, PitCar::kChoosing)) return;
    if (has(car.service, PitCar::kOfferTires)) {
        car.front_tire = front;
        car.rear_tire = rear;
        // The default set (254) also sets the bit; only 255 leaves an axle alone.
        if (front != PitCar::kNoTire) car.service |= PitCar::kFrontTires;
        if (rear != PitCar::kNoTire) car.service |= PitCar::kRearTires;
    }
    if (has(car.service, PitCar::kOfferFuel) && refuel != 0) car.service |= PitCar::kRefuel;
    car.service = static_cast<std::uint16_t>(car.service &
                                             ~(PitCar::kOfferTires | PitCar::kOfferFuel | PitCar::kChoosing));
    // Nothing was chosen, so the stop ends at once without a countdown.
    if (car.service == 0) car.hold = 0;
}

void pit_refuel(PitCar& car, F& fuel, F capacity, F dt, std::uint8_t rate) {
    if (!has(car.service, PitCar::kRefuel)) return;
    // A rate of 25 gives about 2.5 litres a second, or 0.042 litres in a step of 1/60 s.
    const F per_second = mul(from_int(rate), F{pit_bits::tenth});
    const F litres = mul(per_second, dt);
    fuel = add(fuel, litres);
    if (fuel >= capacity) {
        fuel = capacity;
        car.service = static_cast<std::uint16_t>(car.service & ~PitCar::kRefuel);
        if (!has(car.service, PitCar::kTireBits)) car.hold = pit_hold::fuel_wait;
    }
}

HoldStep pit_hold_step(PitCar& car, const std::vector<std::int8_t>& wheels) {
    HoldStep out;
    // The count stands at 90 until `pit_refuel` or `pit_choice` clears the refuel bit, so a stop
    // lasts as long as the tank needs.
    if (car.hold == pit_hold::fuel_wait && has(car.service, PitCar::kRefuel)) return out;
    if (car.hold == pit_hold::choosing && has(car.service, PitCar::kChoosing)) {
        if (car.wait > 0) {
            // A wait of 300 reports the timeout once, after 5 s. The hold still stays at 721 until
            // the choosing bit is cleared; a wait of 0 or less never times out.
            --car.wait;
            if (car.wait == 0) out.timed_out = true;
        }
        return out;
    }
    // The hold must not be 0 here: it is unsigned and would wrap to 65535.
    --car.hold;
    if (has(car.service, PitCar::kTireBits)) {
        // True when at least one axle takes a tyre from the pit list; 254 and 255 are not below
        // 254.
        const bool chosen = car.front_tire < PitCar::kDefaultTire || car.rear_tire < PitCar::kDefaultTire;
        if (car.hold == pit_hold::ask_tires && chosen) out.ask_tires = true;
        if (car.hold == pit_hold::tires_fitted && chosen) {
            out.tires_fitted = true;
            car.front_tire = PitCar::kNoTire;
            car.rear_tire = PitCar::kNoTire;
        }
        if (car.hold == pit_hold::new_tires) {
            const bool front = has(car.service, PitCar::kFrontTires);
            const bool rear = has(car.service, PitCar::kRearTires);
            for (std::size_t k = 0; k < wheels.size(); ++k) {
                const std::int8_t w = wheels[k];
                // A wheel marked 0 belongs to neither axle and is changed with either.
                if ((w > 0 && front) || (w < 0 && rear) || w == 0) out.wheels.push_back(static_cast<int>(k));
            }
            car.service = static_cast<std::uint16_t>(car.service & ~PitCar::kTireBits);
        }
    }
    // Outside the tyre branch, so a stop for fuel alone gets it too.
    if (car.hold == pit_hold::jack_down) car.service |= PitCar::kJackDown;
    return out;
}

PitFlow::PitFlow(const Program& program) {
    if (!program.full_game) return;
    for (int i = 0; i < kMessages; ++i)
        messages_[static_cast<std::size_t>(i)] = program.b(kMessageTable + 8u * static_cast<std::uint32_t>(i));
}

void PitFlow::set_message(PitCar& car, int i) const {
    const std::uint8_t code = i >= 0 && i < kMessages ? messages_[static_cast<std::size_t>(i)] : std::uint8_t{0};
    // The index is kept along with the old message, so the two stay a pair.
    if (code == 0 && car.message != 0) return;
    car.message = code;
    car.message_index = static_cast<std::uint8_t>(i);
}

void PitFlow::step(PitCar& car, const PitInputs& in, const PitLine& line, std::vector<PitAction>& actions,
                   const std::function<std::uint16_t()>& offer) const {
    actions.clear();
    if (in.crossed) {
        car.flags |= PitCar::kLineCrossed;
        const F s2 = mul(in.speed, in.speed);
        const F l2 = mul(in.lateral_speed, in.lateral_speed);
        const F sum = add(s2, l2);
        const F s = torv::ee::sqrt(sum);
        // Between the two speeds neither branch runs and the message stays as it was.
        if (s >= F{pit_bits::moving}) {
            const bool driven = in.control == pit_control::bvex || in.control == pit_control::computer;
            if (!in.any_contact && !driven && in.mode == pit_mode::racing) set_message(car, 1);
        }
        if (s <= F{pit_bits::standing}) set_message(car, 0);
    } else {
        car.flags = static_cast<std::uint8_t>(car.flags & ~PitCar::kLineCrossed);
        set_message(car, 0);
    }
    if (in.mode == pit_mode::driving_on && in.control == pit_control::player) set_message(car, 4);
    // Runs last, so messages set by `pass` come after those above, and it reads the line flag just
    // updated.
    pass(car, in, line, actions, offer);
}

void PitFlow::pass(PitCar& car, const PitInputs& in, const PitLine& line, std::vector<PitAction>& actions,
                   const std::function<std::uint16_t()>& offer) const {
    using Code = PitAction::Code;
    if (!in.pit_lane) return;
    const F L = in.course_length;
    const F d = pit_unwrap(in.distance, L);
    const F p = pit_unwrap(in.previous_distance, L);
    // Taken before `offer` can change the service, so the check before the box judges what the car
    // had when the step began.
    const std::uint16_t service_before = car.service;
    const bool in_zone = (car.flags & PitCar::kInPitZone) != 0;
    const auto passes = [&](F at) { return between(p, at, d); };
    const auto act = [&](Code code, F value = F{}) { actions.push_back({code, value}); };
    // A drive-through broken off midway is owed again.
    const auto serve_again = [&] {
        if (car.drive_through == 2) car.drive_through = 1;
    };

    if (car.hold != 0) {
        set_message(car, 11);
    } else if ((car.flags & PitCar::kLineCrossed) != 0) {
        const bool driven = in.control == pit_control::bvex || in.control == pit_control::computer;
        if (in_zone && !driven && in.mode == pit_mode::racing && line.marker(3) < d && d < line.marker(-2)) {
            const F back = line.marker(-3);
            // Looks for marker -3 being passed backwards, which `passes` cannot see.
            if (p > back && back >= d) {
                act(Code::Leave);
                set_message(car, 12);
                return;
            }
            const F slow{pit_bits::moving};
            const F speed{in.speed.bits & kMaxMagnitude};
            const F lateral{in.lateral_speed.bits & kMaxMagnitude};
            if (speed < slow && lateral < slow) return;
            if (!in.any_contact) set_message(car, 2);
        }
        return;
    }

    const int box = car.box;
    switch (in.mode) {
    case pit_mode::leaving: {
        // The car is back on the course between the lane entry and the start line: unwrapped
        // distances from L upwards lie past the line.
        if (line.marker(1) <= d && d < L && !in_zone) {
            act(Code::Rejoin);
            set_message(car, 0);
            serve_again();
        }
        const bool player = in.control == pit_control::player;
        const F v = line.marker(player ? -3 : -2);
        F w = line.marker(player ? -2 : -1);
        const F far = mul(F{pit_bits::one_and_half}, L);
        // Unwrapped distances stay below one and a half laps, so a marker beyond that would never
        // be passed. With L = 4000, 6100 becomes 2100.
        if (w >= far) w = sub(w, L);
        if (passes(w)) {
            act(Code::Rejoin);
            if (race_goes_on(in)) act(Code::PitOut);
            car.flags = static_cast<std::uint8_t>(car.flags & ~PitCar::kPitRequested);
            if (car.drive_through == 2) car.drive_through = 0;
        } else if (d >= v) {
            if (race_goes_on(in) && player) set_message(car, 4);
        } else {
            set_message(car, 10);
        }
        return;
    }
    case pit_mode::stopping: {
        if (car.hold == pit_hold::face) {
            car.wait = 0;
            act(Code::Face, line.box_heading(box));
            set_message(car, 11);
        } else if (car.hold == 1) {
            // The last step of the count drops what is left of the service, so that the car is not
            // stopped again at hold 0.
            car.service = 0;
            car.flags = static_cast<std::uint8_t>(car.flags & ~PitCar::kPitNeeded);
        } else if (car.hold == 0) {
            const F at = line.box_distance(box);
            if (car.service != 0 && passes(at)) {
                act(Code::StopInBox);
                car.hold = pit_hold::choosing;
                const std::uint8_t deciding =
                    in.japan ? (in.bvex_start ? pit_control::bvex : pit_control::player) : in.control;
                // A wait of -1 is used up here: this stop gets 0, and the next one counts down
                // again.
                car.wait = deciding == pit_control::bvex && car.wait != -1 ? pit_hold::bvex_wait : std::int16_t{0};
            } else if (d >= add(at, F{pit_bits::past_box})) {
                act(Code::Leave);
            }
        }
        if (has(car.service, PitCar::kRefuel)) {
            if (car.hold == pit_hold::ask_tires) car.service |= PitCar::kRefuelStarted;
            // Asked for on every step from 554 down to 1, including those spent waiting at 90.
            if (car.hold >= 1 && car.hold <= pit_hold::refuel_from) act(Code::Refuel);
        }
        return;
    }
    case pit_mode::entering: {
        const F entry = line.marker(1);
        // The car is past the entry but outside the pit zone, so it missed the lane: the request
        // is dropped and a drive-through is owed again.
        if (entry <= d && entry < L && !in_zone) {
            act(Code::Rejoin);
            set_message(car, 0);
            car.service = 0;
            car.flags = static_cast<std::uint8_t>(car.flags & ~PitCar::kPitRequested);
            serve_again();
            return;
        }
        if (passes(entry)) {
            act(Code::PitIn);
            car.service = offer ? offer() : std::uint16_t{0};
        }
        const F brake_at = sub(line.box_distance(box), F{pit_bits::before_box});
        // The decision falls once, 25 m before the box: race over, no service or too fast all send
        // the car through without a stop.
        if (passes(brake_at)) {
            if (!race_goes_on(in)) {
                act(Code::Leave);
                set_message(car, 8);
            } else if (service_before != 0) {
                if (in.speed < F{pit_bits::stop_speed}) {
                    act(Code::Stop);
                } else {
                    act(Code::Leave);
                    set_message(car, 7);
                }
            } else {
                act(Code::Leave);
                set_message(car, 9);
            }
        } else if (d >= line.marker(2)) {
            set_message(car, 10);
        }
        return;
    }
    default:
        break;
    }

    // Cars not steered by a player are turned in at marker 0; a player's car goes on to the checks
    // below.
    if (in.control != pit_control::player || in.mode == pit_mode::driving_on) {
        if (in_zone && in.wall_contact && d < L) {
            act(Code::Enter);
            return;
        }
        if ((car.flags & PitCar::kPitRequested) != 0 && race_goes_on(in) && passes(line.marker(0)))
            act(Code::Enter);
        return;
    }
    if (car.drive_through != 0 && passes(line.marker(0))) {
        act(Code::Enter);
        // `drive_through` is still 1 when the service is asked for and becomes 2 only afterwards.
        car.service = offer ? offer() : std::uint16_t{0};
        car.drive_through = 2;
        return;
    }
    if (!in_zone) return;
    if (passes(line.marker(1))) {
        // Marker 1 was passed forwards along the course with the car itself moving in reverse, so
        // it is sent out instead of taken in.
        if (negative(in.speed)) {
            act(Code::Leave);
        } else {
            act(Code::Enter);
            act(Code::PitIn);
            car.service = offer ? offer() : std::uint16_t{0};
        }
        // Passing marker 2 while still in racing mode means the entry at marker 1 did not take the
        // car in, so it is sent on without service.
        if (car.drive_through != 0) car.drive_through = 2;
    } else if (passes(line.marker(2))) {
        act(Code::Leave);
        car.service = 0;
        set_message(car, 9);
    }
}

} // namespace kelv::sim::ai
