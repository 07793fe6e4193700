/*
 * Works out what one car does in the pit lane: whether it needs a stop, which actions and messages
 * each marker brings, and how the stop in the box counts down. PitCar carries the state between
 * calls: pit_need sets flag bits that Flow::pass reads at the pit entry, pass loads `service` and
 * starts `hold`, and pit_hold_step and pit_refuel run those down. Flow only appends actions to
 * Out; it never changes the mode, which arrives anew with each PitInputs.
 */
#pragma once

// The pit-lane flow written out plainly from its rules, one console operation a line, for
// the tests that hold the flow against it on seeded random cars.

#include "game/sim/ai/pit_flow.h"
#include "tests/support/ee_plain.h"

#include <array>
#include <vector>

namespace kelv::test::pit_plain {

namespace ee = torv::ee;
using namespace kelv::test::plain;
using sim::ai::PitAction;
using sim::ai::PitCar;

struct Out {
    std::vector<PitAction> actions;
};

// A negative index counts from the end: with six markers, -2 is marker 4. Anything still outside
// the list reads as 0.
inline F at(const std::vector<F>& list, int i) {
    const int n = static_cast<int>(list.size());
    if (i < 0) i = n + i;
    if (i < 0 || i >= n) return F{};
    return list[static_cast<std::size_t>(i)];
}

// Unlike at(), a negative index gives 0, so a car without a box does not get the last marker.
inline F box_at(const std::vector<F>& list, int i) {
    if (i < 0 || i >= static_cast<int>(list.size())) return F{};
    return list[static_cast<std::size_t>(i)];
}

inline int lap_state(const sim::ai::LapStateInputs& in) {
    if (in.back_crossings != 0) return 0;
    if (in.minutes != 0) {
        const unsigned long long limit = 60000ull * in.minutes;
        if (in.race_ms >= limit) return 1;
    }
    if (in.laps == 0) return 0;
    if (in.crossings < in.laps) return 0;
    const F half = ee::mul(in.course_length, F{0x3F000000u});
    // A distance in the first half of the course takes one more crossing. With three laps on a
    // 4000 course, three crossings at 3000 finish the race, but at 100 it takes four.
    unsigned long long need = in.laps;
    if (lt(in.distance, half)) need = need + 1;
    if (in.crossings >= need) return 1;
    if (in.japan) return 0;
    return 2;
}

inline void pit_need(PitCar& c, const sim::ai::PitNeed& in) {
    // Cleared before the early returns, so a car already sent to the pits loses its worn mark.
    c.worn = 0;
    if (!in.pits_on) return;
    if (c.flags & 0x08) return;
    if (in.lap_state != 0) return;
    bool stop = false;
    if (in.fuel_carried && gt(in.fuel_distance, F{0x43FA0000u}) && lt(in.distance, in.pit_entry)) {
        // Distance covered per unit of fuel. At 10000 on 20 units that is 500; with 1000 to the
        // pit entry and a lap of 4000 the car needs 10 units, and 10.5 with the 5 percent margin.
        F rate = ee::div(in.fuel_distance, in.fuel_used);
        F a = ee::sub(in.pit_entry, in.distance);
        a = ee::add(a, in.course_length);
        a = ee::div(a, rate);
        a = ee::mul(a, F{0x3F866666u});
        if (lt(in.fuel, a)) stop = true;
    }
    if (in.wear_on && in.tire_grips.size() > 0) {
        std::size_t k = 0;
        while (k < in.tire_grips.size()) {
            F wear{};
            if (k < in.tire_wears.size()) wear = in.tire_wears[k];
            // Negative wear marks the tire as worn but asks for no stop, and its grip is not
            // looked at.
            if (negative(wear)) {
                c.worn = 1;
                k = k + 1;
                continue;
            }
            if (lt(in.tire_grips[k], in.grip_limit)) {
                c.worn = 1;
                stop = true;
                break;
            }
            k = k + 1;
        }
    }
    if (stop) {
        // Bit 0x04 records the need; bit 0x08 is what makes pass() send the car in. Control 1 gets
        // it only if it has not declined, control 0 never.
        c.flags = c.flags | 0x04;
        if (in.control == 2) c.flags = c.flags | 0x08;
        if (in.control == 1 && c.declined == 0) c.flags = c.flags | 0x08;
    }
}

inline void pit_refuel(PitCar& c, F& fuel, F capacity, F dt, std::uint8_t rate) {
    if ((c.service & 0x100) == 0) return;
    F r = ee::from_int(rate);
    // These bits are one unit below the float nearest to 0.1, so writing 0.1f would change
    // results.
    r = ee::mul(r, F{0x3DCCCCCCu});
    r = ee::mul(r, dt);
    fuel = ee::add(fuel, r);
    if (ge(fuel, capacity)) {
        fuel = capacity;
        c.service = c.service & ~0x100;
        // With no tire work pending, a full tank cuts the stop short by moving the count to 90,
        // the point where pit_hold_step waits for fuel.
        if ((c.service & 0xC0) == 0) c.hold = 90;
    }
}

inline sim::ai::HoldStep pit_hold_step(PitCar& c, const std::vector<std::int8_t>& wheels) {
    sim::ai::HoldStep r;
    if (c.hold == 90 && (c.service & 0x100)) return r;
    // While service bit 0x10 is set the stop does not begin. A positive wait runs out and is
    // reported once; a wait of 0 stays here until the bit is cleared.
    if (c.hold == 721 && (c.service & 0x10)) {
        if (c.wait > 0) {
            c.wait = c.wait - 1;
            if (c.wait == 0) r.timed_out = true;
        }
        return r;
    }
    c.hold = c.hold - 1;
    if (c.service & 0xC0) {
        // Tested after the decrement: 645 asks for the tires and the next step fits them. Values
        // of 254 and 255 mean no new tire.
        if (c.hold == 645 && (c.front_tire < 254 || c.rear_tire < 254)) r.ask_tires = true;
        if (c.hold == 644 && (c.front_tire < 254 || c.rear_tire < 254)) {
            r.tires_fitted = true;
            c.front_tire = 255;
            c.rear_tire = 255;
        }
        if (c.hold == 60) {
            for (int k = 0; k < static_cast<int>(wheels.size()); ++k) {
                if (wheels[k] > 0 && (c.service & 0x40)) r.wheels.push_back(k);
                else if (wheels[k] < 0 && (c.service & 0x80)) r.wheels.push_back(k);
                else if (wheels[k] == 0) r.wheels.push_back(k);
            }
            c.service = c.service & ~0xC0;
        }
    }
    if (c.hold == 59) c.service = c.service | 0x200;
    return r;
}

struct Flow {
    std::array<std::uint8_t, 16> codes{};

    void message(PitCar& c, int i) const {
        std::uint8_t code = 0;
        if (i <= 15) code = codes[static_cast<std::size_t>(i)];
        // An empty code never wipes a message that is showing.
        if (code != 0 || c.message == 0) {
            c.message = code;
            c.message_index = static_cast<std::uint8_t>(i);
        }
    }

    void step(PitCar& c, const sim::ai::PitInputs& in, const sim::ai::PitLine& line, Out& out,
              std::uint16_t offered) const {
        if (in.crossed) {
            c.flags = c.flags | 0x01;
            F s = ee::mul(in.speed, in.speed);
            F l = ee::mul(in.lateral_speed, in.lateral_speed);
            s = ee::add(s, l);
            s = ee::sqrt(s);
            if (ge(s, F{0x3FB1C71Cu})) {
                // Between about 0.83 and 1.39 neither message is sent, so the current one stays.
                bool quiet = in.any_contact || in.control == 1 || in.control == 2 || in.mode != 0;
                if (!quiet) message(c, 1);
            }
            if (le(s, F{0x3F555553u})) message(c, 0);
        } else {
            c.flags = c.flags & ~0x01;
            message(c, 0);
        }
        if (in.mode == 1 && in.control == 0) message(c, 4);
        pass(c, in, line, out, offered);
    }

    void pass(PitCar& c, const sim::ai::PitInputs& in, const sim::ai::PitLine& line, Out& out,
              std::uint16_t offered) const {
        if (!in.pit_lane) return;
        const F L = in.course_length;
        const F half = ee::mul(L, F{0x3F000000u});
        F d = in.distance;
        // Distances in the first half get a lap added, so a pit lane across the line keeps rising:
        // on a 4000 course, 50 counts as 4050.
        if (lt(d, half)) d = ee::add(d, L);
        F p = in.previous_distance;
        if (lt(p, half)) p = ee::add(p, L);
        // Crossing marker 1 may overwrite `service` in this very step; the check before the box
        // needs the earlier value.
        const std::uint16_t old_service = c.service;
        const bool zone = (c.flags & 0x10) != 0;
        const bool on = in.lap_state != 1;
        // Open at the start and closed at the end, so a marker fires once when each step begins
        // where the last one ended.
        auto passed = [&](F m) { return lt(p, m) && ge(d, m); };
        auto put = [&](PitAction::Code code) { out.actions.push_back({code, F{}}); };
        const auto& m = line.markers;

        if (c.hold != 0) {
            message(c, 11);
        } else if (c.flags & 0x01) {
            if (zone && in.control != 1 && in.control != 2 && in.mode == 0 && lt(at(m, 3), d) && lt(d, at(m, -2))) {
                // The comparison runs the other way round here: the car is rolling backwards over
                // the third marker from the end.
                if (gt(p, at(m, -3)) && ge(at(m, -3), d)) {
                    put(PitAction::Code::Leave);
                    message(c, 12);
                    return;
                }
                if (lt(absval(in.speed), F{0x3FB1C71Cu}) && lt(absval(in.lateral_speed), F{0x3FB1C71Cu})) return;
                if (!in.any_contact) message(c, 2);
            }
            return;
        }

        if (in.mode == 4) {
            if (le(at(m, 1), d) && lt(d, L) && !zone) {
                put(PitAction::Code::Rejoin);
                message(c, 0);
                // Leaving the lane early puts the drive-through back to pending; only the regular
                // exit below clears it.
                if (c.drive_through == 2) c.drive_through = 1;
            }
            F v, w;
            if (in.control == 0) {
                v = at(m, -3);
                w = at(m, -2);
            } else {
                v = at(m, -2);
                w = at(m, -1);
            }
            F lim = ee::mul(F{0x3FC00000u}, L);
            // Distances here run from 0.5 to 1.5 laps, so an exit marker at 6100 on a 4000 course
            // must be compared as 2100.
            if (ge(w, lim)) w = ee::sub(w, L);
            if (passed(w)) {
                put(PitAction::Code::Rejoin);
                if (on) put(PitAction::Code::PitOut);
                c.flags = c.flags & ~0x08;
                if (c.drive_through == 2) c.drive_through = 0;
            } else {
                if (ge(d, v)) {
                    if (on && in.control == 0) message(c, 4);
                }
                if (lt(d, v)) message(c, 10);
            }
            return;
        }
        if (in.mode == 3) {
            if (c.hold == 720) {
                c.wait = 0;
                out.actions.push_back({PitAction::Code::Face, box_at(line.headings, c.box)});
                message(c, 11);
            } else if (c.hold == 1) {
                c.service = 0;
                c.flags = c.flags & ~0x04;
            } else if (c.hold == 0) {
                F b = box_at(m, c.box);
                if (c.service != 0 && passed(b)) {
                    put(PitAction::Code::StopInBox);
                    c.hold = 721;
                    int who = in.control;
                    if (in.japan) who = in.bvex_start ? 1 : 0;
                    if (who == 1 && c.wait != -1) c.wait = 300;
                    else c.wait = 0;
                } else {
                    F e = ee::add(b, F{0x3F000000u});
                    if (ge(d, e)) put(PitAction::Code::Leave);
                }
            }
            if (c.service & 0x100) {
                if (c.hold == 645) c.service = c.service | 0x20;
                // The count stands at 90 while fuel is flowing, so this repeats until pit_refuel
                // clears the bit.
                if (c.hold >= 1 && c.hold <= 554) put(PitAction::Code::Refuel);
            }
            return;
        }
        if (in.mode == 2) {
            if (le(at(m, 1), d) && lt(at(m, 1), L) && !zone) {
                put(PitAction::Code::Rejoin);
                message(c, 0);
                c.service = 0;
                c.flags = c.flags & ~0x08;
                if (c.drive_through == 2) c.drive_through = 1;
                return;
            }
            if (passed(at(m, 1))) {
                put(PitAction::Code::PitIn);
                c.service = offered;
            }
            F b = box_at(m, c.box);
            // The decision falls 25 units before the box: stop below a speed of about 27.8,
            // otherwise drive on through.
            b = ee::sub(b, F{0x41C80000u});
            if (passed(b)) {
                if (!on) {
                    put(PitAction::Code::Leave);
                    message(c, 8);
                } else if (old_service != 0) {
                    if (lt(in.speed, F{0x41DE38E2u})) {
                        put(PitAction::Code::Stop);
                    } else {
                        put(PitAction::Code::Leave);
                        message(c, 7);
                    }
                } else {
                    put(PitAction::Code::Leave);
                    message(c, 9);
                }
            } else if (ge(d, at(m, 2))) {
                message(c, 10);
            }
            return;
        }
        if (in.control != 0 || in.mode == 1) {
            if (zone && in.wall_contact && lt(d, L)) {
                put(PitAction::Code::Enter);
                return;
            }
            if ((c.flags & 0x08) && on && passed(at(m, 0))) put(PitAction::Code::Enter);
            return;
        }
        // A drive-through is taken up at marker 0, ahead of the normal entry at marker 1.
        if (c.drive_through != 0 && passed(at(m, 0))) {
            put(PitAction::Code::Enter);
            c.service = offered;
            c.drive_through = 2;
            return;
        }
        if (!zone) return;
        if (passed(at(m, 1))) {
            if (negative(in.speed)) {
                put(PitAction::Code::Leave);
            } else {
                put(PitAction::Code::Enter);
                put(PitAction::Code::PitIn);
                c.service = offered;
            }
            if (c.drive_through != 0) c.drive_through = 2;
            return;
        }
        // Reaching marker 2 in the zone without having entered cancels the visit.
        if (passed(at(m, 2))) {
            put(PitAction::Code::Leave);
            c.service = 0;
            message(c, 9);
        }
    }
};

} // namespace kelv::test::pit_plain
