#pragma once

// What the menus ask of a race: the sequence, event and course, both players' cars and
// settings, the grid's entries and the values the race bookkeeping needs back. A plain
// value; the game state stores one and the Runtime hands completed copies out.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelv::menu {

// Grid entries the scripts may set: 0 to kMaxEntryIndex.
inline constexpr std::int32_t kMaxEntryIndex = 64;

struct RaceRequest {
    std::string sequence;
    std::string course_code;
    std::string race_code;
    std::string game_code;
    std::string car_code;
    std::int32_t car_color = 0;
    std::int32_t laps = 0;
    std::string difficulty = "NORMAL";
    std::int32_t enemy_level = 0;
    std::int32_t max_entry = 6;
    std::int32_t overwrite_enemy_num = 0;
    std::int32_t assist_type = 0;
    std::int32_t assist_asm = 0;
    std::int32_t assist_tcs = 0;
    std::int32_t manual = 0;
    std::int32_t vibration = 1;
    std::int32_t tire_idx = 0;
    std::string tire_type = "medium";
    std::string car_code_2p;
    std::int32_t car_color_2p = 0;
    std::int32_t assist_type_2p = 0;
    std::int32_t assist_asm_2p = 0;
    std::int32_t assist_tcs_2p = 0;
    std::int32_t manual_2p = 0;
    std::int32_t vibration_2p = 1;
    std::int32_t tire_idx_2p = 0;
    std::vector<std::string> entry_cars;
    std::vector<std::int32_t> entry_colors;
    std::vector<std::string> entry_enemies;
    std::string car_enemy;
    std::string replay_path;
    std::int32_t garage_slot = -1;
    std::array<std::uint16_t, 192> bvex_experience{};
    std::int64_t course_unit_value = 0;
    bool has_course_unit_value = false;

    // Sets grid entry `index` (0 to kMaxEntryIndex; others change nothing), lengthening the
    // three entry lists together; a non-empty entry 0 is also the player's car.
    void set_entry(std::int32_t index, const std::string& car, std::int32_t color, const std::string& enemy);
    // The car label of an entry; entry 0 without one is `car_code`.
    std::string entry_car(std::int32_t index) const;
};

} // namespace kelv::menu
