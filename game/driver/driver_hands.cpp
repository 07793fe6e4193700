// The hands on the steering wheel's rim and the gear shifts of a driver state.

#include "engine/base/ee_constants.h"
#include "game/driver/driver_state.h"

#include "game/driver/driver_limits.h"

namespace kelv::race::posture {

namespace ee = torv::ee;

namespace {

using torv::ee::constants::kZero;
// 63 degrees, about 1.0996 radians. The two thresholds below, about 0.314 and 0.157, are the
// shortest moves worth starting: 18 degrees for a regrip, 9 for going home.
constexpr F kHome = 0x3F8CBE4Bu;
using torv::ee::constants::kTenth;
constexpr F kReachNear = 0x3EA0D97Au;
constexpr F kHomeNear = 0x3E20D97Au;

// The profile read at x in [0, 1] (ten steps between its eleven values), times scale.
F table_speed(F x, F scale, const std::array<F, 11>& table) {
    F v;
    if (x <= kZero) {
        v = table[0];
    } else if (x >= kOne) {
        v = table[10];
    } else {
        // At x 0.25, s is 2.5, so i is 2, f is 0.5 and the result lies midway between entries 2
        // and 3. The branches above give a caller that overshoots either end the end value, so the
        // table is not read out of bounds.
        const F s = x * F{0x41200000u};
        // x below one keeps s below ten, so i + 1 stays in the table.
        const std::int32_t i = s < kOne ? 0 : ee::to_int(s);
        const F f = s - ee::from_int(i);
        v = (table[i] * (kOne - f)) + (table[i + 1] * f);
    }
    return v * scale;
}

F hand_speed(F x, F rate, const std::array<F, 11>& table) {
    // The scale is 1.1 times the wheel's rate, held between about 14.05 and 28.1: a rate of 20
    // gives 22, and a still wheel gives 14.05, so a started move can still finish.
    const F k = limited(magnitude(rate) * F{0x3F8CCCCCu}, F{0x4160CC64u}, F{0x41E0CC64u});
    return table_speed(x, k, table);
}

// 0 at both ends, a tenth in the middle.
F hump(F x) {
    // Without this limit an x outside the range would give a negative lift. At x 0.25, d is -0.5
    // and the result 0.075.
    const F c = limited(x, kZero, kOne);
    const F h = c - kHalf;
    const F d = h + h;
    return kTenth * (kOne - (d * d));
}

// States 1, 4, 7 and 8 do not count, so a hand on its way home does not keep the other from
// letting go.
bool moving(std::uint8_t state) { return state == 2 || state == 3 || state == 5 || state == 6; }

} // namespace

// Works on a local copy of this hand's state, stored at the end, but writes the other hand's state
// directly. The frame step runs hand 0 first, so what it asks of hand 1 happens in the same frame,
// while the reverse waits for the next. Here h is where the hand is, a the grip it holds or is
// leaving and b the goal.
void DriverState::hand_step(int hand, bool active, F turn, F dt, F rate, const std::array<F, 11>& table) {
    if (hand != 0 && hand != 1) return;
    const int other = 1 - hand;
    const bool left = hand == 0;
    F& a = record.rim_angle_a[hand];
    F& b = record.rim_angle_b[hand];
    F& blend = record.rim_blend[hand];
    F& depth = record.rim_depth[hand];
    F& h = hand_angle[hand];
    F& travel = hand_travel[hand];
    std::uint8_t state = hand_state[hand];
    const F r = magnitude(rate);

    F lo = left ? F{0xC03F0242u} : F{0xC034F4AAu};
    F hi = left ? F{0x4034F4AAu} : F{0x403F0242u};
    // A faster wheel makes the hand let go earlier, unless the other hand is sliding. For the left
    // hand at r 5, lo goes from -2.98 to -2.48; at r 10 it would be -1.98, but the bounds below
    // keep the range at least 135 degrees each way.
    if (hand_state[other] != 2) {
        lo = lo + (kTenth * r);
        hi = hi - (kTenth * r);
    }
    lo = ee::min(lo, F{0xC016CBE3u});
    hi = ee::max(hi, F{0x4016CBE3u});

    // A move's goal lies past the other hand.
    const auto crosses = [&](F g) {
        const F oa = record.rim_angle_a[other];
        return left ? g <= oa : g >= oa;
    };
    const auto start_move = [&](F threshold) {
        // The full distance is stored because a slide moves a along with h, so it could not be
        // found again later. Moves under the threshold are dropped, which also keeps the later
        // division by travel away from zero. The caller must set b and state first, since this may
        // put state back to 0.
        travel = magnitude(b - a);
        if (travel < threshold) state = 0;
        h = a;
    };
    // One step of a move towards b; true on arrival.
    const auto travel_step = [&](F p) {
        // p runs from 1 down to 0, so a move reads the profile from its last entry to its first.
        const F v = hand_speed(p, rate, table);
        if (h < b) {
            h = h + (v * dt);
            // Landing exactly on b is not yet arrival: the next step takes the other branch,
            // passes b and reports it. The overshoot is lost when h is set to b.
            return h > b;
        }
        h = h - (v * dt);
        return h < b;
    };
    const auto arrive = [&] {
        a = b;
        h = b;
        blend = kZero;
        depth = kZero;
        state = 0;
    };
    const auto left_to_go = [&] { return limited(ee::div(magnitude(b - h), travel), kZero, kOne); };

    // A state that only decides sets run, so its successor acts in the same frame. Case 0 never
    // sets it, which ends each chain.
    for (bool run = true; run;) {
        run = false;
        switch (state) {
        case 0:
            h = h + turn;
            if (active) {
                if (h < lo) {
                    h = lo;
                    state = 1;
                } else if (h > hi) {
                    h = hi;
                    state = 1;
                }
            }
            a = h;
            b = h;
            blend = kZero;
            break;
        case 1: {
            // The other hand is off its grip, so this one holds on. Case 0 pins it at its limit
            // and puts it back in state 1, and the question is asked again next frame.
            if (moving(hand_state[other])) {
                state = 0;
                run = true;
                break;
            }
            F g;
            if (r < F{0x40490FDAu}) {
                // On a slower wheel the goal stays on the hand's present side. At r 0 the line
                // gives 1.606, cut to a quarter turn; at r 3 it gives 1.272.
                g = limited((F{0xBDE38E3Fu} * r) + F{0x3FCD87A9u}, kReachNear, kQuarterTurn);
                if (a < kZero) g = -g;
            } else {
                // A fast wheel sends the hand across to the other side.
                g = limited((F{0x3D888887u} * r) + F{0xBE56774Du}, kReachNear, kHome);
                if (a >= kZero) g = -g;
            }
            b = g;
            blend = kZero;
            state = crosses(g) ? 3 : 2;
            start_move(kReachNear);
            run = true;
            break;
        }
        case 2:
        case 3:
        case 5:
        case 6: {
            const F p = left_to_go();
            if (state == 3 || state == 6) {
                // A crossing hand leaves a at the old grip and reports its progress through blend;
                // a slide keeps blend at 0 and carries a with it. At the halfway point the lift is
                // 0.01 for state 3 and 0.1 for a slide.
                blend = kOne - p;
                depth = state == 3 ? hump(p) * kTenth : kZero;
            } else {
                blend = kZero;
                depth = hump(p);
            }
            const bool arrived = travel_step(p);
            if (state == 2 || state == 5) a = h;
            if (arrived) {
                // Must be read before arrive() clears state. Only a move the hand began itself
                // asks the other to make room; if states 5 and 6 asked too, the hands would keep
                // sending each other off.
                const bool made_room = state >= 5;
                arrive();
                if (!made_room) hand_state[other] = 4;
            }
            break;
        }
        case 4: {
            if (moving(hand_state[other])) {
                state = 0;
                run = true;
                break;
            }
            blend = kZero;
            const F ol = record.rim_blend[other];
            // The other hand's place, between its two grips by its blend. The goal is 108 degrees
            // from it on this hand's side, within 144 degrees of the top and no nearer to it than
            // 67.5. For the left hand, a right hand at 0.2 gives -1.685, while one at 1.1 gives
            // -0.785, moved to -1.178.
            const F w = ((kOne - ol) * record.rim_angle_a[other]) + (ol * record.rim_angle_b[other]);
            F g = limited(w + (left ? F{0xBFF14637u} : F{0x3FF14637u}), F{0xC020D97Au}, F{0x4020D97Au});
            if (left && g > F{0xBF96CBE3u}) g = 0xBF96CBE3u;
            if (!left && g < F{0x3F96CBE3u}) g = 0x3F96CBE3u;
            b = g;
            state = crosses(g) ? 6 : 5;
            start_move(kReachNear);
            run = true;
            break;
        }
        case 7:
            state = 8;
            b = left ? -kHome : kHome;
            start_move(kHomeNear);
            run = true;
            break;
        case 8: {
            // The other hand's slide wins: this hand stops where it is, and the other chooses a
            // new goal measured from there.
            if (hand_state[other] == 2) {
                state = 0;
                hand_state[other] = 4;
                break;
            }
            const F p = left_to_go();
            depth = hump(p);
            const bool arrived = travel_step(p);
            a = h;
            if (arrived) arrive();
            break;
        }
        default: break;
        }
    }
    hand_state[hand] = state;
}

// Moves the arm weight w from 0 through 0.5 at the lever to 1, which is the rim again. The phase
// sets lever_speed, and w is advanced once after the loop. lever_gear stays at the old gear until
// the hand has seated the new one, so changed holds through the whole shift.
void DriverState::gear_step(const Cockpit& cockpit, const GearInput& input, F dt, const std::array<F, 11>& table) {
    F w = record.lever_weight_0;
    const F grip_angle = record.rim_angle_a[cockpit.lever.x >= cockpit.seat.x ? 1 : 0];

    next_gear = input.gear;
    const std::int32_t g0 = lever_gear;
    const bool changed = g0 != next_gear;
    const bool standing = magnitude(forward_speed) < F{0x3E0E38E3u};
    const bool anticipate = (input.up_soon || input.down_soon || input.skip_down) && steer_hold <= kZero &&
                            !(standing && input.hold_clutch) && input.layout.lever_kind == 1;
    F tilt{}, swing{};

    const auto back_to_rim = [&] {
        // The return is quicker for a grip far from the rim's top: the scale is 0.5 at angle 0,
        // about 0.605 at 63 degrees and 0.8 at half a turn.
        const F k = limited((F{0x3DC391CEu} * magnitude(grip_angle)) + F{0x3EFFFFFEu}, kHalf, F{0x3F4CCCCCu});
        lever_speed = table_speed(twice(w) - kOne, k, table);
        if (changed) {
            shift_phase = 2;
        } else if (anticipate) {
            shift_phase = 1;
        } else if (shift_phase == 9 && w >= kOne) {
            shift_phase = 0;
            lever_speed = kZero;
            w = kZero;
        } else if (shift_phase == 7) {
            // The arm is already leaving the lever while this half second counts.
            hold_time = hold_time + dt;
            if (hold_time >= kHalf) shift_phase = 8;
        }
    };

    for (bool run = true; run;) {
        run = false;
        switch (shift_phase) {
        case 0:
            lever_speed = kZero;
            w = kZero;
            if (changed) {
                F a0, r0, a1, r1;
                gate_place(input.layout, g0, a0, r0);
                gate_place(input.layout, next_gear, a1, r1);
                const std::int32_t kind = input.layout.lever_kind;
                // Gears that share a place need no reach, such as two forward gears of a
                // sequential lever. lever_gear then keeps its old value.
                if ((kind == 1 || kind == 4) && (a0 != a1 || r0 != r1)) {
                    shift_phase = 2;
                    run = true;
                }
            } else if (anticipate) {
                shift_phase = 1;
                run = true;
            }
            break;
        case 1:
        case 2:
            lever_speed = kZero;
            // An arm on its way back turns at the same distance from the lever.
            if (w > kHalf) w = limited(kOne - w, kZero, kOne);
            shift_phase += 2;
            run = true;
            break;
        case 3:
        case 4:
            if (changed || anticipate) {
                // Doubling w spreads the profile over the first half of the travel. Its first
                // entry must be above zero, or an arm at w 0 would never leave the rim.
                lever_speed = table_speed(twice(w), shift_phase == 3 ? kOne : F{0x40200000u}, table);
                if (w >= kHalf) {
                    lever_speed = kZero;
                    w = kHalf;
                    shift_phase = g0 == next_gear ? 5 : 6;
                }
            } else {
                shift_phase = 8;
            }
            break;
        case 5:
            if (changed || anticipate) {
                // Only the twists: the hand keeps its place and speeds.
                F across = record.swing_a, row = record.swing_b, across_v{}, row_v{}, wait{};
                gate_hand(input.layout, next_gear, dt, across, row, across_v, row_v, wait, tilt, swing);
                if (changed) {
                    shift_phase = 6;
                    run = true;
                }
            } else {
                shift_phase = 8;
            }
            break;
        case 6:
            if (gate_hand(input.layout, next_gear, dt, record.swing_a, record.swing_b, across_speed, row_speed,
                          gate_wait, tilt, swing)) {
                lever_gear = next_gear;
                shift_phase = 7;
                hold_time = kZero;
            }
            break;
        case 7:
        case 9: back_to_rim(); break;
        case 8:
            lever_speed = kZero;
            // A reach given up at w 0.2 continues from 0.8, the same distance from the lever on
            // the way back. An arm coming from phase 7 is already in the second half.
            if (w < kHalf) w = limited(kOne - w, kZero, kOne);
            shift_phase = 9;
            back_to_rim();
            break;
        default: break;
        }
    }
    w = w + (lever_speed * dt);
    record.lever_weight_0 = w;

    // The hand's tilt along a column and swing across, on stiff springs up to their limits.
    const auto twist = [&](F& x, F& speed, F to, F limit) {
        // Stiffness 1520 and damping 80. Phases that do not call gate_hand leave both targets at
        // zero, so the twists return to rest.
        const F a = (kZero + ((to - x) * F{0x44BE0000u})) - (speed * F{0x42A00000u});
        speed = speed + (a * dt);
        x = x + (speed * dt);
        if (x > limit) {
            x = limit;
            speed = kZero;
        } else if (x < -limit) {
            x = -limit;
            speed = kZero;
        }
    };
    twist(record.lever_twist[0], tilt_speed, tilt, F{0x3F490FDAu});
    twist(record.lever_twist[1], swing_speed, swing, F{0x3D0EFA35u});

    // The clutch is down while the arm is near the lever, moving at 5 a second.
    F c;
    if (input.hold_clutch && standing)
        c = kOne;
    else if (w < kZero)
        c = kOne;
    else if (w <= F{0x3E4CCCCCu})
        c = w * F{0x40A00000u};
    else if (w <= F{0x3F4CCCCCu})
        c = kOne;
    else if (w <= kOne)
        c = kOne - ((w - F{0x3F4CCCCCu}) * F{0x40A00000u});
    else
        c = kZero;
    // The pedal covers its full travel in 0.2 seconds at most. The checks below stop it at c, so
    // it does not swing about the goal.
    const F k = F{0x40A00000u} * dt;
    F& clutch = record.clutch;
    if (clutch < c) {
        clutch = clutch + k;
        if (clutch > c) clutch = c;
    } else if (clutch > c) {
        clutch = clutch - k;
        if (clutch < c) clutch = c;
    }
}

} // namespace kelv::race::posture
