#pragma once

// The actor natives and the Runtime's frame helpers for page transitions and actors (the
// classes: actor.h, transition.h; packing: layout_packing.h). The transition functions accept
// any value and answer neutrally for one of another class.
//
// Threads: the thread of the Runtime whose natives made the objects.

#include "game/menu/object.h"
#include "game/script/module.h"
#include "game/script/value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::menu {

class Runtime;

// Registers the actor classes, the transition classes and "MScriptWatcher" in the module,
// in this order.
void install_actor_natives(Runtime& runtime, const std::shared_ptr<script::Module>& module);

// Page transitions (the value of the render context's "transition").
void step_transition(const script::Value& value);
float transition_cover(const script::Value& value);
std::int32_t transition_phase(const script::Value& value);
void transition_page_opened(const script::Value& value);

// What the viewer draws of a running transition; neutral values when none runs.
struct TransitionPicture {
    float cover = 0;                         // colour: the black cover, 0..1
    float page_alpha = 1;                    // cross: opacity of the new page
    float page_scale = 1;                    // cross: scale of the new page about the screen centre
    const std::vector<float>* cells = nullptr; // block: 24 rows of 32 countdowns, row by row
    bool cells_fresh = false;                // block: capture the old picture now
    bool magnify = false;                    // cross: draw the magnified previous picture
    bool with_black = false;                 // cross: with a faint black veil over it
    float magnify_alpha = 0;
    float magnify_inset = 0;
};
// Answers the block's capture request once.
TransitionPicture transition_picture(const script::Value& value);

// Steps an actor whose widget still holds it.
void step_actor(script::Heap& object);

class LiveWidget;
// Lays out and packs a page's widgets for drawing.
void pack_page(LiveWidget& page);

} // namespace kelv::menu
