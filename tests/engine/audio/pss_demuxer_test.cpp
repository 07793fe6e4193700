/*
 * Feeds hand-built MPEG program streams to PssDemuxer and checks which packets come out, with
 * which time stamps and payload bytes, and where the walk stops. Walk holds a stream in memory,
 * lends it to the demuxer through a read callback and drains it into a list, copying the payloads
 * on the way. The builder functions append to one byte vector, so the order of the calls is the
 * order in the stream. The last test compares sums per stream with what ffprobe reports for files
 * made by ffmpeg.
 */
#include "engine/audio/pss_demuxer.h"

#include "tests/support/pss_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace torv {
namespace {

using Bytes = std::vector<std::uint8_t>;

using kelv::test::pes_payload;
using kelv::test::pss_mpeg1_pack;
using kelv::test::pss_mpeg2_pack;
using kelv::test::pss_packet;
using kelv::test::pss_stamp;
using kelv::test::pss_start;

// The reader captures this, so a Walk must stay at one address while its demuxer is in use. The
// member order matters too: bytes and reads have to be initialised before demux, whose initialiser
// calls reader() and takes the size.
struct Walk {
    explicit Walk(Bytes stream) : bytes(std::make_shared<Bytes>(std::move(stream))), demux(reader(), bytes->size()) {}
    ByteReadFn reader() {
        auto b = bytes;
        return [b, this](std::uint64_t offset, void* dst, std::size_t n) {
            ++reads;
            // There is no bounds check here, so the demuxer must keep offset + n within the size
            // it was given.
            std::memcpy(dst, b->data() + offset, n);
        };
    }
    // Drains the demuxer until next returns false. Each payload is copied before next runs again,
    // so the tests need not rely on an old p.data. payloads is not cleared, so a second call
    // appends to it.
    std::vector<PssPacket> all() {
        std::vector<PssPacket> out;
        PssPacket p;
        while (demux.next(p)) {
            out.push_back(p);
            payloads.emplace_back(p.data, p.data + p.size);
        }
        return out;
    }
    std::shared_ptr<Bytes> bytes;
    int reads = 0;
    PssDemuxer demux;
    std::vector<Bytes> payloads;
};

TEST(PssTimestamp, Bits) {
    const std::uint8_t a[] = {0x21, 0x00, 0x01, 0x00, 0x01};
    // A stamp spreads 33 bits over five bytes with marker bits between them. Here 0x05 >> 1 = 2
    // lands at bit 15 and 0x03 >> 1 = 1 at bit 0, so the value is 2 * 32768 + 1 = 65537.
    const std::uint8_t b[] = {0x21, 0x00, 0x05, 0x00, 0x03};
    EXPECT_EQ(read_timestamp(a), 0);
    EXPECT_EQ(read_timestamp(b), 65537);
    Bytes s = pss_stamp(0x20, 0x1FFFFFFFFll);
    EXPECT_EQ(read_timestamp(s.data()), 0x1FFFFFFFFll);
}

TEST(PssDemuxer, SkipsGarbageHeadersAndOtherStreams) {
    // The zeros and the 0x01 never line up as 00 00 01, so the first start code is that of the
    // pack.
    Bytes s{0x12, 0x00, 0x00, 0x34, 0x00, 0x01, 0x77}; // garbage, 7 bytes
    pss_mpeg2_pack(s, 3);
    pss_start(s, 0xBB); // a system header
    s.insert(s.end(), {0, 2, 0xAA, 0xBB});
    pss_packet(s, 0xBE, Bytes(300, 0xFF)); // padding
    pss_packet(s, 0xBF, Bytes(10, 1));     // private stream 2
    pss_mpeg1_pack(s);
    pss_packet(s, 0xE0, pes_payload(0xC0, 10, 9000, 6000, {1, 2, 3}));
    pss_start(s, 0xB9);
    Walk w(s);
    auto packets = w.all();
    ASSERT_EQ(packets.size(), 1u);
    // Headers, padding and private stream 2 yield no packet, but they do not count as skipped
    // either; only the garbage does.
    EXPECT_EQ(w.demux.skipped, 7u);
    EXPECT_EQ(packets[0].stream, 0xE0);
    EXPECT_EQ(packets[0].pts, 9000);
    EXPECT_EQ(packets[0].dts, 6000);
    EXPECT_EQ(w.payloads[0], (Bytes{1, 2, 3}));
    EXPECT_EQ(w.demux.pos, s.size());
}

TEST(PssDemuxer, PacketHeaderForms) {
    Bytes s;
    pss_mpeg2_pack(s, 0);
    pss_packet(s, 0xE0, pes_payload(0x80, 5, 1234, 0, {9}));        // PTS only
    pss_packet(s, 0xE0, pes_payload(0x00, 0, 0, 0, {8, 7}));        // no stamps; data after 3 bytes
    pss_packet(s, 0xE0, Bytes{0x81, 0x80, 40});                       // header length beyond the packet: skipped
    pss_packet(s, 0xBD, pes_payload(0x00, 0, 0, 0, {0x80, 1, 2}));  // 3 data bytes: skipped
    // Private stream 1 data begins with a sub-stream id and three more bytes, which are taken off:
    // 0x81, 0, 0, 0 go and 5, 6 stay. The packet above has only 3 data bytes, too few for these
    // four.
    pss_packet(s, 0xBD, pes_payload(0x80, 5, 77, 0, {0x81, 0, 0, 0, 5, 6}));
    pss_packet(s, 0xC0, Bytes{0xFF, 0xFF, 0x40, 0x00, 0x21, 0x00, 0x05, 0x00, 0x03, 4}); // MPEG-1, stuffing, buffer, PTS
    pss_packet(s, 0xC0, Bytes{0x31, 0x00, 0x05, 0x00, 0x03, 0x11, 0x00, 0x01, 0x00, 0x01, 5}); // MPEG-1 PTS and DTS
    pss_packet(s, 0xC0, Bytes{0x0F, 6});                               // MPEG-1 marker only
    pss_packet(s, 0xC0, Bytes{});                                      // MPEG-1, empty
    // After the stuffing byte, 0x21 announces a PTS of five bytes but only three are left. It then
    // counts as a single marker byte, and 0, 0 remain as data.
    pss_packet(s, 0xC0, Bytes{0xFF, 0x21, 0, 0});                      // PTS form cut short: marker skipped
    Walk w(s);
    auto p = w.all();
    // Ten packets go in and eight come out. The two skipped ones leave no entry, so p[2] is the
    // fifth packet written, while the empty one is still reported as p[6] with size 0.
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0].pts, 1234);
    // -1 stands for a stamp that the packet does not carry, since 0 is a real time (see p[4].dts).
    EXPECT_EQ(p[0].dts, -1);
    EXPECT_EQ(w.payloads[0], Bytes{9});
    EXPECT_EQ(p[1].pts, -1);
    EXPECT_EQ(w.payloads[1], (Bytes{8, 7}));
    EXPECT_EQ(p[2].stream, 0xBD);
    EXPECT_EQ(p[2].substream, 0x81);
    EXPECT_EQ(p[2].pts, 77);
    EXPECT_EQ(w.payloads[2], (Bytes{5, 6}));
    EXPECT_EQ(p[3].pts, 65537);
    EXPECT_EQ(w.payloads[3], Bytes{4});
    EXPECT_EQ(p[4].pts, 65537);
    EXPECT_EQ(p[4].dts, 0);
    EXPECT_EQ(w.payloads[4], Bytes{5});
    EXPECT_EQ(p[5].pts, -1);
    EXPECT_EQ(w.payloads[5], Bytes{6});
    EXPECT_EQ(p[6].size, 0u);
    EXPECT_EQ(p[7].pts, -1);
    EXPECT_EQ(w.payloads[7], (Bytes{0, 0}));
    // The pack header without stuffing takes 14 bytes, so offset points at the packet's start code
    // and not at its payload.
    EXPECT_EQ(p[0].offset, 14u);
}

TEST(PssDemuxer, TruncatedEndsAndRewind) {
    Bytes s;
    pss_mpeg2_pack(s, 0);
    // The length field has 16 bits, so a packet body ends at 65535 bytes. Three header bytes and a
    // five-byte PTS take 8 of them.
    pss_packet(s, 0xE0, pes_payload(0x80, 5, 1, 0, Bytes(65535 - 8, 3))); // the largest packet: more than a window
    pss_packet(s, 0xC0, Bytes{0x0F, 1, 2});
    Walk w(s);
    ASSERT_EQ(w.all().size(), 2u);
    EXPECT_EQ(w.payloads[0].size(), 65535u - 8);
    w.demux.rewind();
    PssPacket p;
    ASSERT_TRUE(w.demux.next(p));
    EXPECT_EQ(p.pts, 1);

    // Cut anywhere: the walk ends with false, never past the end.
    for (std::size_t cut = 0; cut < s.size(); cut += 1 + cut / 3) {
        // The cuts fall at 0, 1, 2, 3, 5, 7, 10, 14 and so on: dense among the headers, sparse in
        // the long payload.
        Walk c(Bytes(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(cut)));
        auto got = c.all();
        EXPECT_LE(got.size(), 2u);
        EXPECT_LE(c.demux.pos, cut);
    }
    Bytes last;
    pss_packet(last, 0xE0, Bytes(10, 0));
    last.pop_back(); // the packet runs past the end
    // The length says 10 bytes and 9 are there: the packet is dropped whole, not delivered short.
    Walk t(last);
    EXPECT_TRUE(t.all().empty());
}

TEST(PssDemuxer, ProbeAndThrowingReader) {
    EXPECT_TRUE(PssDemuxer::probe(Bytes{0, 0, 1, 0xBA}));
    EXPECT_FALSE(PssDemuxer::probe(Bytes{0, 0, 1}));
    EXPECT_FALSE(PssDemuxer::probe(Bytes{0, 0, 1, 0xB3}));
    PssDemuxer d([](std::uint64_t, void*, std::size_t) { throw std::runtime_error("eject"); }, 100);
    PssPacket p;
    EXPECT_THROW(d.next(p), std::runtime_error);
    // The second call must fail as well: a failed read may not leave the demuxer believing that
    // its data arrived.
    EXPECT_THROW(d.next(p), std::runtime_error);
}

// Program streams made by ffmpeg: payload bytes per stream must add up to ffprobe's packet
// sizes and the first time stamps must agree.
TEST(PssDemuxer, MatchesFfprobe) {
    if (!kelv::test::require_program("ffmpeg") || !kelv::test::require_program("ffprobe")) return;
    kelv::test::TempDir dir;
    for (const char* audio : {"mp2", "ac3"}) {
        std::string vob = (dir / (std::string(audio) + ".vob")).string();
        std::string list = (dir / "packets.txt").string();
        std::string streams = (dir / "streams.txt").string();
        ASSERT_EQ(kelv::test::run_command(std::string("ffmpeg -v error -f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i "
                                                      "sine=frequency=330:sample_rate=48000 -t 2 -c:v mpeg2video -c:a ") +
                                          audio + " -f vob -y " + vob),
                  0);
        ASSERT_EQ(kelv::test::run_command("ffprobe -v error -show_entries stream=index,id -of csv=p=0 " + vob + " > " + streams), 0);
        ASSERT_EQ(kelv::test::run_command("ffprobe -v error -show_packets -show_entries packet=stream_index,pts,size -of csv=p=0 " +
                                          vob + " > " + list),
                  0);
        // Stream index -> our key: the stream id, or 0x100 + sub-stream id for private stream 1.
        std::map<int, int> key_of;
        {
            std::istringstream in(kelv::test::read_file(streams));
            std::string line;
            while (std::getline(in, line)) {
                int index = 0;
                unsigned id = 0;
                // Ids from 0x1C0 up carry the stream id in their low byte, so 0x1E0 becomes key
                // 0xE0. A smaller id such as 0x80 is a sub-stream and becomes 0x180, which cannot
                // collide with a stream id.
                if (std::sscanf(line.c_str(), "%d,%x", &index, &id) == 2)
                    key_of[index] = id >= 0x1C0 ? static_cast<int>(id & 0xFF) : 0x100 + static_cast<int>(id);
            }
        }
        std::map<int, std::uint64_t> want_bytes;
        std::map<int, std::int64_t> want_pts;
        {
            std::istringstream in(kelv::test::read_file(list));
            std::string line;
            while (std::getline(in, line)) {
                int index = 0;
                char pts_text[64] = {};
                unsigned long long size = 0;
                if (std::sscanf(line.c_str(), "%d,%63[^,],%llu", &index, pts_text, &size) != 3) continue;
                int key = key_of.at(index);
                want_bytes[key] += size;
                // Only the first known stamp of a stream is kept, because packets of the container
                // and packets listed by ffprobe need not match one to one.
                if (!want_pts.count(key) && std::strcmp(pts_text, "N/A") != 0) want_pts[key] = std::atoll(pts_text);
            }
        }
        ASSERT_EQ(want_bytes.size(), 2u) << audio;
        std::string data = kelv::test::read_file(vob);
        Bytes garbage(1000);
        // The values run from 0x40 to 0xD5, so the garbage holds no 0 or 1 and cannot form a start
        // code.
        for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(0x40 + (i * 7919) % 150);
        for (bool prefixed : {false, true}) {
            Bytes s = prefixed ? garbage : Bytes{};
            s.insert(s.end(), data.begin(), data.end());
            Walk w(s);
            std::map<int, std::uint64_t> got_bytes;
            std::map<int, std::int64_t> got_pts;
            for (const PssPacket& p : w.all()) {
                int key = p.stream == 0xBD ? 0x100 + p.substream : p.stream;
                got_bytes[key] += p.size;
                if (!got_pts.count(key) && p.pts >= 0) got_pts[key] = p.pts;
            }
            // Comparing whole maps also catches a stream that only one side has.
            EXPECT_EQ(got_bytes, want_bytes) << audio;
            EXPECT_EQ(got_pts, want_pts) << audio;
            if (prefixed) {
                // A lower bound, so bytes skipped inside the file itself would not fail the test.
                EXPECT_GE(w.demux.skipped, garbage.size());
            }
        }
    }
}

} // namespace
} // namespace torv
