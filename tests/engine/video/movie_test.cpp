/*
 * Reads pictures and sound out of interleaved PSS files with Movie and compares them with what
 * went in. Constructing a Movie reads ahead to find the formats and start stamps; after that
 * next_frame() and read_audio() advance through the same file, and each keeps what it passes for
 * the other, so the tests drain them in different orders. Expected sound comes from decoding the
 * same ADS bytes directly with AdsStream. The later tests use cut, malformed or failing input,
 * which must be refused by the constructor, pass the reader's error on, or simply end.
 */
#include "engine/video/movie.h"

#include "engine/audio/ads_stream.h"
#include "tests/support/format_error.h"
#include "tests/support/pss_builder.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

using kelv::test::Bytes;
using kelv::test::PssMovie;
using torv::video::Frame;
using torv::video::Movie;

namespace {

torv::ByteReadFn reader(Bytes bytes) {
    auto b = std::make_shared<Bytes>(std::move(bytes));
    return [b](std::uint64_t offset, void* dst, std::size_t n) {
        // A read beyond the file is an error in its own right, so a Movie that trusts a bad length
        // fails its test. The offset is checked first, which keeps the subtraction from wrapping
        // below zero.
        if (offset > b->size() || n > b->size() - offset) throw std::logic_error("read outside the file");
        std::memcpy(dst, b->data() + offset, n);
    };
}

std::unique_ptr<Movie> open(const Bytes& bytes) { return std::make_unique<Movie>(reader(bytes), bytes.size()); }

std::vector<std::vector<int>> flat_frames(int count) {
    std::vector<std::vector<int>> f;
    for (int i = 0; i < count; ++i) f.push_back({40 + 20 * i});
    return f;
}

// 48 kHz stereo ADPCM, `blocks` blocks of 512 bytes a channel (896 frames a block).
Bytes stereo_sound(std::uint32_t blocks, std::uint32_t seed = 5) {
    return kelv::test::ads_file(torv::kAdsCodecAdpcm, 48000, 2, 512, kelv::test::adpcm_body(2, 512, blocks, seed));
}

// The reference for the sound tests: the ADS file is decoded on its own, with no PSS packets
// around it.
std::vector<std::int16_t> decode_ads(const Bytes& ads) {
    const torv::AdsHeader h = torv::AdsHeader::parse(ads);
    torv::AdsStream s(h, reader(ads), false);
    std::vector<std::int16_t> all, buf(1000 * h.channels);
    // read() counts frames while the buffer holds interleaved samples, hence the factor of the
    // channel count.
    for (std::size_t n; (n = s.read(buf.data(), 1000)) > 0;) all.insert(all.end(), buf.begin(), buf.begin() + n * h.channels);
    return all;
}

std::vector<std::int16_t> drain_sound(Movie& m) {
    // 777 does not divide the 896 frames of a block, so reads start and end inside blocks. The
    // minimum of one channel keeps the buffer from being empty for a movie without sound.
    std::vector<std::int16_t> all, buf(777 * std::max<std::uint32_t>(1, m.info.audio_channels));
    for (std::size_t n; (n = m.read_audio(buf.data(), 777)) > 0;)
        all.insert(all.end(), buf.begin(), buf.begin() + n * m.info.audio_channels);
    return all;
}

TEST(Movie, ProbesAndPlaysPicturesAndSound) {
    PssMovie spec;
    spec.frames = flat_frames(6);
    spec.sound = stereo_sound(20);
    // One picture later than the video's 90000: 3600 ticks of the 90 kHz clock are 0.04 s.
    spec.sound_pts = 93600;
    auto m = open(kelv::test::pss_movie(spec));
    EXPECT_EQ(m->info.width, 64);
    EXPECT_EQ(m->info.height, 32);
    EXPECT_DOUBLE_EQ(m->info.frame_rate, 25.0);
    EXPECT_EQ(m->info.video_start_pts, 90000);
    EXPECT_TRUE(m->info.has_audio);
    EXPECT_EQ(m->info.audio_rate, 48000u);
    EXPECT_EQ(m->info.audio_channels, 2u);
    EXPECT_EQ(m->info.audio_start_pts, 93600);

    Frame f;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(m->next_frame(f)) << i;
        EXPECT_EQ(f.width, 64);
        // At 25 pictures a second each one lasts 90000 / 25 = 3600 ticks.
        EXPECT_EQ(f.pts, 90000 + 3600 * i);
        EXPECT_NEAR(f.y[100], 40 + 20 * i, 1);
    }
    // The end is lasting: asking again gives false again.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(m->next_frame(f));
    // The sound passed while reading the pictures was kept, and comes out complete and in order.
    EXPECT_EQ(drain_sound(*m), decode_ads(spec.sound));
}

TEST(Movie, SoundReadBeforeTheVideoMatchesTheStream) {
    PssMovie spec;
    spec.frames = flat_frames(4);
    spec.sound = stereo_sound(30, 9);
    auto m = open(kelv::test::pss_movie(spec));
    EXPECT_EQ(drain_sound(*m), decode_ads(spec.sound)); // all sound first, then the pictures
    Frame f;
    int frames = 0;
    while (m->next_frame(f)) ++frames;
    EXPECT_EQ(frames, 4);
}

TEST(Movie, SoundPacketsBeforeTheHeaderAreDropped) {
    PssMovie spec;
    spec.frames = flat_frames(3);
    spec.sound = stereo_sound(8);
    Bytes junk(300, 0x55);
    Bytes short_header{'S', 'S', 'h', 'd'};
    // It carries the right tag but is one byte short, so the tag alone must not be taken for a
    // header.
    short_header.resize(39, 0); // a header packet needs 40 bytes
    spec.sound_before = junk;
    Bytes file;
    kelv::test::pss_sound(file, short_header, -1);
    const Bytes rest = kelv::test::pss_movie(spec);
    file.insert(file.end(), rest.begin(), rest.end());
    auto m = open(file);
    EXPECT_TRUE(m->info.has_audio);
    EXPECT_EQ(m->info.audio_start_pts, 90000);
    // Equality also shows that no byte of the two dropped packets got into the stream, since one
    // would shift everything after it.
    EXPECT_EQ(drain_sound(*m), decode_ads(spec.sound));
}

TEST(Movie, WithoutSound) {
    PssMovie spec;
    spec.frames = flat_frames(3);
    auto m = open(kelv::test::pss_movie(spec));
    EXPECT_FALSE(m->info.has_audio);
    // -1 stands for no stamp, here and for the video.
    EXPECT_EQ(m->info.audio_start_pts, -1);
    std::int16_t buf[64];
    EXPECT_EQ(m->read_audio(buf, 32), 0u);
}

// A stamped picture, then `count` small video packets of one size.
Bytes many_packets(int count, std::size_t payload, bool stamped, std::uint64_t& head, std::uint64_t& each) {
    PssMovie spec;
    spec.frames = flat_frames(1);
    spec.first_pts = stamped ? 90000 : -1;
    Bytes b = kelv::test::pss_movie(spec);
    // With the end code in place the packets appended below would lie after the end of the movie.
    b.resize(b.size() - 4); // no end code
    // The size of the start and of one added packet go back to the caller, which works out from
    // them where the probe should have stopped.
    head = b.size();
    Bytes one;
    kelv::test::pss_video(one, Bytes(payload, 0), -1);
    each = one.size();
    for (int i = 0; i < count; ++i) b.insert(b.end(), one.begin(), one.end());
    return b;
}

TEST(Movie, ProbeStopsAfter256KiBOnceStamped) {
    std::uint64_t head = 0, each = 0;
    const Bytes big = many_packets(400, 1900, true, head, each);
    auto m = open(big);
    EXPECT_GT(m->read_position(), 0x40000u);
    // The probe may pass 256 KiB by at most one packet. At 1900 bytes each, roughly 138 packets
    // reach that size, far fewer than the packet limit.
    EXPECT_LE(m->read_position(), 0x40000u + each);
    // Without stamps the probe goes on to the packet limit.
    const Bytes unstamped = many_packets(3000, 100, false, head, each);
    auto u = open(unstamped);
    // 3000 small packets follow the start, so the probe has to give up after about a thousand of
    // them, well before the end.
    EXPECT_GT(u->read_position(), head + 1000 * each);
    EXPECT_LT(u->read_position(), unstamped.size());
    EXPECT_EQ(u->info.video_start_pts, -1);
}

TEST(Movie, ProbeCountsPackets) {
    // Exactly: 1024 packets are read when nothing else stops the probe.
    Bytes b;
    PssMovie spec;
    spec.frames = flat_frames(1);
    const Bytes es = kelv::test::movie_elementary_stream(spec);
    kelv::test::pss_mpeg2_pack(b);
    kelv::test::pss_packet(b, 0xE0, kelv::test::pes_payload(0x80, 5, 90000, 0, es));
    // The first entry is the end of the packet with the whole picture, so ends[i] is where packet
    // i + 1 stops and ends[1023] belongs to packet 1024. The pack header before it does not count
    // as a packet.
    std::vector<std::uint64_t> ends{b.size()};
    for (int i = 0; i < 1100; ++i) {
        kelv::test::pss_packet(b, 0xE0, kelv::test::pes_payload(0, 0, 0, 0, Bytes(10, 0)));
        ends.push_back(b.size());
    }
    auto m = open(b);
    EXPECT_EQ(m->read_position(), ends[1023]);
}

TEST(Movie, KeepAudioClearedOnlyCountsLaterSound) {
    PssMovie spec;
    spec.frames = flat_frames(5);
    spec.sound = stereo_sound(40);
    auto m = open(kelv::test::pss_movie(spec));
    // Sound that the constructor queued while probing.
    const std::size_t early = m->buffered_sound_bytes();
    ASSERT_GT(early, 0u);
    m->keep_audio = false;
    Frame f;
    while (m->next_frame(f)) {
    }
    EXPECT_EQ(m->buffered_sound_bytes(), early);
    // Early and discarded bytes add up to the whole ADS file, header included, so each byte is
    // counted once.
    EXPECT_EQ(m->discarded_sound_bytes() + early, spec.sound.size());
    std::int16_t buf[64];
    // Sound already buffered is not played either once keep_audio is off.
    EXPECT_EQ(m->read_audio(buf, 32), 0u);
}

TEST(Movie, DiscardedSoundBytesReadAsZeros) {
    PssMovie spec;
    spec.frames = flat_frames(3);
    spec.sound = stereo_sound(200); // 200 KiB
    auto m = open(kelv::test::pss_movie(spec));
    Bytes got(64, 0xEE);
    // Offsets count from the start of the ADS file, not of the movie, so 0 gives the header's tag.
    m->read_audio_bytes(0, got.data(), got.size());
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), (Bytes{'S', 'S', 'h', 'd'}));
    m->read_audio_bytes(100000, got.data(), got.size());
    EXPECT_EQ(Bytes(got.begin(), got.end()), Bytes(spec.sound.begin() + 100000, spec.sound.begin() + 100064));
    EXPECT_EQ(m->discarded_sound_bytes(), 100000u); // more than 64 KiB before the request went
    // Refilled with a value other than zero, so the zeros expected next must have been written by
    // the call.
    std::fill(got.begin(), got.end(), 0xEE);
    // Offset 10 lies in the 100000 bytes already let go, and reading cannot go back for them.
    m->read_audio_bytes(10, got.data(), got.size());
    EXPECT_EQ(got, Bytes(64, 0));
    // Beyond the end of the file: zeros, and the sound ends.
    m->read_audio_bytes(10'000'000, got.data(), got.size());
    EXPECT_EQ(got, Bytes(64, 0));
    std::int16_t buf[64];
    EXPECT_EQ(m->read_audio(buf, 16), 0u);
}

TEST(Movie, PlaysWithoutAnyStamp) {
    PssMovie spec;
    spec.frames = flat_frames(4);
    spec.first_pts = -1;
    auto m = open(kelv::test::pss_movie(spec));
    EXPECT_EQ(m->info.video_start_pts, -1);
    Frame f;
    int n = 0;
    while (m->next_frame(f)) ++n;
    EXPECT_EQ(n, 4);
}

// A sound header at the start and 40 MiB of video before the sound body: reading sound
// stops queueing video at 32 MiB and gives silence.
TEST(Movie, ReadingAheadForSoundQueuesAtMost32MiBOfVideo) {
    const Bytes sound = stereo_sound(4);
    PssMovie spec;
    spec.frames = flat_frames(1);
    Bytes b;
    // The first 40 bytes are the complete header, enough for the movie to report sound while the
    // samples are still far away.
    kelv::test::pss_sound(b, Bytes(sound.begin(), sound.begin() + 40), 90000);
    const Bytes picture = kelv::test::pss_movie(spec);
    b.insert(b.end(), picture.begin(), picture.end() - 4);
    Bytes filler;
    kelv::test::pss_mpeg2_pack(filler);
    // Zeros hold no start code, so these packets add bytes to the video queue but no pictures.
    kelv::test::pss_packet(filler, 0xE0, kelv::test::pes_payload(0, 0, 0, 0, Bytes(60000, 0)));
    while (b.size() < (40u << 20)) b.insert(b.end(), filler.begin(), filler.end());
    kelv::test::pss_sound(b, Bytes(sound.begin() + 40, sound.end()), -1);
    auto m = open(b);
    ASSERT_TRUE(m->info.has_audio);
    std::vector<std::int16_t> buf(2 * 896);
    // The full count comes back although no sound was reached, because 0 would mean the sound had
    // ended.
    EXPECT_EQ(m->read_audio(buf.data(), 896), 896u);
    EXPECT_GE(m->queued_video_bytes(), torv::video::kMaxQueuedVideoBytes);
    // A packet's length field has 16 bits, so the last packet accepted can exceed the limit by
    // less than 65536 bytes.
    EXPECT_LT(m->queued_video_bytes(), torv::video::kMaxQueuedVideoBytes + 65536);
    EXPECT_EQ(buf, std::vector<std::int16_t>(buf.size(), 0));
}

struct ErrorCase {
    const char* name;
    // A function rather than the bytes, so a file is built when its test runs and not while the
    // cases are being registered.
    std::function<Bytes()> file;
    std::string error;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class MovieErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(MovieErrors, Refused) {
    const Bytes file = GetParam().file();
    // The error has to come from the constructor: nothing is read from the movie afterwards.
    EXPECT_EQ(kelv::test::error_of([&] { Movie m(reader(file), file.size()); }), GetParam().error);
}

Bytes with_sound(Bytes ads) {
    PssMovie spec;
    spec.frames = flat_frames(2);
    spec.sound = std::move(ads);
    return kelv::test::pss_movie(spec);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MovieErrors,
    testing::Values(
        ErrorCase{"empty", [] { return Bytes{}; }, "PSS: no MPEG video stream found"},
        ErrorCase{"sound_only",
                  [] {
                      Bytes b;
                      kelv::test::pss_sound(b, stereo_sound(2), 0);
                      return b;
                  },
                  "PSS: no MPEG video stream found"},
        ErrorCase{"garbage_video",
                  [] {
                      Bytes b;
                      // 1500 packets exceed the 1024 that the probe reads, so it gives up at its
                      // limit rather than at the end of the file.
                      for (int i = 0; i < 1500; ++i) kelv::test::pss_video(b, Bytes(100, 0x42), i * 3600);
                      return b;
                  },
                  "PSS: no MPEG sequence header in the first packets"},
        ErrorCase{"interleave_0",
                  [] { return with_sound(kelv::test::ads_file(torv::kAdsCodecAdpcm, 48000, 2, 0, Bytes(1024, 0))); },
                  "ADS: bad interleave"},
        ErrorCase{"nine_channels",
                  [] { return with_sound(kelv::test::ads_file(torv::kAdsCodecAdpcm, 48000, 9, 16, Bytes(288, 0))); },
                  "ADS: bad format"},
        ErrorCase{"no_ssbd",
                  [] {
                      Bytes ads = stereo_sound(1);
                      // Byte 32 begins the SSbd tag that follows the 32-byte header part.
                      ads[32] = 'X';
                      return with_sound(ads);
                  },
                  "ADS: missing SSbd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Movie, ThrowingReadersPassTheirErrorOut) {
    PssMovie spec;
    spec.frames = flat_frames(40);
    spec.sound = stereo_sound(100);
    const Bytes file = kelv::test::pss_movie(spec);
    auto inner = reader(file);
    // Shared between this test and the copies of the reader, so changing the value changes where
    // they fail.
    auto limit = std::make_shared<std::uint64_t>(0);
    auto flaky = [inner, limit](std::uint64_t offset, void* dst, std::size_t n) {
        if (offset + n > *limit) throw std::runtime_error("disc removed");
        inner(offset, dst, n);
    };
    // With a limit of 0 the very first read fails, inside the constructor.
    EXPECT_THROW(Movie(flaky, file.size()), std::runtime_error);
    *limit = 65536;
    // The first 64 KiB are enough to construct the movie; the failure then comes while pictures
    // are being read, and must reach the caller instead of looking like the end.
    Movie m(flaky, file.size());
    Frame f;
    EXPECT_THROW(
        {
            while (m.next_frame(f)) {
            }
        },
        std::runtime_error);
}

// Cut anywhere (every packet boundary and inside packets): refused, or played to its end.
TEST(Movie, CutFilesEndCleanly) {
    PssMovie spec;
    spec.frames = flat_frames(4);
    spec.sound = stereo_sound(6);
    const Bytes file = kelv::test::pss_movie(spec);
    int refused = 0, played = 0;
    // Tries each length up to 40 bytes, then lengths about 2.5% apart, so the start is covered
    // closely without testing thousands of long cuts.
    for (std::size_t cut = 0; cut < file.size(); cut += 1 + cut / 40) {
        const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        std::unique_ptr<Movie> m;
        try {
            m = open(part);
        } catch (const torv::FormatError&) {
            ++refused;
            continue;
        }
        Frame f;
        int frames = 0;
        while (m->next_frame(f)) ASSERT_LT(++frames, 10);
        EXPECT_FALSE(m->next_frame(f));
        std::vector<std::int16_t> buf(2 * 500);
        std::size_t total = 0;
        // The bound, like the ten frames above, turns a movie that does not end into a failure
        // instead of a hang.
        for (std::size_t n; (n = m->read_audio(buf.data(), 500)) > 0;) ASSERT_LT(total += n, 1u << 20);
        ++played;
    }
    // Both outcomes must occur, or the loop would have tested one side only.
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
}

TEST(Movie, AbsurdPacketLengthsEndTheData) {
    PssMovie spec;
    spec.frames = flat_frames(2);
    Bytes file = kelv::test::pss_movie(spec);
    const Bytes head(file.begin(), file.end() - 4);
    Bytes b = head;
    kelv::test::pss_start(b, 0xE0);
    // The length asks for far more than the file holds, so this packet cannot be completed and the
    // data ends with it.
    b.insert(b.end(), {0xFF, 0xFF, 1, 2, 3}); // 65535 bytes promised, 3 present
    auto m = open(b);
    Frame f;
    int n = 0;
    while (m->next_frame(f)) ++n;
    // Both pictures before the broken packet still come out.
    EXPECT_EQ(n, 2);
}

} // namespace
