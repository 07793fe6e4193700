/*
 * Registers native classes in a script module, ties the actors they make to widgets and steps
 * them. A script call runs the maker of its class and answers the actor as a value; attach_actor
 * then links it with a widget in both directions. step_actor steps an actor only while both links
 * still agree. The classes of one install call share one cache of switch colors.
 */
#include "game/menu_actors/actor.h"

#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_actors/actor_makers.h"
#include "game/menu_actors/actor_services.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace kelv::menu {

using script::Kind;
using script::Value;

namespace {

// The array size must follow the list: a size too large leaves an empty entry that
// install_actor_classes would still register.
constexpr std::array<ActorClass, 10> kActorClasses{{
    {"MFadeActor", make_fade_actor},
    {"MMoveActor", make_move_actor},
    {"MBlinkActor", make_blink_actor},
    {"MRotateActor", make_rotate_actor},
    {"MChaseActor", make_chase_actor},
    {"MAnchorActor", make_anchor_actor},
    {"MMagnifyActor", make_magnify_actor},
    {"MButtonActor", make_button_actor},
    {"MTextActor", make_text_actor},
    {"MSwitchActor", make_switch_actor},
}};

// The first argument as a shared owner of the widget, or null when it is absent or no live widget.
std::shared_ptr<LiveWidget> live_widget_arg(std::span<const Value> args) {
    if (args.empty() || !args[0].heap) return nullptr;
    auto* w = live_widget_of(args[0]);
    if (!w) return nullptr;
    return std::static_pointer_cast<LiveWidget>(w->shared_from_this());
}

} // namespace

// The actor must already be owned by a shared_ptr, so a maker can't call this from the actor's
// constructor. The methods hold it weakly, since an actor owning a method that owns the actor
// would never be freed.
void common_methods(Actor& actor) {
    const std::weak_ptr<Actor> weak = std::static_pointer_cast<Actor>(actor.shared_from_this());
    const auto rewind = [weak](script::Vm&, const Value&, std::span<const Value>) {
        if (const auto a = weak.lock()) a->rewind();
        return Value{};
    };
    actor.method("rewind", rewind);
    actor.method("initialize", rewind);
    actor.set("name", Value::string({}));
}

float widget_number(const LiveWidget& widget, const char* name) {
    return args::number_of(widget.get(name)).value_or(0.0f);
}

float widget_number(const LiveWidget& widget, const std::string& name) {
    return args::number_of(widget.get(name)).value_or(0.0f);
}

// A separate flag records the asking, so that an answer without colors is kept too and the config
// is read once per cache.
std::shared_ptr<const std::optional<SwitchColors>> cached_switch_colors(const ActorMaking& making) {
    SwitchColorCache& cache = making.switch_colors;
    if (!cache.asked) {
        cache.asked = true;
        cache.colors = std::make_shared<const std::optional<SwitchColors>>(forelap_switch_colors(making.runtime.config()));
    }
    return cache.colors;
}

std::span<const ActorClass> actor_classes() { return kActorClasses; }

// Each native function captures the runtime by reference, so the runtime must outlive them; the
// cache lives as long as the last function holding it.
void install_actor_classes(Runtime& runtime, const std::shared_ptr<script::Module>& module) {
    auto cache = std::make_shared<SwitchColorCache>();
    for (const ActorClass& c : actor_classes()) {
        const ActorMaker make = c.make;
        module->define(c.name, runtime.vm().native(c.name, [&runtime, cache, make](script::Vm&, const Value&,
                                                                                  std::span<const Value> args) {
                           const ActorMaking making{runtime, *cache, args, live_widget_arg(args)};
                           const auto actor = make(making);
                           return actor ? actor->as_value() : Value{};
                       }));
    }
}

// A value that is no actor clears the widget's actor. The links are set before attached runs, so
// that it can already use them.
void attach_actor(LiveWidget& widget, const Value& value) {
    std::shared_ptr<Actor> actor;
    if (value.kind == Kind::object) actor = std::dynamic_pointer_cast<Actor>(value.heap);
    widget.actor = actor;
    if (!actor) return;
    if (auto self = widget.weak_from_this().lock()) actor->widget = std::static_pointer_cast<LiveWidget>(self);
    actor->attached(widget);
    if (widget.runtime) widget.runtime->track_actor(actor);
}

namespace {

// The object as an actor, or null. Whether a dynamic type is an actor never changes: the cast's
// answer is kept per type in a small open table, so that stepping casts each type once.
Actor* as_actor(script::Heap& object) {
    if (object.type() != script::HeapType::other) return nullptr; // actors are plain native objects
    struct Seen {
        const std::type_info* type = nullptr;
        bool actor = false;
    };
    constexpr std::size_t kSlots = 64;
    static thread_local std::array<Seen, kSlots> seen{};
    static thread_local std::size_t used = 0;
    const std::type_info* const type = &typeid(object);
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(type) >> 3);
    // The top 6 bits of the product pick the slot, as 64 - 58 = 6. The shift must change with
    // kSlots: 128 slots would need 57.
    std::size_t i = static_cast<std::size_t>(key * 0x9E3779B97F4A7C15ull >> 58); // 0 to kSlots - 1
    // At most half the slots fill, so that every search meets an empty one.
    for (; seen[i].type; i = (i + 1) % kSlots)
        if (seen[i].type == type) return seen[i].actor ? static_cast<Actor*>(&object) : nullptr;
    auto* actor = dynamic_cast<Actor*>(&object);
    // The search ended on the empty slot i. Once 32 types are stored, a further type is cast on
    // every call.
    if (used < kSlots / 2) {
        seen[i] = {type, actor != nullptr};
        ++used;
    }
    return actor;
}

} // namespace

void step_actor(script::Heap& object) {
    auto* actor = as_actor(object);
    if (!actor) return;
    const auto widget = actor->widget.lock();
    // After another actor is attached, the old one still names the widget, but the widget names
    // the new one, so the old one no longer steps.
    if (!widget || widget->actor.get() != actor) return;
    // The step reads the widget held here; a step inside this one (none is known) keeps its own.
    LiveWidget* const outer = actor->stepped_;
    actor->stepped_ = widget.get();
    // Restores on exceptions too, and before the widget held above is released. It writes into the
    // actor, so the caller must keep the object alive even if the step detaches it.
    struct Restore {
        Actor& actor;
        LiveWidget* outer;
        ~Restore() { actor.stepped_ = outer; }
    } restore{*actor, outer};
    actor->step();
}

} // namespace kelv::menu
