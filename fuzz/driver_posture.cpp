// The still and the driving posture of a cockpit and a driver record taken from the bytes, and
// both hands solved on the places; the values the postures limit must lie in their ranges.
// Layout: byte 0 figure, 1 posture kind (signed), 2 flags (fixed grips, fixed lever, passenger,
// class limits off), 3 the shifting hand's side for the solve; from 4 the cockpit's 43 patterns
// (left foot, right foot, seat, wheel centre, column, wheel radius, lever angle, lever, lever
// grip, lever axis, lever grip radius, shifter, shifter radius, left grip, right grip, left grip
// direction, right grip direction), then the record's 53 patterns, origin and angles (three
// each) and the shift phase. Missing bytes read as zero.
#include "game/driver/driving_posture.h"
#include "game/driver/hand_solve.h"

#include "fuzz/support/fuzz_input.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace kelv::race::posture;

// Console floats and vectors from the input, in order.
struct Bytes {
    kelv::fuzz::FieldInput in;
    F next() {
        F f;
        in.fill(f);
        return f;
    }
    V3 v3() {
        V3 v;
        in.fill(v);
        return v;
    }
};

void check(bool ok) {
    if (!ok) std::abort();
}

// Within [lo, hi] by value.
bool within(F v, F lo, F hi) { return !(v < lo) && !(v > hi); }

void check_posture(const PostureInput& in) {
    const Controls& k = in.controls;
    const F zero{}, one = kOne;
    for (int i = 0; i < 2; ++i) {
        check(within(k.rim_blend[i], zero, one));
        check(within(k.knee_spread[i], zero, one));
        check(within(k.elbow_lift[i], zero, one));
    }
    for (F w : k.lever_weights) check(within(w, zero, one));
    check(within(k.roll_gain, zero, one));
    check(within(k.chest_twist, F{0xBF714637u}, F{0x3F714637u}));
    check(within(k.body_lean, F{0xBF490FDAu}, F{0x3F490FDAu}));
    if (!k.reclined) check(within(k.back_angle, k.back_min, k.back_max));
    check(in.places.lever_hand >= 0 && in.places.lever_hand <= 2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Bytes b{{data, size, 4}};
    Cockpit c;
    c.kind = data[0];
    c.posture_kind = static_cast<std::int8_t>(data[1]);
    c.fixed_grips = (data[2] & 1) != 0;
    c.fixed_lever = (data[2] & 2) != 0;
    const bool passenger = (data[2] & 4) != 0, by_class = (data[2] & 8) == 0;
    c.left_foot = b.v3();
    c.right_foot = b.v3();
    c.seat = b.v3();
    c.wheel_centre = b.v3();
    c.column = b.v3();
    c.wheel_radius = b.next();
    c.lever_angle = b.next();
    c.lever = b.v3();
    c.lever_grip = b.v3();
    c.lever_axis = b.v3();
    c.lever_grip_radius = b.next();
    c.shifter = b.v3();
    c.shifter_radius = b.next();
    c.left_grip = b.v3();
    c.right_grip = b.v3();
    c.left_grip_dir = b.v3();
    c.right_grip_dir = b.v3();
    std::array<F, sizeof(DriverRecord) / 4> fs;
    for (F& f : fs) f = b.next();
    const DriverRecord record = std::bit_cast<DriverRecord>(fs);
    const V3 origin = b.v3();
    const V3 angles = b.v3();
    const F phase = b.next();

    const PostureInput still = still_posture(c);
    check_posture(still);
    check(still.gaze.kind == 1 && still.has_gaze);
    const PostureInput in = driving_posture(c, record, origin, angles, passenger, by_class);
    check_posture(in);
    check(in.controls.driving == 1);

    // Both hands as the targets solve them.
    for (int side = 0; side < 2; ++side) {
        HandSolve hs;
        hs.side = side;
        if (in.places.fixed_grips) {
            fixed_hand(hs, in.places);
        } else if (in.controls.passenger) {
            free_hand(hs, in.places);
        } else {
            hs.lever_hold = in.controls.lever_hold[side];
            hs.grip_kind = in.controls.grip_kind;
            hs.rim_offset = in.controls.rim_offset[side];
            hs.rim_depth = in.controls.rim_depth[side];
            hs.lever_offset = in.controls.lever_swing;
            hs.lever_twist = in.controls.lever_twists[0];
            single_hand(hs, in.controls.rim_angle_a[side], in.controls.rim_angle_b[side], in.places,
                        in.controls.rim_blend[side], phase);
        }
        HandSolve easy;
        easy.side = side;
        easy_hand(easy, in.places);
        check(easy.crossed == 1);
    }
    return 0;
}
