/*
 * Runs the career project in a private Runtime and edits a player's game held in that Runtime's
 * state. start() boots when needed, reads the lists of cars, events and the like from a state that
 * carries only options, and then puts the player's game in. Script calls go through call(), which
 * gives each one a fresh step count, and names are resolved by find_global(), which two editors
 * share along with private_runtime(). The career edits at the end change the state directly, while
 * the figures are worked out from it by scripts and natives.
 */
#include "game/menu_editor/save_editor.h"

#include "engine/base/log.h"
#include "game/menu/menu_services.h"
#include "game/menu/project.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/game_object.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu/script_args.h"
#include "game/menu_race/completion.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/bvex.h"
#include "game/session/game_state.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kelv::menu {

namespace {

constexpr std::int32_t kMaxDays = 9999;
constexpr std::size_t kMaxNameLength = 10;

// Line breaks to spaces and the outer spaces cut; inner runs of spaces stay.
std::string kept_line(std::string text) {
    // Each break becomes its own space, so "A\r\nB" keeps two spaces between the letters.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    const std::size_t first = text.find_first_not_of(' ');
    // Text of nothing but spaces ends here; substr() would throw if given npos as its start.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Plain ASCII ranges, so the answer doesn't depend on the locale and the bytes of accented UTF-8
// letters are refused.
bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

std::unique_ptr<Runtime> private_runtime(const ReadFile& reader, const RuntimeConfig& config) {
    // The table is written only when missing: the editor may be built on a worker thread
    // while the program's own runtime reads it.
    if (!menu_services_installed()) install_menu_libraries();
    return std::make_unique<Runtime>(reader, private_runtime_config(config));
}

script::Value find_global(script::Vm& machine, const std::string& name) {
    // Walks the modules without the machine's stubs for missing names, so a missing
    // career function is nil and calling it fails.
    script::Value current = machine.root->as_value();
    // With "forelap::getLicenseID" the first part ends at 7 and the next starts at 9; the last
    // ends at 21, the name's size, and start = 23 ends the loop. Empty parts are skipped, so a
    // leading "::" does no harm and an empty name gives the root module.
    for (std::size_t start = 0; start <= name.size();) {
        const std::size_t end = std::min(name.find("::", start), name.size());
        const std::string part = name.substr(start, end - start);
        start = end + 2;
        if (part.empty()) continue;
        // The root's own name may lead the path, but it is skipped only while the walk still
        // stands at the root.
        if (part == machine.root->name && current.heap == machine.root) continue;
        // Every part but the last has to name a module; the last may be a value of any kind.
        const auto* module = script::heap_as<script::Module>(current);
        if (!module) return {};
        std::shared_ptr<script::Variable> found;
        if (!module->find_entry(part, found) || !found) return {};
        current = found->value;
    }
    return current;
}

script::Value call_fresh(script::Vm& machine, const script::Value& function, std::span<const script::Value> arguments) {
    machine.steps = 0;
    // The limit stays on the machine after the call; nothing here puts an earlier one back.
    machine.step_limit = kRunStepLimit;
    return machine.call(function, arguments);
}

RuntimeConfig private_runtime_config(RuntimeConfig config) {
    config.user_folder.clear();
    config.earlier_data_folder.clear();
    config.earlier_saves = false;
    config.no_saving = true;
    return config;
}

// runtime_ is declared first and so built first, while `reader` still holds its value; the move
// into reader_ comes after. config_ is taken from the Runtime and so has the folders cleared and
// saving off.
SaveEditor::SaveEditor(ReadFile reader, RuntimeConfig config)
    : runtime_(private_runtime(reader, config)), reader_(std::move(reader)),
      config_(runtime_->config()) {}

// The lists, the setting project and the reader go before the Runtime.
SaveEditor::~SaveEditor() = default;

GameState& SaveEditor::state() { return runtime_->state(); }

script::Vm& SaveEditor::vm() { return runtime_->vm(); }

// The local shared_ptr ends on return, so the reference is good only while another owner keeps the
// natives alive.
GameNatives& SaveEditor::natives() {
    const std::shared_ptr<GameNatives> natives = natives_of(*runtime_);
    if (!natives) throw std::runtime_error("the game's natives are not there");
    return *natives;
}

script::Value SaveEditor::lookup(const std::string& name) { return find_global(vm(), name); }

script::Value SaveEditor::call(const script::Value& function, std::span<const script::Value> arguments) {
    return call_fresh(vm(), function, arguments);
}

script::Value SaveEditor::method(const script::Value& value, const std::string& name,
                                 std::span<const script::Value> arguments) {
    const script::Value member = vm().attribute(value, name);
    return call(member, arguments);
}

std::string SaveEditor::text(const std::string& name, const std::string& scope, const std::string& key) {
    const script::Value context = lookup("VXmodeProject::" + name);
    return kept_line(runtime_->translate(context, scope, key));
}

std::string SaveEditor::setting_label(const std::string& scope, const std::string& key) const {
    if (setting_project_)
        if (const std::string* found = setting_project_->texts.find("SettingProject::" + scope, key))
            return kept_line(*found);
    return key;
}

// Tries the career's translation, then the database's course list, then falls back to the code.
// text() returns the key when it finds no translation, so a result equal to `code` counts as not
// found.
std::string SaveEditor::course_name(const std::string& code) {
    const std::string named = text("TopRoot", "CourseName", code);
    if (!named.empty() && named != code) return named;
    GameNatives& n = natives();
    n.database->get(n.config);
    for (const db::CourseEntry& course : n.database->courses)
        if (course.label == code && !course.name.empty()) return course.name;
    return code;
}

void SaveEditor::start(const GameState& game) {
    const std::string zone = game.option_text("game_zone");
    if (!booted_ || zone != zone_) {
        // The project starts on a state holding only options: the Runtime's present ones,
        // overridden by the game's where both have a name. They are collected before boot() and
        // put in after it.
        GameState fresh;
        fresh.options = runtime_->state().options;
        for (const auto& [name, value] : game.options) fresh.options.insert_or_assign(name, value);
        // A failed boot boots again on the next start.
        booted_ = false;
        runtime_->boot();
        runtime_->state() = fresh;
        runtime_->start_project("vxmode", "");
        runtime_->settle(600);
        setting_project_.reset();
        try {
            setting_project_ = std::make_unique<Project>(reader_, "setting", runtime_->config().language);
        } catch (const std::exception& e) {
            // Labels then come back as their keys.
            torv::log_message(torv::LogLevel::Debug, "Save editor: no setting project: %s", e.what());
            setting_project_.reset();
        }
        booted_ = true;
        zone_ = zone;
        GameNatives& n = natives();
        n.database->get(n.config);
        read_cars();
        read_wheels();
        read_licenses();
        read_events();
        read_missions();
        // Has to follow read_events(), because it also fills in the prize cars of the events
        // listed there.
        read_presents();
        read_courses();
    }
    // Copied first because the next line replaces the whole state, options included.
    OptionMap kept = runtime_->state().options;
    runtime_->state() = game;
    // Only the names the game lacks move over.
    runtime_->state().options.merge(kept);
}

// Keeps the first ten ASCII letters and digits, case unchanged: "Max Power 2024" becomes
// "MaxPower20". If nothing is left, the old name stays.
void SaveEditor::set_name(const std::string& name) {
    std::string kept;
    for (const char c : name)
        if (is_alnum(c) && kept.size() < kMaxNameLength) kept.push_back(c);
    if (!kept.empty()) state().username = std::move(kept);
}

void SaveEditor::set_days(std::int32_t days) {
    // Days count from kNewGameDay, so 0 is a new game's day; 12,000 becomes 9,999 and -3 becomes
    // 0.
    days = std::clamp(days, 0, kMaxDays);
    GameState& s = state();
    while (s.day - kNewGameDay < days) s.put_day(DayEvent{});
    // Going from 12 days to 10 takes two rounds, each dropping the newest calendar entry and one
    // day. A calendar shorter than that runs empty while the day still goes down.
    while (s.day - kNewGameDay > days) {
        if (!s.calendar.empty()) s.calendar.pop_back();
        --s.day;
    }
}

std::int32_t SaveEditor::completion() {
    // Reset by hand because completion_permille() takes the Runtime, not a script function that
    // call() could wrap.
    vm().steps = 0;
    vm().step_limit = kRunStepLimit;
    return completion_permille(*runtime_);
}

std::int32_t SaveEditor::avex_points() {
    (void)completion();
    // Asked for only after completion() has run, whose own result is dropped. The points are the
    // second item of the returned array; a shorter array or another kind of value gives 0.
    const script::Value statistics = call(lookup("VXmodeProject::getRaceEventRecordStatistics"), {});
    const std::vector<script::Value>* items = statistics.items();
    if (statistics.kind != script::Kind::array || !items || items->size() < 2) return 0;
    const script::Value& points = (*items)[1];
    // An integer passes through float, so above 16,777,216 it may be rounded: 16,777,217 gives
    // 16,777,216.
    if (points.kind == script::Kind::integer)
        return static_cast<std::int32_t>(args::to_int64(static_cast<float>(points.integer)));
    if (points.kind == script::Kind::floating) return args::integer_of(points).value_or(0);
    return 0;
}

SaveEditor::BVexFigures SaveEditor::bvex() {
    // Read once, so that all four figures rest on the same weights. The results are matched to
    // BVexFigures by position: total, car, course, battle.
    const bvex::Weights weights = bvex_weights(natives());
    const bvex::Block& book = state().bvex_driver;
    return {bvex::total_experience(book, weights), bvex::car_experience(book, weights),
            bvex::course_experience(book, weights), bvex::battle_experience(book, weights)};
}

// Clearing stores 0 and keeps the option, so the name is present either way.
void SaveEditor::set_ending_seen(bool seen) { state().options.insert_or_assign("can_watch_ending", seen ? 1 : 0); }

} // namespace kelv::menu
