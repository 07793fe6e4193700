// The skin table, blend and pose against straightforward reference versions kept here: a node
// map for the table and the blend written operation by operation as the console runs it, with
// the rigid move beside it. Both sides must agree bit for bit on random and edge inputs.

#include "game/mdls/skin.h"

#include "engine/base/ee_float.h"
#include "game/mdls/model_set.h"
#include "tests/support/mdls_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace kelv::mdls {
namespace {

namespace ee = torv::ee;
using kelv::test::MdlsSet;
using kelv::test::PackedGroup;
using kelv::test::PackedVertex;
using kelv::test::PlainGroup;
using kelv::test::PlainVertex;
using kelv::test::packed_skin_block;
using kelv::test::plain_skin_block;
using torv::render::Mat4;

namespace reference {

// The bit pattern of 1/127 in single precision: 2^-7 times 1 + 0x010204 / 2^23. It is kept as bits
// because packed weights are multiplied by it in console arithmetic, and a division by 127 on the
// host need not end in the same last bit.
constexpr std::uint32_t kRecipOf127 = 0x3C010204u;
// Takes the place of any bone slot past the end of the matrix list. The blend keeps a pointer to
// it, so it has to live at namespace scope and not as a temporary.
const Mat4 kIdentity{};

// Keys are the raw bits of the six floats and not their values. So 0.0 and -0.0 are different
// keys, and a NaN equals itself when its bits match, which a float comparison would deny.
SkinTable::Key key_of(const std::array<float, 3>& position, const std::array<float, 3>& normal) {
    return {std::bit_cast<std::uint32_t>(position[0]), std::bit_cast<std::uint32_t>(position[1]),
            std::bit_cast<std::uint32_t>(position[2]), std::bit_cast<std::uint32_t>(normal[0]),
            std::bit_cast<std::uint32_t>(normal[1]), std::bit_cast<std::uint32_t>(normal[2])};
}

struct Table {
    std::unordered_map<SkinTable::Key, SkinVertex, SkinTable::Hash> map;

    // The pointer leads into the map and is valid as long as the table lives; a miss gives
    // nullptr.
    const SkinVertex* find(const std::array<float, 3>& position, const std::array<float, 3>& normal) const {
        const auto it = map.find(key_of(position, normal));
        return it == map.end() ? nullptr : &it->second;
    }
};

// Walks the shape table, then the packets of each skinned shape, then the vertices of each block.
// The order of the walk matters, because the first vertex met with a given key is the one that
// stays.
Table table_of(std::span<const std::uint8_t> bytes) {
    const Header header = read_header(bytes);
    Table table;
    // Shapes may be listed twice and packets may lead to the same block. Each offset is read once,
    // which saves work without changing the result, as a repeated key would be dropped anyway.
    std::unordered_set<std::uint64_t> seen_shapes;
    std::unordered_set<std::uint64_t> seen_blocks;
    // Offsets need not be aligned for the type, so values are copied out with memcpy instead of
    // being read through a cast pointer.
    const auto u32 = [&](std::uint64_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const auto u16 = [&](std::uint64_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    for (std::uint32_t i = 0; i < header.shapes; ++i) {
        const std::uint64_t s = u32(std::uint64_t{header.shape_table} + 4ull * i);
        if (!seen_shapes.insert(s).second) continue;
        // Bit 0x8000 marks a skinned shape and bit 0x2000 a packed one. The sets built below use
        // 0xA000 for packed and 0x8000 for plain shapes; a shape without 0x8000 adds nothing to
        // the table.
        const std::uint16_t flags = u16(s + 8);
        if ((flags & 0x8000u) == 0) continue;
        const bool packed = (flags & 0x2000u) != 0;
        const std::uint32_t packets = u16(s + 10);
        for (std::uint32_t k = 0; k < packets; ++k) {
            // Packet entries are 8 bytes each and start 16 bytes into the shape. The block lies at
            // the entry's 32-bit offset from the shape plus 16 times its 16-bit field: for a shape
            // at 0x100, an offset of 0x40 and a field of 3, that is 0x100 + 0x40 + 0x30 = 0x170.
            const std::uint64_t entry = s + 16 + 8ull * k;
            const std::uint64_t block = s + u32(entry) + 16ull * u16(entry + 4);
            if (!seen_blocks.insert(block).second) continue;
            // try_emplace leaves an existing entry alone, so for a repeated key the slots and
            // weights of the first vertex win. Overwriting here would pick the last one instead.
            for (const SkinVertex& vertex : read_skin_block(bytes, block, packed).vertices)
                table.map.try_emplace(key_of(vertex.position, vertex.normal), vertex);
        }
    }
    return table;
}

// Multiply and add in which an overflowing product replaces the sum so far. The test is on the
// flag and not on the value, since an exact product can have the same largest pattern without
// overflowing, and that one must still be added.
ee::F madd(ee::F acc, ee::F a, ee::F b) {
    ee::Flags flags;
    const ee::F q = ee::mul(a, b, &flags);
    return flags.overflow ? q : ee::add(acc, q);
}

// Computes the sum over four slots of (p * w) times the matrix, with vectors as rows, so row 3
// holds the translation. Floating-point sums depend on their order, so the sequence of multiplies
// and adds is part of the result and must not be regrouped.
void blend(const SkinVertex& vertex, std::span<const Mat4> matrices, std::array<float, 3>& position,
           std::array<float, 3>& normal) {
    std::array<const Mat4*, 4> mats{};
    // Slots are bytes up to 255 while the list may be shorter or empty; with an empty list all
    // four slots use kIdentity.
    for (std::size_t i = 0; i < 4; ++i)
        mats[i] = vertex.bones[i] < matrices.size() ? &matrices[vertex.bones[i]] : &kIdentity;
    const auto m = [&mats](std::size_t i, std::size_t r, std::size_t c) {
        return ee::from_host(mats[i]->m[4 * r + c]);
    };

    // Packed vertices take their weights from raw[6..9], not from the weights field, and a raw
    // weight of zero skips the multiply and leaves the initial value.
    std::array<ee::F, 4> w{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!vertex.packed) w[i] = ee::from_host(vertex.weights[i]);
        else if (vertex.raw[6 + i] != 0) w[i] = ee::mul(ee::from_int(vertex.raw[6 + i]), ee::F(kRecipOf127));
    }
    // A plain vertex is multiplied by 1.0 so that both kinds go through the same steps. The scale
    // applies to the position only.
    const ee::F s = vertex.packed ? ee::from_host(vertex.scale) : ee::from_host(1.0f);
    std::array<ee::F, 3> p{};
    std::array<ee::F, 3> n{};
    for (std::size_t k = 0; k < 3; ++k) {
        const ee::F pk = vertex.packed ? ee::from_int(vertex.raw[k]) : ee::from_host(vertex.position[k]);
        p[k] = ee::mul(pk, s);
        // The packed normal stays in raw units, up to 128 in size, without the division by 127.
        // The normalisation at the end removes any common factor.
        n[k] = vertex.packed ? ee::from_int(vertex.raw[3 + k]) : ee::from_host(vertex.normal[k]);
    }
    std::array<std::array<ee::F, 3>, 4> wp{};
    std::array<std::array<ee::F, 3>, 4> wn{};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            // The weight goes into the vertex before the matrix is applied. Weighting the
            // transformed result would be the same in exact arithmetic but would round and
            // overflow in other places.
            wp[i][k] = ee::mul(p[k], w[i]);
            wn[i][k] = ee::mul(n[k], w[i]);
        }

    std::array<ee::F, 3> q{};
    std::array<ee::F, 3> nn{};
    for (std::size_t c = 0; c < 3; ++c) {
        // The sums start from a bare product, not from zero plus a product, so a first term of
        // -0.0 can keep its sign. The inner loop therefore skips slot 0, row 0.
        ee::F N = ee::mul(m(0, 0, c), wn[0][0]);
        ee::F Q = ee::mul(m(0, 0, c), wp[0][0]);
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t r = 0; r < 3; ++r) {
                if (i == 0 && r == 0) continue;
                const ee::F a = m(i, r, c);
                N = madd(N, a, wn[i][r]);
                Q = madd(Q, a, wp[i][r]);
            }
            // The translation row is scaled by the weight alone and comes after the three rows of
            // its matrix. Normals get no such term. Weights are not brought to a sum of one, so
            // two weights of 1.0 add both translations in full.
            Q = madd(Q, m(i, 3, c), w[i]);
        }
        q[c] = Q;
        nn[c] = N;
    }
    // Holds the squared length despite its name. It uses separate multiplies and adds, not madd,
    // so an overflowing square is added here and does not replace the sum.
    const ee::F length = ee::add(ee::add(ee::mul(nn[0], nn[0]), ee::mul(nn[1], nn[1])), ee::mul(nn[2], nn[2]));
    for (std::size_t c = 0; c < 3; ++c) position[c] = ee::to_host(q[c]);
    // A zero exponent field means zero or a denormal, which the console reads as zero, so there is
    // no length to divide by. The normal stored in the table is then returned as it is, neither
    // transformed nor normalised.
    if (ee::exponent_field(length) != 0) {
        const ee::F r = ee::rsqrt(ee::from_host(1.0f), length);
        for (std::size_t c = 0; c < 3; ++c) normal[c] = ee::to_host(ee::mul(nn[c], r));
    } else {
        normal = vertex.normal;
    }
}

// Poses a copy, or the meshes themselves when both arguments are the same object. Vertices are
// looked up by their unposed position and normal, so the input must not have been posed already.
// Returns how many vertices were found and blended.
std::uint64_t pose(const std::vector<torv::scene::Mesh>& in, const Table& table, std::span<const Mat4> matrices,
                   std::vector<torv::scene::Mesh>& out) {
    if (&in != &out) out = in;
    // The pattern is 1e-6f. Rigid normals no longer than this keep their old value instead of
    // being divided by a tiny length.
    constexpr float kMinLength = std::bit_cast<float>(0x358637BDu);
    std::uint64_t blended = 0;
    for (torv::scene::Mesh& mesh : out) {
        const std::array<float, 16> a = mesh.transform;
        const auto A = [&a](std::size_t r, std::size_t c) { return a[4 * r + c]; };
        for (torv::scene::Vertex& vertex : mesh.vertices) {
            if (const SkinVertex* skin = table.find(vertex.position, vertex.normal)) {
                // The bone matrices alone place a blended vertex; the mesh transform is not
                // applied to it. The qualifier pins the call to the reference, since the plain
                // name blend in the tests is the code under test.
                reference::blend(*skin, matrices, vertex.position, vertex.normal);
                ++blended;
                continue;
            }
            // The components are copied out first, because the loop below overwrites
            // vertex.position while later columns still need the old values.
            const auto [x, y, z] = vertex.position;
            const auto [nx, ny, nz] = vertex.normal;
            std::array<float, 3> rn{};
            for (std::size_t j = 0; j < 3; ++j) {
                // The y product is rounded, x and z are fused onto it in that order, and the
                // translation is a separate rounded add. Another grouping may differ in the last
                // bit, which the tests would report.
                vertex.position[j] = std::fma(z, A(2, j), std::fma(x, A(0, j), y * A(1, j))) + A(3, j);
                rn[j] = std::fma(nz, A(2, j), std::fma(nx, A(0, j), ny * A(1, j)));
            }
            const float length = std::sqrt(std::fma(rn[2], rn[2], std::fma(rn[0], rn[0], rn[1] * rn[1])));
            // A NaN length fails this comparison too, so the old normal also stays in that case.
            if (length > kMinLength)
                for (std::size_t j = 0; j < 3; ++j) vertex.normal[j] = rn[j] / length;
        }
        // The transform is now contained in the rigid vertices, so it is reset to keep it from
        // being applied a second time. This happens for meshes made only of blended vertices as
        // well.
        mesh.transform = Mat4{}.m;
    }
    return blended;
}

} // namespace reference

// Comparing bits tells 0.0 from -0.0 and lets equal NaN patterns match, neither of which == on
// floats does.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Floats that reach every branch of the console arithmetic: signed zeros, denormals (read as
// zeros), infinities and NaN (read as the largest magnitude), values whose products overflow or
// underflow, short mantissas whose products take the multiplier's slow model, and ordinary ones.
class Floats {
public:
    // Seeds are fixed, so a failing round number can be reached again with the same standard
    // library. The distributions themselves may give other sequences on another library.
    explicit Floats(std::uint32_t seed) : rng_(seed) {}

    // Nine of the twelve cases are special and three fall through to ordinary(). Since usual()
    // comes here one time in eight, 1/8 * 9/12, or 3 in 32, of its values are special.
    float any() {
        switch (pick(12)) {
        case 0: return 0.0f;
        case 1: return -0.0f;
        case 2: return std::bit_cast<float>(static_cast<std::uint32_t>(pick(0x800000)) | sign());
        case 3: return std::bit_cast<float>(0x7F800000u | sign());
        case 4: return std::numeric_limits<float>::quiet_NaN();
        case 5: return std::bit_cast<float>(0x7F000000u | static_cast<std::uint32_t>(pick(0x800000)) | sign());
        case 6: return std::bit_cast<float>(0x01000000u | static_cast<std::uint32_t>(pick(0x800000)) | sign());
        case 7: return static_cast<float>(static_cast<int>(pick(256)) - 128);
        case 8: return std::ldexp(1.0f, static_cast<int>(pick(20)) - 10) * (sign() ? -1.0f : 1.0f);
        default: return ordinary();
        }
    }
    // Mostly ordinary values, sometimes an edge one.
    float usual() { return pick(8) == 0 ? any() : ordinary(); }
    float ordinary() {
        return std::uniform_real_distribution<float>(-4.0f, 4.0f)(rng_);
    }
    // The bounds are inclusive, so n must be at least 1; for 0 the upper bound n - 1 would wrap to
    // the largest integer.
    std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
    std::uint32_t sign() { return pick(2) ? 0x80000000u : 0u; }

    Mat4 matrix(bool edges) {
        Mat4 m;
        for (float& e : m.m) e = edges ? any() : usual();
        // Sets one element of the first three columns to zero. Column 3 is left out because the
        // blend does not read it.
        if (pick(4) == 0) m.m[4 * pick(4) + pick(3)] = 0.0f;
        return m;
    }

    // Edge vertices draw their floats from any(), the others from usual(). For packed ones the
    // float fields are derived from raw, and the normal still matters there, as it is what a
    // zero-length blend returns.
    SkinVertex vertex(bool edges) {
        SkinVertex v;
        // Three in four slots fall in 0 to 5, the rest anywhere in a byte. As the callers pass at
        // most five matrices, both real matrices and slots past the list come up often.
        for (auto& b : v.bones) b = static_cast<std::uint8_t>(pick(4) == 0 ? pick(256) : pick(6));
        v.packed = pick(2) == 0;
        if (v.packed) {
            for (std::size_t k = 0; k < 3; ++k) v.raw[k] = static_cast<std::int32_t>(pick(65536)) - 32768;
            for (std::size_t k = 3; k < 10; ++k) v.raw[k] = static_cast<std::int32_t>(pick(256)) - 128;
            if (pick(8) == 0) v.raw[6 + pick(4)] = 0;
            // Raw values beyond the bytes' ranges, as a caller may set them.
            if (edges && pick(4) == 0) v.raw[pick(10)] = static_cast<std::int32_t>(pick(1u << 31)) - (1 << 30);
            v.scale = edges ? any() : usual();
            for (std::size_t k = 0; k < 3; ++k) {
                v.position[k] = v.scale * static_cast<float>(v.raw[k]);
                v.normal[k] = static_cast<float>(v.raw[3 + k]) / 127.0f;
            }
            for (std::size_t k = 0; k < 4; ++k) v.weights[k] = static_cast<float>(v.raw[6 + k]) / 127.0f;
        } else {
            for (float& f : v.position) f = edges ? any() : usual();
            for (float& f : v.normal) f = edges ? any() : usual();
            for (float& f : v.weights) f = edges ? any() : usual();
            // Zero normals with either sign lead to the branch without normalisation, which random
            // components would seldom reach.
            if (pick(4) == 0) v.normal = {0.0f, pick(2) ? -0.0f : 0.0f, 0.0f};
            if (pick(8) == 0) v.weights = {1.0f, 0.0f, 0.0f, 0.0f};
        }
        return v;
    }

private:
    std::mt19937 rng_;
};

// Stops at the first differing component. The fatal assertion leaves only this helper, so the
// calling test carries on with its next comparison.
void expect_same_bits(const std::array<float, 3>& got, const std::array<float, 3>& want, const char* what,
                      std::uint32_t round) {
    for (std::size_t k = 0; k < 3; ++k)
        ASSERT_EQ(bits(got[k]), bits(want[k])) << what << " " << k << " in round " << round;
}

TEST(SkinReference, BlendMatchesOnRandomAndEdgeInputs) {
    Floats f(11);
    for (std::uint32_t round = 0; round < 40000; ++round) {
        // Even rounds are mostly ordinary values and odd rounds are mostly edge ones, so plain
        // rounding is tested as well as overflow. The list holds 0 to 5 matrices.
        const bool edges = round % 2 == 1;
        std::vector<Mat4> matrices(f.pick(6));
        for (Mat4& m : matrices) m = f.matrix(edges);
        const SkinVertex v = f.vertex(edges);
        std::array<float, 3> p{}, n{}, rp{}, rn{};
        blend(v, matrices, p, n);
        reference::blend(v, matrices, rp, rn);
        expect_same_bits(p, rp, "position", round);
        expect_same_bits(n, rn, "normal", round);
    }
}

// Products at the largest magnitude: an overflow, which replaces the sum, and an exact
// product of that magnitude (the largest pattern times 1.0), which is added.
TEST(SkinReference, BlendMatchesAtTheLargestMagnitude) {
    Floats f(12);
    const float top = std::numeric_limits<float>::infinity();  // reads as 0x7FFFFFFF
    for (std::uint32_t round = 0; round < 2000; ++round) {
        SkinVertex v;
        // With three matrices, a last slot of 3 or 4 lies past the list. Weights and coordinates
        // of exactly 1.0 keep a top matrix element exact, while 3e38 and 2e38 push products over
        // the limit.
        v.bones = {0, 1, 2, static_cast<std::uint8_t>(f.pick(5))};
        v.position = {f.pick(2) ? 1.0f : f.ordinary(), f.ordinary(), f.pick(2) ? -1.0f : 3e38f};
        v.normal = {f.ordinary(), 1.0f, f.pick(2) ? 2e38f : -1.0f};
        v.weights = {1.0f, f.pick(2) ? 1.0f : f.ordinary(), f.ordinary(), f.pick(2) ? 0.0f : 1.0f};
        std::vector<Mat4> matrices(3);
        for (Mat4& m : matrices) {
            m = f.matrix(false);
            for (int k = 0; k < 3; ++k) m.m[4 * f.pick(4) + f.pick(3)] = f.pick(2) ? top : -top;
        }
        std::array<float, 3> p{}, n{}, rp{}, rn{};
        blend(v, matrices, p, n);
        reference::blend(v, matrices, rp, rn);
        expect_same_bits(p, rp, "position", round);
        expect_same_bits(n, rn, "normal", round);
    }
}

// n groups of 1 to `spread` vertices made by `vertex`, every head but the last marked as
// followed by another; `count` receives the number of vertices.
template <typename Group, typename MakeVertex>
std::vector<Group> random_groups(Floats& f, int n, std::uint32_t spread, std::uint32_t& count, MakeVertex vertex) {
    using Head = decltype(Group::head);
    // The top bit of the head, 0x80 for a byte or 0x8000 for 16 bits, says that another group
    // follows; the bits below hold the vertex count. A packed group can thus have at most 127
    // vertices, and spread must stay within that.
    constexpr auto kMore = static_cast<Head>(Head{1} << (8 * sizeof(Head) - 1));
    std::vector<Group> groups;
    count = 0;
    for (int g = 0; g < n; ++g) {
        Group group;
        for (auto& s : group.slots) s = static_cast<std::uint8_t>(f.pick(7));
        for (std::uint32_t i = 0, k = 1 + f.pick(spread); i < k; ++i) group.vertices.push_back(vertex());
        group.head = static_cast<Head>((g + 1 < n ? kMore : 0) | group.vertices.size());
        count += static_cast<std::uint32_t>(group.vertices.size());
        groups.push_back(std::move(group));
    }
    return groups;
}

// A set of skinned shapes, packed and plain, whose vertices repeat keys (exactly and up to the
// sign of a zero), follow slots past the matrix list and share blocks between packets.
std::vector<std::uint8_t> random_set(Floats& f, std::vector<SkinVertex>& keys) {
    MdlsSet set;
    std::vector<std::uint32_t> shapes;
    for (int shape = 0; shape < 6; ++shape) {
        const bool packed = shape % 2 == 0;
        std::vector<std::vector<std::uint8_t>> blocks;
        for (int b = 0; b < 3; ++b) {
            const std::uint8_t normals = static_cast<std::uint8_t>(f.pick(3) == 0 ? 0 : 1);
            if (packed) {
                std::uint32_t count = 0;
                // Three groups of at most 30 vertices make no more than 90, which fits the byte
                // that count is cast to below.
                const auto groups = random_groups<PackedGroup>(f, 3, 30, count, [&] {
                    PackedVertex v;
                    // The narrow ranges, -4 to 4 and -2 to 2, are there to make keys collide,
                    // while the weights use the full byte. Keeping the wrong one of two equal keys
                    // then shows up as different weights.
                    for (auto& c : v.position) c = static_cast<std::int16_t>(f.pick(9) - 4);
                    for (auto& c : v.normal) c = static_cast<std::int8_t>(f.pick(5) - 2);
                    for (auto& w : v.weights) w = static_cast<std::int8_t>(f.pick(256) - 128);
                    return v;
                });
                const float scale = f.pick(4) == 0 ? 0.0f : f.usual();
                blocks.push_back(packed_skin_block(scale, static_cast<std::uint8_t>(count), normals, groups));
            } else {
                std::uint32_t count = 0;
                const auto groups = random_groups<PlainGroup>(f, 2, 40, count, [&] {
                    PlainVertex v;
                    for (auto& c : v.position) c = f.pick(3) == 0 ? (f.pick(2) ? -0.0f : 0.0f) : float(f.pick(3));
                    for (auto& c : v.normal) c = f.pick(3) == 0 ? (f.pick(2) ? -0.0f : 0.0f) : float(f.pick(2));
                    for (auto& w : v.weights) w = f.usual();
                    return v;
                });
                blocks.push_back(plain_skin_block(static_cast<std::uint16_t>(count), normals, groups));
            }
        }
        if (shape == 5) blocks.push_back(blocks.front());  // the same block again
        shapes.push_back(set.skinned_shape(static_cast<std::uint16_t>(packed ? 0xA000 : 0x8000), blocks));
    }
    shapes.push_back(shapes[1]);  // a shape listed twice
    set.shape_table(shapes);
    const std::vector<std::uint8_t> bytes = set.finish();
    // The keys come from the reference table, so a caller that copies one has a vertex that is
    // certain to be found there.
    for (const auto& [key, vertex] : reference::table_of(bytes).map) keys.push_back(vertex);
    return bytes;
}

TEST(SkinReference, TableMatchesWithRepeatedKeysAndSignedZeros) {
    Floats f(13);
    for (int round = 0; round < 30; ++round) {
        std::vector<SkinVertex> keys;
        const std::vector<std::uint8_t> bytes = random_set(f, keys);
        const SkinTable table = SkinTable::of(bytes);
        const reference::Table want = reference::table_of(bytes);
        ASSERT_EQ(table.size(), want.map.size());
        // Guards against a set so small, or so full of repeats, that the comparison below would
        // prove little.
        ASSERT_GT(want.map.size(), 50u);
        // With equal sizes, finding each reference key is enough to show that both tables hold the
        // same keys. Floats are compared by memory because weights may be NaN or signed zeros.
        for (const auto& [key, vertex] : want.map) {
            const SkinVertex* got = table.find(vertex.position, vertex.normal);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::memcmp(&got->position, &vertex.position, sizeof vertex.position), 0);
            EXPECT_EQ(std::memcmp(&got->normal, &vertex.normal, sizeof vertex.normal), 0);
            EXPECT_EQ(got->bones, vertex.bones);
            EXPECT_EQ(std::memcmp(&got->weights, &vertex.weights, sizeof vertex.weights), 0);
            EXPECT_EQ(got->packed, vertex.packed);
            EXPECT_EQ(got->raw, vertex.raw);
            EXPECT_EQ(bits(got->scale), bits(vertex.scale));
        }
        // Keys that are not there, among them ones that differ in the sign of a zero.
        for (std::uint32_t i = 0; i < 2000; ++i) {
            std::array<float, 3> p{float(f.pick(4)), f.pick(2) ? -0.0f : 0.0f, float(f.pick(3)) * 0.5f};
            std::array<float, 3> n{f.pick(2) ? -0.0f : 0.0f, float(f.pick(2)), -1.0f};
            // Some of these keys may exist by chance, so the check is that both tables agree on
            // hit or miss, not that there is a miss.
            EXPECT_EQ(table.find(p, n) == nullptr, want.find(p, n) == nullptr);
        }
    }
}

TEST(SkinReference, PoseMatchesOverFoundAndUnfoundVertices) {
    Floats f(14);
    for (int round = 0; round < 30; ++round) {
        std::vector<SkinVertex> keys;
        const std::vector<std::uint8_t> bytes = random_set(f, keys);
        const SkinTable table = SkinTable::of(bytes);
        const reference::Table want_table = reference::table_of(bytes);
        std::vector<Mat4> matrices(f.pick(8));
        for (Mat4& m : matrices) m = f.matrix(round % 3 == 2);
        std::vector<torv::scene::Mesh> in(1 + f.pick(3));
        for (torv::scene::Mesh& mesh : in) {
            for (float& e : mesh.transform) e = f.usual();
            for (std::uint32_t i = 0, n = f.pick(300); i < n; ++i) {
                torv::scene::Vertex v;
                // Vertices start as copies of real keys and about half then have one component
                // replaced, so found and unfound vertices alternate within a mesh.
                const SkinVertex& key = keys[f.pick(static_cast<std::uint32_t>(keys.size()))];
                v.position = key.position;
                v.normal = key.normal;
                switch (f.pick(4)) {
                case 0: v.position[f.pick(3)] = f.usual(); break;                       // not found
                case 1: v.normal[f.pick(3)] = f.pick(2) ? 1e-30f : f.ordinary(); break;  // not found
                default: break;
                }
                v.uv = {f.ordinary(), f.ordinary()};
                mesh.vertices.push_back(v);
            }
        }
        std::vector<torv::scene::Mesh> out;
        std::vector<torv::scene::Mesh> want;
        const std::uint64_t count = pose(in, table, matrices, out);
        ASSERT_EQ(count, reference::pose(in, want_table, matrices, want));
        // Also runs the pose in place, with one vector as input and output, which must give the
        // same count and vertices as the run into a separate one.
        std::vector<torv::scene::Mesh> same = in;
        ASSERT_EQ(pose(same, table, matrices, same), count);
        ASSERT_EQ(out.size(), want.size());
        for (std::size_t m = 0; m < out.size(); ++m) {
            ASSERT_EQ(out[m].transform, want[m].transform);
            ASSERT_EQ(out[m].vertices.size(), want[m].vertices.size());
            for (std::size_t i = 0; i < out[m].vertices.size(); ++i) {
                for (const auto* got : {&out[m].vertices[i], &same[m].vertices[i]}) {
                    expect_same_bits(got->position, want[m].vertices[i].position, "position", std::uint32_t(round));
                    expect_same_bits(got->normal, want[m].vertices[i].normal, "normal", std::uint32_t(round));
                    ASSERT_EQ(got->uv, want[m].vertices[i].uv);
                }
            }
        }
    }
}

// Hand-picked values against hand-picked matrices: sums that cancel exactly (equal rows under
// opposite coordinates), sums of negative zeros, zero-length normals, overflowing products,
// exact products at the largest magnitude, operands that read as zeros and slots past the list.
TEST(SkinReference, PoseMatchesOnEdgeVertices) {
    const float top = std::numeric_limits<float>::infinity();
    std::vector<Mat4> matrices(4);
    // With weight 1 on this matrix, the normal (1, -1, 0) gives 0.5 - 0.5, -2 + 2 and 3 - 3. The
    // length is zero and the stored normal is returned. The position (1, -1, 0) cancels the same
    // way and ends at the translation (1, 2, 3).
    matrices[0].m = {0.5f, -2, 3, 0, 0.5f, -2, 3, 0, 1, 1, 1, 0, 1, 2, 3, 1};  // rows 0 and 1 equal
    matrices[1].m = {1, 0, -0.0f, 0, top, 1, 0, 0, 0, -top, 1, 0, -0.0f, 0, -0.0f, 1};
    matrices[2].m = {1e38f, -1e38f, 2, 0, 3e38f, 1, -3e38f, 0, 1, 1, 1, 0, 1e38f, -1e38f, 0, 1};
    matrices[3].m = {-0.0f, 0, 0, 0, 0, -0.0f, 0, 0, 0, 0, -0.0f, 0, -0.0f, -0.0f, -0.0f, 1};
    const std::vector<std::array<float, 3>> positions{{1, -1, 0}, {-0.0f, -0.0f, -0.0f}, {3e38f, -3e38f, 1},
                                                      {2, 2, 2}, {0, 0, 0}, {1e-40f, -1, 1}};
    const std::vector<std::array<float, 3>> normals{{1, -1, 0}, {0, 0, 0}, {-0.0f, -0.0f, -0.0f}, {1e30f, 1e30f, 1e30f}};
    const std::vector<std::array<float, 4>> weights{{1, 0, 0, 0}, {1, 1, 0, 0}, {-1, 1, 0.5f, 0}, {1e30f, 1, -0.0f, top}};
    const std::vector<std::array<std::uint8_t, 4>> slots{{0, 0, 0, 0}, {0, 1, 2, 3}, {3, 3, 0, 0}, {4, 9, 0, 1}, {2, 2, 1, 1}};
    std::vector<std::vector<std::uint8_t>> sets;
    for (const auto& w : weights)
        for (const auto& b : slots) {
            // Each pair of weights and slots gets a set of its own. In a shared set the 24 keys, 6
            // positions by 4 normals, would repeat and only the first pair would stay in the
            // table.
            PlainGroup group{0, b, {}};
            for (const auto& p : positions)
                for (const auto& n : normals) group.vertices.push_back(PlainVertex{p, n, w});
            group.head = static_cast<std::uint16_t>(group.vertices.size());
            MdlsSet set;
            set.shape_table({set.skinned_shape(0x8000, {plain_skin_block(group.head, 1, {group})})});
            sets.push_back(set.finish());
        }
    const std::vector<std::array<std::int16_t, 3>> raw_positions{{1, -1, 0}, {0, 0, 0}, {32767, -32768, 1}};
    const std::vector<std::array<std::int8_t, 3>> raw_normals{{1, -1, 0}, {0, 0, 0}, {127, -128, 0}};
    const std::vector<std::array<std::int8_t, 4>> raw_weights{{127, 0, 0, 0}, {64, -64, 0, 0}, {127, 127, 127, 127}};
    for (const float scale : {1.0f, -0.0f, 3e38f, 1e-30f})
        for (const auto& b : slots) {
            PackedGroup group{0, b, {}};
            for (const auto& w : raw_weights)
                for (const auto& p : raw_positions)
                    for (const auto& n : raw_normals) group.vertices.push_back(PackedVertex{p, n, w});
            group.head = static_cast<std::uint8_t>(group.vertices.size());
            MdlsSet set;
            set.shape_table({set.skinned_shape(0xA000, {packed_skin_block(scale, group.head, 1, {group})})});
            sets.push_back(set.finish());
        }
    std::uint64_t total = 0;
    for (const auto& bytes : sets) {
        const SkinTable table = SkinTable::of(bytes);
        const reference::Table want_table = reference::table_of(bytes);
        std::vector<torv::scene::Mesh> in(1);
        for (const auto& [key, vertex] : want_table.map) {
            torv::scene::Vertex v;
            v.position = vertex.position;
            v.normal = vertex.normal;
            in[0].vertices.push_back(v);
        }
        std::vector<torv::scene::Mesh> out;
        std::vector<torv::scene::Mesh> want;
        const std::uint64_t count = pose(in, table, matrices, out);
        ASSERT_EQ(count, reference::pose(in, want_table, matrices, want));
        // The input was made from the table's own keys, so each vertex must be found and none may
        // take the rigid path.
        ASSERT_EQ(count, in[0].vertices.size());
        total += count;
        for (std::size_t i = 0; i < out[0].vertices.size(); ++i) {
            expect_same_bits(out[0].vertices[i].position, want[0].vertices[i].position, "position", std::uint32_t(i));
            expect_same_bits(out[0].vertices[i].normal, want[0].vertices[i].normal, "normal", std::uint32_t(i));
        }
        // The public blend on the same vertices.
        for (const auto& [key, vertex] : want_table.map) {
            std::array<float, 3> p{}, n{}, rp{}, rn{};
            blend(vertex, matrices, p, n);
            reference::blend(vertex, matrices, rp, rn);
            expect_same_bits(p, rp, "blended position", 0);
            expect_same_bits(n, rn, "blended normal", 0);
        }
    }
    // The 20 plain sets of 24 vertices give at most 480, so passing 500 requires packed vertices
    // to have been blended too.
    EXPECT_GT(total, 500u);
}

// Runs of vertices that share their slots and weights, then change one of them: the blend must
// not carry anything of the previous run over.
TEST(SkinReference, PoseMatchesAcrossRunsOfSharedBonesAndWeights) {
    Floats f(15);
    std::vector<SkinVertex> skins;
    std::vector<PackedGroup> groups;
    std::uint32_t count = 0;
    for (int g = 0; g < 4; ++g) {
        PackedGroup group;
        group.head = static_cast<std::uint8_t>(g < 3 ? 0x80 : 0);
        // Groups differ in one or two slots, and slot 9 in the third lies past the four matrices.
        // Within a group a single weight changes from 32 to 33 at the eleventh vertex, so a run is
        // ten vertices long.
        group.slots = {static_cast<std::uint8_t>(g % 2), 1, static_cast<std::uint8_t>(g == 2 ? 9 : 2), 3};
        for (int i = 0; i < 20; ++i) {
            PackedVertex v;
            v.position = {static_cast<std::int16_t>(i * 37 - 300), static_cast<std::int16_t>(g), 5};
            v.normal = {static_cast<std::int8_t>(i), 100, static_cast<std::int8_t>(-i)};
            v.weights = {64, static_cast<std::int8_t>(i < 10 ? 32 : 33), 20, static_cast<std::int8_t>(g == 3 ? 0 : 11)};
            group.vertices.push_back(v);
        }
        // Adds the count to the flag: 0x80 | 20 = 0x94 for the first three groups and 20 for the
        // last.
        group.head = static_cast<std::uint8_t>(group.head | 20);
        count += 20;
        groups.push_back(group);
    }
    MdlsSet set;
    set.shape_table({set.skinned_shape(0xA000, {packed_skin_block(0.01f, static_cast<std::uint8_t>(count), 1, groups)})});
    const std::vector<std::uint8_t> bytes = set.finish();
    const SkinTable table = SkinTable::of(bytes);
    const reference::Table want_table = reference::table_of(bytes);
    // Makes sure that no two of the 4 * 20 vertices share a key, since a dropped one would shorten
    // a run.
    ASSERT_EQ(table.size(), 80u);
    std::vector<torv::scene::Mesh> in(1);
    // Table order, then reversed, so every change of run is met from both sides.
    std::vector<const SkinVertex*> order;
    for (const auto& [key, vertex] : want_table.map) order.push_back(&vertex);
    // Iterating the map gives no useful order. The second coordinate stands for the group and the
    // first grows with the index in it, so this sort brings back the runs as they were built.
    std::sort(order.begin(), order.end(), [](const SkinVertex* a, const SkinVertex* b) {
        return std::tie(a->position[1], a->position[0]) < std::tie(b->position[1], b->position[0]);
    });
    for (int pass = 0; pass < 2; ++pass) {
        for (const SkinVertex* s : order) {
            torv::scene::Vertex v;
            v.position = s->position;
            v.normal = s->normal;
            in[0].vertices.push_back(v);
        }
        std::reverse(order.begin(), order.end());
    }
    for (int round = 0; round < 20; ++round) {
        std::vector<Mat4> matrices(4);
        for (Mat4& m : matrices) m = f.matrix(false);
        std::vector<torv::scene::Mesh> out;
        std::vector<torv::scene::Mesh> want;
        ASSERT_EQ(pose(in, table, matrices, out), 160u);
        ASSERT_EQ(reference::pose(in, want_table, matrices, want), 160u);
        for (std::size_t i = 0; i < out[0].vertices.size(); ++i) {
            expect_same_bits(out[0].vertices[i].position, want[0].vertices[i].position, "position", std::uint32_t(i));
            expect_same_bits(out[0].vertices[i].normal, want[0].vertices[i].normal, "normal", std::uint32_t(i));
        }
    }
}

// Every vector width against the reference, on packed and plain vertices of any floats (zeros,
// denormals, infinities, NaN, values that overflow or take the multiplier's model) and on runs
// whose length is not a multiple of the vertices blended at once.
TEST(SkinReference, PoseMatchesOnEveryWidth) {
    Floats f(16);
    for (int round = 0; round < 24; ++round) {
        std::vector<std::vector<std::uint8_t>> blocks;
        std::uint32_t packed_count = 0;
        const auto packed = random_groups<PackedGroup>(f, 3, 40, packed_count, [&] {
            PackedVertex v;
            // Here the whole range of each field is used, unlike in random_set, as varied
            // arithmetic is wanted and not repeated keys. Three groups of at most 40 make 120
            // vertices, which still fits the count byte.
            for (auto& c : v.position) c = static_cast<std::int16_t>(f.pick(65536) - 32768);
            for (auto& c : v.normal) c = static_cast<std::int8_t>(f.pick(256) - 128);
            for (auto& w : v.weights) w = static_cast<std::int8_t>(f.pick(4) == 0 ? 0 : f.pick(256) - 128);
            return v;
        });
        blocks.push_back(packed_skin_block(f.any(), static_cast<std::uint8_t>(packed_count), 1, packed));
        std::uint32_t plain_count = 0;
        const auto plain = random_groups<PlainGroup>(f, 2, 60, plain_count, [&] {
            PlainVertex v;
            for (auto& c : v.position) c = f.any();
            for (auto& c : v.normal) c = f.any();
            for (auto& w : v.weights) w = f.any();
            return v;
        });
        MdlsSet set;
        set.shape_table({set.skinned_shape(0xA000, blocks),
                         set.skinned_shape(0x8000, {plain_skin_block(static_cast<std::uint16_t>(plain_count), 1, plain)})});
        const std::vector<std::uint8_t> bytes = set.finish();
        const SkinTable table = SkinTable::of(bytes);
        const reference::Table want_table = reference::table_of(bytes);
        // The list has 0 to 6 matrices and slots go up to 6, so slot 6 is past even the longest
        // list.
        std::vector<Mat4> matrices(f.pick(7));
        for (Mat4& m : matrices) m = f.matrix(round % 2 == 1);
        std::vector<torv::scene::Mesh> in(2);
        for (const auto& [key, vertex] : want_table.map) {
            torv::scene::Vertex v;
            v.position = vertex.position;
            v.normal = vertex.normal;
            // Spreading the vertices over two meshes at random gives run lengths that follow no
            // multiple of the lane count, so incomplete batches at the end of a mesh are reached.
            in[f.pick(2)].vertices.push_back(v);
        }
        std::vector<torv::scene::Mesh> want;
        const std::uint64_t count = reference::pose(in, want_table, matrices, want);
        ASSERT_EQ(count, want_table.map.size());
        // The reference result is computed once and each width is held against it, so the widths
        // must also agree with one another.
        for (const Lanes lanes : {Lanes::one, Lanes::eight, Lanes::sixteen}) {
            std::vector<torv::scene::Mesh> out;
            ASSERT_EQ(pose(in, table, matrices, out, lanes), count);
            for (std::size_t m = 0; m < out.size(); ++m)
                for (std::size_t i = 0; i < out[m].vertices.size(); ++i) {
                    expect_same_bits(out[m].vertices[i].position, want[m].vertices[i].position, "position", std::uint32_t(round));
                    expect_same_bits(out[m].vertices[i].normal, want[m].vertices[i].normal, "normal", std::uint32_t(round));
                }
        }
    }
}

} // namespace
} // namespace kelv::mdls
