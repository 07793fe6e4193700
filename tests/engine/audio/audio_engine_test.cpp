/*
 * Exercises the audio engine from its public calls down to the audio stream: music from files,
 * from memory and from a disc volume, the background-music player, sequenced music, and the change
 * of output device. One double serves files from a map or from a disc image built in memory;
 * another fakes SDL's device calls and the retry clock. Playback and device switching run on other
 * threads, so the tests poll with `eventually` or allow a time margin. Log lines are part of the
 * checked behaviour, so the capture is created before the engine it observes. Device tests keep a
 * raw pointer to the fake they hand over, which is valid only while that engine lives.
 */
#include "engine/audio/audio_engine.h"

#include "engine/audio/ads_stream.h"
#include "engine/audio/audio_files.h"
#include "engine/audio/bgm_output.h"
#include "engine/base/volume.h"

#include "tests/support/dummy_audio.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"
#include "tests/support/temp_dir.h"
#include "voice_mixer_access.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace torv {
namespace {

using kelv::test::Bytes;
using kelv::test::LogCapture;

// Registered during static initialisation, because GoogleTest wants global environments added
// before RUN_ALL_TESTS. GoogleTest also takes ownership, so nothing here deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kelv::test::DummyAudio);

using kelv::test::eventually;

// Seconds since `start`: the device may already have played that much of a new stream.
double seconds_since(std::chrono::steady_clock::time_point start) {
    // The steady clock cannot be set back, so the result is never negative and can serve as an
    // upper bound for a playback position.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A file system double: files by path, each served by a mod or by the disc volume.
class Files final : public AudioFiles {
public:
    std::map<std::string, Bytes> files;
    // Null stands for having no disc, so the lookups below test it before use.
    std::shared_ptr<const Volume> disc;
    // Counts calls of read(), hits and misses alike. open_stream() and volume() leave it alone, so
    // a test can prove that music was streamed, or that a failed load was not tried again.
    int reads = 0;

    std::optional<std::vector<std::uint8_t>> read(const std::string& path) override {
        ++reads;
        auto it = files.find(path);
        if (it != files.end()) return it->second;
        // Reached only when the map lacks the path, so a map entry hides a disc entry of the same
        // name. Without a disc the entry is null and the result is nullopt.
        if (const Volume::Entry* entry = disc ? disc->find(path) : nullptr) return disc->read(*entry);
        return std::nullopt;
    }
    std::string source_of(const std::string& path) override {
        if (disc && disc->find(path)) return "disc";
        return files.count(path) ? "mod1" : "";
    }
    std::optional<Stream> open_stream(const std::string& path) override {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        // The lambda shares ownership of its own copy, so an open stream stays readable after a
        // test replaces or erases the map entry.
        auto bytes = std::make_shared<Bytes>(it->second);
        return Stream{bytes->size(), [bytes](std::uint64_t offset, void* dst, std::size_t n) {
                          if (offset + n > bytes->size()) throw std::runtime_error("past the end");
                          std::memcpy(dst, bytes->data() + offset, n);
                      }};
    }
    // Cuts each matching path at the first slash after the folder and keeps that slash, so
    // "music/" with "music/arcade01/readme.txt" in the map yields "arcade01/". A non-empty folder
    // must end in a slash: "music" would yield just "/". The set merges a subfolder's many files
    // into one sorted entry. Disc entries are not listed.
    std::vector<std::string> list_dir(const std::string& folder) override {
        std::set<std::string> out;
        for (auto& [path, _] : files) {
            if (path.compare(0, folder.size(), folder) != 0) continue;
            std::string rest = path.substr(folder.size());
            auto slash = rest.find('/');
            out.insert(slash == std::string::npos ? rest : rest.substr(0, slash + 1));
        }
        return {out.begin(), out.end()};
    }
    std::shared_ptr<const Volume> volume() override { return disc; }
};

// A repeatable sawtooth, not silence: each sample is 97 above the last, modulo 2000, so sample 20
// is 1940 and sample 21 is 37. Channels are interleaved, which makes the vector frames times
// channels long.
std::vector<std::int16_t> tone(std::size_t frames, int channels) {
    std::vector<std::int16_t> s(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::int16_t>((i * 97) % 2000);
    return s;
}

// Two channels in 256-byte pieces make a block of 512 bytes. ADPCM packs 28 samples into 16 bytes,
// so 4 blocks are 2048 bytes, 128 ADPCM frames and 3584 samples, or 1792 per channel: 0.056 s at
// 32000 Hz.
Bytes looping_ads(std::uint32_t blocks = 4) {
    return kelv::test::ads_file(16, 32000, 2, 256, kelv::test::adpcm_body(2, 256, blocks, 1));
}

TEST(AudioEngine, ConstructionSetsTheMixerUp) {
    AudioEngine engine("");
    // Asserted, not just expected, because the mixer pointer is dereferenced next.
    ASSERT_TRUE(engine.available());
    VoiceMixer& mixer = *engine.mixer();
    EXPECT_EQ(mixer.reverb_mode(), 4);
    EXPECT_EQ(SpuReverb::mode_name(4), "studio C");
    EXPECT_EQ(mixer.reverb_depth(), 4095);
    EXPECT_NEAR(mixer.bus_gain(VoiceBus::music), 0.8f, 1e-4);
    EXPECT_NEAR(mixer.bus_gain(VoiceBus::effects), 0.8f, 1e-4);
    // The hook runs every 800 frames (the device's thread mixes too, so the countdown itself
    // is not fixed here; the mixer's own tests show the hook's timing).
    EXPECT_EQ(VoiceMixerTestAccess::tick_period(mixer), 800u);
    EXPECT_EQ(engine.device(), kDefaultDevice);
}

TEST(AudioEngine, PlaysFilesAndLogsThem) {
    LogCapture log;
    kelv::test::TempDir dir;
    // 44100 frames at 22050 Hz last exactly 2 s, which the log line and music_length() below both
    // repeat.
    Bytes wav = kelv::test::wav_file(22050, 2, tone(22050 * 2, 2));
    std::string path = (dir / "song.wav").string();
    kelv::test::write_file(path, std::string(wav.begin(), wav.end()));
    AudioEngine engine("");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.play_music_file(path, true, 1.0f, true, 1.0f));
    EXPECT_TRUE(log.has("Playing " + path + " (22050 Hz, 2 ch, 2 s)"));
    EXPECT_TRUE(engine.music_playing());
    EXPECT_DOUBLE_EQ(engine.music_length(), 2.0);
    // From the start: at most what the device can have played since.
    EXPECT_GE(engine.music_audible_position(), 0.0);
    // The elapsed time is the most that can have been heard; the extra 0.05 s absorbs timing
    // jitter between the device and this thread.
    EXPECT_LE(engine.music_audible_position(), seconds_since(started) + 0.05);
    // The last argument is a gain shown in decibels: 20 * log10(0.5) is -6.02, logged as "-6.0
    // dB". At a gain of 1 the log line leaves that part out, as in the first call.
    ASSERT_TRUE(engine.play_music_file(path, false, 1.0f, true, 0.5f));
    EXPECT_TRUE(log.has("Playing " + path + " (22050 Hz, 2 ch, 2 s, -6.0 dB)"));
    EXPECT_FALSE(engine.play_music_file((dir / "missing.wav").string(), false, 1.0f, true, 1.0f));
    EXPECT_TRUE(engine.music_playing()); // the old music plays on
    engine.stop_music();
    EXPECT_FALSE(engine.music_playing());
    EXPECT_EQ(engine.music_length(), 0.0);
}

TEST(AudioEngine, InMemoryAdsAndTruncation) {
    LogCapture log;
    Files files;
    files.files["bgm/a.ads"] = looping_ads();
    Bytes short_ads = looping_ads();
    // A single missing byte is enough for the stream to be refused. The header is untouched, so
    // the error is "truncated" and not "not an ADS stream".
    short_ads.resize(short_ads.size() - 1);
    files.files["bgm/short.ads"] = short_ads;
    files.files["bgm/junk.ads"] = Bytes(100, 7);
    AudioEngine engine("");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(engine.play_music(files, "bgm/a.ads", true, 1.0f, true));
    EXPECT_TRUE(log.has("Playing bgm/a.ads (32000 Hz, 2 ch, 0 s)"));
    EXPECT_GE(engine.music_audible_position(), 0.0);
    EXPECT_LE(engine.music_audible_position(), seconds_since(started) + 0.05);
    EXPECT_FALSE(engine.play_music(files, "bgm/short.ads", true, 1.0f, true));
    EXPECT_TRUE(log.has("Cannot play bgm/short.ads: ADS truncated"));
    EXPECT_FALSE(engine.play_music(files, "bgm/junk.ads", true, 1.0f, true));
    EXPECT_TRUE(log.has("Cannot play bgm/junk.ads: not an ADS stream"));
    // Emptied so that the next check sees the missing path alone. A path that is not found returns
    // false without a log line, whereas a file that is found but unusable gets one.
    log.clear();
    EXPECT_FALSE(engine.play_music(files, "bgm/none.ads", true, 1.0f, true));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(engine.music_playing());
    // The integer part divides without remainder: 2048 / 16 is 128, times 28 is 3584, halved for
    // two channels is 1792. Only the last division is in floating point, giving 0.056 s, which the
    // log above shows as 0 s.
    EXPECT_DOUBLE_EQ(engine.music_length(), 4 * 512 / 16 * 28 / 2 / 32000.0);
    // A looping source never ends: the audio thread keeps it fed.
    EXPECT_TRUE(eventually([&] { return engine.music_position() > 0.0; }));
    EXPECT_TRUE(engine.music_playing());
    EXPECT_GE(engine.music_audible_position(), 0.0);
}

// A source whose reads fail.
class FailingSource final : public MusicStream {
public:
    // The format is valid, so starting the stream succeeds and the failure first shows up in
    // read(), when the stream is fed.
    std::uint32_t sample_rate() const override { return 44100; }
    std::uint32_t channels() const override { return 2; }
    std::uint64_t total_frames() const override { return 0; }
    std::size_t read(short*, std::size_t) override { throw std::runtime_error("disc unreadable"); }
    double position_seconds() const override { return 0; }
};

TEST(AudioEngine, SourceErrorsEndTheMusic) {
    LogCapture log;
    AudioEngine engine("");
    engine.pause_music(); // keep SDL's thread from feeding: the test feeds by hand
    engine.start_stream(std::make_unique<FailingSource>(), nullptr, false, "bad", 1.0f, 1.0f);
    // Bound to no device, so nothing drains or plays it; it only gives feed() somewhere to put
    // data, as SDL's callback would.
    SDL_AudioStream* sink = SDL_CreateAudioStream(&kMusicSpec, &kMusicSpec);
    // feed() must catch the exception itself, since as a callback it is entered from SDL's C code,
    // which an exception must not cross. The error becomes a log line and the end of the music.
    AudioEngine::feed(&engine, sink, 4096, 4096);
    EXPECT_TRUE(log.has("Music stream error: disc unreadable"));
    EXPECT_FALSE(engine.music_playing());
    log.clear();
    // A second log line here would mean that the failed source was read again; on a device that
    // would repeat at every callback.
    AudioEngine::feed(&engine, sink, 4096, 4096); // ended: not read again
    EXPECT_TRUE(log.lines().empty());
    SDL_DestroyAudioStream(sink);
}

TEST(AudioEngine, ThrowingAdsReaderEndsTheMusic) {
    LogCapture log;
    AudioEngine engine("");
    engine.pause_music();
    // The header comes from a valid file, so building the stream works and only fetching the body
    // can fail.
    AdsHeader h = AdsHeader::parse(looping_ads());
    auto stream = std::make_unique<AdsStream>(h, [](std::uint64_t, void*, std::size_t) { throw std::runtime_error("read error"); }, true);
    // Unlike the bare source above, the error here starts in the ADS reader and has to pass
    // through AdsStream and the music wrapper before feed() sees it.
    engine.start_stream(make_ads_music(std::move(stream)), nullptr, false, "disc", 1.0f, 1.0f);
    SDL_AudioStream* sink = SDL_CreateAudioStream(&kMusicSpec, &kMusicSpec);
    AudioEngine::feed(&engine, sink, 4096, 4096);
    EXPECT_TRUE(log.has("Music stream error: read error"));
    EXPECT_FALSE(engine.music_playing());
    SDL_DestroyAudioStream(sink);
}

TEST(AudioEngine, VolumesAreClamped) {
    AudioEngine engine("");
    // Both the remembered value and the gain that reaches the mixer bus are checked, so clamping
    // just one of them would fail.
    engine.set_music_volume(2.0f);
    EXPECT_FLOAT_EQ(engine.music_volume(), 1.0f);
    EXPECT_NEAR(engine.mixer()->bus_gain(VoiceBus::music), 1.0f, 1e-4);
    engine.set_sfx_volume(-1.0f);
    EXPECT_FLOAT_EQ(engine.sfx_volume(), 0.0f);
    EXPECT_FLOAT_EQ(engine.mixer()->bus_gain(VoiceBus::effects), 0.0f);
}

// A disc volume of one folder "bgm" holding the files, in a memory reader.
class MemoryReader final : public Reader {
public:
    explicit MemoryReader(Bytes b) : bytes_(std::move(b)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& path() const override { return path_; }
    using Reader::read_at;
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
        // Written as a subtraction so that a huge offset or count cannot wrap round and pass. The
        // first test guarantees that size minus offset is not negative. Reading zero bytes exactly
        // at the end is allowed.
        if (offset > bytes_.size() || count > bytes_.size() - offset) throw FormatError("read past end of " + path_);
        std::memcpy(buffer, bytes_.data() + offset, count);
    }

private:
    Bytes bytes_;
    std::string path_ = "memory";
};

struct Disc {
    // Declared before the volume so that it is destroyed after it, members being destroyed in
    // reverse order. Tests likewise declare the Disc before the Files and the engine that use its
    // volume.
    std::unique_ptr<MemoryReader> reader;
    std::shared_ptr<const Volume> volume;
};

// Builds the image in two passes: the offsets of nodes and names are worked out first, then the
// bytes are written in that same order. The node sizes in the arithmetic and the words written
// below must agree; a word added to one alone shifts every later offset.
Disc make_disc(const std::vector<std::pair<std::string, Bytes>>& bgm_files) {
    // Appends the value with its low byte first: 0x01020304 becomes 04 03 02 01.
    auto word = [](Bytes& b, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // Nodes: root at 20 (members: the folder), folder, files; then the inverted names.
    const std::uint32_t root = 20, folder = root + 16;
    // With two files the folder node at 36 takes 12 + 4 * 2 = 20 bytes, so the file nodes start at
    // 56. At 12 bytes each they end at 80, where the names begin.
    const std::uint32_t first_file = folder + 12 + 4 * static_cast<std::uint32_t>(bgm_files.size());
    const std::uint32_t names = first_file + 12 * static_cast<std::uint32_t>(bgm_files.size());
    // The order matters: root's empty name, the folder, then the files, so that the name of file i
    // is name_at[2 + i].
    std::vector<std::string> all{"", "bgm"};
    for (auto& f : bgm_files) all.push_back(f.first);
    std::vector<std::uint32_t> name_at;
    Bytes name_bytes;
    for (auto& n : all) {
        name_at.push_back(names + static_cast<std::uint32_t>(name_bytes.size()));
        // Each byte is stored with its bits flipped, so 'b' (0x62) becomes 0x9D and the
        // terminating zero becomes 0xFF. Root's empty name is thus a single 0xFF.
        for (char c : n) name_bytes.push_back(static_cast<std::uint8_t>(c) ^ 0xFF);
        name_bytes.push_back(0xFF);
    }
    // For "a.ads" and "cut.ads" the names take 1 + 4 + 6 + 8 = 19 bytes, so the table ends at 99.
    const std::uint32_t toc_length = names + static_cast<std::uint32_t>(name_bytes.size());
    Bytes b;
    word(b, kVolumeMagic);
    word(b, 0);
    word(b, toc_length);
    word(b, 0);
    word(b, 0);
    word(b, kTocFolderBit | name_at[0]);
    // The count includes the leading link to the parent, so one real member gives 2. Root has no
    // parent and links to itself.
    word(b, 2);
    word(b, root);
    word(b, folder);
    word(b, kTocFolderBit | name_at[1]);
    // One more than the number of files, for the link back to root written next.
    word(b, static_cast<std::uint32_t>(bgm_files.size()) + 1);
    word(b, root);
    for (std::size_t i = 0; i < bgm_files.size(); ++i) word(b, first_file + 12 * static_cast<std::uint32_t>(i));
    // Rounds up to whole 2048-byte sectors: a table of 99 bytes fills sector 0 and the first file
    // starts at sector 1.
    std::uint32_t sector = (toc_length + 2047) / 2048;
    std::vector<std::uint32_t> sectors;
    for (std::size_t i = 0; i < bgm_files.size(); ++i) {
        word(b, name_at[2 + i]);
        word(b, sector);
        word(b, static_cast<std::uint32_t>(bgm_files[i].second.size()));
        sectors.push_back(sector);
        // Rounds up in the same way, so a file of 2049 bytes takes 2 sectors. An empty file takes
        // none, and the next file then gets the same sector number.
        sector += static_cast<std::uint32_t>((bgm_files[i].second.size() + 2047) / 2048);
    }
    b.insert(b.end(), name_bytes.begin(), name_bytes.end());
    for (std::size_t i = 0; i < bgm_files.size(); ++i) {
        // Pads with zeros up to the file's sector. The sectors were handed out in ascending order
        // from the same sizes, so this never cuts off data already written.
        b.resize(sectors[i] * 2048, 0);
        b.insert(b.end(), bgm_files[i].second.begin(), bgm_files[i].second.end());
    }
    // Fills up the last sector, so the image ends on a sector boundary.
    b.resize(sector * 2048, 0);
    Disc d;
    // Lives on the heap so that its address stays the same when the Disc is returned or moved.
    d.reader = std::make_unique<MemoryReader>(b);
    d.volume = std::make_shared<const Volume>(*d.reader, 0, b.size(), "disc");
    return d;
}

TEST(AudioEngine, DiscMusicStreamsFromTheVolume) {
    LogCapture log;
    Bytes good = looping_ads(8);
    Bytes cut = good;
    cut.resize(cut.size() - 100); // declares more body than the entry holds
    Disc disc = make_disc({{"a.ads", good}, {"cut.ads", cut}});
    // Checks the handmade image first, so that a layout mistake fails here and not as a puzzling
    // playback error.
    ASSERT_TRUE(disc.volume->find("bgm/a.ads"));
    Files files;
    files.disc = disc.volume;
    AudioEngine engine("");
    ASSERT_TRUE(engine.play_music(files, "bgm/a.ads", true, 1.0f, true));
    EXPECT_EQ(files.reads, 0); // streamed, not read whole
    EXPECT_TRUE(eventually([&] { return engine.music_position() > 0.0; }));
    EXPECT_FALSE(engine.play_music(files, "bgm/cut.ads", true, 1.0f, true));
    EXPECT_TRUE(log.has("Cannot play bgm/cut.ads: ADS truncated"));
    EXPECT_TRUE(engine.music_playing());
}

// "bgm:20" is the first piece of stream group 2 of the disc's "bgm/ads.inf", played by the
// engine's own background-music player and heard on the device.
TEST(AudioEngine, BgmNamesPlayDiscStreamsThroughThePlayer) {
    LogCapture log;
    // The two empty groups put the pieces in group 2. The selection is ten times the group plus
    // the piece, so 10 * 2 + 0 gives 20. The second piece names gone.ads, which is not put on the
    // disc.
    const Bytes index = kelv::test::mads_index(
        {{}, {}, {{"r1", "race1.ads", "Speed", "Band", kelv::test::MarkerBlock{32000, 64, {{0, 32}}}}, {"r2", "gone.ads", "", "", {}}}});
    Disc disc = make_disc({{"ads.inf", index}, {"race1.ads", looping_ads(8)}});
    Files files;
    files.disc = disc.volume;
    AudioEngine engine("");
    ASSERT_TRUE(engine.play_sequence(files, "bgm:20", 1.0f));
    EXPECT_EQ(log.count_containing("Playing bgm/race1.ads"), 1);
    // A reference, so the checks below see the player's state as it changes.
    const bgm::Player& player = engine.bgm();
    EXPECT_EQ(player.identity(), "bgm/race1.ads");
    EXPECT_EQ(player.selection, 20);
    ASSERT_NE(player.track, nullptr);
    EXPECT_EQ(player.track->markers.tracks[0], (std::vector<std::uint32_t>{0, 32}));
    EXPECT_TRUE(eventually([&] { return engine.music_position() > 0.0; }));
    EXPECT_TRUE(player.playing(BgmOutput(engine, files)));

    // Asked again while it plays, it plays on.
    const std::uint32_t changes = player.changes;
    ASSERT_TRUE(engine.play_sequence(files, "bgm:20", 1.0f));
    EXPECT_EQ(player.changes, changes);
    EXPECT_EQ(log.count_containing("Playing bgm/race1.ads"), 1);
    // Once stopped, it starts again.
    engine.stop_music();
    ASSERT_TRUE(engine.play_sequence(files, "bgm:20", 1.0f));
    EXPECT_EQ(player.changes, changes + 1);

    // A piece whose stream is not on the disc silences the music.
    BgmOutput output(engine, files);
    // Selects the second piece of the same group. Here a failure stops the music, unlike
    // play_music_file() and play_music(), where the old music plays on.
    EXPECT_FALSE(engine.bgm().play(output, 20, 1, true, 1.0f, true));
    EXPECT_TRUE(log.has("bgm: bgm/gone.ads not found"));
    EXPECT_FALSE(engine.music_playing());
    // When the disc's music is forgotten the index is read again.
    engine.forget_disc_music();
    EXPECT_FALSE(player.loaded);
    // Nothing reloads the index explicitly: play_sequence() finds it unloaded and reads it on the
    // way.
    ASSERT_TRUE(engine.play_sequence(files, "bgm:20", 1.0f));
    EXPECT_TRUE(player.loaded);
}

// SDL's device calls, faked: named devices that can be unplugged, logical devices, bindings,
// pauses, and a switcher clock that records its waits.
class FakeDevices final : public AudioDevices {
public:
    // Guards the fields below, which the engine's switcher thread and the test both use. Tests
    // that touch a field directly must hold it. It is not recursive, so they must not call a
    // method of the fake that locks it at the same time.
    std::mutex m;
    std::map<SDL_AudioDeviceID, std::string> plugged; // physical devices
    bool default_opens = true;
    // Zero turns this off.
    SDL_AudioDeviceID fail_bind = 0; // binds to logical devices of this physical one fail
    // Entries stay after close(), so a stream left bound to a closed device can still be traced to
    // its physical one.
    std::map<SDL_AudioDeviceID, SDL_AudioDeviceID> parent; // logical -> physical
    std::set<SDL_AudioDeviceID> open_logical;
    std::set<SDL_AudioDeviceID> paused_set;
    std::map<SDL_AudioStream*, SDL_AudioDeviceID> bound;
    std::vector<double> waits;
    // Large enough by default that timed waits do not block; tests of the retry delays lower it.
    std::size_t free_waits = 1000000; // waits that return at once before the clock stops
    // Starts far above the physical ids 10 and 11 used in the tests. It grows with each successful
    // open and not with failed ones, so an unchanged value means that nothing was opened.
    SDL_AudioDeviceID next_id = 1000;
    std::string default_name = "Fake Default";
    std::string error_text = "no such device";
    std::set<SDL_AudioDeviceID> broken; // plugged devices that do not open

    std::vector<SDL_AudioDeviceID> playback_devices() override {
        std::lock_guard lock(m);
        std::vector<SDL_AudioDeviceID> out;
        for (auto& [id, _] : plugged) out.push_back(id);
        return out;
    }
    std::string device_name(SDL_AudioDeviceID id) override {
        std::lock_guard lock(m);
        if (id == kDefaultDevice) return default_name;
        auto it = plugged.find(id);
        return it == plugged.end() ? "" : it->second;
    }
    SDL_AudioDeviceID open(SDL_AudioDeviceID id, const SDL_AudioSpec&) override {
        std::lock_guard lock(m);
        // The conditional covers the whole test: the default device depends on default_opens
        // alone, a named one has to be plugged in and not broken. Zero is the failure value, as in
        // SDL.
        if (id == kDefaultDevice ? !default_opens : !plugged.count(id) || broken.count(id)) return 0;
        SDL_AudioDeviceID l = next_id++;
        parent[l] = id;
        open_logical.insert(l);
        return l;
    }
    void close(SDL_AudioDeviceID id) override {
        std::lock_guard lock(m);
        open_logical.erase(id);
    }
    SDL_AudioDeviceID stream_device(SDL_AudioStream* s) override {
        std::lock_guard lock(m);
        auto it = bound.find(s);
        return it == bound.end() ? 0 : it->second;
    }
    bool bind(SDL_AudioDeviceID id, SDL_AudioStream* s) override {
        std::lock_guard lock(m);
        // The check is on the physical parent, so every logical device opened on it fails. The
        // stream's earlier binding is left as it was.
        if (fail_bind && parent[id] == fail_bind) return false;
        bound[s] = id;
        return true;
    }
    void unbind(SDL_AudioStream* s) override {
        std::lock_guard lock(m);
        bound.erase(s);
    }
    bool paused(SDL_AudioDeviceID id) override {
        std::lock_guard lock(m);
        return paused_set.count(id) > 0;
    }
    void pause(SDL_AudioDeviceID id) override {
        std::lock_guard lock(m);
        paused_set.insert(id);
    }
    void resume(SDL_AudioDeviceID id) override {
        std::lock_guard lock(m);
        paused_set.erase(id);
    }
    bool format(SDL_AudioDeviceID, SDL_AudioSpec& spec, int& frames) override {
        spec = kVoiceSpec;
        frames = 1024;
        return true;
    }
    std::string error() override {
        std::lock_guard lock(m);
        return error_text;
    }
    void wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, double seconds,
              const std::function<bool()>& done) override {
        // A negative time means no time limit: it is not recorded and goes straight to waiting for
        // `done`.
        if (seconds >= 0) {
            // Released at the closing brace, before the thread sleeps below. Held any longer, it
            // would block every other call on the fake.
            std::lock_guard l(m);
            waits.push_back(seconds);
            // The size already counts this wait, so with free_waits at 2 the first two return and
            // the third sleeps until `done` holds. The number of retries is thereby fixed,
            // whatever the machine's speed.
            if (waits.size() <= free_waits) return; // the time passes at once
        }
        cv.wait(lock, done);
    }

    // The physical devices the streams play on.
    std::vector<SDL_AudioDeviceID> stream_parents() {
        // The order follows the stream pointers and means nothing; the tests compare against two
        // equal ids, one each for music and voices.
        std::lock_guard lock(m);
        std::vector<SDL_AudioDeviceID> out;
        for (auto& [s, l] : bound) out.push_back(parent[l]);
        return out;
    }
    std::size_t wait_count() {
        std::lock_guard lock(m);
        return waits.size();
    }
};

SDL_Event device_event(Uint32 type, bool recording = false) {
    SDL_Event e{};
    e.type = type;
    // The id that the tests give to "Headset".
    e.adevice.which = 11;
    e.adevice.recording = recording;
    return e;
}

// Devices of which none opens; the switcher's first `free_waits` waits pass at once.
std::unique_ptr<FakeDevices> no_devices(std::size_t free_waits) {
    auto fake = std::make_unique<FakeDevices>();
    fake->default_opens = false;
    fake->free_waits = free_waits;
    return fake;
}

TEST(AudioEngineDevices, NoDeviceRetriesWithGrowingDelays) {
    LogCapture log;
    auto fake = no_devices(8);
    FakeDevices* f = fake.get();
    {
        AudioEngine engine("", std::move(fake));
        // Eight waits pass and the ninth blocks, so nine delays are recorded and then the list
        // stands still. Each follows one failed attempt: the first open and eight retries.
        ASSERT_TRUE(eventually([&] { return f->wait_count() >= 9; }));
        EXPECT_EQ(engine.device(), 0u);
        // Doubles from 1 s and is capped: after 16 would come 32, which becomes 30 and stays
        // there.
        std::vector<double> want{1, 2, 4, 8, 16, 30, 30, 30, 30};
        std::lock_guard lock(f->m);
        EXPECT_EQ(std::vector<double>(f->waits.begin(), f->waits.begin() + 9), want);
    }
    // Nine failures alike: logged once.
    EXPECT_EQ(log.count("Cannot open audio device: no such device"), 1u);
    EXPECT_EQ(log.count_containing("Cannot open audio device (retry)"), 0);
}

TEST(AudioEngineDevices, AFailedOpenIsLoggedAgainOnlyWhenItChanges) {
    LogCapture log;
    auto fake = no_devices(2);
    FakeDevices* f = fake.get();
    f->plugged = {{11, "Headset"}};
    f->broken = {11};
    AudioEngine engine("", std::move(fake));
    // Three failures alike, then the switcher waits for a request.
    ASSERT_TRUE(eventually([&] { return f->wait_count() >= 3; }));
    EXPECT_EQ(log.count("Cannot open audio device: no such device"), 1u);
    // Asks for the default device again and waits for the next recorded delay, which shows that
    // the attempt was made and failed.
    const auto retry = [&] {
        // Taken before the request; read afterwards, it might already include the new wait and the
        // poll would never succeed.
        const std::size_t waits = f->wait_count();
        engine.set_output_device("");
        return eventually([&] { return f->wait_count() > waits; });
    };
    {
        std::lock_guard lock(f->m);
        f->error_text = "device busy";
    }
    ASSERT_TRUE(retry());
    ASSERT_TRUE(retry());
    // The first retry logs the new text, the second repeats it silently. With the line from the
    // start that makes two in all.
    EXPECT_EQ(log.count("Cannot open audio device (retry): device busy"), 1u);
    EXPECT_EQ(log.count_containing("Cannot open audio device"), 2);

    // Once a device opens, the next failure is logged again in full.
    {
        std::lock_guard lock(f->m);
        f->default_opens = true;
    }
    engine.set_output_device("");
    ASSERT_TRUE(eventually([&] { return engine.device() == kDefaultDevice; }));
    // The headset is plugged in but broken, so it is found by name and fails to open. The engine
    // then stays on the default it already has.
    engine.set_output_device("Headset");
    ASSERT_TRUE(eventually([&] { return log.count("Cannot open audio device: device busy") == 1u; }));
    EXPECT_EQ(engine.device(), kDefaultDevice);
}

TEST(AudioEngineDevices, UnknownNamePlaysOnTheDefault) {
    LogCapture log;
    auto fake = std::make_unique<FakeDevices>();
    FakeDevices* f = fake.get();
    f->plugged = {{10, "Speakers"}};
    AudioEngine engine("Nope", std::move(fake));
    EXPECT_EQ(engine.device(), kDefaultDevice);
    EXPECT_TRUE(log.has("Audio output: system default, Fake Default"));
    // Two entries because music and voices are separate streams.
    EXPECT_EQ(f->stream_parents(), (std::vector<SDL_AudioDeviceID>{kDefaultDevice, kDefaultDevice}));
    EXPECT_EQ(engine.playback_devices(), std::vector<std::string>{"Speakers"});
}

TEST(AudioEngineDevices, ADefaultWithoutANameIsAnUnnamedDevice) {
    LogCapture log;
    auto fake = std::make_unique<FakeDevices>();
    fake->default_name = "";
    AudioEngine engine("", std::move(fake));
    EXPECT_EQ(engine.device(), kDefaultDevice);
    EXPECT_TRUE(log.has("Audio output: system default, unnamed device")) << ::testing::PrintToString(log.texts());
}

TEST(AudioEngineDevices, FollowsTheChosenDeviceOutAndBack) {
    LogCapture log;
    auto fake = std::make_unique<FakeDevices>();
    FakeDevices* f = fake.get();
    f->plugged = {{10, "Speakers"}, {11, "Headset"}};
    AudioEngine engine("Headset", std::move(fake));
    ASSERT_EQ(engine.device(), 11u);
    EXPECT_TRUE(log.has("Audio output: Headset"));
    engine.pause_music();
    {
        std::lock_guard lock(f->m);
        f->plugged.erase(11);
    }
    engine.device_event(device_event(SDL_EVENT_AUDIO_DEVICE_REMOVED, true)); // a microphone: ignored
    engine.device_event(device_event(SDL_EVENT_AUDIO_DEVICE_REMOVED));
    ASSERT_TRUE(eventually([&] { return engine.device() == kDefaultDevice; }));
    EXPECT_EQ(f->stream_parents(), (std::vector<SDL_AudioDeviceID>{kDefaultDevice, kDefaultDevice}));
    {
        // The paused music stays paused on its new device; the voices play.
        std::lock_guard lock(f->m);
        // Counts the streams whose logical device is paused. One of two means that the pause was
        // carried over for the music alone.
        std::size_t paused_now = 0;
        for (auto& [s, l] : f->bound) paused_now += f->paused_set.count(l);
        EXPECT_EQ(paused_now, 1u);
        EXPECT_EQ(f->open_logical.size(), 2u); // the old logical devices were closed
    }
    {
        std::lock_guard lock(f->m);
        f->plugged[11] = "Headset";
    }
    engine.device_event(device_event(SDL_EVENT_AUDIO_DEVICE_ADDED));
    ASSERT_TRUE(eventually([&] { return engine.device() == 11u; }));
    EXPECT_EQ(f->stream_parents(), (std::vector<SDL_AudioDeviceID>{11, 11}));
    // Taken only after stream_parents(), which locks the same mutex.
    std::lock_guard lock(f->m);
    std::size_t paused_now = 0;
    for (auto& [s, l] : f->bound) paused_now += f->paused_set.count(l);
    EXPECT_EQ(paused_now, 1u); // still paused after moving back
}

TEST(AudioEngineDevices, DefaultChosenIgnoresDeviceEventsWhileOpen) {
    LogCapture log;
    auto fake = std::make_unique<FakeDevices>();
    FakeDevices* f = fake.get();
    f->plugged = {{10, "Speakers"}};
    AudioEngine engine("", std::move(fake));
    auto opened = [f] {
        std::lock_guard lock(f->m);
        return f->next_id;
    };
    SDL_AudioDeviceID before = opened();
    engine.device_event(device_event(SDL_EVENT_AUDIO_DEVICE_ADDED));
    engine.device_event(device_event(SDL_EVENT_AUDIO_DEVICE_REMOVED));
    engine.retry();
    // Zero requests make the two checks below reliable at once, with no polling: no switch can
    // still be under way.
    EXPECT_EQ(engine.switch_requests(), 0u); // nothing was handed to the switcher thread
    EXPECT_EQ(opened(), before);
    EXPECT_EQ(f->wait_count(), 0u);
}

TEST(AudioEngineDevices, FailedBindKeepsTheOldDevice) {
    LogCapture log;
    auto fake = std::make_unique<FakeDevices>();
    FakeDevices* f = fake.get();
    f->plugged = {{10, "Speakers"}, {11, "Headset"}};
    AudioEngine engine("", std::move(fake));
    ASSERT_EQ(engine.device(), kDefaultDevice);
    std::map<SDL_AudioStream*, SDL_AudioDeviceID> before;
    {
        std::lock_guard lock(f->m);
        // Copied before the request, so it holds the logical devices in use before the move. A
        // rollback must restore exactly these, not fresh ones on the same physical device.
        before = f->bound;
        f->fail_bind = 11;
    }
    engine.set_output_device("Headset");
    ASSERT_TRUE(eventually([&] { return log.count("Cannot move an audio stream: no such device") >= 1; }));
    // The log line can appear before the clean-up is finished, so this waits until the new logical
    // devices are closed and the two old ones remain.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(f->m);
        return f->open_logical.size() == 2;
    }));
    EXPECT_EQ(engine.device(), kDefaultDevice);
    std::lock_guard lock(f->m);
    EXPECT_EQ(f->bound, before); // both streams back on their old devices, which stay open
    for (auto& [s, l] : before) EXPECT_TRUE(f->open_logical.count(l));
}

// The disc's sequenced music over a file-system double.
class SequencedMusic : public ::testing::Test {
protected:
    void SetUp() override {
        // Sequence 0: one looping track with a note; sequence 1: a second piece.
        Bytes t0{0x0A, 0x01, 0xFF, 0x00, 0x80 | 60, 0x60, 0x83, 0x60, 0x83, 0x60, 0x02, 0x14, 0x00};
        Bytes t1{0x00, 0x80 | 64, 0x60, 0x10, 0x10, 0x00};
        files.files["music/music.seq"] = kelv::test::seqg_bank({{0x4000, 500000, {t0}}, {0x4000, 250000, {t1}}});
        Bytes sample = kelv::test::adpcm_frame(0x00, 0x04, 3);
        Bytes last = kelv::test::adpcm_frame(0x00, 0x03, 3);
        sample.insert(sample.end(), last.begin(), last.end());
        files.files["music/music.ins"] = kelv::test::inst_bank_one_region(sample);
        files.files["music/music.inf"] = kelv::test::mseq_index(
            {{{"arcade01", "", "Arcade01", "", 0}, {"free01", "", "", "", 1}, {"BGM:12", "", "", "", 1}}});
    }
    Files files;
};

TEST_F(SequencedMusic, MissingFilesAreReportedOnce) {
    LogCapture log;
    Files empty;
    AudioEngine engine("");
    EXPECT_FALSE(engine.load_sequences(empty));
    EXPECT_TRUE(log.has("Sequenced music not found (music/music.inf, .seq, .ins)"));
    // The first failure is remembered, so the next load and the index lookup must not touch the
    // files at all.
    int reads = empty.reads;
    EXPECT_FALSE(engine.load_sequences(empty));
    EXPECT_TRUE(engine.music_index(empty).empty());
    EXPECT_EQ(empty.reads, reads);
    EXPECT_FALSE(engine.play_sequence(empty, "arcade01", 1.0f));
    // Once told the disc changed, it reads again.
    engine.forget_disc_music();
    EXPECT_FALSE(engine.bgm().loaded);
    // Works with a different file double because the remembered failure was cleared, not because
    // the files changed.
    EXPECT_TRUE(engine.load_sequences(files));
}

TEST_F(SequencedMusic, PlaysByNameAndNumber) {
    LogCapture log;
    AudioEngine engine("");
    ASSERT_EQ(engine.music_index(files).size(), 3u);
    ASSERT_TRUE(engine.play_sequence(files, "free01", 1.0f));
    // The name is turned into the number in the last field of its index entry: "free01" holds 1.
    EXPECT_TRUE(log.has("Playing sequence 1"));
    EXPECT_EQ(engine.sequencer().current(), 1);
    EXPECT_EQ(engine.sequencer().master_volume(), 16383);
    // 16 ticks at 250,000 µs a beat, no loop: it may have ended already on the device.
    EXPECT_DOUBLE_EQ(engine.music_length(), 16 * 250000 / 480000000.0);
    EXPECT_FALSE(engine.play_sequence(files, "nothing", 1.0f));
    EXPECT_TRUE(log.has("No sequenced music named nothing"));
    ASSERT_TRUE(engine.play_sequence(files, 0, 0.5f));
    EXPECT_TRUE(engine.music_playing()); // it loops, so it still plays
    // The volume is scaled to 16383 and rounded: half of it is 8191.5, which becomes 8192.
    EXPECT_EQ(engine.sequencer().master_volume(), 8192);
    // The loop of sequence 0 runs from tick 10 to its end at 10 + 480 + 20.
    EXPECT_DOUBLE_EQ(engine.music_length(), (480 + 20) * 500000 / 480000000.0);
    engine.stop_music();
    EXPECT_FALSE(engine.music_playing());
}

TEST_F(SequencedMusic, BgmNamesGoToTheBackgroundPlayer) {
    ASSERT_EQ(bgm_request("bgm:12")->number, 12);
    EXPECT_TRUE(bgm_request("bgm:12")->loop);
    EXPECT_FALSE(bgm_request("bgm:12:once")->loop);
    // The number ends at the first character that is not a digit; what follows does not make the
    // request invalid.
    EXPECT_EQ(bgm_request("bgm:3x")->number, 3);
    EXPECT_FALSE(bgm_request("BGM:12"));
    LogCapture log;
    AudioEngine engine("");
    // Selection 12 is the piece "option01", which this index lacks.
    EXPECT_FALSE(engine.play_sequence(files, "bgm:12", 1.0f));
    EXPECT_TRUE(log.has("No sequenced music named option01"));
    EXPECT_FALSE(log.has("No sequenced music named bgm:12"));
    // A selection that finds no piece leaves the player with none, shown as -1.
    EXPECT_EQ(engine.bgm().selection, -1);
    // Selection 0 is "arcade01", sequence 0, which loops.
    ASSERT_TRUE(engine.play_sequence(files, "bgm:0", 0.5f));
    EXPECT_TRUE(log.has("Playing sequence 0"));
    EXPECT_EQ(engine.bgm().identity(), "seq:0");
    EXPECT_EQ(engine.sequencer().master_volume(), 8192);
    const std::uint32_t changes = engine.bgm().changes;
    ASSERT_TRUE(engine.play_sequence(files, "bgm:0:once", 0.5f)); // it plays already
    // The piece is compared by identity, "seq:0" both times, so asking for ":once" does not
    // restart it.
    EXPECT_EQ(engine.bgm().changes, changes);
    EXPECT_EQ(log.count("Playing sequence 0"), 1u);
    // In capitals it is a sequence name: the index has one.
    ASSERT_TRUE(engine.play_sequence(files, "BGM:12", 1.0f));
    EXPECT_TRUE(log.has("Playing sequence 1"));
}

TEST_F(SequencedMusic, ReplacementFiles) {
    LogCapture log;
    AudioEngine engine("");
    // Shows up as the folder "arcade01/" in the listing, which must not be taken for a replacement
    // although the name matches.
    files.files["music/arcade01/readme.txt"] = Bytes{1};
    EXPECT_EQ(engine.sequence_file(files, 0), "");
    files.files["music/Arcade01.ogg"] = Bytes{1};
    // Only the name decides here; whether the one-byte content can be decoded is not found out
    // until playback.
    EXPECT_EQ(engine.sequence_file(files, 0), "music/Arcade01.ogg");
    files.files.erase("music/Arcade01.ogg");
    Bytes wav = kelv::test::wav_file(22050, 1, tone(22050, 1));
    files.files["music/Arcade01.WAV"] = wav;
    EXPECT_EQ(engine.sequence_file(files, 0), "music/Arcade01.WAV");
    EXPECT_EQ(engine.sequence_file(files, 1), "");
    EXPECT_EQ(engine.sequence_file(files, -1), "");
    ASSERT_TRUE(engine.play_sequence(files, "arcade01", 0.7f));
    EXPECT_TRUE(log.has("Playing music/Arcade01.WAV (22050 Hz, 1 ch, 1 s)"));
    // The replacement plays as a stream in place of the sequence, so the sequencer must stay idle.
    EXPECT_FALSE(engine.sequencer().active());

    files.files.erase("music/Arcade01.WAV");
    files.files["music/arcade01.ogg"] = Bytes(64, 9); // undecodable
    // Still succeeds: when the replacement cannot be decoded, the engine logs it and falls back to
    // the sequence from the bank.
    ASSERT_TRUE(engine.play_sequence(files, "arcade01", 0.7f));
    EXPECT_TRUE(log.has("Cannot decode music/arcade01.ogg; playing sequence 0"));
    EXPECT_TRUE(log.has("Playing sequence 0"));
    EXPECT_TRUE(engine.sequencer().active());
}

TEST_F(SequencedMusic, NumberBeyondTheBankStopsTheStream) {
    AudioEngine engine("");
    // An empty path is simply refused.
    ASSERT_TRUE(engine.play_music_file("", false, 1.0f, true, 1.0f) == false);
    files.files["bgm/a.ads"] = looping_ads();
    ASSERT_TRUE(engine.play_music(files, "bgm/a.ads", true, 1.0f, true));
    // The bank holds sequences 0 and 1. Asking for 5 fails, and the ADS stream that was playing is
    // stopped as well.
    EXPECT_FALSE(engine.play_sequence(files, 5, 1.0f));
    EXPECT_FALSE(engine.music_playing());
}

TEST_F(SequencedMusic, BrokenBanksLeaveNoMusic) {
    LogCapture log;
    AudioEngine engine("");
    files.files["music/music.seq"] = Bytes{'S', 'E', 'Q', 'G', 0, 0, 0, 0, 5, 0, 0, 0};
    // The parser's error must come back as a false result and a log line, not as an exception.
    EXPECT_FALSE(engine.load_sequences(files));
    EXPECT_TRUE(log.has("Cannot load sequenced music: SEQG: bad sequence count"));
    // The index file itself is intact, yet it is not offered when its bank fails: index and banks
    // load together or not at all.
    EXPECT_TRUE(engine.music_index(files).empty());
}

} // namespace
} // namespace torv
