/*
 * Reads single IPU pictures and the table of archives that hold them. decode_ipum validates the
 * header, then runs a decoder of its own over the data behind it. parse_ipua only lists names and
 * byte ranges; it does not look at the pictures, so a bad one shows up when its range is decoded.
 */
#include "engine/video/ipu.h"

#include "engine/base/bytes.h"
#include "engine/video/mpeg2_decoder.h"

#include <algorithm>
#include <cstring>

namespace torv::video {

// The length test comes first so that the magic and all field reads stay inside the buffer.
// data_size is not checked here.
IpuHeader IpuHeader::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kIpuHeaderBytes || std::memcmp(bytes.data(), "ipum", 4) != 0)
        throw FormatError("not an IPU picture (ipum)");
    const ByteView v(bytes);
    IpuHeader h;
    h.data_size = v.u32(4);
    h.width = v.u16(8);
    h.height = v.u16(10);
    h.unused = v.u32(12);
    if (h.width == 0 || h.width > kMaxPictureSide || h.height == 0 || h.height > kMaxPictureSide)
        throw FormatError("IPU: bad size");
    return h;
}

Frame decode_ipum(std::span<const std::uint8_t> bytes) {
    const IpuHeader h = IpuHeader::parse(bytes);
    // parse() has ensured at least 16 bytes, so the subtraction cannot wrap. A header claiming
    // 5000 bytes in a 1016-byte buffer gives 1000.
    const std::size_t present = std::min<std::size_t>(h.data_size, bytes.size() - kIpuHeaderBytes);
    Mpeg2Decoder decoder;
    decoder.decode_ipu_picture(bytes.data() + kIpuHeaderBytes, present, h.width, h.height);
    Frame frame;
    if (!decoder.pop(frame)) throw FormatError("IPU: no picture decoded");
    return frame;
}

std::vector<IpuArchiveEntry> parse_ipua(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "ipua", 4) != 0) throw FormatError("not an IPU archive (ipua)");
    const ByteView v(bytes);
    const std::uint32_t count = v.u32(4);
    // Checked before the table is allocated, so a huge count cannot reserve memory. A count of 0
    // yields an empty list.
    if (count > kIpuaMaxEntries || 8 + std::uint64_t{count} * kIpuaEntryBytes > bytes.size())
        throw FormatError("ipua: bad entry count");
    std::vector<IpuArchiveEntry> entries(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = 8 + std::uint64_t{i} * kIpuaEntryBytes;
        entries[i].offset = v.u32(at);
        entries[i].name = v.text(at + 4, kIpuaNameBytes);
        if (entries[i].offset >= bytes.size()) throw FormatError("ipua: entry offset past end");
    }
    // Sorted distinct offsets give each entry its end in logarithmic time, whatever the order.
    std::vector<std::uint32_t> offsets;
    offsets.reserve(count);
    for (const auto& e : entries) offsets.push_back(e.offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (auto& e : entries) {
        // Entries sharing an offset get the same size: offsets 300, 100, 100 in a 500-byte archive
        // give 200 each. Each offset is below the archive's size, so no size is 0.
        const auto next = std::upper_bound(offsets.begin(), offsets.end(), e.offset);
        const std::uint64_t end = next == offsets.end() ? bytes.size() : *next;
        e.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(end - e.offset, UINT32_MAX));
    }
    return entries;
}

} // namespace torv::video
