// The members of the movie, slide-show, flash, graph and logger faces: they only read and
// write the face's properties and stored variables, which the face drawers read.

#include "game/menu/member_support.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_widgets/widgets.h"

#include <cmath>
#include <cstdio>

namespace kelv::menu {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;
using members::inert;
using members::method;

namespace {

// Property values are held as text, so numbers are written back with %g, which keeps six
// significant digits: 1234567 becomes "1.23457e+06".
std::string printed(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

float element_number(const Value& v) { return args::number_of(v).value_or(0.0f); }

// Overwrites x, y pairs in the flat "points" list, starting at the pair index in the optional
// second argument. The list keeps its length: pairs that would run past the end are dropped, and
// without a "points" property nothing happens.
void change_points(LiveWidget& w, Args a) {
    Property* points = nullptr;
    for (Property& p : w.widget.properties)
        if (p.name == "points") points = &p;
    if (!points || a.empty() || a[0].kind != Kind::array) return;
    const std::vector<Value>* list = a[0].items();
    if (!list) return;
    std::uint64_t start = 0;
    if (a.size() > 1)
        if (const auto n = args::number_of(a[1]); n && std::isfinite(*n) && *n > 0)
            start = static_cast<std::uint64_t>(std::min(std::trunc(*n), 4.0e9f));
    const std::uint64_t values = points->values.size();
    // With 6 values, start 1 and three new pairs, the first two fill slots 2 to 5; the third would
    // need slot 7, so the loop ends. An odd trailing value is left alone.
    for (std::uint64_t i = 0; 2 * (start + i) + 1 < values && i < list->size(); ++i) {
        const Value& item = (*list)[i];
        const std::vector<Value>* pair = item.kind == Kind::array ? item.items() : nullptr;
        // A malformed item still uses up its position, so the old pair there stays and later pairs
        // keep their places.
        if (!pair || pair->size() < 2) continue;
        points->values[2 * (start + i)] = printed(element_number((*pair)[0]));
        points->values[2 * (start + i) + 1] = printed(element_number((*pair)[1]));
    }
}

// Creates the variable on first use and hands back the same one afterwards, so every reference to
// a name on this widget shares one value. "grab" starts as integer 0, the others as a default
// Value.
std::shared_ptr<script::Variable> stored(LiveWidget& w, const std::string& name) {
    auto& slot = w.stored[name];
    if (!slot) slot = std::make_shared<script::Variable>(name == "grab" ? Value::of_int(0) : Value{});
    return slot;
}

} // namespace

// Picks the member by widget class and name; null means the name is not handled here. The lambdas
// capture the shared pointer, so a method a script holds on to keeps its widget alive, and they
// read or write properties when called, not when looked up.
std::shared_ptr<script::Reference> face_member(Runtime& runtime, const std::shared_ptr<LiveWidget>& widget,
                                               const std::string& name) {
    script::Vm& vm = runtime.vm();
    LiveWidget& w = *widget;
    if (w.is("LoggerFace") && (name == "grab" || name == "progress" || name == "control")) return stored(w, name);

    if (w.is("SlideShowFace")) {
        // Both names share one body; the flag is fixed at lookup. isPlaying reads the same
        // property back and treats a missing one as stopped.
        if (name == "doPlay" || name == "doStop") {
            const bool play = name == "doPlay";
            return method(vm, name, [widget, play](script::Vm&, const Value&, Args) {
                widget->set_property("slide_playing", Value::of_int(play ? 1 : 0));
                return Value{};
            });
        }
        if (name == "isPlaying")
            return method(vm, name, [widget](script::Vm&, const Value&, Args) {
                return Value::of_int(widget->widget.number("slide_playing", 0) != 0 ? 1 : 0);
            });
    }

    if (w.is("MovieFace")) {
        if (name == "setFrameHook")
            return method(vm, name, [widget](script::Vm&, const Value&, Args a) {
                // The kind is tested before converting, so a numeric string is not taken as a
                // frame and leaves -1. Both properties are written on each call, so a shorter call
                // replaces an earlier hook whole instead of keeping its event.
                std::int32_t frame = -1;
                if (!a.empty() && (a[0].kind == Kind::integer || a[0].kind == Kind::floating))
                    frame = args::integer_of(a[0]).value_or(-1);
                widget->set_property("frame_hook", Value::of_int(frame));
                widget->set_property("frame_hook_event", a.size() >= 2 ? a[1] : Value::string(""));
                return Value{};
            });
        if (name == "setUnUpdate")
            return method(vm, name, [widget](script::Vm&, const Value&, Args a) {
                // Calling with no argument counts as true and stores 1.
                widget->set_property("un_update", Value::of_int(a.empty() || a[0].truthy() ? 1 : 0));
                return Value{};
            });
        if (name == "reserveName" || name == "load")
            return method(vm, name, [widget](script::Vm&, const Value&, Args a) {
                // Either name just records the last argument, and only if it is text; otherwise
                // the earlier movie name stays.
                if (!a.empty() && a.back().kind == Kind::text) widget->set_property("movie_name", a.back());
                return Value{};
            });
        if (name == "refOther" || name == "unload") return inert(vm, name);
    }

    if (w.is("FlashFace")) {
        // Leaves two properties behind: a count of resets and the position to restart from. The
        // count lets two resets to the same position be told apart: the first stores 1, the next
        // 2.
        if (name == "reset")
            return method(vm, name, [widget](script::Vm&, const Value&, Args a) {
                const double n = widget->widget.number("flash_restarts", 0);
                // A non-finite count is replaced by 0 before the integer conversion.
                const std::int32_t restarts = args::to_int(std::isfinite(n) ? static_cast<float>(n) : 0.0f);
                widget->set_property("flash_restarts",
                                     Value::of_int(restarts < INT32_MAX ? restarts + 1 : restarts));
                // A missing or non-numeric argument restarts from 0.
                const float at = a.empty() ? 0.0f : args::number_of(a[0]).value_or(0.0f);
                widget->set_property("flash_restart_at", members::float_value(at));
                return Value{};
            });
        if (name == "getFlashPath")
            return method(vm, name, [widget](script::Vm&, const Value&, Args) { return widget->get("flash_path"); });
        if (name == "setFlashPath")
            return method(vm, name, [widget](script::Vm&, const Value&, Args a) {
                // Takes the last argument whatever its kind, unlike the movie's load, which
                // insists on text.
                if (!a.empty()) widget->set_property("flash_path", a.back());
                return Value{};
            });
    }

    if (w.is("GraphFace") && name == "changePoints")
        return method(vm, name, [widget](script::Vm&, const Value&, Args a) {
            change_points(*widget, a);
            return Value{};
        });
    return nullptr;
}

} // namespace kelv::menu
