/*
 * Picks a figure's model path, and sets up and advances a driver's pose record frame by frame.
 * reset must come before the first step, since it builds the resting grips and marks the first
 * frame. Each step keeps the old record in previous, then runs body, wheel turn, gaze, lever,
 * hands, elbows and grips in that order, later stages reading what earlier ones wrote. The hand
 * and lever steps share the record and the state fields, so moving a stage changes which frame's
 * values it sees. For posture kinds other than 0 the step ends after the copy.
 */
#include "game/driver/driver_state.h"

#include "engine/base/ee_constants.h"
#include "game/driver/driver_limits.h"

namespace kelv::race {

std::string character_driver_file(std::uint32_t kind, bool flag, std::size_t entry) {
    // Taken by remainder, so entries 0, 3 and 6 share the first path and entry 4 gets the second.
    static constexpr const char* kStandard[3] = {"character/driver2.mdl", "character/driver.mdl",
                                                  "character/driver3.mdl"};
    switch (kind) {
    case 1: return kStandard[entry % 3];
    case 2: return "character/driver4.mdl";
    case 5:
    case 7: return "character/classic1.mdl";
    case 6: return "character/classic2.mdl";
    case 10: return "character/driver_nike.mdl";
    case 14: return "character/driver.mdl";
    case 15: return flag ? "character/driver_mtr.mdl" : "character/driver_nike.mdl";
    default: return {};
    }
}

namespace posture {

namespace ee = torv::ee;

namespace {

using torv::ee::constants::kZero;
constexpr F kMinusQuarterTurn = 0xBFC90FDAu;
constexpr F kHome = 0x3F8CBE4Bu; // 63 degrees
constexpr F kElbowRest = 0x3E999999u;
using torv::ee::constants::kTenth;
constexpr F kKneeRest = kTenth;
constexpr F kSteerHard = 0x3EA0D97Au;

V3 host_v3(const std::array<float, 3>& v) { return {ee::from_host(v[0]), ee::from_host(v[1]), ee::from_host(v[2])}; }

// The figures whose hands never leave the rim for the lever.
bool lever_free_figure(std::uint8_t kind) { return kind == 0 || kind == 15 || kind == 16 || kind == 17 || kind == 32; }

// Grip kinds by hand state (the console's 36 entries).
constexpr std::uint8_t kHoldKind[36] = {1, 1, 1, 2, 2, 3, 3, 3, 4, 4, 0, 0, 0, 0, 1, 1, 2, 2,
                                        3, 3, 3, 4, 4, 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 3, 4, 4};

} // namespace

// Converts the host floats one by one. gear_input is passed on as a plain pointer, so what it
// points to must outlive the step that uses the result.
DriverMotion driver_motion(const MotionInput& in) {
    DriverMotion m;
    m.position = host_v3(in.position);
    m.rotation = {ee::from_host(in.rotation[0]), ee::from_host(in.rotation[1]), ee::from_host(in.rotation[2]),
                  ee::from_host(in.rotation[3])};
    m.roll = ee::from_host(in.roll);
    m.velocity = host_v3(in.velocity);
    m.steer = ee::from_host(in.steer);
    m.road_point = host_v3(in.gaze);
    m.road_valid = in.gaze_on;
    m.second_seat = in.seat == 1;
    m.gear_input = in.gear_input;
    return m;
}

// Builds the record in a local and clears the whole state before storing it, so timers, speeds,
// hand states and the shift phase restart at zero. previous gets the same record, so the two start
// out equal.
void DriverState::reset(const Cockpit& cockpit, const GearLayout& layout, std::int32_t gear) {
    F across, row;
    gate_place(layout, gear, across, row);
    const bool style_one = cockpit.wheel_style == 1;
    const std::int32_t kind = cockpit.posture_kind;
    F l = -kHome, r = kHome, a = 0xBF5F66F1u;
    if (style_one) {
        l = kMinusQuarterTurn;
        r = kQuarterTurn;
        a = kZero;
    } else if (kind == 5) {
        // This vector is at right angles to the column, in its vertical plane. For a column with
        // no y part it is set to straight up, which avoids normalizing a zero vector and a flip
        // with the sign of z.
        const V3 n = cockpit.column.y == kZero ? V3{kZero, kOne, kZero}
                                               : normalized(V3{kZero, cockpit.column.z, -cockpit.column.y});
        l = -kHome;
        r = angle_between(n, cockpit.lever_axis);
        a = kZero;
    } else if (kind == 4) {
        l = 0xC0490FDAu;
        r = 0x40490FDAu;
        a = kMinusQuarterTurn;
    } else if (kind == 3) {
        l = 0xC016CBE3u;
        r = 0x4016CBE3u;
        a = -kHome;
    }

    DriverRecord rec;
    rec.swing_a = across;
    rec.swing_b = row;
    rec.elbow = {kElbowRest, kElbowRest};
    rec.rim_angle_b = {l, r};
    rec.rim_angle_a = {l, r};
    // Both grips are equal here, so a blend of 1 puts the hands in the same place as 0 would.
    rec.rim_blend = {kOne, kOne};
    rec.look_point = {cockpit.seat.x, cockpit.seat.y, cockpit.seat.z + F{0xC0C80000u}}; // -6.25
    rec.roll_gain = kHalf;
    rec.nod = kind == 1 ? kQuarterTurn : kZero;
    rec.grip = {kOne, kOne};
    rec.lever_a = a;
    rec.look_twist = kind == 1 ? kHalf : kOne;
    if (kind == 3 && !style_one) {
        rec.lever_b = kMinusQuarterTurn;
        rec.lever_c = kMinusQuarterTurn;
    }
    if (kind == 5 && !style_one) {
        // Only the right hand is moved off the rim, out to the lever's grip radius and to the
        // lever's height along the column, less 0.04.
        rec.rim_offset[1] = cockpit.lever_grip_radius - cockpit.wheel_radius;
        const F lever_height = dot(cockpit.column, cockpit.lever);
        const F wheel_height = dot(cockpit.column, cockpit.wheel_centre);
        rec.rim_depth[1] = (lever_height - wheel_height) - F{0x3D23D70Au};
    }
    rec.knee_spread = {kKneeRest, kKneeRest};

    *this = DriverState{};
    previous = rec;
    record = rec;
    hand_angle = {l, r};
    first_frame = true;
    gaze.mode = 1;
    lever_gear = gear;
    next_gear = gear;
}

void DriverState::step(const Cockpit& cockpit, F steer, float dt, const std::array<F, 11>& table,
                       const MotionInput& motion) {
    const DriverMotion m = driver_motion(motion);
    step(cockpit, steer, ee::from_host(dt), table, &m);
}

void DriverState::step(const Cockpit& cockpit, F steer, F dt, const std::array<F, 11>& table,
                       const DriverMotion* motion) {
    // Copied before the early return, so previous is up to date for the other posture kinds too.
    previous = record;
    if (cockpit.posture_kind != 0) return;
    // Must be read before body_step, which ends the first frame; the gaze needs it below to snap.
    const bool first = first_frame;
    if (motion) body_step(cockpit, *motion, dt);
    const F inv = ee::div(kOne, dt);

    // The wheel turn and its rates.
    const bool style_one = cockpit.wheel_style == 1;
    const F hi = style_one ? kQuarterTurn : F{0x41060A91u};
    const F lo = -hi;
    // 0.4 radians of wheel for each unit of steer, with the sign turned: steer 5 gives -2. The
    // limit is 480 degrees each way, or 90 for wheel style 1.
    const F t = limited((-steer) * F{0x3ECCCCCCu}, lo, hi);
    const F rate = (t - record.wheel_turn) * inv;
    record.wheel_turn = t;
    turn_rates = {rate, turn_rates[0], turn_rates[1], turn_rates[2]};
    // The history starts at zero, so the first frame after a reset gives a quarter of its own
    // rate.
    const F avg = ee::div((((kZero + turn_rates[3]) + turn_rates[2]) + turn_rates[1]) + turn_rates[0], F{0x40800000u});

    if (motion) {
        DriverGaze::Inputs in;
        in.dt = dt;
        in.wheel_turn = t;
        in.steer = motion->steer;
        if (motion->road_valid) {
            const Quat q = motion->rotation;
            // The conjugate undoes the car's rotation, which holds for a unit quaternion. The
            // seat's world place is subtracted first, so the gaze gets the road point relative to
            // the seat in the car's frame.
            const Quat back{-q.x, -q.y, -q.z, q.w};
            in.road_point = rotate(back, motion->road_point - (rotate(q, cockpit.seat) + motion->position));
            in.road_valid = true;
        }
        in.snap = first;
        in.second_seat = motion->second_seat;
        gaze.step(cockpit, in, record);
        const GearInput* gears = motion->gear_input;
        if (gears && !motion->second_seat && (gears->layout.lever_kind == 1 || gears->layout.lever_kind == 4))
            gear_step(cockpit, *gears, dt, table);
    }

    last_hand_state = hand_state;
    // The hands are carried by this frame's own rate, while the average sets their limits, goals
    // and speeds, so one uneven frame does not upset a move.
    const F turn = rate * dt;
    hand_step(0, !style_one, turn, dt, avg, table);
    hand_step(1, !style_one, turn, dt, avg, table);

    if (!style_one) {
        const F a0 = record.rim_angle_a[0], a1 = record.rim_angle_a[1];
        if (hand_state[0] == 0 && hand_state[1] == 0) {
            if (magnitude(a0 - a1) < kQuarterTurn) {
                hands_timer = hands_timer + dt;
                if (hands_timer > F{0x3E800000u}) {
                    // Picks the hand on the wrong side, or else the one nearer the rim's top. With
                    // grips at -0.8 and 0.5 the gap is 1.3, so after a quarter second the right
                    // hand goes to state 4 and takes 1.178 as its goal.
                    const int i = a0 > kZero ? 0 : (a1 < kZero || -a0 >= a1) ? 1 : 0;
                    hand_state[i] = 4;
                    hands_timer = kZero;
                }
            } else if (a1 < kZero || a0 > kZero) {
                // One hand on the other's side: the right hand first.
                const int i = a1 < kZero ? 1 : 0;
                hands_timer = hands_timer + dt;
                if (hands_timer > F{0x40000000u}) {
                    hand_state[i] = 7;
                    hands_timer = kZero;
                }
            } else {
                hands_timer = kZero;
            }
        }
        // Also catches the states set just above, so a new wait starts from zero after any change
        // of hand state.
        if (hand_state != last_hand_state) hands_timer = kZero;
    }

    // Elbows follow the grips at a bounded speed, and the clavicles the elbows.
    const F s = ee::div(F{0x3FEA927Fu} * dt, kQuarterTurn);
    const F reach_lo = 0x3E32B8C2u, reach_hi = 0x3F860A91u, share = 0x3F199999u;
    // At home, the left hand at -1.0996 gives 0.471 * 0.6 = 0.283, or 0.18 of a quarter turn. The
    // right hand mirrors it. The inner limits keep targets between about 0.11 and 0.67.
    const std::array<F, 2> target = {
        limited(ee::div(limited((hand_angle[0] + kQuarterTurn) * share, reach_lo, reach_hi), kQuarterTurn), kZero, kOne),
        limited(ee::div(limited((kQuarterTurn - hand_angle[1]) * share, reach_lo, reach_hi), kQuarterTurn), kZero,
                kOne)};
    for (int i = 0; i < 2; ++i) {
        F& e = record.elbow[i];
        const F d = target[i] - e;
        if (ee::is_zero(s) || magnitude(d) >= s)
            e = e + (d >= kZero ? s : -s);
        else
            e = target[i];
    }
    // The clavicle stays at zero until the elbow passes 44 degrees, about 0.49. An elbow at 0.67
    // gives roughly 0.049.
    for (int i = 0; i < 2; ++i)
        record.clavicle_base[i] = ee::max((record.elbow[i] * kQuarterTurn) - F{0x3F449807u}, kZero) * F{0x3E333333u};

    if (steer_hold > kZero) steer_hold = steer_hold - (dt * F{0x3E800000u});
    // gear_step waits for this to reach zero before reaching early, so a turn beyond 18 degrees
    // holds that back for about four seconds. A real gear change is not delayed.
    if (magnitude(t) > kSteerHard) steer_hold = kOne;

    if (figure_class(cockpit.kind) == 2 || (motion && motion->second_seat)) return;
    std::array<int, 2> busy{0, 0};
    // Only the hand on the lever's side sees the shift phase; the other keeps 0 and so may close
    // on the rim.
    if (!lever_free_figure(cockpit.kind)) busy[cockpit.lever.x >= cockpit.wheel_centre.x ? 1 : 0] = shift_phase;
    for (int i = 0; i < 2; ++i)
        record.grip[i] = rim_hold(busy[i], hand_state[i], record.lever_weight_0, record.lever_weight_1, record.grip[i], dt);
}

// The hand state gives a first choice, used only while the selected arm weight is above zero;
// otherwise the shift phase decides through rule_a. Phase 0 closes the hand, 1 to 8 open it and 9
// leaves it alone.
F DriverState::rim_hold(int busy, int state, F w0, F w1, F grip, F dt) {
    const F k = F{0x40A00000u} * dt; // 5 a second
    const F sel = state < 14 ? w0 : w1;
    const int kind = state >= 0 && state < 36 ? kHoldKind[state] : 0;
    enum class Act { none, open, close, rule_a, rule_b };
    Act act = Act::rule_a;
    if (sel > kZero) {
        switch (kind) {
        case 1: act = Act::rule_a; break;
        case 2: act = grip > F{0x3E800000u} ? Act::open : Act::none; break;
        case 3: act = Act::close; break;
        case 4: act = sel >= F{0x3F733333u} ? Act::rule_a : Act::rule_b; break;
        default: act = Act::none; break;
        }
    }
    // The order matters: rule_a may become rule_b, and both must be resolved before the grip
    // moves. At 60 frames a second a step is about 0.083, and the final lines cut off any
    // overshoot past 0 or 1.
    if (act == Act::rule_a) act = busy == 0 ? Act::close : busy >= 1 && busy <= 8 ? Act::rule_b : Act::none;
    if (act == Act::rule_b) act = grip > kZero ? Act::open : Act::none;
    if (act == Act::close && grip < kOne) grip = grip + k;
    if (act == Act::open) grip = grip - k;
    if (ee::is_zero(grip) || grip < kZero) return kZero;
    return grip > kOne ? kOne : grip;
}

} // namespace posture
} // namespace kelv::race
