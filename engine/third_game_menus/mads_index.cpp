/*
 * Reads groups of track records from a byte buffer and throws FormatError when the data does not
 * hold together. Each group's record range is checked first, then the offsets in a record lead to
 * its four texts and an optional marker block. One Budget runs through a whole parse, so its
 * limits apply to the sum over all records, even where several point to the same data.
 */
#include "engine/third_game_menus/mads_index.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace torv::sound {

namespace {

// What an index may still hold of texts and markers.
struct Budget {
    TextBudget text{kMadsMaxText, "MADS: too much text"};
    std::uint64_t markers = kMadsMaxMarkers;
};

std::string text_at(ByteView v, std::uint64_t offset, Budget& left) {
    // The subtraction needs an offset within the buffer; parse checks that before calling.
    return left.text.text(v, offset, v.size() - offset);
}

MadsMarkers markers_at(ByteView v, std::uint64_t offset, Budget& left) {
    MadsMarkers m;
    // Offset 0 stands for a record without markers.
    if (offset == 0) return m;
    const std::uint64_t size = v.size();
    if (offset + kMadsMarkerBlockBytes > size) throw FormatError("MADS: info block out of range");
    m.rate = v.u32(offset + 4);
    m.loop_length = v.u32(offset + 8);
    for (std::size_t t = 0; t < kMadsMarkerTracks; ++t) {
        // Counts start at byte 12 of the block and track offsets at byte 140, so track 2 uses
        // bytes 20 and 148. Track offsets are relative to the block, not to the buffer.
        const std::uint64_t count = v.u32(offset + 12 + 4 * t);
        if (count == 0) continue;
        const std::uint64_t at = offset + v.u32(offset + 140 + 4 * t);
        // The sums are 64-bit, so a large offset cannot wrap around and pass the check.
        if (count > kMadsMaxTrackMarkers || at + 4 * count > size) throw FormatError("MADS: marker track out of range");
        // Charged before the resize, which bounds the memory all tracks together can claim.
        if (count > left.markers) throw FormatError("MADS: too many markers");
        left.markers -= count;
        std::vector<std::uint32_t>& track = m.tracks[t];
        track.resize(static_cast<std::size_t>(count));
        // Copies the raw little-endian words; a big-endian machine swaps them afterwards.
        std::memcpy(track.data(), v.data() + at, static_cast<std::size_t>(4 * count));
        if constexpr (std::endian::native == std::endian::big)
            for (std::uint32_t& x : track) x = byte_swap(x);
    }
    return m;
}

} // namespace

bool MadsMarkers::any() const {
    return std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return !t.empty(); });
}

MadsIndex MadsIndex::parse(std::span<const std::uint8_t> bytes) {
    ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    if (size < kMadsHeaderBytes || !has_magic(bytes, "MADS")) throw FormatError("not a MADS index");
    MadsIndex index;
    index.groups.reserve(kMadsGroups);
    Budget left;
    for (std::size_t g = 0; g < kMadsGroups; ++g) {
        const std::uint32_t offset = v.u32(16 + 8 * g);
        const std::uint64_t count = v.u32(20 + 8 * g);
        // Checked before reserve, so a bad count does not cause a large allocation.
        if (count > kMadsMaxRecords || offset + kMadsRecordBytes * count > size) throw FormatError("MADS: bad group");
        std::vector<MadsTrack> group;
        group.reserve(static_cast<std::size_t>(count));
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t at = offset + 20 * k; // 32-bit position; fits by the check above
            std::uint64_t texts[4];
            for (int i = 0; i < 4; ++i) {
                texts[i] = v.u32(at + 4 * i);
                if (texts[i] >= size) throw FormatError("MADS: string offset out of range");
            }
            MadsTrack track;
            track.label = text_at(v, texts[0], left);
            track.file = text_at(v, texts[1], left);
            track.title = text_at(v, texts[2], left);
            track.artist = text_at(v, texts[3], left);
            track.markers = markers_at(v, v.u32(at + 16), left);
            group.push_back(std::move(track));
        }
        index.groups.push_back(std::move(group));
    }
    return index;
}

MadsMarkers MadsIndex::parse_markers(std::span<const std::uint8_t> bytes, std::uint32_t offset) {
    // A fresh budget for each call, so separate calls do not use up each other's limit.
    Budget left;
    return markers_at(bytes, offset, left);
}

} // namespace torv::sound
