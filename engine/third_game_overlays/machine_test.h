#pragma once

// The machine test: a car timed from a standing start over the marks of a test course
// (400 m, 1000 m, a long run). Fed the car's distance along the lap before and after each
// step, it reports each mark crossed with the interpolated time. At most one mark before the
// final one is reported a step, so a step crossing two such marks loses the later one. Lap
// numbers are computed in doubles and a step whose lap numbers are not finite reports nothing.

#include "engine/third_game_menus/event_display.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace torv::race {

class MachineTest {
public:
    static constexpr std::array<float, 3> kMarks{400.0f, 1000.0f, 6845.0f};

    struct Crossing {
        std::int32_t mark = 0;
        bool final = false;
        std::int64_t ms = 0;
        friend bool operator==(const Crossing&, const Crossing&) = default;
    };

    std::int32_t kind = 0; // 1: 400 m, 2: 1000 m, else the long run
    std::int32_t next = 0;
    bool done = false;

    explicit MachineTest(std::int32_t test_kind = 0) : kind(test_kind) {}
    std::int32_t final_mark() const;
    // Distances in metres from the line, times in seconds.
    std::vector<Crossing> update(double previous_distance, double distance, double lap_length, double previous_time,
                                 double time);
};

// The speed truncated to one decimal with its unit; not above 0 (or NaN): dashes.
std::string record_speed_text(double kmh, bool mph);
EventDisplay::Message machine_test_message(const MachineTest::Crossing& crossing);
EventDisplay::Message machine_speed_message(double kmh, bool mph);

} // namespace torv::race
