// The race start's placement against plain forms of its rules (one console operation a line)
// on seeded random places over a straight synthetic course, and the placement cases: the
// place on a line and its limits, the road's edges and walls, made grid slots under both
// rules, the pose at rest and the driver sets.

#include "engine/third_game_exact/start_placement.h"

#include "engine/base/ee_math.h"
#include "engine/sim/exact/float_rules.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"
#include "tests/support/start_course.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

namespace {

using namespace torv::sim::exact;
using namespace kelv::test::plain;
using torv::ee::F;
using torv::ee::from_host;
namespace ee = torv::ee;

const F one{0x3F800000u}, half{0x3F000000u}, ten{0x41200000u}, twenty{0x41A00000u};

// --- plain forms ---

bool plain_line_position(const StartRace& race, int line, F b, std::int32_t& segment, F& x, F& y, F& height, F& heading) {
    const AiCourse& ai = *race.ai_course;
    const int row = ai.resolve(line);
    if (row == -1) return false;
    const F L = race.course->course_length;
    if (le(L, F{})) return false;
    int turns = 0;
    if (lt(b, F{})) {
        while (lt(b, F{}) && turns < 64) {
            b = ee::add(b, L);
            ++turns;
        }
    } else {
        while (ge(b, L) && turns < 64) {
            b = ee::sub(b, L);
            ++turns;
        }
    }
    const auto& pts = ai.lines[row];
    int n = 0;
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
    ai.evaluate(row, n, b10, x1, y1, h1);
    std::int32_t seg = pts[static_cast<std::size_t>(n)].segment;
    bool miss = false;
    F h = road_height(*race.course, seg, miss, x0, y0, h0);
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
    F a = ee::sub(x0, x1);
    F c = ee::sub(y1, y0);
    heading = atan2(ai.behaviour, a, c);
    return true;
}

int plain_place_on_line(const StartRace& race, std::int64_t D, std::int32_t& segment, F& x, F& y, F& height, F& heading,
                        int line) {
    std::int64_t c = D;
    if (c < INT32_MIN) c = INT32_MIN;
    if (c > INT32_MAX) c = INT32_MAX;
    F m = ee::sub(race.course->course_length, twenty);
    F d = ee::from_int(static_cast<std::int32_t>(c));
    if (lt(d, neg(m))) d = neg(m);
    if (lt(m, d)) d = m;
    if (!plain_line_position(race, line, d, segment, x, y, height, heading)) return 0;
    return c < 0 ? -1 : 1;
}

Ground plain_ground(const StartRace& race, F x, F h, F y, std::int32_t seg) {
    Ground g{};
    g.x = x;
    g.h = h;
    g.z = neg(y);
    g.seg = seg;
    race.course->ground(g);
    return g;
}

F orient(F px, F py, F qx, F qy, F rx, F ry) {
    F a = ee::sub(qx, px);
    F b = ee::sub(ry, py);
    F c = ee::sub(qy, py);
    F d = ee::sub(rx, px);
    F ab = ee::mul(a, b);
    F cd = ee::mul(c, d);
    return ee::sub(ab, cd);
}

bool plain_between(const Walls& walls, F x0, F y0, F x1, F y1) {
    for (const auto& w : walls.segments()) {
        F o1 = orient(x0, y0, x1, y1, w.x0, w.y0);
        F o2 = orient(x0, y0, x1, y1, w.x1, w.y1);
        F o3 = orient(w.x0, w.y0, w.x1, w.y1, x0, y0);
        F o4 = orient(w.x0, w.y0, w.x1, w.y1, x1, y1);
        bool same12 = (positive(o1) && positive(o2)) || (negative(o1) && negative(o2));
        bool same34 = (positive(o3) && positive(o4)) || (negative(o3) && negative(o4));
        if (!same12 && !same34) return true;
    }
    return false;
}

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
    if (A.miss) return true;
    F v{};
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
                    if (!zero(A.edge_hi) && lt(f, A.edge_hi)) A.edge_hi = f;
                } else {
                    if (lt(A.edge_lo, f)) A.edge_lo = f;
                }
            }
        }
    }
    return true;
}

bool same(const Across& a, const Across& b) {
    return a.x.bits == b.x.bits && a.y.bits == b.y.bits && a.height.bits == b.height.bits && a.heading.bits == b.heading.bits &&
           a.edge_lo.bits == b.edge_lo.bits && a.edge_hi.bits == b.edge_hi.bits && a.segment == b.segment &&
           a.material == b.material && a.miss == b.miss;
}

// --- random courses ---

struct Courses {
    std::unique_ptr<kelv::test::StartCourse::Built> plain, walled, wide, early;
    Courses() {
        kelv::test::StartCourse c;
        c.walls = false;
        plain = c.build();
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
    static const Courses c;
    return c;
}

TEST(StartPlacement, LinePositionAndPlaceOnLineEqualThePlainForm) {
    kelv::test::EeRandom rng(3201);
    int found = 0;
    for (int round = 0; round < 4000; ++round) {
        const auto& built = courses().pick(rng.u(4));
        const StartRace race = built.race();
        const int line = static_cast<int>(rng.u(9)) - 1;
        const F b = rng.u(3) == 0 ? rng.f(-5000, 5000) : rng.f(-1100, 1100);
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
        const std::int64_t metres = rng.u(8) == 0 ? (rng.u(2) ? INT64_MIN / 2 : INT64_MAX / 3) : static_cast<std::int64_t>(rng.u(4000)) - 2000;
        ASSERT_EQ(place_on_line(race, metres, s1, x1, y1, h1, d1, line), plain_place_on_line(race, metres, s2, x2, y2, h2, d2, line))
            << round;
        ASSERT_EQ(x1.bits, x2.bits) << round;
        ASSERT_EQ(s1, s2) << round;
    }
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
        const Walls walls(race, x, y, rng.f(0, 60), seg);
        walled += !walls.empty();
        const F x0 = rng.f(-5, 25), y0 = rng.f(-1100, 100), x1 = rng.f(-5, 25), y1 = rng.f(-1100, 100);
        ASSERT_EQ(walls.between(x0, y0, x1, y1), plain_between(walls, x0, y0, x1, y1)) << round;
    }
    EXPECT_GT(walled, 300);
}

} // namespace
