#pragma once

// The core model's collision body: one per car, owned in car order by the Forelap collision
// adapter (and the third game's race), each carrying its car's Behaviour, whose rules pick
// some constants of the outline, the commit and the feel values. The operations are those of
// body_ops.h over CoreForm. A body vector is used by one thread at a time.
//
// Layouts other code relies on: a Point is 64 bytes (saved and restored as sixteen 32-bit
// words), a Response holds strength at offset 72.

#include "engine/base/ee_float.h"
#include "engine/sim/collide/form.h"
#include "engine/sim/exact/program.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv::sim::collide::exact {

using torv::ee::F;

// The course walls the bodies sweep against; null means none.
class Course;

using Point = collide::Point<std::uint8_t>;
using Edge = collide::Edge<std::uint8_t>;

static_assert(sizeof(Point) == 64);

inline constexpr int kReachEntries = 32;

struct Body : BodyCommon<std::uint8_t> {
    std::int32_t road_seg = 0;       // the wall query's hint; -1 from build
    const Course* course = nullptr;  // borrowed; outlives the bodies
    F mass{};
    std::array<F, kReachEntries> reach_sq{};
    F dt{};
    std::int32_t rumble_timer = 0;
    F rumble_held{};
    std::int32_t peak_timer = 0;
    F peak{};
    // Written by the owner before each step.
    F in_dt{};
    std::int8_t steer_pct = 0;
    std::uint8_t ghost = 0;
    std::uint8_t control = 0;
    F* rumble_out = nullptr; // the car's rumble output; null = none
    Behaviour behaviour{};
};

// One answered hit.
struct Response {
    std::uint8_t kind = 0; // 0 point hit, 1 corner hit, 2 car pair
    std::int32_t body = 0;
    std::int32_t other = -1;
    std::int32_t part = 0;
    std::int32_t other_part = 0;
    double at_x = 0, at_y = 0, dir_x = 0, dir_y = 0;
    double strength_d = 0;
    double time = 0;
    F strength{};
};

static_assert(offsetof(Response, strength) == 72);

// The core form reads its step inputs from the body itself.
struct OwnInputs {};

struct CoreForm {
    using Flag = std::uint8_t;
    using Body = exact::Body;
    using Input = OwnInputs;
    using Report = Response;
    static constexpr int kReach = kReachEntries;

    static const Behaviour& rules(const Body& b) { return b.behaviour; }
    static void clear(Body& b) {
        const Behaviour kept = b.behaviour;
        b = Body{};
        b.behaviour = kept;
    }
    static void keep_shape(Body&, F, F, F, F, F) {}
    static void clear_jolt(Body&) {}
    static F dt(const Body& b, const Input&) { return b.in_dt; }
    static bool ghost(const Body& b, const Input&) { return b.ghost != 0; }
    static F* rumble_out(const Body& b, const Input&) { return b.rumble_out; }

    static bool on(Flag f) { return f == 1; }
    static F wall_impulse(F v) { return v * F(k::wall_impulse); }
    static F pair_impulse(F v) { return v * F(k::pair_impulse); }
    static F friction_cap(F root) { return root * F(k::half); }
    static bool plain_friction(const Body& b) { return collide::plain_friction(b.behaviour); }
    static bool open_zero_lsq(const Body& b) { return collide::open_zero_lsq(b.behaviour); }
    // Different road sections meet only where the course links them; always without a course.
    static bool level(const Body& a, const Body& b);
    static void wall_hit(Body&, int, F, std::vector<Response>*) {}
    static void wall_answered(const Body& b, std::uint8_t kind, int part, F at_x, F at_y, F dir_x, F dir_y,
                              F strength, std::vector<Response>* out);
    static void pair_hit(std::vector<Body>&, int, F, F, F, F, F, std::vector<Response>*) {}
    // The contact point and the edge normal in host doubles, from A's pose after the gap closing.
    static void pair_answered(std::vector<Body>& bodies, int index, F sine, F cosine, F px, F py, F ex, F ey,
                              F strength, std::vector<Response>* out);
};

static_assert(ResponseForm<CoreForm>);

// Resets the body and builds its outline and mass properties from the car's p.body_front,
// p.body_rear, p.body_width, p.mass and p.yaw_inertia. The body's behaviour (at least its
// rule "the collision body's outline") is kept and read.
void build(Body& body, F front, F rear, F width, F mass, F yaw_inertia, int index);

// Fills every body's reach_sq for the bodies of the vector below kReachEntries.
void pair_tables(std::vector<Body>& bodies);

// The squared reach from a to b, whose index is j; computed beyond the table.
F reach_sq(const Body& a, int j, const Body& b);

namespace fn {

// The per-step start: pose and velocity in, results cleared, corners placed.
void init(Body& body, F dt);
// Switches car-to-car collision; switching off clears the corners' car contacts.
void enable(Body& body, bool on);
void reset_hit(Body& body);
// The end pose out to the car-facing fields, with the heading wrap and the yaw-rate clamp.
void commit(Body& body);
F wrap_heading(F heading, const Behaviour& rules);
// Clamps impact to 1 and updates the peak and the rumble, writing to rumble_out.
void effects(Body& body);

// The end pose, moves, box and the corners' end positions for the rest of the step.
void end_pose(Body& body);
void start_points(Body& body);
void end_points(Body& body);
// Moves the start pose and the corners' start positions.
void shift(Body& body, F dx, F dy);

} // namespace fn

} // namespace torv::sim::collide::exact
