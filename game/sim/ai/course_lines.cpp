#include "game/sim/ai/course_lines.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/base/saturate.h"
#include "engine/course/ai_course.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/float_rules.h"
#include "game/course/ai_data.h"
#include "game/sim/ai/forelap_course.h"
#include "game/sim/ai/forelap_tables.h"
#include "game/sim/ai/steering.h"
#include "game/sim/ground/road_ground.h"

#include <cmath>
#include <numbers>

namespace kelv::sim::ai {

using torv::ee::F;

namespace {

using torv::ee::constants::kPi;
using torv::ee::constants::kTwoPi;
// Ends the range that one added or subtracted turn can bring home in `angle_in_turn`; larger
// angles take the division there.
constexpr F kThreePi{0x4116CBE4u};
using torv::ee::constants::kPadUnit;
constexpr F kTurnUnit = kPadUnit; // 2^-12
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kThree;
using torv::ee::constants::kFive;
using torv::ee::constants::kTen;
using torv::ee::constants::kHundred;
using torv::ee::constants::kThousand;
constexpr F kStartHeight = kThousand; // 1000.0
using torv::ee::constants::kTenth;
using torv::ee::constants::kFive;
constexpr F kPitReach = kFive; // 5.0
// Starting value of the nearest-place search in `prepare`. It lies far above kPitReach, so any
// place within reach replaces it.
constexpr F kNoPit{0x47C35000u};    // 100000.0
using torv::ee::constants::kDegree;
constexpr float kTinySpan = 0.000001f;
constexpr float kHostTwoPi = 6.2831855f;

// Clears the sign by masking the bits, which gives the absolute value without a float operation.
F magnitude(F a) { return F{a.bits & torv::ee::kMaxMagnitude}; }

// The file's angle as a count of 1/4096 turns, rounded halves away from zero.
std::int32_t turn_count(float angle) {
    // A quarter turn, pi / 2, gives 1024. The product is worked out in double so that the rounding
    // to a whole count happens once.
    return torv::saturate_round<std::int32_t>(static_cast<double>(angle) * 4096.0 / (2.0 * std::numbers::pi));
}

// Covers exactly the inputs `arc_of` reads. The end point's radius and heading are left out
// because they do not shape this segment. Bits are compared rather than values, so the smallest
// edit to a point gives another key.
std::array<std::uint32_t, 6> arc_key(const LinePoint& p, const LinePoint& q) {
    return {p.x.bits, p.z.bits, p.radius.bits, p.heading.bits, q.x.bits, q.z.bits};
}

// The circle through the arc segment from p to q, the angles measured on it in travel order.
CourseLines::Arc arc_of(const LinePoint& p, const LinePoint& q) {
    CourseLines::Arc arc;
    const F r = p.radius;
    // The centre lies at right angles to the travel direction (-sin h, cos h). With p at the
    // origin, heading 0 and radius 10, travel is along +z and the centre is (-10, 0); radius -10
    // puts it at (10, 0).
    arc.cx = p.x - r * torv::ee::cos(p.heading);
    arc.cz = p.z - r * torv::ee::sin(p.heading);
    arc.phi_p = ai::atan2(arc.cx - p.x, p.z - arc.cz);
    arc.phi_q = ai::atan2(arc.cx - q.x, q.z - arc.cz);
    // A positive radius is travelled with growing phi, so the end angle must not be below the
    // start. From 3.0 to -3.0 the end becomes about 3.28 and the arc covers 0.28; without the
    // added turn it would run almost the whole circle backwards.
    if (r > F{0u}) {
        if (arc.phi_q < arc.phi_p) arc.phi_q = arc.phi_q + kTwoPi;
        arc.rho = r;
    } else {
        // The other hand is travelled with falling phi, so here the start is lifted instead. rho
        // is kept at 0 or above in both cases, leaving the direction to the order of the two
        // angles alone.
        if (arc.phi_p < arc.phi_q) arc.phi_p = arc.phi_p + kTwoPi;
        arc.rho = -r;
    }
    arc.key = arc_key(p, q);
    arc.known = true;
    return arc;
}

} // namespace

// The first three tests handle angles within one turn of the range, where a single addition is
// enough. The range is half open: pi itself comes back as -pi.
F angle_in_turn(F a) {
    const F neg_pi = -kPi;
    if (neg_pi <= a && a < kPi) return a;
    if (kPi <= a && a < kThreePi) return a - kTwoPi;
    if (-kThreePi < a && a < neg_pi) return a + kTwoPi;
    // Whole turns to remove, counted from the edge of the range rather than from 0. For a = 10,
    // (10 + pi) / 2 pi is about 2.09, so k is 2 and the result is 10 - 4 pi, about -2.57.
    const F q = torv::ee::div(magnitude(a) + kPi, kTwoPi);
    const F k = torv::ee::from_int(torv::ee::to_int(q));
    if (a > F{0u}) return a - k * kTwoPi;
    return a + k * kTwoPi;
}

// The ground decides which of two sources is used. A runway with a road takes finished points from
// `driver_course` and returns early; otherwise the file's points are converted and then measured
// one line at a time.
CourseLines::CourseLines(const course::AiData& data, const RoadGround* g, float lap_length, const Tables& tables)
    : ground(g), lap(lap_length), line_fallbacks(tables.line_fallbacks), japan(tables.japan ? 1 : 0) {
    if (ground && ground->runway().road) {
        const torv::sim::exact::CourseQuery query(*ground->runway().road);
        forelap::DriverTables t;
        for (std::size_t k = 0; k < t.fallbacks.size(); ++k)
            for (std::size_t j = 0; j < t.fallbacks[k].size(); ++j)
                t.fallbacks[k][j] = static_cast<std::uint8_t>(tables.line_fallbacks[k][j]);
        // The fallback rows were copied just above as unsigned bytes, so an end mark of -1 reaches
        // the Forelap tables as 255.
        t.line_order = tables.prepare_order;
        forelap_course = forelap::driver_course(query, data, t);
        // The measured course length replaces the lap passed in, so that wrapping agrees with the
        // distances copied below.
        lap = torv::ee::to_host(forelap_course->course_length);
        for (std::size_t k = 0; k < lines.size(); ++k)
            for (const torv::sim::exact::AiPoint& a : forelap_course->lines[k]) {
                LinePoint q;
                q.mode = a.flags[0];
                q.brake_percent = static_cast<std::int8_t>(a.flags[1]);
                q.speed_offset = static_cast<std::int8_t>(a.flags[2]);
                q.x = a.x;
                q.z = a.z;
                q.ground_y = a.height;
                q.surface = static_cast<std::int8_t>(a.surface);
                q.surface_bit = a.spare & 1u;
                q.distance = a.distance;
                q.radius = a.radius;
                q.pitch = a.slope_a;
                q.bank = a.slope_b;
                q.heading = a.heading;
                lines[k].push_back(q);
            }
        // `prepare` does not run on this path, so length, rise, grade, crest and the arcs keep
        // their defaults. `place` does not need them because it asks `forelap_course`, and
        // `evaluate` works its circles out from the points.
        return;
    }
    for (std::size_t k = 0; k < lines.size() && k < data.lines.size(); ++k) {
        for (const course::AiLinePoint& p : data.lines[k]) {
            LinePoint q;
            q.mode = p.flag0;
            q.brake_percent = static_cast<std::int8_t>(p.flag1);
            q.speed_offset = static_cast<std::int8_t>(p.flag2);
            // Both axes change sign, which is half a turn about the vertical; the heading gets the
            // matching pi below. Changing one without the other would make the arcs bend away from
            // their end points.
            q.x = -torv::ee::from_host(p.x);
            q.z = -torv::ee::from_host(p.z);
            q.radius = torv::ee::from_host(p.radius);
            F a = torv::ee::from_host(p.heading);
            // Layout 1 holds its headings to whole 1/4096 turns. An angle of 0.001 is 0.65 of a
            // unit and becomes one unit, about 0.00153.
            if (data.layout == 1) {
                const F m = torv::ee::from_int(turn_count(p.heading));
                a = (m * kTwoPi) * kTurnUnit;
            }
            q.heading = a + kPi;
            lines[k].push_back(q);
        }
    }
    // Only lines named in this order are measured. A line left out keeps its converted x, z and
    // heading but has no distances, heights or arcs.
    for (const std::uint8_t line : tables.prepare_order) prepare(line);
}

// Walks the points once while carrying a road height from each to the next, so that a road passing
// over or under another is probed near the right level. Later passes work out crests and arcs from
// the finished points.
void CourseLines::prepare(int line) {
    if (line < 0 || line >= kLines) return;
    std::vector<LinePoint>& pts = lines[static_cast<std::size_t>(line)];
    const std::size_t n = pts.size();
    if (n == 0) return;
    const F lap_f = torv::ee::from_host(lap);
    const auto query = [&](F x, F y, F z, GroundHit& hit) {
        const F at[3] = {x, y, z};
        return ground != nullptr && ground->query(at, hit);
    };
    // No road height is known before the first point, so it is probed from far above, at 1005.
    // Later points start from the height carried over.
    F height = kStartHeight;
    F previous{0u};
    bool not_increasing = false;
    bool shifted = false;
    F last_x{0u}, last_z{0u};
    for (std::size_t i = 0; i < n; ++i) {
        LinePoint& p = pts[i];
        if (i > 0) {
            const F dx = p.x - last_x;
            const F dz = p.z - last_z;
            const F d = torv::ee::sqrt(dx * dx + dz * dz);
            // Leaves room for a climb of a tenth of the distance plus 1. Points 20 apart are
            // probed from 8 above the last height, then from 108 above. If both miss, the height
            // is assumed to have risen by 3.
            const F top = height + (d * kTenth + kOne);
            F b = height + kThree;
            GroundHit hit;
            if (query(p.x, top + kFive, -p.z, hit))
                b = torv::ee::from_host(hit.height);
            else if (query(p.x, (top + kHundred) + kFive, -p.z, hit))
                b = torv::ee::from_host(hit.height);
            // The console adds in 32 bits: a saturated integer wraps.
            const auto whole = static_cast<std::uint32_t>(torv::ee::to_int(b)) + 2u;
            // The estimate becomes a whole number 2 above the truncated height: 12.7 gives 14. It
            // only serves as the level for the probes below and for the distance query, and the
            // measured height replaces it when those probes succeed.
            height = torv::ee::from_int(static_cast<std::int32_t>(whole));
        }
        // Saved before a pit place can move the point, so the next gap is measured from the file's
        // position and not from the moved one.
        last_x = p.x;
        last_z = p.z;

        if (p.mode != 0) p.mode = line == 5 ? 1 : p.radius > F{0u} ? 1 : 2;

        // The first three and the last three points of the pit line stay where the file puts them.
        // With 10 points, indices 3 to 6 may move; with fewer than 7, none.
        if (line == 4 && i >= 3 && i + 4 <= n && ground) {
            const auto& places = ground->runway().second_places;
            const course::Runway::Place* best_place = nullptr;
            F best = kNoPit;
            for (const course::Runway::Place& place : places) {
                const F dx = torv::ee::from_host(place.x) - p.x;
                // The place is in course coordinates, where z has the opposite sign, so the
                // difference is a sum. The z stored below is negated for the same reason.
                const F dz = torv::ee::from_host(place.z) + p.z;
                const F dist = torv::ee::sqrt(dx * dx + dz * dz);
                // Of two places at equal distance the earlier one wins, since only a smaller
                // distance replaces the best.
                if (dist <= kPitReach && (dist < best || best_place == nullptr)) {
                    best = dist;
                    best_place = &place;
                }
            }
            if (best_place) {
                p.x = torv::ee::from_host(best_place->x);
                p.z = -torv::ee::from_host(best_place->z);
                p.heading = angle_in_turn(torv::ee::from_host(best_place->heading) + kPi);
            }
        }

        {
            const F at[3] = {p.x, height, -p.z};
            // Asked after the pit move and before the slope probes, so it uses the final x and z
            // with the estimated height.
            p.distance = ground ? ground->course_distance(at, -1, nullptr) : F{0u};
        }
        p.ground_y = F{0u};
        p.surface = 0;
        p.surface_bit = 0;
        p.pitch = F{0u};
        p.bank = F{0u};

        if (line != 5) {
            const F y = height + kFive;
            GroundHit centre;
            if (query(p.x, y, -p.z, centre)) {
                const F h0 = torv::ee::from_host(centre.height);
                // The four probes stand half a unit ahead, behind and to either side of the point,
                // along its heading.
                const F s = torv::ee::sin(p.heading) * kHalf;
                const F c = torv::ee::cos(p.heading) * kHalf;
                GroundHit ahead, behind, first, second;
                const bool ah = query(p.x - s, y, -(p.z + c), ahead);
                const bool bh = query(p.x + s, y, -(p.z - c), behind);
                const bool fh = query(p.x - c, y, -(p.z - s), first);
                const bool sh = query(p.x + c, y, -(p.z + s), second);
                // One probe of each pair is enough for a slope. If a whole pair misses, nothing is
                // stored, not even the centre height, and the estimate stays in use for the next
                // point.
                if ((ah || bh) && (fh || sh)) {
                    const F ha = torv::ee::from_host(ahead.height), hb = torv::ee::from_host(behind.height);
                    const F hf = torv::ee::from_host(first.height), hs = torv::ee::from_host(second.height);
                    p.ground_y = h0;
                    p.surface = surface_index(centre.surface, centre.flags);
                    p.surface_bit = centre.flags & 1u;
                    // Two hits lie 1 apart, while a single hit is set against the centre, 0.5
                    // away. The divisor changes with them so that the same road gives the same
                    // angle.
                    if (ah && bh)
                        p.pitch = ai::atan2(ha - hb, kOne);
                    else if (ah)
                        p.pitch = ai::atan2(ha - h0, kHalf);
                    else
                        p.pitch = ai::atan2(h0 - hb, kHalf);
                    if (fh && sh)
                        p.bank = ai::atan2(hf - hs, kOne);
                    else if (fh)
                        p.bank = ai::atan2(hf - h0, kHalf);
                    else
                        p.bank = ai::atan2(h0 - hs, kHalf);
                    height = h0;
                }
            }
        }

        if (line == 4) {
            // Keeps the pit line's distances growing across the start line. With a lap of 4000,
            // points at 3900, 20 and 50 become 3900, 4020 and 4050. Once one point is shifted, all
            // later ones are too, whatever their distance.
            if (p.distance < lap_f * kHalf || shifted) {
                p.distance = p.distance + lap_f;
                shifted = true;
            } else {
                shifted = false;
            }
        }
        // Since `previous` starts at 0, the first distance must already be above 0. Without a
        // ground every distance is 0 and the flag is set at once.
        not_increasing = not_increasing || previous >= p.distance;
        previous = p.distance;
    }

    if (!japan) {
        for (std::size_t i = 0; i < n; ++i) {
            LinePoint& p = pts[i];
            const LinePoint& q = pts[(i + 1) % n];
            p.crest = 0;
            F length{0u};
            if (p.mode == 1 || p.mode == 2) {
                F a_i = p.heading, a_j = q.heading;
                // Brings the two headings onto the same turn in the direction of travel. In mode
                // 1, from 6.2 to 0.1 the start becomes about -0.08, so the angle is 0.18 and a
                // radius of 50 gives a length of about 9.2.
                if (p.mode == 2 && a_i < a_j) a_j = a_j - kTwoPi;
                if (p.mode == 1 && a_j < a_i) a_i = a_i - kTwoPi;
                if (!torv::ee::is_zero(p.radius)) length = magnitude(p.radius) * magnitude(a_j - a_i);
            } else {
                const F dx = q.x - p.x;
                const F dz = q.z - p.z;
                length = torv::ee::sqrt(dx * dx + dz * dz);
            }
            p.length = length;
            p.rise = q.ground_y - p.ground_y;
            // A segment of no length has no slope, so coinciding points get grade 0.
            p.grade = length > F{0u} ? ai::atan2(p.rise, length) : F{0u};
        }
        const F fall = -kDegree;
        // A crest is where the grade drops by more than one degree from the segment before: 0.03
        // to 0.01 marks one. The first point is compared with the last because the line is closed.
        pts[0].crest = pts[0].grade - pts[n - 1].grade < fall ? 1 : 0;
        for (std::size_t i = 1; i < n; ++i) pts[i].crest = pts[i].grade - pts[i - 1].grade < fall ? 1 : 0;
    }

    // Comes before the arcs are built, so an emptied line gets none. `resolve`, `left` and `right`
    // pass over empty lines, and their callers then move to another one.
    if (not_increasing && (line == 1 || line == 2 || line == 7)) pts.clear();

    std::vector<Arc>& line_arcs = arcs[static_cast<std::size_t>(line)];
    // Entry i belongs to the segment starting at point i, the index `place` looks up. Straight
    // segments keep an entry with `known` false.
    line_arcs.assign(pts.size(), Arc{});
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (pts[i].mode != 0) line_arcs[i] = arc_of(pts[i], pts[(i + 1) % pts.size()]);
}

// Segments are closed at their start and open at their end, so a distance exactly on a point
// belongs to the segment it starts. The outputs are written only once a segment has been found.
bool CourseLines::place(int line, int hint, F s, F& x, F& z, F& y) const {
    // The cast turns a negative line into a huge number, so one test covers both ends.
    if (static_cast<unsigned>(line) > 7u) return false;
    const std::vector<LinePoint>& pts = lines[static_cast<std::size_t>(line)];
    const std::size_t n = pts.size();
    if (n == 0) return false;
    // The distance goes on unwrapped here; the lap rules below apply only to lines measured by
    // `prepare`.
    if (forelap_course) {
        if (line == 4) return forelap_course->evaluate_stop(4, s, x, z, y) >= 0;
        return forelap_course->evaluate(line, hint, s, x, z, y);
    }
    const F lap_f = torv::ee::from_host(lap);
    // Wraps by one lap only, so callers must stay within a lap of the range; `start_place` does
    // its own repeated wrapping first.
    if (s < F{0u})
        s = s + lap_f;
    else if (s >= lap_f)
        s = s - lap_f;

    if (line == 4) {
        // Matches the shift made in `prepare`: with a lap of 4000, a distance of 30 is looked up
        // as 4030. Before the first and past the last point this line has no position, since it is
        // not closed.
        if (s < lap_f * kHalf) s = s + lap_f;
        if (n > 1 && pts[0].distance <= s && s < pts[n - 1].distance) {
            for (std::size_t i = 1; i < n; ++i) {
                const LinePoint& a = pts[i - 1];
                const LinePoint& b = pts[i];
                if (a.distance <= s && s < b.distance) {
                    const F t = torv::ee::div(s - a.distance, b.distance - a.distance);
                    x = a.x + t * (b.x - a.x);
                    z = a.z + t * (b.z - a.z);
                    y = a.ground_y + t * (b.ground_y - a.ground_y);
                    return true;
                }
            }
        }
        return false;
    }

    const LinePoint& first = pts[0];
    const LinePoint& last = pts[n - 1];
    const LinePoint* pa = nullptr;
    const LinePoint* pb = nullptr;
    std::size_t segment = n - 1;
    F t;
    if (s < first.distance) {
        pa = &last;
        pb = &first;
        // The closing segment runs across the start line. With the last point at 3990, the first
        // at 15 and a lap of 4000, distance 5 gives (4005 - 3990) / (4015 - 3990) = 0.6.
        t = torv::ee::div((s + lap_f) - last.distance, (first.distance + lap_f) - last.distance);
    } else if (s >= last.distance) {
        pa = &last;
        pb = &first;
        t = torv::ee::div(s - last.distance, (first.distance + lap_f) - last.distance);
    } else {
        const auto count = static_cast<std::int64_t>(n);
        for (std::int64_t j = 0; j <= count; ++j) {
            // Visits the hint, then one after, one before, two after, and so on: hint 10 tries 10,
            // 11, 9, 12, 8. A hint near the answer ends the search quickly.
            const std::int64_t offset = (j % 2 == 1) ? (j + 1) / 2 : -(j / 2);
            std::int64_t k = static_cast<std::int64_t>(hint) + offset;
            if (k < 0)
                k += count;
            else if (k >= count)
                k -= count;
            // k names the end point of a segment, so 0 has no partner here; the closing segment
            // was handled above.
            if (k < 1 || k > count - 1) continue;
            const LinePoint& a = pts[static_cast<std::size_t>(k - 1)];
            const LinePoint& b = pts[static_cast<std::size_t>(k)];
            if (a.distance <= s && s < b.distance) {
                pa = &a;
                pb = &b;
                segment = static_cast<std::size_t>(k - 1);
                t = torv::ee::div(s - a.distance, b.distance - a.distance);
                break;
            }
        }
        if (!pa) return false;
    }

    const LinePoint& p = *pa;
    const LinePoint& q = *pb;
    if (p.mode == 0) {
        x = p.x + t * (q.x - p.x);
        z = p.z + t * (q.z - p.z);
    } else {
        const std::vector<Arc>& line_arcs = arcs[static_cast<std::size_t>(line)];
        const Arc* arc = segment < line_arcs.size() ? &line_arcs[segment] : nullptr;
        Arc fresh;
        // The stored circle is used only while its key still fits both points. Otherwise it is
        // worked out again locally, which keeps this const call free of writes to shared state.
        if (!arc || !arc->known || arc->key != arc_key(p, q)) {
            fresh = arc_of(p, q);
            arc = &fresh;
        }
        const F phi = arc->phi_p + t * (arc->phi_q - arc->phi_p);
        x = arc->cx - arc->rho * torv::ee::sin(phi);
        z = arc->cz + arc->rho * torv::ee::cos(phi);
    }
    // Height is interpolated linearly on arcs as well, by the same fraction as the angle.
    y = p.ground_y + t * (q.ground_y - p.ground_y);
    return true;
}

// Follows `place` step by step but in host floats and with no stored arcs. It reads `lines` on a
// Forelap course too.
bool CourseLines::evaluate(int line, int hint, float s, float& x, float& z, float& y) const {
    const unsigned number = static_cast<unsigned>(line) % 8u;
    const std::vector<LinePoint>& pts = lines[number];
    const std::size_t n = pts.size();
    const auto host = [](F v) { return torv::ee::to_host(v); };
    // Keeps the divisor above 0 when two distances coincide in host floats.
    const auto span = [](float d) { return d < kTinySpan ? kTinySpan : d; };
    if (s < 0)
        s = s + lap;
    else if (s >= lap)
        s = s - lap;

    if (line == 4) {
        if (s < lap * 0.5f) s = s + lap;
        if (n > 1 && host(pts[0].distance) <= s && s < host(pts[n - 1].distance)) {
            for (std::size_t i = 1; i < n; ++i) {
                const LinePoint& a = pts[i - 1];
                const LinePoint& b = pts[i];
                const float da = host(a.distance), db = host(b.distance);
                if (da <= s && s < db) {
                    const float t = (s - da) / span(db - da);
                    x = std::fma(host(b.x) - host(a.x), t, host(a.x));
                    z = std::fma(host(b.z) - host(a.z), t, host(a.z));
                    y = std::fma(host(b.ground_y) - host(a.ground_y), t, host(a.ground_y));
                    return true;
                }
            }
        }
        return false;
    }

    if (n < 2) return false;
    const float d0 = host(pts[0].distance);
    const float dl = host(pts[n - 1].distance);
    const LinePoint* pa = nullptr;
    const LinePoint* pb = nullptr;
    float t = 0;
    if (s < d0) {
        pa = &pts[n - 1];
        pb = &pts[0];
        t = ((s + lap) - dl) / span((d0 + lap) - dl);
    } else if (s >= dl) {
        pa = &pts[n - 1];
        pb = &pts[0];
        t = (s - dl) / span((d0 + lap) - dl);
    } else {
        const auto count = static_cast<std::int64_t>(n);
        const std::int64_t from = hint < 0 ? 0 : hint > count ? count : hint;
        for (std::int64_t j = 0; j <= count; ++j) {
            const std::int64_t offset = (j % 2 == 1) ? (j + 1) / 2 : -(j / 2);
            // The double remainder keeps k within the line for negative sums too: with 10 points,
            // -1 becomes 9.
            const std::int64_t k = ((from + offset) % count + count) % count;
            if (k < 1) continue;
            const LinePoint& a = pts[static_cast<std::size_t>(k - 1)];
            const LinePoint& b = pts[static_cast<std::size_t>(k)];
            const float da = host(a.distance), db = host(b.distance);
            if (da <= s && s < db) {
                pa = &a;
                pb = &b;
                t = (s - da) / span(db - da);
                break;
            }
        }
        if (!pa) return false;
    }

    const LinePoint& p = *pa;
    const LinePoint& q = *pb;
    const float px = host(p.x), pz = host(p.z), qx = host(q.x), qz = host(q.z);
    // An arc of radius 0 has no circle and is followed as a straight.
    if (p.mode != 0 && !torv::ee::is_zero(p.radius)) {
        const float r = host(p.radius);
        const float heading = host(p.heading);
        const float cx = px - r * std::cos(heading);
        const float cz = pz - r * std::sin(heading);
        float phi_p = std::atan2(cx - px, pz - cz);
        float phi_q = std::atan2(cx - qx, qz - cz);
        float rho;
        if (r > 0) {
            if (phi_q < phi_p) phi_q = phi_q + kHostTwoPi;
            rho = r;
        } else {
            if (phi_p < phi_q) phi_p = phi_p + kHostTwoPi;
            rho = -r;
        }
        const float phi = std::fma(phi_q - phi_p, t, phi_p);
        x = cx - rho * std::sin(phi);
        z = cz + rho * std::cos(phi);
    } else {
        x = std::fma(qx - px, t, px);
        z = std::fma(qz - pz, t, pz);
    }
    y = std::fma(host(q.ground_y) - host(p.ground_y), t, host(p.ground_y));
    return true;
}

// Wraps the distance, finds the road point there and takes the heading from a second point 10
// further on. `resolve` returns only lines with points, so the last-point access below is valid.
bool CourseLines::start_place(int line, F s, bool clamp, StartPlace& out) const {
    const int r = resolve(line);
    if (r < 0 || !ground) return false;
    const std::vector<LinePoint>& pts = lines[static_cast<std::size_t>(r)];
    const std::size_t n = pts.size();
    const F lap_f = torv::ee::from_host(lap);
    // Holds a negative distance to at most one lap behind the last point. With that point at 3990
    // and a lap of 4000, s is not below -10, which then wraps to 3990.
    if (clamp) s = torv::ee::max(s, pts[n - 1].distance - lap_f);
    // The wrapping loops end only for a positive lap and a distance that a lap still changes.
    if (!(lap_f > F{0u})) return false;
    int passes = 0;
    while (s < F{0u}) {
        const F next = s + lap_f;
        // A very large distance is not changed by one lap in float precision and would loop
        // forever. The pass count is shared by both loops.
        if (next == s || ++passes > kMaxWrapPasses) return false;
        s = next;
    }
    while (s >= lap_f) {
        const F next = s - lap_f;
        if (next == s || ++passes > kMaxWrapPasses) return false;
        s = next;
    }
    // The first point at or past s ends the segment that holds it, which is what `place` expects
    // as a hint. Past the last point the last index serves.
    int hint = static_cast<int>(n) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (pts[i].distance >= s) {
            hint = static_cast<int>(i);
            break;
        }
    }
    F x0, z0, y0;
    if (!place(r, hint, s, x0, z0, y0)) return false;
    // Starts from the first position because the second lookup may fail, as it can near the end of
    // the pit line; its result is deliberately not tested.
    F x1 = x0, z1 = z0, y1 = y0;
    place(r, hint, s + kTen, x1, z1, y1);
    out.x = x0;
    out.z = z0;
    out.y = y0;
    if (forelap_course) {
        const torv::sim::exact::CourseQuery query(*ground->runway().road);
        const auto& course_pts = forelap_course->lines[static_cast<std::size_t>(r)];
        const std::int32_t first = static_cast<std::size_t>(hint) < course_pts.size()
                                       ? course_pts[static_cast<std::size_t>(hint)].segment
                                       : std::int32_t{-1};
        // This segment stays as the reference if both road queries miss, while the height is then
        // 0. The second query starts 1 higher and is not tied to a segment.
        out.ground_ref = static_cast<std::uint32_t>(first);
        const auto ask = [&](F h, std::int32_t seg, torv::sim::exact::Ground& g) {
            return torv::sim::exact::road_at(query, x0, z0, seg, g, h);
        };
        torv::sim::exact::Ground g;
        if (ask(y0, first, g)) {
            out.y = g.height;
            out.ground_ref = static_cast<std::uint32_t>(g.seg);
        } else {
            out.y = F{0u};
            if (ask(y0 + kOne, -1, g)) {
                out.y = g.height;
                out.ground_ref = static_cast<std::uint32_t>(g.seg);
            }
        }
        out.heading = torv::sim::exact::atan2(forelap_course->behaviour, x0 - x1, z1 - z0);
        return true;
    }
    GroundHit hit;
    const F at[3] = {x0, y0 + kFive, -z0};
    const F again[3] = {x0, (y0 + kOne) + kFive, -z0};
    if (ground->query(at, hit) || ground->query(again, hit)) {
        out.y = torv::ee::from_host(hit.height);
        // Triangle 5 of cluster 2 becomes 0x20005.
        out.ground_ref = (hit.triangle & 0xFFFFu) | (hit.cluster << 16);
    } else {
        out.y = F{0u};
    }
    out.heading = ai::atan2(x0 - x1, z1 - z0);
    return true;
}

// Looks for the first point beyond s and steps back one. If s is before the first point or past
// the last, that gives the last point, whose segment closes the lap.
int CourseLines::mode_at(int line, F s) const {
    const int r = resolve(line);
    if (r < 0) return 0;
    const std::vector<LinePoint>& pts = lines[static_cast<std::size_t>(r)];
    const std::size_t n = pts.size();
    std::size_t i = n;
    for (std::size_t k = 0; k < n; ++k) {
        if (s < pts[k].distance) {
            i = k;
            break;
        }
    }
    std::size_t k = (n - 1 + i) % n;
    // A marker point has no mode of its own. The step back is made once, so the point before it is
    // taken as it stands.
    if (pts[k].speed_offset == kMarkerOffset) k = (n - 1 + k) % n;
    return pts[k].mode;
}

// Walks the line's row and returns the first entry that names a line with points. A negative entry
// ends the row early, while one of 8 or more is skipped.
int CourseLines::resolve(int line) const {
    const auto& row = line_fallbacks[line >= 0 && line < kLines ? static_cast<std::size_t>(line) : 6u];
    for (const std::int8_t entry : row) {
        if (entry < 0) return -1;
        if (entry < kLines && !lines[static_cast<std::size_t>(entry)].empty()) return entry;
    }
    return -1;
}

int CourseLines::left(int line) const {
    if (line == 1) return !lines[6].empty() ? 6 : !lines[2].empty() ? 2 : -1;
    if (line == 6) return !lines[2].empty() ? 2 : -1;
    return -1;
}

int CourseLines::right(int line) const {
    if (line == 2) return !lines[6].empty() ? 6 : !lines[1].empty() ? 1 : -1;
    if (line == 6) return !lines[1].empty() ? 1 : -1;
    return -1;
}

// One step only: with a lap of 4000, 4010 gives 10, but 9000 gives 5000.
float CourseLines::wrap_lap(float s) const {
    if (!(lap > 0)) return s;
    if (s >= lap) return s - lap;
    if (s < 0) return s + lap;
    return s;
}

} // namespace kelv::sim::ai
