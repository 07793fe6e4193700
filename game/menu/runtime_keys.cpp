/*
 * Turns pad changes and key calls into queued events, and carries each dispatched key through the
 * widgets of the top page. A press climbs from the target to the page, and at each widget built-in
 * handling, the script's `onKeyPress` and the after-key handling may stop it. If nothing does,
 * directions move the focus and accept or cancel become activate or cancel events. Handlers can
 * suspend, so the progress of a press lives in a shared `KeyChain` and not on the stack.
 */
#include "engine/base/saturate.h"
#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/script/vm.h"

#include <algorithm>
#include <bit>
#include <typeinfo>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

struct ReleaseBit {
    std::uint32_t mask;
    Key key;
};
// In the order they are examined; two bits both release cancel.
constexpr std::array<ReleaseBit, 12> kReleaseBits{{{0x0001, Key::up},
                                                   {0x0002, Key::down},
                                                   {0x0004, Key::left},
                                                   {0x0008, Key::right},
                                                   {0x0100, Key::l1},
                                                   {0x0200, Key::l2},
                                                   {0x0800, Key::r1},
                                                   {0x1000, Key::r2},
                                                   {0x0080, Key::accept},
                                                   {0x0010, Key::cancel},
                                                   {0x0040, Key::cancel},
                                                   {0x4000, Key::start}}};

// Guards indexing into `kKeys`; the signed conversion lets negative values be rejected too.
bool in_key_set(Key key) {
    const auto n = static_cast<std::int32_t>(key);
    return n >= 0 && n < static_cast<std::int32_t>(kKeys.size());
}

bool handled(const Value& v) {
    // The float test looks at the exponent bits alone: both zeros and denormals count as not
    // handled, while 1.0, infinities and NaN count as handled. Values of other kinds never stop a
    // key.
    return (v.kind == Kind::integer && v.integer != 0) ||
           (v.kind == Kind::floating && (v.float_bits & 0x7F800000u) != 0);
}

// A `keysym` as a number: an integer, a float truncated (NaN 0, saturated), else 0.
std::int32_t code_of(const Value& v) {
    if (v.kind == Kind::integer) return v.integer;
    if (v.kind == Kind::floating) return torv::saturate_cast<std::int32_t>(std::bit_cast<float>(v.float_bits));
    return 0;
}

Value key_event(Runtime& runtime, const char* class_name, Key key, LiveWidget& page) {
    auto event = std::make_shared<Object>(class_name);
    // In the members' sorted order, so each goes in at the end without a search.
    const auto add = [&](const char* name, Value value) {
        event->members.emplace_hint(event->members.end(), name, std::make_shared<script::Variable>(std::move(value)));
    };
    // The event names the page as its `widget`, whichever widget has the focus. `keysym` is read
    // back by `key_step`, so what is stored here must be a code that `key_of_code` can find.
    add("context", runtime.render_context());
    add("keysym", Value::of_int(keysym(key)));
    add("port", Value::of_int(0));
    add("state", Value::of_int(0));
    add("widget", page.as_value());
    return event->as_value();
}

// The target and its parents up to the page (or to the first widget without a parent).
std::vector<std::shared_ptr<LiveWidget>> widget_chain(const std::shared_ptr<LiveWidget>& target, const LiveWidget* page) {
    std::vector<std::shared_ptr<LiveWidget>> chain;
    chain.reserve(16);
    std::shared_ptr<LiveWidget> at = target;
    while (at) {
        chain.push_back(at);
        // The page is added before the walk stops, so it comes last. A null `page` never matches,
        // and the walk then goes on to the root.
        if (at.get() == page) break;
        // LiveWidget is final: an exact type test stands for the cast, once a step.
        std::shared_ptr<script::Module> parent = at->parent.lock();
        // A parent that is a module but not a `LiveWidget` ends the chain just as a missing parent
        // does.
        at = parent && typeid(*parent) == typeid(LiveWidget) ? std::static_pointer_cast<LiveWidget>(std::move(parent))
                                                             : nullptr;
    }
    return chain;
}

std::shared_ptr<LiveWidget> chain_target(const std::shared_ptr<LiveWidget>& given, const std::shared_ptr<LiveWidget>& page) {
    // An explicit widget wins, then the page's focus, then the page itself, so the chain is never
    // empty for an open page.
    if (given) return given;
    if (auto focus = page->focus_widget.lock()) return focus;
    return page;
}

// A key press on its way up its chain; the handlers' `done` callables hold it, so it
// survives handlers that suspend and pages that close meanwhile.
struct KeyChain {
    std::vector<std::shared_ptr<LiveWidget>> chain;
    std::shared_ptr<LiveWidget> page;
    Value event;
    // The last recognised key; it stays as it is when the event's `keysym` matches no known code.
    Key key = Key::up;
};

// Default action for a press that nothing stopped. Directions navigate; apart from them only
// accept, cancel and, in forelap, start have an effect.
void end_of_chain(Runtime& runtime, KeyChain& state) {
    const Key key = state.key;
    if (key == Key::up || key == Key::down || key == Key::left || key == Key::right) {
        runtime.navigate(key);
        return;
    }
    const bool forelap = runtime.is_forelap();
    if (!(key == Key::accept || key == Key::cancel || (forelap && key == Key::start))) return;
    std::shared_ptr<LiveWidget> aim = state.page->focus_widget.lock();
    // Without a focus, cancel still reaches the page, but accept is dropped unless forelap is on.
    if (!aim && (key == Key::cancel || forelap)) aim = state.page;
    if (!aim) return;
    const bool cancel = key == Key::cancel;
    auto event = std::make_shared<Object>(cancel ? "MCancelEvent" : "MActivateEvent");
    event->set("widget", aim->as_value());
    event->set("context", runtime.render_context());
    // The null page lets this chain climb past the page to the topmost widget parent.
    runtime.run_chain(widget_chain(aim, nullptr), 0, cancel ? "onCancel" : "onActivate",
                      {runtime.render_context(), event->as_value()}, {});
}

// True means the widget used the key and the climb ends.
bool after_key(Runtime& runtime, LiveWidget& widget, Key key) {
    if (widget.is("ListBox")) return menu_services().list_key_after(runtime, widget, key);
    if (widget.is("ScaleBar")) return menu_services().scale_bar_key_after(runtime, widget, key);
    return false;
}

// Continues the climb at `index`. Widgets without a script handler are passed in this loop; one
// with a handler ends the call, and its completion callback starts again at the next widget.
void key_step(Runtime& runtime, const std::shared_ptr<KeyChain>& state, std::size_t index) {
    for (std::size_t i = index;; ++i) {
        // The key is decoded again at every step because handlers share the event and may change
        // `keysym`. If one turns up into down, the widgets above see down and the final navigation
        // goes down.
        if (Object* event = object_of(state->event))
            if (const auto key = key_of_code(code_of(event->get("keysym")))) state->key = *key;
        if (i >= state->chain.size()) {
            end_of_chain(runtime, *state);
            return;
        }
        const std::shared_ptr<LiveWidget> w = state->chain[i];
        const Key key = state->key;
        // The built-in handling comes before the script and is skipped for the page itself.
        if (w != state->page && menu_services().widget_key(runtime, *w, key)) return;
        const auto it = w->members.find("onKeyPress");
        if (it != w->members.end() && it->second && it->second->value.kind == Kind::function) {
            // The callback owns `state`, which keeps the chain and event alive while the handler
            // is suspended. It passes `after_key` the key as it was before the handler ran; a
            // change to `keysym` takes effect from the next widget on.
            runtime.run(it->second->value, {runtime.render_context(), state->event}, w->path() + "::onKeyPress",
                        [&runtime, state, w, i, key](const Value& result) {
                            if (handled(result) || after_key(runtime, *w, key)) return;
                            key_step(runtime, state, i + 1);
                        });
            return;
        }
        if (after_key(runtime, *w, key)) return;
    }
}

} // namespace

std::int32_t keysym(Key key) { return in_key_set(key) ? kKeys[static_cast<std::size_t>(key)].code : 0; }

std::string key_name(Key key) { return in_key_set(key) ? kKeys[static_cast<std::size_t>(key)].name : "?"; }

std::optional<Key> key_by_name(std::string_view name) {
    // An extra name for accept, checked before the names in the table.
    if (name == "cross") return Key::accept;
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (name == kKeys[i].name) return static_cast<Key>(i);
    return std::nullopt;
}

std::optional<Key> key_of_code(std::int32_t code) {
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i].code == code) return static_cast<Key>(i);
    return std::nullopt;
}

void Runtime::set_pad(const Pad& state) {
    // Both pad states are stored even when keys are not taken, so a release in that time is
    // dropped and not reported later.
    keys_.last_pad = keys_.pad;
    keys_.pad = state;
    if (!keys_taken()) return;
    for (const ReleaseBit& row : kReleaseBits) {
        // Only a bit that was set and is now clear counts. Going from 0x0011 to 0x0001 clears
        // 0x0010 and queues one cancel release, while up remains held.
        if ((keys_.last_pad.buttons & row.mask) == 0 || (keys_.pad.buttons & row.mask) != 0) continue;
        Event e;
        e.kind = 0;
        e.key = row.key;
        e.released = true;
        pump_.events.push_back(std::move(e));
    }
}

// A numeric zero in `event_mask` turns key input off; a mask that is not a number leaves it on.
bool Runtime::keys_taken() {
    const Value mask = vm_->attribute(pump_.render_context, "event_mask");
    if (mask.kind == Kind::integer) return mask.integer != 0;
    if (mask.kind == Kind::floating) return (mask.float_bits & 0x7F800000u) != 0; // the console's zeros
    return true;
}

void Runtime::key(Key k, bool repeat) {
    if (!keys_taken()) return;
    Event e;
    e.kind = 0;
    e.key = k;
    e.repeat = repeat;
    pump_.events.push_back(std::move(e));
    // Refused keys return earlier, so this frame number marks the last key that was queued.
    keys_.last_key_frame = pump_.frame;
}

void Runtime::flush_key_events() {
    // Presses and releases both have kind 0, so both are removed; other events keep their order.
    std::erase_if(pump_.events, [](const Event& e) { return e.kind == 0; });
}

// Does nothing without an open page. The page is fixed here, so the press stays with it even if a
// handler opens another one.
void Runtime::dispatch_key(Key k, const std::shared_ptr<LiveWidget>& widget) {
    if (view_.pages.empty()) return;
    auto state = std::make_shared<KeyChain>();
    state->page = view_.pages.back();
    state->chain = widget_chain(chain_target(widget, state->page), state->page.get());
    state->event = key_event(*this, "MKeyPressEvent", k, *state->page);
    state->key = k;
    key_step(*this, state, 0);
}

// Releases get only the `onKeyRelease` handlers along the chain, without the built-in widget
// handling, navigation or activation of a press.
void Runtime::dispatch_release(Key k, const std::shared_ptr<LiveWidget>& widget) {
    if (view_.pages.empty()) return;
    const auto page = view_.pages.back();
    auto chain = widget_chain(chain_target(widget, page), page.get());
    const Value event = key_event(*this, "MKeyReleaseEvent", k, *page);
    run_chain(std::move(chain), 0, "onKeyRelease", {pump_.render_context, event}, {});
}

} // namespace kelv::menu
