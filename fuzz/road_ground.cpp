// The road ground over a runway from the input: byte 0 even parses an RNW4 section that
// follows a block of query points, odd builds the runway field by field (NaN, huge values
// and wrong indices included). Then every query runs on the points and on the road's own, and
// the road query and the course distance from an earlier answer must give the whole search's
// answer bit for bit.

#include "fuzz/support/fuzz_input.h"
#include "game/course/runway.h"
#include "game/sim/ground/road_ground.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

using kelv::course::Runway;
using kelv::course::Vec3;
using kelv::sim::RoadGround;

// A cursor over the input whose position moves on with every byte taken. Once the bytes run out it
// hands back zeros, so build can finish on input of any length and an exhausted tail becomes zero
// counts, indices and coordinates.
struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | u8() << 8); }
    std::uint32_t u32() { return u16() | static_cast<std::uint32_t>(u16()) << 16; }
    float f32() { return std::bit_cast<float>(u32()); }
    std::array<float, 3> vec() { return {f32(), f32(), f32()}; }
    bool done() const { return at >= bytes.size(); }
};

// Each count comes from one byte, some cut down by a remainder, which bounds the work whatever the
// input says: up to 255 vertices, 32 clusters, 16 gates and 64 walls. Indices are not checked
// against those counts, so a runway of 10 vertices may hold a triangle that names vertex 200.
Runway build(Take& in) {
    Runway r;
    r.bounds_min = in.vec();
    r.bounds_max = in.vec();
    r.lap_length = in.f32();
    const int vertices = in.u8(), triangles = in.u8(), clusters = in.u8() % 33, gates = in.u8() % 17;
    const int quads = in.u8(), walls = in.u8() % 65;
    r.depth = in.u8() % 18;
    for (int i = 0; i < vertices; ++i) {
        const auto p = in.vec();
        r.vertices.push_back({p[0], p[1], p[2], -1, in.u8(), in.u8()});
    }
    for (int i = 0; i < triangles; ++i) {
        Runway::Triangle t;
        t.a = in.u8();
        t.b = in.u8();
        t.c = in.u8();
        t.surface = in.u8();
        t.flags = in.u8();
        r.triangles.push_back(t);
    }
    for (int i = 0; i < clusters; ++i) {
        Runway::Cluster c;
        const int n = in.u8() % 17;
        for (int k = 0; k < n; ++k) c.triangles.push_back(in.u8());
        c.value_at_4 = in.u16();
        c.value_at_2 = in.u16();
        r.clusters.push_back(std::move(c));
    }
    // The tree's length is read apart from the depth, so the two need not agree.
    const int tree = in.u8();
    for (int i = 0; i < tree; ++i) r.tree.push_back(in.u8());
    for (int i = 0; i < gates; ++i) r.checkpoints.push_back({in.vec(), in.vec(), in.vec(), in.f32()});
    for (int i = 0; i < quads; ++i) r.index_list_1.push_back(in.u8());
    for (int i = 0; i < walls; ++i) {
        const auto p = in.vec();
        r.walls.push_back({p[0], p[1], p[2], static_cast<std::int16_t>(in.u16()), {}});
    }
    return r;
}

void check_hit(const kelv::sim::GroundHit& hit, const Runway& r) {
    if (hit.triangle >= r.triangles.size() || hit.surface > 31) __builtin_trap();
    // Written as a negated range test so that a NaN, which fails every comparison, traps too.
    if (!(hit.attr_a >= 0.0f && hit.attr_a <= 1.0f && hit.attr_b >= 0.0f && hit.attr_b <= 1.0f)) __builtin_trap();
    if (std::isnan(hit.height) || std::isnan(hit.normal[1])) __builtin_trap();
}

bool same_hit(const kelv::sim::GroundHit& a, const kelv::sim::GroundHit& b) {
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    return bits(a.x) == bits(b.x) && bits(a.height) == bits(b.height) && bits(a.z) == bits(b.z) && a.surface == b.surface &&
           a.flags == b.flags && bits(a.attr_a) == bits(b.attr_a) && bits(a.attr_b) == bits(b.attr_b) &&
           bits(a.normal[0]) == bits(b.normal[0]) && bits(a.normal[1]) == bits(b.normal[1]) &&
           bits(a.normal[2]) == bits(b.normal[2]) && bits(a.plane_d) == bits(b.plane_d) && a.triangle == b.triangle &&
           a.cluster == b.cluster;
}

// The query from `last` against the whole query at f; the answer's reference, or `last`.
int from_last(const RoadGround& ground, const torv::ee::F* f, int last) {
    kelv::sim::GroundHit whole, from;
    const bool a = ground.query(f, whole);
    // The hits are compared after a miss as well, so both calls must then leave equal contents.
    // The starting reference may change how an answer is found, not the answer.
    if (a != ground.query(f, from, last) || !same_hit(whole, from)) __builtin_trap();
    return a ? kelv::sim::ground_ref(whole) : last;
}

// Both references start at -1 and carry over from point to point, so a search often begins from a
// place unrelated to its point. The hints list must not be empty, since its size is used as a
// divisor.
void run(const RoadGround& ground, const std::vector<Vec3>& points, const std::vector<int>& hints) {
    const Runway& r = ground.runway();
    int last = -1, quad = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        kelv::sim::GroundHit hit;
        {
            // From the point before, then from its own answer, then a step on.
            const torv::ee::F f[3] = {torv::ee::from_host(p.x), torv::ee::from_host(p.y), torv::ee::from_host(p.z)};
            last = from_last(ground, f, last);
            last = from_last(ground, f, last);
            const torv::ee::F g[3] = {torv::ee::from_host(p.x + 0.375f), f[1], torv::ee::from_host(p.z - 0.25f)};
            last = from_last(ground, g, last);
        }
        if (ground.cast_down(p, hit)) check_hit(hit, r);
        if (ground.at_place(p, hit)) check_hit(hit, r);
        const torv::ee::F f[3] = {torv::ee::from_host(p.x), torv::ee::from_host(p.y), torv::ee::from_host(p.z)};
        bool found = false;
        const torv::ee::F whole = ground.course_distance(f, hints[i % hints.size()], &found);
        // From the quad before, then from its own answer.
        for (int k = 0; k < 2; ++k) {
            // Starts as the opposite of the expected flag, so a call that forgets to write it is
            // caught.
            bool from_found = !found;
            if (ground.course_distance(f, hints[i % hints.size()], &from_found, &quad).bits != whole.bits || from_found != found)
                __builtin_trap();
        }
        // Every fifth point swaps the carried quad for a hint, so the next point's search may
        // start from an index that no search returned.
        if (i % 5 == 0) quad = hints[i % hints.size()];
        float distance = 0;
        int gate = hints[i % hints.size()];
        // The gate goes in as a hint that may be out of range, and on success must come out as a
        // valid checkpoint index.
        if (ground.distance_along(p, distance, &gate) && (gate < 0 || static_cast<std::size_t>(gate) >= r.checkpoints.size()))
            __builtin_trap();
        Vec3 a, b;
        ground.gate_at(p.x, a, b);
        ground.middle_at(p.z, a, b);
        RoadGround::WallHit wall;
        // The second argument runs from 1 to 8, so 9 bounds the distance for every point; a NaN
        // distance traps too.
        if (ground.nearest_wall(p, 1.0f + static_cast<float>(i % 8), wall) && !(wall.distance < 9.0f)) __builtin_trap();
        if (i >= 8) continue;  // up to 2,404 road queries each
        float width = 0;
        int samples = 0;
        (void)ground.road_middle(p.y, static_cast<int>(i % 14), p, a, &width, &samples);
        if (samples > kelv::sim::kMaxRoadMiddleSamples) __builtin_trap();
    }
    // Multiplied in 64 bits so that two large cell counts cannot wrap round to a product under the
    // limit.
    if (static_cast<std::uint64_t>(ground.cells_x()) * static_cast<std::uint64_t>(ground.cells_z()) > kelv::sim::kMaxWallCells)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    return kelv::fuzz::guarded([&] {
        Take in{kelv::fuzz::bytes(data + 1, size - 1)};
        std::shared_ptr<Runway> runway;
        std::vector<Vec3> points;
        std::vector<int> hints{-1, 0};
        if (data[0] % 2 == 0) {
            const std::size_t block = std::min<std::size_t>(in.u16() % 512, in.bytes.size() - in.at);
            // A separate reader keeps the points inside their block. A block of 30 bytes gives two
            // points of 12 bytes, its last 6 bytes are ignored, and the section still starts after
            // the whole block.
            Take head{in.bytes.subspan(in.at, block)};
            while (head.at + 12 <= head.bytes.size()) points.push_back({head.f32(), head.f32(), head.f32()});
            runway = std::make_shared<Runway>(Runway::parse(in.bytes.subspan(in.at + block)));
        } else {
            // The runway takes its bytes first and what is left becomes at most 48 points, the
            // last filled out with zeros if cut short.
            runway = std::make_shared<Runway>(build(in));
            while (!in.done() && points.size() < 48) points.push_back({in.f32(), in.f32(), in.f32()});
        }
        // Points a quarter unit above the road's own vertices, which arbitrary floats would seldom
        // come near.
        for (std::size_t i = 0; i < runway->vertices.size() && i < 32; ++i)
            points.push_back({runway->vertices[i].x, runway->vertices[i].y + 0.25f, runway->vertices[i].z});
        for (const auto& c : runway->checkpoints) {
            points.push_back({c.centre[0], c.centre[1], c.centre[2]});
            // Tested after the push, so the list can reach 97 points here before the two NaN
            // points are added.
            if (points.size() > 96) break;
        }
        points.push_back({std::bit_cast<float>(0x7FFFFFFFu), 0, 0});
        points.push_back({NAN, NAN, NAN});
        // Puts the cluster index in the upper 16 bits with the lower half zero: cluster 3 gives
        // 196608.
        for (std::size_t c = 0; c < runway->clusters.size() && c < 8; ++c) hints.push_back(static_cast<int>(c << 16));
        // Negative as an int, and its upper half is 40000, far beyond the 32 clusters build can
        // make.
        hints.push_back(std::bit_cast<int>(0x9C400000u));
        const RoadGround ground(runway);
        run(ground, points, hints);
    });
}
