/*
 * Rebuilds a console memory block from a deflated list of segments. decode checks the header and
 * the stated size, inflates, then walks the segment table once, noting where each segment's
 * contents lie without copying them. A pass over those notes finds the lowest and highest
 * addresses, and memory is allocated only once that span is within its limit. A failed check
 * throws FormatError, so a partly filled image is never returned.
 */
#include "engine/base/program_image.h"

#include "engine/base/bytes.h"
#include "engine/base/compress.h"
#include "engine/base/error.h"

#include <algorithm>
#include <limits>

namespace torv {
namespace {

constexpr std::uint64_t kFixedPart = 268; // 260 unread bytes, count, entry
constexpr std::uint64_t kSegmentHeader = 8;

struct Segment {
    std::uint32_t address;
    std::uint32_t size;
    std::uint64_t offset; // of the contents in the unpacked image
};

} // namespace

CoreImage CoreImage::decode(std::span<const std::uint8_t> bytes) {
    ByteView file(bytes);
    // The length test runs first so the two header reads, bytes 0-1 and 2-5, stay inside the
    // input.
    if (bytes.size() < 6 || file.u16(0) != 0x0101) throw FormatError("CORE.VX3: bad header");
    std::uint32_t unpacked_size = file.u32(2);
    if (unpacked_size > kMaxUnpacked) throw FormatError("CORE.VX3: unpacked size too large");
    std::vector<std::uint8_t> unpacked = inflate_raw(file.from(6), unpacked_size);

    ByteView image(unpacked);
    if (image.size() < kFixedPart + kSegmentHeader) throw FormatError("CORE.VX3: too small");
    std::uint32_t count = image.u32(260);
    if (count < 1 || count > kMaxSegments) throw FormatError("CORE.VX3: bad segment count");

    std::vector<Segment> segments;
    segments.reserve(count);
    std::uint64_t at = kFixedPart;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!image.has(at, kSegmentHeader)) throw FormatError("CORE.VX3: segment table past the end");
        std::uint32_t address = image.u32(at);
        std::uint32_t size = image.u32(at + 4);
        at += kSegmentHeader;
        // Headers and contents alternate, so `at` must pass each in turn: a first segment of 16
        // bytes has its contents at 276 and the next header at 292.
        if (!image.has(at, size)) throw FormatError("CORE.VX3: segment past the end");
        segments.push_back({address, size, at});
        at += size;
    }

    // Ends are 64-bit so a segment running past the 32-bit address space widens the span
    // instead of wrapping to a small end.
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t high = 0;
    for (const Segment& s : segments) {
        low = std::min<std::uint64_t>(low, s.address);
        high = std::max<std::uint64_t>(high, std::uint64_t{s.address} + s.size);
    }
    // A lone empty segment gives high == low and is refused. The limit also keeps the casts to 32
    // bits below exact.
    if (high <= low || high - low > kMaxSpan) throw FormatError("CORE.VX3: segments out of range");

    CoreImage out;
    out.entry = image.u32(264);
    out.load = static_cast<std::uint32_t>(low);
    out.size = static_cast<std::uint32_t>(high - low);
    out.memory.assign(out.size, 0);
    for (const Segment& s : segments) {
        if (s.size == 0) continue;
        auto contents = image.sub(s.offset, s.size);
        // Copies run in table order, so where segments overlap the later one wins.
        std::copy(contents.begin(), contents.end(), out.memory.begin() + (s.address - out.load));
    }
    return out;
}

} // namespace torv
