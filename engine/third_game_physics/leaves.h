#pragma once

// Leaves thrown up by the tyres: small square plates flown as rigid bodies (Euler's
// equations for the spin, drag across and along the face, gravity), dropped once below the
// ground plane they came from. Angles are radians kept in [0, full_turn); y is up. Random
// numbers come from the race's one VU0 register, in the order the functions name.
// Pure apart from the register and the records passed; any thread, one register per race.

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program.h"
#include "engine/third_game_physics/tyre_effect_requests.h"

#include <array>
#include <cstdint>

namespace torv::sim::exact {

struct LeafShape {
    F mass;
    F size_x, size_z;
    F inv_mass;
    F diagonal;
    Vec3 inertia; // about the leaf's x, y (its normal) and z axes
    F drag_normal;
    F drag_plane;
    F spin_damp_x, spin_damp_z;
    std::array<Vec3, 4> corners;
};

inline constexpr int kLeafShapes = 8;

struct LeafRules {
    std::array<LeafShape, kLeafShapes> shapes{};
    F carry, scatter, yaw_range, yaw_offset, pitch_range, pitch_offset, full_turn, gravity, spin_keep;
};

struct Leaf {
    Vec3 angles;
    Vec3 pos;
    Vec3 vel;
    Vec3 spin;
    Vec3 normal;
    F plane_d;
    F ground_attr; // kept for drawing; no step reads it
    std::int32_t shape{};
    Vec3 prev_angles;
    Vec3 prev_pos;
};

// The release's constants: the lowered set when "the soft doubles" follows a release above 5.
LeafRules leaf_rules(const Behaviour& behaviour);

// One draw; true when the throw strength written to `amount` is at least 2.0.
bool leaf_amount(const TyreEffect& effect, torv::Vu0Random& random, F& amount);

// Twelve draws; `velocity` is the car's in the leaf frame (x, up, z). A negative amount
// flips the pitch and throws with its magnitude.
void leaf_throw(const TyreEffect& effect, const Vec3& velocity, F amount, const LeafRules& rules, torv::Vu0Random& random,
                Leaf& leaf);

// The rotation of the angles as rows r0, r1, r2.
std::array<Vec3, 3> leaf_matrix(const Vec3& angles);

// One step; false when the leaf has sunk below its drop plane.
bool leaf_step(Leaf& leaf, const LeafShape& shape, const LeafRules& rules, F dt);

} // namespace torv::sim::exact
