/*
 * Runs the cars through the collision solver and brings the outcome back. The constructor makes
 * one body per car, index for index; step then copies the cars in, advances all bodies and copies
 * poses, speeds and contacts out, so bodies and cars must keep the same order. Hits are gathered
 * only when the caller passes a list. hit_penalty and clear_hit stand apart and look at a single
 * car's state.
 */
#include "engine/sim/collide/car_body.h"
#include "engine/sim/collide/step.h"
#include "game/sim/forelap/forelap.h"

#include <algorithm>
#include <cstddef>

namespace kelv::sim::forelap {

namespace body = torv::sim::collide::exact;
using torv::sim::Rule;

namespace {

// Byte 37 of the behaviour record: the override of the outline rule that build reads.
constexpr std::size_t kOutlineRule = static_cast<std::size_t>(Rule::collision_outline);
static_assert(offsetof(torv::sim::Behaviour, overrides) + kOutlineRule == 37);
constexpr std::uint8_t kOutlineVariant = 6;

constexpr F kPairScale{0x466A6000u}; // 15000.0

collide::Hit hit(std::int32_t car, std::int32_t kind, std::int32_t part, F strength) {
    collide::Hit h;
    h.car = car;
    h.kind = kind;
    h.part = part;
    h.strength = strength;
    h.other = -1;
    h.at_x = h.at_y = h.dir_x = h.dir_y = F{};
    return h;
}

} // namespace

Collision::Collision(std::shared_ptr<const torv::course::Road> road, const std::vector<Car>& cars)
    : road_(std::move(road)), course_(std::make_unique<torv::sim::CourseCollision>(*road_)) {
    bodies.resize(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) {
        body::Body& b = bodies[i];
        const torv::sim::exact::Params& p = cars[i].p;
        // build reads this override, so it is set first; the car's own rules replace the whole
        // behaviour afterwards, and the variant lasts only for the build.
        b.behaviour.overrides[kOutlineRule] = kOutlineVariant;
        body::build(b, p.body_front, p.body_rear, p.body_width, p.mass, p.yaw_inertia, static_cast<int>(i));
        b.course = course_.get();
        b.behaviour = cars[i].emulation;
    }
    body::pair_tables(bodies);
}

void Collision::step(std::vector<Car>& cars, std::vector<Contact>& contacts, std::vector<collide::Hit>* hits) {
    load(cars);
    responses_.clear();
    body::step_all(bodies, hits ? &responses_ : nullptr, 2);
    unload(cars, responses_, contacts, hits);
    responses_.clear();
}

void Collision::load(std::vector<Car>& cars) {
    const std::size_t n = std::min(bodies.size(), cars.size());
    for (std::size_t i = 0; i < n; ++i) {
        body::Body& b = bodies[i];
        Car& c = cars[i];
        body::take_car(b, c);
    }
}

void Collision::unload(std::vector<Car>& cars, std::span<const body::Response> responses,
                       std::vector<Contact>& contacts, std::vector<collide::Hit>* hits) {
    const std::size_t n = std::min(bodies.size(), cars.size());
    if (hits) {
        for (const body::Response& r : responses) {
            if (r.kind == 0) {
                hits->push_back(hit(r.body, 0, r.part, r.strength));
            } else if (r.kind == 1) {
                hits->push_back(hit(r.body, 0, r.part + 8, r.strength));
            } else {
                // A response that names two bodies yields two hits of equal strength, one for
                // each: 30000 is reported as 2.0 to both. Only the first has its part number moved
                // up by 8.
                const F s = torv::ee::div(r.strength, kPairScale);
                hits->push_back(hit(r.body, 1, r.part + 8, s));
                hits->push_back(hit(r.other, 1, r.other_part, s));
            }
        }
    }
    contacts.assign(n, Contact{});
    for (std::size_t i = 0; i < n; ++i) {
        body::Body& b = bodies[i];
        Car& c = cars[i];
        b.rumble_out = nullptr;
        c.pos = {b.pos_x, b.pos_y, b.pos_z};
        c.vel = {b.in_vel_x, b.in_vel_y, b.in_vel_z};
        c.heading = b.heading;
        c.yaw_rate = b.in_yaw_rate;
        Contact& k = contacts[i];
        // Without a car contact, and with any wall kind but 1, the strength is zero and the wall
        // kind passes through. Otherwise the impact is capped at 1, and a car contact takes kind 2
        // over the wall's.
        if (b.car_contact == 0 && b.wall_contact != 1) {
            k.strength = 0;
            k.kind = b.wall_contact;
        } else {
            k.strength = std::min(torv::ee::to_host(b.impact), 1.0f);
            k.kind = b.car_contact != 0 ? 2 : b.wall_contact;
        }
        if (b.car_contact == 0) continue;
        const std::int32_t own = b.pair_other;
        if (own >= 0 && static_cast<std::size_t>(own) < n && static_cast<std::size_t>(own) != i) k.other = own;
        if ((b.hit_pair & 1) != 0) continue;
        // A car whose hit_pair lacks bit 0 searches for a car in contact that names it as partner;
        // a later match replaces an earlier one and the index taken above.
        for (std::size_t j = 0; j < n; ++j) {
            const body::Body& o = bodies[j];
            if (j != i && o.car_contact == 1 && o.hit_pair == 1 && o.pair_other == static_cast<std::int32_t>(i))
                k.other = static_cast<std::int32_t>(j);
        }
    }
}

// A hit counts only while control and finished are zero, a penalty time is set, none is being
// served and the part class is at most 2. Wall strength is multiplied by the inverse mass and car
// strength by 100 before the limit test.
bool hit_penalty(const Car& car, const rules::HitRules& r, int kind, int part, F strength, bool serving) {
    if (car.control != 0 || car.finished != 0 || r.penalty_time == 0 || serving || rules::part_class(part) > 2)
        return false;
    if (kind == rules::kWallHit) return rules::past_limit(r.wall_limit, torv::ee::mul(strength, car.p.inv_mass));
    if (kind == rules::kCarHit) return rules::past_limit(r.car_limit, torv::ee::mul(strength, F{0x42C80000u}));
    return false;
}

void clear_hit(Car& car) {
    if (car.hit_kind != 2) car.feedback = F{};
}

} // namespace kelv::sim::forelap
