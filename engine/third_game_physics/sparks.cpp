/*
 * Runs one pool of sparks and leaves from birth to death by moving slots between two linked lists.
 * emit tests a car's body points against the ground and hands those below it to burst, which takes
 * slots through alloc, as leaf does for a tyre's leaf. update walks the active list, ages and
 * moves each particle and gives dead slots back. The random register passes through these calls,
 * so the order and number of draws affect later results. The rules must be stored and reset called
 * before particles are made.
 */
#include "engine/third_game_physics/sparks.h"

#include "engine/base/ee_each.h"
#include "engine/base/ee_math.h"
#include "engine/sim/exact/drawn.h"
#include "engine/sim/exact/table_readers.h"
#include "engine/sim/exact/vu0_random.h"
#include "engine/third_game_physics/console_ops.h"
#include "engine/third_game_physics/vu0_math.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::mul;
using ee::sub;

constexpr F k1024 = 0x44800000u;
constexpr F kTenBitStep = 0x3A800000u; // 1/1024

constexpr bool in_pool(int link) { return link >= 0 && link < kParticleSlots; }

F dot(const Vec3& a, const Vec3& b) { return add(add(mul(a.x, b.x), mul(a.y, b.y)), mul(a.z, b.z)); }

// The height of plane (n, d) above p's x and z.
F plane_height(const Vec3& n, F d, const Vec3& p) { return ee::div(-add(add(mul(n.x, p.x), mul(n.z, p.z)), d), n.y); }

bool sparking_surface(std::uint16_t s) { return s == 0 || s == 1 || s == 7 || s == 9; }

// k u |u|: the drag opposes the motion.
F drag_of(F k, F u) {
    // The result opposes u only when k is negative, which is how step builds its coefficient.
    const F q = mul(mul(k, u), u);
    return is_negative(u) ? -q : q;
}

} // namespace

// The late set lowers each picked constant by one unit in its last bit; values written without
// pick are the same in both. car_ground follows its own rule, separate from that choice.
SparkRules spark_rules(const Behaviour& behaviour) {
    const bool late = late_constants(behaviour);
    auto pick = [late](std::uint32_t early, std::uint32_t lowered) { return F{late ? lowered : early}; };
    SparkRules r;
    r.drag = pick(0x3EB33312u, 0x3EB33311u);
    r.gravity = pick(0x411CF5C3u, 0x411CF5C2u);
    r.restitution = pick(0x3EFFFFBDu, 0x3EFFFFBCu);
    r.spread = 0x41200000u;
    r.speed_min = 0x3E999956u;
    r.speed_max = pick(0x3F333312u, 0x3F333311u);
    r.rise = pick(0x3E4CCC8Au, 0x3E4CCC89u);
    r.size_min = pick(0x3C23CEA7u, 0x3C23CEA6u);
    r.size_max = pick(0x3CF5BE5Eu, 0x3CF5BE5Du);
    r.density = 0x43FA0000u;
    r.life_min = pick(0x3F199989u, 0x3F199988u);
    r.life_max = pick(0x3FFFFFE7u, 0x3FFFFFE6u);
    r.bounce_life = pick(0x3F199989u, 0x3F199988u);
    r.kick_from = 0x3DB850DFu;
    r.kick_until = pick(0x3DE14728u, 0x3DE14727u);
    r.kick_chance = pick(0x3F666656u, 0x3F666655u);
    r.kick = pick(0x3CCCCAB4u, 0x3CCCCAB3u);
    r.min_speed = 0x42C80000u;
    r.depth_count = 0x43480000u;
    r.count_min = 5;
    r.count_max = 20;
    r.deg_to_rad = pick(0x3C8EFA35u, 0x3C8EFA34u);
    r.kmh2_to_ms2 = 0x3D9E0652u;
    r.rad_to_deg = pick(0x42652EE1u, 0x42652EE0u);
    r.lift = pick(0x3D4CCCCDu, 0x3D4CCCCCu);
    r.car_ground = static_cast<int>(behaviour.follows(Rule::sparks)) >= static_cast<int>(Program::ombrel_first) ? 1 : 0;
    return r;
}

F particle_dt(const Behaviour& behaviour) {
    // Up to this program the particles use one fixed step, whatever the step rate; later ones take
    // the step of the behaviour.
    if (static_cast<int>(behaviour.follows(Rule::leaf_maker)) <= static_cast<int>(Program::ntsc_j)) return 0x3C888889u;
    return frame_step(behaviour);
}

// Links the slots as 0, 1, ... 127, -1, so the first allocations run upwards from slot 0.
// Particles still active are dropped without further work.
void Sparks::reset() {
    for (int i = 0; i < kParticleSlots; ++i) slots[i].next = static_cast<std::int16_t>(i + 1 < kParticleSlots ? i + 1 : -1);
    free_head = 0;
    active_head = -1;
    frames = 0;
    is_leaf.fill(0);
}

void Sparks::set_leaves(const Behaviour& behaviour) {
    leaves_on = static_cast<int>(behaviour.follows(Rule::leaf_maker)) >= static_cast<int>(Program::ombrel_first) ? 1 : 0;
    if (leaves_on) leaf_rules = exact::leaf_rules(behaviour);
}

// With active 5, 3 and free 7, 8 this returns 7 and leaves active 7, 5, 3 and free 8. Only the
// links change, so the caller must set is_leaf and the particle's state, as the slot still holds
// its last user's.
int Sparks::alloc() {
    const int c = free_head;
    if (!in_pool(c)) return -1;
    free_head = slots[c].next;
    slots[c].next = active_head;
    active_head = static_cast<std::int16_t>(c);
    return c;
}

// Only the range of the two indices is checked: prev must really be the slot whose link leads to
// index, or the lists become wrong.
void Sparks::remove(int index, int prev) {
    if (!in_pool(index) || !(prev == -1 || in_pool(prev))) return;
    if (prev == -1)
        active_head = slots[index].next;
    else
        slots[prev].next = slots[index].next;
    slots[index].next = free_head;
    free_head = static_cast<std::int16_t>(index);
}

int Sparks::active() const {
    int n = 0;
    // The count limit ends the walk if damaged links form a cycle.
    for (int c = active_head; in_pool(c) && n < kParticleSlots; c = slots[c].next) ++n;
    return n;
}

void Sparks::leaf(const TyreEffect& effect, const Vec3& velocity, torv::Vu0Random& random) {
    if (leaves_on != 1) return;
    F amount;
    // The amount is settled before a slot is sought, so leaf_amount runs with the random register
    // even when the pool is full.
    if (!leaf_amount(effect, random, amount)) return;
    const int c = alloc();
    if (c < 0) return;
    is_leaf[c] = 1;
    serial += 1;
    leaf_serials[c] = serial;
    leaf_throw(effect, velocity, amount, leaf_rules, random, leaves[c]);
}

void Sparks::emit(const Car& car, std::span<const SparkPoint> points, const CourseQuery& query, bool on, torv::Vu0Random& random) {
    if (!on || points.empty()) return;
    const SparkRules& k = rules;
    // The car keeps its height in z, the particles in y, so the axes are swapped and one sign
    // turned.
    const Vec3 v{car.vel.x, car.vel.z, -car.vel.y};
    const F speed2 = dot(v, v);
    // Squares are compared to avoid a root: 100 km/h becomes 10000 x 0.07716 = 771.6, the square
    // of 27.78 m/s.
    if (speed2 < mul(mul(k.min_speed, k.min_speed), k.kmh2_to_ms2)) return;
    const F t = car.flow;
    const F heading = mul(drawn(car.prev.heading, car.heading, t), k.rad_to_deg);

    Vec3 n1;
    F d1;
    if (k.car_ground == 1) {
        Vu0Matrix g = Vu0Matrix::identity();
        g.rotate_y(heading);
        g.rotate_x(mul(drawn(car.prev.ground_pitch, car.ground_pitch, t), k.rad_to_deg));
        g.rotate_z(-mul(drawn(car.prev.ground_roll, car.ground_roll, t), k.rad_to_deg));
        n1 = g.y_axis;
        const Vec3 at{drawn(car.draw_ground_prev.x, car.draw_ground.x, t), drawn(car.draw_ground_prev.h, car.draw_ground.h, t),
                      drawn(car.draw_ground_prev.z, car.draw_ground.z, t)};
        // This makes the plane pass through the drawn ground point: with normal (0, 1, 0) and
        // height 2, d1 is -2 and plane_height returns 2 again.
        d1 = -dot(n1, at);
    }

    Vu0Matrix m = Vu0Matrix::identity();
    m.translate(drawn(car.draw_pos_prev.x, car.draw_pos.x, t), drawn(car.draw_pos_prev.h, car.draw_pos.h, t),
                drawn(car.draw_pos_prev.z, car.draw_pos.z, t));
    m.rotate_y(heading);
    m.rotate_x(mul(drawn(car.prev.pitch, car.pitch, t), k.rad_to_deg));
    m.rotate_z(-mul(drawn(car.prev.roll, car.roll, t), k.rad_to_deg));

    // The course is asked once, under the body's origin, and the plane found serves all the
    // points. A miss or a surface that does not spark ends the frame for the whole car.
    Ground g{};
    g.x = m.origin.x;
    g.h = m.origin.y;
    g.z = m.origin.z;
    g.seg = car.road_seg;
    std::uint16_t surface = 0;
    query.ground(g, &surface);
    if (g.miss != 0 || !sparking_surface(surface)) return;

    for (const SparkPoint& s : points) {
        const Vec3 w = m.point(s.x, s.y, s.z);
        const F gy = plane_height(g.normal, g.plane_d, w);
        if (w.y >= gy) continue;
        // Depth sets the number within limits: 0.125 gives 25, cut to 20, while a bare scrape
        // still gives 5. The depth is measured from the course's plane even when the sparks launch
        // from the car's own plane.
        const std::int32_t n = ee::to_int(mul(sub(gy, w.y), k.depth_count));
        const int count = std::min(k.count_max, std::max(k.count_min, n));
        if (k.car_ground == 1)
            burst(Vec3{w.x, add(plane_height(n1, d1, w), k.lift), w.z}, v, n1, d1, count, random);
        else
            burst(Vec3{w.x, add(gy, k.lift), w.z}, v, g.normal, g.plane_d, count, random);
    }
}

// The draws must stay in this order: angle, share, two for the rise, size, life. Another order
// would give different sparks from the same register state.
void Sparks::burst(const Vec3& pos, const Vec3& velocity, const Vec3& normal, F plane_d, int count, torv::Vu0Random& random) {
    const SparkRules& k = rules;
    const F hs = ee::sqrt(add(mul(velocity.x, velocity.x), mul(velocity.z, velocity.z)));
    // The launch speeds' roots and the inverse masses are taken together once the sparks are made.
    std::array<F, kParticleSlots> launch2, masses;
    std::array<int, kParticleSlots> made_slots;
    int made = 0;
    // At most one spark a slot, even when damaged links would hand a slot out twice.
    for (; made < count && made < kParticleSlots; ++made) {
        const int c = alloc();
        if (c < 0) break;
        // Half is taken off to centre the angle on the car's direction: a draw of 0.75 gives 0.25
        // x 10 = 2.5 degrees.
        const F angle = mul(mul(sub(vu0_random(random), kHalf), k.deg_to_rad), k.spread);
        const F share = add(mul(vu0_random(random), sub(k.speed_max, k.speed_min)), k.speed_min);
        F sine, cosine;
        ee::sin_and_cos(angle, sine, cosine);
        const F ys = mul(sine, share);
        const F yc = mul(cosine, share);
        // Turns the horizontal velocity by the angle and scales it by the share, so a spark keeps
        // only part of the car's speed.
        const F vx = sub(mul(yc, velocity.x), mul(ys, velocity.z));
        const F r3 = vu0_random(random);
        const F r4 = vu0_random(random);
        // The mean of two draws less a half favours values near zero, so steep launches are rare.
        // Draws of 0.75 twice at 30 m/s add about 0.25 x 30 x 0.2 = 1.5 m/s upwards.
        const F tri = sub(mul(add(r3, r4), kHalf), kHalf);
        const F vz = add(mul(ys, velocity.x), mul(yc, velocity.z));
        const F vy = add(velocity.y, mul(mul(tri, hs), k.rise));
        const F size = add(mul(vu0_random(random), sub(k.size_max, k.size_min)), k.size_min);
        const F mass = mul(mul(mul(size, size), size), k.density);
        const F life = add(mul(vu0_random(random), sub(k.life_max, k.life_min)), k.life_min);
        is_leaf[c] = 0;
        Spark& p = slots[c];
        p.pos = pos;
        p.prev_pos = pos;
        p.vel = Vec3{vx, vy, vz};
        masses[made] = mass;
        p.size = size;
        p.normal = normal;
        p.plane_d = plane_d;
        p.life = life;
        p.life0 = life;
        const Vec3 launch{vx, vy, vz};
        launch2[made] = dot(launch, launch);
        made_slots[made] = c;
        serial += 1;
        p.serial = serial;
    }
    std::array<F, kParticleSlots> speed;
    ee::sqrt_each(launch2.data(), speed.data(), static_cast<std::size_t>(made));
    // The results overwrite the input, so from here masses holds inverse masses.
    ee::div_by_each(kOne, masses.data(), masses.data(), static_cast<std::size_t>(made));
    for (int i = 0; i < made; ++i) {
        Spark& p = slots[made_slots[i]];
        // Kept as a 16-bit count of 1/1024 steps for the kick in step; a launch speed of 32 or
        // more stays at 32767.
        p.speed_code = static_cast<std::int16_t>(std::min(32767, ee::to_int(mul(speed[i], k1024))));
        p.inv_mass = masses[i];
    }
}

void Sparks::update(F dt, torv::Vu0Random& random) {
    frames += 1;
    int prev = -1;
    int c = active_head;
    for (int visits = 0; in_pool(c) && visits < kParticleSlots; ++visits) {
        // Read before the particle is handled, because freeing a slot makes its link point into
        // the free list.
        const int next = slots[c].next;
        bool alive;
        if (is_leaf[c] == 1) {
            const std::int32_t shape = leaves[c].shape;
            // The shape is checked before it indexes the rules; a bad one counts as dead.
            alive = shape >= 0 && shape < kLeafShapes && leaf_step(leaves[c], leaf_rules.shapes[shape], leaf_rules, dt);
        } else {
            alive = step(slots[c], dt, random);
        }
        if (alive) {
            // Only a survivor becomes prev, since a dead slot has left the list and must not be
            // linked through.
            prev = c;
        } else {
            if (prev == -1)
                active_head = static_cast<std::int16_t>(next);
            else
                slots[prev].next = static_cast<std::int16_t>(next);
            slots[c].next = free_head;
            free_head = static_cast<std::int16_t>(c);
        }
        c = next;
    }
}

bool Sparks::step(Spark& p, F dt, torv::Vu0Random& random) const {
    const SparkRules& k = rules;
    const F life = sub(p.life, dt);
    p.life = life;
    // A life of exactly zero still gets this frame.
    if (is_negative(life)) return false;
    p.prev_pos = p.pos;
    // Negative by design, for drag_of. Mass grows with the cube of size and this with its square,
    // so small sparks slow down faster.
    const F drag = mul(mul(mul(-p.size, p.size), k.drag), mul(p.inv_mass, dt));
    const Vec3 v = p.vel;
    // Position moves with the velocity from before this step; drag and gravity act on the next
    // one.
    p.pos.x = add(p.pos.x, mul(v.x, dt));
    p.pos.y = add(p.pos.y, mul(v.y, dt));
    p.pos.z = add(p.pos.z, mul(v.z, dt));
    const F age = sub(p.life0, life);
    F dy = add(drag_of(drag, v.y), -mul(k.gravity, dt));
    // The draw comes last, so it is made only inside the age window; drawing at other ages would
    // shift the random sequence for what follows.
    if (k.kick_from < age && age < k.kick_until && vu0_random(random) < k.kick_chance)
        dy = add(dy, mul(mul(mul(k.kick, ee::from_int(p.speed_code)), kTenBitStep), mul(p.inv_mass, dt)));
    p.vel = Vec3{add(v.x, drag_of(drag, v.x)), add(v.y, dy), add(v.z, drag_of(drag, v.z))};

    const Vec3& n = p.normal;
    // Signed distance from the plane, given a normal of length one; negative means below.
    const F e = add(dot(p.pos, n), p.plane_d);
    if (!is_negative(e)) return true;
    const Vec3 u = p.vel;
    const F vn = dot(u, n);
    // life0 stays as it was, so a bounce also makes the spark's age jump ahead.
    p.life = mul(life, k.bounce_life);
    // Lifts the spark back onto the plane: e = -0.1 with an upright normal raises y by 0.1.
    p.pos.x = sub(p.pos.x, mul(e, n.x));
    p.pos.y = sub(p.pos.y, mul(e, n.y));
    p.pos.z = sub(p.pos.z, mul(e, n.z));
    const Vec3 tan{sub(u.x, mul(vn, n.x)), sub(u.y, mul(vn, n.y)), sub(u.z, mul(vn, n.z))};
    const F r = k.restitution;
    const F f = mul(add(r, r), r);
    const F g = sub(kOne, ee::rsqrt(mul(f, vn), dot(tan, tan)));
    const F nr = -r;
    // Both branches turn the normal speed round and scale it by the restitution, so -4 becomes
    // about +2. They differ along the plane, where a negative g drops the tangential term.
    if (is_negative(g))
        p.vel = Vec3{mul(nr, u.x), mul(nr, u.y), mul(nr, u.z)};
    else
        p.vel = Vec3{add(mul(tan.x, g), mul(nr, u.x)), add(mul(tan.y, g), mul(nr, u.y)), add(mul(tan.z, g), mul(nr, u.z))};
    return true;
}

} // namespace torv::sim::exact
