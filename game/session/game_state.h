#pragma once

// The player's game as the menu runtime reads and writes it: the option map (with the text
// of the options file "kelv-options.txt"), the credits, the menus' navigation texts, the
// stored race request, the pending replay and photo film, the B-Vex driver's block, the car
// in use and the pending race-day record.
//
// The options text: one "name = value" line per option in name order; integers in decimal,
// floats with nine significant digits (".0" added when the text would read as an integer),
// texts in double quotes with a backslash before every backslash and double quote and
// without line breaks. Reading skips lines without "=", an empty name or an empty value.
//
// Threads: a game state is a plain value used by one thread at a time (the menus' runtime).

#include "engine/gs/tex1.h"
#include "game/session/game_settings.h"
#include "game/session/race_request.h"
#include "game/sim/record/equipment.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelv::menu {

class QuickWork;
struct LoggerData;

inline constexpr std::uint32_t kNoTime = 359'999'999;
inline constexpr std::int32_t kNewGameDay = 2'453'462;

// One calendar entry of the save (16 bytes). All zero: a day without an event.
struct DayEvent {
    std::uint8_t kind = 0;
    std::uint8_t sub_kind = 0;
    std::uint8_t result = 0;
    std::uint8_t detail = 0;
    std::int32_t time = 0;
    std::int64_t code = 0;

    bool operator==(const DayEvent&) const = default;
};
static_assert(sizeof(DayEvent) == 16);

// The console garage's car record, 1,208 bytes kept as the save stores them: three setting
// sheets (the first 376 bytes of an Equipment each), four wheel codes, the sheet selector,
// the owned parts' bits and the condition block.
struct CarRecord {
    static constexpr std::size_t kSheetSize = 376;
    static constexpr std::size_t kWheels = 1128;
    static constexpr std::size_t kSelector = 1160;
    static constexpr std::size_t kParts = 1164;
    static constexpr std::size_t kCondition = 1176;
    static constexpr std::size_t kSize = 1208;

    std::array<std::array<std::uint8_t, kSheetSize>, 3> sheets;
    std::array<std::int64_t, 4> wheels;
    std::int32_t selector = 0;
    std::array<std::uint8_t, 12> parts{};
    std::array<std::uint8_t, 32> condition_block{};

    CarRecord();
    // The sheet the car races with (a negative selector counts as 0, one above 2 as 2).
    std::size_t active() const { return selector < 0 ? 0 : selector > 2 ? 2 : static_cast<std::size_t>(selector); }
    // Float word `index` (0 to 7) of the condition block; 0 beyond it.
    float condition(std::uint32_t index) const;
    void set_condition(std::uint32_t index, float value);

    bool operator==(const CarRecord&) const = default;
};

// One garage slot.
struct GarageEntry {
    std::uint8_t used = 0;
    std::string label;
    std::uint32_t paint = 0;
    std::uint32_t shown_power = 0;
    std::int32_t shown_weight = 0;
    std::int32_t obtained_day = 0;
    std::uint32_t odometer = 0;
    std::int32_t ride_order = 0;
    std::array<std::uint32_t, 2> raw_words{};
    std::int32_t raw_day = 0;
    std::int64_t raw_word = 0;
    CarRecord record;
    std::uint8_t has_record = 0;
    // The save's car code of a car this game does not know; -1 otherwise.
    std::int64_t unknown_code = -1;

    bool operator==(const GarageEntry&) const = default;
};

// The state of the demonstration mode.
struct DemoState {
    std::int32_t type = 0;
    std::string name;
    std::string arg;
    std::int32_t wait = 90;
    std::int32_t index = 0;
    std::int32_t count = 0;
    std::int32_t repeat_time = 4;
    std::int32_t repeats_left = 0;
    std::int32_t skip_time = 3;
    std::int32_t spare = 0;
    std::int32_t restart_from_beginning = 0;
    std::int32_t play_list_counter = 0;
    std::uint32_t seed = 0;
    std::int32_t movie_countdown = 0;
    std::uint8_t active = 0;

    bool operator==(const DemoState&) const = default;
};

// The championship under way.
struct SeriesState {
    struct Result {
        std::int64_t code = 0;
        std::int32_t first = 0;
        std::int32_t second = 0;
        bool operator==(const Result&) const = default;
    };
    std::string name;
    std::int32_t session = 0;
    std::int32_t count = 0;
    std::vector<Result> results;
    std::uint8_t flag_1 = 1;
    std::uint8_t flag_2 = 1;
    std::uint16_t word = 0;
    std::int32_t value = 8000;

    bool operator==(const SeriesState&) const = default;
};

// The replay that the theatre asked for, until the runtime hands it over; or the race's
// replay that the save page offers, with its facts and the callback that writes it under
// a name (the name text and a path text; true when written).
struct PendingReplay {
    std::string path;
    std::string course;
    std::string car;
    std::string race_mode;
    std::int32_t race_sub_mode = -1;
    std::int64_t time_ms = 0;
    bool spectator = false;
    bool best_lap = false;
    std::int32_t size_kb = 1;
    std::vector<std::uint32_t> picture;
    std::function<bool(const std::string&, const std::string&)> save;
};

// One step of a lap the data logger replays: the distance round the course (unwrapped past
// the line), the car's speed, accelerator, brake, gear and position.
struct LoggerPicture {
    float distance = 0;
    float speed = 0;
    float accelerator = 0;
    float brake = 0;
    std::int32_t gear = 0;
    float x = 0;
    float z = 0;
};

// A lap the logger may replay: its step count and a run that makes one picture a call
// (false once the lap's records are used up).
struct LoggerLap {
    std::size_t steps = 0;
    std::function<bool(LoggerPicture&)> run;
};

// What the race gives the data logger: its two tracks, the lap function (0 Track A, other
// Track B; none without that lap), the lap length and the race's names. The lap function
// refers to the race: it may run only while the race screen that made it exists.
struct LoggerData {
    bool track_a = false;
    std::string car_a;
    std::int32_t value_a = -1;
    std::int64_t time_a = -1;
    bool track_b = false;
    std::string car_b;
    std::int32_t value_b = -1;
    std::int64_t time_b = -1;
    std::function<std::optional<LoggerLap>(int)> lap;
    float lap_length = 0;
    std::string course;
    std::string race_mode;
    std::int32_t race_sub_mode = -1;
};

class GameState {
public:
    // The save's play list block (2,064 bytes).
    struct PlayList {
        struct Entry {
            std::uint64_t value = 0;
            std::uint8_t played = 0;
            std::uint8_t on = 1;
            std::int8_t order = -1;
            std::int8_t extra = -1;
            std::uint32_t word = 0;
            bool operator==(const Entry&) const = default;
        };
        std::uint32_t count = 0;
        std::uint16_t position = 0;
        std::uint8_t shuffle = 0;
        std::uint8_t all_played = 1;
        std::int16_t seed = 0;
        std::array<std::uint8_t, 2> zero{};
        std::uint32_t word = 0;
        std::array<Entry, 128> entries{};
        bool operator==(const PlayList&) const = default;
    };

    static constexpr std::size_t kCalendarDays = 2922;
    static constexpr std::size_t kGarageSize = 1000;
    static constexpr std::size_t kRecordRows = 125;
    static constexpr std::size_t kRecordRowSize = 504;
    static constexpr std::size_t kCourseUnits = 128;
    static constexpr std::size_t kUnitSize = 568;
    static constexpr std::size_t kExtraUnits = 4;

    GameState();

    // Resets the career to a new game; menus, options and the race sequence stay.
    void new_game();
    // Books the pending race day and trial into the calendar and ends the race sequence.
    void end_race_sequence();
    // Appends a day; past 2,922 days the oldest goes.
    void put_day(const DayEvent& event);
    // The index of the course's unit, inserting a fresh one in code order when asked; -1
    // for the code -1, a short block, an absent code without insert or a full table.
    std::int32_t course_unit(std::uint64_t code, bool insert);
    std::int32_t garage_count() const;
    // The slot the car went into, or -1 when the garage is full.
    std::int32_t add_car(GarageEntry entry);
    void suspend_series(bool suspend);

    // Options: the option table and its zone rules, the units by language, the readers and
    // the options file's text.
    void option_defaults(const std::string& region);
    void units_by_language(const std::string& language);
    std::string options_text() const;
    // Reads an options file's text over the present options.
    void options_from_text(std::string_view text);
    std::int32_t option_int(const std::string& name, std::int32_t fallback) const;
    std::string option_text(const std::string& name) const;
    std::pair<float, std::string> velocity_unit() const;
    std::pair<float, std::string> power_unit() const;
    std::pair<float, std::string> torque_unit() const;

    std::string major_menu_project;
    std::string major_menu_page;
    std::string major_menu_widget;
    std::string last_sequence = "boot";
    std::string next_sequence;
    std::string last_menu_project;
    std::string next_menu_project;
    std::string last_menu_arg;
    std::string next_menu_arg;
    std::string menu_result;
    std::vector<std::uint8_t> menu_bytes;
    std::string menu_mode = "default";
    std::vector<std::string> menu_stack;
    RaceRequest race_request;
    std::array<PlayList, 2> play_lists{};
    OptionMap options;
    // Set by writers of the state to tell the game it changed.
    bool changed = false;
    std::string unit_language;
    std::int64_t money = 0;
    bool card_present = true;
    bool saved_game = false;
    bool card_formatted = true;
    std::int32_t card_free_kb = 8000;
    std::string username;
    // Kept for the save only; never noted or logged.
    std::string password;
    std::string last_entry_name;
    std::int64_t score = 0;
    std::int64_t total_prize_money = 0;
    std::uint32_t total_prize_cars = 0;
    std::array<std::uint32_t, 7> race_counts{};
    std::int64_t avex_distance = 0;
    std::int64_t bvex_distance = 0;
    std::array<std::uint16_t, 192> bvex_driver{};
    std::int32_t withdrawn = 0;
    std::int32_t withdrawn_forelap = 0;
    std::int32_t met_type = 0;
    std::int32_t day = kNewGameDay;
    std::deque<DayEvent> calendar;
    std::vector<GarageEntry> garage;
    std::int32_t current_car = -1;
    std::int32_t hidden_current_car = -1;
    std::uint8_t riding_record_built = 0;
    std::uint32_t garage_key = 0;
    std::int32_t garage_id = 0;
    std::array<std::int32_t, 4> save_words{};
    std::array<std::uint32_t, 768> license_words{};
    std::vector<std::uint8_t> course_records;
    std::vector<std::uint8_t> course_units;
    std::vector<std::uint8_t> extra_course_units;
    std::vector<std::uint8_t> forelap_block;
    // The Forelap edition's licence-test tables (35,328 bytes once read); empty in a new game.
    std::vector<std::uint8_t> forelap_licences;
    std::set<std::string, std::less<>> available_cars;
    std::set<std::string, std::less<>> available_courses;
    std::uint8_t all_available = 0;
    std::vector<std::string> favorite_cars;
    std::vector<std::string> favorite_courses;
    std::array<std::uint32_t, 29> present_flags{};
    std::array<std::uint32_t, 8> used_car_flags{};
    std::int32_t used_car_week = 0;
    std::string suspended_racecode;
    std::int32_t suspended = 0;
    std::int32_t suspended_session = 0;
    std::vector<std::uint8_t> series_block;
    std::int32_t saved_menu_stack_length = -1;
    std::vector<std::uint8_t> saved_menu_stack;
    std::vector<std::uint8_t> monitor_block;
    std::vector<std::uint8_t> payload;
    DemoState demo;
    std::uint8_t need_save = 0;
    std::uint8_t during_quick_menu = 0;
    std::uint32_t best_rank = 15;
    std::string sequence_name;
    std::uint8_t pending_day = 0;
    DayEvent pending_event;
    std::uint32_t pending_best_time = kNoTime;
    std::uint8_t pending_trial = 0;
    std::int64_t pending_trial_course = 0;
    std::uint8_t next_sequence_set = 0;
    SeriesState series;
    std::uint8_t loaded_flag = 0;
    std::int32_t action = 0;
    std::string request_text;
    std::uint64_t spare_word = 0;
    std::shared_ptr<PendingReplay> pending_replay;
    // The film the photo laboratory develops.
    std::vector<std::uint8_t> film;
    std::string spare_text_1;
    std::string spare_text_2;
    // Pictures that natives keep by name; an "ImageFace" with "image_chunk" shows one.
    std::map<std::string, torv::Tex1::Image, std::less<>> kept_pictures;
    std::shared_ptr<QuickWork> quick_work;
    std::shared_ptr<LoggerData> logger_data;
    std::array<std::uint8_t, 4> display_flags{1, 1, 1, 1};
    std::uint8_t display_flag = 1;
    // Quick menu over the race: a menu call left pending (a function of two texts), the card
    // file the card menus chose last, the logger's track request (a slot, negative: none),
    // and the course and car texts the card menus search by.
    std::shared_ptr<std::function<void(const std::string&, const std::string&)>> pending_menu_call;
    std::string chosen_card_path;
    std::int32_t logger_track_request = -1;
    std::string card_course;
    std::string card_car;
};

// Writes a fresh course unit at `at` (568 bytes must fit): code -1, every entry time "no
// time" (0 with `zero_times`), entry codes -1 and "--------", the 16 times "no time".
void fresh_course_unit(std::vector<std::uint8_t>& block, std::size_t at, bool zero_times);

// The sheet a used garage car with a record races with, as a whole Equipment (its first
// 376 bytes replaced by the sheet), and that car's condition block; none otherwise.
std::optional<sim::Equipment> race_equipment(const GameState& game, std::int32_t index);
std::optional<std::array<std::uint8_t, 32>> race_condition(const GameState& game, std::int32_t index);

// What a script car object refers to: a garage slot of a game state or a record of its own.
struct CarHandle {
    GameState* game = nullptr;
    std::int32_t index = -1;
    std::uint8_t kind = 0;
    CarRecord own_record;
    std::string label;
    std::vector<std::array<std::uint8_t, 16>> parts_cache;
    std::string parts_label;
    std::int32_t shown_weight = 0;
    std::int32_t shown_power = 0;
    std::int32_t shown_torque = 0;
    std::int32_t ride_order = 0;
    std::int32_t obtained_day = 0;

    // The garage entry's record when the handle uses a valid one, else `own_record`.
    CarRecord* record();
};

// Languages numbered 0 to 11 ("JP" to "DB"); -1 and the empty text outside.
std::int32_t language_number(std::string_view code);
std::string language_name(std::int32_t number);
// The velocity, power and torque indexes of a language's own units in bytes 0, 1 and 2;
// 0 for a language without units of its own.
std::uint32_t japan_units(std::uint32_t language);
// The factor from the database's unit (km/h, PS, kgf.m) and the label of a unit name.
std::pair<float, std::string> velocity_unit_of(std::string_view name);
std::pair<float, std::string> power_unit_of(std::string_view name);
std::pair<float, std::string> torque_unit_of(std::string_view name);

} // namespace kelv::menu
