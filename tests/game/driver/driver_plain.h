/*
 * Steps a seated driver's state through one frame with arithmetic done on float bit patterns, so
 * the results can be compared word for word. Four step functions carry it: p_hand_step moves a
 * hand around the rim, p_gear_step runs a gear change, p_gaze_step moves the look point and
 * p_body_step sways the body. Apart from the gaze's own state they work in place on a DriverState
 * and its record, and the smaller functions are their shared curves, limits and springs. State
 * links them: p_gear_step reads the forward_speed that p_body_step stores and the rim angle that
 * p_hand_step leaves, so the order of calls changes the result. Each operation has its own named
 * temporary because regrouping or reordering terms can change the last bit.
 */
#pragma once

// The driver state's grip, hand, gear-shift, gaze and body-sway rules written out one console
// operation a line, operands in the rules' order, on a copy of the state, for holding the
// library against bit for bit. Names carry a p_ so that no call finds the library's own.

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "game/driver/driver_figure.h"
#include "game/driver/driver_state.h"
#include "tests/game/driver/posture_plain.h"
#include "tests/support/ee_plain.h"

#include <optional>

#include <array>
#include <cstdint>

namespace kelv::test::driver_plain {

using race::posture::Cockpit;
using race::posture::DriverGaze;
using race::posture::DriverMotion;
using race::posture::DriverRecord;
using race::posture::Quat;
using race::posture::V3;
using race::posture::DriverState;
using race::posture::GearInput;
using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::mul;
using torv::ee::sub;
using namespace kelv::test::plain;
using Table = std::array<F, 11>;

using torv::ee::constants::kOne;
// Constants are the bit patterns of single-precision floats: 0x3F000000 is 0.5 and 0x40A00000 is
// 5. Arithmetic and comparison therefore go through add, mul, lt and the like.
inline constexpr F kZero = 0u, kHalf = 0x3F000000u, kFive = 0x40A00000u;

// Below lo it becomes lo, then above hi it becomes hi.
inline F p_limit(F v, F lo, F hi) {
    if (lt(v, lo)) v = lo;
    if (gt(v, hi)) v = hi;
    return v;
}

// Returns the new grip, held to 0..1. The state picks a weight and a kind, these pick close, open
// or nothing, and the grip then moves by 5 * dt, so a full close or open takes 0.2 s.
inline F p_rim_hold(int busy, int state, F w0, F w1, F grip, F dt) {
    // Indexed by state, 0 to 35. A state outside that range gets kind 0, which does nothing unless
    // the weight test below overrides it.
    static constexpr int kinds[36] = {1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 0, 0, 0, 0, 1, 1, 2, 2,
                                      3, 3, 3, 4, 4, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4};
    const F k = mul(kFive, dt);
    F sel = w1;
    // States below 14, negative ones included, use w0; the rest use w1.
    if (state < 14) sel = w0;
    int kind = 0;
    if (state >= 0 && state <= 35) kind = kinds[state];
    // 0 nothing, 1 close, 2 open; rule A and rule B are resolved in place.
    int action = 0;
    bool rule_a = false;
    bool rule_b = false;
    // A weight of zero or less wins over the kind, so this test has to come first.
    if (le(sel, kZero)) {
        rule_a = true;
    } else if (kind == 1) {
        rule_a = true;
    } else if (kind == 2) {
        // Opens only while the grip is above 0.25, so this kind loosens the hand without opening
        // it fully.
        if (gt(grip, F{0x3E800000u})) action = 2;
    } else if (kind == 3) {
        action = 1;
    } else if (kind == 4) {
        // At a weight of 0.95 or more this kind follows rule A, below that rule B.
        if (ge(sel, F{0x3F733333u}))
            rule_a = true;
        else
            rule_b = true;
    }
    if (rule_a) {
        // Rule A closes when busy is 0 and passes to rule B for 1 to 8. Any other busy value
        // leaves the grip alone, so rule B must be tested after this.
        if (busy == 0) action = 1;
        if (busy >= 1 && busy <= 8) rule_b = true;
    }
    if (rule_b && gt(grip, kZero)) action = 2;
    if (action == 1 && lt(grip, kOne)) grip = add(grip, k);
    if (action == 2) grip = sub(grip, k);
    // A step can overshoot either end, for instance 0.95 plus 0.083 at 60 frames a second, so the
    // result is cut back to 0..1. A zero is returned as the plain zero word, so its sign cannot
    // upset a bit comparison.
    if (zero(grip)) return kZero;
    if (lt(grip, kZero)) return kZero;
    if (gt(grip, kOne)) return kOne;
    return grip;
}

// Reads the eleven-entry curve at x by straight-line interpolation and multiplies by scale. With
// speed_table, x = 0.25 gives s = 2.5, so entries 2 and 3 are mixed half and half: (0.822 + 1.204)
// / 2 = 1.013.
inline F p_table_speed(F x, F scale, const Table& table) {
    F v;
    // Both ends return before any indexing. What is left has x below 1, so i is at most 9 and
    // table[i + 1] stays inside the table.
    if (le(x, kZero)) {
        v = table[0];
    } else if (ge(x, kOne)) {
        v = table[10];
    } else {
        const F s = mul(x, F{0x41200000u});
        std::int32_t i = 0;
        if (ge(s, kOne)) i = torv::ee::to_int(s);
        const F fi = torv::ee::from_int(i);
        const F f = sub(s, fi);
        const F rest = sub(kOne, f);
        const F low = mul(table[i], rest);
        const F high = mul(table[i + 1], f);
        v = add(low, high);
    }
    return mul(v, scale);
}

// The curve is scaled by 1.1 times the size of rate, held between about 14.05 and 28.1. A rate of
// -20 gives a scale of about 22; the sign has no effect.
inline F p_hand_speed(F x, F rate, const Table& table) {
    const F r = absval(rate);
    F k = mul(r, F{0x3F8CCCCCu});
    k = p_limit(k, F{0x4160CC64u}, F{0x41E0CC64u});
    return p_table_speed(x, k, table);
}

// A parabola that is 0 at both ends and 0.1 in the middle: x = 0.25 gives d = -0.5, e = 0.75 and a
// result of 0.075. Values outside 0..1 count as the nearer end.
inline F p_hump(F x) {
    const F c = p_limit(x, kZero, kOne);
    const F h = sub(c, kHalf);
    const F d = add(h, h);
    const F dd = mul(d, d);
    const F e = sub(kOne, dd);
    return mul(F{0x3DCCCCCCu}, e);
}

// State 8 is also a movement but is not counted, so a hand in state 8 does not stop the other from
// starting its own move.
inline bool p_moving(int s) { return s == 2 || s == 3 || s == 5 || s == 6; }

// Runs one hand's state for a frame. State 0 follows the wheel, 1, 4 and 7 choose a target angle,
// and 2, 3, 5, 6 and 8 travel to it. The other hand's state is read and sometimes set to 4, so
// stepping the hands in the other order can give another result. Any hand but 0 or 1 is ignored.
inline void p_hand_step(DriverState& st, int hand, bool active, F turn, F dt, F rate, const Table& table) {
    if (hand != 0 && hand != 1) return;
    const int o = 1 - hand;
    auto& rec = st.record;
    const F r = absval(rate);
    // The two hands have mirrored ranges: hand 1 goes from about -2.83 to 2.98, hand 0 from -2.98
    // to 2.83.
    F lo = F{0xC034F4AAu};
    F hi = F{0x403F0242u};
    if (hand == 0) {
        lo = F{0xC03F0242u};
        hi = F{0x4034F4AAu};
    }
    // Unless the other hand is in state 2, a faster wheel narrows the range by 0.1 * r at each
    // end, so this hand lets go sooner.
    if (st.hand_state[o] != 2) {
        const F m1 = mul(F{0x3DCCCCCCu}, r);
        lo = add(lo, m1);
        const F m2 = mul(F{0x3DCCCCCCu}, r);
        hi = sub(hi, m2);
    }
    // The narrowing stops at about 2.356 either way. For hand 1 with r = 10, lo would become -1.83
    // and is put back to -2.356.
    if (lt(F{0xC016CBE3u}, lo)) lo = F{0xC016CBE3u};
    if (gt(F{0x4016CBE3u}, hi)) hi = F{0x4016CBE3u};

    // The hand's own state lives in s and is written back only after the loop, while changes to
    // the other hand's state take effect at once.
    int s = st.hand_state[hand];
    // Each pass runs the state s; `again` marks a hand-over that runs at once.
    for (int pass = 0; pass < 8; ++pass) {
        bool again = false;
        bool start = false;
        F threshold = F{0x3EA0D97Au};
        if (s == 0) {
            F h = add(st.hand_angle[hand], turn);
            if (active) {
                // Passing an end pins the hand there and asks for state 1, which runs on the next
                // call because `again` stays false. An inactive hand is not limited.
                if (lt(h, lo)) {
                    h = lo;
                    s = 1;
                } else if (gt(h, hi)) {
                    h = hi;
                    s = 1;
                }
            }
            st.hand_angle[hand] = h;
            rec.rim_angle_a[hand] = h;
            rec.rim_angle_b[hand] = h;
            rec.rim_blend[hand] = kZero;
        } else if (s == 1) {
            // Only one hand may regrip at a time. If the other is moving, this one goes back to
            // following the wheel in the same call.
            if (p_moving(st.hand_state[o])) {
                s = 0;
                again = true;
            } else {
                F g;
                // For r below about 3.14 the target is 1.606 - r / 9, held to 0.314..1.571, on the
                // side of zero where the hand already is: r = 1.8 gives about 1.41.
                if (lt(r, F{0x40490FDAu})) {
                    const F m = mul(F{0xBDE38E3Fu}, r);
                    g = add(m, F{0x3FCD87A9u});
                    g = p_limit(g, F{0x3EA0D97Au}, F{0x3FC90FDAu});
                    if (lt(rec.rim_angle_a[hand], kZero)) g = neg(g);
                } else {
                    // For a faster wheel the target is r / 15 - 0.209, held to 0.314..1.1, on the
                    // opposite side of zero: r = 12 gives about 0.59.
                    const F m = mul(F{0x3D888887u}, r);
                    g = add(m, F{0xBE56774Du});
                    g = p_limit(g, F{0x3EA0D97Au}, F{0x3F8CBE4Bu});
                    if (ge(rec.rim_angle_a[hand], kZero)) g = neg(g);
                }
                rec.rim_angle_b[hand] = g;
                rec.rim_blend[hand] = kZero;
                // A target at or past the other hand's angle takes state 3, which blends between
                // two rim angles, instead of state 2, which slides along the rim.
                bool cross = ge(g, rec.rim_angle_a[o]);
                if (hand == 0) cross = le(g, rec.rim_angle_a[o]);
                s = cross ? 3 : 2;
                start = true;
            }
        } else if (s == 2 || s == 3 || s == 5 || s == 6 || s == 8) {
            // If the other hand is in state 2, this move is dropped and the other hand is put in
            // state 4. The break means nothing moves in this call.
            if (s == 8 && st.hand_state[o] == 2) {
                s = 0;
                st.hand_state[o] = 4;
                break;
            }
            const F gap = sub(rec.rim_angle_b[hand], st.hand_angle[hand]);
            // The share of the way still to go, 1 at the start and 0 at the target. The divisor is
            // not zero for a move begun below, as travel under the threshold sends the hand to
            // state 0.
            const F q = div(absval(gap), st.hand_travel[hand]);
            const F p = p_limit(q, kZero, kOne);
            // In states 3 and 6 rim_angle_a stays where the hand let go and the blend rises from 0
            // to 1 towards rim_angle_b. In the other moving states the blend is untouched or 0 and
            // rim_angle_a itself moves.
            if (s == 3) {
                rec.rim_blend[hand] = sub(kOne, p);
                rec.rim_depth[hand] = mul(p_hump(p), F{0x3DCCCCCCu});
            } else if (s == 6) {
                rec.rim_blend[hand] = sub(kOne, p);
                rec.rim_depth[hand] = kZero;
            } else if (s == 8) {
                rec.rim_depth[hand] = p_hump(p);
            } else {
                rec.rim_blend[hand] = kZero;
                rec.rim_depth[hand] = p_hump(p);
            }
            const F v = p_hand_speed(p, rate, table);
            const F step = mul(v, dt);
            bool arrived;
            if (lt(st.hand_angle[hand], rec.rim_angle_b[hand])) {
                st.hand_angle[hand] = add(st.hand_angle[hand], step);
                // Only passing the target counts as arriving. A hand that lands exactly on it
                // takes the other branch on the next call, steps past and is then put back on it.
                arrived = gt(st.hand_angle[hand], rec.rim_angle_b[hand]);
            } else {
                st.hand_angle[hand] = sub(st.hand_angle[hand], step);
                arrived = lt(st.hand_angle[hand], rec.rim_angle_b[hand]);
            }
            if (s == 2 || s == 5 || s == 8) rec.rim_angle_a[hand] = st.hand_angle[hand];
            if (arrived) {
                const int was = s;
                // Moving rim_angle_a to the target and clearing the blend together keeps the hand
                // in the same place, now given by one angle.
                rec.rim_angle_a[hand] = rec.rim_angle_b[hand];
                st.hand_angle[hand] = rec.rim_angle_b[hand];
                rec.rim_blend[hand] = kZero;
                rec.rim_depth[hand] = kZero;
                s = 0;
                // A finished regrip puts the other hand in state 4 so that it places itself
                // afresh. States 5, 6 and 8 do not, which ends the chain.
                if (was == 2 || was == 3) st.hand_state[o] = 4;
            }
        } else if (s == 4) {
            if (p_moving(st.hand_state[o])) {
                s = 0;
                again = true;
            } else {
                rec.rim_blend[hand] = kZero;
                // The other hand's place is taken as a mix of its two angles by its blend. This
                // hand aims about 1.885 away from it, below for hand 0 and above for hand 1.
                const F ol = rec.rim_blend[o];
                const F keep = sub(kOne, ol);
                const F from = mul(keep, rec.rim_angle_a[o]);
                const F to = mul(ol, rec.rim_angle_b[o]);
                const F w = add(from, to);
                F g;
                if (hand == 0) {
                    g = add(w, F{0xBFF14637u});
                } else {
                    g = add(w, F{0x3FF14637u});
                }
                g = p_limit(g, F{0xC020D97Au}, F{0x4020D97Au});
                // Keeps each hand on its own side, at least 1.178 from zero. With hand 1 at 1.0
                // and no blend, hand 0 would aim at -0.885 and is sent to -1.178.
                if (hand == 0 && gt(g, F{0xBF96CBE3u})) g = F{0xBF96CBE3u};
                if (hand == 1 && lt(g, F{0x3F96CBE3u})) g = F{0x3F96CBE3u};
                rec.rim_angle_b[hand] = g;
                bool cross = ge(g, rec.rim_angle_a[o]);
                if (hand == 0) cross = le(g, rec.rim_angle_a[o]);
                s = cross ? 6 : 5;
                start = true;
            }
        } else if (s == 7) {
            s = 8;
            rec.rim_angle_b[hand] = hand == 1 ? F{0x3F8CBE4Bu} : F{0xBF8CBE4Bu};
            // State 7 aims at a fixed angle and accepts a move half as long as the others do,
            // 0.157 against 0.314.
            threshold = F{0x3E20D97Au};
            start = true;
        }
        if (start) {
            // Stores the full distance that later calls divide by. A move shorter than the
            // threshold is dropped, and the extra pass then runs state 0, so the hand still
            // follows the wheel in this frame.
            const F d = sub(rec.rim_angle_b[hand], rec.rim_angle_a[hand]);
            st.hand_travel[hand] = absval(d);
            if (lt(st.hand_travel[hand], threshold)) s = 0;
            st.hand_angle[hand] = rec.rim_angle_a[hand];
            again = true;
        }
        if (!again) break;
    }
    st.hand_state[hand] = s;
}

// Speed for the way back, when w runs from 0.5 to 1: 2w - 1 spreads that half over the whole
// curve. The scale grows with the grip angle from 0.5 to 0.8, so w = 0.75 reads the middle of the
// table.
inline F p_return_speed(F w, F grip_angle, const Table& table) {
    const F m = mul(F{0x3DC391CEu}, absval(grip_angle));
    F k = add(m, F{0x3EFFFFFEu});
    k = p_limit(k, kHalf, F{0x3F4CCCCCu});
    const F x = mul(w, F{0x40000000u});
    const F x1 = sub(x, kOne);
    return p_table_speed(x1, k, table);
}

// A damped spring towards target, stiffness 1520 and damping 80. The speed is updated before the
// position, and the new speed moves it; swapping the two changes the result. Hitting either limit
// stops the motion.
inline void p_twist(F& x, F& speed, F target, F limit, F dt) {
    const F d = sub(target, x);
    const F pull = mul(d, F{0x44BE0000u});
    const F f = add(kZero, pull);
    const F damp = mul(speed, F{0x42A00000u});
    const F a = sub(f, damp);
    const F dv = mul(a, dt);
    speed = add(speed, dv);
    const F dx = mul(speed, dt);
    x = add(x, dx);
    if (gt(x, limit)) {
        x = limit;
        speed = kZero;
    } else if (lt(x, neg(limit))) {
        x = neg(limit);
        speed = kZero;
    }
}

// Runs the gear change by phase: 0 idle, 1 and 2 set up a reach, 3 and 4 reach, 5 waits at the
// lever, 6 works the gate, 7 holds, 8 and 9 return. The weight w goes from 0 to 0.5 on the way out
// and 0.5 to 1 on the way back, so 0 and 1 are both ends of the trip.
inline void p_gear_step(DriverState& st, const Cockpit& cockpit, const GearInput& input, F dt, const Table& table) {
    auto& rec = st.record;
    F w = rec.lever_weight_0;
    int side = 0;
    // The hand on the lever's side of the seat is the one whose rim angle sets the return speed.
    if (ge(cockpit.lever.x, cockpit.seat.x)) side = 1;
    const F grip_angle = rec.rim_angle_a[side];
    st.next_gear = input.gear;
    const std::int32_t g0 = st.lever_gear;
    // Worked out once per call, so when phase 6 stores the new gear the change is still seen as
    // pending until the next call.
    const bool changed = g0 != st.next_gear;
    const bool standing = lt(absval(st.forward_speed), F{0x3E0E38E3u});
    bool anticipate = input.up_soon || input.down_soon || input.skip_down;
    // A reach ahead of the change is called off while steer_hold is running, while standing with
    // the clutch held, and for any lever_kind but 1.
    if (gt(st.steer_hold, kZero)) anticipate = false;
    if (standing && input.hold_clutch) anticipate = false;
    if (input.layout.lever_kind != 1) anticipate = false;
    F tilt = kZero;
    F swing = kZero;

    for (int pass = 0; pass < 8; ++pass) {
        const int phase = st.shift_phase;
        bool again = false;
        bool back = false;
        if (phase == 0) {
            st.lever_speed = kZero;
            w = kZero;
            if (changed) {
                F a0, r0, a1, r1;
                // gate_place and gate_hand come from race::posture and are not written out here,
                // so a comparison does not test them.
                race::posture::gate_place(input.layout, g0, a0, r0);
                race::posture::gate_place(input.layout, st.next_gear, a1, r1);
                const bool lever = input.layout.lever_kind == 1 || input.layout.lever_kind == 4;
                const bool differ = !eq(a0, a1) || !eq(r0, r1);
                // Only lever kinds 1 and 4 start a reach, and only if the two gears have different
                // places in the gate. Otherwise the phase stays 0.
                if (lever && differ) {
                    st.shift_phase = 2;
                    again = true;
                }
            } else if (anticipate) {
                st.shift_phase = 1;
                again = true;
            }
        } else if (phase == 1 || phase == 2) {
            st.lever_speed = kZero;
            // A hand already on its way back is turned round by mirroring the weight: 0.8 on the
            // return becomes 0.2 on the reach. Without this, phase 3 or 4 would see 0.8 as having
            // arrived.
            if (gt(w, kHalf)) {
                const F u = sub(kOne, w);
                w = p_limit(u, kZero, kOne);
            }
            st.shift_phase = phase == 1 ? 3 : 4;
            again = true;
        } else if (phase == 3 || phase == 4) {
            if (changed || anticipate) {
                // A reach for a real change runs 2.5 times as fast as one made ahead of it.
                const F k = phase == 3 ? kOne : F{0x40200000u};
                const F x = mul(w, F{0x40000000u});
                st.lever_speed = p_table_speed(x, k, table);
                // w is tested before this call's movement is added, so an overshoot past 0.5 is
                // cut back on the following call.
                if (ge(w, kHalf)) {
                    st.lever_speed = kZero;
                    w = kHalf;
                    st.shift_phase = g0 == st.next_gear ? 5 : 6;
                }
            } else {
                st.shift_phase = 8;
            }
        } else if (phase == 5) {
            if (changed || anticipate) {
                // Works on copies, so the stored lever position and speeds stay still while tilt
                // and swing are taken from the result. Once the gear changes, phase 6 runs in the
                // same call on the real values.
                F across = rec.swing_a;
                F row = rec.swing_b;
                F across_speed = kZero;
                F row_speed = kZero;
                F wait = kZero;
                race::posture::gate_hand(input.layout, st.next_gear, dt, across, row, across_speed, row_speed, wait,
                                         tilt, swing);
                if (changed) {
                    st.shift_phase = 6;
                    again = true;
                }
            } else {
                st.shift_phase = 8;
            }
        } else if (phase == 6) {
            const bool done = race::posture::gate_hand(input.layout, st.next_gear, dt, rec.swing_a, rec.swing_b,
                                                       st.across_speed, st.row_speed, st.gate_wait, tilt, swing);
            if (done) {
                st.lever_gear = st.next_gear;
                st.shift_phase = 7;
                st.hold_time = kZero;
            }
        } else if (phase == 7 || phase == 9) {
            back = true;
        } else if (phase == 8) {
            st.lever_speed = kZero;
            // The reverse mirroring, for a reach given up early: 0.3 on the way out becomes 0.7 on
            // the way back.
            if (lt(w, kHalf)) {
                const F u = sub(kOne, w);
                w = p_limit(u, kZero, kOne);
            }
            st.shift_phase = 9;
            back = true;
        }
        if (back) {
            // Phase 7 sets a return speed too, so the weight already leaves 0.5 while the half
            // second of hold time is counted.
            st.lever_speed = p_return_speed(w, grip_angle, table);
            // A new change takes priority over an expected one, and both over finishing the
            // return. Phase 1 or 2 mirrors the weight on the next call.
            if (changed) {
                st.shift_phase = 2;
            } else if (anticipate) {
                st.shift_phase = 1;
            } else if (st.shift_phase == 9 && ge(w, kOne)) {
                st.shift_phase = 0;
                st.lever_speed = kZero;
                w = kZero;
            } else if (st.shift_phase == 7) {
                st.hold_time = add(st.hold_time, dt);
                if (ge(st.hold_time, kHalf)) st.shift_phase = 8;
            }
        }
        if (!again) break;
    }
    const F moved = mul(st.lever_speed, dt);
    w = add(w, moved);
    rec.lever_weight_0 = w;

    // tilt and swing are 0 unless gate_hand ran, so outside the gate phases these springs bring
    // the lever twist back to rest.
    p_twist(rec.lever_twist[0], st.tilt_speed, tilt, F{0x3F490FDAu}, dt);
    p_twist(rec.lever_twist[1], st.swing_speed, swing, F{0x3D0EFA35u}, dt);

    F c;
    // The clutch goal follows the weight: it rises over the first 0.2, stays at 1 up to 0.8 and
    // falls over the last 0.2. Both w = 0.1 and w = 0.9 give about 0.5. Standing with the clutch
    // held gives 1 at any weight.
    if (input.hold_clutch && standing) {
        c = kOne;
    } else if (lt(w, kZero)) {
        c = kOne;
    } else if (le(w, F{0x3E4CCCCCu})) {
        c = mul(w, kFive);
    } else if (le(w, F{0x3F4CCCCCu})) {
        c = kOne;
    } else if (le(w, kOne)) {
        const F over = sub(w, F{0x3F4CCCCCu});
        const F fall = mul(over, kFive);
        c = sub(kOne, fall);
    } else {
        c = kZero;
    }
    // The clutch moves towards the goal by at most 5 * dt and stops exactly on it, so it cannot
    // swing back and forth around it.
    const F k = mul(kFive, dt);
    if (lt(rec.clutch, c)) {
        rec.clutch = add(rec.clutch, k);
        if (gt(rec.clutch, c)) rec.clutch = c;
    } else if (gt(rec.clutch, c)) {
        rec.clutch = sub(rec.clutch, k);
        if (lt(rec.clutch, c)) rec.clutch = c;
    }
}

// The gaze: the point ahead of the seat, the road target, the choice and the look point's spring.

inline V3 p_ahead_of_seat(const Cockpit& cockpit, F turn) {
    const F px = add(cockpit.seat.x, kZero);
    const F py = add(cockpit.seat.y, kZero);
    const F pz = add(cockpit.seat.z, F{0xC0C80000u});
    const F h0 = mul(kZero, kHalf);
    F s0, c0;
    torv::ee::sincos(h0, s0, c0);
    const F h = mul(turn, kHalf);
    F s, c;
    torv::ee::sincos(h, s, c);
    const F qx = mul(s0, c);
    const F qy = mul(c0, s);
    const F s0s = mul(s0, s);
    const F qz = neg(s0s);
    const F qw = mul(c0, c);
    return posture_plain::p_rotate(Quat{qx, qy, qz, qw}, V3{px, py, pz});
}

// Turns a road point into something the driver can look at, or nothing if it is straight above or
// below the origin or too far behind. Points to the side are brought round to 60 degrees from
// forward, then the height is softened.
inline std::optional<V3> p_road_target(const Cockpit& cockpit, V3 p) {
    const F xx = mul(p.x, p.x);
    const F zz = mul(p.z, p.z);
    const F h = add(xx, zz);
    if (!lt(kZero, h)) return std::nullopt;
    const F r = torv::ee::rsqrt(kOne, h);
    const F ux = mul(p.x, r);
    const F uz = mul(p.z, r);
    F x2 = p.x;
    F z2 = p.z;
    // uz is -1 straight ahead, so -0.5 is 60 degrees off and 0.707 is 135 degrees, beyond which
    // there is no target.
    if (ge(uz, F{0xBF000000u})) {
        if (ge(uz, F{0x3F3504F3u})) return std::nullopt;
        F w = F{0xBF5DB3D7u};
        if (lt(kZero, ux)) w = F{0x3F5DB3D7u};
        // The dot product with the 60-degree direction on the point's own side gives the angle
        // still to turn. A point straight to the right has ux = 1 and k = 0.866, so it turns by 30
        // degrees and keeps its distance.
        const F wu = mul(w, ux);
        const F uh = mul(uz, F{0xBF000000u});
        const F k = add(wu, uh);
        const F as = posture_plain::p_asin(k);
        const F a = sub(F{0x3FC90FDAu}, as);
        F t = neg(a);
        if (lt(kZero, ux)) t = a;
        F s, c;
        torv::ee::sincos(t, s, c);
        const F mx = neg(p.x);
        const F z1 = mul(mx, s);
        const F z2b = mul(p.z, c);
        z2 = add(z1, z2b);
        const F x1 = mul(p.x, c);
        const F x2b = mul(p.z, s);
        x2 = add(x1, x2b);
    }
    const F dxx = mul(x2, x2);
    const F dzz = mul(z2, z2);
    const F dd = add(dxx, dzz);
    const F d = torv::ee::sqrt(dd);
    const F eye = add(cockpit.seat.y, F{0x3F4CCCCCu});
    const F dy = sub(p.y, eye);
    const F pitch = posture_plain::p_atan2(dy, d);
    // The first 15 degrees up or down are ignored and only the rest is used, to at most 30
    // degrees. A point 3 above the eye at distance 10 is 16.7 degrees up, so the look height ends
    // only about 0.3 above the eye.
    F e = kZero;
    if (lt(F{0x3E860A90u}, pitch)) {
        e = sub(pitch, F{0x3E860A90u});
    } else if (lt(pitch, F{0xBE860A90u})) {
        e = add(pitch, F{0x3E860A90u});
    }
    F l;
    if (lt(F{0x3F060A90u}, e)) {
        l = mul(F{0x3F13CD35u}, d);
    } else if (lt(e, F{0xBF060A90u})) {
        l = mul(F{0xBF13CD35u}, d);
    } else {
        const F te = torv::ee::tan(e);
        l = mul(te, d);
    }
    const F y = add(l, eye);
    return V3{x2, y, z2};
}

// Picks a target, turns it into a goal 2.5 away from the eye and moves the look point there by a
// spring. gz keeps the heading, steady time, target and speed between calls.
inline void p_gaze_step(DriverGaze& gz, const Cockpit& cockpit, const DriverGaze::Inputs& in, DriverRecord& rec) {
    // Choice of the target; `where` is 3 for the road target, 4 for ahead of the seat.
    if (!zero(rec.wheel_turn) && gt(absval(rec.wheel_turn), F{0x3D32B8C1u}))
        gz.steady_time = kZero;
    else
        gz.steady_time = add(gz.steady_time, in.dt);
    int where = 4;
    if (in.road_valid) {
        const F mz = neg(in.road_point.z);
        const F n = posture_plain::p_atan2(in.road_point.x, mz);
        bool aside = !zero(n) && gt(absval(n), F{0x3DB2B8C1u});
        // A road point that has jumped from clearly one side to the other is not counted as aside,
        // so the gaze follows it. The test needs the old heading, so gz.heading is overwritten
        // only afterwards.
        if (gt(gz.heading, F{0x3DB2B8C1u}) && lt(n, kZero)) aside = false;
        if (lt(gz.heading, F{0xBDB2B8C1u}) && !lt(n, kZero)) aside = false;
        if (!aside) {
            gz.steady_time = kZero;
            gz.heading = n;
            where = 3;
        } else {
            gz.heading = n;
            where = 3;
            // A road point that stays off to the side is given up once the wheel has been steady
            // for 2 seconds, and the driver looks ahead instead.
            if (le(F{0x40000000u}, gz.steady_time)) where = 4;
        }
    }
    if (where == 3) {
        where = 4;
        const F d = posture_plain::p_dot(in.road_point, in.road_point);
        if (lt(kZero, d)) {
            // When no usable road target comes back, the choice falls to the point ahead of the
            // seat, so gz.target is set on every call.
            const std::optional<V3> t = p_road_target(cockpit, in.road_point);
            if (t) {
                gz.target = *t;
                where = 3;
            }
        }
    }
    if (where == 4) {
        F a = in.steer;
        if (lt(a, F{0xBF060A90u})) a = F{0xBF060A90u};
        if (gt(a, F{0x3F060A90u})) a = F{0x3F060A90u};
        gz.target = p_ahead_of_seat(cockpit, a);
    }

    // The spring.
    F k = F{0x42480000u};
    F b = F{0x41623D70u};
    // In both settings the damping is about twice the square root of the stiffness (50 with 14.14,
    // 25 with 10), which is critical damping: the look point settles without swinging past. Change
    // the two together.
    if (in.second_seat) {
        k = F{0x41C80000u};
        b = F{0x41200000u};
    }
    const F ey = add(cockpit.seat.y, F{0x3F4CCCCCu});
    const F dx = sub(gz.target.x, cockpit.seat.x);
    const F dy = sub(gz.target.y, ey);
    const F dz = sub(gz.target.z, cockpit.seat.z);
    const F qx = mul(dx, dx);
    const F qy = mul(dy, dy);
    const F qz = mul(dz, dz);
    const F qxy = add(qx, qy);
    const F q = add(qxy, qz);
    F ox = kZero;
    F oy = kZero;
    F oz = F{0xC0200000u};
    // A target almost at the eye gives no usable direction, so the goal stays 2.5 straight ahead.
    if (lt(F{0x3A83126Eu}, q)) {
        const F r = torv::ee::rsqrt(kOne, q);
        F nz = mul(dz, r);
        F nx = mul(dx, r);
        F ny = mul(dy, r);
        const F mnz = neg(nz);
        const F as = posture_plain::p_asin(mnz);
        // The angle away from straight ahead. Beyond 60 degrees the direction is moved onto a
        // 60-degree cone at the same angle around the forward axis.
        const F g = sub(F{0x3FC90FDAu}, as);
        if (lt(F{0x3F860A90u}, g)) {
            if (lt(g, F{0x4046D3F0u})) {
                const F at = posture_plain::p_atan2(ny, nx);
                const F h = sub(F{0x3FC90FDAu}, at);
                const F sh = torv::ee::sin(h);
                const F ch = torv::ee::cos(h);
                const F x1 = mul(ch, kZero);
                const F x2 = mul(sh, F{0x3F5DB3D7u});
                nx = add(x1, x2);
                const F msh = neg(sh);
                const F y1 = mul(msh, kZero);
                const F y2 = mul(ch, F{0x3F5DB3D7u});
                ny = add(y1, y2);
                nz = F{0xBF000000u};
            } else {
                // Almost straight behind, the angle around the axis is no longer meaningful, so
                // the upward edge of the cone is used.
                nx = kZero;
                ny = F{0x3F5DB3D7u};
                nz = F{0xBF000000u};
            }
        }
        ox = mul(nx, F{0x40200000u});
        oy = mul(ny, F{0x40200000u});
        oz = mul(nz, F{0x40200000u});
    }
    const F goal[3] = {add(ox, cockpit.seat.x), add(oy, ey), add(oz, cockpit.seat.z)};
    F* look[3] = {&rec.look_point.x, &rec.look_point.y, &rec.look_point.z};
    F* speed[3] = {&gz.velocity.x, &gz.velocity.y, &gz.velocity.z};
    for (int i = 0; i < 3; ++i) {
        // A snap puts the look point on the goal and clears the speed, so no old motion carries
        // into the next call.
        if (in.snap) {
            *speed[i] = kZero;
            *look[i] = goal[i];
            continue;
        }
        const F p = *look[i];
        F v = *speed[i];
        const F gp = sub(goal[i], p);
        const F gk = mul(gp, k);
        const F f = add(kZero, gk);
        const F vb = mul(v, b);
        const F fv = sub(f, vb);
        const F fdt = mul(fv, in.dt);
        v = add(v, fdt);
        const F vv = mul(v, v);
        // Each axis is limited to a speed of 7.5 by itself (56.25 is its square), before the speed
        // is used to move the point.
        if (lt(F{0x42610000u}, vv)) {
            if (lt(kZero, v))
                v = F{0x40F00000u};
            else
                v = F{0xC0F00000u};
        }
        *speed[i] = v;
        const F vdt = mul(v, in.dt);
        *look[i] = add(p, vdt);
    }
}

// The body sway: two rate limiters, a dead zone and the damped springs.

inline F p_shared(F x, F& excess, F step, F limit, bool& moved) {
    const F u = add(x, excess);
    if (gt(u, step)) {
        const F over = sub(u, step);
        excess = over;
        if (lt(limit, over)) excess = limit;
        moved = true;
        return step;
    }
    const F ms = neg(step);
    if (!ge(u, ms)) {
        const F under = add(u, step);
        const F ml = neg(limit);
        excess = under;
        if (gt(ml, under)) excess = ml;
        moved = true;
        return ms;
    }
    excess = kZero;
    return u;
}

// A dead zone of 3 either side of zero, taken off what is left so there is no jump at the edge: 5
// gives 2, -4 gives -1.
inline F p_beyond(F x) {
    const F xx = mul(x, x);
    if (lt(xx, F{0x41100000u})) return kZero;
    if (gt(x, kZero)) return sub(x, F{0x40400000u});
    return add(x, F{0x40400000u});
}

// One step of a damped spring with an outside force. The speed is tested through its square, so
// vmax2 must be the square of vmax; it is capped before it moves pos.
inline void p_spring(F force, F& speed, F& pos, F target, F k, F d, F vmax, F vmax2, F dt) {
    const F tp = sub(target, pos);
    const F tk = mul(tp, k);
    const F tf = add(tk, force);
    const F sd = mul(speed, d);
    const F a = sub(tf, sd);
    const F adt = mul(a, dt);
    speed = add(speed, adt);
    const F ss = mul(speed, speed);
    if (lt(vmax2, ss)) {
        if (gt(speed, kZero))
            speed = vmax;
        else
            speed = neg(vmax);
    }
    const F sdt = mul(speed, dt);
    pos = add(pos, sdt);
}

// Held to [lo, hi], the speed stopped when held.
inline void p_hold(F& pos, F& speed, F lo, F hi) {
    if (lt(pos, lo)) {
        pos = lo;
        speed = kZero;
    }
    if (gt(pos, hi)) {
        pos = hi;
        speed = kZero;
    }
}

// Derives the seat's acceleration from its movement since the last call and drives pitch, lean,
// roll and bounce with it. dt must not be zero, as the rates are divided by it.
inline void p_body_step(DriverState& st, const Cockpit& cockpit, const DriverMotion& m, F dt) {
    const F bk = F{0x42B3FFFFu}, bd = F{0x41A00000u}, bv = F{0x41FB53D0u}, bv2 = F{0x4476BD75u};
    const F rk = F{0x42C80000u}, rd = F{0x41A00000u}, rv = F{0x3EA0D97Au}, rv2 = F{0x3DCA2122u};
    DriverRecord& rec = st.record;
    const F inv = div(kOne, dt);
    const V3 r = posture_plain::p_rotate(m.rotation, cockpit.seat);
    const V3 p{add(r.x, m.position.x), add(r.y, m.position.y), add(r.z, m.position.z)};
    V3 v = m.velocity;
    // After the first frame the velocity comes from the seat's change of position, not from
    // m.velocity. The first frame has no earlier position to compare with.
    if (!st.first_frame) {
        const F ddx = sub(p.x, st.seat_pos.x);
        const F ddy = sub(p.y, st.seat_pos.y);
        const F ddz = sub(p.z, st.seat_pos.z);
        v = V3{mul(ddx, inv), mul(ddy, inv), mul(ddz, inv)};
    }
    const F dvx = sub(v.x, st.seat_vel.x);
    const F dvy = sub(v.y, st.seat_vel.y);
    const F dvz = sub(v.z, st.seat_vel.z);
    const V3 a{mul(dvx, inv), mul(dvy, inv), mul(dvz, inv)};
    // The conjugate undoes the body's rotation, giving acceleration and velocity along the car's
    // own axes. It equals the inverse only for a unit quaternion.
    const Quat conj{neg(m.rotation.x), neg(m.rotation.y), neg(m.rotation.z), m.rotation.w};
    const V3 al = posture_plain::p_rotate(conj, a);
    const V3 vl = posture_plain::p_rotate(conj, v);
    st.forward_speed = vl.z;
    // Starts the bounce level with the seat, so the first frame does not begin with a fall or a
    // jump.
    if (st.first_frame) {
        st.bounce_speed = kZero;
        st.bounce_height = p.y;
    }
    // Body pitch settles at 2.5 degrees within 0 to 15, or at 1.25 within 0 to 5 for the kinds
    // tested below.
    F lim = F{0x3E860A90u};
    F rest = F{0x3D32B8C1u};
    if (race::posture::figure_class(cockpit.kind) == 2 || cockpit.kind == 1 || cockpit.kind == 2) {
        lim = F{0x3DB2B8C1u};
        rest = F{0x3CB2B8C1u};
    }

    bool m1 = false;
    const F step1 = mul(dt, F{0x457A0000u});
    const F r1 = p_shared(al.z, st.push_excess, step1, F{0x44FA0000u}, m1);
    const F f1 = p_beyond(add(kZero, r1));
    p_spring(f1, st.body_pitch_speed, rec.body_pitch, rest, bk, bd, bv, bv2, dt);
    if (gt(rec.body_pitch, lim)) {
        st.body_pitch_speed = kZero;
        rec.body_pitch = lim;
    } else if (lt(rec.body_pitch, kZero)) {
        st.body_pitch_speed = kZero;
        rec.body_pitch = kZero;
    }

    const F quarter_lim = mul(lim, F{0x3E800000u});
    F f2;
    // While the body pitch is under a quarter of its limit but not exactly 0, the head gets no
    // push and just springs back to level.
    if (lt(rec.body_pitch, quarter_lim) && !eq(rec.body_pitch, kZero))
        f2 = p_beyond(kZero);
    else
        f2 = p_beyond(add(kZero, r1));
    p_spring(f2, st.head_pitch_speed, rec.head_pitch, kZero, bk, bd, bv, bv2, dt);
    p_hold(rec.head_pitch, st.head_pitch_speed, F{0xBE860A90u}, F{0x3E860A90u});

    F s, c;
    torv::ee::sincos(m.roll, s, c);
    const F ax = neg(al.x);
    const F y1 = mul(c, ax);
    const F y2 = mul(s, F{0x411CCCCCu});
    const F y = add(y1, y2);
    const F x1 = mul(ax, s);
    const F x2 = mul(c, F{0xC11CCCCCu});
    const F x = add(x1, x2);
    // The direction of the combined sideways acceleration and 9.8 of gravity, seen in the rolled
    // car. With no sideways acceleration g is -roll; with no roll and al.x = 2 it is about 0.2.
    const F g = posture_plain::p_atan2(neg(y), neg(x));
    const F t1 = p_limit(g, F{0xBD8EFA34u}, F{0x3D8EFA34u});
    // The slow spring's output is the target for body_lean further down, so this has to run before
    // that spring.
    p_spring(kZero, st.roll_target_speed, st.roll_target, t1, rk, rd, rv, rv2, dt);

    // Adding the roll back leaves only the part due to sideways acceleration, so a car standing on
    // a bank gives no body roll here.
    const F gr = add(g, m.roll);
    const F t2 = p_limit(gr, F{0xBEB2B8C1u}, F{0x3EB2B8C1u});
    p_spring(kZero, st.body_roll_speed, rec.body_roll, t2, rk, rd, rv, rv2, dt);

    bool m2 = false;
    const F step2 = mul(dt, F{0x447A0000u});
    const F r2 = p_shared(ax, st.side_excess, step2, F{0x43FA0000u}, m2);
    const F f3 = p_beyond(add(kZero, r2));
    p_spring(f3, st.body_lean_speed, rec.body_lean, st.roll_target, bk, bd, bv, bv2, dt);
    if (gt(rec.body_lean, F{0x3D8EFA34u})) {
        st.body_lean_speed = kZero;
        rec.body_lean = F{0x3D8EFA34u};
    } else if (le(rec.body_lean, F{0xBD8EFA34u})) {
        st.body_lean_speed = kZero;
        rec.body_lean = F{0xBD8EFA34u};
    }

    const F f4 = p_beyond(add(kZero, r2));
    p_spring(f4, st.head_roll_speed, rec.head_roll, kZero, bk, bd, bv, bv2, dt);
    p_hold(rec.head_roll, st.head_roll_speed, F{0xBDB2B8C1u}, F{0x3DB2B8C1u});

    const F ar = absval(m.roll);
    // The gain goal rises with roll from 0.375 to 1, which it reaches at about 0.785 radians.
    const F gain_part = mul(F{0x3F4BB7E3u}, ar);
    const F gain_sum = add(F{0x3EBFFFFEu}, gain_part);
    const F gain = p_limit(gain_sum, F{0x3EC00000u}, kOne);
    // The faster the lean changed since st.previous, the faster the gain may move, from 0.5 to 5 a
    // second. st.previous is only read here, so it must hold the earlier record when this is
    // called.
    const F dl = sub(rec.body_lean, st.previous.body_lean);
    const F adl = absval(dl);
    const F dli = mul(adl, inv);
    const F rate_part = mul(F{0x40B758B3u}, dli);
    const F rate_sum = add(F{0x3EFFFFFEu}, rate_part);
    const F rate = p_limit(rate_sum, kHalf, kFive);
    const F step = mul(rate, dt);
    if (lt(rec.roll_gain, gain)) {
        rec.roll_gain = add(rec.roll_gain, step);
        if (zero(rec.roll_gain)) rec.roll_gain = kZero;
        if (gt(rec.roll_gain, gain)) rec.roll_gain = gain;
    } else {
        rec.roll_gain = sub(rec.roll_gain, step);
        if (lt(rec.roll_gain, gain)) rec.roll_gain = gain;
    }

    // The last bounce as a share of its 0.02 maximum. The pull down grows from 9.8 at h = 0 to 49
    // at h = 1; a bounce of 0.01 gives -4.9 - 24.5 = -29.4.
    const F h = div(rec.bounce, F{0x3CA3D70Au});
    const F oh = sub(kOne, h);
    const F fall = mul(oh, F{0xC11CCCCCu});
    const F lift = mul(F{0x4243FFFFu}, h);
    const F acc = sub(fall, lift);
    const F damp = mul(st.bounce_speed, kZero);
    const F net = sub(acc, damp);
    const F ndt = mul(net, dt);
    st.bounce_speed = add(st.bounce_speed, ndt);
    const F bdt = mul(st.bounce_speed, dt);
    st.bounce_height = add(st.bounce_height, bdt);
    if (zero(st.bounce_height)) st.bounce_height = kZero;
    // While the body is above the seat it falls freely, at most 0.02 above. Once the seat reaches
    // it, it sits on the seat and takes on the seat's vertical speed, which can throw it up when
    // the seat next drops.
    if (lt(p.y, st.bounce_height)) {
        const F top = add(p.y, F{0x3CA3D70Au});
        if (lt(top, st.bounce_height)) st.bounce_height = top;
    } else {
        st.bounce_height = p.y;
        st.bounce_speed = v.y;
    }
    rec.bounce = sub(st.bounce_height, p.y);

    // Stored last, because the differences above need the previous call's values.
    st.seat_pos = p;
    st.seat_vel = v;
    st.seat_acc = a;
    st.first_frame = false;
}

// The eleven values the race world reads from the game program.
inline Table speed_table() {
    return {F{0x3E85DE9Cu}, F{0x3EFA7631u}, F{0x3F527E95u}, F{0x3F9A2584u}, F{0x3FC260D4u}, F{0x3FD21522u},
            F{0x3FC260D4u}, F{0x3F9A2584u}, F{0x3F527E95u}, F{0x3EFA7631u}, F{0x3E85DE9Cu}};
}

} // namespace kelv::test::driver_plain
