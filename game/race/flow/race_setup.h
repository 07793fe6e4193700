#pragma once

// The race's setup: one plain record of the course, the player's car and equipment, the
// grid, the start, the driving choices, what is drawn and what a licence test, a menus race
// or a recorded race brings; the scripted race text that fills it (KELV_RACE); and the grid
// file that replaces its cars.
//
// Scripted race text: items separated by ","; an item is key "=" value, both trimmed, keys
// exact. Items without "=" and unknown keys are skipped; numbers read as atoi reads them
// (saturating at the int32 range), then clamped; a switch is off only for the value "0".
//
// Grid file (little-endian): a uint32 car count, then per car 376 bytes of equipment (its
// first uint32 the car's "GENERIC_CAR" row id, byte 24 its paint) and an int32 grid place.
// At most kMaxGridCars records are read; the count reads as at most kMaxGridCars, and a count
// of 0 (or a file too short to hold it) as 1; reading stops at the first short record.
//
// Threads: plain values; setup_from_env reads the environment and sets the process-wide
// picture settings, so it runs on the main thread.

#include "game/race/flow/license_rules.h"
#include "game/race/flow/picture_settings.h"
#include "game/race/flow/race_flow.h"
#include "game/sim/ai/grid.h"
#include "game/sim/record/equipment.h"
#include "game/session/game_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::audio {
class RacePlaylist;
}

namespace kelv::sim::ai {
class DemoRun;
}

namespace kelv::net {
struct OnlineRace;
}

namespace kelv::race {
struct ReplayFile;
}

namespace kelv {

inline constexpr std::int32_t kMaxGridCars = 16;
inline constexpr std::size_t kGridRecordBytes = sim::Equipment::kSheetSize + 4;
// A grid file is read up to its last possible record.
inline constexpr std::size_t kMaxGridFileBytes = 4 + kMaxGridCars * kGridRecordBytes;

struct PlayerChoice {
    bool automatic = true;
    bool asm_on = true;
    bool tcs_on = true;
    bool active_steering = false;
    std::uint8_t steering_assist = 0; // 0 amateur, 1 professional, 2 simulation
    std::int16_t feedback_power = 1;  // 0 to 2
    std::int16_t power_assist = 1;
};

struct MovingStart {
    float speed_kmh = 0;
    float metres = 0; // negative: before the line
};

// Licence rules of no test: every value 0, the test section -1.
inline race::LicenseRules no_license_rules() {
    race::LicenseRules rules;
    rules.extra = -1;
    return rules;
}

struct Setup {
    std::string course = "tsukuba";
    std::string car;
    std::int32_t cars = 6;
    std::int32_t view = 1;
    bool look_back = false;
    std::optional<std::array<float, 9>> eye;
    bool autodrive = false;
    bool pit = false;
    PlayerChoice choice;
    bool bvex = false;
    std::int32_t skip = 0;
    std::int32_t paint = 0;
    bool hud = true;
    std::int32_t laps = 3;
    std::int32_t replay = 0;
    bool smoke = true;
    bool driver_figure = true;
    bool reflection = true;
    bool rail = false;
    bool configured = false;
    race::StartType start_type = race::StartType::kStanding;
    std::int32_t countdown = 0;
    float rolling_speed = 0;
    std::vector<MovingStart> moving_starts;
    std::int32_t start_speed = 0;
    std::int32_t start_distance = 0;
    float rolling_distance = 400;
    float rolling_gap = 20;
    std::int32_t rolling_style = 0;
    bool start_on_course = false;
    std::int32_t course_surface = 0;
    bool start_given = false;
    std::vector<std::string> opponents;
    std::vector<std::int32_t> grid_places;
    std::string sequence;
    std::array<std::array<std::uint8_t, 32>, 2> recorded_world{};
    bool has_recorded_world = false;
    std::array<std::uint16_t, 192> bvex_book{};
    std::array<std::uint8_t, 8> bvex_book_word{};
    bool bvex_book_word_taken = false;
    std::string wing;
    std::vector<std::int32_t> paints;
    std::string replay_file;
    std::shared_ptr<sim::ai::DemoRun> recording;
    std::string entries;
    std::int32_t skipped = 0;
    bool free_run = false;
    std::int32_t save = 0;
    bool photo = false;
    std::string event;
    sim::ai::Pace pace;
    std::vector<std::uint8_t> event_row;
    std::int32_t limit = 0;
    bool qualify = false;
    std::int32_t machine_test = 0;
    std::uint8_t conductor = 0;
    race::LicenseRules license_rules = no_license_rules();
    std::array<std::int64_t, 3> medal_times{-1, -1, -1};
    menu::OptionMap options;
    std::optional<sim::Equipment> equipment;
    std::optional<std::array<std::uint8_t, 32>> condition;
    std::vector<std::optional<sim::Equipment>> opponent_equipment;
    std::shared_ptr<audio::RacePlaylist> playlist;
    std::shared_ptr<const net::OnlineRace> online_race;
    std::vector<std::int64_t> online_order;
    std::vector<std::uint8_t> playlist_block;
    std::int32_t penalty = 0;
    std::int32_t tire_damage = 0;
    bool penalty_given = false;
    std::int32_t auto_after = 0;
};

// The race picture settings of race views (false) and of replays (true), kept for the
// process; both neutral (all zero) until set. Main thread only.
race::PictureSettings& picture_settings(bool replay);

// Applies a scripted race text to the setup and sets `configured`; also sets both picture
// settings when the text has a "picture" item.
void apply_race_text(Setup& setup, std::string_view text);
// The defaults, then KELV_RACE when it is set; `autodrive` also when autodrive_asked().
Setup setup_from_env();
// Whether KELV_AUTODRIVE asks the computer to drive the player's car: it begins with "1".
bool autodrive_asked();
// Whether one item of the text is exactly "players=2".
bool race_text_asks_two_players(std::string_view text);

struct GridFile {
    struct Car {
        sim::Equipment equipment; // the record's 376 bytes over the creation values
        std::uint32_t car_id = 0;
        std::int32_t place = 0;
    };
    std::int32_t cars = 1; // the count, 1 to kMaxGridCars
    std::vector<Car> records;
};

// Never fails: bytes past kMaxGridFileBytes are not looked at.
GridFile read_grid_file(std::span<const std::uint8_t> bytes);
// The file's cars into the setup: `cars`; car 0 the player's label and equipment, the others
// the opponents; every car's paint byte and grid place. `label_of` answers a row id's label
// (empty: none).
void apply_grid_file(Setup& setup, const GridFile& grid, const std::function<std::string(std::uint32_t)>& label_of);

// Whether a name taken from a host file would reach outside its folder in a disc path: it
// holds "/", "\\" or "..".
bool names_a_path(const std::string& name);

// A saved replay's race into the setup: its course, cars (the first the player's), laps (at
// least 1), paints, no start hold, no sequence, `replay` and `skip` cleared. Throws
// torv::FormatError, the setup unchanged, for a replay without cars or whose course or a
// car names a path.
void apply_saved_replay(Setup& setup, const race::ReplayFile& replay);

} // namespace kelv
