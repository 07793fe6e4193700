/*
 * Builds MPEG program stream bytes by appending to the caller's vector, from single start codes up
 * to whole movies. pss_movie encodes each frame with Mpeg2Writer, passes it to pss_video, then
 * sends that frame's share of the sound through pss_sound. Both go through packets, which puts a
 * pack header before each PES packet it cuts. No state is kept between calls, so the order of
 * calls is the order of bytes.
 */
#include "tests/support/pss_builder.h"

#include "tests/support/mpeg2_writer.h"

#include <algorithm>

namespace kelv::test {

void pss_start(Bytes& b, std::uint8_t code) { b.insert(b.end(), {0, 0, 1, code}); }

// stuffing must be 0 to 7: it fills the low three bits of the last header byte, and a larger
// number would no longer match the 0xFF bytes that follow.
void pss_mpeg2_pack(Bytes& b, int stuffing) {
    pss_start(b, 0xBA);
    b.insert(b.end(), {0x44, 0, 4, 0, 4, 1, 0, 0, 3, static_cast<std::uint8_t>(0xF8 | stuffing)});
    b.insert(b.end(), static_cast<std::size_t>(stuffing), 0xFF);
}

void pss_mpeg1_pack(Bytes& b) {
    pss_start(b, 0xBA);
    b.insert(b.end(), {0x21, 0, 1, 0, 1, 0x80, 0, 1});
}

// The length field has 16 bits, high byte first, so a payload must stay below 65,536 bytes.
void pss_packet(Bytes& b, std::uint8_t stream, const Bytes& payload) {
    pss_start(b, stream);
    b.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    b.push_back(static_cast<std::uint8_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
}

// The stamp is split into 3, 15 and 15 bits, each part closed by a marker bit of 1. With prefix
// 0x20, t = 90000 gives 21 00 05 BF 21.
Bytes pss_stamp(std::uint8_t prefix, std::int64_t t) {
    return {static_cast<std::uint8_t>(prefix | ((t >> 29) & 0x0E) | 1), static_cast<std::uint8_t>(t >> 22),
            static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 1), static_cast<std::uint8_t>(t >> 7),
            static_cast<std::uint8_t>(((t << 1) & 0xFE) | 1)};
}

Bytes pes_payload(std::uint8_t flags, std::uint8_t h, std::int64_t pts, std::int64_t dts, const Bytes& data) {
    Bytes p{0x81, flags, h};
    Bytes header;
    if (flags & 0x80) {
        Bytes s = pss_stamp(flags >= 0xC0 ? 0x30 : 0x20, pts);
        header.insert(header.end(), s.begin(), s.end());
    }
    if (flags >= 0xC0) {
        Bytes s = pss_stamp(0x10, dts);
        header.insert(header.end(), s.begin(), s.end());
    }
    // Padding only fills up and never cuts: h must be at least 5 for one stamp and 10 for two, or
    // the stamps run past the length written in the third byte.
    if (header.size() < h) header.insert(header.end(), h - header.size(), 0xFF);
    p.insert(p.end(), header.begin(), header.end());
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

namespace {

constexpr std::size_t kPiece = 2000;

void packets(Bytes& b, std::uint8_t stream, const Bytes& data, std::int64_t pts, const Bytes& prefix) {
    // The at == 0 test makes empty data still give one packet. 4,500 bytes give pieces of 2,000,
    // 2,000 and 500, not counting the prefix, which is repeated in each.
    for (std::size_t at = 0; at == 0 || at < data.size(); at += kPiece) {
        Bytes piece = prefix;
        const std::size_t n = std::min(kPiece, data.size() - at);
        piece.insert(piece.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                     data.begin() + static_cast<std::ptrdiff_t>(at + n));
        const bool stamped = at == 0 && pts >= 0;
        pss_mpeg2_pack(b);
        pss_packet(b, stream, pes_payload(stamped ? 0x80 : 0x00, stamped ? 5 : 0, pts, 0, piece));
    }
}

} // namespace

void pss_video(Bytes& b, const Bytes& data, std::int64_t pts) { packets(b, 0xE0, data, pts, {}); }

void pss_sound(Bytes& b, const Bytes& data, std::int64_t pts, std::uint8_t substream) {
    packets(b, 0xBD, data, pts, {substream, 0, 0, 0});
}

namespace {

Bytes picture(const PssMovie& m, std::size_t i) {
    Mpeg2Writer w;
    // With header_pts set, the callers have already written the sequence header, so it is left out
    // here to avoid a second one.
    if (i == 0 && m.header_pts < 0) put_sequence(w, m.width, m.height, m.rate_code);
    put_banded_picture(w, m.width, m.height, 1, m.frames[i]);
    return w.bytes;
}

// Ticks of one frame at the rate code (25 fps when unknown).
std::int64_t frame_ticks(int rate_code) {
    switch (rate_code) {
    case 1: return 3754; // 23.976
    case 2: return 3750;
    case 4: return 3003;
    case 5: return 3000;
    case 6: return 1800;
    case 7: return 1502;
    case 8: return 1500;
    default: return 3600;
    }
}

void put_sequence_bytes(Bytes& out, const PssMovie& m) {
    Mpeg2Writer w;
    put_sequence(w, m.width, m.height, m.rate_code);
    out.insert(out.end(), w.bytes.begin(), w.bytes.end());
}

} // namespace

Bytes movie_elementary_stream(const PssMovie& m) {
    Bytes out;
    if (m.header_pts >= 0) put_sequence_bytes(out, m);
    for (std::size_t i = 0; i < m.frames.size(); ++i) {
        Bytes p = picture(m, i);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes pss_movie(const PssMovie& m) {
    Bytes b;
    if (!m.sound_before.empty()) pss_sound(b, m.sound_before, -1);
    if (m.header_pts >= 0) {
        Mpeg2Writer w;
        put_sequence(w, m.width, m.height, m.rate_code);
        pss_video(b, w.bytes, m.header_pts);
    }
    std::size_t sound_at = 0;
    const std::size_t n = m.frames.size();
    for (std::size_t i = 0; i < n; ++i) {
        pss_video(b, picture(m, i), m.first_pts < 0 ? -1 : m.first_pts + static_cast<std::int64_t>(i) * frame_ticks(m.rate_code));
        // The running total is divided, not the share of one frame, so rounding loses no bytes: 10
        // bytes over 3 frames end at 3, 6 and 10. A frame whose share is empty sends no sound
        // packet, and the stamp waits for the first share that has bytes.
        const std::size_t until = m.sound.size() * (i + 1) / n;
        if (until > sound_at) {
            pss_sound(b, Bytes(m.sound.begin() + static_cast<std::ptrdiff_t>(sound_at),
                               m.sound.begin() + static_cast<std::ptrdiff_t>(until)),
                      sound_at == 0 ? m.sound_pts : -1);
            sound_at = until;
        }
    }
    if (n == 0 && !m.sound.empty()) pss_sound(b, m.sound, m.sound_pts);
    pss_start(b, 0xB9);
    return b;
}

} // namespace kelv::test
