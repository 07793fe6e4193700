/*
 * Builds a closed driving line through a course's checkpoints and moves cars along it. The
 * RailLine constructor finds ground heights, centres a point on the road at each checkpoint and
 * smooths the points, then prepares cubics for the curve queries and boxes that let project pass
 * over distant segments. A place is a distance along the lap plus an offset to the side, which
 * project finds from a position and placed_at turns back into a frame. follow_line steers towards
 * a point ahead and picks throttle or brake from the bends to come. RailSimulation::step applies
 * such inputs to each car's speed, offset and distance, then place derives the wheels and body
 * from them. Search hints passed between the queries change their speed, never their result.
 */
#include "game/race/flow/rail_line.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelv::race {

namespace {

using V3 = RailLine::V3;

V3 add(const V3& a, const V3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 scale(const V3& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float length(const V3& a) { return std::sqrt(dot(a, a)); }
// The fallback also serves a length that is not a number, because the comparison is then false.
V3 normalised(const V3& a, const V3& fallback) {
    const float n = length(a);
    return n > 1e-6f ? scale(a, 1.0f / n) : fallback;
}

bool finite3(const std::array<float, 3>& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// x taken into 0 to m. A value already in 0 to m is its own remainder.
float wrap(float x, float m) {
    if (x >= 0.0f && x < m) return x;
    float r = std::fmod(x, m);
    if (r < 0) r += m;
    // Adding m to a tiny negative remainder can round up to m itself, which must read as 0. The
    // negated test also turns a NaN, such as from m = 0, into 0. Ordinary case: wrap(-3, 1000) is
    // 997.
    if (!(r < m)) r = 0;
    return r;
}

// NaN as 0, then into lo..hi.
float bound(float x, float lo, float hi) { return std::isnan(x) ? 0.0f : std::min(std::max(x, lo), hi); }

float sign_of(float x) { return x > 0 ? 1.0f : (x < 0 ? -1.0f : 0.0f); }

struct Ground {
    const course::Runway& runway;
    // The ground under (x, z) from `ceiling`, and its triangle's surface and mark bytes.
    bool at(float x, float z, float ceiling, float& height, int* surface = nullptr, int* flags = nullptr) const {
        int triangle = -1;
        float h = 0;
        // The height is written only on success, so a caller can preset the value it wants to keep
        // when there is no ground.
        if (!runway.height_at(x, z, ceiling, h, &triangle) || !std::isfinite(h)) return false;
        height = h;
        // Ground may be found without a usable triangle index; the call still succeeds, with
        // surface -1 and flags 0.
        const bool known = triangle >= 0 && static_cast<std::size_t>(triangle) < runway.triangles.size();
        if (surface) *surface = known ? runway.triangles[static_cast<std::size_t>(triangle)].surface : -1;
        if (flags) *flags = known ? runway.triangles[static_cast<std::size_t>(triangle)].flags : 0;
        return true;
    }
};

// Metres between samples across the road. 4001 samples cover 4000 gaps, or 2000 m, which matches
// the 1000 m limit on either side of the centre.
constexpr float kStep = 0.5f;
constexpr int kMostSamples = 4001; // 2 km across at most

} // namespace

RailLine::RailLine(const course::Runway& runway) : RailLine(runway, runway.lap_length) {}

RailLine::RailLine(const course::Runway& runway, float lap) {
    // A lap length that is not finite and positive becomes 0, which ends the construction below
    // before any point is made.
    lap_length_ = std::isfinite(lap) && lap > 0 ? lap : 0.0f;
    std::vector<const course::Runway::Checkpoint*> sorted;
    sorted.reserve(runway.checkpoints.size());
    // A distance that is not a number would break the ordering the sort relies on, so such
    // checkpoints are dropped first.
    for (const auto& c : runway.checkpoints)
        if (std::isfinite(c.distance) && finite3(c.centre)) sorted.push_back(&c);
    // Stable, so among equal distances the checkpoint listed first comes first and is the one kept
    // below.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->distance < b->distance; });
    std::vector<const course::Runway::Checkpoint*> kept;
    kept.reserve(sorted.size());
    // Each checkpoint is compared with the last one kept, so a cluster closer than 1 cm collapses
    // into its first and no segment gets a span near zero.
    for (auto* c : sorted)
        if (kept.empty() || c->distance - kept.back()->distance >= 0.01f) kept.push_back(c);
    // With fewer than three points, the neighbour before and the neighbour after would be the same
    // point. The line then stays without points.
    if (kept.size() <= 2 || !(lap_length_ > 0)) return;

    const std::size_t n = kept.size();
    const Ground ground{runway};
    std::vector<float> heights(n);
    // Heights along the loop from the checkpoint nearest the first start place.
    std::size_t start = 0;
    float last = kept[0]->centre[1];
    if (!runway.places.empty() && std::isfinite(runway.places[0].x) && std::isfinite(runway.places[0].z)) {
        const auto& place = runway.places[0];
        float best = std::numeric_limits<float>::infinity();
        for (std::size_t i = 0; i < n; ++i) {
            const float dx = kept[i]->centre[0] - place.x, dz = kept[i]->centre[2] - place.z;
            const float d = dx * dx + dz * dz;
            if (d < best) best = d, start = i;
        }
        if (std::isfinite(place.y)) last = place.y;
    }
    {
        float g = 0;
        const auto& c = kept[start]->centre;
        // The search begins 2 m above the expected height so that a higher level is not picked.
        // Ground 4 m or more below is refused, and the expected height is kept.
        if (ground.at(c[0], c[2], last + 2.0f, g) && g > last - 4.0f) last = g;
        heights[start] = last;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto& a = kept[(start + k - 1) % n]->centre;
        const auto& b = kept[(start + k) % n]->centre;
        // Allows a rise of 30 percent of the horizontal gap, at least 3 m, and a fall of twice
        // that. Checkpoints 40 m apart accept ground up to 12 m above or less than 24 m below the
        // last height.
        const float step = std::max(0.3f * std::hypot(b[0] - a[0], b[2] - a[2]), 3.0f);
        float g = 0;
        // Each height is judged against the one before it on the loop, which keeps the walk on its
        // own level where roads cross. Without acceptable ground the last height carries on.
        if (ground.at(b[0], b[2], last + step, g) && g > last - 2.0f * step) last = g;
        heights[(start + k) % n] = last;
    }

    points_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = *kept[i];
        Point& p = points_[i];
        p.distance = c.distance;
        const V3 centre{c.centre[0], heights[i], c.centre[2]};
        const auto& prev = kept[(i + n - 1) % n]->centre;
        const auto& next = kept[(i + 1) % n]->centre;
        const float dx = next[0] - prev[0], dz = next[2] - prev[2];
        // The NaN fallback marks side points that coincide; the next line then takes the
        // perpendicular to the neighbours' direction instead.
        V3 side = normalised({c.second_side[0] - c.first_side[0], 0, c.second_side[2] - c.first_side[2]},
                             {std::nanf(""), 0, 0});
        if (!std::isfinite(side[0])) side = normalised({-dz, 0, dx}, {1, 0, 0});
        // Gives every side the same hand whichever way the checkpoint was drawn: for travel along
        // +z it points to -x, as placed_at's forward x up does. Mixed hands would swap left and
        // right between points.
        if (dx * side[2] - dz * side[0] < 0) side = scale(side, -1.0f);
        p.side = side;

        // Across the road: the run of same-surface samples nearest the centre.
        float a = (c.first_side[0] - centre[0]) * side[0] + (c.first_side[2] - centre[2]) * side[2];
        float b = (c.second_side[0] - centre[0]) * side[0] + (c.second_side[2] - centre[2]) * side[2];
        if (!std::isfinite(a) || !std::isfinite(b)) a = b = 0;
        const float lo = std::max(std::min(a, b), -1000.0f), hi = std::min(std::max(a, b), 1000.0f);
        int kind = -1;
        {
            float g = 0;
            int surface = -1;
            // The low five bits of the surface are what samples must share. If nothing is known
            // under the centre, kind stays -1, no sample is taken and the point stays at the
            // centre with a half width of 2.
            if (ground.at(centre[0], centre[2], centre[1] + 3.0f, g, &surface) && surface >= 0) kind = surface & 31;
        }
        bool found = false, in_run = false;
        float best_away = 0, best_from = 0, best_to = 0, from = 0, to = 0;
        const auto close_run = [&] {
            if (!in_run) return;
            in_run = false;
            // A run that spans the centre has distance 0, otherwise its nearer end counts: of -9
            // to -4 and 2 to 6, the second wins with 2 against 4. On a tie the earlier run stays.
            const float away = (from <= 0 && to >= 0) ? 0.0f : std::min(std::fabs(from), std::fabs(to));
            if (!found || away < best_away) found = true, best_away = away, best_from = from, best_to = to;
        };
        // Computed in float and limited before the cast, so extreme edges cannot overflow the int.
        // Edges at -5 and 5 give 22 samples, the last at 5.5.
        const float span = std::floor((hi + kStep - lo) / kStep) + 1.0f; // both edges far to one side: none
        const int count = span > 0 ? static_cast<int>(std::min(span, static_cast<float>(kMostSamples))) : 0;
        for (int s = 0; s < count && kind >= 0; ++s) {
            const float u = lo + kStep * static_cast<float>(s);
            float g = 0;
            int surface = -1;
            // The height test rejects ground of the same kind on another level, more than 3 m from
            // the centre.
            const bool road = ground.at(centre[0] + side[0] * u, centre[2] + side[2] * u, centre[1] + 3.0f, g, &surface) &&
                              surface >= 0 && (surface & 31) == kind && std::fabs(g - centre[1]) <= 3.0f;
            if (road) {
                if (!in_run) in_run = true, from = u;
                to = u;
            } else {
                close_run();
            }
        }
        // A run that reaches the last sample has no later miss to end it, so it is closed here.
        close_run();
        float half = 2.0f;
        V3 position = centre;
        // A run from -3 to 5 moves the point 1 m along side and gives a half width of 4. Runs
        // narrower than 2 m are ignored.
        if (found && best_to - best_from >= 2.0f) {
            const float middle = 0.5f * (best_from + best_to);
            position = add(centre, scale(side, middle));
            half = 0.5f * (best_to - best_from);
        }
        // Limits only the usable width; on a wider road the point stays in the middle of the run.
        half = std::min(half, 7.0f);
        p.left = p.right = half;
        float g = 0;
        if (ground.at(position[0], position[2], centre[1] + 3.0f, g)) position[1] = g;
        p.position = position;
    }

    // Smoothing towards the neighbours' midpoint, from the unsmoothed positions.
    const std::vector<Point> rough = points_;
    for (std::size_t i = 0; i < n; ++i) {
        Point& p = points_[i];
        const V3 middle = scale(add(rough[(i + n - 1) % n].position, rough[(i + 1) % n].position), 0.5f);
        const float across = dot(sub(middle, rough[i].position), p.side);
        // Moves half of the way to the midpoint, at most half of the half width: with 4 m on each
        // side, 2 m across moves 1 m and 10 m across moves 2 m.
        const float move = std::min(std::max(0.5f * across, -0.5f * p.left), 0.5f * p.right);
        p.position = add(rough[i].position, scale(p.side, move));
        float g = 0;
        // The point has moved sideways, so its height is read again; without ground it keeps the
        // one it had.
        if (ground.at(p.position[0], p.position[2], p.position[1] + 3.0f, g)) p.position[1] = g;
    }
    // Both steps read the finished positions, so they must follow the smoothing.
    make_cubics();
    make_boxes();
}

void RailLine::make_boxes() {
    const std::size_t n = points_.size();
    boxes_.clear();
    // One position that is not finite leaves the boxes empty, and project then scans every
    // segment.
    for (const Point& p : points_)
        if (!finite3(p.position)) return;
    for (std::size_t first = 0; first < n; first += kBlock) {
        Box box;
        box.lo.fill(std::numeric_limits<double>::infinity());
        box.hi.fill(-std::numeric_limits<double>::infinity());
        const std::size_t last = std::min(first + kBlock, n); // segment last - 1 ends at point last (mod n)
        for (std::size_t i = first; i <= last; ++i) {
            const V3& q = points_[i % n].position;
            for (int k = 0; k < 3; ++k) {
                box.lo[k] = std::min(box.lo[k], static_cast<double>(q[k]));
                box.hi[k] = std::max(box.hi[k], static_cast<double>(q[k]));
            }
        }
        for (int k = 0; k < 3; ++k) {
            // Widens the box to cover rounding when project finds a nearest place: at a coordinate
            // of 1000 the slack is 0.011.
            const double slack = 1e-3 + 1e-5 * std::max(std::fabs(box.lo[k]), std::fabs(box.hi[k]));
            box.lo[k] -= slack;
            box.hi[k] += slack;
        }
        boxes_.push_back(box);
    }
}

// Catmull-Rom coefficients for the segment from p0 to p1, held at twice their size, so the
// evaluators multiply by 0.5. At t = 0 the sum is 2 p0, and at t = 1 it is 2 p1, so the curve
// passes through the points.
void RailLine::make_cubics() {
    const std::size_t n = points_.size();
    cubics_.assign(n, Cubic{});
    for (std::size_t i0 = 0; i0 < n; ++i0) {
        const std::size_t i1 = (i0 + 1) % n;
        const V3& pm = points_[(i0 + n - 1) % n].position;
        const V3& p0 = points_[i0].position;
        const V3& p1 = points_[i1].position;
        const V3& p2 = points_[(i1 + 1) % n].position;
        Cubic& q = cubics_[i0];
        for (int k = 0; k < 3; ++k) {
            q.a[k] = 2 * p0[k];
            q.b[k] = p1[k] - pm[k];
            q.c[k] = 2 * pm[k] - 5 * p0[k] + 4 * p1[k] - p2[k];
            q.e[k] = -pm[k] + 3 * p0[k] - 3 * p1[k] + p2[k];
            // c2 and e3 are the factors of the derivative, kept so that tangents need no further
            // products.
            q.c2[k] = 2 * q.c[k];
            q.e3[k] = 3 * q.e[k];
        }
        q.chord = sub(p1, p0);
        // Wrapping gives the closing segment its true span: from 950 to 10 on a lap of 1000 it is
        // 60.
        q.span = wrap(points_[i1].distance - points_[i0].distance, lap_length_);
    }
}

[[gnu::always_inline]] inline std::size_t RailLine::segment_end(float d, std::size_t& hint) const {
    // The first point beyond d, as upper_bound finds it; a few steps from the hint first.
    const std::size_t n = points_.size();
    // An out-of-range hint is replaced by n, so callers may start with points_.size().
    std::size_t i = hint < n ? hint : n;
    const auto beyond = [&](std::size_t k) { return d < points_[k].distance; };
    for (int tries = 0; tries < 4; ++tries) {
        const bool after = i == 0 || !beyond(i - 1);
        const bool before = i == n || beyond(i);
        if (after && before) return hint = i;
        // Neither step can leave 0 to n, since after holds at 0 and before holds at n.
        if (!after) --i;
        else ++i;
    }
    const auto it = std::upper_bound(points_.begin(), points_.end(), d,
                                     [](float value, const Point& p) { return value < p.distance; });
    return hint = static_cast<std::size_t>(it - points_.begin());
}

[[gnu::always_inline]] inline RailLine::Piece RailLine::piece_at(float distance, std::size_t& hint) const {
    const std::size_t n = points_.size();
    const float d = wrap(std::isfinite(distance) ? distance : 0.0f, lap_length_);
    const std::size_t end = segment_end(d, hint);
    Piece piece;
    // A distance before the first point and one past the last both lie on the closing segment,
    // which runs from point n - 1 to point 0.
    const std::size_t i1 = end == n ? 0 : end;
    piece.i0 = i1 == 0 ? n - 1 : i1 - 1;
    const float span = cubics_[piece.i0].span;
    // The wrapped difference works across the line: at 5 on a lap of 1000, with the last point at
    // 950 and a span of 60, it is 55 and t is about 0.92.
    const float t = span > 0 ? wrap(d - points_[piece.i0].distance, lap_length_) / span : 0.0f;
    piece.t = bound(t, 0.0f, 1.0f);
    return piece;
}

namespace {

// sqrt(x) < 0.0001 for x from a sum of squares: sqrt rounds correctly and never falls as x
// rises, so the test is x below the least float whose root reaches 0.0001.
float short_tangent() {
    static const float least = [] {
        // The rounded square is only a first guess. The loops walk down until the root falls below
        // 0.0001, then up to the first float whose root does not.
        float x = 0.0001f * 0.0001f;
        while (std::sqrt(x) >= 0.0001f) x = std::nextafter(x, 0.0f);
        while (std::sqrt(x) < 0.0001f) x = std::nextafter(x, 1.0f);
        return x;
    }();
    return least;
}

} // namespace

void RailLine::curve_at(float distance, V3& position, V3& tangent, std::size_t& segment, std::size_t& hint) const {
    const Piece piece = piece_at(distance, hint);
    const Cubic& q = cubics_[piece.i0];
    const float t = piece.t;
    segment = piece.i0;
    for (int k = 0; k < 3; ++k) {
        position[k] = 0.5f * (q.a[k] + q.b[k] * t + q.c[k] * t * t + q.e[k] * t * t * t);
        tangent[k] = 0.5f * (q.b[k] + q.c2[k] * t + q.e3[k] * t * t);
    }
    // A vanishing derivative has no direction to normalise, so the straight line to the next point
    // stands in.
    if (dot(tangent, tangent) < short_tangent()) tangent = q.chord;
}

// The tangent half of curve_at, for callers that need no position. The two formulas must stay
// equal, or curvature would describe another curve than the one cars are placed on.
[[gnu::always_inline]] inline RailLine::V3 RailLine::tangent_at(float distance, std::size_t& hint) const {
    const Piece piece = piece_at(distance, hint);
    const Cubic& q = cubics_[piece.i0];
    const float t = piece.t;
    V3 tangent{};
    for (int k = 0; k < 3; ++k) tangent[k] = 0.5f * (q.b[k] + q.c2[k] * t + q.e3[k] * t * t);
    if (dot(tangent, tangent) < short_tangent()) tangent = q.chord;
    return tangent;
}

// Takes the turn between the horizontal tangents 5 m behind and 5 m ahead, divided by the 10 m
// between them. A turn of 0.1 rad gives 0.01, a radius of 100 m; positive bends towards the
// frame's side. Each end has its own hint because they may lie on different segments.
float RailLine::curvature_at(float distance, std::size_t& before, std::size_t& after) const {
    if (!std::isfinite(distance)) distance = 0;
    const V3 a = tangent_at(distance - 5.0f, before), b = tangent_at(distance + 5.0f, after);
    const V3 t1 = normalised({a[0], 0, a[2]}, {0, 0, 0});
    const V3 t2 = normalised({b[0], 0, b[2]}, {0, 0, 0});
    return std::atan2(t1[0] * t2[2] - t1[2] * t2[0], t1[0] * t2[0] + t1[2] * t2[2]) / 10.0f;
}

RailLine::Frame RailLine::at(float distance) const {
    std::size_t hint = points_.size();
    Frame f = placed_at(distance, hint);
    if (!usable()) return f;
    if (!std::isfinite(distance)) distance = 0;
    // placed_at has left the hint at this segment, so both curvature searches begin close to their
    // targets.
    std::size_t after = hint;
    f.curvature = curvature_at(distance, hint, after);
    return f;
}

// Fills everything but the curvature, which at adds; callers that do not need it avoid two more
// tangent evaluations.
RailLine::Frame RailLine::placed_at(float distance, std::size_t& hint) const {
    Frame f;
    if (!usable()) return f;
    if (!std::isfinite(distance)) distance = 0;
    V3 tangent{};
    std::size_t segment = 0;
    curve_at(distance, f.position, tangent, segment, hint);
    f.forward = normalised(tangent, {0, 0, 1});
    // Crossing with world up keeps the side horizontal. A vertical tangent has no such side, and
    // the segment's first point lends its own.
    f.side = normalised(cross(f.forward, {0, 1, 0}), points_[segment].side);
    const std::size_t n = points_.size();
    const Point& p0 = points_[segment];
    const Point& p1 = points_[segment + 1 == n ? 0 : segment + 1];
    const float span = cubics_[segment].span;
    const float t = bound(span > 0 ? wrap(distance - p0.distance, lap_length_) / span : 0.0f, 0.0f, 1.0f);
    // Widths blend linearly between the two points, while the position follows the cubic.
    f.left = p0.left + (p1.left - p0.left) * t;
    f.right = p0.right + (p1.right - p0.right) * t;
    return f;
}

float RailLine::project(const V3& point, float& distance, float& offset) const {
    // Both outputs are set before the early return, so they read 0 for a line that is not usable
    // or a point that is not finite.
    distance = 0;
    offset = 0;
    if (!usable() || !finite3(point)) return 0;
    const std::size_t n = points_.size();
    // The squared gap to segment i as the plain scan measures it, and its parameter.
    const auto measure = [&](std::size_t i, float& u) {
        const Point& a = points_[i];
        const Point& b = points_[i + 1 == n ? 0 : i + 1];
        const V3 ab = sub(b.position, a.position);
        const float ll = dot(ab, ab);
        u = ll > 0 ? bound(dot(sub(point, a.position), ab) / ll, 0.0f, 1.0f) : 0.0f;
        const V3 near = add(a.position, scale(ab, u));
        const V3 gap = sub(point, near);
        return dot(gap, gap);
    };
    // The first segment of least gap, as a scan in order keeping strictly smaller gaps finds it.
    float best = std::numeric_limits<float>::infinity();
    std::size_t found = n;
    float found_u = 0;
    const auto consider = [&](std::size_t i) {
        float u = 0;
        const float d2 = measure(i, u);
        // On equal gaps the lower index wins, which makes the result independent of the order in
        // which blocks are visited.
        if (d2 < best || (d2 == best && found < n && i < found)) best = d2, found = i, found_u = u;
    };
    if (boxes_.empty()) {
        for (std::size_t i = 0; i < n; ++i) consider(i);
    } else {
        // A measured gap is at least the box's gap less a millionth of it, the box holding
        // every point a segment's rounded nearest place can take.
        const auto box_gap = [&](const Box& box) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) {
                const double v = point[k];
                const double out = v < box.lo[k] ? box.lo[k] - v : (v > box.hi[k] ? v - box.hi[k] : 0.0);
                sum += out * out;
            }
            return sum * (1.0 - 1e-5) - 1e-30; // and less what underflow can lose
        };
        std::size_t nearest = 0;
        double least = std::numeric_limits<double>::infinity();
        for (std::size_t j = 0; j < boxes_.size(); ++j) {
            const double g = box_gap(boxes_[j]);
            if (g < least) least = g, nearest = j;
        }
        const auto block = [&](std::size_t j) {
            for (std::size_t i = j * kBlock; i < std::min((j + 1) * kBlock, n); ++i) consider(i);
        };
        // The closest box goes first so that best is already small when the other boxes are
        // tested.
        block(nearest);
        // The negated comparison also scans a box whose bound equals best, since it may hold a tie
        // with a lower index.
        for (std::size_t j = 0; j < boxes_.size(); ++j)
            if (j != nearest && !(box_gap(boxes_[j]) > static_cast<double>(best))) block(j);
    }
    if (found < n) {
        const Point& a = points_[found];
        const Point& b = points_[found + 1 == n ? 0 : found + 1];
        // On a lap of 1000, a segment from 950 to 10 at u = 0.9 gives 950 + 54 = 1004, wrapped to
        // 4.
        distance = wrap(a.distance + found_u * wrap(b.distance - a.distance, lap_length_), lap_length_);
    }
    std::size_t hint = n;
    // The segment was found on straight chords, but the offset is measured from the curve's own
    // frame at that distance, the frame that place later adds offsets to.
    const Frame f = placed_at(distance, hint);
    offset = dot(sub(point, f.position), f.side);
    if (!std::isfinite(offset)) offset = 0;
    return offset;
}

namespace {

// For tangents a and b (x and z), t1 and t2 their horizontal unit vectors as normalised makes
// them (0 when shorter than 1e-6): across t1 x t2 and along t1 . t2. count is a multiple of 4.
void turn_terms(const float* ax, const float* az, const float* bx, const float* bz, float* across, float* along,
                int count) {
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), least = _mm_set1_ps(1e-6f);
    const auto unit = [&](__m128 x, __m128 z, __m128& ux, __m128& uz) {
        // Adding zero times zero repeats the three-term sum of dot with y = 0, keeping the
        // operations in step with normalised.
        const __m128 n = _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(zero, zero)), _mm_mul_ps(z, z)));
        const __m128 keep = _mm_cmpgt_ps(n, least);
        const __m128 k = _mm_div_ps(one, n);
        ux = _mm_and_ps(keep, _mm_mul_ps(x, k));
        // For a zero vector k is infinite and the product is not a number; the mask replaces it
        // with 0.
        uz = _mm_and_ps(keep, _mm_mul_ps(z, k));
    };
    for (int i = 0; i < count; i += 4) {
        __m128 x1, z1, x2, z2;
        // These loads need 16-byte alignment, which the caller's alignas arrays provide.
        unit(_mm_load_ps(ax + i), _mm_load_ps(az + i), x1, z1);
        unit(_mm_load_ps(bx + i), _mm_load_ps(bz + i), x2, z2);
        _mm_store_ps(across + i, _mm_sub_ps(_mm_mul_ps(x1, z2), _mm_mul_ps(z1, x2)));
        _mm_store_ps(along + i, _mm_add_ps(_mm_mul_ps(x1, x2), _mm_mul_ps(z1, z2)));
    }
#else
    for (int i = 0; i < count; ++i) {
        const V3 t1 = normalised({ax[i], 0, az[i]}, {0, 0, 0});
        const V3 t2 = normalised({bx[i], 0, bz[i]}, {0, 0, 0});
        across[i] = t1[0] * t2[2] - t1[2] * t2[0];
        along[i] = t1[0] * t2[0] + t1[2] * t2[2];
    }
#endif
}

// The safe speed for the bend `ahead` metres on, as the driver forms it.
float safe_speed(float g, float across, float along, float ahead) {
    // The lower limit on bend keeps the quotient finite on a straight. The distance term leaves
    // room to slow down: with g = 8.2 and a bend of 0.01 the speed is about 28.6 at the car and
    // 36.7 when the bend is 40 m on.
    const float bend = std::max(std::fabs(std::atan2(across, along) / 10.0f), 0.0001f);
    return std::sqrt(g / bend + 13.2f * ahead);
}

// A bound the square of safe_speed never falls below: |atan2(y, x)| is at most |y| / x for x
// above 0 and at most pi; the margins cover every rounding of the float forms (a few units in
// the last place, far below a millionth). Not a number where the terms are not numbers.
double least_square_speed(float g, float across, float along, float ahead) {
    // The constant is the float nearest to pi, slightly above it, so it covers the largest angle
    // the float atan2 returns. A larger bend means a lower speed, which makes the result a lower
    // bound.
    const double turn = along > 0 ? std::min(std::fabs(static_cast<double>(across)) / along, 3.1415927410125732)
                                  : 3.1415927410125732;
    const double bend = std::max(turn / 10.0 * (1.0 + 1e-5), static_cast<double>(0.0001f));
    return (g / bend + static_cast<double>(13.2f) * ahead) * (1.0 - 1e-6);
}

} // namespace

CarInput follow_line(const RailLine& line, const CarState& state, float offset, float pace) {
    CarInput in;
    if (!line.usable()) return in;
    float c = 0, unused = 0;
    line.project(state.position, c, unused);
    // A reversing car or a speed that is not a number counts as 0, so the aim point is never less
    // than 8 m ahead.
    const float v = std::isfinite(state.speed) ? std::max(state.speed, 0.0f) : 0.0f;
    std::size_t hint = line.points_.size();
    // The aim moves out with speed: at 20 it is 8 + 11 = 19 m ahead.
    const RailLine::Frame aim = line.placed_at(c + 8.0f + 0.55f * v, hint);
    // Keeps the aim 1 m inside either edge; where a half width is under 1 m, that side allows no
    // offset.
    const float a = bound(offset, -std::max(aim.left - 1.0f, 0.0f), std::max(aim.right - 1.0f, 0.0f));
    const V3 target = add(aim.position, scale(aim.side, a));
    const V3 d = normalised({target[0] - state.position[0], 0, target[2] - state.position[2]}, {0, 0, 0});
    const V3 f = normalised({state.forward[0], 0, state.forward[2]}, {0, 0, 0});
    // The signed angle from heading to target, positive towards the line's side, as step expects.
    // Steering is full from about 0.45 rad, which is 1 / 2.2.
    in.steer = bound(2.2f * std::atan2(d[2] * f[0] - d[0] * f[2], dot(d, f)), -1.0f, 1.0f);
    const float b = std::isfinite(pace) ? pace : 0.0f;
    // 1.64 is 8.2 times 0.2, so the grip figure holds level below a pace of 0.2 without a jump,
    // and it stops rising at a pace of 1.
    const float g = b < 0.2f ? 1.64f : 8.2f * std::min(b, 1.0f);
    // The least safe speed over the curvature every 8 m up to 256 m ahead as curvature_at forms
    // it: four places at a time, their tangents turned into the two angle terms together. A
    // speed whose bound is at or above the least so far leaves the least as it is, so its angle
    // is not taken; past the place where even the sharpest bend allows the least so far, no
    // tangent is needed.
    constexpr int kAhead = 33;
    const std::size_t n = line.points_.size();
    std::size_t before = n, after = n;
    float safe = std::numeric_limits<float>::infinity();
    for (int k0 = 0; k0 < kAhead; k0 += 4) {
        // The bound uses the sharpest possible bend and grows with distance, so once it reaches
        // the least so far no later place can lower it. With g = 8.2 and safe = 20, the bound at
        // 32 m is about 448 against 400 and the loop ends.
        if (least_square_speed(g, 0.0f, 0.0f, static_cast<float>(8 * k0)) >= static_cast<double>(safe) * safe) break;
        // 33 places leave a last group of one; its other three lanes stay zero and the loop below
        // does not read them.
        const int count = std::min(4, kAhead - k0);
        alignas(16) float ax[4] = {}, az[4] = {}, bx[4] = {}, bz[4] = {};
        for (int j = 0; j < count; ++j) {
            float distance = c + static_cast<float>(8 * (k0 + j));
            if (!std::isfinite(distance)) distance = 0;
            const V3 ta = line.tangent_at(distance - 5.0f, before), tb = line.tangent_at(distance + 5.0f, after);
            ax[j] = ta[0], az[j] = ta[2], bx[j] = tb[0], bz[j] = tb[2];
        }
        alignas(16) float across[4], along[4];
        turn_terms(ax, az, bx, bz, across, along, 4);
        for (int j = 0; j < count; ++j) {
            // Terms that are not numbers fail the comparison and reach the minimum, which then
            // keeps the old value.
            const float ahead = static_cast<float>(8 * (k0 + j));
            if (!(least_square_speed(g, across[j], along[j], ahead) >= static_cast<double>(safe) * safe))
                safe = std::min(safe, safe_speed(g, across[j], along[j], ahead));
        }
    }
    // With safe at 30, a speed of 28 gets full throttle, 29 gets 0.35, 30.3 coasts and 33 brakes
    // at 0.6. The coasting gap prevents switching between throttle and brake at every step.
    if (v < safe - 1.5f) {
        in.throttle = 1;
    } else if (v < safe) {
        in.throttle = 0.35f;
    } else if (v > safe + 0.5f) {
        in.brake = bound((v - safe) / 5.0f, 0.1f, 1.0f);
    }
    return in;
}

RailSimulation::RailSimulation(const course::Runway& runway, std::vector<RailCar> cars)
    : RailSimulation(runway, std::move(cars), runway.lap_length) {}

// Keeps a pointer to the runway for the ground lookups in place, so the runway must outlive the
// simulation.
RailSimulation::RailSimulation(const course::Runway& runway, std::vector<RailCar> cars, float lap_length)
    : runway_(&runway), line_(runway, lap_length), states_(cars.size()) {
    cars_.reserve(cars.size());
    for (const RailCar& car : cars) cars_.push_back(Car{car});
    const float lap = line_.lap_length();
    float last = 0;
    for (std::size_t i = 0; i < cars_.size(); ++i) {
        Car& car = cars_[i];
        if (i < runway.places.size()) {
            const auto& place = runway.places[i];
            line_.project({place.x, place.y, place.z}, car.distance, car.offset);
            last = car.distance;
        } else {
            // Cars beyond the given places queue 8 m apart behind the last one: with two places,
            // the third car stands 8 m back and the fourth 16 m, on alternate sides. The result
            // may be negative and is wrapped below.
            car.distance = last - 8.0f * static_cast<float>(i + 1 - runway.places.size());
            car.offset = i % 2 == 1 ? 1.5f : -1.5f;
        }
        if (line_.usable()) {
            car.distance = wrap(car.distance, lap);
            const RailLine::Frame f = line_.at(car.distance);
            car.offset = std::min(std::max(car.offset, -f.left), f.right);
        }
        // With dt = 0 this sets wheels and body straight to their places, without easing or
        // springs.
        place(i, 0, 0, CarInput{}, 0);
        // A car starting in the second half of the lap stands behind the line, so its first
        // passage brings the count from -1 to 0 instead of completing a lap.
        states_[i].crossings = line_.usable() && car.distance > 0.5f * lap ? -1 : 0;
    }
}

void RailSimulation::step(std::span<const CarInput> inputs, float dt) {
    if (!line_.usable() || !(dt > 0)) return;
    dt = std::min(dt, 0.25f); // a longer step would leave the car's figures unbounded
    const float lap = line_.lap_length();
    // Share of the side speed error removed per step; the limit of 1 stops long steps from
    // overshooting the target.
    const float k = std::min(6.0f * dt, 1.0f);
    // Cars are updated in place and in order, so a later car already sees the new distance and
    // speed of the earlier ones.
    for (std::size_t i = 0; i < cars_.size(); ++i) {
        CarInput in = i < inputs.size() ? inputs[i] : CarInput{};
        Car& car = cars_[i];
        const RailCar& rc = car.car;
        const float steer = bound(in.steer, -1.0f, 1.0f);
        const float throttle = bound(in.throttle, 0.0f, 1.0f);
        const float brake = bound(std::max(bound(in.brake, 0.0f, 1.0f), in.aux != 0 ? 0.7f : 0.0f), 0.0f, 1.0f);
        const bool reverse = in.reverse != 0;
        const float top = std::isfinite(rc.speed) && rc.speed > 0.1f ? rc.speed : 0.1f;
        const float accel = std::isfinite(rc.acceleration) ? rc.acceleration : 0.0f;
        const float redline = std::isfinite(rc.rpm_limit) ? rc.rpm_limit : 0.0f;
        const std::int32_t gears = std::max<std::int32_t>(rc.gears, 1);

        const float v = car.speed;
        const RailLine::Frame frame = line_.at(car.distance);
        const float c = frame.curvature;
        float force = 0, factor = 0;
        if (reverse) {
            force = -0.6f * throttle * accel;
            // Drive fades to nothing at -9 in reverse, as it does at the top speed going forward.
            // The limit to 0 below stops the factor from turning drive into braking past those
            // speeds.
            factor = v / 9.0f + 1.0f;
        } else {
            force = throttle * accel;
            factor = 1.0f - v / top;
        }
        factor = std::max(factor, 0.0f);
        // Speeds within 0.05 count as standing, so resistance cannot flip sign back and forth
        // around zero.
        const float s = v > 0.05f ? 1.0f : (v < -0.05f ? -1.0f : 0.0f);
        const float e = v * v * c;
        // Sideways acceleration beyond 10 costs speed and pushes the car outward. At 40 with a
        // curvature of 0.01 it is 16, so over is 6 and the car loses 3.6 per second.
        const float over = std::max(std::fabs(e) - 10.0f, 0.0f);
        float w = v + dt * (force * factor - s * (11.0f * brake + 0.15f + 0.00045f * v * v) - 0.6f * s * over);

        for (std::size_t j = 0; j < cars_.size(); ++j) {
            if (j == i) continue;
            float ds = wrap(cars_[j].distance - car.distance, lap);
            // Makes the gap signed, so a car just behind reads as -10 instead of 990 on a lap of
            // 1000 and is not treated as ahead.
            if (ds > 0.5f * lap) ds -= lap;
            const float dl = cars_[j].offset - car.offset;
            // The reach grows with speed: at 20 it is 10.2 m ahead, within 1.9 m sideways. Closer
            // than 5.2 m the car is held below the other's speed; farther out it slows towards
            // that speed by at most 11 per second.
            if (ds > 0 && ds <= 0.25f * w + 5.2f && std::fabs(dl) <= 1.9f) {
                const float vj = cars_[j].speed;
                if (ds < 5.2f)
                    w = std::min(w, std::max(vj - 2.0f * (5.2f - ds), 0.0f));
                else if (w > vj)
                    w = std::max(w - 11.0f * dt, vj);
                // Pushes the car away from the side on which the other one lies.
                car.side_speed += dl > 0 ? -3.0f * dt : 3.0f * dt;
            }
        }
        // Without throttle, a step that would cross zero ends at rest, so brakes and drag cannot
        // drive a car backwards.
        if ((s != 0 && v * w < 0 && throttle < 0.01f) || (s == 0 && throttle < 0.01f)) w = 0;

        // Steering sets a target side speed, 6.72 at full lock from a speed of 16 up, and mirrors
        // in reverse. The second term acts against the bend's sign, so excess speed carries the
        // car outward.
        const float target = steer * sign_of(w) * std::min(std::fabs(w), 16.0f) * 0.42f - 0.35f * over * sign_of(e);
        car.side_speed += k * (target - car.side_speed);
        car.offset += dt * car.side_speed;
        if (car.offset < -1.0f - frame.left) {
            // A car may go 1 m past the edge. Only side speed directed outward is removed, so it
            // can still steer back.
            car.offset = -1.0f - frame.left;
            car.side_speed = std::max(car.side_speed, 0.0f);
        } else if (car.offset > frame.right + 1.0f) {
            car.offset = frame.right + 1.0f;
            car.side_speed = std::min(car.side_speed, 0.0f);
        }

        // Side positions on the inside of a bend cover line distance faster: a curvature of 0.01
        // at offset 5 divides by 0.95. The lower limit keeps the divisor positive.
        car.distance += w * dt / std::max(1.0f - c * car.offset, 0.3f);
        CarState& state = states_[i];
        if (car.distance >= lap || car.distance < 0) {
            // Floor counts both ways: passing the line forward adds 1, and rolling back to -2 adds
            // -1.
            const float laps = std::floor(car.distance / lap);
            car.distance = wrap(car.distance, lap);
            const float counted = static_cast<float>(state.crossings) + laps;
            // Limited in float first, so the cast stays within the int32 range.
            state.crossings = static_cast<std::int32_t>(std::min(std::max(counted, -2.0e9f), 2.0e9f));
        }
        car.speed = w;
        // The lower limit of 4 keeps a nearly standing car from turning sharply on a small side
        // speed.
        car.yaw = std::atan2(car.side_speed, std::max(std::fabs(w), 4.0f));
        if (w < 0) car.yaw = -car.yaw;

        float rpm = 0;
        const bool pressed = in.shift_up != 0 || in.shift_down != 0;
        // Reverse engages only once the car has nearly stopped; while it still rolls forward the
        // forward gears go on.
        if (reverse && w <= 0.5f) {
            car.gear = -1;
            rpm = std::fabs(w) / 9.0f * redline * 0.6f;
        } else {
            std::int32_t g = std::max(car.gear, 1);
            const auto rpm_in = [&](std::int32_t gear) {
                const float ratio = static_cast<float>(gear) / static_cast<float>(gears);
                // Lower gears turn faster at the same speed. In the top gear at top speed the
                // result is redline / 1.02, about 98 percent.
                return redline * std::fabs(w) / (top * std::pow(ratio, 0.8f) * 1.02f);
            };
            rpm = rpm_in(g);
            // At most one automatic change per step, up above 94 percent of the redline or down
            // below 50.
            if (rpm > 0.94f * redline && g < gears)
                ++g;
            else if (g > 1 && rpm < 0.5f * redline)
                --g;
            // shift_held makes a held button count once. With both buttons pressed, up wins.
            if (pressed && !car.shift_held) g = std::min(std::max(g + (in.shift_up != 0 ? 1 : -1), 1), gears);
            car.gear = std::min(g, gears);
            rpm = rpm_in(car.gear);
        }
        car.shift_held = pressed;
        rpm = std::max(rpm, std::fabs(w) < 3.0f ? 900.0f + 2500.0f * throttle : 900.0f);
        // The redline is applied before the lower limit, so a car without one still reports 900.
        rpm = std::max(std::min(rpm, redline), 900.0f);

        state.engine_rpm = rpm;
        state.gear = car.gear;
        state.throttle = throttle;
        state.brake = brake;
        state.steering = steer;
        state.braking = brake > 0.02f ? 1 : 0;
        // The reverse lamp.
        state.no_gear = car.gear == -1 ? 1 : 0;
        CarInput held = in;
        held.steer = steer;
        held.throttle = throttle;
        held.brake = brake;
        // Runs after distance, offset and speed are final for this step. The sideways figure comes
        // from the speed at its start.
        place(i, (w - v) / dt, e, held, dt);
    }
}

// Derives the visible state from the car's place on the line; along_accel and side_accel tilt the
// body, and dt = 0 leaves springs and wheel spin where they are.
void RailSimulation::place(std::size_t i, float along_accel, float side_accel, const CarInput& in, float dt) {
    Car& car = cars_[i];
    CarState& state = states_[i];
    const RailCar& rc = car.car;
    const RailLine::Frame frame = line_.at(car.distance);
    const V3 centre = add(frame.position, scale(frame.side, car.offset));
    const float flat = std::hypot(frame.forward[0], frame.forward[2]);
    const V3 along = normalised({frame.forward[0], 0, frame.forward[2]}, {0, 0, 1});
    const V3 across{-along[2], 0, along[0]};
    const V3 heading = add(scale(along, std::cos(car.yaw)), scale(across, std::sin(car.yaw)));
    const V3 beside{-heading[2], 0, heading[0]};
    // The limit on the horizontal part keeps a steep tangent from producing an unbounded slope.
    const float slope = frame.forward[1] / std::max(flat, 0.2f);
    const float wheelbase = std::isfinite(rc.wheelbase) ? rc.wheelbase : 0.0f;

    std::array<V3, 4> wheel{};
    for (int w = 0; w < 4; ++w) {
        // Wheels 0 and 1 are the front pair, 2 and 3 the rear; even ones lie opposite to the
        // line's side.
        const bool front = w < 2;
        const float ahead = front ? 0.5f * wheelbase : -0.5f * wheelbase;
        const float half = front ? rc.front_half_track : rc.rear_half_track;
        const float out = (w % 2 == 0 ? -1.0f : 1.0f) * (std::isfinite(half) ? half : 0.0f);
        V3 p = add(add(centre, scale(heading, ahead)), scale(beside, out));
        // After the first placement each wheel searches from its own last height, which keeps it
        // on the same level where another road passes above.
        const float reference = car.grounded ? car.wheel_heights[w] : frame.position[1] + slope * ahead;
        float h = reference;
        int surface = -1, flags = 0;
        // If no ground is found, h keeps the reference and the wheel its last surface.
        if (Ground{*runway_}.at(p[0], p[2], reference + 1.5f, h, &surface, &flags)) {
            state.wheels[w].surface_flags = static_cast<std::uint8_t>(flags);
            state.wheels[w].surface = static_cast<std::uint8_t>(std::max(surface, 0));
        }
        state.wheels[w].contact = 1;
        // Eases the wheel over bumps and steps in the mesh: at 60 steps a second it covers about
        // 21 percent of the remaining gap each time.
        if (car.grounded && dt > 0) h = h + (car.wheel_heights[w] - h) * std::exp(-dt / 0.07f);
        car.wheel_heights[w] = h;
        p[1] = h;
        wheel[w] = p;
    }
    car.grounded = true;

    if (dt > 0) {
        const auto spring = [dt](float& value, float& rate, float target, float stiffness, float damping) {
            // The rate is updated before the value uses it, which holds up at longer steps than
            // the reverse order. All three dampings are below the critical value, 7.56 against 18
            // for pitch, so the body swings slightly past its target.
            rate += dt * (stiffness * (target - value) - damping * rate);
            value += dt * rate;
        };
        // Acceleration lifts the nose and braking lowers it: 10 gives a target of 0.032, within
        // -0.05 to 0.04. Roll leans the body to the outside of the bend.
        spring(car.pitch, car.pitch_rate, std::min(std::max(0.0032f * along_accel, -0.05f), 0.04f), 81.0f, 7.56f);
        spring(car.roll, car.roll_rate, std::min(std::max(-0.0036f * side_accel, -0.06f), 0.06f), 64.0f, 6.72f);
        spring(car.heave, car.heave_rate, -0.0012f * std::fabs(along_accel) - 0.001f * std::fabs(side_accel), 100.0f,
               8.0f);
    }

    // Body axes from the wheels: forward front pair minus rear pair, side the left pair minus
    // the right (up x forward); the state's side is the other way, forward x up, as the
    // session's: the drawn body and the in-car view are not mirrored.
    V3 forward = sub(scale(add(wheel[0], wheel[1]), 0.5f), scale(add(wheel[2], wheel[3]), 0.5f));
    V3 side = sub(scale(add(wheel[0], wheel[2]), 0.5f), scale(add(wheel[1], wheel[3]), 0.5f));
    forward = normalised(forward, heading);
    side = normalised(side, scale(beside, -1.0f));
    // Four wheel heights need not lie in one plane, so the two axes may not be square to each
    // other. The three cross products rebuild a perpendicular set that keeps the direction of
    // forward.
    V3 up = normalised(cross(forward, side), {0, 1, 0});
    side = normalised(cross(up, forward), {1, 0, 0});
    forward = normalised(cross(side, up), {0, 0, 1});
    {
        const float cp = std::cos(car.pitch), sp = std::sin(car.pitch);
        // The new forward is held aside because up still needs the old one; the roll below does
        // the same with side.
        const V3 f = add(scale(forward, cp), scale(up, sp));
        up = sub(scale(up, cp), scale(forward, sp));
        forward = f;
        const float cr = std::cos(car.roll), sr = std::sin(car.roll);
        const V3 s = add(scale(side, cr), scale(up, sr));
        up = sub(scale(up, cr), scale(side, sr));
        side = s;
    }
    const V3 mean = scale(add(add(wheel[0], wheel[1]), add(wheel[2], wheel[3])), 0.25f);
    state.position = add(mean, scale(up, car.heave));
    state.side = scale(side, -1.0f);
    state.up = up;
    state.forward = forward;
    // Velocity follows the line's axes and not the body's heading, which yaw has turned.
    state.velocity = add(scale(frame.forward, car.speed), scale(frame.side, car.side_speed));
    state.speed = car.speed;
    state.distance = car.distance;

    // Slip starts above a sideways acceleration of 8.5 and is complete at 12.5; 10.5 gives 0.5.
    const float skid = std::min(std::max((std::fabs(side_accel) - 8.5f) * 0.25f, 0.0f), 1.0f);
    const bool hand = in.aux != 0;
    for (int w = 0; w < 4; ++w) {
        CarState::Wheel& out = state.wheels[w];
        const bool front = w < 2;
        const float radius = front ? rc.front_tyre_radius : rc.rear_tyre_radius;
        const float r = std::isfinite(radius) && radius > 0 ? radius : 0.0f;
        out.position = add(wheel[w], scale(up, r));
        // Measured from the ground point to the body, so state.position, heave included, has to be
        // set before this loop.
        out.travel = std::min(std::max(dot(sub(wheel[w], state.position), up), -0.09f), 0.09f);
        // The arctangent is the angle the bend itself asks of the front wheels, to which the
        // driver's input adds up to 0.22. A wheelbase of 2.5 and a curvature of 0.02 give about
        // 0.05.
        out.steer = front ? std::min(std::max(std::atan(wheelbase * frame.curvature) + 0.22f * in.steer, -0.6f), 0.6f) : 0.0f;
        float rate = r > 0 ? car.speed / r : 0.0f;
        float slip = skid;
        // The aux input locks the rear wheels, but they count as sliding only while the car moves
        // faster than 2.
        if (!front && hand) {
            rate = 0;
            if (car.speed > 2.0f) slip = 1;
        }
        // Hard throttle in first gear spins the rear wheels at a rim speed of at least 14. This
        // comes after the aux rule, so it also overrides a locked wheel.
        if (!front && car.gear == 1 && in.throttle > 0.9f && car.speed < 9.0f && in.reverse == 0) {
            slip = std::max(slip, 0.8f);
            if (r > 0) rate = std::max(rate, 14.0f / r);
        }
        if (in.brake > 0.95f && car.speed > 12.0f) slip = std::max(slip, 0.35f);
        out.spin_rate = rate;
        out.slip = slip;
        out.spin_angle += rate * dt;
        // Folding by a full turn keeps the wheel's pose while restoring precision; near 10000
        // neighbouring floats are already about 0.001 apart.
        if (std::fabs(out.spin_angle) > 10000.0f) out.spin_angle = std::fmod(out.spin_angle, 6.2831855f);
    }
}

} // namespace kelv::race
