#pragma once

// One course's ground as the fourth game's simulation sees it, built once from the course's
// Runway and read-only afterwards.
//
// Console floats (bit for bit with the console game): `query` casts a vertical segment from a
// point down to the road's lowest height through the bounding tree (`walk`) into the first
// cluster with a hit (`test_cluster`); `cast_down` and `at_place` take host points;
// `course_distance` interpolates the distance along the course in a quad between two gates.
// Both may start from an earlier answer (a car's last step): lists worked out once per
// triangle and per quad name what a point in its plan box may meet, by the console's error
// bounds, so the rest is passed by and the answer stays the whole search's.
// Single-precision host floats, with one rounding where fmaf is used: `distance_along`,
// `gate_at`, `middle_at`, `road_middle` and `nearest_wall` over a grid of 16-unit cells.
//
// Runway roles: `checkpoints` are the gates (`first_side`, `centre`, `second_side` their left,
// centre and right), `index_list_1` the quads' gate list, a cluster's `value_at_4` and
// `value_at_2` its first quad and quad count, `light` and `second_light` the two attributes,
// `depth` the tree's split levels.
//
// Limits: the wall grid holds at most 4,000,000 cells and 4,000,000 entries; past either it is
// folded into one cell of 1.0e9 holding every wall (slower; of equally near walls another may
// come first). A segment of zero length (a point at the lowest height) takes the upward
// triangle under the point in plan. `query` walks the splits of the runway's own box, worked
// out once; `walk` splits the box it is given. The hint of `course_distance` reads its upper
// half unsigned (clusters up to 65,534), 0 and 0xFFFF asking the road. The constructor throws torv::FormatError ("RNW4: triangle vertex out of range", "RNW4:
// cluster triangle out of range", "RNW4: tree too deep") for runways built in code that the
// parser would refuse, and passes std::bad_alloc on.
//
// Threads: every const call may run on any number of threads at once on one road ground.

#include "engine/base/ee_float.h"
#include "game/course/runway.h"

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelv::sim {

inline constexpr float kWallCellSize = 16.0f;
inline constexpr float kFoldedCellSize = 1.0e9f;
inline constexpr std::uint64_t kMaxWallCells = 4'000'000;
// A segment enters every cell its box touches, so a few long diagonals could ask for billions.
inline constexpr std::uint64_t kMaxWallCellEntries = 4'000'000;
inline constexpr std::uint32_t kMaxRoadTreeLevels = 16;
// Clusters may share triangles; their side-by-side copy is kept to this many per triangle.
inline constexpr std::uint64_t kClusterCopiesPerTriangle = 4;
inline constexpr int kMaxRoadMiddleSamples = 601;
// The near lists of the query from an earlier answer are worked out per pair of triangles of a
// cluster at construction: clusters above this size, pairs past the budget and lists longer
// than their cap (or as long as their cluster) are left to the whole scan.
inline constexpr std::size_t kMaxNearCluster = 512;
inline constexpr std::uint64_t kNearPairBudget = std::uint64_t{1} << 22;
inline constexpr std::size_t kMaxNearList = 64;

// The answer of a road query. Default members are a fresh hit.
struct GroundHit {
    float x = 0, height = 0, z = 0;
    std::uint8_t surface = 0;  // low five bits of the triangle's surface byte
    std::uint8_t flags = 0;    // bit 1 picks the remap of surface_index
    float attr_a = 1.0f;
    float attr_b = 1.0f;
    float normal[3] = {0.0f, 1.0f, 0.0f};
    float plane_d = 0;  // normal . p + plane_d = 0 on the triangle's plane
    std::uint32_t triangle = 0xFFFFFFFFu;
    std::uint32_t cluster = 0xFFFFFFFFu;
};

// The surface index the car model uses for a triangle's surface and flags.
std::uint8_t surface_index(std::uint8_t surface, std::uint8_t flags);

// The packed ground reference that `course_distance` takes as its hint: the cluster in the
// upper 16 bits, the triangle in the lower 16, packed without overflow. A fresh hit gives -1.
int ground_ref(const GroundHit& hit);

class RoadGround {
public:
    struct WallSegment {
        course::Vec3 a, b;
    };
    struct WallHit {
        course::Vec3 point;   // nearest point of the wall
        course::Vec3 normal;  // unit, horizontal, from `point` to the query point
        float distance = 0;   // horizontal
    };

    explicit RoadGround(std::shared_ptr<const course::Runway> runway);

    // The road below the point (x, y, z). On false the hit is left exactly as it was.
    bool query(const torv::ee::F* point, GroundHit& hit) const;
    // The same answer, bit for bit, starting from `last`, a ground_ref of an earlier answer
    // (any value is safe): when the point lies in the plan box of that triangle, its cluster
    // tests only the triangles that could be hit anywhere in that box.
    bool query(const torv::ee::F* point, GroundHit& hit, int last) const;
    bool cast_down(const course::Vec3& point, GroundHit& hit) const;
    // Of the top eight road layers under the place, the nearest in height (the upper on a tie).
    bool at_place(const course::Vec3& place, GroundHit& hit) const;
    // The stages of `query`; the box is min x, y, z then max x, y, z.
    bool test_cluster(int cluster, const torv::ee::F* start, const torv::ee::F* end, GroundHit& hit) const;
    bool walk(unsigned int node, int level, unsigned int cluster, const torv::ee::F* box, const torv::ee::F* start,
              const torv::ee::F* end, GroundHit& hit) const;
    // The triangles (indices into the cluster's list, in order) that the query from `last` tests
    // in the cluster for the segment; empty when it scans the whole cluster.
    std::span<const std::uint16_t> near_triangles(int cluster, const torv::ee::F* start, const torv::ee::F* end,
                                                  int last) const {
        return near_list(cluster, start, end, std::bit_cast<std::uint32_t>(last));
    }

    // Distance along the course, from the quads that the point's cluster lists; the hint is a
    // ground_ref. Zero, with found false, when no quad holds the point.
    torv::ee::F course_distance(const torv::ee::F* point, int hint, bool* found) const;
    // The same answer, bit for bit, starting from *quad, the place in `index_list_1` of an
    // earlier answer (any value is safe): when the point lies in the plan box of that quad, only
    // the cluster's quads that could hold a point anywhere in that box are tried. *quad takes
    // the place that answered when one did.
    torv::ee::F course_distance(const torv::ee::F* point, int hint, bool* found, int* quad) const;
    // The quads (places from the cluster's first, in order) that course_distance from `quad`
    // tries for the point in the cluster; empty when it tries them all.
    std::span<const std::uint16_t> near_quads(int cluster, const torv::ee::F* point, int quad) const;
    // Distance between the two gate lines that hold the point, trying first the nine pairs
    // around *gate when it is 0 or more. Writes its outputs only when it answers true.
    bool distance_along(const course::Vec3& point, float& distance, int* gate) const;
    void gate_at(float distance, course::Vec3& left, course::Vec3& right) const;
    void middle_at(float distance, course::Vec3& middle, course::Vec3& direction) const;
    // The middle of the wall-free stretch of road of the surface kind across the gate line at
    // the distance that best suits `near`; `samples`, when given, receives how many points it
    // looked at. Writes `out` and `width` only when it answers true.
    bool road_middle(float distance, int kind, const course::Vec3& near, course::Vec3& out, float* width,
                     int* samples = nullptr) const;
    // The nearest wall within the radius and within 6.0 in height; on false the hit is untouched.
    bool nearest_wall(const course::Vec3& point, float radius, WallHit& hit) const;

    const course::Runway& runway() const { return *runway_; }
    std::uint32_t start_gate() const { return start_gate_; }
    // The lap length the distances wrap at: course::course_length of the runway, so a road
    // that stores none (an RNW4 road) takes the measured one, as the session does.
    float lap_length() const { return lap_length_; }
    std::span<const WallSegment> walls() const { return walls_; }
    float cell_size() const { return cell_size_; }
    std::int32_t cells_x() const { return cells_x_; }
    std::int32_t cells_z() const { return cells_z_; }
    // The wall indices of the cell at column c and row r, in the order they are visited.
    std::span<const std::uint32_t> cell(std::int32_t c, std::int32_t r) const;
    std::size_t wall_grid_bytes() const;

private:
    void build_wall_grid();

    std::shared_ptr<const course::Runway> runway_;
    // Per runway triangle: its corners p0, p1, p2 (x, y, z each) and (p1 - p0) x (p2 - p0), with
    // the triangle's surface and flags and its corners' two attributes, read beside them on a hit.
    struct Corners {
        torv::ee::F p[9];
        torv::ee::F n[3];
        std::uint32_t triangle;
        std::uint8_t surface, flags;
        std::uint8_t light[3], second_light[3];
    };
    // What a hit on a triangle reports that depends on the triangle alone: its unit normal, the
    // plane's offset and its corners' two attributes, worked out once.
    struct Finish {
        float normal[3];
        float plane_d;
        torv::ee::F light[3], second_light[3];
    };
    // Without `full` a hit fills only its height, surface and flags (the road middle's casts).
    // `last` is a ground_ref to start from, or kNoLast.
    static constexpr std::uint32_t kNoLast = 0xFFFFFFFFu;
    bool query(const torv::ee::F* point, GroundHit& hit, bool full, std::uint32_t last) const;
    bool test_cluster(int cluster, const torv::ee::F* start, const torv::ee::F* end, GroundHit& hit, bool full,
                      std::uint32_t last = kNoLast) const;
    void build_splits(unsigned int node, int level, const torv::ee::F* box);
    void build_near();
    void build_near_quads();
    // The triangles of the cluster's copy to test for the segment from the triangle `last`
    // names, or an empty span when the whole cluster must be scanned.
    std::span<const std::uint16_t> near_list(int cluster, const torv::ee::F* start, const torv::ee::F* end,
                                             std::uint32_t last) const;
    bool walk_tree(unsigned int node, int level, unsigned int cluster, const torv::ee::F* start, const torv::ee::F* end,
                   GroundHit& hit, bool full, std::uint32_t last) const;
    template <class At>
    bool scan(int cluster, std::size_t count, At at, const torv::ee::F* start, const torv::ee::F* end, GroundHit& hit,
              std::size_t plan_start, bool full, std::span<const std::uint16_t> listed = {}) const;
    static constexpr std::size_t kNoPlan = ~std::size_t{0};

    std::vector<torv::ee::F> vertices_;  // x, y, z per runway vertex
    std::vector<Corners> corners_;
    std::vector<Finish> finish_;  // per runway triangle
    // Each cluster's triangles side by side, when that copy stays within its budget.
    std::vector<Corners> cluster_corners_;
    std::vector<std::uint32_t> cluster_starts_;
    // The copy's plan corners by groups of four triangles: p0 x, p0 z, p1 x, p1 z, p2 x, p2 z of
    // the four in turn; each cluster's first group.
    static constexpr std::size_t kPlanGroup = 24;
    std::vector<torv::ee::F> plan_;
    std::vector<std::uint32_t> plan_starts_;
    // Per group, the greatest magnitude of its plan corners (exponent field 255 at its true value).
    std::vector<double> plan_reach_;
    // Per group, the plan tests' cross products of each lane as lines in the point, a + b sx +
    // c sz (test-major, then a, b, c, then lane), and the box of its plan corners.
    static constexpr std::size_t kPlanLines = 40;
    std::vector<double> plan_lines_;
    // Per triangle of the clusters' copy (same index): the plan box in which a vertical segment
    // may start from it (min x, max x, min z, max z; NaN where none), and the cluster's
    // triangles (local indices, in order) that the plan tests may pass anywhere in that box.
    // Per cluster of the copy, its entries as triangle << 16 | local index in triangle order,
    // empty for a cluster left to the whole scan.
    std::vector<std::array<double, 4>> near_box_;
    std::vector<std::uint32_t> near_starts_;
    std::vector<std::uint16_t> near_list_;
    std::vector<std::uint32_t> near_find_;
    std::vector<std::uint8_t> near_built_;
    // The same for the quads of `course_distance`: per cluster its run of `index_list_1` (an
    // index into near_runs_, or kNoRun), per run its first place, count and first entry; per
    // entry the plan box of its quad and the run's places (from its first) that may hold a
    // point of that box.
    struct NearRun {
        std::uint32_t first, count, entry;
    };
    static constexpr std::uint32_t kNoRun = 0xFFFFFFFFu;
    std::vector<std::uint32_t> cluster_runs_;
    std::vector<NearRun> near_runs_;
    std::vector<std::array<double, 4>> quad_box_;
    std::vector<std::uint32_t> quad_starts_;
    std::vector<std::uint16_t> quad_list_;
    // The split of each tree node of the runway's own box: a node's box depends on its path only.
    std::vector<torv::ee::F> splits_;
    std::uint32_t start_gate_ = 0;
    float lap_length_ = 0;
    std::vector<WallSegment> walls_;
    float cell_size_ = kWallCellSize;
    std::int32_t cells_x_ = 1, cells_z_ = 1;
    std::vector<std::uint32_t> cell_starts_;  // cells_x x cells_z + 1 offsets into cell_walls_
    std::vector<std::uint32_t> cell_walls_;
};

} // namespace kelv::sim
