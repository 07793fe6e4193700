/*
 * Drives the race music frame by frame with hand-made cues and checks both the actions it returns
 * and the calls that reach a fake output. The fixture builds an index of small pieces and three
 * disc songs, and fixed seeds make the song choice repeatable. Tests end the playing piece by hand
 * with out.end(), so the next call to cues sees the silence. State carries over between calls, so
 * the order of frames within a test matters. Song sources, the finish cue and the reverb level are
 * tested at the end without the fixture.
 */
#include "engine/third_game_sound/race_music.h"

#include "engine/audio/audio_engine.h"
#include "engine/audio/music_library.h"
#include "engine/audio/voice_mixer.h"
#include "engine/base/vxdt_table.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/fake_music_output.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace torv::race {
namespace {

// Registered while statics are set up, so it is in place before the first test runs. GoogleTest
// owns the object and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kelv::test::DummyAudio);

using Kind = RaceMusic::ActionKind;
using Action = RaceMusic::Action;
using Cues = RaceMusic::Cues;

// Pieces by selection: 18 + the group number. The race songs (20) are three disc songs, the
// first with markers of its own.
kelv::test::Bytes music_index() {
    // 17 groups cover selections 18 to 34. Those that get no piece below, such as 23 or 28, stay
    // empty.
    std::vector<std::vector<kelv::test::MadsRecord>> groups(17);
    // Selection 30 goes to group 12. A selection below 18 would wrap around to a huge index, and
    // one above 34 would run past the groups.
    auto piece = [&](int selection, const std::string& file) {
        groups[static_cast<std::size_t>(selection - 18)].push_back({file, file, "T " + file, "A " + file, std::nullopt});
    };
    for (int s : {18, 19, 21, 22, 27, 29, 30, 31, 32, 34}) piece(s, "p" + std::to_string(s) + ".ads");
    groups[2] = {{"r0", "song0.ads", "First", "Band", kelv::test::MarkerBlock{1000, 0, {{100, 200}}}},
                 {"r1", "song1.ads", "Second", "Band", std::nullopt},
                 {"r2", "song2.ads", "Third", "", std::nullopt}};
    return kelv::test::mads_index(groups);
}

// The plain racing frame that tests start from. Each gets its own copy and changes only the fields
// it is about.
Cues race() {
    Cues c;
    c.music_on = 1;
    c.race_music = 1;
    return c;
}

std::string race_song_call(const std::string& file, float level) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "music bgm/%s once %f resume", file.c_str(), level);
    return buf;
}

// GoogleTest builds a new fixture for each test, so songs, history and recorded calls never pass
// from one test to the next.
class Music : public ::testing::Test {
protected:
    void SetUp() override {
        out.files.add("bgm/ads.inf", music_index());
        for (const char* f : {"song0", "song1", "song2", "p18", "p19", "p21", "p22", "p27", "p29", "p30", "p31", "p32",
                              "p34"}) {
            out.files.add(std::string("bgm/") + f + ".ads", std::string("ads"));
            out.files.add(std::string("bgm/i_") + f + ".ads", std::string("ads"));
        }
        // The index and the files are added before this point because load_playlist makes its
        // playlist from the disc songs it finds. With no stored text it makes a new one.
        engine.bgm().random.seed(7);
        music.load_playlist(engine, out, std::nullopt);
    }

    // The song file that the last race-song call played.
    std::string last_file() const {
        // From "music bgm/song1.ads once ..." it cuts "song1.ads", the part between "bgm/" and the
        // next space. A call for one of the player's own songs has no "bgm/" and gives an empty
        // string.
        const std::string& c = out.last();
        const auto at = c.find("bgm/");
        if (at == std::string::npos) return {};
        return c.substr(at + 4, c.find(' ', at) - at - 4);
    }

    AudioEngine engine{""};
    kelv::test::FakeMusicOutput out;
    RaceMusic music{12345};
};

// A library of three songs of the player; all enabled in its race playlist.
struct Library {
    MusicLibrary lib;
    Library() {
        for (std::uint64_t id : {0x11u, 0xabcdu, 0x33u}) {
            CustomSong s;
            s.id = id;
            // Paths and titles carry the id in decimal while first-song texts use hex, so 0xabcd
            // is 43981.ogg here and "yours:abcd" there.
            s.path = "/music/" + std::to_string(id) + ".ogg";
            s.title = "Own " + std::to_string(id);
            s.artist = "Me";
            s.measured = true; // nothing left to measure
            lib.songs.push_back(s);
        }
        lib.playlist = RacePlaylist::with_songs({0x11, 0xabcd, 0x33}, 5, 64);
    }
};

TEST_F(Music, RaceFramesTurnIntoActions) {
    struct Frame {
        const char* what;
        Cues cues;
        bool ends_before; // the playing piece ends before the frame
        std::vector<Action> actions;
    };
    Cues paused = race();
    paused.paused = true;
    Cues silent = race();
    silent.music_on = 0;
    const Action song{Kind::play, 20, false, 0.5f};
    // The rows run in order on one RaceMusic, so each relies on the state the one before left.
    // Pausing is reported only on the change, and an end during the pause goes unanswered until
    // the resume, which then yields two actions in one frame.
    const Frame frames[] = {
        {"first frame", race(), false, {song}},
        {"the song plays on", race(), false, {}},
        {"pause", paused, false, {{Kind::pause, -1, false, 1}}},
        {"still paused", paused, false, {}},
        {"the song ended while paused", paused, true, {}},
        {"resume with nothing playing", race(), false, {{Kind::resume, -1, false, 1}, song}},
        {"next song after the end", race(), true, {song}},
        {"music off keeps the plan", silent, true, {song}},
    };
    for (const Frame& f : frames) {
        if (f.ends_before) out.end();
        EXPECT_EQ(music.cues(engine, out, f.cues), f.actions) << f.what;
    }
    // The first race song played at 0.5; once music is off the song is silent, and stays so.
    EXPECT_NE(out.calls.front().find(" once 0.500000 resume"), std::string::npos) << out.calls.front();
    // The action still says 0.5, because it records what the race plans. Only the call to the
    // output and music.level drop to 0, so the order of songs moves on even with music off.
    EXPECT_NE(out.last().find(" once 0.000000 resume"), std::string::npos) << out.last();
    EXPECT_EQ(music.level, 0.0f);
}

TEST_F(Music, LicenceRunsPlayTheMedalPieceOnce) {
    struct Case {
        int medal;
        std::string piece;
    } cases[] = {{1, "p30.ads"}, {0, "p29.ads"}, {5, "p31.ads"}};
    for (const Case& c : cases) {
        // A new object for each case, because the piece plays only once per race. The engine and
        // the output are shared, which is why each case ends with m.stop.
        RaceMusic m(1);
        Cues cues = race();
        cues.race_kind = 2;
        EXPECT_TRUE(m.cues(engine, out, cues).empty()) << "no race songs";
        cues.finished = true;
        cues.medal = c.medal;
        EXPECT_TRUE(m.cues(engine, out, cues).empty()) << "nothing at the finish";
        // The wait after the finish ends at 37/60 s. This value falls just short of it and the
        // next one is the nearest double to it, so the pair pins the limit from both sides.
        cues.since_finish = 0.6166666;
        EXPECT_TRUE(m.cues(engine, out, cues).empty());
        cues.since_finish = 0.6166666666666667;
        const auto actions = m.cues(engine, out, cues);
        // Medal 1 gives piece 30 and 0 gives 29; the 5 stands for the remaining values, which give
        // 31.
        const int selection = c.medal == 1 ? 30 : c.medal == 0 ? 29 : 31;
        ASSERT_EQ(actions, (std::vector<Action>{{Kind::play, selection, false, 1}})) << c.medal;
        EXPECT_NE(out.last().find("bgm/" + c.piece), std::string::npos) << out.last();
        out.end();
        cues.since_finish = 2;
        EXPECT_TRUE(m.cues(engine, out, cues).empty()) << "only once";
        m.stop(engine, out);
    }
}

TEST_F(Music, EndRunsAndScenes) {
    Cues end = race();
    // This kind of race plays piece 34 in place of a race song. Two empty frames after its end
    // show that neither the piece nor a race song follows.
    end.race_kind = 3;
    EXPECT_EQ(music.cues(engine, out, end), (std::vector<Action>{{Kind::play, 34, false, 1}}));
    EXPECT_TRUE(music.race_piece);
    out.end();
    EXPECT_TRUE(music.cues(engine, out, end).empty());
    EXPECT_TRUE(music.cues(engine, out, end).empty());
    music.stop(engine, out);

    Cues scene = race();
    // A race song is started first, so that the scene has something to replace.
    music.cues(engine, out, scene);
    scene.scene = 1;
    scene.scene_music = true;
    // Scene pieces loop at 0.8 and are announced only when the scene changes: the second frame
    // with the same cues yields nothing, and scene 2 then switches to piece 22.
    EXPECT_EQ(music.cues(engine, out, scene), (std::vector<Action>{{Kind::play_if_different, 21, true, 0.8f}}));
    EXPECT_EQ(out.last(), "music bgm/p21.ads loop 0.800000 resume");
    EXPECT_TRUE(music.cues(engine, out, scene).empty());
    scene.scene = 2;
    EXPECT_EQ(music.cues(engine, out, scene), (std::vector<Action>{{Kind::play_if_different, 22, true, 0.8f}}));
    scene.scene_music = false;
    scene.scene = 1;
    EXPECT_EQ(music.cues(engine, out, scene), (std::vector<Action>{{Kind::stop, -1, false, 1}}));
    // Back to the race: a stop on the change, the race song on the next frame.
    scene.scene = 0;
    EXPECT_EQ(music.cues(engine, out, scene), (std::vector<Action>{{Kind::stop, -1, false, 1}}));
    EXPECT_EQ(music.cues(engine, out, scene), (std::vector<Action>{{Kind::play, 20, false, 0.5f}}));
}

TEST_F(Music, InterludesAndFinishes) {
    Cues c = race();
    // Loud raises the race song from 0.5 to 0.7, while the interlude and finish pieces stay at 1.
    c.loud = true;
    EXPECT_EQ(music.cues(engine, out, c), (std::vector<Action>{{Kind::play, 20, false, 0.7f}}));
    c.interlude = true;
    c.interlude_piece = 2;
    EXPECT_EQ(music.cues(engine, out, c), (std::vector<Action>{{Kind::play, 18, false, 1}}));
    out.end();
    EXPECT_TRUE(music.cues(engine, out, c).empty()) << "held through the interlude";
    // The race song returns in the very frame the interlude is over. The finish below has no such
    // way back, so silence holds after its piece ends.
    c.interlude = false;
    EXPECT_EQ(music.cues(engine, out, c), (std::vector<Action>{{Kind::play, 20, false, 0.7f}}));
    c.finished = true;
    EXPECT_EQ(music.cues(engine, out, c), (std::vector<Action>{{Kind::play, 19, false, 1}}));
    out.end();
    EXPECT_TRUE(music.cues(engine, out, c).empty()) << "held after the finish";
}

TEST_F(Music, FirstSongTexts) {
    Library lib;
    // A text names a song only if it is "yours:" or "disc:" followed by 1 to 16 hex digits, as
    // many as fit in 64 bits. The last row gives its length of 8 because a plain literal would
    // stop at the zero byte and read as the valid "disc:f".
    struct Case {
        std::string text;
        std::optional<RaceMusic::Played> first;
    } cases[] = {
        {"yours:abcd", RaceMusic::Played{true, 0xabcd}},
        {"disc:ff", RaceMusic::Played{false, 0xff}},
        {"disc:", std::nullopt},
        {"disc:xyz", std::nullopt},
        {"disc:12g", std::nullopt},
        {"disc:11111111111111111", std::nullopt}, // 17 digits
        {"yours:", std::nullopt},
        {"tape:ff", std::nullopt},
        {std::string("disc:f\0f", 8), std::nullopt},
    };
    for (const Case& c : cases) {
        RaceMusic m(1);
        m.set_first_song(c.text);
        // Set by every text, even one that names no song: asking to resume is separate from
        // knowing with which song.
        EXPECT_TRUE(m.resume_song);
        EXPECT_EQ(m.first_song, c.first) << c.text;
    }

    music.set_custom(&lib.lib, MusicSource::both, false);
    music.set_first_song("yours:abcd");
    music.cues(engine, out, race());
    EXPECT_EQ(out.last(), "file /music/43981.ogg once 0.500000 resume 1.000000");
    // Taking the text clears it, so the second call returns nothing until the song changes again.
    EXPECT_EQ(music.take_song_change(), "yours:abcd");
    EXPECT_EQ(music.take_song_change(), std::nullopt);
    const auto info = music.now_playing(engine, out);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Own 43981");
    EXPECT_TRUE(info->custom);
}

TEST_F(Music, SongChangeTextOfADiscSong) {
    // Ids belong to disc songs by position, so 0xff in the first place stands for song0.ads
    // although it is not the hash of that name.
    music.disc_songs = {0xff};
    music.disc_playlist = RacePlaylist::with_songs({0xff}, 1, 64);
    music.cues(engine, out, race());
    EXPECT_EQ(out.last(), race_song_call("song0.ads", 0.5f));
    EXPECT_EQ(music.take_song_change(), "disc:ff");
    // The disc playlist moved; its text is handed out once.
    const auto text = music.take_playlist_change();
    ASSERT_TRUE(text);
    // Checks that the text handed out can be read back, since it is meant to be stored and loaded
    // again.
    EXPECT_TRUE(RacePlaylist::from_text(*text, 64));
    EXPECT_EQ(music.take_playlist_change(), std::nullopt);
    const auto info = music.now_playing(engine, out);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "First");
    EXPECT_EQ(info->artist, "Band");
    EXPECT_FALSE(info->custom);
}

TEST_F(Music, HistoryKeepsTheNewest200) {
    std::vector<std::uint64_t> taken;
    // 201 plays are one more than the history holds. The first entry drops out, so the front is
    // taken[1] and `current` ends at 199, the last place.
    for (int i = 0; i < 201; ++i) {
        ASSERT_TRUE(music.play_race_song(engine, out, 0.5f, true));
        taken.push_back(music.history[music.current].id);
    }
    ASSERT_EQ(music.history.size(), 200u);
    EXPECT_EQ(music.current, 199u);
    EXPECT_EQ(music.history.front().id, taken[1]);
    EXPECT_EQ(music.history.back().id, taken[200]);
}

TEST_F(Music, SkippingBackAndForth) {
    EXPECT_FALSE(music.skip(engine, out, 1)) << "nothing plays";
    music.cues(engine, out, race());
    const std::string first = last_file();
    ASSERT_FALSE(first.empty());
    // A step of 0 is refused, unlike a step back at the first song, which counts as a skip and
    // plays it again.
    EXPECT_FALSE(music.skip(engine, out, 0));
    EXPECT_TRUE(music.skip(engine, out, -1));
    EXPECT_EQ(last_file(), first) << "back at the first song replays it";
    EXPECT_EQ(music.current, 0u);
    EXPECT_TRUE(music.skip(engine, out, 1));
    const std::string second = last_file();
    EXPECT_NE(second, first);
    EXPECT_TRUE(music.skip(engine, out, -1));
    EXPECT_EQ(last_file(), first);
    EXPECT_TRUE(music.skip(engine, out, 1));
    EXPECT_EQ(last_file(), second) << "forward again replays the history";
    // Only the first step forward drew a new song. The later steps moved within the history, so it
    // still has two entries.
    EXPECT_EQ(music.history.size(), 2u);
}

TEST_F(Music, TrimEasesBySixDecibelsASecond) {
    Library lib;
    lib.lib.disc_average = -14.0f;
    for (CustomSong& s : lib.lib.songs) {
        // A factor of 2 is 20 * log10(2) = 6.0206 dB, so a song this far below the disc average
        // gets a gain of 2. The peak of 0.1 becomes only 0.2 and leaves room for it.
        s.lufs = -14.0f - 6.0206f; // twice as loud wanted
        s.peak = 0.1f;
    }
    const float target = lib.lib.gain(lib.lib.songs[0]);
    ASSERT_NEAR(target, 2.0f, 1e-3);
    music.set_custom(&lib.lib, MusicSource::custom, false);
    music.cues(engine, out, race());
    ASSERT_NE(music.custom_id, 0u);
    EXPECT_EQ(music.trim, target) << "a song starts at its gain";

    music.trim = 1.0f;
    std::uint64_t now = music.trim_ticks;
    int frames = 0;
    float before = music.trim;
    // The loop ends only when trim equals the target exactly, so the last step has to land on it
    // and not pass it. The limit of 1000 keeps a trim that never arrives from hanging the test.
    while (music.trim != target && frames < 1000) {
        now += 1000 / 60 + (frames % 3 == 0 ? 1 : 0); // 60 frames in 1000 ms
        music.ease_trim(engine, now);
        EXPECT_GT(music.trim, before);
        EXPECT_LE(music.trim, target);
        before = music.trim;
        ++frames;
    }
    // 6.0206 dB at 6 dB a second takes just over a second, about sixty steps of 16 or 17 ms. The
    // bounds leave a few frames for rounding.
    EXPECT_GE(frames, 58);
    EXPECT_LE(frames, 63);

    // Downwards too; a long gap counts as a tenth of a second.
    music.trim = 4.0f;
    music.ease_trim(engine, now + 5000);
    // A tenth of a second is worth 0.6 dB, a factor of 10^(0.6 / 20) = 10^0.03, so 4 falls to
    // about 3.73 and not by the full 5 s.
    EXPECT_NEAR(music.trim, 4.0f / std::pow(10.0f, 0.03f), 1e-4);
    // A clock that goes back moves nothing.
    const float held = music.trim;
    music.ease_trim(engine, now);
    EXPECT_EQ(music.trim, held);
    // Once another piece plays the trim stays.
    engine.bgm().play(out, 19, 0, false, 1, true);
    music.ease_trim(engine, now + 100);
    EXPECT_EQ(music.trim, held);
}

TEST_F(Music, StoredPlaylists) {
    kelv::test::LogCapture log;
    RaceMusic fresh(3);
    fresh.load_playlist(engine, out, std::string("not a playlist"));
    EXPECT_TRUE(log.has("race music: the stored playlist is not valid; a new one is made"));
    EXPECT_EQ(fresh.disc_playlist.songs.size(), 3u);
    // Ids are hashes of the file names in index order, so a stored playlist still fits as long as
    // the names stay the same.
    EXPECT_EQ(fresh.disc_songs, (std::vector<std::uint64_t>{db::id_hash("song0.ads"), db::id_hash("song1.ads"),
                                                              db::id_hash("song2.ads")}));
    // A playlist made while loading is not reported as a change; only playing moves it.
    EXPECT_FALSE(fresh.take_playlist_change());

    RacePlaylist stored = RacePlaylist::with_songs(fresh.disc_songs, 9, 64);
    stored.songs[1].enabled = false;
    // Changing `enabled` by hand needs a rebuild afterwards, here and wherever else a test
    // switches songs off.
    stored.rebuild();
    RaceMusic kept(3);
    kelv::test::LogCapture quiet;
    kept.load_playlist(engine, out, stored.to_text());
    kept.load_playlist(engine, out, std::nullopt);
    EXPECT_EQ(quiet.count_containing("race music:"), 0);
    // Loaded once more so that the checks below rest on the stored text and not on what the load
    // without one left behind.
    kept.load_playlist(engine, out, stored.to_text());
    EXPECT_FALSE(kept.disc_playlist.songs[1].enabled);
    EXPECT_FALSE(kept.can_play({false, db::id_hash("song1.ads")}));
    EXPECT_TRUE(kept.can_play({false, db::id_hash("song2.ads")}));
    // No library has been set on this object, so none of the player's own songs can play.
    EXPECT_FALSE(kept.can_play({true, 0x11}));
}

TEST_F(Music, StopMakesTheSongPlayingTheNextRacesFirst) {
    music.set_first_song("disc:"); // names no song, but asks to resume
    EXPECT_FALSE(music.first_song);
    music.cues(engine, out, race());
    // Moves on to a second song, so the test can tell the song playing at the stop from the first
    // one of the race.
    music.skip(engine, out, 1);
    const std::string playing = last_file();
    const std::uint64_t id = music.history[music.current].id;
    music.stop(engine, out);
    EXPECT_EQ(out.last(), "stop");
    ASSERT_TRUE(music.first_song);
    // stop() keeps the id of the current history entry as the first song, and the next race plays
    // it before drawing from the playlist.
    EXPECT_EQ(music.first_song->id, id);
    EXPECT_FALSE(music.active);

    music.cues(engine, out, race());
    EXPECT_EQ(last_file(), playing);
    EXPECT_EQ(music.history.back().id, id);
}

TEST_F(Music, FailingOutputGivesUpAfterEightAttempts) {
    out.refuse = true;
    EXPECT_FALSE(music.play_race_song(engine, out, 0.5f, true));
    // There are only three disc songs, so eight attempts go round them more than once. They are
    // counted before the cues call below, which makes attempts of its own.
    EXPECT_EQ(out.count_starting("music bgm/song"), 8u);
    // The action is returned even though the output refused it, so actions tell what was asked for
    // and not what is heard.
    EXPECT_EQ(music.cues(engine, out, race()), (std::vector<Action>{{Kind::play, 20, false, 0.5f}}));
    EXPECT_FALSE(music.now_playing(engine, out));

    // With no song enabled the music stops and the level is back at 1.
    out.refuse = false;
    for (auto& s : music.disc_playlist.songs) s.enabled = false;
    music.disc_playlist.rebuild();
    EXPECT_FALSE(music.has_songs());
    EXPECT_FALSE(music.play_race_song(engine, out, 0.5f, true));
    EXPECT_EQ(out.last(), "stop");
    EXPECT_EQ(music.level, 1.0f);
}

TEST(MusicSources, WhereSongsComeFrom) {
    Library lib;
    RaceMusic m(1);
    m.disc_playlist = RacePlaylist::with_songs({1, 2}, 1, 64);
    struct Case {
        bool library;
        MusicSource source;
        MusicSource effective;
        bool custom_first;
    } cases[] = {{false, MusicSource::custom, MusicSource::original, false},
                 {true, MusicSource::custom, MusicSource::custom, true},
                 {true, MusicSource::original, MusicSource::original, false},
                 {true, MusicSource::both, MusicSource::both, false}};
    // One object serves all rows. take_next updates last_custom, so it is set again for each row;
    // it matters only with both sources, where the side that did not play last comes next.
    for (const Case& c : cases) {
        // Without a library the source falls back to the disc, even if the player's own songs were
        // asked for.
        m.set_custom(c.library ? &lib.lib : nullptr, c.source, false);
        m.last_custom = true; // alternating: the disc's turn with both
        EXPECT_EQ(m.source(), c.effective);
        EXPECT_TRUE(m.has_songs());
        const auto next = m.take_next();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->custom, c.custom_first) << static_cast<int>(c.source);
    }
    // Alternating with both sources.
    m.set_custom(&lib.lib, MusicSource::both, false);
    // The last row above took a disc song, so the alternation starts with one of the player's own.
    std::vector<bool> sides;
    for (int i = 0; i < 4; ++i) sides.push_back(m.take_next()->custom);
    EXPECT_EQ(sides, (std::vector<bool>{true, false, true, false}));
}

TEST(FinishCue, FiresWhenTheWatchedCarFinishes) {
    FinishCue cue;
    // The cue fires when the watched car was not finished in the update before and is now.
    // Switching to car 1, which had already finished, does not fire it. Once fired it stays on, as
    // the last step shows with no car finished.
    struct Step {
        std::vector<bool> finished;
        std::size_t watched;
        bool fired;
    } steps[] = {{{}, 0, false}, {{false, true}, 0, false}, {{false, true}, 1, false}, {{true, true}, 0, true},
                 {{false, false}, 0, true}};
    for (const Step& s : steps) EXPECT_EQ(cue.update(s.finished, s.watched), s.fired);
    FinishCue late;
    EXPECT_TRUE(late.update({false, true}, 1)) << "absent before counts as not finished";
}

TEST(ReverbAmbience, EasesTowardsThePlace) {
    VoiceMixer mixer;
    ReverbAmbience reverb;
    reverb.reset(mixer);
    EXPECT_EQ(mixer.reverb_depth(), 4095);
    // Place 0 gives 0.125 and 8 gives 0.5; 16 and the value with all bits set both give 0.25.
    EXPECT_EQ(ReverbAmbience::target_for(0), 0.125f);
    EXPECT_EQ(ReverbAmbience::target_for(8), 0.5f);
    EXPECT_EQ(ReverbAmbience::target_for(16), 0.25f);
    EXPECT_EQ(ReverbAmbience::target_for(0xFFFFFFFF), 0.25f);
    int ticks = 0;
    while (reverb.level != 0.5f && ticks < 100) {
        reverb.tick(mixer, 8);
        ++ticks;
    }
    // From 0.125 to 0.5 is 0.375, which at 1/36 a tick is 13.5 steps. The 14th is cut short to
    // land exactly on the target, and the loop's comparison relies on that.
    EXPECT_EQ(ticks, 14);
    EXPECT_EQ(mixer.reverb_depth(), 16384);
    reverb.tick(mixer, 0);
    // The way down uses the same step of 1/36, so one tick leaves the level far from the new
    // target of 0.125.
    EXPECT_NEAR(reverb.level, 0.5f - 1.0f / 36.0f, 1e-6);
}

} // namespace
} // namespace torv::race
