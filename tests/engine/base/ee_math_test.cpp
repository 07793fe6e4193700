#include "engine/base/ee_math.h"

#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace torv::ee;

enum class Fn { sin, cos, sin_uncached, cos_uncached, sincos_sine, sincos_cosine, tan, atan, atan2 };

struct Case {
    Fn fn;
    std::uint32_t x, y, expected;
    const char* note;
};

F run(Fn fn, F x, F y) {
    F s, c;
    switch (fn) {
    case Fn::sin: return sin(x);
    case Fn::cos: return cos(x);
    case Fn::sin_uncached: return sin_uncached(x);
    case Fn::cos_uncached: return cos_uncached(x);
    case Fn::sincos_sine: return sincos(x, s, c);
    case Fn::sincos_cosine: sincos(x, s, c); return c;
    case Fn::tan: return tan(x);
    case Fn::atan: return atan(x);
    case Fn::atan2: return atan2(x, y);
    }
    return 0u;
}

const Case kCases[] = {
    {Fn::sin, 0x3F800000, 0, 0x3F576AA3, "sin 1, one unit below the rounded value"},
    {Fn::sin_uncached, 0x3F800000, 0, 0x3F576AA3, "sin 1 uncached"},
    {Fn::cos, 0x3F800000, 0, 0x3F0A5140, "cos 1"},
    {Fn::cos_uncached, 0x3F800000, 0, 0x3F0A5140, "cos 1 uncached"},
    {Fn::sincos_sine, 0x3F800000, 0, 0x3F576AA3, "sincos 1, sine"},
    {Fn::sincos_cosine, 0x3F800000, 0, 0x3F0A5140, "sincos 1, cosine"},
    {Fn::tan, 0x3F800000, 0, 0x3FC75926, "tan 1"},
    {Fn::atan, 0x3F000000, 0, 0x3EED6338, "atan 0.5"},
    {Fn::atan, 0x3F800000, 0, 0x3F490FDB, "atan 1 is pi/4 exactly"},
    {Fn::atan, 0x80000000, 0, 0x80000000, "atan -0"},
    {Fn::atan2, 0x3F800000, 0x40000000, 0x3EED6338, "atan2(1, 2)"},
    {Fn::atan2, 0x3F800000, 0xBF800000, 0x00000000, "atan2(1, -1): y = -x gives +0"},
    {Fn::atan2, 0xC0400000, 0x40400000, 0x00000000, "atan2(-3, 3): y = -x gives +0"},
    {Fn::atan2, 0x3F800000, 0x00000000, 0x3FC90FDB, "atan2(1, 0) is pi/2"},
    {Fn::atan2, 0x00000000, 0x00000000, 0x00000000, "atan2(0, 0)"},
    {Fn::atan2, 0x80000000, 0x80000000, 0x00000000, "atan2(-0, -0)"},
    {Fn::atan2, 0x00000000, 0xBF800000, 0x40490FDB, "atan2(0, -1) is pi"},
    {Fn::sin, 0x80000000, 0, 0x00000000, "sin -0 is +0"},
    {Fn::sin, 0x00000000, 0, 0x00000000, "sin +0"},
    {Fn::cos, 0x00000001, 0, 0x3F800000, "argument 1 never finds the initial word of slot 0"},
    {Fn::cos, 0x80000000, 0, 0x3F800000, "cos -0"},
};

class ConsoleFunction : public testing::TestWithParam<Case> {};

TEST_P(ConsoleFunction, GivesTheConsoleBits) {
    const Case& c = GetParam();
    const F result = run(c.fn, c.x, c.y);
    EXPECT_EQ(result.bits, c.expected) << c.note << std::hex << ": got 0x" << result.bits;
    EXPECT_EQ(run(c.fn, c.x, c.y).bits, c.expected) << c.note << " (second call)";
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleFunction, testing::ValuesIn(kCases), kelv::test::NoteName());

TEST(ConsoleFunctions, CosOfZeroOnTheFirstCall) {
    // Slot 0 of the cosine cache starts with argument 1 and result 0; argument 0 must not hit it.
    EXPECT_EQ(cos(F(0u)).bits, 0x3F800000u);
    EXPECT_EQ(sin(F(0u)).bits, 0x00000000u);
}

TEST(ConsoleFunctions, CosOfZeroOnTheFirstCallOfAnotherThread) {
    // Every thread starts with caches of its own, slot 0 guarded as on the first thread.
    EXPECT_EQ(cos(F(0u)).bits, 0x3F800000u);
    std::uint32_t cosine = 0, sine = 1, pair_cos = 0, pair_sin = 1;
    std::thread([&] {
        cosine = cos(F(0u)).bits;
        sine = sin(F(0u)).bits;
    }).join();
    std::thread([&] {
        F s, c;
        sin_and_cos(F(0u), s, c);
        pair_sin = s.bits;
        pair_cos = c.bits;
    }).join();
    EXPECT_EQ(cosine, 0x3F800000u);
    EXPECT_EQ(sine, 0x00000000u);
    EXPECT_EQ(pair_cos, 0x3F800000u);
    EXPECT_EQ(pair_sin, 0x00000000u);
}

TEST(ConsoleFunctions, TangentAroundItsReductionThreshold) {
    // pi/4 itself is not reduced (the test drops the two low bits); the next pattern is,
    // with k = 1 and the result -den/num. Both stay next to 1 and in order.
    const float below = to_host(tan(F(0x3F490FDBu)));
    const float above = to_host(tan(F(0x3F490FDCu)));
    EXPECT_NEAR(below, 1.0f, 1e-6f);
    EXPECT_NEAR(above, 1.0f, 1e-6f);
    EXPECT_LT(below, above);
    EXPECT_NEAR(to_host(tan(F(0xBF490FDCu))), -1.0f, 1e-6f);
}

// The console results stay close to the true functions: a wrong quadrant, sign or
// coefficient would not.
TEST(ConsoleFunctions, StayCloseToTheHostFunctions) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> angle(-12.0f, 12.0f), any(-50.0f, 50.0f), near(-1.5f, 1.5f);
    for (int i = 0; i < 20000; ++i) {
        const float x = angle(rng);
        const F fx = from_host(x);
        // The reduction uses pi rounded to a float, so the error grows with the multiple of pi.
        EXPECT_NEAR(to_host(sin(fx)), std::sin(static_cast<double>(x)), 2e-6) << x;
        EXPECT_NEAR(to_host(cos(fx)), std::cos(static_cast<double>(x)), 2e-6) << x;
        F s, c;
        sincos(fx, s, c);
        EXPECT_NEAR(to_host(s), std::sin(static_cast<double>(x)), 2e-6) << x;
        EXPECT_NEAR(to_host(c), std::cos(static_cast<double>(x)), 2e-6) << x;

        const float t = near(rng);
        const double tan_true = std::tan(static_cast<double>(t));
        EXPECT_NEAR(to_host(tan(from_host(t))), tan_true, 4e-6 * std::max(1.0, std::abs(tan_true))) << t;

        const float a = any(rng);
        EXPECT_NEAR(to_host(atan(from_host(a))), std::atan(static_cast<double>(a)), 1e-6) << a;

        const float y = any(rng), xx = any(rng);
        if (y != -xx) {
            EXPECT_NEAR(to_host(atan2(from_host(y), from_host(xx))), std::atan2(static_cast<double>(y), static_cast<double>(xx)), 2e-6)
                << y << " " << xx;
        }
    }
}

TEST(ConsoleFunctions, SincosOwnReductionStaysCloseToSinAndCos) {
    // Below pi/2 both reductions are the identity and the bits agree; elsewhere they subtract
    // different multiples of the float pi, and the results part by a few units.
    int differing = 0;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        const float host = -10.0f + static_cast<float>(i) * 0.001f;
        const F x = from_host(host);
        F s, c;
        const F returned = sincos(x, s, c);
        EXPECT_EQ(returned.bits, s.bits);
        const F s1 = sin_uncached(x), c1 = cos_uncached(x);
        if (host >= 0.0f && host < 1.5f) {
            EXPECT_EQ(s.bits, s1.bits) << std::hex << x.bits;
            EXPECT_EQ(c.bits, c1.bits) << std::hex << x.bits;
        }
        EXPECT_NEAR(to_host(s), to_host(s1), 1e-6f) << std::hex << x.bits;
        EXPECT_NEAR(to_host(c), to_host(c1), 1e-6f) << std::hex << x.bits;
        if (s.bits != s1.bits || c.bits != c1.bits) ++differing;
    }
    EXPECT_GT(differing, 100);
}

TEST(ConsoleFunctions, CachedResultsEqualUncachedOnes) {
    std::mt19937 rng(4);
    for (int i = 0; i < 50000; ++i) {
        // Few distinct arguments, so most calls hit, some after their slot was replaced.
        const F x = (rng() % 2000) * 0x10003u;
        EXPECT_EQ(sin(x).bits, sin_uncached(x).bits) << std::hex << x.bits;
        EXPECT_EQ(cos(x).bits, cos_uncached(x).bits) << std::hex << x.bits;
    }
}

TEST(ConsoleFunctions, EveryExponentClassIsDefined) {
    // Field 0, field 255 and huge arguments: results stay finite patterns and never fault.
    const std::uint32_t inputs[] = {0x00000000, 0x80000000, 0x00400000, 0x807FFFFF, 0x7F800000, 0xFF800000,
                                    0x7FFFFFFF, 0xFFFFFFFF, 0x4F000000, 0xCF000000, 0x5F000000, 0x3F490FDB};
    for (F x : inputs) {
        for (F y : inputs) {
            (void)atan2(x, y);
        }
        F s, c;
        sincos(x, s, c);
        (void)sin(x);
        (void)cos(x);
        (void)tan(x);
        const F a = atan(x);
        EXPECT_LE(a.bits & ~kSignBit, 0x3FC90FDBu) << std::hex << x.bits;
    }
}

// Differences between the fast evaluation of sin, cos and sincos and the stepwise one, with
// the first of them spelled out.
struct Differences {
    std::uint64_t count = 0;
    std::string first;

    void check(F x) {
        F s1, c1, s2, c2;
        const F returned = sincos(x, s1, c1);
        model::sincos(x, s2, c2);
        const F got[] = {sin_uncached(x), cos_uncached(x), s1, c1, returned};
        const F want[] = {model::sin_uncached(x), model::cos_uncached(x), s2, c2, s2};
        static const char* const kNames[] = {"sin", "cos", "sincos sine", "sincos cosine", "sincos returned"};
        for (int i = 0; i < 5; ++i) {
            if (got[i].bits == want[i].bits) continue;
            if (count++ == 0) {
                char text[120];
                std::snprintf(text, sizeof text, "%s(0x%08X): 0x%08X, stepwise 0x%08X", kNames[i], x.bits, got[i].bits, want[i].bits);
                first = text;
            }
        }
    }
};

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::strtoull(value, nullptr, 0) : fallback;
}

// KELV_EE_MATH_ALL=1 checks sin, cos and sincos on every pattern instead (a long run, on
// KELV_EE_THREADS threads).
TEST(ConsoleFunctions, FastEvaluationEqualsTheStepwiseOne) {
    const bool all = env_number("KELV_EE_MATH_ALL", 0) != 0;
    const std::uint64_t threads = std::max<std::uint64_t>(1, env_number("KELV_EE_THREADS", 1));
    std::vector<Differences> found(threads);
    std::vector<std::thread> workers;
    for (std::uint64_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            Differences& d = found[t];
            if (all) {
                for (std::uint64_t x = t; x <= 0xFFFFFFFFu; x += threads) d.check(static_cast<std::uint32_t>(x));
                return;
            }
            std::mt19937_64 rng(0xC05 + t);
            for (std::uint64_t i = t; i < 600000; i += threads) {
                const auto r = static_cast<std::uint32_t>(rng());
                switch (i % 4) {
                case 0: d.check(r); break;                                                // any pattern
                case 1: d.check((r & 0x807FFFFFu) | (100 + r % 40) << 23); break;  // up to 2^12, down to 2^-27
                case 2: d.check((r & 0x807FFFFFu) | (115 + r % 16) << 23); break;  // around the reduced range
                default: d.check(from_host(std::ldexp(static_cast<float>(r % 4096), -8) * 0.7853982f)); break;  // near multiples of pi/4
                }
            }
        });
    }
    for (auto& worker : workers) worker.join();
    Differences all_found;
    for (const Differences& d : found) {
        if (all_found.count == 0) all_found.first = d.first;
        all_found.count += d.count;
    }
    // Every field with edge mantissas, both signs.
    for (std::uint32_t field = 0; field < 256; ++field) {
        for (std::uint32_t m : {0x000000u, 0x000001u, 0x400000u, 0x490FDAu, 0x490FDBu, 0x490FDCu, 0x7FFFFEu, 0x7FFFFFu}) {
            all_found.check(field << 23 | m);
            all_found.check(kSignBit | field << 23 | m);
        }
    }
    EXPECT_EQ(all_found.count, 0u) << "first: " << all_found.first;
}

// sin_and_cos against the stepwise sin and cos, fresh (both slots missed), after sin or cos
// alone filled one slot, and again (both hit); sincos against its stepwise form. KELV_EE_SIN_AND_COS sets the number of random
// arguments.
struct PairDifferences {
    std::uint64_t count = 0;
    std::string first;

    void note(const char* what, F x, F got, F want) {
        if (got.bits == want.bits) return;
        if (count++ == 0) {
            char text[120];
            std::snprintf(text, sizeof text, "%s(0x%08X): 0x%08X, stepwise 0x%08X", what, x.bits, got.bits, want.bits);
            first = text;
        }
    }

    void check(F x, int order) {
        const F want_sin = model::sin_uncached(x), want_cos = model::cos_uncached(x);
        if (order == 1) note("sin first", x, sin(x), want_sin);
        if (order == 2) note("cos first", x, cos(x), want_cos);
        F s, c;
        sin_and_cos(x, s, c);
        note("sin_and_cos sine", x, s, want_sin);
        note("sin_and_cos cosine", x, c, want_cos);
        sin_and_cos(x, s, c);
        note("sin_and_cos sine again", x, s, want_sin);
        note("sin_and_cos cosine again", x, c, want_cos);
        note("sin after sin_and_cos", x, sin(x), want_sin);
        note("cos after sin_and_cos", x, cos(x), want_cos);
        // sincos evaluates its two kernels side by side too.
        F own_sine, own_cosine, want_own_sine, want_own_cosine;
        sincos(x, own_sine, own_cosine);
        model::sincos(x, want_own_sine, want_own_cosine);
        note("sincos sine", x, own_sine, want_own_sine);
        note("sincos cosine", x, own_cosine, want_own_cosine);
    }
};

TEST(ConsoleFunctions, SinAndCosAndSincosEqualTheStepwiseForms) {
    const std::uint64_t n = env_number("KELV_EE_SIN_AND_COS", 2000000);
    PairDifferences d;
    std::mt19937_64 rng(0x5AC);
    for (std::uint64_t i = 0; i < n; ++i) {
        const auto r = static_cast<std::uint32_t>(rng());
        // Fresh arguments mostly: the slot of a random pattern rarely holds it already.
        const int order = static_cast<int>(i / 8 % 3);
        switch (i % 8) {
        case 0: d.check(r, order); break;                                                // any pattern
        case 1: d.check((r & 0x807FFFFFu) | (100 + r % 40) << 23, order); break;         // up to 2^12, down to 2^-27
        case 2: d.check((r & 0x807FFFFFu) | (115 + r % 16) << 23, order); break;         // around the kernel's range
        case 3: d.check((r & 0x807FFFFFu) | (121 + r % 8) << 23, order); break;          // angles of a car, to 4
        case 4: d.check((r & 0x807FFFFFu) | ((r >> 23) & 1 ? 0u : 255u) << 23, order); break;  // field 0 and 255
        case 5: d.check(from_host(std::ldexp(static_cast<float>(r % 4096), -8) * 0.7853982f) ^ (r & kSignBit), order); break;
        case 6: d.check((r & 0x807FFFFFu) | (136 + r % 120) << 23, order); break;        // huge
        default: d.check(from_host(static_cast<float>(static_cast<std::int32_t>(r)) * 1e-9f), order); break;  // near 0 to 2
        }
    }
    // Every field with edge mantissas, both signs, each slot order.
    for (std::uint32_t field = 0; field < 256; ++field) {
        for (std::uint32_t m : {0x000000u, 0x000001u, 0x400000u, 0x490FDAu, 0x490FDBu, 0x490FDCu, 0x7FFFFEu, 0x7FFFFFu}) {
            for (int order = 0; order < 3; ++order) {
                d.check(field << 23 | m, order);
                d.check(kSignBit | field << 23 | m, order);
            }
        }
    }
    for (F x : {F(0u), F(kSignBit), F(0x40490FDBu), F(0xC0490FDBu), F(0x3FC90FDBu), F(0xBFC90FDBu)}) d.check(x, 0);
    EXPECT_EQ(d.count, 0u) << "first: " << d.first;
}

} // namespace

namespace {

using torv::ee::F;


float as_float(F f) { return std::bit_cast<float>(f.bits); }

// The largest distance from the host's e^x over [lo, hi], on a grid and on random arguments, as
// a share of what the form allows: a few units in the last place of the truncating series and
// inversion, the truncated product k ln 2 and subtraction (units of |x| itself, since nothing
// splits ln 2 in two), and k times the distance of the ln 2 used from the true one.
double worst_exp_error(F (*f)(F), float lo, float hi, double ln2_used) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pick(lo, hi);
    double worst = 0;
    for (int i = 0; i < 40000; ++i) {
        const float x = i < 20000 ? lo + (hi - lo) * static_cast<float>(i) / 20000.0f : pick(random);
        const double want = std::exp(static_cast<double>(x));
        const double got = as_float(f(std::bit_cast<std::uint32_t>(x)));
        const double ax = std::abs(static_cast<double>(x));
        const double k = std::floor(ax / std::log(2.0));
        const double allowed = 8 * std::ldexp(1.0, -23) + 2 * (std::nextafter(static_cast<float>(ax), 1e30f) - static_cast<float>(ax)) +
                               k * std::abs(ln2_used - std::log(2.0));
        worst = std::max(worst, std::abs(got - want) / want / allowed);
    }
    return worst;
}

} // namespace

TEST(ConsoleExponentials, FollowTheHostsWithinTheirForms) {
    const double ln2 = as_float(0x3F317218u), ln2_low = as_float(0x3F317217u);
    EXPECT_LT(worst_exp_error(torv::ee::exp, -87.0f, 88.0f, ln2), 1.0);
    EXPECT_LT(worst_exp_error([](F x) { return torv::ee::exp_later(x, false); }, -87.0f, 88.0f, ln2), 1.0);
    EXPECT_LT(worst_exp_error([](F x) { return torv::ee::exp_later(x, true); }, -87.0f, 88.0f, ln2_low), 1.0);
    // Near zero the form is good to a few units.
    EXPECT_LT(worst_exp_error(torv::ee::exp, -1.0f, 1.0f, ln2), 0.5);
}

TEST(ConsoleExponentials, ExactPointsAndTheEndsOfTheRange) {
    for (F (*f)(F) : {+[](F x) { return torv::ee::exp(x); }, +[](F x) { return torv::ee::exp_later(x, true); }}) {
        EXPECT_EQ(f(0x00000000u).bits, 0x3F800000u);
        EXPECT_EQ(f(0x80000000u).bits, 0x3F800000u) << "-0 is 0";
        EXPECT_EQ(f(0x00000001u).bits, 0x3F800000u) << "an unnormal is 0";
        // Past 2^128 the largest magnitude, and its inverse below.
        EXPECT_EQ(f(0x42C80000u).bits, 0x7FFFFFFFu) << "100";
        EXPECT_EQ(f(0x7F800000u).bits, 0x7FFFFFFFu) << "the host's infinity";
        EXPECT_EQ(f(0x7FC00000u).bits, 0x7FFFFFFFu) << "the host's NaN";
        EXPECT_EQ(f(0xC2C80000u).bits, torv::ee::div(F(0x3F800000u), F(0x7FFFFFFFu)).bits) << "-100";
        EXPECT_EQ(f(0xFF800000u).bits, torv::ee::div(F(0x3F800000u), F(0x7FFFFFFFu)).bits) << "the host's -infinity";
        // e^1 within two units of the host's.
        EXPECT_LE(std::abs(static_cast<std::int64_t>(f(0x3F800000u).bits) - std::bit_cast<std::int32_t>(std::exp(1.0f))), 2);
    }
    // The two reductions differ only by the last bit of ln 2.
    int differ = 0;
    for (float x = 1.0f; x < 80.0f; x += 0.37f)
        differ += torv::ee::exp_later(std::bit_cast<std::uint32_t>(x), true).bits != torv::ee::exp_later(std::bit_cast<std::uint32_t>(x), false).bits;
    EXPECT_GT(differ, 0);
}
