/*
 * Holds the career mode's trophy, weight and paint draws, and its completion texts, against second
 * forms written here step by step in console floats. A draw steps the random state it is given by
 * reference, so a comparison starts both sides from equal copies of one seed. Other tests use host
 * doubles or an outside Python script as the yardstick, and these allow for the last-bit
 * differences between console and exact products.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/ee_float.h"
#include "engine/base/game_random.h"
#include "tests/support/ee_plain.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_career_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::ee::F;
using torv::game::VxMode;
namespace ee = torv::ee;
namespace plain = kelv::test::plain;

F host(float f) { return ee::from_host(f); }
F draw(std::uint32_t& random) { return ee::from_host(torv::GameRandom::rand01(random)); }

// The trophy draw as written: c = ((x × 165.333) × x) × x, weights base + c, total and walk.
std::int32_t plain_trophy(float fraction, std::uint32_t& random) {
    const F x = host(fraction);
    // Given as bits so that no decimal conversion can move the last place of the factor.
    const F k = F(0x4325553Fu);
    F c = ee::mul(x, k);
    // The products must stay in this order: every console multiply drops low bits, so x × x × x
    // taken first could end one unit away.
    c = ee::mul(c, x);
    c = ee::mul(c, x);
    // A negative fraction gives a negative curve, which would lower the weights; at -1 the draw
    // runs on the bare bases instead.
    if (plain::lt(c, F(0u))) c = F(0u);
    const std::int32_t bases[10] = {400, 350, 250, 450, 2, 160, 1, 500, 25, 120};
    F w[10];
    // The same curve value is added to every base, so a higher fraction flattens the odds: at 1
    // the weights 1 and 500 become about 166 and 665.
    for (int i = 0; i < 10; ++i) w[i] = ee::add(ee::from_int(bases[i]), c);
    F total = F(0u);
    // Summed in the same order as the walk below, so the last running sum equals the total bit for
    // bit and a draw no larger than it finds an entry.
    for (int i = 0; i < 10; ++i) total = ee::add(total, w[i]);
    const F u = draw(random);
    const F r = ee::mul(total, u);
    F sum = F(0u);
    for (int i = 0; i < 10; ++i) {
        sum = ee::add(sum, w[i]);
        // A draw that lands exactly on a running sum belongs to the lower entry, and a draw of 0
        // picks index 0.
        if (plain::ge(sum, r)) return i;
    }
    return 0;
}

std::int32_t plain_weighted(const std::vector<std::int32_t>& weights, std::uint32_t& random) {
    std::vector<F> w;
    // Zero and negative weights are raised to 1, so {0, 0, 5} is walked as 1, 1, 5 with a total of
    // 7.
    for (const std::int32_t v : weights) w.push_back(v < 2 ? ee::from_int(1) : ee::from_int(v));
    F total = F(0u);
    for (const F v : w) total = ee::add(total, v);
    // Drawn before the list is looked at, so an empty list steps the random state too and then
    // falls through to index 0.
    const F u = draw(random);
    const F r = ee::mul(total, u);
    F sum = F(0u);
    for (std::size_t i = 0; i < w.size(); ++i) {
        sum = ee::add(sum, w[i]);
        if (plain::ge(sum, r)) return static_cast<std::int32_t>(i);
    }
    return 0;
}

std::int32_t plain_paint(std::uint32_t n, std::uint32_t& random) {
    const F count = ee::from_int(static_cast<std::int32_t>(n));
    const F u = draw(random);
    const F scaled = ee::mul(count, u);
    const F half = host(0.5F);
    const F rounded = ee::add(scaled, half);
    const std::int32_t r = ee::to_int(rounded);
    // Rounding can reach n itself: with n = 3 and u = 0.9 the value is 2.7 + 0.5 = 3.2, so 3,
    // which turns into 0. The unsigned compare also sends negative results to 0, and n = 0 gives 0
    // whatever was drawn.
    return static_cast<std::uint32_t>(r) < n ? r : 0;
}

std::string plain_completion_text(float c) {
    if (c == 1.0F) return "100.0 %";
    const F v = ee::mul(host(c), host(1000.0F));
    // Counts tenths of a percent: 0.4567 becomes 456 and prints as "45.6 %".
    std::int32_t i = ee::to_int(v);
    // Only a completion of exactly 1 may read as 100; anything else stops at "99.9 %".
    if (i > 999) i = 999;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d %%", i / 10, i % 10);
    return text;
}

// Uses the console's product because the test compares the floats for equality, where a host
// product could differ in the last bit.
float plain_percent(float c) { return ee::to_host(ee::mul(host(c), host(100.0F))); }

// Starts from a percentage, not a fraction, and has neither the space before the sign nor the cap
// of the other text: 45.67 becomes 456 and prints as "45.6%".
std::string plain_file_text(float percent) {
    const F v = ee::mul(host(percent), host(10.0F));
    const std::int32_t a = ee::to_int(v);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%01d%%", a / 10, a % 10);
    return text;
}

TEST(VxModeDraws, TrophyBasesAlone) {
    // At 0 the weights are the bases: the draw u × 2258 falls in the running sums 400, 750, ...
    const std::vector<double> sums = {400, 750, 1000, 1450, 1452, 1612, 1613, 2113, 2138, 2258};
    std::vector<int> counts(10, 0);
    int checked = 0;
    for (std::uint32_t seed = 0; seed < 20000; ++seed) {
        // The multiplication spreads neighbouring seeds over the 32 bits; unsigned wrapping is
        // well defined here.
        std::uint32_t peek = seed * 2654435761u;
        std::uint32_t random = peek;
        // Steps only the peek copy, so the call below makes the same draw from the untouched one.
        const double r = 2258.0 * torv::GameRandom::rand01(peek);
        const std::int32_t kind = torv::game::pick_trophy_index(0.0F, random);
        ++counts[static_cast<std::size_t>(kind)];
        // Draws within 0.001 of a running sum are left out, since float and double sums may fall
        // on different sides there.
        const auto near = std::find_if(sums.begin(), sums.end(), [&](double s) { return std::abs(s - r) < 1e-3; });
        if (near != sums.end()) continue;
        // The first running sum not below r decides: r = 760 passes 400 and 750 and stops at 1000,
        // index 2.
        const auto expected = std::find_if(sums.begin(), sums.end(), [&](double s) { return s >= r; }) - sums.begin();
        ASSERT_EQ(kind, expected) << r;
        ++checked;
    }
    // At most 99 of the 20000 seeds may be skipped as too close, or the comparison would prove
    // little.
    EXPECT_GT(checked, 19900);
    // Index 6 has the smallest base, 1, and index 7 the largest, 500, so the counts must show them
    // as rarest and most frequent.
    EXPECT_EQ(*std::min_element(counts.begin(), counts.end()), counts[6]);
    EXPECT_EQ(std::max_element(counts.begin(), counts.end()) - counts.begin(), 7);
}

TEST(VxModeDraws, WeightsBelowTwoCountAsOne) {
    for (std::uint32_t seed = 0; seed < 2000; ++seed) {
        std::uint32_t a = seed;
        std::uint32_t b = seed;
        EXPECT_EQ(torv::game::pick_weighted({0, 0, 5}, a), torv::game::pick_weighted({1, 1, 5}, b));
        std::uint32_t c = seed;
        std::uint32_t d = seed;
        EXPECT_EQ(torv::game::pick_weighted({-9, 1, 5}, c), torv::game::pick_weighted({1, 1, 5}, d));
    }
    std::uint32_t random = 5;
    // Stepped once by hand to show where a single draw leaves the state.
    std::uint32_t stepped = 5;
    torv::GameRandom::rand01(stepped);
    EXPECT_EQ(torv::game::pick_weighted({}, random), 0);
    EXPECT_EQ(random, stepped); // an empty list still draws once
}

TEST(VxModeDraws, BadWeightsAndCounts) {
    std::uint32_t random = 7;
    for (int i = 0; i < 1000; ++i) {
        const std::int32_t z = torv::game::pick_weighted({0, 0, 0, 0}, random);
        EXPECT_GE(z, 0);
        EXPECT_LT(z, 4);
        // These weights add up to 6442450941, which no 32-bit integer can hold, so the index must
        // stay in range without an integer total.
        const std::int32_t h = torv::game::pick_weighted({0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}, random);
        EXPECT_GE(h, 0);
        EXPECT_LT(h, 3);
        EXPECT_EQ(torv::game::prize_paint_index(0, random), 0);
        EXPECT_LT(torv::game::prize_paint_index(0xFFFFFFFFu, random), 0x7FFFFFFF);
        // With one colour, a draw in the upper half rounds to 1, which is not below the count and
        // turns back into 0.
        EXPECT_EQ(torv::game::prize_paint_index(1, random), 0);
    }
}

TEST(VxModeDraws, PlainFormsAgree) {
    std::mt19937 gen(331);
    std::uniform_int_distribution<std::uint32_t> any;
    const std::vector<float> edges = {0.0F, -0.0F, 1.0F, 0.99F, 0.5F, 0.75F, -1.0F, 1e-30F, 2.0F, 1e10F};
    for (int i = 0; i < 10000; ++i) {
        const std::uint32_t seed = any(gen);
        // Random bits fill the mantissa of a float from 1 up to 2, and taking 1 away leaves a
        // fraction from 0 up to 1: mantissa 0x400000 is 1.5, so 0.5.
        float fraction = std::bit_cast<float>(0x3F800000u | (any(gen) & 0x7FFFFFu)) - 1.0F;
        // The first ten rounds use the edge values, among them negative zero, a negative fraction
        // and fractions past 1.
        if (i < static_cast<int>(edges.size())) fraction = edges[static_cast<std::size_t>(i)];
        std::uint32_t a = seed, b = seed;
        ASSERT_EQ(torv::game::pick_trophy_index(fraction, a), plain_trophy(fraction, b)) << fraction;
        // Equal states show that both forms drew the same number of times, which the index alone
        // would not.
        ASSERT_EQ(a, b);

        // Zero to eight weights, so the empty list comes up as well.
        std::vector<std::int32_t> weights(any(gen) % 9);
        // About one weight in five is a full 32-bit value, which can be negative or huge as a
        // signed number; the rest stay below 20.
        for (auto& w : weights) w = static_cast<std::int32_t>(any(gen) % 5 == 0 ? any(gen) : any(gen) % 20);
        a = b = seed;
        ASSERT_EQ(torv::game::pick_weighted(weights, a), plain_weighted(weights, b));

        // The shift keeps large counts within the positive signed range, because the plain form
        // converts n to a signed integer first.
        const std::uint32_t n = i % 7 == 0 ? any(gen) >> 1 : any(gen) % 40; // counts of colours
        a = b = seed;
        ASSERT_EQ(torv::game::prize_paint_index(n, a), plain_paint(n, b)) << n;

        ASSERT_EQ(VxMode::completion_file_text(fraction * 100.0F), plain_file_text(fraction * 100.0F));
    }
}

TEST(VxModeDraws, CompletionTextsAgree) {
    std::shared_ptr<torv::game::VxData> data = kelv::test::career_rules_data();
    VxMode m(data);
    data->arcade_courses["SINGLE_RACE"] = kelv::test::single_race_courses(36, {0});
    std::mt19937 gen(17);
    for (int i = 0; i < 300; ++i) {
        data->result_codes.assign(gen() % 50, std::string());
        for (std::size_t k = 0; k < data->result_codes.size(); ++k) data->result_codes[k] = "R" + std::to_string(k);
        // A fresh state each round, or results for codes of an earlier, longer list would stay in
        // the map.
        m.state = torv::game::GameState();
        for (auto& license : m.state.licenses)
            for (auto& t : license) t.result = gen() % 2 == 0 ? 0 : -1;
        for (auto& r : m.state.arcade_rank) r = static_cast<std::int32_t>(gen() % 2);
        for (std::size_t k = 0; k < 108; ++k) m.state.arcade_best[k] = static_cast<std::int32_t>(gen() % 3);
        for (const std::string& key : data->result_codes) m.state.race_results[key] = static_cast<std::int32_t>(gen() % 2);
        const float c = m.completion();
        ASSERT_GE(c, 0.0F);
        ASSERT_LE(c, 1.0F);
        EXPECT_EQ(m.completion_text(), plain_completion_text(c));
        EXPECT_EQ(m.completion_percent(), plain_percent(c));
    }
}

TEST(VxModeDraws, TrophyCurveMatchesAnOutsideModel) {
    if (!kelv::test::require_program("python3")) return;
    // Bit patterns let the test and the script start from identical operands: 0x3F800000 is 1.0
    // and 0x3F7FFFFF the float just below it.
    const std::vector<std::uint32_t> xs = {0x3F800000u, 0x3F000000u, 0x3F7D70A4u, 0x3E99999Au,
                                           0x3F400000u, 0x3C23D70Au, 0x3F7FFFFFu, 0x3DCCCCCDu};
    // The console's chain for each x; the script cuts each product from the same operands.
    std::vector<std::array<F, 3>> chains;
    std::string args;
    for (const std::uint32_t x : xs) {
        const F v(x);
        const F a = ee::mul(v, F(0x4325553Fu));
        const F b = ee::mul(a, v);
        const F c = ee::mul(b, v);
        chains.push_back({a, b, c});
        char hex[40];
        // Passes the left operand of each of the three products; c is only a result. A unit lost
        // in one step therefore does not carry over into the script's next step.
        std::snprintf(hex, sizeof hex, " %08X,%08X,%08X", x, a.bits, b.bits);
        args += hex;
    }
    kelv::test::TempDir dir;
    const std::string out = (dir / "curve.txt").string();
    ASSERT_EQ(kelv::test::run_command("python3 " + std::string(KELV_CAREER_TEST_DIR) + "/trophy_curve.py" + args + " > " + out), 0);
    std::istringstream in(kelv::test::read_file(dir / "curve.txt"));
    std::string curve;
    in >> curve;
    EXPECT_EQ(std::stoul(curve, nullptr, 16), 0x4325553Fu);
    // Where the cut bits decide, the console's product is the cut one; elsewhere its recoded
    // multiplier drops a little below the exact product, so the result is the cut one or one unit
    // below it (1 × 165.333 gives 0x4325553E).
    std::size_t rows = 0, exact_products = 0, below = 0;
    std::string x;
    while (in >> x) {
        // Output with too many rows must stop here, before it indexes past the chains.
        ASSERT_LT(rows, chains.size());
        EXPECT_EQ(std::stoul(x, nullptr, 16), xs[rows]);
        for (std::size_t step = 0; step < 3; ++step) {
            std::string cut;
            int exact = 0;
            // A row is x followed by three pairs, each the cut product in hex and a flag that says
            // whether the match must be exact.
            ASSERT_TRUE(in >> cut >> exact);
            const auto expected = static_cast<std::uint32_t>(std::stoul(cut, nullptr, 16));
            const std::uint32_t got = chains[rows][step].bits;
            if (exact != 0) {
                EXPECT_EQ(got, expected) << x << " product " << step;
                ++exact_products;
            } else {
                // The values are positive, so adding 1 to the bits gives the next float up.
                EXPECT_TRUE(got == expected || got + 1 == expected) << x << " product " << step;
                if (got + 1 == expected) ++below;
            }
        }
        ++rows;
    }
    // Of the 24 products at least 11 must take the strict branch, so that the test cannot pass on
    // the tolerant one alone.
    EXPECT_GT(exact_products, 10u);
    EXPECT_GE(below, 1u);
    EXPECT_EQ(ee::mul(F(0x3F800000u), F(0x4325553Fu)).bits, 0x4325553Eu);
    // Short output ends the loop quietly; the count catches the values that were then not
    // compared.
    EXPECT_EQ(rows, xs.size());
}

} // namespace
