#pragma once

// ADS streams, the disc's streamed music and long sounds: a 40-byte header ("SShd", then
// "SSbd" and the body size at 32) and a body of blocks, each holding every channel's
// `interleave` bytes in turn, of console ADPCM frames or 16-bit little-endian PCM.
//
// Threads: a stream serves one thread at a time and takes no lock.

#include "engine/audio/music_stream.h"
#include "engine/audio/ps_adpcm.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace torv {

inline constexpr std::uint32_t kAdsCodecPcm16 = 1;
inline constexpr std::uint32_t kAdsCodecAdpcm = 16;
inline constexpr std::uint32_t kAdsHeaderBytes = 40;
// One block lives in memory on the audio thread; larger interleaves are refused.
inline constexpr std::uint32_t kAdsMaxInterleave = 1024 * 1024;

struct AdsHeader {
    std::uint32_t codec = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t interleave = 0;
    std::uint32_t data_offset = kAdsHeaderBytes;
    std::uint32_t data_size = 0;

    // Throws FormatError: "not an ADS stream", "ADS: missing SSbd", "ADS: bad format",
    // "ADS: unsupported codec", "ADS: bad interleave".
    static AdsHeader parse(std::span<const std::uint8_t> bytes);
    // Frames of the body, per channel.
    std::uint64_t total_frames() const;
};

class AdsStream {
public:
    AdsStream(const AdsHeader& header, ByteReadFn read, bool loop);

    // Up to frames interleaved frames; fewer only at the end of a non-looping (or empty)
    // stream. An exception of the read function passes out; the same block is tried again
    // on the next read.
    std::size_t read(std::int16_t* out, std::size_t frames);
    void rewind();
    double position_seconds() const;
    const AdsHeader& header() const { return header_; }

    // Reads and decodes the next block; false at the end of the body or for a frameless block.
    bool refill();

private:
    AdsHeader header_;
    ByteReadFn read_;
    bool loop_ = false;
    std::uint64_t block_ = 0;
    std::vector<PsAdpcmDecoder> decoders_;
    std::vector<std::int16_t> samples_;
    std::uint64_t pos_ = 0;
    std::uint64_t played_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// An ADS file as a non-looping music stream: reads the header at offset 0 with the function.
// Parse errors and read exceptions pass to the caller.
std::unique_ptr<MusicStream> open_ads_music(ByteReadFn read);
// A music stream over a stream that is already open.
std::unique_ptr<MusicStream> make_ads_music(std::unique_ptr<AdsStream> stream);

} // namespace torv
