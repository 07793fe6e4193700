// The clamped table lookup: ends bit for bit, the console interpolation between points.

#include "engine/sim/exact/lookup.h"

#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <iomanip>
#include <sstream>
#include <vector>

namespace torv::sim::exact {
namespace {

using torv::ee::F;

// 0, 10, 20, 40 to 1.0, 3.0, 2.0, 6.0.
const std::array<F, 4> kXs = {F{0u}, F{0x41200000u}, F{0x41A00000u}, F{0x42200000u}};
const std::array<F, 4> kYs = {F{0x3F800000u}, F{0x40400000u}, F{0x40000000u}, F{0x40C00000u}};

TEST(Lookup, EndsGiveTheEndValuesBitForBit) {
    for (F x : {F{0xC2C80000u}, F{0u}, F{0x80000000u}, F{0x00000001u}})
        EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), x).bits, kYs[0].bits) << std::hex << x.bits;
    for (F x : {F{0x42200000u}, F{0x7FFFFFFFu}})
        EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), x).bits, kYs[3].bits) << std::hex << x.bits;
    EXPECT_EQ(lookup(1, kXs.data(), kYs.data(), F{0x41200000u}).bits, kYs[0].bits) << "one point";
}

TEST(Lookup, BetweenPointsInterpolatesInTheConsolesOrder) {
    // 5: halfway up the first segment; 15: halfway down the second; 30: halfway up the third.
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x40A00000u}).bits, 0x40000000u);
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x41700000u}).bits, 0x40200000u);
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x41F00000u}).bits, 0x40800000u);
    // An inner breakpoint: the segment after it, with a zero offset.
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x41200000u}).bits, 0x40400000u);
    // A third of the way: 3.3333333 x 2 = 6.6666665, / 10 truncated = 0.66666663 (0x3F2AAAAA),
    // + 1 = 1.6666666 (0x3FD55555).
    EXPECT_EQ(lookup(4, kXs.data(), kYs.data(), F{0x40555555u}).bits, 0x3FD55555u);
}

TEST(Lookup, NoPointsReadNothing) {
    EXPECT_EQ(lookup(0, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
    EXPECT_EQ(lookup(-3, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
}

// The lookup with a linear segment search, one console operation a line in the order
// (ys[i] - ys[i-1]) x (x - xs[i-1]), then / (xs[i] - xs[i-1]), then + ys[i-1]. Over an
// ascending table and an x that is none of its points it picks what the halving picks.
F plain_bisect(int n, const F* xs, const F* ys, F x) {
    if (n < 1) return F{};
    if (torv::ee::compare(x, xs[0]) <= 0) return ys[0];
    if (torv::ee::compare(x, xs[n - 1]) >= 0) return ys[n - 1];
    int i = 1;
    while (i < n - 1 && !(torv::ee::compare(x, xs[i]) < 0)) ++i;
    const F dy = torv::ee::sub(ys[i], ys[i - 1]);
    const F t = torv::ee::sub(x, xs[i - 1]);
    const F p = torv::ee::mul(dy, t);
    const F dx = torv::ee::sub(xs[i], xs[i - 1]);
    const F q = torv::ee::div(p, dx);
    return torv::ee::add(ys[i - 1], q);
}

// An ascending table of n random points (by the console order, none repeated).
int ascending(kelv::test::EeRandom& r, int n, std::array<F, 40>& xs, std::array<F, 40>& ys) {
    std::vector<F> v;
    while (static_cast<int>(v.size()) < n) {
        const F f = r.f(-5000.0f, 5000.0f);
        bool seen = false;
        for (F g : v) seen = seen || torv::ee::compare(f, g) == 0;
        if (!seen) v.push_back(f);
    }
    std::sort(v.begin(), v.end(), [](F a, F b) { return torv::ee::compare(a, b) < 0; });
    for (int k = 0; k < n; ++k) {
        xs[k] = v[k];
        ys[k] = r.f(-1000.0f, 1000.0f);
    }
    return n;
}

TEST(LookupBisect, MatchesThePlainFormOnRandomTables) {
    kelv::test::EeRandom r(113);
    std::array<F, 40> xs{}, ys{};
    int checked = 0;
    for (int round = 0; round < 100000; ++round) {
        const int n = ascending(r, 1 + static_cast<int>(r.u(30)), xs, ys);
        F x = r.f(-6000.0f, 6000.0f);
        if (r.u(4) == 0) x = torv::ee::add(xs[r.u(n)], F{0x3F000000u}); // near a point
        bool on_point = false;
        for (int k = 0; k < n; ++k) on_point = on_point || torv::ee::compare(x, xs[k]) == 0;
        if (on_point) continue;
        ASSERT_EQ(lookup_bisect(static_cast<std::int16_t>(n), xs.data(), ys.data(), x).bits,
                  plain_bisect(n, xs.data(), ys.data(), x).bits)
            << "round " << round << " n " << n << " x " << std::hex << x.bits;
        ++checked;
    }
    EXPECT_GT(checked, 70000);
}

TEST(LookupBisect, EndsAndProbedPointsGiveTheirValuesAsStored) {
    // 0, 10, 20, 30, 40 to values with zero exponents at both ends and in the middle.
    const std::array<F, 5> xs = {F{0u}, F{0x41200000u}, F{0x41A00000u}, F{0x41F00000u}, F{0x42200000u}};
    const std::array<F, 5> ys = {F{0x80000005u}, F{0x40400000u}, F{0x00000007u}, F{0x40C00000u}, F{0x807FFFFFu}};
    struct Case {
        std::uint32_t x, want;
    } cases[] = {
        {0xC2C80000u, 0x80000005u}, // below
        {0x00000000u, 0x80000005u}, // on the first point
        {0x80000000u, 0x80000005u}, // -0 against +0
        {0x00000003u, 0x80000005u}, // a zero exponent is 0
        {0x42200000u, 0x807FFFFFu}, // on the last point
        {0x7FFFFFFFu, 0x807FFFFFu}, // above
        {0x41A00000u, 0x00000007u}, // the first probe, index (5 - 1) / 2, without arithmetic
        // On 10, met only by the scan: 3 + ((0 - 3) x 0) / 10 = 3.
        {0x41200000u, 0x40400000u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lookup_bisect(5, xs.data(), ys.data(), F{c.x}).bits, c.want) << std::hex << c.x;
    EXPECT_EQ(lookup_bisect(1, xs.data(), ys.data(), F{0x41200000u}).bits, 0x80000005u) << "one point";
}

TEST(LookupBisect, TwoPointsRunOneInterpolation) {
    // 0..3 to 2..3 at 1: (3 - 2) x (1 - 0) = 1, / 3, + 2.
    const std::array<F, 2> xs = {F{0u}, F{0x40400000u}};
    const std::array<F, 2> ys = {F{0x40000000u}, F{0x40400000u}};
    const F third = torv::ee::div(F{0x3F800000u}, F{0x40400000u});
    EXPECT_EQ(lookup_bisect(2, xs.data(), ys.data(), F{0x3F800000u}).bits, torv::ee::add(ys[0], third).bits);
}

TEST(LookupBisect, TakesTheProductBeforeTheDivision) {
    // dy = 1.0 - 0 = 1.0, t = 0x3F2AAAAB - 0; the console product 1.0 x t gives t, and
    // t / 3.0 truncated = 0x3E638E39; a precomputed slope (1/3) x t gives 0x3E638E38.
    const std::array<F, 2> xs = {F{0u}, F{0x40400000u}};
    const std::array<F, 2> ys = {F{0u}, F{0x3F800000u}};
    const F x{0x3F2AAAABu};
    const F ours = lookup_bisect(2, xs.data(), ys.data(), x);
    const F slope = torv::ee::mul(torv::ee::div(ys[1], xs[1]), x);
    EXPECT_EQ(ours.bits, torv::ee::div(torv::ee::mul(ys[1], x), xs[1]).bits);
    EXPECT_NE(ours.bits, slope.bits);
}

TEST(LookupBisect, PythonBisectPicksTheSameSegment) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::EeRandom r(7);
    kelv::test::TempDir dir;
    std::ostringstream data;
    data << std::setprecision(9);
    std::array<F, 40> xs{};
    std::vector<std::pair<std::vector<F>, F>> tables;
    for (int round = 0; round < 2000; ++round) {
        const int n = 2 + static_cast<int>(r.u(30));
        // Ordinary floats only, so that python3's doubles order them as the console does.
        std::vector<float> v;
        while (static_cast<int>(v.size()) < n) {
            const float f = -5000.0f + static_cast<float>(r.u(10000001)) / 1000.0f;
            if (f != 0.0f && std::find(v.begin(), v.end(), f) == v.end()) v.push_back(f);
        }
        std::sort(v.begin(), v.end());
        for (int k = 0; k < n; ++k) xs[k] = torv::ee::from_host(v[k]);
        const F x = torv::ee::from_host(-6000.0f + static_cast<float>(r.u(12000001)) / 1000.0f);
        if (torv::ee::compare(x, xs[0]) <= 0 || torv::ee::compare(x, xs[n - 1]) >= 0) continue;
        bool on_point = false;
        for (int k = 0; k < n; ++k) on_point = on_point || torv::ee::compare(x, xs[k]) == 0;
        if (on_point) continue;
        tables.emplace_back(std::vector<F>(xs.begin(), xs.begin() + n), x);
        data << std::bit_cast<float>(x.bits);
        for (int k = 0; k < n; ++k) data << ' ' << std::bit_cast<float>(xs[k].bits);
        data << '\n';
    }
    ASSERT_GT(tables.size(), 500u);
    kelv::test::write_file(dir / "tables.txt", data.str());
    kelv::test::write_file(dir / "t.py",
                           "import bisect, struct, sys\n"
                           "for line in open(sys.argv[1]):\n"
                           "    v = [struct.unpack('<f', struct.pack('<f', float(t)))[0] for t in line.split()]\n"
                           "    print(bisect.bisect_right(v[1:], v[0]))\n");
    ASSERT_EQ(kelv::test::run_command("python3 " + (dir / "t.py").string() + " " + (dir / "tables.txt").string() +
                                      " > " + (dir / "out.txt").string()),
              0);
    std::istringstream in(kelv::test::read_file(dir / "out.txt"));
    for (const auto& [txs, x] : tables) {
        int i = 0;
        ASSERT_TRUE(in >> i);
        // Marker values show which segment the lookup interpolated on.
        std::vector<F> tys(txs.size());
        for (std::size_t k = 0; k < tys.size(); ++k) tys[k] = torv::ee::from_int(static_cast<int>(k) * 1000);
        const F got = lookup_bisect(static_cast<std::int16_t>(txs.size()), txs.data(), tys.data(), x);
        const int segment = torv::ee::to_int(got) / 1000 + 1;
        ASSERT_EQ(segment, i) << std::hex << x.bits;
    }
}

TEST(LookupBisect, HalvesBeforeScanning) {
    // Not ascending: the scan stops at the 100, the halving passes it for the last segment.
    const std::array<F, 9> xs = {F{0u},          F{0x42C80000u}, F{0x3F800000u}, F{0x40000000u}, F{0x40400000u},
                                 F{0x40800000u}, F{0x40A00000u}, F{0x40C00000u}, F{0x43480000u}};
    std::array<F, 9> ys{};
    ys[8] = F{0x43420000u}; // 194: from 6 to 200 the line rises by one a unit
    const F x{0x42480000u}; // 50
    EXPECT_EQ(lookup_bisect(9, xs.data(), ys.data(), x).bits, 0x42300000u); // 44
    EXPECT_EQ(lookup(9, xs.data(), ys.data(), x).bits, 0u);
}

TEST(LookupBisect, NoPointsReadNothing) {
    EXPECT_EQ(lookup_bisect(0, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
    EXPECT_EQ(lookup_bisect(-7, nullptr, nullptr, F{0x3F800000u}).bits, 0u);
}

} // namespace
} // namespace torv::sim::exact
