#include "engine/base/ee_math.h"

#include <atomic>

namespace torv::ee {
namespace {

constexpr F kPi = 0x40490FDBu;
constexpr F kHalfPi = 0x3FC90FDBu;
constexpr F kMinusHalfPi = 0xBFC90FDBu;
constexpr F kQuarterPi = 0x3F490FDBu;
constexpr F kInvPi = 0x3EA2F983u;
constexpr F kTwoOverPi = 0x3F22F983u;
constexpr F kHalf = 0x3F000000u;
constexpr F kOne = 0x3F800000u;
constexpr F kMinusOne = 0xBF800000u;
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
std::atomic<std::uint64_t> g_sin_cache[256] = {std::uint64_t{1} << 32};
std::atomic<std::uint64_t> g_cos_cache[256] = {std::uint64_t{1} << 32};

template <F (*compute)(F)>
F cached(std::atomic<std::uint64_t> (&cache)[256], F x) {
    std::atomic<std::uint64_t>& slot = cache[(x.bits * 0x9E3779B1u) >> 24];
    const std::uint64_t word = slot.load(std::memory_order_relaxed);
    if (static_cast<std::uint32_t>(word >> 32) == x.bits) return static_cast<std::uint32_t>(word);
    const F result = compute(x);
    slot.store(static_cast<std::uint64_t>(x.bits) << 32 | result.bits, std::memory_order_relaxed);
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

// The console's multiply-add and multiply-subtract: an overflowing product is the result
// itself (negated for the subtraction).
F madd(F acc, F c, F p) {
    const F product = mul(c, p);
    return overflowed(product, c, p) ? product : add(acc, product);
}

F msub(F acc, F a, F b) {
    const F product = mul(a, b);
    return overflowed(product, a, b) ? negated(product) : sub(acc, product);
}

// The odd polynomial of the sine on a reduced argument r, times s = ±1.
F kernel(F r, F s) {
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

// k - 1 in 32-bit wrapping arithmetic.
std::int32_t minus_one(std::int32_t k) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(k) - 1u); }

} // namespace

F sin_uncached(F x) {
    x = flush(x);
    const F t = add(x, kHalfPi);
    const std::int32_t k = to_int(mul(t, kInvPi));
    const std::int32_t n = (t.bits & kSignBit) ? minus_one(k) : k;
    const F r = n == 0 ? add(x, kMinusZero) : msub(x, from_int(n), kPi);
    return kernel(r, (n & 1) ? kMinusOne : kOne);
}

F cos_uncached(F x) {
    const std::int32_t k = to_int(mul(x, kInvPi));
    const std::int32_t n = (x.bits & kSignBit) ? minus_one(k) : k;
    const F v = add(flush(x), kMinusHalfPi);
    const F r = n == 0 ? add(v, kMinusZero) : msub(v, from_int(n), kPi);
    return kernel(r, (n & 1) ? kOne : kMinusOne);
}

F sin(F x) { return cached<sin_uncached>(g_sin_cache, x); }
F cos(F x) { return cached<cos_uncached>(g_cos_cache, x); }

F sincos(F x, F& sine, F& cosine) {
    const std::int32_t k = to_int(mul(x, kInvPi));
    const bool neg = (x.bits & kSignBit) != 0;
    const std::int32_t n = neg ? minus_one(k) : k;
    const F v = neg ? add(flush(x), kPi) : flush(x);
    const F w = from_int(k);
    const F h = msub(v, w, kPi);
    const F m = madd(add(kPi, negated(v)), w, kPi);
    const F p = msub(add(v, kMinusHalfPi), w, kPi);
    const F sigma = (n & 1) ? kMinusOne : kOne;
    cosine = kernel(p, negated(sigma));
    sine = kernel(compare(m, h) < 0 ? m : h, sigma);
    return sine;
}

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
    if (negative_x) g = add(kPi, negated(g));
    return negative_y ? F(g.bits ^ kSignBit) : g;
}

} // namespace torv::ee
