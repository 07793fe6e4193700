// Both collision forms against plain forms of the outline, the heading wrap, the feel values,
// the end pose and the start positions: one console operation a line, operands in the order
// the algorithms give them, checked bit for bit on random and degenerate inputs. Then python3
// builds the outline and the corners' world positions in double precision.

#include "game/sim/collide/body.h"

#include "engine/base/ee_math.h"
#include "engine/sim/collide/body.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using torv::ee::F;
using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;
namespace core = torv::sim::collide::exact;
namespace full = kelv::sim::collide;

// The constants each form takes: the full form's fixed ones, the core form's by its rules.
struct Consts {
    // cut times the width gives the corner chamfer, pi and two_pi serve wrap_heading, and decay
    // scales a peak that is not renewed. They are raw patterns because the checks compare bits, so
    // a constant one unit away in the last place can fail.
    F cut, pi, two_pi, decay;
    // Loaded into rumble_timer whenever a rumble starts or is raised.
    std::int32_t reload;
};

// These are the values core_consts reaches when both rules answer above 5 and the rate is not 50:
// the lower pattern of each pair, and 24 - 1 = 23.
Consts full_consts() { return {0x3E4CCCCCu, 0x40490FDAu, 0x40C90FDAu, 0x3F7AE147u, 23}; }

// The rule answers are compared as numbers, so the split depends on the order of Program's values:
// 0 to 5 on one side, above 5 on the other. The outline rule picks the cut alone; the soft doubles
// rule picks the other three patterns and takes one off the reload.
Consts core_consts(const Behaviour& b) {
    const int outline = static_cast<int>(b.follows(Rule::collision_outline));
    const int soft = static_cast<int>(b.follows(Rule::soft_doubles));
    Consts c;
    // The two cuts differ by one in the last place, enough to change the low bits of k and of what
    // is derived from it.
    if (outline <= 5) c.cut = 0x3E4CCCCDu;
    else c.cut = 0x3E4CCCCCu;
    if (soft <= 5) {
        c.pi = 0x40490FDBu;
        c.two_pi = 0x40C90FDBu;
        c.decay = 0x3F7AE148u;
    } else {
        c.pi = 0x40490FDAu;
        c.two_pi = 0x40C90FDAu;
        c.decay = 0x3F7AE147u;
    }
    // The step rate sets the base and the soft doubles rule then lowers it: 50 steps a second
    // gives 20 or 19, any other rate 24 or 23.
    if (b.steps_per_second == 50) c.reload = 20;
    else c.reload = 24;
    if (soft > 5) c.reload = c.reload - 1;
    return c;
}

namespace plain {

using namespace torv::ee;

// Flips the sign bit alone, so neg of 0 is the pattern 0x80000000, which differs from 0 in a bit
// comparison.
F neg(F a) { return a.bits ^ kSignBit; }
F abs(F a) { return a.bits & kMaxMagnitude; }
F minus(F a, F b) { return add(a, neg(b)); }
// The is_zero test keeps a zero that carries a sign bit from counting as below zero.
bool negative(F a) { return (a.bits & kSignBit) && !is_zero(a); }

// Corners run counter-clockwise from the front right, and edge i goes from corner i to corner (i +
// 1) % 8. For a point X, Y the value nx X + ny Y + d is its signed distance from that edge,
// negative on the inner side.
struct Outline {
    F x[8], y[8], dir_x[8], dir_y[8];
    F nx[8], ny[8], d[8];
    F radius, inv_mass, inv_inertia, inertia, hw, k;
};

// Width 2, front and rear 2 and a cut of 0.2 give hw 1 and k 0.4. Corner 0 is then (1, 1.6),
// corner 1 (0.6, 2) and corner 2 (-0.6, 2); edge 1 between the last two gets the normal (0, 1) and
// d = -2.
Outline outline(F front, F rear, F width, F mass, F yaw_inertia, F c) {
    Outline o;
    o.hw = mul(width, F(0x3F000000u));
    o.k = mul(width, c);
    // The yaw inertia is scaled before its reciprocal is taken, so inv_inertia belongs to the
    // scaled value.
    o.inertia = mul(yaw_inertia, F(0x41200000u));
    o.inv_mass = div(F(0x3F800000u), mass);
    o.inv_inertia = div(F(0x3F800000u), o.inertia);
    const F hw = o.hw, k = o.k;
    o.x[0] = hw;
    o.y[0] = minus(front, k);
    o.x[1] = minus(hw, k);
    o.y[1] = front;
    // Subtracted afresh, not taken as neg of x[1]: when k equals hw the two ways could differ in
    // the sign of the zero.
    o.x[2] = minus(k, hw);
    o.y[2] = front;
    o.x[3] = neg(hw);
    o.y[3] = minus(front, k);
    o.x[4] = neg(hw);
    o.y[4] = minus(k, rear);
    o.x[5] = minus(k, hw);
    o.y[5] = neg(rear);
    o.x[6] = minus(hw, k);
    o.y[6] = neg(rear);
    o.x[7] = hw;
    o.y[7] = minus(k, rear);
    // The squares are kept for the radius below, which is the root of the largest square and not
    // the largest of the roots.
    F sq[8];
    for (int i = 0; i < 8; ++i) {
        const F xx = mul(o.x[i], o.x[i]);
        const F yy = mul(o.y[i], o.y[i]);
        sq[i] = add(xx, yy);
        const F len = sqrt(sq[i]);
        o.dir_x[i] = div(o.x[i], len);
        o.dir_y[i] = div(o.y[i], len);
    }
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) % 8;
        const F dx = minus(o.x[j], o.x[i]);
        const F dy = minus(o.y[j], o.y[i]);
        const F dydy = mul(dy, dy);
        const F dxdx = mul(dx, dx);
        const F s = add(dydy, dxdx);
        const F len = sqrt(s);
        // Turning the edge (dx, dy) clockwise into (dy, -dx) points it outwards, because the
        // corners run counter-clockwise.
        o.nx[i] = div(dy, len);
        o.ny[i] = div(neg(dx), len);
        // d is written (-nx x) - (ny y). The sign goes on nx before the product, and a regrouping
        // such as -(nx x + ny y) could round differently.
        const F a = mul(neg(o.nx[i]), o.x[i]);
        const F b = mul(o.ny[i], o.y[i]);
        o.d[i] = minus(a, b);
    }
    F kept = sq[0];
    for (int i = 1; i < 8; ++i)
        if (compare(sq[i], kept) > 0) kept = sq[i];
    o.radius = sqrt(kept);
    return o;
}

// Takes whole turns off a heading, but leaves it alone until the count reaches eight. Heading 50
// gives (50 + 3.14) / 6.28 = 8.46, so n is 8 and the result is 50 - 50.27 = -0.27; heading 40
// gives 6 and comes back unchanged.
F wrap_heading(F h, const Consts& c) {
    F a = abs(h);
    // Clears any bits left in a pattern that counts as zero, so the sum below starts from a plain
    // 0.
    if (is_zero(h)) a = 0u;
    const F s = add(a, c.pi);
    const F q = div(s, c.two_pi);
    if (compare(q, F(0x3F800000u)) < 0) return h;
    std::int32_t n;
    // A quotient this large does not fit a signed 32-bit integer, so the count is pinned to the
    // largest one instead of going through to_int.
    if (compare(q, F(0x4F000000u)) >= 0) n = 2147483647;
    else n = to_int(q);
    if (n < 8) return h;
    const F turns = from_int(n);
    if (negative(h)) {
        const F t = mul(turns, c.two_pi);
        return add(h, t);
    }
    // The sign is put on two_pi before the product, and the result is added; the branch for
    // negative headings uses the same add with a positive product.
    const F t = mul(turns, neg(c.two_pi));
    return add(h, t);
}

// held is the level the running rumble was last raised to, while out stands for the caller's
// output. has_out is false when the caller passed no output, and out must then stay as it was.
struct Feel {
    F impact, peak, held, out;
    std::int32_t peak_timer, rumble_timer;
    bool has_out;
};

// Runs one step of two timers fed by the same impact. The peak is handled before the clamp, so an
// impact of 1.4 is stored as a peak of 1.4 while the rumble sees 1.0. Swapping those parts would
// change the stored peak.
void effects(Feel& e, const Consts& c) {
    // A positive impact restarts the peak if the timer has run out or the impact beats the present
    // peak. An equal impact does not, and the peak decays instead.
    if (compare(e.impact, 0u) > 0 && (e.peak_timer == 0 || compare(e.peak, e.impact) < 0)) {
        e.peak_timer = 60;
        e.peak = e.impact;
    } else {
        // Anything below 2 goes to 0, negative timers included, so the countdown cannot run on
        // below zero.
        if (e.peak_timer < 2) e.peak_timer = 0;
        else e.peak_timer = e.peak_timer - 1;
        e.peak = mul(e.peak, c.decay);
    }
    if (compare(e.impact, F(0x3F800000u)) > 0) e.impact = 0x3F800000u;
    const F v = e.impact;
    if (e.rumble_timer > 0) {
        // While a rumble runs, a stronger impact raises held and reloads the timer. With held 0.3
        // and timer 10, an impact of 0.5 sets held to 0.5 and reloads; an impact of 0.2 leaves
        // held and moves the timer to 9.
        if (compare(e.held, v) < 0) {
            if (e.has_out && compare(e.out, v) < 0) e.out = v;
            e.held = v;
            e.rumble_timer = c.reload;
        } else {
            const std::int32_t was = e.rumble_timer;
            e.rumble_timer = e.rumble_timer - 1;
            // The output is silenced on the one step that takes the timer from 1 to 0. held keeps
            // its last level, which no longer matters because a start at timer 0 does not read it.
            if (was == 1 && e.has_out) e.out = 0u;
        }
    } else if (compare(v, 0u) > 0) {
        if (e.has_out) e.out = v;
        e.held = v;
        e.rumble_timer = c.reload;
    }
}

// t_done and t_end are fractions of the step, and dt is the length of the whole step.
struct Pose {
    F t_done, t_end, dt, radius;
    F from_x, from_y, from_z, from_heading;
    F vel_x, vel_y, vel_z, yaw_rate;
};

// The box covers the circle of the given radius at the start, at the end and along the straight
// path between.
struct EndPose {
    F move_x, move_y, move_z, move_heading;
    F to_x, to_y, to_z, to_heading;
    F box_min_x, box_min_y, box_max_x, box_max_y, box_w, box_h;
    F corner_x[8], corner_y[8];
};

// A corner's world position: ((c x) - (s y)) + px and ((s x) + (c y)) + py.
void place(F heading, F px, F py, const F* x, const F* y, F* out_x, F* out_y) {
    F s, c;
    // Positive headings turn counter-clockwise: a quarter turn takes the corner (1, 0) to (0, 1)
    // before the position is added.
    sincos(heading, s, c);
    for (int i = 0; i < 8; ++i) {
        const F cx = mul(c, x[i]);
        const F sy = mul(s, y[i]);
        const F ax = minus(cx, sy);
        out_x[i] = add(ax, px);
        const F sx = mul(s, x[i]);
        const F cy = mul(c, y[i]);
        const F ay = add(sx, cy);
        out_y[i] = add(ay, py);
    }
}

// The velocities are applied over the part of the step still to come. With t_done 0.25, t_end 1
// and dt 0.02, f is 0.015, so vel_x 40 moves the body 0.6.
EndPose end_pose(const Pose& p, const F* x, const F* y) {
    EndPose e;
    const F r = minus(p.t_end, p.t_done);
    F f = 0u;
    // With nothing left of the step f stays a plain 0, where a product with a negative dt could
    // bring in a sign bit.
    if (!is_zero(r)) f = mul(r, p.dt);
    e.move_x = mul(p.vel_x, f);
    e.move_y = mul(p.vel_y, f);
    e.move_z = mul(p.vel_z, f);
    e.move_heading = mul(p.yaw_rate, f);
    e.to_x = add(p.from_x, e.move_x);
    e.to_y = add(p.from_y, e.move_y);
    e.to_z = add(p.from_z, e.move_z);
    e.to_heading = add(p.from_heading, e.move_heading);
    F lo = p.from_x, hi = e.to_x;
    // The ends are ordered by the sign of the move, not by comparing from_x with to_x. A zero move
    // keeps the start as the low side.
    if (negative(e.move_x)) {
        lo = e.to_x;
        hi = p.from_x;
    }
    e.box_min_x = add(lo, neg(p.radius));
    e.box_max_x = add(hi, p.radius);
    lo = p.from_y;
    hi = e.to_y;
    if (negative(e.move_y)) {
        lo = e.to_y;
        hi = p.from_y;
    }
    e.box_min_y = add(lo, neg(p.radius));
    e.box_max_y = add(hi, p.radius);
    e.box_w = minus(e.box_max_x, e.box_min_x);
    e.box_h = minus(e.box_max_y, e.box_min_y);
    place(e.to_heading, e.to_x, e.to_y, x, y, e.corner_x, e.corner_y);
    return e;
}

} // namespace plain

// Mostly car-like values, now and then any pattern, zeros and the largest magnitudes.
struct Source {
    // The seed fixes the raw mt19937 sequence, so a failing case number can be met again with the
    // same build.
    std::mt19937 rng;
    explicit Source(std::uint32_t seed) : rng(seed) {}
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    // Five of the sixteen branches give special patterns: any bits, both zeros, the largest
    // magnitude of either sign, and values whose exponent bits are cleared while sign and mantissa
    // stay.
    F value(double lo, double hi) {
        switch (rng() % 16) {
        case 0: return static_cast<std::uint32_t>(rng());
        case 1: return 0u;
        case 2: return 0x80000000u;
        case 3: return (rng() & 1) ? 0x7FFFFFFFu : 0xFFFFFFFFu;
        case 4: return static_cast<std::uint32_t>(rng()) & 0x807FFFFFu;
        default: return torv::ee::from_host(static_cast<float>(uniform(lo, hi)));
        }
    }
    Behaviour behaviour() {
        Behaviour b = torv::sim::own_behaviour(static_cast<Program>(rng() % 8));
        if (rng() & 1) b.steps_per_second = 50;
        // core_consts does not read collision_commit, so varying it here also checks that the
        // results compared do not depend on it.
        for (Rule r : {Rule::collision_commit, Rule::collision_outline, Rule::soft_doubles})
            if (rng() & 1) b.overrides[static_cast<int>(r)] = static_cast<std::uint8_t>(rng() % 8);
        return b;
    }
};

// Reads the variable i from the place of use, and compares patterns, so 0 and 0x80000000 count as
// different.
#define EXPECT_BITS(a, b) EXPECT_EQ((a).bits, (b).bits) << #a << " at case " << i

// Serves both Body types through their shared field names. Checking y1 against corner (k + 1) % 8
// confirms that an edge ends where the next begins, with edge 7 closing on corner 0.
template <class Body>
void expect_outline(const Body& b, const plain::Outline& o, int i) {
    for (int k = 0; k < 8; ++k) {
        EXPECT_BITS(b.points[k].x, o.x[k]);
        EXPECT_BITS(b.points[k].y, o.y[k]);
        EXPECT_BITS(b.points[k].dir_x, o.dir_x[k]);
        EXPECT_BITS(b.points[k].dir_y, o.dir_y[k]);
        EXPECT_BITS(b.edges[k].x0, o.x[k]);
        EXPECT_BITS(b.edges[k].y1, o.y[(k + 1) % 8]);
        EXPECT_BITS(b.edges[k].nx, o.nx[k]);
        EXPECT_BITS(b.edges[k].ny, o.ny[k]);
        EXPECT_BITS(b.edges[k].d, o.d[k]);
    }
    EXPECT_BITS(b.radius, o.radius);
    EXPECT_BITS(b.inv_mass, o.inv_mass);
    EXPECT_BITS(b.inv_inertia, o.inv_inertia);
}

// The values go in by position and all are F, so a swapped pair would still compile; the order
// must follow Pose.
template <class Body>
plain::Pose pose_of(const Body& b) {
    return {b.t_done,  b.t_end, b.dt,    b.radius, b.from_x, b.from_y,
            b.from_z, b.from_heading, b.vel_x, b.vel_y, b.vel_z, b.yaw_rate};
}

template <class Body>
void random_pose(Body& b, Source& src) {
    b.t_done = (src.rng() % 4 == 0) ? F{} : src.value(0, 1);
    // Equal times in about a quarter of the cases reach the branch where no part of the step is
    // left.
    b.t_end = (src.rng() % 4 == 0) ? b.t_done : F(0x3F800000u);
    b.dt = src.value(0.01, 0.03);
    b.from_x = src.value(-3000, 3000);
    b.from_y = src.value(-3000, 3000);
    b.from_z = src.value(-50, 200);
    b.from_heading = src.value(-60, 60);
    b.vel_x = src.value(-90, 90);
    b.vel_y = src.value(-90, 90);
    b.vel_z = src.value(-10, 10);
    b.yaw_rate = src.value(-8, 8);
}

template <class Body>
void expect_end_pose(const Body& b, const plain::EndPose& e, int i) {
    EXPECT_BITS(b.move_x, e.move_x);
    EXPECT_BITS(b.move_y, e.move_y);
    EXPECT_BITS(b.move_z, e.move_z);
    EXPECT_BITS(b.move_heading, e.move_heading);
    EXPECT_BITS(b.to_x, e.to_x);
    EXPECT_BITS(b.to_y, e.to_y);
    EXPECT_BITS(b.to_z, e.to_z);
    EXPECT_BITS(b.to_heading, e.to_heading);
    EXPECT_BITS(b.box_min_x, e.box_min_x);
    EXPECT_BITS(b.box_min_y, e.box_min_y);
    EXPECT_BITS(b.box_max_x, e.box_max_x);
    EXPECT_BITS(b.box_max_y, e.box_max_y);
    EXPECT_BITS(b.box_w, e.box_w);
    EXPECT_BITS(b.box_h, e.box_h);
    for (int k = 0; k < 8; ++k) {
        EXPECT_BITS(b.points[k].to_x, e.corner_x[k]);
        EXPECT_BITS(b.points[k].to_y, e.corner_y[k]);
    }
}

template <class Body>
void expect_start_points(const Body& b, int i) {
    // Works from the corners stored in the body, so it holds equally after the test has replaced
    // them with arbitrary patterns.
    F x[8], y[8], px[8], py[8];
    for (int k = 0; k < 8; ++k) {
        x[k] = b.points[k].x;
        y[k] = b.points[k].y;
    }
    plain::place(b.from_heading, b.from_x, b.from_y, x, y, px, py);
    for (int k = 0; k < 8; ++k) {

        EXPECT_BITS(b.points[k].from_x, px[k]);
        EXPECT_BITS(b.points[k].from_y, py[k]);
    }
}

template <class Body>
plain::Feel random_feel(Body& b, Source& src, F& out) {
    b.impact = src.value(0, 1.5);
    b.peak = src.value(0, 1.2);
    b.rumble_held = src.value(0, 1);
    // One timer in five is any 32-bit pattern, negative ones included. The rest run from 0 to 61,
    // just past the reload of 60, and the rumble timer likewise from 0 to 25.
    b.peak_timer = static_cast<std::int32_t>(src.rng() % 5 == 0 ? src.rng() : src.rng() % 62);
    b.rumble_timer = static_cast<std::int32_t>(src.rng() % 5 == 0 ? src.rng() : src.rng() % 26);
    out = src.value(0, 1);
    // A snapshot for the plain form, taken before the tested call changes the body.
    return {b.impact, b.peak, b.rumble_held, out, b.peak_timer, b.rumble_timer, (src.rng() & 3) != 0};
}

template <class Body>
void expect_feel(const Body& b, const plain::Feel& e, F out, int i) {
    EXPECT_BITS(b.impact, e.impact);
    EXPECT_BITS(b.peak, e.peak);
    EXPECT_BITS(b.rumble_held, e.held);
    EXPECT_BITS(out, e.out);
    EXPECT_EQ(b.peak_timer, e.peak_timer) << i;
    EXPECT_EQ(b.rumble_timer, e.rumble_timer) << i;
}

TEST(PlainForms, BothFormsAgreeBitForBit) {
    Source src(0x116);
    for (int i = 0; i < 100000; ++i) {
        const F front = src.value(0.5, 3.5), rear = src.value(0.5, 3.5), width = src.value(1.0, 2.5);
        const F mass = src.value(400, 3000), yaw = src.value(300, 6000);
        const Behaviour rules = src.behaviour();
        // The constants come from the same rules the core body receives, so a disagreement points
        // at the rule lookup or at the arithmetic.
        const Consts cc = core_consts(rules), fc = full_consts();

        full::Body fb;
        full::build(fb, i, front, rear, width, mass, yaw);
        core::Body cb;
        cb.behaviour = rules;
        core::build(cb, front, rear, width, mass, yaw, i);
        const plain::Outline fo = plain::outline(front, rear, width, mass, yaw, fc.cut);
        const plain::Outline co = plain::outline(front, rear, width, mass, yaw, cc.cut);
        expect_outline(fb, fo, i);
        expect_outline(cb, co, i);
        EXPECT_BITS(fb.inertia, fo.inertia);
        EXPECT_BITS(fb.half_width, fo.hw);
        EXPECT_BITS(fb.chamfer, fo.k);

        random_pose(fb, src);
        random_pose(cb, src);
        // Now and then corners no outline has, any patterns.
        if (src.rng() % 8 == 0) {
            // Only the points are replaced. The edges still describe the built outline, whose
            // check has already run.
            for (auto& p : fb.points) {
                p.x = src.value(-4, 4);
                p.y = src.value(-4, 4);
            }
            for (auto& p : cb.points) {
                p.x = src.value(-4, 4);
                p.y = src.value(-4, 4);
            }
        }
        full::start_points(fb);
        core::fn::start_points(cb);
        expect_start_points(fb, i);
        expect_start_points(cb, i);
        F fx[8], fy[8], cx[8], cy[8];
        for (int k = 0; k < 8; ++k) {
            fx[k] = fb.points[k].x;
            fy[k] = fb.points[k].y;
            cx[k] = cb.points[k].x;
            cy[k] = cb.points[k].y;
        }
        const plain::EndPose fe = plain::end_pose(pose_of(fb), fx, fy);
        const plain::EndPose ce = plain::end_pose(pose_of(cb), cx, cy);
        full::end_pose(fb);
        core::fn::end_pose(cb);
        expect_end_pose(fb, fe, i);
        expect_end_pose(cb, ce, i);

        // Half of the ordinary draws lie within 120, around the heading of about 47 where wrapping
        // starts; the others make large turn counts.
        const F heading = (src.rng() & 1) ? src.value(-120, 120) : src.value(-1e6, 1e6);
        EXPECT_BITS(full::wrap_heading(heading), plain::wrap_heading(heading, fc));
        EXPECT_BITS(core::fn::wrap_heading(heading, rules), plain::wrap_heading(heading, cc));

        F fout, cout;
        plain::Feel ff = random_feel(fb, src, fout);
        plain::Feel cf = random_feel(cb, src, cout);
        // With a null output cout must keep its drawn value, which expect_feel then compares with
        // the untouched out of the plain form.
        cb.rumble_out = cf.has_out ? &cout : nullptr;
        full::effects(fb, ff.has_out ? &fout : nullptr);
        core::fn::effects(cb);
        plain::effects(ff, fc);
        plain::effects(cf, cc);
        expect_feel(fb, ff, fout, i);
        expect_feel(cb, cf, cout, i);
        // Stops after the first bad case, so one fault does not print a message for each remaining
        // one.
        if (testing::Test::HasFailure()) break;
    }
}

// python3 builds the outline of random car sizes in doubles and turns it to random poses,
// counter-clockwise; ours must agree within 1e-5 relative.
const char* kOutlineScript = R"py(import math, sys
bad = 0
rows = 0
def close(ours, want, scale):
    return abs(ours - want) <= 1e-5 * max(abs(want), scale)
for line in open(sys.argv[1]):
    v = [float(t) for t in line.split()]
    front, rear, width, cut, heading, px, py = v[:7]
    ours = v[7:]
    hw = width * 0.5
    k = width * cut
    xs = [hw, hw - k, k - hw, -hw, -hw, k - hw, hw - k, hw]
    ys = [front - k, front, front, front - k, k - rear, -rear, -rear, k - rear]
    want = []
    for i in range(8):
        want += [xs[i], ys[i]]
    for i in range(8):
        j = (i + 1) % 8
        dx, dy = xs[j] - xs[i], ys[j] - ys[i]
        n = math.hypot(dx, dy)
        nx, ny = dy / n, -dx / n
        want += [nx, ny, -nx * xs[i] - ny * ys[i]]
    want.append(math.sqrt(max(x * x + y * y for x, y in zip(xs, ys))))
    c, s = math.cos(heading), math.sin(heading)
    for i in range(8):
        want += [c * xs[i] - s * ys[i] + px, s * xs[i] + c * ys[i] + py]
    rows += 1
    size = max(front, rear, width)
    for idx, (o, w) in enumerate(zip(ours, want)):
        scale = size if idx < 41 else max(abs(px), abs(py), size)
        if not close(o, w, scale):
            bad += 1
            if bad < 20:
                print('row %d value %d: ours %.9g, python %.9g' % (rows, idx, o, w))
print('%d rows, %d values differ' % (rows, bad))
sys.exit(1 if bad or rows == 0 else 0)
)py";

// The order is a contract with the script: seven inputs, then 16 corner values, 24 edge values,
// the radius and 16 positions. The first 41 results are the ones the script scales by car size, so
// a new field must be added on both sides.
template <class Body>
void write_row(std::string& text, const Body& b, F front, F rear, F width, F cut) {
    char buf[64];
    auto put = [&](F v) {
        // Seventeen significant digits carry a double through text without loss.
        std::snprintf(buf, sizeof buf, "%.17g ", torv::ee::to_double(v));
        text += buf;
    };
    for (F v : {front, rear, width, cut, b.from_heading, b.from_x, b.from_y}) put(v);
    for (const auto& p : b.points) {
        put(p.x);
        put(p.y);
    }
    for (const auto& e : b.edges) {
        put(e.nx);
        put(e.ny);
        put(e.d);
    }
    put(b.radius);
    for (const auto& p : b.points) {
        put(p.from_x);
        put(p.from_y);
    }
    text += "\n";
}

TEST(OutsideCheck, PythonBuildsTheSameOutlineAndPositions) {
    // Where this returns false the comparison does not run at all.
    if (!kelv::test::require_program("python3")) return;
    std::mt19937 rng(1161);
    // Ordinary values alone are drawn here: a relative tolerance against double precision means
    // little for the special patterns used above.
    auto uniform = [&](double lo, double hi) {
        return torv::ee::from_host(static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng)));
    };
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        const F front = uniform(0.8, 3.2), rear = uniform(0.8, 3.2), width = uniform(1.2, 2.4);
        const F heading = uniform(-std::numbers::pi, std::numbers::pi);
        const F x = uniform(-2000, 2000), y = uniform(-2000, 2000);
        // Even rows use the full form and its fixed cut; odd rows use the core form with the cut
        // its behaviour selects. The script thus receives the very cut each body was built with.
        if (i % 2 == 0) {
            full::Body b;
            full::build(b, 0, front, rear, width, uniform(600, 2500), uniform(500, 5000));
            b.from_heading = heading;
            b.from_x = x;
            b.from_y = y;
            full::start_points(b);
            write_row(text, b, front, rear, width, 0x3E4CCCCCu);
        } else {
            core::Body b;
            b.behaviour = torv::sim::own_behaviour(static_cast<Program>(rng() % 8));
            core::build(b, front, rear, width, uniform(600, 2500), uniform(500, 5000), 0);
            b.from_heading = heading;
            b.from_x = x;
            b.from_y = y;
            core::fn::start_points(b);
            write_row(text, b, front, rear, width, torv::sim::collide::outline_cut(b.behaviour));
        }
    }
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "rows.txt", text);
    kelv::test::write_file(dir / "check.py", kOutlineScript);
    // The script exits with 0 only if it read at least one row and no value differed, so an empty
    // file fails too.
    EXPECT_EQ(kelv::test::run_command("python3 " + (dir / "check.py").string() + " " + (dir / "rows.txt").string()), 0);
}

} // namespace
