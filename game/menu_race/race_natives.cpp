/*
 * Provides the script control for the data logger screen and prepares the quick-work record for a
 * race sequence. The control takes the logger data held by the game state at construction, and its
 * properties read and write that logger, the display switches and the state's track request.
 * Separately, start_quick_work replaces the state's record with a new one and fills it by the
 * requested mode, using course and race rows when a database is present. Both run against the
 * Runtime's game state, which must outlive the control.
 */
#include "game/menu_race/race_natives.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/db/race_labels.h"
#include "game/menu_race/logger.h"
#include "game/menu_race/quick_car.h"
#include "game/menu_race/records.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/session/quick_work.h"
#include "game/session/race_request.h"

#include <algorithm>
#include <exception>
#include <span>
#include <string_view>
#include <utility>

namespace kelv::menu {

namespace {

using script::Value;
using Args = std::span<const Value>;

// Track A (0) or Track B (1) from an integer or a truncated console float; nothing otherwise.
std::optional<std::size_t> track_of(const Args a, std::size_t i) {
    if (i >= a.size()) return std::nullopt;
    const auto n = args::integer_of(a[i]);
    if (!n || (*n != 0 && *n != 1)) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

// Takes a share of the widget so the logger can keep drawing into it; a value that is not a live
// widget gives null, which clears the slot it is stored in.
std::shared_ptr<LiveWidget> widget_held(const Value& v) {
    LiveWidget* widget = live_widget_of(v);
    return widget ? widget->self() : nullptr;
}

std::string power_text(Runtime& runtime, const LoggerSource& source, std::size_t track) {
    std::int32_t power = track == 0 ? source.value_a : source.value_b;
    // A negative power means that none was recorded, so the car's stock figure stands in; a result
    // of 0 or less shows as dashes.
    if (power < 0) power = stock_figures(runtime, track == 0 ? source.car_a : source.car_b).power;
    if (power <= 0) return "----";
    const auto [factor, unit] = runtime.state().power_unit();
    // Adding 0.5 before the truncation rounds to the nearest whole unit: 200 with a factor of
    // 0.9863 is 197.26, then 197.76, and shows as 197.
    return std::to_string(torv::saturate_cast<std::int64_t>(static_cast<double>(power) * factor + 0.5)) + unit;
}

// A null source counts as no track, so callers test this first and then dereference the source.
bool track_present(const LoggerSource* source, std::size_t track) {
    return source && (track == 0 ? source->track_a : source->track_b);
}

std::shared_ptr<LoggerControl> make_logger_control(Runtime& runtime) {
    auto control = std::make_shared<LoggerControl>();
    Logger& logger = control->logger;
    GameState& game = runtime.state();
    logger.source = game.logger_data;
    // The scale and spacing belong together and change only for mph; any other unit keeps the
    // Logger's defaults.
    if (game.velocity_unit().second == "mph") {
        logger.metric = false;
        logger.tick_spacing = 25.145937f;
        logger.speed_scale = 1.60934f;
    }
    // The switch pointers must be set before read_switches, which takes the starting display state
    // from them.
    logger.switches = logger_display(runtime);
    logger.read_switches();
    logger.runs[0].present = track_present(logger.source.get(), 0);
    logger.runs[1].present = track_present(logger.source.get(), 1);

    Object& o = *control;
    // The methods are stored in the control that owns this logger, so they hold a plain pointer; a
    // shared one would make the control keep itself alive.
    Logger* L = &logger;
    Runtime* rt = &runtime;
    o.method("analyze_start", [L](script::Vm&, const Value&, Args) {
        L->analyze_start();
        return Value();
    });
    o.method("analyze_stop", [L](script::Vm&, const Value&, Args) {
        L->analyze_stop();
        return Value();
    });
    o.method("getCarName", [L, rt](script::Vm&, const Value&, Args a) -> Value {
        const auto t = track_of(a, 0);
        if (!t || !track_present(L->source.get(), *t)) return Value::string("");
        return Value::string(car_text(*rt, *t == 0 ? L->source->car_a : L->source->car_b, 0, "short_name"));
    });
    o.method("getPower", [L, rt](script::Vm&, const Value&, Args a) -> Value {
        const auto t = track_of(a, 0);
        if (!t || !track_present(L->source.get(), *t)) return Value::string("");
        return Value::string(power_text(*rt, *L->source, *t));
    });
    // Builds one setter for either pair of widgets, with the pair picked by member pointer.
    // Argument 0 is the track and argument 1 the widget; too few arguments or a bad track leave
    // both slots unchanged.
    const auto widget_setter = [L](std::array<std::shared_ptr<LiveWidget>, 2> Logger::*widgets) {
        return [L, widgets](script::Vm&, const Value&, Args a) {
            const auto t = track_of(a, 0);
            if (a.size() >= 2 && t) (L->*widgets)[*t] = widget_held(a[1]);
            return Value();
        };
    };
    o.method("setTotalTime", widget_setter(&Logger::time_widgets));
    o.method("setSpeedCurrent", widget_setter(&Logger::speed_widgets));
    o.method("setSpeedAverage", [](script::Vm&, const Value&, Args) { return Value(); });
    o.method("setCourseMap", [L](script::Vm&, const Value&, Args a) {
        if (!a.empty()) L->course_map = widget_held(a[0]);
        return Value();
    });
    o.set("mode", Value::of_int(1));
    // Reads as -1 without a source, and writes are then dropped. With a source, a value that is
    // not an integer stores -1, the same as asking for no track.
    o.property(
        "load_track", [L, rt] { return Value::of_int(L->source ? rt->state().logger_track_request : -1); },
        [L, rt](const Value& v) {
            if (!L->source) return;
            const auto n = args::integer_of(v);
            rt->state().logger_track_request = n.value_or(-1);
        });
    o.property("course_label", [L] { return Value::string(L->source ? L->source->course : std::string()); });
    o.property("race_mode_label", [L] { return Value::string(L->source ? L->source->race_mode : std::string()); });
    o.property("race_mode_subnumber", [L] { return Value::of_int(L->source ? L->source->race_sub_mode : -1); });
    static constexpr const char* kSwitches[5] = {"display_TrackA", "display_TrackB", "display_speed",
                                                 "display_accel", "display_brake"};
    // The index is captured by value, so each property keeps its own switch after the loop ends.
    for (std::size_t i = 0; i < 5; ++i)
        o.property(
            kSwitches[i], [L, i] { return Value::of_int(L->switches[i] && *L->switches[i] != 0 ? 1 : 0); },
            [L, i](const Value& v) {
                // A switch without storage reads as 0 and ignores writes.
                if (!L->switches[i]) return;
                *L->switches[i] = v.truthy() ? 1 : 0;
                // Needed after the write, because the logger works from its own reading of the
                // switches and would otherwise keep the old display.
                L->read_switches();
            });
    return control;
}

} // namespace

void install_logger_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    auto cls = make_class(*module, "MLoggerControl");
    Runtime* rt = &runtime;
    cls->constructor = [rt](script::Vm&, Args) { return make_logger_control(*rt)->as_value(); };
}

namespace {

// The row of the first label candidate of a race that names a RACE row; empty for none.
std::span<const std::uint8_t> race_row(Database& database, const std::string& race, const std::string& region) {
    // Labels are tried in the order race_labels gives them, so a regional row is chosen by its
    // position in that list, and the first existing row wins.
    if (race.empty()) return {};
    for (const std::string& candidate : db::race_labels(race, region))
        if (!candidate.empty())
            if (const auto row = database.row("RACE", candidate)) return *row;
    return {};
}

} // namespace

void start_quick_work(Runtime& runtime, RaceRequest& request) {
    GameState& game = runtime.state();
    // A fresh record drops the values of the previous sequence; every mode below sets only the
    // keys it needs.
    game.quick_work = std::make_shared<QuickWork>();
    QuickWork& work = *game.quick_work;
    const std::string& mode = request.sequence;
    constexpr std::int32_t kNone = static_cast<std::int32_t>(kNoTime);

    // The steps that read the database run only with the Runtime's services.
    const std::shared_ptr<CarServices> services = services_of(runtime);
    Database* database = services ? services->database.get() : nullptr;
    if (database) database->get(services->config);
    // The caller chooses the value for a byte the row lacks, because 0 is a meaningful value in
    // some fields.
    const auto byte_at = [](std::span<const std::uint8_t> row, std::size_t at, std::int32_t none) {
        return at < row.size() ? static_cast<std::int32_t>(row[at]) : none;
    };

    if (mode == "freerun" || mode == "machinetest" || mode == "time_trial") work.set("BestTime", kNone);
    if (mode == "freerun") work.set("canLoadGhost", 1);

    const bool full_tune = mode == "time_trial" || mode == "single_race";
    if (database && (full_tune || mode == "freerun")) {
        const auto course = database->row("COURSE", request.course_code).value_or(std::span<const std::uint8_t>{});
        // The fallback is -1 rather than 0: a missing course must not pass the test for road 0
        // below. With byte 16 at 0 and byte 20 at 1, IsBVex becomes 1; with no course row it
        // becomes 0.
        const std::int32_t road = byte_at(course, 16, -1);
        work.set("IsBVex", road == 0 && byte_at(course, 20, 0) != 0 ? 1 : 0);
        if (full_tune) start_quick_tune(work, road, request);
    }

    if (database && (mode == "championship" || mode == "solo_event")) {
        // An event without a row passes 0 for byte 69, the field that scripts read through
        // getNeedLicense.
        const auto race = race_row(*database, request.race_code, services->config.region);
        work.set("IsAVex", event_avex_allowed(*database, game, static_cast<std::uint8_t>(byte_at(race, 69, 0))) ? 1 : 0);
    }

    if (mode == "photo_drive") {
        work.set("IsAVex", 1);
        work.set("IsBVex", 1);
    }
    if (mode == "machinetest") work.set("DisableLogger", 1);

    // The course day that the game state books when the sequence ends.
    static constexpr std::pair<std::string_view, std::uint8_t> kCourseDays[] = {
        {"freerun", 1}, {"practice", 3}, {"photo_drive", 4}, {"machinetest", 6}};
    // The names differ, so at most one entry applies. The game state must already be in the same
    // sequence; otherwise the pending trial is left as it was.
    for (const auto& [name, kind] : kCourseDays)
        if (database && mode == name && game.sequence_name == mode) {
            game.pending_trial = kind;
            game.pending_trial_course = database->code(kKindCourse, request.course_code);
        }

    if (mode == "license_race") {
        work.set("BestTime", kNone);
        work.set("canLoadGhost", 1);
    }

    // Tests 5, 10 and 15 turn the logger off and leave canLoadGhost unset, except for labels
    // starting with l0s or l0c. Thus l0a0005 gives 5 and stops early, while l0s0005 goes on to the
    // ghost check.
    if (database && mode == "license") {
        const std::string& label = request.race_code;
        const auto race = race_row(*database, label, services->config.region);
        // The test number is read from the fourth character on, as the console does: a
        // prefixed label ("usl0a0005") gives 0.
        std::int32_t number = 0;
        // Shorter labels keep the number 0. The cap of 1000000 holds the next step to at most
        // 10000009, so a long run of digits cannot overflow.
        if (label.size() >= 7)
            for (std::size_t i = 3; i < label.size() && label[i] >= '0' && label[i] <= '9'; ++i)
                number = std::min(number * 10 + (label[i] - '0'), 1'000'000);
        const bool s_or_c = label.starts_with("l0s") || label.starts_with("l0c");
        if (!s_or_c && (number == 5 || number == 10 || number == 15)) {
            work.set("DisableLogger", 1);
            return;
        }
        // Byte 117 at 0 permits a ghost, and so does a missing race row, since the fallback is
        // also 0.
        work.set("canLoadGhost", byte_at(race, 117, 0) == 0 ? 1 : 0);
    }
}

} // namespace kelv::menu
