/*
 * Lays a billboard section out in two passes: the first walks types and lists to fix the offsets,
 * the second allocates the section once and writes through them. Both passes have to agree on the
 * sizes: 16 bytes for a type record, 32 + 16 for its corners and colours, and 4 plus 16 an entry
 * for a list. A caller that passes a layout gets those same offsets back.
 */
#include "tests/support/blbd_builder.h"

#include "engine/base/bytes.h"

#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) { torv::put_le32_at(out, at, value); }
void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value) { torv::put_le16_at(out, at, value); }
void putf(std::vector<std::uint8_t>& out, std::size_t at, float value) { put32(out, at, std::bit_cast<std::uint32_t>(value)); }

} // namespace

std::vector<std::uint8_t> Blbd::bytes(BlbdLayout* layout) const {
    BlbdLayout l;
    std::size_t at = 40;
    l.list_table = static_cast<std::uint32_t>(at);
    at += 4 * lists.size();
    l.type_table = static_cast<std::uint32_t>(at);
    at += 16 * types.size();
    for (std::size_t t = 0; t < types.size(); ++t) {
        l.uv_at.push_back(static_cast<std::uint32_t>(at));
        at += 32;
        l.colors_at.push_back(static_cast<std::uint32_t>(at));
        at += 16;
    }
    for (const auto& list : lists) {
        l.lists_at.push_back(static_cast<std::uint32_t>(at));
        at += 4 + 16 * list.size();
    }
    if (!textures.empty()) {
        // Rounds up to a multiple of 16 and leaves an aligned offset alone: one type and no lists
        // end at 40 + 16 + 48 = 104, so the set starts at 112.
        at = (at + 15) / 16 * 16;
        l.textures_at = static_cast<std::uint32_t>(at);
        at += textures.size();
    }
    l.size = static_cast<std::uint32_t>(at);

    // The zero fill gives the header bytes not written below, and the padding before the texture
    // set, their value.
    std::vector<std::uint8_t> out(at, 0);
    std::memcpy(out.data(), "BLBd", 4);
    put16(out, 16, static_cast<std::uint16_t>(lists.size()));
    put16(out, 20, static_cast<std::uint16_t>(types.size()));
    put32(out, 24, l.list_table);
    put32(out, 28, l.textures_at);
    put32(out, 36, l.type_table);
    for (std::size_t t = 0; t < types.size(); ++t) {
        const BlbdType& type = types[t];
        const std::size_t record = l.type_table + 16 * t;
        putf(out, record, type.half_width);
        putf(out, record + 4, type.height);
        put32(out, record + 8, l.uv_at[t]);
        put32(out, record + 12, l.colors_at[t]);
        for (std::size_t k = 0; k < 4; ++k) {
            // Corners are u, v pairs of 8 bytes.
            putf(out, l.uv_at[t] + 8 * k, type.u[k]);
            putf(out, l.uv_at[t] + 8 * k + 4, type.v[k]);
            put32(out, l.colors_at[t] + 4 * k, type.colors[k]);
        }
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
        put32(out, l.list_table + 4 * i, l.lists_at[i]);
        put32(out, l.lists_at[i], static_cast<std::uint32_t>(lists[i].size()));
        for (std::size_t e = 0; e < lists[i].size(); ++e) {
            const BlbdEntry& entry = lists[i][e];
            // The 4 skips the list's count: entry 2 of a list at 200 starts at 200 + 4 + 32 = 236.
            const std::size_t p = l.lists_at[i] + 4 + 16 * e;
            put16(out, p, entry.type);
            put16(out, p + 2, entry.texture);
            for (std::size_t c = 0; c < 3; ++c) putf(out, p + 4 + 4 * c, entry.position[c]);
        }
    }
    if (!textures.empty()) std::memcpy(out.data() + l.textures_at, textures.data(), textures.size());
    if (layout) *layout = l;
    return out;
}

} // namespace kelv::test
