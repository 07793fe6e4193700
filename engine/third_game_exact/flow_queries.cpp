/*
 * Answers small questions for the race flow, mostly by branching on the mode number. Mode 6 takes
 * its sector lines from a program table and its progress from the car's nose, while other modes
 * ask the course. The tables are read once into arrays that the later queries use; hud_message and
 * race_clock alone change state, in the car and the flow.
 */
#include "engine/third_game_exact/flow_queries.h"

#include "engine/third_game_exact/race_start.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using ProgramTable = ProgramData::Table;

int mode_of(Conductor m) { return static_cast<int>(static_cast<std::uint8_t>(m)); }

// The machine test's timed sections: 1 for one lap, 2 for two, else 3.
int machine_sections(std::uint8_t event_laps) { return event_laps == 1 ? 1 : event_laps == 2 ? 2 : 3; }

} // namespace

int race_laps(Conductor mode, const RaceConfig& config, int battle_laps) {
    switch (mode_of(mode)) {
    case 3:
    case 6:
    case 7: return 0;
    case 4:
    case 5: return battle_laps;
    case 1: return 1;
    default: return config[1];
    }
}

std::array<std::uint32_t, kHudMessages> hud_messages(const ProgramData& program) {
    std::array<std::uint32_t, kHudMessages> m{};
    for (std::uint32_t s = 0; s < 16; ++s) m[s] = program.w(ProgramTable::hud_messages, 8 * s + 4);
    if (program.present(ProgramTable::pod_messages)) {
        m[16] = program.w(ProgramTable::pod_messages, 4);
        m[17] = program.w(ProgramTable::pod_messages, 12);
    }
    // A table timed for 50 steps a second is stretched for a faster rate: 100 steps become 120. A
    // time of 255 is kept as a special value, and 0 stays 0.
    const auto table = static_cast<std::size_t>(ProgramTable::hud_messages);
    if (program.releases[table] == Program::pal && program.behaviour.steps_per_second != 50)
        for (auto& v : m)
            if (v != 255) v = v * 6 / 5;
    return m;
}

std::array<F, 4> machine_sectors(const ProgramData& program) {
    std::array<F, 4> lines{};
    for (std::uint32_t i = 0; i < 4; ++i) lines[i] = F{program.w(ProgramTable::machine_sectors, 4 * i)};
    return lines;
}

int sector_count(Conductor mode, std::uint8_t event_laps, const CourseQuery& course) {
    return mode_of(mode) == 6 ? machine_sections(event_laps) : course.sectors();
}

F sector_line(Conductor mode, std::uint8_t event_laps, const std::array<F, 4>& lines, const CourseQuery& course, int i) {
    if (mode_of(mode) != 6) return course.sector_start(i);
    const int k = machine_sections(event_laps) - 1;
    return i >= 0 && i < k ? lines[static_cast<std::size_t>(i)] : lines[3];
}

F car_progress(const Car& car, const CourseQuery& course) {
    // The course takes x, z and the negated y, in that order.
    return course.progress(car.pos.x, car.pos.z, -car.pos.y, car.road_seg);
}

F race_progress(const Car& car, Conductor mode, const CourseQuery& course) {
    return mode_of(mode) == 6 ? nose_progress(car, course) : car_progress(car, course);
}

void hud_message(Car& car, const RaceFlowInputs& inputs, std::uint8_t slot) {
    // Slot 18 borrows the time of slot 2, yet the car records 18 itself.
    const std::uint32_t m = inputs.hud_messages[slot < kHudMessages ? slot : slot & 15u];
    if (m == 0 && car.x51d != 0) return;
    car.x51d = static_cast<std::uint8_t>(m);
    car.x51c = slot;
}

bool records_locked(const Car& car, const RaceFlowInputs& inputs) {
    // A ghost ignores the other flags: it is unlocked only under the pal rule with the gate at 0.
    if (car.ghost != 0) return !(inputs.behaviour.follows(Rule::records_lock) == Program::pal && inputs.flow_gate == 0);
    if (inputs.flow_gate != 0) return true;
    if ((inputs.no_records & 1u) != 0) return true;
    return (inputs.endless & 1u) != 0;
}

void race_clock(RaceFlow& flow, const RaceFlowInputs& inputs) {
    if (inputs.start_count > 0) return;
    const std::int32_t rate = inputs.behaviour.steps_per_second;
    // The clock counts 3000 units a second: 50 per step at 60 steps, 60 at 50. The sum is taken in
    // 64 bits so it cannot wrap before the cap applies.
    const std::uint64_t units = rate > 0 ? static_cast<std::uint64_t>(3000 / rate) : 0;
    flow.clock = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{flow.clock} + units, kClockStop));
}

bool race_flow_ported(Conductor) { return true; }

} // namespace torv::sim::exact
