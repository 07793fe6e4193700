#include "engine/race/car_lamp_set.h"

#include "engine/base/bytes.h"

namespace torv::race {

namespace {

std::array<float, 3> floats3(const ByteView& v, std::uint64_t at) { return {v.f32(at), v.f32(at + 4), v.f32(at + 8)}; }

CarLampRecord record_at(const ByteView& record) {
    CarLampRecord r;
    r.axis = floats3(record, 0);
    r.direction = floats3(record, 32);
    r.halo_point = floats3(record, 48);
    r.size_a = record.f32(64);
    r.size_b = record.f32(68);
    r.position = floats3(record, 76);
    r.tint = floats3(record, 88);
    r.facing_power = record.i32(100);
    r.uses_level = (record.u8(104) & 1) != 0;
    return r;
}

std::vector<CarLampRecord> list_at(const ByteView& block, std::uint64_t pair) {
    std::vector<CarLampRecord> out;
    const std::uint64_t count = block.u32(pair);
    const std::uint64_t offset = block.u32(pair + 4);
    const std::uint64_t wanted = count < CarLampSet::kMaxRecords ? count : CarLampSet::kMaxRecords;
    for (std::uint64_t k = 0; k < wanted; ++k) {
        const std::uint64_t at = offset + CarLampSet::kRecordBytes * k;
        if (!block.has(at, CarLampSet::kRecordBytes)) break;
        out.push_back(record_at(ByteView(block.sub(at, CarLampSet::kRecordBytes))));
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
