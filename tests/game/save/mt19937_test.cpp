/*
 * Checks the save code's random generator from three sides: its raw draws against std::mt19937,
 * its bounded draws in both products against slower restatements of the rule, and the range of
 * those draws. Bounds come from a separate standard generator with a fixed seed, so a failure
 * repeats. The comparisons run several generators from one seed side by side, and they hold only
 * while a bounded draw uses up exactly one raw draw.
 */
#include "game/save/mt19937.h"

#include "game/save/scrambler.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace ee = torv::ee;
using kelv::save::Mt19937;
using kelv::save::Product;

// The bounded draw written term by term: the float of the draw (halved with its low bit kept
// and doubled from 2^31 on), times 2^-32, then `times` in the console float.
std::uint32_t plain_below(Mt19937& g, std::uint32_t n) {
    const std::uint32_t r = g.next();
    ee::F x;
    if (r < 0x80000000u) {
        x = ee::from_int(static_cast<std::int32_t>(r));
    } else {
        // from_int takes a signed value, so a draw from 2^31 on is halved first: 0x80000001
        // becomes 0x40000001. Or-ing the dropped low bit back in lets it still count before y + y
        // restores the size.
        const ee::F y = ee::from_int(static_cast<std::int32_t>((r >> 1) | (r & 1)));
        x = ee::add(y, y);
    }
    const ee::F u = ee::mul(x, ee::F(0x2F800000u));
    return kelv::save::times(n, u, Product::console_float);
}

// Bounds from 2 to 2^31: the edges, then spread over every width.
std::uint32_t bound(std::mt19937& pick, std::size_t i) {
    // The values around 2^24 sit where a 24-bit mantissa stops holding each integer: 0x1000001
    // needs 25 bits.
    static constexpr std::uint32_t edges[] = {2, 3, 7, 64, 1280, 10240, 0xFFFFFF, 0x1000000, 0x1000001,
                                              0x7FFFFFFF, 0x80000000u};
    if (i < std::size(edges)) return edges[i];
    const unsigned width = 2 + pick() % 30;
    // Setting the top bit fixes the width: width 5 masks with 31 and sets 16, giving 16 to 31.
    // Widths run from 2 to 31, so n stays below 2^31.
    const std::uint32_t n = (pick() & ((1u << width) - 1)) | (1u << (width - 1));
    return std::max<std::uint32_t>(n, 2);
}

TEST(Mt19937, DrawsAsTheStandardLibrarysTwisterForAnySeed) {
    for (const std::uint32_t seed : {0u, 1u, 5489u, 0x80000000u, 0xFFFFFFFFu}) {
        Mt19937 ours(seed);
        std::mt19937 standard(seed);
        // 5,000 draws go through the 624-word state eight times, so the refill is compared as well
        // as the seeding.
        for (std::size_t i = 0; i < 5000; ++i) ASSERT_EQ(ours.next(), static_cast<std::uint32_t>(standard())) << seed << " " << i;
    }
}

TEST(Mt19937Below, TheConsoleFloatDrawEqualsThePlainFormOverAMillionDraws) {
    std::mt19937 pick(20240607);
    for (const std::uint32_t seed : {0u, 1u, 5489u, 0xDEADBEEFu}) {
        Mt19937 fast(seed), plain(seed);
        for (std::size_t i = 0; i < 250000; ++i) {
            const std::uint32_t n = bound(pick, i);
            const std::uint32_t want = plain_below(plain, n);
            const std::uint32_t got = fast.below(n, Product::console_float);
            ASSERT_EQ(got, want) << "seed " << seed << " draw " << i << " bound " << n;
        }
    }
}

TEST(Mt19937Below, StaysBelowTheBoundInBothProducts) {
    std::mt19937 pick(7);
    for (const Product p : {Product::console_float, Product::mantissa}) {
        Mt19937 g(99);
        std::uint32_t top = 0;
        for (std::size_t i = 0; i < 200000; ++i) {
            // Every fifth draw takes a bound of 2, 3 or 4 (i = 0, 5, 10 give 2, 4, 3), because
            // bound() seldom yields 2 after its edges and the check of `top` needs many two-way
            // draws.
            const std::uint32_t n = i % 5 == 0 ? 2 + static_cast<std::uint32_t>(i % 3) : bound(pick, i);
            const std::uint32_t r = g.below(n, p);
            ASSERT_LT(r, n) << i;
            if (n == 2) top = std::max(top, r);
        }
        EXPECT_EQ(top, 1u) << "both values of a two-way draw come up";
        EXPECT_EQ(Mt19937(1).below(1, p), 0u);
    }
}

// The mantissa rule in python3: the draw's top 24 bits as the fraction's mantissa with its
// exponent, times the bound's float turned back into an integer (saturating at 2^31 - 1).
const char* const kPythonMantissa =
    "import sys\n"
    "def t24(x):\n"
    "  e=max(x.bit_length()-24,0); return (x>>e)<<e\n"
    "bad=0; rows=0\n"
    "for line in open(sys.argv[1]):\n"
    "  r,n,want=map(int,line.split()); rows+=1\n"
    "  if r==0: m,e=0x800000,0\n"
    "  else:\n"
    "    w=r.bit_length(); m=(r>>(w-24)) if w>24 else (r<<(24-w)); e=w-1+127-32\n"
    "  x=min(t24(n),2**31-1)\n"
    "  got=((m*x)>>(150-e))&0xFFFFFFFF\n"
    "  if got!=want: bad+=1; print('row',rows,r,n,want,got)\n"
    "print('rows',rows,'bad',bad)\n";

// Each table row holds the raw draw, the bound and the result. For r = 0x80000000 and n = 10 the
// script has m = 0x800000 and e = 126, so it shifts m * 10 right by 24 and gets 5.
TEST(Mt19937Below, TheMantissaProductEqualsAPythonComputationOfTheRule) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    std::mt19937 pick(31);
    std::ostringstream table;
    // Three generators in step: the draws themselves, the mantissa product, the console float's.
    Mt19937 g(0xC0DEu), draws(0xC0DEu), console(0xC0DEu);
    std::size_t different = 0;
    for (std::size_t i = 0; i < 4000; ++i) {
        const std::uint32_t n = bound(pick, i);
        const std::uint32_t r = draws.next();
        const std::uint32_t got = g.below(n, Product::mantissa);
        table << r << ' ' << n << ' ' << got << '\n';
        if (console.below(n, Product::console_float) != got) ++different;
    }
    EXPECT_GT(different, 0u) << "the two products differ on some draw";
    kelv::test::write_file(dir / "table", table.str());
    kelv::test::write_file(dir / "mantissa.py", kPythonMantissa);
    const auto out = kelv::test::command_output("python3 " + (dir / "mantissa.py").string() + " " + (dir / "table").string());
    EXPECT_EQ(out.status, 0);
    // A mismatch would print its row first, so the whole output is compared, and the count shows
    // that each row was read.
    EXPECT_EQ(out.out, "rows 4000 bad 0\n");
}

} // namespace
