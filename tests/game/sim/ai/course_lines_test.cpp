/*
 * Checks how CourseLines turns a course's AI line points into measured lines on a road, and how it
 * then answers questions about them. Most tests build course::AiData by hand or from a seed,
 * construct CourseLines over a RoadGround and compare the result with known numbers. The strictest
 * ones compare bit for bit with plain_convert, plain_prepare and plain_place, which redo the work
 * one operation at a time in console arithmetic. Data goes from file form to converted points,
 * then through preparing in the order given by Tables, and then to queries such as place,
 * evaluate, mode_at and start_place. The raw ground pointer given to CourseLines must outlive it,
 * so tests keep the road in a static or in a local shared_ptr. The last test covers a road for
 * which CourseLines builds a Forelap course and takes its answers from there.
 */
#include "game/sim/ai/course_lines.h"

#include "engine/base/ee_math.h"
#include "game/course/ai_data.h"
#include "game/course/runway.h"
#include "game/course/runway_vxrw.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/float_rules.h"
#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_tables.h"
#include "tests/support/engine_course_files.h"
#include "game/sim/ai/steering.h"
#include "game/sim/ai/tables.h"
#include "game/sim/ground/road_ground.h"
#include "tests/support/course_files.h"
#include "tests/support/ee_plain.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using ee::F;
using test::plain::absval;
using test::plain::ge;
using test::plain::gt;
using test::plain::le;
using test::plain::lt;
using test::plain::neg;
using test::plain::zero;

// On the loop road the course distance equals road z, so this is also the z where the road closes
// on itself. Random points stop before 318 to stay inside one lap.
constexpr float kLap = 320.0f;

F f(float v) { return ee::from_host(v); }

// Goes through the byte form and the parser, so edits to the Rnw4 (bounds, clusters,
// second_places) have to be made before this call. The caller owns the result; tests that pass
// g.get() to CourseLines must hold the pointer for as long as the lines are used.
std::shared_ptr<const RoadGround> road_of(const test::Rnw4& road) {
    return std::make_shared<const RoadGround>(
        std::make_shared<const course::Runway>(course::Runway::parse(road.bytes())));
}

// Built on first use and then shared by the tests. It is const and lives until the program ends,
// so its address can be handed to CourseLines without any lifetime concern.
const RoadGround& loop() {
    static const std::shared_ptr<const RoadGround> g = road_of(test::line_road());
    return *g;
}

// A drivers' file point given in line coordinates (the file keeps x and z negated).
course::AiLinePoint file_point(std::uint8_t mode, float x, float z, float radius = 0, float angle = 0,
                               std::int8_t offset = 0) {
    course::AiLinePoint p;
    p.flag0 = mode;
    // The file byte is unsigned but is read back as signed. The cast keeps the bits, so -128
    // travels as 0x80 and comes out of the conversion as -128.
    p.flag2 = static_cast<std::uint8_t>(offset);
    // This negation cancels the one done by the conversion, so the x and z a test passes in are
    // the ones it finds in the LinePoint.
    p.x = -x;
    p.z = -z;
    p.radius = radius;
    p.heading = angle;
    return p;
}

// A point along the loop's road: road z is the distance, the line's z its negation.
course::AiLinePoint along(float road_x, float road_z, std::uint8_t mode = 0, float radius = 0, float angle = 0) {
    // The z is negated twice on the way to the file: road z 99 is line z -99 and is stored as 99.
    // The angle is passed on unchanged, so angle 0 becomes a heading of pi once converted, which
    // points along rising road z.
    return file_point(mode, road_x, -road_z, radius, angle);
}

// ---- Plain transcriptions, one console operation a line ----

F plain_turn(F a) {
    // Given as bits because the last bit matters: this pi is one step below the float nearest to
    // pi, and two_pi is exactly its double. That makes pi - two_pi come out as exactly -pi.
    const F pi{0x40490FDAu};
    const F two_pi{0x40C90FDAu};
    const F three_pi{0x4116CBE4u};
    const F minus_pi = neg(pi);
    const F minus_three_pi = neg(three_pi);
    // The result range is half open, from -pi up to but not including pi. The three near ranges
    // are tried first because they need at most one addition; going through the division below
    // could round differently.
    if (le(minus_pi, a) && lt(a, pi)) return a;
    if (le(pi, a) && lt(a, three_pi)) return ee::sub(a, two_pi);
    if (lt(minus_three_pi, a) && lt(a, minus_pi)) return ee::add(a, two_pi);
    // Far angles lose whole turns counted on the magnitude. For a = 100, (100 + 3.14159) / 6.28319
    // is 16.4, cut to k = 16, and 100 - 16 * 6.28319 gives about -0.53. For a = -100 the same 16
    // turns are added, giving +0.53.
    const F m = absval(a);
    const F m_pi = ee::add(m, pi);
    const F q = ee::div(m_pi, two_pi);
    const std::int32_t k = ee::to_int(q);
    const F fk = ee::from_int(k);
    const F turns = ee::mul(fk, two_pi);
    if (gt(a, F{})) return ee::sub(a, turns);
    return ee::add(a, turns);
}

// Takes road coordinates, so callers pass the negated line z. The return value tells whether there
// was ground, and hit.height is read only after a true result.
bool plain_hit(const RoadGround& g, F x, F y, F z, GroundHit& hit) {
    const F at[3] = {x, y, z};
    return g.query(at, hit);
}

// Measures one converted line in place. The first loop walks the points in order and carries the
// tracked height, the previous position and the lap shift from one point to the next, so points
// cannot be handled independently. Two later passes add segment length, grade and crest, and a
// line that fails the distance check is emptied at the very end.
void plain_prepare(std::vector<LinePoint>& pts, int line, const RoadGround& g, F lap, bool japan) {
    const std::size_t n = pts.size();
    if (n == 0) return;
    // The bits are 1000.0. The first point has no earlier height to follow, so its ground is
    // looked for from 1000 + 5.
    F height{0x447A0000u};
    F previous{};
    bool not_increasing = false;
    bool shifted = false;
    F px{}, pz{};
    for (std::size_t i = 0; i < n; ++i) {
        LinePoint& p = pts[i];
        // Guesses the height for this point from the last one, allowing a climb of a tenth of the
        // step plus 1. With height 10 and a step of 20, top is 10 + 2 + 1 = 13 and the road is
        // looked for from 18. If nothing is found there, a second try starts from 13 + 100 + 5 =
        // 118.
        if (i > 0) {
            const F dx = ee::sub(p.x, px);
            const F dz = ee::sub(p.z, pz);
            const F dx2 = ee::mul(dx, dx);
            const F dz2 = ee::mul(dz, dz);
            const F sum = ee::add(dx2, dz2);
            const F d = ee::sqrt(sum);
            const F tenth = ee::mul(d, F{0x3DCCCCCCu});
            const F rise = ee::add(tenth, F{0x3F800000u});
            const F top = ee::add(height, rise);
            // Used when both tries miss, for example over a gap: the tracked height then creeps up
            // by 3 instead of being lost.
            F b = ee::add(height, F{0x40400000u});
            GroundHit hit;
            const F y1 = ee::add(top, F{0x40A00000u});
            if (plain_hit(g, p.x, y1, neg(p.z), hit)) {
                b = f(hit.height);
            } else {
                const F up = ee::add(top, F{0x42C80000u});
                const F y2 = ee::add(up, F{0x40A00000u});
                if (plain_hit(g, p.x, y2, neg(p.z), hit)) b = f(hit.height);
            }
            // The conversion cuts toward zero, so 0.4 becomes 0 and -7.9 becomes -7. With the 2
            // added, the tracked heights are 2 and -5.
            // HeightTrackingCutsTheHitTowardZeroAndAddsTwo depends on exactly this.
            const std::int32_t whole = ee::to_int(b);
            // Added as unsigned so that a height converted to the largest integer wraps around;
            // the signed addition would be undefined there.
            const std::uint32_t sum2 = static_cast<std::uint32_t>(whole) + 2u;
            height = ee::from_int(static_cast<std::int32_t>(sum2));
        }
        px = p.x;
        pz = p.z;
        if (p.mode != 0) {
            if (line == 5)
                p.mode = 1;
            else if (gt(p.radius, F{}))
                p.mode = 1;
            else
                p.mode = 2;
        }
        // Leaves out the first three and the last three points, so a line of 8 aligns points 3 and
        // 4 and a line of fewer than 7 aligns none. Writing i + 3 on the left keeps the unsigned
        // arithmetic from going below zero on short lines.
        if (line == 4 && i >= 3 && i + 3 <= n - 1) {
            const course::Runway::Place* taken = nullptr;
            F best{0x47C35000u};
            for (const course::Runway::Place& place : g.runway().second_places) {
                const F ex = ee::sub(f(place.x), p.x);
                // Places are stored in road coordinates and the line's z is the negated road z, so
                // the difference is a sum: place z 95 and line z -100 give -5.
                const F ez = ee::add(f(place.z), p.z);
                const F ex2 = ee::mul(ex, ex);
                const F ez2 = ee::mul(ez, ez);
                const F e2 = ee::add(ex2, ez2);
                const F e = ee::sqrt(e2);
                // A place exactly 5.0 away still counts. The comparison with best is strict, so of
                // two equally near places the earlier one in the list wins.
                if (le(e, F{0x40A00000u}) && (lt(e, best) || taken == nullptr)) {
                    best = e;
                    taken = &place;
                }
            }
            if (taken) {
                p.x = f(taken->x);
                p.z = neg(f(taken->z));
                // Half a turn is added as for file headings, but here the sum is folded back into
                // one turn. A place heading of 1.0 becomes 4.14 and then about -2.14.
                const F turned = ee::add(f(taken->heading), F{0x40490FDAu});
                p.heading = plain_turn(turned);
            }
        }
        const F at[3] = {p.x, height, neg(p.z)};
        p.distance = g.course_distance(at, -1, nullptr);
        // Cleared before sampling, so a point with no usable ground keeps zeros and a line
        // prepared a second time carries nothing over from the first.
        p.ground_y = F{};
        p.surface = 0;
        p.surface_bit = 0;
        p.pitch = F{};
        p.bank = F{};
        if (line != 5) {
            const F y = ee::add(height, F{0x40A00000u});
            GroundHit centre;
            if (plain_hit(g, p.x, y, neg(p.z), centre)) {
                const F h0 = f(centre.height);
                const F sn = ee::sin(p.heading);
                const F cs = ee::cos(p.heading);
                // The four probes lie half a unit from the centre: a ahead along the heading, b
                // behind, and the other two to the sides. With heading pi the cosine is -1, so a
                // has line z - 0.5, which is road z + 0.5.
                const F s = ee::mul(sn, F{0x3F000000u});
                const F c = ee::mul(cs, F{0x3F000000u});
                GroundHit ha, hb, hf, hs;
                const bool a = plain_hit(g, ee::sub(p.x, s), y, neg(ee::add(p.z, c)), ha);
                const bool b = plain_hit(g, ee::add(p.x, s), y, neg(ee::sub(p.z, c)), hb);
                const bool fi = plain_hit(g, ee::sub(p.x, c), y, neg(ee::sub(p.z, s)), hf);
                const bool se = plain_hit(g, ee::add(p.x, c), y, neg(ee::add(p.z, s)), hs);
                // One probe along the heading and one across it must hit, otherwise the point
                // counts as off the road and the zeros stay, even though the centre itself was
                // hit.
                if ((a || b) && (fi || se)) {
                    p.ground_y = h0;
                    p.surface = surface_index(centre.surface, centre.flags);
                    p.surface_bit = centre.flags & 1;
                    // With both probes hit, the height difference spans 1.0. With one missing, the
                    // centre stands in for it and the span is 0.5. A rise of 0.05 over 0.5 thus
                    // gives the same angle as 0.1 over 1.0. Swapping the spans would double or
                    // halve the slope at road edges.
                    if (a && b) p.pitch = ai::atan2(ee::sub(f(ha.height), f(hb.height)), F{0x3F800000u});
                    if (a && !b) p.pitch = ai::atan2(ee::sub(f(ha.height), h0), F{0x3F000000u});
                    if (!a && b) p.pitch = ai::atan2(ee::sub(h0, f(hb.height)), F{0x3F000000u});
                    if (fi && se) p.bank = ai::atan2(ee::sub(f(hf.height), f(hs.height)), F{0x3F800000u});
                    if (fi && !se) p.bank = ai::atan2(ee::sub(f(hf.height), h0), F{0x3F000000u});
                    if (!fi && se) p.bank = ai::atan2(ee::sub(h0, f(hs.height)), F{0x3F000000u});
                    // The exact centre height replaces the tracked integer, so the next point
                    // starts from the real road. When sampling fails, the tracked value is carried
                    // on.
                    height = h0;
                }
            }
        }
        if (line == 4) {
            const F half = ee::mul(lap, F{0x3F000000u});
            if (lt(p.distance, half) || shifted) {
                p.distance = ee::add(p.distance, lap);
                shifted = true;
            } else {
                shifted = false;
            }
        }
        // Equal distances count as not growing. Since previous starts at 0, a first point at
        // distance 0 sets the flag as well.
        if (ge(previous, p.distance)) not_increasing = true;
        previous = p.distance;
    }
    // With the japan table set, both passes are skipped and length, rise, grade and crest keep the
    // values they had after conversion.
    if (!japan) {
        for (std::size_t i = 0; i < n; ++i) {
            LinePoint& p = pts[i];
            // The last point's segment closes the loop back to the first. A line of one point is
            // its own neighbour, which gives length 0 and grade 0.
            const LinePoint& q = i + 1 == n ? pts[0] : pts[i + 1];
            p.crest = 0;
            F length{};
            if (p.mode == 1 || p.mode == 2) {
                F ai = p.heading;
                F aj = q.heading;
                // Mode 1 arcs turn with rising heading and mode 2 arcs with falling heading, so a
                // full turn is taken off whichever end would make the sweep run the wrong way. A
                // mode 1 arc whose heading goes from 1.0 to 0.5 sweeps 0.5 - (1.0 - 6.283) =
                // 5.783, which is 173.5 long at radius 30.
                if (p.mode == 2 && lt(ai, aj)) aj = ee::sub(aj, F{0x40C90FDAu});
                if (p.mode == 1 && lt(aj, ai)) ai = ee::sub(ai, F{0x40C90FDAu});
                const F sweep = ee::sub(aj, ai);
                // An arc of radius 0 keeps length 0, and with it a grade of 0.
                if (!zero(p.radius)) length = ee::mul(absval(p.radius), absval(sweep));
            } else {
                const F dx = ee::sub(q.x, p.x);
                const F dz = ee::sub(q.z, p.z);
                const F dx2 = ee::mul(dx, dx);
                const F dz2 = ee::mul(dz, dz);
                const F sum = ee::add(dx2, dz2);
                length = ee::sqrt(sum);
            }
            p.length = length;
            p.rise = ee::sub(q.ground_y, p.ground_y);
            p.grade = gt(length, F{}) ? ai::atan2(p.rise, length) : F{};
        }
        // A pass of its own because each crest compares a grade with the one before it, and point
        // 0 needs the grade of the last point. The limit's bits are about 0.01745, one degree in
        // radians.
        for (std::size_t i = 0; i < n; ++i) {
            const F before = i == 0 ? pts[n - 1].grade : pts[i - 1].grade;
            const F change = ee::sub(pts[i].grade, before);
            pts[i].crest = lt(change, neg(F{0x3C8EFA34u})) ? 1 : 0;
        }
    }
    if (not_increasing && (line == 1 || line == 2 || line == 7)) pts.clear();
}

// Finds the segment that holds distance s and interpolates in it. On false, x, z and y are left
// untouched, and the tests compare that too.
bool plain_place(const CourseLines& c, int line, int hint, F s, F& x, F& z, F& y) {
    if (line < 0 || line > 7) return false;
    const std::vector<LinePoint>& pts = c.lines[static_cast<std::size_t>(line)];
    const int n = static_cast<int>(pts.size());
    if (n == 0) return false;
    const F lap = f(c.lap);
    // Moves s by one lap at most: -40 becomes 280 and 700 becomes 380 on a lap of 320.
    if (lt(s, F{}))
        s = ee::add(s, lap);
    else if (ge(s, lap))
        s = ee::sub(s, lap);
    if (line == 4) {
        const F half = ee::mul(lap, F{0x3F000000u});
        if (lt(s, half)) s = ee::add(s, lap);
        if (n <= 1 || lt(s, pts[0].distance) || ge(s, pts[static_cast<std::size_t>(n - 1)].distance)) return false;
        for (int i = 1; i < n; ++i) {
            const LinePoint& a = pts[static_cast<std::size_t>(i - 1)];
            const LinePoint& b = pts[static_cast<std::size_t>(i)];
            // Because a.distance <= s < b.distance, the divisor below is greater than zero. Two
            // points at the same distance form an empty segment that cannot match.
            if (!(le(a.distance, s) && lt(s, b.distance))) continue;
            const F num = ee::sub(s, a.distance);
            const F den = ee::sub(b.distance, a.distance);
            const F t = ee::div(num, den);
            x = ee::add(a.x, ee::mul(t, ee::sub(b.x, a.x)));
            z = ee::add(a.z, ee::mul(t, ee::sub(b.z, a.z)));
            y = ee::add(a.ground_y, ee::mul(t, ee::sub(b.ground_y, a.ground_y)));
            return true;
        }
        return false;
    }
    int ia = -1, ib = -1;
    F t{};
    const LinePoint& first = pts[0];
    const LinePoint& last = pts[static_cast<std::size_t>(n - 1)];
    // Distances before the first point or from the last one on belong to the segment that closes
    // the loop, whatever the hint. With points at 10 to 40 on a lap of 100, s = 5 counts as 105,
    // so t is (105 - 40) / (110 - 40) = 65 / 70.
    if (lt(s, first.distance) || ge(s, last.distance)) {
        ia = n - 1;
        ib = 0;
        const F from = lt(s, first.distance) ? ee::add(s, lap) : s;
        const F num = ee::sub(from, last.distance);
        const F end = ee::add(first.distance, lap);
        const F den = ee::sub(end, last.distance);
        t = ee::div(num, den);
    } else {
        // Tries segments outward from the hint: hint, hint + 1, hint - 1, hint + 2 and so on, n +
        // 1 tries in total. The index k names the point that ends the segment. When several
        // segments hold s, as can happen on a line whose distances do not rise, the hint decides
        // which one answers.
        for (long long j = 0; j <= n && ia < 0; ++j) {
            const long long step = (j + 1) / 2;
            long long k = static_cast<long long>(hint) + (j % 2 == 1 ? step : -step);
            // The index is brought back by n only once, so a hint far outside the line leaves some
            // segments untried. With n = 4 and hint 8, the tries reach segments 3 and 2 but not 1,
            // and s = 15 is not found.
            if (k < 0)
                k = k + n;
            else if (k >= n)
                k = k - n;
            // The segment ending at point 0 is the closing one, which was dealt with above.
            if (k < 1 || k > n - 1) continue;
            const LinePoint& a = pts[static_cast<std::size_t>(k - 1)];
            const LinePoint& b = pts[static_cast<std::size_t>(k)];
            if (le(a.distance, s) && lt(s, b.distance)) {
                ia = static_cast<int>(k - 1);
                ib = static_cast<int>(k);
                const F num = ee::sub(s, a.distance);
                const F den = ee::sub(b.distance, a.distance);
                t = ee::div(num, den);
            }
        }
        if (ia < 0) return false;
    }
    const LinePoint& p = pts[static_cast<std::size_t>(ia)];
    const LinePoint& q = pts[static_cast<std::size_t>(ib)];
    // The point that starts a segment decides its shape; the mode of the end point plays no part.
    if (p.mode == 0) {
        x = ee::add(p.x, ee::mul(t, ee::sub(q.x, p.x)));
        z = ee::add(p.z, ee::mul(t, ee::sub(q.z, p.z)));
    } else {
        // The centre lies at p minus radius times (cos, sin) of the heading, so the sign of the
        // radius picks the side. Both ends are then expressed as angles around that centre, and
        // the angle is interpolated by t. The distance from the centre stays that of the start
        // point.
        const F r = p.radius;
        const F rc = ee::mul(r, ee::cos(p.heading));
        const F rs = ee::mul(r, ee::sin(p.heading));
        const F cx = ee::sub(p.x, rc);
        const F cz = ee::sub(p.z, rs);
        F fp = ai::atan2(ee::sub(cx, p.x), ee::sub(p.z, cz));
        F fq = ai::atan2(ee::sub(cx, q.x), ee::sub(q.z, cz));
        F rho{};
        // A positive radius needs a rising angle and the others a falling one, so a turn is added
        // to whichever end is too small. The sign of the radius decides here, not whether the mode
        // is 1 or 2. With radius 0 the centre is p itself and the answer stays on p for any t.
        if (gt(r, F{})) {
            if (lt(fq, fp)) fq = ee::add(fq, F{0x40C90FDAu});
            rho = r;
        } else {
            if (lt(fp, fq)) fp = ee::add(fp, F{0x40C90FDAu});
            rho = neg(r);
        }
        const F sweep = ee::sub(fq, fp);
        const F part = ee::mul(t, sweep);
        const F phi = ee::add(fp, part);
        x = ee::sub(cx, ee::mul(rho, ee::sin(phi)));
        z = ee::add(cz, ee::mul(rho, ee::cos(phi)));
    }
    y = ee::add(p.ground_y, ee::mul(t, ee::sub(q.ground_y, p.ground_y)));
    return true;
}

// Covers the float form of the file. Fields not set here keep their defaults, which is also what a
// line absent from prepare_order should show.
std::vector<LinePoint> plain_convert(const course::AiData& data, std::size_t k) {
    std::vector<LinePoint> out;
    for (const course::AiLinePoint& p : data.lines[k]) {
        LinePoint q;
        q.mode = p.flag0;
        q.brake_percent = static_cast<std::int8_t>(p.flag1);
        q.speed_offset = static_cast<std::int8_t>(p.flag2);
        q.x = neg(f(p.x));
        q.z = neg(f(p.z));
        q.radius = f(p.radius);
        // Half a turn is added but the sum is not folded, so headings above pi are normal for
        // points that were not aligned to a place.
        q.heading = ee::add(f(p.heading), F{0x40490FDAu});
        out.push_back(q);
    }
    return out;
}

// Compares bits, so a last-digit rounding difference or a -0 in place of +0 fails. Radius,
// brake_percent and speed_offset are left to the conversion test.
void expect_same(const LinePoint& a, const LinePoint& b, const std::string& where) {
    EXPECT_EQ(a.mode, b.mode) << where;
    EXPECT_EQ(a.x.bits, b.x.bits) << where;
    EXPECT_EQ(a.z.bits, b.z.bits) << where;
    EXPECT_EQ(a.ground_y.bits, b.ground_y.bits) << where;
    EXPECT_EQ(a.surface, b.surface) << where;
    EXPECT_EQ(a.surface_bit, b.surface_bit) << where;
    EXPECT_EQ(a.distance.bits, b.distance.bits) << where;
    EXPECT_EQ(a.pitch.bits, b.pitch.bits) << where;
    EXPECT_EQ(a.bank.bits, b.bank.bits) << where;
    EXPECT_EQ(a.heading.bits, b.heading.bits) << where;
    EXPECT_EQ(a.length.bits, b.length.bits) << where;
    EXPECT_EQ(a.rise.bits, b.rise.bits) << where;
    EXPECT_EQ(a.grade.bits, b.grade.bits) << where;
    EXPECT_EQ(a.crest, b.crest) << where;
}

// Seeded lines winding along the loop: rising road z, x drifting across the road, arcs of either sign
// (radius 0 only when `zero_arcs`), some points on line 4 near the pit places.
course::AiData random_lines(std::uint32_t seed, bool zero_arcs) {
    // The generator's sequence is fixed by the standard but the distributions are not, so a seed
    // gives the same lines only with the same standard library. Adding or reordering a draw
    // changes every line after it.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> across(2.0f, 62.0f), sideways(-3.0f, 3.0f), step(3.0f, 30.0f), angle(-3.2f, 3.2f),
        radius(15.0f, 90.0f);
    course::AiData data;
    for (std::size_t k = 0; k < 8; ++k) {
        float z = k == 1 || k == 2 ? 1.0f + step(rng) : step(rng) * 0.3f;
        float x = across(rng);
        while (z < 318.0f) {
            const bool arc = rng() % 3 == 0;
            float r = radius(rng) * (rng() % 2 ? 1.0f : -1.0f);
            if (zero_arcs && rng() % 5 == 0) r = 0;
            x = std::clamp(x + sideways(rng), 2.0f, 62.0f);
            if (k == 4 && z > 190 && z < 222) x = 56.0f + static_cast<float>(rng() % 3);
            // Modes run from 1 to 3, so the folding of a mode other than 1 and 2 is covered, and
            // the radius sign is drawn independently of the mode.
            data.lines[k].push_back(along(x, z, arc ? static_cast<std::uint8_t>(1 + rng() % 3) : 0, r, angle(rng)));
            z += k == 4 ? step(rng) * 0.3f : step(rng);
        }
    }
    return data;
}

TEST(CourseLines, PrepareAndPlaceEqualAPlainTranscriptionOnRandomLines) {
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        const course::AiData data = random_lines(seed, true);
        Tables tables;
        // Seeds 6 and 12 run without the length and crest passes.
        tables.japan = seed % 6 == 0;
        const CourseLines lines(data, &loop(), kLap, tables);
        std::array<std::vector<LinePoint>, 8> expected;
        for (std::size_t k = 0; k < 8; ++k) expected[k] = plain_convert(data, k);
        // Follows the table entry by entry, so a line that is not listed stays as converted and a
        // line listed twice is measured twice.
        for (const std::uint8_t k : tables.prepare_order)
            plain_prepare(expected[k], k, loop(), f(kLap), tables.japan);
        for (std::size_t k = 0; k < 8; ++k) {
            ASSERT_EQ(lines.lines[k].size(), expected[k].size()) << "seed " << seed << " line " << k;
            for (std::size_t i = 0; i < expected[k].size(); ++i)
                expect_same(lines.lines[k][i], expected[k][i],
                            "seed " + std::to_string(seed) + " line " + std::to_string(k) + " point " + std::to_string(i));
        }
        // A separate generator keeps the queries independent of how many numbers the lines used
        // up.
        std::mt19937 rng(seed * 7919u);
        std::uniform_real_distribution<float> distance(-40.0f, 700.0f);
        for (int q = 0; q < 400; ++q) {
            // Runs from -1 to 8, one past each end of the valid lines, and the hints below run
            // from -8 to 31. The cast comes before the subtraction because the generator's values
            // are unsigned.
            const int line = static_cast<int>(rng() % 10) - 1;
            const int hint = static_cast<int>(rng() % 40) - 8;
            const F s = f(distance(rng));
            // Each pair of outputs starts with the same odd bits, so writing to an output on a
            // failed lookup shows up as a difference.
            F x{1u}, z{2u}, y{3u}, ex{1u}, ez{2u}, ey{3u};
            const bool got = lines.place(line, hint, s, x, z, y);
            ASSERT_EQ(got, plain_place(lines, line, hint, s, ex, ez, ey)) << "line " << line << " s " << s.bits;
            EXPECT_EQ(x.bits, ex.bits);
            EXPECT_EQ(z.bits, ez.bits);
            EXPECT_EQ(y.bits, ey.bits);
        }
    }
}

// The circles `prepare` works out for the arcs must follow every later edit of the public lines.
TEST(CourseLines, PlaceFollowsLinesEditedAfterPreparing) {
    for (std::uint32_t seed = 30; seed < 34; ++seed) {
        CourseLines lines(random_lines(seed, true), &loop(), kLap, Tables{});
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> nudge(-2.0f, 2.0f), distance(-20.0f, 630.0f);
        for (std::size_t k = 0; k < 8; ++k) {
            std::vector<LinePoint>& pts = lines.lines[k];
            for (LinePoint& p : pts) {
                // Changes each input of an arc's circle: position, radius sign, heading and
                // whether the segment is an arc at all. Distances stay as they are, so lookups
                // still find segments.
                switch (rng() % 6) {
                case 0: p.x = ee::add(p.x, f(nudge(rng))); break;
                case 1: p.z = ee::add(p.z, f(nudge(rng))); break;
                case 2: p.radius = neg(p.radius); break;
                case 3: p.heading = ee::add(p.heading, f(nudge(rng))); break;
                case 4: p.mode = p.mode == 0 ? 1 : 0; break;
                default: break;
                }
            }
            // Removing a point shifts the indices of those after it, so a circle remembered by
            // index alone would belong to the wrong point.
            if (k % 2 == 1 && pts.size() > 3) pts.erase(pts.begin() + 1);
            if (k == 6 && !pts.empty()) pts.push_back(pts.front());
        }
        int answered = 0;
        for (int q = 0; q < 3000; ++q) {
            const int line = static_cast<int>(rng() % 8);
            const auto& pts = lines.lines[static_cast<std::size_t>(line)];
            // The + 1 allows a hint of n and also avoids a modulo by zero on an empty line.
            const int hint = static_cast<int>(rng() % (pts.size() + 1));
            const F s = f(distance(rng));
            F x{1u}, z{2u}, y{3u}, ex{1u}, ez{2u}, ey{3u};
            const bool got = lines.place(line, hint, s, x, z, y);
            ASSERT_EQ(got, plain_place(lines, line, hint, s, ex, ez, ey)) << "line " << line << " s " << s.bits;
            EXPECT_EQ(x.bits, ex.bits) << "seed " << seed << " line " << line << " s " << s.bits;
            EXPECT_EQ(z.bits, ez.bits) << "seed " << seed << " line " << line << " s " << s.bits;
            EXPECT_EQ(y.bits, ey.bits) << "seed " << seed << " line " << line << " s " << s.bits;
            answered += got ? 1 : 0;
        }
        // Without this the test would also pass if both sides kept answering false.
        EXPECT_GT(answered, 1000);
    }
}

TEST(CourseLines, MeasuresTheHillTheBankAndTheGap) {
    course::AiData data;
    // Points every 19 units from road z 4 to 289. The climb starts at 80 with a slope of 0.1, so
    // the point at 99 should stand at 19 * 0.1 = 1.9.
    for (int k = 0; k < 16; ++k) data.lines[6].push_back(along(20.0f, 4.0f + 19.0f * static_cast<float>(k)));
    const CourseLines lines(data, &loop(), kLap, Tables{});
    const auto& pts = lines.lines[6];
    ASSERT_EQ(pts.size(), 16u);
    // On the climb (road z 80 to 160) the line points uphill; the bank tilts the road across.
    const LinePoint& climb = pts[5]; // road z 99
    EXPECT_NEAR(ee::to_host(climb.ground_y), 1.9f, 1e-4f);
    EXPECT_NEAR(ee::to_host(climb.pitch), std::atan(0.1f), 1e-4f);
    EXPECT_NEAR(ee::to_host(climb.distance), 99.0f, 1e-3f);
    const LinePoint& banked = pts[13]; // road z 251
    EXPECT_NEAR(ee::to_host(banked.ground_y), -1.2f, 1e-4f);
    // The magnitude alone is checked; the sign depends on which side of the line the road falls
    // away.
    EXPECT_NEAR(std::fabs(ee::to_host(banked.bank)), std::atan(0.1f), 1e-4f);
    EXPECT_EQ(banked.surface, surface_index(3, 3));
    EXPECT_EQ(banked.surface_bit, 1);
    // The grade falls by more than a degree over the crest (road z 156 and 175) and where the
    // line climbs out of the bank onto the flat (road z 289).
    std::vector<std::size_t> crests;
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (pts[i].crest) crests.push_back(i);
    EXPECT_EQ(crests, (std::vector<std::size_t>{8, 9, 15}));
    // Over the gap (road z 296 to 304) nothing is under the line.
    course::AiData gap;
    gap.lines[0] = {along(20, 290), along(20, 300), along(20, 310)};
    const CourseLines over(gap, &loop(), kLap, Tables{});
    EXPECT_EQ(over.lines[0][1].ground_y.bits, 0u);
    EXPECT_EQ(over.lines[0][1].distance.bits, 0u);
    EXPECT_GT(ee::to_host(over.lines[0][2].distance), 309.0f);
}

TEST(CourseLines, ConvertsTheFloatFormNegatingXAndZAndTurningTheAngleByPi) {
    course::AiData data;
    data.lines[0] = {file_point(0, 0, 0), file_point(1, 0, 0, 12.5f, 0.75f, -128)};
    // Written as a raw record to pin down the signed bytes: 0x9C is 156, read as 156 - 256 = -100.
    data.lines[0][0] = {0, 0x9C, 0x05, 10.25f, -4.5f, -30.0f, -1.25f, 7};
    Tables tables;
    tables.prepare_order = {6, 6, 6, 6, 6, 6, 6, 6};
    const CourseLines lines(data, &loop(), kLap, tables);
    const LinePoint& p = lines.lines[0][0];
    EXPECT_EQ(p.x.bits, std::bit_cast<std::uint32_t>(-10.25f));
    EXPECT_EQ(p.z.bits, std::bit_cast<std::uint32_t>(4.5f));
    EXPECT_EQ(p.radius.bits, std::bit_cast<std::uint32_t>(-30.0f));
    EXPECT_EQ(p.heading.bits, ee::add(f(-1.25f), F{0x40490FDAu}).bits);
    EXPECT_EQ(p.brake_percent, -100);
    EXPECT_EQ(p.speed_offset, 5);
    EXPECT_EQ(lines.lines[0][1].speed_offset, -128);
    // Line 0 is not in the order: kept as converted, distances 0 and the file's mode.
    EXPECT_EQ(p.distance.bits, 0u);
    EXPECT_EQ(lines.lines[0][1].mode, 1);
    EXPECT_EQ(lines.lines[0][1].length.bits, 0u);
}

// Layout 1 expresses angles in 4096ths of a turn. The expected counts come from a Python script,
// so the rounding rule is checked against Python itself; where python3 is not found the test
// returns early.
TEST(CourseLines, FixedFormAnglesCountTurnsAsPythonDoes) {
    if (!test::require_program("python3")) return;
    std::mt19937 rng(124);
    std::vector<float> angles;
    std::uniform_real_distribution<float> wide(-700.0f, 700.0f), narrow(-7.0f, 7.0f);
    for (int k = 0; k < 10000; ++k) angles.push_back(k % 3 == 0 ? wide(rng) : narrow(rng));
    // Counts just beside a half, either sign.
    for (int k = 0; k < 64; ++k) {
        // Gives counts of -31.5 to 31.5 in steps of one. The cast to float moves each slightly off
        // the exact half, where rounding to the wrong side would show.
        const double half = (static_cast<double>(k) - 31.5) * 2.0 * 3.14159265358979323846 / 4096.0;
        angles[static_cast<std::size_t>(k)] = static_cast<float>(half);
    }
    test::TempDir dir;
    const std::string in = (dir / "angles.txt").string(), out = (dir / "counts.txt").string();
    {
        std::ofstream o(in);
        // Angles are passed as hexadecimal bits, so the script sees exactly the same floats, with
        // no decimal rounding in between.
        for (float a : angles) o << std::hex << std::bit_cast<std::uint32_t>(a) << "\n";
    }
    ASSERT_EQ(test::run_command(std::string("python3 '") + KELV_SIM_AI_TEST_DIR + "/angle_counts.py' '" + in + "' '" +
                                out + "'"),
              0);
    std::ifstream counts(out);
    course::AiData data;
    data.layout = 1;
    std::vector<std::int32_t> expected;
    for (float a : angles) {
        std::int32_t m = 0;
        // Stops at once if the script wrote too few counts, before a missing one could be taken
        // for a count of 0.
        ASSERT_TRUE(counts >> m);
        expected.push_back(m);
        data.lines[0].push_back(file_point(0, 1, 1, 0, a));
    }
    Tables tables;
    tables.prepare_order = {6, 6, 6, 6, 6, 6, 6, 6};
    const CourseLines lines(data, &loop(), kLap, tables);
    ASSERT_EQ(lines.lines[0].size(), angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i) {
        // The order of operations is part of the expected bits: count times two pi first, then
        // times 1/4096, then plus pi. A count of 1024 gives a quarter turn, 1.5708, before pi is
        // added. The second product only changes the exponent, so the rounding comes from the
        // other two steps.
        const F turned = ee::mul(ee::from_int(expected[i]), F{0x40C90FDAu});
        const F a = ee::mul(turned, F{0x39800000u});
        const F heading = ee::add(a, F{0x40490FDAu});
        ASSERT_EQ(lines.lines[0][i].heading.bits, heading.bits) << "angle " << angles[i] << " count " << expected[i];
    }
}

TEST(CourseLines, TheFirstPointIsLookedForFromAThousandAndFive) {
    // Ground at 1004.5 lies just under the starting height of 1005 and is found. At 1005.5 it lies
    // above, and the first point gets no second try from higher up.
    for (const auto& [base, found] : {std::pair{1004.5f, true}, std::pair{1005.5f, false}}) {
        test::Rnw4 high = test::flat_road(4, 4, 8.0f, 0, 0, 0, 0, base);
        test::face_up(high);
        test::add_clusters(high, 2);
        const auto g = road_of(high);
        course::AiData data;
        data.lines[0] = {along(16, 16)};
        const CourseLines lines(data, g.get(), kLap, Tables{});
        EXPECT_EQ(lines.lines[0][0].ground_y.bits, found ? f(base).bits : 0u) << base;
    }
}

TEST(CourseLines, SamplingNeedsOneOfAheadAndBehindAndMeasuresHalfSlopesFromTheCentre) {
    // A strip 0.8 long along road z, rising 0.1 per unit along z: ahead and behind lie 0.5 along.
    test::Rnw4 strip = test::flat_road(4, 1, 0.8f, 0, 0, 0, 0.1f, 3.0f);
    // The slope lifts the far edge to 3.0 + 0.1 * 0.8, so the upper bound has to follow or it
    // would cut through the road.
    strip.bounds_max[1] = 3.08f;
    test::face_up(strip);
    test::add_clusters(strip, 2);
    const auto g = road_of(strip);
    course::AiData data;
    // The strip ends at z 0.8. From 0.4 the probes fall at -0.1 and 0.9, both off it; from 0.6 at
    // 0.1 and 1.1; from 0.2 at -0.3 and 0.7. Both side probes stay on the strip, at x 1.1 and 2.1.
    data.lines[0] = {along(1.6f, 0.4f)}; // both ahead and behind off the strip
    data.lines[3] = {along(1.6f, 0.6f)}; // only behind on it
    data.lines[6] = {along(1.6f, 0.2f)}; // only ahead on it
    const CourseLines lines(data, g.get(), kLap, Tables{});
    const LinePoint& none = lines.lines[0][0];
    EXPECT_EQ(none.ground_y.bits, 0u);
    EXPECT_EQ(none.pitch.bits, 0u);
    EXPECT_EQ(none.bank.bits, 0u);
    EXPECT_EQ(none.surface, 0);
    for (const LinePoint* p : {&lines.lines[3][0], &lines.lines[6][0]}) {
        EXPECT_NEAR(ee::to_host(p->ground_y), 3.0f + 0.1f * (p == &lines.lines[3][0] ? 0.6f : 0.2f), 1e-5f);
        // A rise of 0.05 over 0.5, not over 1.0.
        EXPECT_NEAR(ee::to_host(p->pitch), std::atan(0.1f), 1e-5f);
        EXPECT_NEAR(ee::to_host(p->bank), 0.0f, 1e-6f);
    }
}

// A road at `low` with a deck at `deck` over it from road z 1.6 on: the deck is found from
// the tracked height + 5 only when the tracking rounds as the console does.
TEST(CourseLines, HeightTrackingCutsTheHitTowardZeroAndAddsTwo) {
    // Low 0.4: the guess reaches 0.4 + 1.2 + 5 = 6.6, under the deck at 6.8, and hits the low
    // road; 0 + 2 + 5 = 7 then finds the deck. Low -7.9: the guess reaches -1.7, and -7 + 2 + 5 =
    // 0 is above the deck at -0.5. Rounding down would give -8 + 2 + 5 = -1 and miss it.
    for (const auto& [low, deck] : {std::pair{0.4f, 6.8f}, std::pair{-7.9f, -0.5f}}) {
        test::Rnw4 road = test::flat_road(4, 4, 1.0f, 0, 0, 0, 0, low);
        const test::Rnw4 upper = test::flat_road(4, 2, 1.2f, 0, 1.6f, 0, 0, deck);
        // The deck's vertices are appended to the road's, so its triangle indices must be raised
        // by the old vertex count. It is taken before the insert, because the size changes there.
        const auto base = static_cast<std::uint16_t>(road.vertices.size());
        road.vertices.insert(road.vertices.end(), upper.vertices.begin(), upper.vertices.end());
        for (test::Rnw4::Triangle t : upper.triangles) {
            t.a = static_cast<std::uint16_t>(t.a + base);
            t.b = static_cast<std::uint16_t>(t.b + base);
            t.c = static_cast<std::uint16_t>(t.c + base);
            road.triangles.push_back(t);
        }
        // The merged road needs bounds that cover both sheets: the deck reaches x 4 * 1.2 = 4.8
        // and the low road starts at z 0.
        road.bounds_min = {0, low, 0};
        road.bounds_max = {4.8f, deck, 4.0f};
        test::face_up(road);
        test::add_clusters(road, 2);
        const auto g = road_of(road);
        course::AiData data;
        data.lines[0] = {along(2.0f, 0.5f), along(2.0f, 2.5f)};
        const CourseLines lines(data, g.get(), kLap, Tables{});
        EXPECT_EQ(lines.lines[0][0].ground_y.bits, f(low).bits) << low;
        EXPECT_EQ(lines.lines[0][1].ground_y.bits, f(deck).bits) << low;
    }
}

TEST(CourseLines, LineFiveIsNeverSampledAndItsArcsTurnRight) {
    course::AiData data;
    // File mode 3 with a negative radius and mode 2 with radius 0 would both become 2 on another
    // line, but are expected as 1 here.
    data.lines[5] = {along(20, 100, 3, -20.0f, 0.1f), along(20, 120, 0), along(20, 140, 2, 0.0f, 0.2f)};
    const CourseLines lines(data, &loop(), kLap, Tables{});
    const auto& pts = lines.lines[5];
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].mode, 1);
    EXPECT_EQ(pts[1].mode, 0);
    EXPECT_EQ(pts[2].mode, 1);
    for (const LinePoint& p : pts) {
        EXPECT_EQ(p.ground_y.bits, 0u);
        EXPECT_EQ(p.pitch.bits, 0u);
        EXPECT_EQ(p.bank.bits, 0u);
        EXPECT_EQ(p.surface, 0);
        EXPECT_GT(ee::to_host(p.distance), 99.0f);
    }
}

TEST(CourseLines, PitBoxLineAlignsItsMiddlePointsAndRunsOnPastTheLap) {
    test::Rnw4 road = test::line_road();
    // Two places 5.0 from the point at road z 100 (one each side along z), a third far away.
    road.second_places = {{56, 0, 95, 0.25f}, {56, 0, 105, 1.0f}, {10, 0, 100, 2.0f}};
    const auto g = road_of(road);
    course::AiData data;
    for (int k = 0; k < 8; ++k) data.lines[4].push_back(along(56, 85.0f + 5.0f * static_cast<float>(k)));
    const CourseLines lines(data, g.get(), kLap, Tables{});
    const auto& pts = lines.lines[4];
    ASSERT_EQ(pts.size(), 8u);
    // Points 0 to 2 and 5 to 7 stay; point 3 (road z 100) takes the first of two equal places.
    EXPECT_EQ(pts[3].z.bits, f(-95.0f).bits);
    EXPECT_EQ(pts[3].heading.bits, angle_in_turn(ee::add(f(0.25f), F{0x40490FDAu})).bits);
    // Point 4 (road z 105) is 0 from the second place.
    EXPECT_EQ(pts[4].z.bits, f(-105.0f).bits);
    for (int i : {0, 1, 2, 5, 6, 7}) {
        EXPECT_EQ(pts[static_cast<std::size_t>(i)].z.bits, f(-(85.0f + 5.0f * static_cast<float>(i))).bits) << i;
        // Points that are not aligned keep 0 + pi exactly as converted; folding would have turned
        // it into -pi.
        EXPECT_EQ(pts[static_cast<std::size_t>(i)].heading.bits, F{0x40490FDAu}.bits) << i;
    }
    // The first point lies below half a lap: every distance has a lap added.
    EXPECT_NEAR(ee::to_host(pts[0].distance), 85.0f + kLap, 1e-3f);
    EXPECT_NEAR(ee::to_host(pts[7].distance), 120.0f + kLap, 1e-3f);
}

TEST(CourseLines, SegmentPassMeasuresArcsChordsAndDropsLinesThatDoNotGrow) {
    course::AiData data;
    data.lines[0] = {along(20, 50)};
    // Mode 1 whose next heading is smaller; mode 2 whose next heading is larger.
    data.lines[6] = {along(20, 10, 1, 30.0f, 1.0f), along(24, 30, 0, 0, 0.5f), along(28, 50, 2, -30.0f, 0.2f),
                     along(28, 70, 0, 0, 0.9f)};
    // Line 1 starts at distance 0 (road z 0): dropped; line 2 grows: kept.
    data.lines[1] = {along(20, 0), along(20, 20)};
    data.lines[2] = {along(20, 10), along(20, 20)};
    const CourseLines lines(data, &loop(), kLap, Tables{});
    const LinePoint& one = lines.lines[0][0];
    // A single point closes on itself, so its grade is compared with itself and no crest appears.
    EXPECT_EQ(one.length.bits, 0u);
    EXPECT_EQ(one.grade.bits, 0u);
    EXPECT_EQ(one.crest, 0);
    const auto& l6 = lines.lines[6];
    const F two_pi{0x40C90FDAu};
    const F h0 = l6[0].heading, h1 = l6[1].heading, h2 = l6[2].heading, h3 = l6[3].heading;
    // The expected values repeat the turn correction by hand: h0 loses a turn in mode 1, and h3
    // loses one in mode 2 in the next check. The results are about 173.5 and 167.5.
    EXPECT_EQ(l6[0].length.bits, ee::mul(f(30.0f), absval(ee::sub(h1, ee::sub(h0, two_pi)))).bits);
    EXPECT_EQ(l6[2].length.bits, ee::mul(f(30.0f), absval(ee::sub(ee::sub(h3, two_pi), h2))).bits);
    EXPECT_EQ(l6[1].length.bits, ee::sqrt(ee::add(ee::mul(f(-4.0f), f(-4.0f)), ee::mul(f(20.0f), f(20.0f)))).bits);
    EXPECT_TRUE(lines.lines[1].empty());
    EXPECT_EQ(lines.lines[2].size(), 2u);
    // Line 1 falls through to the next entry of its row.
    EXPECT_EQ(lines.resolve(1), lines.line_fallbacks[1][1] >= 0 ? lines.resolve(lines.line_fallbacks[1][1]) : -1);
    Tables japan;
    japan.japan = true;
    const CourseLines jp(data, &loop(), kLap, japan);
    for (const auto& line : jp.lines)
        for (const LinePoint& p : line) {
            EXPECT_EQ(p.length.bits, 0u);
            EXPECT_EQ(p.rise.bits, 0u);
            EXPECT_EQ(p.grade.bits, 0u);
            EXPECT_EQ(p.crest, 0);
        }
}

// Lines laid out by hand for the queries: line 6 at distances 10 to 40, x = distance.
CourseLines query_lines(const RoadGround* g = nullptr, float lap = 100.0f) {
    CourseLines c;
    c.ground = g;
    c.lap = lap;
    c.line_fallbacks = Tables{}.line_fallbacks;
    for (int k = 1; k <= 4; ++k) {
        LinePoint p;
        p.x = f(10.0f * static_cast<float>(k));
        p.distance = f(10.0f * static_cast<float>(k));
        p.ground_y = f(static_cast<float>(k));
        c.lines[6].push_back(p);
    }
    return c;
}

struct PlaceCase {
    const char* name;
    int hint;
    float s;
    bool found;
    float x; // expected x when found
};

TEST(CourseLines, PlaceAnswersTheSegmentHoldingTheDistance) {
    const CourseLines c = query_lines();
    // s = 100 wraps to 0 and lies in the closing segment from 40 back to 10, which is 70 long. It
    // is 60 into it, so x is 40 - 30 * 60 / 70, about 14.3.
    const float closing = 40.0f + (10.0f - 40.0f) * (60.0f / 70.0f);
    const PlaceCase cases[] = {
        {"at a point", 2, 20.0f, true, 20.0f},
        {"inside", 2, 25.0f, true, 25.0f},
        {"at the lap wraps to 0", 1, 100.0f, true, closing},
        {"at the last point", 1, 40.0f, true, 40.0f},
        {"before the first", 1, 5.0f, true, 40.0f + (10.0f - 40.0f) * (65.0f / 70.0f)},
        {"hint -1", -1, 15.0f, true, 15.0f},
        {"hint n", 4, 35.0f, true, 35.0f},
        {"hint below -n", -5, 35.0f, false, 0},
        {"hint at 2n", 8, 15.0f, false, 0},
    };
    for (const PlaceCase& k : cases) {
        F x{0x12345678u}, z{}, y{};
        const bool got = c.place(6, k.hint, f(k.s), x, z, y);
        EXPECT_EQ(got, k.found) << k.name;
        if (got)
            EXPECT_NEAR(ee::to_host(x), k.x, 1e-4f) << k.name;
        else
            EXPECT_EQ(x.bits, 0x12345678u) << k.name;
        float hx = 0, hz = 0, hy = 0;
        // Unlike place, evaluate finds a position for every hint in the table, including the two
        // that lie too far out.
        EXPECT_TRUE(c.evaluate(6, k.hint, k.s, hx, hz, hy)) << k.name;
        if (got) {
            EXPECT_NEAR(hx, k.x, 1e-4f) << k.name;
        }
    }
    F x, z, y;
    // Line numbers just outside 0 to 7 and a line without points are refused.
    EXPECT_FALSE(c.place(8, 0, f(15.0f), x, z, y));
    EXPECT_FALSE(c.place(-1, 0, f(15.0f), x, z, y));
    EXPECT_FALSE(c.place(0, 0, f(15.0f), x, z, y));
}

TEST(CourseLines, OnePointAndRadiusZeroArcs) {
    CourseLines c = query_lines();
    c.lines[0] = {c.lines[6][1]};
    F x, z, y;
    // The closing segment runs from the point to itself, so t = 50 / 100 changes nothing and place
    // returns the point. evaluate refuses a line of one point.
    ASSERT_TRUE(c.place(0, 0, f(70.0f), x, z, y));
    EXPECT_EQ(x.bits, f(20.0f).bits);
    EXPECT_EQ(y.bits, f(2.0f).bits);
    float hx, hz, hy;
    EXPECT_FALSE(c.evaluate(0, 0, 70.0f, hx, hz, hy));
    c.lines[6][1].mode = 2; // radius 0
    // The two lookups differ on an arc of radius 0: place stays on the segment's start at 20,
    // while evaluate moves straight on to 25.
    ASSERT_TRUE(c.place(6, 2, f(25.0f), x, z, y));
    EXPECT_EQ(x.bits, f(20.0f).bits);
    EXPECT_EQ(z.bits, 0u);
    ASSERT_TRUE(c.evaluate(6, 2, 25.0f, hx, hz, hy));
    EXPECT_FLOAT_EQ(hx, 25.0f);
}

TEST(CourseLines, PitBoxLineIsLookedUpALapOn) {
    CourseLines c = query_lines();
    for (float d : {120.0f, 130.0f, 140.0f}) {
        LinePoint p;
        p.x = f(d);
        p.distance = f(d);
        c.lines[4].push_back(p);
    }
    // With a lap of 100, 25 is looked up as 125 and -75 wraps to 25 first. 15 becomes 115, before
    // the first point; 40 becomes 140, which is the excluded end; 60 is past half a lap and is not
    // shifted.
    for (const auto& [s, x_at, found] :
         {std::tuple{25.0f, 125.0f, true}, std::tuple{-75.0f, 125.0f, true}, std::tuple{135.0f, 135.0f, true},
          std::tuple{15.0f, 0.0f, false}, std::tuple{40.0f, 0.0f, false}, std::tuple{60.0f, 0.0f, false}}) {
        F x{}, z{}, y{};
        EXPECT_EQ(c.place(4, 0, f(s), x, z, y), found) << s;
        if (found) {
            EXPECT_NEAR(ee::to_host(x), x_at, 1e-3f) << s;
        }
        float hx, hz, hy;
        EXPECT_EQ(c.evaluate(4, 0, s, hx, hz, hy), found) << s;
    }
}

TEST(CourseLines, ModeAtTakesTheSegmentStartAndSkipsMarkers) {
    CourseLines c = query_lines();
    c.lines[6][0].mode = 2;
    c.lines[6][1].mode = 1;
    // This point's own mode is 0, so the answer of 1 at distance 35 shows that the marker was
    // passed over.
    c.lines[6][2].speed_offset = kMarkerOffset;
    c.lines[6][3].mode = 2;
    EXPECT_EQ(c.mode_at(6, f(5.0f)), 2);  // before the first: the last point's
    EXPECT_EQ(c.mode_at(6, f(10.0f)), 2); // at the first point
    EXPECT_EQ(c.mode_at(6, f(15.0f)), 2);
    EXPECT_EQ(c.mode_at(6, f(20.0f)), 1);
    EXPECT_EQ(c.mode_at(6, f(35.0f)), 1); // a marker answers for the point before
    EXPECT_EQ(c.mode_at(6, f(45.0f)), 2);
    CourseLines empty;
    EXPECT_EQ(empty.mode_at(6, f(15.0f)), 0);
}

TEST(CourseLines, StartPlaceWrapsClampsAndPacksTheRoad) {
    CourseLines c;
    c.ground = &loop();
    c.lap = kLap;
    c.line_fallbacks = Tables{}.line_fallbacks;
    for (int k = 0; k < 15; ++k) {
        LinePoint p;
        p.x = f(32.0f);
        p.z = f(-(10.0f + 20.0f * static_cast<float>(k)));
        p.distance = f(10.0f + 20.0f * static_cast<float>(k));
        c.lines[6].push_back(p);
    }
    CourseLines::StartPlace out;
    ASSERT_TRUE(c.start_place(6, f(50.0f), false, out));
    // Points lie 20 apart with line z equal to minus the distance, so a start at 50 lands exactly
    // on a point and the bits can be compared.
    EXPECT_EQ(out.z.bits, f(-50.0f).bits);
    EXPECT_EQ(out.heading.bits, 0x40490FDAu); // travelling toward -z in line coordinates
    GroundHit hit;
    const F at[3] = {f(32.0f), f(5.0f), f(50.0f)};
    ASSERT_TRUE(loop().query(at, hit));
    // The triangle number fills the low 16 bits and the cluster number sits above it, the same
    // packing expected from start_place.
    EXPECT_EQ(out.ground_ref, (hit.triangle & 0xFFFFu) | (hit.cluster << 16));
    // Far behind the start with clamp: moved up to (290 - 320) and wrapped to 290.
    CourseLines::StartPlace far;
    ASSERT_TRUE(c.start_place(6, f(-5000.0f), true, far));
    EXPECT_EQ(far.z.bits, f(-290.0f).bits);
    // Without clamp it wraps lap by lap.
    CourseLines::StartPlace wrapped;
    ASSERT_TRUE(c.start_place(6, f(-5000.0f + 2.0f * kLap * 8.0f), false, wrapped));
    // The place 10 m on cannot be found on the pit box line: heading +0.
    c.lines[4] = {c.lines[6][8], c.lines[6][9]};
    c.lines[4][0].distance = f(170.0f);
    c.lines[4][1].distance = f(190.0f);
    // A heading the answer must not fall back to; the expected result is 0, not 1.
    c.lines[4][0].heading = f(1.0f);
    c.line_fallbacks[4] = {4, -1, 0, 0, 0, 0};
    CourseLines::StartPlace pit;
    ASSERT_TRUE(c.start_place(4, f(185.0f), false, pit));
    EXPECT_EQ(pit.heading.bits, 0u);
    // A lap of 0 or less, or a distance a lap cannot change, gives false and leaves out alone.
    CourseLines::StartPlace untouched;
    untouched.ground_ref = 77;
    for (const auto& [lap, s] : {std::pair{0.0f, 50.0f}, std::pair{-320.0f, 50.0f}, std::pair{kLap, 1.0e30f},
                                 std::pair{kLap, -1.0e30f}}) {
        c.lap = lap;
        EXPECT_FALSE(c.start_place(6, f(s), false, untouched)) << lap << " " << s;
        EXPECT_EQ(untouched.ground_ref, 77u);
    }
}

TEST(CourseLines, AngleInTurnAndWrapLap) {
    const F pi{0x40490FDAu};
    EXPECT_EQ(angle_in_turn(pi).bits, neg(pi).bits);
    EXPECT_EQ(angle_in_turn(neg(pi)).bits, neg(pi).bits);
    EXPECT_EQ(angle_in_turn(f(1.0f)).bits, f(1.0f).bits);
    const F three_pi{0x4116CBE4u};
    // Covers the edge at three pi, which is where the division starts, plus far angles of both
    // signs and the largest bit patterns.
    for (F a : {three_pi, neg(three_pi), f(100.0f), f(-100.0f), f(1.0e9f), F{0x7FFFFFFFu}, F{0xFFFFFFFFu}}) {
        const F r = angle_in_turn(a);
        EXPECT_EQ(r.bits, plain_turn(a).bits) << a.bits;
        // At 1e9 neighbouring floats are 64 apart, more than a whole turn, so the range is not
        // checked there and agreement with plain_turn is enough.
        if (ee::to_host(a) < 1.0e6f && ee::to_host(a) > -1.0e6f) {
            EXPECT_TRUE(le(neg(pi), r) && lt(r, pi)) << a.bits;
        }
    }
    CourseLines c;
    // With the lap still at its default, a distance comes back unchanged.
    EXPECT_EQ(c.wrap_lap(123.0f), 123.0f);
    c.lap = 100.0f;
    EXPECT_EQ(c.wrap_lap(100.0f), 0.0f);
    EXPECT_EQ(c.wrap_lap(-1.0f), 99.0f);
    // One lap at most is taken off, so 250 becomes 150 and not 50.
    EXPECT_EQ(c.wrap_lap(250.0f), 150.0f);
}

TEST(CourseLines, LeftAndRightOfTheThreeParallelLines) {
    CourseLines c = query_lines();
    EXPECT_EQ(c.left(1), 6);
    EXPECT_EQ(c.right(2), 6);
    EXPECT_EQ(c.left(6), -1);
    EXPECT_EQ(c.right(6), -1);
    c.lines[1] = c.lines[6];
    c.lines[2] = c.lines[6];
    EXPECT_EQ(c.left(6), 2);
    EXPECT_EQ(c.right(6), 1);
    c.lines[6].clear();
    EXPECT_EQ(c.left(1), 2);
    EXPECT_EQ(c.right(2), 1);
    for (int line : {0, 3, 4, 5, 7, -1, 8}) {
        EXPECT_EQ(c.left(line), -1);
        EXPECT_EQ(c.right(line), -1);
    }
}

TEST(CourseLines, PlaceAndEvaluateAgreeWithinAMillimetre) {
    for (std::uint32_t seed = 20; seed < 26; ++seed) {
        // Arcs of radius 0 are left out because place and evaluate treat them differently.
        const CourseLines lines(random_lines(seed, false), &loop(), kLap, Tables{});
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> distance(-20.0f, 630.0f);
        int both = 0;
        for (int q = 0; q < 2000; ++q) {
            const int line = static_cast<int>(rng() % 8);
            const int n = static_cast<int>(lines.lines[static_cast<std::size_t>(line)].size());
            const int hint = n > 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : 0;
            const float s = distance(rng);
            F x, z, y;
            float hx, hz, hy;
            // Queries that either of the two refuses are skipped; the count checked at the end
            // makes sure enough are left to compare.
            if (!lines.place(line, hint, f(s), x, z, y) || !lines.evaluate(line, hint, s, hx, hz, hy)) continue;
            ++both;
            EXPECT_NEAR(ee::to_host(x), hx, 1e-3f) << "line " << line << " s " << s;
            EXPECT_NEAR(ee::to_host(z), hz, 1e-3f) << "line " << line << " s " << s;
            EXPECT_NEAR(ee::to_host(y), hy, 1e-3f) << "line " << line << " s " << s;
        }
        EXPECT_GT(both, 500);
    }
}

TEST(CourseLines, HugeAndNotANumberInputsStayBounded) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    course::AiData data;
    for (int form = 0; form < 2; ++form) {
        // Runs both file layouts, since the fixed form converts its numbers along a different
        // path.
        data.layout = form;
        for (std::size_t k = 0; k < 8; ++k)
            data.lines[k] = {file_point(1, nan, inf, nan, nan), file_point(1, -inf, 3e38f, inf, -inf),
                             file_point(2, 1, 1, 0, 1e30f), file_point(2, 1, 1, 0, -1e30f), file_point(0, 1, 1)};
        const CourseLines lines(data, &loop(), kLap, Tables{});
        for (int line = -2; line < 10; ++line)
            for (int hint : {INT32_MIN, -1, 0, 3, 1000, INT32_MAX}) {
                F x, z, y;
                float hx, hz, hy;
                // For valid lines the result may be either; what matters is that the calls come
                // back.
                const bool placed = lines.place(line, hint, f(nan), x, z, y);
                lines.place(line, hint, f(1e30f), x, z, y);
                const bool evaluated = lines.evaluate(line, hint, nan, hx, hz, hy);
                lines.evaluate(line, hint, inf, hx, hz, hy);
                if (line < 0 || line >= 8) {
                    EXPECT_FALSE(placed) << line;
                    EXPECT_FALSE(evaluated) << line;
                }
                CourseLines::StartPlace out;
                // So far out that taking a lap off leaves the distance as it was.
                EXPECT_FALSE(lines.start_place(line, f(3e38f), true, out)) << line;
                lines.mode_at(line, f(nan));
            }
    }
}

// A Forelap course: a VXRW strip road of four 10 m strips, line 6 along it at z 5 and the pit
// box line 4 beside it; the lines are the drivers' course's, measured on the road.
struct ForelapLines {
    // Members are initialised in the order they are declared, so runway has to stay above ground,
    // which is built from it.
    std::shared_ptr<const course::Runway> runway =
        std::make_shared<const course::Runway>(course::runway_from_vxrw(test::strip_vxrw().bytes()));
    RoadGround ground{runway};
    course::AiData data;
    Tables tables;
    ForelapLines() {
        for (float rx : {2.0f, 12.0f, 22.0f, 32.0f}) {
            course::AiLinePoint p;
            p.x = -rx;
            p.z = 5.0f;
            // 0xF6 read as a signed byte is -10. The heading of minus a quarter turn becomes plus
            // a quarter turn once pi is added.
            p.flag1 = 0xF6;
            p.flag2 = 5;
            p.heading = -1.5707964f;
            data.lines[6].push_back(p);
            p.z = 8.0f;
            data.lines[4].push_back(p);
        }
        for (std::size_t k = 0; k < 8; ++k) {
            tables.line_fallbacks[k].fill(-1);
            tables.line_fallbacks[k][0] = static_cast<std::int8_t>(k);
        }
        tables.prepare_order = {6, 4, 6, 6, 6, 6, 6, 6};
    }
};

TEST(CourseLines, AForelapCourseCopiesTheDriversCourseAndAsksIt) {
    // This local hides the helper function f, which is why the test spells out ee::from_host. The
    // lap of 999 is deliberately wrong: it must be replaced by the length measured from the road.
    ForelapLines f;
    const CourseLines lines(f.data, &f.ground, 999.0f, f.tables);
    ASSERT_TRUE(lines.forelap_course.has_value());
    const auto& course = *lines.forelap_course;
    // The same course built directly from the road.
    forelap::DriverTables t;
    for (std::size_t k = 0; k < 8; ++k) {
        // 255 is the unsigned byte for the -1 used in the other table, and the rows must match for
        // the two courses to be equal.
        t.fallbacks[k].fill(255);
        t.fallbacks[k][0] = static_cast<std::uint8_t>(k);
    }
    t.line_order = f.tables.prepare_order;
    const torv::sim::exact::CourseQuery query(*f.ground.runway().road);
    const auto direct = forelap::driver_course(query, f.data, t);
    EXPECT_EQ(lines.lap, ee::to_host(direct.course_length));
    EXPECT_NE(lines.lap, 999.0f);
    for (int k : {4, 6}) {
        const auto& got = lines.lines[static_cast<std::size_t>(k)];
        const auto& want = direct.lines[static_cast<std::size_t>(k)];
        ASSERT_EQ(got.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].x.bits, want[i].x.bits);
            EXPECT_EQ(got[i].z.bits, want[i].z.bits);
            EXPECT_EQ(got[i].ground_y.bits, want[i].height.bits);
            EXPECT_EQ(got[i].distance.bits, want[i].distance.bits);
            EXPECT_EQ(got[i].heading.bits, want[i].heading.bits);
            EXPECT_EQ(got[i].pitch.bits, want[i].slope_a.bits);
            EXPECT_EQ(got[i].bank.bits, want[i].slope_b.bits);
            EXPECT_EQ(got[i].brake_percent, -10);
            EXPECT_EQ(got[i].speed_offset, 5);
            EXPECT_EQ(got[i].surface, static_cast<std::int8_t>(want[i].surface));
            // Joining the bits with or gives zero only if all three values are +0.
            EXPECT_EQ(got[i].length.bits | got[i].rise.bits | got[i].grade.bits, 0u);
            EXPECT_EQ(got[i].crest, 0);
        }
    }
    // The road was measured: heights of 2 and distances that grow along line 6.
    EXPECT_EQ(lines.lines[6][1].ground_y.bits, ee::from_host(2.0f).bits);
    EXPECT_TRUE(lines.lines[6][1].distance < lines.lines[6][2].distance);
    // Places are the course's own answers: evaluate for line 6, the stop line's for line 4.
    for (float s : {3.0f, 15.5f, 27.0f}) {
        F x{}, z{}, y{}, ex{}, ez{}, ey{};
        const F d = ee::from_host(s);
        ASSERT_EQ(lines.place(6, 0, d, x, z, y), course.evaluate(6, 0, d, ex, ez, ey));
        EXPECT_EQ(x.bits, ex.bits);
        EXPECT_EQ(z.bits, ez.bits);
        EXPECT_EQ(y.bits, ey.bits);
        // The stop line is asked a lap further on, because its distances may run past the lap. A
        // result of 0 or more from evaluate_stop counts as found.
        const F b = ee::add(d, course.course_length);
        F bx{}, bz{}, by{}, cx{}, cz{}, cy{};
        EXPECT_EQ(lines.place(4, 0, b, bx, bz, by), course.evaluate_stop(4, b, cx, cz, cy) >= 0);
        EXPECT_EQ(bx.bits, cx.bits);
        EXPECT_EQ(bz.bits, cz.bits);
    }
    // The start place: the road's height under it, its segment and the exact arc tangent.
    CourseLines::StartPlace at;
    ASSERT_TRUE(lines.start_place(6, ee::from_host(12.0f), false, at));
    F x0{}, z0{}, y0{}, x1{}, z1{}, y1{};
    ASSERT_TRUE(course.evaluate(6, 1, ee::from_host(12.0f), x0, z0, y0));
    // The second point starts as a copy of the first, so if the road ahead gave no answer the
    // differences would be zero.
    x1 = x0;
    z1 = z0;
    (void)course.evaluate(6, 1, ee::from_host(22.0f), x1, z1, y1);
    EXPECT_EQ(at.x.bits, x0.bits);
    EXPECT_EQ(at.z.bits, z0.bits);
    EXPECT_EQ(at.y.bits, ee::from_host(2.0f).bits);
    // 12 m along lies in the second of the 10 m strips, which has index 1.
    EXPECT_EQ(at.ground_ref, 1u);
    // The arguments are old minus new x and new minus old z, so travel toward -z gives pi, as in
    // the start place test on the loop.
    EXPECT_EQ(at.heading.bits, torv::sim::exact::atan2(course.behaviour, ee::sub(x0, x1), ee::sub(z1, z0)).bits);
}

} // namespace
} // namespace kelv::sim::ai
