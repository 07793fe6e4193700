#pragma once

// The files of a disc a race world builds from: a course file "crs/<course>" (a scene model
// tag, an environment section and a runway with its checkpoints), a car database with the
// given cars, and each car's model "car/lod/<model>" (a box car). Pure code without
// GoogleTest, so benchmarks can use it too.

#include "tests/support/course_files.h"
#include "tests/support/game_volume.h"

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

struct RaceCar {
    std::string label;
    std::string name;
    std::string model;       // the variation label is model + "_01"
    unsigned paints = 1;     // paint ids 0 to paints - 1
    std::string long_name;   // empty: the language table has none
    bool has_model = true;   // "car/lod/<model>" is written
    std::array<float, 4> box_mm{}; // the variation rows' four box values at byte 16
    // Above 0: a CHASSIS row "ch_<label>" with this wheelbase, which sets the rail car's.
    std::uint16_t wheelbase_mm = 0;
};

struct RaceDiscSpec {
    std::string course = "c1";
    std::size_t env_size = 2540;
    std::uint32_t env_flags = 0; // 0x8000: lit car lamps
    int checkpoints = 8;
    std::vector<RaceCar> cars;
    std::vector<std::pair<std::string, std::uint32_t>> wings; // "WING" labels (table 30)
    std::vector<GameFile> extra;
    std::map<std::size_t, float> env_floats; // floats of the environment section by offset
    bool drivers = false; // writes the drivers' file "crs/<course>.ad" (race_drivers_file)
    CourseBytes photo_location; // section 51 of the course file when not empty
    // Above 0: the runway is ring_road(ring_radius, checkpoints, 5) with two start places on
    // the ring facing along it, so the course has a lap (a rail race can run it to the finish).
    float ring_radius = 0;
    // For driving_race_disc: above 0, the ring's halves joined by straights of this length (a
    // stadium, FieldDiscSpec::straight); `ring_walls` a closed wall along each edge.
    float ring_straight = 0;
    bool ring_walls = false;
    // For driving_race_disc: the cars' engine torque times this (driving_db_car); with
    // pad_steering the program's steering follower (add_pad_steering), without which a pad
    // frame's steering never moves the wheels.
    unsigned torque_times = 1;
    bool pad_steering = false;
    // For driving_race_disc: above 0, every car carries a variation part (its
    // "CAR_VARIATION_american" row names its variation) whose row gives the body this width in
    // mm, a height of 1300 and the chassis's halves of 950 in front and behind (the cars' own
    // box_mm give way); at 0 the cars have no variation and their bodies no width.
    float body_width_mm = 0;
    CourseBytes course_sounds; // section 35 of the course file (its CRSS sounds) when not empty
    CourseBytes vxrw_road;     // when not empty, section 28 of the course file and no RNW4 road
    float scenery_wall = 0;    // above 0: the scenery is wall_model_set(scenery_wall)
    // x and z from, x and z to: the RNW4 road's triangles wholly inside carry the stop-box
    // mark (flags bit 2); none when the box is empty.
    std::array<float, 4> stop_box{};
    CourseBytes env_sky; // section 23 of the course file (the environment cube's sky) when not empty
    CourseBytes scenery; // when not empty, section 1 of the course file as it stands (scenery_wall aside)
};

// A course file with section 1 a small MDLS scenery set (or wall_model_set(scenery_wall) when
// that is above 0), section 32 an Env0 block and section 55 a flat runway with `checkpoints`
// gates, its triangles inside `stop_box` (as RaceDiscSpec's) marked; section 35 the course's
// sounds when given; with a VXRW road, that road as section 28 in place of section 55; section
// 23 the environment sky when given; `scenery`, when not empty, section 1 as it stands.
CourseBytes race_course_file(std::size_t env_size, std::uint32_t env_flags, int checkpoints,
                             const std::map<std::size_t, float>& env_floats = {},
                             const CourseBytes& photo_location = {}, float ring_radius = 0,
                             const CourseBytes& course_sounds = {}, const CourseBytes& vxrw_road = {},
                             float scenery_wall = 0, const std::array<float, 4>& stop_box = {},
                             const CourseBytes& env_sky = {}, const CourseBytes& scenery = {});
std::vector<GameFile> race_disc_files(const RaceDiscSpec& spec);
// Cars "car_a" (Alpha, model ma) and "car_b" (Beta, mb) on course "c1", a ring of 16 gates of
// `radius` metres (40: a lap of about 250 m) that the database's course list names.
RaceDiscSpec two_car_ring(float radius = 40);
// The drivers' file of the race course: eight fixed-point lines, each one point every 20 units
// along the middle of its road (x 32, z 0 to 320, heading along +z).
CourseBytes race_drivers_file();
// Every car of the spec but the first gets the full car's stock parts, numbered from 2 with
// lists from 901 (the race files' own tables kept); the first car's id is the full car's own
// row.
void add_stock_parts(std::vector<GameFile>& files, const RaceDiscSpec& spec);

class PartDb;
// Adds the database files of `parts` (its database made) that `files` does not hold yet.
void add_part_files(std::vector<GameFile>& files, PartDb& parts);
// The US release's program file of the given bytes.
std::string us_program(const std::map<std::uint32_t, std::uint8_t>& bytes);

// The US release's program with race_program_bytes(), `changes` written over them.
std::string race_program(const std::map<std::uint32_t, std::uint8_t>& changes = {});

// The spec's files with add_stock_parts, and race_program(): a world built from them with the
// tables that fake_spec() names runs a session.
struct SessionRaceDisc {
    std::vector<GameFile> files;
    std::string program;
};
SessionRaceDisc session_race_disc(const RaceDiscSpec& spec);

} // namespace kelv::test
