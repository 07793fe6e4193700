#include "game/mdls/skin.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/error.h"
#include "game/mdls/model_set.h"

#include <bit>
#include <cmath>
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

std::string name_at(const torv::ByteView& v, std::uint64_t offset) {
    if (offset >= v.size()) return {};
    return v.text(offset, std::min<std::uint64_t>(kMaxNameLength, v.size() - offset));
}

SkinTable::Key key_of(const std::array<float, 3>& position, const std::array<float, 3>& normal) {
    return {std::bit_cast<std::uint32_t>(position[0]), std::bit_cast<std::uint32_t>(position[1]),
            std::bit_cast<std::uint32_t>(position[2]), std::bit_cast<std::uint32_t>(normal[0]),
            std::bit_cast<std::uint32_t>(normal[1]), std::bit_cast<std::uint32_t>(normal[2])};
}

SkinBlock read_packed(const torv::ByteView& v, std::uint64_t offset) {
    if (!v.has(offset, 6)) out_of_range();
    SkinBlock block;
    const float scale = v.f32(offset);
    const std::uint32_t count = v.u8(offset + 4);
    block.normals = v.u8(offset + 5);
    const std::uint64_t vertex_size = block.normals != 0 ? 13 : 10;
    std::uint64_t at = offset + 6;
    block.vertices.reserve(count);
    while (block.vertices.size() < count) {
        if (!v.has(at, 6)) out_of_range();
        const std::uint8_t group = v.u8(at);
        const std::uint32_t n = group & 0x7Fu;
        if (n > count - block.vertices.size()) throw torv::FormatError("MDLS skin: group past the vertex count");
        const std::array<std::uint8_t, 4> slots{v.u8(at + 2), v.u8(at + 3), v.u8(at + 4), v.u8(at + 5)};
        at += 6;
        if (!v.has(at, n * vertex_size)) out_of_range();
        for (std::uint32_t i = 0; i < n; ++i, at += vertex_size) {
            SkinVertex s;
            s.packed = true;
            s.scale = scale;
            s.bones = slots;
            for (int k = 0; k < 3; ++k) s.raw[std::size_t(k)] = v.i16(at + 2 * std::uint64_t(k));
            std::uint64_t w = at + 6;
            if (block.normals != 0) {
                for (int k = 0; k < 3; ++k) s.raw[std::size_t(3 + k)] = v.i8(at + 6 + std::uint64_t(k));
                w += 3;
            }
            for (int k = 0; k < 4; ++k) s.raw[std::size_t(6 + k)] = v.i8(w + std::uint64_t(k));
            for (std::size_t k = 0; k < 3; ++k) {
                s.position[k] = scale * static_cast<float>(s.raw[k]);
                s.normal[k] = static_cast<float>(s.raw[3 + k]) / 127.0f;
            }
            for (std::size_t k = 0; k < 4; ++k) s.weights[k] = static_cast<float>(s.raw[6 + k]) / 127.0f;
            block.vertices.push_back(s);
        }
        if ((group & 0x80u) == 0) break;
    }
    if (block.vertices.size() != count) throw torv::FormatError("MDLS skin: fewer vertices than counted");
    block.end = at;
    return block;
}

SkinBlock read_plain(const torv::ByteView& v, std::uint64_t offset) {
    if (!v.has(offset, 4)) out_of_range();
    SkinBlock block;
    const std::uint32_t count = v.u16(offset);
    block.normals = v.u16(offset + 2);
    constexpr std::uint64_t kVertexSize = 40;
    std::uint64_t at = offset + 4;
    // Every vertex takes 40 bytes, so the count is checked against the bytes before reserving.
    block.vertices.reserve(std::min<std::uint64_t>(count, (v.size() - at) / kVertexSize));
    while (block.vertices.size() < count) {
        if (!v.has(at, 8)) out_of_range();
        const std::uint16_t group = v.u16(at);
        const std::uint32_t n = group & 0x7FFFu;
        if (n > count - block.vertices.size()) throw torv::FormatError("MDLS skin: group past the vertex count");
        const std::array<std::uint8_t, 4> slots{v.u8(at + 4), v.u8(at + 5), v.u8(at + 6), v.u8(at + 7)};
        at += 8;
        if (!v.has(at, n * kVertexSize)) out_of_range();
        for (std::uint32_t i = 0; i < n; ++i, at += kVertexSize) {
            SkinVertex s;
            s.bones = slots;
            for (std::size_t k = 0; k < 3; ++k) {
                s.position[k] = v.f32(at + 4 * k);
                s.normal[k] = v.f32(at + 12 + 4 * k);
            }
            for (std::size_t k = 0; k < 4; ++k) s.weights[k] = v.f32(at + 24 + 4 * k);
            block.vertices.push_back(s);
        }
        if ((group & 0x8000u) == 0) break;
    }
    if (block.vertices.size() != count) throw torv::FormatError("MDLS skin: fewer vertices than counted");
    block.end = at;
    return block;
}

// a × b, or the product alone when it overflows (the console's saturated madd).
ee::F madd(ee::F acc, ee::F a, ee::F b) {
    ee::Flags flags;
    const ee::F q = ee::mul(a, b, &flags);
    return flags.overflow ? q : ee::add(acc, q);
}

} // namespace

std::size_t SkinTable::Hash::operator()(const Key& key) const {
    std::uint64_t h = 0x14650FB0739D0383ull;
    for (std::uint32_t word : key) h = (h ^ word) * 0x100000001B3ull;
    return static_cast<std::size_t>(h);
}

void SkinTable::insert(const SkinVertex& vertex) { map_.try_emplace(key_of(vertex.position, vertex.normal), vertex); }

const SkinVertex* SkinTable::find(const std::array<float, 3>& position, const std::array<float, 3>& normal) const {
    const auto it = map_.find(key_of(position, normal));
    return it == map_.end() ? nullptr : &it->second;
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
    for (std::uint32_t i = 0; i < header.bones; ++i) {
        const std::uint64_t at = table + kBoneRecordSize * i;
        Bone bone;
        for (int e = 0; e < 16; ++e) bone.matrix[e] = v.f32(at + 4 * std::uint64_t(e));
        bone.index = static_cast<std::int32_t>(v.u32(at + 64));
        bone.name = name_at(v, v.u32(at + 68));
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
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + kSymbolRecordSize * i;
        symbols.push_back({name_at(v, v.u32(at)), v.u32(at + 4)});
    }
    return symbols;
}

SkinBlock read_skin_block(std::span<const std::uint8_t> bytes, std::uint64_t offset, bool packed) {
    const torv::ByteView v(bytes);
    return packed ? read_packed(v, offset) : read_plain(v, offset);
}

void blend(const SkinVertex& vertex, std::span<const torv::render::Mat4> matrices, std::array<float, 3>& position,
           std::array<float, 3>& normal) {
    std::array<const torv::render::Mat4*, 4> mats{};
    for (std::size_t i = 0; i < 4; ++i)
        mats[i] = vertex.bones[i] < matrices.size() ? &matrices[vertex.bones[i]] : &kIdentity;
    const auto m = [&mats](std::size_t i, std::size_t r, std::size_t c) {
        return ee::from_host(mats[i]->m[4 * r + c]);
    };

    std::array<ee::F, 4> w{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!vertex.packed) w[i] = ee::from_host(vertex.weights[i]);
        else if (vertex.raw[6 + i] != 0) w[i] = ee::mul(ee::from_int(vertex.raw[6 + i]), ee::F(kRecipOf127));
    }
    const ee::F s = vertex.packed ? ee::from_host(vertex.scale) : ee::from_host(1.0f);
    std::array<ee::F, 3> p{};
    std::array<ee::F, 3> n{};
    for (std::size_t k = 0; k < 3; ++k) {
        const ee::F pk = vertex.packed ? ee::from_int(vertex.raw[k]) : ee::from_host(vertex.position[k]);
        p[k] = ee::mul(pk, s);
        n[k] = vertex.packed ? ee::from_int(vertex.raw[3 + k]) : ee::from_host(vertex.normal[k]);
    }
    std::array<std::array<ee::F, 3>, 4> wp{};
    std::array<std::array<ee::F, 3>, 4> wn{};
    for (std::size_t i = 0; i < 4; ++i)
        for (std::size_t k = 0; k < 3; ++k) {
            wp[i][k] = ee::mul(p[k], w[i]);
            wn[i][k] = ee::mul(n[k], w[i]);
        }

    std::array<ee::F, 3> q{};
    std::array<ee::F, 3> nn{};
    for (std::size_t c = 0; c < 3; ++c) {
        ee::F N = ee::mul(m(0, 0, c), wn[0][0]);
        ee::F Q = ee::mul(m(0, 0, c), wp[0][0]);
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t r = 0; r < 3; ++r) {
                if (i == 0 && r == 0) continue;
                const ee::F a = m(i, r, c);
                N = madd(N, a, wn[i][r]);
                Q = madd(Q, a, wp[i][r]);
            }
            Q = madd(Q, m(i, 3, c), w[i]);
        }
        q[c] = Q;
        nn[c] = N;
    }
    const ee::F length = ee::add(ee::add(ee::mul(nn[0], nn[0]), ee::mul(nn[1], nn[1])), ee::mul(nn[2], nn[2]));
    for (std::size_t c = 0; c < 3; ++c) position[c] = ee::to_host(q[c]);
    if (ee::exponent_field(length) != 0) {
        const ee::F r = ee::rsqrt(ee::from_host(1.0f), length);
        for (std::size_t c = 0; c < 3; ++c) normal[c] = ee::to_host(ee::mul(nn[c], r));
    } else {
        normal = vertex.normal;
    }
}

std::uint64_t pose(const std::vector<torv::scene::Mesh>& in, const SkinTable& table,
                   std::span<const torv::render::Mat4> matrices, std::vector<torv::scene::Mesh>& out) {
    if (&in != &out) out = in;
    constexpr float kMinLength = std::bit_cast<float>(0x358637BDu);
    std::uint64_t blended = 0;
    for (torv::scene::Mesh& mesh : out) {
        const std::array<float, 16> a = mesh.transform;
        const auto A = [&a](std::size_t r, std::size_t c) { return a[4 * r + c]; };
        for (torv::scene::Vertex& vertex : mesh.vertices) {
            if (const SkinVertex* skin = table.find(vertex.position, vertex.normal)) {
                blend(*skin, matrices, vertex.position, vertex.normal);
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
    return blended;
}

} // namespace kelv::mdls
