#pragma once

// The driver state's grip, hand and gear-shift rules written out one console operation a line,
// operands in the rules' order, on a copy of the state, for holding the library against bit for
// bit. Names carry a p_ so that no call finds the library's own.

#include "game/driver/driver_state.h"
#include "tests/support/ee_plain.h"

#include <array>
#include <cstdint>

namespace kelv::test::driver_plain {

using race::posture::Cockpit;
using race::posture::DriverState;
using race::posture::GearInput;
using torv::ee::add;
using torv::ee::div;
using torv::ee::F;
using torv::ee::mul;
using torv::ee::sub;
using namespace kelv::test::plain;
using Table = std::array<F, 11>;

inline constexpr F kZero = 0u, kHalf = 0x3F000000u, kOne = 0x3F800000u, kFive = 0x40A00000u;

// Below lo it becomes lo, then above hi it becomes hi.
inline F p_limit(F v, F lo, F hi) {
    if (lt(v, lo)) v = lo;
    if (gt(v, hi)) v = hi;
    return v;
}

inline F p_rim_hold(int busy, int state, F w0, F w1, F grip, F dt) {
    static constexpr int kinds[36] = {1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 0, 0, 0, 0, 1, 1, 2, 2,
                                      3, 3, 3, 4, 4, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4};
    const F k = mul(kFive, dt);
    F sel = w1;
    if (state < 14) sel = w0;
    int kind = 0;
    if (state >= 0 && state <= 35) kind = kinds[state];
    // 0 nothing, 1 close, 2 open; rule A and rule B are resolved in place.
    int action = 0;
    bool rule_a = false;
    bool rule_b = false;
    if (le(sel, kZero)) {
        rule_a = true;
    } else if (kind == 1) {
        rule_a = true;
    } else if (kind == 2) {
        if (gt(grip, F{0x3E800000u})) action = 2;
    } else if (kind == 3) {
        action = 1;
    } else if (kind == 4) {
        if (ge(sel, F{0x3F733333u}))
            rule_a = true;
        else
            rule_b = true;
    }
    if (rule_a) {
        if (busy == 0) action = 1;
        if (busy >= 1 && busy <= 8) rule_b = true;
    }
    if (rule_b && gt(grip, kZero)) action = 2;
    if (action == 1 && lt(grip, kOne)) grip = add(grip, k);
    if (action == 2) grip = sub(grip, k);
    if (zero(grip)) return kZero;
    if (lt(grip, kZero)) return kZero;
    if (gt(grip, kOne)) return kOne;
    return grip;
}

inline F p_table_speed(F x, F scale, const Table& table) {
    F v;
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

inline F p_hand_speed(F x, F rate, const Table& table) {
    const F r = absval(rate);
    F k = mul(r, F{0x3F8CCCCCu});
    k = p_limit(k, F{0x4160CC64u}, F{0x41E0CC64u});
    return p_table_speed(x, k, table);
}

inline F p_hump(F x) {
    const F c = p_limit(x, kZero, kOne);
    const F h = sub(c, kHalf);
    const F d = add(h, h);
    const F dd = mul(d, d);
    const F e = sub(kOne, dd);
    return mul(F{0x3DCCCCCCu}, e);
}

inline bool p_moving(int s) { return s == 2 || s == 3 || s == 5 || s == 6; }

inline void p_hand_step(DriverState& st, int hand, bool active, F turn, F dt, F rate, const Table& table) {
    if (hand != 0 && hand != 1) return;
    const int o = 1 - hand;
    auto& rec = st.record;
    const F r = absval(rate);
    F lo = F{0xC034F4AAu};
    F hi = F{0x403F0242u};
    if (hand == 0) {
        lo = F{0xC03F0242u};
        hi = F{0x4034F4AAu};
    }
    if (st.hand_state[o] != 2) {
        const F m1 = mul(F{0x3DCCCCCCu}, r);
        lo = add(lo, m1);
        const F m2 = mul(F{0x3DCCCCCCu}, r);
        hi = sub(hi, m2);
    }
    if (lt(F{0xC016CBE3u}, lo)) lo = F{0xC016CBE3u};
    if (gt(F{0x4016CBE3u}, hi)) hi = F{0x4016CBE3u};

    int s = st.hand_state[hand];
    // Each pass runs the state s; `again` marks a hand-over that runs at once.
    for (int pass = 0; pass < 8; ++pass) {
        bool again = false;
        bool start = false;
        F threshold = F{0x3EA0D97Au};
        if (s == 0) {
            F h = add(st.hand_angle[hand], turn);
            if (active) {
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
            if (p_moving(st.hand_state[o])) {
                s = 0;
                again = true;
            } else {
                F g;
                if (lt(r, F{0x40490FDAu})) {
                    const F m = mul(F{0xBDE38E3Fu}, r);
                    g = add(m, F{0x3FCD87A9u});
                    g = p_limit(g, F{0x3EA0D97Au}, F{0x3FC90FDAu});
                    if (lt(rec.rim_angle_a[hand], kZero)) g = neg(g);
                } else {
                    const F m = mul(F{0x3D888887u}, r);
                    g = add(m, F{0xBE56774Du});
                    g = p_limit(g, F{0x3EA0D97Au}, F{0x3F8CBE4Bu});
                    if (ge(rec.rim_angle_a[hand], kZero)) g = neg(g);
                }
                rec.rim_angle_b[hand] = g;
                rec.rim_blend[hand] = kZero;
                bool cross = ge(g, rec.rim_angle_a[o]);
                if (hand == 0) cross = le(g, rec.rim_angle_a[o]);
                s = cross ? 3 : 2;
                start = true;
            }
        } else if (s == 2 || s == 3 || s == 5 || s == 6 || s == 8) {
            if (s == 8 && st.hand_state[o] == 2) {
                s = 0;
                st.hand_state[o] = 4;
                break;
            }
            const F gap = sub(rec.rim_angle_b[hand], st.hand_angle[hand]);
            const F q = div(absval(gap), st.hand_travel[hand]);
            const F p = p_limit(q, kZero, kOne);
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
                arrived = gt(st.hand_angle[hand], rec.rim_angle_b[hand]);
            } else {
                st.hand_angle[hand] = sub(st.hand_angle[hand], step);
                arrived = lt(st.hand_angle[hand], rec.rim_angle_b[hand]);
            }
            if (s == 2 || s == 5 || s == 8) rec.rim_angle_a[hand] = st.hand_angle[hand];
            if (arrived) {
                const int was = s;
                rec.rim_angle_a[hand] = rec.rim_angle_b[hand];
                st.hand_angle[hand] = rec.rim_angle_b[hand];
                rec.rim_blend[hand] = kZero;
                rec.rim_depth[hand] = kZero;
                s = 0;
                if (was == 2 || was == 3) st.hand_state[o] = 4;
            }
        } else if (s == 4) {
            if (p_moving(st.hand_state[o])) {
                s = 0;
                again = true;
            } else {
                rec.rim_blend[hand] = kZero;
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
            threshold = F{0x3E20D97Au};
            start = true;
        }
        if (start) {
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

inline F p_return_speed(F w, F grip_angle, const Table& table) {
    const F m = mul(F{0x3DC391CEu}, absval(grip_angle));
    F k = add(m, F{0x3EFFFFFEu});
    k = p_limit(k, kHalf, F{0x3F4CCCCCu});
    const F x = mul(w, F{0x40000000u});
    const F x1 = sub(x, kOne);
    return p_table_speed(x1, k, table);
}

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

inline void p_gear_step(DriverState& st, const Cockpit& cockpit, const GearInput& input, F dt, const Table& table) {
    auto& rec = st.record;
    F w = rec.lever_weight_0;
    int side = 0;
    if (ge(cockpit.lever.x, cockpit.seat.x)) side = 1;
    const F grip_angle = rec.rim_angle_a[side];
    st.next_gear = input.gear;
    const std::int32_t g0 = st.lever_gear;
    const bool changed = g0 != st.next_gear;
    const bool standing = lt(absval(st.forward_speed), F{0x3E0E38E3u});
    bool anticipate = input.up_soon || input.down_soon || input.skip_down;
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
                race::posture::gate_place(input.layout, g0, a0, r0);
                race::posture::gate_place(input.layout, st.next_gear, a1, r1);
                const bool lever = input.layout.lever_kind == 1 || input.layout.lever_kind == 4;
                const bool differ = !eq(a0, a1) || !eq(r0, r1);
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
            if (gt(w, kHalf)) {
                const F u = sub(kOne, w);
                w = p_limit(u, kZero, kOne);
            }
            st.shift_phase = phase == 1 ? 3 : 4;
            again = true;
        } else if (phase == 3 || phase == 4) {
            if (changed || anticipate) {
                const F k = phase == 3 ? kOne : F{0x40200000u};
                const F x = mul(w, F{0x40000000u});
                st.lever_speed = p_table_speed(x, k, table);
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
            if (lt(w, kHalf)) {
                const F u = sub(kOne, w);
                w = p_limit(u, kZero, kOne);
            }
            st.shift_phase = 9;
            back = true;
        }
        if (back) {
            st.lever_speed = p_return_speed(w, grip_angle, table);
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

    p_twist(rec.lever_twist[0], st.tilt_speed, tilt, F{0x3F490FDAu}, dt);
    p_twist(rec.lever_twist[1], st.swing_speed, swing, F{0x3D0EFA35u}, dt);

    F c;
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
    const F k = mul(kFive, dt);
    if (lt(rec.clutch, c)) {
        rec.clutch = add(rec.clutch, k);
        if (gt(rec.clutch, c)) rec.clutch = c;
    } else if (gt(rec.clutch, c)) {
        rec.clutch = sub(rec.clutch, k);
        if (lt(rec.clutch, c)) rec.clutch = c;
    }
}

// The eleven values the race world reads from the game program.
inline Table speed_table() {
    return {F{0x3E85DE9Cu}, F{0x3EFA7631u}, F{0x3F527E95u}, F{0x3F9A2584u}, F{0x3FC260D4u}, F{0x3FD21522u},
            F{0x3FC260D4u}, F{0x3F9A2584u}, F{0x3F527E95u}, F{0x3EFA7631u}, F{0x3E85DE9Cu}};
}

} // namespace kelv::test::driver_plain
