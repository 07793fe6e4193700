#pragma once

// The course's eight racing lines as the computer drivers follow them: converted from the
// drivers' file and measured once on the road ground in console floats (`prepare`), then read
// through the queries below.
//
// A point (x, z) stands for the course point (x, height, -z); a heading h means travel along
// (-sin h, cos h). Each point starts a segment ending at the next; the last point's ends at the
// first. Line 4 (the pit box) runs on past the lap: its distances keep growing from its first
// point below half a lap. Lines 1, 2 and 7 are dropped when their distances do not increase.
// A runway that keeps a VXRW road (a Forelap course) takes its lines from the Forelap drivers'
// course measured on that road, kept in `forelap_course`, which `place` and `start_place` ask.
//
// Console floats everywhere except `evaluate` and `wrap_lap` (host floats). Nothing throws but
// allocation; unanswerable queries give false, -1 or 0 and leave their outputs unchanged.
//
// Threads: built once, then every const call may run on any number of threads at once.

#include "engine/base/ee_float.h"
#include "engine/course/ai_course.h"
#include "game/sim/ai/tables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelv::course {
struct AiData;
}

namespace kelv::sim {
class RoadGround;
}

namespace kelv::sim::ai {

struct LinePoint {
    std::uint8_t mode = 0; // 0 straight, 1 arc of positive radius, 2 arc of radius 0 or below
    std::int8_t brake_percent = 0;
    std::int8_t speed_offset = 0; // -128: the segment takes its mode from the point before
    torv::ee::F x, z, ground_y;
    std::int32_t surface = 0;
    std::uint8_t surface_bit = 0;
    torv::ee::F distance;
    torv::ee::F radius, pitch, bank, heading, length, rise, grade;
    std::uint8_t crest = 0;
};

// The speed offset of a marker point.
inline constexpr std::int8_t kMarkerOffset = -128;

// `start_place` gives up after this many lap steps while wrapping a distance.
inline constexpr int kMaxWrapPasses = 1024;

// The angle brought into [-pi, pi) in console floats.
torv::ee::F angle_in_turn(torv::ee::F a);

struct CourseLines {
    static constexpr int kLines = 8;

    struct StartPlace {
        torv::ee::F x, z, y, heading;
        std::uint32_t ground_ref = 0; // triangle in the low 16 bits, cluster in the high 16
    };

    // The circle of an arc segment as `place` works it out from the segment's two points; `key`
    // holds the bits of the start's x, z, radius, heading and the end's x, z it came from.
    struct Arc {
        std::array<std::uint32_t, 6> key{};
        bool known = false;
        torv::ee::F cx, cz, phi_p, phi_q, rho;
    };

    const RoadGround* ground = nullptr;
    float lap = 0; // metres
    std::array<std::vector<LinePoint>, kLines> lines;
    // Worked out by `prepare` for each segment starting with an arc point; `place` takes an entry
    // only while the segment's points still match its key, so edits to `lines` never make it stale.
    std::array<std::vector<Arc>, kLines> arcs;
    std::array<std::array<std::int8_t, 6>, kLines> line_fallbacks{};
    std::uint8_t japan = 0;
    // On a Forelap course: the drivers' course the lines were copied from.
    std::optional<torv::sim::exact::AiCourse> forelap_course;

    CourseLines() = default;
    // A null ground measures nothing: every road query misses and distances are 0.
    CourseLines(const course::AiData& data, const RoadGround* ground, float lap, const Tables& tables);

    // Measures line `line` on the road ground; a step of construction.
    void prepare(int line);

    // Position and road height of the line at distance s, searching outward from `hint`.
    bool place(int line, int hint, torv::ee::F s, torv::ee::F& x, torv::ee::F& z, torv::ee::F& y) const;
    // The same in host floats (the line taken modulo 8, the hint clamped).
    bool evaluate(int line, int hint, float s, float& x, float& z, float& y) const;
    // The start place at distance s on the line `line` resolves to. False also when the lap is
    // not above 0 or the distance cannot be wrapped into the lap.
    bool start_place(int line, torv::ee::F s, bool clamp, StartPlace& out) const;
    // The mode of the segment holding s on the resolved line; 0 when none.
    int mode_at(int line, torv::ee::F s) const;

    // The line that stands in for `line` (row 6 for a number outside 0 to 7), or -1.
    int resolve(int line) const;
    int left(int line) const;
    int right(int line) const;
    // s wrapped once into [0, lap) in host floats; s itself when lap is not above 0.
    float wrap_lap(float s) const;
};

} // namespace kelv::sim::ai
