/*
 * Double arithmetic done on integers, so a result depends on the operand bits and the Fp mode
 * rather than on the host's floating point unit. add and mul unpack both operands into Parts,
 * combine them exactly or with a trace of the lost bits, and let pack round and rebuild the word;
 * sub goes through add. The mode must be the same through one operation, since pack rounds by it
 * and decides by it what tiny results become. widen and narrow work on the bits directly, without
 * Parts.
 */
#include "engine/base/ee_double.h"

#include <bit>

namespace torv::ee {
namespace {

constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 52) - 1;
// With the leading one at bit 60, the sum of two fractions stays below 2^62, so neither a carry
// nor a signed difference can overflow 64 bits.
constexpr std::uint64_t kLeadingOne = std::uint64_t{1} << 60;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 51;
constexpr std::uint64_t kExponentAllOnes = std::uint64_t{0x7FF} << 52;

// Both NaN kinds take the same paths, and pack sets the quiet bit on either. A signalling_nan with
// fraction 0 also stands for the result of an invalid operation such as infinity minus infinity.
enum class Kind : std::uint8_t { signalling_nan = 0, quiet_nan = 1, zero = 2, number = 3, infinity = 4 };

// An unpacked double: a number's fraction has its leading one at bit 60, the 52 stored bits
// in bits 8-59 and eight guard bits below; a NaN keeps its raw stored fraction.
struct Parts {
    Kind kind = Kind::zero;
    std::uint32_t sign = 0;
    int exponent = 0;
    std::uint64_t fraction = 0;
};

bool is_nan(const Parts& p) { return p.kind == Kind::signalling_nan || p.kind == Kind::quiet_nan; }

// An exponent field of 0 counts as zero in every mode, so a denormal operand loses its fraction
// but keeps its sign. For 1.0 the field is 1023, giving exponent 0 and fraction 2^60.
Parts unpack(D d, Fp fp) {
    Parts p;
    p.sign = static_cast<std::uint32_t>(d.bits >> 63);
    const int field = static_cast<int>((d.bits >> 52) & 0x7FF);
    const std::uint64_t stored = d.bits & kFractionMask;
    if (field == 0) {
        p.kind = Kind::zero;
    } else if (field == 2047) {
        const bool finite = fp != Fp::ieee;
        p.exponent = finite ? 1023 : 1024;
        if (stored == 0) {
            p.kind = Kind::infinity;
            p.fraction = finite ? kLeadingOne : 0;
        } else {
            p.kind = (stored & kQuietBit) ? Kind::quiet_nan : Kind::signalling_nan;
            p.fraction = stored;
        }
    } else {
        p.kind = Kind::number;
        p.exponent = field - 1023;
        p.fraction = stored << 8 | kLeadingOne;
    }
    return p;
}

// Shifts right, folding every lost bit into bit 0.
std::uint64_t shift_sticky(std::uint64_t f, int n) {
    if (n == 0) return f;
    return f >> n | ((f & ((std::uint64_t{1} << n) - 1)) != 0 ? 1 : 0);
}

// The first operand's NaN wins over the second's. The result may have fraction 0 after full
// cancellation, with sign 0, which pack turns into +0.
Parts add_parts(Parts a, Parts b) {
    if (is_nan(a)) return a;
    if (is_nan(b)) return b;
    if (a.kind == Kind::infinity && b.kind == Kind::infinity && a.sign != b.sign) return Parts{Kind::signalling_nan, 0, 0, 0};
    if (a.kind == Kind::infinity) return a;
    if (b.kind == Kind::infinity) return b;
    if (b.kind == Kind::zero) {
        // Two zeros give -0 only when both are negative.
        if (a.kind == Kind::zero) a.sign &= b.sign;
        return a;
    }
    if (a.kind == Kind::zero) return b;

    const int diff = a.exponent - b.exponent;
    int exponent = diff >= 0 ? a.exponent : b.exponent;
    if (diff > 63) b.fraction = 0;
    else if (diff < -63) a.fraction = 0;
    else if (diff > 0) b.fraction = shift_sticky(b.fraction, diff);
    else if (diff < 0) a.fraction = shift_sticky(a.fraction, -diff);

    Parts r;
    r.kind = Kind::number;
    if (a.sign == b.sign) {
        r.sign = a.sign;
        r.fraction = a.fraction + b.fraction;
    } else {
        // Both fractions are below 2^61, so the difference fits a signed word.
        const auto fa = static_cast<std::int64_t>(a.fraction), fb = static_cast<std::int64_t>(b.fraction);
        const std::int64_t d = a.sign ? fb - fa : fa - fb;
        r.sign = d < 0 ? 1 : 0;
        r.fraction = static_cast<std::uint64_t>(d < 0 ? -d : d);
        if (r.fraction != 0) {
            // Cancellation can clear high bits, so the leading one is brought back to bit 60,
            // which has three zeros above it. For 1.5 - 1.25 the difference is 2^58: shift is 2
            // and the exponent goes from 0 to -2, which is 0.25.
            const int shift = std::countl_zero(r.fraction) - 3;
            if (shift > 0) {
                r.fraction <<= shift;
                exponent -= shift;
            }
        }
    }
    // A carry moved the leading one to bit 61: 1.0 + 1.0 gives 2^61, which becomes 2^60 with
    // exponent 1. The sticky shift keeps the lost bit visible to rounding.
    if (r.fraction > (std::uint64_t{1} << 61) - 1) {
        r.fraction = shift_sticky(r.fraction, 1);
        ++exponent;
    }
    r.exponent = exponent;
    return r;
}

Parts mul_parts(Parts a, Parts b, Fp fp) {
    const std::uint32_t sign = a.sign ^ b.sign;
    auto with_sign = [sign](Parts p) {
        p.sign = sign;
        return p;
    };
    if (is_nan(a)) return with_sign(a);
    if (is_nan(b)) return with_sign(b);
    if ((a.kind == Kind::infinity && b.kind == Kind::zero) || (a.kind == Kind::zero && b.kind == Kind::infinity))
        return Parts{Kind::signalling_nan, sign, 0, 0};
    if (a.kind == Kind::infinity || a.kind == Kind::zero) return with_sign(a);
    if (b.kind == Kind::infinity || b.kind == Kind::zero) return with_sign(b);

    // Two leading ones at bit 60 multiply to bit 120 or 121, which is bit 56 or 57 of hi. The 4
    // added here pays for the shifts back to bit 60: 1.0 * 1.0 takes four and ends at exponent 0,
    // 1.5 * 1.5 takes three and ends at exponent 1.
    int exponent = a.exponent + b.exponent + 4;
    const unsigned __int128 product = static_cast<unsigned __int128>(a.fraction) * b.fraction;
    std::uint64_t hi = static_cast<std::uint64_t>(product >> 64), lo = static_cast<std::uint64_t>(product);
    while (hi >= (std::uint64_t{1} << 61)) {
        if (hi & 1) lo = lo >> 1 | (std::uint64_t{1} << 63);
        hi >>= 1;
        ++exponent;
    }
    while (hi < kLeadingOne) {
        hi = hi << 1 | lo >> 63;
        lo <<= 1;
        --exponent;
    }
    // pack sees only the guard byte in hi, so a half with more bits in lo would pass for a tie.
    // Rounding up here leaves the guard byte 0, and pack then cannot round a second time.
    if (fp != Fp::finite_chop && (hi & 0xFF) == 0x80 && (lo != 0 || (hi & 0x100))) hi += 0x80;
    return Parts{Kind::number, sign, exponent, hi};
}

D pack(Parts p, Fp fp) {
    const std::uint64_t sign = static_cast<std::uint64_t>(p.sign) << 63;
    if (is_nan(p)) return D(sign | kExponentAllOnes | kQuietBit | (p.fraction & kFractionMask));
    if (p.kind == Kind::infinity) return D(sign | kExponentAllOnes);
    if (p.kind == Kind::zero || p.fraction == 0) return D(sign);
    std::uint64_t f = p.fraction;
    int exponent = p.exponent;
    // The finite modes have no denormal results and give a signed zero. In ieee mode the fraction
    // moves down under an exponent field of 0: at exponent -1023 the leading one lands in bit 51.
    if (exponent < -1022) {
        if (fp != Fp::ieee) return D(sign);
        const int shift = -1022 - exponent;
        if (shift > 56) return D(sign);
        return D(sign | (f >> shift) >> 8);
    }
    if (exponent >= 1024) return D(sign | kExponentAllOnes);
    if (fp != Fp::finite_chop) {
        // An exact half goes to the even neighbour. Otherwise adding 0x7F carries into bit 8 only
        // from a guard byte of 0x81 up.
        if ((f & 0xFF) == 0x80) {
            if (f & 0x100) f += 0x80;
        } else {
            f += 0x7F;
        }
        // Rounding up an all-ones fraction reaches 2^61. If that lifts the exponent to 1024, the
        // field becomes 2047 with fraction 0, which is infinity.
        if (f >= (std::uint64_t{1} << 61)) {
            f >>= 1;
            ++exponent;
        }
    }
    return D(sign | static_cast<std::uint64_t>(exponent + 1023) << 52 | ((f >> 8) & kFractionMask));
}

F narrow_ieee(D a) {
    const std::uint32_t sign = static_cast<std::uint32_t>(a.bits >> 63) << 31;
    int e = static_cast<int>((a.bits >> 52) & 0x7FF);
    const std::uint64_t fraction = a.bits & kFractionMask;
    if (e == 2047 && fraction != 0) {
        const std::uint32_t low = (fraction & ((std::uint64_t{1} << 30) - 1)) != 0 ? 1u : 0u;
        return sign | 0x7F800000u | static_cast<std::uint32_t>(fraction >> 30) | low | 0x100000u;
    }
    // l has its leading one at bit 30, the 23 bits to keep in bits 7-29 and seven guard bits
    // below, the lowest also holding every bit lost from the double.
    std::uint64_t l = std::uint64_t{1} << 30 | fraction >> 22 | ((fraction & 0x3FFFFF) != 0 ? 1 : 0);
    if (e > 1150) return sign | 0x7F800000u;
    if (e >= 897) {
        if ((l & 0x7F) == 0x40) {
            if (l & 0x80) l += 0x40;
        } else {
            l += 0x3F;
        }
        if (l & (std::uint64_t{1} << 31)) {
            l >>= 1;
            ++e;
        }
        return sign | static_cast<std::uint32_t>(e - 896) << 23 | (static_cast<std::uint32_t>(l >> 7) & 0x7FFFFFu);
    }
    // The shift puts the leading one below the exponent field: for e = 896 it is 8, taking bit 30
    // to bit 22.
    if (e >= 873) return sign | static_cast<std::uint32_t>(l >> ((897 - e) + 7));
    return sign;
}

F narrow_finite(D a, Fp fp) {
    const std::uint32_t sign = static_cast<std::uint32_t>(a.bits >> 63) << 31;
    const int field = static_cast<int>((a.bits >> 52) & 0x7FF);
    const std::uint64_t fraction = a.bits & kFractionMask;
    if (field == 0) return sign;
    const int e = field == 2047 ? 1023 : field - 1023;
    if (e < -126) return sign;
    // Exponent 128 is let through and takes field 255 with its fraction kept, so in these modes
    // that field can hold an ordinary number.
    if (e > 128) return sign | 0x7F800000u;
    std::uint32_t out_field = static_cast<std::uint32_t>(e + 127);
    std::uint32_t m = static_cast<std::uint32_t>(fraction >> 29);
    if (fp == Fp::finite_nearest) {
        const std::uint32_t below = static_cast<std::uint32_t>(fraction >> 22) & 0x7F;
        const bool sticky = (fraction & 0x3FFFFF) != 0;
        // Nearest, ties to even: 1 + 2^-24 is a tie with m = 0 and stays 1.0, while 1 + 3 * 2^-24
        // is a tie with m = 1 and goes up to m = 2.
        if (below > 0x40 || (below == 0x40 && (sticky || (m & 1)))) {
            if (++m == 0x800000u) {
                m = 0;
                ++out_field;
            }
        }
    }
    // A carry out of the top exponent is a value beyond the range, as for larger exponents.
    if (out_field > 255) return sign | 0x7F800000u;
    return sign | out_field << 23 | m;
}

} // namespace

D add(D a, D b, Fp fp) { return pack(add_parts(unpack(a, fp), unpack(b, fp)), fp); }

// Flipping b's sign bit makes 0 - 0 the sum of +0 and -0, which is +0.
D sub(D a, D b, Fp fp) { return add(a, D(b.bits ^ (std::uint64_t{1} << 63)), fp); }

D mul(D a, D b, Fp fp) { return pack(mul_parts(unpack(a, fp), unpack(b, fp), fp), fp); }

D widen(F a) {
    const std::uint64_t sign = static_cast<std::uint64_t>(a.bits >> 31) << 63;
    const std::uint32_t e = exponent_field(a);
    const std::uint64_t m = a.bits & 0x7FFFFFu;
    if (e == 0) return D(sign);
    if (e == 255) {
        if (m == 0) return D(sign | kExponentAllOnes);
        return D(sign | kExponentAllOnes | ((((m << 1) | 0x400000u) << 29) & kFractionMask));
    }
    // 896 is the difference of the two exponent biases, 1023 - 127. Every normal single fits a
    // double exactly, so no mode is needed.
    return D(sign | static_cast<std::uint64_t>(e + 896) << 52 | m << 29);
}

F narrow(D a, Fp fp) { return fp == Fp::ieee ? narrow_ieee(a) : narrow_finite(a, fp); }

} // namespace torv::ee
