// The pair rules and the rubber band against their plain transcription on seeded random
// fields of cars, their cases (the view's edges, zones without contact at 20, contact of a
// closing computer car, slipstream, gaps, speed-up, the PAL cap, the band's modes, the flow
// gate), an outside check of the position codes, zone marks and HUD percentages by python3,
// and any bit pattern of a frame and a car through the pad, aid and proximity steps.

#include "engine/third_game_exact/driving_aids.h"
#include "engine/third_game_exact/pad_controls.h"
#include "engine/third_game_exact/pair_rules.h"
#include "engine/third_game_exact/race_field.h"

#include "tests/engine/third_game_exact/input_cars.h"
#include "tests/engine/third_game_exact/input_plain.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
namespace plain = kelv::test::input_plain;

// The single-precision bit pattern of 1.0, used both as a neutral scale and as a unit vector
// component.
constexpr F kOne{0x3F800000u};

// Copies through memcpy so that the copy has the bit pattern of each field as it stands, whatever
// value it holds. Two copies of one car therefore start equal, and a later difference comes from
// the two functions run on them.
Car copy_of(const Car& c) {
    Car d;
    std::memcpy(&d, &c, sizeof c);
    return d;
}

// Whole-field version of copy_of. It also carries padding bytes, which a member-wise copy need not
// do, and the tests that follow compare complete cars byte for byte.
std::vector<Car> copies(const std::vector<Car>& cars) {
    std::vector<Car> out(cars.size());
    for (std::size_t i = 0; i < cars.size(); ++i) std::memcpy(&out[i], &cars[i], sizeof(Car));
    return out;
}

// A field of cars close together, so most pairs are in view and many near.
std::vector<Car> random_field(kelv::test::InputRandom& random, std::size_t n) {
    // Each car starts from random.car(), and the overrides below then apply independently of one
    // another, so one field mixes arbitrary cars with ones placed and aligned to meet.
    std::vector<Car> cars;
    for (std::size_t i = 0; i < n; ++i) {
        Car c = random.car();
        // Two cars in three land in a box from -20 to 19.99 in x and y and from -1 to 0.99 in
        // height. A draw of 2500, for example, gives 2500 / 100 - 20 = 5.
        if (random.u(3) != 0) c.pos = {from_host(static_cast<float>(random.u(4000)) / 100.0f - 20.0f),
                                       from_host(static_cast<float>(random.u(4000)) / 100.0f - 20.0f),
                                       from_host(static_cast<float>(random.u(200)) / 100.0f - 1.0f)};
        // Half the cars face +y with +x as their lateral axis. Cars sharing a heading are what
        // produces following, zones ahead and behind, and slipstream in useful numbers.
        if (random.u(2) == 0) {
            c.fwd = {F{}, kOne, F{}};
            c.lat = {kOne, F{}, F{}};
        }
        // Whole speeds from 25 to 54, given to half of the cars.
        if (random.u(2) == 0) c.speed = from_host(25.0f + static_cast<float>(random.u(30)));
        cars.push_back(c);
    }
    return cars;
}

// Runs both implementations on byte-identical fields and matrices, then compares the matrices and
// each car. The fixed seed makes a failure repeatable, and the printed n tells which field it was.
TEST(PairRules, ProximityEqualsThePlainRulesOnRandomFields) {
    kelv::test::InputRandom random(31721u);
    int contacts = 0, zones = 0, slip = 0;
    for (int n = 0; n < 400; ++n) {
        // Sizes 0 and 1 have no pairs at all, so they check that the matrices and cars come out
        // alike without any pair to work on.
        const std::size_t count = random.pick({0, 1, 2, 3, 8, 16, 32, 40});
        const std::vector<Car> start = random_field(random, count);
        std::vector<Car> fast = copies(start), slow = copies(start);
        auto pf = std::make_unique<Proximity>();
        auto ps = std::make_unique<Proximity>();
        for (std::size_t i = 0; i < kProximityCars; ++i)
            for (std::size_t j = 0; j < kProximityCars; ++j) {
                // Both matrices get the same random contents before the run. An entry that only
                // one side writes or clears then shows up as a difference, which zeroed matrices
                // could hide. The slipstream diagonal is set to zero, while the position diagonal
                // keeps the low byte of the junk.
                const F junk = F{random.raw()};
                pf->slipstream[i][j] = ps->slipstream[i][j] = i == j ? F{} : junk;
                pf->position[i][j] = ps->position[i][j] = static_cast<std::uint8_t>(junk.bits);
            }
        proximity(fast, *pf);
        plain::proximity(slow, *ps);
        // Compares the whole structure, including the rows and columns of places that have no car
        // in this field.
        ASSERT_EQ(std::memcmp(pf.get(), ps.get(), sizeof(Proximity)), 0) << n;
        for (std::size_t i = 0; i < count; ++i) {
            // The field comparison comes first because its text says what differs; the byte
            // comparison after it also covers whatever first_difference does not report.
            ASSERT_EQ(first_difference(fast[i], slow[i]), "") << n << " car " << i;
            ASSERT_TRUE(kelv::test::same_bytes(fast[i], slow[i])) << n << " car " << i;
            // These counters add up how many cars ended with contact, with a mark in zone 0 or 7,
            // or with a slipstream target, over all fields.
            contacts += fast[i].ai.contact.bits != 0 ? 1 : 0;
            zones += fast[i].ai.zone[0] != 0 || fast[i].ai.zone[7] != 0 ? 1 : 0;
            slip += fast[i].slip_target.bits != 0 ? 1 : 0;
        }
    }
    // Agreement alone would also hold if no pair ever met. The minimum counts make the test fail
    // if a change to the generator leaves the fields without real interactions.
    EXPECT_GT(contacts, 200);
    EXPECT_GT(zones, 200);
    EXPECT_GT(slip, 100);
}

// Checks the helpers one at a time, so that a mismatch points at one rule and not at the whole
// proximity step. Apart from the view, gap and slipstream calls, the helpers get numbers drawn
// freely and not measured from the two cars, which reaches combinations that a real pair seldom
// has.
TEST(PairRules, PartsEqualThePlainRulesOnRandomPairs) {
    kelv::test::InputRandom random(31722u);
    for (int n = 0; n < 30000; ++n) {
        const Car a = random.car(), b = random.car();
        PairView v{};
        plain::View w{};
        const bool seen = pair_view(a, b, v);
        ASSERT_EQ(seen, plain::pair_view(a, b, w)) << n;
        // The measurements are compared only for a pair in view. For a rejected pair the two sides
        // need only agree on the refusal.
        if (seen) {
            ASSERT_EQ(v.a_forward.bits, w.af.bits) << n;
            ASSERT_EQ(v.a_lateral.bits, w.al.bits) << n;
            ASSERT_EQ(v.b_forward.bits, w.bf.bits) << n;
            ASSERT_EQ(v.b_lateral.bits, w.bl.bits) << n;
            ASSERT_EQ(v.distance.bits, w.dist.bits) << n;
        }
        // Drawn separately, so the distance need not fit the forward and lateral offsets. Both
        // sides have to agree on such inconsistent input too.
        const F d = random.f(0, 60), f = random.f(-15, 15), s = random.f(-8, 8);
        const F fr = random.f(0, 6), re = random.f(0, 6), hw = random.f(0, 3);
        ASSERT_EQ(position_code(d, f, s, fr, re, hw), plain::position_code(d, f, s, fr, re, hw)) << n;
        // Both copies come from the same random car, so they hold the same zone marks before the
        // call, and the comparison covers cells that zone_cells leaves alone.
        Car za = copy_of(a), zb = copy_of(a);
        zone_cells(za, d, f, s, fr, re, hw);
        plain::zone_cells(zb, d, f, s, fr, re, hw);
        ASSERT_EQ(za.ai.zone, zb.ai.zone) << n;
        F g1, c1, g2, c2;
        // Gap and closing speed are compared below whatever this call returns, so both sides must
        // also leave the same values behind when the answer is negative.
        ASSERT_EQ(gap_closing(a, b, f, s, g1, c1), plain::gap_closing(a, b, f, s, g2, c2)) << n;
        ASSERT_EQ(g1.bits, g2.bits) << n;
        ASSERT_EQ(c1.bits, c2.bits) << n;
        Car ia = copy_of(a), ib = copy_of(a);
        // Closing may be negative here, which is a pair pulling away, and the gap may be close to
        // zero, so the intensity is compared around both limits.
        const F gap = random.f(0, 10), closing = random.f(-2, 20);
        contact_intensity(ia, gap, closing);
        plain::contact_intensity(ib, gap, closing);
        ASSERT_EQ(ia.ai.contact.bits, ib.ai.contact.bits) << n;
        ASSERT_EQ(slipstream_factor(a, f, s).bits, plain::slipstream_factor(a, f, s).bits) << n;
    }
}

// The running order's band as its rules read, for the comparison below.
void plain_rubber_band(std::span<Car> cars, std::span<const int> order, int mode, const RubberBand& b, F L, bool cap) {
    // Picks a reference car, then scales the others by mode: 1 compares each car with the
    // reference, 2 compares each with its neighbour on the reference's side, and 0 does the same
    // but carries the scale along. Any other mode changes nothing.
    const int n = static_cast<int>(cars.size());
    // Finds the car at zero-based place p. It gives null for a place outside the field or the
    // order and for an entry that names no car, so the loops below can skip holes without indexing
    // out of range.
    auto at = [&](int p) -> Car* {
        if (p < 0 || p >= n || p >= static_cast<int>(order.size())) return nullptr;
        const int k = order[static_cast<std::size_t>(p)];
        if (k < 0 || k >= n) return nullptr;
        return &cars[static_cast<std::size_t>(k)];
    };
    if (n == 0) return;
    // The reference is the first car in running order whose control is not 2. If there is none,
    // because all have control 2 or the order has only holes, car 0 serves.
    Car* ref = nullptr;
    for (int p = 0; p < n && ref == nullptr; ++p)
        if (at(p) != nullptr && at(p)->control != 2) ref = at(p);
    if (ref == nullptr) ref = &cars[0];
    // Mode 1 needs no rank: each car is scaled directly against the reference, starting from 1,
    // and the reference itself is left out by address.
    if (mode == 1) {
        for (int i = 0; i < n; ++i)
            if (&cars[static_cast<std::size_t>(i)] != ref) plain::band_scale(b, *ref, cars[static_cast<std::size_t>(i)], L, kOne, cap);
        return;
    }
    if (mode != 0 && mode != 2) return;
    // The rank is one-based and is read from the car, not derived from where the car was found in
    // the order. The place left unscaled is therefore k - 1, even if another car stands there. A
    // rank outside 1 to n stops the function before any car is touched.
    const int k = ref->rank;
    if (k < 1 || k > n) return;
    // Cars in front are measured against the one behind them, cars at the back against the one
    // ahead. With k = 2 and n = 4, place 0 is scaled against 1, place 2 against 1 and place 3
    // against 2. Each starts from 1, so nothing adds up.
    if (mode == 2) {
        for (int p = 0; p <= k - 2; ++p)
            if (at(p) && at(p + 1)) plain::band_scale(b, *at(p + 1), *at(p), L, kOne, cap);
        for (int p = k; p <= n - 1; ++p)
            if (at(p) && at(p - 1)) plain::band_scale(b, *at(p - 1), *at(p), L, kOne, cap);
        return;
    }
    // Mode 0 walks outward from the reference's place and passes each result on as the next car's
    // starting scale. The front part must therefore count down. A hole leaves s as it was for the
    // next pair that can be formed.
    F s = kOne;
    for (int p = k - 2; p >= 0; --p)
        if (at(p) && at(p + 1)) s = plain::band_scale(b, *at(p + 1), *at(p), L, s, cap);
    // Back to 1 before the cars behind, so that the scale built up at the front does not leak into
    // them.
    s = kOne;
    for (int p = k; p <= n - 1; ++p)
        if (at(p) && at(p - 1)) s = plain::band_scale(b, *at(p - 1), *at(p), L, s, cap);
}

// Compares rubber_band with the transcription above on shuffled orders, then race_gap, speed_up
// and slow_down on their own.
TEST(PairRules, TheRubberBandEqualsThePlainRulesOnRandomFields) {
    kelv::test::InputRandom random(31723u);
    int scaled = 0;
    for (int n = 0; n < 3000; ++n) {
        const std::size_t count = random.pick({0, 1, 2, 5, 12, 32});
        std::vector<Car> start;
        for (std::size_t i = 0; i < count; ++i) {
            Car c = random.car();
            // Ranks run from -1 to count + 1, so some lie below 1 or above the field size. With 5
            // cars the draw is 0 to 7 and the rank -1 to 6.
            c.rank = static_cast<std::int8_t>(static_cast<int>(random.u(static_cast<std::uint32_t>(count) + 3)) - 1);
            start.push_back(c);
        }
        std::vector<int> order(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<int>(i);
        // Shuffles from the end, swapping each place with one at or before it. The result names
        // each car exactly once, until the next line may spoil one entry.
        for (std::size_t i = count; i > 1; --i) std::swap(order[i - 1], order[random.u(static_cast<std::uint32_t>(i))]);
        // In about one field of five, one place gets -1 or 99. Neither names a car, since the
        // largest field has 32.
        if (count > 0 && random.u(5) == 0) order[random.u(static_cast<std::uint32_t>(count))] = random.pick({-1, 99});
        // Modes 3 and -1 are no modes of the band and must leave the field as it was; 0 and 2
        // appear twice to be drawn more often.
        const int mode = random.pick({0, 0, 1, 2, 2, 3, -1});
        const RubberBand band = random.band();
        const F L = random.f(1000, 5000);
        const bool cap = random.u(2) == 0;
        std::vector<Car> fast = copies(start), slow = copies(start);
        rubber_band(fast, order, mode, band, L, cap);
        plain_rubber_band(slow, order, mode, band, L, cap);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_TRUE(kelv::test::same_bytes(fast[i], slow[i])) << n << " car " << i << " " << first_difference(fast[i], slow[i]);
            // Counts cars whose time scale really changed, so that the final minimum can tell a
            // working band from two functions that both do nothing.
            scaled += fast[i].time_scale.bits != start[i].time_scale.bits ? 1 : 0;
        }
        if (count >= 2) {
            const Car& a = start[0];
            // Both lap counts start from the same odd value, so a write missing on one side shows
            // unless the true result is that very number.
            int l1 = -7, l2 = -7;
            F g1, g2;
            race_gap(a, start[1], L, l1, g1);
            plain::race_gap(a, start[1], L, l2, g2);
            ASSERT_EQ(l1, l2) << n;
            ASSERT_EQ(g1.bits, g2.bits) << n;
            // The gap and the laps are drawn anew, not taken from race_gap, so they may have
            // opposite signs, which is a pair of values the scale functions must also treat alike.
            const F gap = random.f(-100, 400);
            const int laps = random.pick({-1, 0, 0, 1});
            ASSERT_EQ(speed_up(band, a, laps, gap).bits, plain::speed_up(band, a, laps, gap).bits) << n;
            ASSERT_EQ(slow_down(band, laps, gap).bits, plain::slow_down(band, laps, gap).bits) << n;
        }
    }
    EXPECT_GT(scaled, 3000);
}

// Two cars on the y axis facing +y, `gap` apart, both 4 long and 2 wide.
std::vector<Car> pair_on_axis(F ahead) {
    // Builds the smallest field with full geometry: both cars get unit axes, body sizes, a time
    // scale of 1 and the ntsc_u behaviour. Speeds and control are left for the caller to set.
    std::vector<Car> cars(2);
    for (Car& c : cars) {
        c.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
        c.fwd = {F{}, kOne, F{}};
        c.lat = {kOne, F{}, F{}};
        c.p.body_front = c.p.body_rear = from_host(2.0f);
        c.p.body_width = from_host(2.0f);
        c.p.body_height = from_host(1.3f);
        c.time_scale = kOne;
    }
    // Car 1 leads and car 0 follows from the origin. The tests below depend on these indices when
    // they read an entry such as [0][1] as the follower's view of the leader.
    cars[1].pos.y = ahead;
    return cars;
}

// The pair whose distance comes out exactly `d`.
std::vector<Car> pair_at(F d) {
    // The computed distance may differ from the y offset by some last bits. The search therefore
    // tries the offset itself, then neighbours 1, 2 and up to 63 representable values away on both
    // sides, until pair_view reports exactly d. A distance out of view can never be found this
    // way.
    for (std::uint32_t k = 0; k < 64; ++k)
        for (const int sign : {1, -1}) {
            // Adding to the bits of a positive float moves it to the next representable value. The
            // negative step wraps around as unsigned and so subtracts.
            auto cars = pair_on_axis(F{d.bits + static_cast<std::uint32_t>(sign * static_cast<int>(k))});
            PairView v{};
            if (pair_view(cars[0], cars[1], v) && v.distance.bits == d.bits) return cars;
        }
    // ADD_FAILURE is used because the ASSERT macros need a function returning void. The test is
    // marked as failed but still gets two cars to go on with.
    ADD_FAILURE() << "no pair at " << d.bits;
    return pair_on_axis(d);
}

// Finds the edge to the last bit: a computed distance of exactly 100 is accepted, and the first
// one refused must be at most two representable values above it.
TEST(PairRules, CarsAHundredApartAreInViewAndNoFarther) {
    PairView view{};
    auto cars = pair_at(from_host(100.0f));
    ASSERT_TRUE(pair_view(cars[0], cars[1], view));
    EXPECT_EQ(view.distance.bits, from_host(100.0f).bits);
    // The line below raises the offset one representable value at a time until the pair is
    // refused. It leaves view holding the refused distance, so the checks rely on pair_view
    // writing the distance before it says no.
    cars = pair_on_axis(from_host(100.0f));
    while (pair_view(cars[0], cars[1], view)) cars[1].pos.y = F{cars[1].pos.y.bits + 1};
    EXPECT_GT(view.distance.bits, from_host(100.0f).bits) << "the first distance out of view";
    EXPECT_LE(view.distance.bits, from_host(100.0f).bits + 2);
    Proximity prox;
    // Old entries are planted for the pair that has just gone out of view. The proximity step has
    // to clear them in both directions, or a car would keep a slipstream and a position from an
    // earlier frame.
    prox.slipstream[0][1] = prox.slipstream[1][0] = kOne;
    prox.position[0][1] = prox.position[1][0] = 0x44;
    cars[0].speed = cars[1].speed = from_host(50.0f);
    proximity(cars, prox);
    EXPECT_EQ(prox.slipstream[0][1].bits | prox.slipstream[1][0].bits, 0u);
    EXPECT_EQ(prox.position[0][1] | prox.position[1][0], 0);
    // Too far apart in height.
    cars = pair_on_axis(from_host(10.0f));
    // With these bodies the height limit lies between 6.2, still in view, and 6.4, out of view.
    cars[1].pos.z = from_host(6.4f);
    EXPECT_FALSE(pair_view(cars[0], cars[1], view));
    cars[1].pos.z = from_host(6.2f);
    EXPECT_TRUE(pair_view(cars[0], cars[1], view));
}

// The two patterns are 20 and the next smaller float. Zone marks and position codes are the same
// for both, but contact needs a distance strictly below 20.
TEST(PairRules, ZonesAtTwentyAndContactBelowIt) {
    for (const std::uint32_t bits : {0x41A00000u, 0x419FFFFFu}) {
        auto cars = pair_at(F{bits});
        // Contact is given only to a car that is not under human control, and control 0 is the
        // human, as the contact cases below show. The default would make the expected contact 0 at
        // both distances.
        cars[0].control = 1;
        cars[0].vel.y = from_host(30.0f); // closing at 30 on a standing car
        Proximity prox;
        proximity(cars, prox);
        // The follower's marks go into cells 0 and 1, for a car ahead, and the leader's into cells
        // 7 and 5, for the same pair seen from the front.
        EXPECT_EQ(cars[0].ai.zone[0], 2) << bits;
        EXPECT_EQ(cars[0].ai.zone[1], 1) << bits;
        EXPECT_EQ(cars[1].ai.zone[7], 2) << bits;
        EXPECT_EQ(cars[1].ai.zone[5], 1) << bits;
        EXPECT_EQ(prox.position[0][1], 0x46) << bits; // beyond four lengths ahead, in line
        EXPECT_EQ(prox.position[1][0], 0x41) << bits;
        EXPECT_EQ(cars[0].ai.contact.bits, bits == 0x41A00000u ? 0u : kOne.bits) << bits;
        EXPECT_EQ(cars[1].ai.contact.bits, 0u) << "the car ahead is not closing";
    }
}

// Three variants: the leader is a ghost, the follower is a ghost, or only one car has the 0x10
// flag of x535 set.
TEST(PairRules, AGhostOrTheOtherSideOfThePitLaneIsNeverInView) {
    for (int which = 0; which < 3; ++which) {
        auto cars = pair_on_axis(from_host(10.0f));
        for (Car& c : cars) {
            // An ordinary computer-driven pair 10 apart and closing this fast would get contact,
            // so the zeros expected below come from the ghost or pit lane flag and not from a
            // harmless setup.
            c.control = 1;
            c.speed = from_host(40.0f);
        }
        cars[0].vel.y = from_host(30.0f);
        if (which == 0) cars[1].ghost = 1;
        if (which == 1) cars[0].ghost = 1;
        if (which == 2) cars[1].x535 = 0x10;
        Proximity prox;
        // A leftover code that the step must clear, since the pair is no longer in view.
        prox.position[0][1] = 0x33;
        proximity(cars, prox);
        for (const Car& c : cars) {
            EXPECT_EQ(c.ai.contact.bits, 0u) << which;
            for (std::uint8_t z : c.ai.zone) EXPECT_EQ(z, 0) << which;
            EXPECT_EQ(c.slip_target.bits, 0u) << which;
        }
        EXPECT_EQ(prox.position[0][1] | prox.position[1][0], 0) << which;
    }
    auto both = pair_on_axis(from_host(10.0f));
    // The pit lane flag is compared between the two cars and does not hide a car by itself: with
    // both set, the pair is in view again.
    both[0].x535 = both[1].x535 = 0x10;
    PairView view{};
    EXPECT_TRUE(pair_view(both[0], both[1], view)) << "both in the pit lane";
}

// Contact depends on the free gap divided by the closing speed. In the first row 15 - 4 = 11 is
// closed at 12, under one second, which gives 1; 6 closed at 4 takes 1.5 seconds and gives 0.5.
TEST(PairRules, ContactIntensityOfAClosingOrPullingAwayPair) {
    struct Case {
        torv::sim::Program release;
        int control;
        float closing; // the follower's speed over the leader's
        float ahead;   // centre to centre; the free gap is 4 less
        std::uint32_t contact;
    };
    // The pattern 0x3E800000 is 0.25. The two ombrel releases give it to a car that is pulling
    // away with a free gap of 2 or 3, but not at 5, while ntsc_u gives nothing even at 2.
    const Case cases[] = {
        {torv::sim::Program::ntsc_u, 1, 12.0f, 15.0f, 0x3F800000u},        // fast: 1
        {torv::sim::Program::ntsc_u, 0, 12.0f, 15.0f, 0u},                 // a human: none
        {torv::sim::Program::ntsc_u, 1, 4.0f, 10.0f, 0x3F000000u},         // 6 m in 1.5 s: 0.5
        {torv::sim::Program::ntsc_u, 1, 1.0f, 10.0f, 0u},                  // 6 s away, gap above 2: 0
        {torv::sim::Program::ntsc_u, 1, -3.0f, 6.0f, 0u},                  // pulling away, full game: none
        {torv::sim::Program::ombrel_first, 1, -3.0f, 6.0f, 0x3E800000u},   // short edition, gap 2 < 4
        {torv::sim::Program::ombrel_first, 1, -3.0f, 9.0f, 0u},            // gap 5
        {torv::sim::Program::ombrel_third_asia, 1, -3.0f, 7.0f, 0x3E800000u},
    };
    for (const Case& c : cases) {
        auto cars = pair_on_axis(from_host(c.ahead));
        // Replaces the ntsc_u behaviour set by pair_on_axis, because the rows for cars pulling
        // away differ by release.
        for (Car& car : cars) car.emulation = torv::sim::own_behaviour(c.release);
        cars[0].control = static_cast<std::int8_t>(c.control);
        // Both cars move and only the difference counts: a closing of -3 is a follower at 17
        // behind a leader at 20.
        cars[0].vel.y = from_host(20.0f + c.closing);
        cars[1].vel.y = from_host(20.0f);
        Proximity prox;
        proximity(cars, prox);
        EXPECT_EQ(cars[0].ai.contact.bits, c.contact) << static_cast<int>(c.release) << " " << c.closing << " " << c.ahead;
    }
}

TEST(PairRules, Slipstream) {
    // Leaders at 30 m/s, each 2 wide; the follower 15 behind at the lateral offset given.
    struct Case {
        int leaders;
        float behind, offset;
        std::uint32_t target;
    };
    // One leader gives 0.5 at 15 and nothing at 30. Several add up and stop at 1: three at 0.5
    // would make 1.5. The sideways limit is the width of 2, where 1.99 still counts and 2 does
    // not.
    const Case cases[] = {
        {1, 15.0f, 0.5f, 0x3F000000u}, {3, 15.0f, 0.5f, 0x3F800000u}, {1, 30.0f, 0.0f, 0u},
        {1, 15.0f, 2.0f, 0u},          {1, 15.0f, -1.99f, 0x3F000000u}, {2, 7.5f, 0.0f, 0x3F800000u},
    };
    for (const Case& c : cases) {
        // The helper is used only for its body sizes and axes; the second car is dropped and the
        // leaders are built as copies of the first.
        std::vector<Car> cars = pair_on_axis(F{});
        cars.resize(1);
        cars[0].pos = {F{}, from_host(-c.behind), F{}};
        for (int k = 0; k < c.leaders; ++k) {
            Car leader = copy_of(cars[0]);
            // The leader moves sideways by the negative offset, which puts the follower at the
            // positive offset relative to it. Several leaders stand 0.01 apart, level with each
            // other, so none of them is ahead of another.
            leader.pos = {from_host(-c.offset + 0.01f * static_cast<float>(k)), F{}, F{}};
            leader.speed = from_host(30.0f);
            cars.push_back(leader);
        }
        if (c.leaders == 1) cars[1].pos.x = from_host(-c.offset);
        Proximity prox;
        proximity(cars, prox);
        if (c.leaders == 1 && c.target == 0x3F000000u) {
            // With a single leader the matrix entry for the pair is the whole target.
            EXPECT_EQ(prox.slipstream[0][1].bits, 0x3F000000u);
        }
        EXPECT_EQ(cars[0].slip_target.bits, c.target) << c.leaders << " " << c.behind << " " << c.offset;
        for (std::size_t k = 1; k < cars.size(); ++k) EXPECT_EQ(cars[k].slip_target.bits, 0u) << "nobody ahead of a leader";
    }
}

// Makes a car that has only what the race gap and the band read: the laps, the base taken off
// them, and the distance along the current lap in f3e4. Everything else keeps its initial value.
Car lapped(int laps, int base, float along) {
    Car c{};
    c.emulation = torv::sim::own_behaviour(torv::sim::Program::ntsc_u);
    c.laps = static_cast<std::int16_t>(laps);
    c.lap_base = static_cast<std::uint8_t>(base);
    c.f3e4 = from_host(along);
    return c;
}

TEST(PairRules, RaceGapCountsWholeLapsAndADistanceOfTheSameSign) {
    const F L = from_host(3000.0f);
    struct Case {
        int a_laps, a_base;
        float a_at;
        int b_laps, b_base;
        float b_at;
        int laps;
        float gap;
    };
    // The total distance is split into whole laps and a remainder of the same sign. In the first
    // row one lap of 3000 less 100 is 2900, so no whole lap; in the fourth, 6000 - 100 = 5900
    // makes one lap and 2900.
    const Case cases[] = {
        {2, 0, 500, 1, 0, 600, 0, 2900},   // a lap ahead but 100 behind on the lap
        {1, 0, 600, 2, 0, 500, 0, -2900},  // the other way round
        {3, 0, 700, 1, 0, 500, 2, 200},    // two laps and 200
        {3, 0, 400, 1, 0, 500, 1, 2900},
        {1, 0, 900, 1, 0, 300, 0, 600},    // same lap
        {1, 0, 300, 3, 0, 300, -2, 0},     // level on the lap: whole laps
        {2, 1, 100, 1, 0, 200, 0, -100},   // the lap base counts against the laps
    };
    for (const Case& c : cases) {
        // No row expects -99, so a lap count that is not written fails the comparison.
        int laps = -99;
        F gap;
        race_gap(lapped(c.a_laps, c.a_base, c.a_at), lapped(c.b_laps, c.b_base, c.b_at), L, laps, gap);
        EXPECT_EQ(laps, c.laps) << c.a_laps << " " << c.a_at;
        EXPECT_EQ(gap.bits, from_host(c.gap).bits) << c.a_laps << " " << c.a_at;
    }
    // The base is unsigned and the result signed: -3 - 200 = -203. A base of 200 read as a signed
    // byte would give a different count.
    EXPECT_EQ(lap_count(lapped(-3, 200, 0)), -203);
}

// Round spans keep the expected values easy to work out. Slowing down is 1 - 0.2 * (gap - 10) /
// 100 and speeding up 1 + 0.35 * (gap - 20) / 200, each between its two limits. A strength of 1
// leaves the stored scale equal to the result.
RubberBand test_band() {
    RubberBand b{};
    b.slow_factor = from_host(0.2f);
    b.slow_from = from_host(10.0f);
    b.slow_full = from_host(110.0f);
    b.speed_factor = from_host(0.35f);
    b.speed_from = from_host(20.0f);
    b.speed_full = from_host(220.0f);
    b.strength = kOne;
    return b;
}

// The ends are compared bit for bit with values built by the torv::ee functions, so they share
// their rounding; points in between are compared with a small tolerance.
TEST(PairRules, SpeedUpAndSlowDown) {
    const RubberBand b = test_band();
    Car car = lapped(1, 0, 0);
    EXPECT_EQ(speed_up(b, car, 0, b.speed_from).bits, kOne.bits);
    EXPECT_EQ(speed_up(b, car, 0, b.speed_full).bits, torv::ee::add(kOne, b.speed_factor).bits);
    // A whole lap gives the full speed-up even though the remaining gap is negative.
    EXPECT_EQ(speed_up(b, car, 1, from_host(-50.0f)).bits, torv::ee::add(kOne, b.speed_factor).bits);
    // Half way through the span: 0.35 * (120 - 20) / 200 = 0.175 on top of 1.
    EXPECT_NEAR(to_host(speed_up(b, car, 0, from_host(120.0f))), 1.175f, 1e-6f);
    // A car with the pit lane flag is not sped up, neither by a gap beyond the limit nor by whole
    // laps.
    car.x535 = 0x10;
    for (const float gap : {0.0f, 120.0f, 500.0f}) EXPECT_EQ(speed_up(b, car, 0, from_host(gap)).bits, kOne.bits) << gap;
    EXPECT_EQ(speed_up(b, car, 2, F{}).bits, kOne.bits);
    EXPECT_EQ(slow_down(b, 0, b.slow_from).bits, kOne.bits);
    EXPECT_EQ(slow_down(b, 0, b.slow_full).bits, torv::ee::sub(kOne, b.slow_factor).bits);
    // Half way again: 0.2 * (60 - 10) / 100 = 0.1 off.
    EXPECT_NEAR(to_host(slow_down(b, 0, from_host(60.0f))), 0.9f, 1e-6f);
}

TEST(PairRules, TheBandScaleCapsAndFinishedCars) {
    RubberBand b = test_band();
    // A strength other than 1 separates the two outputs of band_scale: it returns the scale
    // without the strength, for chaining, and stores the scale times the strength in the car.
    b.strength = from_host(0.9f);
    const F L = from_host(3000.0f);
    const Car leader = lapped(2, 0, 800);
    struct Case {
        int rule0;
        bool cap;
        int rule1;
        std::uint32_t result;
    };
    const F full = torv::ee::add(kOne, b.speed_factor);
    // The scale passed in is multiplied even when it is 1, so the expected value goes through the
    // same product and takes on any rounding it has.
    const F g = torv::ee::mul(full, kOne);
    // With the rubber_band rule set to 1 the scale stops at 0x3FA66666, about 1.3, instead of the
    // full 1.35, with and without the cap argument.
    const Case cases[] = {{255, false, 255, g.bits}, {1, false, 255, 0x3FA66666u}, {0, false, 255, g.bits},
                          {255, true, 255, g.bits},  {1, true, 1, 0x3FA66666u}};
    for (const Case& c : cases) {
        Car car = lapped(2, 0, 100); // 700 behind: the full speed-up of 1.35
        car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::rubber_band)] = static_cast<std::uint8_t>(c.rule0);
        car.emulation.overrides[static_cast<std::size_t>(torv::sim::Rule::link_catch_up_cap)] = static_cast<std::uint8_t>(c.rule1);
        const F g = band_scale(b, leader, car, L, kOne, c.cap);
        EXPECT_EQ(g.bits, c.result) << c.rule0;
        EXPECT_EQ(car.time_scale.bits, torv::ee::mul(F{c.result}, b.strength).bits) << c.rule0;
    }
    // A chained scale above the cap comes back as the cap.
    Car chained = lapped(2, 0, 100);
    // 1.35 * 1.2 = 1.62 is cut back to the full speed-up of 1.35, and the strength is applied
    // after the cut. Without the cut, a long chain in mode 0 could grow with each car.
    EXPECT_EQ(band_scale(b, leader, chained, L, from_host(1.2f), true).bits, full.bits);
    EXPECT_EQ(chained.time_scale.bits, torv::ee::mul(full, b.strength).bits);
    // A finished car ignores the gap.
    Car done = lapped(1, 0, 0);
    // This car is more than a lap behind the leader and would get the full speed-up. Once finished
    // it contributes a factor of 1, so only the incoming 0.75 remains, stored as 0.75 * 0.9.
    done.finished = 1;
    EXPECT_EQ(band_scale(b, leader, done, L, from_host(0.75f), false).bits, torv::ee::mul(kOne, from_host(0.75f)).bits);
    EXPECT_EQ(done.time_scale.bits, torv::ee::mul(torv::ee::mul(kOne, from_host(0.75f)), b.strength).bits);
    // A car ahead of its reference slows down.
    Car ahead = lapped(2, 0, 860);
    // 60 ahead gives 1 - 0.2 * 50 / 100 = 0.9. The strength is not part of the returned value,
    // although it is also 0.9 here.
    EXPECT_NEAR(to_host(band_scale(b, leader, ahead, L, kOne, false)), 0.9f, 1e-6f);
}

TEST(PairRules, TheRubberBandModes) {
    const RubberBand b = test_band();
    const F L = from_host(3000.0f);
    // Four cars in running order 2, 0, 3, 1, each 100 behind the one before.
    auto field = [] {
        std::vector<Car> cars;
        for (const float at : {2899.0f, 2699.0f, 2999.0f, 2799.0f}) cars.push_back(lapped(1, 0, at));
        // No band in this test can produce 7, so a car that still has it was not scaled.
        for (Car& c : cars) c.time_scale = from_host(7.0f);
        return cars;
    };
    const std::vector<int> order = {2, 0, 3, 1};
    // Modes 0 and 2 need the reference's rank, and all four values lie outside 1 to 4, so no car
    // may change.
    for (const int mode : {0, 2})
        for (const int rank : {0, -1, 5, 100}) {
            auto cars = field();
            cars[2].rank = static_cast<std::int8_t>(rank);
            rubber_band(cars, order, mode, b, L, false);
            for (const Car& c : cars) EXPECT_EQ(c.time_scale.bits, from_host(7.0f).bits) << mode << " rank " << rank;
        }
    {
        auto cars = field();
        rubber_band(cars, order, 1, b, L, false);
        EXPECT_EQ(cars[2].time_scale.bits, from_host(7.0f).bits) << "the reference keeps its scale";
        // The gaps to the reference are 100, 200 and 300, which give 1.14, 1.315 and, past the
        // limit of 220, the full 1.35.
        EXPECT_NEAR(to_host(cars[0].time_scale), 1.0f + 0.35f * (100.0f - 20.0f) / 200.0f, 1e-5f);
        EXPECT_NEAR(to_host(cars[3].time_scale), 1.0f + 0.35f * (200.0f - 20.0f) / 200.0f, 1e-5f);
        EXPECT_NEAR(to_host(cars[1].time_scale), 1.35f, 1e-5f);
    }
    {
        auto cars = field();
        cars[2].control = 2; // computer-driven: the reference is the next car
        rubber_band(cars, order, 1, b, L, false);
        // Car 0 is now the reference and keeps its scale, while car 2, leading it by 100, is
        // scaled like the rest.
        EXPECT_EQ(cars[0].time_scale.bits, from_host(7.0f).bits);
        EXPECT_NE(cars[2].time_scale.bits, from_host(7.0f).bits);
    }
    {
        // Reference at place 2 (rank 2): place 0 against place 1, places 2 and 3 against the one ahead.
        auto cars = field();
        // Car 2 is the reference and stands first in the order, but its rank says 2. The rank
        // decides, so the place left alone is the second, which is car 0.
        cars[2].rank = 2;
        rubber_band(cars, order, 2, b, L, false);
        EXPECT_EQ(cars[0].time_scale.bits, from_host(7.0f).bits) << "the car at the reference's place";
        // 100 ahead of the car behind it: 1 - 0.2 * 90 / 100 = 0.82.
        EXPECT_NEAR(to_host(cars[2].time_scale), 1.0f - 0.2f * (100.0f - 10.0f) / 100.0f, 1e-5f);
        EXPECT_NEAR(to_host(cars[3].time_scale), 1.0f + 0.35f * (100.0f - 20.0f) / 200.0f, 1e-5f);
        EXPECT_NEAR(to_host(cars[1].time_scale), 1.0f + 0.35f * (100.0f - 20.0f) / 200.0f, 1e-5f);
    }
    {
        // Mode 0 chains: the last car's scale is its own times the one ahead of it.
        auto cars = field();
        cars[2].rank = 2;
        rubber_band(cars, order, 0, b, L, false);
        // Each step of 100 gives 1.14, so the last car gets 1.14 * 1.14 = 1.2996. The cap is off,
        // so nothing is cut.
        const float third = 1.0f + 0.35f * 80.0f / 200.0f;
        EXPECT_NEAR(to_host(cars[3].time_scale), third, 1e-5f);
        EXPECT_NEAR(to_host(cars[1].time_scale), third * third, 1e-5f);
    }
    {
        // An order entry naming no car is passed over.
        auto cars = field();
        cars[2].rank = 2;
        // Places 1 and 3 name no car. Car 3 at place 2 would be scaled against place 1 and so has
        // no partner, and car 1 is no longer named in the order.
        const std::vector<int> holes = {2, -1, 3, 99};
        rubber_band(cars, holes, 2, b, L, false);
        EXPECT_EQ(cars[3].time_scale.bits, from_host(7.0f).bits);
        EXPECT_EQ(cars[1].time_scale.bits, from_host(7.0f).bits);
        // An empty field must return before the fallback to car 0 is reached, since there is no
        // car 0. Returning at all is the check.
        std::vector<Car> none;
        rubber_band(none, holes, 1, b, L, true);
    }
    {
        auto cars = field();
        cars[2].rank = 2;
        rubber_band(cars, order, 3, b, L, false);
        for (const Car& c : cars) EXPECT_EQ(c.time_scale.bits, from_host(7.0f).bits) << "mode 3 does nothing";
    }
}

TEST(PairRules, TheFlowGate) {
    std::vector<Car> cars(3);
    cars[0].flow = from_host(0.25f);
    cars[1].flow = from_host(0.75f);
    cars[2].flow = from_host(0.5f);
    EXPECT_TRUE(race_flow_gate(cars, 0, from_host(0.5f)));
    EXPECT_EQ(cars[0].flow.bits, from_host(0.25f).bits) << "gate 0 changes nothing";
    EXPECT_TRUE(race_flow_gate(cars, 1, from_host(0.5f)));
    EXPECT_EQ(cars[0].flow.bits, from_host(0.75f).bits);
    EXPECT_EQ(cars[1].flow.bits, from_host(0.25f).bits);
    EXPECT_EQ(cars[2].flow.bits, 0u) << "exactly zero does not wrap";
    // By the same arithmetic 0.9 goes to 0.4 and no flow drops below zero; the answer is false, as
    // it is for an empty field.
    cars[0].flow = cars[1].flow = cars[2].flow = from_host(0.9f);
    EXPECT_FALSE(race_flow_gate(cars, 2, from_host(0.5f)));
    EXPECT_FALSE(race_flow_gate(std::span<Car>{}, 1, from_host(0.5f)));
}

// Writes the bits and not a decimal number, so the checking script receives exactly the same
// value. There is no prefix or zero padding.
std::string hex(F x) {
    std::ostringstream s;
    s << std::hex << x.bits;
    return s.str();
}

// Writes inputs and results as lines of text and lets a separate script work out the answers
// again. This catches a mistake that the engine and its plain transcription might share.
TEST(PairRules, PositionCodesZonesAndHudPercentagesAgreeWithPython) {
    kelv::test::InputRandom random(31724u);
    std::ostringstream out;
    // Ordinary patterns, zero exponents and the exact edges, kept clear of the largest
    // exponents so a product by 4 stays a product in any model.
    auto ordinary = [&](float lo, float hi) {
        F x = random.f(lo, hi);
        // Clearing bit 30 takes 128 off the exponent field, so 251 to 255 become 123 to 127, that
        // is, magnitudes from about 0.06 to below 2.
        if (torv::ee::exponent_field(x) > 250) x = F{x.bits & 0xBFFFFFFFu};
        return x;
    };
    for (int n = 0; n < 10000; ++n) {
        const F front = ordinary(0, 6), rear = ordinary(0, 6), w = ordinary(0, 3);
        F f = ordinary(-30, 30), s = ordinary(-15, 15);
        // Six of eight draws put one offset exactly on an edge: the front, four times the front,
        // the rear, half the width, the full width or four times the width. Random values would
        // hardly ever hit these, and there a strict and a non-strict comparison give different
        // codes.
        switch (random.u(8)) {
        case 0: f = front; break;
        case 1: f = torv::ee::mul(front, F{0x40800000u}); break;
        case 2: f = -rear; break;
        case 3: s = torv::ee::mul(w, F{0x3F000000u}); break;
        case 4: s = -w; break;
        case 5: s = torv::ee::mul(-w, F{0x40800000u}); break;
        default: break;
        }
        // Half the distances are exactly 20 or 50 or the next float above them, so both sides of
        // these limits are met.
        const F d = random.pick({0, 1}) == 0 ? ordinary(0, 60) : F{random.pick({0x41A00000, 0x42480000, 0x41A00001, 0x42480001})};
        Car car{};
        zone_cells(car, d, f, s, front, rear, w);
        // One line holds the distance, both offsets, the three sizes, the position code and then
        // the zone cells. The script reads by position, so the order must stay in step with it.
        out << "pos " << hex(d) << " " << hex(f) << " " << hex(s) << " " << hex(front) << " " << hex(rear) << " " << hex(w)
            << " " << int{position_code(d, f, s, front, rear, w)};
        for (std::uint8_t z : car.ai.zone) out << " " << int{z};
        out << "\n";
    }
    // Covers the signed 16-bit range in steps of 7, from -32768 to 32766. The counter is an int,
    // so going past the end does not overflow.
    for (int steer = -32768; steer <= 32767; steer += 7)
        for (const std::uint8_t present : {0, 1}) {
            Car car{};
            ThirdPadFrame pad;
            pad.present = present;
            pad.steer = static_cast<std::int16_t>(steer);
            pad_hud(car, pad);
            out << "hud " << int{present} << " " << steer << " " << int{car.steer_pct} << "\n";
        }
    // The comparison needs python3. Without it the test ends here, after the lines have been
    // produced but before they are checked.
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "pairs.txt", out.str());
    // The directory of the script comes from the environment, so the test must be started with
    // this variable set, and fails if it is not.
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "pair_check.py").string();
    EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "pairs.txt").string() + "'"), 0);
}

// Checks no values: reaching the end of the loop is the result. The inputs are arbitrary bits, so
// they include infinities, NaN patterns and indices or modes that no real frame would have.
TEST(PairRules, AnyFrameAndAnyCarRunWithoutATrap) {
    kelv::test::InputRandom random(31725u);
    std::vector<Car> field(6);
    auto prox = std::make_unique<Proximity>();
    for (int n = 0; n < 100000; ++n) {
        Car car = random.any_car();
        // Any byte, including ones that name no release, so that code choosing by release also
        // meets unknown values.
        car.emulation.release = static_cast<torv::sim::Program>(random.u(256));
        ThirdPadFrame pad;
        RawPad raw{};
        for (auto& b : raw) b = static_cast<std::uint8_t>(random.raw());
        pad = pad_of(raw);
        PadConstants k;
        // Fills the constants through an unsigned char pointer, which may access the bytes of any
        // object. The same is done for the aid inputs below.
        auto* kb = reinterpret_cast<unsigned char*>(&k);
        for (std::size_t i = 0; i < sizeof k; ++i) kb[i] = static_cast<unsigned char>(random.raw());
        AidInputs in;
        auto* ib = reinterpret_cast<unsigned char*>(&in);
        for (std::size_t i = 0; i < sizeof in; ++i) ib[i] = static_cast<unsigned char>(random.raw());
        driver_input_pad(car, k, pad, static_cast<std::uint8_t>(random.raw()));
        aids(car, in);
        // The cars are gathered after the pad and aid steps. Each sixth round the field holds six
        // new ones and the proximity step runs on them, with the matrices left from its previous
        // run.
        std::memcpy(&field[static_cast<std::size_t>(n % 6)], &car, sizeof car);
        if (n % 6 == 5) proximity(field, *prox);
    }
    SUCCEED();
}

} // namespace
