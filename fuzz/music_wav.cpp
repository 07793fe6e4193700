// The player's own WAV (PCM, float, ADPCM, with their metadata chunks) music files, opened and played as the music player does.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/music_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] { kelv::fuzz::play_music(data, size, torv::MusicFileType::wav); });
}
