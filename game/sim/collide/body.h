#pragma once

// The full edition's collision body: one per car, owned in car order by the simulation
// Session, with the car's input to each step (CarIn) and the hit reports of the responses
// (Hit). Its rules are always the fourth game's (release 7, 60 steps a second). The
// operations are the engine's collision operations over FullForm. A body vector is used by
// one thread at a time.

#include "engine/base/ee_float.h"
#include "engine/sim/collide/form.h"
#include "engine/sim/exact/program.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::sim::collide {

using torv::ee::F;

using Point = torv::sim::collide::Point<std::int32_t>;
using Edge = torv::sim::collide::Edge<std::int32_t>;

inline constexpr int kReachEntries = 6;

struct Body : torv::sim::collide::BodyCommon<std::int32_t> {
    std::int32_t road_seg = 0; // the wall query's hint; -1 from build
    F front{}, rear{};         // the car's p.body_front and p.body_rear
    F half_width{};
    F mass{};
    F inertia{}; // p.yaw_inertia x 10
    F chamfer{}, chamfer_b{};
    std::array<F, kReachEntries> reach_sq{};
    F dt{};
    std::int32_t rumble_timer = 0;
    F rumble_held{};
    std::int32_t peak_timer = 0;
    F peak{};
    F jolt{}; // this step's strongest jolt, 0 to 1
    std::int32_t jolt_kind = 0, jolt_other = 0; // -1 none; a wall jolt is kind 0, other -1
};

// A car's input to one step, in body order.
struct CarIn {
    F dt{};
    std::uint8_t ghost = 0;     // bit 0: no car-to-car collision this step
    std::uint8_t may_nudge = 0; // 1: the stuck nudge may turn the car
    F steer{};
    F* rumble_out = nullptr;    // the car's hit_rumble; null = none
};

// One hit, appended by the responses.
struct Hit {
    std::int32_t car = 0;
    std::int32_t kind = 0; // 0 wall, 1 car
    std::int32_t part = 0; // 0-7 the corner, 8-15 8 + the edge
    F strength{};
    std::int32_t other = -1;
    F at_x{}, at_y{}, dir_x{}, dir_y{}; // car hits only
};

struct FullForm {
    using Flag = std::int32_t;
    using Body = collide::Body;
    using Input = CarIn;
    using Report = Hit;
    static constexpr int kReach = kReachEntries;
    static constexpr torv::sim::Behaviour kRules = torv::sim::own_behaviour(torv::sim::Program::ombrel_third_asia);

    static const torv::sim::Behaviour& rules(const Body&) { return kRules; }
    static void clear(Body& b) { b = Body{}; }
    static void keep_shape(Body& b, F front, F rear, F half_width, F cut, F inertia) {
        b.front = front;
        b.rear = rear;
        b.half_width = half_width;
        b.chamfer = cut;
        b.chamfer_b = cut;
        b.inertia = inertia;
    }
    static void clear_jolt(Body& b) {
        b.jolt = F{};
        b.jolt_kind = -1;
        b.jolt_other = -1;
    }
    static F dt(const Body&, const Input& in) { return in.dt; }
    static bool ghost(const Body&, const Input& in) { return (in.ghost & 1) != 0; }
    static F* rumble_out(const Body&, const Input& in) { return in.rumble_out; }

    static bool on(Flag f) { return f != 0; }
    static F wall_impulse(F v) { return F(torv::sim::collide::k::wall_impulse) * v; }
    static F pair_impulse(F v) { return F(torv::sim::collide::k::pair_impulse) * v; }
    static F friction_cap(F root) { return F(torv::sim::collide::k::half) * root; }
    static bool plain_friction(const Body&) { return false; }
    static bool open_zero_lsq(const Body&) { return false; }
    // Heights within 4.0 of each other.
    static bool level(const Body& a, const Body& b);
    // The wall Hit, then the wall jolt.
    static void wall_hit(Body& b, int part, F strength, std::vector<Hit>* out);
    static void wall_answered(const Body&, std::uint8_t, int, F, F, F, F, F, std::vector<Hit>*) {}
    // The two car Hits at A's contact point (A's pose plus its lever arm), then both jolts.
    static void pair_hit(std::vector<Body>& bodies, int index, F h, F arm_x, F arm_y, F jx, F jy, std::vector<Hit>* out);
    static void pair_answered(std::vector<Body>&, int, F, F, F, F, F, F, F, std::vector<Hit>*) {}
};

static_assert(torv::sim::collide::ResponseForm<FullForm>);

// Resets the body and builds its outline and mass properties from the car's index,
// p.body_front, p.body_rear, p.body_width, p.mass and p.yaw_inertia.
void build(Body& body, int index, F front, F rear, F width, F mass, F yaw_inertia);

// Fills every body's reach_sq for the bodies of the vector below kReachEntries.
void pair_tables(std::vector<Body>& bodies);

// The per-step start with the car's dt: pose and velocity in, results and jolt cleared,
// corners placed.
void init(Body& body, F dt);
// Switches car-to-car collision; switching off clears the corners' car contacts.
void enable(Body& body, bool on);
void reset_hit(Body& body);
// The end pose out to the car-facing fields, with the heading wrap and the yaw-rate clamp.
void commit(Body& body);
F wrap_heading(F heading);
// Clamps impact to 1 and updates the peak and the rumble, writing to rumble_out (may be null).
void effects(Body& body, F* rumble_out);

// The end pose, moves, box and the corners' end positions for the rest of the step.
void end_pose(Body& body);
void start_points(Body& body);
void end_points(Body& body);
// Moves the start pose and the corners' start positions.
void shift(Body& body, F dx, F dy);

} // namespace kelv::sim::collide
