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

#include "game/menu/runtime.h"
#include "game/script/value.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::script {
class Vm;
}

namespace kelv::menu {

// Line breaks to spaces, runs of spaces to one, trimmed.
std::string one_line(std::string_view text);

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
class GameState;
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

    // The private Runtime and its parts.
    Runtime& runtime() { return *runtime_; }
    GameState& state();
    script::Vm& vm();
    const RuntimeConfig& config() const { return config_; }

private:
    std::uint32_t word(std::int32_t unit) const;
    void put_word(std::int32_t unit, std::uint32_t word);
    script::Value license_unit(const LicenseTest& test);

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
};

} // namespace kelv::menu
