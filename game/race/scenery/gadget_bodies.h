#pragma once

// The course's gadgets as small rigid bodies with up to eight contact points: a body rests
// on the road until a car's box touches it, is pushed out of the car and takes an impulse,
// flies under gravity, turns, bounces off the road and the walls, and settles when three of
// its points have been the deepest ground contact for two steps. A kind with flag bit 0 is
// retired 102 steps after a car hit it; a body that falls off the road is retired once it is
// more than 50 units from home horizontally and 50 below its lowest placed point.
//
// A kind whose mass or any inertia is not a positive finite number is treated as fixed (never
// placed, never moved), and a body whose position, velocity or spin stops being finite is
// retired, so no body is ever drawn at a point that is not a number. Host single precision;
// nothing here feeds the console-exact simulation.
//
// Threads: main thread only (the race world steps the bodies inside its simulation step).

#include "game/course/runway.h"
#include "game/race/scenery/gadgets.h"
#include "game/sim/state/simulation.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {
struct Car;
}

namespace kelv::race {

class GadgetBodies {
public:
    using V3 = std::array<float, 3>;

    struct Body {
        std::int32_t kind = -1;
        V3 angles{};  // [0, 2 pi) while moving
        V3 position{};
        V3 velocity{};
        V3 spin{};  // in the body's own axes
        // Normal (y not negative) and offset: n . p + d < 0 is below.
        std::array<float, 4> ground_plane{0, 1, 0, 0};
        bool plane_valid = false;
        float impulse = 0;
        // Per contact point: consecutive steps as the deepest ground contact; 2 is resting.
        std::array<std::uint8_t, 8> counters{};
        std::int32_t knock_timer = 0;  // 0: not running; steps since a car hit
        std::array<float, 9> rotation{};
        bool moving = false;
        bool retired = false;
        V3 home{};
        float lowest = 0;
    };

    // One car's box for one step.
    struct Car {
        V3 position{};
        std::array<float, 9> orientation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // rows; the third is forward
        V3 velocity{};
        float yaw_rate = 0;
        float front = 0;
        float rear = 0;
        float half_width = 0;
    };

    static constexpr float kStepSeconds = 0.016666668f;
    static constexpr float kKnockSeconds = 1.7f;
    static constexpr float kSpinLimit = 20;
    static constexpr float kRetireDistance = 50;

    std::vector<Body> bodies;
    std::vector<std::int32_t> contacts;  // per car: bodies it hit in the last step
    std::vector<float> impulses;         // per car: its largest impulse of the last step
    bool moved = false;                  // a body moved or was hit since the last reset

    // The bodies from the placements, without the road.
    void reset(const Gadgets& gadgets);
    // The same, then every body that is not retired set on the road.
    void reset(const Gadgets& gadgets, const kelv::course::Runway& runway);
    // Zeroes the body's motion and, with a runway, sets it on the road.
    void place(Body& body, const Gadgets::Kind& kind, const kelv::course::Runway* runway) const;
    // The road plane under the body; returns whether one was found.
    bool ground_plane(Body& body, const kelv::course::Runway& runway) const;
    // One step of `dt` seconds; bit i of the result is set when car i (below 32) hit a body.
    std::uint32_t step(const Gadgets& gadgets, const kelv::course::Runway* runway, std::span<const Car> cars, float dt);
};

// A kind that never moves: flag bit 1, or a mass or inertia that is not a positive finite number.
bool gadget_fixed(const Gadgets::Kind& kind);

// The box of a car for the bodies' step: the exact car's position ("pos.x", "pos.z",
// -"pos.y"), yaw rate and body lengths, the presented state's rows and velocity.
GadgetBodies::Car gadget_box(const torv::sim::exact::Car& car, const CarState& state);

} // namespace kelv::race
