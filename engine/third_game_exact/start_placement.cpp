/*
 * Finds where a car stands at the start of a race and sets up its state there. line_position turns
 * a distance along one of the course's driving lines into a point, height and heading, and the
 * other placements build on it. Grid slots beyond those the course supplies are made by continuing
 * the existing rows backwards, then moving the spot towards the road's middle until ground and
 * wall probes accept it. The resulting segment, point, height and heading are what pose takes to
 * settle body, wheels and progress; pose needs race.course to be set. Plan coordinates use y = -z
 * of the ground and wall data, so signs flip wherever the two meet.
 */
#include "engine/third_game_exact/start_placement.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_math.h"
#include "engine/course/ai_course.h"
#include "engine/course/course_file.h"
#include "engine/course/exact_course.h"
#include "engine/sim/collide/course_collision.h"
#include "engine/sim/exact/float_rules.h"
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/surface.h"
#include "engine/third_game_exact/flow_queries.h"
#include "engine/third_game_physics/body_axes.h"
#include "engine/third_game_physics/bump_nudge.h"
#include "engine/third_game_physics/suspension.h"
#include "engine/third_game_physics/suspension_coords.h"
#include "engine/third_game_physics/wheel_steer.h"

#include <algorithm>
#include <limits>

namespace torv::sim::exact {

using ee::add;
using ee::div;
using ee::mul;
using ee::sub;

using ee::constants::kEight;
using ee::constants::kFifty;
using ee::constants::kFour;
using ee::constants::kHalf;
using ee::constants::kOne;
using ee::constants::kSix;
using ee::constants::kSixty;
using ee::constants::kTen;
using ee::constants::kTwenty;
using ee::constants::kTwo;

namespace {

constexpr F kSlotWallReach = kFifty; // how far a made slot looks for walls

constexpr F kZero{};
constexpr F kSixteen{0x41800000u};
constexpr F kThirty{0x41F00000u};
constexpr F kWallReach{0x41C80000u}; // 25.0, also the edge reach
constexpr F kKeep{0x3F99999Au};     // 1.2
constexpr F kNarrow{0x4019999Au};   // 2.4
constexpr F kHalfWidth{0x3FA66666u}; // 1.3
constexpr F kNose{0x3E99999Au};     // 0.3
constexpr F kTail{0xC0999999u};     // -4.8
constexpr F kBack{0xC0900000u};     // -4.5
constexpr int kSearchSteps = 12;    // 0.5 to 6.0
constexpr int kEdgeSteps = 50;      // 0.5 to 25.0
constexpr int kMaxTurns = 64;

// Fractions of the way from the road's middle to the wanted spot: 1, 0.75, 0.5, 0.25 and 0. They
// are tried in this order, so the spot moves inwards no further than it must.
constexpr std::array<F, 5> kShares{F{0x3F800000u}, F{0x3F400000u}, F{0x3F000000u}, F{0x3E800000u}, F{}};
struct Probe {
    F along, across;
};
// The spot itself, 4 behind it, and 2 behind it at 1 to either side.
constexpr std::array<Probe, 4> kProbes{{{F{}, F{}}, {F{0xC0800000u}, F{}}, {F{0xC0000000u}, F{0xBF800000u}}, {F{0xC0000000u}, F{0x3F800000u}}}};

bool lt(F a, F b) { return ee::compare(a, b) < 0; }
bool gt(F a, F b) { return ee::compare(a, b) > 0; }
bool ge(F a, F b) { return ee::compare(a, b) >= 0; }
F neg(F a) { return F{a.bits ^ 0x80000000u}; }
F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }
F step(int k) { return mul(ee::from_int(k), kHalf); }

// A ground query at the plan point (x, y) looking down from `hint`.
Ground ground_at(const CourseQuery& course, F x, F hint, F y, std::int32_t segment) {
    Ground g{};
    g.x = x;
    g.h = hint;
    g.z = neg(y);
    g.seg = segment;
    course.ground(g);
    return g;
}

bool on(const Ground& g, std::uint8_t material) { return g.miss == 0 && g.material == material; }

// The point at along a and across b from (x, y) at heading h (sine s, cosine c).
void frame_point(F x, F y, F s, F c, F a, F b, F& px, F& py) {
    // At heading 0, along runs towards +y and across towards +x: from (10, 20), a = -4 and b = 1
    // give (11, 16).
    px = add(sub(x, mul(s, a)), mul(c, b));
    py = add(add(y, mul(c, a)), mul(s, b));
}

// The slot's height from the slot point's segment, then from none, else the point's own.
void slot_result(const StartRace& race, F x0, F y0, F h0, F heading0, std::int32_t segment0, F p, std::int32_t& segment,
                 F& x, F& y, F& height, F& heading) {
    // The same sideways move as frame_point with a = 0.
    const F px = add(x0, mul(p, ee::cos(heading0)));
    const F py = add(y0, mul(p, ee::sin(heading0)));
    std::int32_t seg = segment0;
    bool miss = false;
    F h = road_height(*race.course, seg, miss, px, py, add(h0, kOne));
    if (miss) {
        // The second try drops the segment hint, since a sideways move can leave the segment the
        // slot point was on.
        seg = -1;
        h = road_height(*race.course, seg, miss, px, py, add(h0, kOne));
        if (miss) h = h0;
    }
    x = px;
    y = py;
    heading = heading0;
    segment = seg;
    height = h;
}

// The spacing of the course's slots from their distances, largest first.
F spacing(const std::vector<F>& d) {
    const std::size_t n = d.size();
    F s = kSixteen;
    if (n == 2) {
        // The result is the distance between every other slot, which the callers halve. Distances
        // -10, -18, -26 and -34 give (16 + 16) / 2 = 16, and a lone pair 8 apart is doubled to the
        // same 16.
        s = mul(sub(d[0], d[1]), kTwo);
    } else if (n >= 3) {
        F sum = kZero;
        for (std::size_t i = 0; i + 2 < n; ++i) sum = add(sum, sub(d[i], d[i + 2]));
        s = div(sum, ee::from_int(static_cast<std::int32_t>(n - 2)));
    }
    // One slot, or a result outside 4 to 60, falls back to 16, so odd course data can't stack cars
    // or scatter them.
    if (ee::is_zero(s) || lt(s, kFour) || gt(s, kSixty)) s = kSixteen;
    return s;
}

F share_of(F across, F lo, F hi) {
    const F w = sub(hi, lo);
    // A road no wider than 1 has no useful position across it and counts as the middle. Otherwise
    // across = 2 between -4 and 4 gives 0.75.
    if (!gt(w, kOne)) return kHalf;
    F q = div(sub(across, lo), w);
    if (lt(q, kZero)) q = kZero;
    if (gt(q, kOne)) q = kOne;
    return q;
}

// Turns a distance in the lap's second half into a negative one: on a lap of 4000, 3990 becomes
// -10. Slots on either side of the start line then sort in true order.
F fold(F a, F lap) { return gt(a, mul(lap, kHalf)) ? sub(a, lap) : a; }

} // namespace

// Fails with false, before writing any output, when the course, the line or its points are
// missing. The distance may be negative or beyond a lap; it is wrapped first.
bool line_position(const StartRace& race, int line, F b, std::int32_t& segment, F& x, F& y, F& height, F& heading) {
    if (race.ai_course == nullptr || race.course == nullptr) return false;
    const AiCourse& ai = *race.ai_course;
    const std::int32_t row = ai.resolve(line);
    if (row < 0) return false;
    const F lap = race.course->course_length;
    // A lap of zero or less would make the wrapping below pointless, as adding it brings b no
    // nearer to the range.
    if (!gt(lap, kZero)) return false;
    const auto& pts = ai.lines[static_cast<std::size_t>(row)];
    if (pts.empty()) return false;
    if (lt(b, kZero)) {
        // The turn limit ends the loop even for a distance so large that one lap no longer changes
        // it in single precision.
        for (int turn = 0; turn < kMaxTurns && lt(b, kZero); ++turn) b = add(b, lap);
    } else {
        for (int turn = 0; turn < kMaxTurns && ge(b, lap); ++turn) b = sub(b, lap);
    }
    // Picks the first point at or past b, or the last point if none is. With points at 0, 10 and
    // 20, b = 15 gives index 2. The index is both the hint for evaluate and the source of the
    // segment.
    std::size_t n = 0;
    if (pts.size() > 1 && !ge(pts[0].distance, b)) {
        n = pts.size() - 1;
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (ge(pts[i].distance, b)) {
                n = i;
                break;
            }
    }
    const auto hint = static_cast<std::int32_t>(n);
    F px, py, ph, qx, qy, qh;
    ai.evaluate(row, hint, b, px, py, ph);
    ai.evaluate(row, hint, add(b, kTen), qx, qy, qh);
    std::int32_t seg = pts[n].segment;
    bool miss = false;
    F h = road_height(*race.course, seg, miss, px, py, ph);
    if (miss) {
        // Searches again with no segment and from 1 higher. The line point's segment is replaced
        // only if this succeeds.
        std::int32_t again = -1;
        h = road_height(*race.course, again, miss, px, py, add(ph, kOne));
        if (!miss) seg = again;
    }
    segment = seg;
    x = px;
    y = py;
    height = h;
    // The direction towards the point 10 further on. A line running towards +y gives 0, which
    // matches frame_point's axes.
    heading = atan2(ai.behaviour, sub(px, qx), sub(qy, py));
    return true;
}

// Returns 0 on failure, -1 for a negative request and 1 otherwise. The distance is held to 20
// short of a lap either way: on a lap of 4000, 5000 becomes 3980.
int place_on_line(const StartRace& race, std::int64_t metres, std::int32_t& segment, F& x, F& y, F& height, F& heading,
                  int line) {
    // Narrowed by clamping, so a huge 64-bit value keeps its sign instead of wrapping.
    const auto m32 = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        metres, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    if (race.course == nullptr) return 0;
    const F m = sub(race.course->course_length, kTwenty);
    F d = ee::from_int(m32);
    if (lt(d, neg(m))) d = neg(m);
    if (lt(m, d)) d = m;
    if (!line_position(race, line, d, segment, x, y, height, heading)) return 0;
    return m32 < 0 ? -1 : 1;
}

bool road_across(const StartRace& race, F d, std::uint8_t wanted, Across& a) {
    if (!line_position(race, 6, d, a.segment, a.x, a.y, a.height, a.heading)) return false;
    // The dereference relies on line_position, which has already returned false for a null course.
    const CourseQuery& course = *race.course;
    const F c = ee::cos(a.heading), s = ee::sin(a.heading);
    const F hint = add(a.height, kOne);
    auto probe = [&](F t) { return ground_at(course, add(a.x, mul(c, t)), hint, add(a.y, mul(s, t)), a.segment); };
    a.edge_lo = a.edge_hi = kZero;
    const Ground here = probe(kZero);
    a.material = here.material;
    a.miss = here.miss;
    if (a.miss != 0) return true;
    F v = kZero;
    // The line may run over another material than the grid's. The search moves out both ways in
    // steps of 0.5, the nearest match wins, and the plus side wins a tie. With no match within 6,
    // the material under the line stays.
    if (a.material != wanted) {
        for (int k = 1; k <= kSearchSteps; ++k) {
            const F t = step(k);
            const bool minus = on(probe(neg(t)), wanted);
            const bool plus = on(probe(t), wanted);
            if (minus || plus) {
                a.material = wanted;
                v = plus ? t : neg(t);
                break;
            }
        }
    }
    const Walls walls(race, a.x, a.y, kWallReach, a.segment);
    for (int side : {-1, 1}) {
        // An edge is the last offset that passed, so a side that fails at its first step ends at v
        // itself.
        F last = v;
        for (int k = 1; k <= kEdgeSteps; ++k) {
            const F j = side < 0 ? sub(v, step(k)) : add(v, step(k));
            if (!on(probe(j), a.material)) break;
            // The sight line starts at the line point rather than at v, so a wall between the line
            // and the strip also ends the walk.
            if (walls.between(a.x, a.y, add(a.x, mul(c, j)), add(a.y, mul(s, j)))) break;
            last = j;
        }
        (side < 0 ? a.edge_lo : a.edge_hi) = last;
    }
    if (race.ai_course->resolve(3) == 3) {
        std::int32_t seg3 = -1;
        F x3, y3, h3, heading3;
        if (line_position(race, 3, d, seg3, x3, y3, h3, heading3)) {
            const F f = mul(add(mul(sub(x3, a.x), c), mul(sub(y3, a.y), s)), kHalf);
            if (gt(magnitude(f), kTwo)) {
                if (ge(f, kZero)) {
                    if (!ee::is_zero(a.edge_hi) && lt(f, a.edge_hi)) a.edge_hi = f;
                } else if (lt(a.edge_lo, f)) {
                    a.edge_lo = f;
                }
            }
        }
    }
    return true;
}

// A simpler measure than road_across: it starts at the given point, knows no walls and seeks no
// other material. lo comes out zero or negative and hi zero or positive.
void v080_road_span(const StartRace& race, F x, F y, F height, F heading, std::int32_t segment, std::uint8_t material,
                    F& lo, F& hi) {
    const F c = ee::cos(heading), s = ee::sin(heading);
    const F hint = add(height, kOne);
    for (int side : {-1, 1}) {
        F best = kZero;
        for (int k = 1; k <= kEdgeSteps; ++k) {
            const F t = side < 0 ? neg(step(k)) : step(k);
            if (!on(ground_at(*race.course, add(x, mul(c, t)), hint, add(y, mul(s, t)), segment), material)) break;
            best = step(k);
        }
        (side < 0 ? lo : hi) = side < 0 ? neg(best) : best;
    }
}

// Collects the walls around a point once, so that many sight tests can share them. Without wall
// data the list stays empty and between reports nothing in the way.
Walls::Walls(const StartRace& race, F x, F y, F r, std::int32_t segment) {
    if (race.walls == nullptr) return;
    std::vector<int> indices;
    // The z bounds come from negated y bounds, so the upper y gives the lower z and the other way
    // round.
    race.walls->wall_candidates(sub(x, r), neg(add(y, r)), add(x, r), neg(sub(y, r)), segment, indices);
    const auto* pts = race.walls->walls();
    const std::size_t n = race.walls->wall_count();
    for (int i : indices) {
        if (!collide::exact::wall_segment_in(pts, n, i)) continue;
        const auto& p = pts[static_cast<std::size_t>(i)];
        if ((p.flags & 2) != 0) continue;
        const auto& q = pts[static_cast<std::size_t>(collide::exact::wall_next(pts, i))];
        // Stored with z negated, so between works purely in plan coordinates.
        segments_.push_back({p.x, neg(p.z), q.x, neg(q.z)});
    }
}

// Two segments cross unless both ends of one lie strictly on the same side of the other. A zero
// counts as neither side, so a mere touch is reported as crossing.
bool Walls::between(F x0, F y0, F x1, F y1) const {
    const auto o = [](F px, F py, F qx, F qy, F rx, F ry) {
        return sub(mul(sub(qx, px), sub(ry, py)), mul(sub(qy, py), sub(rx, px)));
    };
    const auto apart = [](F u, F v) {
        return (gt(u, kZero) && gt(v, kZero)) || (lt(u, kZero) && lt(v, kZero));
    };
    for (const Segment& w : segments_) {
        if (apart(o(x0, y0, x1, y1, w.x0, w.y0), o(x0, y0, x1, y1, w.x1, w.y1))) continue;
        if (apart(o(w.x0, w.y0, w.x1, w.y1, x0, y0), o(w.x0, w.y0, w.x1, w.y1, x1, y1))) continue;
        return true;
    }
    return false;
}

// Serves only slot numbers from the course's own count upwards; lower numbers return false. The
// existing slots give spacing, position across the road and left-right alternation, and the made
// slot continues them behind the last.
bool made_grid_slot(const StartRace& race, int slot, std::int32_t& segment, F& x, F& y, F& height, F& heading) {
    if (race.ai_course == nullptr || race.course == nullptr || race.ai_course->resolve(6) < 0) return false;
    const CourseQuery& course = *race.course;
    const std::size_t n = course.grid_slots.size();
    if (n == 0 || slot < 0 || static_cast<std::size_t>(slot) < n) return false;
    const F lap = course.course_length;

    struct Place {
        F distance, across, share;
    };
    std::vector<Place> places;
    places.reserve(n);
    std::uint8_t grid_material = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const CourseQuery::Slot& r = course.grid_slots[i];
        Ground g{};
        g.x = r.x;
        g.h = r.y;
        g.z = r.z;
        g.seg = -1;
        course.ground(g);
        // The first slot's ground decides which material counts as grid for all the road
        // measurements below.
        if (i == 0) grid_material = g.material;
        F a = course.progress(r.x, r.y, r.z, g.seg);
        F across;
        for (int pass = 0; pass < 3; ++pass) {
            std::int32_t seg = -1;
            F lx, ly, lh, lheading;
            if (!line_position(race, 6, a, seg, lx, ly, lh, lheading)) return false;
            const F dx = sub(r.x, lx), dy = sub(neg(r.z), ly);
            const F s = ee::sin(lheading), c = ee::cos(lheading);
            across = add(mul(dx, c), mul(dy, s));
            if (pass < 2) a = add(a, add(mul(dx, neg(s)), mul(dy, c)));
        }
        Across at;
        if (!road_across(race, a, grid_material, at)) return false;
        places.push_back({fold(a, lap), across, share_of(across, at.edge_lo, at.edge_hi)});
    }
    // Front to back, so the last entry is the rearmost slot; equal distances keep the course's
    // order.
    std::stable_sort(places.begin(), places.end(), [](const Place& p, const Place& q) { return gt(p.distance, q.distance); });
    std::vector<F> distances;
    for (const Place& p : places) distances.push_back(p.distance);
    // Half the every-other-slot distance is the step from one slot to the next, held between 6 and
    // 8.
    F g = mul(spacing(distances), kHalf);
    if (gt(g, kEight)) g = kEight;
    if (ee::is_zero(g) || lt(g, kSix)) g = kSix;

    // Zero for the first made slot. With 20 course slots, slot 22 gives k = 2 and stands three
    // steps behind the last.
    const int k = slot - static_cast<int>(n);
    const Place& last = places[n - 1];
    F wanted_share = last.share, stagger = kZero;
    if (n >= 2) {
        const Place& prev = places[n - 2];
        wanted_share = mul(add(last.share, prev.share), kHalf);
        // Alternates sides in continuation of the last two slots. With prev at -2 and last at 2, k
        // = 0 gives -2 and k = 1 gives 2.
        stagger = (k & 1) != 0 ? mul(sub(last.across, prev.across), kHalf) : mul(sub(prev.across, last.across), kHalf);
    }
    const F f = sub(last.distance, mul(ee::from_int(k + 1), g));
    // Refuses a slot that would lie more than a lap less 30 behind the start line, where the row
    // would run into its own front.
    if (lt(f, neg(sub(lap, kThirty)))) return false;

    Across a;
    if (!road_across(race, f, grid_material, a)) return false;
    const F lo = a.edge_lo, hi = a.edge_hi;
    const F mid = mul(add(lo, hi), kHalf);
    const F half = mul(sub(hi, lo), kHalf);
    // The usable half width, keeping 1.2 from each edge. On a road from -5 to 5, l = 3.8; a
    // stagger of 2 leaves e = 1.8, so the base stays within 1.8 of the middle and base plus
    // stagger within 3.8. The stagger must be clamped first, or e could turn negative.
    F l = sub(half, kKeep);
    if (lt(l, kZero)) l = kZero;
    F w = stagger;
    if (lt(w, neg(l))) w = neg(l);
    if (gt(w, l)) w = l;
    F o = add(lo, mul(wanted_share, sub(hi, lo)));
    const F e = sub(l, magnitude(w));
    if (lt(o, sub(mid, e))) o = sub(mid, e);
    if (gt(o, add(mid, e))) o = add(mid, e);
    const F aim = add(o, w);

    const Walls walls(race, a.x, a.y, kSlotWallReach, a.segment);
    const F as = ee::sin(a.heading), ac = ee::cos(a.heading);
    struct Frame {
        F x, y, c, s;
    };
    std::array<Frame, 4> frames;
    // All four frames start as the slot's own, so a failed lookup further on merely repeats that
    // test.
    frames.fill({a.x, a.y, ac, as});
    if (!walls.empty())
        for (int m = 1; m <= 3; ++m) {
            std::int32_t seg = -1;
            F fx, fy, fh, fheading;
            // Frames 1 to 3 lie 10, 20 and 30 further along the line, covering the stretch a car
            // drives first.
            if (line_position(race, 6, add(f, mul(ee::from_int(m), kTen)), seg, fx, fy, fh, fheading))
                frames[static_cast<std::size_t>(m)] = {fx, fy, ee::cos(fheading), ee::sin(fheading)};
        }
    // Tests a box 2.6 wide, from 0.3 ahead of the spot to 4.8 behind it, against the walls. The
    // corners run round the box, so each neighbouring pair is one side.
    const auto fits = [&](F p) {
        if (walls.empty()) return true;
        const F left = sub(p, kHalfWidth), right = add(p, kHalfWidth);
        std::array<F, 8> c{};
        frame_point(a.x, a.y, as, ac, kNose, left, c[0], c[1]);
        frame_point(a.x, a.y, as, ac, kNose, right, c[2], c[3]);
        frame_point(a.x, a.y, as, ac, kTail, right, c[4], c[5]);
        frame_point(a.x, a.y, as, ac, kTail, left, c[6], c[7]);
        for (int side = 0; side < 4; ++side) {
            const int u = 2 * side, v = 2 * ((side + 1) % 4);
            if (walls.between(c[u], c[u + 1], c[v], c[v + 1])) return false;
        }
        // Also looks from the line out to the box's outer flank in each frame, so a spot behind a
        // wall is refused even if the box touches none.
        const F reach = ge(p, kZero) ? right : left;
        for (const Frame& fr : frames)
            if (walls.between(fr.x, fr.y, add(fr.x, mul(fr.c, reach)), add(fr.y, mul(fr.s, reach)))) return false;
        return true;
    };
    // Asks for the road's material at the spot and 4.5 behind it, each in the middle and 1 to
    // either side.
    const auto grounded = [&](F p) {
        const F hint = add(a.height, kOne);
        for (F along : {kZero, kBack})
            for (F across : {p, sub(p, kOne), add(p, kOne)}) {
                F px, py;
                frame_point(a.x, a.y, as, ac, along, across, px, py);
                if (!on(ground_at(course, px, hint, py, a.segment), a.material)) return false;
            }
        return true;
    };
    F p = kZero;
    if (a.miss == 0) {
        bool taken = false;
        for (F q : kShares) {
            const F t = add(mid, mul(sub(aim, mid), q));
            if (fits(t) && grounded(t)) {
                p = t;
                taken = true;
                break;
            }
        }
        // Walls outrank ground: if no share passes both tests, the first that merely clears the
        // walls is taken. If that fails too, p stays 0, which is the line itself.
        if (!taken)
            for (F q : kShares) {
                const F t = add(mid, mul(sub(aim, mid), q));
                if (fits(t)) {
                    p = t;
                    break;
                }
            }
    }
    slot_result(race, a.x, a.y, a.height, a.heading, a.segment, p, segment, x, y, height, heading);
    return true;
}

// Works to the same plan as made_grid_slot but without walls or stagger, with no upper limit on
// the step, and with positions across the road copied from the last two slots.
bool v080_made_grid_slot(const StartRace& race, int slot, std::int32_t& segment, F& x, F& y, F& height, F& heading) {
    if (race.ai_course == nullptr || race.course == nullptr || race.ai_course->resolve(6) < 0) return false;
    const auto& line = race.ai_course->lines[6];
    if (line.empty()) return false;
    const CourseQuery& course = *race.course;
    const std::size_t n = course.grid_slots.size();
    if (n == 0 || slot < 0 || static_cast<std::size_t>(slot) < n) return false;
    const F lap = course.course_length;

    struct Place {
        F distance, share;
    };
    std::vector<Place> places;
    places.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CourseQuery::Slot& r = course.grid_slots[i];
        const F rx = r.x, ry = neg(r.z);
        std::size_t best = 0;
        F best_d{};
        // Finds the nearest line point by squared distance; on a tie the earlier one stays.
        for (std::size_t j = 0; j < line.size(); ++j) {
            const F dx = sub(rx, line[j].x), dy = sub(ry, line[j].z);
            const F d = add(mul(dx, dx), mul(dy, dy));
            if (j == 0 || lt(d, best_d)) {
                best = j;
                best_d = d;
            }
        }
        const AiPoint& np = line[best];
        const F dx = sub(rx, np.x), dy = sub(ry, np.z);
        const F s = ee::sin(np.heading), c = ee::cos(np.heading);
        // Splits the offset from that point in its own heading. The slot's foot on the line, where
        // the road is then measured, follows from the along part.
        const F along = add(mul(dx, neg(s)), mul(dy, c));
        const F across = add(mul(dx, c), mul(dy, s));
        const F distance = fold(add(np.distance, along), lap);
        const F fx = add(np.x, mul(neg(s), along));
        const F fy = add(np.z, mul(c, along));
        const Ground g = ground_at(course, fx, add(np.height, kOne), fy, np.segment);
        F lo = kZero, hi = kZero;
        if (g.miss == 0) v080_road_span(race, fx, fy, np.height, np.heading, np.segment, g.material, lo, hi);
        places.push_back({distance, share_of(across, lo, hi)});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& p, const Place& q) { return gt(p.distance, q.distance); });
    std::vector<F> distances;
    for (const Place& p : places) distances.push_back(p.distance);
    F g = mul(spacing(distances), kHalf);
    if (ee::is_zero(g) || lt(g, kSix)) g = kSix;

    const int k = slot - static_cast<int>(n);
    // Even k takes the share of the last slot but one, odd k that of the last, so the two columns
    // carry on in turn.
    const F share = n < 2 ? kHalf : places[n - 2 + static_cast<std::size_t>(k % 2)].share;
    const F f = sub(places[n - 1].distance, mul(ee::from_int(k + 1), g));
    if (lt(f, neg(sub(lap, kThirty)))) return false;

    std::int32_t seg = -1;
    F lx, ly, lh, lheading;
    if (!line_position(race, 6, f, seg, lx, ly, lh, lheading)) return false;
    const Ground here = ground_at(course, lx, add(lh, kOne), ly, seg);
    F lo = kZero, hi = kZero;
    if (here.miss == 0) v080_road_span(race, lx, ly, lh, lheading, seg, here.material, lo, hi);
    const F mid = mul(add(hi, lo), kHalf);
    const F width = sub(hi, lo);
    const F target = add(lo, mul(share, width));
    F p0 = mid;
    // At a width of 2.4 or more the two margins of 1.2 can't overlap. Anything narrower uses the
    // middle.
    if (ge(width, kNarrow)) {
        if (lt(target, add(lo, kKeep))) p0 = add(lo, kKeep);
        else if (lt(sub(hi, kKeep), target)) p0 = sub(hi, kKeep);
        else p0 = target;
    }
    F p = mid;
    if (here.miss == 0) {
        const F s = ee::sin(lheading), c = ee::cos(lheading);
        const F hint = add(lh, kOne);
        for (std::size_t i = 0; i < kShares.size(); ++i) {
            const F t = add(mid, mul(sub(p0, mid), kShares[i]));
            // The final share is 0, the middle itself, and is accepted without probing, so the
            // loop always settles on a spot.
            bool pass = i + 1 == kShares.size();
            if (!pass) {
                pass = true;
                for (const Probe& pr : kProbes) {
                    F px, py;
                    frame_point(lx, ly, s, c, pr.along, add(t, pr.across), px, py);
                    if (!on(ground_at(course, px, hint, py, seg), here.material)) {
                        pass = false;
                        break;
                    }
                }
            }
            if (pass) {
                p = t;
                break;
            }
        }
    }
    slot_result(race, lx, ly, lh, lheading, seg, p, segment, x, y, height, heading);
    return true;
}

// Sets the car down in two rounds. A level body gives first hub positions, which find the ground
// under each wheel; the ground then gives the true pitch and roll, after which axes, height and
// hubs are worked out again. Skipping the second round would leave the hubs matching a level car.
void pose(Car& car, const StartRace& race, std::int32_t segment, F x, F y, F height, F heading) {
    const CourseQuery& course = *race.course;
    const Ground centre = ground_at(course, x, height, y, segment);
    car.pos.x = x;
    car.pos.y = y;
    car.pitch = kZero;
    car.roll = kZero;
    car.heading = heading;
    car.road_seg = centre.seg;
    car.pos.z = add(centre.height, car.p.cog_height);
    body_axes(car);
    hub_offsets(car);
    int pit_cells = 0;
    // Queries the ground at each hub, using the segment found under the car's centre.
    for (std::size_t i = 0; i < 4; ++i) {
        Wheel& w = car.w[i];
        Ground& g = car.g[i];
        g = Ground{};
        g.x = add(car.pos.x, w.hub.x);
        g.h = add(car.pos.z, w.hub.z);
        g.z = neg(add(car.pos.y, w.hub.y));
        g.seg = car.road_seg;
        course.ground(g);
        if (g.miss != 0) {
            w.surface = 0;
            w.x25 = 0;
            w.surface_flags = 0;
            // With no ground below, the wheel gets a height derived from the centre's, so
            // ground_frame still has four values to work with.
            w.ground0 = w.ground = add(centre.height, w.hub.z);
        } else {
            w.ground0 = w.ground = g.height;
            w.surface = surface_index(g);
            w.x25 = g.x32;
            w.surface_flags = g.flags;
            if ((g.flags & 1u) != 0) ++pit_cells;
        }
    }
    car.x535 = static_cast<std::uint8_t>(car.x535 & ~0x10u);
    // The bit was cleared just above, so a car placed again elsewhere doesn't keep it. One wheel
    // on flagged ground is enough to set it.
    if (pit_cells >= 1 && race.has_pits) car.x535 = static_cast<std::uint8_t>(car.x535 | 0x10u);
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.w[static_cast<std::size_t>(i)];
        // Wheels 0 and 1 use the first suspension record, 2 and 3 the second.
        const Suspension& s = car.p.susp[static_cast<std::size_t>(i / 2)];
        w.x29 = 0;
        const F f = i < 2 ? car.p.xe54 : car.p.xe58;
        // Half the axle's figure plus the preload, so the wheel starts out loaded, at its static
        // travel.
        w.load = w.peak_force = add(mul(f, kHalf), s.preload);
        w.susp = s.x_static;
        w.steer = wheel_steer_angle(car.p, i, kZero);
        w.camber = wheel_camber(car.p, i, kZero, kZero);
        w.half_track = hub_half_track(car.emulation, car.p, i, kZero);
    }
    ground_frame(car);
    // Adds the body's own rake to the ground's slope: ride heights of 0.10 and 0.13 over a
    // wheelbase of 2.5 give about -0.012.
    car.pitch = add(car.ground_pitch, atan2(car.emulation, sub(car.p.ride_height[0], car.p.ride_height[1]), car.p.wheelbase));
    car.roll = car.ground_roll;
    body_axes(car);
    // Must follow the second body_axes call, because up.z depends on the final pitch and roll.
    car.pos.z = add(car.ground_pos.z, mul(car.up.z, car.p.cog_height));
    hub_offsets(car);
    car.f3e4 = race_progress(car, race.conductor, course);
}

// Prefers the race's own sets, where a class outside 0 to 3 counts as 0. Otherwise it copies 32
// bytes of the program's table, starting at 32 for level 1, 64 for level 2 and 0 for any other.
// With neither source the set is all zeros.
std::array<std::uint8_t, 32> driver_set(const StartRace& race, int drive_class) {
    std::array<std::uint8_t, 32> set{};
    if (race.driver_sets != nullptr)
        if (const auto* e = race.driver_sets->for_class(drive_class >= 0 && drive_class < 4 ? drive_class : 0)) {
            std::copy_n(e->data.begin(), set.size(), set.begin());
            return set;
        }
    if (race.program == nullptr) return set;
    const std::uint32_t base = race.level == 1 ? 32u : race.level == 2 ? 64u : 0u;
    for (std::uint32_t i = 0; i < set.size(); ++i) set[i] = race.program->b(ProgramData::Table::driver_sets, base + i);
    return set;
}

} // namespace torv::sim::exact
