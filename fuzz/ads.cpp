// ADS music streams, read as the music player reads them.

#include "engine/audio/ads_stream.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_read.h"
#include "fuzz/support/music_input.h"

// Plays the input as opened music, then parses its header again to drive a looping stream through
// reads, a rewind and a position query, in two separately guarded passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    kelv::fuzz::guarded([&] {
        if (auto music = torv::open_ads_music(kelv::fuzz::read_fn(data, size))) kelv::fuzz::play(*music, 1u << 21);
    });
    return kelv::fuzz::guarded([&] {
        const auto header = torv::AdsHeader::parse(bytes);
        (void)header.total_frames();
        torv::AdsStream looping(header, kelv::fuzz::read_fn(data, size), true);
        // Samples are interleaved, so 4096 frames need 4096 times the channel count: 8192 entries
        // for two channels.
        std::vector<std::int16_t> out(4096 * std::size_t{header.channels});
        for (int i = 0; i < 64; ++i) looping.read(out.data(), 4096);
        looping.rewind();
        (void)looping.position_seconds();
    });
}
