#include "engine/base/ee_float.h"
#include "engine/base/ee_each.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace torv::ee {
namespace {

constexpr std::uint64_t majority(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return (a & b) | (a & c) | (b & c);
}

constexpr std::uint32_t majority32(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return (a & b) | (a & c) | (b & c);
}

// The quotient digit of the divider and the square root, from v = 2e + t, where e is the sum
// of the estimate's top bits modulo 8 and t the bit below them: +1 for e = 1..3 and for e = 0
// with t = 1, -1 for e = 4..6, else 0. Bit v of these masks says which.
constexpr std::uint32_t kPlusDigits = 0x00FEu;
constexpr std::uint32_t kMinusDigits = 0x3F00u;

// The hardware divider's 24-bit quotient of two 24-bit mantissas: radix-2 SRT with a
// carry-save partial remainder. Only left shifts and carries upward occur, so the low 32 bits
// of every word evolve on their own and carry everything the digits read.
std::uint32_t div_hardware(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t t_word = y << 1;
    std::uint32_t s = x, k = 0, es = x, ec = 0;
    std::int32_t q = 0;
    for (int i = 0; i < 25; ++i) {
        const std::uint32_t v = ((((ec >> 23) + (es >> 23)) & 7u) << 1) | (((es | ec) >> 22) & 1u);
        const std::uint32_t plus = (kPlusDigits >> v) & 1u, minus = (kMinusDigits >> v) & 1u;
        const std::uint32_t s2 = s << 1, k2 = k << 1;
        // Adding NOT T plus the carry-in 1 subtracts T; adding T adds it; digit 0 adds nothing.
        const std::uint32_t addend = (~t_word & (0u - plus)) | (t_word & (0u - minus));
        s = s2 ^ k2 ^ addend;
        k = (majority32(s2, k2, addend) << 1) | plus;
        const std::uint32_t keep = 0u - (plus | minus);
        es = (s & keep) | (s2 & ~keep);
        ec = (k & keep) | (k2 & ~keep);
        q = 2 * q + static_cast<std::int32_t>(plus) - static_cast<std::int32_t>(minus);
    }
    const auto result = static_cast<std::uint32_t>(q);
    return q >= (1 << 24) ? result >> 1 : result;
}

// The hardware square root's result mantissa (23 bits) for a 24-bit mantissa m shifted left
// by g: non-restoring with a carry-save remainder, again exact in the low 32 bits.
std::uint32_t sqrt_hardware(std::uint32_t m, std::uint32_t g) {
    std::uint32_t w = m << g, v = 0, es = m << g, ec = 0, a = 0;
    for (int n = 24; n >= 0; --n) {
        const std::uint32_t sel = ((((ec >> 24) + (es >> 24)) & 7u) << 1) | (((ec | es) >> 23) & 1u);
        const std::uint32_t plus = (kPlusDigits >> sel) & 1u, minus = (kMinusDigits >> sel) & 1u;
        const std::uint32_t w2 = w << 1, v2 = v << 1;
        const std::uint32_t bit = 1u << n;
        const std::uint32_t addend = ((~(a + bit) & (0u - plus)) | ((a - bit) & (0u - minus))) & ~1u;
        w = w2 ^ v2 ^ addend;
        v = (majority32(w2, v2, addend) << 1) | (plus << 1);
        const std::uint32_t keep = 0u - (plus | minus);
        es = (w & keep) | (w2 & ~keep);
        ec = (v & keep) | (v2 & ~keep);
        a += ((bit << 1) & (0u - plus)) - ((bit << 1) & (0u - minus));
    }
    return (a >> 2) & 0x7FFFFFu;
}

// The digit rule of the two models above on words shifted so that the estimate's four bits
// sit at the top: bits 28-31 read as a signed number u = 2e + t, +1 for u >= 1, -1 for
// u <= -3. The digits come out as all-ones masks from sign bits, not as branches, which the
// host could not predict.
struct DigitMasks {
    std::uint32_t plus, minus;
};

inline DigitMasks digit_masks(std::uint32_t es, std::uint32_t ec) {
    const std::int32_t u = static_cast<std::int32_t>(((es & 0xE0000000u) + (ec & 0xE0000000u)) | ((es | ec) & 0x10000000u)) >> 28;
    return {~static_cast<std::uint32_t>((u - 1) >> 31), static_cast<std::uint32_t>((u + 2) >> 31)};
}

// div_hardware on words shifted left by 6. No bit reaches a lower one, so bits 26-31 of the
// model's words never touch the estimate (bits 22-25): dropping them leaves every digit as
// it was. The quotient is summed digit by digit (a wrapped sum of the signed digits, exact
// below 2^25).
std::uint32_t div_windowed(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t minus_addend = y << 7, plus_addend = ~(y << 1) << 6;
    // The first digit is +1: the dividend's leading one alone fills the estimate. Its carries
    // start at bit 8, clear of the carry-in bit.
    const std::uint32_t s1 = x << 7;
    const std::uint32_t first_carries = (s1 & plus_addend) << 1;
    std::uint32_t s = s1 ^ plus_addend, k = first_carries | 0x40u, es = s, ec = first_carries, q = 1;
    for (int i = 1; i < 25; ++i) {
        const DigitMasks d = digit_masks(es, ec);
        const std::uint32_t s2 = s << 1, k2 = k << 1;
        const std::uint32_t addend = (plus_addend & d.plus) | (minus_addend & d.minus);
        const bool nonzero = (d.plus | d.minus) != 0;
        s = s2 ^ k2 ^ addend;
        const std::uint32_t carries = ((s2 & k2) | (addend & (s2 | k2))) << 1;
        k = carries | (d.plus & 0x40u);
        es = nonzero ? s : s2;
        ec = nonzero ? carries : k2;
        q = 2 * q - d.plus + d.minus;
    }
    return q >= (1u << 24) ? q >> 1 : q;
}

// sqrt_hardware on words shifted left by 5, for the same reason (its estimate reads bits
// 23-26).
std::uint32_t sqrt_windowed(std::uint32_t m, std::uint32_t g) {
    std::uint32_t w = m << (g + 5), v = 0, es = w, ec = 0, a = 0;
    for (int n = 24; n >= 0; --n) {
        const DigitMasks d = digit_masks(es, ec);
        const std::uint32_t w2 = w << 1, v2 = v << 1;
        const std::uint32_t bit = 1u << n;
        const std::uint32_t addend = ((~(a + bit) & d.plus) | ((a - bit) & d.minus)) << 5 & ~0x3Fu;
        w = w2 ^ v2 ^ addend;
        const std::uint32_t carries = ((w2 & v2) | (addend & (w2 | v2))) << 1;
        v = carries | (d.plus & 0x40u);
        const std::uint32_t nonzero = d.plus | d.minus;
        es = w2 ^ ((w ^ w2) & nonzero);
        ec = v2 ^ ((carries ^ v2) & nonzero);
        a += ((bit << 1) & d.plus) - ((bit << 1) & d.minus);
    }
    return (a >> 2) & 0x7FFFFFu;
}

std::uint64_t isqrt(std::uint64_t x) {
    // x < 2^53, so the double square root is within one of the answer.
    auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(x)));
    while (r * r > x) --r;
    while ((r + 1) * (r + 1) <= x) ++r;
    return r;
}

// The quotient of the 24-bit mantissas x and y by integer division, in *q, and whether it is
// known to equal the hardware's.
inline bool div_integer(std::uint64_t x, std::uint64_t y, std::uint32_t* q) {
    const std::uint32_t lt = x < y ? 1 : 0;
    const std::uint64_t v = x << (23 + lt);
    // v < 2^48 and y < 2^24: the double quotient lies more than half an ulp from the next
    // integer unless it is one, so truncating it gives v / y (and the division is shorter
    // than a 64-bit integer one).
    const auto quotient = static_cast<std::uint64_t>(static_cast<double>(v) / static_cast<double>(y));
    const std::uint64_t r = v - quotient * y;
    *q = static_cast<std::uint32_t>(quotient);
    return r == 0 || (lt == 0 && 2 * r < y);
}

// The quotient mantissa of the 24-bit mantissas x and y: integer division where it is known
// to equal the hardware, else the divider model. *fast tells which.
std::uint32_t div_mantissa(std::uint64_t x, std::uint64_t y, bool force_model, bool* fast) {
    if (force_model && !fast) return div_hardware(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) & 0x7FFFFFu;
    // For x < y the integer quotient decides only when it is exact, which needs y's odd part to
    // divide x: an odd part above x rules it out without the division.
    if (!fast && !force_model && x < y && (y >> std::countr_zero(y)) > x)
        return div_windowed(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) & 0x7FFFFFu;
    std::uint32_t q = 0;
    const bool decided = div_integer(x, y, &q);
    if (fast) *fast = decided;
    if (decided && !force_model) return q & 0x7FFFFFu;
    if (force_model) return div_hardware(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) & 0x7FFFFFu;
    return div_windowed(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) & 0x7FFFFFu;
}

// div_windowed of up to kLanes mantissas x[j] by the mantissas y[j], the lanes stepped side
// by side so that their independent steps overlap: q[j] gets the quotient mantissa of x[j].
constexpr int kLanes = 8;

// The lanes fit one 256-bit register each where the processor has them: chosen at load time,
// which ThreadSanitizer cannot run before it starts.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TORV_NO_LOAD_TIME_CHOICE
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TORV_NO_LOAD_TIME_CHOICE
#endif
#if defined(__x86_64__) && defined(__linux__) && !defined(TORV_NO_LOAD_TIME_CHOICE)
#define TORV_LANES_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define TORV_LANES_CLONES
#endif

TORV_LANES_CLONES void div_windowed_lanes(const std::uint32_t* x, const std::uint32_t* y, std::uint32_t* q, int count) {
    std::uint32_t minus_addend[kLanes], plus_addend[kLanes];
    std::uint32_t s[kLanes], k[kLanes], es[kLanes], ec[kLanes], plus_digits[kLanes], minus_digits[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        const std::uint32_t yj = j < count ? y[j] : y[0];
        minus_addend[j] = yj << 7;
        plus_addend[j] = ~(yj << 1) << 6;
        s[j] = (j < count ? x[j] : yj) << 6;
        k[j] = 0;
        es[j] = s[j];
        ec[j] = 0;
        plus_digits[j] = 0;
        minus_digits[j] = 0;
    }
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < kLanes; ++j) {
            const DigitMasks d = digit_masks(es[j], ec[j]);
            const std::uint32_t s2 = s[j] << 1, k2 = k[j] << 1;
            const std::uint32_t addend = (plus_addend[j] & d.plus) | (minus_addend[j] & d.minus);
            s[j] = s2 ^ k2 ^ addend;
            const std::uint32_t carries = ((s2 & k2) | (addend & (s2 | k2))) << 1;
            k[j] = carries | (d.plus & 0x40u);
            const std::uint32_t nonzero = d.plus | d.minus;
            es[j] = s2 ^ ((s[j] ^ s2) & nonzero);
            ec[j] = k2 ^ ((carries ^ k2) & nonzero);
            plus_digits[j] = plus_digits[j] << 1 | (d.plus & 1u);
            minus_digits[j] = minus_digits[j] << 1 | (d.minus & 1u);
        }
    }
    for (int j = 0; j < count; ++j) {
        const std::uint32_t r = plus_digits[j] - minus_digits[j];
        q[j] = (r >= (1u << 24) ? r >> 1 : r) & 0x7FFFFFu;
    }
}

// sqrt_windowed of up to kLanes mantissas m[j] with exponent parities g[j], stepped side by
// side as div_windowed_lanes does: r[j] gets the root mantissa of m[j].
TORV_LANES_CLONES void sqrt_windowed_lanes(const std::uint32_t* m, const std::uint32_t* g, std::uint32_t* r, int count) {
    std::uint32_t w[kLanes], v[kLanes], es[kLanes], ec[kLanes], a[kLanes];
    for (int j = 0; j < kLanes; ++j) {
        w[j] = j < count ? m[j] << (g[j] + 5) : 0x800000u << 5;
        v[j] = 0;
        es[j] = w[j];
        ec[j] = 0;
        a[j] = 0;
    }
    for (int n = 24; n >= 0; --n) {
        const std::uint32_t bit = 1u << n;
        for (int j = 0; j < kLanes; ++j) {
            const DigitMasks d = digit_masks(es[j], ec[j]);
            const std::uint32_t w2 = w[j] << 1, v2 = v[j] << 1;
            const std::uint32_t addend = ((~(a[j] + bit) & d.plus) | ((a[j] - bit) & d.minus)) << 5 & ~0x3Fu;
            w[j] = w2 ^ v2 ^ addend;
            const std::uint32_t carries = ((w2 & v2) | (addend & (w2 | v2))) << 1;
            v[j] = carries | (d.plus & 0x40u);
            const std::uint32_t nonzero = d.plus | d.minus;
            es[j] = w2 ^ ((w[j] ^ w2) & nonzero);
            ec[j] = v2 ^ ((carries ^ v2) & nonzero);
            a[j] += ((bit << 1) & d.plus) - ((bit << 1) & d.minus);
        }
    }
    for (int j = 0; j < count; ++j) r[j] = (a[j] >> 2) & 0x7FFFFFu;
}

std::uint32_t sqrt_mantissa(std::uint64_t m, std::uint32_t g, bool force_model, bool* fast) {
    if (force_model && !fast) return sqrt_hardware(static_cast<std::uint32_t>(m), g);
    const std::uint64_t r = isqrt(m << (27 + g));
    const bool decided = (r & 2) == 0;
    if (fast) *fast = decided;
    if (decided && !force_model) return static_cast<std::uint32_t>(r >> 2) & 0x7FFFFFu;
    if (force_model) return sqrt_hardware(static_cast<std::uint32_t>(m), g);
    return sqrt_windowed(static_cast<std::uint32_t>(m), g);
}

// What the exponents alone decide: a finished result, or the result's sign and exponent
// field with the mantissa still to find.
struct Prelude {
    bool done;
    F result;
    std::uint32_t sign_and_field;
};

inline Prelude div_prelude(F a, F b, Flags* flags) {
    const std::uint32_t sign = (a.bits ^ b.bits) & kSignBit;
    const std::uint32_t ea = exponent_field(a), eb = exponent_field(b);
    if (eb == 0) {
        detail::raise(ea == 0 ? &Flags::invalid : &Flags::divide_by_zero, flags);
        return {true, sign | kMaxMagnitude, 0};
    }
    if (ea == 0) return {true, sign, 0};
    const int lt = (a.bits & 0x7FFFFFu) < (b.bits & 0x7FFFFFu) ? 1 : 0;
    const int e = static_cast<int>(ea) - static_cast<int>(eb) + 126 + (1 - lt);
    if (static_cast<unsigned>(e - 1) >= 255u) return {true, detail::out_of_range(sign, e, flags), 0};
    return {false, 0u, sign | static_cast<std::uint32_t>(e) << 23};
}

inline Prelude sqrt_prelude(F a, Flags* flags) {
    const std::uint32_t ea = exponent_field(a);
    if (ea == 0) return {true, 0u, 0};
    if (a.bits & kSignBit) detail::raise(&Flags::invalid, flags);
    return {false, 0u, ((ea + 127) >> 1) << 23};
}

std::uint32_t sqrt_g(F a) { return (exponent_field(a) & 1) == 0 ? 1u : 0u; }

F div_uncached_impl(F a, F b, Flags* flags, bool force_model) {
    const Prelude p = div_prelude(a, b, flags);
    if (p.done) return p.result;
    return p.sign_and_field | div_mantissa((a.bits & 0x7FFFFFu) | 0x800000u, (b.bits & 0x7FFFFFu) | 0x800000u, force_model, nullptr);
}

F sqrt_uncached_impl(F a, Flags* flags, bool force_model) {
    const Prelude p = sqrt_prelude(a, flags);
    if (p.done) return p.result;
    return p.sign_and_field | sqrt_mantissa((a.bits & 0x7FFFFFu) | 0x800000u, sqrt_g(a), force_model, nullptr);
}

} // namespace

namespace detail {

// The hardware multiplier's 48-bit mantissa product of two 24-bit mantissas (leading ones
// set): the Booth rows reduced by the carry-save tree, as the hardware does it.
std::uint64_t mul_hardware_tree(std::uint64_t x, std::uint64_t y);
std::uint64_t mul_hardware(std::uint64_t x, std::uint64_t y);

std::atomic<std::uint64_t> div_cache[1024];
std::atomic<std::uint64_t> sqrt_cache[1024];

std::uint32_t div_miss(F a, F b, std::atomic<std::uint64_t>& entry, std::uint64_t key) {
    const std::uint32_t m = div_mantissa((a.bits & 0x7FFFFFu) | 0x800000u, (b.bits & 0x7FFFFFu) | 0x800000u, false, nullptr);
    entry.store(key << 23 | m, std::memory_order_relaxed);
    return m;
}

std::uint32_t sqrt_miss(F a, std::atomic<std::uint64_t>& entry, std::uint64_t key) {
    const std::uint32_t m = sqrt_mantissa((a.bits & 0x7FFFFFu) | 0x800000u, sqrt_g(a), false, nullptr);
    entry.store(key << 23 | m, std::memory_order_relaxed);
    return m;
}

F div_special(F a, F b, Flags* flags) { return div_prelude(a, b, flags).result; }

F out_of_range(std::uint32_t sign, int field, Flags* flags) {
    if (field <= 0) {
        raise(&Flags::underflow, flags);
        return sign;
    }
    raise(&Flags::overflow, flags);
    return sign | kMaxMagnitude;
}

F add_general(F a, F b, Flags* flags) { return add_integer(a, b, Round::toward_zero, flags); }

F mul_general(F a, F b, Flags* flags) {
    const std::uint32_t sign = (a.bits ^ b.bits) & kSignBit;
    const std::uint32_t ea = exponent_field(a), eb = exponent_field(b);
    if (ea == 0 || eb == 0) return sign;
    const std::uint64_t x = (a.bits & 0x7FFFFFu) | 0x800000u, y = (b.bits & 0x7FFFFFu) | 0x800000u;
    std::uint64_t p = x * y;
    // The hardware's product where truncation is not known to be exact; it is packed alike.
    if (!mul_truncation_exact(p) && !mul_rows_clear_below_16(b)) [[unlikely]]
        p = mul_hardware(x, y);
    const auto top = static_cast<std::uint32_t>(p >> 47) & 1u;
    const int e = static_cast<int>(ea + eb + top) - 127;
    if (static_cast<unsigned>(e - 1) >= 255u) return out_of_range(sign, e, flags);
    return sign | static_cast<std::uint32_t>(e) << 23 | (static_cast<std::uint32_t>(p >> (23 + top)) & 0x7FFFFFu);
}

std::uint64_t mul_hardware_tree(std::uint64_t x, std::uint64_t y) {
    // Radix-4 Booth recoding of y: the digit at shift s is y[s-1] + y[s] - 2 y[s+1].
    std::uint64_t row[13], neg[13];
    const std::uint64_t y2 = y << 1;  // bit s of y2 is y[s-1]
    for (int i = 0; i < 13; ++i) {
        const int s = 2 * i;
        const std::uint64_t below = (y2 >> s) & 1, here = (y >> s) & 1, above = (y >> (s + 1)) & 1;
        // |digit| is 1 when below != here, 2 when both differ from above; negative when above.
        const std::uint64_t one = below ^ here;
        const std::uint64_t two = (1 - one) & (here ^ above);
        const std::uint64_t magnitude = (x & (0 - one)) | ((x << 1) & (0 - two));
        const std::uint64_t negative = above & (one | two);
        row[i] = (magnitude ^ (0 - negative)) << s;
        neg[i] = negative << s;
    }
    // The negation bits of rows 10 to 22 ride in the rows above them; those of rows 0 to 8
    // never reach the adder.
    std::uint64_t r[13];
    for (int i = 0; i < 13; ++i) r[i] = i >= 6 ? row[i] | neg[i - 1] : row[i];
    auto csa = [](std::uint64_t u, std::uint64_t v, std::uint64_t w, std::uint64_t& sum, std::uint64_t& carry) {
        sum = u ^ v ^ w;
        carry = majority(u, v, w) << 1;
    };
    std::uint64_t s1, c1, s2, c2, s3, c3, s4, c4, s5, c5, s6, c6, s7, c7, s8, c8, s9, c9, s10, c10, sum, carry;
    csa(r[1], r[2], r[3], s1, c1);
    csa(s1, r[0], c1, s2, c2);
    csa(r[5], r[6], r[7], s3, c3);
    csa(s3, r[4], c3, s4, c4);
    csa(r[9], r[10], r[11], s5, c5);
    csa(s5, r[8], c5, s6, c6);
    csa(s4, c4, c2, s7, c7);
    csa(s7, s2, c7, s8, c8);
    csa(s6, r[12], c6, s9, c9);
    csa(c9, s9, c8, s10, c10);
    csa(s10, s8, c10, sum, carry);
    // The sum row's low sixteen bits never reach the final adder.
    constexpr std::uint64_t kKept = 0x0000FFFFFFFF0000u;
    return ((sum & kKept) + carry) & kKept;
}

// The same result with less work. Each adder keeps the sum of its inputs, so SUM + CARRY is
// the sum of the rows, which is x × y less the negation bits that never reach the adder (those
// of rows 0 to 8). The result drops SUM's low sixteen bits, and those depend only on the low
// sixteen bits of the rows below shift 16.
#if defined(__SSE2__) && defined(__x86_64__)
// The eight rows' low sixteen bits are made at once in 16-bit lanes, in the order 2, 10, 0, 8,
// 4, 12, 6, 14 of their shifts, so that the two halves of the vector, read as integers, hold
// the operands of the first adders side by side in 16-bit fields: the first two levels of the
// tree run on both branches at once.
std::uint64_t mul_hardware(std::uint64_t x, std::uint64_t y) {
    // Bit s of each lane's row (its shift), the bits from s up, and bit s + 1.
    const __m128i bit = _mm_setr_epi16(4, 1024, 1, 256, 16, 4096, 64, 16384);
    const __m128i from = _mm_setr_epi16(-4, -1024, -1, -256, -16, -4096, -64, -16384);
    const __m128i next = _mm_slli_epi16(bit, 1);
    // Bit s of y << 1 is y[s-1], bit s + 1 is y[s]; bit s of y >> 1 is y[s+1].
    const __m128i y_up = _mm_set1_epi16(static_cast<short>(y << 1));
    const __m128i y_down = _mm_set1_epi16(static_cast<short>(y >> 1));
    const __m128i below = _mm_cmpeq_epi16(_mm_and_si128(y_up, bit), bit);
    const __m128i here = _mm_cmpeq_epi16(_mm_and_si128(y_up, next), next);
    const __m128i above = _mm_cmpeq_epi16(_mm_and_si128(y_down, bit), bit);
    const __m128i one = _mm_xor_si128(below, here);
    const __m128i two = _mm_andnot_si128(one, _mm_xor_si128(here, above));
    // x << s and 2x << s, cut to sixteen bits.
    const __m128i x_shifted = _mm_mullo_epi16(_mm_set1_epi16(static_cast<short>(x)), bit);
    const __m128i magnitude = _mm_or_si128(_mm_and_si128(x_shifted, one), _mm_and_si128(_mm_slli_epi16(x_shifted, 1), two));
    const __m128i negative = _mm_and_si128(above, _mm_or_si128(one, two));
    const __m128i rows = _mm_and_si128(_mm_xor_si128(magnitude, negative), from);
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(rows));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(rows, rows)));
    // Negation bits by shift: digit s is negative when y[s+1] is set and y[s-1], y[s] are not
    // both set.
    const std::uint32_t y32 = static_cast<std::uint32_t>(y);
    const std::uint32_t negations = (y32 >> 1) & ~((y32 << 1) & y32) & 0x5555u;
    const std::uint32_t dropped_negations = negations & 0x155u;
    // Fields: u = (row 2, row 10), v = (row 4, row 12 | N10), w = (row 6, row 14 | N12), then
    // (row 0, row 8).
    const auto u = static_cast<std::uint32_t>(low), r0_r8 = static_cast<std::uint32_t>(low >> 32);
    const std::uint32_t v = static_cast<std::uint32_t>(high) | (negations & 0x400u) << 16;
    const std::uint32_t w = static_cast<std::uint32_t>(high >> 32) | (negations & 0x1000u) << 16;
    // A carry never crosses into the next field.
    constexpr std::uint32_t kFieldCarries = 0xFFFEFFFEu;
    const std::uint32_t s13 = u ^ v ^ w, c13 = (majority32(u, v, w) << 1) & kFieldCarries;
    const std::uint32_t s24 = s13 ^ r0_r8 ^ c13, c24 = (majority32(s13, r0_r8, c13) << 1) & kFieldCarries;
    const std::uint32_t s2 = s24 & 0xFFFFu, s4 = s24 >> 16, c2 = c24 & 0xFFFFu, c4 = c24 >> 16;
    const std::uint32_t s7 = s4 ^ c4 ^ c2, c7 = majority32(s4, c4, c2) << 1;
    const std::uint32_t s8 = s7 ^ s2 ^ c7, c8 = majority32(s7, s2, c7) << 1;
    // Row 16 is zero below bit 16 but for N14; rows 18 to 24 are zero there.
    const std::uint32_t r16 = negations & 0x4000u;
    const std::uint32_t s10 = r16 ^ c8, c10 = (r16 & c8) << 1;
    const std::uint32_t sum = s10 ^ s8 ^ c10;
    constexpr std::uint64_t kKept = 0x0000FFFFFFFF0000u;
    return (x * y - dropped_negations - (sum & 0xFFFFu)) & kKept;
}
#else
std::uint64_t mul_hardware(std::uint64_t x, std::uint64_t y) {
    const auto x32 = static_cast<std::uint32_t>(x), y2 = static_cast<std::uint32_t>(y) << 1;
    std::uint32_t r[9];
    std::uint32_t dropped_negations = 0, previous_negation = 0;
    for (int i = 0; i < 8; ++i) {
        const int s = 2 * i;
        const std::uint32_t below = (y2 >> s) & 1, here = (y2 >> (s + 1)) & 1, above = (y2 >> (s + 2)) & 1;
        const std::uint32_t one = below ^ here;
        const std::uint32_t two = (1 - one) & (here ^ above);
        const std::uint32_t magnitude = (x32 & (0 - one)) | ((x32 << 1) & (0 - two));
        const std::uint32_t negative = above & (one | two);
        r[i] = (((magnitude ^ (0 - negative)) << s) | (i >= 6 ? previous_negation : 0)) & 0xFFFFu;
        previous_negation = negative << s;
        if (i <= 4) dropped_negations += previous_negation;
    }
    r[8] = previous_negation & 0xFFFFu;  // row 16 itself is zero below bit 16
    auto csa = [](std::uint32_t u, std::uint32_t v, std::uint32_t w, std::uint32_t& sum, std::uint32_t& carry) {
        sum = u ^ v ^ w;
        carry = majority32(u, v, w) << 1;
    };
    std::uint32_t s1, c1, s2, c2, s3, c3, s4, c4, s7, c7, s8, c8, s10, c10, sum, carry;
    csa(r[1], r[2], r[3], s1, c1);
    csa(s1, r[0], c1, s2, c2);
    csa(r[5], r[6], r[7], s3, c3);
    csa(s3, r[4], c3, s4, c4);
    // Rows 18 to 24 are zero below bit 16, which leaves row 16 alone in the other branch.
    csa(s4, c4, c2, s7, c7);
    csa(s7, s2, c7, s8, c8);
    csa(0, r[8], c8, s10, c10);
    csa(s10, s8, c10, sum, carry);
    constexpr std::uint64_t kKept = 0x0000FFFFFFFF0000u;
    return (x * y - dropped_negations - (sum & 0xFFFFu)) & kKept;
}

#endif

} // namespace detail

F rsqrt(F a, F b, Flags* flags) { return div(a, sqrt(b, flags), flags); }

namespace {

// out[i] = div(dividend(i), divisor(i)) for i below n: cache hits and the quotients integer
// division decides at once, the rest through the lanes.
template <typename Dividend, typename Divisor>
void div_batch(Dividend dividend, Divisor divisor, F* out, std::size_t n) {
    // The quotients the integer division leaves open wait here for the lanes.
    std::size_t at[kLanes];
    std::uint32_t head[kLanes], x[kLanes], y[kLanes], m[kLanes];
    std::uint64_t key[kLanes];
    std::atomic<std::uint64_t>* entry[kLanes];
    int pending = 0;
    auto flush = [&] {
        div_windowed_lanes(x, y, m, pending);
        for (int j = 0; j < pending; ++j) {
            entry[j]->store(key[j] << 23 | m[j], std::memory_order_relaxed);
            out[at[j]] = head[j] | m[j];
        }
        pending = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const F ai = dividend(i), bi = divisor(i);
        const std::uint32_t ea = exponent_field(ai), ma = ai.bits & 0x7FFFFFu;
        const std::uint32_t eb = exponent_field(bi), mb = bi.bits & 0x7FFFFFu;
        const int e = static_cast<int>(ea) - static_cast<int>(eb) + 127 - (ma < mb ? 1 : 0);
        if (ea == 0 || eb == 0 || static_cast<unsigned>(e - 1) >= 255u) {
            out[i] = detail::div_special(ai, bi, nullptr);
            continue;
        }
        const std::uint32_t h = ((ai.bits ^ bi.bits) & kSignBit) | static_cast<std::uint32_t>(e) << 23;
        std::atomic<std::uint64_t>& slot = detail::div_entry(ma, mb);
        const std::uint64_t k = mb | static_cast<std::uint64_t>(ma >> 10) << 23 | detail::kCacheKeyMark;
        const std::uint64_t word = slot.load(std::memory_order_relaxed);
        if ((word >> 23) == k) {
            out[i] = h | (static_cast<std::uint32_t>(word) & 0x7FFFFFu);
            continue;
        }
        std::uint32_t q = 0;
        if (div_integer(ma | 0x800000u, mb | 0x800000u, &q)) {
            q &= 0x7FFFFFu;
            slot.store(k << 23 | q, std::memory_order_relaxed);
            out[i] = h | q;
            continue;
        }
        at[pending] = i;
        head[pending] = h;
        x[pending] = ma | 0x800000u;
        y[pending] = mb | 0x800000u;
        key[pending] = k;
        entry[pending] = &slot;
        if (++pending == kLanes) flush();
    }
    if (pending > 0) flush();
}

} // namespace

void div_each(const F* a, F b, F* out, std::size_t n) {
    div_batch([a](std::size_t i) { return a[i]; }, [b](std::size_t) { return b; }, out, n);
}

void div_by_each(F a, const F* b, F* out, std::size_t n) {
    div_batch([a](std::size_t) { return a; }, [b](std::size_t i) { return b[i]; }, out, n);
}

void div_pairs(const F* a, const F* b, F* out, std::size_t n) {
    div_batch([a](std::size_t i) { return a[i]; }, [b](std::size_t i) { return b[i]; }, out, n);
}

void sqrt_each(const F* a, F* out, std::size_t n) {
    // The roots the integer square root leaves open wait here for the lanes.
    std::size_t at[kLanes];
    std::uint32_t head[kLanes], m[kLanes], g[kLanes], r[kLanes];
    std::uint64_t key[kLanes];
    std::atomic<std::uint64_t>* entry[kLanes];
    int pending = 0;
    auto flush = [&] {
        sqrt_windowed_lanes(m, g, r, pending);
        for (int j = 0; j < pending; ++j) {
            entry[j]->store(key[j] << 23 | r[j], std::memory_order_relaxed);
            out[at[j]] = head[j] | r[j];
        }
        pending = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const F ai = a[i];
        const std::uint32_t ea = exponent_field(ai);
        if (ea == 0) {
            out[i] = 0u;
            continue;
        }
        const std::uint32_t h = ((ea + 127) >> 1) << 23;
        const std::uint32_t key24 = (ai.bits & 0xFFFFFFu) ^ 0x800000u;
        std::atomic<std::uint64_t>& slot = detail::sqrt_cache[(key24 * detail::kCacheHash) >> 22];
        const std::uint64_t k = key24 | detail::kCacheKeyMark;
        const std::uint64_t word = slot.load(std::memory_order_relaxed);
        if ((word >> 23) == k) {
            out[i] = h | (static_cast<std::uint32_t>(word) & 0x7FFFFFu);
            continue;
        }
        const std::uint32_t mi = (ai.bits & 0x7FFFFFu) | 0x800000u, gi = sqrt_g(ai);
        const std::uint64_t root = isqrt(std::uint64_t{mi} << (27 + gi));
        if ((root & 2) == 0) {
            const auto q = static_cast<std::uint32_t>(root >> 2) & 0x7FFFFFu;
            slot.store(k << 23 | q, std::memory_order_relaxed);
            out[i] = h | q;
            continue;
        }
        at[pending] = i;
        head[pending] = h;
        m[pending] = mi;
        g[pending] = gi;
        key[pending] = k;
        entry[pending] = &slot;
        if (++pending == kLanes) flush();
    }
    if (pending > 0) flush();
}

std::int32_t to_fixed(F a, int power) {
    // Beyond ±400 every nonzero value is far outside the range or below one either way.
    power = std::clamp(power, -400, 400);
    return saturate_cast<std::int32_t>(std::ldexp(to_double(a), power));
}

F from_fixed(std::int32_t x, int power) {
    power = std::clamp(power, -400, 400);
    return from_double(std::ldexp(static_cast<double>(x), -power), Round::toward_zero, nullptr);
}

F from_double(double x, Round round, Flags* flags) {
    const std::uint64_t u = std::bit_cast<std::uint64_t>(x);
    const std::uint32_t sign = static_cast<std::uint32_t>(u >> 63) << 31;
    int e = static_cast<int>((u >> 52) & 0x7FF);
    const std::uint64_t fraction = u & 0xFFFFFFFFFFFFFu;
    if (e == 0) {
        if (fraction) detail::raise(&Flags::underflow, flags);
        return sign;
    }
    if (e == 2047) {
        if (fraction == 0) {
            detail::raise(&Flags::overflow, flags);
            return sign | kMaxMagnitude;
        }
        detail::raise(&Flags::invalid, flags);
        return kMaxMagnitude;
    }
    std::uint32_t m = static_cast<std::uint32_t>(fraction >> 29);
    if (round == Round::nearest) {
        const std::uint64_t dropped = fraction & 0x1FFFFFFFu;
        if (dropped > 0x10000000u || (dropped == 0x10000000u && (m & 1))) {
            if (++m == 0x800000u) {
                m = 0;
                ++e;
            }
        }
    }
    if (e <= 896) {
        detail::raise(&Flags::underflow, flags);
        return sign;
    }
    if (e >= 1152) {
        detail::raise(&Flags::overflow, flags);
        return sign | kMaxMagnitude;
    }
    return sign | static_cast<std::uint32_t>(e - 896) << 23 | m;
}

namespace model {

F add(F a, F b, Round round, Flags* flags) {
    std::uint32_t x = a.bits, y = b.bits;
    if (is_zero(x)) x &= kSignBit;
    if (is_zero(y)) y &= kSignBit;
    const int d = static_cast<int>(exponent_field(x)) - static_cast<int>(exponent_field(y));
    if (d > 24) y &= kSignBit;
    else if (d >= 2) y &= ~((1u << (d - 1)) - 1);
    else if (d < -24) x &= kSignBit;
    else if (d <= -2) x &= ~((1u << (-d - 1)) - 1);
    // Two such values always sum exactly in binary64.
    const double sum = to_double(x) + to_double(y);
    if (sum == 0.0) return x & y & kSignBit;
    return from_double(sum, round, flags);
}

F mul(F a, F b, Flags* flags) {
    const std::uint32_t sign = (a.bits ^ b.bits) & kSignBit;
    const std::uint32_t ea = exponent_field(a), eb = exponent_field(b);
    if (ea == 0 || eb == 0) return sign;
    const std::uint64_t h = detail::mul_hardware_tree((a.bits & 0x7FFFFFu) | 0x800000u, (b.bits & 0x7FFFFFu) | 0x800000u);
    const std::uint32_t top = static_cast<std::uint32_t>(h >> 47) & 1u;
    const int e = static_cast<int>(ea + eb + top) - 127;
    if (static_cast<unsigned>(e - 1) >= 255u) return detail::out_of_range(sign, e, flags);
    return sign | static_cast<std::uint32_t>(e) << 23 | (static_cast<std::uint32_t>(h >> (23 + top)) & 0x7FFFFFu);
}

F div(F a, F b, Flags* flags) { return div_uncached_impl(a, b, flags, true); }
F sqrt(F a, Flags* flags) { return sqrt_uncached_impl(a, flags, true); }
F div_uncached(F a, F b, Flags* flags) { return div_uncached_impl(a, b, flags, false); }
F sqrt_uncached(F a, Flags* flags) { return sqrt_uncached_impl(a, flags, false); }

bool mul_fast(F a, F b) {
    if (is_zero(a) || is_zero(b)) return true;
    const std::uint64_t x = (a.bits & 0x7FFFFFu) | 0x800000u, y = (b.bits & 0x7FFFFFu) | 0x800000u;
    return detail::mul_truncation_exact(x * y) || detail::mul_rows_clear_below_16(b);
}

bool div_fast(F a, F b) {
    if (is_zero(a) || is_zero(b)) return true;
    bool fast = false;
    div_mantissa((a.bits & 0x7FFFFFu) | 0x800000u, (b.bits & 0x7FFFFFu) | 0x800000u, false, &fast);
    return fast;
}

bool sqrt_fast(F a) {
    if (is_zero(a)) return true;
    bool fast = false;
    sqrt_mantissa((a.bits & 0x7FFFFFu) | 0x800000u, (exponent_field(a) & 1) == 0 ? 1 : 0, false, &fast);
    return fast;
}

} // namespace model

} // namespace torv::ee

namespace torv::ps2 {

float mul(float a, float b) {
    const auto ua = std::bit_cast<std::uint32_t>(a), ub = std::bit_cast<std::uint32_t>(b);
    const std::uint32_t sign = (ua ^ ub) & ee::kSignBit;
    const std::uint32_t ea = (ua >> 23) & 0xFFu, eb = (ub >> 23) & 0xFFu;
    if (ea == 0 || eb == 0) return std::bit_cast<float>(sign);
    const std::uint64_t p = static_cast<std::uint64_t>((ua & 0x7FFFFFu) | 0x800000u) * ((ub & 0x7FFFFFu) | 0x800000u);
    const std::uint32_t top = static_cast<std::uint32_t>(p >> 47);
    const int e = static_cast<int>(ea + eb + top) - 127;
    if (e < 1) return std::bit_cast<float>(sign);
    if (e > 255) return std::bit_cast<float>(sign | ee::kMaxMagnitude);
    return std::bit_cast<float>(sign | static_cast<std::uint32_t>(e) << 23 | (static_cast<std::uint32_t>(p >> (23 + top)) & 0x7FFFFFu));
}

float add(float a, float b) {
    const ee::F x = std::bit_cast<std::uint32_t>(a), y = std::bit_cast<std::uint32_t>(b);
    // Only two zero operands can sum to zero with both signs negative.
    if (ee::is_zero(x) && ee::is_zero(y)) return 0.0f;
    return std::bit_cast<float>(ee::add(x, y).bits);
}

std::int32_t to_int(float a) { return ee::to_int(std::bit_cast<std::uint32_t>(a)); }

} // namespace torv::ps2
