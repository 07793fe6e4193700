/*
 * Decodes a course's AI lines from their fixed-point section and turns them into evenly divided
 * point lists. Parsing leaves y at 0, so the spline sampler has heights only after
 * AiLines::project has run, while the road sampler looks up its own. That sampler first decides
 * whether the line closes by placing its points on a TrackFrame, then runs the arc sampler and
 * sets the result on the road. Both curve samplers cap their output through Samples and pieces,
 * and return what they have when it is full. TrackFrame measures the centre line as a closed loop
 * and converts between positions and distance with lateral offset.
 */
#include "engine/course/ai_lines.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace torv::course {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
const float kHeadingScale = std::bit_cast<float>(0xBAC90FDBu);  // -2 pi / 4096

// The words pass through signed types before scaling, or negative coordinates would become huge
// positive ones. An x word of 4096 gives x = -1, and a heading whose low half is 1024 gives -pi /
// 2.
AiPoint read_point(const ByteView& view, std::uint64_t at) {
    const AiPointWords words = read_ai_point_words(view, at);
    AiPoint p;
    p.flags = words.flags;
    p.x_word = words.x;
    p.z_word = words.z;
    p.aux = words.aux;
    p.radius_word = words.radius;
    p.heading_word = words.heading;
    p.x = static_cast<float>(static_cast<std::int32_t>(p.x_word)) * (-1.0f / 4096.0f);
    p.z = static_cast<float>(static_cast<std::int32_t>(p.z_word)) / 4096.0f;
    p.radius = static_cast<float>(static_cast<std::int32_t>(p.radius_word)) / 4096.0f;
    p.heading = static_cast<float>(static_cast<std::int16_t>(p.heading_word)) * kHeadingScale;
    return p;
}

// Appends while the output has room for one sampling call.
struct Samples {
    std::vector<Vec3> points;
    // False means the point was dropped because the list is full; the sampling loops then stop and
    // return what they hold.
    bool add(Vec3 p) {
        if (points.size() >= kMaxSamples) return false;
        points.push_back(p);
        return true;
    }
};

// Pieces of a span: at least 1, at most what is left of the call's room.
std::int64_t pieces(float length, float step) {
    // The fraction is cut off, so pieces are not shorter than the step unless the span itself is:
    // length 10 at step 4 gives 2 pieces of 5.
    const std::int64_t m = saturate_cast<std::int64_t>(length / step);
    return m < 2 ? 1 : std::min<std::int64_t>(m, static_cast<std::int64_t>(kMaxSamples));
}

float sign_of(float s) { return s > 0.0f ? 1.0f : -1.0f; }

// One candidate circle through a span's two ends: centre, angle of the start point, signed sweep
// to the end point, and how well it continues the line's direction.
struct Arc {
    float cx = 0, cz = 0, a = 0, s = 0, score = 0;
};

Arc arc_about(float cx, float cz, const AiPoint& p, const AiPoint& q) {
    Arc arc{cx, cz, std::atan2(p.z - cz, p.x - cx), 0, 0};
    arc.s = std::atan2(q.z - cz, q.x - cx) - arc.a;
    // The difference of two atan2 angles can pass half a turn; folding it gives the short way
    // round. From 3.0 to -3.0 the difference -6.0 becomes about +0.283.
    if (arc.s > kPi) arc.s -= kTwoPi;
    else if (arc.s < -kPi) arc.s += kTwoPi;
    return arc;
}

} // namespace

AiPointWords read_ai_point_words(const ByteView& view, std::uint64_t at) {
    // One check covers the whole 40-byte point, including the words that are not read here.
    view.need(at, kAiPointBytes);
    return {view.u32(at), view.u32(at + 4), view.u32(at + 8), view.u32(at + 16), view.u32(at + 24), view.u32(at + 36)};
}

AiLines AiLines::parse(std::span<const std::uint8_t> bytes) {
    const ByteView view(bytes);
    if (view.size() < kAiLinesHeaderBytes) throw FormatError("AI lines: section too small");
    const std::uint64_t length = view.u32(0);
    const std::uint32_t version = view.u32(4);
    if ((version != 7 && version != 8) || length < kAiLinesHeaderBytes || length > view.size())
        throw FormatError("AI lines: bad header");

    AiLines out;
    if (version == 8) {
        if (length < kAiLinesNamedHeaderBytes) throw FormatError("AI lines: section too small");
        for (std::uint64_t i = 0; i < 32; ++i) {
            const std::uint8_t c = view.u8(40 + i);
            if (c < 0x20) break;
            out.name.push_back(static_cast<char>(c));
        }
    }
    // Sized before reading, so a line with offset 0 stays in place as an empty line and the others
    // keep their indices.
    out.lines.resize(kAiLineCount);
    for (int i = 0; i < kAiLineCount; ++i) {
        const std::uint64_t b = view.u32(12 + 4 * static_cast<std::uint64_t>(i));
        if (b == 0) continue;
        if (b + 4 > length) throw FormatError("AI lines: line offset out of range");
        const std::uint64_t n = view.u32(b);
        // The test above guarantees that length - 4 - b does not go below zero, and 64-bit
        // arithmetic keeps 40 * n from wrapping for any 32-bit count. It also bounds the reserve
        // below by the section's real size.
        if (kAiPointBytes * n > length - 4 - b) throw FormatError("AI lines: line too long");
        AiLine& line = out.lines[static_cast<std::size_t>(i)];
        line.points.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k) line.points.push_back(read_point(view, b + 4 + kAiPointBytes * k));
        if (n > 3) {
            const AiPoint& first = line.points.front();
            const AiPoint& last = line.points.back();
            // A line of four or more points counts as a loop when its ends lie within 250 units of
            // each other in the ground plane.
            line.closed = std::hypot(first.x - last.x, first.z - last.z) < 250.0f;
        }
    }
    return out;
}

void AiLines::project(const Road& road) {
    for (AiLine& line : lines)
        for (AiPoint& p : line.points)
            if (const auto h = road.height_at(p.x, p.z, 1e30f)) p.y = *h;
}

std::vector<Vec3> AiLine::sample(float step) const {
    const std::size_t n = points.size();
    Samples out;
    if (n < 2) {
        for (const AiPoint& p : points) out.add({p.x, p.y, p.z});
        // A member of a local is not moved implicitly on return; without std::move the whole list
        // would be copied.
        return std::move(out.points);
    }
    // Neighbours past the ends: a closed line wraps, the added count making -1 % 5 come out as 4
    // rather than -1; an open line repeats its end point.
    const auto control = [&](std::int64_t i) -> const AiPoint& {
        const std::int64_t count = static_cast<std::int64_t>(n);
        if (closed) return points[static_cast<std::size_t>(((i % count) + count) % count)];
        return points[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, count - 1))];
    };
    const std::int64_t spans = closed ? static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n) - 1;
    for (std::int64_t i = 0; i < spans; ++i) {
        const AiPoint& p0 = control(i - 1);
        const AiPoint& p1 = control(i);
        const AiPoint& p2 = control(i + 1);
        const AiPoint& p3 = control(i + 2);
        const std::int64_t m = pieces(std::hypot(p2.x - p1.x, p2.z - p1.z), step);
        const auto spline = [](float a, float b, float c, float d, float t) {
            return 0.5f * ((-a + 3 * b - 3 * c + d) * t * t * t + (2 * a - 5 * b + 4 * c - d) * t * t + (c - a) * t + 2 * b);
        };
        // Each span emits its start but not its end, which is the next span's start. At t = 0 the
        // spline gives p1 exactly, so the curve passes through the points.
        for (std::int64_t j = 0; j < m; ++j) {
            const float t = static_cast<float>(j) / static_cast<float>(m);
            if (!out.add({spline(p0.x, p1.x, p2.x, p3.x, t), spline(p0.y, p1.y, p2.y, p3.y, t), spline(p0.z, p1.z, p2.z, p3.z, t)}))
                return std::move(out.points);
        }
    }
    if (!closed) out.add({points.back().x, points.back().y, points.back().z});
    return std::move(out.points);
}

std::vector<Vec3> AiLine::sample_arcs(float step, bool closed_line) const {
    const std::size_t n = points.size();
    Samples out;
    if (n == 0) return {};
    if (step <= 0.0f || n == 1) {
        for (const AiPoint& p : points) out.add({p.x, 0.0f, p.z});
        return std::move(out.points);
    }
    // The direction in which the previous span ended, used to choose between two possible arcs for
    // the next one.
    bool has_direction = false;
    float dir_x = 0, dir_z = 0;
    const std::size_t spans = closed_line ? n : n - 1;
    for (std::size_t i = 0; i < spans; ++i) {
        const AiPoint& p = points[i];
        const AiPoint& q = points[(i + 1) % n];
        const float dx = q.x - p.x, dz = q.z - p.z;
        const float length = std::hypot(dx, dz);
        // Coincident points have no direction and would divide by zero below; the earlier
        // direction carries over.
        if (length < 0.001f) continue;
        const float r = (p.flags & 1u) != 0 ? p.radius : 0.0f;
        // A circle through both points needs a radius of at least half the chord. Smaller radii,
        // and the 0 given to unflagged spans, make a straight piece; exactly half does too.
        if (std::fabs(r) <= length * 0.5f) {
            const std::int64_t m = pieces(length, step);
            for (std::int64_t j = 0; j < m; ++j) {
                const float f = static_cast<float>(j) / static_cast<float>(m);
                if (!out.add({p.x + dx * f, 0.0f, p.z + dz * f})) return std::move(out.points);
            }
            dir_x = dx / length;
            dir_z = dz / length;
            has_direction = true;
            continue;
        }
        const float radius = std::fabs(r);
        // Distance from the chord's midpoint to the circle's centre, by Pythagoras: radius 5 and
        // chord 6 give sqrt(25 - 9) = 4.
        const float h = std::sqrt(r * r + length * (length * -0.25f));
        const float sigma = r > 0.0f ? 1.0f : -1.0f;
        const float mx = p.x + 0.5f * dx, mz = p.z + 0.5f * dz;
        const float nx = dz / length, nz = -dx / length;
        Arc one = arc_about(mx + sigma * h * nx, mz + sigma * h * nz, p, q);
        Arc two = arc_about(mx - sigma * h * nx, mz - sigma * h * nz, p, q);
        // The mirrored centre takes the long way round, so both candidates turn in the same sense,
        // set by the radius's sign. For chord 6 and radius 5 the sweeps are about -1.287 and
        // -4.996.
        two.s = two.s > 0.0f ? two.s - kTwoPi : two.s + kTwoPi;
        // With nothing before it to continue, the first arc takes the short sweep.
        if (!has_direction) {
            one.score = 1.0f;
            two.score = -1.0f;
        } else {
            const auto score = [&](const Arc& arc) {
                const float sg = sign_of(arc.s);
                // Dot product of the arriving direction and the arc's starting tangent, 1 when
                // they agree. From (0,0) to (6,0) with radius 5, arriving along (0.8, 0.6), the
                // short arc scores 1 and the long one -0.28.
                return dir_x * (sg * -std::sin(arc.a)) + dir_z * (sg * std::cos(arc.a));
            };
            one.score = score(one);
            two.score = score(two);
            // A score that is not a number also fails this test; replacing it lets the comparison
            // below pick the other arc, which it otherwise could not.
            if (!(one.score > -1e30f)) one = Arc{0, 0, 0, 0, -1e30f};
        }
        const Arc& arc = two.score > one.score ? two : one;
        const std::int64_t m = pieces(std::fabs(r * arc.s), step);
        for (std::int64_t j = 0; j < m; ++j) {
            const float theta = arc.a + arc.s * static_cast<float>(j) / static_cast<float>(m);
            if (!out.add({arc.cx + radius * std::cos(theta), 0.0f, arc.cz + radius * std::sin(theta)})) return std::move(out.points);
        }
        // The tangent at the arc's far end becomes the direction the next span should continue.
        const float sg = sign_of(arc.s);
        dir_x = sg * -std::sin(arc.a + arc.s);
        dir_z = sg * std::cos(arc.a + arc.s);
        has_direction = true;
    }
    if (!closed_line) out.add({points.back().x, 0.0f, points.back().z});
    return std::move(out.points);
}

// A line not already marked closed is tested by how much of the lap it covers. With a lap of 1000
// and points at 100, 400 and 950, the forward steps sum to 850, over 600, and the gap back to the
// start is 150, under 400, so it closes.
std::vector<Vec3> AiLine::sample(const Road& road, float step) const {
    bool is_closed = closed;
    if (!is_closed && points.size() > 2) {
        const TrackFrame frame(road);
        const float c = frame.length;
        if (c > 0.0f) {
            std::vector<float> along(points.size());
            for (std::size_t k = 0; k < points.size(); ++k) {
                float offset = 0;
                frame.project(points[k].x, points[k].z, along[k], offset);
            }
            float sum = 0;
            // Adding a lap before fmod keeps a step across the start line positive: 950 to 50
            // counts as 100.
            for (std::size_t k = 1; k < along.size(); ++k) sum += std::fmod(c + (along[k] - along[k - 1]), c);
            if (sum > 0.6f * c) is_closed = std::fmod(c + (along.front() - along.back()), c) < 0.4f * c;
        }
    }
    std::vector<Vec3> out = sample_arcs(step, is_closed);
    for (std::size_t i = 0; i < out.size(); ++i) {
        Vec3& p = out[i];
        if (i == 0) {
            p.y = road.height_at(p.x, p.z, 1e30f).value_or(0.0f);
            continue;
        }
        // Each height query starts from 3 above the previous sample, so samples must be processed
        // in order. If that finds nothing, the unrestricted query is tried, then the previous
        // height is kept.
        const float previous = out[i - 1].y;
        if (const auto h = road.height_at(p.x, p.z, previous + 3.0f)) p.y = *h;
        else p.y = road.height_at(p.x, p.z, 1e30f).value_or(previous);
    }
    return out;
}

TrackFrame::TrackFrame(const Road& road) : points(road.centre_line()) {
    if (points.empty()) return;
    distances.reserve(points.size());
    distances.push_back(0.0f);
    float sum = 0;
    for (std::size_t k = 1; k < points.size(); ++k) {
        sum += std::hypot(points[k].x - points[k - 1].x, points[k].z - points[k - 1].z);
        distances.push_back(sum);
    }
    // The length includes the edge from the last point back to the first, which has no entry in
    // distances. Without a centre line it stays 0, which callers test before dividing by it.
    length = sum + std::hypot(points.front().x - points.back().x, points.front().z - points.back().z);
}

void TrackFrame::project(float x, float z, float& distance, float& offset) const {
    distance = 0;
    offset = 0;
    float best = 1e30f;
    const std::size_t n = points.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3& a = points[k];
        const Vec3& b = points[(k + 1) % n];
        const float g = b.x - a.x, e = b.z - a.z;
        const float q = g * g + e * e;
        if (q < 1e-9f) continue;
        // Clamping keeps the nearest point on this segment; on equal distances the earlier segment
        // wins.
        const float t = std::clamp(((x - a.x) * g + (z - a.z) * e) / q, 0.0f, 1.0f);
        const float lx = x - (a.x + g * t), lz = z - (a.z + e * t);
        const float w = lx * lx + lz * lz;
        if (w < best) {
            best = w;
            distance = distances[k] + t * std::sqrt(q);
            // The cross product gives the side. On a segment running along +x, a point 2 units
            // towards +z gets offset -2, and at() turns that back into +2 in z.
            offset = g * lz - e * lx >= 0.0f ? -std::sqrt(w) : std::sqrt(w);
        }
    }
}

Vec3 TrackFrame::at(float distance, float offset) const {
    const std::size_t n = points.size();
    if (n < 2 || !(length > 0.0f)) return {};
    float s = std::fmod(distance, length);
    // fmod keeps the sign of its input, so on a lap of 1000 a distance of -50 becomes 950.
    if (s < 0.0f) s += length;
    std::size_t k = 0;
    // Distances never decrease, so the last one at or below s starts the span, which also steps
    // past repeated points.
    for (std::size_t i = 0; i < distances.size(); ++i)
        if (distances[i] <= s) k = i;
    const float dk = distances[k];
    const float dn = k + 1 == n ? length : distances[k + 1];
    const Vec3& a = points[k];
    const Vec3& b = points[(k + 1) % n];
    const float h = b.x - a.x, l = b.z - a.z;
    // The floor avoids dividing by zero when the span's two points coincide.
    const float o = std::max(std::hypot(h, l), 1e-6f);
    const float u = dn - dk > 0.0f ? (s - dk) / (dn - dk) : 0.0f;
    return {a.x + h * u + (l / o) * offset, 0.0f, a.z + l * u - (h / o) * offset};
}

} // namespace torv::course
