/*
 * Decodes a car's lamp block into three lists of records. parse checks the fixed header size once,
 * then list_at reads a count and offset pair for each list and record_at turns 128 raw bytes into
 * named fields through Words. A bad count or offset shortens its list and raises no error, so a
 * caller can't tell a damaged list from a short one.
 */
#include "engine/race/car_lamp_set.h"

#include "engine/base/bytes.h"

#include <bit>
#include <cstring>

namespace torv::race {

namespace {

// One record's 32 words, copied out of a span the block's reader has bounded.
struct Words {
    std::array<std::uint32_t, CarLampSet::kRecordBytes / 4> w;

    explicit Words(std::span<const std::uint8_t> record) {
        std::memcpy(w.data(), record.data(), CarLampSet::kRecordBytes);
        // memcpy keeps the file's little-endian byte order, so a big-endian host has to swap the
        // words before they are read as floats or integers.
        if constexpr (std::endian::native == std::endian::big)
            for (auto& v : w) v = byte_swap(v);
    }
    // Takes a byte offset that must be a multiple of four: f(76) reads word 19.
    float f(std::size_t at) const { return std::bit_cast<float>(w[at / 4]); }
    std::array<float, 3> f3(std::size_t at) const { return {f(at), f(at + 4), f(at + 8)}; }
};

CarLampRecord record_at(std::span<const std::uint8_t> bytes) {
    const Words record(bytes);
    CarLampRecord r;
    r.axis = record.f3(0);
    r.direction = record.f3(32);
    r.halo_point = record.f3(48);
    r.size_a = record.f(64);
    r.size_b = record.f(68);
    r.position = record.f3(76);
    r.tint = record.f3(88);
    r.facing_power = static_cast<std::int32_t>(record.w[100 / 4]);
    r.uses_level = (bytes[104] & 1) != 0;
    return r;
}

std::vector<CarLampRecord> list_at(const ByteView& block, std::uint64_t pair) {
    std::vector<CarLampRecord> out;
    const std::uint64_t count = block.u32(pair);
    const std::uint64_t offset = block.u32(pair + 4);
    std::uint64_t wanted = count < CarLampSet::kMaxRecords ? count : CarLampSet::kMaxRecords;
    // Records that fit between the offset and the block's end.
    const std::uint64_t room = offset <= block.size() ? (block.size() - offset) / CarLampSet::kRecordBytes : 0;
    // With 400 bytes and an offset of 88, room is 312 / 128 = 2, so a count of 5 yields two
    // records.
    wanted = wanted < room ? wanted : room;
    out.reserve(static_cast<std::size_t>(wanted));
    for (std::uint64_t k = 0; k < wanted; ++k) {
        const std::uint64_t at = offset + CarLampSet::kRecordBytes * k;
        if (!block.has(at, CarLampSet::kRecordBytes)) break;
        out.push_back(record_at(block.sub(at, CarLampSet::kRecordBytes)));
    }
    return out;
}

} // namespace

CarLampSet CarLampSet::parse(std::span<const std::uint8_t> block) {
    CarLampSet set;
    if (block.size() < kMinBlockBytes) return set;
    const ByteView view(block);
    set.glow_lamps = list_at(view, 64);
    set.halo_lamps = list_at(view, 72);
    set.switched_lamps = list_at(view, 80);
    return set;
}

} // namespace torv::race
