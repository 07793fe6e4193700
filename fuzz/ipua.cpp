// IPU archives: the table, then every listed picture decoded.
#include "engine/base/error.h"
#include "engine/video/ipu.h"

#include <cstdint>
#include <cstdlib>

// Parses the table, then decodes each picture in its own try, so a FormatError from one does not
// stop the rest.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto entries = torv::video::parse_ipua({data, size});
        for (const auto& e : entries) {
            // Summed in 64 bits because a 32-bit sum could wrap and pass; the span below relies on
            // this bound.
            if (std::uint64_t{e.offset} + e.size > size) std::abort();
            try {
                torv::video::decode_ipum({data + e.offset, e.size});
            } catch (const torv::FormatError&) {
            }
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
