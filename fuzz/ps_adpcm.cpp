// Console ADPCM: every frame of the input decoded, and the input's samples encoded and
// decoded back.

#include "engine/audio/ps_adpcm.h"
#include "fuzz/support/fuzz_input.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    torv::PsAdpcmDecoder decoder;
    std::int16_t out[torv::kAdpcmFrameSamples];
    for (std::size_t at = 0; at + torv::kAdpcmFrameBytes <= size; at += torv::kAdpcmFrameBytes)
        decoder.decode_frame(data + at, out);

    // The encoder searches every filter and shift: a few frames are enough.
    std::vector<std::int16_t> samples(std::min<std::size_t>(size / 2, 8 * torv::kAdpcmFrameSamples));
    if (!samples.empty()) std::memcpy(samples.data(), data, samples.size() * 2);
    const auto frames = torv::ps_adpcm_encode(samples.data(), samples.size(), nullptr);
    const std::size_t expected = (samples.size() + torv::kAdpcmFrameSamples - 1) / torv::kAdpcmFrameSamples;
    if (frames.size() != expected * torv::kAdpcmFrameBytes) __builtin_trap();
    torv::PsAdpcmDecoder back;
    for (std::size_t at = 0; at < frames.size(); at += torv::kAdpcmFrameBytes) back.decode_frame(frames.data() + at, out);
    return 0;
}
