/*
 * Wraps a movie's read function so that each block read is scanned for private sound packets, and
 * those of other tracks are renumbered in the caller's buffer. The source, its size and the chosen
 * track live in one shared TrackFilter, so copies of the returned function agree on the track.
 * byte_at goes back to the source only for header bytes outside the block.
 */
#include "game/sound/movie/open_movie.h"

#include <array>
#include <cstring>
#include <memory>
#include <optional>

namespace kelv {

namespace {

struct TrackFilter {
    torv::ByteReadFn read;
    std::uint64_t size = 0;
    int track = -1;
};

// The byte at p + k: from the read bytes when it lies inside them, else read alone; none at
// or past the stream's end.
std::optional<std::uint8_t> byte_at(TrackFilter& f, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                                    std::uint64_t p, std::uint64_t k) {
    // Comparing k with what is left after p avoids forming p + k before it is known not to wrap.
    if (p >= f.size || k >= f.size - p) return std::nullopt;
    const std::uint64_t q = p + k;
    if (q >= offset && q - offset < count) return bytes[q - offset];
    std::uint8_t b = 0;
    f.read(q, &b, 1);
    return b;
}

// The packet's sound track, or none when it is not a sound packet of a known layout.
std::optional<int> track_of(TrackFilter& f, std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                            std::uint64_t p) {
    auto at = [&](std::uint64_t k) { return byte_at(f, offset, bytes, count, p, k); };
    const auto marker = at(6);
    if (!marker || (*marker & 0xC0) != 0x80) return std::nullopt;
    const auto header = at(8);
    const auto high = at(4);
    const auto low = at(5);
    if (!header || !high || !low) return std::nullopt;
    const unsigned h = *header;
    // The packet's length counts from byte 6, and the track byte at 12 + h is the (h + 7)th from
    // there. With h = 5, a length under 12 cannot reach it.
    if ((static_cast<unsigned>(*high) << 8 | *low) < h + 7) return std::nullopt;
    const auto sub = at(9 + h);
    if (!sub || *sub != 0xFF) return std::nullopt;
    const auto track = at(12 + h);
    if (!track) return std::nullopt;
    return *track;
}

} // namespace

torv::ByteReadFn first_sound_track_only(torv::ByteReadFn read, std::uint64_t size) {
    auto filter = std::make_shared<TrackFilter>();
    filter->read = std::move(read);
    filter->size = size;
    return [filter](std::uint64_t offset, void* destination, std::size_t count) {
        filter->read(offset, destination, count);
        if (count < 4) return;
        auto* bytes = static_cast<std::uint8_t*>(destination);
        static constexpr std::array<std::uint8_t, 4> kStart{0x00, 0x00, 0x01, 0xBD};
        for (std::size_t i = 0; i + 4 <= count; ++i) {
            if (std::memcmp(bytes + i, kStart.data(), 4) != 0) continue;
            if (offset > UINT64_MAX - i) break;
            const std::optional<int> track = track_of(*filter, offset, bytes, count, offset + i);
            if (!track) continue;
            // Only the id byte changes, so the packet keeps its length and later stream offsets
            // stay as they were.
            if (filter->track < 0) filter->track = *track;
            else if (*track != filter->track) bytes[i + 3] = 0xBE;
        }
    };
}

} // namespace kelv
