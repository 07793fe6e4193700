#pragma once

// An MPEG-2 video decoder for the streams of the disc's movies and still pictures: 4:2:0,
// frame pictures, I, P and B pictures, MPEG-2 syntax only (a sequence extension is
// required, so MPEG-1 streams give no frames). Pushed stream bytes come out as Frames in
// display order. Bad stream data never stops it: a bad header drops its unit, a bad slice
// only that slice; pictures that cannot be decoded are skipped.
//
// Limits against hostile streams: a picture side above 4096 is refused ("MPEG-2: picture
// too large"), a unit that runs past 16 MiB without a next start code is dropped, and at
// most 4096 time stamps wait for a picture.
//
// Threads: no threads of its own; one thread at a time uses a decoder.

#include "engine/video/frame.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace torv::video {

inline constexpr int kMaxPictureSide = 4096;
inline constexpr std::size_t kMaxUnitBytes = 16u << 20;
inline constexpr std::size_t kFramePoolSize = 4;
// Time stamps waiting for a picture start; beyond this the oldest go (a stream this long
// without pictures is not a movie).
inline constexpr std::size_t kMaxPtsMarks = 4096;

class Mpeg2Decoder {
public:
    struct Impl;

    Mpeg2Decoder();
    ~Mpeg2Decoder();
    Mpeg2Decoder(const Mpeg2Decoder&) = delete;
    Mpeg2Decoder& operator=(const Mpeg2Decoder&) = delete;

    // pts >= 0 stamps the first picture starting in or after this chunk; -1 none.
    // Only allocation failures throw.
    void push(const std::uint8_t* data, std::size_t size, std::int64_t pts);
    // End of stream: decodes the open unit, finishes the picture, outputs the last reference.
    void flush();
    // The next frame in display order; false (and `out` untouched) when none is ready.
    // The old buffers of `out` are recycled.
    bool pop(Frame& out);

    // One IPU still picture (the data after the "ipum" header); the frame goes to the queue.
    // Throws FormatError for bad data (see ipu.h).
    void decode_ipu_picture(const std::uint8_t* data, std::size_t size, int width, int height);

    // The stream description, valid once a sequence header has been read.
    bool valid = false;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double frame_rate = 0.0; // 0 unknown

    std::size_t pooled_frames() const { return pool_.size(); }
    // The inner layers, for their tests.
    Impl& internals() { return *impl_; }

private:
    friend struct Impl;
    std::deque<Frame> queue_;
    std::vector<Frame> pool_;
    std::unique_ptr<Impl> impl_;
};

} // namespace torv::video
