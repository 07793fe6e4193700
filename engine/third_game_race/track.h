#pragma once

// The host-float model of one third-game course: the parsed road, AI lines and driver sets of
// its course file, and search structures over them (triangle, vertex and wall grids of 8-unit
// cells, or the road's own cell grid when it holds every triangle it should) that answer ground,
// lap-place, pose, racing-line and wall queries. Nothing here is console-exact.
//
// Errors (torv::FormatError), thrown only while loading or building:
//   "track: missing course file <path>"  no bytes under the course's path;
//   "track: course has no VXRW road"     the course file has no section 28;
//   "track: road too large for its grid" a vertex, wall point or checkpoint that is not finite,
//                                        or a grid past 16,777,216 cells or 67,108,864 entries;
//   and the course file, AI lines, road and driver set readers' own, unchanged.
// A road cell grid that fails its shape or containment test is not an error: the track builds
// its own ("built"). Queries never fail; a NaN or far point is a miss or an empty place.
//
// Threads: a track never changes after construction; any number of threads may query it.

#include "engine/course/ai_lines.h"
#include "engine/course/course_file.h"
#include "engine/course/road.h"
#include "engine/third_game_race/sim_vec.h"
#include "engine/third_game_race/track_query.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Vfs;
}

namespace torv::track {

inline constexpr std::uint64_t kMaxGridCells = 16777216;
inline constexpr std::uint64_t kMaxGridEntries = 67108864;
// Half-metre samples a side that re-centring a gate scans at most.
inline constexpr int kMaxRecentreSteps = 1024;
inline constexpr float kMinLineStep = 0.01f;

enum class Surface : std::uint8_t {
    Tarmac = 0,
    Kerb = 1,
    Grass = 2,
    Gravel = 3,
    Sand = 4,
    Dirt = 5,
    Paving = 6,
    Loose = 7,
    Rough = 8,
    OffRoad = 9,
    Other = 10,
};

struct WallVertex {
    float x = 0, y = 0, z = 0;
    std::uint16_t flags = 0;  // bit 1: wall contacts ignore the segment starting here
};

struct WallLine {
    std::vector<WallVertex> points;
    bool closed = false;  // the last point joins the first
};

struct TrackProbe {
    bool hit = false;
    float height = 0;
    sim::Vec3 normal{0, 1, 0};
    std::uint32_t surface = 0;  // low byte the surface code, second byte the attribute byte
    std::int32_t segment = -1;
};

struct TrackPlace {
    float distance = 0;
    float offset = 0;  // positive along (dz, -dx) of the direction
    sim::Vec3 point;
    sim::Vec3 direction;
};

struct TrackPose {
    sim::Vec3 position;
    std::array<float, 4> rotation{1, 0, 0, 0};  // cos(h/2), 0, sin(h/2), 0
    sim::Vec3 forward;
    float heading = 0;
};

struct WallContact {
    bool hit = false;
    sim::Vec3 point;
    sim::Vec3 normal;
    float depth = 0;
    std::int32_t line = -1;
    std::int32_t edge = -1;
};

class Track : public sim::TrackQuery {
public:
    struct Impl;

    std::string name;
    course::Road road;
    course::AiLines lines;
    course::DriverSets drivers;
    float length = 0;
    std::vector<course::GridSlot> grid;
    std::vector<course::Checkpoint> checkpoints;  // sorted by distance
    std::vector<WallLine> walls;
    std::unique_ptr<Impl> impl;

    // The course file under torv::course_file_path, else the region's course path in the file
    // system's language.
    static std::unique_ptr<Track> load(const Vfs& vfs, std::string_view name);
    static std::unique_ptr<Track> from_course_file(std::span<const std::uint8_t> bytes, std::string_view name);
    Track(course::Road road, course::AiLines lines, std::string name);
    ~Track() override;
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    TrackProbe probe(float x, float z, float ceiling) const override;
    // probe, and on a miss a height from the nearest road vertex within 24 units (or the centre
    // line); hit stays false.
    TrackProbe probe_or_ground(float x, float z, float ceiling) const;
    // Where the point lies along the lap; a negative hint searches without a window.
    TrackPlace locate(sim::Vec3 point, float hint, float window) const;
    sim::Vec3 point_at(float distance, float offset) const;
    sim::Vec3 direction_at(float distance) const;
    TrackPose centre_pose(float distance) const;
    TrackPose grid_pose(int slot) const;
    // A negative line picks the first usable of lines 0, 1, 2, 5, 6; steps below 0.01 are 0.01.
    std::vector<sim::Vec3> racing_line(int line, float step) const;
    // Appends one contact a wall segment the circle touches; allocates only in `out`.
    void wall_contacts(sim::Vec3 point, float radius, std::vector<WallContact>& out) const;
    // The deepest contact, or the empty one; allocates nothing.
    WallContact wall_contact(sim::Vec3 point, float radius) const;
    // "game" when the road's own cell grid answers, else "built".
    const char* index_source() const;
};

// The values of the road's kind-2 markers, in marker order, at most three.
std::vector<float> display_checkpoints(const course::Road& road);
const char* surface_name(Surface surface);
Surface surface_type(std::uint32_t word);
std::uint8_t surface_physics_index(std::uint32_t word);

} // namespace torv::track
