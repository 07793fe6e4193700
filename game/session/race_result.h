#pragma once

// What the race screen hands the menus when a run ends: the run's kind, labels, the player's
// place and times, the car as raced and one row per car in finishing order. A plain value.

#include "game/sim/record/equipment.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::menu {

struct RaceResult {
    // One car of the run, in finishing order.
    struct Finisher {
        std::int32_t entry = 0; // 0: the player
        std::string car_label;
        std::int32_t paint = 0;
        bool finished = false;
        std::int32_t time_ms = 359'999'999; // 359999999: no time
    };

    std::int32_t kind = 0; // 0 single event, 1 licence, 2 mission, 3 free run kinds, 4 championship
    std::string race_label;
    std::string series_label;
    std::string course_label;
    std::int32_t run_kind = 1;
    bool finished = true;
    bool bvex_mode = false;
    std::int32_t place = 0; // 0: first
    std::string medal;      // "gold", "silver", "bronze", "failed" or empty
    std::int32_t time_ms = 0;
    std::int32_t best_lap_ms = 0;
    std::optional<sim::Equipment> equipment;
    float top_speed = 0;
    std::string pass_code;
    std::string licence_name;
    float distance = 0;
    float bvex_distance = 0;
    std::int32_t avex_points = -1;
    std::int32_t garage_slot = -1;
    std::optional<std::array<std::uint8_t, 32>> condition;
    std::vector<Finisher> finishers;
    std::optional<std::array<std::uint8_t, 64>> bvex_record;
    std::int32_t bvex_class = 0;
    bool bvex_reset = false;
    bool bvex_course = false;
    std::optional<std::array<std::uint8_t, 384>> bvex_book;
    std::array<std::uint8_t, 8> bvex_book_word{};
};

} // namespace kelv::menu
