// Offline decoding of sound-chip samples: the first two bytes give the offset into the rest
// (in bytes) and the loops to render (at most 3).

#include "engine/audio/ps_adpcm.h"
#include "engine/audio/spu_sample.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const std::uint64_t offset = in.u8();
    const int loops = in.u8() % 4;
    const auto sample = std::span<const std::uint8_t>(data, size).subspan(in.at);
    const std::uint64_t whole = offset > sample.size() ? 0 : (sample.size() - offset) / torv::kAdpcmFrameBytes;

    const auto decoded = torv::sound::decode_spu_sample(sample, offset);
    if (decoded.frames > whole || decoded.samples.size() != decoded.frames * torv::kAdpcmFrameSamples) __builtin_trap();
    if (decoded.loop_start != 0 && decoded.loop_start >= decoded.samples.size()) __builtin_trap();

    // Once through it is the decoded sample; each loop adds at most the whole sample again.
    if (torv::sound::render_spu_loops(sample, offset, 0) != decoded.samples) __builtin_trap();
    const auto rendered = torv::sound::render_spu_loops(sample, offset, loops);
    if (rendered.size() % torv::kAdpcmFrameSamples != 0 ||
        rendered.size() > (static_cast<std::uint64_t>(loops) + 1) * decoded.samples.size())
        __builtin_trap();
    return 0;
}
