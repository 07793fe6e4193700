/*
 * Tests the player's music library from the folder scan to the saved song list, the gains and the
 * background measuring. A scan and the measuring each work on a thread of their own, and their
 * results reach the public members only when the library is polled or cancelled; the tests
 * therefore either poll until something holds or wait without polling to catch results not yet
 * taken. The Probe class opens the inner queues and flags, and the measuring mutex has to be held
 * to look at the queues or results. ToneStream and the disc openers replace real songs and let a
 * test block, count or fail a measurement.
 */
#include "engine/audio/music_library.h"

#include "engine/audio/music_stream.h"

#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace torv::race {
namespace {

namespace fs = std::filesystem;
namespace t = kelv::test;

// Reaches the library's inner state.
class Probe : public MusicLibrary {
public:
    using MusicLibrary::disc_queue;
    using MusicLibrary::measure_mutex;
    using MusicLibrary::measure_stop;
    using MusicLibrary::results;
    using MusicLibrary::scanning;
    using MusicLibrary::rescan_requested;
    using MusicLibrary::song_queue;
    using MusicLibrary::stored;
    using MusicLibrary::take_measured;
    using MusicLibrary::dirty;

    // Copies the ids from front to back while holding the mutex, since the measuring thread works
    // on the same queue.
    std::vector<std::uint64_t> queued_ids() {
        std::lock_guard lock(measure_mutex);
        std::vector<std::uint64_t> ids;
        for (const auto& e : song_queue) ids.push_back(e.first);
        return ids;
    }
    // Polls until the scan result is taken (the scan thread is real, so this waits for it).
    void settle() {
        // The bound allows 20,000 waits of a millisecond or more, at least 20 seconds, so a scan
        // that hangs ends in a failed test and not in an endless loop.
        for (int i = 0; i < 20000 && scanning; ++i) {
            poll();
            if (scanning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_FALSE(scanning);
    }
    // Polls until `done` holds.
    template <class F>
    void until(F done) {
        // Asks `done` before the first poll, so a condition that already holds costs neither a
        // poll nor a wait.
        for (int i = 0; i < 20000 && !done(); ++i) {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(done());
    }
};

// A tone at the amplitude, for `seconds`; `hold` makes each read wait until the library stops.
class ToneStream final : public MusicStream {
public:
    // The length is in seconds at 8,000 frames each. `hold` and `reads` are borrowed pointers and
    // must outlive the stream; a read blocks while *hold is false and goes on once it is true.
    ToneStream(double amplitude, double seconds, std::atomic<bool>* hold = nullptr, std::atomic<int>* reads = nullptr)
        : amplitude_(amplitude), frames_(static_cast<std::uint64_t>(seconds * 8000)), hold_(hold), reads_(reads) {}
    std::uint32_t sample_rate() const override { return 8000; }
    std::uint32_t channels() const override { return 1; }
    std::uint64_t total_frames() const override { return frames_; }
    std::size_t read(short* out, std::size_t frames) override {
        // Counted before the wait, so a test can tell that a read has begun while it is still
        // being held.
        if (reads_) ++*reads_;
        while (hold_ && !hold_->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // at_ never passes frames_, so the difference cannot wrap, and a read at the end returns
        // 0.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, frames_ - at_));
        for (std::size_t i = 0; i < n; ++i, ++at_)
            out[i] = static_cast<short>(std::lround(amplitude_ * std::sin(2 * 3.141592653589793 * 440.0 * at_ / 8000.0)));
        return n;
    }
    double position_seconds() const override { return at_ / 8000.0; }

private:
    double amplitude_;
    std::uint64_t frames_, at_ = 0;
    std::atomic<bool>* hold_;
    std::atomic<int>* reads_;
};

// A mono square wave with a period of 20 samples, in a WAV file at 8,000 Hz. The default 800
// samples last 100 ms, which is too short to be measured; a test that needs a measurement asks for
// more.
std::string wav_text(int samples = 800, std::int16_t level = 3000) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(samples));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>(i % 20 < 10 ? level : -level);
    const t::Bytes b = t::wav_file(8000, 1, s);
    return std::string(b.begin(), b.end());
}

// A short MP3 and FLAC made by ffmpeg, once for the whole program.
class Made : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!t::require_program("ffmpeg")) return;
        dir_ = new t::TempDir;
        // The shared start of both commands: half a second of a 440 Hz tone, overwriting an old
        // file. Only the codec and the output name differ.
        const std::string tone = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5 ";
        t::run_command(tone + "-c:a libmp3lame '" + (dir_->path() / "tone.mp3").string() + "'");
        t::run_command(tone + "-c:a flac '" + (dir_->path() / "tone.flac").string() + "'");
    }
    // Deleting a null pointer does nothing, so this also works when the setup returned early.
    // Clearing the pointer keeps a deleted folder from being used later.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string mp3() { return t::read_file(dir_->path() / "tone.mp3"); }
    static std::string flac() { return t::read_file(dir_->path() / "tone.flac"); }
    static t::TempDir* dir_;
};
t::TempDir* Made::dir_ = nullptr;

// ---- ids and the scan

TEST(MusicScan, SongIds) {
    // Letter case does not change an id, but the file size does.
    EXPECT_EQ(custom_song_id("Music/a.mp3", 5), custom_song_id("MUSIC/A.MP3", 5));
    EXPECT_NE(custom_song_id("Music/a.mp3", 5), custom_song_id("Music/a.mp3", 50));
    // FNV-1a of a lone zero byte, then '0'.
    std::uint64_t h = 0xCBF29CE484222325ull;
    // An empty name adds no bytes to the hash, so only the zero byte after it and the digit of
    // size 0 are left. The 64-bit product wraps, as FNV-1a expects.
    for (unsigned char c : {'\0', '0'}) h = (h ^ c) * 0x100000001B3ull;
    EXPECT_EQ(custom_song_id("", 0), h);
}

TEST(MusicScan, DepthLimit) {
    t::TempDir dir;
    fs::path p = dir.path();
    // Each round goes one folder deeper. Files lie in the 32nd and the 33rd folder only, so the
    // one song found marks the last level that is scanned.
    for (int i = 1; i <= 33; ++i) {
        p /= "d";
        if (i == 32) t::write_file(p / "deep32.wav", wav_text());
        if (i == 33) t::write_file(p / "deep33.wav", wav_text());
    }
    MusicLibrary::ScanInfo info;
    auto songs = MusicLibrary::scan(dir.path().string(), info, nullptr, 100);
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(fs::path(songs[0].path).filename(), "deep32.wav");
}

TEST_F(Made, ScanCountsAndSkips) {
    t::TempDir dir;
    const fs::path root = dir.path() / "Music";
    // The extension in capitals still counts as an MP3.
    t::write_file(root / "a.MP3", mp3());
    t::write_file(root / "b.wav", wav_text());
    // A music format that does not play, counted as unplayable. The .txt file on the next line is
    // no music at all and is not counted anywhere.
    t::write_file(root / "c.m4a", "x");
    t::write_file(root / "d.txt", "x");
    // The extension fits but the contents do not open, so this is the one file counted as
    // unopenable.
    t::write_file(root / "e.mp3", std::string(600, 'z'));
    // Names that start with a dot are passed over, files and folders alike, and raise neither
    // count.
    t::write_file(root / ".song.mp3", mp3());
    t::write_file(root / ".hidden" / "f.wav", wav_text());
    t::write_file(root / "Track 01.flac", flac());
    // Opening a named pipe for reading would block until a writer came. The scan has to leave it
    // alone, in spite of its .mp3 name, or the test would hang here.
    ASSERT_EQ(mkfifo((root / "x.mp3").c_str(), 0600), 0);
    // Links that lead back to a parent folder, here and in p/q below, would make a scan that
    // followed them blindly go round until a limit stopped it. Neither these nor link.wav add a
    // song.
    fs::create_directory_symlink(root, root / "loop");
    fs::create_symlink(root / "b.wav", root / "link.wav");
    fs::create_directories(root / "p" / "q");
    fs::create_directory_symlink(root / "p", root / "p" / "q" / "back");

    MusicLibrary::ScanInfo info;
    auto songs = MusicLibrary::scan(root.string() + "/", info, nullptr, 100);
    ASSERT_EQ(songs.size(), 3u);
    // Sorted without regard to case: by plain byte values "Track 01.flac" would come before
    // "a.MP3".
    EXPECT_EQ(songs[0].relative_path, "a.MP3");
    EXPECT_EQ(songs[1].relative_path, "b.wav");
    EXPECT_EQ(songs[2].relative_path, "Track 01.flac");
    // With no title tag in the file, the name without its extension is the title.
    EXPECT_EQ(songs[2].title, "Track 01");
    EXPECT_EQ(songs[1].path, (root / "b.wav").string());
    EXPECT_EQ(info.unplayable, 1u);
    EXPECT_EQ(info.unopenable, 1u);
    EXPECT_TRUE(info.found);
    EXPECT_FALSE(info.capped);
    // The id is made from the name of the folder that holds the file, the file name and the size,
    // not from the full path, so moving the whole music folder elsewhere keeps it.
    EXPECT_EQ(songs[1].id, custom_song_id("Music/b.wav", fs::file_size(root / "b.wav")));
}

TEST(MusicScan, LimitCaps) {
    t::TempDir dir;
    for (const char* n : {"1.wav", "2.wav", "3.wav"}) t::write_file(dir / n, wav_text());
    MusicLibrary::ScanInfo info;
    // The third file is one more than the limit allows; the scan returns two songs and says
    // through `capped` that it left some out.
    auto songs = MusicLibrary::scan(dir.path().string(), info, nullptr, 2);
    EXPECT_EQ(songs.size(), 2u);
    EXPECT_TRUE(info.capped);
}

TEST(MusicScan, SameNameInTwoPlacesTakesTheRelativePathId) {
    t::TempDir dir;
    t::write_file(dir / "x" / "Disc 1" / "01.wav", wav_text());
    t::write_file(dir / "y" / "Disc 1" / "01.wav", wav_text());
    const std::uint64_t size = fs::file_size(dir / "x" / "Disc 1" / "01.wav");
    MusicLibrary::ScanInfo info;
    auto songs = MusicLibrary::scan(dir.path().string(), info, nullptr, 100);
    ASSERT_EQ(songs.size(), 2u);
    // Both files have the same folder name, file name and size, so the usual id would be the same.
    // The first keeps it, and the second takes an id from its path below the music folder.
    EXPECT_EQ(songs[0].id, custom_song_id("Disc 1/01.wav", size));
    EXPECT_EQ(songs[1].id, custom_song_id("y/Disc 1/01.wav", size));
}

TEST(MusicScan, MissingFolderAndCancel) {
    MusicLibrary::ScanInfo info;
    EXPECT_TRUE(MusicLibrary::scan("/no/such/folder/", info, nullptr, 100).empty());
    EXPECT_FALSE(info.found);
    EXPECT_TRUE(MusicLibrary::scan("", info, nullptr, 100).empty());
    t::TempDir dir;
    t::write_file(dir / "a.wav", wav_text());
    // The flag is set before the scan begins, so the folder is reported as not found although it
    // exists with a song in it.
    std::atomic<bool> cancel{true};
    EXPECT_TRUE(MusicLibrary::scan(dir.path().string(), info, &cancel, 100).empty());
    EXPECT_FALSE(info.found);
}

TEST(MusicScan, SameFolder) {
    t::TempDir dir;
    fs::create_directories(dir / "m");
    fs::create_directory_symlink(dir / "m", dir / "link");
    // The link is resolved and the trailing slash ignored. A missing or empty path is not the same
    // as an existing folder.
    EXPECT_TRUE(same_folder((dir / "m").string(), (dir / "link").string() + "/"));
    EXPECT_FALSE(same_folder((dir / "m").string(), (dir / "missing").string()));
    EXPECT_FALSE(same_folder("", (dir / "m").string()));
}

// ---- the song list

TEST(SongList, ReadsTheExample) {
    // The format is a heading with its version, the folder, the disc key with its average, then
    // one line per song. A song line has seven fields parted by tabs: id in hex, loudness, peak,
    // path, relative path, title and artist.
    auto list = MusicLibrary::parse_song_list("VX3R music songs 1\nfolder\t/m/\ndisc\tABC\t-14.50\n"
                                              "0123456789abcdef\t-12.30\t0.9000\t/m/a.mp3\ta.mp3\tA\tB\n");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->folder, "/m/");
    EXPECT_EQ(list->disc, "ABC");
    ASSERT_TRUE(list->disc_average);
    EXPECT_FLOAT_EQ(*list->disc_average, -14.5f);
    ASSERT_EQ(list->songs.size(), 1u);
    const CustomSong& s = list->songs[0];
    EXPECT_EQ(s.id, 0x0123456789abcdefull);
    EXPECT_TRUE(s.measured);
    EXPECT_FLOAT_EQ(s.lufs, -12.3f);
    EXPECT_FLOAT_EQ(s.peak, 0.9f);
    EXPECT_EQ(s.path, "/m/a.mp3");
    EXPECT_EQ(s.relative_path, "a.mp3");
    EXPECT_EQ(s.title, "A");
    EXPECT_EQ(s.artist, "B");
}

TEST(SongList, LineCases) {
    const std::string head = "VX3R music songs 1\n";
    // A different version, an empty text or a heading that is not on the first line rejects the
    // whole list.
    EXPECT_FALSE(MusicLibrary::parse_song_list("VX3R music songs 2\n"));
    EXPECT_FALSE(MusicLibrary::parse_song_list(""));
    EXPECT_FALSE(MusicLibrary::parse_song_list("\nVX3R music songs 1\n"));
    // The length is given because the text starts with a zero byte; without it the string would be
    // empty and repeat an earlier case.
    EXPECT_FALSE(MusicLibrary::parse_song_list(std::string("\x00\xff\x13junk", 7)));
    // An id must be exactly 16 hex digits, in either case and without a sign. An "x" as loudness
    // means that measuring was tried and failed: the song counts as measured, with zeros, whatever
    // its peak says. A peak that is not a number above 0 makes the song unmeasured and clears its
    // loudness too. An empty path or a missing field drops the line.
    struct Case {
        const char* line;
        bool kept, measured;
        float lufs, peak;
    } cases[] = {
        {"0123456789abcde\t-1\t0.5\t/p\tr\tt\ta", false, false, 0, 0},
        {"0123456789abcdeg\t-1\t0.5\t/p\tr\tt\ta", false, false, 0, 0},
        {"+123456789abcdef\t-1\t0.5\t/p\tr\tt\ta", false, false, 0, 0},
        {"0123456789ABCDEF\t-1\t0.5\t/p\tr\tt\ta", true, true, -1, 0.5f},
        {"0123456789abcdef\tx\tanything\t/p\tr\tt\ta", true, true, 0, 0},
        {"0123456789abcdef\t-12\t0\t/p\tr\tt\ta", true, false, 0, 0},
        {"0123456789abcdef\t-12\tnan\t/p\tr\tt\ta", true, false, 0, 0},
        {"0123456789abcdef\t-12\t-\t/p\tr\tt\ta", true, false, 0, 0},
        {"0123456789abcdef\t-12\t0.5\t\tr\tt\ta", false, false, 0, 0},
        {"0123456789abcdef\t-12\t0.5\t/p\tr\tt", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        // A bad song line costs only that song. The list itself is still returned, so the check
        // below can count its songs.
        auto list = MusicLibrary::parse_song_list(head + c.line + "\n");
        ASSERT_TRUE(list) << c.line;
        ASSERT_EQ(list->songs.size(), c.kept ? 1u : 0u) << c.line;
        if (!c.kept) continue;
        EXPECT_EQ(list->songs[0].measured, c.measured) << c.line;
        EXPECT_EQ(list->songs[0].lufs, c.lufs) << c.line;
        EXPECT_EQ(list->songs[0].peak, c.peak) << c.line;
    }
}

TEST(SongList, RoundTripAndWriting) {
    // Tab, line break, carriage return and backslash would break the line format if written raw,
    // so each has to come back from its escape. The loudness -10.256 is stored with two decimals
    // as -10.26.
    CustomSong a{0xabc, "/m/a\tb.mp3", "a\tb.mp3", "Tab\there\nline\\slash\r", "Art\\", true, -10.256f, 0.5f};
    // This peak is above 0, but rounds to 0.0000 at four decimals.
    CustomSong tiny{0xdef, "/m/t.wav", "t.wav", "Tiny", "", true, -50.0f, 0.00004f};
    // Measured with a peak of 0 stands for a failed measurement. It is written as "x", which keeps
    // it apart from a song not yet measured, written as "-".
    CustomSong failed{0x1, "/m/f.wav", "f.wav", "F", "", true, 0.0f, 0.0f};
    CustomSong unmeasured{0x2, "/m/u.wav", "u.wav", "U", "", false, 0.0f, 0.0f};
    const std::string text = MusicLibrary::song_list_text("/m/", {a, tiny, failed, unmeasured}, "", std::nullopt);
    // With no disc key and no average, the line stays in place with an empty field and a dash.
    EXPECT_NE(text.find("\ndisc\t\t-\n"), std::string::npos);
    EXPECT_NE(text.find("0000000000000abc\t-10.26\t0.5000\t/m/a\\tb.mp3\ta\\tb.mp3\tTab\\there\\nline\\\\slash\\r\tArt\\\\\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("0000000000000def\t-50.00\t0.0000\t"), std::string::npos);
    EXPECT_NE(text.find("0000000000000001\tx\tx\t"), std::string::npos);
    EXPECT_NE(text.find("0000000000000002\t-\t-\t"), std::string::npos);
    auto back = MusicLibrary::parse_song_list(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->songs.size(), 4u);
    EXPECT_EQ(back->songs[0].title, a.title);
    EXPECT_EQ(back->songs[0].artist, a.artist);
    EXPECT_EQ(back->songs[0].path, a.path);
    EXPECT_FALSE(back->songs[1].measured) << "a peak written as 0.0000 is not above 0";
    EXPECT_TRUE(back->songs[2].measured);
    EXPECT_FALSE(back->songs[3].measured);
    EXPECT_FALSE(back->disc_average);

    std::string crlf;
    // Turns each line end into CR LF, as an editor might. The carriage return in the title is not
    // affected, because it is stored as an escape, so the reader can drop the one at the line end
    // without damaging a text.
    for (char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    auto from_crlf = MusicLibrary::parse_song_list(crlf);
    ASSERT_TRUE(from_crlf);
    ASSERT_EQ(from_crlf->songs.size(), 4u);
    EXPECT_EQ(from_crlf->songs[0].title, a.title);
    EXPECT_EQ(from_crlf->folder, "/m/");
    // A backslash with nothing after it is kept. In front of a letter that is no known escape, it
    // is dropped.
    EXPECT_EQ(field_text("a\\"), "a\\");
    EXPECT_EQ(field_text("\\q"), "q");
}

TEST(SongList, KeepsTenThousandSongs) {
    std::string text = "VX3R music songs 1\n";
    char line[128];
    // One line more than the limit of 10,000. Ids count from 1, so the last id of 10,000 shows
    // that the first songs are kept and the extra one is dropped.
    for (int i = 0; i < 10001; ++i) {
        std::snprintf(line, sizeof line, "%016x\t-\t-\t/m/%d.wav\t%d.wav\tT\t\n", i + 1, i, i);
        text += line;
    }
    auto list = MusicLibrary::parse_song_list(text);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->songs.size(), 10000u);
    EXPECT_EQ(list->songs.back().id, 10000u);
}

TEST(SongList, NumbersIgnoreTheLocale) {
    // The whole text must be one finite number with a point as its decimal sign. A comma, a
    // leading blank, "inf" or an empty text gives no value.
    EXPECT_EQ(number("-14.5"), -14.5f);
    EXPECT_FALSE(number("-14,5"));
    EXPECT_FALSE(number(" 1"));
    EXPECT_FALSE(number("inf"));
    EXPECT_FALSE(number(""));
}

// ---- gains

TEST(SongGain, AgainstTheDiscAverage) {
    MusicLibrary lib;
    auto song = [](float lufs, float peak) { return CustomSong{1, "/p", "p", "t", "", true, lufs, peak}; };
    EXPECT_EQ(lib.gain(song(-8, 0.5f)), 1.0f) << "no average yet";
    lib.disc_average = -14.0f;
    // The gain moves the song to the disc average: -14 - (-8) = -6 dB, and 10^(-6/20) = 0.501.
    EXPECT_NEAR(lib.gain(song(-8, 0.5f)), 0.501f, 0.001f);
    // The 16 dB wanted would be a gain of 6.3, but the louder peak may not pass 0.7, so 0.7 / 0.2
    // = 3.5 is used.
    EXPECT_NEAR(lib.gain(song(-30, 0.2f)), 3.5f, 0.001f);
    // The peak limit can even turn a quiet song down: 0.7 / 0.9 = 0.778.
    EXPECT_NEAR(lib.gain(song(-30, 0.9f)), 0.778f, 0.001f);
    // Here 14 dB down gives 0.2, and the peak limit of 0.7 / 0.1 = 7 plays no part.
    EXPECT_NEAR(lib.gain(song(0, 0.1f)), 0.2f, 0.001f);
    // A peak of 0 marks a failed measurement and would also divide by zero in the limit, so the
    // song plays unchanged.
    EXPECT_EQ(lib.gain(song(-8, 0.0f)), 1.0f);
    CustomSong unmeasured = song(-8, 0.5f);
    unmeasured.measured = false;
    EXPECT_EQ(lib.gain(unmeasured), 1.0f);
    lib.disc_average = -40.0f;
    // 40 dB down would be 0.01; the gain does not go below 0.1.
    EXPECT_FLOAT_EQ(lib.gain(song(0, 0.1f)), 0.1f);
    lib.disc_average = -14.0f;
    // Whatever the loudness, the peak after the gain stays at 0.7 or below. The small factor
    // leaves room for float rounding.
    for (float lufs = -60; lufs <= 0; lufs += 3)
        for (float peak : {0.01f, 0.1f, 0.3f, 0.7f, 1.0f}) EXPECT_LE(lib.gain(song(lufs, peak)) * peak, 0.7f * 1.000001f);
}

// ---- measuring

std::vector<MusicLibrary::Opener> disc_openers(std::vector<double> amplitudes, std::vector<int>* calls = nullptr) {
    std::vector<MusicLibrary::Opener> out;
    for (std::size_t i = 0; i < amplitudes.size(); ++i) {
        // Copied into the lambda, because the opener runs later on the measuring thread, when this
        // function and its vector are gone.
        const double a = amplitudes[i];
        out.push_back([a, i, calls]() -> std::unique_ptr<MusicStream> {
            // Filled in on the measuring thread without a lock, so a test should read it only once
            // the measuring it waits for has ended.
            if (calls) calls->push_back(static_cast<int>(i));
            // A negative amplitude stands for a song that cannot be opened; the error comes when
            // the opener is called, not when the list is built.
            if (a < 0) throw std::runtime_error("cannot read the disc");
            return std::make_unique<ToneStream>(a, 1.0);
        });
    }
    return out;
}

TEST(MusicMeasuring, AskedSongsWaitNewestFirst) {
    Probe lib;
    for (std::uint64_t id = 1; id <= 6; ++id) lib.songs.push_back({id, "/none/" + std::to_string(id) + ".wav", "", "", "", false, 0, 0});
    // Nothing is taken from the queue while paused, so its order can be checked without racing the
    // measuring thread.
    lib.paused = true;
    for (std::uint64_t id = 1; id <= 6; ++id) lib.want_measured(id);
    // Only the four newest requests are kept: 1 and 2 fell off the end when 5 and 6 came.
    EXPECT_EQ(lib.queued_ids(), (std::vector<std::uint64_t>{6, 5, 4, 3}));
    lib.want_measured(4);
    // Asking again for a waiting song moves it to the front and does not queue it twice.
    EXPECT_EQ(lib.queued_ids(), (std::vector<std::uint64_t>{4, 6, 5, 3}));
    // No song has this id, so the request is ignored.
    lib.want_measured(99);
    EXPECT_EQ(lib.queued_ids().size(), 4u);
    lib.stop_measuring();
    EXPECT_EQ(lib.queued_ids(), (std::vector<std::uint64_t>{4, 6, 5, 3})) << "stopping keeps the queue";
}

TEST(MusicMeasuring, RacingHoldsDiscSongsButNotAskedOnes) {
    t::TempDir dir;
    // 8,000 samples are a full second, long enough to be measured.
    t::write_file(dir / "s.wav", wav_text(8000));
    Probe lib;
    // Atomic because the clock function may be called from another thread while the test moves the
    // time on.
    std::atomic<std::uint64_t> now{10000};
    lib.ticks_ms = [&now] { return now.load(); };
    lib.songs.push_back({7, (dir / "s.wav").string(), "s.wav", "s", "", false, 0, 0});
    // Notes the time, 10,000, from which the disc songs are held back.
    lib.racing();
    std::vector<int> calls;
    lib.set_disc_songs("key", disc_openers({3000}, &calls));
    lib.want_measured(7);
    // The asked song gets through during the race. The disc song was queued before it and still
    // has no loudness afterwards, so the hold applies to disc songs alone.
    lib.until([&] { return lib.songs[0].measured; });
    EXPECT_GT(lib.songs[0].peak, 0.0f);
    EXPECT_TRUE(lib.measuring());
    EXPECT_FALSE(lib.disc_lufs[0].has_value());
    // 1,501 ms after the call to racing() the hold has run out, and the disc song is measured with
    // no further call.
    now = 11501;
    lib.until([&] { return lib.disc_average.has_value(); });
    EXPECT_EQ(calls, std::vector<int>{0});
}

TEST(MusicMeasuring, DiscSongsOncePerKeyAndAFailureLeftOut) {
    t::LogCapture log;
    Probe lib;
    std::vector<int> calls;
    lib.set_disc_songs("one", disc_openers({3000, -1}, &calls));
    // The same key while its songs are still being measured changes nothing, as the single run in
    // `calls` shows.
    lib.set_disc_songs("one", disc_openers({3000, -1}, &calls));
    lib.until([&] { return !lib.measuring(); });
    // Measuring can end between the last poll and the check of the condition, so one more poll
    // takes what is left.
    lib.poll();
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
    ASSERT_TRUE(lib.disc_average);
    ASSERT_TRUE(lib.disc_lufs[0]);
    // The failed song is stored as NaN and left out of the average, which is then the loudness of
    // the one good song. Included, it would make the average NaN.
    EXPECT_EQ(*lib.disc_average, *lib.disc_lufs[0]);
    EXPECT_TRUE(std::isnan(*lib.disc_lufs[1]));
    char expected[128];
    std::snprintf(expected, sizeof expected, "Disc race songs: 1 measured, %.1f LUFS on average", static_cast<double>(*lib.disc_average));
    EXPECT_TRUE(log.has(expected));
    EXPECT_TRUE(log.has("A disc song not measured: cannot read the disc"));
    // Known average: the same key does nothing; a new key measures again from song 0.
    lib.set_disc_songs("one", disc_openers({3000}, &calls));
    // Still two, though this call brought one opener: a known key does not replace the song list.
    EXPECT_EQ(lib.disc_song_count(), 2u);
    calls.clear();
    lib.set_disc_songs("two", disc_openers({1000, 2000, 4000}, &calls));
    lib.until([&] { return lib.disc_average.has_value(); });
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
}

// Waits, without polling, until the measuring thread has nothing left to do.
void wait_measured(Probe& lib) {
    // Leaving out poll() is the point: results stay in the library untaken, the state that the
    // next two tests need. The bound is a minute or more.
    for (int i = 0; i < 60000 && lib.measuring(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(lib.measuring());
}

TEST(MusicMeasuring, SameKeyAgainBeforeThePollDoesNotMeasureAgain) {
    Probe lib;
    std::vector<int> calls;
    lib.set_disc_songs("one", disc_openers({3000, -1}, &calls));
    wait_measured(lib);
    // The results of the first run are finished but not yet taken, so there is no average to show
    // that the key is done. The songs must not be queued again all the same.
    lib.set_disc_songs("one", disc_openers({3000, -1}, &calls));
    wait_measured(lib);
    EXPECT_EQ(calls, (std::vector<int>{0, 1}));
    lib.poll();
    EXPECT_TRUE(lib.disc_average);
}

TEST(MusicMeasuring, ANewKeyLeavesTheOldKeysResultsOut) {
    Probe reference;
    // The average of one tone at amplitude 1000, to compare with below.
    reference.set_disc_songs("ref", disc_openers({1000}));
    reference.until([&] { return reference.disc_average.has_value(); });
    ASSERT_TRUE(reference.disc_average);

    Probe lib;
    // These tones are three times as high as those of "two", about 9.5 dB louder, so a leftover
    // result would shift the average clearly.
    lib.set_disc_songs("one", disc_openers({3000, 3000}));
    wait_measured(lib);
    // "one" is measured but not taken when "two" comes; its songs are held until checked.
    std::atomic<bool> release{false};
    // The songs of "two" block in their first read until `release` is set, so no result of theirs
    // can be there at the next poll.
    const auto held = [&]() -> std::unique_ptr<MusicStream> { return std::make_unique<ToneStream>(1000, 1.0, &release); };
    lib.set_disc_songs("two", {held, held});
    lib.poll();
    // Read while both songs are still held. The hold is lifted before the value is checked, so the
    // measuring thread is not left blocked.
    const bool early = lib.disc_average.has_value();
    release = true;
    EXPECT_FALSE(early) << "an average made of the old key's songs";
    lib.until([&] { return lib.disc_average.has_value(); });
    ASSERT_TRUE(lib.disc_average);
    EXPECT_FLOAT_EQ(*lib.disc_average, *reference.disc_average);
}

TEST(MusicMeasuring, AllDiscSongsFailingMeasuresAgainNextTime) {
    Probe lib;
    std::vector<int> calls;
    lib.set_disc_songs("k", disc_openers({-1}, &calls));
    lib.until([&] { return !lib.measuring(); });
    lib.poll();
    // With no measured song there is no average, and the key does not count as done. Setting it
    // again calls the opener a second time.
    EXPECT_FALSE(lib.disc_average);
    lib.set_disc_songs("k", disc_openers({-1}, &calls));
    lib.until([&] { return !lib.measuring(); });
    EXPECT_EQ(calls, (std::vector<int>{0, 0}));
}

TEST(MusicMeasuring, AStopMidMeasurePutsTheSongBack) {
    Probe lib;
    std::atomic<bool> release{false};
    std::atomic<int> reads{0};
    lib.set_disc_songs("k", {[&]() -> std::unique_ptr<MusicStream> {
                                 return std::make_unique<ToneStream>(3000, 1.0, &release, &reads);
                             }});
    while (reads.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // stop_measuring() waits for the measuring thread, which is stuck in a held read, so another
    // thread must free it. Releasing only after measure_stop is set makes sure that the stop meets
    // a measurement under way and not a finished one.
    std::thread releaser([&] {
        while (!lib.measure_stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        release = true;
    });
    lib.stop_measuring();
    releaser.join();
    {
        std::lock_guard lock(lib.measure_mutex);
        // The broken-off song is back in the queue and left no result, so it is not mistaken for
        // one that failed and can be measured later.
        EXPECT_EQ(lib.disc_queue, std::vector<std::size_t>{0});
        EXPECT_TRUE(lib.results.empty());
    }
    EXPECT_FALSE(lib.take_measured());
}

// ---- the library

TEST(MusicLibrary, SetFolderAppendsASeparatorAndScansOnce) {
    t::TempDir dir;
    t::write_file(dir / "Music" / "a.wav", wav_text());
    Probe lib;
    const std::string folder = (dir / "Music").string();
    // True means that the folder changed. The same folder, with or without the trailing slash,
    // gives false and starts no new scan.
    EXPECT_TRUE(lib.set_folder(folder));
    EXPECT_EQ(lib.folder(), folder + "/");
    EXPECT_FALSE(lib.set_folder(folder + "/"));
    lib.settle();
    EXPECT_EQ(lib.songs.size(), 1u);
    // One change of the song list, one step of the generation.
    EXPECT_EQ(lib.generation, 1u);
    EXPECT_FALSE(lib.set_folder(folder));
}

TEST(MusicLibrary, StoredListShowsFirstAndIsNotRewritten) {
    t::TempDir dir;
    t::write_file(dir / "Music" / "a.wav", wav_text());
    t::write_file(dir / "Music" / "b.wav", wav_text(1600));
    const std::string folder = (dir / "Music").string() + "/";
    const std::string list_file = (dir / "music_songs.txt").string();
    {
        // Lives in a block of its own, so its threads are finished and its list is on disk before
        // the second library reads the file.
        Probe first;
        first.songs_file = list_file;
        first.set_folder(folder);
        first.settle();
        ASSERT_EQ(first.songs.size(), 2u);
    }
    ASSERT_TRUE(fs::exists(list_file));
    Probe lib;
    lib.songs_file = list_file;
    lib.set_folder(folder);
    // Checked before any poll, so the songs can only come from the stored list.
    EXPECT_EQ(lib.songs.size(), 2u) << "shown before the scan ends";
    // Removed after it was read, so a write by the scan would show as the file coming back.
    fs::remove(list_file);
    // The first poll reports the stored songs. The scan then finds the same ones, which is no
    // change, so the generation stays at 1.
    EXPECT_TRUE(lib.poll());
    lib.settle();
    EXPECT_FALSE(lib.poll());
    EXPECT_EQ(lib.generation, 1u);
    EXPECT_FALSE(fs::exists(list_file)) << "the same songs are not written again";
}

TEST(MusicLibrary, NotASongListIsLogged) {
    t::TempDir dir;
    t::LogCapture log;
    const std::string list_file = (dir / "music_songs.txt").string();
    // The version in the heading is unknown, so the whole file is refused, and set_folder() logs
    // it right away.
    t::write_file(list_file, "VX3R music songs 2\n");
    Probe lib;
    lib.songs_file = list_file;
    lib.set_folder((dir / "Music").string());
    EXPECT_TRUE(log.has(list_file + " is not a song list; the folder is scanned anew"));
    // Lets the scan end while the temporary folder and the log capture still exist.
    lib.settle();
}

TEST(MusicLibrary, RescanDuringAScanStartsAnew) {
    t::TempDir dir;
    for (int i = 0; i < 40; ++i) t::write_file(dir / "Music" / (std::to_string(i) + ".wav"), wav_text());
    Probe lib;
    lib.set_folder((dir / "Music").string());
    // Nothing was polled since set_folder(), so the library still counts as scanning. The rescan
    // is therefore only noted, and starts once the running scan is over.
    lib.rescan();
    EXPECT_TRUE(lib.rescan_requested);
    lib.settle();
    EXPECT_EQ(lib.songs.size(), 40u);
    EXPECT_EQ(lib.generation, 1u) << "the cancelled scan's result is never taken";
}

TEST(MusicLibrary, FolderThatDisappears) {
    t::TempDir dir;
    t::LogCapture log;
    t::write_file(dir / "Music" / "a.wav", wav_text());
    // One file for each count in the log line: this one is in a format that does not play, and the
    // next has a playable extension but does not open.
    t::write_file(dir / "Music" / "c.m4a", "x");
    t::write_file(dir / "Music" / "e.wav", "not a wav");
    Probe lib;
    lib.songs_file = (dir / "music_songs.txt").string();
    lib.playlist_file = (dir / "playlist.txt").string();
    const std::string folder = (dir / "Music").string() + "/";
    lib.set_folder(folder);
    lib.settle();
    EXPECT_TRUE(log.has("Music folder " + folder + ": 1 songs, 1 files in formats that don't play, 1 that don't open"));
    ASSERT_EQ(lib.songs.size(), 1u);
    const std::string playlist = t::read_file(dir / "playlist.txt");
    EXPECT_NE(playlist.find(":1:"), std::string::npos);
    // Deleted so that the check below can tell whether the second scan writes a list.
    fs::remove(dir / "music_songs.txt");
    fs::remove_all(dir / "Music");
    lib.rescan();
    lib.settle();
    EXPECT_TRUE(log.has("Music folder " + folder + ": not found, 0 songs, 0 files in formats that don't play, 0 that don't open"));
    EXPECT_FALSE(lib.info.found);
    EXPECT_TRUE(lib.songs.empty());
    EXPECT_EQ(lib.generation, 2u);
    // A missing folder empties the songs shown but writes no list to disk.
    EXPECT_FALSE(fs::exists(dir / "music_songs.txt"));
    // The playlist keeps its song, in the file and in memory. Matching it against the empty scan
    // would have thrown away the player's choices.
    EXPECT_EQ(t::read_file(dir / "playlist.txt"), playlist);
    EXPECT_EQ(lib.playlist.songs.size(), 1u);
}

TEST(MusicLibrary, CancelTakesAndSavesPendingMeasurements) {
    t::TempDir dir;
    t::write_file(dir / "Music" / "a.wav", wav_text());
    Probe lib;
    lib.songs_file = (dir / "music_songs.txt").string();
    lib.set_folder((dir / "Music").string());
    lib.settle();
    ASSERT_EQ(lib.songs.size(), 1u);
    {
        std::lock_guard lock(lib.measure_mutex);
        // Put in by hand, as if the measuring thread had just finished. The file lasts only 100 ms
        // and could not be measured, so the values checked below must come from here.
        lib.results.push_back({false, 0, lib.songs[0].id, lib.songs[0].path, Loudness{-9.5, 0.25f}});
    }
    // Takes the waiting result without a poll and writes the list, after which nothing is left to
    // save.
    lib.cancel();
    EXPECT_TRUE(lib.songs[0].measured);
    EXPECT_FALSE(lib.dirty);
    auto saved = MusicLibrary::parse_song_list(t::read_file(dir / "music_songs.txt"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->songs.size(), 1u);
    EXPECT_FLOAT_EQ(saved->songs[0].lufs, -9.5f);
    EXPECT_FLOAT_EQ(saved->songs[0].peak, 0.25f);
}

TEST(MusicLibrary, ChangedTitleKeepsTheMeasurement) {
    t::TempDir dir;
    const fs::path file = dir / "Music" / "a.wav";
    // Builds a WAV file whose title tag holds the text. Titles of equal length give files of equal
    // size, and the id depends on the size.
    auto tagged = [](const std::string& title) {
        const t::Bytes b = t::wav_with_chunks(8000, 1, std::vector<std::int16_t>(800, 1000),
                                              {t::riff_chunk("LIST", t::info_list({{"INAM", title}}))});
        return std::string(b.begin(), b.end());
    };
    t::write_file(file, tagged("One"));
    Probe lib;
    lib.set_folder((dir / "Music").string());
    lib.settle();
    ASSERT_EQ(lib.songs.size(), 1u);
    EXPECT_EQ(lib.songs[0].title, "One");
    // Set by hand; the file is too short to be measured, so a lost value could not come back by
    // itself.
    lib.songs[0].measured = true;
    lib.songs[0].lufs = -7;
    lib.songs[0].peak = 0.5f;
    t::write_file(file, tagged("Two")); // same size, same name: same id
    lib.rescan();
    lib.settle();
    // The rescan finds the song by its id, takes the new title from the file and carries the old
    // measurement over. The new title counts as a change, so the generation goes to 2.
    EXPECT_EQ(lib.songs[0].title, "Two");
    EXPECT_TRUE(lib.songs[0].measured);
    EXPECT_EQ(lib.songs[0].lufs, -7);
    EXPECT_EQ(lib.generation, 2u);
}

} // namespace
} // namespace torv::race
