/*
 * Recovers palette indices from a decoder that returns colours. The set is decoded once as it is
 * for the picture, then again from a copy whose colour table holds each entry's own number, so the
 * second result spells out the indices. forelap_monitor_words later looks those indices up in
 * whatever palette a frame supplies.
 */
#include "game/race/hud/forelap_monitor.h"

#include "engine/base/bytes.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"

#include <memory>

namespace kelv::race {

ForelapMonitor read_forelap_monitor(std::span<const std::uint8_t> set) {
    const torv::Tex1 tex1 = torv::Tex1::parse(set);
    const torv::Tex1::Buffer* table = nullptr;
    for (const auto& b : tex1.buffers)
        if (b.width == 16 && b.height == 16) table = &b;
    if (tex1.textures.empty() || !table || !torv::ByteView(set).has(table->offset, kMonitorTableBytes)) return {};

    auto memory = std::make_unique<torv::GsMemory>();
    tex1.upload(set, *memory);
    torv::Tex1::Image picture = tex1.decode(*memory, 0);

    ForelapMonitor out;
    std::vector<std::uint8_t> marked(set.begin(), set.end());
    for (std::uint32_t i = 0; i < 256; ++i) {
        unsigned c = 0, r = 0;
        // The table's cells are not in index order, so the column and row come from csm1_position;
        // a row is 16 entries of 4 bytes.
        torv::csm1_position(i, c, r);
        std::uint8_t* entry = marked.data() + table->offset + 64 * r + 4 * c;
        // Alpha 0x80 is full: 0x40 becomes 128, 0x7F becomes 254, 0x80 and above 255.
        const std::uint32_t alpha = entry[3] >= 0x80 ? 255u : entry[3] * 2u;
        out.palette[i] = entry[0] | entry[1] << 8 | entry[2] << 16 | alpha << 24;
        entry[0] = static_cast<std::uint8_t>(i);
        entry[1] = 0;
        entry[2] = 0;
        entry[3] = 128;
    }

    // Fresh memory, so nothing of the first upload reaches the second decode.
    memory = std::make_unique<torv::GsMemory>();
    tex1.upload(marked, *memory);
    const torv::Tex1::Image indexed = tex1.decode(*memory, 0);
    if (indexed.width != picture.width || indexed.height != picture.height) return {};
    out.indices.reserve(indexed.pixels.size());
    for (std::uint32_t p : indexed.pixels) out.indices.push_back(static_cast<std::uint8_t>(p & 0xFF));
    out.width = picture.width;
    out.height = picture.height;
    out.rgba = std::move(picture.pixels);
    return out;
}

void forelap_monitor_words(const ForelapMonitor& monitor, const std::array<std::uint32_t, 256>& palette,
                           std::vector<std::uint32_t>& out) {
    out.resize(monitor.indices.size());
    // A byte index cannot pass the end of 256 entries.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = palette[monitor.indices[i]];
}

} // namespace kelv::race
