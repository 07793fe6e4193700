#pragma once

// MPEG program streams (the disc's PSS movies) built in code: packs, start codes, PES
// packets with their time stamps, and whole movies of flat MPEG-2 pictures with optional
// ADS sound in private-stream-1 packets.

#include <cstdint>
#include <vector>

namespace kelv::test {

using Bytes = std::vector<std::uint8_t>;

void pss_start(Bytes& b, std::uint8_t code);
// An MPEG-2 pack header with `stuffing` bytes; an MPEG-1 one.
void pss_mpeg2_pack(Bytes& b, int stuffing = 0);
void pss_mpeg1_pack(Bytes& b);
// A packet of a stream with the payload as given (no header of its own added).
void pss_packet(Bytes& b, std::uint8_t stream, const Bytes& payload);
// The 5 bytes of a 33-bit time stamp with the 4-bit prefix.
Bytes pss_stamp(std::uint8_t prefix, std::int64_t t);
// An MPEG-2 PES payload: flags, header length h, the stamps, padding to h, then data.
Bytes pes_payload(std::uint8_t flags, std::uint8_t h, std::int64_t pts, std::int64_t dts, const Bytes& data);

// A pack and a video packet (0xE0) per 2,000 bytes of data; the first carries pts (none when -1).
void pss_video(Bytes& b, const Bytes& data, std::int64_t pts);
// A pack and a private-stream-1 packet per 2,000 bytes of data, each with the four
// sub-stream bytes; the first carries pts (none when -1).
void pss_sound(Bytes& b, const Bytes& data, std::int64_t pts, std::uint8_t substream = 0);

struct PssMovie {
    int width = 64;
    int height = 32;
    int rate_code = 3; // 25 fps
    // One intra picture a frame, a luma per row of macroblocks (the last repeats).
    std::vector<std::vector<int>> frames;
    std::int64_t first_pts = 90000; // -1: video packets carry no stamps
    Bytes sound;                    // an ADS file, spread evenly over the frames
    std::int64_t sound_pts = 90000;
    Bytes sound_before;             // private-stream-1 bytes placed before everything else
    // >= 0: the sequence header goes alone into a first video packet with this stamp.
    std::int64_t header_pts = -1;
};
Bytes pss_movie(const PssMovie& movie);
// An MPEG-2 elementary stream of the movie's pictures (sequence header first).
Bytes movie_elementary_stream(const PssMovie& movie);

} // namespace kelv::test
