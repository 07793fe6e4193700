// The race sound's songs: the stream index's tracks with their texts, the song history that
// skipping walks, and the texts of disc songs and of the player's own songs.

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/sound/app_sound.h"
#include "game/sound/race_sound.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/race_songs.h"
#include "tests/support/sound_fixtures.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kelv::audio {
namespace {

using test::disc_song;
using test::own_song;

// Runs during static initialization, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kelv::test::DummyAudio);

// Group 0 "start" holds one jingle, group 2 "racing" three songs (the second without title).
std::shared_ptr<SoundLibrary> library() {
    const test::Bytes bytes = test::stream_index(
        "MADS", 2,
        {{{"s", "s.ads", "Start", "Band", "", 0}},
         {},
         {{"r0", "r0.ads", "Zero", "Ann", "", 0}, {"r1", "r1.ads", "", "Bo", "", 1}, {"r2", "r2.ads", "Two", "", "", 2}}});
    auto made = std::make_shared<SoundLibrary>();
    // The directory goes in front of each record's file name, so r1.ads is played as
    // bgm/us/r1.ads.
    made->set_streams(sound::MusicIndex::parse(bytes), "bgm/us/");
    return made;
}

// Members are built in this order and destroyed in reverse. The sound takes vfs and engine in its
// constructor, so both must stay above it.
struct Rig {
    torv::Vfs vfs{nullptr};
    torv::AudioEngine engine{""};
    RaceSound sound{vfs, engine, library(), {}, test::taking_player()};
};

TEST(SoundLibrary, StreamsCarryFileTitleAndArtistByGroupName) {
    const auto made = library();
    const auto& groups = made->streams();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "start");
    EXPECT_EQ(groups[2].name, "racing");
    ASSERT_EQ(groups[2].tracks.size(), 3u);
    EXPECT_EQ(groups[2].tracks[0].file, "r0.ads");
    EXPECT_EQ(groups[2].tracks[0].title, "Zero");
    EXPECT_EQ(groups[2].tracks[0].artist, "Ann");
    EXPECT_EQ(sound::stream_group(*made, "racing"), 2);
    EXPECT_EQ(made->stream_file(2, 1, false), "bgm/us/r1.ads");
    // An index past the group's three tracks wraps, 3 % 3 = 0, while a group past the last one
    // gives an empty path.
    EXPECT_EQ(made->stream_file(2, 3, false), "bgm/us/r0.ads");
    EXPECT_EQ(made->stream_file(3, 0, false), "");
}

TEST(SoundLibrary, EmptyIndexGivesNoGroups) {
    SoundLibrary made;
    made.set_streams(sound::MusicIndex{}, "bgm/us/");
    EXPECT_TRUE(made.streams().empty());
    // This lookup depends on the groups the library holds: without any, even "racing" gives -1,
    // though the lookup by name alone gives 2.
    EXPECT_EQ(sound::stream_group(made, "racing"), -1);
}

TEST(RaceSound, SongInfoOfDiscAndOwnSongs) {
    Rig rig;
    YourMusic music;
    torv::race::CustomSong mine;
    mine.id = 0x55;
    mine.path = "/music/mine.ogg";
    mine.title = "Mine";
    mine.artist = "Me";
    music.songs.push_back(mine);
    rig.sound.set_your_music(&music, false);

    // A song with an empty title or artist is still known. Unlike playing, the lookup does not
    // wrap, so disc song 3 is unknown in a group of three.
    struct Case {
        RaceSong song;
        bool known;
        const char* title;
        const char* artist;
    };
    const Case cases[] = {
        {disc_song(0), true, "Zero", "Ann"},  {disc_song(1), true, "", "Bo"},    {disc_song(2), true, "Two", ""},
        {disc_song(3), false, "", ""},        {own_song(0x55), true, "Mine", "Me"}, {own_song(0x56), false, "", ""},
        {own_song(0), false, "", ""},
    };
    for (const Case& c : cases) {
        // Starting from "old" shows that both texts are overwritten, even when the song is
        // unknown.
        std::string title = "old", artist = "old";
        EXPECT_EQ(rig.sound.song_info(c.song, title, artist), c.known) << c.song.text();
        EXPECT_EQ(title, c.title) << c.song.text();
        EXPECT_EQ(artist, c.artist) << c.song.text();
    }
}

TEST(RaceSound, SkippingWalksTheHistoryAndThenTheDiscTracks) {
    Rig rig;
    EXPECT_FALSE(rig.sound.skip_song(1)) << "no song plays yet";
    EXPECT_FALSE(rig.sound.current_song());
    EXPECT_EQ(rig.sound.music_path(), "");

    rig.sound.begin_run(RaceMusic::normal, -1);
    ASSERT_EQ(*rig.sound.current_song(), disc_song(0));
    ASSERT_TRUE(rig.sound.skip_song(1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(1));
    EXPECT_EQ(rig.sound.music_path(), "bgm/us/r1.ads");
    ASSERT_TRUE(rig.sound.skip_song(1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(2));
    ASSERT_TRUE(rig.sound.skip_song(1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0)) << "after the last track the first";
    EXPECT_EQ(rig.sound.music_path(), "bgm/us/r0.ads");
    // The history now holds disc songs 0, 1, 2, 0, with the place on the last entry. The skips
    // back and forth below move that place and add nothing, so the size is still 4 afterwards.
    EXPECT_EQ(rig.sound.history().size(), 4u);
    ASSERT_TRUE(rig.sound.skip_song(-1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(2));
    ASSERT_TRUE(rig.sound.skip_song(-1));
    ASSERT_TRUE(rig.sound.skip_song(-1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0));
    ASSERT_TRUE(rig.sound.skip_song(-1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(0)) << "the first song plays again";
    ASSERT_TRUE(rig.sound.skip_song(1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(1)) << "forward through the history first";
    EXPECT_EQ(rig.sound.history().size(), 4u);

    // Ending the run refuses skips both ways but leaves the history as it was.
    rig.sound.finish();
    EXPECT_FALSE(rig.sound.skip_song(1)) << "the racing music has ended";
    EXPECT_FALSE(rig.sound.skip_song(-1));
    EXPECT_EQ(rig.sound.history().size(), 4u);
}

TEST(RaceSound, SkippingOnTriesTheNextOfThePlayersSongsLikeTheRacingMusic) {
    Rig rig;
    YourMusic music;
    music.paused = true; // no measuring
    // The first pair spells out its type, which lets the others be plain braces.
    for (const auto& [id, path] : {std::pair<std::uint64_t, const char*>{0x55, "/music/a.ogg"}, {0x66, ""}, {0x77, "/music/c.ogg"}}) {
        torv::race::CustomSong song;
        song.id = id;
        song.path = path;
        music.songs.push_back(song);
    }
    music.poll();
    rig.sound.set_your_music(&music, false);
    rig.sound.begin_run(RaceMusic::normal, -1);
    ASSERT_EQ(*rig.sound.current_song(), own_song(0x55));
    // The second song has no file: the skip goes on to the third, and both are in the history.
    ASSERT_TRUE(rig.sound.skip_song(1));
    EXPECT_EQ(*rig.sound.current_song(), own_song(0x77));
    EXPECT_EQ(rig.sound.history(), (std::vector<RaceSong>{own_song(0x55), own_song(0x66), own_song(0x77)}));
    EXPECT_EQ(rig.sound.music_path(), "/music/c.ogg");
}

TEST(RaceSound, UnknownSongsDoNotPlay) {
    // No songs of the player are set here, so id 9 finds nothing. The failed call must not leave a
    // current song behind either.
    Rig rig;
    EXPECT_FALSE(rig.sound.play_song(own_song(9)));
    EXPECT_FALSE(rig.sound.current_song());
}

TEST(RaceSound, DiscSongsPastTheLastRecordWrapOverTheGroup) {
    torv::Vfs vfs{nullptr};
    torv::AudioEngine engine{""};
    auto paths = std::make_shared<std::vector<std::string>>();
    StreamPlayer player = test::taking_player();
    // Notes each path and returns true, so the song counts as playing. The vector is held by a
    // shared pointer, so copies of the player write to the same one.
    player.play_stream = [paths](const std::string& path, bool, float) { return paths->push_back(path), true; };
    RaceSound sound{vfs, engine, library(), {}, player};
    // The racing group has three tracks and 7 % 3 = 1, so the second one plays.
    EXPECT_TRUE(sound.play_song(disc_song(7)));
    EXPECT_EQ(*paths, std::vector<std::string>{"bgm/us/r1.ads"});
}

TEST(RaceSound, HistoryKeepsItsLastSongs) {
    Rig rig;
    rig.sound.begin_run(RaceMusic::normal, -1);
    // Together with the song from begin_run this plays kSongHistory + 50 songs, and the one at
    // position i is disc song i % 3. The oldest 50 drop out of the history, so the first one kept
    // is at position 50, disc song 50 % 3 = 2.
    for (std::size_t i = 1; i < RaceSound::kSongHistory + 50; ++i) ASSERT_TRUE(rig.sound.play_song(disc_song(static_cast<int>(i % 3))));
    // Walking back reaches the first kept song and stops there.
    for (std::size_t i = 0; i < RaceSound::kSongHistory + 10; ++i) ASSERT_TRUE(rig.sound.skip_song(-1));
    EXPECT_EQ(*rig.sound.current_song(), disc_song(50 % 3));
}

} // namespace
} // namespace kelv::audio
