// The movies' first-sound-track filter over any bytes, read in pieces of a size the input's
// first byte picks, twice over: a filter only ever turns the fourth byte of a private stream 1
// start code into the padding stream's id, and gives the same bytes on the second pass.

#include "game/sound/movie/open_movie.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_read.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::uint8_t* movie = data + 1;
    const std::size_t length = size - 1;
    return kelv::fuzz::guarded([&] {
        torv::ByteReadFn read = kelv::first_sound_track_only(kelv::fuzz::read_fn(movie, length), length);
        std::vector<std::uint8_t> first(length);
        for (int pass = 0; pass < 2; ++pass) {
            std::vector<std::uint8_t> out(length);
            for (std::size_t at = 0; at < length; at += piece) read(at, out.data() + at, std::min(piece, length - at));
            for (std::size_t i = 0; i < length; ++i) {
                if (out[i] == movie[i]) continue;
                const bool hidden = i >= 3 && movie[i] == 0xBD && out[i] == 0xBE &&
                                    std::memcmp(movie + i - 3, "\x00\x00\x01", 3) == 0;
                if (!hidden) __builtin_trap();
            }
            if (pass == 1 && out != first) __builtin_trap();
            first = std::move(out);
        }
    });
}
