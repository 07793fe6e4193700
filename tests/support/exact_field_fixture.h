#pragma once

// A synthetic world an exact race field builds from and whose cars drive: the drive tests'
// program (drive_program, the effect kinds 0, 1, 2 in turn and the stick's steering
// settings), a car database holding the drive tests' sprung car under the labels "driver"
// and "rival1" to "rival10" and as the electric mod car "volt", with an event "fx_event" (its race configuration giving full
// grip and the drive car's wear figures, a start type of 1 and 3 laps) on the course
// "fx_strip" (category 0), and that course's bytes: grid_strip_course_file(10, 8), a straight
// strip of 1,050 m with eight grid slots facing along +z. `config()` is a single race of the
// player's "driver" alone on the event; make_fixture_field builds a field of a configuration.
// Header only.

#include "engine/sim/exact/program_data.h"
#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_race/exact_field.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/race_course_file.h"
#include "tests/support/third_car_database.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

inline constexpr const char* kFixtureCar = "driver";
inline constexpr const char* kFixtureElectric = "volt";
inline constexpr const char* kFixtureEvent = "fx_event";
inline constexpr const char* kFixtureCourse = "fx_strip";
inline constexpr int kFixtureRivals = 10;
inline constexpr int kFixtureGridSlots = 8;

inline std::string fixture_rival(int n) { return "rival" + std::to_string(n); }

// The fixture's program: the drive tests' with the stick's steering and the tyre effect kinds.
inline torv::sim::exact::ProgramData fixture_field_program(torv::sim::Program release = torv::sim::Program::ntsc_u) {
    using Table = torv::sim::exact::ProgramData::Table;
    torv::sim::exact::ProgramData program = drive_program(release, torv::sim::is_50hz(release) ? 50 : 60);
    for (std::uint32_t k = 0; k < 16; ++k) program.poke(Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
    // Gain 100, damping 20, no centring, every rate 300 degrees a second.
    const std::uint8_t steering[7] = {100, 200, 0, 30, 30, 30, 30};
    for (std::uint32_t k = 0; k < 7; ++k) program.poke(Table::controller_settings, 12 + k, steering[k]);
    return program;
}

// The event's record bytes beyond the builder's: configuration bytes 4 to 11 (grip percents)
// at 412, the wear figures at 445 on, the start seconds (498) and the start type (499).
inline std::vector<std::pair<std::size_t, std::uint8_t>> fixture_event_bytes(std::uint8_t start_type = 1) {
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;
    for (std::size_t i = 412; i < 420; ++i) bytes.emplace_back(i, 100);
    const std::pair<std::size_t, std::uint8_t> wear[] = {{445, 20}, {446, 40}, {447, 120}, {448, 1},
                                                         {449, 5},  {450, 10}, {451, 20}};
    bytes.insert(bytes.end(), std::begin(wear), std::end(wear));
    bytes.emplace_back(498, 0);
    bytes.emplace_back(499, start_type);
    return bytes;
}

struct ExactFieldFixture {
    std::shared_ptr<const torv::sim::exact::ProgramData> program;
    torv::data::CarDatabase database;
    std::shared_ptr<const std::vector<std::uint8_t>> course;
    ThirdCar car; // the driving parts every label shares

    explicit ExactFieldFixture(torv::sim::Program release = torv::sim::Program::ntsc_u) {
        program = std::make_shared<const torv::sim::exact::ProgramData>(fixture_field_program(release));
        ThirdCarDatabaseBuilder b;
        car = add_drive_third_car(b, true);
        // The gear row's level byte picks a gear kind of the program's table: the first.
        (*b.bytes_of(torv::data::TableId::gear, car.parts[18]))[16] = 0;
        b.add_car(kFixtureCar, "Driver", car.parts);
        for (int n = 1; n <= kFixtureRivals; ++n) b.add_car(fixture_rival(n), "Rival " + std::to_string(n), car.parts);
        b.add_car(kFixtureElectric, "Volt", car.parts);
        b.add_mod_car(kFixtureElectric, torv::data::Powertrain::electric);
        b.add_course_record(kFixtureCourse, 0, "Strip");
        ThirdEventRecord event;
        event.label = kFixtureEvent;
        event.course = kFixtureCourse;
        for (int n = 1; n <= 5; ++n) event.opponents.push_back(fixture_rival(n));
        event.bytes = fixture_event_bytes();
        b.add_event_record(event);
        database = b.build();
        // The disc's label files name the cars by their ids.
        database.names().add(kFixtureCar);
        database.names().add(kFixtureElectric);
        for (int n = 1; n <= kFixtureRivals; ++n) database.names().add(fixture_rival(n));
        course = std::make_shared<const std::vector<std::uint8_t>>(grid_strip_course_file(10, kFixtureGridSlots));
    }

    // A single race of the player's car alone on the fixture's event and course.
    torv::race::FieldConfig config() const {
        torv::race::FieldConfig c;
        c.program = program;
        c.course_data = course;
        c.course = kFixtureCourse;
        c.conductor = torv::sim::exact::Conductor::single_player;
        c.laps = 3;
        c.human.car.label = kFixtureCar;
        c.event = kFixtureEvent;
        c.opponent_count = 0;
        return c;
    }
};

// The field of the configuration, or null with the reason in `error`.
inline std::unique_ptr<torv::race::ExactField> make_fixture_field(const torv::data::CarDatabase& database,
                                                                  const torv::race::FieldConfig& config,
                                                                  std::string* error = nullptr) {
    std::unique_ptr<torv::race::RaceField> field = torv::race::make_exact_field(nullptr, database, config, error);
    return std::unique_ptr<torv::race::ExactField>(static_cast<torv::race::ExactField*>(field.release()));
}

// A pad frame of the analog stick held straight with the accelerator at `throttle` of 4096.
inline torv::sim::exact::ThirdPadFrame fixture_throttle(std::uint16_t throttle = 2000) {
    torv::sim::exact::ThirdPadFrame p;
    p.present = 0x07;
    p.steer_kind = 2;
    p.cross = throttle;
    return p;
}

} // namespace kelv::test
