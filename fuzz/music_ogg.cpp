// The player's own Ogg Vorbis (with the header packets checked before the decoder sees them) music files, opened and played as the music player does.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/music_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] { kelv::fuzz::play_music(data, size, torv::MusicFileType::ogg); });
}
