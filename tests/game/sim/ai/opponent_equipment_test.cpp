/*
 * Checks how the cars of a race grid get their equipment, from the colour behind a paint number
 * and the weighted random choice of paints up to the settings bytes and the opponent, entry and
 * grid builders. Fixtures write table rows into a PartDb, the code under test reads them back, and
 * colours are compared bit for bit with a second calculation spelled out in the plain_* functions.
 * The paint tests steer choose_paints through Draws, a scripted random function: the plain weights
 * say which numbers to feed it and which paint must come out. A change to the weighing rule
 * therefore has to be made in the plain functions too.
 */
#include "engine/base/ee_constants.h"
#include "game/sim/ai/opponent_equipment.h"

#include "game/db/parts.h"
#include "game/db/race_events.h"
#include "game/sim/stock.h"
#include "tests/support/case_name.h"
#include "tests/support/ee_plain.h"
#include "tests/support/spec_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <random>

namespace kelv::sim::ai {
namespace {

namespace ee = torv::ee;
using ee::F;
using test::DbBytes;
using test::db_row;
using test::PartDb;
using test::poke32;

using torv::ee::constants::kOne;

// A car "car<id>": GENERIC_CAR row `id` (byte 18 `flags`), DEFAULT_PARTS list id + 100
// naming a brake, variation id + 200 with one 40-byte row per colour, paint numbers 1 up.
void add_car(PartDb& db, std::uint32_t id, const std::vector<std::uint32_t>& colours, std::uint8_t flags = 0) {
    DbBytes car(24, 0);
    // Bit 0x02 of this byte keeps the last paint out of the random choice: a model with five
    // colours then offers four.
    car[18] = flags;
    db.car_parts("car" + std::to_string(id), id, car, id + 100, {{1, 3}});
    db.table_row("CAR_VARIATION_american", id, db_row(8, {{0, id + 200}}));
    // Row j carries the number j + 1, so paint 0 finds the row numbered 1. The colour fills bytes
    // 36 to 39, which makes 40 bytes the shortest row that holds all of it. With no colours the
    // car has a variation id but no rows.
    for (std::size_t j = 0; j < colours.size(); ++j)
        db.variation(id + 200, db_row(40, {{4, static_cast<std::uint32_t>(j + 1)}, {36, colours[j]}}));
}

// Takes the stock equipment and overwrites its paint with a zero-based paint, or with 255, the
// mark that asks choose_paints to pick one. The function returns a value, so it has to use
// EXPECT_TRUE; the ASSERT macros need a void function.
Equipment car_of(PartDb& db, std::uint32_t id, std::uint8_t paint) {
    Equipment e;
    EXPECT_TRUE(stock_equipment(db.db(), "car" + std::to_string(id), e));
    e.bytes[place::paint] = paint;
    return e;
}

// The colour rule written out one console operation a line.
PaintColour plain_colour(std::uint32_t rgb) {
    const F k255 = 0x437F0000u;
    // Red is the lowest byte and blue the third. 0x0000FF becomes the channels 1, 0, 0 after the
    // division by 255, and so the direction (1, 0, 0) with length 1.
    const F rr = ee::from_int(static_cast<std::int32_t>(rgb & 0xFF));
    const F gg = ee::from_int(static_cast<std::int32_t>((rgb >> 8) & 0xFF));
    const F bb = ee::from_int(static_cast<std::int32_t>((rgb >> 16) & 0xFF));
    const F r = ee::div(rr, k255);
    const F g = ee::div(gg, k255);
    const F b = ee::div(bb, k255);
    const F r2 = ee::mul(r, r);
    const F g2 = ee::mul(g, g);
    const F b2 = ee::mul(b, b);
    // Red and green are added before blue. Float addition is not associative, so another grouping
    // could change the last bit and fail the comparison.
    const F s1 = ee::add(r2, g2);
    const F s2 = ee::add(s1, b2);
    F length = ee::sqrt(s2);
    // Black has length 0, which cannot serve as a divisor. With 1 in its place the direction stays
    // zero and the length reads 1.
    if (test::plain::zero(length)) length = kOne;
    const F x = ee::div(r, length);
    const F y = ee::div(g, length);
    const F z = ee::div(b, length);
    return {x, y, z, length};
}

// Compares bit patterns, so a result one unit off in the last place fails, and so does a zero of
// the other sign.
void expect_colour(const PaintColour& got, const PaintColour& want, const std::string& note) {
    EXPECT_EQ(got.x.bits, want.x.bits) << note;
    EXPECT_EQ(got.y.bits, want.y.bits) << note;
    EXPECT_EQ(got.z.bits, want.z.bits) << note;
    EXPECT_EQ(got.length.bits, want.length.bits) << note;
}

TEST(PaintColour, RandomColoursMatchThePlainRule) {
    std::mt19937 rng(131);
    std::vector<std::uint32_t> colours;
    for (int i = 0; i < 40; ++i) colours.push_back(rng() & 0xFFFFFF);
    colours.push_back(0); // black
    colours.push_back(0xFFFFFF);
    PartDb db;
    add_car(db, 1, colours);
    const Equipment e = car_of(db, 1, 0);
    ASSERT_EQ(paint_count(db.db(), e), static_cast<int>(colours.size()));
    for (std::size_t j = 0; j < colours.size(); ++j)
        expect_colour(paint_colour(db.db(), e, static_cast<int>(j)), plain_colour(colours[j]),
                      "paint " + std::to_string(j));
    // Forty random colours, black and white make 42, so black is at index 40. Its length of 1
    // tells it apart from a missing paint, whose fields are all zero.
    const PaintColour black = paint_colour(db.db(), e, static_cast<int>(colours.size() - 2));
    EXPECT_EQ(black.length.bits, kOne.bits);
    EXPECT_EQ(black.x.bits | black.y.bits | black.z.bits, 0u);
}

TEST(PaintColour, TakesTheRowCarryingThePaintNumber) {
    PartDb db;
    // The rows are written by hand because add_car numbers them upwards without repeats.
    db.car_parts("car1", 1, DbBytes(24, 0), 101, {});
    db.table_row("CAR_VARIATION_american", 1, db_row(8, {{0, 201}}));
    // Rows in the order 2, 1, 1: paint 0 is the first row numbered 1.
    db.variation(201, db_row(40, {{4, 2}, {36, 0x0000FF}}));
    db.variation(201, db_row(40, {{4, 1}, {36, 0x00FF00}}));
    // This colour must not show up: the row before it already answers for number 1.
    db.variation(201, db_row(40, {{4, 1}, {36, 0xFF0000}}));
    const Equipment e = car_of(db, 1, 0);
    expect_colour(paint_colour(db.db(), e, 0), plain_colour(0x00FF00), "paint 0");
    expect_colour(paint_colour(db.db(), e, 1), plain_colour(0x0000FF), "paint 1");
    // Three rows, but none numbered 3.
    expect_colour(paint_colour(db.db(), e, 2), PaintColour{}, "paint 2");
}

// One way of leaving a paint without a colour. `variation` gives the car its variation id,
// `variation_table` writes the rows that id points to, and `count` is what paint_count must still
// return although the colour is zero.
struct ZeroCase {
    const char* note;
    bool variation_table;
    bool variation;
    std::uint32_t row_size;
    int paint;
    int count;
};

class PaintColourZeros : public testing::TestWithParam<ZeroCase> {};

TEST_P(PaintColourZeros, GiveZeros) {
    const ZeroCase& c = GetParam();
    PartDb db;
    db.car_parts("car1", 1, DbBytes(24, 0), 101, {});
    if (c.variation) db.table_row("CAR_VARIATION_american", 1, db_row(8, {{0, 201}}));
    if (c.variation_table) {
        db.variation(201, db_row(40, {{4, 1}, {36, 0x204080}}));
        db.variation(201, db_row(40, {{4, 2}, {36, 0x804020}}));
        // A row numbered 3 under another variation id. It must neither raise the count of 201 to
        // three nor be found when paint 2 is asked for.
        db.variation(999, db_row(40, {{4, 3}, {36, 0x808080}}));
        // Cutting the rows to 39 bytes loses the last byte of the colour. The rows still count, so
        // paint_count stays at 2 while the colour comes back as zeros.
        if (c.row_size != 40) db.short_table_rows("VARIATIONamerican", c.row_size);
    }
    const Equipment e = car_of(db, 1, 0);
    EXPECT_EQ(paint_count(db.db(), e), c.count);
    expect_colour(paint_colour(db.db(), e, c.paint), PaintColour{}, c.note);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintColourZeros,
                         testing::Values(ZeroCase{"no variation", true, false, 40, 0, 0},
                                         ZeroCase{"no table", false, true, 40, 0, 0},
                                         ZeroCase{"negative index", true, true, 40, -1, 2},
                                         ZeroCase{"index at the count", true, true, 40, 2, 2},
                                         ZeroCase{"rows of 39 bytes", true, true, 39, 0, 2}),
                         [](const auto& info) { return test::case_name(info.param.note); });

// The other side of the 39-byte case: at exactly 40 bytes the colour is read.
TEST(PaintColour, RowsOfFortyBytesAreRead) {
    PartDb db;
    add_car(db, 1, {0x204080, 0x804020});
    const Equipment e = car_of(db, 1, 0);
    expect_colour(paint_colour(db.db(), e, 1), plain_colour(0x804020), "paint 1");
}

// A random function that answers the given values, then `rest`, and counts its calls.
struct Draws {
    std::deque<float> values;
    float rest = 0.0f;
    int calls = 0;
    // The returned function holds a pointer to this object, so the Draws must outlive it and must
    // not be moved or copied while its calls are being counted.
    std::function<float()> fn() {
        return [this] {
            ++calls;
            if (values.empty()) return rest;
            const float v = values.front();
            values.pop_front();
            return v;
        };
    }
};

// The paint weighing written out one console operation a line: the candidates of car c,
// lightest first, their weights divided by the total.
struct PlainCandidate {
    int paint;
    PaintColour colour;
    F weight;
};

// Likeness of two colours from 0 to 1: the dot product of their directions times the share of the
// largest possible distance, sqrt(3), that is left between them. Red and blue give 0, because
// their directions are at right angles. White and the grey 0x808080 share a direction and lie
// about 0.498 of the largest distance apart, so they give about 0.502.
F plain_similarity(const PaintColour& a, const PaintColour& b) {
    using test::plain::eq;
    // Equal colours give exactly 1, whatever rounding would do to the formula. For two blacks it
    // matters more: their directions are zero, so the dot product would call them wholly unlike.
    if (eq(a.x, b.x) && eq(a.y, b.y) && eq(a.z, b.z) && eq(a.length, b.length)) return kOne;
    const F sqrt3 = 0x3FDDB3D7u;
    // Direction times length gives back the channels from 0 to 1, so the distance sees brightness,
    // which the dot product of the directions ignores.
    const F ax = ee::mul(a.x, a.length);
    const F ay = ee::mul(a.y, a.length);
    const F az = ee::mul(a.z, a.length);
    const F bx = ee::mul(b.x, b.length);
    const F by = ee::mul(b.y, b.length);
    const F bz = ee::mul(b.z, b.length);
    const F dx = ee::sub(ax, bx);
    const F dy = ee::sub(ay, by);
    const F dz = ee::sub(az, bz);
    const F dx2 = ee::mul(dx, dx);
    const F dy2 = ee::mul(dy, dy);
    const F dz2 = ee::mul(dz, dz);
    const F d1 = ee::add(dx2, dy2);
    const F d2 = ee::add(d1, dz2);
    const F d = ee::sqrt(d2);
    const F px = ee::mul(a.x, b.x);
    const F py = ee::mul(a.y, b.y);
    const F pz = ee::mul(a.z, b.z);
    const F dot1 = ee::add(px, py);
    const F dot = ee::add(dot1, pz);
    const F near = ee::sub(sqrt3, d);
    const F scaled = ee::div(near, sqrt3);
    F f = ee::mul(dot, scaled);
    // The channels are never negative and the distance is at most sqrt(3), so only rounding can
    // carry the product outside 0 to 1.
    if (test::plain::lt(f, F{})) f = F{};
    if (test::plain::gt(f, kOne)) f = kOne;
    return f;
}

std::vector<PlainCandidate> plain_candidates(const std::vector<std::uint32_t>& colours, int painted, int offered) {
    std::vector<PlainCandidate> out;
    if (painted >= 0) {
        out.push_back({painted, plain_colour(colours[static_cast<std::size_t>(painted)]), kOne});
        return out;
    }
    const F step = 0x3F7C0000u;
    F w = kOne;
    F sum{};
    for (int j = 0; j < offered; ++j) {
        out.push_back({j, plain_colour(colours[static_cast<std::size_t>(j)]), w});
        sum = ee::add(sum, w);
        w = ee::mul(w, step);
    }
    for (PlainCandidate& p : out) p.weight = ee::div(p.weight, sum);
    return out;
}

// Final weights of car c. The starting weight of each candidate is divided by 1 plus its likeness
// to every other candidate on the grid, those of its own car included, so a colour that is common
// elsewhere becomes unlikely. The result is sorted lightest first and sums to about 1.
std::vector<PlainCandidate> plain_weighed(const std::vector<std::vector<PlainCandidate>>& lists, std::size_t c) {
    std::vector<PlainCandidate> own = lists[c];
    const F k10000 = 0x461C4000u;
    F total{};
    for (std::size_t I = 0; I < own.size(); ++I) {
        // Starting at 1 keeps the divisor above zero and leaves the weight alone when nothing
        // resembles the candidate.
        F h = kOne;
        for (std::size_t k = 0; k < lists.size(); ++k)
            for (std::size_t i = 0; i < lists[k].size(); ++i) {
                // Skips the candidate itself and nothing else: a second paint of the same car with
                // the same colour still counts against it.
                if (k == c && i == I) continue;
                F f = plain_similarity(own[I].colour, lists[k][i].colour);
                // A list of one is a colour that car is sure to have, so it counts far more, but
                // only when the match is close. An equal colour adds 10000, a likeness of 0.9 adds
                // about 12 (0.9^64 * 10000), and a likeness of 0.5 adds practically nothing. An
                // unpainted car with a single paint on offer is treated the same way.
                if (lists[k].size() == 1) {
                    f = ee::mul(f, f); // ^2
                    f = ee::mul(f, f); // ^4
                    f = ee::mul(f, f); // ^8
                    f = ee::mul(f, f); // ^16
                    f = ee::mul(f, f); // ^32
                    f = ee::mul(f, f); // ^64
                    f = ee::mul(f, k10000);
                }
                h = ee::add(h, f);
            }
        // The inverse is taken first and then multiplied in. Dividing the weight by h directly
        // rounds once instead of twice and can differ in the last bit.
        const F inverse = ee::div(kOne, h);
        own[I].weight = ee::mul(own[I].weight, inverse);
        // The total is summed in paint order, before the sort, because the order of the additions
        // affects the rounding.
        total = ee::add(total, own[I].weight);
    }
    // The sort is stable, so candidates of equal weight stay in paint order and the drawing order
    // is fully determined.
    std::stable_sort(own.begin(), own.end(),
                     [](const PlainCandidate& a, const PlainCandidate& b) { return test::plain::lt(a.weight, b.weight); });
    for (PlainCandidate& p : own) p.weight = ee::div(p.weight, total);
    return own;
}

// The next smaller float, for a weight above zero: positive floats are ordered like their bit
// patterns, so 0x3F800000 (1.0) becomes 0x3F7FFFFF.
float below(F weight) { return std::bit_cast<float>(weight.bits - 1); }

// Draws that pass over the first `index` candidates (each u equal to its weight, so not
// below it), then one just below the weight of candidate `index` (`take`) or equal to it.
std::deque<float> draws_to(const std::vector<PlainCandidate>& sorted, std::size_t index, bool take) {
    // For index 2 with `take` this gives three draws: the weight of candidate 0, the weight of
    // candidate 1, and the float just below the weight of candidate 2.
    std::deque<float> out;
    for (std::size_t i = 0; i < index; ++i) out.push_back(std::bit_cast<float>(sorted[i].weight.bits));
    out.push_back(take ? below(sorted[index].weight) : std::bit_cast<float>(sorted[index].weight.bits));
    return out;
}

TEST(ChoosePaints, WeightsMatchThePlainRuleBitForBitAndAreDrawnLightestFirst) {
    std::mt19937 rng(7);
    auto colours = [&rng](int n) {
        std::vector<std::uint32_t> out;
        for (int i = 0; i < n; ++i) out.push_back(rng() & 0xFFFFFF);
        return out;
    };
    const auto a = colours(6), b = colours(4), c = colours(5);
    PartDb db;
    add_car(db, 1, a);
    add_car(db, 2, b);
    add_car(db, 3, c, 0x02); // its last paint held back
    // Cars 1 and 3 carry the mark 255 and wait for a paint; car 2 already has paint 2. The lists
    // below must mirror this, with four of the five paints of car 3 on offer.
    const std::vector<Equipment> cars = {car_of(db, 1, 255), car_of(db, 2, 2), car_of(db, 3, 255)};
    const std::vector<std::vector<PlainCandidate>> lists = {plain_candidates(a, -1, 6), plain_candidates(b, 2, 0),
                                                            plain_candidates(c, -1, 4)};
    const auto first = plain_weighed(lists, 0);
    ASSERT_EQ(first.size(), 6u);
    for (std::size_t i = 1; i < first.size(); ++i) EXPECT_TRUE(test::plain::le(first[i - 1].weight, first[i].weight));
    for (std::size_t index = 0; index < first.size(); ++index) {
        for (bool take : {true, false}) {
            // The last candidate is taken without a draw, so there is no draw that could accept
            // it.
            if (index + 1 == first.size() && take) continue;
            // choose_paints writes into the cars it is given, so each try starts from a fresh
            // copy.
            std::vector<Equipment> run = cars;
            // Once the script runs out the draws are 0, which is below any positive weight, so the
            // next candidate asked about is taken. A number the first car leaves over goes to the
            // third, whose paint is not checked in this loop.
            Draws draws{draws_to(first, index, take), 0.0f};
            choose_paints(db.db(), run, draws.fn());
            // Not taking candidate `index` falls to the next one (an equal u is not below).
            const std::size_t want = take || index + 1 == first.size() ? index : index + 1;
            EXPECT_EQ(run[0].u8(place::paint), first[want].paint) << "index " << index << " take " << take;
            EXPECT_EQ(run[1].u8(place::paint), 2);
        }
    }
    // With the first car decided, the third weighs against it as one candidate.
    const int decided = first[0].paint;
    auto second_lists = lists;
    second_lists[0] = plain_candidates(a, decided, 0);
    const auto third = plain_weighed(second_lists, 2);
    ASSERT_EQ(third.size(), 4u);
    for (std::size_t index = 0; index + 1 < third.size(); ++index) {
        std::vector<Equipment> run = cars;
        // A single draw settles car 1 on its lightest candidate. Car 2 is painted and uses none,
        // so everything after it belongs to car 3.
        std::deque<float> values = {below(first[0].weight)};
        for (float v : draws_to(third, index, true)) values.push_back(v);
        Draws draws{values, 0.0f};
        choose_paints(db.db(), run, draws.fn());
        EXPECT_EQ(run[0].u8(place::paint), decided);
        EXPECT_EQ(run[2].u8(place::paint), third[index].paint) << "index " << index;
    }
    // No draw below any weight takes the heaviest, after one draw per other candidate.
    std::vector<Equipment> run = cars;
    Draws draws{{}, 0.9999f};
    choose_paints(db.db(), run, draws.fn());
    EXPECT_EQ(run[0].u8(place::paint), first.back().paint);
    // The expected paint of car 3 has to be worked out anew, because car 1 now ends on its
    // heaviest candidate and not on the `decided` one used above.
    EXPECT_EQ(run[2].u8(place::paint), plain_weighed([&] {
                                           auto l = lists;
                                           l[0] = plain_candidates(a, first.back().paint, 0);
                                           return l;
                                       }(),
                                                     2)
                                           .back()
                                           .paint);
    // Six candidates need five draws and four need three; the painted car needs none.
    EXPECT_EQ(draws.calls, 5 + 3);
}

// Withholding the last paint of a one-paint car leaves no candidate, and the mark 255 must survive
// that. The second car has the same colour and a different flag bit, so it gets paint 0.
TEST(ChoosePaints, ACarWhoseOnlyPaintIsHeldBackKeepsItsMark) {
    PartDb db;
    add_car(db, 1, {0x123456}, 0x02);
    add_car(db, 2, {0x123456}, 0x01); // another bit holds nothing back
    std::vector<Equipment> cars = {car_of(db, 1, 255), car_of(db, 2, 255)};
    Draws draws;
    choose_paints(db.db(), cars, draws.fn());
    EXPECT_EQ(cars[0].u8(place::paint), 255);
    EXPECT_EQ(cars[1].u8(place::paint), 0);
    EXPECT_EQ(draws.calls, 0); // one candidate: taken without a draw
}

// How often paint 0 of car 1 (red, beside blue) is drawn over `runs` seeds.
int red_draws(bool two_red_cars, int runs) {
    PartDb db;
    add_car(db, 1, {0x0000FF, 0xFF0000});
    add_car(db, 2, {0x0000FF});
    int red = 0;
    for (int seed = 1; seed <= runs; ++seed) {
        std::vector<Equipment> cars = {car_of(db, 1, 255)};
        if (two_red_cars) {
            cars.push_back(car_of(db, 2, 0));
            cars.push_back(car_of(db, 2, 0));
        }
        // The multiplication wraps modulo 2^32. The factor is odd, so different seeds still give
        // different starting states.
        RaceRandom random{static_cast<std::uint32_t>(seed) * 2654435761u};
        choose_paints(db.db(), cars, [&random] { return random.next(); });
        if (cars[0].u8(place::paint) == 0) ++red;
    }
    return red;
}

TEST(ChoosePaints, AColourTwoOtherCarsAlreadyHaveIsAlmostNeverDrawn) {
    // The seeds are fixed, so both counts come out the same on every run, and the limit of 60 lies
    // far below the roughly 150 expected.
    EXPECT_EQ(red_draws(true, 300), 0);
    EXPECT_GT(red_draws(false, 300), 60);
}

TEST(ChoosePaints, OneCarAloneWeighsItsOwnPaintsAgainstEachOther) {
    // Paints 0 and 1 are the same grey: each counts the other, so paint 2, though its
    // first weight is the smallest, is the heaviest and is taken when no draw is below.
    PartDb db;
    add_car(db, 1, {0x808080, 0x808080, 0x00FF00});
    std::vector<Equipment> cars = {car_of(db, 1, 255)};
    Draws draws{{}, 0.9999f};
    choose_paints(db.db(), cars, draws.fn());
    // The likeness of grey and green is about 0.29, so the divisors are 2.29 for each grey and
    // 1.58 for green. The starting weights 0.339, 0.333 and 0.328 turn into shares of about 0.295,
    // 0.290 and 0.415, which puts paint 2 last in the drawing order.
    EXPECT_EQ(cars[0].u8(place::paint), 2);
    EXPECT_EQ(draws.calls, 2);
}

TEST(ChoosePaints, TheSameSeedGivesTheSamePaints) {
    std::mt19937 rng(99);
    PartDb db;
    for (std::uint32_t id = 1; id <= 4; ++id) {
        std::vector<std::uint32_t> colours;
        for (int j = 0; j < 12; ++j) colours.push_back(rng() & 0xFFFFFF);
        add_car(db, id, colours);
    }
    auto run = [&db](std::uint32_t seed) {
        std::vector<Equipment> cars;
        for (std::uint32_t id = 1; id <= 4; ++id) cars.push_back(car_of(db, id, 255));
        // The fifth car repeats the first model, so two cars compete for the same twelve colours.
        cars.push_back(car_of(db, 1, 255));
        RaceRandom random{seed};
        choose_paints(db.db(), cars, [&random] { return random.next(); });
        std::vector<int> paints;
        for (const Equipment& e : cars) paints.push_back(e.u8(place::paint));
        return paints;
    };
    const auto once = run(0xC0FFEE);
    EXPECT_EQ(run(0xC0FFEE), once);
    // Also shows that no car kept the mark 255.
    for (int p : once) EXPECT_LT(p, 12);
    bool differs = false;
    // One other seed could happen to give the same paints, so up to 19 are tried until one
    // differs.
    for (std::uint32_t seed = 1; seed < 20 && !differs; ++seed) differs = run(seed) != once;
    EXPECT_TRUE(differs);
}

// Random grids against the plain rule, car after car: each undecided car weighed against the
// lists as they stand, then drawn with draws equal to the plain weights of the candidates it
// passes and one unit below the weight of a random target, so any weight off by a unit either
// way changes a paint. Cars repeat each other's colours and paints repeat within a car.
TEST(ChoosePaints, RandomGridsMatchThePlainRuleCarAfterCar) {
    std::mt19937 rng(2024);
    int weighed = 0;
    for (int round = 0; round < 40; ++round) {
        PartDb db;
        const int models = 1 + static_cast<int>(rng() % 4);
        std::vector<std::vector<std::uint32_t>> palette(static_cast<std::size_t>(models));
        std::vector<bool> held(static_cast<std::size_t>(models));
        for (int m = 0; m < models; ++m) {
            const int n = 1 + static_cast<int>(rng() % 7);
            // About one paint in five copies an earlier one of the same car. The test j > 0 comes
            // first because `rng() % j` would otherwise divide by zero.
            for (int j = 0; j < n; ++j)
                palette[m].push_back(j > 0 && rng() % 5 == 0 ? palette[m][rng() % j] : rng() & 0xFFFFFF);
            // A paint is held back only from models with two or more, so every undecided car keeps
            // a candidate and the modulo by sorted.size() further down is never by zero.
            held[m] = n > 1 && rng() % 4 == 0;
            add_car(db, static_cast<std::uint32_t>(m + 1), palette[m], held[m] ? 0x02 : 0);
        }
        const std::size_t count = 2 + rng() % 6;
        std::vector<int> model(count), painted(count, -1);
        std::vector<Equipment> cars;
        for (std::size_t k = 0; k < count; ++k) {
            model[k] = static_cast<int>(rng() % static_cast<unsigned>(models));
            // The whole palette is used here, so a car may already wear the paint that is held
            // back from the choice.
            if (rng() % 4 == 0) painted[k] = static_cast<int>(rng() % palette[model[k]].size());
            cars.push_back(car_of(db, static_cast<std::uint32_t>(model[k] + 1),
                                  painted[k] < 0 ? 255 : static_cast<std::uint8_t>(painted[k])));
        }
        std::deque<float> values;
        for (std::size_t c = 0; c < count; ++c) {
            if (painted[c] >= 0) continue;
            std::vector<std::vector<PlainCandidate>> lists;
            for (std::size_t k = 0; k < count; ++k) {
                const auto& colours = palette[model[k]];
                const int offered = static_cast<int>(colours.size()) - (held[model[k]] ? 1 : 0);
                lists.push_back(plain_candidates(colours, painted[k], offered));
            }
            const auto sorted = plain_weighed(lists, c);
            const std::size_t target = rng() % sorted.size();
            for (std::size_t i = 0; i < target; ++i) values.push_back(std::bit_cast<float>(sorted[i].weight.bits));
            // The heaviest candidate gets no draw. An extra number here would shift the draws of
            // all the cars after it.
            if (target + 1 < sorted.size()) values.push_back(below(sorted[target].weight));
            // From here on the car counts as painted, so later cars see it as a list of one, just
            // as choose_paints must once it has written the paint.
            painted[c] = sorted[target].paint;
            ++weighed;
        }
        Draws draws{values, 0.0f};
        choose_paints(db.db(), cars, draws.fn());
        // Numbers left over would mean that some car drew fewer times than the rule says, even if
        // the paints happened to agree.
        EXPECT_TRUE(draws.values.empty()) << "round " << round;
        for (std::size_t k = 0; k < count; ++k)
            EXPECT_EQ(cars[k].u8(place::paint), painted[k]) << "round " << round << " car " << k;
    }
    // Guards the test itself: with few undecided cars the rounds would pass without weighing much.
    EXPECT_GT(weighed, 80);
}

TEST(ChoosePaints, PaintCountsOfZeroAndTwoHundredFiftyFive) {
    PartDb db;
    add_car(db, 1, {});
    std::vector<std::uint32_t> many;
    // With 255 paints the highest index is 254, so 255 stays free to mean undecided.
    for (std::uint32_t j = 0; j < 255; ++j) many.push_back(j * 0x010203u & 0xFFFFFF);
    add_car(db, 2, many);
    std::vector<Equipment> cars = {car_of(db, 1, 255), car_of(db, 2, 255), car_of(db, 2, 255)};
    RaceRandom random{5};
    choose_paints(db.db(), cars, [&random] { return random.next(); });
    EXPECT_EQ(cars[0].u8(place::paint), 255);
    EXPECT_LT(cars[1].u8(place::paint), 255);
    EXPECT_LT(cars[2].u8(place::paint), 255);
}

// Settings rows: byte i holds i + 1, so every written place shows which row byte it took.
TEST(EntrySettings, WritesEveryRowByteToItsPlace) {
    struct Place {
        int row;
        std::uint32_t at;
    };
    // Pairs of row byte and equipment place. Row bytes 9 and 11 are missing because they are
    // written nowhere, and bytes 0 and 1 form the 16-bit field at 350, which is checked
    // separately.
    const std::vector<Place> places = {
        {2, 296},  {3, 297},  {4, 316},  {5, 317},  {6, 318},  {7, 319},  {8, 322},  {10, 323}, {12, 305},
        {13, 306}, {14, 336}, {15, 338}, {16, 340}, {17, 337}, {18, 339}, {19, 341}, {20, 298}, {21, 313},
        {22, 314}, {23, 320}, {24, 321}, {25, 326}, {26, 327}, {27, 328}, {28, 329}, {29, 330}, {30, 331},
        {31, 332}, {32, 333}, {33, 334}, {34, 335}, {35, 343}, {36, 342}};
    // 37 bytes is the shortest row that counts; its last byte, 36, goes to place 342.
    DbBytes row(37);
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i + 1);
    const EntrySettings settings = EntrySettings::from_row(row);
    ASSERT_TRUE(settings.present);
    for (bool first : {false, true}) {
        Equipment e;
        const Equipment before = e;
        settings.apply(e, first);
        std::vector<bool> written(Equipment::kSize, false);
        for (const Place& p : places) {
            EXPECT_EQ(e.u8(p.at), p.row + 1) << "place " << p.at;
            written[p.at] = true;
        }
        if (first) {
            // The low byte comes first: row bytes 1 and 2 read as 0x0201. Without `first` the
            // field must keep its old value, which the sweep below checks.
            EXPECT_EQ(e.u16(350), 0x0201);
            written[350] = written[351] = true;
        }
        // Every place not listed must be unchanged, which catches a write to a wrong address as
        // well as a missing one.
        for (std::uint32_t at = 0; at < Equipment::kSize; ++at)
            if (!written[at]) {
                EXPECT_EQ(e.u8(at), before.u8(at)) << "place " << at << " first " << first;
            }
    }
}

// One byte short, the whole row is dropped: apply() then changes nothing, not even the first
// field.
TEST(EntrySettings, ARowOfThirtySixBytesGivesNone) {
    DbBytes row(36, 0x5A);
    const EntrySettings settings = EntrySettings::from_row(row);
    EXPECT_FALSE(settings.present);
    Equipment e;
    const Equipment before = e;
    settings.apply(e, true);
    EXPECT_EQ(e.bytes, before.bytes);
}

// An opponent (id 9) of car 1 with parts list 500 and settings row 600.
struct OpponentDb {
    PartDb db;
    db::Opponent opponent;
    OpponentDb(std::uint32_t car_row = 24, std::uint32_t parts_row = 208, std::uint32_t param_row = 37,
               bool variation = true, bool cars = true, bool parts = true) {
        DbBytes car(24, 0);
        if (cars) db.row(0, 1, car);
        // The row is written at full length and then cut, so a short row is present but too small,
        // unlike the case where `cars` is false.
        if (car_row != 24) db.short_rows(0, car_row);
        if (variation) {
            db.table_row("CAR_VARIATION_american", 1, db_row(8, {{0, 201}}));
            for (std::uint32_t j = 1; j <= 3; ++j) db.variation(201, db_row(40, {{4, j}, {36, 0x111111 * j}}));
        }
        if (parts) {
            DbBytes list = db_row(208, {});
            // Each pair is {row id, kind}, the reverse of the arguments of part_id. Three of the
            // seven are usable: brake, drivetrain and rear tire. The others have no row id or a
            // kind outside 1 to 26.
            const std::uint32_t pairs[][2] = {{3, 1},           {db::kNoPart, 2}, {4, 27}, {5, 0},
                                              {6, 0xFFFFFFFF},  {7, 10},          {8, 26}};
            // 26 pairs of 8 bytes fill the 208 bytes; those past the seventh are empty.
            for (std::size_t j = 0; j < 26; ++j) {
                poke32(list, 8 * j, j < 7 ? pairs[j][0] : db::kNoPart);
                poke32(list, 8 * j + 4, j < 7 ? pairs[j][1] : db::kNoPart);
            }
            db.table_row("DEFAULT_PARTS", 500, list);
            if (parts_row != 208) db.short_table_rows("DEFAULT_PARTS", parts_row);
        }
        DbBytes param(param_row);
        for (std::size_t i = 0; i < param.size(); ++i) param[i] = static_cast<std::uint8_t>(0xA0 + i);
        db.table_row("DEFAULT_PARAM", 600, param);
        opponent.id = 9;
        opponent.car = 1;
        opponent.parts = 500;
        opponent.param = 600;
    }
};

// Built on the first call and then shared by the tests, which only read it.
const Program& program() {
    static const Program p = test::spec_program({});
    return p;
}

struct OpponentCase {
    const char* note;
    std::uint32_t car_row, parts_row;
    bool variation, cars, parts;
    bool ok;
    // Not the same as `ok`: without a variation the build fails, but only after the parts and the
    // mark have been written.
    bool fitted; // the parts and the opponent mark are in the equipment
};

class OpponentEquipmentRows : public testing::TestWithParam<OpponentCase> {};

TEST_P(OpponentEquipmentRows, NeedTheTablesAndRowsOfTheirLength) {
    const OpponentCase& c = GetParam();
    OpponentDb o(c.car_row, c.parts_row, 37, c.variation, c.cars, c.parts);
    Equipment e;
    EXPECT_EQ(opponent_equipment(o.db.db(), program(), o.opponent, e), c.ok);
    // 38 is the kind under which the opponent's own id, 9, is stored.
    EXPECT_EQ(e.part(place::opponent), c.fitted ? part_id(38, 9) : kNoPart);
    EXPECT_EQ(e.part(place::brake), c.fitted ? part_id(1, 3) : kNoPart);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpponentEquipmentRows,
    testing::Values(OpponentCase{"all there", 24, 208, true, true, true, true, true},
                    OpponentCase{"car row of 23 bytes", 23, 208, true, true, true, false, false},
                    OpponentCase{"parts row of 207 bytes", 24, 207, true, true, true, false, false},
                    OpponentCase{"no car table", 24, 208, true, false, true, false, false},
                    OpponentCase{"no parts table", 24, 208, true, true, false, false, false},
                    OpponentCase{"no variation", 24, 208, false, true, true, false, true}),
    [](const auto& info) { return test::case_name(info.param.note); });

TEST(OpponentEquipment, FitsOnlyKindsOneToTwentySixWithARowId) {
    OpponentDb o;
    Equipment e;
    ASSERT_TRUE(opponent_equipment(o.db.db(), program(), o.opponent, e));
    EXPECT_EQ(e.part(place::car), 1);
    EXPECT_EQ(e.part(place::brake), part_id(1, 3));
    EXPECT_EQ(e.part(place::brake_controller), kNoPart);
    EXPECT_EQ(e.part(place::drivetrain), part_id(10, 7));
    EXPECT_EQ(e.part(place::rear_tire), part_id(26, 8));
    EXPECT_EQ(e.part(place::nos), kNoPart); // kind 27 is not a slot
    EXPECT_EQ(e.part(place::variation), 201);
}

TEST(OpponentEquipment, AppliesItsSettingsWithTheFirstFieldOnlyFromALongEnoughRow) {
    for (std::uint32_t size : {36u, 37u}) {
        OpponentDb o(24, 208, size);
        Equipment e;
        // A settings row that is too short does not fail the build; the equipment just keeps its
        // defaults.
        ASSERT_TRUE(opponent_equipment(o.db.db(), program(), o.opponent, e));
        if (size == 37) {
            EXPECT_EQ(e.u16(350), 0xA1A0);
            EXPECT_EQ(e.u8(342), 0xA0 + 36);
        } else {
            EXPECT_EQ(e.u16(350), Equipment().u16(350));
        }
    }
}

TEST(OpponentEquipment, StoresItsPaintOnlyBelowTheCount) {
    struct Case {
        int paint;
        int stored;
    };
    // The car has three paints. From 3 upwards the number falls back to 0, while -1 is stored as
    // 255 and so leaves the car for choose_paints.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{200, 0}, Case{-1, 255}}) {
        OpponentDb o;
        o.opponent.paint = c.paint;
        Equipment e;
        ASSERT_TRUE(opponent_equipment(o.db.db(), program(), o.opponent, e));
        EXPECT_EQ(e.u8(place::paint), c.stored) << "paint " << c.paint;
    }
}

// Race events over an opponent database: ENEMY_CARS row 9 names car 1, list 500, row 600.
struct EventDb : OpponentDb {
    EventDb() {
        db.table_row("ENEMY_CARS", 9, db_row(24, {{0, 1}, {8, 500}, {16, 600}}));
        db.labels("ENEMY_CARS", {{"rival", 9}}, 38);
        DbBytes car(24, 0);
        // The stock car differs from the rival's in id, in brake row (4 instead of 3) and in paint
        // count (two instead of three), so the tests can tell which of them was built.
        db.car_parts("stock", 2, car, 102, {{1, 4}});
        db.table_row("CAR_VARIATION_american", 2, db_row(8, {{0, 202}}));
        db.variation(202, db_row(40, {{4, 1}, {36, 0xFF}}));
        db.variation(202, db_row(40, {{4, 2}, {36, 0xFF00}}));
    }
    db::RaceEvents events() { return db::RaceEvents(db.db(), {}); }
};

TEST(EntryEquipment, TakesTheNamedOpponentWithTheEntrysPaint) {
    EventDb d;
    const auto events = d.events();
    Equipment e;
    // Paint 2 exists on the rival's car but not on the stock car named in the same entry, so the
    // result also shows whose paint count is used.
    ASSERT_TRUE(entry_equipment(d.db.db(), program(), events, GridEntry{"stock", 2, "", "", "rival", false}, e));
    EXPECT_EQ(e.part(place::opponent), part_id(38, 9));
    EXPECT_EQ(e.part(place::car), 1);
    EXPECT_EQ(e.u8(place::paint), 2);
}

TEST(EntryEquipment, FallsBackToTheStockCarWhenTheOpponentIsUnknown) {
    EventDb d;
    const auto events = d.events();
    struct Case {
        const char* enemy;
        int paint;
        int stored;
    };
    // The stock car has paints 0 and 1. Paint 2 falls back to 0, and here -1 gives 0 as well, not
    // the mark an opponent gets.
    for (const Case c : {Case{"", 1, 1}, Case{"nobody", 0, 0}, Case{"nobody", 2, 0}, Case{"", -1, 0}}) {
        Equipment e;
        ASSERT_TRUE(entry_equipment(d.db.db(), program(), events, GridEntry{"stock", c.paint, "", "", c.enemy, false}, e));
        EXPECT_EQ(e.part(place::opponent), kNoPart) << c.enemy;
        EXPECT_EQ(e.part(place::car), 2);
        EXPECT_EQ(e.part(place::brake), part_id(1, 4));
        EXPECT_EQ(e.u8(place::paint), c.stored) << c.enemy << " " << c.paint;
    }
    Equipment e;
    // With neither an opponent nor a known car name there is nothing left to fall back to.
    EXPECT_FALSE(entry_equipment(d.db.db(), program(), events, GridEntry{"no car", 0, "", "", "", false}, e));
}

TEST(GridEquipment, CopiesThePlayersCarAndPaintsTheUnpaintedOnesRepeatably) {
    EventDb d;
    const auto events = d.events();
    Equipment player;
    player.bytes[100] = 0x42;
    // No car in this database has a paint 7, so finding it in the result shows that the player's
    // bytes were copied and not built or repainted.
    player.bytes[place::paint] = 7;
    const std::vector<GridEntry> grid = {{"stock", -1, "", "", "", false},
                                         {"stock", -1, "", "", "rival", false},
                                         {"stock", 1, "", "", "", false},
                                         {"stock", -1, "", "", "", true}};
    RaceRandom first{77};
    const auto cars = grid_equipment(d.db.db(), program(), events, grid, first, &player);
    ASSERT_EQ(cars.size(), 4u);
    EXPECT_LT(cars[0].u8(place::paint), 2);          // chosen
    EXPECT_LT(cars[1].u8(place::paint), 3);          // the opponent's paint -1 chosen too
    EXPECT_EQ(cars[1].part(place::opponent), part_id(38, 9));
    EXPECT_EQ(cars[2].u8(place::paint), 1);
    EXPECT_EQ(cars[3].bytes, player.bytes);
    EXPECT_NE(first.state, 77u);
    RaceRandom again{77};
    const auto repeat = grid_equipment(d.db.db(), program(), events, grid, again, &player);
    for (std::size_t i = 0; i < cars.size(); ++i) EXPECT_EQ(repeat[i].bytes, cars[i].bytes) << i;
    // Equal end states mean that whatever draws from the generator next is repeatable too.
    EXPECT_EQ(again.state, first.state);
    // Without a player equipment the player's entry is built as the others are.
    RaceRandom third{77};
    const auto own = grid_equipment(d.db.db(), program(), events, grid, third, nullptr);
    EXPECT_EQ(own[3].part(place::car), 2);
    EXPECT_EQ(own[3].u8(place::paint), 0);
}

} // namespace
} // namespace kelv::sim::ai
