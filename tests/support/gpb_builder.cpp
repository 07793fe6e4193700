/*
 * Builds the pack in two passes: the first works out the offset of each name and data block, the
 * second appends the bytes. The table comes before what it points at, so the offsets must be known
 * first. Both passes must agree on sizes and order, or the table and the returned layout point at
 * the wrong bytes.
 */
#include "tests/support/gpb_builder.h"

#include "engine/base/bytes.h"

#include <stdexcept>

namespace kelv::test {

std::vector<std::uint8_t> gpb_pack(const std::vector<GpbEntry>& entries, int version, GpbLayout* layout) {
    if (version < 0 || version > 2) throw std::runtime_error("gpb_pack: no such version");
    const std::size_t header = version == 0 ? 8 : 16;
    const std::size_t row = version == 2 ? 16 : 8;
    GpbLayout where;
    where.table_at = header;
    where.row_size = row;
    // Version 0 with two entries puts the first name at 8 + 2 * 8 = 24; if that name is "ab", its
    // zero byte makes the next start at 27.
    std::size_t at = header + row * entries.size();
    for (const auto& e : entries) {
        where.name_at.push_back(at);
        at += e.name.size() + 1;
    }
    // Data follows the names with no padding, so an entry without bytes shares its offset with the
    // next one.
    for (const auto& e : entries) {
        where.data_at.push_back(at);
        at += e.bytes.size();
    }

    std::vector<std::uint8_t> out = {'g', 'p', 'b', static_cast<std::uint8_t>('0' + version)};
    if (version == 0) {
        torv::put_u32(out, static_cast<std::uint32_t>(entries.size()));
    } else {
        torv::put_u32(out, 0xA5A5A5A5);
        torv::put_u32(out, 0x5A5A5A5A);
        torv::put_u32(out, static_cast<std::uint32_t>(entries.size()));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        torv::put_u32(out, static_cast<std::uint32_t>(where.name_at[i]));
        torv::put_u32(out, static_cast<std::uint32_t>(where.data_at[i]));
        if (version == 2) {
            torv::put_u32(out, static_cast<std::uint32_t>(entries[i].bytes.size()));
            torv::put_u32(out, 0xDEADBEEF);
        }
    }
    for (const auto& e : entries) {
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
    }
    for (const auto& e : entries) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    if (layout) *layout = where;
    return out;
}

} // namespace kelv::test
