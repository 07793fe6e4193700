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
};

// A course file with section 1 a small MDLS scenery set, section 32 an Env0 block and section 55 a flat runway
// with `checkpoints` gates.
CourseBytes race_course_file(std::size_t env_size, std::uint32_t env_flags, int checkpoints,
                             const std::map<std::size_t, float>& env_floats = {},
                             const CourseBytes& photo_location = {});
std::vector<GameFile> race_disc_files(const RaceDiscSpec& spec);
// The drivers' file of the race course: eight fixed-point lines, each one point every 20 units
// along the middle of its road (x 32, z 0 to 320, heading along +z).
CourseBytes race_drivers_file();
// The spec's files where every car but the first also has the full car's stock parts, and a
// US program file holding race_program_bytes() that fake_spec() names: a world built from
// them with those tables runs a session.
struct SessionRaceDisc {
    std::vector<GameFile> files;
    std::string program;
};
SessionRaceDisc session_race_disc(const RaceDiscSpec& spec);

} // namespace kelv::test
