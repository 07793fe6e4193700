// The third game's music index ("MSEQ", music/music.inf).

#include "engine/third_game_menus/music_index.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] { (void)torv::sound::parse_music_index(kelv::fuzz::bytes(data, size)); });
}
