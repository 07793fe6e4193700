// MPEG-2 elementary streams pushed in chunks whose sizes come from the input's first byte.
#include "engine/video/mpeg2_decoder.h"

#include <cstdint>
#include <cstdlib>

// The first byte sets the chunk size and is not part of the stream: 0 gives 1 byte, 3 gives 19,
// 255 gives 130,051.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + (std::size_t{data[0]} * data[0]) * 2;
    ++data;
    --size;
    torv::video::Mpeg2Decoder d;
    torv::video::Frame f;
    auto check = [&] {
        while (d.pop(f)) {
            // Chroma sides round up: a 5 x 3 frame needs 15 luma bytes and 3 x 2 = 6 in both
            // chroma planes.
            const auto chroma = static_cast<std::size_t>((f.width + 1) / 2 * ((f.height + 1) / 2));
            if (f.width < 1 || f.height < 1 || f.width > torv::video::kMaxPictureSide ||
                f.height > torv::video::kMaxPictureSide || f.y.size() != static_cast<std::size_t>(f.width * f.height) ||
                f.cb.size() != chroma || f.cr.size() != chroma)
                std::abort();
        }
    };
    for (std::size_t at = 0; at < size; at += chunk) {
        const std::size_t n = size - at < chunk ? size - at : chunk;
        // Chunk sizes are odd, so offsets alternate in parity and every second push carries its
        // offset as the time: with 19, -1, 19, -1, 57.
        d.push(data + at, n, (at & 1) ? static_cast<std::int64_t>(at) : -1);
        check();
    }
    // Frames released only by the flush get the same check.
    d.flush();
    check();
    return 0;
}
