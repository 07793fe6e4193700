#include "game/sim/collide/walls.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "game/sim/ground/road_ground.h"

#include <cstddef>

namespace kelv::sim::collide {

namespace {

using torv::ee::constants::kHalf;
constexpr F kHigh = 0x461C4000u; // 10000.0

class RoadGroundCells final : public Ground {
public:
    explicit RoadGroundCells(const RoadGround& ground) : ground_(ground) {}
    std::optional<RoadCell> cell_at(const F* point) const override {
        GroundHit hit;
        if (!ground_.query(point, hit)) return std::nullopt;
        return RoadCell{static_cast<std::uint16_t>(hit.triangle & 0xFFFFu), 0};
    }

private:
    const RoadGround& ground_;
};

// The console order as integers: a zero exponent is zero.
std::int32_t key(F v) {
    const auto mag = static_cast<std::int32_t>(v.bits & torv::ee::kMaxMagnitude);
    const std::int32_t k = torv::ee::is_zero(v) ? 0 : mag;
    return (v.bits & torv::ee::kSignBit) ? -k : k;
}

struct Box {
    std::int32_t x0, z0, x1, z1;
};

// Bits: 1 left of x0, 2 right of x1, 4 before z0, 8 past z1.
unsigned outcode(const WallPt& p, const Box& b) {
    const std::int32_t x = key(p.x), z = key(p.z);
    return static_cast<unsigned>(x < b.x0) | static_cast<unsigned>(b.x1 < x) << 1 | static_cast<unsigned>(z < b.z0) << 2 |
           static_cast<unsigned>(b.z1 < z) << 3;
}

F middle(F a, F b) {
    const F sum = a + b;
    return torv::ee::is_zero(sum) ? sum : sum * kHalf;
}

} // namespace

Walls::Walls(const course::Runway& runway, const RoadGround& ground)
    : Walls(runway, std::make_shared<RoadGroundCells>(ground)) {}

Walls::Walls(const course::Runway& runway, std::shared_ptr<const Ground> g) : ground(std::move(g)) {
    points.reserve(runway.walls.size());
    for (const auto& w : runway.walls) {
        WallPt p;
        p.x = torv::ee::from_host(w.x);
        p.y = torv::ee::from_host(w.y);
        p.z = torv::ee::from_host(w.z);
        p.link = w.link;
        p.flags = torv::ByteView(w.kept).i16(0);
        points.push_back(p);
    }
    lists = runway.wall_list;
    cells.reserve(runway.triangles.size());
    for (const auto& t : runway.triangles) cells.push_back(t.wall_refs);
}

void Walls::each(int cell, F x0, F z0, F x1, F z1, std::vector<int>& out) const {
    // The triangle half of a ground reference; its cluster half says nothing of walls.
    std::uint32_t triangle = static_cast<std::uint32_t>(cell) & 0xFFFFu;
    if (triangle == kNoTriangle) {
        if (!ground) return;
        const F point[3] = {middle(x0, x1), kHigh, middle(z0, z1)};
        const auto hit = ground->cell_at(point);
        if (!hit || (hit->attributes & kNoWalls)) return;
        triangle = hit->cell;
    }
    if (triangle >= cells.size()) return;
    const std::uint32_t word = cells[triangle];
    const std::size_t first = word & 0xFFFFFFu, count = word >> 24;
    const std::size_t n = points.size();
    const Box box{key(x0), key(z0), key(x1), key(z1)};
    for (std::size_t i = first; i < first + count && i < lists.size(); ++i) {
        const int a = lists[i];
        if (!torv::sim::collide::exact::wall_segment_in(points.data(), n, a)) continue;
        const unsigned ca = outcode(points[static_cast<std::size_t>(a)], box);
        const unsigned cb = outcode(points[static_cast<std::size_t>(torv::sim::collide::exact::wall_next(points.data(), a))], box);
        if (ca != 0 && (ca & cb) != 0) continue;
        out.push_back(a);
    }
}

} // namespace kelv::sim::collide
