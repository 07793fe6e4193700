// The code-signature index over an arbitrary program image.
//
// Input: bytes 0 to 3 the base address, 4 to 7 the entry point, byte 8 the options, bytes 9
// and 10 a window's start word and 11 its length; the rest is the image. The index must stay
// inside the image, find every window it hashes, and answer reads outside the image with
// nothing.

#include "engine/base/bytes.h"
#include "engine/sim/exact/code_index.h"

#include <algorithm>
#include <cstring>

namespace {

std::uint32_t le32(const std::uint8_t* p) { return torv::ByteView(p, 4).u32(0); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using torv::sim::exact::CodeIndex;
    if (size < 12) return 0;
    // Bases near the top of the address space test the cut-off; most runs index low memory.
    const std::uint32_t base = le32(data) & 0xFFFFFFFCu;
    const std::uint32_t entry = le32(data + 4);
    const CodeIndex::Options options{(data[8] & 1) != 0, (data[8] & 2) != 0, (data[8] & 4) != 0};
    const std::uint32_t start = data[9] | data[10] << 8, length = data[11];
    const std::span<const std::uint8_t> image(data + 12, size - 12);
    const CodeIndex index(image, base, entry, options);

    if (index.code_end < base || std::uint64_t{index.code_end} > std::uint64_t{base} + index.image.size())
        __builtin_trap();
    if (index.words.size() != (std::uint64_t{index.code_end} - base) / 4) __builtin_trap();
    if (index.prefix.size() != index.words.size() + 1 || index.powers.size() != index.words.size() + 1)
        __builtin_trap();
    if (length > 0 && std::uint64_t{start} + length <= index.words.size()) {
        const auto sig = torv::sim::exact::code_signature(std::span(index.words).subspan(start, length));
        const auto found = index.find(sig, length);
        if (std::find(found.begin(), found.end(), base + 4 * start) == found.end()) __builtin_trap();
    }
    const std::uint32_t probe = le32(data + 4), count = data[11];
    const bool inside = probe >= base && std::uint64_t{probe} - base + count <= index.image.size();
    if (index.bytes(probe, count).size() != (inside ? count : 0)) __builtin_trap();
    const bool word_inside = probe >= base && std::uint64_t{probe} - base + 4 <= index.image.size();
    if (!word_inside && index.word(probe) != 0) __builtin_trap();
    return 0;
}
