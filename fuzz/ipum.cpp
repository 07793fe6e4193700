// IPU still pictures, whole files with their "ipum" header.
#include "engine/base/error.h"
#include "engine/video/ipu.h"

#include <cstdint>
#include <cstdlib>

// Decodes the input as one picture and aborts if its y or cb size disagrees with its dimensions or
// its pts is not 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const torv::video::Frame f = torv::video::decode_ipum({data, size});
        // Half size each way, rounded up: 5x3 gives 3 * 2 = 6.
        const auto chroma = static_cast<std::size_t>((f.width + 1) / 2 * ((f.height + 1) / 2));
        if (f.y.size() != static_cast<std::size_t>(f.width * f.height) || f.cb.size() != chroma || f.pts != 0)
            std::abort();
    } catch (const torv::FormatError&) {
    }
    return 0;
}
