// Cost of the posture arithmetic: first one console add and one console mul on this machine
// (independent operands, the loop's own cost included) and a quotient, then a quaternion
// product (target 200 ns), rotating a vector (150 ns), the arc sine on its 0.5 to 0.975 branch
// (300 ns), a slerp (1 us), reading a cockpit from a car file (2 us), a driver state's frame
// step with both hands moving (3 us), the gear shift's step through the gate (1 us), a whole
// frame step with the car moving, a road point and a shift running (6 us), the gaze's step
// (1.5 us), a road target (400 ns), a driving posture (8 us) and the shifting hand's solve on
// its way from the rim with both rim points and the lift clear of the rim (3 us); the skeleton
// solve with every stage on and a look point (60 us), the two-bone reach (3 us) and the frame's
// targets with a shift running (10 us); a driver figure's pose with a skinned body of 2,048
// vertices (1 ms), the same pose without the body (the solve and the palette: 80 us), and the
// items of a 20-part figure (2 us). Before timing, the posture digest, the scripted drive's
// digest, its posture table's digest and its solved skeletons' digest of the tests are checked
// in this build and each operation's result is checked.

#include "engine/base/ee_float.h"
#include "game/driver/cockpit.h"
#include "game/driver/driver_state.h"
#include "game/driver/driver_figure.h"
#include "game/driver/driving_posture.h"
#include "game/driver/hand_solve.h"
#include "game/driver/posture_rotations.h"
#include "game/driver/skeleton_solve.h"
#include "tests/game/driver/driver_drive.h"
#include "tests/game/driver/posture_table.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/posture_digest.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kelv::race::posture;
namespace ee = torv::ee;

// Times the driver posture code from single console float operations up to whole figure poses. A
// benchmark builds fixed inputs, runs its operation outside the timing and gives up through
// SkipWithError if the result shows that the intended work did not happen; only then does it enter
// the timed loop. Cheap operations cycle through pools of seeded random operands, so that caches
// and branch prediction do not see one value over and over. Operations that change their state
// start from a saved base copy where progress would alter the work, and that copy is part of the
// measured time. The larger benchmarks share one cockpit, one driver record and the posture input
// derived from them.
constexpr std::size_t kPool = 1024;

// The same seed gives the same pool on each call, so runs are comparable. Callers pass different
// seeds for operands that must not be equal to each other. Values are drawn as host floats and
// then converted to the console format.
std::vector<F> uniform(std::size_t n, float lo, float hi, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<F> out(n);
    for (F& f : out) f = ee::from_host(d(rng));
    return out;
}

// Four normal draws divided by their length give directions spread evenly over the unit sphere,
// without the crowding that normalised uniform draws would show.
std::vector<Quat> unit_quats(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d;
    std::vector<Quat> out(n);
    for (Quat& q : out) {
        float c[4], s = 0;
        for (float& x : c) s += (x = d(rng)) * x;
        s = std::sqrt(s);
        q = {ee::from_host(c[0] / s), ee::from_host(c[1] / s), ee::from_host(c[2] / s), ee::from_host(c[3] / s)};
    }
    return out;
}

// Tests the squared length in double, so the bound of 1e-4 allows an error of about 5e-5 in the
// length itself.
bool near_unit(Quat q) {
    const double n = ee::to_double(q.x) * ee::to_double(q.x) + ee::to_double(q.y) * ee::to_double(q.y) +
                     ee::to_double(q.z) * ee::to_double(q.z) + ee::to_double(q.w) * ee::to_double(q.w);
    return std::fabs(n - 1) < 1e-4;
}

// Times op(i) over the pool's indices in turn, one item a call.
template <class Op>
void over_pool(benchmark::State& state, Op op) {
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(op(i));
        // The mask replaces a division in the timed loop and works only while kPool is a power of
        // two: after 1023 comes 1024 & 1023 = 0.
        i = (i + 1) & (kPool - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ConsoleAdd(benchmark::State& state) {
    const auto a = uniform(kPool, -100, 100, 1), b = uniform(kPool, -100, 100, 2);
    // 1.5, 2.25 and 3.75 are exact in binary, so the sum needs no rounding and the bits can be
    // compared without a tolerance.
    if (ee::add(ee::from_host(1.5f), ee::from_host(2.25f)).bits != ee::from_host(3.75f).bits)
        return state.SkipWithError("add is wrong");
    over_pool(state, [&](std::size_t i) { return ee::add(a[i], b[i]); });
}

void BM_ConsoleMul(benchmark::State& state) {
    const auto a = uniform(kPool, -100, 100, 3), b = uniform(kPool, -100, 100, 4);
    if (ee::mul(ee::from_host(1.5f), ee::from_host(2.5f)).bits != ee::from_host(3.75f).bits)
        return state.SkipWithError("mul is wrong");
    over_pool(state, [&](std::size_t i) { return ee::mul(a[i], b[i]); });
}

// The console quotient on operands that mostly miss its result cache, as asin's two do.
void BM_ConsoleDiv(benchmark::State& state) {
    // Divisors start at 1, which keeps zero and tiny values out of the quotient.
    const auto a = uniform(kPool, -100, 100, 13), b = uniform(kPool, 1, 100, 14);
    if (ee::div(ee::from_host(3.75f), ee::from_host(2.5f)).bits != ee::from_host(1.5f).bits)
        return state.SkipWithError("div is wrong");
    over_pool(state, [&](std::size_t i) { return ee::div(a[i], b[i]); });
}

void BM_PostureDigestInThisBuild(benchmark::State& state) {
    const kelv::test::PostureDigest d = kelv::test::posture_digest(2000, 197);
    // The full digest of 2,000 is compared once before the loop, and the loop then repeats a short
    // one of 10. A mismatch marks only this benchmark as failed; the others still run and report
    // times.
    if (d.digest != kelv::test::kPostureDigest2000Seed197) return state.SkipWithError("the posture digest differs");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::test::posture_digest(10, 197).digest);
}

void BM_QuatMul(benchmark::State& state) {
    const auto p = unit_quats(kPool, 5), q = unit_quats(kPool, 6);
    // All 1,024 products are checked, not a sample, so each pair that the loop will use has given
    // a sound result.
    for (std::size_t k = 0; k < kPool; ++k)
        if (!near_unit(mul(p[k], q[k]))) return state.SkipWithError("a product of unit quaternions is not unit");
    over_pool(state, [&](std::size_t i) { return mul(p[i], q[i]); });
}

void BM_Rotate(benchmark::State& state) {
    const auto q = unit_quats(kPool, 7);
    // Three numbers for each vector: vector k takes c[3k] to c[3k + 2], and the last one ends at
    // index 3071.
    const auto c = uniform(3 * kPool, -2, 2, 8);
    std::vector<V3> v(kPool);
    for (std::size_t k = 0; k < kPool; ++k) {
        v[k] = {c[3 * k], c[3 * k + 1], c[3 * k + 2]};
        const V3 r = rotate(q[k], v[k]);
        const double before = ee::to_double(dot(v[k], v[k])), after = ee::to_double(dot(r, r));
        // A rotation keeps lengths, so the squared lengths before and after must agree. The bound
        // grows with the vector: at a squared length of 12 it is 1e-4 * 13 = 0.0013.
        if (std::fabs(before - after) > 1e-4 * (1 + before)) return state.SkipWithError("rotate changed a length");
    }
    over_pool(state, [&](std::size_t i) { return rotate(q[i], v[i]); });
}

void BM_AsinMiddleBranch(benchmark::State& state) {
    auto x = uniform(kPool, 0.5f, 0.975f, 9);
    for (F& v : x) {
        // Rounding can make the float distribution return its upper end, 0.975, whose bits are
        // 0x3F79999A. Such a value moves to the next float below, so the pool stays inside the
        // branch being timed. Comparing bits as integers works because positive floats sort in the
        // same order.
        if (v.bits >= 0x3F79999Au) v = 0x3F799999u;
        if (std::fabs(ee::to_double(asin(v)) - std::asin(ee::to_double(v))) > 2e-6)
            return state.SkipWithError("asin is off");
    }
    over_pool(state, [&](std::size_t i) { return asin(x[i]); });
}

void BM_Slerp(benchmark::State& state) {
    const auto p = unit_quats(kPool, 10), q = unit_quats(kPool, 11);
    // The blend stays clear of 0 and 1, so no call is asked for an exact end point.
    const auto t = uniform(kPool, 0.01f, 0.99f, 12);
    for (std::size_t k = 0; k < kPool; ++k)
        if (!near_unit(slerp(p[k], q[k], t[k]))) return state.SkipWithError("slerp left the unit sphere");
    over_pool(state, [&](std::size_t i) { return slerp(p[i], q[i], t[i]); });
}

void BM_ReadPostureCockpit(benchmark::State& state) {
    kelv::test::CarParts parts;
    parts.info = kelv::test::cockpit_info_block(7, true, kelv::test::sample_cockpit());
    const std::string set = kelv::test::model_set(128);
    parts.body.assign(set.begin(), set.end());
    const std::vector<std::uint8_t> file = kelv::test::car_of(parts);
    // The position is checked once, so the loop cannot end up timing a file that was rejected
    // early.
    if (read_posture_cockpit(file, true).position != 1) return state.SkipWithError("the cockpit did not read");
    for (auto _ : state) benchmark::DoNotOptimize(read_posture_cockpit(file, true));
    state.SetItemsProcessed(state.iterations());
}

// The hands' speed profile of the game program.
constexpr std::array<F, 11> kSpeeds = {F{0x3E85DE9Cu}, F{0x3EFA7631u}, F{0x3F527E95u}, F{0x3F9A2584u},
                                       F{0x3FC260D4u}, F{0x3FD21522u}, F{0x3FC260D4u}, F{0x3F9A2584u},
                                       F{0x3F527E95u}, F{0x3EFA7631u}, F{0x3E85DE9Cu}};
// Bits of the float 1/60, one frame at 60 a second. The benchmark with the moving car passes the
// same length as 1.0f / 60.
constexpr F kFrame = 0x3C888889u;

// Seat and wheel share x = -0.35 and the lever lies at x = 0, so the driver sits to one side of
// it. Fields left alone keep their defaults; posture_cockpit adds the ones a full posture needs.
Cockpit bench_cockpit() {
    Cockpit c;
    c.kind = 7;
    c.seat = {ee::from_host(-0.35f), ee::from_host(0.3f), ee::from_host(0.5f)};
    c.wheel_centre = {ee::from_host(-0.35f), ee::from_host(0.6f), ee::from_host(-0.1f)};
    c.lever = {0u, ee::from_host(0.35f), ee::from_host(-0.05f)};
    return c;
}

// Each iteration steps a fresh copy of the same state, so every step does the same work.
void BM_DriverStepBothHandsMoving(benchmark::State& state) {
    const Cockpit cockpit = bench_cockpit();
    DriverState base;
    // The gear given to reset is also the one in the gear input below, so the input asks for no
    // change of gear and the step is spent on the hands. The benchmarks that shift give reset a
    // different gear.
    base.reset(cockpit, {1, 1, 0, 6}, 3);
    base.hand_state = {3, 6};
    base.record.rim_angle_b = {ee::from_host(1.2f), ee::from_host(-1.5f)};
    base.hand_travel = {ee::from_host(2.3f), ee::from_host(2.6f)};
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    gears.gear = 3;
    DriverMotion motion;
    // The motion holds a pointer, so `gears` must live as long as the steps that use it.
    motion.gear_input = &gears;
    const F steer = ee::from_host(0.2f);
    DriverState s = base;
    s.step(cockpit, steer, kFrame, kSpeeds, &motion);
    // If the travel set above were too short, a hand would arrive and leave its state within this
    // step, and the loop would time a hand at rest.
    if (s.hand_state[0] != 3 || s.hand_state[1] != 6) return state.SkipWithError("the hands stopped");
    for (auto _ : state) {
        s = base;
        s.step(cockpit, steer, kFrame, kSpeeds, &motion);
        benchmark::DoNotOptimize(s.record);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GearStepPhase6(benchmark::State& state) {
    const Cockpit cockpit = bench_cockpit();
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    gears.gear = 3;
    DriverState base;
    // Reset with gear 2 while the input says 3, so a shift is wanted. The phase and weight are
    // then set by hand to land in the middle of it without stepping through the earlier phases.
    base.reset(cockpit, gears.layout, 2);
    base.shift_phase = 6;
    base.record.lever_weight_0 = kHalf;
    base.gate_wait = kOne; // past the wait: the hand walks the gate
    DriverState s = base;
    s.gear_step(cockpit, gears, kFrame, kSpeeds);
    // Both conditions are needed: the phase must not have ended, and the swing must have changed,
    // which shows that the step did more than wait.
    if (s.shift_phase != 6 || s.record.swing_b.bits == base.record.swing_b.bits)
        return state.SkipWithError("the hand did not walk the gate");
    for (auto _ : state) {
        s = base;
        s.gear_step(cockpit, gears, kFrame, kSpeeds);
        benchmark::DoNotOptimize(s.record);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DriverDriveDigestInThisBuild(benchmark::State& state) {
    if (kelv::test::driver_drive(kSpeeds).digest != kelv::test::kDriverDriveDigest)
        return state.SkipWithError("the scripted drive's digest differs");
    // Repeats the whole scripted drive, the same work as the check above; the count it returns
    // only keeps the result in use.
    for (auto _ : state) benchmark::DoNotOptimize(kelv::test::driver_drive(kSpeeds).look_moves);
}

// The car turning at speed with a road point ahead while the arm reaches for the lever.
void BM_DriverStepMovingWithRoadAndShift(benchmark::State& state) {
    const Cockpit cockpit = bench_cockpit();
    GearInput gears;
    gears.layout = {1, 1, 0, 6};
    gears.gear = 2;
    DriverState base;
    base.reset(cockpit, gears.layout, 2);
    MotionInput motion;
    motion.velocity = {1.5f, 0.1f, -30.0f};
    // A turn of 0.1 radians about y: the quaternion holds the sine and cosine of half the angle,
    // 0.0499792 and 0.9987503.
    motion.rotation = {0.0f, 0.0499792f, 0.0f, 0.9987503f};
    motion.roll = 0.03f;
    motion.steer = -0.05f;
    motion.gaze_on = true;
    motion.gaze = {4.0f, 0.0f, -20.0f};
    motion.gear_input = &gears;
    const F steer = ee::from_host(0.1f);
    // Twenty frames in the gear of the reset build up a motion history before the shift. The
    // position follows the velocity in x and z: at i = 19 it is x = 0.475, z = -9.5.
    for (int i = 0; i < 20; ++i) {
        motion.position = {1.5f * i / 60.0f, 0.0f, -30.0f * i / 60.0f};
        base.step(cockpit, steer, 1.0f / 60, kSpeeds, motion);
    }
    // The input is read through the pointer in `motion`, so this alone asks for the shift. The
    // position is the next one in the series, i = 20, so the car does not jump between the last
    // warm-up frame and the timed one.
    gears.gear = 3;
    motion.position = {0.5f, 0.0f, -10.0f};
    DriverState s = base;
    s.step(cockpit, steer, 1.0f / 60, kSpeeds, motion);
    if (s.shift_phase == 0) return state.SkipWithError("no shift is running");
    // This gives up only when the gaze target yields no road target and the look point has also
    // stayed where it was; one of the two is enough to go on.
    if (!road_target(cockpit, s.gaze.target) && s.record.look_point.x.bits == base.record.look_point.x.bits)
        return state.SkipWithError("the look point did not move");
    // Lean or pitch may stay the same on its own; the step is refused only if neither changed.
    if (s.record.body_lean.bits == base.record.body_lean.bits && s.record.body_pitch.bits == base.record.body_pitch.bits)
        return state.SkipWithError("the body did not sway");
    for (auto _ : state) {
        s = base;
        s.step(cockpit, steer, 1.0f / 60, kSpeeds, motion);
        benchmark::DoNotOptimize(s.record);
    }
    state.SetItemsProcessed(state.iterations());
}

// Road points from a pool, so the console division's and square root's caches see new
// operands as in a race.
std::vector<V3> road_points(std::uint32_t seed) {
    // The three axes use seed, seed + 1 and seed + 2, so callers should leave gaps between their
    // seeds. Every z is negative, the direction in which the car of the moving benchmark drives.
    const std::vector<F> xs = uniform(kPool, -30, 30, seed), ys = uniform(kPool, -3, 3, seed + 1),
                         zs = uniform(kPool, -60, -5, seed + 2);
    std::vector<V3> points(kPool);
    for (std::size_t k = 0; k < kPool; ++k) points[k] = {xs[k], ys[k], zs[k]};
    return points;
}

void BM_GazeStep(benchmark::State& state) {
    const Cockpit cockpit = bench_cockpit();
    DriverGaze base;
    base.mode = 1;
    DriverRecord record;
    // The added bits are the float -6.25, so the look point starts straight ahead of the seat at z
    // = 0.5 - 6.25 = -5.75. Since it starts at the seat's x, a change in x shows a pull towards
    // the road point.
    record.look_point = {cockpit.seat.x, cockpit.seat.y, cockpit.seat.z + F{0xC0C80000u}};
    DriverGaze::Inputs in;
    in.dt = kFrame;
    in.steer = ee::from_host(0.1f);
    in.road_valid = true;
    const std::vector<V3> points = road_points(21);
    for (const V3& p : points) {
        DriverGaze g = base;
        DriverRecord r = record;
        in.road_point = p;
        g.step(cockpit, in, r);
        if (r.look_point.x.bits == record.look_point.x.bits || !road_target(cockpit, p))
            return state.SkipWithError("the look point did not move towards the road");
    }
    DriverGaze g = base;
    DriverRecord r = record;
    std::size_t k = 0;
    for (auto _ : state) {
        // Gaze and record are both restored, since the step writes to both and would otherwise
        // start nearer to its goal each time.
        g = base;
        r = record;
        in.road_point = points[k];
        g.step(cockpit, in, r);
        benchmark::DoNotOptimize(r.look_point);
        k = (k + 1) % kPool;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RoadTarget(benchmark::State& state) {
    const Cockpit cockpit = bench_cockpit();
    const std::vector<V3> points = road_points(11);
    // Points that give no target could return early and make the average look better, so the whole
    // pool must give one.
    for (const V3& p : points)
        if (!road_target(cockpit, p)) return state.SkipWithError("a point ahead gave no target");
    std::size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(road_target(cockpit, points[k]));
        k = (k + 1) % kPool;
    }
    state.SetItemsProcessed(state.iterations());
}

// A figure mid-shift with the lever swinging, a bounce above the chest's share and every
// stage on.
Cockpit posture_cockpit() {
    Cockpit c = bench_cockpit();
    // The column and the lever axis are unit vectors: 0.6 and 0.8 square to 0.36 + 0.64 = 1. Keep
    // that when changing them.
    c.column = {0u, ee::from_host(0.6f), ee::from_host(0.8f)};
    c.wheel_radius = ee::from_host(0.18f);
    c.lever_grip = {ee::from_host(0.02f), ee::from_host(0.45f), ee::from_host(-0.1f)};
    c.lever_axis = {0u, ee::from_host(0.8f), ee::from_host(-0.6f)};
    c.lever_grip_radius = ee::from_host(0.05f);
    return c;
}

// The values are non-zero on purpose: the benchmarks that use this record refuse to run if the
// lever swing, the foot offset or the lever weight comes out as zero. The two-element fields hold
// one value for each side.
DriverRecord posture_record() {
    DriverRecord r;
    r.bounce = ee::from_host(0.02f);
    r.throttle = ee::from_host(0.6f);
    r.lever_travel = ee::from_host(0.4f);
    r.lever_weight_0 = ee::from_host(0.6f);
    r.swing_a = ee::from_host(0.3f);
    r.swing_b = ee::from_host(-0.2f);
    r.elbow = {ee::from_host(0.4f), ee::from_host(0.6f)};
    r.rim_angle_a = {ee::from_host(-0.8f), ee::from_host(0.8f)};
    r.rim_angle_b = {ee::from_host(-0.6f), ee::from_host(0.9f)};
    r.rim_blend = {ee::from_host(0.25f), ee::from_host(0.5f)};
    r.body_roll = ee::from_host(0.05f);
    r.roll_gain = ee::from_host(0.8f);
    return r;
}

void BM_PostureTableDigestInThisBuild(benchmark::State& state) {
    if (kelv::test::posture_table(kSpeeds).digest != kelv::test::kPostureTableDigest)
        return state.SkipWithError("the posture table's digest differs");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::test::posture_table(kSpeeds).postures);
}

void BM_DrivingPosture(benchmark::State& state) {
    const Cockpit cockpit = posture_cockpit();
    const DriverRecord record = posture_record();
    const PostureInput first = driving_posture(cockpit, record, V3{}, V3{}, false, true);
    // Each condition stands for one part of the posture: a hand on the lever, the lever's swing,
    // the gaze and a moved foot. If one is missing, the time would be too low for the full work.
    if (first.places.lever_hand != 2 || ee::is_zero(first.controls.lever_swing.y) || !first.has_gaze ||
        ee::is_zero(first.controls.foot_offsets[1].y))
        return state.SkipWithError("the posture lost a stage");
    for (auto _ : state) {
        PostureInput in = driving_posture(cockpit, record, V3{}, V3{}, false, true);
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations());
}

// Phase 0.1: the hand between the rim and the lever, both rim points and the lift computed.
void BM_SingleHandShifting(benchmark::State& state) {
    const Places places = driving_posture(posture_cockpit(), posture_record(), V3{}, V3{}, false, true).places;
    HandSolve base;
    base.side = 1;
    base.lever_hold = ee::from_host(0.7f);
    base.lever_twist = ee::from_host(0.5f);
    const F from = ee::from_host(0.8f), to = ee::from_host(0.9f), blend = ee::from_host(0.5f);
    const F phase = ee::from_host(0.1f);
    // `rest` is solved at phase zero and `hs` at 0.1 from the same start, so a difference in x can
    // come only from the shift. The lift is checked separately through clear_rim.
    HandSolve rest = base, hs = base;
    single_hand(rest, from, to, places, blend, F{});
    single_hand(hs, from, to, places, blend, phase);
    V3 lift;
    if (!rim::clear_rim(lift, places, to, ee::from_host(0.6f)) || ee::is_zero(lift.y) ||
        hs.place.x.bits == rest.place.x.bits)
        return state.SkipWithError("the hand did not leave the rim");
    for (auto _ : state) {
        // The solve writes into the hand, so each iteration begins from the prepared one again.
        hs = base;
        benchmark::DoNotOptimize(single_hand(hs, from, to, places, blend, phase));
        benchmark::DoNotOptimize(hs);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SkeletonTableDigestInThisBuild(benchmark::State& state) {
    if (kelv::test::skeleton_table(kSpeeds).digest != kelv::test::kSkeletonTableDigest)
        return state.SkipWithError("the solved skeletons' digest differs");
    for (auto _ : state) benchmark::DoNotOptimize(kelv::test::skeleton_table(kSpeeds).poses);
}

PostureInput solve_input() {
    PostureInput in = driving_posture(posture_cockpit(), posture_record(), V3{}, V3{}, false, true);
    // Switches on the four solver stages, and the lines below clear the flags that would simplify
    // the wrists or leave out spine twist and neck yaw. The result is the most expensive input,
    // shared by the solve, target and figure benchmarks.
    in.controls.do_spine = in.controls.do_arms = in.controls.do_legs = in.controls.do_head = 1;
    in.controls.simple_wrists = 0;
    in.controls.no_spine_twist = 0;
    in.controls.no_neck_yaw = 0;
    return in;
}

void BM_Solve(benchmark::State& state) {
    const PostureInput in = solve_input();
    const Skeleton rest = build_skeleton(kelv::test::standard_skeleton_sizes());
    Skeleton sk = rest;
    Controls c = in.controls;
    solve(c, sk, in.places, &in.gaze);
    // The cranium is compared with the rest skeleton to show that the head turned, while a hand
    // and a foot must have left the zero coordinate. Together they cover head, arms and legs.
    if (!in.has_gaze || sk.values[bone::cranium].rot.w.bits == rest.values[bone::cranium].rot.w.bits ||
        sk.values[bone::left_hand].pos.x.bits == 0 || sk.values[bone::right_foot].pos.y.bits == 0)
        return state.SkipWithError("a stage did not run");
    for (auto _ : state) {
        // Skeleton and controls are both restored, so no solve starts from the result of the one
        // before.
        sk = rest;
        c = in.controls;
        solve(c, sk, in.places, &in.gaze);
        benchmark::DoNotOptimize(sk.values);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TwoBones(benchmark::State& state) {
    Bone upper, lower;
    // Two bones of 0.3 reach 0.6 in all. The target is sqrt(0.04 + 0.01 + 0.16), about 0.46, away
    // from the root, so the limb must bend; a target beyond 0.6 would time a stretched one
    // instead.
    solver::set_vec(upper, V3{}, {ee::from_host(0.3f), 0u, 0u});
    solver::set_vec(lower, V3{}, {ee::from_host(0.3f), 0u, 0u});
    const V3 pole{0u, ee::from_host(-1.0f), 0u}, target{ee::from_host(0.2f), ee::from_host(0.1f), ee::from_host(0.4f)};
    const V3 rest_dir{kOne, 0u, 0u}, side{0x80000000u, kMinusOne, 0x80000000u};
    // The factor is pi / 180 as a float, so `mb` is 5 degrees, about 0.087 radians; `soft` is
    // 0.02.
    const F mb = ee::from_host(5.0f) * F{0x3C8EFA35u}, soft = F{0x3CA3D70Au};
    solver::two_bones(upper, lower, pole, V3{}, target, rest_dir, side, upper.length, lower.length, soft, mb);
    if (ee::is_zero(lower.pos.z) || ee::is_zero(lower.rot.w)) return state.SkipWithError("the limb did not bend");
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            solver::two_bones(upper, lower, pole, V3{}, target, rest_dir, side, upper.length, lower.length, soft, mb));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MakeTargetShifting(benchmark::State& state) {
    const PostureInput in = solve_input();
    const Skeleton rest = build_skeleton(kelv::test::standard_skeleton_sizes());
    Controls c = in.controls;
    Target t;
    solver::make_target(c, rest, in.places, t);
    Controls still = in.controls;
    // The same input without lever weights serves as the comparison: if the right hand's target is
    // equal in both, the shift had no effect on the frame being timed.
    still.lever_weights = {};
    Target r;
    solver::make_target(still, rest, in.places, r);
    if (in.places.lever_hand == 0 || ee::is_zero(in.controls.lever_weights[0]) ||
        t.right_hand.x.bits == r.right_hand.x.bits)
        return state.SkipWithError("no shift ran");
    for (auto _ : state) {
        c = in.controls;
        Target target;
        solver::make_target(c, rest, in.places, target);
        benchmark::DoNotOptimize(target);
    }
    state.SetItemsProcessed(state.iterations());
}

// A driver set over `models`: the symbols given, bones for every skeleton bone, the sizes.
std::vector<std::uint8_t> figure_set(std::vector<std::uint8_t> set,
                                     const std::vector<std::pair<std::string, std::uint32_t>>& symbols) {
    std::vector<kelv::test::BoneEntry> bones;
    // An identity matrix with a small offset in its last row, the same for each bone.
    constexpr std::array<float, 16> shift{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.01f, 0.02f, 0.03f, 1};
    for (std::size_t j = 0; j < kSkeletonBones; ++j)
        bones.push_back({shift, static_cast<std::uint32_t>(j), kelv::race::posture::kNodeNames[j]});
    set = kelv::test::with_symbols(std::move(set), symbols);
    set = kelv::test::with_bones(std::move(set), bones);
    return kelv::test::with_driver_sizes(std::move(set));
}

// Holds everything a posed figure needs, without a graphics device. The models are built from the
// member `set`, not from the argument, which has been moved from by then, and they report their
// waiting GPU models through `pending`.
struct Figure {
    explicit Figure(std::vector<std::uint8_t> bytes)
        : set(std::move(bytes)), models(nullptr, set, "bench", &pending) {
        // Fills each waiting slot with a GPU model without meshes, in place of an upload.
        for (auto& [slot, model] : pending)
            *slot = std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
    }
    // Members are initialised in the order of declaration, and `models` is given both `set` and
    // `pending`, so it has to stay last.
    std::vector<std::uint8_t> set;
    kelv::race::DriverModels::Pending pending;
    kelv::race::DriverModels models;
};

std::size_t body_vertices(const kelv::race::DriverModels& models) {
    std::size_t n = 0;
    for (const auto& model : models.models())
        for (const auto& mesh : model.meshes) n += mesh.vertices.size();
    return n;
}

// Both variants use the same model set and differ only in the SKINNING symbol, which names model 0
// as the body. The difference between their times is therefore the cost of skinning.
void pose_figure(benchmark::State& state, bool with_body) {
    const std::vector<std::uint8_t> program{4, 0, 0};
    Figure f(figure_set(kelv::test::sheet_model_set(32, program),
                        with_body ? std::vector<std::pair<std::string, std::uint32_t>>{{"SKINNING", 0}}
                                  : std::vector<std::pair<std::string, std::uint32_t>>{}));
    if (with_body && body_vertices(f.models) < 2000) return state.SkipWithError("the body has fewer vertices");
    const PostureInput in = solve_input();
    kelv::race::DriverFigure figure(f.models);
    figure.pose(in);
    if (figure.palette().size() != kSkeletonBones) return state.SkipWithError("the palette is not the bones'");
    // Compared with the skeleton stored in the models, which posing the figure leaves at rest;
    // equal values would mean that the pose was not applied.
    if (figure.skeleton().values[bone::right_hand].pos.x.bits == f.models.skeleton().values[bone::right_hand].pos.x.bits)
        return state.SkipWithError("the hand did not move");
    for (auto _ : state) {
        figure.pose(in);
        benchmark::DoNotOptimize(figure.palette().data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FigurePoseSkinned2048(benchmark::State& state) { pose_figure(state, true); }
void BM_FigurePoseWithoutBody(benchmark::State& state) { pose_figure(state, false); }

void BM_FigureAddItems20(benchmark::State& state) {
    std::vector<std::pair<std::string, std::uint32_t>> symbols;
    // Each bone name points to the model of the same index, which attaches the boxes to the
    // skeleton as separate parts.
    for (std::size_t j = 0; j < kSkeletonBones; ++j)
        symbols.emplace_back(kelv::race::posture::kNodeNames[j], static_cast<std::uint32_t>(j));
    Figure f(figure_set(kelv::test::box_model_set({-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}, {200, 100, 50, 128}, 20),
                        symbols));
    kelv::race::DriverFigure figure(f.models);
    figure.pose(solve_input());
    std::vector<torv::render::DrawItem> items;
    // Room for more than the 20 items, so the list never has to grow while it is timed.
    items.reserve(64);
    figure.add_items(items, torv::render::Mat4{});
    if (items.size() != 20) return state.SkipWithError("not 20 items");
    for (auto _ : state) {
        // add_items appends, so without this the list would grow by 20 in each iteration; clear
        // keeps the memory already reserved.
        items.clear();
        figure.add_items(items, torv::render::Mat4{});
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ConsoleAdd);
BENCHMARK(BM_ConsoleMul);
BENCHMARK(BM_ConsoleDiv);
BENCHMARK(BM_PostureDigestInThisBuild);
BENCHMARK(BM_QuatMul);
BENCHMARK(BM_Rotate);
BENCHMARK(BM_AsinMiddleBranch);
BENCHMARK(BM_Slerp);
BENCHMARK(BM_ReadPostureCockpit);
BENCHMARK(BM_DriverStepBothHandsMoving);
BENCHMARK(BM_GearStepPhase6);
BENCHMARK(BM_DriverDriveDigestInThisBuild);
BENCHMARK(BM_DriverStepMovingWithRoadAndShift);
BENCHMARK(BM_GazeStep);
BENCHMARK(BM_RoadTarget);
BENCHMARK(BM_PostureTableDigestInThisBuild);
BENCHMARK(BM_DrivingPosture);
BENCHMARK(BM_SingleHandShifting);
BENCHMARK(BM_SkeletonTableDigestInThisBuild);
BENCHMARK(BM_Solve);
BENCHMARK(BM_TwoBones);
BENCHMARK(BM_MakeTargetShifting);
// The two figure poses report in microseconds, the scale of their targets, where the others keep
// the library's default of nanoseconds.
BENCHMARK(BM_FigurePoseSkinned2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FigurePoseWithoutBody)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FigureAddItems20);
