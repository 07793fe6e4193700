#pragma once

// A small exact race setup for the race session's tests: a synthetic program with the static
// physics counts a race needs and effect kinds 0, 1, 2 in turn, the synthetic race course,
// an empty car database and n start entries on grid slots 0, 1, 2 ... While a MinimalRace
// lives and no other start placer is set, every car starts from a zero image in the order
// 0, 1, 2 ... (the empty database builds no car).

#include "engine/third_game_data/car_database.h"
#include "engine/third_game_exact/exact_race.h"
#include "tests/support/race_course_file.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kelv::test {

// The static physics counts and figures a car's conversion and a race need.
inline void put_race_counts(torv::sim::exact::ProgramData& program) {
    using Table = torv::sim::exact::ProgramData::Table;
    program.poke(Table::static_block, 8, 20);
    program.poke(Table::static_block, 11, 2);
    for (std::uint32_t i = 0; i < 9; ++i) program.poke(Table::static_block, 160 + i, static_cast<std::uint8_t>(10 + 20 * i));
    program.poke(Table::static_block, 3, 60);
    program.poke(Table::static_block, 4, 15);
    program.poke(Table::static_block, 7, 80);
    program.poke(Table::static_block, 143, 90);
}

inline torv::sim::exact::ProgramData minimal_race_program(torv::sim::Program release = torv::sim::Program::ntsc_u) {
    using Table = torv::sim::exact::ProgramData::Table;
    auto program = torv::sim::exact::ProgramData::synthetic(release);
    for (std::uint32_t k = 0; k < 16; ++k) program.poke(Table::effect_kinds, 4 * k, static_cast<std::uint8_t>(k % 3));
    put_race_counts(program);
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

inline torv::sim::exact::StartedCars zero_start(const torv::sim::exact::StartRace&,
                                                std::span<const torv::sim::exact::StartEntry> entries) {
    torv::sim::exact::StartedCars r;
    r.images.assign(entries.size(), std::vector<std::uint8_t>(torv::sim::exact::kImageSize, 0));
    r.laters.assign(entries.size(), torv::sim::exact::Car::Later{});
    for (std::size_t i = 0; i < r.order.size(); ++i) r.order[i] = static_cast<std::int32_t>(i);
    return r;
}

// Installs zero_start while it lives, unless another placer is set.
class ZeroStart {
public:
    ZeroStart() {
        const auto before = torv::sim::exact::set_start_cars(zero_start);
        if (before != nullptr) torv::sim::exact::set_start_cars(before);
        own_ = before == nullptr;
    }
    ZeroStart(const ZeroStart&) : ZeroStart() {}
    ZeroStart& operator=(const ZeroStart&) { return *this; }
    ~ZeroStart() {
        if (!own_) return;
        const auto now = torv::sim::exact::set_start_cars(nullptr);
        if (now != zero_start) torv::sim::exact::set_start_cars(now);
    }

private:
    bool own_ = false;
};

struct MinimalRace {
    ZeroStart zero;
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
