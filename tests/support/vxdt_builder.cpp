/*
 * Serialises database tables field by field into byte vectors. A record function lays out one row,
 * and the file function fits the rows to a common size behind a 16-byte header. The header
 * function can also be called alone, which is how a test states a count that no records back up.
 * Bytes without a known meaning get non-zero filler, so a reader that uses them gives a visible
 * result.
 */
#include "tests/support/vxdt_builder.h"

#include "engine/base/bytes.h"


namespace kelv::test {

std::vector<std::uint8_t> vxdt_header(std::uint16_t count, std::uint16_t record_size, std::uint16_t word0,
                                      std::uint16_t word1) {
    std::vector<std::uint8_t> out = {'V', 'X', 'D', 'T'};
    torv::put_u16(out, word0);
    torv::put_u16(out, word1);
    torv::put_u16(out, count);
    torv::put_u16(out, record_size);
    // The four unread bytes hold a pattern, so that a reader that takes them shows.
    for (std::uint8_t b : {0xA5, 0x5A, 0xC3, 0x3C}) out.push_back(b);
    return out;
}

std::vector<std::uint8_t> vxdt_file(const std::vector<std::vector<std::uint8_t>>& records, std::uint16_t record_size,
                                    std::uint16_t word0, std::uint16_t word1) {
    auto out = vxdt_header(static_cast<std::uint16_t>(records.size()), record_size, word0, word1);
    for (const auto& record : records) {
        std::vector<std::uint8_t> r = record;
        // Works on a copy, so the caller's record keeps its length. A 34-byte record with
        // record_size 40 gains six zeros, and with 32 it loses its last two bytes.
        r.resize(record_size, 0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

std::vector<std::uint8_t> hud_mode_record(std::uint8_t mode, const std::vector<std::uint64_t>& ids,
                                          std::uint64_t own_id) {
    std::vector<std::uint8_t> out;
    torv::put_u64(out, own_id);
    out.push_back(mode);
    // Seven filler bytes bring the ids to offset 16 (8 + 1 + 7). The 32 slots of 8 bytes then end
    // the record at 272, and ids past the 32nd are dropped.
    for (int i = 0; i < 7; ++i) out.push_back(0xEE);
    for (std::size_t i = 0; i < 32; ++i) torv::put_u64(out, i < ids.size() ? ids[i] : 0);
    return out;
}

std::vector<std::uint8_t> hud_detail_record(const HudDetail& d) {
    std::vector<std::uint8_t> out;
    torv::put_u64(out, d.id);
    torv::put_u16(out, d.part);
    torv::put_u16(out, d.sub);
    out.push_back(d.valign);
    // The two filler runs fix the offsets: valign at 12, anchor at 18, variant at 24 and h at 32,
    // which ends the record at 34.
    for (int i = 0; i < 5; ++i) out.push_back(0xEE);
    out.push_back(d.anchor);
    for (int i = 0; i < 5; ++i) out.push_back(0xEE);
    torv::put_u16(out, d.variant);
    torv::put_u16(out, static_cast<std::uint16_t>(d.x));
    torv::put_u16(out, static_cast<std::uint16_t>(d.y));
    torv::put_u16(out, static_cast<std::uint16_t>(d.w));
    torv::put_u16(out, static_cast<std::uint16_t>(d.h));
    return out;
}

} // namespace kelv::test
