/*
 * Scans the stream for start codes and turns the wanted packets into payload pointers with time
 * stamps. next() moves pos forward and calls ensure() before it looks at bytes; ensure() refills
 * one shared window through the read callback when the range is not already there. A refill
 * replaces the window's contents, so pointers taken earlier must be fetched again with at().
 */
#include "engine/audio/pss_demuxer.h"

#include <algorithm>

namespace torv {

// Joins 3 + 8 + 7 + 8 + 7 bits and drops the marker bits between them: 21 00 05 BF 21 gives 65536
// + 24448 + 16 = 90000, one second.
std::int64_t read_timestamp(const std::uint8_t* b) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>((b[0] >> 1) & 7) << 30) |
                                     (static_cast<std::uint64_t>(b[1]) << 22) |
                                     (static_cast<std::uint64_t>(b[2] >> 1) << 15) |
                                     (static_cast<std::uint64_t>(b[3]) << 7) | (b[4] >> 1));
}

PssDemuxer::PssDemuxer(ByteReadFn read, std::uint64_t size) : read_(std::move(read)), size_(size) {}

bool PssDemuxer::probe(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0xBA;
}

void PssDemuxer::rewind() {
    pos = 0;
    window_start_ = 0;
    window_length_ = 0;
}

bool PssDemuxer::ensure(std::uint64_t offset, std::size_t count) {
    // Compared by subtraction, so a huge count cannot wrap around and pass.
    if (offset > size_ || count > size_ - offset) return false;
    if (offset >= window_start_ && offset + count <= window_start_ + window_length_) return true;
    std::uint64_t length = std::min<std::uint64_t>(std::max<std::uint64_t>(count, kWindowBytes), size_ - offset);
    if (window_.size() < length) window_.resize(static_cast<std::size_t>(length));
    // Empty the window first: a throwing read must not leave stale bytes counted as valid.
    window_length_ = 0;
    read_(offset, window_.data(), static_cast<std::size_t>(length));
    window_start_ = offset;
    window_length_ = length;
    return true;
}

bool PssDemuxer::next(PssPacket& packet) {
    for (;;) {
        if (!ensure(pos, 4)) return false;
        const std::uint8_t* p = at(pos);
        if (p[0] != 0 || p[1] != 0 || p[2] != 1) {
            pos += 1;
            skipped += 1;
            continue;
        }
        const std::uint8_t code = p[3];
        if (code == 0xB9) {
            pos += 4;
            continue;
        }
        if (code == 0xBA) {
            if (!ensure(pos, 14)) return false;
            p = at(pos);
            // An MPEG-2 pack header has 14 bytes plus up to 7 stuffing bytes, counted in the low
            // three bits of its last byte; the MPEG-1 form has 12.
            pos += (p[4] & 0xC0) == 0x40 ? 14u + (p[13] & 7u) : 12u;
            continue;
        }
        if (code < 0xBA) {
            pos += 1;
            skipped += 1;
            continue;
        }
        if (!ensure(pos, 6)) return false;
        p = at(pos);
        const std::size_t length = static_cast<std::size_t>(p[4] << 8 | p[5]);
        if (!ensure(pos, length + 6)) return false;
        p = at(pos);
        const std::uint64_t start = pos;
        // Moved on before the checks below, so each `continue` from here drops the whole packet
        // and resumes right after it.
        pos += length + 6;
        if (code != 0xBD && (code < 0xC0 || code > 0xEF)) continue;

        // Offsets within the payload, so nothing points past the packet.
        const std::uint8_t* payload = p + 6;
        std::size_t data = 0;
        std::int64_t pts = -1, dts = -1;
        if (length >= 3 && (payload[0] & 0xC0) == 0x80) {
            const std::uint8_t flags = payload[1];
            const std::size_t h = payload[2];
            if (h + 3 > length) continue;
            if (h >= 5 && (flags & 0x80)) pts = read_timestamp(payload + 3);
            // Both flag bits must be set: the decoding stamp follows the 5 bytes of the
            // presentation stamp.
            if (h >= 10 && flags >= 0xC0) dts = read_timestamp(payload + 8);
            data = 3 + h;
        } else if (length > 0) {
            std::size_t q = 0;
            while (q < length && payload[q] == 0xFF) ++q;
            // The MPEG-1 header's optional buffer size field. It can carry q past the end: a lone
            // 0x40 gives q = 2 with length 1, and the test of data against length then drops the
            // packet.
            if (q < length && (payload[q] & 0xC0) == 0x40) q += 2;
            if (q < length && (payload[q] & 0xF0) == 0x20 && length - q >= 5) {
                pts = read_timestamp(payload + q);
                q += 5;
            } else if (q < length && (payload[q] & 0xF0) == 0x30 && length - q >= 10) {
                pts = read_timestamp(payload + q);
                dts = read_timestamp(payload + q + 5);
                q += 10;
            } else if (q < length) {
                q += 1; // the marker byte of a packet without time stamps
            }
            data = q;
        }
        if (data > length) continue;
        std::uint8_t substream = 0;
        if (code == 0xBD) {
            // A private packet begins with 4 bytes of its own, the first being the substream
            // number; none of them reach the payload.
            if (length - data < 4) continue;
            substream = payload[data];
            data += 4;
        }
        packet.stream = code;
        packet.substream = substream;
        packet.pts = pts;
        packet.dts = dts;
        packet.offset = start;
        packet.data = payload + data;
        packet.size = length - data;
        return true;
    }
}

} // namespace torv
