// The fast paths of add, sub, mul, div and sqrt against the bit-level models on many operand
// pairs and on tables of special classes (add, sub and mul under every host rounding mode too),
// and the result caches under concurrent use.
// KELV_EE_RANDOM_PAIRS sets the number of pairs (a long run while changing the float code),
// KELV_EE_RANDOM_SEED the seed, KELV_EE_THREADS the threads that share them and
// KELV_EE_OPS the operations checked on them ("add,mul,div,sqrt" by default; add covers sub);
// KELV_EE_MUL_STRIDE=1 checks the products by second operands of few bits on every first
// mantissa; KELV_EE_SQRT_STRIDE=1 checks the square root on every pattern (the default takes every
// 4099th).

#include "engine/base/ee_each.h"
#include "engine/base/ee_float.h"
#include "engine/base/ee_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__) && defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using namespace torv::ee;

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* value = std::getenv(name);
    if (!value || !*value) return fallback;
    return std::strtoull(value, nullptr, 0);
}

// Operands from every exponent class (field 0, the smallest fields, around one, the largest
// fields, field 255) and every sign, with mantissas that reach the rare paths: zero, all ones,
// a few bits, long runs of low zeros or ones.
class Operands {
public:
    explicit Operands(std::uint64_t seed) : rng_(seed) {}

    std::uint32_t mantissa() {
        const std::uint32_t r = static_cast<std::uint32_t>(rng_());
        switch (pick(8)) {
        case 0: return 0;
        case 1: return 0x7FFFFF;
        case 2: return (1u << pick(23)) | (1u << pick(23));
        case 3: return r & ~((1u << pick(23)) - 1) & 0x7FFFFF;
        case 4: return (r | ((1u << pick(23)) - 1)) & 0x7FFFFF;
        default: return r & 0x7FFFFF;
        }
    }

    std::uint32_t field() {
        switch (pick(8)) {
        case 0: return 0;
        case 1: return 255;
        case 2: return 1 + pick(4);
        case 3: return 251 + pick(4);
        case 4: case 5: return 120 + pick(16);
        default: return pick(256);
        }
    }

    F any() { return sign() | field() << 23 | mantissa(); }

    // An operand whose field lies within 27 of a's, where additions align and cancel.
    F near(F a) {
        const int f = static_cast<int>(exponent_field(a)) + static_cast<int>(pick(55)) - 27;
        const std::uint32_t field = static_cast<std::uint32_t>(f < 0 ? 0 : f > 255 ? 255 : f);
        return sign() | field << 23 | mantissa();
    }

    std::uint32_t pick(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }

private:
    std::uint32_t sign() { return (rng_() & 1) ? kSignBit : 0u; }

    std::mt19937_64 rng_;
};

unsigned flag_bits(const Flags& f) {
    return (f.overflow ? 1u : 0u) | (f.underflow ? 2u : 0u) | (f.divide_by_zero ? 4u : 0u) | (f.invalid ? 8u : 0u);
}

struct Mismatches {
    std::uint64_t count = 0;
    std::string first;

    void check(const char* op, F a, F b, F fast, const Flags& ff, F model, const Flags& mf) {
        if (fast.bits == model.bits && flag_bits(ff) == flag_bits(mf)) return;
        if (count++ == 0) {
            char text[160];
            std::snprintf(text, sizeof text, "%s(0x%08X, 0x%08X): fast 0x%08X/%u, model 0x%08X/%u", op, a.bits, b.bits,
                          fast.bits, flag_bits(ff), model.bits, flag_bits(mf));
            first = text;
        }
    }
};

// Runs the operations on (a, b) both ways and records any difference from the models.
struct Checker {
    Mismatches bad;
    std::uint64_t model_paths[3] = {0, 0, 0};
    bool sums = true, products = true, quotients = true, roots = true;

    void pair(F a, F b) {
        if (sums) add_pair(a, b);
        if (products) mul_pair(a, b);
        if (quotients) div_pair(a, b);
    }

    void add_pair(F a, F b) {
        Flags f1, f2;
        bad.check("add", a, b, add(a, b, Round::toward_zero, &f1), f1, model::add(a, b, Round::toward_zero, &f2), f2);
        f1 = f2 = Flags{};
        bad.check("add nearest", a, b, add(a, b, Round::nearest, &f1), f1, model::add(a, b, Round::nearest, &f2), f2);
        f1 = f2 = Flags{};
        bad.check("sub", a, b, sub(a, b, Round::toward_zero, &f1), f1, model::add(a, F(b.bits ^ kSignBit), Round::toward_zero, &f2), f2);
        f1 = f2 = Flags{};
        bad.check("sub nearest", a, b, sub(a, b, Round::nearest, &f1), f1, model::add(a, F(b.bits ^ kSignBit), Round::nearest, &f2), f2);
    }

    void mul_pair(F a, F b) {
        Flags f1, f2;
        bad.check("mul", a, b, mul(a, b, &f1), f1, model::mul(a, b, &f2), f2);
        model_paths[0] += model::mul_fast(a, b) ? 0 : 1;
    }

    void div_pair(F a, F b) {
        Flags f1, f2;
        const F quotient = model::div(a, b, &f2);
        bad.check("div", a, b, model::div_uncached(a, b, &f1), f1, quotient, f2);
        f1 = Flags{};
        bad.check("div cached", a, b, div(a, b, &f1), f1, quotient, f2);
        model_paths[1] += model::div_fast(a, b) ? 0 : 1;
    }

    void root(F a) {
        if (!roots) return;
        Flags f1, f2;
        const F r = model::sqrt(a, &f2);
        bad.check("sqrt", a, 0u, model::sqrt_uncached(a, &f1), f1, r, f2);
        f1 = Flags{};
        bad.check("sqrt cached", a, 0u, sqrt(a, &f1), f1, r, f2);
        model_paths[2] += model::sqrt_fast(a) ? 0 : 1;
    }

    void merge(const Checker& other) {
        if (bad.count == 0) bad.first = other.bad.first;
        bad.count += other.bad.count;
        for (int i = 0; i < 3; ++i) model_paths[i] += other.model_paths[i];
    }
};

TEST(ConsoleFloatFastPaths, EqualTheBitLevelModels) {
    const std::uint64_t pairs = env_number("KELV_EE_RANDOM_PAIRS", 1000000);
    const std::uint64_t seed = env_number("KELV_EE_RANDOM_SEED", 0x5EED0001);
    const std::uint64_t threads = std::max<std::uint64_t>(1, env_number("KELV_EE_THREADS", 1));
    const char* ops_text = std::getenv("KELV_EE_OPS");
    const std::string ops = ops_text && *ops_text ? ops_text : "add,mul,div,sqrt";
    std::vector<Checker> checkers(threads);
    for (Checker& c : checkers) {
        c.sums = ops.find("add") != std::string::npos;
        c.products = ops.find("mul") != std::string::npos;
        c.quotients = ops.find("div") != std::string::npos;
        c.roots = ops.find("sqrt") != std::string::npos;
    }
    std::vector<std::thread> workers;
    for (std::uint64_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Thread 0 of any run draws the same operands as a one-thread run with the seed.
            Operands operands(seed + t * 0x9E3779B97F4A7C15u);
            for (std::uint64_t i = t; i < pairs; i += threads) {
                const F a = operands.any();
                const F b = (i & 1) ? operands.near(a) : operands.any();
                checkers[t].pair(a, b);
                checkers[t].root(a);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    Checker all;
    for (const Checker& c : checkers) all.merge(c);
    EXPECT_EQ(all.bad.count, 0u) << "first: " << all.bad.first;
    // The operand mix must reach the paths where the fast result is not taken.
    const Checker& mix = checkers[0];
    EXPECT_TRUE(!mix.products || all.model_paths[0] > pairs / 1000);
    EXPECT_TRUE(!mix.quotients || all.model_paths[1] > pairs / 10);
    EXPECT_TRUE(!mix.roots || all.model_paths[2] > pairs / 10);
    std::printf("pairs %llu of %s: mul, div, sqrt on the model %llu, %llu, %llu\n", static_cast<unsigned long long>(pairs), ops.c_str(),
                static_cast<unsigned long long>(all.model_paths[0]), static_cast<unsigned long long>(all.model_paths[1]),
                static_cast<unsigned long long>(all.model_paths[2]));
}

// The multiplier as the hardware is described, one step a line, for checking mul where the
// truncation test cannot decide: radix-4 Booth rows of the second mantissa, the negation bits
// of rows 10 to 22 folded into the rows above them (those of rows 0 to 8 lost), eleven
// carry-save adders in their order, and the sum row's low sixteen bits dropped before the
// final adder.
std::uint64_t bit_of(std::uint64_t v, int i) { return i < 0 ? 0 : (v >> i) & 1; }

void csa(std::uint64_t u, std::uint64_t v, std::uint64_t w, std::uint64_t& sum, std::uint64_t& carry) {
    sum = u ^ v ^ w;
    carry = ((u & v) | (u & w) | (v & w)) << 1;
}

std::uint64_t plain_multiplier(std::uint64_t x, std::uint64_t y) {
    std::uint64_t P[13], N[13];
    for (int i = 0; i < 13; ++i) {
        const int s = 2 * i;
        const std::int64_t digit = static_cast<std::int64_t>(bit_of(y, s - 1) + bit_of(y, s)) - 2 * static_cast<std::int64_t>(bit_of(y, s + 1));
        const std::uint64_t magnitude = x * static_cast<std::uint64_t>(digit < 0 ? -digit : digit);
        P[i] = (digit < 0 ? ~magnitude : magnitude) << s;
        N[i] = digit < 0 ? std::uint64_t{1} << s : 0;
    }
    const std::uint64_t R12 = P[6] | N[5];
    const std::uint64_t R14 = P[7] | N[6];
    const std::uint64_t R16 = P[8] | N[7];
    const std::uint64_t R18 = P[9] | N[8];
    const std::uint64_t R20 = P[10] | N[9];
    const std::uint64_t R22 = P[11] | N[10];
    const std::uint64_t R24 = P[12] | N[11];
    std::uint64_t s1, c1, s2, c2, s3, c3, s4, c4, s5, c5, s6, c6, s7, c7, s8, c8, s9, c9, s10, c10, SUM, CARRY;
    csa(P[1], P[2], P[3], s1, c1);
    csa(s1, P[0], c1, s2, c2);
    csa(P[5], R12, R14, s3, c3);
    csa(s3, P[4], c3, s4, c4);
    csa(R18, R20, R22, s5, c5);
    csa(s5, R16, c5, s6, c6);
    csa(s4, c4, c2, s7, c7);
    csa(s7, s2, c7, s8, c8);
    csa(s6, R24, c6, s9, c9);
    csa(c9, s9, c8, s10, c10);
    csa(s10, s8, c10, SUM, CARRY);
    const std::uint64_t kept_sum = SUM & 0x0000FFFFFFFF0000u;
    const std::uint64_t H = kept_sum + CARRY;
    return H & 0x0000FFFFFFFF0000u;
}

// The console product with the multiplier above wherever truncation is not known to be exact.
F plain_mul(F a, F b, Flags* flags) {
    const std::uint32_t sign = (a.bits ^ b.bits) & kSignBit;
    const std::uint32_t ea = exponent_field(a), eb = exponent_field(b);
    if (ea == 0 || eb == 0) return sign;
    const std::uint64_t x = (a.bits & 0x7FFFFFu) | 0x800000u, y = (b.bits & 0x7FFFFFu) | 0x800000u;
    std::uint64_t product = x * y;
    std::uint32_t top = static_cast<std::uint32_t>(product >> 47);
    const std::uint64_t dropped = product & ((std::uint64_t{1} << (23 + top)) - 1);
    if ((dropped >> 16) == 0) {
        product = plain_multiplier(x, y);
        top = static_cast<std::uint32_t>(product >> 47) & 1;
    }
    const int e = static_cast<int>(ea + eb + top) - 127;
    if (e <= 0) {
        flags->underflow = 1;
        return sign;
    }
    if (e >= 256) {
        flags->overflow = 1;
        return sign | kMaxMagnitude;
    }
    return sign | static_cast<std::uint32_t>(e) << 23 | (static_cast<std::uint32_t>(product >> (23 + top)) & 0x7FFFFFu);
}

// Products whose truncation test cannot decide, by the classes callers meet: a second operand
// whose mantissa has its low sixteen bits clear (halves, quarters, small whole numbers; these
// take a shortcut) against every first mantissa in steps of KELV_EE_MUL_STRIDE (1 checks all),
// and the same operands the other way round, where the hardware's last bit does differ, and
// whole numbers by whole numbers. mul, the bit-level model and the plain multiplier above
// agree on each.
TEST(ConsoleFloatFastPaths, ExactProductsEqualTheHardware) {
    const std::uint64_t stride = std::max<std::uint64_t>(1, env_number("KELV_EE_MUL_STRIDE", 4093));
    Mismatches bad, plain;
    std::uint64_t first_operand_differs = 0;
    auto check = [&](F a, F b) {
        Flags f1, f2, f3;
        const F fast = mul(a, b, &f1);
        bad.check("mul", a, b, fast, f1, model::mul(a, b, &f2), f2);
        plain.check("mul against the plain multiplier", a, b, fast, f1, plain_mul(a, b, &f3), f3);
    };
    const std::uint32_t fields[][2] = {{127, 127}, {1, 126}, {128, 127}, {254, 1}, {200, 182}, {64, 62}};
    for (std::uint64_t ma = 0; ma < (1u << 23); ma += stride) {
        for (std::uint32_t k = 0; k < 128; ++k) {
            for (const auto& f : fields) {
                const std::uint32_t sign = (ma + k) & 1 ? kSignBit : 0u;
                const F a = f[0] << 23 | static_cast<std::uint32_t>(ma), b = sign | f[1] << 23 | k << 16;
                check(a, b);
                check(b, a);
                // Truncating the exact product, which the hardware's result sometimes undercuts.
                first_operand_differs += mul(b, a).bits != std::bit_cast<std::uint32_t>(torv::ps2::mul(std::bit_cast<float>(b.bits), std::bit_cast<float>(a.bits)));
            }
        }
    }
    for (std::uint32_t x = 1; x <= 4096; x += 7)
        for (std::uint32_t y = 1; y <= 4096; y += 5) check(from_int(static_cast<std::int32_t>(x)), from_int(-static_cast<std::int32_t>(y)));
    EXPECT_EQ(bad.count, 0u) << "first: " << bad.first;
    EXPECT_EQ(plain.count, 0u) << "first: " << plain.first;
    EXPECT_GT(first_operand_differs, 1000u);
}

// mul answers two classes without the hardware model: an operand of field 0 (the zero of the
// two signs, whatever its mantissa, no flag), and an exact product whose second operand's
// mantissa has its low sixteen bits clear. Every field-0 pattern class against every field and
// both orders, and such second operands against first mantissas whose product drops nothing
// or little, with results at every field from below 1 to above 255 (flags included), agree
// with the plain multiplier.
TEST(ConsoleFloatFastPaths, ZeroOperandsAndClearSecondMantissasEqualThePlainMultiplier) {
    Operands operands(0x5EED0003);
    Mismatches bad;
    std::uint64_t exact_products = 0, result_fields[258] = {};
    auto check = [&](F a, F b) {
        Flags f1, f2;
        bad.check("mul", a, b, mul(a, b, &f1), f1, plain_mul(a, b, &f2), f2);
    };
    const std::uint32_t zero_mantissas[] = {0, 1, 0x400000, 0x7FFFFF, 0x12345, 0x7F0000};
    for (std::uint32_t sign : {0u, kSignBit})
        for (std::uint32_t m : zero_mantissas)
            for (int i = 0; i < 2000; ++i) {
                const F zero = sign | m, other = operands.any();
                check(zero, other);
                check(other, zero);
            }
    for (int i = 0; i < 400000; ++i) {
        // A first mantissa of few bits (so that the product drops only zeros) or any.
        const std::uint32_t ma = operands.pick(2) ? (operands.mantissa() & ~((1u << operands.pick(24)) - 1)) : operands.mantissa();
        const std::uint32_t fa = 1 + operands.pick(255);
        // The result's field: ea + eb - 127 (+1 on a carry), from -2 to 257.
        const int target = static_cast<int>(operands.pick(260)) - 2;
        const int fb = target + 127 - static_cast<int>(fa);
        if (fb < 1 || fb > 255) continue;
        const std::uint32_t mb = (operands.pick(8) == 0 ? 0x7Fu : operands.pick(128)) << 16;
        const F a = (operands.pick(2) ? kSignBit : 0u) | fa << 23 | ma;
        const F b = (operands.pick(2) ? kSignBit : 0u) | static_cast<std::uint32_t>(fb) << 23 | mb;
        check(a, b);
        const std::uint64_t p = static_cast<std::uint64_t>(ma | 0x800000u) * (mb | 0x800000u);
        exact_products += (p & ((std::uint64_t{1} << (23 + (p >> 47))) - 1)) == 0;
        ++result_fields[std::clamp(target + static_cast<int>(p >> 47), -1, 256) + 1];
    }
    EXPECT_EQ(bad.count, 0u) << "first: " << bad.first;
    EXPECT_GT(exact_products, 10000u);
    for (int field : {-1, 0, 1, 2, 3, 127, 252, 253, 254, 255, 256}) EXPECT_GT(result_fields[field + 1], 50u) << "results at field " << field;
}

// add and sub answer two classes inline where the host sum leaves the fast range: an operand of
// field 0 (any mantissa, either sign) and two patterns that differ only in the sign. Both
// against every field and many mantissas, both signs, and both operations, under every host
// rounding mode, agree with the model, flags included.
TEST(ConsoleFloatFastPaths, ZeroOperandsAndOppositePatternsInSumsEqualTheModel) {
    Operands operands(0x5EED0004);
    Checker c;
    c.products = c.quotients = c.roots = false;
    const std::uint32_t zero_mantissas[] = {0, 1, 0x400000, 0x7FFFFF, 0x2AAAAA};
    for (int mode : {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (std::uint32_t field = 0; field < 256; ++field)
            for (int i = 0; i < 64; ++i) {
                const F x = (operands.pick(2) ? kSignBit : 0u) | field << 23 | operands.mantissa();
                const F zero = (operands.pick(2) ? kSignBit : 0u) | zero_mantissas[operands.pick(5)];
                c.add_pair(x, zero);
                c.add_pair(zero, x);
                c.add_pair(x, F(x.bits ^ kSignBit));
            }
        std::fesetround(FE_TONEAREST);
    }
    EXPECT_EQ(c.bad.count, 0u) << "first: " << c.bad.first;
}

// Operands of the special classes: exponent fields 0 and 255 (every host NaN and infinity
// pattern among them), the fields next to them and around one, with edge mantissas.
std::vector<F> special_operands() {
    const std::uint32_t fields[] = {0, 1, 2, 24, 25, 26, 100, 126, 127, 128, 129, 150, 228, 229, 230, 253, 254, 255};
    const std::uint32_t mantissas[] = {0, 1, 2, 0x3FFFFF, 0x400000, 0x400001, 0x555555, 0x7FFFFE, 0x7FFFFF, 0x0000FF, 0x7F0000};
    std::vector<F> out;
    for (std::uint32_t sign : {0u, kSignBit})
        for (std::uint32_t field : fields)
            for (std::uint32_t m : mantissas) out.push_back(sign | field << 23 | m);
    return out;
}

TEST(ConsoleFloatFastPaths, EqualTheModelsOnSpecialClasses) {
    const std::vector<F> ops = special_operands();
    Checker c;
    for (F a : ops) {
        c.root(a);
        for (F b : ops) c.pair(a, b);
    }
    EXPECT_EQ(c.bad.count, 0u) << "first: " << c.bad.first;
}

// Pairs whose exact results lie at the largest magnitude and at the smallest normal, or just
// beyond them, for every operation: each result's own class, not only its operands'.
TEST(ConsoleFloatFastPaths, EqualTheModelsAtTheEndsOfTheRange) {
    Operands operands(99);
    Checker c;
    std::uint64_t at_end = 0;
    auto ends = [](F r) { return exponent_field(r) == 255 || exponent_field(r) == 1; };
    for (int i = 0; i < 200000; ++i) {
        const F a = operands.any();
        const std::uint32_t fa = exponent_field(a);
        if (fa == 0) continue;
        const std::uint32_t sign = operands.pick(2) ? kSignBit : 0u;
        // Products and quotients whose field is 255 or 1, give or take one.
        for (int target : {1, 255}) {
            for (int delta = -1; delta <= 1; ++delta) {
                const int mul_field = target + 127 - static_cast<int>(fa) + delta;
                const int div_field = static_cast<int>(fa) + 127 - target + delta;
                if (mul_field >= 1 && mul_field <= 255) {
                    const F b = sign | static_cast<std::uint32_t>(mul_field) << 23 | operands.mantissa();
                    c.pair(a, b);
                    at_end += ends(mul(a, b));
                }
                if (div_field >= 1 && div_field <= 255) {
                    const F b = sign | static_cast<std::uint32_t>(div_field) << 23 | operands.mantissa();
                    c.pair(a, b);
                    at_end += ends(div(a, b));
                }
            }
        }
        // Sums that carry past field 255 or cancel below field 1.
        if (fa >= 250) {
            const F b = (a.bits & kSignBit) | (fa - operands.pick(3)) << 23 | operands.mantissa();
            c.pair(a, b);
            at_end += ends(add(a, b));
        }
        if (fa <= 4) {
            const F b = (~a.bits & kSignBit) | (fa + operands.pick(3)) << 23 | operands.mantissa();
            c.pair(a, b);
            at_end += ends(add(a, b));
        }
    }
    EXPECT_EQ(c.bad.count, 0u) << "first: " << c.bad.first;
    EXPECT_GT(at_end, 100000u);
}

// The host-double paths of add, sub and mul hand over to the integer ones by the result's
// field (below 26 or 2, above 253): pairs whose results land on both sides of each edge, under
// every host rounding mode and with host denormals read and written as zero, for the console
// results never depend on the host's modes.
TEST(ConsoleFloatFastPaths, SumsAndProductsIgnoreTheHostModes) {
    struct Mode {
        int rounding;
        bool denormals_zero;
    };
    std::vector<Mode> modes = {{FE_TONEAREST, false}, {FE_TOWARDZERO, false}, {FE_UPWARD, false}, {FE_DOWNWARD, false}};
#if defined(__SSE2__) && defined(__x86_64__)
    modes.push_back({FE_TOWARDZERO, true});
    modes.push_back({FE_UPWARD, true});
#endif
    const int targets[] = {1, 2, 3, 24, 25, 26, 27, 252, 253, 254, 255};
    for (const Mode& mode : modes) {
        ASSERT_EQ(std::fesetround(mode.rounding), 0);
#if defined(__SSE2__) && defined(__x86_64__)
        const unsigned saved = _mm_getcsr();
        if (mode.denormals_zero) _mm_setcsr(saved | 0x8040u);
#endif
        Operands operands(7 + static_cast<std::uint64_t>(mode.rounding));
        Checker c;
        c.quotients = false;
        std::uint64_t landed[2][256] = {};
        for (int target : targets) {
            for (int i = 0; i < 4000; ++i) {
                // A sum near the target field: an operand there (or one above, to cancel into
                // it) and another within 27 fields of it.
                const auto field = static_cast<std::uint32_t>(std::min(255, target + static_cast<int>(operands.pick(2))));
                const F a = (operands.pick(2) ? kSignBit : 0u) | field << 23 | operands.mantissa();
                const F b = operands.near(a);
                c.add_pair(a, b);
                ++landed[0][exponent_field(add(a, b))];
                // A product at the target field or one below it (the carry lifts it).
                const F x = operands.any();
                const int y_field = target + 127 - static_cast<int>(exponent_field(x)) - static_cast<int>(operands.pick(2));
                if (is_zero(x) || y_field < 1 || y_field > 255) continue;
                const F y = (operands.pick(2) ? kSignBit : 0u) | static_cast<std::uint32_t>(y_field) << 23 | operands.mantissa();
                c.mul_pair(x, y);
                ++landed[1][exponent_field(mul(x, y))];
            }
        }
        for (F a : special_operands())
            for (F b : special_operands()) {
                c.add_pair(a, b);
                c.mul_pair(a, b);
            }
#if defined(__SSE2__) && defined(__x86_64__)
        _mm_setcsr(saved);
#endif
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(c.bad.count, 0u) << "rounding " << mode.rounding << (mode.denormals_zero ? " with denormals as zero" : "")
                                   << ", first: " << c.bad.first;
        for (int target : targets) {
            EXPECT_GT(landed[0][target], 100u) << "sums at field " << target;
            EXPECT_GT(landed[1][target], 100u) << "products at field " << target;
        }
    }
}

// The square root depends on the mantissa and the exponent's parity: the default stride
// reaches every residue class of both; a stride of 1 checks all 2^32 patterns.
TEST(ConsoleFloatFastPaths, SquareRootEqualsTheModel) {
    const std::uint64_t stride = std::max<std::uint64_t>(1, env_number("KELV_EE_SQRT_STRIDE", 4099));
    const std::uint64_t threads = std::max<std::uint64_t>(1, env_number("KELV_EE_THREADS", 1));
    std::vector<Checker> checkers(threads);
    std::vector<std::thread> workers;
    for (std::uint64_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (std::uint64_t p = t * stride; p <= 0xFFFFFFFFu; p += threads * stride) checkers[t].root(static_cast<std::uint32_t>(p));
        });
    }
    for (auto& worker : workers) worker.join();
    Checker all;
    for (const Checker& c : checkers) all.merge(c);
    EXPECT_EQ(all.bad.count, 0u) << "first: " << all.bad.first;
}

// The divider's quotient depends on the two mantissas alone. Dividends 1, the largest
// mantissa, the divisor's own and the one just below it (whose first digits and shortest
// quotients are the uncommon ones) over divisors at a stride against the hardware model; a
// stride of 1 reaches every divisor mantissa.
TEST(ConsoleFloatFastPaths, QuotientsOfEveryDivisorClassEqualTheDividerModel) {
    const std::uint64_t stride = std::max<std::uint64_t>(1, env_number("KELV_EE_DIV_STRIDE", 61));
    Mismatches bad;
    std::uint64_t slow = 0;
    for (std::uint32_t mb = 0; mb <= 0x7FFFFFu; mb += static_cast<std::uint32_t>(stride)) {
        const F b = 0x3F800000u | mb;
        const std::uint32_t dividends[] = {0u, 0x7FFFFFu, mb, mb == 0 ? 1u : mb - 1};
        for (const std::uint32_t ma : dividends) {
            const F a = 0x40000000u | ma;
            Flags fast_flags, model_flags;
            const F fast = model::div_uncached(a, b, &fast_flags);
            bad.check("div", a, b, fast, fast_flags, model::div(a, b, &model_flags), model_flags);
            slow += model::div_fast(a, b) ? 0 : 1;
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
    EXPECT_GT(slow, 0x800000u / stride);
}

// div_each steps the quotients the quick path leaves open several at a time: every run length
// around the lane count, in place and not, each quotient against the hardware divider model.
TEST(ConsoleFloatFastPaths, DivEachEqualsTheDividerModel) {
    Operands ops(env_number("KELV_EE_RANDOM_SEED", 0x5EED0002));
    Mismatches bad;
    std::uint64_t slow = 0;
    for (int round = 0; round < 3000; ++round) {
        const F b = ops.pick(4) == 0 ? ops.any() : F{(ops.pick(2) ? kSignBit : 0u) | (120u + ops.pick(16)) << 23 | ops.mantissa()};
        const std::size_t n = ops.pick(40);
        std::vector<F> a(n), out(n, F{0xDEADBEEFu});
        for (F& x : a) x = ops.any();
        const bool in_place = round % 2 == 1;
        std::vector<F> work = a;
        div_each(work.data(), b, in_place ? work.data() : out.data(), n);
        const std::vector<F>& got = in_place ? work : out;
        for (std::size_t i = 0; i < n; ++i) {
            bad.check("div_each", a[i], b, got[i], Flags{}, model::div(a[i], b), Flags{});
            slow += model::div_fast(a[i], b) ? 0 : 1;
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
    EXPECT_GT(slow, 5000u);
}

// div_by_each: one dividend over many divisors, each lane its own divisor; the dividend 1
// (a reciprocal, its mantissa below every other one) often, in place and not.
TEST(ConsoleFloatFastPaths, DivByEachEqualsTheDividerModel) {
    Operands ops(env_number("KELV_EE_RANDOM_SEED", 0x5EED0004));
    Mismatches bad;
    std::uint64_t slow = 0;
    for (int round = 0; round < 3000; ++round) {
        const F a = ops.pick(2) == 0 ? F{0x3F800000u} : ops.any();
        const std::size_t n = ops.pick(40);
        std::vector<F> b(n), out(n, F{0xDEADBEEFu});
        for (F& y : b) y = ops.pick(4) == 0 ? ops.any() : F{(ops.pick(2) ? kSignBit : 0u) | (120u + ops.pick(16)) << 23 | ops.mantissa()};
        const bool in_place = round % 2 == 1;
        std::vector<F> work = b;
        div_by_each(a, work.data(), in_place ? work.data() : out.data(), n);
        const std::vector<F>& got = in_place ? work : out;
        for (std::size_t i = 0; i < n; ++i) {
            bad.check("div_by_each", a, b[i], got[i], Flags{}, model::div(a, b[i]), Flags{});
            slow += model::div_fast(a, b[i]) ? 0 : 1;
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
    EXPECT_GT(slow, 5000u);
}

// div_pairs: each lane its own dividend and divisor, written over either operand or apart.
// Besides random operands, the divider's hard cases: quotients one or two units from a
// truncation boundary (dividends a few units from an exact product), dividend mantissas below
// the divisor's, and exponents whose quotient lands at the under- and overflow edges.
TEST(ConsoleFloatFastPaths, DivPairsEqualsTheDividerModel) {
    Operands ops(env_number("KELV_EE_RANDOM_SEED", 0x5EED0005));
    Mismatches bad;
    std::uint64_t slow = 0, edges = 0;
    const auto hard_pair = [&](F& a, F& b) {
        const std::uint32_t mb = ops.mantissa();
        const std::uint32_t sign = ops.pick(2) ? kSignBit : 0u;
        switch (ops.pick(4)) {
        case 0: { // a near q * b, exactly a product of two 24-bit mantissas
            const double q = 1.0 + static_cast<double>(ops.mantissa()) / 8388608.0;
            const double bd = 1.0 + static_cast<double>(mb) / 8388608.0;
            const float near = static_cast<float>(q * bd);
            a = F{(std::bit_cast<std::uint32_t>(near) + ops.pick(5) - 2u) | sign};
            b = F{0x3F800000u | mb};
            break;
        }
        case 1: { // ma < mb
            const std::uint32_t hi = mb == 0 ? 1u : mb;
            a = F{sign | (100u + ops.pick(56)) << 23 | ops.pick(hi)};
            b = F{(100u + ops.pick(56)) << 23 | hi};
            break;
        }
        case 2: { // quotient exponent near the top
            a = F{sign | (250u + ops.pick(6)) << 23 | ops.mantissa()};
            b = F{(ops.pick(3) + 126u - ops.pick(2)) << 23 | mb};
            break;
        }
        default: { // quotient exponent near the bottom
            a = F{sign | (1u + ops.pick(4)) << 23 | ops.mantissa()};
            b = F{(125u + ops.pick(5)) << 23 | mb};
            break;
        }
        }
    };
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = ops.pick(40);
        std::vector<F> a(n), b(n), out(n, F{0xDEADBEEFu});
        for (std::size_t i = 0; i < n; ++i) {
            if (ops.pick(2) == 0) {
                hard_pair(a[i], b[i]);
                ++edges;
            } else {
                a[i] = ops.any();
                b[i] = ops.pick(4) == 0 ? ops.any() : F{(ops.pick(2) ? kSignBit : 0u) | (120u + ops.pick(16)) << 23 | ops.mantissa()};
            }
        }
        std::vector<F> wa = a, wb = b;
        const int where = round % 3;
        div_pairs(wa.data(), wb.data(), where == 0 ? out.data() : where == 1 ? wa.data() : wb.data(), n);
        const std::vector<F>& got = where == 0 ? out : where == 1 ? wa : wb;
        for (std::size_t i = 0; i < n; ++i) {
            bad.check("div_pairs", a[i], b[i], got[i], Flags{}, model::div(a[i], b[i]), Flags{});
            slow += model::div_fast(a[i], b[i]) ? 0 : 1;
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
    EXPECT_GT(slow, 5000u) << "quotients the quick path leaves open";
    EXPECT_GT(edges, 20000u);
}

// sqrt_each likewise: every run length around the lane count, in place and not, each root
// against the hardware root model; repeated operands come back from the cache.
TEST(ConsoleFloatFastPaths, SqrtEachEqualsTheRootModel) {
    Operands ops(env_number("KELV_EE_RANDOM_SEED", 0x5EED0003));
    Mismatches bad;
    std::uint64_t slow = 0;
    for (int round = 0; round < 3000; ++round) {
        const std::size_t n = ops.pick(40);
        std::vector<F> a(n), out(n, F{0xDEADBEEFu});
        for (std::size_t i = 0; i < n; ++i) a[i] = i > 0 && ops.pick(8) == 0 ? a[ops.pick(static_cast<std::uint32_t>(i))] : ops.any();
        const bool in_place = round % 2 == 1;
        std::vector<F> work = a;
        sqrt_each(work.data(), in_place ? work.data() : out.data(), n);
        const std::vector<F>& got = in_place ? work : out;
        for (std::size_t i = 0; i < n; ++i) {
            bad.check("sqrt_each", a[i], F{}, got[i], Flags{}, model::sqrt(a[i]), Flags{});
            slow += model::sqrt_fast(a[i]) ? 0 : 1;
        }
    }
    EXPECT_EQ(bad.count, 0u) << bad.first;
    EXPECT_GT(slow, 5000u);
}

// Many threads hammer div, sqrt, sin, cos and sin_and_cos over more operands than the caches have
// entries (so entries are replaced while others read them); every result must equal the
// uncached one.
TEST(ConsoleFloatCaches, ConcurrentUseGivesUncachedResults) {
    constexpr int kThreads = 8;
    constexpr std::size_t kPool = 6000;
    struct Pair {
        F a, b, quotient, root, sine, cosine;
    };
    std::vector<Pair> pool;
    Operands operands(77);
    for (std::size_t i = 0; i < kPool; ++i) {
        Pair p;
        p.a = operands.any();
        // Reuse mantissas with other exponents, which share cache entries.
        p.b = (i % 3 == 0 && i > 0) ? F((pool[i - 1].b.bits & 0x807FFFFFu) | operands.field() << 23) : operands.any();
        p.quotient = model::div_uncached(p.a, p.b);
        p.root = model::sqrt_uncached(p.a);
        p.sine = sin_uncached(p.a);
        p.cosine = cos_uncached(p.a);
        pool.push_back(p);
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Operands order(1000 + static_cast<std::uint64_t>(t));
            for (int round = 0; round < 3; ++round) {
                for (std::size_t k = 0; k < kPool; ++k) {
                    const Pair& p = pool[order.pick(kPool)];
                    if (div(p.a, p.b).bits != p.quotient.bits) ++mismatches;
                    if (sqrt(p.a).bits != p.root.bits) ++mismatches;
                    if (sin(p.a).bits != p.sine.bits) ++mismatches;
                    if (cos(p.a).bits != p.cosine.bits) ++mismatches;
                    F sine, cosine;
                    sin_and_cos(p.a, sine, cosine);
                    if (sine.bits != p.sine.bits || cosine.bits != p.cosine.bits) ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
