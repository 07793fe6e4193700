// The race start's placement against plain forms of its rules (one console operation a line)
// on seeded random places over a straight synthetic course, and the placement cases: the
// place on a line and its limits, the road's edges and walls, made grid slots under both
// rules, the pose at rest and the driver sets.

#include "engine/third_game_exact/start_placement.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/surface.h"
#include "engine/third_game_exact/flow_queries.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/bump_nudge.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_steer.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/start_course.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace torv::sim::exact;
using namespace kelv::test::plain;
using torv::ee::F;
using torv::ee::from_host;
namespace ee = torv::ee;

// The words are IEEE single bit patterns: 1, 0.5, 10 and 20. The plain forms work on raw console
// floats throughout, because their results are later compared bit for bit.
const F one{0x3F800000u}, half{0x3F000000u}, ten{0x41200000u}, twenty{0x41A00000u};

// --- plain forms ---

bool plain_line_position(const StartRace& race, int line, F b, std::int32_t& segment, F& x, F& y, F& height, F& heading) {
    const AiCourse& ai = *race.ai_course;
    // resolve maps the wanted line to a row of the course's lines, and -1 refuses the call. The
    // outputs are written only at the end, so a false return leaves the caller's values as they
    // were.
    const int row = ai.resolve(line);
    if (row == -1) return false;
    const F L = race.course->course_length;
    // A zero or negative lap must be refused before the wrapping below, since adding or taking off
    // such a length would not bring b into the lap.
    if (le(L, F{})) return false;
    int turns = 0;
    // Brings b into 0 up to the lap length one lap at a time: on a 1,000 m lap -30 becomes 970.
    // The cap of 64 turns matters for huge values, where one lap is lost in rounding and b would
    // not change. After the cap b is used as it stands, even outside the lap.
    if (lt(b, F{})) {
        while (lt(b, F{}) && turns < 64) {
            b = ee::add(b, L);
            ++turns;
        }
    } else {
        // The test is greater or equal, so a distance of exactly one lap becomes 0 and not the lap
        // length.
        while (ge(b, L) && turns < 64) {
            b = ee::sub(b, L);
            ++turns;
        }
    }
    const auto& pts = ai.lines[row];
    int n = 0;
    // n is the first point at or beyond b, found by a linear scan. It stays 0 when the first point
    // already reaches b or is the only one, and is the last point when b lies past them all.
    // pts[0] is read before the size is looked at, so the row must hold a point.
    if (!(ge(pts[0].distance, b) || pts.size() == 1)) {
        n = static_cast<int>(pts.size()) - 1;
        for (int i = 1; i < static_cast<int>(pts.size()); ++i)
            if (ge(pts[static_cast<std::size_t>(i)].distance, b)) {
                n = i;
                break;
            }
    }
    F x0{}, y0{}, h0{}, x1{}, y1{}, h1{};
    ai.evaluate(row, n, b, x0, y0, h0);
    F b10 = ee::add(b, ten);
    // The second place, 10 m on, is evaluated from the same n and with b10 left unwrapped. It
    // serves only to give the direction of the line.
    ai.evaluate(row, n, b10, x1, y1, h1);
    std::int32_t seg = pts[static_cast<std::size_t>(n)].segment;
    bool miss = false;
    F h = road_height(*race.course, seg, miss, x0, y0, h0);
    // When the point's own segment gives no road, the search is repeated with segment -1 from 1 m
    // above the line's height. The segment found that way replaces the point's only if this second
    // search hits.
    if (miss) {
        std::int32_t s2 = -1;
        F hint = ee::add(h0, one);
        h = road_height(*race.course, s2, miss, x0, y0, hint);
        if (!miss) seg = s2;
    }
    segment = seg;
    x = x0;
    y = y0;
    height = h;
    // Heading 0 looks along +y, so the arguments are the x difference reversed and the y
    // difference as it is. A line at constant x running from y -980 to y -990 gives atan2(0, -10),
    // which is pi.
    F a = ee::sub(x0, x1);
    F c = ee::sub(y1, y0);
    heading = atan2(ai.behaviour, a, c);
    return true;
}

// Returns 0 when the line gives no place, otherwise the side of the start line that was asked for:
// -1 for a negative distance and 1 for zero or more.
int plain_place_on_line(const StartRace& race, std::int64_t D, std::int32_t& segment, F& x, F& y, F& height, F& heading,
                        int line) {
    // The clamp is done in 64 bits, before the cast. Casting a distance such as 2^40 straight to
    // 32 bits would lose its high bits and could change its size and sign.
    std::int64_t c = D;
    if (c < INT32_MIN) c = INT32_MIN;
    if (c > INT32_MAX) c = INT32_MAX;
    // The distance is held to the lap less 20 m on either side, so 1,000 on a 1,000 m lap becomes
    // 980 and -5,000 becomes -980.
    F m = ee::sub(race.course->course_length, twenty);
    F d = ee::from_int(static_cast<std::int32_t>(c));
    if (lt(d, neg(m))) d = neg(m);
    if (lt(m, d)) d = m;
    if (!plain_line_position(race, line, d, segment, x, y, height, heading)) return 0;
    // The side comes from the integer that was asked for, not from the wrapped distance. -30 and
    // 970 reach the same point of a 1,000 m lap but report -1 and 1.
    return c < 0 ? -1 : 1;
}

// Asks the course for the ground at a point of the car's frame. The course's z is the negated y,
// and seg is the segment the query starts from. The caller must look at miss before using the rest
// of the result.
Ground plain_ground(const StartRace& race, F x, F h, F y, std::int32_t seg) {
    Ground g{};
    g.x = x;
    g.h = h;
    g.z = neg(y);
    g.seg = seg;
    race.course->ground(g);
    return g;
}

// The cross product of q - p and r - p: its sign tells on which side of the line through p and q
// the point r lies, and zero means on it. With p (0, 0), q (10, 0) and r (5, 5) it is 10 x 5 - 0 x
// 5 = 50. Every product and difference is rounded on its own, so the order of operations is part
// of the result.
F orient(F px, F py, F qx, F qy, F rx, F ry) {
    F a = ee::sub(qx, px);
    F b = ee::sub(ry, py);
    F c = ee::sub(qy, py);
    F d = ee::sub(rx, px);
    F ab = ee::mul(a, b);
    F cd = ee::mul(c, d);
    return ee::sub(ab, cd);
}

// Tells whether the stretch from (x0, y0) to (x1, y1) meets a wall. Each of the two stretches must
// fail to lie strictly on one side of the other.
bool plain_between(const Walls& walls, F x0, F y0, F x1, F y1) {
    for (const auto& w : walls.segments()) {
        F o1 = orient(x0, y0, x1, y1, w.x0, w.y0);
        F o2 = orient(x0, y0, x1, y1, w.x1, w.y1);
        F o3 = orient(w.x0, w.y0, w.x1, w.y1, x0, y0);
        F o4 = orient(w.x0, w.y0, w.x1, w.y1, x1, y1);
        bool same12 = (positive(o1) && positive(o2)) || (negative(o1) && negative(o2));
        bool same34 = (positive(o3) && positive(o4)) || (negative(o3) && negative(o4));
        // A zero orientation is neither positive nor negative, so a mere touch counts as a hit. So
        // does a stretch on the wall's own line but beyond its end, where all four orientations
        // are zero.
        if (!same12 && !same34) return true;
    }
    return false;
}

// Measures how far the given material reaches on both sides of a point, in half metre steps up to
// 25 m. Walls play no part here, unlike in plain_road_across. lo comes out negative or zero and hi
// positive or zero.
void plain_span(const StartRace& race, F x, F y, F height, F heading, std::int32_t seg, std::uint8_t material, F& lo, F& hi) {
    F c = ee::cos(heading);
    F s = ee::sin(heading);
    F hint = ee::add(height, one);
    for (int sigma : {-1, 1}) {
        F best{};
        F t{};
        for (int k = 1; k <= 50; ++k) {
            t = ee::add(t, half);
            F st = sigma < 0 ? neg(t) : t;
            F cx = ee::mul(c, st);
            F px = ee::add(x, cx);
            F sy = ee::mul(s, st);
            F py = ee::add(y, sy);
            Ground g = plain_ground(race, px, hint, py, seg);
            // The first step on other ground or on none ends the side, so a further strip of the
            // same material beyond a gap is not counted. If the first step already fails, the edge
            // stays at the centre.
            if (g.miss != 0 || g.material != material) break;
            best = t;
        }
        if (sigma < 0) lo = neg(best);
        else hi = best;
    }
}

bool plain_road_across(const StartRace& race, F d, std::uint8_t wanted, Across& A) {
    if (!plain_line_position(race, 6, d, A.segment, A.x, A.y, A.height, A.heading)) return false;
    F c = ee::cos(A.heading);
    F s = ee::sin(A.heading);
    F hint = ee::add(A.height, one);
    auto probe = [&](F t) {
        F ct = ee::mul(c, t);
        F px = ee::add(A.x, ct);
        F st = ee::mul(s, t);
        F py = ee::add(A.y, st);
        return plain_ground(race, px, hint, py, A.segment);
    };
    A.edge_lo = F{};
    A.edge_hi = F{};
    Ground g0 = probe(F{});
    A.material = g0.material;
    A.miss = g0.miss;
    // With no ground under the line the call still succeeds, with both edges 0 and miss set.
    // Callers have to check miss themselves.
    if (A.miss) return true;
    F v{};
    // If the line lies on another material, both sides are searched together out to 6 m, and the
    // positive side wins when both hit at the same step. v is where the walks start. If nothing is
    // found, v stays 0 and the point's own material is measured instead.
    if (A.material != wanted) {
        F t{};
        for (int k = 1; k <= 12; ++k) {
            t = ee::add(t, half);
            Ground gm = probe(neg(t));
            Ground gp = probe(t);
            bool okm = gm.miss == 0 && gm.material == wanted;
            bool okp = gp.miss == 0 && gp.material == wanted;
            if (okm || okp) {
                A.material = wanted;
                v = okp ? t : neg(t);
                break;
            }
        }
    }
    Walls walls(race, A.x, A.y, F{0x41C80000u}, A.segment);
    for (int sigma : {-1, 1}) {
        F last = v;
        F D{};
        for (int k = 1; k <= 50; ++k) {
            D = ee::add(D, half);
            F J = sigma < 0 ? ee::sub(v, D) : ee::add(v, D);
            Ground g = probe(J);
            if (g.miss != 0 || g.material != A.material) break;
            F cj = ee::mul(c, J);
            F ex = ee::add(A.x, cj);
            F sj = ee::mul(s, J);
            F ey = ee::add(A.y, sj);
            // The wall test runs from the line's point to the probe, not from the step before. A
            // wall standing anywhere between the line and the probe therefore ends the walk, even
            // when the walk began beyond it at v.
            if (plain_between(walls, A.x, A.y, ex, ey)) break;
            last = J;
        }
        if (sigma < 0) A.edge_lo = last;
        else A.edge_hi = last;
    }
    if (race.ai_course->resolve(3) == 3) {
        std::int32_t s3 = 0;
        F x3, y3, h3, hd3;
        if (plain_line_position(race, 3, d, s3, x3, y3, h3, hd3)) {
            F dx = ee::sub(x3, A.x);
            F dy = ee::sub(y3, A.y);
            F a = ee::mul(dx, c);
            F b = ee::mul(dy, s);
            F f = ee::add(a, b);
            f = ee::mul(f, half);
            if (gt(absval(f), F{0x40000000u})) {
                if (ge(f, F{})) {
                    // The limit can only draw an edge inward: an f of 2.5 brings a high edge of 6
                    // down to 2.5 but leaves an edge of 2 as it is. The low side below mirrors
                    // this.
                    if (!zero(A.edge_hi) && lt(f, A.edge_hi)) A.edge_hi = f;
                } else {
                    if (lt(A.edge_lo, f)) A.edge_lo = f;
                }
            }
        }
    }
    return true;
}

// Compares bit patterns and not values, so a difference in the last bit or in the sign of a zero
// counts as a mismatch.
bool same(const Across& a, const Across& b) {
    return a.x.bits == b.x.bits && a.y.bits == b.y.bits && a.height.bits == b.height.bits && a.heading.bits == b.heading.bits &&
           a.edge_lo.bits == b.edge_lo.bits && a.edge_hi.bits == b.edge_hi.bits && a.segment == b.segment &&
           a.material == b.material && a.miss == b.miss;
}

// The point at along a and across b from (x, y) at heading h.
void plain_corner(F x, F y, F h, F a, F b, F& px, F& py) {
    // Along is the direction (-sin, cos) and across is (cos, sin). At heading pi, 1 m along lowers
    // y by 1 and 1 m across lowers x by 1. The two parts are added one after the other, since
    // rounding depends on that order.
    F s = ee::sin(h);
    F c = ee::cos(h);
    F sa = ee::mul(s, a);
    F cb = ee::mul(c, b);
    px = ee::sub(x, sa);
    px = ee::add(px, cb);
    F ca = ee::mul(c, a);
    F sb = ee::mul(s, b);
    py = ee::add(y, ca);
    py = ee::add(py, sb);
}

// Estimates the distance between slots on the same side of a staggered grid, which are two places
// apart in the list. d must be sorted from the front of the grid to the back. A single slot has no
// such pair and takes the default of 16 m.
F plain_spacing(const std::vector<F>& d) {
    const int n = static_cast<int>(d.size());
    F s = F{0x41800000u};
    // Two slots give only one gap, so it is doubled to stand for a same-side gap: 10 m apart
    // counts as a spacing of 20.
    if (n == 2) {
        F diff = ee::sub(d[0], d[1]);
        s = ee::mul(diff, F{0x40000000u});
    } else if (n >= 3) {
        // From three slots on, it averages the n - 2 differences between each slot and the next
        // but one.
        F sum{};
        for (int i = 0; i <= n - 3; ++i) {
            F diff = ee::sub(d[static_cast<std::size_t>(i)], d[static_cast<std::size_t>(i + 2)]);
            sum = ee::add(sum, diff);
        }
        F count = ee::from_int(n - 2);
        s = ee::div(sum, count);
    }
    // A spacing outside 4 to 60 m is replaced by 16, not moved to the nearer limit. Slots 1.5 m
    // apart give 3 and slots 35 m apart give 70, and both become 16.
    if (lt(s, F{0x40800000u}) || gt(s, F{0x42700000u}) || zero(s)) s = F{0x41800000u};
    return s;
}

// Turns an offset into a share of the road's width, 0 at lo and 1 at hi, so that a place can be
// carried over to a stretch of another width. A road of 1 m or less gives the middle, which also
// keeps the division away from a zero width.
F plain_share(F across, F lo, F hi) {
    F w = ee::sub(hi, lo);
    if (!gt(w, one)) return half;
    F a = ee::sub(across, lo);
    F q = ee::div(a, w);
    if (lt(q, F{})) q = F{};
    if (gt(q, one)) q = one;
    return q;
}

// Moves the place P metres across from a line point and looks up the road's height there, with the
// same two searches as plain_line_position. If both miss, the line point's height is kept. The
// heading is passed through unchanged.
void plain_result(const StartRace& race, F x0, F y0, F h0, F hd0, std::int32_t seg0, F P, std::int32_t& segment, F& x,
                  F& y, F& height, F& heading) {
    F c = ee::cos(hd0);
    F pc = ee::mul(P, c);
    F rx = ee::add(x0, pc);
    F s = ee::sin(hd0);
    F ps = ee::mul(P, s);
    F ry = ee::add(y0, ps);
    std::int32_t seg = seg0;
    bool miss = false;
    F hint = ee::add(h0, one);
    F h = road_height(*race.course, seg, miss, rx, ry, hint);
    if (miss) {
        seg = -1;
        h = road_height(*race.course, seg, miss, rx, ry, hint);
        if (miss) h = h0;
    }
    x = rx;
    y = ry;
    height = h;
    heading = hd0;
    segment = seg;
}

bool plain_made(const StartRace& race, int slot, std::int32_t& segment, F& x, F& y, F& height, F& heading) {
    const AiCourse& ai = *race.ai_course;
    if (ai.resolve(6) == -1) return false;
    const auto& slots = race.course->grid_slots;
    const int n = static_cast<int>(slots.size());
    // Slots below n, negative ones included, are refused, because made slots follow the course's
    // own. This also guarantees that k = slot - n below is never negative.
    if (n == 0 || slot < n) return false;
    const F L = race.course->course_length;
    struct P {
        F distance, across, share;
    };
    std::vector<P> places;
    std::uint8_t G = 0;
    for (int i = 0; i < n; ++i) {
        const auto& R = slots[static_cast<std::size_t>(i)];
        Ground g{};
        g.x = R.x;
        g.h = R.y;
        g.z = R.z;
        // A slot carries no segment, so the query starts from -1. Its coordinates are already in
        // the course's frame, and R.z goes in without the sign change that plain_ground makes.
        g.seg = -1;
        race.course->ground(g);
        // The ground under the first slot decides the material wanted for the whole grid, both
        // when the own slots are measured and when the new one is placed.
        if (i == 0) G = g.material;
        F a = race.course->progress(R.x, R.y, R.z, g.seg);
        F across{};
        for (int pass = 1; pass <= 3; ++pass) {
            std::int32_t sg;
            F lx, ly, lh, lhd;
            if (!plain_line_position(race, 6, a, sg, lx, ly, lh, lhd)) return false;
            F dx = ee::sub(R.x, lx);
            F dy = ee::sub(neg(R.z), ly);
            F c = ee::cos(lhd);
            F s = ee::sin(lhd);
            F ac = ee::mul(dx, c);
            F as = ee::mul(dy, s);
            across = ee::add(ac, as);
            if (pass < 3) {
                F t1 = ee::mul(dx, neg(s));
                F t2 = ee::mul(dy, c);
                F t = ee::add(t1, t2);
                a = ee::add(a, t);
            }
        }
        Across A;
        if (!plain_road_across(race, a, G, A)) return false;
        F share = plain_share(across, A.edge_lo, A.edge_hi);
        F L2 = ee::mul(L, half);
        // Distances beyond half a lap count as behind the start line: 940 on a 1,000 m lap becomes
        // -60. Without this, slots on both sides of the line would sort in the wrong order.
        F distance = gt(a, L2) ? ee::sub(a, L) : a;
        places.push_back({distance, across, share});
    }
    // The strict comparison keeps slots at equal distance in the course's order. After this the
    // last entry is the rearmost slot, which the steps below rely on.
    for (std::size_t i = 1; i < places.size(); ++i)  // insertion sort: stable, largest first
        for (std::size_t j = i; j > 0 && gt(places[j].distance, places[j - 1].distance); --j) std::swap(places[j], places[j - 1]);
    std::vector<F> ds;
    for (const auto& p : places) ds.push_back(p.distance);
    // The step between made slots is half the same-side spacing, held between 6 and 8 m. Two slots
    // 10 m apart give a spacing of 20 and a half of 10, which becomes 8.
    F g = ee::mul(plain_spacing(ds), half);
    if (gt(g, F{0x41000000u})) g = F{0x41000000u};
    if (lt(g, F{0x40C00000u}) || zero(g)) g = F{0x40C00000u};
    const int k = slot - n;
    const P& last = places[static_cast<std::size_t>(n - 1)];
    // O is the centre of the stagger as a share of the road, and c is half its width in metres.
    // With fewer than two slots there is no stagger, so O is the slot's own share and c stays 0.
    F O = last.share;
    F c{};
    if (n >= 2) {
        const P& prev = places[static_cast<std::size_t>(n - 2)];
        F sum = ee::add(last.share, prev.share);
        O = ee::mul(sum, half);
        // The sign alternates with k, so that made slots repeat the last two. With across +2 and
        // then -2, even k gives (2 + 2) / 2 = +2 and odd k gives -2.
        F diff = k % 2 == 1 ? ee::sub(last.across, prev.across) : ee::sub(prev.across, last.across);
        c = ee::mul(diff, half);
    }
    F kk = ee::from_int(k + 1);
    F back = ee::mul(kk, g);
    // The first made slot has k 0 and stands one step behind the last. With the last slot at -70
    // and g 8, f is -78, which is y -922 on a 1,000 m lap.
    F f = ee::sub(last.distance, back);
    F limit = ee::sub(L, F{0x41F00000u});
    // A slot may go back at most the lap less 30 m. On a 100 m lap, -65 is accepted and -71
    // refused.
    if (lt(f, neg(limit))) return false;
    Across A;
    if (!plain_road_across(race, f, G, A)) return false;
    F lo = A.edge_lo, hi = A.edge_hi;
    F mid = ee::add(lo, hi);
    mid = ee::mul(mid, half);
    F hw = ee::sub(hi, lo);
    hw = ee::mul(hw, half);
    // l is how far a car's centre may lie from the middle of the road, leaving 1.2 m to each edge.
    // A road narrower than 2.4 m gives a negative value, which becomes 0 and puts the car in the
    // middle.
    F l = ee::sub(hw, F{0x3F99999Au});
    if (negative(l)) l = F{};
    F W = c;
    if (lt(W, neg(l))) W = neg(l);
    if (gt(W, l)) W = l;
    F width = ee::sub(hi, lo);
    F ow = ee::mul(O, width);
    F o = ee::add(lo, ow);
    // Stagger and centre share the room: what W uses of l is no longer open to o. On a road from
    // -6 to 6, l is 4.8. With W 2, e is 2.8, so o stays within -2.8 and 2.8 and w = o + W within
    // 4.8 of the middle.
    F e = ee::sub(l, absval(W));
    F low = ee::sub(mid, e);
    if (lt(o, low)) o = low;
    F high = ee::add(mid, e);
    if (gt(o, high)) o = high;
    F w = ee::add(o, W);
    Walls walls(race, A.x, A.y, F{0x42480000u}, A.segment);
    F fx[4], fy[4], fc[4], fs[4];
    for (int m = 0; m < 4; ++m) {
        fx[m] = A.x;
        fy[m] = A.y;
        fc[m] = ee::cos(A.heading);
        fs[m] = ee::sin(A.heading);
    }
    if (!walls.segments().empty())
        for (int m = 1; m <= 3; ++m) {
            F dm = ee::mul(ee::from_int(m), ten);
            F d = ee::add(f, dm);
            std::int32_t sg;
            F lx, ly, lh, lhd;
            if (plain_line_position(race, 6, d, sg, lx, ly, lh, lhd)) {
                fx[m] = lx;
                fy[m] = ly;
                fc[m] = ee::cos(lhd);
                fs[m] = ee::sin(lhd);
            }
        }
    // Tells whether a car centred p across from the line stands clear of the walls and can drive
    // off forward. Without walls every place fits.
    auto fits = [&](F p) {
        if (walls.segments().empty()) return true;
        F l13 = ee::sub(p, F{0x3FA66666u});
        F r13 = ee::add(p, F{0x3FA66666u});
        F ax[4], ay[4];
        // The car's box reaches 1.3 m to each side, 0.3 m ahead and about 4.8 m back. The corners
        // are listed in ring order, so joining each to the next, and the last to the first, gives
        // its four sides.
        plain_corner(A.x, A.y, A.heading, F{0x3E99999Au}, l13, ax[0], ay[0]);
        plain_corner(A.x, A.y, A.heading, F{0x3E99999Au}, r13, ax[1], ay[1]);
        plain_corner(A.x, A.y, A.heading, F{0xC0999999u}, r13, ax[2], ay[2]);
        plain_corner(A.x, A.y, A.heading, F{0xC0999999u}, l13, ax[3], ay[3]);
        for (int i = 0; i < 4; ++i)
            if (plain_between(walls, ax[i], ay[i], ax[(i + 1) % 4], ay[(i + 1) % 4])) return false;
        F E = ge(p, F{}) ? r13 : l13;
        for (int m = 0; m < 4; ++m) {
            F cx = ee::mul(fc[m], E);
            F ex = ee::add(fx[m], cx);
            F sy = ee::mul(fs[m], E);
            F ey = ee::add(fy[m], sy);
            if (plain_between(walls, fx[m], fy[m], ex, ey)) return false;
        }
        return true;
    };
    // Requires the slot's material under six points: at the front and 4.5 m behind it, each at p
    // and 1 m to either side. A single miss or other material is enough to fail.
    auto grounded = [&](F p) {
        F hint = ee::add(A.height, one);
        for (F along : {F{}, F{0xC0900000u}})
            for (F across : {p, ee::sub(p, one), ee::add(p, one)}) {
                F px, py;
                plain_corner(A.x, A.y, A.heading, along, across, px, py);
                Ground q = plain_ground(race, px, hint, py, A.segment);
                if (q.miss != 0 || q.material != A.material) return false;
            }
        return true;
    };
    // Shares of the way from the middle of the road to the wanted place w: 1, 0.75, 0.5, 0.25 and
    // 0. The first place that passes is taken, so the slot moves toward the middle no further than
    // it must.
    const F shares[5] = {one, F{0x3F400000u}, half, F{0x3E800000u}, F{}};
    F P{};
    if (A.miss == 0) {
        bool taken = false;
        for (F q : shares) {
            F dw = ee::sub(w, mid);
            F t = ee::mul(dw, q);
            t = ee::add(mid, t);
            if (fits(t) && grounded(t)) {
                P = t;
                taken = true;
                break;
            }
        }
        if (!taken)
            for (F q : shares) {
                F dw = ee::sub(w, mid);
                F t = ee::mul(dw, q);
                t = ee::add(mid, t);
                if (fits(t)) {
                    P = t;
                    break;
                }
            }
    }
    plain_result(race, A.x, A.y, A.height, A.heading, A.segment, P, segment, x, y, height, heading);
    return true;
}

bool plain_v080(const StartRace& race, int slot, std::int32_t& segment, F& x, F& y, F& height, F& heading) {
    const AiCourse& ai = *race.ai_course;
    if (ai.resolve(6) == -1) return false;
    const auto& line = ai.lines[6];
    if (line.empty()) return false;
    const auto& slots = race.course->grid_slots;
    const int n = static_cast<int>(slots.size());
    if (n == 0 || slot < n) return false;
    const F L = race.course->course_length;
    struct P {
        F distance, share;
    };
    std::vector<P> places;
    for (int i = 0; i < n; ++i) {
        const auto& R = slots[static_cast<std::size_t>(i)];
        F rx = R.x, ry = neg(R.z);
        int best = -1;
        F bd{};
        for (int j = 0; j < static_cast<int>(line.size()); ++j) {
            F dx = ee::sub(rx, line[static_cast<std::size_t>(j)].x);
            F dy = ee::sub(ry, line[static_cast<std::size_t>(j)].z);
            F d = ee::add(ee::mul(dx, dx), ee::mul(dy, dy));
            // Squared distances are enough to find the nearest point, and the strict comparison
            // keeps the first of several equally near ones. The z of a line point already has the
            // sign of y, which is why only the slot's z was negated.
            if (best < 0 || lt(d, bd)) {
                best = j;
                bd = d;
            }
        }
        const AiPoint& N = line[static_cast<std::size_t>(best)];
        F dx = ee::sub(rx, N.x);
        F dy = ee::sub(ry, N.z);
        F s = ee::sin(N.heading);
        F c = ee::cos(N.heading);
        F along = ee::add(ee::mul(dx, neg(s)), ee::mul(dy, c));
        F across = ee::add(ee::mul(dx, c), ee::mul(dy, s));
        F distance = ee::add(N.distance, along);
        if (gt(distance, ee::mul(L, half))) distance = ee::sub(distance, L);
        // The foot is the spot on the line's direction level with the slot. The road is measured
        // there, because the nearest stored point may lie some metres ahead or behind.
        F footx = ee::add(N.x, ee::mul(neg(s), along));
        F footy = ee::add(N.z, ee::mul(c, along));
        Ground g = plain_ground(race, footx, ee::add(N.height, one), footy, N.segment);
        F lo{}, hi{};
        // Without ground at the foot both edges stay 0, and plain_share then gives the middle.
        if (g.miss == 0) plain_span(race, footx, footy, N.height, N.heading, N.segment, g.material, lo, hi);
        places.push_back({distance, plain_share(across, lo, hi)});
    }
    for (std::size_t i = 1; i < places.size(); ++i)
        for (std::size_t j = i; j > 0 && gt(places[j].distance, places[j - 1].distance); --j) std::swap(places[j], places[j - 1]);
    std::vector<F> ds;
    for (const auto& p : places) ds.push_back(p.distance);
    F g = ee::mul(plain_spacing(ds), half);
    // Only the lower limit of 6 m applies here. Slots 10 m apart keep a step of 10, where the
    // current rules cut it to 8.
    if (lt(g, F{0x40C00000u}) || zero(g)) g = F{0x40C00000u};
    const int k = slot - n;
    // Even k takes the share of the second-last slot and odd k that of the last, so the two sides
    // go on alternating. A lone slot's own share is not used: its followers go to the middle.
    F share = n < 2 ? half : places[static_cast<std::size_t>(n - 2 + k % 2)].share;
    F f = ee::sub(places[static_cast<std::size_t>(n - 1)].distance, ee::mul(ee::from_int(k + 1), g));
    if (lt(f, neg(ee::sub(L, F{0x41F00000u})))) return false;
    std::int32_t sg;
    F lx, ly, lh, lhd;
    if (!plain_line_position(race, 6, f, sg, lx, ly, lh, lhd)) return false;
    Ground here = plain_ground(race, lx, ee::add(lh, one), ly, sg);
    F lo{}, hi{};
    if (here.miss == 0) plain_span(race, lx, ly, lh, lhd, sg, here.material, lo, hi);
    F mid = ee::mul(ee::add(hi, lo), half);
    F width = ee::sub(hi, lo);
    F target = ee::add(lo, ee::mul(share, width));
    F P0 = mid;
    // From a width of 2.4 m the target is kept 1.2 m away from both edges. On a narrower road
    // these limits would cross, so the middle is taken.
    if (ge(width, F{0x4019999Au})) {
        F lo12 = ee::add(lo, F{0x3F99999Au});
        F hi12 = ee::sub(hi, F{0x3F99999Au});
        if (lt(target, lo12)) P0 = lo12;
        else if (lt(hi12, target)) P0 = hi12;
        else P0 = target;
    }
    const F shares[5] = {one, F{0x3F400000u}, half, F{0x3E800000u}, F{}};
    // Pairs of along and across offsets from the tried place: the place itself, 4 m behind it, and
    // 2 m behind it at 1 m to either side.
    const F probes[4][2] = {{F{}, F{}}, {F{0xC0800000u}, F{}}, {F{0xC0000000u}, F{0xBF800000u}}, {F{0xC0000000u}, one}};
    F P = mid;
    if (here.miss == 0) {
        for (int i = 0; i < 5; ++i) {
            F t = ee::add(mid, ee::mul(ee::sub(P0, mid), shares[i]));
            bool ok = true;
            // The fifth share is 0, the middle itself, and is accepted without probing. A place is
            // therefore found whenever there is ground under the line.
            if (i < 4)
                for (const auto& pr : probes) {
                    F px, py;
                    plain_corner(lx, ly, lhd, pr[0], ee::add(t, pr[1]), px, py);
                    Ground q = plain_ground(race, px, ee::add(lh, one), py, sg);
                    if (q.miss != 0 || q.material != here.material) {
                        ok = false;
                        break;
                    }
                }
            if (ok) {
                P = t;
                break;
            }
        }
    }
    plain_result(race, lx, ly, lh, lhd, sg, P, segment, x, y, height, heading);
    return true;
}

// Puts a car at rest on the road in two rounds. It is first set level to find the ground under
// each wheel, then pitched and rolled to that ground and raised to its final height. Wheel loads,
// suspension and angles are the values for standing still.
void plain_pose(Car& car, const StartRace& race, std::int32_t segment, F x, F y, F height, F heading) {
    Ground centre = plain_ground(race, x, height, y, segment);
    car.pos.x = x;
    car.pos.y = y;
    car.pitch = F{};
    car.roll = F{};
    car.heading = heading;
    // The segment the centre query ended on becomes the car's, and each wheel's own query starts
    // from it.
    car.road_seg = centre.seg;
    car.pos.z = ee::add(centre.height, car.p.cog_height);
    body_axes(car);
    hub_offsets(car);
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[static_cast<std::size_t>(i)];
        Ground& g = car.g[static_cast<std::size_t>(i)];
        g = Ground{};
        g.x = ee::add(car.pos.x, w.hub.x);
        g.h = ee::add(car.pos.z, w.hub.z);
        F t = ee::add(car.pos.y, w.hub.y);
        g.z = neg(t);
        g.seg = car.road_seg;
        race.course->ground(g);
        if (g.miss) {
            w.surface = 0;
            w.x25 = 0;
            w.surface_flags = 0;
            // A wheel with no ground under it borrows the centre's height plus its hub's offset,
            // so that ground_frame still has four heights to work with. Its surface fields are
            // cleared.
            F gh = ee::add(centre.height, w.hub.z);
            w.ground0 = gh;
            w.ground = gh;
        } else {
            w.ground0 = g.height;
            w.ground = g.height;
            w.surface = surface_index(g);
            w.x25 = g.x32;
            w.surface_flags = g.flags;
            if (g.flags & 1) ++count;
        }
    }
    // Bit 0x10 is cleared first and set again only if the race has pits and at least one wheel's
    // ground has flag bit 1. The other bits stay: 0x1F becomes 0x0F for a car away from the pits.
    car.x535 = static_cast<std::uint8_t>(car.x535 & 0xEF);
    if (count >= 1 && race.has_pits) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x10);
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[static_cast<std::size_t>(i)];
        w.x29 = 0;
        F f = i < 2 ? car.p.xe54 : car.p.xe58;
        F fh = ee::mul(f, half);
        // Each wheel carries half its axle's value plus the spring preload. Wheels 0 and 1 use
        // xe54 and the first suspension entry: 4,000 / 2 + 100 = 2,100. Wheels 2 and 3 use the
        // other pair: 3,000 / 2 + 200 = 1,700.
        F load = ee::add(fh, car.p.susp[static_cast<std::size_t>(i / 2)].preload);
        w.load = load;
        w.peak_force = load;
        w.susp = car.p.susp[static_cast<std::size_t>(i / 2)].x_static;
        w.steer = wheel_steer_angle(car.p, i, F{});
        w.camber = wheel_camber(car.p, i, F{}, F{});
        w.half_track = hub_half_track(car.emulation, car.p, i, F{});
    }
    ground_frame(car);
    F rh = ee::sub(car.p.ride_height[0], car.p.ride_height[1]);
    // The ride height difference over the wheelbase tilts the body relative to the ground. 0.1
    // against 0.15 m over 2.5 m gives atan2(-0.05, 2.5), about -0.02 radians.
    F tilt = atan2(car.emulation, rh, car.p.wheelbase);
    car.pitch = ee::add(car.ground_pitch, tilt);
    car.roll = car.ground_roll;
    // The axes have to be rebuilt before up.z is read, since pitch and roll have just changed. The
    // hub offsets follow for the same reason, or they would still belong to the level car.
    body_axes(car);
    F up = ee::mul(car.up.z, car.p.cog_height);
    car.pos.z = ee::add(car.ground_pos.z, up);
    hub_offsets(car);
    // Progress comes last because it is worked out from the finished car.
    car.f3e4 = race_progress(car, race.conductor, *race.course);
}

// --- random courses ---

struct Courses {
    // early has the same geometry as wide but is built for another program release, so rounds on
    // it exercise that release's behaviour.
    std::unique_ptr<kelv::test::StartCourse::Built> plain, walled, wide, early;
    Courses() {
        kelv::test::StartCourse c;
        c.walls = false;
        plain = c.build();
        // The same description is reused after the first build. The walled course therefore
        // differs from the plain one only in its walls.
        c.walls = true;
        c.wall_lo = 1.5f;
        c.wall_hi = 9.0f;
        c.extra_walls = {{0, 300, 12, 301}, {3, 500, 3, 520}};
        walled = c.build();
        kelv::test::StartCourse w;
        w.width = 20;
        w.line3_x = 16;
        w.slots = 5;
        wide = w.build();
        early = w.build(torv::sim::Program::ombrel_third_asia);
    }
    const kelv::test::StartCourse::Built& pick(std::uint32_t k) const {
        return k == 0 ? *plain : k == 1 ? *walled : k == 2 ? *wide : *early;
    }
};

const Courses& courses() {
    // Built on first use and then shared by the random tests, which get it as const.
    static const Courses c;
    return c;
}

TEST(StartPlacement, LinePositionAndPlaceOnLineEqualThePlainForm) {
    kelv::test::EeRandom rng(3201);
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        const auto& built = courses().pick(rng.u(4));
        const StartRace race = built.race();
        // Runs from -1 to 7, so lines the course does not have are asked for too, and both forms
        // must refuse them alike.
        const int line = static_cast<int>(rng.u(9)) - 1;
        const F b = rng.u(3) == 0 ? rng.f(-5000, 5000) : rng.f(-1100, 1100);
        // Both sides start from the same odd values. When a call refuses, comparing the outputs
        // then also shows that neither form wrote to them.
        std::int32_t s1 = 77, s2 = 77;
        F x1{0x1234u}, y1{0x1234u}, h1{0x1234u}, d1{0x1234u};
        F x2 = x1, y2 = y1, h2 = h1, d2 = d1;
        const bool r1 = line_position(race, line, b, s1, x1, y1, h1, d1);
        const bool r2 = plain_line_position(race, line, b, s2, x2, y2, h2, d2);
        ASSERT_EQ(r1, r2) << round;
        ASSERT_EQ(s1, s2) << round;
        ASSERT_EQ(x1.bits, x2.bits) << round;
        ASSERT_EQ(y1.bits, y2.bits) << round;
        ASSERT_EQ(h1.bits, h2.bits) << round;
        ASSERT_EQ(d1.bits, d2.bits) << round;
        found += r1;
        // About one round in eight asks for a distance far beyond 32 bits, to reach the clamp in
        // place_on_line.
        const std::int64_t metres = rng.u(8) == 0 ? (rng.u(2) ? INT64_MIN / 2 : INT64_MAX / 3) : static_cast<std::int64_t>(rng.u(4000)) - 2000;
        ASSERT_EQ(place_on_line(race, metres, s1, x1, y1, h1, d1, line), plain_place_on_line(race, metres, s2, x2, y2, h2, d2, line))
            << round;
        ASSERT_EQ(x1.bits, x2.bits) << round;
        ASSERT_EQ(s1, s2) << round;
    }
    // Guards against an empty comparison: the test would also pass if both forms refused every
    // round.
    EXPECT_GT(found, 1500);
}

TEST(StartPlacement, RoadAcrossSpansAndWallsEqualThePlainForm) {
    kelv::test::EeRandom rng(3202);
    int walled = 0;
    for (int round = 0; round < 1500; ++round) {
        const auto& built = courses().pick(rng.u(4));
        const StartRace race = built.race();
        const F d = rng.f(-200, 1100);
        const std::uint8_t wanted = static_cast<std::uint8_t>(std::array<int, 5>{3, 3, 5, 0, 9}[rng.u(5)]);
        Across a, b;
        ASSERT_EQ(road_across(race, d, wanted, a), plain_road_across(race, d, wanted, b)) << round;
        ASSERT_TRUE(same(a, b)) << round;
        const F x = rng.f(-5, 25), y = rng.f(-1100, 100), h = rng.f(-1, 1), hd = rng.f(-7, 7);
        const auto seg = static_cast<std::int32_t>(rng.u(3)) - 1;
        F lo1{0x55u}, hi1{0x55u}, lo2{0x55u}, hi2{0x55u};
        v080_road_span(race, x, y, h, hd, seg, wanted, lo1, hi1);
        plain_span(race, x, y, h, hd, seg, wanted, lo2, hi2);
        ASSERT_EQ(lo1.bits, lo2.bits) << round;
        ASSERT_EQ(hi1.bits, hi2.bits) << round;
        // The wall list comes from the engine's class, and plain_between reads that same list.
        // This compares only the crossing test, not which walls were collected.
        const Walls walls(race, x, y, rng.f(0, 60), seg);
        walled += !walls.empty();
        const F x0 = rng.f(-5, 25), y0 = rng.f(-1100, 100), x1 = rng.f(-5, 25), y1 = rng.f(-1100, 100);
        ASSERT_EQ(walls.between(x0, y0, x1, y1), plain_between(walls, x0, y0, x1, y1)) << round;
    }
    EXPECT_GT(walled, 300);
}

// --- cases on a 1,000 m course ---

float host(F f) { return ee::to_host(f); }

struct Place {
    // The starting values are unlikely results, so a test can tell an output that was left alone
    // from one that was written.
    std::int32_t segment = 99;
    F x{0x77u}, y{0x77u}, height{0x77u}, heading{0x77u};
};

TEST(StartPlacement, PlaceOnLineHoldsTheLapLessTwentyAndReportsTheSide) {
    kelv::test::StartCourse c;
    c.walls = false;
    const auto built = c.build();
    const StartRace race = built->race();
    Place p;
    EXPECT_EQ(place_on_line(race, 1000, p.segment, p.x, p.y, p.height, p.heading, 6), 1);
    EXPECT_NEAR(host(p.y), -980.0f, 1e-3) << "held at the lap less 20 m";
    EXPECT_FLOAT_EQ(host(p.x), 6.0f);
    EXPECT_EQ(p.segment, 0);
    EXPECT_NEAR(host(p.heading), 3.14159f, 1e-4) << "along course +z";
    Place q;
    EXPECT_EQ(place_on_line(race, -30, q.segment, q.x, q.y, q.height, q.heading, 6), -1);
    EXPECT_NEAR(host(q.y), -970.0f, 1e-3) << "30 m before the line is 970 m into the lap";
    Place r;
    EXPECT_EQ(place_on_line(race, 970, r.segment, r.x, r.y, r.height, r.heading, 6), 1);
    EXPECT_EQ(r.y.bits, q.y.bits) << "the same point, reported on the other side";
    Place u;
    EXPECT_EQ(place_on_line(race, 100, u.segment, u.x, u.y, u.height, u.heading, 5), 0) << "line 5 is empty";
    EXPECT_EQ(u.x.bits, 0x77u);
    EXPECT_EQ(u.segment, 99);
    // Beyond 32 bits only the sign matters. Far forward is held at 980, which is y -980. Far back
    // is held at -980, which wraps to 20 and so gives y -20.
    for (std::int64_t far : {std::int64_t{1} << 40, -(std::int64_t{1} << 40), std::int64_t{INT64_MIN}}) {
        Place v;
        const int side = place_on_line(race, far, v.segment, v.x, v.y, v.height, v.heading, 6);
        EXPECT_EQ(side, far < 0 ? -1 : 1);
        EXPECT_NEAR(host(v.y), far < 0 ? -20.0f : -980.0f, 1e-3) << far;
    }
    for (float b : {-1000.0f, 1000.0f, 0.0f}) {
        Place w;
        ASSERT_TRUE(line_position(race, 6, from_host(b), w.segment, w.x, w.y, w.height, w.heading));
        EXPECT_TRUE(zero(w.y)) << b << " lands on 0";
    }
}

TEST(StartPlacement, LinePositionRefusesAFlatLapAndStopsWrapping) {
    kelv::test::StartCourse c;
    c.walls = false;
    auto built = c.build();
    StartRace race = built->race();
    Place p;
    // The largest finite single, negative here and positive below. One lap of 1,000 m is lost in
    // its rounding, so only the cap on turns ends the wrapping.
    ASSERT_TRUE(line_position(race, 6, F{0xFF7FFFFFu}, p.segment, p.x, p.y, p.height, p.heading)) << "after 64 turns";
    ASSERT_TRUE(line_position(race, 6, F{0x7F7FFFFFu}, p.segment, p.x, p.y, p.height, p.heading));
    built->query->course_length = F{};
    Place q;
    EXPECT_FALSE(line_position(race, 6, from_host(-5), q.segment, q.x, q.y, q.height, q.heading));
    EXPECT_EQ(q.x.bits, 0x77u);
    built->query->course_length = F{0xBF800000u};
    EXPECT_FALSE(line_position(race, 6, from_host(5), q.segment, q.x, q.y, q.height, q.heading));
    EXPECT_EQ(place_on_line(race, -5, q.segment, q.x, q.y, q.height, q.heading, 6), 0);
    // A race made without a course must be refused by each of these calls, not dereferenced.
    StartRace none;
    EXPECT_FALSE(line_position(none, 6, from_host(5), q.segment, q.x, q.y, q.height, q.heading));
    Across a;
    EXPECT_FALSE(road_across(none, from_host(5), 3, a));
    EXPECT_FALSE(made_grid_slot(none, 4, q.segment, q.x, q.y, q.height, q.heading));
    EXPECT_FALSE(v080_made_grid_slot(none, 4, q.segment, q.x, q.y, q.height, q.heading));
}

TEST(StartPlacement, TheRoadAcrossStopsAtOtherGroundWallsAndHalfWayToLine3) {
    struct Row {
        const char* what;
        float wall_lo, wall_hi, line3_x;
        std::uint8_t wanted;
        float lo, hi, line_x;
    };
    // Line 6 at x 6 with heading pi: positive offsets run toward x 0.
    const Row rows[] = {
        {"the road's own edges", -5, 30, 6, 3, -6, 6, 6},
        {"the other surface from x 12, 2.5 m off line 6 at x 10", -5, 30, 10, 5, -4, -2.25f, 10},
        {"walls at 2 and 9", 2, 9, 6, 3, -2.5f, 3.5f, 6},
        {"half-way to line 3 at x 1", -5, 30, 1, 3, -6, 2.5f, 6},
        {"half-way to line 3 at x 11", -5, 30, 11, 3, -2.5f, 6, 6},
        {"line 3 within 4 m changes nothing", -5, 30, 9.5f, 3, -6, 6, 6},
    };
    for (const Row& r : rows) {
        kelv::test::StartCourse c;
        c.line6_x = r.line_x;
        c.wall_lo = r.wall_lo;
        c.wall_hi = r.wall_hi;
        c.line3_x = r.line3_x;
        const auto built = c.build();
        Across a;
        ASSERT_TRUE(road_across(built->race(), from_host(500), r.wanted, a)) << r.what;
        EXPECT_EQ(a.material, r.wanted) << r.what;
        EXPECT_FLOAT_EQ(host(a.x), r.line_x) << r.what;
        // Edges are found in half metre steps, so a measured edge may fall short of the true one
        // by up to one step. The tolerance allows for that.
        EXPECT_NEAR(host(a.edge_lo), r.lo, 0.51f) << r.what;
        EXPECT_NEAR(host(a.edge_hi), r.hi, 0.51f) << r.what;
    }
    kelv::test::StartCourse c;
    const auto built = c.build();
    Across off;
    ASSERT_TRUE(road_across(built->race(), from_host(500), 9, off));
    EXPECT_EQ(off.material, 3) << "no ground of the wanted kind within 6 m: the point's own";
    EXPECT_NEAR(host(off.edge_lo), -6, 0.51f);
}

TEST(StartPlacement, WallsTouchingAtAnEndCountParallelOnesDoNot) {
    kelv::test::StartCourse c;
    c.walls = false;
    // The wall is given in the course's z, so it stands at y -100 for the queries below.
    c.extra_walls = {{0, 100, 10, 100}};
    const auto built = c.build();
    const Walls walls(built->race(), from_host(5), from_host(-100), from_host(20), -1);
    ASSERT_EQ(walls.segments().size(), 1u) << "the last point of a wall runs no wall";
    const F y = from_host(-100);
    EXPECT_TRUE(walls.between(from_host(10), y, from_host(12), from_host(-105))) << "touching at an end point";
    EXPECT_TRUE(walls.between(from_host(5), from_host(-90), from_host(5), from_host(-110))) << "crossing";
    EXPECT_FALSE(walls.between(from_host(0), from_host(-101), from_host(10), from_host(-101))) << "parallel, 1 m apart";
    EXPECT_TRUE(walls.between(from_host(11), y, from_host(12), y)) << "on its line past its end: zero orientations touch";
    kelv::test::StartCourse bare;
    bare.walls = false;
    const auto none = bare.build();
    const Walls empty(none->race(), from_host(5), from_host(-100), from_host(20), -1);
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.between(from_host(0), y, from_host(10), y));
}

// A made slot's place as (x, y) on the 1,000 m course.
struct Made {
    bool ok = false;
    float x = 0, y = 0;
};
// Builds a fresh course for each call, so c may be changed between calls. Where the slot is
// refused, x and y only carry Place's starting values, so ok has to be checked first.
Made made(const kelv::test::StartCourse& c, int slot, bool current) {
    const auto built = c.build();
    Place p;
    Made m;
    m.ok = current ? made_grid_slot(built->race(), slot, p.segment, p.x, p.y, p.height, p.heading)
                   : v080_made_grid_slot(built->race(), slot, p.segment, p.x, p.y, p.height, p.heading);
    m.x = host(p.x);
    m.y = host(p.y);
    return m;
}

// Checks the numbers by hand, for instance slots 1.5 m apart at -60 and -61.5: the spacing of 3
// becomes 16, the step is 8, and the made slot lands at -69.5, which is y -930.5.
TEST(StartPlacement, MadeSlotsFollowTheCoursesSpacingAndShare) {
    struct Row {
        const char* what;
        int slots;
        float gap;
        int slot;
        bool current;
        float x, y;
    };
    // Line 6 at x 6.25 (no probe meets an edge of the road); slots from z 940 (distance -60)
    // back, at x 4 and 8 in turn; distance d lies at y = -(1000 + d).
    const Row rows[] = {
        {"one slot, current: 8 m behind at its own share", 1, 10, 1, true, 4, -932},
        {"one slot, earlier: 8 m behind at the middle", 1, 10, 1, false, 6, -932},
        {"one slot, two back", 1, 10, 2, true, 4, -924},
        {"two slots 10 m apart, current: g 8", 2, 10, 2, true, 4, -922},
        {"two slots 10 m apart, earlier: g 10, the first slot's share", 2, 10, 2, false, 4, -920},
        {"spacing 3 becomes 16", 2, 1.5f, 2, true, 4, -930.5f},
        {"spacing 70 becomes 16", 2, 35, 2, true, 4, -897},
        {"spacing 70 becomes 16, earlier", 2, 35, 2, false, 4, -897},
    };
    for (const Row& r : rows) {
        kelv::test::StartCourse c;
        c.line6_x = 6.25f;
        c.walls = false;
        c.slots = r.slots;
        c.slot_gap = r.gap;
        const Made m = made(c, r.slot, r.current);
        ASSERT_TRUE(m.ok) << r.what;
        EXPECT_NEAR(m.y, r.y, 1e-2) << r.what;
        EXPECT_NEAR(m.x, r.x, 0.02f) << r.what;
    }
}

TEST(StartPlacement, MadeSlotsStaggerLikeTheLastTwoUnderTheCurrentRules) {
    kelv::test::StartCourse c;
    c.line6_x = 6.25f;
    c.walls = false;
    c.slots = 2;
    // Slot 0 at x 4 (across +2), slot 1 at x 8 (across -2): odd k repeats the last slot's
    // side, even k the one before it.
    EXPECT_NEAR(made(c, 2, true).x, 4, 0.02f);
    EXPECT_NEAR(made(c, 3, true).x, 8, 0.02f);
    EXPECT_NEAR(made(c, 4, true).x, 4, 0.02f);
    EXPECT_NEAR(made(c, 2, false).x, 4, 0.02f) << "the earlier rules take the second-last share for even k";
    EXPECT_NEAR(made(c, 3, false).x, 8, 0.02f) << "and the last for odd k";
}

TEST(StartPlacement, AMadeSlotOnANarrowRoad) {
    kelv::test::StartCourse c;
    c.width = 2;
    c.line6_x = 0.25f;
    c.line3_x = 0.25f;
    c.slots = 1;
    c.wall_lo = -1;
    c.wall_hi = 3;
    // From x 0.25 the half metre steps reach x 1.75 on one side and none on the other, so the
    // edges are -1.5 and 0. The middle, -0.75, is x 1. The current rules' box there spans x -0.3
    // to 2.3, which fits between walls at -1 and 3 but not at 0 and 2.
    EXPECT_NEAR(made(c, 1, false).x, 1.0f, 0.01f) << "earlier rules: midway between the edges";
    EXPECT_NEAR(made(c, 1, true).x, 1.0f, 0.01f) << "current rules: the middle fits between walls 4 m apart";
    c.wall_lo = 0;
    c.wall_hi = 2;
    EXPECT_NEAR(made(c, 1, true).x, 0.25f, 1e-4) << "walls 2 m apart: on line 6 itself";
    EXPECT_NEAR(made(c, 1, false).x, 1.0f, 0.01f) << "the earlier rules know no walls";
}

TEST(StartPlacement, MadeSlotsRefuseOwnSlotsAndSlotsTooFarBack) {
    kelv::test::StartCourse c;
    c.walls = false;
    c.slots = 2;
    for (bool current : {true, false}) {
        EXPECT_FALSE(made(c, 0, current).ok);
        EXPECT_FALSE(made(c, 1, current).ok);
        EXPECT_TRUE(made(c, 2, current).ok);
        EXPECT_FALSE(made(c, -1, current).ok);
    }
    // The spacing of 6 would give a step of 3, which the lower limit raises to 6. Both slots lie
    // within half a lap, so their distances stay positive.
    c.length = 100;
    c.slot_gap = 3;
    c.slots = 2; // slots at z 40 and 37: distances 40 and 37, spacing 6, g 6
    for (bool current : {true, false}) {
        EXPECT_TRUE(made(c, 18, current).ok) << "f = 37 - 17 x 6 = -65, above -(100 - 30)";
        EXPECT_FALSE(made(c, 19, current).ok) << "f = 37 - 18 x 6 = -71";
    }
    kelv::test::StartCourse none;
    none.slots = 0;
    EXPECT_FALSE(made(none, 3, true).ok);
    EXPECT_FALSE(made(none, 3, false).ok);
}

TEST(StartPlacement, DriverSetsComeFromTheCourseOrTable5ByLevel) {
    kelv::test::StartCourse c;
    const auto built = c.build();
    auto& program = built->program;
    // Fills three blocks of 32 bytes with 1 to 96, so the first value of a set tells which block
    // it came from.
    for (std::uint32_t i = 0; i < 96; ++i) program.poke(ProgramData::Table::driver_sets, i, static_cast<std::uint8_t>(i + 1));
    StartRace race = built->race();
    struct Row {
        std::uint8_t level;
        int first;
    };
    // Levels 0 to 2 pick their own block. Any other level tried here falls back to the first.
    for (const Row r : {Row{0, 1}, Row{1, 33}, Row{2, 65}, Row{255, 1}, Row{3, 1}}) {
        race.level = r.level;
        const auto set = driver_set(race, 2);
        for (int i = 0; i < 32; ++i) ASSERT_EQ(set[static_cast<std::size_t>(i)], r.first + i) << int(r.level);
    }
    torv::course::DriverSets sets;
    sets.entries[0].present = true;
    sets.entries[0].data.fill(7);
    sets.entries[2].present = true;
    sets.entries[2].data.fill(9);
    race.driver_sets = &sets;
    race.level = 2;
    EXPECT_EQ(driver_set(race, 2)[5], 9);
    EXPECT_EQ(driver_set(race, 7)[5], 7) << "class 7 takes class 0";
    EXPECT_EQ(driver_set(race, -1)[5], 7);
    // Level 2 starts at byte 64, so entry 5 is byte 69, which holds 70.
    EXPECT_EQ(driver_set(race, 1)[5], 70) << "no course set for class 1: table 5 from byte 64";
    ProgramData short_table = program;
    // With 70 bytes the block for level 2 begins inside the table but runs past its end, and this
    // must throw instead of giving a partial set.
    short_table.tables[static_cast<std::size_t>(ProgramData::Table::driver_sets)].bytes.resize(70);
    race.program = &short_table;
    EXPECT_THROW(driver_set(race, 1), std::out_of_range);
    race.program = nullptr;
    EXPECT_EQ(driver_set(race, 1), (std::array<std::uint8_t, 32>{}));
}

TEST(StartPlacement, APosedCarStandsAtRestOnTheRoad) {
    kelv::test::StartCourse c;
    const auto built = c.build();
    StartRace race = built->race();
    Car car{};
    car.p.cog_height = from_host(0.5f);
    car.p.wheelbase = from_host(2.5f);
    car.p.ride_height = {from_host(0.1f), from_host(0.15f)};
    car.p.xe54 = from_host(4000);
    car.p.xe58 = from_host(3000);
    car.p.susp[0].preload = from_host(100);
    car.p.susp[1].preload = from_host(200);
    car.p.susp[0].x_static = from_host(0.05f);
    car.p.susp[1].x_static = from_host(0.06f);
    // All five low bits are set beforehand, to show that pose clears bit 0x10 and leaves the rest.
    car.x535 = 0x1F;
    Place p;
    ASSERT_EQ(place_on_line(race, 400, p.segment, p.x, p.y, p.height, p.heading, 6), 1);
    pose(car, race, p.segment, p.x, p.y, p.height, p.heading);
    EXPECT_EQ(car.road_seg, 0);
    EXPECT_EQ(car.x535, 0x0F) << "no pit cell under the wheels";
    EXPECT_NEAR(host(car.f3e4), 400.0f, 1e-2);
    EXPECT_NEAR(host(car.pitch), std::atan2(-0.05f, 2.5f), 1e-5);
    for (int i = 0; i < 4; ++i) {
        const Wheel& w = car.w[static_cast<std::size_t>(i)];
        EXPECT_EQ(w.surface, surface_index(car.g[static_cast<std::size_t>(i)])) << i;
        EXPECT_TRUE(zero(w.ground)) << i;
        EXPECT_FLOAT_EQ(host(w.load), i < 2 ? 2100.0f : 1700.0f) << i;
        EXPECT_EQ(w.load.bits, w.peak_force.bits);
        EXPECT_FLOAT_EQ(host(w.susp), i < 2 ? 0.05f : 0.06f);
    }
    EXPECT_NEAR(host(car.pos.z), 0.5f * std::cos(std::atan2(-0.05f, 2.5f)), 1e-5) << "the body's height on its pitched up axis";
    race.has_pits = true;
    kelv::test::StartCourse off;
    off.length = 100;
    const auto small = off.build();
    Car away{};
    // The place is far beside a short course, so the wheels find no ground and take the fallback
    // values.
    pose(away, small->race(), -1, from_host(50), from_host(-50), F{}, F{});
    EXPECT_EQ(away.w[0].surface, 0) << "off the road";
    EXPECT_EQ(away.x535 & 0x10, 0);
}

TEST(StartPlacement, MadeSlotsEqualThePlainFormOnRandomCourses) {
    kelv::test::EeRandom rng(3203);
    int made_current = 0, made_earlier = 0;
    for (int round = 0; round < 60; ++round) {
        kelv::test::StartCourse c;
        c.width = 4 + static_cast<float>(rng.u(20));
        c.line6_x = rng.u(3) == 0 ? -1 : 0.5f + static_cast<float>(rng.u(static_cast<std::uint32_t>(c.width)));
        c.line3_x = static_cast<float>(rng.u(static_cast<std::uint32_t>(c.width) + 4)) - 2;
        c.slots = static_cast<int>(rng.u(6));
        c.slot_gap = 1 + static_cast<float>(rng.u(40));
        c.walls = rng.u(3) != 0;
        c.wall_lo = static_cast<float>(rng.u(8)) - 4;
        c.wall_hi = c.width + static_cast<float>(rng.u(8)) - 4;
        if (rng.u(2)) c.extra_walls = {{1, 800, c.width - 1, 802}, {c.width / 2, 600, c.width / 2 + 1, 640}};
        const auto built = c.build(static_cast<torv::sim::Program>(rng.u(8)));
        const StartRace race = built->race();
        // Starts at the first slot the course lacks and goes six back, so both parities of k are
        // covered as well as distances that may be too far back.
        for (int slot = c.slots; slot < c.slots + 6; ++slot) {
            Place a, b;
            const bool r1 = made_grid_slot(race, slot, a.segment, a.x, a.y, a.height, a.heading);
            const bool r2 = plain_made(race, slot, b.segment, b.x, b.y, b.height, b.heading);
            ASSERT_EQ(r1, r2) << round << " slot " << slot;
            ASSERT_EQ(a.segment, b.segment) << round;
            ASSERT_EQ(a.x.bits, b.x.bits) << round << " slot " << slot;
            ASSERT_EQ(a.y.bits, b.y.bits) << round;
            ASSERT_EQ(a.height.bits, b.height.bits) << round;
            ASSERT_EQ(a.heading.bits, b.heading.bits) << round;
            made_current += r1;
            Place e, f;
            // Both rule sets run on every course whatever release it was built for, since the
            // functions are called directly here.
            const bool r3 = v080_made_grid_slot(race, slot, e.segment, e.x, e.y, e.height, e.heading);
            const bool r4 = plain_v080(race, slot, f.segment, f.x, f.y, f.height, f.heading);
            ASSERT_EQ(r3, r4) << round << " slot " << slot;
            ASSERT_EQ(e.segment, f.segment) << round;
            ASSERT_EQ(e.x.bits, f.x.bits) << round << " slot " << slot;
            ASSERT_EQ(e.y.bits, f.y.bits) << round;
            ASSERT_EQ(e.height.bits, f.height.bits) << round;
            made_earlier += r3;
        }
    }
    EXPECT_GT(made_current, 150);
    EXPECT_GT(made_earlier, 150);
}

TEST(StartPlacement, PoseEqualsThePlainFormOnRandomCarsAndPlaces) {
    kelv::test::EeRandom rng(3204);
    int on_road = 0;
    for (int round = 0; round < 1500; ++round) {
        const auto& built = courses().pick(rng.u(4));
        StartRace race = built.race();
        race.has_pits = rng.u(2) != 0;
        race.conductor = static_cast<Conductor>(rng.u(9));
        Car car{};
        car.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(rng.u(8)));
        car.p.cog_height = rng.f(0.2f, 0.8f);
        car.p.wheelbase = rng.f(2, 3);
        car.p.ride_height = {rng.f(0.05f, 0.2f), rng.f(0.05f, 0.2f)};
        car.p.dist_front = rng.f(1, 1.5f);
        car.p.dist_rear = rng.f(1, 1.5f);
        car.p.half_track = {rng.f(0.6f, 0.9f), rng.f(0.6f, 0.9f)};
        car.p.body_front = rng.f(1.5f, 2.5f);
        car.p.xe54 = rng.f(1000, 5000);
        car.p.xe58 = rng.f(1000, 5000);
        for (auto& s : car.p.susp) {
            s.preload = rng.f(0, 500);
            s.x_static = rng.f(0, 0.1f);
        }
        car.x535 = static_cast<std::uint8_t>(rng.u(256));
        const F x = rng.f(-5, 25), y = rng.f(-1100, 100), h = rng.f(-1, 2), hd = rng.f(-7, 7);
        const auto seg = static_cast<std::int32_t>(rng.u(3)) - 1;
        // Both copies start from the same random car. The byte comparison below covers the whole
        // struct, so a field that only one form writes shows up as well, not just the ones pose is
        // known to set.
        Car mine = car, plain = car;
        pose(mine, race, seg, x, y, h, hd);
        plain_pose(plain, race, seg, x, y, h, hd);
        ASSERT_EQ(std::memcmp(&mine, &plain, sizeof mine), 0) << round;
        on_road += mine.road_seg >= 0;
    }
    EXPECT_GT(on_road, 200);
}

} // namespace
