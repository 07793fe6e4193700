/*
 * Tests how music streams are opened, decoded and looped, from the choice of a type by file name
 * up to whole files compared with the output of sox and ffmpeg. The first part needs no external
 * programs: it drives the helpers, the byte source and the loop logic with small tables and an
 * in-memory counting decoder. The openers are then given WAV and Ogg bytes built by hand, valid
 * and hostile. The tool fixtures make real files in a temporary directory and drain the streams
 * through one shared reading helper. Counts passed to and returned by read and decode are frames,
 * while the buffers hold interleaved samples, so sizes are multiplied by the channel count.
 */
#include "engine/audio/music_decoders.h"
#include "engine/audio/music_stream.h"

#include "tests/support/case_name.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

namespace torv {
namespace {

using kelv::test::Bytes;

// Case is ignored, and a dot counts only in the last path component, with both slash and backslash
// as separators: "dir.old/readme" has no extension. A name that is nothing but an extension, such
// as ".flac", still gets its type.
TEST(MusicFileType, FromTheExtension) {
    struct Case {
        const char* path;
        MusicFileType type;
    } cases[] = {
        {"/music/Song.MP3", MusicFileType::mp3}, {"take.wave", MusicFileType::wav}, {"a.oga", MusicFileType::ogg},
        {"x.ogg", MusicFileType::ogg},           {"x.FlAc", MusicFileType::flac},   {"x.wav", MusicFileType::wav},
        {"dir.old/readme", MusicFileType::none}, {"song.", MusicFileType::none},    {".flac", MusicFileType::flac},
        {"D:\\songs.new\\track", MusicFileType::none}, {"noext", MusicFileType::none}, {"x.m4a", MusicFileType::none},
    };
    for (const Case& c : cases) EXPECT_EQ(music_file_type(c.path), c.type) << c.path;
}

// This predicate is not the negation of a playable type: "x.txt" yields false here although it is
// no music file either. The bare name "wv" and the directory "x.wv/file" check that the extension
// must follow a dot in the last component.
TEST(MusicFileType, Unplayable) {
    for (const char* p : {"x.M4A", "x.wv", "a/b.aac", "c.opus", "d.AIFF", "e.wma", "f.ape", "g.alac", "h.mp4", "i.m4b", "j.aif"})
        EXPECT_TRUE(unplayable_music_file(p)) << p;
    for (const char* p : {"x.mp3", "x.txt", "x.flac", "wv", "x.wv/file"}) EXPECT_FALSE(unplayable_music_file(p)) << p;
}

// The key matches without regard to case and must be followed at once by "=" and digits alone, so
// a sign, a space or a fraction gives nullopt. Leading zeros are decimal, not octal: 0010 is 10.
// The 18-digit value is taken, while the 19-digit one is refused even though it would fit in 64
// bits.
TEST(LoopTag, Table) {
    struct Case {
        const char* comment;
        const char* key;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"LOOPSTART=1000", "loopstart", 1000},
        {"LoopLength=500", "looplength", 500},
        {"loopstart=0010", "loopstart", 10},
        {"loopstart= 10", "loopstart", std::nullopt},
        {"loopstart=+10", "loopstart", std::nullopt},
        {"loopstart=", "loopstart", std::nullopt},
        {"loopstart=1.5", "loopstart", std::nullopt},
        {"loopstart=123456789012345678", "loopstart", 123456789012345678ull},
        {"loopstart=1234567890123456789", "loopstart", std::nullopt},
        {"loopstart", "loopstart", std::nullopt},
        {"loopstart 10", "loopstart", std::nullopt},
        {"loopstartx=10", "loopstart", std::nullopt},
        {"loopend=99", "loopstart", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(music::loop_tag(c.comment, c.key), c.value) << c.comment;
}

// The second argument of seek is the origin: 0 is the start, 1 the current position, 2 the end. A
// position equal to the size is valid and reads nothing.
TEST(MusicSource, SeekReadAndTell) {
    auto data = std::make_shared<const std::vector<std::uint8_t>>(100, 7);
    music::Source s(data);
    EXPECT_TRUE(s.seek(100, 0));
    std::uint8_t buf[8];
    EXPECT_EQ(s.read(buf, 8), 0u);
    EXPECT_FALSE(s.seek(101, 0));
    EXPECT_FALSE(s.seek(-1, 0));
    std::int64_t pos = 0;
    // The two refused seeks above must leave the position alone, so it is still 100 from the first
    // one.
    s.tell(&pos);
    EXPECT_EQ(pos, 100);
    // Four bytes before the end is position 96, so a read of 8 comes back short with 4 and leaves
    // the position at 100. Going back 100 from there lands exactly on 0, and one byte further back
    // is refused.
    EXPECT_TRUE(s.seek(-4, 2));
    EXPECT_EQ(s.read(buf, 8), 4u);
    EXPECT_TRUE(s.seek(-100, 1));
    EXPECT_FALSE(s.seek(-1, 1));
}

// The exception must not escape from read, because the callers of a source are decoder libraries
// that expect a short count. A single call is counted, so a failed read is not retried.
TEST(MusicSource, ThrowingCallbackReadsNothingAndKeepsPosition) {
    int calls = 0;
    music::Source s([&](std::uint64_t, void*, std::size_t) {
        ++calls;
        throw std::runtime_error("gone");
    }, 50);
    std::uint8_t buf[10];
    EXPECT_EQ(s.read(buf, 10), 0u);
    std::int64_t pos = -1;
    s.tell(&pos);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(calls, 1);
}

// A decoder of a counting signal: frame i holds the value i, so reads show where they came from.
class CountingStream final : public music::DecodedStream {
public:
    // The loop points are stored directly and skip the checks of set_tag_loop, so a test can set
    // any pair it wants. Both at 0 means there are no points.
    CountingStream(bool loop, std::uint64_t total, std::uint64_t start, std::uint64_t end, bool seekable = true)
        : DecodedStream(loop), total_(total), seekable_(seekable) {
        loop_start_ = start;
        loop_end_ = end;
    }
    std::uint32_t sample_rate() const override { return 1000; }
    std::uint32_t channels() const override { return 1; }
    std::uint64_t total_frames() const override { return total_; }
    // The counter is 64-bit and the result is clipped to what remains, so a short count marks the
    // end and 0 follows it. The subtraction is unsigned: at_ must not pass total_, which seek
    // ensures by refusing larger frames. Totals here stay small enough for a frame number to fit
    // in a short.
    std::size_t decode(short* out, std::size_t frames) override {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, total_ - at_));
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<short>(at_ + i);
        at_ += n;
        return n;
    }
    // Moves the decoder's own cursor and leaves the base's position_ alone. The end itself is a
    // valid target.
    bool seek(std::uint64_t frame) override {
        if (!seekable_ || frame > total_) return false;
        at_ = frame;
        return true;
    }
    // Puts the stream in the state it would have after reading up to this frame. The cursor and
    // the base's position_ have to move together, or the loop end would be measured from a
    // different place than the one being decoded.
    void jump(std::uint64_t frame) {
        at_ = frame;
        position_ = frame;
    }
    // Clears the points first, so that what a test then sees was put there by set_tag_loop. The
    // arguments are start, length and end, in that order.
    void tags(std::optional<std::uint64_t> s, std::optional<std::uint64_t> l, std::optional<std::uint64_t> e) {
        loop_start_ = loop_end_ = 0;
        set_tag_loop(s, l, e);
    }

private:
    std::uint64_t total_;
    // The next frame that decode will hand out.
    std::uint64_t at_ = 0;
    // When false, every seek fails, which imitates a source that cannot go back to its loop start.
    bool seekable_;
};

// A read does not run across the loop end. From 1400 a request for 512 gives 1500 - 1400 = 100
// frames, and the jump to 1000 shows in the next read. Ten frames later the position is 1010
// frames at 1000 Hz, or 1.010 s.
TEST(DecodedStream, StopsAtTheLoopEndAndJumpsBack) {
    CountingStream s(true, 3000, 1000, 1500);
    s.jump(1400);
    std::vector<short> out(512);
    EXPECT_EQ(s.read(out.data(), 512), 100u);
    EXPECT_EQ(out[0], 1400);
    EXPECT_EQ(out[99], 1499);
    EXPECT_EQ(s.read(out.data(), 10), 10u);
    EXPECT_EQ(out[0], 1000);
    EXPECT_DOUBLE_EQ(s.position_seconds(), 1.010);
}

// Without loop points a looping stream goes back to frame 0 after its last frame. The position is
// that within the file and not the time played: after two laps of 50 frames it is 0.050 s.
TEST(DecodedStream, LoopsWholeFileWithoutPointsAndEndsWithoutLoop) {
    CountingStream looping(true, 50, 0, 0);
    std::vector<short> out(64);
    EXPECT_EQ(looping.read(out.data(), 64), 50u);
    EXPECT_EQ(looping.read(out.data(), 64), 50u);
    EXPECT_EQ(out[0], 0);
    EXPECT_DOUBLE_EQ(looping.position_seconds(), 0.050);

    CountingStream once(false, 50, 0, 0);
    EXPECT_EQ(once.read(out.data(), 64), 50u);
    EXPECT_EQ(once.read(out.data(), 64), 0u);
    EXPECT_EQ(once.read(out.data(), 64), 0u);

    CountingStream empty(true, 0, 0, 0);
    EXPECT_EQ(empty.read(out.data(), 64), 0u); // yields nothing at its start: ends, no spin

    CountingStream stuck(true, 2000, 1000, 1500, false); // failed seek plays on past the end
    // From 1400 the first read ends at 1464 and the second is cut at the loop end, 1500. The third
    // has to seek back, fails, and so carries on with frame 1500.
    stuck.jump(1400);
    stuck.read(out.data(), 64);
    stuck.read(out.data(), 64);
    EXPECT_EQ(stuck.read(out.data(), 10), 10u);
    EXPECT_EQ(out[0], 1500);
}

// The loop end is exclusive: start 1000 and length 500 give 1500. A loop needs a start together
// with a length or an end, and an end equal to the total is allowed. Rejected tags leave both
// points at 0, so the stream loops as a whole.
TEST(DecodedStream, LoopRulesFromTags) {
    struct Case {
        std::uint64_t total;
        std::optional<std::uint64_t> start, length, end;
        std::uint64_t want_start, want_end;
    } cases[] = {
        {3000, 1000, 500, std::nullopt, 1000, 1500},
        {3000, 1000, std::nullopt, std::nullopt, 0, 0}, // start alone
        {3000, std::nullopt, 500, 900, 0, 0},
        {3000, 1000, std::nullopt, 1000, 0, 0},          // start at the end
        {3000, 1000, std::nullopt, 3001, 0, 0},          // end beyond the total
        {3000, 1000, std::nullopt, 3000, 1000, 3000},
        {3000, 100, 50, 2000, 100, 150},                 // the length wins
        {0, 100, std::nullopt, 999999, 100, 999999},     // unknown total
    };
    for (const Case& c : cases) {
        CountingStream s(true, c.total, 0, 0);
        s.tags(c.start, c.length, c.end);
        EXPECT_EQ(s.loop_start(), c.want_start);
        EXPECT_EQ(s.loop_end(), c.want_end);
    }
}

// Copies the bytes into a shared vector, the form that the memory opener and Source take, so a
// stream can outlive the fixture it was made from.
std::shared_ptr<const std::vector<std::uint8_t>> shared(const Bytes& b) {
    return std::make_shared<const std::vector<std::uint8_t>>(b);
}

// Makes a sawtooth between -15000 and 14999, the same on each run. With the default step, sample 0
// is -15000 and sample 1 is -14963; at sample 811 the product 30007 wraps to 7, giving -14993.
// Neighbouring samples differ, so a shifted read shows up in a comparison.
std::vector<std::int16_t> ramp(std::size_t n, int step = 37) {
    std::vector<std::int16_t> s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((static_cast<int>(i) * step) % 30000 - 15000);
    return s;
}

// Drains a stream into interleaved samples until a read returns 0. The cap counts samples, not
// frames, and is what stops the loop on a looping stream. It is tested before each read, so the
// result can exceed it by up to one buffer.
std::vector<std::int16_t> read_all(MusicStream& s, std::size_t cap = 1u << 24) {
    std::vector<std::int16_t> out;
    std::vector<short> buf(4096 * s.channels());
    while (out.size() < cap) {
        std::size_t n = s.read(buf.data(), 4096);
        if (n == 0) break;
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n * s.channels()));
    }
    return out;
}

// Both ends of the rate range, 8000 and 384000 Hz, are accepted, and one step outside is refused;
// 8 channels open and 9 do not. Each file has 100 frames whatever its channel count, so length
// plays no part in the result.
TEST(WavStream, LimitsOfChannelsAndRate) {
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels;
        bool opens;
    } cases[] = {{8000, 2, true}, {384000, 1, true}, {7999, 2, false}, {384001, 2, false}, {44100, 8, true}, {44100, 9, false}};
    for (const Case& c : cases) {
        auto s = open_music_memory(shared(kelv::test::wav_file(c.rate, c.channels, ramp(c.channels * 100u))),
                                   MusicFileType::wav, false);
        EXPECT_EQ(s != nullptr, c.opens) << c.rate << " Hz " << c.channels << " ch";
    }
}

TEST(WavStream, SamplerLoopCoversTheWholeFile) {
    auto samples = ramp(2 * 300);
    // The last two arguments are the first and the last frame of the sampler loop. The last frame
    // is inclusive in the file, so 299 becomes the exclusive loop end 300, which is also the
    // length of the data.
    auto s = open_music_memory(shared(kelv::test::wav_file(22050, 2, samples, 0, 299)), MusicFileType::wav, true);
    ASSERT_TRUE(s);
    auto* d = dynamic_cast<music::DecodedStream*>(s.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->loop_start(), 0u);
    EXPECT_EQ(d->loop_end(), 300u);
    std::vector<short> out(2 * 400);
    EXPECT_EQ(s->read(out.data(), 400), 300u);
    EXPECT_EQ(s->read(out.data(), 400), 300u);
    EXPECT_EQ(out[0], samples[0]);
    // A loop that ends past the data is ignored.
    auto bad = open_music_memory(shared(kelv::test::wav_file(22050, 2, samples, 10, 300)), MusicFileType::wav, true);
    ASSERT_TRUE(bad);
    // Last frame 300 would mean an exclusive end of 301 in a file of 300 frames. The loop is
    // dropped, but the file still opens.
    EXPECT_EQ(dynamic_cast<music::DecodedStream*>(bad.get())->loop_end(), 0u);
}

TEST(MusicOpeners, RefusalsAndSilentFailures) {
    kelv::test::LogCapture log;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "bad.mp3", std::string(4096, 'x'));
    std::string bad = (dir / "bad.mp3").string();
    EXPECT_FALSE(open_music_file(bad, false));
    EXPECT_TRUE(log.has("music: cannot decode " + bad));
    // Cleared so that the check for an empty log below covers just the two calls in between:
    // probing a file that does not decode, and opening one that does not exist, are both silent.
    log.clear();
    EXPECT_FALSE(music_file_decodes(bad));
    EXPECT_FALSE(open_music_file((dir / "missing.wav").string(), false));
    EXPECT_TRUE(log.lines().empty());

    EXPECT_FALSE(open_music_memory(nullptr, MusicFileType::wav, false));
    EXPECT_FALSE(open_music_reader(10, nullptr, MusicFileType::wav, false));
    EXPECT_FALSE(open_music_memory(shared(kelv::test::wav_file(8000, 1, ramp(10))), MusicFileType::none, false));
    // A WAV handed to another decoder is not tried with its own.
    EXPECT_FALSE(open_music_memory(shared(kelv::test::wav_file(8000, 1, ramp(10))), MusicFileType::flac, false));

    // Ogg: 0 bytes and more than 256 MiB are refused before anything is read.
    bool called = false;
    // Records the call and leaves the destination unfilled, which does no harm because neither
    // size may get as far as a read.
    auto reader = [&](std::uint64_t, void*, std::size_t) { called = true; };
    EXPECT_FALSE(open_music_reader(0, reader, MusicFileType::ogg, false));
    EXPECT_FALSE(open_music_reader(kOggMaxBytes + 1, reader, MusicFileType::ogg, false));
    EXPECT_FALSE(called);
}

TEST(MusicOpeners, HostileSizesInHeadersAreRefused) {
    // A WAV whose trailing chunk claims 4 GiB: the decoder would keep it whole as metadata.
    const Bytes wav = {
        'R', 'I', 'F', 'F', 0x34, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a',
        4, 0, 0, 0, 1, 0, 2, 0, 'a', 'b', 'c', 'd', 0xF0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,
    };
    EXPECT_FALSE(open_music_memory(shared(wav), MusicFileType::wav, false));
    // Ogg Vorbis: the first page with the identification header, then a page of hostile headers.
    const Bytes first_page = {
        'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 30,
        1, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 1, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xB8, 1,
    };
    // Each of these is joined to a fresh copy of the first page, so the two hostile headers are
    // tested in separate files and a refusal of one cannot stand in for the other.
    const Bytes second_pages[] = {
        // A comment header whose one comment claims 2 GiB.
        {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 20,
         3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0x80, 'x'},
        // A setup header whose one codebook has 40 dimensions and a lookup table of type 1:
        // 2^40 overflows the decoder's int arithmetic.
        {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 16, 27,
         3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1,
         5, 'v', 'o', 'r', 'b', 'i', 's', 0, 0x42, 0x43, 0x56, 0x28, 0, 1, 0, 0, 0x90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Bytes& second : second_pages) {
        Bytes ogg = first_page;
        ogg.insert(ogg.end(), second.begin(), second.end());
        EXPECT_FALSE(open_music_memory(shared(ogg), MusicFileType::ogg, false));
    }
}

// Fixtures made by the real tools; a missing tool fails the test.
class ToolFixtures : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp is fatal, so GoogleTest skips the test body and no command runs
    // without its tool.
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "ffprobe"}) ASSERT_TRUE(kelv::test::require_program(tool));
    }
    std::string path(const std::string& name) { return (dir_ / name).string(); }
    // ASSERT leaves this helper but not the test that called it. A test therefore goes on after a
    // failed command, and its own checks of the opened stream stop it.
    void run(const std::string& cmd) { ASSERT_EQ(kelv::test::run_command(cmd), 0) << cmd; }
    Bytes file_bytes(const std::string& name) {
        std::string s = kelv::test::read_file(dir_ / name);
        return Bytes(s.begin(), s.end());
    }
    // Returns what the command printed, by way of a file that each call overwrites. A failure is
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::string output_of(const std::string& cmd) {
        std::string out_file = path("out.txt");
        EXPECT_EQ(kelv::test::run_command(cmd + " > " + out_file), 0) << cmd;
        return kelv::test::read_file(out_file);
    }
    kelv::test::TempDir dir_;
};

// A sweep from 300 to 900 Hz and a steady 440 Hz tone, mixed in different proportions into the two
// channels. As left and right differ, swapped or duplicated channels would fail the comparison.
const char* kSynth = "synth 1.3 sine 300:900 sine 440 remix 1v0.5,2v0.5 1v0.3,2v0.7";

// Both formats are lossless, so the decoded samples must equal the reference byte for byte.
TEST_F(ToolFixtures, WavAndFlacDecodeLikeSox) {
    for (const char* name : {"a.wav", "a.flac"}) {
        run(std::string("sox -n -r 44100 -b 16 -c 2 ") + path(name) + " " + kSynth);
        run(std::string("sox ") + path(name) + " -t s16 " + path("ref.raw"));
        Bytes ref = file_bytes("ref.raw");
        auto s = open_music_file(path(name), false);
        ASSERT_TRUE(s) << name;
        EXPECT_EQ(s->channels(), 2u);
        EXPECT_EQ(s->sample_rate(), 44100u);
        // A reference frame is two channels of 2 bytes, hence the division by 4.
        EXPECT_EQ(s->total_frames(), ref.size() / 4);
        auto got = read_all(*s);
        // Sizes have to agree before memcmp, which reads ref.size() bytes from both buffers.
        ASSERT_EQ(got.size() * 2, ref.size()) << name;
        EXPECT_EQ(std::memcmp(got.data(), ref.data(), ref.size()), 0) << name;
    }
}

// These codecs are lossy and decoders differ in their rounding and in how they trim the ends, so
// rate, channels and length are compared, but not the samples.
TEST_F(ToolFixtures, OggAndMp3MatchFfmpeg) {
    struct Case {
        const char* name;
        const char* make;
        std::uint64_t tolerance; // one codec frame
    } cases[] = {
        {"m.ogg", "sox -n -r 32000 -c 1 %s synth 2.1 sine 500", 2048},
        {"s.mp3", "ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=22050:duration=1.7 -ac 2 -c:a libmp3lame %s", 1152},
    };
    for (const Case& c : cases) {
        char cmd[512];
        // Each command template holds exactly one %s, which receives the output path.
        std::snprintf(cmd, sizeof cmd, c.make, path(c.name).c_str());
        run(cmd);
        std::string info = output_of("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate,channels -of csv=p=0 " + path(c.name));
        unsigned rate = 0, channels = 0;
        // Fatal because the channel count is used as a divisor further down and would stay 0 if
        // parsing failed.
        ASSERT_EQ(std::sscanf(info.c_str(), "%u,%u", &rate, &channels), 2) << info;
        run("ffmpeg -v error -i " + path(c.name) + " -f s16le -y " + path("ref.raw"));
        std::uint64_t ref_frames = file_bytes("ref.raw").size() / (2 * channels);
        auto s = open_music_file(path(c.name), false);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(s->sample_rate(), rate) << c.name;
        EXPECT_EQ(s->channels(), channels) << c.name;
        std::uint64_t frames = read_all(*s).size() / channels;
        // The counts are unsigned, so the smaller is taken from the larger; a plain subtraction
        // could wrap to a huge number.
        EXPECT_LE(frames > ref_frames ? frames - ref_frames : ref_frames - frames, c.tolerance) << c.name;
        // The MP3 total comes from the info header, which counts whole codec frames with the
        // encoder's delay and padding in them.
        if (s->total_frames() != 0) {
            // A total of 0 means that it is unknown and is skipped. The tolerance is doubled here,
            // to 2304 frames for the MP3, to leave room for delay and padding.
            EXPECT_LE(s->total_frames() > ref_frames ? s->total_frames() - ref_frames : ref_frames - s->total_frames(), 2 * c.tolerance)
                << c.name << " total " << s->total_frames() << " decoded " << frames << " ffmpeg " << ref_frames;
        }
    }
}

// The two comments are written in different cases on purpose, as keys must match in any case.
// Start 1000 and length 500 give the exclusive end 1500.
TEST_F(ToolFixtures, LoopCommentsOfFlacAndOgg) {
    for (const char* name : {"l.flac", "l.ogg"}) {
        run(std::string("sox -n -r 8000 -c 1 --comment LOOPSTART=1000 --add-comment LoopLength=500 ") + path(name) +
            " synth 1 sine 200");
        auto s = open_music_file(path(name), true);
        ASSERT_TRUE(s) << name;
        auto* d = dynamic_cast<music::DecodedStream*>(s.get());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->loop_start(), 1000u) << name;
        EXPECT_EQ(d->loop_end(), 1500u) << name;
        std::vector<short> out(2000);
        // Reading exactly 1400 frames leaves 100 before the loop end, which is why each request is
        // limited to what is still wanted. The next read gives those 100 and the one after it the
        // whole loop of 500.
        std::size_t total = 0;
        while (total < 1400) total += s->read(out.data(), std::min<std::size_t>(2000, 1400 - total));
        EXPECT_EQ(s->read(out.data(), 512), 100u) << name;
        EXPECT_EQ(s->read(out.data(), 512), 500u) << name;
        // After a full lap the position is the loop end, 1500, and not 1000: the jump back waits
        // for the next read.
        EXPECT_NEAR(s->position_seconds(), 1500.0 / 8000, 1e-9);
    }
}

TEST_F(ToolFixtures, CutFilesFailOrEndCleanly) {
    run(std::string("sox -n -r 16000 -c 2 ") + path("c.wav") + " synth 0.3 sine 300");
    run(std::string("sox -n -r 16000 -c 2 ") + path("c.flac") + " synth 0.3 sine 300");
    run(std::string("sox -n -r 16000 -c 2 ") + path("c.ogg") + " synth 0.3 sine 300");
    run("ffmpeg -v error -f lavfi -i sine=frequency=300:sample_rate=16000:duration=0.3 -c:a libmp3lame " + path("c.mp3"));
    struct Kind {
        const char* name;
        MusicFileType type;
    } kinds[] = {{"c.wav", MusicFileType::wav}, {"c.flac", MusicFileType::flac}, {"c.ogg", MusicFileType::ogg}, {"c.mp3", MusicFileType::mp3}};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Bytes whole = file_bytes(k.name);
        auto full_stream = open_music_memory(shared(whole), k.type, false);
        ASSERT_TRUE(full_stream);
        // The length of the uncut file is the upper bound for every cut below; it must not be 0,
        // or the comparisons would prove nothing.
        const std::size_t full = read_all(*full_stream).size();
        ASSERT_GT(full, 0u);
        // A cut file gives no more than the whole one holds, then ends and stays ended.
        for (std::size_t cut = 0; cut < whole.size(); cut += 1 + cut / 7) {
            // The distance between cuts grows with the offset: 0, 1, 2 and so on up to 7, then 9,
            // 11. Headers are thus cut at almost every byte while the long audio data is sampled
            // thinly.
            auto part = shared(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
            auto s = open_music_memory(part, k.type, false);
            // Refusing to open a cut file is as good a result as a short stream.
            if (!s) continue;
            // The cap is far above the length of these files, so a stream that never ended would
            // fail this check instead of hanging the test.
            EXPECT_LE(read_all(*s, 1u << 20).size(), full) << "cut at " << cut;
            std::vector<short> more(4096 * s->channels());
            EXPECT_EQ(s->read(more.data(), 4096), 0u) << "cut at " << cut;
        }
        // A callback that fails halfway through: the stream ends short of the whole; a looping one
        // goes back to its start and plays that part again.
        auto data = shared(whole);
        // Serves ranges that lie wholly in the first half and throws for any that reach beyond it.
        // The shared pointer is captured by value, so the bytes live as long as the callback does.
        auto unplugged = [data](std::uint64_t offset, void* dst, std::size_t n) {
            if (offset + n > data->size() / 2) throw std::runtime_error("unplugged");
            std::memcpy(dst, data->data() + offset, n);
        };
        auto once = open_music_reader(whole.size(), unplugged, k.type, false);
        auto looping = open_music_reader(whole.size(), unplugged, k.type, true);
        // Whether a file opens must not depend on the loop flag.
        ASSERT_EQ(!once, !looping);
        if (!once) continue; // a decoder that needs the whole file at opening
        const std::vector<std::int16_t> part = read_all(*once, 1u << 20);
        EXPECT_LT(part.size(), full);
        std::vector<short> more(4096 * once->channels());
        EXPECT_EQ(once->read(more.data(), 4096), 0u);
        // An empty part has nothing to repeat, and its size is the divisor of the modulo below.
        if (part.empty()) continue;
        // The looping stream does not end by itself, so the cap sets the length at three laps.
        // Whole buffers are appended, so the result may be longer, and the first three laps are
        // compared.
        const std::vector<std::int16_t> again = read_all(*looping, 3 * part.size());
        ASSERT_GE(again.size(), 3 * part.size());
        for (std::size_t i = 0; i < 3 * part.size(); ++i) ASSERT_EQ(again[i], part[i % part.size()]) << "sample " << i;
    }
}

// A WAV file of the given format chunk and data bytes.
Bytes riff_wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t block, std::uint16_t bits,
               const Bytes& data, const Bytes& extra = {}) {
    // The fields are written as given, with no check that they agree, which lets the tests declare
    // a bit depth that does not match the block size. The block is the size of one frame over all
    // channels, or of one compressed block for ADPCM.
    Bytes out;
    // Writes the low byte first, as RIFF requires, whatever the byte order of the host; u32 is
    // built from two of these, low half first.
    auto u16 = [&](std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto tag4 = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag4("RIFF");
    // The RIFF size leaves out its own 8-byte header. For 4 data bytes and no extra it is 4 + 24 +
    // 8 + 4 = 40, in a file of 48 bytes.
    u32(static_cast<std::uint32_t>(4 + 8 + 16 + extra.size() + 8 + data.size()));
    tag4("WAVE");
    tag4("fmt ");
    u32(static_cast<std::uint32_t>(16 + extra.size()));
    u16(tag);
    u16(channels);
    u32(rate);
    u32(rate * block);
    u16(block);
    u16(bits);
    out.insert(out.end(), extra.begin(), extra.end());
    tag4("data");
    u32(static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(WavStream, FormatChunkSizeThatWrapsBackwardsIsRefused) {
    // 0xFFFFFFF8 as an int is a seek 8 bytes back, onto the chunk's own header: followed, the
    // decoder would read the same chunk forever.
    Bytes wav = riff_wav(1, 1, 8000, 2, 16, {});
    // Keeps the 12-byte RIFF header, the format chunk of 8 + 16 bytes and two bytes of the next
    // tag, so there is no data chunk to stop at. Bytes 16 to 19 are the size field of the format
    // chunk, low byte first.
    wav.resize(38);
    wav[16] = 0xF8;
    wav[17] = wav[18] = wav[19] = 0xFF;
    EXPECT_FALSE(open_music_memory(shared(wav), MusicFileType::wav, false));
}

TEST(WavStream, FloatSamplesConvertAsTheDecoderDoesAndNaNIsSilence) {
    const float in[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), -0.25f, 2.0f, -std::numeric_limits<float>::infinity(), 1.0f};
    // Values are clamped to the range -1 to 1 before conversion: 2.0 becomes 1.0, giving 65535 -
    // 32768 = 32767, and minus infinity becomes -1.0, giving -32768. NaN passes no comparison, so
    // clamping cannot catch it and it needs its own rule.
    const std::int16_t want[] = {16383, 0, -8193, 32767, -32768, 32767};
    Bytes data(sizeof in);
    std::memcpy(data.data(), in, sizeof in);
    auto s = open_music_memory(shared(riff_wav(3, 1, 8000, 4, 32, data)), MusicFileType::wav, false);
    ASSERT_TRUE(s);
    EXPECT_EQ(read_all(*s), std::vector<std::int16_t>(std::begin(want), std::end(want)));

    const double in64[] = {0.5, std::numeric_limits<double>::quiet_NaN(), -1.5};
    Bytes data64(sizeof in64);
    std::memcpy(data64.data(), in64, sizeof in64);
    auto s64 = open_music_memory(shared(riff_wav(3, 1, 8000, 8, 64, data64)), MusicFileType::wav, false);
    ASSERT_TRUE(s64);
    EXPECT_EQ(read_all(*s64), (std::vector<std::int16_t>{16383, 0, -32768}));
}

// Float streams of depths other than 32 and 64 bits: dr_wav takes a sample's bytes from the
// block (4 bytes a float, 8 a double, any other size silence); its own conversion of them to
// 16 bits turns NaN into an int (undefined: UBSan reports it), so they never reach it.
struct OddFloatCase {
    const char* note;
    // The size of a sample is the block divided by the channels, not the bits divided by 8: two
    // floats in a stereo block make 8 bytes, even though 25 bits are declared.
    std::uint16_t channels, block, bits;
    Bytes data;
    std::vector<std::int16_t> want;
};

// Copies the floats in the byte order of the host, which matches the WAV format on little-endian
// machines. An initializer_list is contiguous, so one memcpy takes them all.
Bytes float_bytes(std::initializer_list<float> values) {
    Bytes out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

Bytes double_bytes(std::initializer_list<double> values) {
    Bytes out(values.size() * 8);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Empty: it exists to give GoogleTest a suite name to attach the parameters to.
class WavOddFloat : public testing::TestWithParam<OddFloatCase> {};

TEST_P(WavOddFloat, DecodesAsTheLibraryReadsWithNaNSilent) {
    const OddFloatCase& c = GetParam();
    const Bytes wav = riff_wav(3, c.channels, 8000, c.block, c.bits, c.data);
    auto s = open_music_memory(shared(wav), MusicFileType::wav, false);
    ASSERT_TRUE(s);
    EXPECT_EQ(read_all(*s), c.want);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The silent cases still yield one sample for each block: 6 bytes in blocks of 3 give two zeros,
// and 5 bytes in one block give one. An unreadable depth thus keeps the length of the stream.
INSTANTIATE_TEST_SUITE_P(
    Depths, WavOddFloat,
    testing::Values(
        // The 48-byte file: one NaN sample declared as 25 bits in a 4-byte block.
        OddFloatCase{"25 bits NaN", 1, 4, 25, float_bytes({kNaN}), {0}},
        // (0.5 + 1) x 32767.5 = 49151.25, less 32768; (-0.25 + 1) x 32767.5 = 24575.6 less 32768.
        OddFloatCase{"25 bits stereo floats", 2, 8, 25, float_bytes({0.5f, -0.25f, kNaN, 3.0f}), {16383, -8193, 0, 32767}},
        OddFloatCase{"57 bits doubles", 1, 8, 57, double_bytes({-kInf, std::nan(""), 1.0}), {-32768, 0, 32767}},
        OddFloatCase{"24 bits silence", 1, 3, 24, Bytes{0x00, 0x00, 0xC0, 0x7F, 0xFF, 0xFF}, {0, 0}},
        OddFloatCase{"16 bits silence", 1, 2, 16, Bytes{0x00, 0x7E, 0xFF, 0xFF}, {0, 0}},
        OddFloatCase{"33 bits in 5 bytes silence", 1, 5, 33, Bytes{0, 0, 0xC0, 0x7F, 0}, {0}}),
    kelv::test::NoteName{});

// MS-ADPCM: the format chunk's extra bytes (samples per block and the seven standard
// coefficient pairs) and one mono block of the header then nibbles.
Bytes ms_adpcm_mono(std::int16_t step, std::uint8_t nibbles, std::size_t block) {
    // The extension size that comes first counts what follows it: 2 bytes for samples per block, 2
    // for the number of pairs and 7 x 4 for the coefficients make 32.
    Bytes extra = {32, 0};
    // The 7-byte block header carries two samples itself, and each byte after it holds two more as
    // nibbles. A block of 256 bytes gives 249 x 2 + 2 = 500.
    const std::size_t samples = (block - 7) * 2 + 2;
    extra.insert(extra.end(), {std::uint8_t(samples), std::uint8_t(samples >> 8), 7, 0});
    const std::int16_t coefficients[] = {256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232};
    for (const std::int16_t c : coefficients) extra.insert(extra.end(), {std::uint8_t(c), std::uint8_t(std::uint16_t(c) >> 8)});
    // The block header: index of the coefficient pair, the starting step, then the two previous
    // samples, both 0.
    Bytes data = {0, std::uint8_t(step), std::uint8_t(std::uint16_t(step) >> 8), 0, 0, 0, 0};
    // Fills the rest of the block with the same nibble pair. The block must be at least 7 bytes
    // long, or this would cut the header.
    data.resize(block, nibbles);
    return riff_wav(2, 1, 8000, static_cast<std::uint16_t>(block), 4, data, extra);
}

TEST(WavStream, MsAdpcmStepThatKeepsGrowingStaysInRange) {
    // Every nibble asks for the steepest growth: unheld, the step passes 2^28 within a block
    // and nibble × step overflows inside the decoder (UBSan reports it).
    auto data = shared(ms_adpcm_mono(32767, 0x88, 256));
    auto s = open_music_memory(data, MusicFileType::wav, false);
    ASSERT_TRUE(s);
    const auto samples = read_all(*s);
    ASSERT_EQ(samples.size(), (256u - 7) * 2 + 2);
    // The same through the loop's seek, which decodes forward to the frame.
    auto looping = music::open_wav(music::Source(data), true);
    ASSERT_TRUE(looping);
    // Frame 300 lies inside the single block of 500, so the decoder cannot start there and has to
    // rebuild step and history from the block header. The 50 frames that follow must equal samples
    // 300 to 349 of the straight read.
    ASSERT_TRUE(looping->seek(300));
    std::vector<short> out(50);
    ASSERT_EQ(looping->decode(out.data(), 50), 50u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), samples.begin() + 300));
}

// Checks seeking in a format where each sample depends on those before it in its block. One stream
// is read from start to end as the reference, and a second one over the same bytes is moved about;
// mono and stereo are both tried.
TEST_F(ToolFixtures, MsAdpcmSeeksLandWhereReadingArrives) {
    for (const char* layout : {"1", "2"}) {
        const std::string name = std::string("ms") + layout + ".wav";
        run("ffmpeg -v error -f lavfi -i sine=frequency=300:sample_rate=22050:duration=0.7 -ac " + std::string(layout) +
            " -c:a adpcm_ms " + path(name));
        const auto bytes = shared(file_bytes(name));
        auto s = open_music_memory(bytes, MusicFileType::wav, false);
        ASSERT_TRUE(s);
        const auto want = read_all(*s);
        const std::size_t channels = s->channels();
        ASSERT_EQ(want.size(), s->total_frames() * channels);
        auto d = music::open_wav(music::Source(bytes), false);
        ASSERT_TRUE(d);
        // The order matters: forwards to 5000, back to 17, then forwards to the last three frames.
        // This covers a backward seek from a used decoder and a read that ends exactly at the
        // total.
        for (const std::uint64_t at : {std::uint64_t{5000}, std::uint64_t{17}, d->total_frames() - 3}) {
            ASSERT_TRUE(d->seek(at));
            std::vector<short> out(3 * channels);
            ASSERT_EQ(d->decode(out.data(), 3), 3u);
            // The target is a frame number, while the reference holds interleaved samples, hence
            // the factor of channels.
            EXPECT_TRUE(std::equal(out.begin(), out.end(), want.begin() + static_cast<std::ptrdiff_t>(at * channels))) << at;
        }
    }
}

} // namespace
} // namespace torv
