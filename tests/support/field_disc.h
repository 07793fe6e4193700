#pragma once

// A disc for headless field runs: a car database of stock cars by label, a ring course
// "crs/<course>" (flat road, gates round the circle, one start place on the ring 3 m past
// the start gate) with its
// drivers' file "crs/<course>.ad" holding racing line 6 round the same circle, and a
// full-edition program that fake_spec() names as the US release (tests make runs read it
// with those tables). Pure code without GoogleTest, so benchmarks can use it too.

#include "tests/support/course_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/game_volume.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelv::test {

class PartDb;

struct FieldDiscSpec {
    std::string course = "ring";
    float radius = 60;
    int gates = 32;
    float half_width = 8;
    // Above 0: not a ring but a stadium (stadium_road): the ring's two halves joined by two
    // straights of this length (metres), the start place on the straight x = radius.
    float straight = 0;
    // 0: the ring's own lap; otherwise the gate distances are stretched so the road's lap
    // length is at least this (metres).
    float lap = 0;
    std::vector<std::string> cars;
    bool drivers_file = true;
    std::vector<GameFile> extra;
    // The cars are driving_db_car's (they drive laps); false: full_car's, which carry no car.
    bool driving_cars = true;
    // The program's controller tables let a pad frame's steering reach the wheels (a steering
    // follower with its gains and rates); without them only a set steering angle steers.
    bool pad_steering = false;
    // How far past the start gate the start place stands (metres; below 0 behind it).
    float start_past = 3;
    // A closed wall along each edge of the ring (or stadium), half a metre inside it.
    bool walls = false;
    // Labels in the car list without stock parts: cars that cannot be built.
    std::vector<std::string> bare_cars;
    // Section 35 of the course file (its CRSS sounds) when not empty.
    CourseBytes course_sounds;
    // An "ENGINE" label list naming each driving car's engine row "en_<label>_a" (the car sound
    // finds its engine bank through it).
    bool engine_labels = false;
    // The driving cars' torque curve this many times the turbo car's (see driving_db_car).
    unsigned torque_times = 1;
    // The program's engine sound cues (levels 1, spool and blow-off decays 0.9): without them
    // the session publishes engine and exhaust levels of 0 and a car sound plays silently.
    bool engine_sound_cues = false;
    // More rows and label lists of the car database, written after the cars' (opponents,
    // their parts and settings, race events).
    std::function<void(PartDb&)> database;
};

// The ring road of the spec, with its start place.
Rnw4 field_ring(const FieldDiscSpec& spec);
// Racing line 6 round the ring, `points` points from the start gate the way the gates run.
// With `every_line`, all eight lines are that line (a race world's drivers take lines by
// their own rules, not line 6). With `straight` above 0 the line runs round that stadium.
CourseBytes field_drivers_file(float radius, int points, bool every_line = false, float straight = 0);
// The same with `start_bytes` (offset, value) set over the first parameter block (section 2),
// the one the start data reads (rolling metres / 10 at 35, km/h at 36, gap at 37).
CourseBytes field_drivers_file(float radius, int points, bool every_line, float straight,
                               const std::vector<std::pair<std::size_t, std::uint8_t>>& start_bytes);
std::vector<GameFile> field_disc_files(const FieldDiscSpec& spec);
// The course's own files: "crs/<course>" and, with drivers_file, its drivers' file; for a
// disc of several courses (field_disc_files of one spec, these of the others in `extra`).
std::vector<GameFile> field_course_files(const FieldDiscSpec& spec);
// race_program_bytes() with the drivers' tables: line fallbacks, line order, pace levels and
// steering gains.
std::map<std::uint32_t, std::uint8_t> field_program_bytes();
// The full edition's program that fake_spec() names, holding field_program_bytes().
std::string field_program_file();
// field_program_bytes() with driving_disc_program_bytes() over them: the program of a field
// disc whose cars drive.
std::map<std::uint32_t, std::uint8_t> driving_field_program_bytes();
// Writes the steering follower's bytes (its gains and rates) over `bytes`: with them a pad
// frame's steering reaches the wheels.
void add_pad_steering(std::map<std::uint32_t, std::uint8_t>& bytes);
// The program file of the field disc of `spec`: driving_field_program_bytes() for driving
// cars, field_program_bytes() otherwise, with the steering follower's bytes for pad steering.
std::string field_program_file(const FieldDiscSpec& spec);
// The whole disc: field_disc_files on a full disc with that program (inline: benchmarks take
// the files and the program without the disc builders).
inline GameDiscSpec field_disc(const FieldDiscSpec& spec) {
    GameDiscSpec disc = full_disc(field_disc_files(spec));
    disc.program = field_program_file(spec);
    return disc;
}

} // namespace kelv::test
