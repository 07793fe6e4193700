#include "game/mdls/skin.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/error.h"
#include "game/mdls/model_set.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <algorithm>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#if !defined(__clang__)
// GCC 12 warns of the undefined vectors inside its own AVX-512 intrinsics.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
#include <unordered_set>

namespace kelv::mdls {

namespace ee = torv::ee;

namespace {

constexpr const char* kOutOfRange = "MDLS skin: data out of range";
constexpr std::uint32_t kRecipOf127 = 0x3C010204u;
constexpr std::uint64_t kBoneRecordSize = 80;
constexpr std::uint64_t kSymbolRecordSize = 8;

const torv::render::Mat4 kIdentity{};

[[noreturn]] void out_of_range() { throw torv::FormatError(kOutOfRange); }

// The names of one table, each up to a NUL or the end of the bytes, within one budget; no
// search looks further than the budget left.
class Names {
public:
    explicit Names(const torv::ByteView& v) : v_(v), left_(v.size() + kNameSlack) {}

    std::string at(std::uint64_t offset) {
        if (offset >= v_.size()) return {};
        const auto bytes = v_.sub(offset, std::min<std::uint64_t>(v_.size() - offset, left_ + 1));
        const void* const nul = std::memchr(bytes.data(), 0, bytes.size());
        const std::uint64_t n =
            nul ? static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(nul) - bytes.data()) : bytes.size();
        if (n > left_) throw torv::FormatError("MDLS skin: name budget spent");
        left_ -= n;
        return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n));
    }

private:
    const torv::ByteView& v_;
    std::uint64_t left_;
};

SkinTable::Key key_of(const std::array<float, 3>& position, const std::array<float, 3>& normal) {
    return {std::bit_cast<std::uint32_t>(position[0]), std::bit_cast<std::uint32_t>(position[1]),
            std::bit_cast<std::uint32_t>(position[2]), std::bit_cast<std::uint32_t>(normal[0]),
            std::bit_cast<std::uint32_t>(normal[1]), std::bit_cast<std::uint32_t>(normal[2])};
}

// How a block's vertex groups lie: the header's first field, where its bone slots start, and
// the size of one vertex.
struct GroupForm {
    bool wide;                 // a 16-bit first field, else 8-bit
    std::uint64_t slots_at;    // the four bone slots' first byte in the header
    std::uint64_t vertex_size; // bytes of one vertex
};

// A skin block's vertex groups from `at`: each a header (its vertex count in the low bits of
// the first field, a following group in that field's top bit, four bone slots) and its
// vertices, which add up to `count`. Returns the end of the groups.
template <class ReadVertex>
std::uint64_t read_groups(const torv::ByteView& v, std::uint64_t at, std::uint32_t count, const GroupForm& form,
                          SkinBlock& block, ReadVertex&& read_vertex) {
    const std::uint64_t header = form.slots_at + 4;
    const std::uint32_t more = form.wide ? 0x8000u : 0x80u;
    while (block.vertices.size() < count) {
        if (!v.has(at, header)) out_of_range();
        const std::uint32_t group = form.wide ? v.u16(at) : v.u8(at);
        const std::uint32_t n = group & (more - 1);
        if (n > count - block.vertices.size()) throw torv::FormatError("MDLS skin: group past the vertex count");
        const std::uint64_t s = at + form.slots_at;
        const std::array<std::uint8_t, 4> slots{v.u8(s), v.u8(s + 1), v.u8(s + 2), v.u8(s + 3)};
        at += header;
        if (!v.has(at, n * form.vertex_size)) out_of_range();
        for (std::uint32_t i = 0; i < n; ++i, at += form.vertex_size) {
            SkinVertex vertex;
            vertex.bones = slots;
            read_vertex(vertex, at);
            block.vertices.push_back(vertex);
        }
        if ((group & more) == 0) break;
    }
    if (block.vertices.size() != count) throw torv::FormatError("MDLS skin: fewer vertices than counted");
    return at;
}

// One vertex of a packed block: three 16-bit coordinates scaled, three 8-bit normal parts when
// the block has normals, four 8-bit weights.
void read_packed_vertex(const torv::ByteView& v, std::uint64_t at, float scale, bool normals, SkinVertex& s) {
    s.packed = true;
    s.scale = scale;
    for (int k = 0; k < 3; ++k) s.raw[std::size_t(k)] = v.i16(at + 2 * std::uint64_t(k));
    std::uint64_t w = at + 6;
    if (normals) {
        for (int k = 0; k < 3; ++k) s.raw[std::size_t(3 + k)] = v.i8(at + 6 + std::uint64_t(k));
        w += 3;
    }
    for (int k = 0; k < 4; ++k) s.raw[std::size_t(6 + k)] = v.i8(w + std::uint64_t(k));
    for (std::size_t k = 0; k < 3; ++k) {
        s.position[k] = scale * static_cast<float>(s.raw[k]);
        s.normal[k] = static_cast<float>(s.raw[3 + k]) / 127.0f;
    }
    for (std::size_t k = 0; k < 4; ++k) s.weights[k] = static_cast<float>(s.raw[6 + k]) / 127.0f;
}

SkinBlock read_packed(const torv::ByteView& v, std::uint64_t offset) {
    if (!v.has(offset, 6)) out_of_range();
    SkinBlock block;
    const float scale = v.f32(offset);
    const std::uint32_t count = v.u8(offset + 4);
    block.normals = v.u8(offset + 5);
    const bool normals = block.normals != 0;
    block.vertices.reserve(count);
    block.end = read_groups(v, offset + 6, count, {false, 2, normals ? 13u : 10u}, block,
                            [&](SkinVertex& s, std::uint64_t at) { read_packed_vertex(v, at, scale, normals, s); });
    return block;
}

SkinBlock read_plain(const torv::ByteView& v, std::uint64_t offset) {
    if (!v.has(offset, 4)) out_of_range();
    SkinBlock block;
    const std::uint32_t count = v.u16(offset);
    block.normals = v.u16(offset + 2);
    constexpr std::uint64_t kVertexSize = 40;
    const std::uint64_t at = offset + 4;
    // Every vertex takes 40 bytes, so the count is checked against the bytes before reserving.
    block.vertices.reserve(std::min<std::uint64_t>(count, (v.size() - at) / kVertexSize));
    block.end = read_groups(v, at, count, {true, 4, kVertexSize}, block, [&](SkinVertex& s, std::uint64_t from) {
        for (std::size_t k = 0; k < 3; ++k) {
            s.position[k] = v.f32(from + 4 * k);
            s.normal[k] = v.f32(from + 12 + 4 * k);
        }
        for (std::size_t k = 0; k < 4; ++k) s.weights[k] = v.f32(from + 24 + 4 * k);
    });
    return block;
}

// A product and whether it overflowed. An overflowing product is the signed maximum, so only
// products of that magnitude are multiplied again to read the flag.
struct Product {
    ee::F q;
    bool overflow = false;
};

[[gnu::always_inline]] inline Product product(ee::F a, ee::F b) {
    const ee::F q = ee::mul(a, b);
    if ((q.bits & ee::kMaxMagnitude) != ee::kMaxMagnitude) [[likely]]
        return {q, false};
    ee::Flags flags;
    (void)ee::mul(a, b, &flags);
    return {q, flags.overflow != 0};
}

// acc + q, or q alone when its product overflowed (the console's saturated madd).
[[gnu::always_inline]] inline ee::F accumulate(ee::F acc, Product p) { return p.overflow ? p.q : ee::add(acc, p.q); }

[[gnu::always_inline]] inline ee::F madd(ee::F acc, ee::F a, ee::F b) { return accumulate(acc, product(a, b)); }

// The twelve elements of a bone matrix that the blend reads (rows 0 to 3, columns 0 to 2), as
// console floats, so each pose converts a matrix once rather than per vertex.
using Rows = std::array<ee::F, 12>;

Rows rows_of(const torv::render::Mat4& m) {
    Rows rows;
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 3; ++c) rows[3 * r + c] = ee::from_host(m.m[4 * r + c]);
    return rows;
}

const Rows kIdentityRows = rows_of(kIdentity);

// mul(from_int(raw), K), or 0 for a raw weight of 0. The products of the 8-bit weights are kept
// in a table: K has four significant bits, so they all take the multiplier's slow model.
ee::F packed_weight(std::int32_t raw) {
    static const std::array<ee::F, 256> table = [] {
        std::array<ee::F, 256> t{};
        for (std::int32_t r = -128; r < 128; ++r)
            if (r != 0) t[std::size_t(r + 128)] = ee::mul(ee::from_int(r), ee::F(kRecipOf127));
        return t;
    }();
    if (raw == 0) return 0u;
    if (raw >= -128 && raw < 128) return table[std::size_t(raw + 128)];
    return ee::mul(ee::from_int(raw), ee::F(kRecipOf127));
}

// The matrix-free part of a blend: the weights and the weighted positions and normals.
struct Weighted {
    std::array<ee::F, 4> w;
    std::array<std::array<ee::F, 3>, 4> wp;
    std::array<std::array<ee::F, 3>, 4> wn;
};

[[gnu::always_inline]] inline Weighted weighted(const SkinVertex& vertex) {
    Weighted in;
    for (std::size_t i = 0; i < 4; ++i)
        in.w[i] = vertex.packed ? packed_weight(vertex.raw[6 + i]) : ee::from_host(vertex.weights[i]);
    const ee::F s = vertex.packed ? ee::from_host(vertex.scale) : ee::from_host(1.0f);
    std::array<ee::F, 3> p;
    std::array<ee::F, 3> n;
    for (std::size_t k = 0; k < 3; ++k) {
        const ee::F pk = vertex.packed ? ee::from_int(vertex.raw[k]) : ee::from_host(vertex.position[k]);
        p[k] = ee::mul(pk, s);
        n[k] = vertex.packed ? ee::from_int(vertex.raw[3 + k]) : ee::from_host(vertex.normal[k]);
    }
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            in.wp[i][k] = ee::mul(p[k], in.w[i]);
            in.wn[i][k] = ee::mul(n[k], in.w[i]);
        }
    return in;
}

// The translation rows times the weights: they depend on the matrices and weights alone, so
// vertices that share both share them.
using Translations = std::array<std::array<Product, 3>, 4>;

[[gnu::always_inline]] inline Translations translations(const std::array<const Rows*, 4>& m, const std::array<ee::F, 4>& w) {
    Translations t;
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t c = 0; c < 3; ++c) t[i][c] = product((*m[i])[9 + c], w[i]);
    return t;
}

// The blend's sums for the three coordinates side by side: each coordinate's normal and position
// take their products in the console's order, and the six sums interleave.
[[gnu::always_inline]] inline void blend_rows(const SkinVertex& vertex, const std::array<const Rows*, 4>& m, const Weighted& in,
                                              const Translations& t, std::array<float, 3>& position,
                                              std::array<float, 3>& normal) {
    std::array<ee::F, 3> N;
    std::array<ee::F, 3> Q;
#pragma GCC unroll 3
    for (std::size_t c = 0; c < 3; ++c) {
        N[c] = ee::mul((*m[0])[c], in.wn[0][0]);
        Q[c] = ee::mul((*m[0])[c], in.wp[0][0]);
    }
#pragma GCC unroll 4
    for (std::size_t i = 0; i < 4; ++i) {
        const Rows& rows = *m[i];
#pragma GCC unroll 3
        for (std::size_t r = 0; r < 3; ++r) {
            if (i == 0 && r == 0) continue;
#pragma GCC unroll 3
            for (std::size_t c = 0; c < 3; ++c) {
                const ee::F a = rows[3 * r + c];
                N[c] = madd(N[c], a, in.wn[i][r]);
                Q[c] = madd(Q[c], a, in.wp[i][r]);
            }
        }
#pragma GCC unroll 3
        for (std::size_t c = 0; c < 3; ++c) Q[c] = accumulate(Q[c], t[i][c]);
    }
    const ee::F length = ee::add(ee::add(ee::mul(N[0], N[0]), ee::mul(N[1], N[1])), ee::mul(N[2], N[2]));
    for (std::size_t c = 0; c < 3; ++c) position[c] = ee::to_host(Q[c]);
    if (ee::exponent_field(length) != 0) {
        const ee::F r = ee::rsqrt(ee::from_host(1.0f), length);
        for (std::size_t c = 0; c < 3; ++c) normal[c] = ee::to_host(ee::mul(N[c], r));
    } else {
        normal = vertex.normal;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELV_SKIN_WIDE 1

// The blend's six sums in one vector of eight 32-bit lanes: lanes 0 to 2 the normal's, 3 to 5
// the position's, 6 and 7 unused. Each step multiplies and adds all of them at once with the
// console's rules written out in vector form; a lane whose product takes the multiplier's model
// or whose result leaves the exponent range is redone by the scalar functions, so every lane
// gets exactly what torv::ee gives.
namespace wide {

#define KELV_WIDE [[gnu::always_inline, gnu::target("avx2")]] inline

using V = __m256i;

// A bone matrix as the steps read it: rows 0 to 2 as (c0, c1, c2, c0, c1, c2, 0, 0) and the
// translation row as (0, 0, 0, c0, c1, c2, 0, 0).
struct Bone {
    alignas(32) std::array<std::array<std::uint32_t, 8>, 4> rows;
};

Bone bone_of(const Rows& m) {
    Bone b{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) b.rows[r][c] = b.rows[r][3 + c] = m[3 * r + c].bits;
    for (std::size_t c = 0; c < 3; ++c) b.rows[3][3 + c] = m[9 + c].bits;
    return b;
}

// Products that the vector steps hand back, remembered for one pose: the same weights, normal
// components and matrix elements meet again and again, and the multiplier's model is slow.
class Memo {
public:
    Memo() : entries_(kSize) {}

    Product product(ee::F a, ee::F b) {
        const std::uint64_t key = std::uint64_t{a.bits} << 32 | b.bits;
        Entry& e = entries_[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (e.valid && e.key == key) return {e.q, e.overflow};
        ee::Flags flags;
        const ee::F q = ee::mul(a, b, &flags);
        e = {key, q.bits, flags.overflow != 0, true};
        return {q, flags.overflow != 0};
    }

private:
    static constexpr unsigned kBits = 12;
    static constexpr std::size_t kSize = std::size_t{1} << kBits;
    struct Entry {
        std::uint64_t key = 0;
        std::uint32_t q = 0;
        bool overflow = false;
        bool valid = false;
    };
    std::vector<Entry> entries_;
};

KELV_WIDE V splat(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }

// Console products in the lanes where truncating the exact product is the result (or an
// operand is a zero); `slow` marks the other lanes.
KELV_WIDE V mul(V a, V b, V& slow) {
    const V fraction = splat(0x7FFFFFu), lead = splat(0x800000u);
    const V sign = _mm256_and_si256(_mm256_xor_si256(a, b), splat(ee::kSignBit));
    const V ea = _mm256_and_si256(_mm256_srli_epi32(a, 23), splat(0xFFu));
    const V eb = _mm256_and_si256(_mm256_srli_epi32(b, 23), splat(0xFFu));
    const V zero = _mm256_or_si256(_mm256_cmpeq_epi32(ea, _mm256_setzero_si256()),
                                   _mm256_cmpeq_epi32(eb, _mm256_setzero_si256()));
    const V xa = _mm256_or_si256(_mm256_and_si256(a, fraction), lead);
    const V xb = _mm256_or_si256(_mm256_and_si256(b, fraction), lead);
    // 48-bit mantissa products of the even lanes and of the odd ones, in 64-bit lanes.
    const V pe = _mm256_mul_epu32(xa, xb);
    const V po = _mm256_mul_epu32(_mm256_srli_epi64(xa, 32), _mm256_srli_epi64(xb, 32));
    const auto half = [](V p, V& mantissa, V& top, V& inexact) __attribute__((target("avx2"))) {
        top = _mm256_srli_epi64(p, 47);
        // Truncation is the hardware's result when a dropped bit at 16 or above is set.
        const V decisive = _mm256_or_si256(_mm256_set1_epi64x(0x7F0000), _mm256_slli_epi64(top, 23));
        inexact = _mm256_cmpeq_epi64(_mm256_and_si256(p, decisive), _mm256_setzero_si256());
        mantissa = _mm256_srlv_epi64(p, _mm256_add_epi64(top, _mm256_set1_epi64x(23)));
    };
    V me, te, ie, mo, to, io;
    half(pe, me, te, ie);
    half(po, mo, to, io);
    const V mantissa = _mm256_and_si256(_mm256_blend_epi32(me, _mm256_slli_epi64(mo, 32), 0xAA), fraction);
    const V top = _mm256_blend_epi32(te, _mm256_slli_epi64(to, 32), 0xAA);
    const V inexact = _mm256_blend_epi32(ie, io, 0xAA);
    const V e = _mm256_sub_epi32(_mm256_add_epi32(_mm256_add_epi32(ea, eb), top), splat(127));
    const V outside = _mm256_or_si256(_mm256_cmpgt_epi32(splat(1), e), _mm256_cmpgt_epi32(e, splat(255)));
    slow = _mm256_andnot_si256(zero, _mm256_or_si256(inexact, outside));
    const V product = _mm256_or_si256(_mm256_or_si256(sign, _mm256_slli_epi32(e, 23)), mantissa);
    return _mm256_blendv_epi8(product, sign, zero);
}

// Console sums (toward zero); `slow` marks lanes whose result leaves the exponent range.
KELV_WIDE V add(V a, V b, V& slow) {
    const V magnitude = splat(ee::kMaxMagnitude), fraction = splat(0x7FFFFFu), lead = splat(0x800000u);
    const V ma = _mm256_and_si256(a, magnitude), mb = _mm256_and_si256(b, magnitude);
    const V swap = _mm256_cmpgt_epi32(mb, ma);
    const V x = _mm256_blendv_epi8(a, b, swap);
    const V mx = _mm256_blendv_epi8(ma, mb, swap), my = _mm256_blendv_epi8(mb, ma, swap);
    const V ex = _mm256_srli_epi32(mx, 23), ey = _mm256_srli_epi32(my, 23);
    const V sx = _mm256_slli_epi32(_mm256_or_si256(_mm256_and_si256(mx, fraction), lead), 1);
    // Shifts of 32 or more give 0, as the scalar's shift by 31 of a 25-bit value does.
    const V sy = _mm256_srlv_epi32(_mm256_slli_epi32(_mm256_or_si256(_mm256_and_si256(my, fraction), lead), 1),
                                   _mm256_sub_epi32(ex, ey));
    const V negate = _mm256_srai_epi32(_mm256_xor_si256(a, b), 31);
    const V sum = _mm256_add_epi32(sx, _mm256_sub_epi32(_mm256_xor_si256(sy, negate), negate));
    // The top bit's place from the float conversion of the sum's bits that have a 0 above them:
    // with the bit below the top clear, rounding cannot carry into the exponent.
    const V sparse = _mm256_andnot_si256(_mm256_srli_epi32(sum, 1), sum);
    const V place = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(sparse)), 23), splat(127));
    const V shift = _mm256_sub_epi32(splat(31), place);
    const V m = _mm256_srli_epi32(_mm256_sllv_epi32(sum, shift), 8);
    const V field = _mm256_sub_epi32(_mm256_add_epi32(ex, splat(7)), shift);
    const V sign = _mm256_and_si256(x, splat(ee::kSignBit));
    V result = _mm256_or_si256(sign, _mm256_add_epi32(_mm256_slli_epi32(_mm256_sub_epi32(field, splat(1)), 23), m));
    const V cancelled = _mm256_cmpeq_epi32(sum, _mm256_setzero_si256());
    result = _mm256_andnot_si256(cancelled, result);
    // A zero operand (only the smaller can be one): the other operand, or the zero of both signs.
    const V exponent = splat(0x7F800000u);
    const V a_zero = _mm256_cmpeq_epi32(_mm256_and_si256(a, exponent), _mm256_setzero_si256());
    const V b_zero = _mm256_cmpeq_epi32(_mm256_and_si256(b, exponent), _mm256_setzero_si256());
    const V both = _mm256_and_si256(_mm256_and_si256(a, b), splat(ee::kSignBit));
    const V with_zero = _mm256_blendv_epi8(a, _mm256_blendv_epi8(b, both, b_zero), a_zero);
    const V y_zero = _mm256_cmpeq_epi32(ey, _mm256_setzero_si256());
    result = _mm256_blendv_epi8(result, with_zero, y_zero);
    const V outside = _mm256_or_si256(_mm256_cmpgt_epi32(splat(1), field), _mm256_cmpgt_epi32(field, splat(255)));
    slow = _mm256_andnot_si256(_mm256_or_si256(cancelled, y_zero), outside);
    return result;
}

// The lanes of `active` of acc + a × b under the madd rule.
KELV_WIDE V madd(V acc, V a, V b, V active, Memo& memo) {
    V slow_mul, slow_add;
    const V sum = add(acc, mul(a, b, slow_mul), slow_add);
    V result = _mm256_blendv_epi8(acc, sum, active);
    const int slow = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(_mm256_or_si256(slow_mul, slow_add), active)));
    if (slow != 0) [[unlikely]] {
        alignas(32) std::array<std::uint32_t, 8> r, x, y, z;
        _mm256_store_si256(reinterpret_cast<V*>(r.data()), result);
        _mm256_store_si256(reinterpret_cast<V*>(x.data()), acc);
        _mm256_store_si256(reinterpret_cast<V*>(y.data()), a);
        _mm256_store_si256(reinterpret_cast<V*>(z.data()), b);
        for (std::size_t l = 0; l < 8; ++l)
            if (slow & (1 << l)) r[l] = accumulate(x[l], memo.product(y[l], z[l])).bits;
        result = _mm256_load_si256(reinterpret_cast<const V*>(r.data()));
    }
    return result;
}

KELV_WIDE V mul(V a, V b, Memo& memo) {
    V slow;
    V result = mul(a, b, slow);
    const int lanes = _mm256_movemask_ps(_mm256_castsi256_ps(slow));
    if (lanes != 0) [[unlikely]] {
        alignas(32) std::array<std::uint32_t, 8> r, y, z;
        _mm256_store_si256(reinterpret_cast<V*>(r.data()), result);
        _mm256_store_si256(reinterpret_cast<V*>(y.data()), a);
        _mm256_store_si256(reinterpret_cast<V*>(z.data()), b);
        for (std::size_t l = 0; l < 8; ++l)
            if (lanes & (1 << l)) r[l] = memo.product(y[l], z[l]).q.bits;
        result = _mm256_load_si256(reinterpret_cast<const V*>(r.data()));
    }
    return result;
}

KELV_WIDE V row(const Bone& bone, std::size_t r) { return _mm256_load_si256(reinterpret_cast<const V*>(bone.rows[r].data())); }

// One skin vertex to blend into a mesh vertex.
struct Job {
    const SkinVertex* skin = nullptr;
    std::array<const Bone*, 4> m{};
    torv::scene::Vertex* out = nullptr;
};

// K vertices at once: their sums are independent chains, which the processor overlaps.
template <std::size_t K>
[[gnu::target("avx2")]] void blend(const std::array<Job, K>& jobs, Memo& memo) {
    const V pick[3]{_mm256_setr_epi32(0, 0, 0, 3, 3, 3, 6, 6), _mm256_setr_epi32(1, 1, 1, 4, 4, 4, 6, 6),
                    _mm256_setr_epi32(2, 2, 2, 5, 5, 5, 6, 6)};
    std::array<std::array<ee::F, 4>, K> w;
    // Per vertex and bone, (wn x, y, z, wp x, y, z, 0, 0); each step spreads one r of it.
    V weighted[K][4];
    for (std::size_t k = 0; k < K; ++k) {
        const SkinVertex& vertex = *jobs[k].skin;
        for (std::size_t i = 0; i < 4; ++i)
            w[k][i] = vertex.packed ? packed_weight(vertex.raw[6 + i]) : ee::from_host(vertex.weights[i]);
        const ee::F s = vertex.packed ? ee::from_host(vertex.scale) : ee::from_host(1.0f);
        alignas(32) std::array<std::uint32_t, 8> np{};
        for (std::size_t c = 0; c < 3; ++c) {
            const ee::F pc = vertex.packed ? ee::from_int(vertex.raw[c]) : ee::from_host(vertex.position[c]);
            np[3 + c] = memo.product(pc, s).q.bits;
            np[c] = (vertex.packed ? ee::from_int(vertex.raw[3 + c]) : ee::from_host(vertex.normal[c])).bits;
        }
        const V inputs = _mm256_load_si256(reinterpret_cast<const V*>(np.data()));
        for (std::size_t i = 0; i < 4; ++i) weighted[k][i] = mul(inputs, splat(w[k][i].bits), memo);
    }
    const V all = _mm256_set1_epi32(-1);
    const V positions = _mm256_setr_epi32(0, 0, 0, -1, -1, -1, 0, 0);
    V acc[K];
    for (std::size_t k = 0; k < K; ++k)
        acc[k] = mul(row(*jobs[k].m[0], 0), _mm256_permutevar8x32_epi32(weighted[k][0], pick[0]), memo);
#pragma GCC unroll 4
    for (std::size_t i = 0; i < 4; ++i) {
#pragma GCC unroll 3
        for (std::size_t r = 0; r < 3; ++r) {
            if (i == 0 && r == 0) continue;
#pragma GCC unroll 2
            for (std::size_t k = 0; k < K; ++k)
                acc[k] = madd(acc[k], row(*jobs[k].m[i], r), _mm256_permutevar8x32_epi32(weighted[k][i], pick[r]), all, memo);
        }
#pragma GCC unroll 2
        for (std::size_t k = 0; k < K; ++k) acc[k] = madd(acc[k], row(*jobs[k].m[i], 3), splat(w[k][i].bits), positions, memo);
    }
    for (std::size_t k = 0; k < K; ++k) {
        alignas(32) std::array<std::uint32_t, 8> sums;
        _mm256_store_si256(reinterpret_cast<V*>(sums.data()), acc[k]);
        const std::array<ee::F, 3> N{sums[0], sums[1], sums[2]};
        const ee::F length = ee::add(ee::add(ee::mul(N[0], N[0]), ee::mul(N[1], N[1])), ee::mul(N[2], N[2]));
        torv::scene::Vertex& out = *jobs[k].out;
        for (std::size_t c = 0; c < 3; ++c) out.position[c] = ee::to_host(sums[3 + c]);
        if (ee::exponent_field(length) != 0) {
            const ee::F r = ee::rsqrt(ee::from_host(1.0f), length);
            for (std::size_t c = 0; c < 3; ++c) out.normal[c] = ee::to_host(ee::mul(N[c], r));
        } else {
            out.normal = jobs[k].skin->normal;
        }
    }
}

bool available() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

} // namespace wide

// The same blend in vectors of sixteen lanes, two vertices a vector: lanes 0 to 7 one vertex's,
// 8 to 15 the other's, each half laid out as the eight-lane vectors are. The masks of AVX-512
// keep the idle lanes 6, 7, 14 and 15 out of every result and every hand-back.
namespace wide16 {

#define KELV_WIDE16 [[gnu::always_inline, gnu::target("avx512f,avx512vl,avx512bw,avx512dq,avx512cd,avx512vbmi2")]] inline

using Z = __m512i;
using M = __mmask16;

constexpr M kLanes = 0x3F3F;
constexpr M kPositions = 0x3838;

KELV_WIDE16 Z splat(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }

// Console products where truncating the exact product is the result (or an operand is a zero);
// `slow` marks the other lanes.
KELV_WIDE16 Z mul(Z a, Z b, M& slow) {
    const Z exponent = splat(0x7F800000u);
    const Z sign = _mm512_and_si512(_mm512_xor_si512(a, b), splat(ee::kSignBit));
    const M zero = _mm512_testn_epi32_mask(a, exponent) | _mm512_testn_epi32_mask(b, exponent);
    // (x & fraction) | lead, in one logic step.
    const Z xa = _mm512_ternarylogic_epi32(a, splat(0x7FFFFFu), splat(0x800000u), 0xEA);
    const Z xb = _mm512_ternarylogic_epi32(b, splat(0x7FFFFFu), splat(0x800000u), 0xEA);
    // The 48-bit mantissa products of the even lanes and of the odd ones, split into their low
    // and high 32 bits back in the lanes they came from.
    const Z pe = _mm512_mul_epu32(xa, xb);
    const Z po = _mm512_mul_epu32(_mm512_srli_epi64(xa, 32), _mm512_srli_epi64(xb, 32));
    const Z low = _mm512_mask_blend_epi32(0xAAAA, pe, _mm512_slli_epi64(po, 32));
    const Z high = _mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(pe, 32), po);
    const Z top = _mm512_srli_epi32(high, 15);
    // The product shifted right by 23 + top, leading one at bit 23.
    const Z mantissa = _mm512_shldv_epi32(high, low, _mm512_sub_epi32(splat(9), top));
    // Truncation is the hardware's result when a dropped bit at 16 or above is set.
    const M inexact = _mm512_testn_epi32_mask(low, _mm512_or_si512(splat(0x7F0000u), _mm512_slli_epi32(top, 23)));
    // The result's exponent field less one.
    const Z fields = _mm512_srli_epi32(_mm512_add_epi32(_mm512_and_si512(a, exponent), _mm512_and_si512(b, exponent)), 23);
    const Z field1 = _mm512_add_epi32(fields, _mm512_sub_epi32(top, splat(128)));
    const M outside = _mm512_cmpgt_epu32_mask(field1, splat(254));
    slow = static_cast<M>(~zero & (inexact | outside));
    const Z product = _mm512_or_si512(sign, _mm512_add_epi32(_mm512_slli_epi32(field1, 23), mantissa));
    return _mm512_mask_blend_epi32(zero, product, sign);
}

// Console sums (toward zero); `slow` marks lanes whose result leaves the exponent range.
KELV_WIDE16 Z add(Z a, Z b, M& slow) {
    const Z magnitude = splat(ee::kMaxMagnitude), exponent = splat(0x7F800000u);
    const Z ma = _mm512_and_si512(a, magnitude), mb = _mm512_and_si512(b, magnitude);
    const M swap = _mm512_cmpgt_epi32_mask(mb, ma);
    const Z x = _mm512_mask_blend_epi32(swap, a, b);
    const Z mx = _mm512_max_epu32(ma, mb), my = _mm512_min_epu32(ma, mb);
    const Z ex = _mm512_srli_epi32(mx, 23), ey = _mm512_srli_epi32(my, 23);
    const Z sx = _mm512_slli_epi32(_mm512_ternarylogic_epi32(mx, splat(0x7FFFFFu), splat(0x800000u), 0xEA), 1);
    // Shifts of 32 or more give 0, as the scalar's shift by 31 of a 25-bit value does.
    const Z sy = _mm512_srlv_epi32(_mm512_slli_epi32(_mm512_ternarylogic_epi32(my, splat(0x7FFFFFu), splat(0x800000u), 0xEA), 1),
                                   _mm512_sub_epi32(ex, ey));
    const M negate = _mm512_movepi32_mask(_mm512_xor_si512(a, b));
    const Z sum = _mm512_mask_sub_epi32(_mm512_add_epi32(sx, sy), negate, sx, sy);
    const Z lead = _mm512_lzcnt_epi32(sum);
    const Z m = _mm512_srli_epi32(_mm512_sllv_epi32(sum, lead), 8);
    // The exponent field less one.
    const Z field1 = _mm512_sub_epi32(_mm512_add_epi32(ex, splat(6)), lead);
    const Z sign = _mm512_and_si512(x, splat(ee::kSignBit));
    const M cancelled = _mm512_testn_epi32_mask(sum, sum);
    Z result = _mm512_maskz_or_epi32(static_cast<M>(~cancelled), sign, _mm512_add_epi32(_mm512_slli_epi32(field1, 23), m));
    // A zero operand (only the smaller can be one): the other operand, or the zero of both signs.
    const M a_zero = _mm512_testn_epi32_mask(a, exponent);
    const M b_zero = _mm512_testn_epi32_mask(b, exponent);
    const Z both = _mm512_ternarylogic_epi32(a, b, splat(ee::kSignBit), 0x80);
    const Z with_zero = _mm512_mask_blend_epi32(a_zero, a, _mm512_mask_blend_epi32(b_zero, b, both));
    const M y_zero = _mm512_testn_epi32_mask(my, exponent);
    result = _mm512_mask_blend_epi32(y_zero, result, with_zero);
    const M outside = _mm512_cmpgt_epu32_mask(field1, splat(254));
    slow = static_cast<M>(outside & ~(cancelled | y_zero));
    return result;
}

// Lanes that the vector steps could not decide, redone one by one.
template <typename Lane>
[[gnu::target("avx512f,avx512vl,avx512bw,avx512dq,avx512cd,avx512vbmi2")]] Z redo(Z result, Z acc, Z a, Z b, M lanes, Lane lane) {
    alignas(64) std::array<std::uint32_t, 16> r, x, y, z;
    _mm512_store_si512(r.data(), result);
    _mm512_store_si512(x.data(), acc);
    _mm512_store_si512(y.data(), a);
    _mm512_store_si512(z.data(), b);
    for (unsigned m = lanes; m != 0; m &= m - 1) {
        const unsigned l = static_cast<unsigned>(std::countr_zero(m));
        r[l] = lane(x[l], y[l], z[l]);
    }
    return _mm512_load_si512(r.data());
}

// The lanes of `active` of acc + a × b under the madd rule; the others keep acc.
KELV_WIDE16 Z madd(Z acc, Z a, Z b, M active, wide::Memo& memo) {
    M slow_mul, slow_add;
    const Z sum = add(acc, mul(a, b, slow_mul), slow_add);
    const Z result = _mm512_mask_mov_epi32(acc, active, sum);
    const M slow = static_cast<M>((slow_mul | slow_add) & active);
    if (slow != 0) [[unlikely]]
        return redo(result, acc, a, b, slow, [&memo](std::uint32_t x, std::uint32_t y, std::uint32_t z) {
            return accumulate(x, memo.product(y, z)).bits;
        });
    return result;
}

// a × b in the lanes of `active`; the others keep a.
KELV_WIDE16 Z mul(Z a, Z b, M active, wide::Memo& memo) {
    M slow;
    const Z result = _mm512_mask_mov_epi32(a, active, mul(a, b, slow));
    slow = static_cast<M>(slow & active);
    if (slow != 0) [[unlikely]]
        return redo(result, a, a, b, slow,
                    [&memo](std::uint32_t, std::uint32_t y, std::uint32_t z) { return memo.product(y, z).q.bits; });
    return result;
}

// Two vertices' values side by side: the first's in the low half, the second's in the high one.
KELV_WIDE16 Z halves(__m256i low, __m256i high) { return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1); }

KELV_WIDE16 Z row(const wide::Job& first, const wide::Job& second, std::size_t i, std::size_t r) {
    return halves(_mm256_load_si256(reinterpret_cast<const __m256i*>(first.m[i]->rows[r].data())),
                  _mm256_load_si256(reinterpret_cast<const __m256i*>(second.m[i]->rows[r].data())));
}

// Four vertices in two vectors, whose sums are independent chains the processor overlaps.
[[gnu::target("avx512f,avx512vl,avx512bw,avx512dq,avx512cd,avx512vbmi2")]] void blend(const std::array<wide::Job, 4>& jobs,
                                                                                   wide::Memo& memo) {
    constexpr std::size_t K = 2;
    const Z pick[3]{_mm512_setr_epi32(0, 0, 0, 3, 3, 3, 6, 6, 8, 8, 8, 11, 11, 11, 14, 14),
                    _mm512_setr_epi32(1, 1, 1, 4, 4, 4, 6, 6, 9, 9, 9, 12, 12, 12, 14, 14),
                    _mm512_setr_epi32(2, 2, 2, 5, 5, 5, 6, 6, 10, 10, 10, 13, 13, 13, 14, 14)};
    // Per pair and bone, the weights (spread over each half) and the weighted inputs
    // (wn x, y, z, wp x, y, z, 0, 0 in each half).
    Z weights[K][4];
    Z weighted[K][4];
    for (std::size_t k = 0; k < K; ++k) {
        alignas(64) std::array<std::uint32_t, 16> inputs{};
        alignas(64) std::array<std::uint32_t, 16> scales{};
        std::array<std::array<std::uint32_t, 4>, 2> w;
        for (std::size_t h = 0; h < 2; ++h) {
            const SkinVertex& vertex = *jobs[2 * k + h].skin;
            for (std::size_t i = 0; i < 4; ++i)
                w[h][i] = (vertex.packed ? packed_weight(vertex.raw[6 + i]) : ee::from_host(vertex.weights[i])).bits;
            const ee::F s = vertex.packed ? ee::from_host(vertex.scale) : ee::from_host(1.0f);
            for (std::size_t c = 0; c < 3; ++c) {
                inputs[8 * h + 3 + c] = (vertex.packed ? ee::from_int(vertex.raw[c]) : ee::from_host(vertex.position[c])).bits;
                inputs[8 * h + c] = (vertex.packed ? ee::from_int(vertex.raw[3 + c]) : ee::from_host(vertex.normal[c])).bits;
                scales[8 * h + 3 + c] = s.bits;
            }
        }
        const Z scaled = mul(_mm512_load_si512(inputs.data()), _mm512_load_si512(scales.data()), kPositions, memo);
        for (std::size_t i = 0; i < 4; ++i) {
            weights[k][i] = _mm512_mask_blend_epi32(0xFF00, splat(w[0][i]), splat(w[1][i]));
            weighted[k][i] = mul(scaled, weights[k][i], kLanes, memo);
        }
    }
    Z acc[K];
    for (std::size_t k = 0; k < K; ++k)
        acc[k] = mul(row(jobs[2 * k], jobs[2 * k + 1], 0, 0), _mm512_permutexvar_epi32(pick[0], weighted[k][0]), kLanes,
                     memo);
#pragma GCC unroll 1
    for (std::size_t i = 0; i < 4; ++i) {
#pragma GCC unroll 3
        for (std::size_t r = 0; r < 3; ++r) {
            if (i == 0 && r == 0) continue;
#pragma GCC unroll 2
            for (std::size_t k = 0; k < K; ++k)
                acc[k] = madd(acc[k], row(jobs[2 * k], jobs[2 * k + 1], i, r),
                              _mm512_permutexvar_epi32(pick[r], weighted[k][i]), kLanes, memo);
        }
#pragma GCC unroll 2
        for (std::size_t k = 0; k < K; ++k)
            acc[k] = madd(acc[k], row(jobs[2 * k], jobs[2 * k + 1], i, 3), weights[k][i], kPositions, memo);
    }
    for (std::size_t k = 0; k < K; ++k) {
        alignas(64) std::array<std::uint32_t, 16> sums;
        _mm512_store_si512(sums.data(), acc[k]);
        for (std::size_t h = 0; h < 2; ++h) {
            const std::uint32_t* s = sums.data() + 8 * h;
            const std::array<ee::F, 3> N{s[0], s[1], s[2]};
            const ee::F length = ee::add(ee::add(ee::mul(N[0], N[0]), ee::mul(N[1], N[1])), ee::mul(N[2], N[2]));
            const wide::Job& job = jobs[2 * k + h];
            torv::scene::Vertex& out = *job.out;
            for (std::size_t c = 0; c < 3; ++c) out.position[c] = ee::to_host(s[3 + c]);
            if (ee::exponent_field(length) != 0) {
                const ee::F r = ee::rsqrt(ee::from_host(1.0f), length);
                for (std::size_t c = 0; c < 3; ++c) out.normal[c] = ee::to_host(ee::mul(N[c], r));
            } else {
                out.normal = job.skin->normal;
            }
        }
    }
}

bool available() {
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                            __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512vbmi2");
    return yes;
}

} // namespace wide16
#endif

} // namespace

std::size_t SkinTable::Hash::operator()(const Key& key) const {
    std::uint64_t h = 0x14650FB0739D0383ull;
    for (std::uint32_t word : key) h = (h ^ word) * 0x100000001B3ull;
    return static_cast<std::size_t>(h);
}

std::size_t SkinTable::start(const Key& key) const { return (Hash{}(key) * 0x9E3779B97F4A7C15ull) >> shift_; }

const SkinVertex* SkinTable::probe(const Key& key, std::size_t at) const {
    const std::size_t mask = slots_.size() - 1;
    for (;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        if (slot == 0) return nullptr;
        const SkinVertex& vertex = vertices_[slot - 1];
        if (key_of(vertex.position, vertex.normal) == key) return &vertex;
    }
}

const SkinVertex* SkinTable::find(const Key& key) const {
    if (slots_.empty()) return nullptr;
    return probe(key, start(key));
}

void SkinTable::find(std::span<const torv::scene::Vertex> vertices, std::span<const SkinVertex*> found) const {
    if (slots_.empty()) {
        std::fill(found.begin(), found.end(), nullptr);
        return;
    }
    constexpr std::size_t kGroup = 16;
    std::array<Key, kGroup> keys;
    std::array<std::size_t, kGroup> at;
    const std::size_t count = std::min(vertices.size(), found.size());
    for (std::size_t base = 0; base < count; base += kGroup) {
        const std::size_t n = std::min(kGroup, count - base);
        // First every slot, then every vertex its slot names, then the comparisons.
        for (std::size_t i = 0; i < n; ++i) {
            keys[i] = key_of(vertices[base + i].position, vertices[base + i].normal);
            at[i] = start(keys[i]);
            __builtin_prefetch(&slots_[at[i]]);
        }
        for (std::size_t i = 0; i < n; ++i)
            if (const std::uint32_t slot = slots_[at[i]]; slot != 0) {
                const SkinVertex* vertex = &vertices_[slot - 1];
                __builtin_prefetch(vertex);
                __builtin_prefetch(reinterpret_cast<const char*>(vertex + 1) - 1);
            }
        for (std::size_t i = 0; i < n; ++i) found[base + i] = probe(keys[i], at[i]);
    }
}

void SkinTable::grow() {
    const std::size_t count = slots_.empty() ? 16 : 2 * slots_.size();
    slots_.assign(count, 0);
    shift_ = static_cast<unsigned>(64 - std::countr_zero(count));
    const std::size_t mask = count - 1;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        const SkinVertex& vertex = vertices_[i];
        std::size_t at = (Hash{}(key_of(vertex.position, vertex.normal)) * 0x9E3779B97F4A7C15ull) >> shift_;
        while (slots_[at] != 0) at = (at + 1) & mask;
        slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

void SkinTable::insert(const SkinVertex& vertex) {
    if (2 * (vertices_.size() + 1) > slots_.size()) grow();
    const Key key = key_of(vertex.position, vertex.normal);
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = (Hash{}(key) * 0x9E3779B97F4A7C15ull) >> shift_;
    for (; slots_[at] != 0; at = (at + 1) & mask) {
        const SkinVertex& held = vertices_[slots_[at] - 1];
        if (key_of(held.position, held.normal) == key) return;
    }
    vertices_.push_back(vertex);
    slots_[at] = static_cast<std::uint32_t>(vertices_.size());
}

const SkinVertex* SkinTable::find(const std::array<float, 3>& position, const std::array<float, 3>& normal) const {
    return find(key_of(position, normal));
}

SkinTable SkinTable::of(std::span<const std::uint8_t> bytes) {
    const Header header = read_header(bytes);
    const torv::ByteView v(bytes);
    SkinTable table;
    // Shapes may share records and packets may share blocks; reading one twice adds nothing,
    // and skipping repeats keeps the work within the size of the bytes.
    std::unordered_set<std::uint64_t> seen_shapes;
    std::unordered_set<std::uint64_t> seen_blocks;
    for (std::uint32_t i = 0; i < header.shapes; ++i) {
        const std::uint64_t s = v.u32(std::uint64_t{header.shape_table} + 4ull * i);
        if (!v.has(s, 16)) out_of_range();
        if (!seen_shapes.insert(s).second) continue;
        const std::uint16_t flags = v.u16(s + 8);
        if ((flags & 0x8000u) == 0) continue;
        const bool packed = (flags & 0x2000u) != 0;
        const std::uint32_t packets = v.u16(s + 10);
        if (!v.has(s + 16, 8ull * packets)) out_of_range();
        for (std::uint32_t k = 0; k < packets; ++k) {
            const std::uint64_t entry = s + 16 + 8ull * k;
            const std::uint64_t block = s + v.u32(entry) + 16ull * v.u16(entry + 4);
            if (!seen_blocks.insert(block).second) continue;
            for (const SkinVertex& vertex : read_skin_block(bytes, block, packed).vertices) table.insert(vertex);
        }
    }
    return table;
}

std::vector<Bone> read_bones(std::span<const std::uint8_t> bytes) {
    const Header header = read_header(bytes);
    std::vector<Bone> bones;
    if (header.bones == 0) return bones;
    const torv::ByteView v(bytes);
    const std::uint64_t table = v.u32(0x48);
    if (!v.has(table, kBoneRecordSize * header.bones)) out_of_range();
    bones.reserve(header.bones);
    Names names(v);
    for (std::uint32_t i = 0; i < header.bones; ++i) {
        const std::uint64_t at = table + kBoneRecordSize * i;
        Bone bone;
        for (int e = 0; e < 16; ++e) bone.matrix[e] = v.f32(at + 4 * std::uint64_t(e));
        bone.index = static_cast<std::int32_t>(v.u32(at + 64));
        bone.name = names.at(v.u32(at + 68));
        bones.push_back(std::move(bone));
    }
    return bones;
}

std::vector<Symbol> read_symbols(std::span<const std::uint8_t> bytes) {
    std::vector<Symbol> symbols;
    if (bytes.size() < kHeaderSize) return symbols;
    const torv::ByteView v(bytes);
    const std::uint32_t count = v.u16(0x2A);
    const std::uint64_t table = v.u32(0x58);
    if (count == 0 || table == 0) return symbols;
    if (!v.has(table, kSymbolRecordSize * count)) out_of_range();
    symbols.reserve(count);
    Names names(v);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + kSymbolRecordSize * i;
        symbols.push_back({names.at(v.u32(at)), v.u32(at + 4)});
    }
    return symbols;
}

SkinBlock read_skin_block(std::span<const std::uint8_t> bytes, std::uint64_t offset, bool packed) {
    const torv::ByteView v(bytes);
    return packed ? read_packed(v, offset) : read_plain(v, offset);
}

void blend(const SkinVertex& vertex, std::span<const torv::render::Mat4> matrices, std::array<float, 3>& position,
           std::array<float, 3>& normal) {
    std::array<Rows, 4> rows;
    std::array<const Rows*, 4> m{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (vertex.bones[i] < matrices.size()) {
            rows[i] = rows_of(matrices[vertex.bones[i]]);
            m[i] = &rows[i];
        } else {
            m[i] = &kIdentityRows;
        }
    }
    const Weighted in = weighted(vertex);
    blend_rows(vertex, m, in, translations(m, in.w), position, normal);
}

std::uint64_t pose(const std::vector<torv::scene::Mesh>& in, const SkinTable& table,
                   std::span<const torv::render::Mat4> matrices, std::vector<torv::scene::Mesh>& out) {
    return pose(in, table, matrices, out, Lanes::sixteen);
}

std::uint64_t pose(const std::vector<torv::scene::Mesh>& in, const SkinTable& table,
                   std::span<const torv::render::Mat4> matrices, std::vector<torv::scene::Mesh>& out, Lanes widest) {
    if (&in != &out) out = in;
    constexpr float kMinLength = std::bit_cast<float>(0x358637BDu);
    // Every matrix converted once; slots past the list read the identity at the end.
    std::vector<Rows> rows;
    rows.reserve(matrices.size() + 1);
    for (const torv::render::Mat4& matrix : matrices) rows.push_back(rows_of(matrix));
    rows.push_back(kIdentityRows);
    const std::size_t identity = matrices.size();
#ifdef KELV_SKIN_WIDE
    // Found vertices go in pairs, or fours with sixteen lanes; the vertices held are never
    // resized away before they run.
    const bool sixteen = widest >= Lanes::sixteen && wide16::available();
    const bool eight = !sixteen && widest >= Lanes::eight && wide::available();
    const std::size_t batch = sixteen ? 4 : 2;
    std::array<wide::Job, 4> pending;
    std::size_t held = 0;
    std::vector<wide::Bone> bones;
    std::unique_ptr<wide::Memo> memo;
    if (sixteen || eight) {
        memo = std::make_unique<wide::Memo>();
        bones.reserve(rows.size());
        for (const Rows& r : rows) bones.push_back(wide::bone_of(r));
    }
#endif
    // The translations of the last blended vertex, reused while the matrices and weights repeat.
    std::array<const Rows*, 4> last_m{};
    std::array<std::uint32_t, 4> last_w{};
    Translations t{};
    std::uint64_t blended = 0;
    // Each vertex is looked up before anything is written to it, a run of vertices at a time.
    constexpr std::size_t kRun = 64;
    std::array<const SkinVertex*, kRun> found;
    for (torv::scene::Mesh& mesh : out) {
        const std::array<float, 16> a = mesh.transform;
        const auto A = [&a](std::size_t r, std::size_t c) { return a[4 * r + c]; };
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            if (v % kRun == 0) {
                const std::size_t n = std::min(kRun, mesh.vertices.size() - v);
                table.find(std::span<const torv::scene::Vertex>(mesh.vertices).subspan(v, n), std::span(found).first(n));
            }
            torv::scene::Vertex& vertex = mesh.vertices[v];
            if (const SkinVertex* skin = found[v % kRun]) {
#ifdef KELV_SKIN_WIDE
                if (!bones.empty()) {
                    wide::Job& job = pending[held++];
                    job.skin = skin;
                    for (std::size_t i = 0; i < 4; ++i)
                        job.m[i] = &bones[std::min<std::size_t>(skin->bones[i], identity)];
                    job.out = &vertex;
                    if (held == batch) {
                        if (sixteen) wide16::blend(pending, *memo);
                        else wide::blend<2>({pending[0], pending[1]}, *memo);
                        held = 0;
                    }
                    ++blended;
                    continue;
                }
#endif
                std::array<const Rows*, 4> m;
                for (std::size_t i = 0; i < 4; ++i) m[i] = &rows[std::min<std::size_t>(skin->bones[i], identity)];
                const Weighted w = weighted(*skin);
                const std::array<std::uint32_t, 4> w_bits{w.w[0].bits, w.w[1].bits, w.w[2].bits, w.w[3].bits};
                if (blended == 0 || m != last_m || w_bits != last_w) {
                    t = translations(m, w.w);
                    last_m = m;
                    last_w = w_bits;
                }
                blend_rows(*skin, m, w, t, vertex.position, vertex.normal);
                ++blended;
                continue;
            }
            const auto [x, y, z] = vertex.position;
            const auto [nx, ny, nz] = vertex.normal;
            std::array<float, 3> rn{};
            for (std::size_t j = 0; j < 3; ++j) {
                vertex.position[j] = std::fma(z, A(2, j), std::fma(x, A(0, j), y * A(1, j))) + A(3, j);
                rn[j] = std::fma(nz, A(2, j), std::fma(nx, A(0, j), ny * A(1, j)));
            }
            const float length = std::sqrt(std::fma(rn[2], rn[2], std::fma(rn[0], rn[0], rn[1] * rn[1])));
            if (length > kMinLength)
                for (std::size_t j = 0; j < 3; ++j) vertex.normal[j] = rn[j] / length;
        }
        mesh.transform = torv::render::Mat4{}.m;
    }
#ifdef KELV_SKIN_WIDE
    if (held != 0 && sixteen) {
        // The missing ones repeat the first, which writes the same values again.
        for (std::size_t k = held; k < 4; ++k) pending[k] = pending[0];
        wide16::blend(pending, *memo);
    } else if (held == 1) {
        wide::blend<1>({pending[0]}, *memo);
    }
#endif
    return blended;
}

} // namespace kelv::mdls
