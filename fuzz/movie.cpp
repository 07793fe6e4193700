// PSS movies as the movie player reads them: probed, decoded frame by frame, their sound
// drained, and each frame measured and deinterlaced as a stacked-field movie would be.

#include "engine/video/deinterlace.h"
#include "engine/video/movie.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_read.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        torv::video::Movie movie(kelv::fuzz::read_fn(data, size), size);
        std::vector<std::int16_t> sound(256 * 8);
        torv::video::Frame prev, cur, out;
        torv::video::FieldLayoutDetector detector;
        // Few frames, and only picture sizes of the disc's movies deinterlaced: the decoder
        // accepts 4096 x 4096, which under the sanitizers takes seconds a frame.
        for (int i = 0; i < 8 && movie.next_frame(cur); ++i) {
            detector.add(cur);
            if (cur.width * cur.height <= 720 * 576 && torv::video::can_deinterlace(cur))
                torv::video::deinterlace_fields(prev, cur, cur, out);
            prev = cur;
            (void)movie.read_audio(sound.data(), 256);
        }
        for (int i = 0; i < 64 && movie.read_audio(sound.data(), 256) > 0; ++i) {
        }
    });
}
