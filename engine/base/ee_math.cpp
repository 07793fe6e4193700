#include "engine/base/ee_math.h"

#include "engine/base/ee_constants.h"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace torv::ee {
namespace {

constexpr F kPiNearest = 0x40490FDBu;
constexpr F kHalfPi = 0x3FC90FDBu;
constexpr F kMinusHalfPi = 0xBFC90FDBu;
constexpr F kQuarterPi = 0x3F490FDBu;
constexpr F kInvPi = 0x3EA2F983u;
constexpr F kTwoOverPi = 0x3F22F983u;
using torv::ee::constants::kHalf;
using torv::ee::constants::kOne;
using torv::ee::constants::kMinusOne;
constexpr F kMinusZero = 0x80000000u;
constexpr std::uint32_t kTanPiOver8 = 0x3ED413CEu;
constexpr std::uint32_t kTan3PiOver8 = 0x401A827Bu;

constexpr F kS3 = 0xBE2AAAA4u, kS5 = 0x3C08873Eu, kS7 = 0xB94FB21Fu, kS9 = 0x362E9C14u;
constexpr F kT2 = 0xBEE38E39u, kT4 = 0x3C820821u;
constexpr F kU2 = 0xBDE38E39u, kU4 = 0x3A8AB356u;
constexpr F kA2 = 0x3F8E38E4u, kA4 = 0x3E73CF3Du;
constexpr F kB2 = 0x3F471C72u, kB4 = 0x3D8AB356u;

// Argument in the high half, result in the low half. Word 0 starts with argument 1, which
// hashes elsewhere, so argument 0 (the only one hashing to word 0 while it is untouched)
// never finds a result it did not store; every other untouched word holds argument 0.
// One pair of caches a thread: threads that each take new angles then never write the
// cache lines another core reads.
using Cache = std::uint64_t[256];
thread_local Cache g_sin_cache = {std::uint64_t{1} << 32};
thread_local Cache g_cos_cache = {std::uint64_t{1} << 32};

std::uint64_t& slot_of(Cache& cache, F x) { return cache[(x.bits * 0x9E3779B1u) >> 24]; }

template <F (*compute)(F)>
F cached(Cache& cache, F x) {
    std::uint64_t& slot = slot_of(cache, x);
    const std::uint64_t word = slot;
    if (static_cast<std::uint32_t>(word >> 32) == x.bits) return static_cast<std::uint32_t>(word);
    const F result = compute(x);
    slot = static_cast<std::uint64_t>(x.bits) << 32 | result.bits;
    return result;
}

F flush(F a) { return is_zero(a) ? F(a.bits & kSignBit) : a; }
F negated(F a) { return a.bits ^ kSignBit; }

// Whether mul(a, b) overflowed. Only an overflowed product or an exact one of the largest
// magnitude has every magnitude bit set, so the flags are asked for only then.
bool overflowed(F product, F a, F b) {
    if ((product.bits & kMaxMagnitude) != kMaxMagnitude) [[likely]]
        return false;
    Flags flags;
    mul(a, b, &flags);
    return flags.overflow != 0;
}

// The console's multiply-add: an overflowing product is the result itself.
F madd(F acc, F c, F p) {
    const F product = mul(c, p);
    return overflowed(product, c, p) ? product : add(acc, product);
}

// The console's multiply-subtract acc - a × b, given the product mul(a, b): an overflowing
// product, negated, is the result itself.
[[gnu::always_inline]] inline F msub_product(F acc, F product, F a, F b) {
    return overflowed(product, a, b) ? negated(product) : sub(acc, product);
}

// mul(from_int(n), kPiNearest) for |n| <= 256, at n + 256. The reductions need one for every angle,
// and for small n (few mantissa bits) the product nearly always takes the multiplier model, so
// these are made once, by mul itself.
constexpr std::uint32_t kPiMultiplesHalf = 256;

const std::array<F, 2 * kPiMultiplesHalf + 1>& pi_multiples() {
    static const std::array<F, 2 * kPiMultiplesHalf + 1> table = [] {
        std::array<F, 2 * kPiMultiplesHalf + 1> t{};
        for (std::uint32_t i = 0; i < t.size(); ++i)
            t[i] = mul(from_int(static_cast<std::int32_t>(i) - static_cast<std::int32_t>(kPiMultiplesHalf)), kPiNearest);
        return t;
    }();
    return table;
}

// mul(w, kPiNearest) for w = from_int(n).
[[gnu::always_inline]] inline F times_pi_table(std::int32_t n, F w) {
    const std::uint32_t i = static_cast<std::uint32_t>(n) + kPiMultiplesHalf;
    return i <= 2 * kPiMultiplesHalf ? pi_multiples()[i] : mul(w, kPiNearest);
}

// The odd polynomial of the sine on a reduced argument r, times s = ±1, operation by operation.
F kernel_general(F r, F s) {
    const F x2 = mul(r, r);
    const F x4 = mul(x2, x2);
    const std::uint32_t sign = (r.bits ^ s.bits) & kSignBit;
    const F t = is_zero(r) ? F(sign) : F((r.bits & ~kSignBit) | sign);
    const F h = is_zero(r) ? F(0u) : t;
    const F p3 = mul(x2, t);
    const F p5 = mul(x4, t);
    const F p7 = mul(x4, p3);
    const F p9 = mul(p5, x4);
    F acc = madd(h, kS3, p3);
    acc = madd(acc, kS5, p5);
    acc = madd(acc, kS7, p7);
    return madd(acc, kS9, p9);
}

// Console values of the polynomial below held as host doubles (24 significant bits, fields 1
// to 254), so that a product or a sum stays in vector registers: exact in double, then cut to 24
// bits by clearing the low 29 bits of the fraction. A sum whose operands come in the other
// order than assumed marks the evaluation bad, to be redone operation by operation.
class Exact {
public:
#if defined(__SSE2__) && defined(__x86_64__)
    using Value = __m128d;
    static Value of(F a) { return _mm_cvtss_sd(_mm_setzero_pd(), _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(a.bits)))); }
    static std::uint64_t bits(Value v) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_castpd_si128(v))); }
    static Value cut(Value v, std::uint64_t keep) { return _mm_and_pd(v, _mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<long long>(keep)))); }
    static Value product(Value a, Value b) { return _mm_mul_sd(a, b); }
    static Value sum(Value a, Value b) { return _mm_add_sd(a, b); }
    static Value negated(Value a) { return _mm_xor_pd(a, _mm_set_sd(-0.0)); }
    // a with its sign flipped when flip is 1, without a branch the host could not predict.
    static Value flipped(Value a, std::uint64_t flip) { return _mm_xor_pd(a, _mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<long long>(flip << 63)))); }
    // Truncated toward zero; |v| < 2^31.
    static std::int32_t to_int(Value v) { return _mm_cvttsd_si32(v); }
#else
    using Value = double;
    static Value of(F a) { return static_cast<double>(std::bit_cast<float>(a.bits)); }
    static std::uint64_t bits(Value v) { return std::bit_cast<std::uint64_t>(v); }
    static Value cut(Value v, std::uint64_t keep) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) & keep); }
    static Value product(Value a, Value b) { return a * b; }
    static Value sum(Value a, Value b) { return a + b; }
    static Value negated(Value a) { return -a; }
    static Value flipped(Value a, std::uint64_t flip) { return std::bit_cast<double>(std::bit_cast<std::uint64_t>(a) ^ flip << 63); }
    static std::int32_t to_int(Value v) { return static_cast<std::int32_t>(v); }
#endif
    static constexpr std::uint64_t kTruncate = ~std::uint64_t{0x1FFFFFFF};

    // mul(a, b) of values whose product lies in the range: the exact product truncated, which is
    // the hardware's result when a dropped bit at 16 or above of the mantissa product is set
    // (bits 22-28 of the double's fraction); else the console operation itself.
    static Value mul(Value a, Value b) {
        const Value p = product(a, b);
        if ((bits(p) & 0x1FC00000u) == 0) [[unlikely]]
            return of(ee::mul(pattern(a), pattern(b)));
        return cut(p, kTruncate);
    }

    // add(x, y) where y's field is not above x's: y cut to one bit below x's last bit (all of
    // it beyond a field difference of 24), then the exact sum truncated.
#if defined(__SSE2__) && defined(__x86_64__)
    // The cut is made from x's exponent without leaving the vector registers, since x is the
    // running sum each step waits for: the kept bits are those from 28 + d up (d the field
    // difference; y's low 29 bits are zero already, so d of 0 or 1 keeps all of it), and
    // nothing of y when 28 + d passes 52.
    Value add(Value x, Value y) { return sum_truncated(x, aligned(x, y)); }

    // y as add(x, y) cuts it, by x's field alone.
    Value aligned(Value x, Value y) {
        const __m128i exponent = _mm_set_epi64x(0, 0x7FF0000000000000);
        const __m128i ex = _mm_and_si128(_mm_castpd_si128(x), exponent), ey = _mm_and_si128(_mm_castpd_si128(y), exponent);
        // The sign of ex - ey marks a y above x; 28 + d is ex less ey lowered by 28.
        bad_vector_ = _mm_or_si128(bad_vector_, _mm_sub_epi64(ex, ey));
        // (A y above x gives a shift beyond 4000, which drops y.)
        const __m128i shift = _mm_srli_epi64(_mm_sub_epi64(ex, _mm_sub_epi64(ey, _mm_set_epi64x(0, std::int64_t{28} << 52))), 52);
        return _mm_and_pd(y, keep_from(shift));
    }

    bool bad() const { return (_mm_movemask_pd(_mm_castsi128_pd(bad_vector_)) & 1) != 0; }

    // The bits an addend keeps by a shift in the low word: those from the shift up, and none
    // for a shift beyond 52.
    static __m128d keep_from(__m128i shift) {
        const __m128i some = _mm_shuffle_epi32(_mm_cmpgt_epi32(_mm_set_epi64x(0, 53), shift), 0x00);
        return _mm_castsi128_pd(_mm_and_si128(_mm_sll_epi64(_mm_set1_epi32(-1), shift), some));
    }
#else
    Value add(Value x, Value y) { return sum_truncated(x, aligned(x, y)); }

    Value aligned(Value x, Value y) {
        const auto d = static_cast<std::int64_t>(bits(x) >> 52 & 0x7FF) - static_cast<std::int64_t>(bits(y) >> 52 & 0x7FF);
        bad_ |= d < 0;
        return cut(y, kAlign[d < 0 ? 0 : d > 25 ? 25 : d]);
    }

    bool bad() const { return bad_ != 0; }
#endif

    // add(x, y) of any two values in the range: the operand of the lower field cut, then the
    // exact sum truncated. A sum of zero is +0, as on the console for operands of opposite signs.
#if defined(__SSE2__) && defined(__x86_64__)
    // As in add, each operand keeping the bits from 28 plus how far the other's field lies
    // above its own (at least 0) up.
    static Value add_any(Value x, Value y) {
        const __m128i exponent = _mm_set_epi64x(0, 0x7FF0000000000000);
        const __m128i fx = _mm_srli_epi64(_mm_and_si128(_mm_castpd_si128(x), exponent), 52);
        const __m128i fy = _mm_srli_epi64(_mm_and_si128(_mm_castpd_si128(y), exponent), 52);
        const __m128i lift = _mm_set_epi64x(0, 28);
        const Value xs = _mm_and_pd(x, keep_from(_mm_subs_epu16(_mm_add_epi16(fy, lift), fx)));
        const Value ys = _mm_and_pd(y, keep_from(_mm_subs_epu16(_mm_add_epi16(fx, lift), fy)));
        return cut(sum(xs, ys), kTruncate);
    }
#else
    static Value add_any(Value x, Value y) {
        const auto d = static_cast<std::int64_t>(bits(x) >> 52 & 0x7FF) - static_cast<std::int64_t>(bits(y) >> 52 & 0x7FF);
        const Value xs = cut(x, kAlign[d > 0 ? 0 : d < -25 ? 25 : -d]);
        const Value ys = cut(y, kAlign[d < 0 ? 0 : d > 25 ? 25 : d]);
        return cut(sum(xs, ys), kTruncate);
    }
#endif

    // The exact sum of x and an aligned y, truncated.
    static Value sum_truncated(Value x, Value y) { return cut(sum(x, y), kTruncate); }

    static bool is_zero(Value v) { return (bits(v) & 0x7FF0000000000000u) == 0; }
    static bool same_field(Value a, Value b) { return ((bits(a) ^ bits(b)) & 0x7FF0000000000000u) == 0; }

    // a when it is below b by value, else b (zeros are equal).
#if defined(__SSE2__) && defined(__x86_64__)
    static Value smaller(Value a, Value b) {
        const __m128d below = _mm_cmplt_sd(a, b);
        return _mm_or_pd(_mm_and_pd(below, a), _mm_andnot_pd(below, b));
    }
#else
    static Value smaller(Value a, Value b) { return a < b ? a : b; }
#endif

    // The console pattern of a value in the range.
    static F pattern(Value v) {
        const std::uint64_t u = bits(v);
        return static_cast<std::uint32_t>(u >> 32 & kSignBit) | static_cast<std::uint32_t>((u >> 29) - (std::uint64_t{896} << 23));
    }

private:
    // By field difference d: the double bits an addend keeps.
    static constexpr std::array<std::uint64_t, 26> kAlign = [] {
        std::array<std::uint64_t, 26> t{};
        for (int d = 0; d < 26; ++d) t[d] = d <= 1 ? ~std::uint64_t{0} : d > 24 ? 0 : ~std::uint64_t{0} << (28 + d);
        return t;
    }();

#if defined(__SSE2__) && defined(__x86_64__)
    __m128i bad_vector_ = _mm_setzero_si128();
#else
    std::uint64_t bad_ = 0;
#endif
};

// Whether r lies where kernel_exact applies.
bool kernel_range(Exact::Value r) {
    const std::uint64_t exponent = Exact::bits(r) >> 52 & 0x7FF;
    return exponent >= 117 + 896 && exponent <= 128 + 896;
}

// kernel_general through Exact, in the same operand order, for |r| from 2^-10 up to 4: there
// every intermediate value lies well inside the console's range and no product overflows.
// negate is 1 when s is -1. False when a sum might differ.
bool kernel_exact(Exact::Value r, std::uint64_t negate, F& out) {
    if (!kernel_range(r)) return false;
    Exact e;
    const Exact::Value t = Exact::flipped(r, negate);
    const Exact::Value x2 = e.mul(r, r);
    const Exact::Value x4 = e.mul(x2, x2);
    const Exact::Value p3 = e.mul(x2, t);
    const Exact::Value p5 = e.mul(x4, t);
    const Exact::Value p7 = e.mul(x4, p3);
    const Exact::Value p9 = e.mul(p5, x4);
    Exact::Value acc = e.add(t, e.mul(Exact::of(kS3), p3));
    acc = e.add(acc, e.mul(Exact::of(kS5), p5));
    acc = e.add(acc, e.mul(Exact::of(kS7), p7));
    acc = e.add(acc, e.mul(Exact::of(kS9), p9));
    // acc is zero only after a cancellation, which marks the next sum bad, or in the last one.
    if (e.bad() || Exact::is_zero(acc)) return false;
    out = Exact::pattern(acc);
    return true;
}

// x - n × pi with the product from the table (no overflow there). For n = 0 that product is +0,
// which the alignment cuts away entirely, leaving x, which is what the reductions take then.
Exact::Value reduced(Exact::Value x, std::int32_t n) {
    return Exact::add_any(x, Exact::negated(Exact::of(pi_multiples()[static_cast<std::uint32_t>(n) + kPiMultiplesHalf])));
}

// The reductions of sin_with and cos_with through Exact for |x| from 2^-10 below 2^9, where
// every value of the reduction lies in the range and n in the table: the reduced argument and
// whether the kernel's result is negated. False where the stepwise way must decide.
bool sin_reduced(F x, Exact::Value& r, std::uint64_t& negate) {
    const std::uint32_t field = exponent_field(x);
    if (field < 117 || field > 135) return false;
    const Exact::Value v = Exact::of(x);
    const Exact::Value t = Exact::add_any(v, Exact::of(kHalfPi));
    if (Exact::is_zero(t)) return false;
    const std::int32_t k = Exact::to_int(Exact::mul(t, Exact::of(kInvPi)));
    const std::int32_t n = (Exact::bits(t) >> 63) ? k - 1 : k;
    r = reduced(v, n);
    negate = static_cast<std::uint64_t>(n & 1);
    return true;
}

bool cos_reduced(F x, Exact::Value& r, std::uint64_t& negate) {
    const std::uint32_t field = exponent_field(x);
    if (field < 117 || field > 135) return false;
    const Exact::Value u = Exact::of(x);
    const std::int32_t k = Exact::to_int(Exact::mul(u, Exact::of(kInvPi)));
    const std::int32_t n = (x.bits & kSignBit) ? k - 1 : k;
    const Exact::Value v = Exact::add_any(u, Exact::of(kMinusHalfPi));
    if (Exact::is_zero(v)) return false;
    r = reduced(v, n);
    negate = static_cast<std::uint64_t>(~n & 1);
    return true;
}

bool sin_exact(F x, F& out) {
    Exact::Value r;
    std::uint64_t negate;
    return sin_reduced(x, r, negate) && kernel_exact(r, negate, out);
}

bool cos_exact(F x, F& out) {
    Exact::Value r;
    std::uint64_t negate;
    return cos_reduced(x, r, negate) && kernel_exact(r, negate, out);
}

#if defined(__SSE2__) && defined(__x86_64__)
// kernel_exact on two reduced arguments at once, one in each half of the vectors: the same
// operations on both halves, so one instruction does the work of two. The sums' cuts come from
// guessed fields (the host's own sums of the same terms, which differ from the truncated ones
// by a few units in the last place), so that no cut waits for the sum before it; a half whose
// guess or order fails is left to kernel_exact. Bit i of the result is set when half i is in
// out[i].
class ExactPair {
public:
    int kernel(__m128d r, __m128d negate, F (&out)[2]) {
        const __m128d t = _mm_xor_pd(r, negate);
        const __m128d x2 = mul(r, r);
        const __m128d x4 = mul(x2, x2);
        const __m128d p3 = mul(x2, t);
        const __m128d p5 = mul(x4, t);
        const __m128d p7 = mul(x4, p3);
        const __m128d p9 = mul(p5, x4);
        const __m128d q3 = mul(both(kS3), p3), q5 = mul(both(kS5), p5);
        const __m128d q7 = mul(both(kS7), p7), q9 = mul(both(kS9), p9);
        const __m128d g1 = _mm_add_pd(t, q3), g2 = _mm_add_pd(g1, q5), g3 = _mm_add_pd(g2, q7);
        __m128d acc = add(t, t, q3);
        acc = add(acc, g1, q5);
        acc = add(acc, g2, q7);
        acc = add(acc, g3, q9);
        const int bad = _mm_movemask_pd(_mm_castsi128_pd(bad_));
        int done = 0;
        for (int i = 0; i < 2; ++i) {
            const std::uint64_t u = bits(acc, i);
            // A zero sum comes only from a cancellation, which the stepwise way must see.
            if ((bad >> i & 1) || (u & 0x7FF0000000000000u) == 0) continue;
            out[i] = Exact::pattern(_mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<long long>(u))));
            done |= 1 << i;
        }
        return done;
    }

private:
    static __m128d both(F a) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(a.bits)))); }
    static std::uint64_t bits(__m128d v, int half) {
        const __m128i w = _mm_castpd_si128(v);
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half == 0 ? w : _mm_unpackhi_epi64(w, w)));
    }

    // Exact::mul in both halves: the truncated product where a dropped bit at 16 or above
    // shows it is the hardware's result, else the console operation on both.
    static __m128d mul(__m128d a, __m128d b) {
        const __m128d p = _mm_mul_pd(a, b);
        const __m128i dropped = _mm_and_si128(_mm_castpd_si128(p), _mm_set1_epi64x(0x1FC00000));
        if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(dropped, _mm_setzero_si128()))) & 5) != 0) [[unlikely]] {
            const F lo = ee::mul(Exact::pattern(a), Exact::pattern(b));
            const F hi = ee::mul(Exact::pattern(_mm_unpackhi_pd(a, a)), Exact::pattern(_mm_unpackhi_pd(b, b)));
            return _mm_unpacklo_pd(Exact::of(lo), Exact::of(hi));
        }
        return _mm_and_pd(p, _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(Exact::kTruncate))));
    }

    // Exact::add(x, y) with y cut by guess's field: y scaled so that one unit is half a unit
    // in the last place of that field, truncated to an integer and scaled back, which keeps
    // exactly the bits the console keeps. Marks a half bad when x's field is not the guess's
    // or y's field lies above it.
    __m128d add(__m128d x, __m128d guess, __m128d y) {
        const __m128i exponent = _mm_set1_epi64x(0x7FF0000000000000);
        const __m128i eg = _mm_and_si128(_mm_castpd_si128(guess), exponent);
        const __m128i ey = _mm_and_si128(_mm_castpd_si128(y), exponent);
        const __m128i differ = _mm_and_si128(_mm_xor_si128(_mm_castpd_si128(x), _mm_castpd_si128(guess)), exponent);
        bad_ = _mm_or_si128(bad_, _mm_or_si128(_mm_sub_epi64(eg, ey), _mm_sub_epi64(_mm_setzero_si128(), differ)));
        const __m128d up = _mm_castsi128_pd(_mm_sub_epi64(_mm_set1_epi64x(std::int64_t{2070} << 52), eg));
        const __m128d down = _mm_castsi128_pd(_mm_sub_epi64(eg, _mm_set1_epi64x(std::int64_t{24} << 52)));
        const __m128d cut = _mm_mul_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(y, up))), down);
        return _mm_and_pd(_mm_add_pd(x, cut), _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(Exact::kTruncate))));
    }

    __m128i bad_ = _mm_setzero_si128();
};
#endif

// The kernel through Exact, else operation by operation; r is zero or lies in the range.
F kernel_of(Exact::Value r, std::uint64_t negate) {
    if (F out; kernel_exact(r, negate, out)) return out;
    const F pattern = Exact::is_zero(r) ? F(static_cast<std::uint32_t>(Exact::bits(r) >> 32) & kSignBit) : Exact::pattern(r);
    return kernel_general(pattern, negate ? kMinusOne : kOne);
}

// sincos_with through Exact for |x| from 2^-10 below 2^9, where every value of the reduction
// lies in the range and k in the table. A zero among the reduced angles only ever meets the
// kernel, which gives +0 for a zero of either sign, so the sign a host cancellation gives it
// does not matter; a zero v (x = -pi) goes the stepwise way all the same.
bool sincos_exact(F x, F& sine, F& cosine) {
    const std::uint32_t field = exponent_field(x);
    if (field < 117 || field > 135) return false;
    const Exact::Value u = Exact::of(x);
    const std::int32_t k = Exact::to_int(Exact::mul(u, Exact::of(kInvPi)));
    const std::uint32_t neg = x.bits >> 31;
    const std::int32_t n = k - static_cast<std::int32_t>(neg);
    const Exact::Value v = neg ? Exact::add_any(u, Exact::of(kPiNearest)) : u;
    if (Exact::is_zero(v)) return false;
    const Exact::Value w_pi = Exact::of(pi_multiples()[static_cast<std::uint32_t>(k) + kPiMultiplesHalf]);
    const Exact::Value h = Exact::add_any(v, Exact::negated(w_pi));
    const Exact::Value m = Exact::add_any(Exact::add_any(Exact::of(kPiNearest), Exact::negated(v)), w_pi);
    const Exact::Value p = Exact::add_any(Exact::add_any(v, Exact::of(kMinusHalfPi)), Exact::negated(w_pi));
    const Exact::Value r = Exact::smaller(m, h);
    int done = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    if (kernel_range(p) && kernel_range(r)) {
        F out[2];
        const __m128i negate = _mm_set_epi64x(static_cast<long long>(static_cast<std::uint64_t>(n & 1) << 63),
                                              static_cast<long long>(static_cast<std::uint64_t>(~n & 1) << 63));
        done = ExactPair{}.kernel(_mm_unpacklo_pd(p, r), _mm_castsi128_pd(negate), out);
        if (done & 1) cosine = out[0];
        if (done & 2) sine = out[1];
    }
#endif
    if (!(done & 1)) cosine = kernel_of(p, static_cast<std::uint64_t>(~n & 1));
    if (!(done & 2)) sine = kernel_of(r, static_cast<std::uint64_t>(n & 1));
    return true;
}

// How the functions below evaluate: Fast with the table of multiples of pi and the exact
// kernel where they apply, Stepwise operation by operation (the definition the fast way is
// checked against).
struct Fast {
    static bool sin(F x, F& out) { return sin_exact(x, out); }
    static bool sincos(F x, F& sine, F& cosine) { return sincos_exact(x, sine, cosine); }
    static bool cos(F x, F& out) { return cos_exact(x, out); }
    static F times_pi(std::int32_t n, F w) { return times_pi_table(n, w); }
    static F kernel(F r, F s) {
        F out;
        return kernel_exact(Exact::of(r), s.bits >> 31, out) ? out : kernel_general(r, s);
    }
};

struct Stepwise {
    static bool sin(F, F&) { return false; }
    static bool sincos(F, F&, F&) { return false; }
    static bool cos(F, F&) { return false; }
    static F times_pi(std::int32_t, F w) { return mul(w, kPiNearest); }
    static F kernel(F r, F s) { return kernel_general(r, s); }
};

// k - 1 in 32-bit wrapping arithmetic.
std::int32_t minus_one(std::int32_t k) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) - 1u); }

template <class Way>
F sin_with(F x) {
    if (F out; Way::sin(x, out)) return out;
    x = flush(x);
    const F t = add(x, kHalfPi);
    const std::int32_t k = to_int(mul(t, kInvPi));
    const std::int32_t n = (t.bits & kSignBit) ? minus_one(k) : k;
    const F w = from_int(n);
    const F r = n == 0 ? add(x, kMinusZero) : msub_product(x, Way::times_pi(n, w), w, kPiNearest);
    return Way::kernel(r, (n & 1) ? kMinusOne : kOne);
}

template <class Way>
F cos_with(F x) {
    if (F out; Way::cos(x, out)) return out;
    const std::int32_t k = to_int(mul(x, kInvPi));
    const std::int32_t n = (x.bits & kSignBit) ? minus_one(k) : k;
    const F v = add(flush(x), kMinusHalfPi);
    const F w = from_int(n);
    const F r = n == 0 ? add(v, kMinusZero) : msub_product(v, Way::times_pi(n, w), w, kPiNearest);
    return Way::kernel(r, (n & 1) ? kOne : kMinusOne);
}

template <class Way>
F sincos_with(F x, F& sine, F& cosine) {
    if (Way::sincos(x, sine, cosine)) return sine;
    const std::int32_t k = to_int(mul(x, kInvPi));
    const bool neg = (x.bits & kSignBit) != 0;
    const std::int32_t n = neg ? minus_one(k) : k;
    const F v = neg ? add(flush(x), kPiNearest) : flush(x);
    const F w = from_int(k);
    const F w_pi = Way::times_pi(k, w);
    const F h = msub_product(v, w_pi, w, kPiNearest);
    const F m = overflowed(w_pi, w, kPiNearest) ? w_pi : add(add(kPiNearest, negated(v)), w_pi);
    const F p = msub_product(add(v, kMinusHalfPi), w_pi, w, kPiNearest);
    const F sigma = (n & 1) ? kMinusOne : kOne;
    cosine = Way::kernel(p, negated(sigma));
    sine = Way::kernel(compare(m, h) < 0 ? m : h, sigma);
    return sine;
}

} // namespace

F sin_uncached(F x) { return sin_with<Fast>(x); }
F cos_uncached(F x) { return cos_with<Fast>(x); }
F sin(F x) { return cached<sin_uncached>(g_sin_cache, x); }
F cos(F x) { return cached<cos_uncached>(g_cos_cache, x); }

void sin_and_cos(F x, F& sine, F& cosine) {
    std::uint64_t& sin_slot = slot_of(g_sin_cache, x);
    std::uint64_t& cos_slot = slot_of(g_cos_cache, x);
    const std::uint64_t sin_word = sin_slot;
    const std::uint64_t cos_word = cos_slot;
    const bool sin_hit = static_cast<std::uint32_t>(sin_word >> 32) == x.bits;
    const bool cos_hit = static_cast<std::uint32_t>(cos_word >> 32) == x.bits;
    if (sin_hit && cos_hit) {
        sine = static_cast<std::uint32_t>(sin_word);
        cosine = static_cast<std::uint32_t>(cos_word);
        return;
    }
    int done = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    Exact::Value rs, rc;
    std::uint64_t ns, nc;
    // Both reduced arguments in the kernel's range: the two kernels side by side.
    if (sin_reduced(x, rs, ns) && cos_reduced(x, rc, nc) && kernel_range(rs) && kernel_range(rc)) {
        F out[2];
        const __m128i negate = _mm_set_epi64x(static_cast<long long>(nc << 63), static_cast<long long>(ns << 63));
        done = ExactPair{}.kernel(_mm_unpacklo_pd(rs, rc), _mm_castsi128_pd(negate), out);
        if (done & 1) sine = out[0];
        if (done & 2) cosine = out[1];
    }
#endif
    if (!(done & 1)) sine = sin_hit ? F(static_cast<std::uint32_t>(sin_word)) : sin_uncached(x);
    if (!(done & 2)) cosine = cos_hit ? F(static_cast<std::uint32_t>(cos_word)) : cos_uncached(x);
    if (!sin_hit) sin_slot = static_cast<std::uint64_t>(x.bits) << 32 | sine.bits;
    if (!cos_hit) cos_slot = static_cast<std::uint64_t>(x.bits) << 32 | cosine.bits;
}
F sincos(F x, F& sine, F& cosine) { return sincos_with<Fast>(x, sine, cosine); }

namespace model {

F sin_uncached(F x) { return sin_with<Stepwise>(x); }
F cos_uncached(F x) { return cos_with<Stepwise>(x); }
F sincos(F x, F& sine, F& cosine) { return sincos_with<Stepwise>(x, sine, cosine); }

} // namespace model

F tan(F x) {
    bool odd = false;
    if (!is_zero(x) && (x.bits & 0x7FFFFFFCu) >= kQuarterPi.bits) {
        const F c = mul(x, kTwoOverPi);
        const F g = add(c, F(kHalf.bits | (x.bits & kSignBit)));
        const std::int32_t k = to_int(g);
        const F h = k == 0 ? F(0u) : mul(from_int(k), kHalfPi);
        x = add(x, negated(h));
        odd = (k & 1) != 0;
    }
    const F x2 = mul(x, x);
    const F x4 = mul(x2, x2);
    const F x3 = mul(x2, x);
    F den = madd(kOne, kT2, x2);
    const F x5 = mul(x4, x);
    den = madd(den, kT4, x4);
    F num = madd(flush(x), kU2, x3);
    num = madd(num, kU4, x5);
    return odd ? div(negated(den), num) : div(num, den);
}

F atan(F x) {
    const std::uint32_t a = is_zero(x) ? 0u : x.bits & ~kSignBit;
    const F magnitude = x.bits & ~kSignBit;
    enum { low, middle, high } range = low;
    F v = magnitude;
    if (a >= kTan3PiOver8) {
        range = high;
        v = div(kOne, magnitude);
    } else if (a >= kTanPiOver8) {
        range = middle;
        v = div(add(kOne, negated(F(a))), add(F(a), kOne));
    }
    const F w = mul(v, v);
    const F w2 = mul(w, w);
    const F t3 = mul(w, v);
    F den = madd(kOne, kA2, w);
    den = madd(den, kA4, w2);
    const F t5 = mul(t3, w);
    const F z = div(kOne, den);
    F num = madd(flush(v), kB2, t3);
    num = madd(num, kB4, t5);
    F o = mul(num, z);
    if (range == middle) o = add(kQuarterPi, negated(o));
    else if (range == high) o = add(kHalfPi, negated(o));
    return o.bits ^ (x.bits & kSignBit);
}

F atan2(F y, F x) {
    const F s = add(flush(y), flush(x));
    if (is_zero(s)) return 0u;
    const bool negative_y = (y.bits & kSignBit) && !is_zero(y);
    const bool negative_x = (x.bits & kSignBit) && !is_zero(x);
    const F ay = negative_y ? F(y.bits & ~kSignBit) : y;
    const F ax = negative_x ? F(x.bits & ~kSignBit) : x;
    F g;
    if (compare(ay, ax) >= 0) {
        g = add(kHalfPi, negated(atan(div(ax, ay))));
    } else {
        g = atan(div(ay, ax));
    }
    if (negative_x) g = add(kPiNearest, negated(g));
    return negative_y ? F(g.bits ^ kSignBit) : g;
}

namespace {

constexpr F kLog2E = 0x3FB8AA3Bu;
constexpr F kLn2 = 0x3F317218u;
constexpr F kLn2Low = 0x3F317217u;
constexpr F kLargest = 0x7FFFFFFFu;
// 2^128, the largest power of two the console float holds.
constexpr std::int32_t kMaxScale = 128;

// |x| (zero-flushed) split as k ln 2 + r; false when 2^k would not fit.
bool reduce(F x, F ln2, F& r, std::int32_t& k) {
    const F a = flush(F(x.bits & ~kSignBit));
    k = to_int(mul(kLog2E, a));
    if (k > kMaxScale) return false;
    r = sub(a, mul(from_int(k), ln2));
    return true;
}

F two_to(std::int32_t k) { return static_cast<std::uint32_t>(k + 127) << 23; }

// The scaled value for |x|, inverted for a negative x; past the range the largest magnitude
// (or its inverse).
F signed_result(F x, F scaled) { return (x.bits & kSignBit) && !is_zero(x) ? div(kOne, scaled) : scaled; }

} // namespace

F exp(F x) {
    F r;
    std::int32_t k = 0;
    if (!reduce(x, kLn2, r, k)) return signed_result(x, kLargest);
    const F r2 = mul(r, r);
    const F r4 = mul(r2, r2);
    const F r6 = mul(r4, r2);
    F even = madd(kOne, 0x3DEC4EC5u, r2);
    even = madd(even, 0x3ABEF4A9u, r4);
    even = madd(even, 0x365943E2u, r6);
    F odd = madd(kHalf, 0x3C834835u, r2);
    odd = madd(odd, 0x38B75147u, r4);
    odd = madd(odd, 0x33784D94u, r6);
    odd = mul(odd, r);
    const F scaled = mul(add(even, odd), two_to(k));
    return signed_result(x, div(scaled, sub(even, odd)));
}

F exp_later(F x, bool flag) {
    F r;
    std::int32_t k = 0;
    if (!reduce(x, flag ? kLn2Low : kLn2, r, k)) return signed_result(x, kLargest);
    const F r2 = mul(r, r);
    const F r3 = mul(r2, r);
    const F r4 = mul(r2, r2);
    const F r5 = mul(r4, r);
    const F r6 = mul(r4, r2);
    const F r7 = mul(r4, r3);
    const F r8 = mul(r4, r4);
    F sum = add(kOne, r);
    sum = madd(sum, kHalf, r2);
    sum = madd(sum, 0x3E2AAAAAu, r3);
    sum = madd(sum, 0x3D2AAAAAu, r4);
    sum = madd(sum, 0x3C088888u, r5);
    sum = madd(sum, 0x3AB60B60u, r6);
    sum = madd(sum, 0x39500D00u, r7);
    sum = madd(sum, 0x37D00D00u, r8);
    return signed_result(x, mul(sum, two_to(k)));
}

} // namespace torv::ee
