#pragma once

// Page transitions of the menus: "MColorTransition" (a fade through black),
// "MCrossTransition" (the new page zooms in and fades over the old one) and
// "MBlockTransition" (the old page dissolves in 24 by 32 blocks). A script stores one in the
// attribute "transition" of the render context and starts it with a pan; the Runtime steps
// it once a frame and the viewer draws `transition_picture` (object.h).
//
// Phases: 0 covering, 1 covered, 2 uncovering, 3 ended. Modes: 0 out ("panOut"), 1 in
// ("panIn"), 2 out and in ("panOutIn"), 3 none.
//
// Threads: the Runtime's thread.

#include "game/menu/object.h"
#include "game/menu_actors/actor_natives.h"

#include <cstdint>
#include <vector>

namespace kelv::menu {

inline constexpr int kTransitionRows = 24;
inline constexpr int kTransitionColumns = 32;
inline constexpr float kColorSpeed = 0.06666667f;
inline constexpr float kCrossSpeed = 0.033333335f;
inline constexpr float kBlockSpeed = 0.13333334f;

class Transition final : public Object {
public:
    // The kind follows the class name: cross, block, else colour.
    explicit Transition(std::string class_name);

    void pan(std::int32_t pan_mode);
    void step();
    void end();

    std::int32_t kind = 0; // 0 colour, 1 cross, 2 block
    std::int32_t mode = 3;
    std::int32_t phase = 3;
    bool running = false;
    float cover = 0;
    float speed = kColorSpeed;
    float cross = 0;
    bool cross_settled = false;
    float range = 0.125f;
    float slope = 2.0f;
    float type = 1.0f;
    float magnify_ratio = 0.5f;
    float magnify_diff = 0.0f;
    float with_black = 1.0f;
    std::vector<float> cells;
    bool cells_fresh = false;
    std::uint32_t seed = 0x12345678u;
};

// The transition a value holds, or null.
Transition* transition_of(const script::Value& value);

// A new transition of that class with its script members.
std::shared_ptr<Transition> make_transition(const std::string& class_name);

// Defines "MColorTransition", "MCrossTransition" and "MBlockTransition".
void install_transition_classes(Runtime& runtime, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu
