#pragma once

// Walks an MPEG program stream (the disc's PSS movies) through a read callback: resyncs on
// start codes, skips pack and system headers, padding and other streams, and hands out the
// PES packets of private stream 1 (0xBD, the movie's ADS sound) and of streams 0xC0-0xEF
// with their time stamps. Payloads point into a window of at least 64 KiB, never copied.
//
// Threads: one thread at a time; no locks.

#include "engine/audio/music_stream.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv {

struct PssPacket {
    std::uint8_t stream = 0;
    std::uint8_t substream = 0; // of a private-stream-1 packet, else 0
    std::int64_t pts = -1;      // 90 kHz units; -1 when absent
    std::int64_t dts = -1;
    std::uint64_t offset = 0;   // of the packet's start code
    const std::uint8_t* data = nullptr; // valid until the next call of next()
    std::size_t size = 0;
};

class PssDemuxer {
public:
    static constexpr std::size_t kWindowBytes = 65536;

    PssDemuxer(ByteReadFn read, std::uint64_t size);

    // The next wanted packet; false at the end, or when a header or packet runs past it.
    // An exception of the read function passes out.
    bool next(PssPacket& packet);
    // At least 4 bytes beginning 00 00 01 BA.
    static bool probe(std::span<const std::uint8_t> bytes);
    void rewind();
    // Makes [offset, offset + count) available in the window.
    bool ensure(std::uint64_t offset, std::size_t count);

    std::uint64_t pos = 0;     // the next byte to examine
    std::uint64_t skipped = 0; // bytes passed over looking for a start code

private:
    const std::uint8_t* at(std::uint64_t offset) const { return window_.data() + (offset - window_start_); }

    ByteReadFn read_;
    std::uint64_t size_ = 0;
    std::vector<std::uint8_t> window_;
    std::uint64_t window_start_ = 0;
    std::uint64_t window_length_ = 0;
};

// The 33-bit time stamp of 5 bytes.
std::int64_t read_timestamp(const std::uint8_t* bytes);

} // namespace torv
