// The stream player on SDL's dummy audio driver: disc streams on the stream voices or, when
// they refuse, on the engine's music stream; the player's own song files; the menus'
// recording kept or stopped; the sound log's lines; and the race's music following a stream
// that ended with the next song.

#include "game/sound/stream_player.h"

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/sound/app_sound.h"
#include "game/sound/music_index.h"
#include "game/sound/music_recordings.h"
#include "game/sound/race_sound.h"
#include "game/sound/stream_voices.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kelv::audio {
namespace {

using test::Bytes;

// The dummy driver, with the player's lines logged (set before the first look at the switch).
class LoggedAudio : public test::DummyAudio {
public:
    void SetUp() override {
        // The last argument overwrites a value from the caller's environment, so the log lines do
        // not depend on how the tests are started.
        setenv("KELV_SOUND_LOG", "", 1);
        test::DummyAudio::SetUp();
    }
};
// The initializer runs before main and so registers the environment before the first test.
// GoogleTest takes ownership and deletes the object, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LoggedAudio);

using test::eventually;

// The range constructor keeps zero bytes, which a conversion through a C string would cut off at.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Eight seconds of console ADPCM, stereo.
Bytes long_stream() { return test::ads_file(16, 44100, 2, 0x800, test::adpcm_body(2, 0x800, 90, 6)); }

// Members are built in the order they are declared, whatever the initializer list says: the voices
// need the engine's mixer and the vfs, and the vfs needs the disc's volume. Destruction runs
// backwards, so the voices go before what they refer to. Reordering the members would break both.
struct Rig {
    explicit Rig(const std::vector<test::VolumeFile>& files)
        : disc(files), vfs(disc.volume.get()), voices(*engine.mixer(), vfs) {}
    // Players from one rig share the engine, the voices and the flag, so one can stop what another
    // started. Only keep differs, which decides whether a recording on the music stream survives a
    // new disc stream.
    StreamPlayer player(bool keep) { return stream_player(engine, vfs, &voices, flag, keep); }
    torv::AudioEngine engine{""};
    test::MemoryVolume disc;
    torv::Vfs vfs;
    StreamVoices voices;
    std::shared_ptr<bool> flag = std::make_shared<bool>(false);
};

// One file for each outcome: the voices take a.ads, they refuse pcm.ads and the music stream plays
// it, and tiny.ads is four bytes that neither can play.
std::vector<test::VolumeFile> disc_files() {
    return {{"bgm/a.ads", text(long_stream())},
            {"bgm/pcm.ads", text(test::ads_file(1, 44100, 2, 0x800, Bytes(0x800 * 2 * 40, 1)))},
            {"bgm/tiny.ads", "SShd"}};
}

// A looping WAV file of the player's own on the host.
std::string own_song(const test::TempDir& dir) {
    // Four seconds of interleaved stereo. The samples stay between 0 and 2999, well inside 16
    // bits, and the file lives only as long as the caller's TempDir.
    std::vector<std::int16_t> samples(44100 * 2 * 4);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 31) % 3000);
    const Bytes wav = test::wav_file(44100, 2, samples);
    const std::string path = (dir / "mine.wav").string();
    test::write_file(path, text(wav));
    return path;
}

TEST(StreamPlayer, ADiscStreamPlaysOnTheVoicesPausesAndStops) {
    Rig rig(disc_files());
    StreamPlayer player = rig.player(false);
    test::LogCapture log;
    ASSERT_TRUE(player.play_stream("bgm/a.ads", true, 0.5f));
    EXPECT_TRUE(log.has("Sound: stream bgm/a.ads, repeating at 0.5000 on two voices"));
    EXPECT_TRUE(rig.voices.playing());
    EXPECT_FALSE(rig.engine.music_playing()) << "the music stream is left out";
    EXPECT_TRUE(player.playing());
    // The level of 0.5 becomes 8192, on a scale where 16384 would be 1.0.
    EXPECT_EQ(rig.voices.volumes()[0], 8192);

    player.pause(true);
    EXPECT_TRUE(log.has("Sound: stream paused"));
    // Pausing goes through to the voices themselves, and the stream keeps its place on them
    // instead of being started again.
    EXPECT_TRUE(rig.voices.paused());
    player.pause(false);
    EXPECT_TRUE(log.has("Sound: stream on"));
    EXPECT_FALSE(rig.voices.paused());

    player.stop();
    EXPECT_TRUE(log.has("Sound: stream stopped"));
    EXPECT_FALSE(rig.voices.playing());
    EXPECT_FALSE(player.playing());
    // Stopping must also end the reading from the disc, not just the sound.
    EXPECT_FALSE(rig.voices.reading());
    // The count is taken after the first stop has logged its line, so any growth comes from the
    // second.
    const std::size_t lines = log.lines().size();
    player.stop();
    EXPECT_EQ(log.lines().size(), lines) << "stopping nothing logs nothing";
}

TEST(StreamPlayer, StreamsTheVoicesRefuseGoToTheMusicStream) {
    Rig rig(disc_files());
    StreamPlayer player = rig.player(false);
    test::LogCapture log;
    // The caller sees no difference: play_stream returns true here too, and the log line just
    // lacks "on two voices".
    ASSERT_TRUE(player.play_stream("bgm/pcm.ads", false, 0.25f));
    EXPECT_TRUE(log.has("Sound: stream bgm/pcm.ads at 0.2500"));
    EXPECT_FALSE(rig.voices.playing());
    EXPECT_TRUE(rig.engine.music_playing());
    EXPECT_TRUE(player.playing());
    player.pause(true);
    // The device may finish a block after the pause; then the place holds.
    double held = 0;
    // Each try notes the place, waits 100 ms and compares. A try that still sees movement is
    // repeated with a fresh value, so held ends up as the place that really stood still and can
    // serve below to show that the music moves again.
    EXPECT_TRUE(eventually([&] {
        held = rig.engine.music_position();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return rig.engine.music_position() == held;
    })) << "the paused music stream holds its place";
    player.pause(false);
    EXPECT_TRUE(eventually([&] { return rig.engine.music_position() > held; }));

    // A disc stream replaces the music stream's.
    ASSERT_TRUE(player.play_stream("bgm/a.ads", false, 1.0f));
    // The change works in this direction too: a stream that gets the voices silences the music
    // stream, or the two would sound together.
    EXPECT_TRUE(rig.voices.playing());
    EXPECT_FALSE(rig.engine.music_playing());

    // The old stream is stopped before the new one is tried, so a failure leaves silence and not
    // the previous song.
    EXPECT_FALSE(player.play_stream("bgm/tiny.ads", false, 1.0f));
    EXPECT_TRUE(log.has("Sound: stream bgm/tiny.ads at 1.0000: not played"));
    EXPECT_FALSE(rig.voices.playing()) << "the voices were stopped first";
    EXPECT_FALSE(player.play_stream("bgm/none.ads", false, 1.0f));
    EXPECT_FALSE(player.playing());

    // Without voices every stream goes to the music stream.
    StreamPlayer bare = stream_player(rig.engine, rig.vfs, nullptr, nullptr, false);
    ASSERT_TRUE(bare.play_stream("bgm/a.ads", true, 1.0f));
    EXPECT_TRUE(rig.engine.music_playing());
    EXPECT_TRUE(bare.playing());
    bare.stop();
    EXPECT_FALSE(rig.engine.music_playing());
}

TEST(StreamPlayer, TheMenusPlayerKeepsTheRecordingAndTheRacesPlayerStopsIt) {
    test::TempDir dir;
    const std::string recording = own_song(dir);
    Rig rig(disc_files());
    // Both players work on the same voices and the same flag, so the only thing that can make them
    // act differently is keep.
    StreamPlayer menus = rig.player(true);
    StreamPlayer race = rig.player(false);

    // The recording is started directly on the engine and the flag set by hand, the state that
    // MusicRecordings leaves after a successful play.
    ASSERT_TRUE(rig.engine.play_music_file(recording, true, 1.0f, true, 1.0f));
    *rig.flag = true;
    ASSERT_TRUE(menus.play_stream("bgm/a.ads", false, 1.0f));
    EXPECT_TRUE(rig.engine.music_playing()) << "the recording plays on";
    EXPECT_TRUE(*rig.flag);
    menus.pause(true);
    EXPECT_TRUE(rig.engine.music_playing()) << "the menus' pause leaves the recording";
    menus.pause(false);
    // Stopping touches only the voices. The flag is still true, so the music stream belongs to the
    // recording and is left running.
    menus.stop();
    EXPECT_FALSE(rig.voices.playing());
    EXPECT_TRUE(rig.engine.music_playing());
    // The player must not answer for the engine as a whole, or the menus would take the recording
    // for a stream of their own that goes on.
    EXPECT_FALSE(menus.playing()) << "the recording is not the menus' stream";

    ASSERT_TRUE(race.play_stream("bgm/a.ads", false, 1.0f));
    EXPECT_FALSE(rig.engine.music_playing());
    // The flag has to fall together with the recording; left true, it would claim the music stream
    // for a recording that no longer plays.
    EXPECT_FALSE(*rig.flag);
    EXPECT_TRUE(race.playing());
}

TEST(StreamPlayer, OwnSongsPlayOnceOnTheMusicStreamWithTheirGain) {
    test::TempDir dir;
    const std::string song = own_song(dir);
    Rig rig(disc_files());
    StreamPlayer player = rig.player(false);
    test::LogCapture log;
    ASSERT_TRUE(player.play_stream("bgm/a.ads", false, 1.0f));
    *rig.flag = true;
    // Level and gain are separate values, logged with four and three decimals. A song on the music
    // stream has to clear both rivals, the disc stream on the voices and a recording marked by the
    // flag.
    ASSERT_TRUE(player.play_file(song, 0.5f, 0.75f));
    EXPECT_TRUE(log.has("Sound: song " + song + " at 0.5000, gain 0.750"));
    EXPECT_FALSE(rig.voices.playing()) << "the disc stream made way";
    EXPECT_FALSE(*rig.flag);
    EXPECT_TRUE(rig.engine.music_playing());
    EXPECT_TRUE(player.playing());
    player.set_trim(0.5f);

    // A missing file gives false, and the line is still logged with the same figures and "not
    // played" at its end.
    EXPECT_FALSE(player.play_file((dir / "none.ogg").string(), 1.0f, 1.0f));
    EXPECT_TRUE(log.has("Sound: song " + (dir / "none.ogg").string() + " at 1.0000, gain 1.000: not played"));
}

// The race's songs on a disc: three racing streams, the first a tenth of a second long.
std::shared_ptr<SoundLibrary> race_library() {
    std::vector<std::vector<test::StreamIndexRecord>> groups(3);
    // Only the third group has records, and that is where the race looks for its songs. The names
    // get the folder from set_streams in front, so "r0.ads" becomes "bgm/us/r0.ads".
    groups[2] = {{"r0", "r0.ads", "", "", "", 0}, {"r1", "r1.ads", "", "", "", 1}, {"r2", "r2.ads", "", "", "", 2}};
    auto made = std::make_shared<SoundLibrary>();
    made->set_streams(sound::MusicIndex::parse(test::stream_index("MADS", 2, groups)), "bgm/us/");
    return made;
}

TEST(StreamPlayer, TheRacesMusicFollowsASongThatEndedWithTheNext) {
    // One block in one channel ends soon enough to wait for in a test, while the two long songs
    // keep playing through the checks that follow.
    const Bytes short_song = test::ads_file(16, 44100, 1, 0x800, test::adpcm_body(1, 0x800, 1, 3));
    Rig rig({{"bgm/us/r0.ads", text(short_song)}, {"bgm/us/r1.ads", text(long_stream())},
             {"bgm/us/r2.ads", text(long_stream())}});
    RaceSound sound(rig.vfs, rig.engine, race_library(), RaceSoundTables{}, rig.player(false));
    // One frame without cars and with a default listener, so the music is all that can change.
    auto frame = [&] { sound.update(std::span<const race::CarState>{}, SoundListener{}, 0); };

    sound.begin_run(RaceMusic::normal, -1);
    ASSERT_TRUE(sound.racing());
    EXPECT_EQ(sound.music_path(), "bgm/us/r0.ads");
    ASSERT_TRUE(rig.voices.playing());
    frame();
    EXPECT_EQ(sound.music_path(), "bgm/us/r0.ads") << "a song that plays is left alone";

    // No frame runs during the wait. The next song is started by update() when it finds the old
    // one ended, not by the stream itself, so the path changes only after the frame() below.
    ASSERT_TRUE(eventually([&] { return !rig.voices.playing(); }));
    frame();
    EXPECT_EQ(sound.music_path(), "bgm/us/r1.ads");
    EXPECT_TRUE(rig.voices.playing());
    // The history has one entry for each song started, here r0 and r1.
    EXPECT_EQ(sound.history().size(), 2u);

    // Paused, with the music off, or after the finish, nothing follows.
    rig.voices.stop();
    sound.pause(true);
    frame();
    EXPECT_EQ(sound.music_path(), "bgm/us/r1.ads");
    // No frame may run between lifting the pause and switching the music off, or r2 would start
    // too early.
    sound.pause(false);
    sound.set_music_on(false);
    frame();
    EXPECT_EQ(sound.music_path(), "bgm/us/r1.ads");
    sound.set_music_on(true);
    // With both switches back, the same silent voices now bring r2, which shows that the switches
    // held it back before.
    frame();
    EXPECT_EQ(sound.music_path(), "bgm/us/r2.ads");
    sound.finish();
    rig.voices.stop();
    frame();
    // Still r0, r1 and r2: after finish() the silent voices bring no fourth song.
    EXPECT_EQ(sound.history().size(), 3u);
    EXPECT_FALSE(rig.voices.playing());
}

TEST(MusicRecordings, AModsRecordingIsFoundByItsNameInTheRegionsFolderFirst) {
    test::TempDir dir;
    const auto mods = dir / "mods";
    test::make_mod(mods, "a_region", "[mod]\nname = A\n", {{"files/music/us/TITLE.ogg", "x"}});
    test::make_mod(mods, "b_plain", "[mod]\nname = B\n",
                   {{"files/music/title.mp3", "x"}, {"files/music/menu.wav", "x"}, {"files/music/menu.txt", "x"},
                    {"files/music/title/inner.ogg", "x"}});
    // Both disc files have names that the searches below would match, so an answer from the disc
    // would show up as a wrong path.
    test::MemoryVolume disc({{"music/us/disc.ogg", "x"}, {"music/title.ogg", "x"}});
    torv::Vfs vfs(disc.volume.get());
    torv::AudioEngine engine("");
    auto flag = std::make_shared<bool>(false);
    MusicRecordings recordings = music_recordings(engine, vfs, "us", flag);
    // The same object is asked again after the mods are scanned, so each find() has to look at the
    // vfs as it is then, not as it was when the object was made.
    EXPECT_EQ(recordings.find("Title"), "") << "no mod installed: the disc serves none";

    vfs.scan_mods(mods.string(), nullptr);
    struct Case {
        const char* name;
        std::string found;
    };
    // Letter case does not matter, and the "us" folder wins over the plain one. "MENU" passes over
    // menu.txt, as that is no sound file. "inner" lies a folder too deep, and "menu.wav" fails
    // because names are given without their extension.
    const Case cases[] = {
        {"Title", (mods / "a_region").string() + "/files/music/us/TITLE.ogg"},
        {"title", (mods / "a_region").string() + "/files/music/us/TITLE.ogg"},
        {"MENU", (mods / "b_plain").string() + "/files/music/menu.wav"},
        {"disc", ""},
        {"inner", ""},
        {"menu.wav", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(recordings.find(c.name), c.found) << c.name;
    EXPECT_EQ(music_recordings(engine, vfs, "jp", flag).find("title"),
              (mods / "b_plain").string() + "/files/music/title.mp3")
        << "another region's folder is not looked in";

    // With the region's mod switched off, the search goes on to the plain folder of the other mod
    // instead of giving up.
    vfs.set_mod_enabled("a_region", false);
    EXPECT_EQ(recordings.find("title"), (mods / "b_plain").string() + "/files/music/title.mp3")
        << "a switched-off mod serves none";
}

TEST(MusicRecordings, ARecordingLoopsOnTheMusicStreamWhileTheFlagSaysSo) {
    test::TempDir dir;
    const std::string song = own_song(dir);
    // No disc is needed, because play() takes the host path that find() would return.
    torv::Vfs vfs(nullptr);
    torv::AudioEngine engine("");
    auto flag = std::make_shared<bool>(false);
    MusicRecordings recordings = music_recordings(engine, vfs, "us", flag);
    test::LogCapture log;
    ASSERT_TRUE(recordings.play(song, 0.5f));
    EXPECT_TRUE(log.has("Sound: the menus' music from " + song + " at 0.5000"));
    // The flag is shared with the stream players and tells them that the music stream now carries
    // a recording.
    EXPECT_TRUE(*flag);
    EXPECT_TRUE(recordings.playing());
    recordings.set_level(0.25f);
    recordings.stop();
    EXPECT_FALSE(*flag);
    EXPECT_FALSE(engine.music_playing());
    EXPECT_FALSE(recordings.playing());

    EXPECT_FALSE(recordings.play((dir / "none.ogg").string(), 1.0f));
    EXPECT_TRUE(log.has("Sound: the menus' music from " + (dir / "none.ogg").string() + " at 1.0000: not played"));
    // A failed start must leave the flag false, or a later stop() would end music that is not a
    // recording.
    EXPECT_FALSE(*flag);
    // Stopping with no recording leaves the music stream alone.
    ASSERT_TRUE(engine.play_music_file(song, true, 1.0f, true, 1.0f));
    // The engine has one music stream for several users. The flag is false, so stop() knows that
    // this song was started by someone else.
    recordings.stop();
    EXPECT_TRUE(engine.music_playing());
}

} // namespace
} // namespace kelv::audio
