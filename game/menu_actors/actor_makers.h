#pragma once

// The makers of the ten actor classes, in the order of the constructor table (actor.cpp).
//
// Threads: the Runtime's thread.

#include "game/menu_actors/actor.h"

#include <memory>

namespace kelv::menu {

// Easing actors: opacity, place and scale, face alpha, rotation, rectangle.
std::shared_ptr<Actor> make_fade_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_move_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_blink_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_rotate_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_magnify_actor(const ActorMaking& making);

// Actors tied to other widgets, states and texts.
std::shared_ptr<Actor> make_chase_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_anchor_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_button_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_text_actor(const ActorMaking& making);
std::shared_ptr<Actor> make_switch_actor(const ActorMaking& making);

// A method of an actor that runs `body` while the actor exists.
template <typename A, typename Body>
void actor_method(A& actor, const std::string& name, Body body) {
    const std::weak_ptr<A> weak = std::static_pointer_cast<A>(actor.shared_from_this());
    actor.method(name, [weak, body](script::Vm&, const script::Value&, std::span<const script::Value>) {
        if (const auto a = weak.lock()) body(*a);
        return script::Value{};
    });
}

} // namespace kelv::menu
