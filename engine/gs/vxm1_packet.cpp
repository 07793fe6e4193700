// Decoding of VXM1 packets into scene vertices, by the vector-unit places their UNPACKs fill.

#include "engine/gs/vxm1.h"

#include "engine/base/error.h"

#include <algorithm>

namespace torv::vxm1 {

namespace {

using Floats = std::vector<std::array<float, 4>>;
using Words = std::vector<std::array<std::uint32_t, 4>>;

// vn holds the component count less one and vl the element width (0: 32 bits, 2: 8 bits), so (2,
// 0) is three floats and (3, 2) is four bytes.
bool is_format(const ps2::VifUnpack& u, std::uint32_t vn, std::uint32_t vl) { return u.vn == vn && u.vl == vl; }

// One pose of the packet's vertices. An empty list means the packet did not bring that attribute;
// decode_packet rejects a filled list that does not have one entry per vertex.
struct VertexSet {
    Floats positions;
    Floats uvs;
    Floats normals;     // at 0x80 (0xA0 for the second set)
    Floats env_normals; // at 0x40, the texture-coordinate place; first set only
    Words colours;
};

// Unless raw, maps the console's scale, where 128 is full strength, to 0..255: 64 gives (16320 +
// 64) / 128 = 128, and 128 gives 255. Results past 255 saturate.
std::uint32_t colour_byte(std::uint32_t value, bool raw) {
    if (raw) return std::min<std::uint32_t>(value, 255);
    return std::min<std::uint32_t>(255, (255u * value + 64u) / 128u); // 32-bit, as the console
}

// The first component lands in the lowest byte. The fourth is scaled even for raw colours, so an
// alpha of 128 still becomes 255.
std::uint32_t pack_colour(const std::array<std::uint32_t, 4>& w, bool raw) {
    return colour_byte(w[0], raw) | colour_byte(w[1], raw) << 8 | colour_byte(w[2], raw) << 16 | colour_byte(w[3], false) << 24;
}

} // namespace

// Sorts the UNPACKs into two vertex sets by address, adds up the strip lengths, reads a skin block
// when positions are absent, checks all counts, and then builds the vertices. The second set
// becomes the morph target. Throws FormatError on inconsistent counts.
DecodedPacket Vxm1::decode_packet(const Packet& packet, bool raw_untextured) const {
    const std::uint64_t packet_size = std::uint64_t{packet.qwords} * 16;
    const auto commands = ps2::parse_vif(bytes.sub(packet.offset, packet_size));
    DecodedPacket out;
    VertexSet first, second;
    for (const ps2::VifCommand& command : commands) {
        if (!command.is_unpack()) continue;
        const ps2::VifUnpack u = command.unpack();
        const bool v3 = is_format(u, 2, 0), v2 = is_format(u, 1, 0), v4_8 = is_format(u, 3, 2);
        switch (u.addr) {
        case 0x00:
            if (v3) first.positions = ps2::unpack_floats(u);
            break;
        // Three kinds of data share this place and only the format tells them apart: strip
        // lengths, texture coordinates or environment normals.
        case 0x40:
            if (is_format(u, 0, 2)) {
                const Words block = ps2::unpack_words(u);
                const std::uint64_t count = block[0][0];
                // Entry 0 holds the number of strips and later entries hold three per triangle: 12
                // means 4 triangles, hence 12 / 3 + 2 = 6 vertices. A count larger than the block
                // stops at the block's end.
                for (std::uint64_t k = 1; k <= count && k < block.size(); ++k) out.strips.push_back(block[k][0] / 3 + 2);
            } else if (v2) {
                first.uvs = ps2::unpack_floats(u);
            } else if (v3) {
                first.env_normals = ps2::unpack_floats(u);
            }
            break;
        case 0x80:
            if (v3) first.normals = ps2::unpack_floats(u);
            else if (v4_8) first.colours = ps2::unpack_words(u);
            break;
        case 0x20:
            // Set by the address alone, so has_morph can be 1 while morph_vertices stays empty,
            // when no second positions were decoded.
            out.has_morph = 1;
            if (v3) second.positions = ps2::unpack_floats(u);
            break;
        case 0x60:
            out.has_morph = 1;
            if (v2) second.uvs = ps2::unpack_floats(u);
            break;
        case 0xA0:
            out.has_morph = 1;
            if (v3) second.normals = ps2::unpack_floats(u);
            else if (v4_8) second.colours = ps2::unpack_words(u);
            break;
        case 0xC0:
            if (u.num == 1) {
                out.gif_tag = ps2::GifTag::decode(u.data);
                out.prim = ps2::Prim::decode(out.gif_tag.prim);
            }
            break;
        default:
            break;
        }
    }

    // In 64 bits, so a wrapped sum cannot pass for the vertex count.
    std::uint64_t total = 0;
    for (std::uint32_t s : out.strips) total += s;

    // Strips without positions mean a skinned packet: its vertices follow the packet in the file,
    // headed by their 16-bit total and the place their normals belong to. If that header does not
    // fit, nothing is read and the count check below throws.
    if (first.positions.empty() && total != 0) {
        const std::uint64_t e = std::uint64_t{packet.offset} + packet_size;
        const std::uint64_t size = bytes.size();
        if (bytes.has(e, 4) && bytes.u16(e) == total) {
            const std::uint32_t place = bytes.u16(e + 2);
            Floats* normals = place == 0x80 ? &first.normals : place == 0x40 ? &first.env_normals : nullptr;
            std::uint64_t o = e + 4;
            std::uint64_t collected = 0;
            while (normals && collected < total) {
                if (!bytes.has(o, 8)) throw FormatError("VXM1 skin block out of range");
                const std::uint32_t count_word = bytes.u16(o);
                const std::uint64_t count = count_word & 0x7FFF;
                const std::uint32_t group = bytes.u32(o + 4);
                // The bounds check subtracts rather than adds, which cannot wrap because o + 8 was
                // just checked to lie inside the file. Each vertex takes 40 bytes: 12 of position,
                // 12 of normal and 16 of weight words.
                if (bytes.u16(o + 2) != 4 || count > total - collected || count * 40 > size - (o + 8))
                    throw FormatError("VXM1 skin group out of range");
                for (std::uint64_t r = 0; r < count; ++r) {
                    const std::uint64_t at = o + 8 + 40 * r;
                    first.positions.push_back({bytes.f32(at), bytes.f32(at + 4), bytes.f32(at + 8), 1.0f});
                    normals->push_back({bytes.f32(at + 12), bytes.f32(at + 16), bytes.f32(at + 20), 0.0f});
                    out.skin_weights.push_back(
                        {group, {bytes.u32(at + 24), bytes.u32(at + 28), bytes.u32(at + 32), bytes.u32(at + 36)}});
                }
                collected += count;
                o += 8 + 40 * count;
                // The top bit of the count word says another group follows. Stopping early leaves
                // fewer vertices than the strips need, which the check below rejects.
                if (!(count_word & 0x8000)) break;
            }
        }
    }

    const std::size_t n = first.positions.size();
    // Also catches positions that came without strip lengths. A packet with neither passes and
    // yields no vertices.
    if (n != total) throw FormatError("VXM1 packet strip lengths do not match vertex count");
    // The loops that build vertices index these lists without further checks, so a list must be
    // either empty or exactly n long.
    for (const auto* list : {&first.normals, &first.env_normals, &first.uvs, &second.positions, &second.uvs, &second.normals})
        if (!list->empty() && list->size() != n) throw FormatError("VXM1 packet attribute count mismatch");
    for (const auto* list : {&first.colours, &second.colours})
        if (!list->empty() && list->size() != n) throw FormatError("VXM1 packet attribute count mismatch");

    out.has_normals = !first.normals.empty();
    out.has_colours = !first.colours.empty();
    out.has_uvs = !first.uvs.empty();
    out.env_mapped = !first.env_normals.empty();
    // Both poses share one maximum, so that they are scaled alike. Alpha takes no part in it.
    for (const auto* list : {&first.colours, &second.colours})
        for (const auto& w : *list) out.max_colour = std::max({out.max_colour, w[0] & 0xFF, w[1] & 0xFF, w[2] & 0xFF});

    const bool untextured_raw = raw_untextured && !out.prim.tme;
    // One colour component above 128 switches the whole packet to raw colours. A packet with a 200
    // keeps it as 200 and its 64 as 64, where scaling would give 255 and 128.
    out.full_range_colours = out.max_colour > 128 && !untextured_raw;
    const bool raw = untextured_raw || out.full_range_colours;

    // Environment normals stand in when ordinary ones are absent; has_normals stays false then,
    // and env_mapped tells the two cases apart.
    const Floats& normals = !first.normals.empty() ? first.normals : first.env_normals;
    out.vertices.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        scene::Vertex& vx = out.vertices[i];
        vx.position = {first.positions[i][0], first.positions[i][1], first.positions[i][2]};
        if (!normals.empty()) vx.normal = {normals[i][0], normals[i][1], normals[i][2]};
        if (!first.uvs.empty()) vx.uv = {first.uvs[i][0], first.uvs[i][1]};
        if (!first.colours.empty()) vx.color = pack_colour(first.colours[i], raw);
    }
    if (!second.positions.empty()) {
        // Starting from a copy lets the morph target keep the first pose's normals, coordinates
        // and colours wherever the second set has none.
        out.morph_vertices = out.vertices;
        for (std::size_t i = 0; i < n; ++i) {
            scene::Vertex& vx = out.morph_vertices[i];
            vx.position = {second.positions[i][0], second.positions[i][1], second.positions[i][2]};
            if (!second.normals.empty()) vx.normal = {second.normals[i][0], second.normals[i][1], second.normals[i][2]};
            if (!second.uvs.empty()) vx.uv = {second.uvs[i][0], second.uvs[i][1]};
            if (!second.colours.empty()) vx.color = pack_colour(second.colours[i], raw);
        }
    }
    return out;
}

} // namespace torv::vxm1
