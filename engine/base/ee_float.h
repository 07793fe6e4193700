#pragma once

// The console's main-processor float, bit for bit, on 32-bit patterns. It differs from IEEE
// single precision: exponent field 0 reads as a zero of its sign whatever the mantissa, field
// 255 is an ordinary exponent (no infinities or NaNs; the largest magnitude is 0x7FFFFFFF),
// results are truncated toward zero, the smaller addend loses its low bits before an
// addition, and the multiplier, divider and square root follow the hardware's own bit-level
// behaviour. No host float result ever enters a console value except through the conversions
// below.
//
// Threads: every call may run on any thread at once. div and sqrt share process-wide result
// caches of single 64-bit atomic words (relaxed), so a hit always equals the uncached result.

#include <atomic>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace torv::ee {

// A console float pattern. Patterns and F convert into each other implicitly (any integer
// type gives its low 32 bits); host floats never do: use from_host / to_host.
struct F {
    std::uint32_t bits = 0;

    constexpr F() = default;
    template <std::integral T>
    constexpr F(T pattern) : bits(static_cast<std::uint32_t>(pattern)) {}
    F(float) = delete;
    F(double) = delete;
    F(long double) = delete;

    constexpr operator std::uint32_t() const { return bits; }
    operator float() const = delete;
    operator double() const = delete;
};

// Set to 1 by an operation, never cleared by one.
struct Flags {
    std::uint8_t overflow = 0;
    std::uint8_t underflow = 0;
    std::uint8_t divide_by_zero = 0;
    std::uint8_t invalid = 0;
};

// toward_zero is the console's rounding; nearest rounds half to even.
enum class Round : std::uint8_t { toward_zero = 0, nearest = 1 };

inline constexpr std::uint32_t kSignBit = 0x80000000u;
inline constexpr std::uint32_t kMaxMagnitude = 0x7FFFFFFFu;

constexpr std::uint32_t exponent_field(F a) { return (a.bits >> 23) & 0xFFu; }
// True for every pattern whose exponent field is 0, both signs.
constexpr bool is_zero(F a) { return exponent_field(a) == 0; }

namespace detail {

inline void raise(std::uint8_t Flags::*flag, Flags* flags) {
    if (flags) flags->*flag = 1;
}

// The result of a value mag × 2^(field - 150): normalised, truncated (or rounded half to
// even), then flushed to zero or clamped by the exponent range. mag is nonzero and below 2^40.
inline F pack(std::uint32_t sign, std::uint64_t mag, int field, Round round, Flags* flags) {
    const int top = 63 - std::countl_zero(mag);
    field += top - 23;
    std::uint64_t m;
    if (top > 23) {
        const int shift = top - 23;
        m = mag >> shift;
        if (round == Round::nearest) {
            const std::uint64_t dropped = mag & ((std::uint64_t{1} << shift) - 1);
            const std::uint64_t half = std::uint64_t{1} << (shift - 1);
            if (dropped > half || (dropped == half && (m & 1))) {
                if (++m == (std::uint64_t{1} << 24)) {
                    m >>= 1;
                    ++field;
                }
            }
        }
    } else {
        m = mag << (23 - top);
    }
    if (field <= 0) {
        raise(&Flags::underflow, flags);
        return sign;
    }
    if (field >= 256) {
        raise(&Flags::overflow, flags);
        return sign | kMaxMagnitude;
    }
    return sign | static_cast<std::uint32_t>(field) << 23 | (static_cast<std::uint32_t>(m) & 0x7FFFFFu);
}

// A result whose exponent field fell outside 1..255: the signed zero or the signed maximum.
F out_of_range(std::uint32_t sign, int field, Flags* flags);

// mul for every operand: integer product, truncated where that is exact (the dropped bits
// say so, or the second operand's rows do), else the model.
F mul_general(F a, F b, Flags* flags);
// add when an operand's field is 0: that operand is a zero, so the other is the exact sum.
constexpr F add_with_zero(F a, F b) {
    if (!is_zero(a)) return a;
    if (!is_zero(b)) return b;
    return a.bits & b.bits & kSignBit;
}

// True when truncating the exact mantissa product p equals the hardware's result: the
// dropped bits (the low 23, or 24 for a product of 2 or more) hold a one at bit 16 or above.
constexpr bool mul_truncation_exact(std::uint64_t p) {
    const std::uint64_t top = p >> 47;
    return ((p >> 16) & (0x7Fu | top << 7)) != 0;
}

// True when the second operand's mantissa has its low sixteen bits clear (0.5, 0.75, 4, whole
// numbers of up to eight significant bits and the like). Then every recoded digit below shift
// 16 is zero, so no row and no negation bit reaches below bit 16, the sum row's low bits that
// the final adder drops are zero, and the hardware's product is the exact one: truncating it
// is the result whatever the first operand.
constexpr bool mul_rows_clear_below_16(F b) { return (b.bits & 0xFFFFu) == 0; }

// add in integers, for both roundings: the sum of the aligned mantissas, normalised and packed.
inline F add_integer(F a, F b, Round round, Flags* flags) {
    // x is the operand of larger magnitude, so the sum has x's sign and needs no negation.
    const std::uint32_t ma = a.bits & kMaxMagnitude, mb = b.bits & kMaxMagnitude;
    const bool swap = mb > ma;
    const std::uint32_t x = swap ? b.bits : a.bits;
    const std::uint32_t mx = swap ? mb : ma, my = swap ? ma : mb;
    const std::uint32_t ex = mx >> 23, ey = my >> 23;
    if (ey == 0) [[unlikely]]
        return add_with_zero(a, b);
    // Scaled by 2^(ex - 151): one guard bit below x's last bit. Shifting y's mantissa right by
    // the field difference drops exactly the bits the console clears before adding, and all
    // of them beyond a difference of 24.
    const std::uint32_t d = ex - ey;
    const std::uint32_t sx = ((mx & 0x7FFFFFu) | 0x800000u) << 1;
    const std::uint32_t sy = (((my & 0x7FFFFFu) | 0x800000u) << 1) >> (d < 31 ? d : 31);
    const std::uint32_t negate = 0u - ((a.bits ^ b.bits) >> 31);
    const std::uint32_t sum = sx + ((sy ^ negate) - negate);
    // Only operands of opposite signs cancel, and then the zero is +0.
    if (sum == 0) return 0u;
    // Below 2^26: normalising to bit 31 keeps every bit; the low eight are the dropped ones.
    const int lead = std::countl_zero(sum);
    const std::uint32_t normal = sum << lead;
    std::uint32_t m = normal >> 8;
    int field = static_cast<int>(ex) + 7 - lead;
    if (round == Round::nearest) {
        const std::uint32_t dropped = normal & 0xFFu;
        if (dropped > 0x80u || (dropped == 0x80u && (m & 1))) {
            if (++m == 0x1000000u) {
                m >>= 1;
                ++field;
            }
        }
    }
    const std::uint32_t sign = x & kSignBit;
    if (static_cast<unsigned>(field - 1) >= 255u) [[unlikely]]
        return out_of_range(sign, field, flags);
    // m carries the leading one, which adds one to field - 1.
    return sign | ((static_cast<std::uint32_t>(field - 1) << 23) + m);
}

// Host doubles of console values of fields 1 to 254 (read as host floats of the same value),
// kept in vector registers on hosts that have them, so that nothing crosses to the integer
// registers that need not.
#if defined(__SSE2__) && defined(__x86_64__)
using HostDouble = __m128d;
inline HostDouble widen(std::uint32_t pattern) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(pattern)))); }
inline __m128d high_half(__m128d v) { return _mm_castsi128_pd(_mm_shuffle_epi32(_mm_castpd_si128(v), 0xEE)); }
// The sum and the difference of the two patterns in the low and high half of pair.
inline HostDouble host_sum_of_pair(std::uint64_t pair) {
    const __m128d both = _mm_cvtps_pd(_mm_castsi128_ps(_mm_cvtsi64_si128(static_cast<long long>(pair))));
    return _mm_add_sd(both, high_half(both));
}
inline HostDouble host_difference_of_pair(std::uint64_t pair) {
    const __m128d both = _mm_cvtps_pd(_mm_castsi128_ps(_mm_cvtsi64_si128(static_cast<long long>(pair))));
    return _mm_sub_sd(both, high_half(both));
}
inline HostDouble host_product(HostDouble x, HostDouble y) { return _mm_mul_sd(x, y); }
inline std::uint64_t host_bits(HostDouble v) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_castpd_si128(v))); }
// The host float pattern of v with the low 29 fraction bits cleared: v truncated to 24
// significant bits. Where that value is a normal float of fields 2 to 253 the conversion is
// exact in every host rounding mode; values beyond give patterns outside those fields.
inline std::uint32_t truncated_float(HostDouble v) {
    const __m128d cut = _mm_and_pd(v, _mm_castsi128_pd(_mm_set_epi64x(0, static_cast<long long>(~std::uint64_t{0x1FFFFFFF}))));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_castps_si128(_mm_cvtpd_ps(cut))));
}
#else
using HostDouble = double;
inline HostDouble widen(std::uint32_t pattern) { return static_cast<double>(std::bit_cast<float>(pattern)); }
inline HostDouble host_sum_of_pair(std::uint64_t pair) {
    return widen(static_cast<std::uint32_t>(pair)) + widen(static_cast<std::uint32_t>(pair >> 32));
}
inline HostDouble host_difference_of_pair(std::uint64_t pair) {
    return widen(static_cast<std::uint32_t>(pair)) - widen(static_cast<std::uint32_t>(pair >> 32));
}
inline HostDouble host_product(HostDouble x, HostDouble y) { return x * y; }
inline std::uint64_t host_bits(HostDouble v) { return std::bit_cast<std::uint64_t>(v); }
inline std::uint32_t truncated_float(HostDouble v) {
    // Double exponent 897 to 1150 is console field 1 to 254; anything else gives 0, a pattern
    // outside the fields the callers take.
    const std::uint64_t u = std::bit_cast<std::uint64_t>(v);
    if (static_cast<std::uint32_t>(u >> 52 & 0x7FFu) - 897u >= 254u) return 0;
    return static_cast<std::uint32_t>(u >> 32 & kSignBit) | static_cast<std::uint32_t>((u >> 29) - (std::uint64_t{896} << 23));
}
#endif

// Whether the pattern's exponent field lies in lo..hi (both at least 1).
constexpr bool field_within(std::uint32_t pattern, std::uint32_t lo, std::uint32_t hi) {
    // Doubling drops the sign and leaves the field in the top byte.
    return (pattern * 2u) - (lo << 24) <= ((hi - lo) << 24 | 0xFFFFFFu);
}

// add_integer truncating, out of line: the fallback of add's host-double path.
F add_general(F a, F b, Flags* flags);

// The bits the addends keep of their patterns (a's in the low half, b's in the high half), by
// how far b's field lies above a's, modulo 512 (a difference below zero reads at 512 plus it).
// For the operand whose field is lower by d, a difference of 2 to 24 clears its low d - 1
// mantissa bits (the console keeps one guard bit below the larger operand's last bit), beyond
// 24 nothing is left (the pattern becomes +0, which leaves the other operand's value the sum).
inline constexpr auto kAddKeep = [] {
    auto keep = [](int d) -> std::uint32_t { return d <= 1 ? 0xFFFFFFFFu : d > 24 ? 0u : ~((1u << (d - 1)) - 1u); };
    struct Table {
        std::uint64_t masks[512];
    } t{};
    for (int up = -255; up <= 255; ++up) t.masks[up & 511] = keep(up) | std::uint64_t{keep(-up)} << 32;
    return t;
}();

// add (or sub when subtract is set) truncating. With the smaller operand cut as the console
// cuts it, both are host floats (fields 1 to 254; field 255 reads as an infinity or a NaN)
// whose double sum is exact: it spans at most 26 bits. Truncating that sum to 24 significant
// bits is the console's result.
template <bool subtract>
inline F sum_truncated(F a, F b, Flags* flags) {
    // The cut depends on the fields alone, so b's sign flip for sub need not reach the index.
    const std::uint32_t up = ((b.bits & 0x7F800000u) - (a.bits & 0x7F800000u)) >> 23;
    const std::uint64_t kept = (std::uint64_t{b.bits} << 32 | a.bits) & kAddKeep.masks[up];
    const std::uint32_t r = truncated_float(subtract ? host_difference_of_pair(kept) : host_sum_of_pair(kept));
    // Fields 26 to 253 only. A field-0 operand (a zero whatever its mantissa, which the host
    // reads as a denormal) is cut away entirely beside a field of 25 or more, and beside a
    // lower one the sum lies below field 26. A zero sum, the ends of the range and the
    // infinities and NaNs of field 255 go the integer way too, but for two classes it answers
    // without a flag: a field-0 operand (a zero, so the other operand is the sum, and two
    // zeros give -0 only when both are negative) and two patterns that differ only in the
    // sign (an exact +0).
    if (!field_within(r, 26, 253)) [[unlikely]] {
        const F c = subtract ? F(b.bits ^ kSignBit) : b;
        if (is_zero(a) || is_zero(c)) return add_with_zero(a, c);
        if ((a.bits ^ c.bits) == kSignBit) return 0u;
        return add_general(a, c, flags);
    }
    return r;
}

} // namespace detail

// Console sum. The operand with the smaller exponent keeps only one bit below the other's last
// mantissa bit (nothing of it when the fields differ by more than 24); an exact zero sum is -0
// only when both operands are negative.
inline F add(F a, F b, Round round = Round::toward_zero, Flags* flags = nullptr) {
    if (round == Round::nearest) return detail::add_integer(a, b, round, flags);
    return detail::sum_truncated<false>(a, b, flags);
}

// add with the second operand's sign flipped.
inline F sub(F a, F b, Round round = Round::toward_zero, Flags* flags = nullptr) {
    if (round == Round::nearest) return detail::add_integer(a, F(b.bits ^ kSignBit), round, flags);
    return detail::sum_truncated<true>(a, b, flags);
}
inline F add(F a, F b, Flags* flags) { return add(a, b, Round::toward_zero, flags); }
inline F sub(F a, F b, Flags* flags) { return sub(a, b, Round::toward_zero, flags); }

// Console product, in this operand order: the hardware recodes the second operand, so in rare
// cases a swapped pair differs in the last bit.
inline F mul(F a, F b, Flags* flags = nullptr) {
    // Fields 1 to 254 read as host floats of the same value, whose product is exact in double;
    // field 255 reads as an infinity or a NaN, whose product falls outside the fields taken
    // below. Field 0 (host zeros and denormals) is a zero whatever its mantissa: the product
    // is the zero of the two signs, with no flag.
    if ((a.bits & 0x7F800000u) == 0 || (b.bits & 0x7F800000u) == 0) return (a.bits ^ b.bits) & kSignBit;
    const detail::HostDouble p = detail::host_product(detail::widen(a.bits), detail::widen(b.bits));
    const std::uint64_t u = detail::host_bits(p);
    // The 29 fraction bits below the result's mantissa hold the product's dropped bits from
    // bit 22 on: a one in bits 22-28 means a one at the product's bit 16 or above, where
    // truncation is the hardware's result. Without one the hardware's product is still the
    // exact one when b's mantissa has its low sixteen bits clear (halves, whole numbers,
    // directions along an axis); otherwise the general path decides (a few of those would
    // truncate too).
    if ((u & 0x1FC00000u) == 0 && !detail::mul_rows_clear_below_16(b)) [[unlikely]]
        return detail::mul_general(a, b, flags);
    // Fields 2 to 253 only: the ends of the range and beyond go the general way.
    const std::uint32_t r = detail::truncated_float(p);
    if (!detail::field_within(r, 2, 253)) [[unlikely]]
        return detail::mul_general(a, b, flags);
    return r;
}

namespace detail {

// Division and square-root results by mantissa, process-wide. An entry holds its key (with
// bit 40 set, so the zero words of the start never match) above the 23-bit result, in one
// word: a reader sees a whole old entry or a whole new one.
extern std::atomic<std::uint64_t> div_cache[1024];
extern std::atomic<std::uint64_t> sqrt_cache[1024];
inline constexpr std::uint64_t kCacheKeyMark = std::uint64_t{1} << 40;
inline constexpr std::uint32_t kCacheHash = 0x9E3779B1u;

// The division entry of two mantissas: bits 0-9 of the dividend's go into the index, the rest
// of both into the key, and the key's bits also spread the index (dividends that differ only
// above bit 9 would otherwise share one entry).
inline std::atomic<std::uint64_t>& div_entry(std::uint32_t ma, std::uint32_t mb) {
    const std::uint32_t spread = mb * kCacheHash + (ma >> 10) * 0x85EBCA77u;
    return div_cache[(spread >> 22) ^ (ma & 0x3FFu)];
}

// Compute the mantissa of a missed entry and store it.
std::uint32_t div_miss(F a, F b, std::atomic<std::uint64_t>& entry, std::uint64_t key);
std::uint32_t sqrt_miss(F a, std::atomic<std::uint64_t>& entry, std::uint64_t key);
// Results that the exponent fields decide alone.
F div_special(F a, F b, Flags* flags);

} // namespace detail

// Console quotient. A divisor with field 0 gives the quotient's sign with every other bit set
// (invalid for 0/0, divide_by_zero otherwise); a dividend with field 0 gives the signed zero.
inline F div(F a, F b, Flags* flags = nullptr) {
    const std::uint32_t ea = exponent_field(a), eb = exponent_field(b);
    const std::uint32_t ma = a.bits & 0x7FFFFFu, mb = b.bits & 0x7FFFFFu;
    const int e = static_cast<int>(ea) - static_cast<int>(eb) + 127 - (ma < mb ? 1 : 0);
    if (ea == 0 || eb == 0 || static_cast<unsigned>(e - 1) >= 255u) [[unlikely]]
        return detail::div_special(a, b, flags);
    // The quotient's mantissa depends on the two mantissas only.
    std::atomic<std::uint64_t>& entry = detail::div_entry(ma, mb);
    const std::uint64_t key = mb | static_cast<std::uint64_t>(ma >> 10) << 23 | detail::kCacheKeyMark;
    const std::uint64_t word = entry.load(std::memory_order_relaxed);
    const std::uint32_t m = (word >> 23) == key ? static_cast<std::uint32_t>(word) & 0x7FFFFFu : detail::div_miss(a, b, entry, key);
    return ((a.bits ^ b.bits) & kSignBit) | static_cast<std::uint32_t>(e) << 23 | m;
}

// Console square root of the magnitude: a negative operand sets invalid; field 0 gives +0.
inline F sqrt(F a, Flags* flags = nullptr) {
    const std::uint32_t ea = exponent_field(a);
    if (ea == 0) return 0u;
    if (a.bits & kSignBit) detail::raise(&Flags::invalid, flags);
    // The key is the mantissa and the parity of the exponent.
    const std::uint32_t key24 = (a.bits & 0xFFFFFFu) ^ 0x800000u;
    std::atomic<std::uint64_t>& entry = detail::sqrt_cache[(key24 * detail::kCacheHash) >> 22];
    const std::uint64_t key = key24 | detail::kCacheKeyMark;
    const std::uint64_t word = entry.load(std::memory_order_relaxed);
    const std::uint32_t m = (word >> 23) == key ? static_cast<std::uint32_t>(word) & 0x7FFFFFu : detail::sqrt_miss(a, entry, key);
    return ((ea + 127) >> 1) << 23 | m;
}

// div(a, sqrt(b)), both reporting into the same flags.
F rsqrt(F a, F b, Flags* flags = nullptr);

// out[i] = div(a[i], b) for i below n (out may be a): the same quotients, those the quick path
// leaves open found several at a time.
void div_each(const F* a, F b, F* out, std::size_t n);

// out[i] = sqrt(a[i]) for i below n (out may be a), without flags: the same roots, those the
// quick path leaves open found several at a time.
void sqrt_each(const F* a, F* out, std::size_t n);

// Any two zeros are equal; otherwise by value.
constexpr int compare(F a, F b) {
    auto key = [](F v) -> std::int32_t {
        if (is_zero(v)) return 0;
        const auto mag = static_cast<std::int32_t>(v.bits & kMaxMagnitude);
        return v.bits & kSignBit ? -mag : mag;
    };
    const std::int32_t ka = key(a), kb = key(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}
// The larger (smaller) operand; the first one on a tie.
constexpr F max(F a, F b) { return compare(b, a) > 0 ? b : a; }
constexpr F min(F a, F b) { return compare(b, a) < 0 ? b : a; }

// Truncated toward zero, saturated to the 32-bit range.
constexpr std::int32_t to_int(F a) {
    const std::uint32_t e = exponent_field(a);
    if (e < 127) return 0;
    const bool negative = (a.bits & kSignBit) != 0;
    if (e >= 127 + 31) return negative ? INT32_MIN : INT32_MAX;
    const std::uint32_t m = (a.bits & 0x7FFFFFu) | 0x800000u;
    const int shift = static_cast<int>(e) - 127 - 23;
    const std::uint32_t mag = shift >= 0 ? m << shift : m >> -shift;
    return negative ? -static_cast<std::int32_t>(mag) : static_cast<std::int32_t>(mag);
}

// The integer as a console float, truncated (or rounded half to even); sets no flags.
inline F from_int(std::int32_t v, Round round = Round::toward_zero) {
    if (v == 0) return 0u;
    const std::uint32_t sign = v < 0 ? kSignBit : 0u;
    const std::uint64_t mag = v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(v))
                                    : static_cast<std::uint64_t>(v);
    return detail::pack(sign, mag, 150, round, nullptr);
}

// to_int of a × 2^power.
std::int32_t to_fixed(F a, int power);
// x × 2^-power, truncated; flushed to zero or clamped, no flags.
F from_fixed(std::int32_t x, int power);

// The exact value: field 0 gives a signed zero, field 255 its true value below 2^128.
inline double to_double(F a) {
    const std::uint64_t sign = static_cast<std::uint64_t>(a.bits >> 31) << 63;
    const std::uint32_t e = exponent_field(a);
    if (e == 0) return std::bit_cast<double>(sign);
    return std::bit_cast<double>(sign | static_cast<std::uint64_t>(e + 896) << 52 |
                                 static_cast<std::uint64_t>(a.bits & 0x7FFFFFu) << 29);
}

// A host double packed as the console packs results: zeros and doubles below the range give
// the signed zero (underflow when not zero), infinities and values above the range sign |
// 0x7FFFFFFF (overflow), NaN 0x7FFFFFFF (invalid).
F from_double(double x, Round round = Round::toward_zero, Flags* flags = nullptr);

// Host float in: infinities give sign | 0x7FFFFFFF, NaN 0x7FFFFFFF, zeros and denormals the
// signed zero; everything else keeps its bits.
inline F from_host(float f) {
    const std::uint32_t u = std::bit_cast<std::uint32_t>(f);
    const std::uint32_t e = (u >> 23) & 0xFFu;
    if (e == 0) return u & kSignBit;
    if (e == 255) return (u & 0x7FFFFFu) ? kMaxMagnitude : (u & kSignBit) | kMaxMagnitude;
    return u;
}

// Host float out: field 0 gives the signed zero, field 255 the largest finite float of the sign.
inline float to_host(F a) {
    const std::uint32_t e = exponent_field(a);
    if (e == 0) return std::bit_cast<float>(a.bits & kSignBit);
    if (e == 255) return std::bit_cast<float>((a.bits & kSignBit) | 0x7F7FFFFFu);
    return std::bit_cast<float>(a.bits);
}

// Operators for formulas written as console arithmetic: + - * are add, sub and mul with the
// console's rounding; unary minus flips the sign bit; comparisons go by value (a pattern with
// field 0 is zero, so +0 == -0). Compare .bits to compare patterns. Division has no operator:
// write div() so that its flags stay visible.
constexpr F operator-(F a) { return a.bits ^ kSignBit; }
inline F operator+(F a, F b) { return add(a, b); }
inline F operator-(F a, F b) { return sub(a, b); }
inline F operator*(F a, F b) { return mul(a, b); }
F operator/(F a, F b) = delete;
F operator%(F a, F b) = delete;
inline F& operator+=(F& a, F b) { return a = add(a, b); }
inline F& operator-=(F& a, F b) { return a = sub(a, b); }
inline F& operator*=(F& a, F b) { return a = mul(a, b); }
constexpr bool operator==(F a, F b) { return compare(a, b) == 0; }
constexpr bool operator<(F a, F b) { return compare(a, b) < 0; }
constexpr bool operator>(F a, F b) { return compare(a, b) > 0; }
constexpr bool operator<=(F a, F b) { return compare(a, b) <= 0; }
constexpr bool operator>=(F a, F b) { return compare(a, b) >= 0; }

// The bit-level models on their own, for checking the fast paths and for measuring them.
namespace model {

// add computed the long way: pre-truncated operands summed as host doubles, then packed.
F add(F a, F b, Round round = Round::toward_zero, Flags* flags = nullptr);
// mul, div and sqrt with the hardware models always, and without the result caches.
F mul(F a, F b, Flags* flags = nullptr);
F div(F a, F b, Flags* flags = nullptr);
F sqrt(F a, Flags* flags = nullptr);
// div and sqrt with their fast paths but without the caches.
F div_uncached(F a, F b, Flags* flags = nullptr);
F sqrt_uncached(F a, Flags* flags = nullptr);
// Whether the fast path alone decides the operation's mantissa.
bool mul_fast(F a, F b);
bool div_fast(F a, F b);
bool sqrt_fast(F a);

} // namespace model

} // namespace torv::ee

// The console's product, sum and integer conversion on host floats carrying console patterns
// (a result beyond the range is the float whose bits are sign | 0x7FFFFFFF).
namespace torv::ps2 {

// The exact product cut to 24 significant bits; no hardware model.
float mul(float a, float b);
// The console sum, except that a zero sum is always +0.
float add(float a, float b);
// The pattern's value truncated toward zero, saturated to the 32-bit range.
std::int32_t to_int(float a);

} // namespace torv::ps2
