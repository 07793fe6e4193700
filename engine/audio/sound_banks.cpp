/*
 * Copies section bytes into structs that own their data, so the results outlive the caller's
 * buffer. Both parsers check the magic and a minimum size covering the fixed header fields, then
 * follow offsets counted from the start of the section. Each range is checked before it is read,
 * and a fault leaves by exception, so a caller never receives a partly filled result.
 */
#include "engine/audio/sound_banks.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace torv::sound {

namespace {

// Reads 12 bytes. The emitter fields using it are 16 bytes apart, and the last four bytes of each
// go unread.
std::array<float, 3> vec3(ByteView v, std::uint64_t at) { return {v.f32(at), v.f32(at + 4), v.f32(at + 8)}; }

} // namespace

CrssData CrssData::parse(std::span<const std::uint8_t> bytes) {
    ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    // The fifth list offset sits at 20 + 4 × 4 = 36 and ends at byte 40, so this size lets the
    // loop read all five.
    if (size < 40 || std::memcmp(bytes.data(), "CRSS", 4) != 0) throw FormatError("not a CRSS section");
    CrssData out;
    for (int k = 0; k < 5; ++k) {
        const std::uint64_t o = v.u32(20 + 4 * static_cast<std::uint64_t>(k));
        if (o + 4 > size) throw FormatError("CRSS: list out of range");
        const std::uint64_t n = v.u32(o);
        // A list is a count and then that many emitter offsets: 3 emitters take 4 + 12 = 16 bytes
        // from o. The cap also bounds the reserve below.
        if (n > kMaxEmitters || o + 4 + 4 * n > size) throw FormatError("CRSS: bad list count");
        auto& list = out.lists[static_cast<std::size_t>(k)];
        list.reserve(static_cast<std::size_t>(n));
        for (std::uint64_t j = 0; j < n; ++j) {
            const std::uint64_t e = v.u32(o + 4 + 4 * j);
            // The fixed part of an emitter is 48 bytes: the point count at 0, `from` at 16, `to`
            // at 32. Its points follow, 16 bytes each.
            if (e + 48 > size) throw FormatError("CRSS: emitter out of range");
            const std::uint64_t c = v.u32(e);
            if (c > kMaxPoints || e + 48 + 16 * c > size) throw FormatError("CRSS: bad point count");
            CrssEmitter em;
            em.from = vec3(v, e + 16);
            em.to = vec3(v, e + 32);
            em.points.reserve(static_cast<std::size_t>(c));
            for (std::uint64_t i = 0; i < c; ++i) {
                const std::uint64_t at = e + 48 + 16 * i;
                em.points.push_back({v.f32(at), v.f32(at + 4), v.f32(at + 8), v.f32(at + 12)});
            }
            list.push_back(std::move(em));
        }
    }
    return out;
}

EngineBank::~EngineBank() = default;

EngineBank EngineBank::parse(std::span<const std::uint8_t> bytes, bool any_order) {
    ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    if (size < 48 || std::memcmp(bytes.data(), "ENGN", 4) != 0) throw FormatError("not an ENGN bank");
    const std::uint64_t data_size = v.u32(16);
    const std::uint64_t data_offset = v.u32(20);
    const std::uint64_t count = v.u32(24);
    const std::uint64_t table = v.u32(28);
    if (data_offset + data_size > size) throw FormatError("ENGN: data out of range");
    if (count < 1 || count > kMaxLayers || table + 16 * count > size) throw FormatError("ENGN: bad layer table");
    EngineBank bank;
    bank.header40 = v.u32(40);
    bank.header44 = v.u32(44);
    auto data = v.sub(data_offset, data_size);
    // Copies of the bank share this one read-only block, and layers refer to it by offset.
    bank.samples = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = table + 16 * i;
        EngineLayer layer;
        layer.base_rpm = v.u16(at);
        layer.rpm_low = v.i16(at + 2);
        layer.rpm_high = v.i16(at + 4);
        layer.level = v.i16(at + 6);
        layer.pitch = v.i32(at + 8);
        layer.offset = v.u32(at + 12);
        if (layer.offset >= data_size || layer.offset % 16 != 0) throw FormatError("ENGN: bad layer offset");
        bank.layers.push_back(layer);
    }
    if (any_order) {
        std::vector<std::uint32_t> offsets;
        for (const EngineLayer& layer : bank.layers) offsets.push_back(layer.offset);
        std::sort(offsets.begin(), offsets.end());
        for (EngineLayer& layer : bank.layers) {
            // The first strictly larger offset ends the layer, so layers sharing an offset get the
            // same size. Offsets 64, 0, 64 in 160 bytes of data give sizes 96, 64, 96. Only the
            // copied offsets are sorted; the layers keep their table order.
            const auto next = std::upper_bound(offsets.begin(), offsets.end(), layer.offset);
            const std::uint64_t end = next == offsets.end() ? data_size : *next;
            layer.size = static_cast<std::uint32_t>(end - layer.offset);
        }
        return bank;
    }
    for (std::size_t i = 0; i < bank.layers.size(); ++i) {
        const std::uint64_t next = i + 1 < bank.layers.size() ? bank.layers[i + 1].offset : data_size;
        // Equal offsets fail here too, since the earlier layer would have size 0. The last layer
        // always passes, its offset being already checked against data_size.
        if (bank.layers[i].offset >= next) throw FormatError("ENGN: layers out of order");
        bank.layers[i].size = static_cast<std::uint32_t>(next - bank.layers[i].offset);
    }
    return bank;
}

} // namespace torv::sound
