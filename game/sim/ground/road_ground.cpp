#include "game/sim/ground/road_ground.h"

#include "engine/base/ee_constants.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#include <xmmintrin.h>
#define KELV_ROAD_LANES 1
#endif

namespace kelv::sim {

namespace {

using torv::ee::F;
using torv::ee::from_host;
using torv::ee::to_host;
using course::Runway;
using course::Vec3;

using torv::ee::constants::kOne;
using torv::ee::constants::kHalf;
constexpr F k64th = 0x3C800000u;
constexpr F kLargest = 0x7FFFFFFFu;
constexpr F k255 = 0x437F0000u;
constexpr F k127 = 0x42FE0000u;
using torv::ee::constants::kThousand;
constexpr F kAbove = kThousand; // 1000.0
using torv::ee::constants::kFour;
constexpr F kMinusTwo = 0xC0000000u;
using torv::ee::constants::kTwo;
using torv::ee::constants::kMinusOne;
constexpr F kDown = kMinusOne; // -1.0

const float kTiny = std::bit_cast<float>(0x358637BDu);   // 1.0e-6
const float kTiny2 = std::bit_cast<float>(0x3089705Fu);  // 1.0e-9
const float kSixTenths = std::bit_cast<float>(0x3F19999Au);
constexpr float kHostLargest = std::numeric_limits<float>::max();

// Console values, ordered by value (a zero exponent counts as zero).
bool negative(F a) { return a < F(0u); }
bool positive(F a) { return a > F(0u); }

// The console product, with the zero operands of vertical segments answered in line (the
// signed zero, as the product gives it).
[[gnu::always_inline]] inline F times(F a, F b) {
    if (torv::ee::is_zero(a) || torv::ee::is_zero(b)) return (a.bits ^ b.bits) & torv::ee::kSignBit;
    return torv::ee::mul(a, b);
}

// The console sum and difference, with a zero operand answered in line: the other operand
// when it is not a zero, else the zero that is negative only when both are.
[[gnu::always_inline]] inline F plus(F a, F b) {
    if (torv::ee::is_zero(b)) return torv::ee::is_zero(a) ? F(a.bits & b.bits & torv::ee::kSignBit) : a;
    if (torv::ee::is_zero(a)) return b;
    return torv::ee::add(a, b);
}
[[gnu::always_inline]] inline F minus(F a, F b) { return plus(a, F(b.bits ^ torv::ee::kSignBit)); }

[[gnu::always_inline]] inline void cross(F* out, const F* a, const F* b) {
    out[0] = minus(times(a[1], b[2]), times(a[2], b[1]));
    out[1] = minus(times(a[2], b[0]), times(a[0], b[2]));
    out[2] = minus(times(a[0], b[1]), times(a[1], b[0]));
}

[[gnu::always_inline]] inline F dot(const F* a, const F* b) {
    return plus(plus(times(a[0], b[0]), times(a[1], b[1])), times(a[2], b[2]));
}

Vec3 as_vec(const std::array<float, 3>& p) { return {p[0], p[1], p[2]}; }

// Clamps v into the range of three values, picking the least and greatest as the console does.
F clamp3(F v, F p0, F p1, F p2) {
    F lo, hi;
    if (p0 < p1) {
        lo = p2 < p0 ? p2 : p0;
        hi = p1 < p2 ? p2 : p1;
    } else {
        lo = p2 < p1 ? p2 : p1;
        hi = p0 < p2 ? p2 : p0;
    }
    const F first = v < hi ? v : hi;
    return lo < first ? first : lo;
}

F clamp_unit(F v) {
    if (negative(v)) return 0u;
    if (v > kOne) return kOne;
    return v;
}

bool matches(int kind, std::uint8_t surface) {
    const auto road = [](int s) { return s == 0 || s == 1 || (s >= 7 && s <= 12); };
    if (road(kind)) return road(surface);
    return surface == kind;
}

bool quad_place(const F* p, const Vec3& a1, const Vec3& b1, const Vec3& a2, const Vec3& b2, F& u, F& v, F& w) {
    const F a1x = from_host(a1.x), a1z = from_host(a1.z), b1x = from_host(b1.x), b1z = from_host(b1.z);
    const F a2x = from_host(a2.x), a2z = from_host(a2.z), b2x = from_host(b2.x), b2z = from_host(b2.z);
    const F fx = a2x - a1x, fz = a2z - a1z;
    const F qx = b1x - b2x, qz = b1z - b2z;
    const F rx = a2x - b2x, rz = a2z - b2z;
    const F ex = b1x - a1x, ez = b1z - a1z;
    const F hax = p[0] - a1x, haz = p[2] - a1z;
    const F hbx = p[0] - b2x, hbz = p[2] - b2z;
    if (torv::ee::is_zero(fx) && torv::ee::is_zero(fz) && torv::ee::is_zero(qx) && torv::ee::is_zero(qz)) return false;
    const F area_e = fx * haz - hax * fz;
    if (positive(area_e)) return false;
    const F c = haz * ex - hax * ez;
    if (negative(c)) return false;
    if (positive(hbz * qx - hbx * qz)) return false;
    if (negative(hbz * rx - hbx * rz)) return false;
    const F gx = (-rx) + (-ex);
    const F gz = (-rz) + (-ez);
    const F q = haz * gx - hax * gz;
    F uu, vv;
    if (!torv::ee::is_zero(fx) || !torv::ee::is_zero(fz)) {
        const F g = fx * ez - ex * fz;
        const F k = fz * gx - fx * gz;
        const F o = q + g;
        const F t = g - q;
        const F s = torv::ee::sqrt(o * o + (c * kFour) * k);
        vv = torv::ee::div(c * kMinusTwo, o - s);
        uu = torv::ee::div(area_e * kTwo, t - s);
    } else {
        uu = torv::ee::div(-c, q);
        vv = torv::ee::div(q, ez * gx - ex * gz);
    }
    const F ru = kOne - uu, rv = kOne - vv;
    const F y = ((from_host(a1.y) * (ru * rv) + from_host(b1.y) * (uu * rv)) + from_host(a2.y) * (ru * vv)) +
                (uu * vv) * from_host(b2.y);
    u = uu;
    v = vv;
    w = p[1] - y;
    return true;
}


// The greatest magnitude the lane filter's error bounds hold for: 2^40.
constexpr double kLaneReach = 1099511627776.0;

#ifdef KELV_ROAD_LANES
// Four console operations at once, each lane as torv::ee's fast path computes it (the pattern of
// the collision's four-lane corner turn); a lane that path would leave sets a bit of bad.
struct Lanes {
    __m128i bits;
    int bad;
};

// The lanes whose exponent fields lie outside lo..hi.
[[gnu::always_inline]] inline int outside(__m128i r, std::uint32_t lo, std::uint32_t hi) {
    const __m128i shifted = _mm_sub_epi32(_mm_slli_epi32(r, 1), _mm_set1_epi32(static_cast<int>(lo << 24)));
    const __m128i limit = _mm_set1_epi32(static_cast<int>(((hi - lo) << 24 | 0xFFFFFFu) ^ 0x80000000u));
    const __m128i biased = _mm_xor_si128(shifted, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(biased, limit)));
}

// The lanes whose exponent field is 0.
[[gnu::always_inline]] inline int zero_field(__m128i v) {
    const __m128i z = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7F800000)), _mm_setzero_si128());
    return _mm_movemask_ps(_mm_castsi128_ps(z));
}

// The lanes holding a zero of either sign.
[[gnu::always_inline]] inline int signed_zero(__m128i v) {
    const __m128i z = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7FFFFFFF)), _mm_setzero_si128());
    return _mm_movemask_ps(_mm_castsi128_ps(z));
}

// The lanes whose mantissa is zero (powers of two and zeros).
[[gnu::always_inline]] inline int low_23_clear(__m128i v) {
    const __m128i z = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0x7FFFFF)), _mm_setzero_si128());
    return _mm_movemask_ps(_mm_castsi128_ps(z));
}

// The lanes whose mantissa has its low sixteen bits clear.
[[gnu::always_inline]] inline int low_16_clear(__m128i v) {
    const __m128i z = _mm_cmpeq_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)), _mm_setzero_si128());
    return _mm_movemask_ps(_mm_castsi128_ps(z));
}

// Four doubles truncated to 24 significant bits, as floats.
[[gnu::always_inline]] inline __m128i truncated(__m128d lo, __m128d hi) {
    const __m128d cut = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<long long>(~std::uint64_t{0x1FFFFFFF})));
    return _mm_castps_si128(_mm_movelh_ps(_mm_cvtpd_ps(_mm_and_pd(lo, cut)), _mm_cvtpd_ps(_mm_and_pd(hi, cut))));
}

// Lanes whose dropped product bits from bit 22 on are all zero, where the hardware decides.
[[gnu::always_inline]] inline int unsure(__m128d p) {
    const __m128i dropped = _mm_and_si128(_mm_castpd_si128(p), _mm_set_epi32(0, 0x1FC00000, 0, 0x1FC00000));
    const __m128i none = _mm_cmpeq_epi32(dropped, _mm_setzero_si128());
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_shuffle_epi32(none, _MM_SHUFFLE(3, 1, 2, 0)))) & 3;
}

// The bits an addend keeps beside one whose field lies d above its own: all for d up to 1,
// none beyond 24, else all but the low d - 1.
[[gnu::always_inline]] inline __m128i kept(__m128i v, __m128i d) {
    __m128i t = _mm_sub_epi32(d, _mm_set1_epi32(1));
    t = _mm_andnot_si128(_mm_srai_epi32(t, 31), t);
    const __m128i none = _mm_cmpgt_epi32(t, _mm_set1_epi32(23));
    t = _mm_andnot_si128(none, t);
    const __m128i power = _mm_cvttps_epi32(_mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(t, _mm_set1_epi32(127)), 23)));
    return _mm_andnot_si128(none, _mm_and_si128(v, _mm_sub_epi32(_mm_setzero_si128(), power)));
}

// The sums a_i + b_i, or the differences; a lane with a field-0 operand is left to the caller.
template <bool subtract>
[[gnu::always_inline]] inline Lanes add4(__m128i a, __m128i b) {
    const __m128i field = _mm_set1_epi32(0x7F800000);
    const __m128i up = _mm_srai_epi32(_mm_sub_epi32(_mm_and_si128(b, field), _mm_and_si128(a, field)), 23);
    const __m128 ka = _mm_castsi128_ps(kept(a, up));
    const __m128 kb = _mm_castsi128_ps(kept(b, _mm_sub_epi32(_mm_setzero_si128(), up)));
    const __m128d a_lo = _mm_cvtps_pd(ka), a_hi = _mm_cvtps_pd(_mm_movehl_ps(ka, ka));
    const __m128d b_lo = _mm_cvtps_pd(kb), b_hi = _mm_cvtps_pd(_mm_movehl_ps(kb, kb));
    const __m128i r = subtract ? truncated(_mm_sub_pd(a_lo, b_lo), _mm_sub_pd(a_hi, b_hi))
                               : truncated(_mm_add_pd(a_lo, b_lo), _mm_add_pd(a_hi, b_hi));
    // Zeros of either sign add as the console's do (an exact zero sum is +0, a zero addend
    // gives the other); a field-0 value that is not a zero is left to the caller.
    const int tiny = (zero_field(a) & ~signed_zero(a)) | (zero_field(b) & ~signed_zero(b));
    return {r, (outside(r, 26, 253) & ~signed_zero(r)) | tiny};
}

[[gnu::always_inline]] inline __m128i load4(const F* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// For a first operand whose mantissa is 1 (a power of two) the hardware's product is the exact
// one or one below it in the last bit, by the second operand's low sixteen mantissa bits alone:
// the first operand's rows are zero there, so only the negation bits decide. The table holds,
// per low half, whether the product falls short, read off the console product of 1.0.
struct PowerShort {
    std::array<std::uint64_t, 1024> bits{};
    PowerShort() {
        for (std::uint32_t low = 0; low < 0x10000u; ++low) {
            const F b = 0x3F800000u | low;
            if (torv::ee::mul(kOne, b).bits != b.bits) bits[low >> 6] |= std::uint64_t{1} << (low & 63);
        }
    }
    bool operator()(std::uint32_t b) const { return (bits[(b & 0xFFFFu) >> 6] >> (b & 63)) & 1; }
};

const PowerShort& power_short() {
    static const PowerShort table;
    return table;
}

// The products a_i x b_i in the console's operand order (the hardware recodes b): the fast
// path's product is the truncated exact one. It is also where the exact product keeps few
// bits but b's mantissa has its low sixteen bits clear (then the hardware's product is the
// exact one) or a is a power of two (then it is the exact one or one below, by `shorts`); a
// zero operand gives the zero of the signs' difference, as the host's does when the other
// operand is finite.
[[gnu::always_inline]] inline Lanes mul4(__m128i a, __m128i b, const PowerShort& shorts) {
    const __m128 af = _mm_castsi128_ps(a), bf = _mm_castsi128_ps(b);
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(af), _mm_cvtps_pd(bf));
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(af, af)), _mm_cvtps_pd(_mm_movehl_ps(bf, bf)));
    __m128i r = truncated(lo, hi);
    int unsure_bits = (unsure(lo) | unsure(hi) << 2) & ~low_16_clear(b);
    const int zero_in = signed_zero(a) | signed_zero(b);
    // Powers of two: the exact product was truncated to itself; take the hardware's.
    const int power = unsure_bits & low_23_clear(a) & ~zero_in;
    if (power) {
        alignas(16) std::uint32_t rv[4], bv[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(rv), r);
        _mm_store_si128(reinterpret_cast<__m128i*>(bv), b);
        for (int i = 0; i < 4; ++i)
            if ((power >> i & 1) && shorts(bv[i])) --rv[i];
        r = _mm_load_si128(reinterpret_cast<const __m128i*>(rv));
        unsure_bits &= ~power;
    }
    const int plain_bad = unsure_bits | outside(r, 2, 253) | zero_field(a) | zero_field(b);
    return {r, (plain_bad & ~zero_in) | (zero_in & ~signed_zero(r))};
}

// A plan value as the lane filter reads it: exponent field 0 as zero.
double plan_value(F v) { return (v.bits & 0x7F800000u) == 0 ? 0.0 : static_cast<double>(std::bit_cast<float>(v.bits)); }

// The plan tests of a vertical segment from s = (sx, sz) with length d1 are t1 = d1 A1,
// t2 = d1 A2 and t3 = d1 A3, where with e = p - s, A1 = e1x e0z - e1z e0x, A2 = e2x e0z - e2z e0x
// and A3 = e1z e2x - e1x e2z: lines in s, whose a, b and c a plan group keeps (lines) with the
// box of its twelve plan corners.
void plan_lines(const F* plan, double* lines) {
    double box[4] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                     std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    for (std::size_t lane = 0; lane < 4; ++lane) {
        double x[3], z[3];
        for (std::size_t k = 0; k < 3; ++k) {
            x[k] = plan_value(plan[8 * k + lane]);
            z[k] = plan_value(plan[8 * k + 4 + lane]);
            box[0] = std::min(box[0], x[k]), box[1] = std::max(box[1], x[k]);
            box[2] = std::min(box[2], z[k]), box[3] = std::max(box[3], z[k]);
        }
        const double line[3][3] = {{x[1] * z[0] - z[1] * x[0], z[1] - z[0], x[0] - x[1]},
                                   {x[2] * z[0] - z[2] * x[0], z[2] - z[0], x[0] - x[2]},
                                   {z[1] * x[2] - x[1] * z[2], z[2] - z[1], x[1] - x[2]}};
        for (std::size_t t = 0; t < 3; ++t)
            for (std::size_t k = 0; k < 3; ++k) lines[t * 12 + k * 4 + lane] = line[t][k];
    }
    std::copy(box, box + 4, lines + 36);
}

// The plan tests' error bound for a start (sx, sz), false past the reach the bound holds for.
[[gnu::always_inline]] inline bool lane_bound(const double* lines, double reach, double sx, double sz, double d1,
                                              double& bound) {
    const double c = std::max({reach, std::fabs(sx), std::fabs(sz)});
    if (!(c <= kLaneReach)) return false;
    const double* box = lines + 36;
    const double lmax = std::max({std::fabs(box[0] - sx), std::fabs(box[1] - sx), std::fabs(box[2] - sz), std::fabs(box[3] - sz)});
    bound = 2.0 * (0x1p-16 * std::fabs(d1) * (lmax + 0x1p-20 * c) * (lmax + c) + 0x1p-40);
    return true;
}

// The lanes of a plan group (its lines) that the console's t1 > 0, t2 < 0 or t3 > 0 surely turns
// away, as bits. Each console sum or product is within 2^-21 of its larger operand or its exact
// value (truncation, and a product one below), and each flushed tiny value within 2^-126; so
// with every magnitude at most C <= 2^40, |d1| <= 2^40 and the exact differences of corners and
// start at most L, a console test lies within 2^-18 |d1| (L + 2^-21 C) (L + 2^-21 C + C) + 2^-41
// of its exact value. The lines hold the exact value within 2^-49 |d1| C^2, far inside a bound
// four times that, whose sign beyond twice it is the exact one.
[[gnu::always_inline]] inline int surely_missed(const double* lines, double reach, double sx, double sz, double d1) {
    double bound;
    if (!lane_bound(lines, reach, sx, sz, d1, bound)) return 0;
    const __m128d b = _mm_set1_pd(bound), nb = _mm_set1_pd(-bound), dd = _mm_set1_pd(d1);
    const __m128d vx = _mm_set1_pd(sx), vz = _mm_set1_pd(sz);
    int missed = 0;
    for (int h = 0; h < 2; ++h) {
        const auto test = [&](int t) {
            const double* l = lines + t * 12 + 2 * h;
            const __m128d at = _mm_add_pd(_mm_add_pd(_mm_loadu_pd(l), _mm_mul_pd(_mm_loadu_pd(l + 4), vx)),
                                          _mm_mul_pd(_mm_loadu_pd(l + 8), vz));
            return _mm_mul_pd(dd, at);
        };
        const __m128d t1 = test(0), t2 = test(1), t3 = test(2);
        const __m128d out = _mm_or_pd(_mm_or_pd(_mm_cmpgt_pd(t1, b), _mm_cmplt_pd(t2, nb)), _mm_cmpgt_pd(t3, b));
        missed |= _mm_movemask_pd(out) << (2 * h);
    }
    return missed;
}

// surely_missed for one lane.
inline bool surely_missed_lane(const double* lines, double reach, double sx, double sz, double d1, int lane) {
    double bound;
    if (!lane_bound(lines, reach, sx, sz, d1, bound)) return false;
    const auto test = [&](int t) {
        const double* l = lines + t * 12 + lane;
        return d1 * ((l[0] + l[4] * sx) + l[8] * sz);
    };
    return test(0) > bound || test(1) < -bound || test(2) > bound;
}

#endif

} // namespace

std::uint8_t surface_index(std::uint8_t surface, std::uint8_t flags) {
    if ((flags & 2) == 0) return surface;
    switch (surface) {
    case 0: return 20;
    case 1: return 21;
    case 7: return 20;
    case 9: return 22;
    case 10: return 21;
    case 11: return 21;
    case 12: return 21;
    default: return surface;
    }
}

int ground_ref(const GroundHit& hit) {
    const std::uint32_t packed = hit.cluster << 16 | (hit.triangle & 0xFFFFu);
    return std::bit_cast<int>(packed);
}

RoadGround::RoadGround(std::shared_ptr<const Runway> runway) : runway_(std::move(runway)) {
    if (!runway_) throw std::invalid_argument("road ground without a runway");
    const Runway& r = *runway_;
    const std::size_t vertex_count = r.vertices.size();
    for (const Runway::Triangle& t : r.triangles)
        if (t.a >= vertex_count || t.b >= vertex_count || t.c >= vertex_count)
            throw torv::FormatError("RNW4: triangle vertex out of range");
    for (const Runway::Cluster& c : r.clusters)
        for (std::uint16_t t : c.triangles)
            if (t >= r.triangles.size()) throw torv::FormatError("RNW4: cluster triangle out of range");
    if (r.depth > kMaxRoadTreeLevels) throw torv::FormatError("RNW4: tree too deep");

    vertices_.reserve(vertex_count * 3);
    for (const Runway::Vertex& v : r.vertices) {
        vertices_.push_back(from_host(v.x));
        vertices_.push_back(from_host(v.y));
        vertices_.push_back(from_host(v.z));
    }
    corners_.reserve(r.triangles.size());
    for (const Runway::Triangle& t : r.triangles) {
        Corners c;
        for (int k = 0; k < 3; ++k) {
            c.p[k] = vertices_[std::size_t{t.a} * 3 + k];
            c.p[3 + k] = vertices_[std::size_t{t.b} * 3 + k];
            c.p[6 + k] = vertices_[std::size_t{t.c} * 3 + k];
        }
        const F side1[3] = {c.p[3] - c.p[0], c.p[4] - c.p[1], c.p[5] - c.p[2]};
        const F side2[3] = {c.p[6] - c.p[0], c.p[7] - c.p[1], c.p[8] - c.p[2]};
        cross(c.n, side1, side2);
        c.triangle = static_cast<std::uint32_t>(corners_.size());
        c.surface = t.surface;
        c.flags = t.flags;
        const Runway::Vertex* v[3] = {&r.vertices[t.a], &r.vertices[t.b], &r.vertices[t.c]};
        for (int k = 0; k < 3; ++k) {
            c.light[k] = v[k]->light;
            c.second_light[k] = v[k]->second_light;
        }
        corners_.push_back(c);
    }
    finish_.reserve(corners_.size());
    // The attributes of a corner byte: b / 255 and (b & 0x7F) / 127.
    static const auto kAttributes = [] {
        std::array<std::array<F, 256>, 2> t;
        for (int b = 0; b < 256; ++b) {
            t[0][b] = torv::ee::div(torv::ee::from_int(b), k255);
            t[1][b] = torv::ee::div(torv::ee::from_int(b & 0x7F), k127);
        }
        return t;
    }();
    const auto light = [](std::uint8_t b) { return kAttributes[0][b]; };
    const auto second = [](std::uint8_t b) { return kAttributes[1][b]; };
    for (const Corners& c : corners_) {
        Finish f;
        const F* cn = c.n;
        const F rs = torv::ee::rsqrt(kOne, (cn[0] * cn[0] + cn[1] * cn[1]) + cn[2] * cn[2]);
        const F n[3] = {cn[0] * rs, cn[1] * rs, cn[2] * rs};
        for (int k = 0; k < 3; ++k) {
            f.normal[k] = to_host(n[k]);
            f.light[k] = light(c.light[k]);
            f.second_light[k] = second(c.second_light[k]);
        }
        f.plane_d = to_host(-dot(n, c.p));
        finish_.push_back(f);
    }
    std::uint64_t listed = 0;
    for (const Runway::Cluster& c : r.clusters) listed += c.triangles.size();
    if (listed <= kClusterCopiesPerTriangle * r.triangles.size() + 4096) {
        cluster_starts_.reserve(r.clusters.size() + 1);
        cluster_corners_.reserve(listed);
        for (const Runway::Cluster& c : r.clusters) {
            cluster_starts_.push_back(static_cast<std::uint32_t>(cluster_corners_.size()));
            for (std::uint16_t t : c.triangles) cluster_corners_.push_back(corners_[t]);
        }
        cluster_starts_.push_back(static_cast<std::uint32_t>(cluster_corners_.size()));
        // The plan corners of each cluster's copy in groups of four triangles, a short last group
        // padded.
        std::size_t groups = 0;
        for (const Runway::Cluster& c : r.clusters) groups += (c.triangles.size() + 3) / 4;
        plan_.assign(groups * kPlanGroup, F(0u));
        plan_starts_.reserve(r.clusters.size());
        std::size_t group = 0;
        for (std::size_t c = 0; c < r.clusters.size(); ++c) {
            plan_starts_.push_back(static_cast<std::uint32_t>(group * kPlanGroup));
            const std::size_t first = cluster_starts_[c], n = cluster_starts_[c + 1] - first;
            for (std::size_t k = 0; k < n; ++k) {
                const F* q = cluster_corners_[first + k].p;
                const F plan[6] = {q[0], q[2], q[3], q[5], q[6], q[8]};
                for (std::size_t row = 0; row < 6; ++row) plan_[(group + k / 4) * kPlanGroup + row * 4 + k % 4] = plan[row];
            }
            group += (n + 3) / 4;
        }
        plan_reach_.assign(groups, 0.0);
        for (std::size_t k = 0; k < groups; ++k)
            for (std::size_t j = 0; j < kPlanGroup; ++j)
                plan_reach_[k] = std::max(plan_reach_[k], std::fabs(torv::ee::to_double(plan_[k * kPlanGroup + j])));
#ifdef KELV_ROAD_LANES
        plan_lines_.assign(groups * kPlanLines, 0.0);
        for (std::size_t k = 0; k < groups; ++k) plan_lines(plan_.data() + k * kPlanGroup, plan_lines_.data() + k * kPlanLines);
#endif
        build_near();
    }
    splits_.assign(r.tree.size(), F(0u));
    if (!r.tree.empty() && !r.clusters.empty() && r.depth != 0) {
        const F box[6] = {from_host(r.bounds_min[0]), from_host(r.bounds_min[1]), from_host(r.bounds_min[2]),
                          from_host(r.bounds_max[0]), from_host(r.bounds_max[1]), from_host(r.bounds_max[2])};
        build_splits(0, static_cast<int>(r.depth) - 1, box);
    }
    for (std::size_t i = 1; i < r.checkpoints.size(); ++i)
        if (r.checkpoints[i].distance < r.checkpoints[start_gate_].distance) start_gate_ = static_cast<std::uint32_t>(i);
    lap_length_ = course::course_length(r);
    build_near_quads();
    const auto pairs = r.wall_segments();
    walls_.reserve(pairs.size());
    for (const auto& [i, j] : pairs) {
        const Runway::WallVertex& a = r.walls[i];
        const Runway::WallVertex& b = r.walls[j];
        walls_.push_back({{a.x, a.y, a.z}, {b.x, b.y, b.z}});
    }
    build_wall_grid();
}

void RoadGround::build_wall_grid() {
    const Runway& r = *runway_;
    const float min_x = r.bounds_min[0], min_z = r.bounds_min[2];
    const auto count_of = [](float extent, float size) {
        return std::int64_t{std::max(torv::saturate_cast<std::int32_t>(extent / size), std::int32_t{0})} + 1;
    };
    std::int64_t columns = count_of(r.bounds_max[0] - min_x, kWallCellSize);
    std::int64_t rows = count_of(r.bounds_max[2] - min_z, kWallCellSize);
    cell_size_ = kWallCellSize;
    if (static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rows) > kMaxWallCells) {
        columns = rows = 1;
        cell_size_ = kFoldedCellSize;
    }

    struct Range {
        std::int32_t c0, c1, r0, r1;
    };
    const auto range_of = [&](const WallSegment& s, std::int64_t cols, std::int64_t rws, float size) {
        const auto cell = [size](float v, float origin, std::int64_t cells) {
            return std::clamp(torv::saturate_cast<std::int32_t>((v - origin) / size), std::int32_t{0},
                              static_cast<std::int32_t>(cells - 1));
        };
        return Range{cell(std::min(s.a.x, s.b.x), min_x, cols), cell(std::max(s.a.x, s.b.x), min_x, cols),
                     cell(std::min(s.a.z, s.b.z), min_z, rws), cell(std::max(s.a.z, s.b.z), min_z, rws)};
    };
    std::vector<Range> ranges;
    ranges.reserve(walls_.size());
    std::uint64_t entries = 0;
    for (const WallSegment& s : walls_) {
        const Range g = range_of(s, columns, rows, cell_size_);
        ranges.push_back(g);
        if (g.c1 >= g.c0 && g.r1 >= g.r0)
            entries += static_cast<std::uint64_t>(g.c1 - g.c0 + 1) * static_cast<std::uint64_t>(g.r1 - g.r0 + 1);
    }
    if (entries > kMaxWallCellEntries && columns * rows > 1) {
        columns = rows = 1;
        cell_size_ = kFoldedCellSize;
        for (std::size_t k = 0; k < walls_.size(); ++k) ranges[k] = range_of(walls_[k], 1, 1, cell_size_);
        entries = walls_.size();
    }
    cells_x_ = static_cast<std::int32_t>(columns);
    cells_z_ = static_cast<std::int32_t>(rows);

    const std::size_t cell_count = static_cast<std::size_t>(columns * rows);
    cell_starts_.assign(cell_count + 1, 0);
    for (const Range& g : ranges)
        for (std::int32_t z = g.r0; z <= g.r1; ++z)
            for (std::int32_t x = g.c0; x <= g.c1; ++x) ++cell_starts_[static_cast<std::size_t>(z) * cells_x_ + x + 1];
    for (std::size_t k = 1; k <= cell_count; ++k) cell_starts_[k] += cell_starts_[k - 1];
    cell_walls_.resize(entries);
    std::vector<std::uint32_t> next(cell_starts_.begin(), cell_starts_.end() - 1);
    for (std::size_t k = 0; k < ranges.size(); ++k) {
        const Range& g = ranges[k];
        for (std::int32_t z = g.r0; z <= g.r1; ++z)
            for (std::int32_t x = g.c0; x <= g.c1; ++x)
                cell_walls_[next[static_cast<std::size_t>(z) * cells_x_ + x]++] = static_cast<std::uint32_t>(k);
    }
}

std::span<const std::uint32_t> RoadGround::cell(std::int32_t c, std::int32_t r) const {
    if (c < 0 || r < 0 || c >= cells_x_ || r >= cells_z_) return {};
    const std::size_t k = static_cast<std::size_t>(r) * cells_x_ + c;
    return std::span<const std::uint32_t>(cell_walls_).subspan(cell_starts_[k], cell_starts_[k + 1] - cell_starts_[k]);
}

std::size_t RoadGround::wall_grid_bytes() const {
    return cell_starts_.capacity() * sizeof(std::uint32_t) + cell_walls_.capacity() * sizeof(std::uint32_t);
}

bool RoadGround::query(const F* point, GroundHit& hit) const { return query(point, hit, true, kNoLast); }

bool RoadGround::query(const F* point, GroundHit& hit, int last) const {
    return query(point, hit, true, std::bit_cast<std::uint32_t>(last));
}

bool RoadGround::query(const F* point, GroundHit& hit, bool full, std::uint32_t last) const {
    const Runway& r = *runway_;
    const F lo = from_host(r.bounds_min[1]);
    const F hi = from_host(r.bounds_max[1]);
    if (point[1] < lo) return false;
    const F start[3] = {point[0], hi < point[1] ? hi : point[1], point[2]};
    const F end[3] = {point[0], lo, point[2]};
    GroundHit working;
    bool found;
    if (!r.tree.empty() && !r.clusters.empty() && r.depth != 0)
        found = walk_tree(0, static_cast<int>(r.depth) - 1, 0, start, end, working, full, last);
    else
        found = test_cluster(0, start, end, working, full, last);
    if (found) hit = working;
    return found;
}

bool RoadGround::cast_down(const Vec3& p, GroundHit& hit) const {
    const F point[3] = {from_host(p.x), from_host(p.y), from_host(p.z)};
    return query(point, hit);
}

bool RoadGround::at_place(const Vec3& place, GroundHit& hit) const {
    GroundHit working;
    const F top[3] = {from_host(place.x), from_host(runway_->bounds_max[1]), from_host(place.z)};
    if (!query(top, working)) return false;
    hit = working;
    float h = working.height;
    for (int layer = 0; layer < 7; ++layer) {
        const F below[3] = {from_host(place.x), from_host(h - 0.5f), from_host(place.z)};
        if (!query(below, working)) return true;
        h = working.height;
        if (std::fabs(h - place.y) < std::fabs(hit.height - place.y)) hit = working;
    }
    return true;
}

namespace {

// The split of a node byte below 192 across the box.
F split_of(unsigned code, const F* box) {
    const unsigned axis = code / 64;
    const F frac = (torv::ee::from_int(static_cast<std::int32_t>(code & 63)) + kHalf) * k64th;
    return box[axis] * (kOne - frac) + box[3 + axis] * frac;
}

} // namespace

void RoadGround::build_splits(unsigned int node, int level, const F* box) {
    if (level < 0 || node >= splits_.size()) return;
    const unsigned code = runway_->tree[node];
    const unsigned axis = code / 64;
    if (axis == 3) return;
    const F split = split_of(code, box);
    splits_[node] = split;
    F child[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
    child[3 + axis] = split;
    build_splits(node + 1, level - 1, child);
    child[3 + axis] = box[3 + axis];
    child[axis] = split;
    build_splits(node + (1u << level), level - 1, child);
}

// walk over the runway's own box, with the splits worked out at construction.
bool RoadGround::walk_tree(unsigned int node, int level, unsigned int cluster, const F* s, const F* e, GroundHit& hit,
                           bool full, std::uint32_t last) const {
    if (level < 0) return test_cluster(static_cast<int>(cluster), s, e, hit, full, last);
    const std::vector<std::uint8_t>& tree = runway_->tree;
    if (node >= tree.size()) return false;
    const unsigned axis = tree[node] / 64u;
    if (axis == 3) return false;
    const F split = splits_[node];
    const F ds = s[axis] - split;
    const unsigned left = node + 1, right = node + (1u << level);
    // Ends equal on the axis give equal differences, whose product is never negative.
    if (s[axis].bits == e[axis].bits) {
        if (negative(ds)) return walk_tree(left, level - 1, cluster * 2, s, e, hit, full, last);
        return walk_tree(right, level - 1, cluster * 2 + 1, s, e, hit, full, last);
    }
    const F de = e[axis] - split;
    if (negative(ds * de)) {
        const F inv = torv::ee::div(kOne, e[axis] - s[axis]);
        const F t = (split - s[axis]) * inv;
        const F u = (e[axis] - split) * inv;
        F x[3] = {u * s[0] + t * e[0], u * s[1] + t * e[1], u * s[2] + t * e[2]};
        x[axis] = split;
        if (negative(ds)) {
            if (walk_tree(left, level - 1, cluster * 2, s, x, hit, full, last)) return true;
            return walk_tree(right, level - 1, cluster * 2 + 1, x, e, hit, full, last);
        }
        if (walk_tree(right, level - 1, cluster * 2 + 1, s, x, hit, full, last)) return true;
        return walk_tree(left, level - 1, cluster * 2, x, e, hit, full, last);
    }
    if (negative(ds)) return walk_tree(left, level - 1, cluster * 2, s, e, hit, full, last);
    return walk_tree(right, level - 1, cluster * 2 + 1, s, e, hit, full, last);
}

bool RoadGround::walk(unsigned int node, int level, unsigned int cluster, const F* box, const F* s, const F* e,
                      GroundHit& hit) const {
    if (level < 0) return test_cluster(static_cast<int>(cluster), s, e, hit);
    const std::vector<std::uint8_t>& tree = runway_->tree;
    if (node >= tree.size()) return false;
    const unsigned code = tree[node];
    const unsigned axis = code / 64;
    if (axis == 3) return false;
    const F split = split_of(code, box);
    const F ds = s[axis] - split;
    const F de = e[axis] - split;
    F child[6] = {box[0], box[1], box[2], box[3], box[4], box[5]};
    const unsigned left = node + 1, right = node + (1u << level);
    const unsigned left_cluster = cluster * 2, right_cluster = cluster * 2 + 1;
    if (negative(ds * de)) {
        const F inv = torv::ee::div(kOne, e[axis] - s[axis]);
        const F t = (split - s[axis]) * inv;
        const F u = (e[axis] - split) * inv;
        F x[3] = {u * s[0] + t * e[0], u * s[1] + t * e[1], u * s[2] + t * e[2]};
        x[axis] = split;
        if (negative(ds)) {
            child[3 + axis] = split;
            if (walk(left, level - 1, left_cluster, child, s, x, hit)) return true;
            child[axis] = split;
            child[3 + axis] = box[3 + axis];
            return walk(right, level - 1, right_cluster, child, x, e, hit);
        }
        child[axis] = split;
        if (walk(right, level - 1, right_cluster, child, s, x, hit)) return true;
        child[axis] = box[axis];
        child[3 + axis] = split;
        return walk(left, level - 1, left_cluster, child, x, e, hit);
    }
    if (negative(ds)) {
        child[3 + axis] = split;
        return walk(left, level - 1, left_cluster, child, s, e, hit);
    }
    child[axis] = split;
    return walk(right, level - 1, right_cluster, child, s, e, hit);
}

bool RoadGround::test_cluster(int c, const F* s, const F* e, GroundHit& hit) const {
    return test_cluster(c, s, e, hit, true);
}

bool RoadGround::test_cluster(int c, const F* s, const F* e, GroundHit& hit, bool full, std::uint32_t last) const {
    const Runway& r = *runway_;
    if (c < 0 || static_cast<std::size_t>(c) >= r.clusters.size()) return false;
    const std::vector<std::uint16_t>& list = r.clusters[static_cast<std::size_t>(c)].triangles;
    if (list.empty()) return false;
    if (!cluster_starts_.empty()) {
        const Corners* run = cluster_corners_.data() + cluster_starts_[static_cast<std::size_t>(c)];
        return scan(c, list.size(), [run](std::size_t k) -> const Corners& { return run[k]; }, s, e, hit,
                    plan_starts_[static_cast<std::size_t>(c)], full, near_list(c, s, e, last));
    }
    return scan(c, list.size(), [&](std::size_t k) -> const Corners& { return corners_[list[k]]; }, s, e, hit, kNoPlan,
                full);
}

namespace {

constexpr double kNearShortest = 0x1p-8;        // shorter segments take the whole scan

// A triangle's plan as the near lists read it: its corners, box, greatest magnitude and the
// plan tests' lines a + b sx + c sz (as the lane filter keeps them).
struct NearShape {
    double x[3], z[3];
    double box[4];  // min x, max x, min z, max z
    double reach;
    double line[3][3];
};

NearShape near_shape(const F* p) {
    NearShape n;
    double* x = n.x;
    double* z = n.z;
    n.reach = 0;
    for (int k = 0; k < 3; ++k) {
        x[k] = torv::ee::to_double(p[3 * k]);
        z[k] = torv::ee::to_double(p[3 * k + 2]);
        n.reach = std::max({n.reach, std::fabs(x[k]), std::fabs(z[k])});
    }
    n.box[0] = std::min({x[0], x[1], x[2]});
    n.box[1] = std::max({x[0], x[1], x[2]});
    n.box[2] = std::min({z[0], z[1], z[2]});
    n.box[3] = std::max({z[0], z[1], z[2]});
    const double line[3][3] = {{x[1] * z[0] - z[1] * x[0], z[1] - z[0], x[0] - x[1]},
                               {x[2] * z[0] - z[2] * x[0], z[2] - z[0], x[0] - x[2]},
                               {z[1] * x[2] - x[1] * z[2], z[2] - z[1], x[1] - x[2]}};
    std::copy(&line[0][0], &line[0][0] + 9, &n.line[0][0]);
    return n;
}

// Whether the plan tests of `j` surely fail for every vertical segment starting in `box` with
// a length from kNearShortest to kLaneReach. With d1 < 0 the console turns a triangle away
// where d1 A1 > b, d1 A2 < -b or d1 A3 > b (the lane filter's bound b), that is where
// A1 < -beta, A2 > beta or A3 < -beta with beta = b / |d1|; beta is taken at its greatest over
// the box, doubled, with room for the doubles' rounding. The region where none holds is cut
// from the box; nothing left means a sure miss everywhere.
bool surely_missed_in(const NearShape& j, const double* box, double box_reach) {
    const double c = std::max(j.reach, box_reach);
    if (!(c <= kLaneReach)) return false;
    // A corner inside the box passes there.
    for (int k = 0; k < 3; ++k)
        if (j.x[k] >= box[0] && j.x[k] <= box[1] && j.z[k] >= box[2] && j.z[k] <= box[3]) return false;
    double l = 0;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            l = std::max(l, std::fabs(j.box[a] - box[b]));
            l = std::max(l, std::fabs(j.box[2 + a] - box[2 + b]));
        }
    const double beta = 4.0 * (0x1p-16 * (l + 0x1p-20 * c) * (l + c)) + 0x1p-38 / kNearShortest + 0x1p-44 * c * c;
    // Each test as a x + b z + k >= 0 where it may pass.
    double line[3][3];
    for (int t = 0; t < 3; ++t) {
        const double sign = t == 1 ? -1.0 : 1.0;
        line[t][0] = sign * j.line[t][1];
        line[t][1] = sign * j.line[t][2];
        line[t][2] = sign * j.line[t][0] + beta;
    }
    const auto f = [&](int t, double x, double z) { return (line[t][2] + line[t][0] * x) + line[t][1] * z; };
    // Mostly one test alone fails over the whole box, or a corner of the box passes all three.
    double at[3][4];
    for (int t = 0; t < 3; ++t) {
        at[t][0] = f(t, box[0], box[2]), at[t][1] = f(t, box[1], box[2]), at[t][2] = f(t, box[1], box[3]), at[t][3] = f(t, box[0], box[3]);
        if (at[t][0] < 0 && at[t][1] < 0 && at[t][2] < 0 && at[t][3] < 0) return true;
    }
    for (int k = 0; k < 4; ++k)
        if (at[0][k] >= 0 && at[1][k] >= 0 && at[2][k] >= 0) return false;
    double px[32] = {box[0], box[1], box[1], box[0]}, pz[32] = {box[2], box[2], box[3], box[3]};
    int n = 4;
    for (int t = 0; t < 3 && n > 0; ++t) {
        double v[32];
        for (int i = 0; i < n; ++i) v[i] = f(t, px[i], pz[i]);
        // Each corner gives at most two: 4, 8, 16, 32 at the most.
        double qx[32], qz[32];
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const int k = i + 1 == n ? 0 : i + 1;
            if (v[i] >= 0) qx[m] = px[i], qz[m] = pz[i], ++m;
            if ((v[i] >= 0) != (v[k] >= 0)) {
                const double w = v[i] / (v[i] - v[k]);
                qx[m] = px[i] + (px[k] - px[i]) * w;
                qz[m] = pz[i] + (pz[k] - pz[i]) * w;
                ++m;
            }
        }
        // NaN anywhere keeps the triangle.
        for (int i = 0; i < m; ++i)
            if (std::isnan(qx[i]) || std::isnan(qz[i])) return false;
        std::copy(qx, qx + m, px);
        std::copy(qz, qz + m, pz);
        n = m;
    }
    return n == 0;
}

} // namespace

void RoadGround::build_near() {
    const Runway& r = *runway_;
    const std::size_t entries = cluster_corners_.size();
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    near_box_.assign(entries, {kNone, kNone, kNone, kNone});
    near_starts_.assign(entries + 1, 0);
    near_list_.clear();
    near_find_.assign(entries, 0);
    near_built_.assign(r.clusters.size(), 0);
    std::uint64_t budget = kNearPairBudget;
    std::vector<NearShape> shapes;
    std::vector<std::uint16_t> list;
    for (std::size_t c = 0; c < r.clusters.size(); ++c) {
        const std::size_t first = cluster_starts_[c], n = cluster_starts_[c + 1] - first;
        const std::uint64_t pairs = std::uint64_t{n} * n;
        const bool build = n >= 2 && n <= kMaxNearCluster && pairs <= budget;
        if (build) {
            budget -= pairs;
            near_built_[c] = 1;
            shapes.clear();
            for (std::size_t k = 0; k < n; ++k) {
                shapes.push_back(near_shape(cluster_corners_[first + k].p));
                near_find_[first + k] = cluster_corners_[first + k].triangle << 16 | static_cast<std::uint32_t>(k);
            }
            std::sort(near_find_.begin() + static_cast<std::ptrdiff_t>(first),
                      near_find_.begin() + static_cast<std::ptrdiff_t>(first + n));
        }
        for (std::size_t k = 0; k < n; ++k) {
            near_starts_[first + k] = static_cast<std::uint32_t>(near_list_.size());
            if (!build) continue;
            const NearShape& home = shapes[k];
            if (!(home.reach <= kLaneReach)) continue;
            list.clear();
            for (std::size_t j = 0; j < n && list.size() <= kMaxNearList; ++j)
                if (j == k || !surely_missed_in(shapes[j], home.box, home.reach)) list.push_back(static_cast<std::uint16_t>(j));
            if (list.size() > kMaxNearList || list.size() >= n) continue;
            std::copy(home.box, home.box + 4, near_box_[first + k].begin());
            near_list_.insert(near_list_.end(), list.begin(), list.end());
        }
    }
    near_starts_[entries] = static_cast<std::uint32_t>(near_list_.size());
}

std::span<const std::uint16_t> RoadGround::near_list(int c, const F* s, const F* e, std::uint32_t last) const {
    const std::size_t cluster = static_cast<std::size_t>(c);
    if (last == kNoLast || (last >> 16) != cluster || cluster >= near_built_.size() || !near_built_[cluster]) return {};
    const std::size_t first = cluster_starts_[cluster], n = cluster_starts_[cluster + 1] - first;
    const auto begin = near_find_.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = begin + static_cast<std::ptrdiff_t>(n);
    const std::uint32_t key = (last & 0xFFFFu) << 16;
    const auto at = std::lower_bound(begin, end, key);
    if (at == end || (*at >> 16) != (last & 0xFFFFu)) return {};
    const std::size_t entry = first + (*at & 0xFFFFu);
    // Vertical and downward, as the lists were worked out for; a segment without length looks
    // straight down.
    const F d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    if (!torv::ee::is_zero(d[0]) || !torv::ee::is_zero(d[2])) return {};
    const F d1 = torv::ee::is_zero(d[1]) ? kDown : d[1];
    const double length = -torv::ee::to_double(d1);
    if (!(length >= kNearShortest && length <= kLaneReach)) return {};
    const double sx = torv::ee::to_double(s[0]), sz = torv::ee::to_double(s[2]);
    const std::array<double, 4>& box = near_box_[entry];
    if (!(sx >= box[0] && sx <= box[1] && sz >= box[2] && sz <= box[3])) return {};
    return std::span<const std::uint16_t>(near_list_).subspan(near_starts_[entry], near_starts_[entry + 1] - near_starts_[entry]);
}

template <class At>
bool RoadGround::scan(int c, std::size_t count, At at, const F* s, const F* e, GroundHit& hit,
                      std::size_t plan_start, bool full, std::span<const std::uint16_t> listed) const {
    F d[3] = {e[0] - s[0], e[1] - s[1], e[2] - s[2]};
    // Without length every test passes; look straight down instead and take t = 0.
    const bool point_only = torv::ee::is_zero(d[0]) && torv::ee::is_zero(d[1]) && torv::ee::is_zero(d[2]);
    if (point_only) d[1] = kDown;
    F best_t = kLargest;
    const Corners* best = nullptr;
    F best_t1 = 0u, best_t2 = 0u, best_t3 = 0u;
    const auto consider = [&](std::size_t k) __attribute__((always_inline)) {
        const Corners& tri = at(k);
        const F* p0 = tri.p;
        const F* p1 = tri.p + 3;
        const F* p2 = tri.p + 6;
        const F e0[3] = {p0[0] - s[0], p0[1] - s[1], p0[2] - s[2]};
        const F e1[3] = {p1[0] - s[0], p1[1] - s[1], p1[2] - s[2]};
        F m1[3];
        cross(m1, d, e0);
        const F t1 = dot(e1, m1);
        if (positive(t1)) return;
        const F e2[3] = {p2[0] - s[0], p2[1] - s[1], p2[2] - s[2]};
        const F t2 = dot(e2, m1);
        if (negative(t2)) return;
        F m2[3];
        cross(m2, e1, e2);
        const F t3 = dot(d, m2);
        if (positive(t3)) return;
        const F* n = tri.n;
        const F nd = dot(n, d);
        F t;
        if (point_only) {
            if (!negative(nd)) return;
            t = 0u;
        } else if (torv::ee::is_zero(nd)) {
            t = 0u;
        } else {
            const F ne = dot(n, e0);
            if (positive(ne) || ne < nd) return;
            t = torv::ee::div(ne, nd);
        }
        if (t < best_t) {
            best = &tri;
            best_t1 = t1;
            best_t2 = -t2;
            best_t3 = t3;
            best_t = t;
        }
    };
    std::size_t k = 0;
    // The triangles left out of a near list surely fail a plan test: the rest, in order, pick
    // what the whole scan picks.
    if (!listed.empty()) {
#ifdef KELV_ROAD_LANES
        // near_list gave a vertical segment of a length the lane filter takes.
        if (plan_start != kNoPlan) {
            const double sxd = torv::ee::to_double(s[0]), szd = torv::ee::to_double(s[2]), d1d = torv::ee::to_double(d[1]);
            const double* reach = plan_reach_.data() + plan_start / kPlanGroup;
            const double* lines = plan_lines_.data() + plan_start / kPlanGroup * kPlanLines;
            for (const std::uint16_t j : listed)
                if (!surely_missed_lane(lines + j / 4 * kPlanLines, reach[j / 4], sxd, szd, d1d, j % 4)) consider(j);
        } else
#endif
            for (const std::uint16_t j : listed) consider(j);
        k = count;
    }
#ifdef KELV_ROAD_LANES
    // A vertical segment meets a triangle only where, in plan, t1 = (e1x (d1 e0z)) + (e1z -(d1 e0x))
    // and t3 = d1 ((e1z e2x) - (e1x e2z)) are not positive and t2 = (e2x (d1 e0z)) + (e2z -(d1 e0x))
    // not negative: the zero products of d0 and d2 drop out of the sums. Lanes that pass, or
    // that the fast paths leave, take the whole test in order.
    const std::uint32_t d1_field = d[1].bits & 0x7F800000u;
    if (k < count && plan_start != kNoPlan && torv::ee::is_zero(d[0]) && torv::ee::is_zero(d[2]) && d1_field != 0 &&
        d1_field != 0x7F800000u) {
        const F* plan = plan_.data() + plan_start;
        const __m128i sx = _mm_set1_epi32(static_cast<int>(s[0].bits)), sz = _mm_set1_epi32(static_cast<int>(s[2].bits));
        const __m128i d1 = _mm_set1_epi32(static_cast<int>(d[1].bits));
        const PowerShort& shorts = power_short();
        const __m128i sign = _mm_set1_epi32(static_cast<int>(torv::ee::kSignBit));
        // The lanes read the plan rows and the passing triangles their corners: fetch all at once.
        const char* rows = reinterpret_cast<const char*>(plan);
        for (std::size_t b = 0; b < (count + 3) / 4 * kPlanGroup * sizeof(F); b += 64) _mm_prefetch(rows + b, _MM_HINT_T0);
        // The triangles left to the whole test, taken in order once their corners are fetched.
        std::uint32_t waiting[64];
        std::size_t queued = 0;
        const auto flush = [&] {
            for (std::size_t w = 0; w < queued; ++w) consider(waiting[w]);
            queued = 0;
        };
        const double sxd = torv::ee::to_double(s[0]), szd = torv::ee::to_double(s[2]), d1d = torv::ee::to_double(d[1]);
        const bool filter = std::fabs(d1d) <= 1099511627776.0;
        const double* reach = plan_reach_.data() + plan_start / kPlanGroup;
        const double* lines = plan_lines_.data() + plan_start / kPlanGroup * kPlanLines;
        for (; k < count; k += 4) {
            const F* q = plan + k / 4 * kPlanGroup;
            const std::size_t left = count - k;
            const int lanes = left >= 4 ? 0xF : (1 << left) - 1;
            // Triangles whose plan tests surely fail hold no hit; a group of only those is passed by.
            const int missed = filter ? surely_missed(lines + k / 4 * kPlanLines, reach[k / 4], sxd, szd, d1d) & lanes : 0;
            if (missed == lanes) continue;
            const auto enqueue = [&](int todo) {
                while (todo) {
                    const std::size_t j = k + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(todo)));
                    _mm_prefetch(reinterpret_cast<const char*>(&at(j)), _MM_HINT_T0);
                    _mm_prefetch(reinterpret_cast<const char*>(&at(j)) + sizeof(Corners) - 1, _MM_HINT_T0);
                    waiting[queued++] = static_cast<std::uint32_t>(j);
                    todo &= todo - 1;
                }
                if (queued > std::size(waiting) - 4) flush();
            };
            // One or two left, as near the point, mostly pass the lanes too: they go straight
            // to the whole test.
            if (filter && std::popcount(static_cast<unsigned>(lanes & ~missed)) <= 2) {
                enqueue(lanes & ~missed);
                continue;
            }
            const Lanes e0x = add4<true>(load4(q), sx), e0z = add4<true>(load4(q + 4), sz);
            const Lanes e1x = add4<true>(load4(q + 8), sx), e1z = add4<true>(load4(q + 12), sz);
            const Lanes e2x = add4<true>(load4(q + 16), sx), e2z = add4<true>(load4(q + 20), sz);
            const Lanes m1x = mul4(d1, e0z.bits, shorts), m1z_neg = mul4(d1, e0x.bits, shorts);
            const __m128i m1z = _mm_xor_si128(m1z_neg.bits, sign);
            const Lanes a1 = mul4(e1x.bits, m1x.bits, shorts), b1 = mul4(e1z.bits, m1z, shorts);
            const Lanes a2 = mul4(e2x.bits, m1x.bits, shorts), b2 = mul4(e2z.bits, m1z, shorts);
            const Lanes t1 = add4<false>(a1.bits, b1.bits), t2 = add4<false>(a2.bits, b2.bits);
            const Lanes c1 = mul4(e1z.bits, e2x.bits, shorts), c2 = mul4(e1x.bits, e2z.bits, shorts);
            const Lanes m2y = add4<true>(c1.bits, c2.bits);
            const Lanes t3 = mul4(d1, m2y.bits, shorts);
            const int bad = e0x.bad | e0z.bad | e1x.bad | e1z.bad | e2x.bad | e2z.bad | m1x.bad | m1z_neg.bad | a1.bad |
                            b1.bad | a2.bad | b2.bad | t1.bad | t2.bad | c1.bad | c2.bad | m2y.bad | t3.bad;
            // A zero passes each test; otherwise the sign bit decides. Where a zero's sign could
            // differ from the whole test's, the value is a zero there too.
            const int z1 = signed_zero(t1.bits), z2 = signed_zero(t2.bits), z3 = signed_zero(t3.bits);
            const int pass = (_mm_movemask_ps(_mm_castsi128_ps(t1.bits)) | z1) &
                             (~_mm_movemask_ps(_mm_castsi128_ps(t2.bits)) | z2) &
                             (_mm_movemask_ps(_mm_castsi128_ps(t3.bits)) | z3);
            enqueue((bad | pass) & lanes & ~missed);
        }
        flush();
    }
#endif
    for (; k < count; ++k) consider(k);
    if (!best) return false;

    const F* p0 = best->p;
    const F* p1 = best->p + 3;
    const F* p2 = best->p + 6;
    if (!full) {
        hit.height = to_host(clamp3((e[1] - s[1]) * best_t + s[1], p0[1], p1[1], p2[1]));
        hit.surface = best->surface & 0x1F;
        hit.flags = best->flags;
        return true;
    }
    F contact[3];
    for (int k = 0; k < 3; ++k) contact[k] = clamp3((e[k] - s[k]) * best_t + s[k], p0[k], p1[k], p2[k]);
    hit.x = to_host(contact[0]);
    hit.height = to_host(contact[1]);
    hit.z = to_host(contact[2]);
    hit.surface = best->surface & 0x1F;
    hit.flags = best->flags;
    hit.triangle = best->triangle;
    hit.cluster = static_cast<std::uint32_t>(c);
    const Finish& f = finish_[best->triangle];
    hit.normal[0] = f.normal[0];
    hit.normal[1] = f.normal[1];
    hit.normal[2] = f.normal[2];
    const F w = (best_t1 + best_t3) + best_t2;
    const auto blend = [&](F a0, F a1, F a2) {
        return clamp_unit(a0 + torv::ee::div((a1 - a0) * best_t2 + (a2 - a0) * best_t1, w));
    };
    hit.attr_a = to_host(blend(f.light[0], f.light[1], f.light[2]));
    hit.attr_b = to_host(blend(f.second_light[0], f.second_light[1], f.second_light[2]));
    hit.plane_d = f.plane_d;
    return true;
}

namespace {

// A quad of the course distance as the near lists read it: both halves' four plan tests as
// lines k + a px + b pz, signed so that a value past its bound surely turns the half away,
// with the greater of |a| and |b|; a half whose four differences are zero never holds a point.
struct QuadShape {
    bool never = false;
    bool flat[2]{};
    double line[2][4][3]{};
    double scale[2][4]{};
    double box[4];
    double reach = 0;
};

QuadShape quad_shape(const Runway& r, std::uint32_t place) {
    QuadShape q;
    const std::size_t gates = r.checkpoints.size();
    const std::uint32_t g = r.index_list_1[place];
    q.box[0] = q.box[2] = std::numeric_limits<double>::infinity();
    q.box[1] = q.box[3] = -std::numeric_limits<double>::infinity();
    if (g >= gates) {
        q.never = true;
        return q;
    }
    const Runway::Checkpoint& gg = r.checkpoints[g];
    const Runway::Checkpoint& hh = r.checkpoints[(g + 1) % gates];
    for (const auto* v : {&gg.first_side, &gg.centre, &gg.second_side, &hh.first_side, &hh.centre, &hh.second_side}) {
        const double x = torv::ee::to_double(from_host((*v)[0])), z = torv::ee::to_double(from_host((*v)[2]));
        q.box[0] = std::min(q.box[0], x), q.box[1] = std::max(q.box[1], x);
        q.box[2] = std::min(q.box[2], z), q.box[3] = std::max(q.box[3], z);
        q.reach = std::max({q.reach, std::fabs(x), std::fabs(z)});
    }
    for (int h = 0; h < 2; ++h) {
        const auto& a1 = h == 0 ? gg.first_side : gg.centre;
        const auto& b1 = h == 0 ? hh.first_side : hh.centre;
        const auto& a2 = h == 0 ? gg.centre : gg.second_side;
        const auto& b2 = h == 0 ? hh.centre : hh.second_side;
        // As quad_place works them out.
        const F a1x = from_host(a1[0]), a1z = from_host(a1[2]), b1x = from_host(b1[0]), b1z = from_host(b1[2]);
        const F a2x = from_host(a2[0]), a2z = from_host(a2[2]), b2x = from_host(b2[0]), b2z = from_host(b2[2]);
        const F fx = a2x - a1x, fz = a2z - a1z, qx = b1x - b2x, qz = b1z - b2z;
        const F rx = a2x - b2x, rz = a2z - b2z, ex = b1x - a1x, ez = b1z - a1z;
        q.flat[h] = torv::ee::is_zero(fx) && torv::ee::is_zero(fz) && torv::ee::is_zero(qx) && torv::ee::is_zero(qz);
        const auto d = [](F v) { return torv::ee::to_double(v); };
        // fx haz - hax fz > 0, haz ex - hax ez < 0, hbz qx - hbx qz > 0, hbz rx - hbx rz < 0 turn it
        // away, with ha = p - a1 and hb = p - b2.
        const double u[4][2] = {{d(fx), d(fz)}, {d(ex), d(ez)}, {d(qx), d(qz)}, {d(rx), d(rz)}};
        const double sign[4] = {1, -1, 1, -1};
        const double ox[4] = {d(a1x), d(a1x), d(b2x), d(b2x)}, oz[4] = {d(a1z), d(a1z), d(b2z), d(b2z)};
        for (int t = 0; t < 4; ++t) {
            // u0 (pz - oz) - (px - ox) u1
            q.line[h][t][0] = sign[t] * (u[t][1] * ox[t] - u[t][0] * oz[t]);
            q.line[h][t][1] = sign[t] * -u[t][1];
            q.line[h][t][2] = sign[t] * u[t][0];
            q.scale[h][t] = std::max(std::fabs(u[t][0]), std::fabs(u[t][1]));
        }
    }
    return q;
}

// Whether quad_place surely turns both halves of `j` away for every point of `box`. Each
// console difference and product lies within 2^-21 of its larger operand or its exact value,
// and flushed tiny values within 2^-126; with every magnitude at most C <= 2^40 a test lies
// within 2^-18 u C of its exact value (u the greater coefficient), whose sign beyond twice
// that bound, with room for the doubles' rounding, is the console's.
bool quad_missed_in(const QuadShape& j, const double* box, double box_reach) {
    if (j.never) return true;
    const double c = std::max(j.reach, box_reach);
    if (!(c <= kLaneReach)) return false;
    for (int h = 0; h < 2; ++h) {
        if (j.flat[h]) continue;
        bool away = false;
        for (int t = 0; t < 4 && !away; ++t) {
            const double* l = j.line[h][t];
            const double bound = 0x1p-15 * j.scale[h][t] * c + 0x1p-100;
            const auto f = [&](double x, double z) { return (l[0] + l[1] * x) + l[2] * z; };
            away = f(box[0], box[2]) > bound && f(box[1], box[2]) > bound && f(box[0], box[3]) > bound && f(box[1], box[3]) > bound;
        }
        if (!away) return false;
    }
    return true;
}

} // namespace

void RoadGround::build_near_quads() {
    const Runway& r = *runway_;
    cluster_runs_.assign(r.clusters.size(), kNoRun);
    std::uint64_t budget = kNearPairBudget;
    std::vector<QuadShape> shapes;
    std::vector<std::uint16_t> list;
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t c = 0; c < r.clusters.size(); ++c) {
        const std::uint32_t first = r.clusters[c].value_at_4, count = r.clusters[c].value_at_2;
        if (count < 2 || count > kMaxNearCluster || std::size_t{first} + count > r.index_list_1.size()) continue;
        // Clusters mostly share their runs.
        std::uint32_t run = kNoRun;
        for (std::uint32_t k = 0; k < near_runs_.size() && run == kNoRun; ++k)
            if (near_runs_[k].first == first && near_runs_[k].count == count) run = k;
        if (run == kNoRun) {
            const std::uint64_t pairs = std::uint64_t{count} * count;
            if (pairs > budget || near_runs_.size() >= kMaxNearCluster) continue;
            budget -= pairs;
            run = static_cast<std::uint32_t>(near_runs_.size());
            near_runs_.push_back({first, count, static_cast<std::uint32_t>(quad_box_.size())});
            shapes.clear();
            for (std::uint32_t k = 0; k < count; ++k) shapes.push_back(quad_shape(r, first + k));
            for (std::uint32_t k = 0; k < count; ++k) {
                quad_starts_.push_back(static_cast<std::uint32_t>(quad_list_.size()));
                quad_box_.push_back({kNone, kNone, kNone, kNone});
                const QuadShape& home = shapes[k];
                if (home.never || !(home.reach <= kLaneReach)) continue;
                list.clear();
                for (std::uint32_t j = 0; j < count && list.size() <= kMaxNearList; ++j)
                    if (j == k || !quad_missed_in(shapes[j], home.box, home.reach)) list.push_back(static_cast<std::uint16_t>(j));
                if (list.size() > kMaxNearList || list.size() >= count) continue;
                std::copy(home.box, home.box + 4, quad_box_.back().begin());
                quad_list_.insert(quad_list_.end(), list.begin(), list.end());
            }
        }
        cluster_runs_[c] = run;
    }
    quad_starts_.push_back(static_cast<std::uint32_t>(quad_list_.size()));
}

std::span<const std::uint16_t> RoadGround::near_quads(int c, const F* p, int quad) const {
    const std::size_t cluster = static_cast<std::size_t>(c);
    if (cluster >= cluster_runs_.size() || cluster_runs_[cluster] == kNoRun) return {};
    const NearRun& run = near_runs_[cluster_runs_[cluster]];
    const std::uint32_t k = static_cast<std::uint32_t>(quad) - run.first;
    if (k >= run.count) return {};
    const std::size_t entry = run.entry + k;
    const std::array<double, 4>& box = quad_box_[entry];
    const double px = torv::ee::to_double(p[0]), pz = torv::ee::to_double(p[2]);
    if (!(px >= box[0] && px <= box[1] && pz >= box[2] && pz <= box[3])) return {};
    return std::span<const std::uint16_t>(quad_list_).subspan(quad_starts_[entry], quad_starts_[entry + 1] - quad_starts_[entry]);
}

F RoadGround::course_distance(const F* p, int hint, bool* found) const { return course_distance(p, hint, found, nullptr); }

F RoadGround::course_distance(const F* p, int hint, bool* found, int* quad) const {
    if (found) *found = false;
    const Runway& r = *runway_;
    // The upper half read unsigned, so clusters of 32768 and more stay themselves; 0xFFFF, the
    // upper half of a fresh hit's reference, names no cluster.
    std::uint32_t c = static_cast<std::uint32_t>(hint) >> 16;
    if (c == 0 || c == 0xFFFFu) {
        GroundHit probe;
        const F above[3] = {p[0], p[1] + kAbove, p[2]};
        if (!query(above, probe)) return 0u;
        if (probe.cluster >= 1) {
            c = probe.cluster;
        } else {
            if (!query(p, probe)) return 0u;
            c = probe.cluster;
        }
    }
    if (c >= r.clusters.size()) return 0u;
    const Runway::Cluster& cluster = r.clusters[c];
    const std::uint32_t first = cluster.value_at_4, count = cluster.value_at_2;
    if (count == 0) return 0u;
    F result = 0u;
    F best = kLargest;
    std::uint32_t answered = kNoRun;
    const std::size_t gates = r.checkpoints.size();
    const auto visit = [&](std::uint32_t i) {
        const std::uint32_t g = r.index_list_1[i];
        if (g >= gates) return;
        const Runway::Checkpoint& gg = r.checkpoints[g];
        const Runway::Checkpoint& hh = r.checkpoints[(g + 1) % gates];
        F u = 0u, v = 0u, w = 0u;
        if (!quad_place(p, as_vec(gg.first_side), as_vec(hh.first_side), as_vec(gg.centre), as_vec(hh.centre), u, v, w) &&
            !quad_place(p, as_vec(gg.centre), as_vec(hh.centre), as_vec(gg.second_side), as_vec(hh.second_side), u, v, w))
            return;
        const F m = torv::ee::is_zero(w) ? F(0u) : F(w.bits & torv::ee::kMaxMagnitude);
        if (torv::ee::is_zero(best) || !(m < best)) return;
        if (found) *found = true;
        const F lap = from_host(lap_length_);
        const F d0 = from_host(gg.distance);
        F d1 = from_host(hh.distance);
        if (d1 < d0) d1 = d1 + lap;
        result = d0 + (d1 - d0) * u;
        if (lap < result) result = result - lap;
        best = m;
        answered = i;
    };
    const auto finish = [&] {
        if (quad && answered != kNoRun) *quad = static_cast<int>(answered);
        return result;
    };
    // The quads left out of a near list surely hold no point of its box: the rest, in order,
    // pick what trying them all picks.
    if (quad) {
        const std::span<const std::uint16_t> listed = near_quads(static_cast<int>(c), p, *quad);
        if (!listed.empty()) {
            for (const std::uint16_t k : listed) visit(first + k);
            return finish();
        }
    }
    for (std::uint32_t i = first; i < first + count; ++i) {
        if (i >= r.index_list_1.size()) return finish();
        visit(i);
    }
    return finish();
}

bool RoadGround::distance_along(const Vec3& p, float& distance, int* gate) const {
    const Runway& r = *runway_;
    const std::int64_t n = static_cast<std::int64_t>(r.checkpoints.size());
    if (n < 2) return false;
    float best = kHostLargest;
    bool found = false;
    float out = 0;
    std::int64_t out_gate = 0;
    const auto attempt = [&](std::int64_t i) {
        const std::int64_t i0 = ((i % n) + n) % n;
        const std::int64_t i1 = (i0 + 1) % n;
        const Runway::Checkpoint& g0 = r.checkpoints[static_cast<std::size_t>(i0)];
        const Runway::Checkpoint& g1 = r.checkpoints[static_cast<std::size_t>(i1)];
        const float dx = g0.second_side[0] - g0.first_side[0];
        const float dz = g0.second_side[2] - g0.first_side[2];
        const float len = std::sqrt(std::fmaf(dx, dx, dz * dz));
        float a0 = 0, s0 = 0;
        if (!(len < kTiny)) {
            const float ux = dx / len, uz = dz / len;
            const float ex = p.x - g0.centre[0], ez = p.z - g0.centre[2];
            a0 = std::fmaf(ex, ux, uz * ez);
            s0 = std::fmaf(ex, uz, -(ux * ez));
        }
        const float dx1 = g1.second_side[0] - g1.first_side[0];
        const float dz1 = g1.second_side[2] - g1.first_side[2];
        const float len1 = std::sqrt(std::fmaf(dx1, dx1, dz1 * dz1));
        if (len1 < kTiny || s0 < 0) return;
        const float ux1 = dx1 / len1, uz1 = dz1 / len1;
        const float ex1 = p.x - g1.centre[0], ez1 = p.z - g1.centre[2];
        const float s1 = std::fmaf(ex1, uz1, -(ux1 * ez1));
        if (!(s1 < 0)) return;
        const float a1 = std::fmaf(ex1, ux1, uz1 * ez1);
        const float k = s0 / (s0 - s1);
        const float lateral = std::fabs(std::fmaf(a1 - a0, k, a0));
        if (!(lateral < best)) return;
        const float d0 = g0.distance;
        float d1 = g1.distance;
        if (d1 < d0) d1 = d1 + lap_length_;
        best = lateral;
        found = true;
        out = std::fmaf(d1 - d0, k, d0);
        out_gate = i0;
    };
    const auto finish = [&] {
        distance = out;
        if (gate) *gate = static_cast<int>(out_gate);
        return true;
    };
    if (gate && *gate >= 0) {
        const std::int64_t a = *gate;
        for (std::int64_t step : {0, 1, -1, 2, -2, 3, -3, 4, -4}) {
            attempt(a + step);
            if (found) return finish();
        }
    }
    for (std::int64_t i = 0; i < n; ++i) attempt(i);
    if (!found) return false;
    return finish();
}

void RoadGround::gate_at(float x, Vec3& left, Vec3& right) const {
    left = right = Vec3{};
    const Runway& r = *runway_;
    const std::size_t n = r.checkpoints.size();
    if (n < 2) return;
    const std::size_t s = start_gate_;
    const float lap = lap_length_;
    const float start = r.checkpoints[s].distance;
    if (lap > 0) {
        const float rem = std::fmod(x - start, lap);
        x = start + (rem < 0 ? rem + lap : rem);
    }
    const auto at = [&](std::size_t k) -> const Runway::Checkpoint& { return r.checkpoints[(s + k) % n]; };
    std::size_t lo = 0, hi = n - 1;
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (at(mid).distance > x)
            hi = mid - 1;
        else
            lo = mid;
    }
    const Runway::Checkpoint& g0 = at(lo);
    const Runway::Checkpoint& g1 = at(lo + 1);
    float span = g1.distance - g0.distance;
    if (!(span > 0)) span = lap + span;
    float h = 0;
    if (span > kTiny) {
        h = (x - g0.distance) / span;
        if (h > 1) h = 1;
        if (h < 0) h = 0;
    }
    left = {std::fmaf(g1.first_side[0] - g0.first_side[0], h, g0.first_side[0]),
            std::fmaf(g1.first_side[1] - g0.first_side[1], h, g0.first_side[1]),
            std::fmaf(g1.first_side[2] - g0.first_side[2], h, g0.first_side[2])};
    right = {std::fmaf(g1.second_side[0] - g0.second_side[0], h, g0.second_side[0]),
             std::fmaf(g1.second_side[1] - g0.second_side[1], h, g0.second_side[1]),
             std::fmaf(g1.second_side[2] - g0.second_side[2], h, g0.second_side[2])};
}

void RoadGround::middle_at(float x, Vec3& middle, Vec3& direction) const {
    Vec3 l0, r0, l1, r1;
    gate_at(x, l0, r0);
    gate_at(x + 1.0f, l1, r1);
    middle = {(l0.x + r0.x) * 0.5f, (l0.y + r0.y) * 0.5f, (l0.z + r0.z) * 0.5f};
    const Vec3 d{std::fmaf(l1.x + r1.x, 0.5f, -middle.x), std::fmaf(l1.y + r1.y, 0.5f, -middle.y),
                 std::fmaf(l1.z + r1.z, 0.5f, -middle.z)};
    const float len = std::sqrt(std::fmaf(d.z, d.z, std::fmaf(d.x, d.x, d.y * d.y)));
    if (len > kTiny)
        direction = {d.x / len, d.y / len, d.z / len};
    else
        direction = {0, 0, 1.0f};
}

bool RoadGround::road_middle(float x, int kind, const Vec3& near, Vec3& out, float* width, int* samples) const {
    Vec3 left, right;
    gate_at(x, left, right);
    const float c = left.x, e = left.z, fx = right.x - c, fz = right.z - e;
    const float g = std::sqrt(std::fmaf(fx, fx, fz * fz));
    if (samples) *samples = 0;
    if (g < 1.0f) return false;
    const std::int32_t k = torv::saturate_cast<std::int32_t>(g);
    int count, o;
    if (k < 599) {
        count = k + 2;
        o = k + 1;
    } else {
        count = kMaxRoadMiddleSamples;
        o = kMaxRoadMiddleSamples - 1;
    }
    const float steps = static_cast<float>(o);
    const float radius = (g / steps) * kSixTenths;
    const float top = runway_->bounds_max[1] + 1.0f;
    float best = kHostLargest;
    bool result = false;
    bool in_stretch = false;
    float start = 0, height = 0;
    const auto score = [&](float lo, float hi, float h) {
        const float p = std::fmaf(near.x - c, fx, fz * (near.z - e)) / g;
        const float outside = p < lo ? lo - p : p > hi ? p - hi : 0.0f;
        const float sc = std::fmaf(std::fabs(h - near.y), 4.0f, outside);
        if (sc < best) {
            best = sc;
            result = true;
            const float m = (lo + hi) * 0.5f;
            out = {c + (fx * m) / g, h, e + (fz * m) / g};
            if (width) *width = hi - lo;
        }
    };
    for (int i = 0; i < count; ++i) {
        if (samples) ++*samples;
        const float along = (g * static_cast<float>(i)) / steps;
        const float sx = c + (fx * along) / g, sz = e + (fz * along) / g;
        bool have = false;
        float j = 0;
        float from = top;
        GroundHit hit;
        for (int q = 0; q < 4; ++q) {
            const F point[3] = {from_host(sx), from_host(from), from_host(sz)};
            if (!query(point, hit, false, kNoLast)) break;
            if (matches(kind, hit.surface) && (!have || std::fabs(hit.height - near.y) < std::fabs(j - near.y))) {
                j = hit.height;
                have = true;
            }
            from = hit.height - 0.5f;
        }
        WallHit wall;
        const bool free = have && !nearest_wall({sx, j, sz}, radius, wall);
        if (!free) {
            if (in_stretch) score(start, along, height);
            in_stretch = false;
        } else if (!in_stretch) {
            in_stretch = true;
            start = along;
            height = j;
        } else {
            if (std::fabs(j - height) > 3.0f) {
                score(start, along, height);
                start = along;
            }
            height = j;
        }
    }
    if (in_stretch) score(start, g, height);
    return result;
}

bool RoadGround::nearest_wall(const Vec3& p, float radius, WallHit& hit) const {
    if (walls_.empty()) return false;
    const Runway& r = *runway_;
    const float min_x = r.bounds_min[0], min_z = r.bounds_min[2];
    const auto index_of = [this](float v, std::int32_t cells) {
        return std::clamp(torv::saturate_cast<std::int32_t>(v / cell_size_), std::int32_t{0}, cells - 1);
    };
    const std::int32_t c0 = index_of(p.x - radius - min_x, cells_x_), c1 = index_of(p.x + radius - min_x, cells_x_);
    const std::int32_t r0 = index_of(p.z - radius - min_z, cells_z_), r1 = index_of(p.z + radius - min_z, cells_z_);
    if (c1 < c0 || r1 < r0) return false;
    bool result = false;
    for (std::int32_t row = r0; row <= r1; ++row)
        for (std::int32_t col = c0; col <= c1; ++col)
            for (std::uint32_t k : cell(col, row)) {
                const WallSegment& s = walls_[k];
                const float dx = s.b.x - s.a.x, dz = s.b.z - s.a.z;
                const float l2 = std::fmaf(dx, dx, dz * dz);
                float t = 0;
                if (l2 > kTiny2) {
                    t = std::fmaf(p.x - s.a.x, dx, dz * (p.z - s.a.z)) / l2;
                    if (t > 1) t = 1;
                    if (t < 0) t = 0;
                }
                const float y = std::fmaf(s.b.y - s.a.y, t, s.a.y);
                if (std::fabs(y - p.y) > 6.0f) continue;
                const float qx = std::fmaf(dx, t, s.a.x), qz = std::fmaf(dz, t, s.a.z);
                const float ex = p.x - qx, ez = p.z - qz;
                const float dist = std::sqrt(std::fmaf(ex, ex, ez * ez));
                if (!(dist < radius)) continue;
                hit.point = {qx, y, qz};
                hit.distance = dist;
                if (dist > kTiny)
                    hit.normal = {ex / dist, 0, ez / dist};
                else
                    hit.normal = {-dz, 0, dx};
                radius = dist;
                result = true;
            }
    return result;
}

} // namespace kelv::sim
