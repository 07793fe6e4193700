/*
 * Advances a logger face by one step and answers its keys. Each step refreshes the switches and
 * the face size, then either runs one slice of the analysis or, with none under way, may pass the
 * pad to the logger. Texts and course map are written last, so they read the logger after this
 * step's input. Keys only queue script calls on the widget.
 */
#include "engine/base/saturate.h"
#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_race/logger.h"
#include "game/script/vm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelv::menu {

namespace {

constexpr double kFaceBudget = 0.006;

std::int32_t rounded(float v) { return torv::saturate_cast<std::int32_t>(static_cast<double>(v) + 0.5); }

} // namespace

// The pointers lead into the runtime's own state, the four array flags first and the single flag
// last, so writing through them changes that state and they must not outlive it.
std::array<std::uint8_t*, 5> logger_display(Runtime& runtime) {
    GameState& game = runtime.state();
    return {&game.display_flags[0], &game.display_flags[1], &game.display_flags[2], &game.display_flags[3],
            &game.display_flag};
}

void step_logger_face(Runtime& runtime, LiveWidget& widget) {
    Logger* logger = logger_of_face(widget);
    if (!logger) return;
    Logger& L = *logger;
    L.read_switches();
    // Without a geometry the size from the last step stays in place.
    if (const auto rect = widget.geometry()) {
        L.face_width = static_cast<float>(rounded(rect->width));
        L.face_height = static_cast<float>(rounded(rect->height));
    }
    if (L.analysing) {
        if (L.analyze_step(kFaceBudget)) {
            runtime.queue_call(widget, "onLoggerAnalyzeFinish", {runtime.render_context()});
        } else {
            const script::Value progress = face_value(widget, "progress");
            if (progress.kind == script::Kind::object && progress.heap) {
                // A total of 0 gives 0 instead of a division by zero; 30 of 120 gives 0.25.
                const float share = L.total == 0 ? 0.0f
                                                 : static_cast<float>(static_cast<double>(L.progress) /
                                                                      static_cast<double>(L.total));
                progress.heap->member(runtime.vm(), progress, "value")->set(runtime.vm(), args::of_float(share));
            }
        }
    } else if (face_value(widget, "grab").truthy() && !runtime.pages().empty() &&
               runtime.pages().back().get() == widget.page()) {
        // Reached only when the face has the grab and its page is the last in the list, so a page
        // with another after it takes no input.
        const auto& c = runtime.pad().channels;
        L.input(c[0], c[1], c[2], c[3]);
    }

    const auto [velocity_factor, velocity_label] = runtime.state().velocity_unit();
    for (std::size_t t = 0; t < 2; ++t) {
        if (!L.runs[t].present) continue;
        if (L.time_widgets[t])
            L.time_widgets[t]->set_property("text",
                                            script::Value::string(logger_time_text(L.speeds_ready ? L.times[t] : 0)));
        if (L.speed_widgets[t]) {
            const double speed = L.speeds_ready ? L.speed_at(static_cast<int>(t), L.view_centre) : 0.0;
            // With a factor of 1, a speed of 50 becomes 180; a negative result is raised to 0
            // before the cast.
            const auto shown = torv::saturate_cast<std::int32_t>(std::max(speed * 3.6 * velocity_factor, 0.0));
            char text[64];
            std::snprintf(text, sizeof text, "%3d%s", static_cast<int>(shown), velocity_label.c_str());
            L.speed_widgets[t]->set_property("text", script::Value::string(text));
        }
    }

    if (!L.course_map) return;
    LiveWidget& map = *L.course_map;
    static constexpr const char* kNames[2][3] = {{"logger_a", "logger_ax", "logger_az"},
                                                 {"logger_b", "logger_bx", "logger_bz"}};
    const bool flags[2] = {L.show_a, L.show_b};
    for (std::size_t t = 0; t < 2; ++t) {
        float x = 0, z = 0;
        // place_at comes last, so it runs only for a run that has places; if any test fails, 0 is
        // written for the flag and both coordinates.
        const bool shown = L.speeds_ready && L.runs[t].present && flags[t] && !L.runs[t].places.empty() &&
                           L.place_at(static_cast<int>(t), L.view_centre, x, z);
        map.set_property(kNames[t][0], script::Value::of_int(shown ? 1 : 0));
        map.set_property(kNames[t][1], args::of_float(shown ? x : 0.0f));
        map.set_property(kNames[t][2], args::of_float(shown ? z : 0.0f));
    }
    // Half the visible stretch: a face 400 wide at zoom 2 shows 200, so half is 100. With the
    // centre at 60 the range starts at 0 instead of -40 and ends at 160, or at the length if that
    // is shorter.
    const float half = L.face_width / 2 / L.zoom;
    map.set_property("logger_point", args::of_float(L.analysed_start + L.view_centre));
    map.set_property("logger_from", args::of_float(L.analysed_start + std::max(L.view_centre - half, 0.0f)));
    map.set_property("logger_to", args::of_float(L.analysed_start +
                                                 std::min(L.length, L.view_centre - half + L.face_width / L.zoom)));
}

bool logger_face_key(Runtime& runtime, LiveWidget& widget, Key key) {
    if (!face_value(widget, "grab").truthy() || !logger_of_face(widget)) return false;
    switch (key) {
    case Key::accept:
    case Key::start: runtime.queue_call(widget, "onLoggerPopup", {runtime.render_context()}); return true;
    case Key::cancel:
    case Key::select: runtime.queue_call(widget, "onLoggerMenu", {runtime.render_context()}); return true;
    default: return false;
    }
}

} // namespace kelv::menu
