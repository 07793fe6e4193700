// A film's chunk tree: any bytes through chunk_at at every position and through the dump,
// whose output goes to /dev/null. Both either finish or throw the format error.

#include "tool/film_chunks.h"

#include "engine/base/error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::FILE* sink = [] {
        std::FILE* f = std::fopen("/dev/null", "w");
        if (!f) std::abort();
        return f;
    }();
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        for (std::size_t pos = 0; pos < size; ++pos) {
            std::uint32_t chunk = 0;
            if (kelvtool::chunk_at(bytes, pos, size, chunk) && (chunk < 8 || chunk > size - pos)) std::abort();
        }
        kelvtool::dump_chunks(bytes, 0, size, 0, sink);
        // A range past the data: the dump clamps it, chunk_at may throw.
        kelvtool::dump_chunks(bytes, size / 3, size + 16, 1, sink);
    } catch (const torv::FormatError&) {
    }
    return 0;
}
