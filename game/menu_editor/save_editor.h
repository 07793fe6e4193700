#pragma once

// The save editor's engine: a private menu Runtime without a window, over the disc's career
// project "vxmode", into which a player's game is copied; the editor reads the career's
// licences, events and missions from the scripts and edits the game in the Runtime's state
// (the caller copies `runtime().state()` out when it saves).
//
// The Runtime is built in the constructor with no options folder, no earlier data, no
// earlier saves and no saving, so nothing the scripts run reaches a player's file; nothing is
// booted until `start`. Every `call` and `method` starts a fresh step count with the
// runtime's run limit. Errors of the scripts and the Runtime (a failed call, a missing
// global, the step limit) propagate from every operation and leave the editor usable;
// `natives` throws "the game's natives are not there" when the Runtime has none; only the
// loading of the "setting" project is caught (a disc without it still edits). `lookup`
// makes no stubs: a missing name is nil.
//
// Threads: one thread at a time; the editor may live on a worker thread (its Runtime, machine
// and state are its own; the menu libraries are installed before the Runtime is built).

#include "engine/base/text.h"
#include "game/menu/runtime.h"
#include "game/script/value.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::script {
class Vm;
}

namespace kelv::menu {

class GameState;
struct CarRecord;
struct GarageEntry;

// Metres in one distance unit of the game: 1,600 for "MPH" in "unit_velocity", else 1,000.
double meters_per_unit(const GameState& game);

// Line breaks and other control bytes to spaces, runs of spaces to one, trimmed.
using torv::one_line;

// The configuration of an editor's private Runtime: no options folder, no earlier data or
// saves, nothing saved.
RuntimeConfig private_runtime_config(RuntimeConfig config);
// The Runtime for an editor, the menu libraries installed first.
std::unique_ptr<Runtime> private_runtime(const ReadFile& reader, const RuntimeConfig& config);
// The value of a "::"-separated global name without the machine's stubs; nil when missing.
script::Value find_global(script::Vm& vm, const std::string& name);
// Calls with a fresh step count at the run limit.
script::Value call_fresh(script::Vm& vm, const script::Value& function, std::span<const script::Value> arguments);

class GameNatives;
class Project;

class SaveEditor {
public:
    enum class Medal : std::int32_t { none = 0, bronze = 1, silver = 2, gold = 3 };

    struct LicenseTest {
        std::string code;
        std::string name;
        std::int32_t unit = -1;
        std::int32_t record_unit = -1;
        // Limit times in ms by medal (index 0 always 0); 0 when the database gave none.
        std::array<std::uint32_t, 4> times{};
    };
    struct License {
        std::string code;
        std::string name;
        std::vector<LicenseTest> tests;
    };

    struct Race {
        std::string code;
        std::string course;
        std::int32_t unit = -1;
    };
    // One event of a hall; a championship's `unit` holds the series result, -1 otherwise.
    struct Event {
        std::string code;
        std::string name;
        std::string level;
        std::vector<Race> races;
        bool championship = false;
        std::int32_t unit = -1;
        std::string prize_car;
        std::int32_t prize_paint = -1;
        bool prize_at_ending = false;
    };
    struct Hall {
        std::string name;
        std::vector<Event> events;
    };
    using EventList = std::vector<Hall>;

    struct Mission {
        std::string code;
        std::string name;
        std::string course;
        std::int32_t unit = -1;
    };

    struct BVexFigures {
        std::uint32_t total = 0;
        std::uint32_t car = 0;
        std::uint32_t course = 0;
        std::uint32_t battle = 0;
    };

    struct CarKind {
        std::string code;
        std::string name;
        std::string maker;
        std::string maker_label;
        std::int32_t year = 0;
        std::uint32_t price = 0;
    };
    // A wheel or a wing.
    struct Extra {
        std::string label;
        std::string name;
    };
    struct Paint {
        std::string name;
        std::uint8_t red = 0;
        std::uint8_t green = 0;
        std::uint8_t blue = 0;
    };
    struct Figures {
        std::int32_t power = 0;
        std::int32_t weight = 0;
        std::string power_unit;
    };

    // `index` is the present's column and its bit in the present flags.
    struct Present {
        std::int32_t index = 0;
        std::string condition;
        std::string name;
        std::string car;
        std::string kind;
        std::string argument;
        std::int32_t paint = -1;
        bool ending = false;
    };

    struct Course {
        std::string code;
        std::string name;
    };
    // A copy of one record unit's kept times; stale after an edit of the unit.
    struct CourseRecord {
        struct Entry {
            std::int32_t value = 0;
            std::string car_name;
            std::string date;
        };
        std::string code;
        std::string name;
        std::uint64_t unit_offset = 0;
        bool machine_test = false;
        bool larger_better = false;
        std::vector<Entry> entries;
        std::int32_t bvex_percent = 0;
    };
    enum class Engine : std::int32_t { not_run_in = 0, run_in = 1, worn_out = 2 };

    struct PartOption {
        std::int32_t option = 0;
        std::string label;
        bool owned = false;
        bool fitted = false;
    };
    // One part kind with its options in option order; `fitted_index` 0 when none is fitted.
    struct PartKind {
        std::int32_t kind = 0;
        std::string label;
        bool staged = false;
        std::vector<PartOption> options;
        std::int32_t fitted_index = 0;
    };
    struct TypeRow {
        std::int32_t kind;
        const char* label; // looked up under "SettingRoot" unless it holds a blank
        bool staged;
    };
    static constexpr TypeRow kTypeRows[] = {
        {25, "Front tires", false}, {26, "Rear tires", false},     {20, "Muffler", false},
        {18, "ComputerType", false}, {13, "NATune", false},        {14, "TurbineKit", false},
        {19, "InterCooler", false}, {28, "SuperCharger", false},   {27, "NOSType", false},
        {1, "Brake", false},        {2, "BrakeController", false}, {3, "Suspension", false},
        {11, "Gear", false},        {21, "Clutch", false},         {22, "FlyWheel", false},
        {23, "PropellerShaftType", false}, {24, "LSD", false},     {10, "DriveTrain", false},
        {8, "Weight reduction", true}, {15, "PORTPOLISH", true},   {16, "ENGINEBALANCE", true},
        {17, "DISPLACEMENT", true}, {31, "STIFFNESS", true},
    };

    // One adjustable setting; the shown value is `value` + `offset` with `decimals` places.
    struct Setting {
        std::string label;
        std::int32_t value = 0;
        std::int32_t min = 0;
        std::int32_t max = 0;
        std::int32_t decimals = 0;
        std::int32_t offset = 0;
        std::string group_label;
        std::string key;
        std::int32_t index = 0;
    };

    static constexpr const char* kTests[] = {"Machine test: 400 m", "Machine test: 1,000 m", "Machine test: top speed"};

    SaveEditor(ReadFile reader, RuntimeConfig config);
    ~SaveEditor();
    SaveEditor(const SaveEditor&) = delete;
    SaveEditor& operator=(const SaveEditor&) = delete;

    // Script access; usable before `start`.
    GameNatives& natives();
    script::Value lookup(const std::string& name);
    script::Value call(const script::Value& function, std::span<const script::Value> arguments);
    script::Value method(const script::Value& value, const std::string& name, std::span<const script::Value> arguments);
    script::Value game() { return lookup("game"); }

    // The translation of `key` for the career global "VXmodeProject::" + `name`, on one line
    // (the key itself when no table holds it).
    std::string text(const std::string& name, const std::string& scope, const std::string& key);
    // A label of the "setting" project's table, on one line; the key without it.
    std::string setting_label(const std::string& scope, const std::string& key) const;
    std::string course_name(const std::string& code);

    // Boots the career on first use or when the game's "game_zone" differs from the last
    // boot's (and reads the lists), then loads the game into the Runtime.
    void start(const GameState& state);
    bool started() const { return booted_; }

    // Career figures.
    void set_name(const std::string& name);
    void set_days(std::int32_t days);
    std::int32_t completion();
    std::int32_t avex_points();
    BVexFigures bvex();
    void set_ending_seen(bool seen);

    // Licences.
    void read_licenses();
    Medal medal(const LicenseTest& test) const;
    std::uint32_t best_time(const LicenseTest& test) const;
    void set_medal(const LicenseTest& test, Medal medal);
    bool set_time(const LicenseTest& test, std::uint32_t time);
    bool license_held(const License& license);

    // Events, missions and finish counters.
    void read_events();
    void read_missions();
    // 0 to 5 the best place, -1 no result, -2 any other result.
    std::int32_t place(std::int32_t unit) const;
    bool entered(const Event& event) const;
    bool won(const Event& event) const;
    void set_place(const Event& event, std::int32_t index, std::int32_t place);
    void set_series(const Event& event, std::int32_t place);
    void set_won(const Event& event, bool won);
    void win_all(bool won);
    void set_score(std::int32_t unit, std::int32_t score);
    bool prize_waiting(const Event& event) const;
    void set_prize_waiting(const Event& event, bool waiting);
    void all_prizes_waiting();
    void set_mission(const Mission& mission, std::int32_t result);
    void set_finishes(std::int32_t index, std::uint32_t count);
    std::string championship_under_way() const;

    // Garage, car catalogue, wheels and wings. Slots outside the garage get nothing.
    void read_cars();
    void read_wheels();
    std::string car_name(const std::string& code) const;
    std::vector<Paint> paints(const std::string& code);
    // The new slot, or a negative value (-1 for a full garage).
    std::int32_t add_car(const std::string& code, std::int32_t paint);
    void remove_car(std::int32_t slot);
    void set_active(std::int32_t slot);
    void refresh(std::int32_t slot);
    // Points into the garage: adding a car may move it.
    CarRecord* record(std::int32_t slot, bool create);
    script::Value car(std::int32_t slot);
    Figures figures(std::int32_t slot);
    void set_car_open(const std::string& code, bool open);
    void open_all_cars(bool open);
    std::int32_t used_sold() const;

    // A garage car's condition. Readers of a slot outside the garage or empty answer 0 or
    // false (conditions: the empty record's); writers do nothing there, and the engine, oil
    // and body writers nothing on a car that takes no wear.
    std::int32_t car_paint(std::int32_t slot);
    void set_car_paint(std::int32_t slot, std::int32_t paint);
    std::string distance_unit() const;
    std::uint32_t max_odometer() const;
    std::uint32_t odometer(std::int32_t slot);
    void set_odometer(std::int32_t slot, std::uint32_t value);
    void set_got_on_day(std::int32_t slot, std::int32_t day);
    bool no_wear(std::int32_t slot);
    Engine engine(std::int32_t slot);
    void set_engine(std::int32_t slot, Engine engine);
    std::int32_t oil_used(std::int32_t slot);
    void set_oil_used(std::int32_t slot, std::int32_t percent);
    std::int32_t dirt(std::int32_t slot);
    void set_dirt(std::int32_t slot, std::int32_t percent);
    std::int32_t body_worn(std::int32_t slot);
    void set_body_worn(std::int32_t slot, std::int32_t percent);
    std::int32_t sheet(std::int32_t slot);
    void set_sheet(std::int32_t slot, std::int32_t sheet);

    // A garage car's tuning parts through its script car object; the listing works on a copy
    // of the record. No car: an empty list, and the edits do nothing.
    std::vector<PartKind> parts(std::int32_t car);
    void fit_part(std::int32_t car, std::int32_t kind, std::int32_t option);
    // A fitted option, on any sheet, stays owned.
    void own_part(std::int32_t car, std::int32_t kind, std::int32_t option, bool owned);
    void own_all_parts(std::int32_t car);

    // A garage car's settings, wheels and wing. No car: no settings, empty names, not
    // allowed, and the edits do nothing.
    std::vector<Setting> settings(std::int32_t car);
    void set_setting(std::int32_t car, const Setting& setting, std::int32_t value);
    static std::string setting_text(const Setting& setting);
    bool wheels_allowed(std::int32_t car);
    bool wing_allowed(std::int32_t car);
    // Families are taken modulo 4 (0 road, 1 racing, 2 dirt, 3 snow; -1 is 3).
    std::string wheel(std::int32_t car, std::int32_t family);
    void set_wheel(std::int32_t car, std::int32_t family, const std::string& name);
    std::string wing(std::int32_t car);
    void set_wing(std::int32_t car, const std::string& name);

    // Presents; also fills the events' prize cars.
    void read_presents();
    bool present_given(const Present& present) const;
    void set_present_given(const Present& present, bool given);
    bool present_earned(const Present& present);
    std::int32_t presents_waiting();
    // The number of cars put into the garage; `garage_full` tells of cars that found no room.
    std::int32_t receive_presents(bool* garage_full);

    // Courses and course records.
    void read_courses();
    void set_course_open(const Course& course, bool open);
    void open_all_courses(bool open);
    std::vector<CourseRecord> course_records();
    void delete_entry(const CourseRecord& record, std::uint32_t slot);
    void clear_record(const CourseRecord& record);

    // B-Vex levels, 0 to 100; classes 0 to 7.
    std::int32_t bvex_class_level(std::int32_t car_class) const;
    void set_bvex_class_level(std::int32_t car_class, std::int32_t level);
    std::int32_t bvex_course_level() const;
    void set_bvex_course_level(std::int32_t level);

    // The private Runtime and its parts.
    Runtime& runtime() { return *runtime_; }
    GameState& state();
    script::Vm& vm();
    const RuntimeConfig& config() const { return config_; }

private:
    std::uint32_t word(std::int32_t unit) const;
    void put_word(std::int32_t unit, std::uint32_t word);
    script::Value license_unit(const LicenseTest& test);
    std::int32_t give_car(const std::string& code, std::int32_t paint, bool* garage_full);
    void add_course(const std::string& code, bool photo);
    std::vector<std::uint8_t>* record_block(bool machine_test);
    GarageEntry* entry(std::int32_t slot);
    CarRecord condition_record(std::int32_t slot);
    script::Value unbound_car(std::int32_t slot);

    std::unique_ptr<Runtime> runtime_;
    ReadFile reader_;
    RuntimeConfig config_;
    std::string zone_;
    bool booted_ = false;
    std::unique_ptr<Project> setting_project_;

public:
    std::vector<License> licenses;
    EventList events;
    std::vector<Mission> missions;
    std::vector<CarKind> car_kinds;
    std::map<std::string, std::size_t, std::less<>> car_index;
    std::vector<Extra> wheels;
    std::vector<Extra> wings;
    std::vector<Present> presents;
    std::vector<Course> courses;
};

} // namespace kelv::menu
