#pragma once

// Plays a music file held in memory the way the music player reads a host file: through a
// read callback, once to the end and once looping, with a bound on the frames taken.

#include "engine/audio/music_stream.h"
#include "fuzz/support/memory_read.h"

#include <memory>
#include <vector>

namespace kelv::fuzz {

inline std::uint64_t play(torv::MusicStream& stream, std::uint64_t max_frames) {
    constexpr std::size_t kChunk = 4096;
    std::vector<short> out(kChunk * stream.channels());
    std::uint64_t total = 0;
    while (total < max_frames) {
        const std::size_t got = stream.read(out.data(), kChunk);
        if (got == 0) break;
        total += got;
        (void)stream.position_seconds();
    }
    return total;
}

inline void play_music(const std::uint8_t* data, std::size_t size, torv::MusicFileType type) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    if (auto stream = torv::open_music_reader(size, read_fn(data, size), type, false)) {
        (void)stream->total_frames();
        play(*stream, 1u << 19);
    }
    if (auto stream = torv::open_music_memory(bytes, type, true)) play(*stream, 1u << 15);
}

} // namespace kelv::fuzz
