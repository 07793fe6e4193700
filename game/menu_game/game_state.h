#pragma once

// The player's game as the menu runtime reads and writes it: the option map (with the text
// of the options file "kelv-options.txt"), the credits, the menus' navigation texts, the
// stored race request, the pending replay and photo film, the B-Vex driver's block, the car
// in use and the pending race-day record. Plus the game natives' record and database.
//
// The options text: one "name = value" line per option in name order; integers in decimal,
// floats with nine significant digits (".0" added when the text would read as an integer),
// texts in double quotes with a backslash before every backslash and double quote and
// without line breaks. Reading skips lines without "=", an empty name or an empty value.
//
// Threads: a game state is a plain value used by the thread of its Runtime.

#include "game/menu/race_request.h"
#include "game/sim/program.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Runtime;
struct RuntimeConfig;

using OptionValue = std::variant<std::int32_t, float, std::string>;
using OptionMap = std::map<std::string, OptionValue, std::less<>>;

// One calendar entry of the save.
struct DayEvent {
    std::uint8_t kind = 0;
    std::uint8_t sub_kind = 0;
    std::uint8_t result = 0;
    std::uint8_t detail = 0;
    std::int32_t time = 0;
    std::int64_t code = 0;
};

class GameState {
public:
    GameState();

    // Rebuilds the option map for a region code ("us", "uk", "kr", anything else Japan).
    void option_defaults(const std::string& region);
    std::string options_text() const;
    // Reads an options file's text over the present options.
    void options_from_text(std::string_view text);
    std::int32_t option_int(const std::string& name, std::int32_t fallback) const;
    std::string option_text(const std::string& name) const;
    // Books the pending race day into the calendar and clears the pending sequence's name.
    void end_race_sequence();

    std::string last_sequence = "boot";
    std::string next_sequence;
    std::string last_menu_project;
    std::string next_menu_project;
    std::string last_menu_arg;
    std::string next_menu_arg;
    std::string menu_result;
    RaceRequest race_request;
    OptionMap options;
    std::string unit_language;
    std::int64_t money = 0;
    std::array<std::uint16_t, 192> bvex_driver{};
    std::vector<DayEvent> calendar;
    std::int32_t current_car = -1;
    std::uint32_t best_rank = 15;
    std::string sequence_name;
    std::uint8_t pending_day = 0;
    DayEvent pending_event;
    std::uint32_t pending_best_time = 359'999'999;
    std::uint8_t pending_trial = 0;
    std::int64_t pending_trial_course = 0;
    std::uint8_t next_sequence_set = 0;
    // The replay the theatre asked for, and the film the photo laboratory develops.
    bool replay_pending = false;
    std::string replay_path;
    std::vector<std::uint8_t> film;
};

// The race side's settings made from the options.
struct GameSettings {
    std::string game_zone;
    std::string unit_velocity;
    std::string unit_power;
    std::string unit_torque;
    std::int32_t wide_mode = 0;
};
GameSettings settings_from(const OptionMap& options);

// The natives' menu database: the game program's tables when the configuration gives a
// program image.
class Database {
public:
    // Loads on first use and again when the language changed.
    void get(const RuntimeConfig& config);
    bool has_program() const { return program_.has_value(); }
    const sim::Program* program() const { return program_ ? &*program_ : nullptr; }

private:
    bool loaded_ = false;
    std::string language_;
    std::optional<sim::Program> program_;
};

struct GameNatives {
    Database database;
};

// The Runtime's game natives, or null when there are none.
GameNatives* natives_of(Runtime& runtime);
void install_game_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);
// Makes sure the root module holds the module "menu" and the globals "sound", "game",
// "network" and "shell".
void install_fallback_world(Runtime& runtime);
// Completes a request from the game state and the database.
void complete_race_request(Runtime& runtime, RaceRequest& request);

} // namespace kelv::menu
