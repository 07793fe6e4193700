#include "game/menu_race/race_natives.h"

#include "engine/base/ee_float.h"
#include "engine/base/saturate.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu/script_class.h"
#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_cars/services_registry.h"
#include "game/menu_race/logger.h"
#include "game/script/module.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <exception>
#include <span>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// Track A (0) or Track B (1) from an integer or a truncated console float; nothing otherwise.
std::optional<std::size_t> track_of(const Args a, std::size_t i) {
    if (i >= a.size()) return std::nullopt;
    const auto n = args::integer_of(a[i]);
    if (!n || (*n != 0 && *n != 1)) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

std::shared_ptr<LiveWidget> widget_held(const Value& v) {
    LiveWidget* widget = live_widget_of(v);
    return widget ? widget->self() : nullptr;
}

// The stock power of a car in whole units, 0 when unknown or hidden.
std::int32_t database_power(Runtime& runtime, const std::string& label) {
    try {
        const auto services = services_of(runtime);
        if (!services || !services->database) return 0;
        Database& db = *services->database;
        db.get(services->config);
        const auto figures = db.stock_showroom(label);
        const auto row = db.car_row(label);
        const bool hidden = row && row->size() >= 19 && ((*row)[18] & 8u) != 0;
        return figures && !hidden ? torv::ee::to_int(figures->power) : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

std::string power_text(Runtime& runtime, const LoggerSource& source, std::size_t track) {
    std::int32_t power = track == 0 ? source.value_a : source.value_b;
    if (power < 0) power = database_power(runtime, track == 0 ? source.car_a : source.car_b);
    if (power <= 0) return "----";
    const auto [factor, unit] = runtime.state().power_unit();
    return std::to_string(torv::saturate_cast<std::int64_t>(static_cast<double>(power) * factor + 0.5)) + unit;
}

bool track_present(const LoggerSource* source, std::size_t track) {
    return source && (track == 0 ? source->track_a : source->track_b);
}

std::shared_ptr<LoggerControl> make_logger_control(Runtime& runtime) {
    auto control = std::make_shared<LoggerControl>();
    Logger& logger = control->logger;
    GameState& game = runtime.state();
    logger.source = game.logger_data;
    if (game.velocity_unit().second == "mph") {
        logger.metric = false;
        logger.tick_spacing = 25.145937f;
        logger.speed_scale = 1.60934f;
    }
    logger.switches = logger_display(runtime);
    logger.read_switches();
    logger.runs[0].present = track_present(logger.source.get(), 0);
    logger.runs[1].present = track_present(logger.source.get(), 1);

    Object& o = *control;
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
    o.method("getCarName", [L, rt](script::Vm& vm, const Value&, Args a) -> Value {
        const auto t = track_of(a, 0);
        if (!t || !track_present(L->source.get(), *t)) return Value::string("");
        const std::string& car = *t == 0 ? L->source->car_a : L->source->car_b;
        if (car.empty()) return Value::string("");
        const Value object = menu_services().make_car_object(*rt, car, 0);
        if (object.kind == Kind::nil) return Value::string("");
        const Value name = vm.attribute(object, "short_name");
        return Value::string(name.kind == Kind::nil ? std::string() : name.to_string());
    });
    o.method("getPower", [L, rt](script::Vm&, const Value&, Args a) -> Value {
        const auto t = track_of(a, 0);
        if (!t || !track_present(L->source.get(), *t)) return Value::string("");
        return Value::string(power_text(*rt, *L->source, *t));
    });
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
    for (std::size_t i = 0; i < 5; ++i)
        o.property(
            kSwitches[i], [L, i] { return Value::of_int(L->switches[i] && *L->switches[i] != 0 ? 1 : 0); },
            [L, i](const Value& v) {
                if (!L->switches[i]) return;
                *L->switches[i] = v.truthy() ? 1 : 0;
                L->read_switches();
            });
    return control;
}

} // namespace

// No race natives exist yet.
void install_race_natives(Runtime&, const std::shared_ptr<script::Module>&) {}

void install_logger_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    auto cls = make_class(*module, "MLoggerControl");
    Runtime* rt = &runtime;
    cls->constructor = [rt](script::Vm&, Args) { return make_logger_control(*rt)->as_value(); };
}

void start_quick_work(Runtime&, RaceRequest&) {}

} // namespace kelv::menu
