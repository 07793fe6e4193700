/*
 * Runs the neighbour, traffic and pace balancing passes of Field beside local ref_ functions that
 * spell out the same rules, and compares the results by their bits, since the order of ee
 * operations can decide the last one. Rig holds the fake cars and the Field built on them; a test
 * writes car records, course states and driver fields directly, runs one pass and reads near, the
 * driver or time_scale. The proximity pass fills near, which the traffic decision then reads,
 * while follow links carry over from one pass to the next. Random tests use fixed seeds, so a
 * reported round number can be reproduced. The last test runs the whole field step and pins the
 * outcome with a digest.
 */
#include "game/sim/ai/field.h"

#include "engine/base/ee_math.h"
#include "engine/base/sha256.h"
#include "engine/sim/exact/car.h"
#include "game/program/program.h"
#include "tests/support/ee_random.h"
#include "tests/support/field_fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <memory>
#include <string>
#include <vector>

// The cars around each driver, the traffic decision and the pace balancing, against plain
// transcriptions of their rules and on scripted situations.

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using torv::ee::F;
using test::FakeCars;

constexpr F k0{0u};
constexpr F k1{0x3F800000u};
// Brings a host float into the console number type. Values that must sit exactly on a limit are
// written as raw bits instead, because a decimal literal may round to a neighbouring value.
F h(float f) { return ee::from_host(f); }
bool lt(F a, F b) { return ee::compare(a, b) < 0; }
bool gt(F a, F b) { return ee::compare(a, b) > 0; }
bool le(F a, F b) { return ee::compare(a, b) <= 0; }
bool ge(F a, F b) { return ee::compare(a, b) >= 0; }
// Flips the sign bit alone, so the magnitude is kept exactly and no rounding takes place. Zero
// turns into the pattern 0x80000000, which matters wherever bits rather than values are compared.
F neg(F a) { return F{a.bits ^ 0x80000000u}; }

// Cars along +pos.y, 4.5 m long (front 2.5, rear 2), 1.8 m wide, 1.3 m high.
struct Rig {
    // The field is declared last, after the objects handed to its constructor, so it is destroyed
    // before them.
    FakeCars cars;
    course::AiData data;
    Program program;
    Pace pace;
    std::unique_ptr<Field> field;
    explicit Rig(std::size_t n) : cars(n) {
        cars.lap = 1000.0f;
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < n; ++i) all.push_back(i);
        field = std::make_unique<Field>(cars, data, program, all, pace);
        // The lap length is held twice, in the fake cars and in the field's course lines. Tests
        // that change cars.lap afterwards leave this one at 1000.
        field->lines.lap = 1000.0f;
        for (std::size_t i = 0; i < n; ++i) {
            auto& c = cars.records[i];
            c.fwd = {k0, k1, k0};
            c.lat = {k1, k0, k0};
            c.p.body_front = h(2.5f);
            c.p.body_rear = h(2.0f);
            c.p.body_width = h(1.8f);
            c.p.body_height = h(1.3f);
            field->drivers[i]->line = 6;
        }
    }
    Field& f() { return *field; }
    Field::Driver& d(std::size_t i = 0) { return *field->drivers[i]; }
    torv::sim::exact::Car& car(std::size_t i = 0) { return cars.records[i]; }
    // Car i at y along the course, x to the side, with a course rate in m/s.
    void place(std::size_t i, float y, float x = 0, float rate = 0) {
        car(i).pos.x = h(x);
        car(i).pos.y = h(y);
        // Geometry and course distance start from the same y. A test that needs them to differ,
        // such as one across the start line, must overwrite the distance after this call, and a
        // later call resets both, along with the course rate, which falls back to 0 when left out.
        cars.states[i].distance = y;
        field->course_rate[i] = h(rate);
    }
};

// Proximity written out, one console operation a line.
void ref_zones(Field::Near& n, F dist, F along, F lat, F fs, F rs, F w) {
    // Levels only rise, so when several cars share a zone the highest level stays, whatever order
    // the pairs come in.
    auto raise = [](std::uint8_t& z, std::uint8_t v) {
        if (z < v) z = v;
    };
    // Grades a bumper gap: level 2 below 5 m, level 1 below 20 m, otherwise nothing. The first
    // limit is the largest value under 5.0, so a gap of exactly 5 gives level 1 and exactly 20
    // gives none.
    auto side = [&](std::uint8_t& z, F g) {
        if (le(g, F{0x409FFFFFu}))
            raise(z, 2);
        else if (lt(g, h(20.0f)))
            raise(z, 1);
    };
    if (gt(dist, h(20.0f))) return;
    // w is half the sum of both widths, the lateral offset at which the sides touch. Two cars of
    // 1.8 m give w = 1.8, so cars more than 4.8 m to the side are ignored.
    const F wide = ee::add(w, h(3.0f));
    if (lt(lat, neg(wide)) || gt(lat, wide)) return;
    // fs and rs are the centre distances at which the bumpers meet ahead and behind. Taking nine
    // tenths lets a slight overlap still count as ahead: with fs = 4.5 the limit is 4.05, so a car
    // at 4.2 is ahead with a gap of -0.3.
    const F front = ee::mul(fs, F{0x3F666666u});
    const F rear = neg(ee::mul(rs, F{0x3F666666u}));
    if (gt(along, front)) {
        const F g = ee::sub(along, fs);
        // Three lateral bands. With w = 1.8, beyond 1.35 only the diagonal zone is raised, between
        // 0.9 and 1.35 both the front zone and that diagonal, and within 0.9 the front zone alone.
        const F w34 = ee::mul(w, F{0x3F400000u});
        const F w12 = ee::mul(w, F{0x3F000000u});
        if (lt(lat, neg(w34))) {
            side(n.zone[1], g);
        } else if (gt(lat, w34)) {
            side(n.zone[2], g);
        } else {
            if (lt(g, h(20.0f))) raise(n.zone[0], 2);
            if (lt(lat, neg(w12))) side(n.zone[1], g);
            if (gt(lat, w12)) side(n.zone[2], g);
        }
    } else if (lt(along, rear)) {
        // Cars behind are not graded by distance. Outside w the rear corner gets level 2; inside
        // it zone 7 gets level 2 and the corner on the car's side level 1. A lateral offset of
        // exactly 0 falls to zone 5.
        if (lt(lat, neg(w))) {
            raise(n.zone[5], 2);
        } else if (gt(lat, w)) {
            raise(n.zone[6], 2);
        } else {
            raise(n.zone[7], 2);
            raise(n.zone[gt(lat, k0) ? 6 : 5], 1);
        }
    } else {
        // Alongside, the side zone gets level 2, and a car past half the bumper distance also
        // marks the diagonal on that side. With fs = 4.5 a car at 3 is past 2.25, so it raises
        // zone 4 to 2 and zone 2 to 1 when on the right.
        const F fh = ee::mul(fs, F{0x3F000000u});
        const F rh = neg(ee::mul(rs, F{0x3F000000u}));
        if (ge(lat, k0)) {
            // The gap turns negative when the cars overlap sideways, and the smallest one found in
            // the pass is kept.
            const F gap = ee::sub(lat, w);
            if (lt(gap, n.right_gap)) n.right_gap = gap;
            raise(n.zone[4], 2);
            if (gt(along, fh))
                raise(n.zone[2], 1);
            else if (lt(along, rh))
                raise(n.zone[6], 1);
        } else {
            const F gap = ee::sub(neg(lat), w);
            if (lt(gap, n.left_gap)) n.left_gap = gap;
            raise(n.zone[3], 2);
            if (gt(along, fh))
                raise(n.zone[1], 1);
            else if (lt(along, rh))
                raise(n.zone[5], 1);
        }
    }
}

// Judges car i as something ahead of car a along the course. On false the caller drops a's link to
// i and must not read gap and rate, which have not been written.
bool ref_closing(const Field& f, const FakeCars& cars, std::size_t a, std::size_t i, F lat, F& gap, F& rate) {
    const auto& ca = cars.records[a];
    const auto& ci = cars.records[i];
    const F L = ee::from_host(cars.lap);
    const F sa = ee::from_host(cars.states[a].distance);
    F si = ee::from_host(cars.states[i].distance);
    const F l34 = ee::mul(L, F{0x3F400000u});
    const F l14 = ee::mul(L, F{0x3E800000u});
    // Unwraps the start line in one direction only. With a lap of 100, a at 80 and i at 10, 80 is
    // above 75 and 10 below 25, so i counts as 110: 30 ahead, and 25.5 once the 4.5 of bodywork is
    // taken off.
    if (gt(sa, l34) && lt(si, l14)) si = ee::add(si, L);
    const F g1 = ee::sub(si, sa);
    const F g2 = ee::sub(g1, ci.p.body_rear);
    const F g = ee::sub(g2, ca.p.body_front);
    // A car level with a, overlapping it or behind it is no candidate, so of two cars at most the
    // rear one normally judges the other. The exception is a lap short enough for both to be ahead
    // of each other across the line.
    if (le(g, k0)) return false;
    // The lateral limit holds for gaps under 20 m, and at any gap when japan_flag is set. Without
    // the flag a distant car counts however far to the side it is.
    if (lt(g, h(20.0f)) || cars.japan_flag) {
        const F ws = ee::add(ca.p.body_width, ci.p.body_width);
        const F w = ee::mul(ws, F{0x3F000000u});
        if (lt(lat, neg(w)) || gt(lat, w)) return false;
    }
    gap = g;
    const F dr = ee::sub(f.course_rate[i], f.course_rate[a]);
    // Positive means a is catching i: 30 m/s against 20 gives dr = -10 and a rate of 10.
    rate = neg(dr);
    return true;
}

void ref_contact(Field::Near& n, std::int32_t i, F gap, F rate) {
    bool replace;
    // A closing car always displaces one that is not closing. Two closing cars are ranked by time
    // to reach them, so a gap of 4 at 10 m/s (0.4 s) beats a gap of 2 at 1 m/s (2 s). Cars that
    // are not closing are ranked by gap, and only while no closing one is stored.
    if (gt(rate, k0)) {
        replace = !gt(n.threat_rate, k0);
        if (!replace) {
            const F mine = ee::div(gap, rate);
            const F theirs = ee::div(n.threat_gap, n.threat_rate);
            replace = lt(mine, theirs);
        }
    } else {
        replace = !gt(n.threat_rate, k0) && lt(gap, n.threat_gap);
    }
    if (replace) {
        n.threat_car = i;
        n.threat_gap = gap;
        n.threat_rate = rate;
    }
    // A link forms below 5 m but is let go only above 6 m, so a gap wavering around 5 does not
    // switch it on and off. The constant is the first value above 6.0, so exactly 6 still holds.
    if (n.follow == i && ge(gap, F{0x40C00001u})) n.follow = -1;
    F c = k0;
    bool link = false;
    if (gt(rate, k0) && n.follow != i && lt(gap, h(5.0f))) {
        c = h(2.0f);
        link = true;
    } else if (gt(rate, F{0x40B1C71Bu})) {
        // A car already followed misses the link branch and lands here or below. Above about 5.56
        // m/s, which is 20 km/h, the contact is full at any gap that reached this function.
        c = k1;
    } else if (ge(rate, F{0x3CE38E38u}) && lt(ee::div(gap, rate), h(5.0f))) {
        // The lower limit on the rate, about 0.028 m/s, is tested first, so the division never
        // runs with a zero or nearly zero rate.
        c = h(0.5f);
    } else if (lt(gap, h(0.5f))) {
        c = F{0x3D4CCCCCu};
    } else if (lt(gap, h(4.0f))) {
        c = F{0x3DCCCCCCu};
    }
    // Within a pass the contact only rises, and the comparison is strict, so on a tie the earlier
    // car's value and link stay.
    if (lt(n.contact, c)) {
        if (link) {
            n.follow = i;
            n.contact = k1;
        } else {
            n.contact = c;
        }
    }
}

void ref_proximity(const Field& f, const FakeCars& cars, std::vector<Field::Near>& near) {
    const std::size_t n = near.size();
    // Everything is reset here except follow. The links come from the previous pass, and the
    // hysteresis in ref_contact depends on that.
    for (auto& r : near) {
        r.zone = {};
        r.left_gap = r.right_gap = h(1000.0f);
        r.contact = k0;
        r.train = 0;
        r.threat_car = -1;
        r.threat_gap = h(1000.0f);
        r.threat_rate = h(-1000.0f);
    }
    // Clears the link only if it points at the other car of this pair, so a link to a third car
    // survives.
    auto unlink = [&](std::size_t a, std::size_t i) {
        if (near[a].follow == static_cast<int>(i)) near[a].follow = -1;
    };
    for (std::size_t a = 0; a < n; ++a) {
        // Each pair is visited once and judged from both sides inside. The visiting order is part
        // of the rule, because ties in the threat and the contact go to the car seen first.
        for (std::size_t i = a + 1; i < n; ++i) {
            const auto& ca = cars.records[a];
            const auto& ci = cars.records[i];
            // These early exits leave the pair untouched, which is different from unlinking: a
            // link between two skipped cars stays as it was.
            if (ca.ghost || ci.ghost) continue;
            if (f.drivers[a] && f.drivers[a]->line == 4) continue;
            if (f.drivers[i] && f.drivers[i]->line == 4) continue;
            // Only the 0x10 bit is compared, and it has to be equal: two cars with it set still
            // see each other.
            if ((ca.x535 & 0x10) != (ci.x535 & 0x10)) continue;
            const F dx = ee::sub(ci.pos.x, ca.pos.x);
            const F dy = ee::sub(ci.pos.y, ca.pos.y);
            const F dz = ee::sub(ci.pos.z, ca.pos.z);
            const F xx = ee::mul(dx, dx);
            const F yy = ee::mul(dy, dy);
            const F zz = ee::mul(dz, dz);
            const F D = ee::sqrt(ee::add(ee::add(xx, yy), zz));
            if (!le(D, h(100.0f))) continue;
            // The window is uneven when the heights differ: the lower limit uses the height of i,
            // the upper one that of a. At 1.3 m each it runs from -6.3 to 6.3.
            const F low = neg(ee::add(ci.p.body_height, h(5.0f)));
            const F high = ee::add(ca.p.body_height, h(5.0f));
            if (lt(dz, low) || gt(dz, high)) continue;
            // The products are summed from left to right. Another grouping could round differently
            // and break the comparison by bits.
            auto dot = [](F x, F y, F z, const torv::sim::exact::Vec3& v) {
                const F a1 = ee::mul(x, v.x);
                const F a2 = ee::mul(y, v.y);
                const F a3 = ee::mul(z, v.z);
                return ee::add(ee::add(a1, a2), a3);
            };
            const F along_a = dot(dx, dy, dz, ca.fwd);
            const F lat_a = dot(dx, dy, dz, ca.lat);
            // The second car sees the same offset with the sign reversed, but projected on its own
            // axes, so the two views are not mirror images once the headings differ.
            const F along_i = dot(neg(dx), neg(dy), neg(dz), ci.fwd);
            const F lat_i = dot(neg(dx), neg(dy), neg(dz), ci.lat);
            const F ws = ee::add(ca.p.body_width, ci.p.body_width);
            const F w = ee::mul(ws, F{0x3F000000u});
            const F fai = ee::add(ca.p.body_front, ci.p.body_rear);
            const F fia = ee::add(ca.p.body_rear, ci.p.body_front);
            // The bumper distances swap places between the two calls: what lies ahead of a, its
            // front plus the rear of i, is what lies behind i.
            ref_zones(near[a], D, along_a, lat_a, fai, fia, w);
            ref_zones(near[i], D, along_i, lat_i, fia, fai, w);
            if (f.pace.threat_on == 1) {
                // With japan_flag set, a pair 50 m or more apart loses its links without being
                // judged. The zones above are already done by then, and they end at 20 m anyway.
                if (ge(D, h(50.0f)) && cars.japan_flag) {
                    unlink(a, i);
                    unlink(i, a);
                } else {
                    F gap, rate;
                    if (ref_closing(f, cars, a, i, lat_a, gap, rate))
                        ref_contact(near[a], static_cast<int>(i), gap, rate);
                    else
                        unlink(a, i);
                    if (ref_closing(f, cars, i, a, lat_i, gap, rate))
                        ref_contact(near[i], static_cast<int>(a), gap, rate);
                    else
                        unlink(i, a);
                }
            } else {
                unlink(a, i);
                unlink(i, a);
            }
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        int count = 0;
        int at = near[c].follow;
        // Follows the links from car to car. The limit of n steps ends a walk round a closed
        // circle, where -1 is never reached; a car linked to itself also counts to n.
        while (at != -1 && count < static_cast<int>(n)) {
            ++count;
            at = near[static_cast<std::size_t>(at)].follow;
        }
        near[c].train = count;
    }
}

// A fatal assertion leaves only this helper, not the test that called it. Callers therefore check
// HasFatalFailure, or the loop would go on through the remaining rounds.
void expect_same(const Field::Near& a, const Field::Near& b, int i, std::size_t c) {
    for (std::size_t z = 0; z < 8; ++z) ASSERT_EQ(a.zone[z], b.zone[z]) << i << " car " << c << " zone " << z;
    ASSERT_EQ(a.left_gap.bits, b.left_gap.bits) << i << " car " << c;
    ASSERT_EQ(a.right_gap.bits, b.right_gap.bits) << i << " car " << c;
    ASSERT_EQ(a.contact.bits, b.contact.bits) << i << " car " << c;
    ASSERT_EQ(a.follow, b.follow) << i << " car " << c;
    ASSERT_EQ(a.train, b.train) << i << " car " << c;
    ASSERT_EQ(a.threat_car, b.threat_car) << i << " car " << c;
    ASSERT_EQ(a.threat_gap.bits, b.threat_gap.bits) << i << " car " << c;
    ASSERT_EQ(a.threat_rate.bits, b.threat_rate.bits) << i << " car " << c;
}

TEST(Proximity, MatchesItsStepsOnRandomFields) {
    test::EeRandom g(4242);
    for (int i = 0; i < 3000; ++i) {
        const std::size_t n = 2 + g.u(7);
        Rig r(n);
        // One round in eight has a lap length of zero, which makes both limits of the start line
        // test zero.
        r.cars.lap = g.u(8) == 0 ? 0.0f : 200.0f + static_cast<float>(g.u(800));
        r.cars.japan_flag = g.u(4) == 0;
        r.f().pace.threat_on = static_cast<std::uint8_t>(g.u(4) == 0 ? 2 : 1);
        for (std::size_t c = 0; c < n; ++c) {
            auto& car = r.car(c);
            // Mostly close together, so that every zone and level is reached.
            const bool wild = g.u(10) == 0;
            car.pos.x = wild ? g.f(-1e6f, 1e6f) : h(ee::to_host(g.f(-6.0f, 6.0f)));
            car.pos.y = wild ? g.f(-1e6f, 1e6f) : h(static_cast<float>(g.u(60)) + ee::to_host(g.f(0.0f, 1.0f)));
            car.pos.z = g.u(6) == 0 ? g.f(-10.0f, 10.0f) : k0;
            const F a = g.u(3) == 0 ? g.f(-3.2f, 3.2f) : g.f(-0.2f, 0.2f);
            // Both axes come from one angle, so they stay at right angles. Angle 0 gives forward
            // along +y and lateral along +x, as in Rig.
            car.fwd = {neg(ee::sin(a)), ee::cos(a), k0};
            car.lat = {ee::cos(a), ee::sin(a), k0};
            if (g.u(5) == 0) car.p.body_front = g.f(0.0f, 3.0f);
            if (g.u(5) == 0) car.p.body_width = g.f(0.0f, 3.0f);
            if (g.u(5) == 0) car.p.body_height = g.f(0.0f, 3.0f);
            car.ghost = static_cast<std::uint8_t>(g.u(15) == 0);
            car.x535 = static_cast<std::uint8_t>(g.u(12) == 0 ? 0x10 : 0);
            // Mostly the course distance agrees with the position. Now and then it is unrelated,
            // so the gap along the course and the straight distance disagree.
            r.cars.states[c].distance = g.u(8) == 0 ? ee::to_host(g.f(0.0f, 1000.0f)) : ee::to_host(car.pos.y);
            r.f().course_rate[c] = g.f(-20.0f, 20.0f);
            r.d(c).line = g.u(12) == 0 ? 4 : 6;
            // Gives -1 up to n - 1, so a car may start with a link to itself. No pair ever clears
            // that one, and its train is n.
            r.f().near[c].follow = static_cast<int>(g.u(static_cast<std::uint32_t>(n) + 1)) - 1;
        }
        // Copied before the pass runs, so both versions start from the same links.
        std::vector<Field::Near> want = r.f().near;
        ref_proximity(r.f(), r.cars, want);
        r.f().proximity();
        for (std::size_t c = 0; c < n; ++c) expect_same(r.f().near[c], want[c], i, c);
        if (HasFatalFailure()) return;
    }
}

// Pairs about 100 apart, along one axis or across two or three, a few units in the last place
// either side of 100 and of 101: the pass must keep exactly the pairs its distance keeps.
TEST(Proximity, PairsAtTheHundredMetreEdgeMatchTheirSteps) {
    test::EeRandom g(1717);
    const auto near_edge = [&](float edge) {
        const F e = h(edge);
        // Steps the bit pattern by -4 to +4, which moves the value by that many units in its last
        // place.
        const F v{e.bits + g.u(9) - 4u};
        return g.u(2) == 0 ? v : neg(v);
    };
    int kept = 0, dropped = 0;
    for (int i = 0; i < 4000; ++i) {
        const std::size_t n = 2 + g.u(3);
        Rig r(n);
        r.cars.japan_flag = g.u(4) == 0;
        r.f().pace.threat_on = 1;
        // Half the rounds at the origin, where the differences are the offsets exactly.
        const bool origin = g.u(2) == 0;
        const F base[3] = {origin ? k0 : g.f(-2.0f, 2.0f), origin ? k0 : g.f(-2.0f, 2.0f), origin ? k0 : g.f(-1.0f, 1.0f)};
        for (std::size_t c = 0; c < n; ++c) {
            auto& car = r.car(c);
            F off[3] = {k0, k0, k0};
            const std::uint32_t axis = g.u(3);
            switch (g.u(4)) {
            case 0: off[axis] = near_edge(100.0f); break;
            case 1: off[axis] = near_edge(101.0f); break;
            case 2: // 60, 80, 0 and 57.735 three ways: 100 across axes
                off[axis] = near_edge(60.0f);
                off[(axis + 1) % 3] = near_edge(80.0f);
                break;
            default: off[0] = off[1] = off[2] = near_edge(57.735027f); break;
            }
            car.pos.x = c == 0 ? base[0] : ee::add(base[0], off[0]);
            car.pos.y = c == 0 ? base[1] : ee::add(base[1], off[1]);
            car.pos.z = c == 0 ? base[2] : ee::add(base[2], off[2]);
            // An offset of 100 along z would fail the height window at 1.3 m and never show the
            // distance rule. At 200 m the window is wide enough that distance alone decides.
            car.p.body_height = g.u(2) == 0 ? h(1.3f) : h(200.0f);
            r.cars.states[c].distance = ee::to_host(car.pos.y);
            r.f().course_rate[c] = g.f(-20.0f, 20.0f);
            // A kept pair may unlink a follow link or take the threat: both show.
            r.f().near[c].follow = static_cast<int>(g.u(static_cast<std::uint32_t>(n) + 1)) - 1;
        }
        std::vector<Field::Near> want = r.f().near;
        ref_proximity(r.f(), r.cars, want);
        r.f().proximity();
        for (std::size_t c = 0; c < n; ++c) expect_same(r.f().near[c], want[c], i, c);
        if (HasFatalFailure()) return;
        // Counts the pairs with car 0 by distance only, to show that the rounds really reach both
        // sides of the limit instead of agreeing on one outcome.
        for (std::size_t c = 1; c < n; ++c) {
            const auto& a = r.car(0).pos;
            const auto& b = r.car(c).pos;
            const F dx = ee::sub(b.x, a.x);
            const F dy = ee::sub(b.y, a.y);
            const F dz = ee::sub(b.z, a.z);
            const F D = ee::sqrt(ee::add(ee::add(ee::mul(dx, dx), ee::mul(dy, dy)), ee::mul(dz, dz)));
            (le(D, h(100.0f)) ? kept : dropped) += 1;
        }
    }
    EXPECT_GT(kept, 1000) << "pairs on both sides of the edge";
    EXPECT_GT(dropped, 1000);
}

TEST(Proximity, PartsMatchTheirStepsOnEdgeInputs) {
    test::EeRandom g(99);
    Rig r(2);
    for (int i = 0; i < 20000; ++i) {
        Field::Near a, b;
        const F dist = g.f(0.0f, 25.0f), along = g.f(-25.0f, 25.0f), lat = g.f(-6.0f, 6.0f);
        const F fs = g.f(0.0f, 5.0f), rs = g.f(0.0f, 5.0f), w = g.f(0.0f, 2.0f);
        // Calls the parts directly with unrelated values, so combinations of distance, offset and
        // size occur that no placed pair could produce.
        r.f().zones(a, dist, along, lat, fs, rs, w);
        ref_zones(b, dist, along, lat, fs, rs, w);
        expect_same(a, b, i, 0);
        Field::Near c, d;
        // The judged car is 1, so -1, 0 and 1 stand for no link, a link to another car and a link
        // to this one, which take different branches in the contact rule.
        c.follow = d.follow = static_cast<int>(g.u(3)) - 1;
        c.threat_gap = d.threat_gap = g.f(0.0f, 30.0f);
        c.threat_rate = d.threat_rate = g.f(-5.0f, 10.0f);
        c.contact = d.contact = g.u(2) ? k0 : g.f(0.0f, 1.0f);
        const F gap = g.f(0.0f, 10.0f), rate = g.f(-10.0f, 10.0f);
        r.f().near[0] = c;
        r.f().contact(0, 1, gap, rate);
        ref_contact(d, 1, gap, rate);
        expect_same(r.f().near[0], d, i, 1);
        if (HasFatalFailure()) return;
    }
}

TEST(Proximity, FarApartCarsAreFreeAndKeepTheirLink) {
    Rig r(2);
    r.f().pace.threat_on = 1;
    r.place(0, 100.0f);
    // The centres are 105.5 m apart, past the limit of 100, so the pair is skipped and not
    // unlinked.
    r.place(1, 201.0f + 4.5f);
    r.f().near[0].follow = 1;
    r.f().proximity();
    for (std::size_t c = 0; c < 2; ++c)
        for (std::uint8_t z : r.f().near[c].zone) EXPECT_EQ(z, 0);
    EXPECT_EQ(r.f().near[0].follow, 1);
    EXPECT_EQ(r.f().near[0].train, 1);
}

TEST(Proximity, CarThreeMetresBehindAtTheSameSpeed) {
    for (std::uint8_t threat : {0, 1}) {
        Rig r(2);
        r.f().pace.threat_on = threat;
        r.place(0, 100.0f, 0, 30.0f);
        // The rate is 0, so no link can form and no time is computed. The 3 m gap falls into the
        // band below 4 m, which gives the contact of about 0.1. The zones are filled even with
        // threat_on at 0.
        r.place(1, 107.5f, 0, 30.0f); // 3 m from bumper to bumper
        r.f().proximity();
        const Field::Near& behind = r.f().near[0];
        EXPECT_EQ(behind.zone[0], 2);
        EXPECT_EQ(r.f().near[1].zone[7], 2);
        EXPECT_EQ(behind.contact.bits, threat == 1 ? 0x3DCCCCCCu : 0u);
        EXPECT_EQ(behind.follow, -1);
        EXPECT_EQ(behind.threat_car, threat == 1 ? 1 : -1);
    }
}

TEST(Proximity, ClosingGivesALinkWithHysteresis) {
    Rig r(2);
    r.f().pace.threat_on = 1;
    r.place(0, 100.0f, 0, 30.0f);
    r.place(1, 108.5f, 0, 20.0f); // 4 m ahead, closing at 10 m/s
    r.f().proximity();
    EXPECT_EQ(r.f().near[0].follow, 1);
    EXPECT_EQ(r.f().near[0].contact.bits, k1.bits);
    EXPECT_GE(r.f().near[0].train, 1);
    EXPECT_EQ(r.f().near[0].threat_car, 1);
    // The same rig goes on, so the link from the first pass is still there. At 5.5 m a new one
    // would not form, but the old one holds; at 6.1 m it goes.
    r.place(1, 110.0f, 0, 20.0f); // 5.5 m
    r.f().proximity();
    EXPECT_EQ(r.f().near[0].follow, 1);
    r.place(1, 110.6f, 0, 20.0f); // 6.1 m
    r.f().proximity();
    EXPECT_EQ(r.f().near[0].follow, -1);
}

// Sixteen cars in a pack, every pair closing on the other: the pass and the pace balancing
// read the lap length once each, however many pairs they judge.
TEST(Proximity, ThePassAndThePaceBalancingReadTheLapLengthOnce) {
    Rig r(16);
    r.f().pace.threat_on = 1;
    for (std::size_t c = 0; c < 16; ++c) r.place(c, 100.0f + 5.0f * static_cast<float>(c), 0, 40.0f - static_cast<float>(c));
    // Cleared right before the pass, so reads made while setting up do not count.
    r.cars.lap_reads = 0;
    r.f().proximity();
    EXPECT_EQ(r.cars.lap_reads, 1);
    // The gap to the car k places ahead is 5k - 4.5, closing at k m/s, so it takes 0.5 s for the
    // next car and 2.75 s for the one after. The next car is therefore the threat each time.
    for (std::size_t c = 0; c + 1 < 16; ++c) EXPECT_EQ(r.f().near[c].threat_car, static_cast<int>(c + 1)) << c;

    Field& f = r.f();
    f.balance_on = true;
    f.balance = {h(0.1f).bits, h(50.0f).bits, h(200.0f).bits, h(0.1f).bits, h(50.0f).bits, h(200.0f).bits, k1.bits, 1};
    for (std::size_t c = 0; c < 16; ++c) {
        // Car 15 is placed first and car 0 last, in line with the distances set below.
        f.places[c] = static_cast<int>(16 - c);
        r.cars.states[c].distance = 20.0f * static_cast<float>(c);
    }
    r.d(0).control = 0;
    r.cars.lap_reads = 0;
    f.rubber_band();
    EXPECT_EQ(r.cars.lap_reads, 1);
    EXPECT_LT(ee::to_host(f.time_scale[15]), 1.0f) << "the leader, 300 m ahead of the player, is slowed";
}

TEST(Proximity, CircleOfLinksGivesTheCarCount) {
    Rig r(3);
    for (std::size_t c = 0; c < 3; ++c) {
        // At 300 m apart no pair is judged, so nothing breaks the circle 0, 1, 2, 0 before the
        // trains are counted.
        r.place(c, 300.0f * static_cast<float>(c));
        r.f().near[c].follow = static_cast<int>((c + 1) % 3);
    }
    r.f().proximity();
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(r.f().near[c].train, 3);
}

TEST(Proximity, ComparedAcrossTheLine) {
    Rig r(2);
    r.f().pace.threat_on = 1;
    r.cars.lap = 100.0f;
    r.place(0, 80.0f, 0, 20.0f);
    r.place(1, 110.0f, 0, 10.0f);
    // Only the course distance is moved back by a lap. The position stays at y = 110, so the
    // straight distance is 30 m and the pair is still in range.
    r.cars.states[1].distance = 10.0f; // past the line, 30 m ahead
    r.f().proximity();
    EXPECT_EQ(r.f().near[0].threat_car, 1);
    // The rear of the car ahead is subtracted before the front of the car behind, in the order the
    // rule uses, since the bits are compared.
    EXPECT_EQ(r.f().near[0].threat_gap.bits, ee::sub(ee::sub(h(30.0f), h(2.0f)), h(2.5f)).bits);
    EXPECT_EQ(r.f().near[0].contact.bits, k1.bits); // closing above 20 km/h
    EXPECT_EQ(r.f().near[1].contact.bits, 0u); // car 0 is 65.5 m ahead of it and falling back
}

TEST(Proximity, SkippedPairs) {
    enum Skip { height, ghost, pit_box, x535 };
    for (Skip s : {height, ghost, pit_box, x535}) {
        Rig r(2);
        r.f().pace.threat_on = 1;
        r.place(0, 100.0f, 0, 30.0f);
        // Left alone, this pair is 4 m apart and closing at 10 m/s, which would raise zone 0 and
        // give a full contact. Zeros afterwards thus show that it was skipped.
        r.place(1, 108.5f, 0, 20.0f);
        r.f().near[0].follow = 1;
        if (s == height) r.car(1).pos.z = h(6.31f);
        if (s == ghost) r.car(1).ghost = 1;
        if (s == pit_box) r.d(0).line = 4;
        if (s == x535) r.car(0).x535 = 0x10;
        r.f().proximity();
        for (std::uint8_t z : r.f().near[0].zone) EXPECT_EQ(z, 0) << s;
        EXPECT_EQ(r.f().near[0].contact.bits, 0u) << s;
        EXPECT_EQ(r.f().near[0].follow, 1) << s; // not looked at: the link stays
    }
    // Within the height window the pair is seen.
    Rig r(2);
    r.place(0, 100.0f);
    r.place(1, 108.5f);
    r.car(1).pos.z = h(6.2f);
    r.f().proximity();
    EXPECT_EQ(r.f().near[0].zone[0], 2);
}

TEST(Proximity, SideGapsAndDiagonalZones) {
    Rig r(2);
    r.place(0, 100.0f);
    r.place(1, 101.0f, 2.8f); // alongside on the right, 1 m clear
    r.f().proximity();
    EXPECT_EQ(r.f().near[0].zone[4], 2);
    EXPECT_EQ(r.f().near[0].right_gap.bits, ee::sub(h(2.8f), h(1.8f)).bits);
    EXPECT_EQ(r.f().near[1].zone[3], 2);
    EXPECT_EQ(r.f().near[0].left_gap.bits, h(1000.0f).bits);
}

// Traffic on scripted situations: lines 1 and 2 left and right of 6, 0 and 5 beyond them.
struct TrafficRig : Rig {
    TrafficRig() : Rig(2) {
        // A line without points may not count as a neighbour, so these five are filled, 250 m from
        // point to point over the 1000 m lap.
        for (int l : {0, 1, 2, 5, 6}) {
            auto& pts = field->lines.lines[static_cast<std::size_t>(l)];
            pts.assign(4, LinePoint{});
            for (std::size_t k = 0; k < 4; ++k) pts[k].distance = h(250.0f * static_cast<float>(k));
        }
        for (std::size_t l = 0; l < field->lines.line_fallbacks.size(); ++l) {
            // Each line lists just itself as its fallback, so a request for a line is not diverted
            // to another.
            field->lines.line_fallbacks[l].fill(-1);
            field->lines.line_fallbacks[l][0] = static_cast<std::int8_t>(l);
        }
        // With full throttle and a contact of 0.5, a lift shows up directly as a throttle of 0.5.
        d().throttle = k1;
        f().near[0].contact = h(0.5f);
    }
};

TEST(Traffic, PassingPicksTheOutermostLineBySegmentAhead) {
    struct Case {
        int next_kind, braking_state, line;
        int want;
    };
    // Which neighbours exist is the course's; take them from the lines as placed.
    TrafficRig probe;
    const CourseLines& cl = probe.f().lines;
    // Takes two steps to the side if there are two lines, otherwise one, and gives -1 when there
    // is none.
    auto outer_left = [&](int line) {
        const int l1 = cl.left(line);
        const int l2 = l1 >= 0 ? cl.left(l1) : -1;
        return l2 >= 0 ? l2 : l1;
    };
    auto outer_right = [&](int line) {
        const int r1 = cl.right(line);
        const int r2 = r1 >= 0 ? cl.right(r1) : -1;
        return r2 >= 0 ? r2 : r1;
    };
    const int L = outer_left(6), R = outer_right(6);
    ASSERT_TRUE(L >= 0 || R >= 0) << "no neighbouring lines";
    // Kind 2 looks right first and kind 1 left first, each falling back to the other side.
    // Otherwise left is tried first, but braking state 3 rules it out, so the last case has only
    // the right and may expect no move at all.
    const Case cases[] = {
        {2, 0, 6, R >= 0 ? R : L},
        {1, 0, 6, L >= 0 ? L : R},
        {0, 0, 6, L >= 0 ? L : R},
        {0, 3, 6, R},
    };
    for (const Case& c : cases) {
        TrafficRig r;
        r.f().near[0].zone[0] = 2;
        r.d().next_kind = c.next_kind;
        r.d().braking_state = c.braking_state;
        r.d().line = r.d().prev_line = c.line;
        r.f().traffic(r.d());
        if (c.want < 0) {
            EXPECT_EQ(r.d().cooldown, 0) << c.next_kind;
            continue;
        }
        EXPECT_EQ(r.d().line, c.want) << c.next_kind << " " << c.braking_state;
        EXPECT_EQ(r.d().cooldown, 180);
        EXPECT_EQ(r.d().throttle.bits, k1.bits); // the move clears the lift
    }
}

TEST(Traffic, LiftsByTheContactAndRecordsBVexExperience) {
    TrafficRig r;
    r.d().braking_state = 1; // no passing while braking hard
    r.f().traffic(r.d());
    EXPECT_EQ(r.d().line, 6);
    EXPECT_EQ(r.d().throttle.bits, ee::mul(k1, ee::sub(k1, h(0.5f))).bits);
    // While the cooldown runs the contact is ignored.
    TrafficRig c;
    c.d().cooldown = 10;
    c.f().traffic(c.d());
    EXPECT_EQ(c.d().cooldown, 9);
    // With the contact ignored the throttle is still multiplied by 1 - 0, so the expected value
    // goes through the same multiplication.
    EXPECT_EQ(c.d().throttle.bits, ee::mul(k1, k1).bits);
    // A racing B-Vex driver records traffic experience when it passes.
    TrafficRig b;
    b.d().control = 1;
    b.d().kind = 0;
    b.car().speed = h(30.0f);
    b.f().near[0].zone[0] = 2;
    b.f().traffic(b.d());
    EXPECT_EQ(b.d().cooldown, 180);
    std::uint32_t sum = 0;
    for (std::uint8_t x : b.d().bvex_record) sum += x;
    EXPECT_GT(sum, 0u);
    // With overtaking off it lifts instead of passing.
    TrafficRig o;
    o.d().control = 1;
    o.d().overtaking = false;
    o.f().near[0].zone[0] = 2;
    o.f().traffic(o.d());
    EXPECT_EQ(o.d().line, 6);
    EXPECT_EQ(o.d().cooldown, 0);
    EXPECT_EQ(o.d().throttle.bits, ee::mul(k1, ee::sub(k1, h(0.5f))).bits);
}

TEST(Traffic, ReturnsToLineSixWhenClearAndNotInThePitBox) {
    TrafficRig r;
    r.f().near[0].contact = k0;
    r.d().line = r.d().prev_line = 1;
    r.f().traffic(r.d());
    EXPECT_EQ(r.d().line, 6);
    TrafficRig busy;
    busy.f().near[0].contact = k0;
    // Level 1 in a single one of the zones 0 to 4 is enough to hold the driver on its line.
    busy.f().near[0].zone[3] = 1;
    busy.d().line = busy.d().prev_line = 1;
    busy.f().traffic(busy.d());
    EXPECT_EQ(busy.d().line, 1);
    TrafficRig box;
    box.d().line = 4;
    box.d().cooldown = 3;
    box.f().traffic(box.d());
    EXPECT_EQ(box.d().line, 4);
    EXPECT_EQ(box.d().cooldown, 2);
    EXPECT_EQ(box.d().throttle.bits, k1.bits);
    // On the pit lane a car alongside and one diagonally ahead on one side halve the throttle.
    TrafficRig pit;
    pit.d().line = pit.d().prev_line = 3;
    pit.f().near[0].contact = k0;
    pit.f().near[0].zone[4] = 2;
    pit.f().near[0].zone[2] = 1;
    // Fast enough for the halving, which starts above about 8.33. A slower car would have its
    // cooldown raised by one instead.
    pit.car().speed = h(10.0f);
    pit.f().traffic(pit.d());
    EXPECT_EQ(pit.d().throttle.bits, ee::mul(ee::mul(k1, h(0.5f)), k1).bits);
    EXPECT_EQ(pit.d().line, 3);
}

// Pace balancing.
struct BandRig : Rig {
    explicit BandRig(std::size_t n) : Rig(n) {
        f().balance_on = true;
        f().balance = {h(0.1f).bits, h(50.0f).bits, h(200.0f).bits, h(0.2f).bits,
                       h(50.0f).bits, h(200.0f).bits, h(0.8f).bits, 1};
        d(0).control = 0; // the player
        for (std::size_t i = 0; i < n; ++i) f().places[i] = static_cast<int>(i) + 1;
    }
};

TEST(RubberBand, DirectModeSlowsCarsAheadOfThePlayer) {
    BandRig r(3);
    r.cars.states[0].distance = 100.0f;
    r.cars.states[1].distance = 225.0f; // 125 m ahead
    // Level on distance but one crossing more: a whole lap ahead, which slows fully to 0.9. Car 1
    // is halfway between 50 and 200 and gets 0.95. Both are then multiplied by 0.8, giving 0.72
    // and 0.76.
    r.cars.states[2].distance = 100.0f;
    r.cars.states[2].crossings = 1; // a lap ahead
    r.f().places = {3, 2, 1};
    r.f().rubber_band();
    const F six = h(0.8f);
    const F mid = ee::sub(k1, ee::mul(h(0.1f), ee::div(ee::sub(h(125.0f), h(50.0f)), ee::sub(h(200.0f), h(50.0f)))));
    EXPECT_NEAR(ee::to_host(mid), 0.95f, 1e-6f);
    EXPECT_EQ(r.f().time_scale[1].bits, ee::mul(ee::mul(mid, k1), six).bits);
    EXPECT_EQ(r.f().time_scale[2].bits, ee::mul(ee::mul(ee::sub(k1, h(0.1f)), k1), six).bits);
    EXPECT_EQ(r.f().time_scale[0].bits, k1.bits); // the reference is never written
}

TEST(RubberBand, DirectModeBoostsCarsALapDownFully) {
    BandRig r(3);
    r.cars.lap = 1000.0f;
    const F six = h(0.8f);
    const F full = ee::mul(ee::mul(ee::add(k1, h(0.2f)), k1), six);
    r.cars.states[0].distance = 500.0f;
    r.cars.states[0].crossings = 1;
    r.cars.states[1].distance = 400.0f; // a lap and 100 m behind the player
    // 50 m alone would not pass the starting distance of 50, so the full boost of 1.2 here comes
    // from the lap and not from the metres.
    r.cars.states[2].distance = 450.0f; // a lap and 50 m behind
    r.f().rubber_band();
    EXPECT_EQ(r.f().time_scale[1].bits, full.bits);
    EXPECT_EQ(r.f().time_scale[2].bits, full.bits);
    // One crossing down but short of the line: the lag is unwrapped and weighed as it is.
    r.cars.states[0].distance = 50.0f;
    r.cars.states[1].distance = 950.0f; // 100 m behind, across the line
    r.f().rubber_band();
    const F share = ee::div(ee::sub(h(100.0f), h(50.0f)), ee::sub(h(200.0f), h(50.0f)));
    const F part = ee::add(k1, ee::mul(h(0.2f), share));
    const F g = ee::add(ee::sub(h(50.0f), h(950.0f)), h(1000.0f));
    EXPECT_EQ(g.bits, h(100.0f).bits);
    EXPECT_EQ(r.f().time_scale[1].bits, ee::mul(ee::mul(part, k1), six).bits);
}

TEST(RubberBand, ChainedFactorStopsAtItsCeilingAndX535CarsGetNoBoost) {
    BandRig r(6);
    r.f().balance[3] = h(0.5f).bits;
    r.f().balance[7] = 0;
    // Each car is 250 m behind the one before it, beyond the full distance of 200, so every link
    // of the chain multiplies by 1.5. The first one already hits the ceiling of 1.3, which is
    // applied before the 0.8, so car 5 ends at 1.04.
    for (std::size_t i = 0; i < 6; ++i) r.cars.states[i].distance = 900.0f - 250.0f * static_cast<float>(i);
    r.cars.lap = 1000.0f;
    for (std::size_t i = 0; i < 6; ++i) r.cars.states[i].crossings = i < 4 ? 3 : 2;
    r.f().rubber_band();
    for (std::size_t i = 1; i < 6; ++i)
        EXPECT_LE(ee::compare(r.f().time_scale[i], ee::mul(F{0x3FA66666u}, h(0.8f))), 0) << i;
    EXPECT_EQ(r.f().time_scale[5].bits, ee::mul(F{0x3FA66666u}, h(0.8f)).bits);

    BandRig x(2);
    x.f().balance[7] = 1;
    x.cars.states[0].distance = 500.0f;
    x.cars.states[1].distance = 100.0f;
    // The 0x10 bit takes away the boost only. Car 1 is 400 m behind and stays at 1, yet once it
    // leads by 400 m it is slowed to 0.9 like any other car.
    x.car(1).x535 = 0x10;
    x.f().places = {1, 2};
    x.f().rubber_band();
    EXPECT_EQ(x.f().time_scale[1].bits, ee::mul(k1, h(0.8f)).bits);
    x.cars.states[1].distance = 900.0f;
    x.f().places = {2, 1};
    x.f().rubber_band();
    EXPECT_EQ(x.f().time_scale[1].bits, ee::mul(ee::sub(k1, h(0.1f)), h(0.8f)).bits);
}

TEST(RubberBand, ModesAsATable) {
    // Cars in place order 2, 0 (the player), 1; car 2 leads by 250 m, car 1 trails by 125 m.
    struct Case {
        std::uint32_t mode;
        bool written;
    };
    // With one car on either side of the player, the chained, direct and neighbour modes all
    // compare the same pairs and must agree. Any other mode writes nothing.
    for (const Case c : {Case{0, true}, Case{1, true}, Case{2, true}, Case{3, false}, Case{0xFFFFFFFFu, false}}) {
        BandRig r(3);
        r.f().balance[7] = c.mode;
        r.cars.states[0].distance = 300.0f;
        r.cars.states[1].distance = 175.0f;
        r.cars.states[2].distance = 550.0f;
        r.f().places = {2, 3, 1};
        // Prefilled with 2.0, a value the balancing cannot produce with these settings, so an
        // entry that was not written is easy to tell.
        r.f().time_scale.assign(3, F{0x40000000u});
        r.f().rubber_band();
        const F slow = ee::mul(ee::mul(ee::sub(k1, h(0.1f)), k1), h(0.8f));
        const F boost = ee::mul(
            ee::mul(ee::add(k1, ee::mul(h(0.2f), ee::div(ee::sub(h(125.0f), h(50.0f)), ee::sub(h(200.0f), h(50.0f))))),
                    k1),
            h(0.8f));
        EXPECT_EQ(r.f().time_scale[0].bits, 0x40000000u) << c.mode;
        EXPECT_EQ(r.f().time_scale[2].bits, c.written ? slow.bits : 0x40000000u) << c.mode;
        EXPECT_EQ(r.f().time_scale[1].bits, c.written ? boost.bits : 0x40000000u) << c.mode;
    }
}

TEST(RubberBand, BadPlacesAndAllComputerCars) {
    BandRig r(4);
    r.d(0).control = 2;
    // The places are clamped to 1, 4, 2 and 2. Car 3 then overwrites car 2 in the second slot, and
    // the third slot, which nobody claims, keeps its initial 0.
    r.f().places = {0, 9, 2, 2};
    r.cars.states[0].distance = 400.0f;
    r.f().rubber_band(); // reference car 0, no read outside the order list
    EXPECT_EQ(r.f().time_scale[0].bits, k1.bits);
    BandRig z(2);
    z.f().balance[1] = z.f().balance[2] = h(50.0f).bits; // zero span: the console's saturated division
    z.cars.states[1].distance = 120.0f;
    z.f().places = {2, 1};
    z.f().rubber_band();
    EXPECT_TRUE(std::isfinite(ee::to_host(z.f().time_scale[1])));
}

// Traffic written out; request_line and bvex_experience are the field's.
void ref_traffic(Field& f, const FakeCars& cars, Field::Driver& d) {
    // Counted down before it is read, so a cooldown of 1 ends in this very call and the contact
    // already counts.
    if (d.cooldown >= 1) d.cooldown -= 1;
    if (d.line == 4) return;
    const std::size_t k = static_cast<std::size_t>(d.car);
    const Field::Near& n = f.near[k];
    int p = 1;
    if (d.line == 3) {
        p = 0;
        const bool left = n.zone[3] != 0 && n.zone[1] != 0;
        const bool right = n.zone[4] != 0 && n.zone[2] != 0;
        if (left || right) {
            if (gt(cars.records[k].speed, F{0x41055553u}))
                d.throttle = ee::mul(d.throttle, h(0.5f));
            else
                d.cooldown += 1;
        }
    }
    if (d.braking_state == 1 || d.braking_state == 2 || d.braking_state == 5) p = 0;
    if ((d.braking_state == 3 || d.braking_state == 4) && (d.line == 1 || d.line == 2) && !f.tables.japan) p = -1;
    int q = p;
    if (gt(d.line_change, k0)) q = 0;
    if (d.control == 1 && !d.overtaking && q == 1) q = -1;
    F e = d.cooldown <= 0 ? n.contact : k0;
    if (q >= 1 && gt(e, k0)) {
        const CourseLines& cl = f.lines;
        const int l1 = cl.left(d.line), r1 = cl.right(d.line);
        const int ll = l1 < 0 ? -1 : cl.left(l1);
        const int rr = r1 < 0 ? -1 : cl.right(r1);
        const int l = ll >= 0 ? ll : l1;
        const int r = rr >= 0 ? rr : r1;
        int to = -1;
        // The kind of the next segment names the side to try first, and that side is taken
        // whatever the braking state. Only the second choice is barred, left by state 3 and right
        // by state 4.
        if (d.next_kind == 2) {
            if (r >= 0) to = r;
            else if (l >= 0 && d.braking_state != 3) to = l;
        } else if (d.next_kind == 1) {
            if (l >= 0) to = l;
            else if (r >= 0 && d.braking_state != 4) to = r;
        } else if (l >= 0 && d.braking_state != 3) {
            to = l;
        } else if (r >= 0 && d.braking_state != 4) {
            to = r;
        }
        if (to >= 0) {
            f.request_line(d, to, false);
            d.cooldown = 180;
            // A driver that moves aside does not lift as well, so the contact is dropped before
            // the throttle is scaled.
            e = k0;
            if (d.control == 1 && d.kind == 0) f.bvex_experience(d, 2, cars.records[k].speed);
        }
    }
    const F keep = ee::sub(k1, e);
    d.throttle = ee::mul(d.throttle, keep);
    bool clear = true;
    // Only the zones ahead and alongside count. Cars behind, in zones 5 to 7, do not hold up the
    // return.
    for (std::size_t z = 0; z < 5; ++z) clear = clear && n.zone[z] == 0;
    if (q != 0 && clear && d.line != 6) f.request_line(d, 6, false);
}

TEST(Traffic, MatchesItsStepsOnRandomDrivers) {
    test::EeRandom g(777);
    for (int i = 0; i < 20000; ++i) {
        Rig r(2);
        Field& f = r.f();
        for (int l : {0, 1, 2, 3, 5, 6}) {
            // Leaves about a quarter of the lines empty, so the search also meets missing
            // neighbours on one or both sides.
            if (g.u(4) == 0) continue;
            auto& pts = f.lines.lines[static_cast<std::size_t>(l)];
            pts.assign(3, LinePoint{});
            for (std::size_t k = 0; k < 3; ++k) pts[k].distance = h(300.0f * static_cast<float>(k));
        }
        for (std::size_t l = 0; l < f.lines.line_fallbacks.size(); ++l) {
            f.lines.line_fallbacks[l].fill(-1);
            f.lines.line_fallbacks[l][0] = static_cast<std::int8_t>(l);
            f.lines.line_fallbacks[l][1] = 6;
        }
        Field::Driver& d = r.d();
        d.line = d.prev_line = std::array<int, 7>{0, 1, 2, 3, 4, 5, 6}[g.u(7)];
        d.cooldown = static_cast<std::int16_t>(g.u(4) == 0 ? g.u(200) : g.u(2));
        d.braking_state = static_cast<int>(g.u(6));
        d.next_kind = static_cast<int>(g.u(3));
        d.line_change = g.u(3) == 0 ? g.f(0.0f, 1.0f) : k0;
        d.control = static_cast<int>(g.u(3));
        d.kind = static_cast<int>(g.u(3));
        d.overtaking = g.u(2) == 0;
        d.throttle = g.f(0.0f, 1.0f);
        r.car().speed = g.f(0.0f, 20.0f);
        f.tables.japan = g.u(3) == 0;
        auto& n = f.near[0];
        for (auto& z : n.zone) z = static_cast<std::uint8_t>(g.u(3) == 0 ? g.u(3) : 0);
        n.contact = std::array<F, 6>{k0, F{0x3D4CCCCCu}, F{0x3DCCCCCCu}, h(0.5f), k1, g.f(0.0f, 1.0f)}[g.u(6)];
        // The reference works on a copy, so the driver still has its starting values when the
        // field's own decision runs.
        Field::Driver want = d;
        ref_traffic(f, r.cars, want);
        f.traffic(d);
        ASSERT_EQ(d.line, want.line) << i;
        ASSERT_EQ(d.prev_line, want.prev_line) << i;
        ASSERT_EQ(d.cooldown, want.cooldown) << i;
        ASSERT_EQ(d.throttle.bits, want.throttle.bits) << i;
        ASSERT_EQ(d.line_change.bits, want.line_change.bits) << i;
        ASSERT_EQ(d.bvex_record, want.bvex_record) << i;
    }
}

// Pace balancing written out.
void ref_rubber_band(Field& f, const FakeCars& cars) {
    const std::size_t n = cars.size();
    if (!f.balance_on || n == 0) return;
    // The settings as used below: 0 is the slowing amount with 1 and 2 as its starting and full
    // distance, 3 to 5 are the same for the boost, 6 multiplies every written result and 7 selects
    // the mode.
    auto B = [&](std::size_t i) { return F{f.balance[i]}; };
    auto place = [&](std::size_t c) {
        int p = f.places[c];
        if (p < 1) p = 1;
        if (p > static_cast<int>(n)) p = static_cast<int>(n);
        return static_cast<std::size_t>(p);
    };
    // Slots start at car 0. If two cars claim one place the later index wins, and a place nobody
    // claims still names car 0, so each slot is a valid car.
    std::vector<std::size_t> order(n, 0);
    for (std::size_t c = 0; c < n; ++c) order[place(c) - 1] = c;
    std::size_t ref = 0;
    for (std::size_t q = 0; q < n; ++q) {
        const auto* d = f.driver(order[q]);
        // The reference is the first car in place order that has no driver or whose control is not
        // 2. If there is none, it stays car 0.
        if (!d || d->control != 2) {
            ref = order[q];
            break;
        }
    }
    const std::size_t r = place(ref) - 1;
    // Compares car b with car a and writes the scale of b. fin is the factor handed along the
    // chain, and the return value is the new one for the next car.
    auto adjust = [&](std::size_t a, std::size_t b, F fin) {
        F L = k1;
        if (!cars.finished(b)) {
            // Subtracted as unsigned, so counters near the ends of the int range wrap instead of
            // overflowing, which would be undefined for signed values.
            const int m = static_cast<int>(static_cast<unsigned>(cars.states[a].crossings) -
                                           static_cast<unsigned>(cars.states[b].crossings));
            const F lap = ee::from_host(cars.lap);
            F g = ee::sub(ee::from_host(cars.states[a].distance), ee::from_host(cars.states[b].distance));
            bool boost_full = false, slow_full = false;
            if (m > 0) {
                // g is positive when b is behind. If b has fewer crossings but a larger distance,
                // the start line lies between them and one lap is added. If more than one crossing
                // separates them, the lag is over a lap and the boost is full.
                if (lt(g, k0)) {
                    g = ee::add(g, lap);
                    if (m != 1) boost_full = true;
                } else {
                    boost_full = true;
                }
            }
            if (m < 0) {
                // Zero belongs here: at equal distance with more crossings, b leads by whole laps
                // and is slowed fully.
                if (le(g, k0)) {
                    slow_full = true;
                } else {
                    g = ee::sub(g, lap);
                    if (m != -1) slow_full = true;
                }
            }
            const bool behind = boost_full || (!slow_full && gt(g, k0));
            if (behind) {
                if (!ee::is_zero(B(3)) && (cars.records[b].x535 & 0x10) == 0) {
                    if (boost_full || ge(g, B(5))) {
                        L = ee::add(k1, B(3));
                    } else if (gt(g, B(4)) && lt(g, B(5))) {
                        const F num = ee::sub(g, B(4));
                        const F den = ee::sub(B(5), B(4));
                        const F share = ee::div(num, den);
                        L = ee::add(k1, ee::mul(B(3), share));
                    }
                }
            } else if (!ee::is_zero(B(0))) {
                const F e = neg(g);
                if (slow_full || ge(e, B(2))) {
                    L = ee::sub(k1, B(0));
                } else if (gt(e, B(1))) {
                    const F num = ee::sub(e, B(1));
                    const F den = ee::sub(B(2), B(1));
                    const F share = ee::div(num, den);
                    L = ee::sub(k1, ee::mul(B(0), share));
                }
            }
        }
        F M = ee::mul(L, fin);
        // Anything above 1.3 is brought down to 1.3. The returned factor leaves out setting 6, so
        // that multiplier is applied once per car and does not build up along the chain.
        if (ge(M, F{0x3FA66667u})) M = F{0x3FA66666u};
        if (b != ref) f.time_scale[b] = ee::mul(M, B(6));
        return M;
    };
    const std::uint32_t mode = f.balance[7];
    if (mode == 0) {
        F x = k1;
        // Works outwards from the reference, first up to the leader and then, starting again from
        // 1, down to the last car. Each car is compared with its neighbour nearer the reference
        // and inherits that car's factor.
        for (std::size_t q = r; q >= 1; --q) x = adjust(order[q], order[q - 1], x);
        x = k1;
        for (std::size_t q = r; q + 2 <= n; ++q) x = adjust(order[q], order[q + 1], x);
    } else if (mode == 1) {
        for (std::size_t b = 0; b < n; ++b)
            if (b != ref) adjust(ref, b, k1);
    } else if (mode == 2) {
        // The same neighbours as in mode 0, but each comparison starts from 1, so nothing
        // accumulates.
        for (std::size_t q = 1; q <= r; ++q) adjust(order[q], order[q - 1], k1);
        for (std::size_t q = r + 1; q < n; ++q) adjust(order[q - 1], order[q], k1);
    }
}

TEST(RubberBand, MatchesItsStepsOnRandomFields) {
    test::EeRandom g(5150);
    for (int i = 0; i < 5000; ++i) {
        const std::size_t n = 1 + g.u(9);
        Rig r(n);
        Field& f = r.f();
        f.balance_on = g.u(10) != 0;
        // The distances are drawn independently, so the full distance may lie below the starting
        // one. The full test comes first in the rule, and both versions must agree on such
        // settings too.
        for (std::size_t k = 0; k < 7; ++k) f.balance[k] = g.f(0.0f, k % 3 == 0 ? 0.5f : 300.0f).bits;
        f.balance[6] = g.f(0.5f, 1.5f).bits;
        f.balance[7] = g.u(5);
        r.cars.lap = g.u(10) == 0 ? 0.0f : 1000.0f;
        for (std::size_t c = 0; c < n; ++c) {
            r.d(c).control = static_cast<int>(g.u(3));
            f.places[c] = g.u(8) == 0 ? static_cast<int>(g.u(30)) - 10 : static_cast<int>(1 + g.u(static_cast<std::uint32_t>(n)));
            r.cars.states[c].distance = ee::to_host(g.f(0.0f, 1000.0f));
            r.cars.states[c].crossings = g.u(30) == 0 ? static_cast<int>(0x80000000u + g.u(4)) : static_cast<int>(g.u(4));
            r.car(c).x535 = static_cast<std::uint8_t>(g.u(4) == 0 ? 0x10 : 0);
            f.time_scale[c] = g.f(0.5f, 1.5f);
        }
        const std::vector<F> before = f.time_scale;
        ref_rubber_band(f, r.cars);
        const std::vector<F> want = f.time_scale;
        // Both versions write the same vector, and cars may be left unwritten, so the starting
        // values must be put back before the second run.
        f.time_scale = before;
        f.rubber_band();
        for (std::size_t c = 0; c < n; ++c) ASSERT_EQ(f.time_scale[c].bits, want[c].bits) << i << " car " << c;
    }
}

// Eight computer cars for 30 s over the field's own step, moved by a kinematic stand-in on a
// 1000 m loop of three lines: every step's inputs and time scales are hashed.
TEST(FieldRace, EightCarsThirtySecondsDigest) {
    Rig r(8);
    test::FakeSession session(r.cars);
    Field& f = r.f();
    f.pace.threat_on = 1;
    f.balance_on = true;
    f.balance = {h(0.1f).bits, h(30.0f).bits, h(150.0f).bits, h(0.1f).bits,
                 h(30.0f).bits, h(150.0f).bits, k1.bits, 1};
    for (int l : {1, 2, 6}) {
        auto& pts = f.lines.lines[static_cast<std::size_t>(l)];
        pts.assign(8, LinePoint{});
        for (std::size_t k = 0; k < 8; ++k) {
            pts[k].x = h(l == 1 ? 3.0f : l == 2 ? -3.0f : 0.0f);
            pts[k].z = h(125.0f * static_cast<float>(k));
            pts[k].distance = h(125.0f * static_cast<float>(k));
            pts[k].mode = static_cast<std::uint8_t>(k % 4 == 3 ? 1 : 0);
            pts[k].radius = h(60.0f);
        }
    }
    for (std::size_t l = 0; l < f.lines.line_fallbacks.size(); ++l) {
        f.lines.line_fallbacks[l].fill(-1);
        f.lines.line_fallbacks[l][0] = static_cast<std::int8_t>(l);
    }
    for (std::size_t i = 0; i < 8; ++i) {
        Field::Driver& d = r.d(i);
        d.params = Params{};
        d.params.steer_rate = h(1000.0f);
        d.params.look_speed = h(0.02f);
        d.params.brake_factor = h(0.9f);
        d.wheel_layout.wheels = rules::default_wheel_layout();
        auto& c = r.car(i);
        // One sixtieth of a second, matching inv_dt, so 1800 steps make the 30 s.
        c.dt = F{0x3C888889u};
        c.inv_dt = h(60.0f);
        c.p.max_lock = h(0.6f);
        // Cars start 8 m apart, a bumper gap of 3.5 m, and each has a top speed 1 m/s lower than
        // the car in front of it.
        c.p.top_speed = h(60.0f - static_cast<float>(i));
        for (auto& t : c.p.tire) t.peak_slip = h(0.1f);
        r.place(i, 200.0f - 8.0f * static_cast<float>(i), 0.0f);
        f.places[i] = static_cast<int>(i) + 1;
        f.drivers[i]->position = h(r.cars.states[i].distance);
    }
    std::vector<race::CarInput> inputs(8);
    torv::Sha256 sha;
    int linked = 0, scaled = 0, changes = 0;
    for (int step = 0; step < 1800; ++step) {
        // All eight drivers decide on the same state. The cars are moved only afterwards, so no
        // driver sees a neighbour already advanced in this step.
        f.step(session, inputs, -1, 0);
        for (std::size_t i = 0; i < 8; ++i) {
            linked += f.near[i].follow >= 0;
            scaled += f.time_scale[i].bits != k1.bits;
            const race::CarInput& in = session.seen[i];
            auto& c = r.car(i);
            const std::uint32_t w[] = {std::bit_cast<std::uint32_t>(in.throttle), std::bit_cast<std::uint32_t>(in.brake),
                                       std::bit_cast<std::uint32_t>(in.steer), in.reverse, f.time_scale[i].bits,
                                       static_cast<std::uint32_t>(f.near[i].follow)};
            // Hashes the raw bytes of the six words, so the digest depends on their order, on the
            // order of cars and on the byte order of the host. Changing any of these changes the
            // expected value.
            sha.update({reinterpret_cast<const std::uint8_t*>(w), sizeof w});
            // The stand-in: pedals push the speed, the steering turns the heading.
            const F push = ee::sub(ee::mul(h(in.throttle), h(4.0f)), ee::mul(h(in.brake), h(9.0f)));
            // The scale multiplies the speed itself in every step, so a factor below 1 goes on
            // pulling it down instead of settling at one reduced speed.
            c.speed = ee::mul(ee::add(c.speed, ee::mul(push, c.dt)), f.time_scale[i]);
            if (ee::compare(c.speed, k0) < 0) c.speed = k0;
            c.heading = ee::add(c.heading, ee::mul(h(in.steer_angle), h(0.02f)));
            c.vel = {ee::mul(neg(ee::sin(c.heading)), c.speed), ee::mul(ee::cos(c.heading), c.speed), k0};
            c.fwd = {neg(ee::sin(c.heading)), ee::cos(c.heading), k0};
            c.lat = {ee::cos(c.heading), ee::sin(c.heading), k0};
            c.pos.x = ee::add(c.pos.x, ee::mul(c.vel.x, c.dt));
            c.pos.y = ee::add(c.pos.y, ee::mul(c.vel.y, c.dt));
            c.steer_cmd = h(in.steer_angle);
            // pos.y is never wrapped, so laps and remainder are worked out afresh in each step: y
            // = 2300 gives 2 crossings and a distance of 300.
            float dist = ee::to_host(c.pos.y);
            int laps = 0;
            while (dist >= 1000.0f) {
                dist -= 1000.0f;
                ++laps;
            }
            r.cars.states[i].crossings = laps;
            r.cars.states[i].distance = dist;
            r.cars.states[i].position = {ee::to_host(c.pos.x), 0, -ee::to_host(c.pos.y)};
            r.cars.states[i].speed = ee::to_host(c.speed);
            // The course runs along y, so this component alone is the progress rate the closing
            // test uses.
            f.course_rate[i] = c.vel.y;
        }
    }
    for (std::size_t i = 0; i < 8; ++i) {
        changes += static_cast<int>(r.d(i).incidents.line_changes);
        EXPECT_GT(r.cars.states[i].crossings * 1000.0f + r.cars.states[i].distance, 300.0f) << i;
    }
    // The pack follows, passes and is balanced.
    EXPECT_GT(linked, 0);
    // Without these three checks the digest could pin a race in which nobody follows, is scaled or
    // changes line.
    EXPECT_GT(scaled, 0);
    EXPECT_GT(changes, 0);
    const torv::Sha256Digest digest = sha.finish();
    std::string hex;
    for (std::uint8_t b : digest) {
        static const char* k = "0123456789abcdef";
        hex += k[b >> 4];
        hex += k[b & 15];
    }
    EXPECT_EQ(hex, "3b89abf4ec434f7b2f1f04c28ddb5300f5dbcf3d3b65b6215fe09245b1b14126");
}

} // namespace
} // namespace kelv::sim::ai
