#pragma once

// The console-exact course code of the simulation: which road triangle lies under a car's
// wheels (CourseGround, four at a time, through precomputed per-triangle records), and the
// single-point ground, checkpoint progress, sectors, logger marks and grid slots
// (CourseQuery). Every value that reaches an answer is console float arithmetic
// (torv::ee), written in the order and grouping the console program uses; host floats serve
// only in CourseGround's conservative pre-filter, which never changes an answer.
//
// Floats are ordered by torv::ee::compare (0 for a zero exponent field, otherwise the signed
// magnitude). The Ground record is the car state's: x, h (the point's y), z, seg (the
// segment), height, attr_a and attr_b (the low and high vertex-word fractions), normal,
// plane_d, attr_a_raw and attr_b_raw (the vertex word, low half first), miss (off the road),
// material (the surface code), x32 (spare, set to 0), flags (the surface flags).
//
// Both classes are immutable after construction, copy what they need from the road, and never
// allocate or throw in a query; any number of threads may query one object at once. The terms
// of a triangle that do not depend on the point are worked out on its first query and kept
// (through atomics, so a kept term always equals a fresh one).

#include "engine/base/ee_float.h"
#include "engine/course/road.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace torv::sim::exact {

namespace detail {

// A 32-bit result of a pure computation kept beside its inputs, 0 until first use (a result
// whose pattern is 0 is never kept). Copies carry the kept result.
class MemoWord {
public:
    MemoWord() = default;
    MemoWord(const MemoWord& other) : word_(other.word_.load(std::memory_order_relaxed)) {}
    MemoWord& operator=(const MemoWord& other) {
        word_.store(other.word_.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    template <class Make>
    std::uint32_t get(Make&& make) const {
        const std::uint32_t kept = word_.load(std::memory_order_relaxed);
        if (kept != 0) return kept;
        const std::uint32_t value = make();
        word_.store(value, std::memory_order_relaxed);
        return value;
    }

private:
    mutable std::atomic<std::uint32_t> word_{0};
};

// Per-index records of a pure computation, filled on first use: the first thread to finish
// one publishes it, the others use their own equal copy meanwhile. A copy starts empty. The
// record storage stays untouched until a record is published, so an unused table costs no
// memory writes.
template <class T>
class RecordMemo {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    RecordMemo() = default;
    explicit RecordMemo(std::size_t size)
        : states_(size ? new std::atomic<std::uint8_t>[size]() : nullptr),
          storage_(size ? new unsigned char[size * sizeof(T)] : nullptr),
          size_(size) {}
    RecordMemo(const RecordMemo& other) : RecordMemo(other.size_) {}
    RecordMemo& operator=(const RecordMemo& other) {
        if (this != &other) *this = RecordMemo(other.size_);
        return *this;
    }
    RecordMemo(RecordMemo&&) noexcept = default;
    RecordMemo& operator=(RecordMemo&&) noexcept = default;

    // The record of slot i, or `make()` in `scratch` (published when no one else is writing).
    template <class Make>
    const T& get(std::size_t i, T& scratch, Make&& make) const {
        std::atomic<std::uint8_t>& state = states_[i];
        unsigned char* slot = storage_.get() + i * sizeof(T);
        if (state.load(std::memory_order_acquire) == 2) return *std::launder(reinterpret_cast<const T*>(slot));
        scratch = make();
        std::uint8_t expected = 0;
        if (state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            ::new (static_cast<void*>(slot)) T(scratch);
            state.store(2, std::memory_order_release);
        }
        return scratch;
    }

private:
    std::unique_ptr<std::atomic<std::uint8_t>[]> states_;
    std::unique_ptr<unsigned char[]> storage_;
    std::size_t size_ = 0;
};

} // namespace detail

// The cell grid over a road: maps (x, z) to a cell number, x fastest.
class RoadCells {
public:
    RoadCells() = default;
    explicit RoadCells(const torv::course::RoadGrid& grid);

    // The cell of the point, or -1 outside the grid (its range is half-open on both axes) or
    // when either axis has fewer than two breakpoints.
    std::int32_t cell(F x, F z) const;
    // (nx - 1) * (nz - 1), or 0 without a usable grid.
    std::uint64_t cell_count() const;

private:
    // One axis's breakpoints as their order keys (0 for a zero field, else the signed
    // magnitude). On a sorted axis a guess from even spacing, checked against the keys, usually
    // saves the search.
    struct Axis {
        std::vector<std::int32_t> keys;
        bool sorted = false;
        double origin = 0, per_unit = 0;
        std::int32_t index(F v) const;
    };
    Axis xs_;
    Axis zs_;
};

class CourseGround {
public:
    struct TriTest {
        F x0, z0, dx1, dz1, dx2, dz2, inv_det, y0, dy1, dy2;
        float bound = 0;  // host upper bound of |det| with its margin, for the pre-filter only
    };
    struct TriSurface {
        F lo0, dlo1, dlo2, hi0, dhi1, dhi2, slope_x, slope_z, plane_d;
        std::uint32_t vertex_word = 0;
        std::uint8_t surface = 0;
        std::uint8_t flags = 0;
        detail::MemoWord plane_scale;  // the normalising factor of the plane, after first use
    };

    explicit CourseGround(const torv::course::Road& road);

    // The subset of `mask` (bit k = point k) that may lie inside the triangle; host floats.
    static unsigned maybe_inside(const TriTest& t, const std::array<float, 4>& xs, const std::array<float, 4>& zs,
                                 unsigned mask);
    // Whether a triangle of `segment` may answer when the previous answer lay on `from`.
    bool passes(std::uint32_t segment, std::int32_t from) const;
    // Answers the four wheels in place; wheel 0's seg is the hint for all four.
    void query(std::array<Ground, 4>& wheels, const Behaviour& behaviour) const;

    bool fast() const { return fast_; }
    const std::vector<TriTest>& tests() const { return tests_; }
    const std::vector<TriSurface>& surfaces() const { return surfaces_; }
    // A copy with the pre-filter turned off, for checking that it never changes an answer.
    void set_fast(bool on) { fast_ = on && fast_road_; }

    // The pre-filter's host copies of a triangle's terms.
    struct HostTest {
        float x0 = 0, z0 = 0, dx1 = 0, dz1 = 0, dx2 = 0, dz2 = 0;
        float sign = 0;   // 1 or -1, the sign of inv_det
        float limit = 0;  // the bound with its own margin
    };
    // One reference of a cell: its triangle's test terms, in reference order.
    struct CellEntry {
        TriTest test;
        std::uint32_t segment = 0, triangle = 0;
    };

private:
    RoadCells cells_;
    // Cell c owns entries_[cell_starts_[c], cell_starts_[c + 1]).
    std::vector<std::uint32_t> cell_starts_;
    std::vector<CellEntry> entries_;
    std::vector<TriTest> tests_;
    std::vector<TriSurface> surfaces_;
    // Each segment's links, one list after another: segment s owns [link_starts_[s], link_starts_[s + 1]).
    std::vector<std::uint32_t> link_starts_;
    std::vector<std::uint16_t> links_;
    bool fast_ = true;
    bool fast_road_ = true;
};

class CourseQuery {
public:
    struct Vertex {
        F x, y, z;
        std::uint16_t lo = 0, hi = 0;
    };
    struct Triangle {
        std::uint16_t i0 = 0, i1 = 0, i2 = 0, surface16 = 0, flags16 = 0;
    };
    struct Segment {
        std::vector<Vertex> vertices;
        std::vector<Triangle> triangles;
        std::vector<std::uint16_t> links;
        std::vector<std::uint16_t> checkpoints;
    };
    struct Slot {
        F x, y, z, value;
    };
    struct Gate {
        F ax, az, bx, bz, distance, nx, nz, d;
    };
    struct Mark {
        std::uint16_t kind = 0, sub_kind = 0;
        F distance;
    };

    explicit CourseQuery(const torv::course::Road& road);

    // The ground under (x, h, z), hinted by g.seg; writes the triangle's surface16 through
    // `surface16` when a triangle answers.
    void ground(Ground& g, std::uint16_t* surface16 = nullptr) const;
    // The distance along the course between two consecutive gates of `segment`, which must be
    // below the number of segments.
    bool in_checkpoints(F x, F z, std::int32_t segment, F& out) const;
    // The distance along the course, or 0 when no gate pair holds the point; y is unused.
    F progress(F x, F y, F z, std::int32_t segment) const;
    // The four words the console reads at grid slot k with the road block at `address`.
    std::array<std::uint32_t, 4> slot(std::int32_t k, std::uint32_t address) const;
    std::int32_t sectors() const;
    F sector_start(std::int32_t k) const;
    std::int32_t logger_marks() const;
    F logger_mark(std::int32_t k) const;

    F course_length;
    std::uint8_t closed = 0;
    std::vector<Slot> grid_slots;
    std::array<std::uint32_t, 32> slot_words{};
    std::uint32_t slot_pointer_mask = 0;
    std::uint32_t base = 0;
    RoadCells cells;
    std::vector<std::uint32_t> cell_groups;
    std::vector<torv::course::RoadGridGroup> groups;
    std::vector<torv::course::RoadGridRef> refs;
    std::vector<Segment> segments;
    std::vector<Gate> checkpoints;
    std::vector<Mark> marks;

    // The queries read the tables above as built; changing them afterwards desynchronises them
    // from the working copies below.
private:
    // The terms of a triangle's height, weights, attributes and normal that do not depend on the
    // point, each worked out as the query works it out.
    struct Solved {
        F det, e1x, e1z, e2x, e2z, e1y, e2y, y0_det;
        F area, c0, dz12, dx21, dz20, c1, dx02, c2, dz01, dx10;
        std::array<F, 3> lo, hi;
        F lo_min, lo_max, hi_min, hi_max;
        F normal_x, normal_y, normal_z, plane_d;
    };
    // A gate and what the test against its successor needs that does not depend on the point.
    struct GatePair {
        std::int32_t next = -1;  // -1: the last gate of an open course
        F dax, daz, dbx, dbz, span;
    };
    // The value ((x * nx) + (z * nz)) + d of the gate last worked out for one point.
    struct GateSide {
        std::uint32_t gate = 0xffffffffu;
        F value;
    };

    Solved solve(std::size_t segment, const Triangle& t) const;
    F gate_side(std::uint32_t gate, F x, F z, GateSide& known) const;
    bool crossing(F x, F z, std::int32_t segment, F& out, GateSide& known) const;

    std::vector<std::uint32_t> first_triangle_;
    detail::RecordMemo<Solved> solved_;
    std::vector<GatePair> pairs_;
};

// The road height under (a, -b) with c as the point's height; 0 off the road (off_road set,
// segment left), else the height with the segment stored.
F road_height(const CourseQuery& query, std::int32_t& segment, bool& off_road, F a, F b, F c);

// The distance folded once into [0, length): a lap added below 0, one taken off at or past it.
F wrap_lap(F d, F length);

} // namespace torv::sim::exact
