// Kept apart from the hand-built frames: only programs that link the audio library's encoder
// take it.

#include "tests/support/spu_samples.h"

#include "engine/audio/ps_adpcm.h"

namespace kelv::test {

std::vector<std::uint8_t> encoded_sample(const std::vector<std::int16_t>& pcm, const std::vector<std::uint8_t>& flags) {
    // The flags byte takes no part in decoding, so it is set after the search.
    std::vector<std::uint8_t> bytes = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
    for (std::size_t i = 0; i < flags.size() && 16 * i < bytes.size(); ++i) bytes[16 * i + 1] = flags[i];
    return bytes;
}

} // namespace kelv::test
