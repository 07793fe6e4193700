/*
 * Builds sample bytes frame by frame: looping_constant strings together frames from adpcm_frame,
 * while adpcm_frame_of packs 28 separate nibbles.
 */
#include "tests/support/spu_samples.h"

namespace kelv::test {

std::vector<std::uint8_t> adpcm_frame(std::uint8_t header, std::uint8_t flags, std::uint8_t nibble) {
    // The nibble fills both halves of every byte (0xF gives 0xFF); header and flags then overwrite
    // bytes 0 and 1.
    std::vector<std::uint8_t> f(16, static_cast<std::uint8_t>((nibble & 15) * 0x11));
    f[0] = header;
    f[1] = flags;
    return f;
}

std::vector<std::uint8_t> adpcm_frame_of(std::uint8_t flags, const std::uint8_t (&nibbles)[28]) {
    std::vector<std::uint8_t> f(16, 0);
    f[1] = flags;
    // Even nibbles take the low half: nibble 0 is byte 2's low half, nibble 27 byte 15's high
    // half.
    for (int i = 0; i < 28; ++i) f[2 + i / 2] |= static_cast<std::uint8_t>((nibbles[i] & 15) << (4 * (i & 1)));
    return f;
}

std::shared_ptr<const std::vector<std::uint8_t>> looping_constant(int frames, std::uint8_t nibble) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < frames; ++i) {
        std::uint8_t flags = 0;
        if (i == 0) flags |= 4;
        // A single frame is both first and last, so it carries flags 7.
        if (i == frames - 1) flags |= 3;
        auto f = adpcm_frame(0x00, flags, nibble);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

} // namespace kelv::test
