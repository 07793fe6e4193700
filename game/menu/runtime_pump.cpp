/*
 * Drives the menus frame by frame and runs the script work they cause. The pump serves the last
 * running task first, then the events in order of arrival, then the watchers that fired; most of
 * what it starts goes through run, which stacks tasks in tasks_.running. A top task that waits
 * outside an event loop therefore holds back events and watchers until its condition comes true.
 * Handlers whose answer is needed at once go round that stack through call_now and bubble_now.
 */
#include "engine/base/saturate.h"
#include "game/menu/card.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/script/vm.h"

#include <algorithm>
#include <bit>

namespace kelv::menu {

using script::Kind;
using script::Value;

void Runtime::update() {
    // Raised first, so waits and watchers see the new number in this frame's pump.
    ++pump_.frame;
    step_frame_objects();
    queue_focus_events();
    pump();
    // A task inside an event loop still counts as running, so the save waits until that loop is
    // left. The wish is dropped even if the configuration rules out saving.
    if (requests_.autosave_wanted && tasks_.running.empty() && pump_.events.empty()) {
        requests_.autosave_wanted = false;
        if (!config_.console_card_flow && !config_.no_saving) autosave(*this);
    }
}

// Updates until the menu has rested for two frames in a row or has finished, for at most the given
// number of frames. A transition phase of 0 or more counts as movement. With frames at 1 quiet
// cannot reach 2, so unless the project finishes idle() decides.
bool Runtime::settle(std::int32_t frames) {
    if (frames <= 0) return idle();
    int quiet = 0;
    for (std::int32_t i = 0; i < frames; ++i) {
        update();
        if (requests_.finished) return true;
        const std::int32_t phase = menu_services().transition_phase(vm_->attribute(pump_.render_context, "transition"));
        const bool resting = pump_.events.empty() && tasks_.fired_watchers.empty() &&
                             std::all_of(tasks_.running.begin(), tasks_.running.end(), [](const Running& r) { return r.in_event_loop; });
        quiet = resting && phase < 0 ? quiet + 1 : 0;
        if (quiet >= 2) return true;
    }
    return idle();
}

// Tasks in an event loop count as idle. Unlike settle this does not look at the transition.
bool Runtime::idle() const {
    if (!pump_.events.empty() || !tasks_.fired_watchers.empty()) return false;
    return std::all_of(tasks_.running.begin(), tasks_.running.end(), [](const Running& r) { return r.in_event_loop; });
}

void Runtime::step_frame_objects() {
    // Goes by index, so the list may grow during a step. An expired entry is erased without
    // advancing, since the next one slides into its place.
    for (std::size_t i = 0; i < tasks_.actors.size();) {
        if (auto actor = tasks_.actors[i].lock()) {
            menu_services().step_actor(*actor);
            ++i;
        } else {
            tasks_.actors.erase(tasks_.actors.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    menu_services().step_transition(vm_->attribute(pump_.render_context, "transition"));
    const auto open = view_.pages; // a step may open or close pages
    for (const auto& page : open) {
        menu_services().step_widgets(*this, *page);
        menu_services().pack_page(*page);
    }
}

void Runtime::pump() {
    // A handler that gets here again, for example through start_project, returns at once and
    // leaves its work to the loop already running.
    if (pump_.pumping != 0) return;
    struct Guard {
        std::int32_t& count;
        explicit Guard(std::int32_t& c) : count(c) { ++count; }
        ~Guard() { --count; }
    } guard(pump_.pumping);

    // Bounded so that handlers which keep queueing events cannot hold the frame for ever; the rest
    // waits for the next pump.
    for (int pass = 0; pass < kPumpPasses; ++pass) {
        if (!tasks_.running.empty()) {
            Running& last = tasks_.running.back();
            // run adds the record before its task exists, so an empty one can turn up. It is
            // dropped without calling done.
            if (!last.task) {
                tasks_.running.pop_back();
                continue;
            }
            bool go_on = false;
            if (last.task->state == script::Task::State::waiting) {
                // Only the top task is polled. If it still waits in an event loop, events may run
                // above it; any other unfinished wait ends this pump.
                if (last.task->wait_until && !last.task->wait_until()) {
                    if (!tasks_.running.back().in_event_loop) return;
                    go_on = true;
                } else {
                    reset_steps(kRunStepLimit);
                    // Copied because the resumed script may add or drop records, which can move or
                    // destroy the one last refers to.
                    const auto task = tasks_.running.back().task;
                    vm_->resume(*task);
                    continue;
                }
            }
            if (!go_on) {
                // Taken off the stack before done is called, since done may start the next handler
                // of a chain and push a new record.
                Running ended = std::move(tasks_.running.back());
                tasks_.running.pop_back();
                if (ended.task->state == script::Task::State::failed)
                    note("script error in " + ended.label + ": " + ended.task->error);
                else if (ended.done)
                    ended.done(ended.task->result);
                continue;
            }
        }
        // After finish, tasks already running may still end, but no further event or watcher is
        // started.
        if (requests_.finished) return;
        if (!pump_.events.empty()) {
            Event event = std::move(pump_.events.front());
            pump_.events.pop_front();
            dispatch(event);
            continue;
        }
        // Watchers are stepped once a frame however many passes the pump makes, and over a copy,
        // so the list may change meanwhile.
        if (tasks_.watch_frame != pump_.frame) {
            tasks_.watch_frame = pump_.frame;
            const auto registered = tasks_.watchers;
            for (const auto& w : registered)
                if (step_watcher(*w)) tasks_.fired_watchers.push_back(w);
        }
        if (tasks_.fired_watchers.empty()) return;
        const auto watcher = std::move(tasks_.fired_watchers.front());
        tasks_.fired_watchers.pop_front();
        // A watcher may have been removed between firing and its turn; remove_watcher leaves the
        // fired list alone.
        if (std::find(tasks_.watchers.begin(), tasks_.watchers.end(), watcher) == tasks_.watchers.end()) continue;
        Value function, argument;
        if (!watcher_call(*watcher, function, argument) || !function.heap || !function.heap->callable()) continue;
        watcher_called(*watcher);
        const std::size_t queued = pump_.events.size();
        run(function, {argument}, "a watcher's function", {});
        // Events queued by the last fired watcher's function are left for the next pump.
        if (pump_.events.size() > queued && tasks_.fired_watchers.empty()) return;
    }
}

void Runtime::push_event(const Value& value) {
    Event e;
    e.kind = 1;
    e.object = value;
    pump_.events.push_back(std::move(e));
}

void Runtime::push_script_event(LiveWidget& widget, const std::string& function) {
    // A widget that no shared_ptr owns, such as one being destroyed, gets no event.
    if (widget.weak_from_this().expired()) return;
    auto event = std::make_shared<Object>("MScriptEvent");
    event->set("module", widget.as_value());
    event->set("function", Value::string(function));
    push_event(event->as_value());
}

namespace {

// The widget's own member of that name when it holds a function value.
Value own_function(const LiveWidget& widget, const std::string& name) {
    const auto it = widget.members.find(name);
    if (it == widget.members.end() || !it->second || it->second->value.kind != Kind::function) return {};
    return it->second->value;
}

} // namespace

// The function is looked up now, so replacing the member later does not change the queued call.
// push_script_event leaves that lookup to dispatch.
void Runtime::queue_call(LiveWidget& widget, const std::string& name, std::vector<Value> args) {
    Value function = own_function(widget, name);
    if (function.kind != Kind::function) return;
    queue_function(std::move(function), std::move(args), widget.path() + "::" + name);
}

void Runtime::queue_function(Value function, std::vector<Value> args, std::string name) {
    Event e;
    e.kind = 2;
    e.function = std::move(function);
    e.args = std::move(args);
    e.name = std::move(name);
    pump_.events.push_back(std::move(e));
}

// Kind 0 is a key, 1 an event object from a script and 2 a function with its arguments ready.
void Runtime::dispatch(Event& event) {
    if (pump_.trace_calls && event.kind == 0) note("key " + key_name(event.key));
    if (event.kind == 2) {
        run(event.function, std::move(event.args), std::move(event.name), {});
        return;
    }
    if (event.kind == 0) {
        keys_.key_repeat = event.repeat;
        if (event.released) dispatch_release(event.key, nullptr);
        else dispatch_key(event.key, nullptr);
        return;
    }
    Object* object = object_of(event.object);
    if (!object) return;
    const std::string& cls = object->class_name;
    if (cls == "MKeyPressEvent" || cls == "MKeyReleaseEvent" || cls == "MActivateEvent") {
        LiveWidget* widget = live_widget_of(object->get("widget"));
        if (!widget) return;
        if (cls != "MActivateEvent") {
            const Value sym = object->get("keysym");
            std::int32_t code = 0;
            if (sym.kind == Kind::integer) code = sym.integer;
            else if (sym.kind == Kind::floating) code = torv::saturate_cast<std::int32_t>(std::bit_cast<float>(sym.float_bits));
            // A code that matches no key drops the event. Otherwise handling starts at the event's
            // widget, where keys of kind 0 pass null.
            const auto key = key_of_code(code);
            if (!key) return;
            if (cls == "MKeyPressEvent") dispatch_key(*key, widget->self());
            else dispatch_release(*key, widget->self());
            return;
        }
        std::vector<std::shared_ptr<LiveWidget>> chain;
        for (LiveWidget* w = widget; w; w = w->parent_widget()) chain.push_back(w->self());
        run_chain(std::move(chain), 0, "onActivate", {pump_.render_context, event.object}, {});
        return;
    }
    std::vector<Value> args;
    std::string label = "an event's function";
    // Without a call value the function is found by module and name and gets the render context
    // first. With args [5] such an event calls function(context, 5), while one with a call value
    // calls it with 5 alone.
    Value function = object->get("call");
    if (function.kind == Kind::nil) {
        const std::string name = object->get("function").to_string();
        function = vm_->attribute(object->get("module"), name);
        args.push_back(pump_.render_context);
        label = name;
    }
    if (const auto* items = object->get("args").items()) args.insert(args.end(), items->begin(), items->end());
    if (function.heap && function.heap->callable()) run(function, std::move(args), std::move(label), {});
}

// Calls the handler directly, without a record in tasks_.running. An empty Value can mean no
// handler, an error or an empty result, so callers such as finish carry on after a failing script.
Value Runtime::call_now(LiveWidget& widget, const std::string& name, std::vector<Value> args) {
    const Value function = own_function(widget, name);
    if (function.kind != Kind::function) return {};
    try {
        return vm_->call(function, args);
    } catch (const std::exception& e) {
        // Any failure of a handler called at once, a script that does not read included,
        // stays a script error of that handler.
        note("script error in " + widget.path() + "::" + name + ": " + e.what());
        return {};
    }
}

// Asks the widget, then its parents, and returns the first answer that is not zero. As in
// run_chain, 0, -0 and denormal floats pass the event on.
Value Runtime::bubble_now(LiveWidget& widget, const std::string& name, const std::vector<Value>& args) {
    std::shared_ptr<LiveWidget> at = widget.self();
    while (at) {
        const Value result = call_now(*at, name, args);
        if ((result.kind == Kind::integer && result.integer != 0) ||
            (result.kind == Kind::floating && (result.float_bits & 0x7F800000u) != 0))
            return result;
        // Read after the handler has run, so a widget it moved goes on from its new parent; at
        // keeps the widget alive until then.
        LiveWidget* parent = at->parent_widget();
        at = parent ? parent->self() : nullptr;
    }
    return {};
}

// Marks the top running record, so events are handled above it while it waits. Without a task that
// can suspend it does nothing.
void Runtime::enter_event_loop() {
    if (tasks_.running.empty() || !vm_->current || !vm_->current->can_suspend) return;
    const std::size_t index = tasks_.running.size() - 1;
    tasks_.running[index].in_event_loop = true;
    // Held by index because the vector may move its records. If the record is gone the wait ends
    // too.
    vm_->wait([this, index] { return index >= tasks_.running.size() || !tasks_.running[index].in_event_loop; });
}

void Runtime::leave_event_loop() {
    // Ends the innermost loop only. Its task resumes when the pump next finds it on top with the
    // flag cleared.
    for (auto it = tasks_.running.rbegin(); it != tasks_.running.rend(); ++it)
        if (it->in_event_loop) {
            it->in_event_loop = false;
            return;
        }
}

void Runtime::add_watcher(const std::shared_ptr<Object>& watcher) {
    if (std::find(tasks_.watchers.begin(), tasks_.watchers.end(), watcher) == tasks_.watchers.end()) tasks_.watchers.push_back(watcher);
}

void Runtime::remove_watcher(const Object* watcher) {
    std::erase_if(tasks_.watchers, [&](const std::shared_ptr<Object>& w) { return w.get() == watcher; });
}

// Held weakly, so tracking does not prolong an actor's life, and added once, so it is stepped once
// a frame.
void Runtime::track_actor(const std::shared_ptr<script::Heap>& actor) {
    for (const auto& a : tasks_.actors)
        if (a.lock() == actor) return;
    tasks_.actors.push_back(actor);
}

} // namespace kelv::menu
