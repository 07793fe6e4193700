/*
 * Judges each pair of nearby cars from both sides and turns race gaps into time scales. proximity
 * clears the per-car results, visits each pair once, takes its geometry from pair_view and feeds
 * the zone, contact and slipstream rules, then sums the slipstream of each car. Zones and contact
 * gather over the pairs, so they are complete only after the whole step. The rubber band stands
 * apart: band_scale gets the gap from race_gap and picks speed_up or slow_down.
 */
#include "engine/third_game_exact/pair_rules.h"

#include "engine/base/ee_constants.h"
#include "engine/third_game_exact/race_field.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

using ee::add;
using ee::div;
using ee::is_zero;
using ee::mul;
using ee::sub;

using ee::constants::kOne;
using ee::constants::kHalf;
using ee::constants::kFour;
using ee::constants::kFive;
using ee::constants::kTwenty;
using ee::constants::kFifty;
using ee::constants::kHundred;


// A zero with its sign bit set is not negative, so zone_cells puts a car alongside at lateral zero
// on the right.
constexpr bool negative(F x) { return !is_zero(x) && (x.bits & ee::kSignBit) != 0; }

// A boundary belongs to the nearer zone: with front and rear both 4, 16 gives 5, 4 gives 4, 0 and
// -4 give 3, and -16 gives 2.
std::uint8_t longitudinal_zone(F f, F front, F rear) {
    if (f > mul(front, kFour)) return 6;
    if (f > front) return 5;
    if (f > F{}) return 4;
    if (f < -rear) return f < mul(-rear, kFour) ? 1 : 2;
    return 3;
}

std::uint8_t lateral_zone(F s, F w) {
    if (s < mul(-w, kFour)) return 1;
    if (s < -w) return 2;
    if (s < mul(-w, kHalf)) return 3;
    if (s <= mul(w, kHalf)) return 4;
    if (s <= w) return 5;
    return s > mul(w, kFour) ? 7 : 6;
}

} // namespace

bool pair_view(const Car& a, const Car& b, PairView& view) {
    if (a.ghost != 0 || b.ghost != 0 || ((a.x535 ^ b.x535) & 0x10u) != 0) return false;
    const F dx = sub(b.pos.x, a.pos.x), dy = sub(b.pos.y, a.pos.y), dz = sub(b.pos.z, a.pos.z);
    view.distance = ee::sqrt(add(add(mul(dx, dx), mul(dy, dy)), mul(dz, dz)));
    if (view.distance > kHundred) return false;
    // The lower car's height sets the limit, whichever of the two it is.
    if (dz < -add(b.p.body_height, kFive) || dz > add(a.p.body_height, kFive)) return false;
    view.a_forward = add(add(add(F{}, mul(a.fwd.x, dx)), mul(a.fwd.y, dy)), mul(a.fwd.z, dz));
    view.a_lateral = add(add(add(F{}, mul(dx, a.lat.x)), mul(dy, a.lat.y)), mul(dz, a.lat.z));
    // The offset points from a to b, so b's view subtracts the products.
    view.b_forward = sub(sub(sub(F{}, mul(dx, b.fwd.x)), mul(dy, b.fwd.y)), mul(dz, b.fwd.z));
    view.b_lateral = sub(sub(sub(F{}, mul(dx, b.lat.x)), mul(dy, b.lat.y)), mul(dz, b.lat.z));
    return true;
}

std::uint8_t position_code(F distance, F forward, F lateral, F front, F rear, F half_width) {
    if (distance > kFifty) return 0;
    // Both zones start at 1, so a code in range is never 0: longitudinal 5 with lateral 4 gives 5
    // + 64 = 69.
    return static_cast<std::uint8_t>(longitudinal_zone(forward, front, rear) | (lateral_zone(lateral, half_width) << 4));
}

// front, rear and w already join the extents of both cars. Cells are assigned, not merged, so the
// pair handled last decides a cell that several cars touch.
void zone_cells(Car& car, F distance, F forward, F lateral, F front, F rear, F w) {
    if (distance > kTwenty) return;
    auto& z = car.ai.zone;
    if (forward > front) {
        if (lateral < -w) {
            z[1] = 2;
        } else if (lateral > w) {
            z[2] = 2;
        } else {
            z[0] = 2;
            z[lateral <= F{} ? 1 : 2] = 1;
        }
    } else if (forward < -rear) {
        if (lateral < -w) {
            z[5] = 2;
        } else if (lateral > w) {
            z[6] = 2;
        } else {
            z[7] = 2;
            z[lateral <= F{} ? 5 : 6] = 1;
        }
    } else if (negative(lateral)) {
        z[3] = 2;
        z[forward > F{} ? 1 : 5] = 1;
    } else {
        z[4] = 2;
        z[forward > F{} ? 2 : 6] = 1;
    }
}

// Projects the difference of the velocities, each scaled by its car's time_scale, on a's forward
// direction. A negative result means a is catching up, and closing is its opposite. Bodies that
// already overlap lengthwise are refused, and both outputs are zero on false.
bool gap_closing(const Car& a, const Car& b, F forward, F lateral, F& gap, F& closing) {
    gap = F{};
    closing = F{};
    if (a.control == 0 && a.driver_kind == 0) return false;
    const F g = sub(sub(forward, b.p.body_rear), a.p.body_front);
    if (!(g > F{})) return false;
    const F w = mul(add(a.p.body_width, b.p.body_width), kHalf);
    if (lateral < -w || lateral > w) return false;
    auto rel = [&](F af, F bv, F av) { return mul(af, sub(mul(b.time_scale, bv), mul(a.time_scale, av))); };
    const F v = add(add(add(F{}, rel(a.fwd.x, b.vel.x, a.vel.x)), rel(a.fwd.y, b.vel.y, a.vel.y)), rel(a.fwd.z, b.vel.z, a.vel.z));
    // From release 3 an opening gap is reported too, with closing zero or negative;
    // contact_intensity then takes its slow branch.
    if (release(a, Rule::closing_speed) >= 3 || negative(v)) {
        gap = g;
        closing = -v;
        return true;
    }
    return false;
}

void contact_intensity(Car& car, F gap, F closing) {
    struct Limits {
        F fast, slow, time, near;
    };
    static constexpr Limits kFull{0x41200000u, 0x3E8E38E4u, 0x40400000u, 0x40000000u};
    static constexpr Limits kShort{0x3FB1C71Du, 0x3CE38E3Au, 0x40A00000u, 0x40800000u};
    static constexpr Limits kShortLate{0x3FB1C71Bu, 0x3CE38E37u, 0x40A00000u, 0x40800000u};
    const int r = release(car, Rule::ai_contact);
    const Limits& c = r <= 2 ? kFull : r <= 5 ? kShort : kShortLate;
    F h;
    if (closing > c.fast) {
        h = kOne;
    } else if (closing <= c.slow || [&] {
                   // The quotient is the time until the gap is used up. It is formed only once
                   // closing exceeds the positive c.slow, so the divisor is not zero.
                   const F q = div(gap, closing);
                   return !is_zero(q) && q >= c.time;
               }()) {
        h = (!is_zero(gap) && gap >= c.near) ? F{} : F{0x3E800000u};
    } else {
        h = kHalf;
    }
    if (car.ai.contact < h) car.ai.contact = h;
}

// The wake is as long as the speed value and fades linearly: at speed 50 a car 10 behind gets (50
// - 10) / 50 = 0.8. The positive threshold keeps the divisor above zero.
F slipstream_factor(const Car& car, F forward, F lateral) {
    const F threshold{release(car, Rule::soft_doubles) > 5 ? 0x41DE38E2u : 0x41DE38E4u};
    const F v = car.speed, w = car.p.body_width;
    if (!(v > threshold) || !(forward > -v) || !(forward < F{}) || !(lateral > -w) || !(lateral < w)) return F{};
    return div(add(v, forward), v);
}

void proximity(std::span<Car> all, Proximity& prox) {
    const std::span<Car> cars = all.first(std::min<std::size_t>(all.size(), kProximityCars));
    const std::size_t n = cars.size();
    for (Car& car : cars) {
        car.ai.contact = F{};
        car.ai.zone.fill(0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            Car& a = cars[i];
            Car& b = cars[j];
            PairView view{};
            if (!pair_view(a, b, view)) {
                // Cleared both ways so that a pair out of view keeps no values from an earlier
                // step.
                prox.slipstream[i][j] = prox.slipstream[j][i] = F{};
                prox.position[i][j] = prox.position[j][i] = 0;
                continue;
            }
            const F w = mul(add(b.p.body_width, a.p.body_width), kHalf);
            // The lengthwise distance at which the bodies touch, with b ahead (fa) or behind (ra).
            // From b's side the two swap, hence the reversed arguments below.
            const F fa = add(b.p.body_rear, a.p.body_front);
            const F ra = add(b.p.body_front, a.p.body_rear);
            if (view.distance <= kTwenty) {
                zone_cells(a, view.distance, view.a_forward, view.a_lateral, fa, ra, w);
                zone_cells(b, view.distance, view.b_forward, view.b_lateral, ra, fa, w);
            }
            prox.position[i][j] = position_code(view.distance, view.a_forward, view.a_lateral, fa, ra, w);
            prox.position[j][i] = position_code(view.distance, view.b_forward, view.b_lateral, ra, fa, w);
            if (view.distance < kTwenty) {
                F gap, closing;
                if (gap_closing(a, b, view.a_forward, view.a_lateral, gap, closing)) contact_intensity(a, gap, closing);
                if (gap_closing(b, a, view.b_forward, view.b_lateral, gap, closing)) contact_intensity(b, gap, closing);
            }
            // Row i holds what car i receives, so b is the giver and the place is a's as seen from
            // b. This also runs between 50 and 100, where the position code is 0.
            prox.slipstream[i][j] = slipstream_factor(b, view.b_forward, view.b_lateral);
            prox.slipstream[j][i] = slipstream_factor(a, view.a_forward, view.a_lateral);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        F s{};
        for (std::size_t k = 0; k < n; ++k) s = add(s, prox.slipstream[i][k]);
        cars[i].slip_target = s > kOne ? kOne : s;
    }
}

int lap_count(const Car& car) { return static_cast<int>(car.laps) - static_cast<int>(car.lap_base); }

F speed_up(const RubberBand& band, const Car& car, int laps, F gap) {
    if ((car.x535 & 0x10u) != 0) return kOne;
    // Testing the full gap first leaves only speed_from < gap < speed_full for the last line, so
    // its divisor is positive. A factor of 0.1 with limits 100 and 300 gives 1.05 at a gap of 200.
    if (laps > 0 || gap >= band.speed_full) return add(kOne, band.speed_factor);
    if (gap <= band.speed_from) return kOne;
    return add(kOne, mul(band.speed_factor, div(sub(gap, band.speed_from), sub(band.speed_full, band.speed_from))));
}

// Expects a lead as positive amounts, so band_scale flips the signs.
F slow_down(const RubberBand& band, int laps, F gap) {
    if (laps > 0 || gap >= band.slow_full) return sub(kOne, band.slow_factor);
    if (gap <= band.slow_from) return kOne;
    return sub(kOne, mul(band.slow_factor, div(sub(gap, band.slow_from), sub(band.slow_full, band.slow_from))));
}

F band_scale(const RubberBand& band, const Car& reference, Car& car, F lap_length, F scale, bool cap) {
    F g;
    if (car.finished != 0) {
        g = mul(kOne, scale);
    } else {
        int laps = 0;
        F gap{};
        race_gap(reference, car, lap_length, laps, gap);
        F o = kOne;
        if (laps > 0 || (laps == 0 && gap > F{})) {
            if (!is_zero(band.speed_factor)) o = speed_up(band, car, laps, gap);
        } else if (!is_zero(band.slow_factor)) {
            o = slow_down(band, -laps, -gap);
        }
        g = mul(o, scale);
    }
    if (release(car, Rule::rubber_band) == 1 && g > F{0x3FA66666u}) g = F{0x3FA66666u};
    // strength goes into time_scale only; the returned scale leaves it out.
    car.time_scale = mul(g, band.strength);
    if (cap && release(car, Rule::link_catch_up_cap) != 1) {
        // The limit covers the incoming scale too: 1.05 times a scale of 1.1 is 1.155, which a
        // speed_factor of 0.1 cuts to 1.1, so time_scale is written again.
        const F m = add(kOne, band.speed_factor);
        if (g > m) {
            car.time_scale = mul(m, band.strength);
            return m;
        }
    }
    return g;
}

} // namespace torv::sim::exact
