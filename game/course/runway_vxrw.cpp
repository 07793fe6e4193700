/*
 * Converts a parsed VXRW road into a Runway and picks between a course's two road forms.
 * runway_from_road joins the road's segments into one vertex and one triangle array, takes the
 * bounds and has TreeBuilder build the cluster tree; checkpoints come after that because
 * convert_checkpoints asks height_at for their heights. Runway::cluster_at reads the tree bytes
 * back from the same bounds with the same split arithmetic, so the two have to change together.
 */
#include "game/course/runway_vxrw.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::course {

namespace {

using torv::FormatError;
using torv::course::Road;

constexpr int kSectionVxrw = 28;

// Values that are not numbers order last, keeping selections well defined.
bool before(float a, float b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

std::uint8_t scale_light(std::uint32_t fraction, std::uint32_t top) {
    // Rounds to nearest: 65535 gives exactly `top`, and 32768 with a top of 255 gives 128. The
    // largest product used here fits 32 bits.
    return static_cast<std::uint8_t>((fraction * top + 32767u) / 65535u);
}

void convert_checkpoints(Runway& runway, const Road& road) {
    runway.checkpoints.reserve(road.checkpoints.size());
    for (const torv::course::Checkpoint& c : road.checkpoints) {
        // The sign tells on which side of (nx, nz) point b lies, and swapping on a negative one
        // puts the same side first at each gate. With a (0,0), b (10,0) and (nx, nz) = (0,1) it is
        // 10 and a stays first; (0,-1) gives -10 and b comes first.
        const float cross = std::fma(c.bx - c.ax, c.nz, -((c.bz - c.az) * c.nx));
        const bool swap = cross < 0.0f;
        const float fx = swap ? c.bx : c.ax, fz = swap ? c.bz : c.az;
        const float sx = swap ? c.ax : c.bx, sz = swap ? c.az : c.bz;
        const float cx = (c.ax + c.bx) * 0.5f, cz = (c.az + c.bz) * 0.5f;
        float h = 0.0f;
        // The highest road under the gate's centre serves all three points, or 0 where there is
        // none. The grid is not built yet, so a miss in the cluster tests every triangle.
        if (!runway.height_at(cx, cz, 1e30f, h)) h = 0.0f;
        runway.checkpoints.push_back({{fx, h, fz}, {cx, h, cz}, {sx, h, sz}, c.distance});
    }
}

} // namespace

TreeBuilder::TreeBuilder(const Runway& runway) {
    boxes_.reserve(runway.triangles.size());
    centres_.reserve(runway.triangles.size());
    for (const Runway::Triangle& t : runway.triangles) {
        Box box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
        for (std::uint16_t index : {t.a, t.b, t.c}) {
            // Indices are used unchecked here, so they must be in range; runway_from_road has
            // tested them by then.
            const Runway::Vertex& v = runway.vertices[index];
            const std::array<float, 3> p{v.x, v.y, v.z};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (p[axis] < box.min[axis]) box.min[axis] = p[axis];
                if (p[axis] > box.max[axis]) box.max[axis] = p[axis];
            }
        }
        boxes_.push_back(box);
        centres_.push_back({(box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f, (box.min[2] + box.max[2]) * 0.5f});
    }
}

void TreeBuilder::build(std::uint32_t depth, const Box& box, std::vector<std::uint32_t> indices) {
    if (depth == 0) {
        Runway::Cluster cluster;
        cluster.triangles.reserve(indices.size());
        for (std::uint32_t i : indices) cluster.triangles.push_back(static_cast<std::uint16_t>(i));
        clusters.push_back(std::move(cluster));
        return;
    }
    // Splits the longer of x and z, x on a tie; height plays no part, as a lookup brings no
    // height.
    const std::size_t axis = box.max[0] - box.min[0] >= box.max[2] - box.min[2] ? 0 : 2;
    const float lo = box.min[axis];
    const float extent = box.max[axis] - lo;
    float h = std::fma(extent, 0.5f, lo);
    // A branch without triangles still splits, at its middle, down to depth 0, because cluster_at
    // steps through the tree by fixed subtree sizes.
    if (!indices.empty()) {
        std::vector<float> centres;
        centres.reserve(indices.size());
        for (std::uint32_t i : indices) centres.push_back(centres_[i][axis]);
        const auto middle = centres.begin() + static_cast<std::ptrdiff_t>(centres.size() / 2);
        std::nth_element(centres.begin(), middle, centres.end(), before);
        h = *middle;
    }
    // The split has to fit 6 bits, as one of 64 places across the box: lo 0, extent 100 and h 30
    // give 18.7, so code 19. A flat box keeps 31 and skips the division by zero.
    std::int64_t code = 31;
    if (extent > 0.0f) code = std::clamp<std::int64_t>(torv::saturate_round<std::int64_t>(std::fma((h - lo) / extent, 64.0f, -0.5f)), 0, 63);
    tree.push_back(static_cast<std::uint8_t>(axis * 64 + static_cast<std::size_t>(code)));
    // Triangles are sorted by the split that the code gives back, 30.47 for the code 19 above, and
    // not by the median, because the lookup compares with this value.
    const float s = lo + (extent * (static_cast<float>(code) + 0.5f)) * 0.015625f;

    std::vector<std::uint32_t> left, right;
    for (std::uint32_t i : indices) {
        // A triangle across the split goes to both sides. One that ends exactly on it also goes to
        // the upper side, where cluster_at sends a point at s.
        if (boxes_[i].min[axis] < s) left.push_back(i);
        if (boxes_[i].max[axis] >= s) right.push_back(i);
    }
    indices = {};
    Box low = box, high = box;
    low.max[axis] = s;
    high.min[axis] = s;
    build(depth - 1, low, std::move(left));
    build(depth - 1, high, std::move(right));
}

Runway runway_from_road(std::shared_ptr<const Road> road) {
    Runway runway;
    runway.road = road;
    runway.header = {road->closed, 9, std::bit_cast<std::uint32_t>(road->head_real), 0, std::bit_cast<std::uint32_t>(road->head_real2)};
    runway.lap_length = road->head_real;

    for (const torv::course::RoadSegment& seg : road->segments) {
        // Segments number their vertices from 0, so triangles add this base: index 7 in a segment
        // that follows 100 vertices becomes 107. The limit keeps the sums within 16 bits.
        const std::uint64_t base = runway.vertices.size();
        if (base + seg.vertices.size() > kRunwayMaxVertices) throw FormatError("VXRW: more vertices than a Runway holds");
        for (std::size_t i = 0; i < seg.vertices.size(); ++i) {
            // A vertex without a word gets all ones: lamp start -1, light 255, second light 127.
            // The low half feeds both the lamp start and the light.
            const std::uint32_t w = i < seg.vertex_words.size() ? seg.vertex_words[i] : 0xFFFFFFFFu;
            const torv::course::Vec3& p = seg.vertices[i];
            runway.vertices.push_back({p.x, p.y, p.z, static_cast<std::int16_t>(w & 0xFFFFu), scale_light(w & 0xFFFFu, 255),
                                       scale_light(w >> 16, 127)});
        }
        for (const torv::course::RoadTriangle& t : seg.triangles) {
            if (t.i0 >= seg.vertices.size() || t.i1 >= seg.vertices.size() || t.i2 >= seg.vertices.size())
                throw FormatError("VXRW: triangle vertex out of range");
            runway.triangles.push_back({static_cast<std::uint16_t>(t.i0 + base), static_cast<std::uint16_t>(t.i1 + base),
                                        static_cast<std::uint16_t>(t.i2 + base), static_cast<std::uint8_t>(t.surface16 & 31),
                                        static_cast<std::uint8_t>(t.flags16 & 0xFF), t.flags});
            if (runway.triangles.size() > kRunwayMaxTriangles) throw FormatError("VXRW: more triangles than a Runway's clusters name");
        }
    }

    if (!runway.vertices.empty()) {
        const Runway::Vertex& first = runway.vertices.front();
        runway.bounds_min = runway.bounds_max = {first.x, first.y, first.z};
        for (const Runway::Vertex& v : runway.vertices) {
            const std::array<float, 3> p{v.x, v.y, v.z};
            for (std::size_t axis = 0; axis < 3; ++axis) {
                if (p[axis] < runway.bounds_min[axis]) runway.bounds_min[axis] = p[axis];
                if (p[axis] > runway.bounds_max[axis]) runway.bounds_max[axis] = p[axis];
            }
        }
    }

    const std::uint64_t count = runway.triangles.size();
    if (count > 0) {
        // The least depth whose leaves, at 32 each, would hold them all: 1000 triangles give 5, as
        // 32 x 32 is 1024. Triangles across splits are listed more than once, so a leaf may hold
        // more.
        std::uint32_t depth = 1;
        while (depth < kConvertedTreeMaxDepth && (kTrianglesPerLeaf << depth) < count) ++depth;
        TreeBuilder builder(runway);
        std::vector<std::uint32_t> all(count);
        for (std::uint32_t i = 0; i < count; ++i) all[i] = i;
        builder.build(depth, {runway.bounds_min, runway.bounds_max}, std::move(all));
        runway.depth = depth;
        runway.tree = std::move(builder.tree);
        runway.clusters = std::move(builder.clusters);
    }

    convert_checkpoints(runway, *road);
    runway.places.reserve(road->grid_slots.size());
    for (const torv::course::GridSlot& slot : road->grid_slots)
        runway.places.push_back({slot.position.x, slot.position.y, slot.position.z, slot.value});
    runway.walls.reserve(road->wall_points.size());
    // The low half is the signed link that wall_segments follows, 0xFFFC being -4; the high half
    // is kept as two bytes.
    for (const torv::course::WallPoint& w : road->wall_points)
        runway.walls.push_back({w.position.x, w.position.y, w.position.z, static_cast<std::int16_t>(w.run & 0xFFFFu),
                                {static_cast<std::uint8_t>(w.run >> 16), static_cast<std::uint8_t>(w.run >> 24)}});
    runway.index_triangles();
    return runway;
}

Runway runway_from_vxrw(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < torv::course::kRoadHeaderBytes || !torv::has_magic(bytes, "VXRW")) throw FormatError("not a VXRW road");
    return runway_from_road(std::make_shared<const Road>(Road::parse(bytes)));
}

std::optional<Runway> course_road(const CourseFile& file, std::span<const std::uint8_t> bytes) {
    const auto rnw4 = file.section(bytes, kSectionRunway);
    // Size and magic pick the form; an RNW4 road that then fails to parse throws and does not fall
    // back to VXRW.
    if (rnw4.size() >= kRunwayHeaderBytes && torv::has_magic(rnw4, "RNW4")) return Runway::parse(rnw4);
    const auto vxrw = file.section(bytes, kSectionVxrw);
    if (vxrw.size() >= torv::course::kRoadHeaderBytes && torv::has_magic(vxrw, "VXRW")) return runway_from_vxrw(vxrw);
    return std::nullopt;
}

} // namespace kelv::course
