/*
 * Decodes 16-byte ADPCM frames to PCM either once through, with the loop reported as data, or with
 * the loop played out in full. Both routines feed frames in playing order to one fresh decoder,
 * because each frame builds on the history left by the last.
 */
#include "engine/audio/spu_sample.h"

#include "engine/audio/ps_adpcm.h"

namespace torv::sound {

namespace {

constexpr std::uint8_t kLoopEnd = 1;
constexpr std::uint8_t kRepeat = 2;
constexpr std::uint8_t kLoopStart = 4;

// The whole frames from offset to the end of the data.
std::uint64_t frames_left(std::span<const std::uint8_t> data, std::uint64_t offset) {
    // The test comes first because the unsigned subtraction would wrap for an offset past the end.
    // 40 bytes from offset 0 hold 2 frames; the last 8 bytes are ignored.
    return offset > data.size() ? 0 : (data.size() - offset) / kAdpcmFrameBytes;
}

} // namespace

DecodedSample decode_spu_sample(std::span<const std::uint8_t> data, std::uint64_t offset) {
    DecodedSample out;
    const std::uint8_t* frame = data.data() + (offset > data.size() ? 0 : offset);
    // The flags alone say how many frames decode, so the output is sized once.
    const std::uint64_t whole = frames_left(data, offset);
    std::uint64_t count = 0;
    while (count < whole && !(frame[kAdpcmFrameBytes * count + 1] & kLoopEnd)) ++count;
    // Here count is the index of the end frame, so it still has to be added: an end flag in the
    // third frame stops at 2 and decodes 3.
    if (count < whole) {
        out.looped = (frame[kAdpcmFrameBytes * count + 1] & kRepeat) != 0;
        ++count;
    }
    out.samples.resize(static_cast<std::size_t>(count * kAdpcmFrameSamples));
    PsAdpcmDecoder decoder;
    std::int16_t* pcm = out.samples.data();
    for (std::uint64_t i = 0; i < count; ++i, frame += kAdpcmFrameBytes, pcm += kAdpcmFrameSamples)
        if (decoder.decode_frame(frame, pcm) & kLoopStart) out.loop_start = i * kAdpcmFrameSamples;
    out.frames = count;
    return out;
}

std::vector<std::int16_t> render_spu_loops(std::span<const std::uint8_t> data, std::uint64_t offset, int loops) {
    std::vector<std::int16_t> out;
    if (frames_left(data, offset) == 0) return out;
    PsAdpcmDecoder decoder;
    std::uint64_t loop_point = offset;
    while (frames_left(data, offset) > 0) {
        const std::size_t at = out.size();
        out.resize(at + kAdpcmFrameSamples);
        const std::uint8_t flags = decoder.decode_frame(data.data() + offset, out.data() + at);
        // Set before the end test, so a frame with both flags loops on itself.
        if (flags & kLoopStart) loop_point = offset;
        if (flags & kLoopEnd) {
            // Each jump spends one of loops: 2 plays the looped part three times.
            if (!(flags & kRepeat) || loops <= 0) break;
            --loops;
            offset = loop_point;
        } else {
            offset += kAdpcmFrameBytes;
        }
    }
    return out;
}

} // namespace torv::sound
