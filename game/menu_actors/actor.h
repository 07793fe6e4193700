#pragma once

// The base of the menu actors: native script objects that change a page widget once a
// frame. A widget's actor slot keeps its one actor alive; the Runtime's actor list holds
// actors weakly and steps one only while its widget exists and still holds it
// (`step_actor`). Actors read "x", "y", "w" and "h" through `LiveWidget::get` and write
// float values through `LiveWidget::set_property`.
//
// The actor classes are made through one table of constructors in the installer's order
// (`actor_classes`); a class without a maker is not registered.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/switch_colors.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kelv::menu {

class LiveWidget;

class Actor : public Object {
public:
    using Object::Object;

    // One frame of the actor's work on its widget.
    virtual void step() = 0;
    // Back to the starting point.
    virtual void rewind() {}
    // The actor is made for the widget or attached to it.
    virtual void attached(LiveWidget&) {}

    // The widget when it still exists.
    std::shared_ptr<LiveWidget> target() const { return widget.lock(); }
    // The same widget: while `step_actor` steps this actor, the one it holds; else the live
    // one, held in `hold`.
    LiveWidget* target(std::shared_ptr<LiveWidget>& hold) const {
        if (stepped_) return stepped_;
        hold = widget.lock();
        return hold.get();
    }

    std::weak_ptr<LiveWidget> widget;

private:
    friend void step_actor(script::Heap& object);
    LiveWidget* stepped_ = nullptr;
};

// "rewind", "initialize" (both call `rewind` through a weak reference) and "name" (an empty
// text).
void common_methods(Actor& actor);

// The widget's number property as a float: integers and floats by value, anything else 0.
float widget_number(const LiveWidget& widget, const char* name);
float widget_number(const LiveWidget& widget, const std::string& name);

// The Forelap switch colours, asked once an installation and shared by its switch actors.
struct SwitchColorCache {
    bool asked = false;
    std::shared_ptr<const std::optional<SwitchColors>> colors;
};

// What a constructor native hands its class's maker.
struct ActorMaking {
    Runtime& runtime;
    SwitchColorCache& switch_colors;
    std::span<const script::Value> args;
    // The first argument's live widget, or null.
    std::shared_ptr<LiveWidget> widget;
};

// The cached answer of `forelap_switch_colors` for the Runtime's configuration.
std::shared_ptr<const std::optional<SwitchColors>> cached_switch_colors(const ActorMaking& making);

// Makes an actor of its class: its defaults and `widget` (the making's widget), its further
// arguments, `attached` where its class calls it at construction, `common_methods`, then its
// own members. The native returns the actor as an object value.
using ActorMaker = std::shared_ptr<Actor> (*)(const ActorMaking& making);

struct ActorClass {
    const char* name;
    ActorMaker make;
};

// The ten actor classes in the order the installer registers them.
std::span<const ActorClass> actor_classes();

// Defines the constructor native of each actor class.
void install_actor_classes(Runtime& runtime, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu
