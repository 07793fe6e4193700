// The zlib wrappers over outside streams: the first four bytes ask for a size (as a
// volume or packed file header would), the rest is the stream, read as raw, gzip and zlib,
// and as the first bytes of a raw stream.

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "fuzz/support/fuzz_input.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::size_t wanted = torv::ByteView(data, size).u32(0);
    const auto stream = kelv::fuzz::bytes(data + 4, size - 4);
    kelv::fuzz::guarded([&] {
        if (torv::inflate_raw(stream, wanted).size() != wanted) __builtin_trap();
    });
    kelv::fuzz::guarded([&] {
        const auto prefix = torv::inflate_raw_prefix(stream, wanted);
        if (prefix.size() != wanted) __builtin_trap();
        // A whole stream of exactly that size gives the same bytes.
        std::vector<std::uint8_t> whole;
        kelv::fuzz::guarded([&] { whole = torv::inflate_raw(stream, wanted); });
        if (!whole.empty() && whole != prefix) __builtin_trap();
    });
    kelv::fuzz::guarded([&] {
        if (torv::inflate_gzip(stream, wanted).size() != wanted) __builtin_trap();
    });
    return kelv::fuzz::guarded([&] {
        const auto out = torv::inflate_with(stream, wanted, 15);
        if (out.size() != wanted) __builtin_trap();
        // What is deflated inflates back unchanged.
        const auto again = torv::deflate_zlib(out);
        if (torv::inflate_with(again, out.size(), 15) != out) __builtin_trap();
    });
}
