#pragma once

// A small exact race setup for the race session's tests: a synthetic program with the static
// physics counts a race needs and effect kinds 0, 1, 2 in turn, the synthetic race course,
// an empty car database and n start entries on grid slots 0, 1, 2 ... With the race start's
// least form every car starts from a zero image.

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/exact_race.h"
#include "tests/support/race_course_file.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

namespace kelv::test {

inline torv::sim::exact::ProgramData minimal_race_program(torv::sim::Program release = torv::sim::Program::ntsc_u) {
    using Table = torv::sim::exact::ProgramData::Table;
    auto program = torv::sim::exact::ProgramData::synthetic(release);
    for (std::uint32_t k = 0; k < 16; ++k) program.poke(Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
    program.poke(Table::static_block, 8, 20);
    program.poke(Table::static_block, 11, 2);
    for (std::uint32_t i = 0; i < 9; ++i) program.poke(Table::static_block, 160 + i, static_cast<std::uint8_t>(10 + 20 * i));
    program.poke(Table::static_block, 3, 60);
    program.poke(Table::static_block, 4, 15);
    program.poke(Table::static_block, 7, 80);
    program.poke(Table::static_block, 143, 90);
    return program;
}

// Table 20, the special cars' labels, as `size` zero bytes with each label's bytes written
// from its offset (no zero of its own: a label runs on into the next when nothing ends it);
// bytes past the table are dropped.
inline void put_special_labels(torv::sim::exact::ProgramData& program,
                               std::initializer_list<std::pair<std::uint32_t, std::string_view>> labels,
                               std::size_t size = 128) {
    auto& bytes = program.tables[static_cast<std::size_t>(torv::sim::exact::ProgramData::Table::special_labels)].bytes;
    bytes.assign(size, 0);
    for (const auto& [offset, label] : labels)
        for (std::size_t i = 0; i < label.size() && offset + i < size; ++i)
            bytes[offset + i] = static_cast<std::uint8_t>(label[i]);
}

struct MinimalRace {
    torv::sim::exact::ProgramData program = minimal_race_program();
    torv::data::CarDatabase database;
    torv::sim::exact::RaceConfig config{};

    torv::sim::exact::RaceSetup setup(int cars, torv::sim::exact::Conductor mode) const {
        torv::sim::exact::RaceSetup s;
        s.program = &program;
        s.database = &database;
        s.course = torv::sim::exact::RaceCourse::load(RaceCourseFile{}.bytes(), program);
        s.config = &config;
        s.mode = mode;
        for (int i = 0; i < cars; ++i) {
            torv::sim::exact::StartEntry e;
            e.grid_slot = static_cast<std::uint32_t>(i);
            s.entries.push_back(e);
        }
        return s;
    }
};

} // namespace kelv::test
