/*
 * Builds the functions and objects through which menu scripts reach the Runtime. install_natives
 * registers a provider that fills the menu module, and creates one context object that serves as
 * both render and update context. The natives capture the Runtime and read its state when called,
 * so a script gets the pages, pads and contexts of that moment. Event constructors only make plain
 * objects, which take effect once pushEvent queues them and the pump dispatches them by class name
 * and fields. Natives that must wait give the vm a condition to poll instead of blocking.
 */
#include "engine/base/saturate.h"
#include "game/menu/card.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <bit>
#include <limits>

namespace kelv::menu {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

namespace {

// The loop in install_natives turns these names into modules and defines no functions on them;
// MMovieFace is built separately because it has some. The array size must match the number of
// names: a larger one leaves null pointers at the end, which the loop would pass on as names.
constexpr std::array<const char*, 46> kEmptyClasses{
    "MBlurFace",       "MButton",          "MCarFace",        "MColorChipFace",   "MColorFace",
    "MColorWindow",    "MComposite",       "MEyetoyFace",     "MFBox",            "MFlashFace",
    "MFrameImageFace", "MGraphFace",       "MHBox",           "MImageFace",       "MInputNumberFace",
    "MInputTextFace",  "MListBox",         "MLoggerFace",     "MMBox",            "MModelFace",
    "MOptionMenu",     "MPhotoMapWindow",  "MPhotoRenderFace", "MPhotoViewFace",  "MProgressFace",
    "MProject",        "MRaceCourseMapFace", "MRootWindow",   "MScaleBar",        "MSceneViewFace",
    "MScrollArrow",    "MScrollBase",      "MScrollBox",      "MScrollPinch",     "MScrollWindow",
    "MScrollable",     "MSelectBar",       "MSelectBox",      "MSlideShowFace",   "MSliderBar",
    "MTextBoxFace",    "MTextFace",        "MToolTipFace",    "MVBox",            "MVirtualFace",
    "MWidget"};

// An argument the script left out reads as an empty Value, so natives can ask for any position
// without checking the count first.
Value arg(Args args, std::size_t i) { return i < args.size() ? args[i] : Value{}; }

// of_float is given the bit pattern, not the number: 1.0f goes in as 0x3F800000. int_arg and
// sync_frames undo this with the reverse cast on float_bits.
Value float_value(float f) { return Value::of_float(std::bit_cast<std::uint32_t>(f)); }

// An integer unchanged, a float truncated toward zero (NaN 0, saturated), anything else 0.
std::int32_t int_arg(Args args, std::size_t i) {
    const Value v = arg(args, i);
    if (v.kind == Kind::integer) return v.integer;
    if (v.kind == Kind::floating) return torv::saturate_cast<std::int32_t>(std::bit_cast<float>(v.float_bits));
    return 0;
}

// Strict about the kind: a number gives an empty string here and is not turned into text.
std::string text_arg(Args args, std::size_t i) {
    const Value v = arg(args, i);
    return v.kind == Kind::text ? v.as_string() : std::string();
}

// Shared by script calls that have no effect here; the script gets an empty Value back.
Value nothing(script::Vm&, const Value&, Args) { return Value{}; }

// Returns an owning pointer, so the widget stays alive while a native works on it even if a
// handler drops the page meanwhile. Null when the argument holds no live widget.
std::shared_ptr<LiveWidget> live_arg(Args args, std::size_t i) {
    LiveWidget* w = live_widget_of(arg(args, i));
    return w ? w->self() : nullptr;
}

// class_name decides what dispatch does with the event later. For press and release events it
// turns keysym into a key; for an activate event it does not read keysym. Handling starts at the
// widget stored here.
Value key_event_object(const char* class_name, Args args) {
    auto event = std::make_shared<Object>(class_name);
    event->set("context", arg(args, 0));
    event->set("widget", arg(args, 1));
    // A missing keysym becomes the integer 0, not an empty Value.
    event->set("keysym", args.size() > 2 ? args[2] : Value::of_int(0));
    event->set("state", Value::of_int(0));
    event->set("port", Value::of_int(0));
    return event->as_value();
}

// Port 0 alone has a pad, and a missing port argument counts as 0 through int_arg. Other ports
// report no buttons pressed.
Value pad_buttons(const Runtime::Pad& pad, Args args) {
    return Value::of_int(int_arg(args, 0) == 0 ? static_cast<std::int32_t>(pad.buttons) : 0);
}

Value pad_channel(const Runtime::Pad& pad, Args args) {
    const std::int32_t port = int_arg(args, 0);
    const std::int32_t channel = int_arg(args, 1);
    // The range must be checked before the cast below, where a channel of -1 would become a huge
    // index.
    if (port != 0 || channel < 0 || channel > 3) return float_value(0.0f);
    return float_value(pad.channels[static_cast<std::size_t>(channel)]);
}

// The frames "sync" waits: the seconds at 60 frames a second, at least one.
std::uint64_t sync_frames(Args args) {
    // A call without arguments waits one frame. A value that is no number leaves seconds at 0 and
    // ends at one frame too.
    if (args.empty()) return 1;
    const Value v = args[0];
    double seconds = 0;
    if (v.kind == Kind::integer) seconds = v.integer;
    else if (v.kind == Kind::floating) seconds = std::bit_cast<float>(v.float_bits);
    // The fraction is cut off: 0.5 gives 30 frames, 0.04 gives 2.4 and so 2, and 0.01 gives 0.6,
    // which the next line lifts from 0 to 1. Negative times also end at 1, which keeps the
    // unsigned cast in range.
    const auto frames = torv::saturate_cast<std::int64_t>(static_cast<double>(static_cast<float>(seconds) * 60.0f));
    return frames < 1 ? 1 : static_cast<std::uint64_t>(frames);
}

} // namespace

// The lambdas capture this, so the vm must not call them after the Runtime is gone. The module is
// filled when its provider runs, but the context is built right here, so pump_.render_context is
// set as soon as this returns.
void Runtime::install_natives() {
    vm_->providers["menu"] = [this](script::Vm& machine, const std::shared_ptr<script::Module>& module) {
        // Names its target by module and function, which dispatch looks up when the event's turn
        // comes. Dispatch passes the Runtime's own render context in front of args, not the
        // context stored here.
        module->define("MScriptEvent", machine.native("MScriptEvent", [](script::Vm&, const Value&, Args args) {
            auto event = std::make_shared<Object>("MScriptEvent");
            event->set("context", arg(args, 0));
            event->set("module", arg(args, 1));
            event->set("function", arg(args, 2));
            event->set("args", arg(args, 3));
            return event->as_value();
        }));
        // Carries the function value itself: MFunctionEvent(fn, 1, 2) stores fn as call and [1, 2]
        // as args, and dispatch then calls fn(1, 2) without a context in front.
        module->define("MFunctionEvent", machine.native("MFunctionEvent", [](script::Vm&, const Value&, Args args) {
            auto event = std::make_shared<Object>("MFunctionEvent");
            event->set("call", arg(args, 0));
            // The size test guards begin() + 1, which would lie past the end of an empty argument
            // list.
            event->set("args", Value::array(args.size() > 1 ? std::vector<Value>(args.begin() + 1, args.end())
                                                             : std::vector<Value>{}));
            return event->as_value();
        }));
        // name points to a string literal, so capturing the pointer is enough for natives that run
        // long after this loop.
        for (const char* name : {"MKeyPressEvent", "MKeyReleaseEvent", "MActivateEvent"})
            module->define(name, machine.native(name, [name](script::Vm&, const Value&, Args args) {
                return key_event_object(name, args);
            }));
        module->define("MKeyEvent", machine.native("MKeyEvent", [](script::Vm&, const Value&, Args args) {
            auto event = std::make_shared<Object>("MKeyEvent");
            event->set("keysym", args.empty() ? Value::of_int(0) : args[0]);
            event->set("state", Value::of_int(0));
            event->set("port", Value::of_int(0));
            event->set("widget", Value{});
            return event->as_value();
        }));
        // A new object is made at each call. Its registering and loading methods do nothing;
        // getUpdateContext reads pump_ when it is called, not when the manager is made.
        module->define("MManager", machine.native("MManager", [this](script::Vm&, const Value&, Args) {
            auto manager = std::make_shared<Object>("MManager");
            for (const char* name : {"registerClass", "registerPrototype", "registerPrototypes", "finishProject",
                                     "loadPrototype", "loadWidget", "getPrototype"})
                manager->method(name, nothing);
            manager->method("getUpdateContext", [this](script::Vm&, const Value&, Args) { return pump_.update_context; });
            return manager->as_value();
        }));
        for (const char* name : kEmptyClasses)
            module->define(name, std::make_shared<script::Module>(name, module, true)->as_value());
        auto movie = std::make_shared<script::Module>("MMovieFace", module, true);
        for (const char* name : {"initialize", "terminate", "preload", "loadIpic", "asyncSound", "setPause"})
            movie->define(name, machine.native(std::string("MMovieFace::") + name, nothing));
        // The flag belongs to the Runtime and not to one movie widget, so the last call wins. A
        // call without an argument switches it off.
        movie->define("expandAlpha", machine.native("MMovieFace::expandAlpha", [this](script::Vm&, const Value&, Args args) {
            expand_alpha_ = !args.empty() && args[0].truthy();
            return Value{};
        }));
        module->define("MMovieFace", movie->as_value());

        // Comes after the definitions above, so the services are handed a module that already has
        // those names.
        menu_services().install_natives(*this, module);
        module->stub_missing = 1;
    };
    vm_->providers["vx4app"] = [](script::Vm&, const std::shared_ptr<script::Module>&) {};

    // One object plays both contexts, so a transition that a script sets through the update
    // context is the one the frame step reads from the render context.
    auto context = std::make_shared<Object>("MRenderContext");
    pump_.render_context = context->as_value();
    pump_.update_context = pump_.render_context;
    // Holds context by reference and is used only during this call. The natives added to the
    // context do not capture it, so the object does not keep itself alive.
    const auto method = [&context](const char* name, script::NativeFunction function) {
        context->method(name, std::move(function));
    };
    method("createRenderContext", nothing);
    method("getRenderContext", [this](script::Vm&, const Value&, Args) { return pump_.render_context; });
    method("enterEventLoop", [this](script::Vm&, const Value&, Args) {
        enter_event_loop();
        return Value{};
    });
    method("leaveEventLoop", [this](script::Vm&, const Value&, Args) {
        leave_event_loop();
        return Value{};
    });
    method("getPadButtonState", [this](script::Vm&, const Value&, Args args) { return pad_buttons(keys_.pad, args); });
    method("getLastPadButtonState", [this](script::Vm&, const Value&, Args args) { return pad_buttons(keys_.last_pad, args); });
    method("getPadAnalogChannel", [this](script::Vm&, const Value&, Args args) { return pad_channel(keys_.pad, args); });
    method("getLastPadAnalogChannel", [this](script::Vm&, const Value&, Args args) { return pad_channel(keys_.last_pad, args); });
    method("loadGpbFromMC", nothing);
    method("setStartPage", nothing);
    // Answers 1 if any open page has the entry, trying the top page first, and 0 otherwise or when
    // no project is loaded.
    method("existGpbBinary", [this](script::Vm&, const Value&, Args args) {
        if (args.empty() || !view_.project) return Value::of_int(0);
        const std::string name = args[0].to_string();
        if (view_.project->has_entry(view_.pages.empty() ? std::string() : view_.pages.back()->name, name)) return Value::of_int(1);
        for (const auto& page : view_.pages)
            if (view_.project->has_entry(page->name, name)) return Value::of_int(1);
        return Value::of_int(0);
    });
    method("getStartPage", nothing);
    // Takes either (context, key) or (context, table, key). Fewer than two arguments give an empty
    // Value, not text.
    method("translate", [this](script::Vm&, const Value&, Args args) {
        if (args.size() < 2) return Value{};
        if (args.size() == 2) return Value::string(translate(args[0], std::string(), args[1].to_string()));
        return Value::string(translate(args[0], args[1].to_string(), args[2].to_string()));
    });
    method("getUpdateContext", [this](script::Vm&, const Value&, Args) { return pump_.update_context; });
    method("startPage", [this](script::Vm& machine, const Value&, Args args) {
        const auto page = live_arg(args, 0);
        if (!page) return Value{};
        const Value transition = machine.attribute(pump_.render_context, "transition");
        // While the transition's phase is 0 the opening is put off until the phase changes. That
        // needs a current task that can suspend; otherwise the page is opened at once.
        if (menu_services().transition_phase(transition) == 0 && machine.current && machine.current->can_suspend) {
            // Weak, so the wait does not keep the page alive. If the page has gone by then, lock
            // gives null and nothing is opened.
            std::weak_ptr<LiveWidget> weak = page;
            machine.wait([transition] { return menu_services().transition_phase(transition) != 0; },
                         [this, weak](script::Vm&) {
                             if (auto p = weak.lock()) open_page(p, true);
                         });
            return Value{};
        }
        open_page(page, true);
        return Value{};
    });
    // Unlike startPage this passes false to open_page and does not wait for the transition.
    method("pushPage", [this](script::Vm&, const Value&, Args args) {
        if (const auto page = live_arg(args, 0)) open_page(page, false);
        return Value{};
    });
    // An argument that is no live widget counts as none, so the top page is closed. With no pages
    // open nothing happens.
    method("closePage", [this](script::Vm&, const Value&, Args args) {
        if (const auto page = live_arg(args, 0)) close_page(page);
        else if (!view_.pages.empty()) close_page(view_.pages.back());
        return Value{};
    });
    method("getCurrentPage", [this](script::Vm&, const Value&, Args) {
        return view_.pages.empty() ? Value{} : view_.pages.back()->as_value();
    });
    method("finish", [this](script::Vm&, const Value&, Args) {
        finish();
        return Value{};
    });
    method("sync", [this](script::Vm& machine, const Value&, Args args) {
        const std::uint64_t frames = sync_frames(args);
        // Clamped because the sum could wrap round to a small number and end the wait at once. In
        // the usual case sync(0.5) at frame 100 waits for frame 130.
        const std::uint64_t until =
            frames > std::numeric_limits<std::uint64_t>::max() - pump_.frame ? std::numeric_limits<std::uint64_t>::max()
                                                                        : pump_.frame + frames;
        // update() raises frame before it pumps, so a wait of one frame can end in the next
        // update.
        machine.wait([this, until] { return pump_.frame >= until; });
        return Value{};
    });
    method("pushEvent", [this](script::Vm&, const Value&, Args args) {
        if (!args.empty()) push_event(args[0]);
        return Value{};
    });
    for (const char* name : {"flushKeyEvent", "flushEvent"})
        method(name, [this](script::Vm&, const Value&, Args) {
            flush_key_events();
            return Value{};
        });
    method("filterEvent", nothing);
    method("getCommonPage", [this](script::Vm&, const Value&, Args args) {
        const std::string name = text_arg(args, 0);
        const auto page = common_page(name);
        if (!page) return Value{};
        // Other pages are returned as they are. ConfirmDialog gets a wrapper, so that open can let
        // card_answer reply before the page's own script is called.
        if (name != "ConfirmDialog") return page->as_value();
        auto dialog = std::make_shared<Object>("ConfirmDialog");
        // Weak: a script may keep the wrapper in the page it stands for.
        std::weak_ptr<LiveWidget> weak = page;
        dialog->method("open", [this, weak](script::Vm& machine, const Value&, Args call) {
            const auto target = weak.lock();
            if (!target) return Value{};
            const Value open = machine.attribute(target->as_value(), "open");
            // card_answer is given the third argument, so shorter calls go straight to the page.
            // Without an answer the call is passed on unchanged. An answer with empty text returns
            // its number and the dialog stays closed.
            if (call.size() >= 3) {
                if (const auto answer = card_answer(*this, call[2].to_string())) {
                    if (answer->second.empty()) return Value::of_int(answer->first);
                    const std::int32_t number = answer->first;
                    // An answer with text opens the dialog with that text and 2 as second
                    // argument. What the page's open returns is ignored, and the continuation
                    // gives number in its place.
                    machine.then_call(open, {call[0], Value::of_int(2), Value::string(answer->second)},
                                      [number](script::Vm&, const Value&) { return Value::of_int(number); });
                    return Value{};
                }
            }
            machine.then_call(open, std::vector<Value>(call.begin(), call.end()));
            return Value{};
        });
        dialog->method("forceCancel", [weak](script::Vm& machine, const Value&, Args call) {
            if (const auto target = weak.lock())
                machine.then_call(machine.attribute(target->as_value(), "forceCancel"),
                                  std::vector<Value>(call.begin(), call.end()));
            return Value{};
        });
        return dialog->as_value();
    });
    method("getCursorProject", [this](script::Vm&, const Value&, Args) {
        return view_.common_root ? view_.common_root->as_value() : Value{};
    });
    // The page holds its focus weakly, so a widget that no longer exists gives an empty Value.
    method("getPrelightWidget", [this](script::Vm&, const Value&, Args) {
        if (view_.pages.empty()) return Value{};
        const auto focus = view_.pages.back()->focus_widget.lock();
        return focus ? focus->as_value() : Value{};
    });
    // The script learns of a failure through 0, and a note names the folder and pack. A call with
    // no project loaded ends the same way.
    method("loadGpb", [this](script::Vm&, const Value&, Args args) {
        const std::string folder = text_arg(args, 0);
        const std::string pack = text_arg(args, 1);
        if (view_.project && view_.project->load_pack(folder, pack)) return Value::of_int(1);
        note("no pictures " + folder + " " + pack);
        return Value::of_int(0);
    });
    method("unloadGpb", [this](script::Vm&, const Value&, Args args) {
        if (view_.project) view_.project->unload_pack(text_arg(args, 0));
        return Value{};
    });
    for (const char* name : {"captureScreen", "releaseScreen", "shotScreen", "openOSKeyboard", "closeOSKeyboard",
                             "setMousePositionOnFocus"})
        method(name, nothing);

    // Starting values of attributes that scripts can change. start_project and start_layout
    // themselves put back just transition and cursor_visible, so the others pass through both
    // untouched.
    context->set("cursor_speed_ratio", float_value(1.0f));
    context->set("repeat_start", Value::of_int(20));
    context->set("repeat_speed", Value::of_int(4));
    context->set("enable", Value::of_int(1));
    context->set("event_mask", Value::of_int(2147483647));
    context->set("clear", Value::of_int(1));
    context->set("pause", Value::of_int(0));
    context->set("transition", Value{});
    context->set("opacity", float_value(1.0f));
    context->set("cursor", Value{});
    context->set("cursor_visible", Value::of_int(1));
    context->set("follow_mode", Value::of_int(0));
    context->set("grab_widget", Value{});
    context->set("popup_widget", Value{});
    // A property, so it is worked out at each read: with the last key at frame 300 and the pump at
    // frame 390 it gives 90 / 60 = 1.5 seconds.
    context->property("time_after_last_input", [this] {
        return float_value(static_cast<float>(pump_.frame - keys_.last_key_frame) / 60.0f);
    });
}

} // namespace kelv::menu
