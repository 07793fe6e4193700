// CHD disc images through the program's own File over the input: their length checked against
// what the header names and opened as the disc opener opens them, then read at the start,
// across hunk boundaries and at the end, and then hunk after hunk from the start, which sets
// the read-ahead workers going.

#include "engine/base/chd_image.h"
#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/memory_file.h"

#include <algorithm>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0; // no signature; and SDL opens no stream over zero bytes
    return kelv::fuzz::guarded([&] {
        auto file = kelv::fuzz::memory_file(data, size, "fuzz.chd");
        if (!torv::ChdImage::is_chd(*file)) return;
        const torv::ChdImage::Extent extent = torv::ChdImage::file_extent(*file);
        if (extent.bytes > file->size()) return; // the disc opener refuses a file cut short
        const auto image = torv::ChdImage::open(std::move(file));
        const std::uint64_t total = image->size();
        std::vector<std::uint8_t> buffer(3 * 2048);
        const std::uint64_t hunk = image->hunk_bytes();
        for (const std::uint64_t at : {std::uint64_t{0}, hunk - 1, total / 2, total - 1}) {
            if (at >= total) continue;
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - at));
            kelv::fuzz::guarded([&] { image->read_at(at, buffer.data(), count); });
        }
        for (std::uint64_t at = 0; at < total && at < 6 * hunk; at += hunk) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>({buffer.size(), total - at, hunk}));
            kelv::fuzz::guarded([&] { image->read_at(at, buffer.data(), count); });
        }
    });
}
