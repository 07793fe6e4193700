// The WAV writer read back by the WAV decoder: the first bytes choose the rate and channel
// count, the rest are the samples. What was written must play back sample for sample.

#include "engine/audio/music_stream.h"
#include "engine/base/bytes.h"
#include "engine/base/wav.h"
#include "fuzz/support/fuzz_input.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const torv::ByteView view(data, size);
    const std::uint32_t rate = torv::kMusicMinRate + view.u32(0) % (torv::kMusicMaxRate - torv::kMusicMinRate + 1);
    const std::uint32_t channels = 1 + view.u8(4) % torv::kMusicMaxChannels;
    std::vector<std::int16_t> samples((size - 5) / 2 / channels * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = view.i16(5 + 2 * i);

    auto file = std::make_shared<const std::vector<std::uint8_t>>(torv::encode_wav(rate, channels, samples));
    auto stream = torv::open_music_memory(file, torv::MusicFileType::wav, false);
    if (!stream || stream->sample_rate() != rate || stream->channels() != channels) __builtin_trap();
    if (stream->total_frames() != samples.size() / channels) __builtin_trap();
    std::vector<short> back(samples.size() + channels);
    std::size_t got = 0;
    while (got < samples.size()) {
        const std::size_t frames = stream->read(back.data() + got, (samples.size() - got) / channels + 1);
        if (frames == 0) break;
        got += frames * channels;
    }
    if (got != samples.size()) __builtin_trap();
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (back[i] != samples[i]) __builtin_trap();
    return 0;
}
