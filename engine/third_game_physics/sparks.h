#pragma once

// The race's one pool of 128 particles: sparks struck where a car's body scrapes the course
// and leaves thrown by its tyres. Slots move between an active list (newest first) and a
// free list through their `next` links; `is_leaf` says whether a slot's state is its Spark or
// leaves[slot]. Build the pool, store the rules, then reset() before use.
//
// A pool whose links were damaged (a link outside -1..127, a cycle) is walked at most 128
// slots and never indexed outside: a link outside the pool ends a list. A leaf whose shape is
// outside 0..7 is dropped in the next update.
//
// Threads: the pool and its random register belong to one race and are used on its thread.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/course/exact_course.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program.h"
#include "engine/third_game_physics/leaves.h"
#include "engine/third_game_physics/tyre_effect_requests.h"

#include <array>
#include <cstdint>
#include <span>

namespace torv::sim::exact {

// A point of a car's body, in the car's frame, where it can touch the ground.
struct SparkPoint {
    F x, y, z;
};

struct Spark {
    std::int16_t next = -1;
    std::int16_t speed_code{}; // launch speed x 1024, at most 32767
    Vec3 pos;                  // y up
    Vec3 vel;
    F inv_mass;
    F size;
    Vec3 normal; // of the plane it bounces on: normal . p + plane_d < 0 lies below
    F plane_d;
    F life; // seconds
    F life0;
    Vec3 prev_pos;
    std::int32_t serial{};
};

struct SparkRules {
    F drag, gravity, restitution, spread, speed_min, speed_max, rise, size_min, size_max, density;
    F life_min, life_max, bounce_life, kick_from, kick_until, kick_chance, kick;
    F min_speed, depth_count;
    std::int32_t count_min{}, count_max{};
    F deg_to_rad, kmh2_to_ms2, rad_to_deg, lift;
    std::uint8_t car_ground{}; // 1: sparks launch over and bounce on the car's own ground plane
};

inline constexpr int kParticleSlots = 128;

// The release's spark constants ("the soft doubles", "the sparks' emission").
SparkRules spark_rules(const Behaviour& behaviour);

// The step time of every particle.
F particle_dt(const Behaviour& behaviour);

struct Sparks {
    std::array<Spark, kParticleSlots> slots{};
    std::int16_t active_head = -1;
    std::int16_t free_head = -1;
    std::int32_t serial{}; // the last creation number, sparks and leaves alike
    std::int32_t frames{}; // updates since reset
    std::uint8_t leaves_on{};
    std::array<std::uint8_t, kParticleSlots> is_leaf{};
    std::array<Leaf, kParticleSlots> leaves{};
    std::array<std::int32_t, kParticleSlots> leaf_serials{};
    LeafRules leaf_rules{};
    SparkRules rules{};

    // Every slot free in order, none active; serial, leaves_on and the rules stay.
    void reset();
    // Leaves on from Ombrel A on ("the leaf maker"); their rules are kept when off.
    void set_leaves(const Behaviour& behaviour);
    // The first free slot, now first of the active list; -1 and no change when none is free.
    int alloc();
    // Active slot `index` after `prev` (-1: first) goes to the front of the free list.
    void remove(int index, int prev);
    int active() const;

    // A leaf thrown by one wheel's effect when its amount says so and a slot is free.
    void leaf(const TyreEffect& effect, const Vec3& velocity, torv::Vu0Random& random);
    // The sparks of one car for one frame; `on` when its draw mode is above 1.
    void emit(const Car& car, std::span<const SparkPoint> points, const CourseQuery& query, bool on, torv::Vu0Random& random);
    // Up to `count` sparks, six draws each, while slots are free.
    void burst(const Vec3& pos, const Vec3& velocity, const Vec3& normal, F plane_d, int count, torv::Vu0Random& random);

    // One frame of every particle, newest first; the dead go back to the free list.
    void update(F dt, torv::Vu0Random& random);
    // Moves one spark; false when it has died (then nothing but its life changed).
    bool step(Spark& spark, F dt, torv::Vu0Random& random) const;
};

} // namespace torv::sim::exact
