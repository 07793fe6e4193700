/*
 * Turns the source points of eight lines into a measured course and answers position queries on
 * it. driver_course converts each point through fixed-point counts, then measure_lines calls back
 * into walk_stretch to follow the road between points, which also settles each arc's direction
 * flag. The queries find a span from a distance and a hint, then interpolate along a straight or
 * an arc. walk_stretch and evaluate must use the same arc geometry, or the measured road and the
 * returned positions would part.
 */
#include "game/sim/ai/forelap_course.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/base/saturate.h"
#include "engine/sim/exact/float_rules.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/forelap_tables.h"
#include "game/sim/ground/road_ground.h"
#include "game/sim/rules/behaviour.h"

#include <cmath>

namespace kelv::sim::ai::forelap {

namespace {

using torv::sim::exact::AiPoint;
using torv::sim::exact::CourseQuery;
using torv::sim::exact::Ground;
using torv::sim::exact::road_follow;

using torv::ee::constants::kPadUnit;
constexpr F kFixed = kPadUnit; // 2^-12
using torv::ee::constants::kTwoPi;
using torv::ee::constants::kPi;
// F takes raw float bits from an unsigned value; this pattern is about 0.17453 radians. Whole
// numbers go through int_f instead.
constexpr F kTenDegrees = 0x3E32B8C1u;
using torv::ee::constants::kTen;

bool has_points(const AiCourse& c, int line) {
    return line >= 0 && line < torv::sim::exact::kAiCourseLines && !c.lines[static_cast<std::size_t>(line)].empty();
}

// The integer part of v, at least 1 and at most kMaxSamples.
std::int32_t samples(F v) {
    std::int32_t n = torv::ee::to_int(v);
    if (n < 1) n = 1;
    if (n > kMaxSamples) n = kMaxSamples;
    return n;
}

// The Forelap walk of a stretch: a straight in samples of about 10 m, an arc in samples of
// about 10 degrees, each at least one and at most kMaxSamples; the last sample lands on q.
void walk_stretch(const CourseQuery& query, const AiCourse& course, std::size_t line, AiPoint& p, const AiPoint& q,
                  std::int32_t& g) {
    // Flag 0 marks a straight. A 25 m stretch gives 2 samples at t 0.5 and 1, and a zero-length
    // one still gives 1. g is carried from sample to sample and back to the caller.
    if (p.flags[0] == 0) {
        const F dx = q.x - p.x;
        const F dz = q.z - p.z;
        const F d = torv::ee::sqrt((dx * dx) + (dz * dz));
        const std::int32_t n = samples(torv::ee::div(d, kTen));
        for (std::int32_t k = 1; k <= n; ++k) {
            const F t = torv::ee::div(int_f(k), int_f(n));
            road_follow(query, p.x + ((q.x - p.x) * t), p.z + ((q.z - p.z) * t), g);
        }
        return;
    }
    const auto& b = course.behaviour;
    const F r = p.radius;
    const F h = p.heading;
    // The signed radius puts the centre on one side of the point or the other along the heading's
    // cosine and sine.
    const F cx = p.x - (r * torv::ee::cos(h));
    const F cz = p.z - (r * torv::ee::sin(h));
    F a0 = torv::sim::exact::atan2(b, cx - p.x, p.z - cz);
    F a1 = torv::sim::exact::atan2(b, cx - q.x, q.z - cz);
    F sweep;
    // The sign of the radius sets the direction: zero or negative runs down in angle, positive
    // runs up. Adding a turn keeps the sweep from being negative. With a positive radius, a0 = 3.0
    // and a1 = -3.0 become 3.0 and 3.283, a sweep of 0.283 and so one sample.
    if (r <= F(0u)) {
        p.flags[0] = 2;
        if (a0 < a1) a0 = a0 + kTwoPi;
        sweep = a0 - a1;
    } else {
        p.flags[0] = 1;
        if (a1 < a0) a1 = a1 + kTwoPi;
        sweep = a1 - a0;
    }
    if (line == 5) p.flags[0] = 1;
    // Masking off the sign bit gives the radius size; the side is already in the centre, and the
    // sine and cosine below expect a positive length.
    const F m = F(r.bits & torv::ee::kMaxMagnitude);
    const std::int32_t n = samples(torv::ee::div(sweep, kTenDegrees));
    for (std::int32_t k = 1; k <= n; ++k) {
        const F t = torv::ee::div(int_f(k), int_f(n));
        const F a = a0 + (t * (a1 - a0));
        road_follow(query, cx - (m * torv::ee::sin(a)), cz + (m * torv::ee::cos(a)), g);
    }
}

std::uint8_t road_surface(const Ground& g) { return kelv::sim::surface_index(g.material, g.flags); }

} // namespace

F int_f(std::int32_t v) { return torv::ee::from_int(v, torv::ee::Round::toward_zero); }

std::int32_t fixed_count(double v) { return torv::saturate_round<std::int32_t>(v * 4096.0); }

// A quarter turn, pi / 2, gives 1024. Nothing is wrapped, so angles beyond a turn give counts
// beyond 4096.
std::int32_t turn_count(double radians) { return torv::saturate_round<std::int32_t>((radians * 4096.0) / 6.283185307179586); }

AiCourse driver_course(const CourseQuery& query, const kelv::course::AiData& data, const DriverTables& tables) {
    AiCourse course;
    course.course_length = query.course_length;
    course.behaviour = rules::behaviour();
    course.fallback = tables.fallbacks;
    course.present = true;

    bool hints = false;
    for (std::size_t k = 0; k < 8; ++k) {
        auto& out = course.lines[k];
        out.reserve(data.lines[k].size());
        for (const auto& s : data.lines[k]) {
            AiPoint p;
            p.flags = {s.flag0, s.flag1, s.flag2, 0};
            // Both axes are negated, which is a half turn of the plane. That is why the heading
            // gains pi below while the radius keeps its sign. A source x of 1.5 becomes the count
            // 6144 and then -1.5.
            p.x = -(int_f(fixed_count(s.x)) * kFixed);
            p.z = -(int_f(fixed_count(s.z)) * kFixed);
            p.radius = int_f(fixed_count(s.radius)) * kFixed;
            const F a = (int_f(turn_count(s.heading)) * kTwoPi) * kFixed;
            p.heading = a + kPi;
            p.segment = static_cast<std::int16_t>(s.aux);
            p.height = 0u;
            p.distance = 0u;
            p.slope_a = 0u;
            p.slope_b = 0u;
            // One nonzero segment on any line is enough to turn hints on for the whole course.
            if (p.segment != 0) hints = true;
            out.push_back(p);
        }
    }

    // Comes after the loop because hints is final only once all eight lines are loaded.
    torv::sim::exact::measure_lines(course, query, tables.line_order, hints, {walk_stretch, road_surface, false});
    return course;
}

int resolve(const AiCourse& course, int line) { return course.resolve(line); }

int span(const AiCourse& course, int line, int hint, F s, int& next, int& prev) { return course.span(line, hint, s, next, prev); }

bool side_swapped(const AiCourse& course, int hint, F s) {
    const auto& marks = course.lines[5];
    if (marks.empty()) return false;
    // A hint greater than the number of marks restarts the search at 0: with 5 marks, a hint of 6
    // becomes 0.
    const int h = static_cast<std::int64_t>(marks.size()) < hint ? 0 : hint;
    int next = 0, prev = 0;
    if (span(course, 5, h, s, next, prev) == 0) return false;
    return marks[static_cast<std::size_t>(prev)].flags[0] != 0;
}

namespace {

int lane(const AiCourse& c, int line, bool w) {
    const auto six = [&] {
        if (!w) return has_points(c, 2) ? 2 : -1;
        return has_points(c, 1) ? 1 : -1;
    };
    switch (line) {
    case 6: return six();
    case 1:
        if (w) return -1;
        return has_points(c, 6) ? 6 : six();
    case 2:
        if (!w) return -1;
        return has_points(c, 6) ? 6 : six();
    default: return -1;
    }
}

} // namespace

int lane_left(const AiCourse& course, int line, int hint, F s) { return lane(course, line, side_swapped(course, hint, s)); }

int lane_right(const AiCourse& course, int line, int hint, F s) { return lane(course, line, !side_swapped(course, hint, s)); }

int evaluate(const AiCourse& course, int line, int hint, F s, F& x, F& z, F& y) {
    torv::sim::exact::LineSpot spot;
    // The outputs are written only past this test, which is what keeps them untouched on -1.
    if (!course.locate(line, hint, s, spot)) return -1;
    const auto& pts = course.lines[static_cast<std::size_t>(line)];
    const AiPoint& b = pts[static_cast<std::size_t>(spot.from)];
    const AiPoint& a = pts[static_cast<std::size_t>(spot.to)];
    const F t = spot.t;
    if (b.flags[0] == 0) {
        x = b.x + ((a.x - b.x) * t);
        z = b.z + ((a.z - b.z) * t);
    } else {
        const F rr = b.radius;
        const F h = b.heading;
        const F cx = b.x - (rr * torv::ee::cos(h));
        const F cz = b.z - (rr * torv::ee::sin(h));
        F a0 = torv::sim::exact::atan2(course.behaviour, cx - b.x, b.z - cz);
        F a1 = torv::sim::exact::atan2(course.behaviour, cx - a.x, a.z - cz);
        // The same unwrapping as in walk_stretch, taken from the radius sign and not from the
        // flag. With a positive radius, a0 = 3.0, a1 = -3.0 and t = 0.5 give about 3.14; without
        // the added turn the result would be 0, on the opposite side of the circle.
        if (rr <= F(0u)) {
            if (a0 < a1) a0 = a0 + kTwoPi;
        } else {
            if (a1 < a0) a1 = a1 + kTwoPi;
        }
        const F m = F(rr.bits & torv::ee::kMaxMagnitude);
        const F ang = a0 + ((a1 - a0) * t);
        x = cx - (m * torv::ee::sin(ang));
        z = cz + (m * torv::ee::cos(ang));
    }
    // Height is linear in t on arcs as well as straights.
    y = b.height + ((a.height - b.height) * t);
    return spot.from;
}

// Uses its own search, locate_stop, and ignores flags and radius, so even a span marked as an arc
// is cut straight across.
int evaluate_stop(const AiCourse& course, F s, F& x, F& z, F& y) {
    torv::sim::exact::LineSpot spot;
    if (!course.locate_stop(4, s, spot)) return -1;
    const auto& pts = course.lines[4];
    const AiPoint& p = pts[static_cast<std::size_t>(spot.from)];
    const AiPoint& q = pts[static_cast<std::size_t>(spot.to)];
    const F t = spot.t;
    x = p.x + ((q.x - p.x) * t);
    z = p.z + ((q.z - p.z) * t);
    y = p.height + ((q.height - p.height) * t);
    return spot.from;
}

} // namespace kelv::sim::ai::forelap
