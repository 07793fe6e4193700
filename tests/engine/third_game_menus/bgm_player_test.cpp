/*
 * Tests the music player against a fake output that keeps its calls as text lines, with a small
 * index and stub stream files held in memory. A test plays a selection with an argument, then
 * compares the output's last call with the player's own state: selection, argument, identity,
 * track and the change counter. The index is read on first need and then kept, so tests that swap
 * files do so before the first stream or clear the loaded flag. Much of the checking is about
 * which state survives when a start fails, since the different kinds of failure keep different
 * parts.
 */
#include "engine/third_game_menus/bgm_player.h"

#include "tests/support/fake_music_output.h"
#include "tests/support/log_capture.h"
#include "tests/support/memory_files.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <set>

namespace torv::bgm {
namespace {

using kelv::test::Bytes;
using kelv::test::LogCapture;

using FakeOutput = kelv::test::FakeMusicOutput;

// Group 0: two pieces; group 2 (selection 20): three; group 5: none. Each piece's main and
// intro streams exist.
Bytes index_bytes() {
    // A stream selection minus 18 is its group here: 18 is the first list, 20 the third. Piece z
    // alone has an artist and a marker block, so a test that reads them proves that the right
    // record was picked.
    return kelv::test::mads_index({{{"a", "a0.ads", "A", "", std::nullopt}, {"b", "a1.ads", "B", "", std::nullopt}},
                                   {},
                                   {{"x", "x0.ads", "X", "", std::nullopt},
                                    {"y", "x1.ads", "Y", "", std::nullopt},
                                    {"z", "x2.ads", "Z", "Zed", kelv::test::MarkerBlock{48000, 10, {{1, 2}}}}}});
}

class BgmPlayer : public ::testing::Test {
protected:
    void SetUp() override {
        out.files.add("bgm/ads.inf", index_bytes());
        // The intro form of a piece is the same file name with i_ in front, in the same directory.
        // The content is a stub, as these tests look at paths and not at sound.
        for (const char* f : {"a0", "a1", "x0", "x1", "x2"}) {
            out.files.add(std::string("bgm/") + f + ".ads", std::string("ads"));
            out.files.add(std::string("bgm/i_") + f + ".ads", std::string("ads"));
        }
        // Two entries share the name free01 so that a lookup has to choose: the first gives 7, the
        // second 9. There is no entry for arcade01 or wheelshop01, which leaves them to the
        // fallback on the name.
        out.entries = {{"free01", "", "", "", 7, 0}, {"free01", "", "", "", 9, 1}, {"main01", "", "", "", 3, 0}};
        // A fixed seed makes the random draws the same on every run, so a test that gathers draws
        // cannot pass on one run and fail on the next.
        player.random.seed(1234);
    }
    FakeOutput out;
    Player player;
};

TEST(BgmSelections, NamesAndKinds) {
    struct Case {
        int selection;
        const char* name;
        // The cases sit on the edges of the ranges: 0 to 17 are sequences, 18 to 34 are streams,
        // and 35 and negative numbers are neither. The lowest int is written as a subtraction
        // because 2147483648 does not fit an int literal.
        bool sequence, stream;
    } cases[] = {{0, "arcade01", true, false},  {5, "vxmenu01", true, false},  {9, "machtest01", true, false},
                 {17, "wheelshop01", true, false}, {18, nullptr, false, true}, {34, nullptr, false, true},
                 {35, nullptr, false, false},  {-1, nullptr, false, false}, {-2147483647 - 1, nullptr, false, false}};
    for (const Case& c : cases) {
        const char* name = sequence_name(c.selection);
        // A null name becomes an empty string on both sides, as building a std::string from a null
        // pointer is undefined.
        EXPECT_EQ(name ? std::string(name) : "", c.name ? std::string(c.name) : "") << c.selection;
        EXPECT_EQ(is_sequence(c.selection), c.sequence) << c.selection;
        EXPECT_EQ(is_stream(c.selection), c.stream) << c.selection;
    }
}

TEST_F(BgmPlayer, SelectionsThatAreNeitherStopTheMusic) {
    ASSERT_TRUE(player.play(out, 20, 1, true, 1.0f, false));
    for (int selection : {35, -1}) {
        // Read afresh on each pass: the second pass starts with nothing selected, and the stop
        // must still count as one change.
        const std::uint32_t changes = player.changes;
        EXPECT_FALSE(player.play(out, selection, 0, true, 1.0f, false));
        EXPECT_EQ(out.last(), "stop");
        EXPECT_EQ(player.selection, -1);
        EXPECT_EQ(player.argument, -1);
        EXPECT_EQ(player.identity(), "");
        EXPECT_EQ(player.track, nullptr);
        EXPECT_EQ(player.changes, changes + 1);
    }
}

TEST_F(BgmPlayer, StreamPiecesByArgument) {
    struct Case {
        int argument;
        const char* path;
        int record; // the track's piece in group 2, -1 for none
    } cases[] = {{0x1000, "bgm/i_x0.ads", -1}, {2, "bgm/x2.ads", 2}, {0, "bgm/x0.ads", 0}, {0x1001, "bgm/i_x1.ads", -1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(player.play(out, 20, c.argument, true, 0.5f, true)) << c.argument;
        EXPECT_EQ(out.last(), "music " + std::string(c.path) + " loop 0.500000 resume");
        EXPECT_EQ(player.identity(), c.path);
        EXPECT_EQ(player.selection, 20);
        EXPECT_EQ(player.argument, c.argument);
        // Compares addresses: the track points into the player's own index and is not a copy, so
        // it lives no longer than that index.
        EXPECT_EQ(player.track, c.record < 0 ? nullptr : &player.index.groups[2][static_cast<std::size_t>(c.record)]);
        // The form with arguments works out what a selection would play and gives the same path
        // that playing it has just set.
        EXPECT_EQ(player.identity(out, 20, c.argument), c.path);
    }
    ASSERT_TRUE(player.play(out, 20, 2, false, 1.0f, false));
    EXPECT_EQ(player.track->artist, "Zed");
    EXPECT_EQ(player.track->markers.tracks[0], (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(out.last(), "music bgm/x2.ads once 1.000000");
}

TEST_F(BgmPlayer, OutOfRangeAndNegativeArgumentsDrawAtRandom) {
    // 7 lies past the three pieces, and 0xFFF is also just a number out of range, as it lacks the
    // intro bit. 0x80001000 has that bit but is negative, and the sign wins: it draws a main
    // piece.
    for (int argument : {7, -1, static_cast<int>(0x80001000u), 0xFFF}) {
        std::set<std::string> heard;
        // If the three pieces are equally likely, 60 draws miss one of them with a chance below
        // one in ten billion, so the full set can be demanded.
        for (int i = 0; i < 60; ++i) {
            ASSERT_TRUE(player.play(out, 20, argument, true, 1.0f, true));
            heard.insert(player.identity());
            // The argument stays as it was asked for. The piece that was drawn shows up in the
            // identity and the track.
            EXPECT_EQ(player.argument, argument);
            ASSERT_NE(player.track, nullptr); // never the intro form
        }
        EXPECT_EQ(heard, (std::set<std::string>{"bgm/x0.ads", "bgm/x1.ads", "bgm/x2.ads"})) << argument;
        // No path can be foretold for a random draw, so the answer is empty and not a guess.
        EXPECT_EQ(player.identity(out, 20, argument), "") << argument;
    }
    // Seeded alike, two players draw alike.
    Player again;
    again.random.seed(99);
    // The player has already drawn many times above, so it must be seeded again to start level
    // with the new one.
    player.random.seed(99);
    FakeOutput other;
    other.files = out.files;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(player.play(out, 20, -1, true, 1.0f, true));
        ASSERT_TRUE(again.play(other, 20, -1, true, 1.0f, true));
        EXPECT_EQ(player.identity(), again.identity());
    }
}

TEST_F(BgmPlayer, PlayIfDifferentLeavesWhatPlays) {
    ASSERT_TRUE(player.play_if_different(out, 20, 1, true, 1.0f));
    EXPECT_EQ(out.last(), "music bgm/x1.ads loop 1.000000 resume");
    // The number of calls shows that the second request did not reach the output at all; the last
    // line alone would look the same after a repeat.
    const std::size_t calls = out.calls.size();
    const std::uint32_t changes = player.changes;
    EXPECT_TRUE(player.play_if_different(out, 20, 1, true, 1.0f));
    EXPECT_EQ(out.calls.size(), calls);
    EXPECT_EQ(player.changes, changes);

    // Another argument, the intro bit, a random draw or silence: it plays again.
    struct Case {
        const char* what;
        int argument;
        // The order matters, as each case is judged against what the one before left playing.
        // Piece 2 comes twice, and it is the silence that makes the second request play.
        bool silence;
    } cases[] = {{"another piece", 2, false}, {"the same piece once silent", 2, true}, {"the intro", 0x1002, false},
                 {"the intro again", 0x1002, false}, {"random", -1, false}, {"random again", -1, false}};
    for (const Case& c : cases) {
        if (c.silence) out.sounding = false;
        const std::size_t before = out.calls.size();
        EXPECT_TRUE(player.play_if_different(out, 20, c.argument, true, 1.0f)) << c.what;
        EXPECT_EQ(out.calls.size(), before + 1) << c.what;
    }

    // A sequence that plays is kept too; a stream after it plays.
    ASSERT_TRUE(player.play_if_different(out, 3, 0, true, 0.5f));
    EXPECT_EQ(out.last(), "sequence free01 0.500000");
    const std::size_t before = out.calls.size();
    EXPECT_TRUE(player.play_if_different(out, 3, 0, true, 0.5f));
    EXPECT_EQ(out.calls.size(), before);
    EXPECT_TRUE(player.play_if_different(out, 18, 0, true, 0.5f));
    EXPECT_EQ(out.last(), "music bgm/a0.ads loop 0.500000 resume");
}

TEST_F(BgmPlayer, SequencesAndTheirIdentity) {
    // Both the argument and the looping flag differ from the usual ones. The argument is
    // remembered, while the recorded call holds just the name and the volume.
    ASSERT_TRUE(player.play(out, 3, 5, false, 0.25f, false));
    EXPECT_EQ(out.last(), "sequence free01 0.250000");
    EXPECT_EQ(player.identity(), "seq:7"); // the first entry of that name
    EXPECT_EQ(player.selection, 3);
    EXPECT_EQ(player.argument, 5);
    EXPECT_EQ(player.track, nullptr);
    ASSERT_TRUE(player.play(out, 10, 0, true, 1.0f, false));
    EXPECT_EQ(player.identity(), "seq:3");
    // Without an entry of its name, the name.
    ASSERT_TRUE(player.play(out, 0, 0, true, 1.0f, false));
    EXPECT_EQ(player.identity(), "seq:arcade01");
    // From here on nothing is played: these calls only ask what a selection would be, and the
    // sequence started above stays current.
    EXPECT_EQ(player.identity(out, 17, 0), "seq:wheelshop01");
    EXPECT_EQ(player.identity(out, 35, 0), "");
    EXPECT_EQ(player.identity(out, 25, 0), ""); // an empty group
    EXPECT_EQ(player.identity(out, 18, 2), ""); // past group 0's two pieces
    EXPECT_EQ(player.identity(out, 18, 0x1001), "bgm/i_a1.ads");
}

TEST_F(BgmPlayer, UserFiles) {
    // Starts with a stream that has a track, so that the null track below shows that playing a
    // file clears it.
    ASSERT_TRUE(player.play(out, 20, 2, true, 1.0f, false));
    // The selection is a label for the caller and is not looked up: 22 would be group 4, which the
    // index does not hold, and the file still plays.
    ASSERT_TRUE(player.play_file(out, "/home/me/song.ogg", 22, false, 0.5f, true, 0.75f));
    EXPECT_EQ(out.last(), "file /home/me/song.ogg once 0.500000 resume 0.750000");
    EXPECT_EQ(player.identity(), "file:/home/me/song.ogg");
    EXPECT_EQ(player.selection, 22);
    EXPECT_EQ(player.argument, -1);
    EXPECT_EQ(player.track, nullptr);
    // A file that does not start stops the music.
    out.refuse = true;
    const std::uint32_t changes = player.changes;
    EXPECT_FALSE(player.play_file(out, "/home/me/bad.ogg", 22, true, 1.0f, true, 1.0f));
    EXPECT_EQ(out.last(), "stop");
    EXPECT_EQ(player.selection, -1);
    EXPECT_EQ(player.identity(), "");
    EXPECT_EQ(player.changes, changes + 1);
}

TEST_F(BgmPlayer, FilesOfAGroup) {
    // Names come as the index spells them, without the directory, and in index order.
    EXPECT_EQ(player.files(out, 18), (std::vector<std::string>{"a0.ads", "a1.ads"}));
    EXPECT_EQ(player.files(out, 20), (std::vector<std::string>{"x0.ads", "x1.ads", "x2.ads"}));
    // Three ways to get an empty list: a sequence, a number past the streams, and a group without
    // pieces.
    EXPECT_TRUE(player.files(out, 17).empty());
    EXPECT_TRUE(player.files(out, 35).empty());
    EXPECT_TRUE(player.files(out, 23).empty());
    // Listing reads the index but must not touch what the output plays.
    EXPECT_TRUE(out.calls.empty());
}

TEST_F(BgmPlayer, AMissingStreamSilencesTheMusic) {
    LogCapture log;
    ASSERT_TRUE(player.play(out, 20, 2, true, 1.0f, false));
    // The intro form of the same piece is missing.
    kelv::test::MemoryFiles without;
    for (const auto& [path, bytes] : out.files.files())
        if (path != "bgm/i_x2.ads") without.add(path, bytes);
    // The copy still holds the index and the main streams, so the one thing that can fail below is
    // finding the intro file.
    out.files = without;
    const std::uint32_t before = player.changes;
    EXPECT_FALSE(player.play(out, 20, 0x1002, true, 1.0f, false));
    EXPECT_EQ(log.count("bgm: bgm/i_x2.ads not found"), 1u);
    ASSERT_EQ(log.starting("bgm: bgm/i_x2.ads").at(0).priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(out.last(), "stop");
    EXPECT_EQ(player.selection, -1);
    EXPECT_EQ(player.track, nullptr);
    EXPECT_EQ(player.changes, before + 1);
    // A missing stream clears the selection and the track but leaves the argument and identity of
    // the piece before. Code that asks whether music is on has to use the selection or playing(),
    // as the identity is not empty here.
    EXPECT_EQ(player.argument, 2);               // kept
    EXPECT_EQ(player.identity(), "bgm/x2.ads"); // kept
    EXPECT_FALSE(player.playing(out));
}

TEST_F(BgmPlayer, ABrokenIndexIsLoggedOnceAndStopsStreams) {
    LogCapture log;
    // Replaces the good index before anything has read it. A sequence needs no index and still
    // plays.
    out.files.add("bgm/ads.inf", std::string("MADX and more than enough bytes"));
    ASSERT_TRUE(player.play(out, 3, 0, true, 1.0f, false));
    for (int selection : {18, 20, 34}) {
        const std::uint32_t changes = player.changes;
        EXPECT_FALSE(player.play(out, selection, 0, true, 1.0f, false));
        EXPECT_EQ(out.last(), "stop");
        EXPECT_EQ(player.selection, -1);
        EXPECT_EQ(player.identity(), "");
        EXPECT_EQ(player.changes, changes + 1);
    }
    EXPECT_FALSE(player.load(out));
    // Loaded means that reading was tried, not that it worked. This is what keeps the log at one
    // error and the file at one read over three plays, a load and a listing.
    EXPECT_TRUE(player.loaded);
    EXPECT_EQ(log.count("bgm: not a MADS index"), 1u);
    EXPECT_EQ(log.starting("bgm:").at(0).priority, SDL_LOG_PRIORITY_ERROR);
    EXPECT_EQ(out.files.reads("bgm/ads.inf"), 1);
    EXPECT_TRUE(player.files(out, 18).empty());
}

TEST_F(BgmPlayer, AMissingIndexIsSilent) {
    LogCapture log;
    FakeOutput bare;
    // The stream file exists, but without an index there is no way from selection 20 to its name.
    // Unlike a broken index, a missing one logs nothing, though the play still ends in a stop.
    bare.files.add("bgm/x0.ads", std::string("ads"));
    EXPECT_FALSE(player.load(bare));
    EXPECT_FALSE(player.play(bare, 20, 0, true, 1.0f, false));
    EXPECT_EQ(bare.last(), "stop");
    EXPECT_TRUE(log.starting("bgm:").empty());
}

TEST_F(BgmPlayer, AnEmptyGroupChangesNothing) {
    ASSERT_TRUE(player.play(out, 20, 0, true, 1.0f, false));
    const std::size_t calls = out.calls.size();
    const std::uint32_t changes = player.changes;
    // The selection is a valid stream with nothing to play, so the music goes on, unlike with 35
    // or -1, which stop it.
    EXPECT_FALSE(player.play(out, 23, 0, true, 1.0f, false)); // group 5
    EXPECT_EQ(out.calls.size(), calls);
    EXPECT_EQ(player.changes, changes);
    EXPECT_EQ(player.identity(), "bgm/x0.ads");
    EXPECT_TRUE(player.playing(out));
}

TEST_F(BgmPlayer, AFailedStartLeavesTheStateAsItWas) {
    ASSERT_TRUE(player.play(out, 20, 2, true, 1.0f, false));
    // The old pointer is kept to check that the track is the very same record after three refused
    // starts.
    const sound::MadsTrack* track = player.track;
    const std::uint32_t changes = player.changes;
    out.refuse = true;
    EXPECT_FALSE(player.play(out, 20, 0, true, 1.0f, false));
    EXPECT_FALSE(player.play(out, 3, 0, true, 1.0f, false));
    // Goes through the other entry point with a different stream, to show that its failure is just
    // as free of traces.
    EXPECT_FALSE(player.play_if_different(out, 18, 1, true, 1.0f));
    EXPECT_EQ(player.changes, changes);
    EXPECT_EQ(player.selection, 20);
    EXPECT_EQ(player.argument, 2);
    EXPECT_EQ(player.identity(), "bgm/x2.ads");
    EXPECT_EQ(player.track, track);
    EXPECT_TRUE(player.playing(out));
}

TEST_F(BgmPlayer, EveryMoveCountsOneChange) {
    EXPECT_EQ(player.changes, 0u);
    ASSERT_TRUE(player.play(out, 20, 0, true, 1.0f, false));
    EXPECT_EQ(player.changes, 1u);
    ASSERT_TRUE(player.play(out, 20, 0, true, 1.0f, false)); // the same piece again is a move
    EXPECT_EQ(player.changes, 2u);
    ASSERT_TRUE(player.play(out, 4, 0, true, 1.0f, false));
    EXPECT_EQ(player.changes, 3u);
    ASSERT_TRUE(player.play_file(out, "/x.mp3", 20, true, 1.0f, true, 1.0f));
    EXPECT_EQ(player.changes, 4u);
    // A stop counts as a move as well, and so does the second one below, when there is nothing
    // left to stop. A caller may compare counters to see that something was asked for, not that
    // the sound changed.
    player.stop(out);
    EXPECT_EQ(player.changes, 5u);
    EXPECT_EQ(out.last(), "stop");
    EXPECT_FALSE(player.playing(out));
    player.stop(out);
    EXPECT_EQ(player.changes, 6u);
}

TEST_F(BgmPlayer, ClearingLoadedReadsTheIndexAgain) {
    ASSERT_TRUE(player.play(out, 20, 2, true, 1.0f, false));
    ASSERT_NE(player.track, nullptr);
    EXPECT_TRUE(player.load(out));
    EXPECT_EQ(out.files.reads("bgm/ads.inf"), 1);
    // The new list stands third, so it is again what selection 20 reaches. Until the flag is
    // cleared the player goes on with the index it has.
    out.files.add("bgm/ads.inf", kelv::test::mads_index({{}, {}, {{"n", "new.ads", "", "", std::nullopt}}}));
    out.files.add("bgm/new.ads", std::string("ads"));
    player.loaded = false;
    // Listing the files is enough to set off the new read; no explicit load is needed.
    EXPECT_EQ(player.files(out, 20), std::vector<std::string>{"new.ads"});
    EXPECT_EQ(out.files.reads("bgm/ads.inf"), 2);
    EXPECT_EQ(player.track, nullptr); // it named a record of the old index
    ASSERT_TRUE(player.play(out, 20, 0, true, 1.0f, false));
    EXPECT_EQ(player.identity(), "bgm/new.ads");
}

TEST_F(BgmPlayer, PlayingNeedsASelectionAndTheOutput) {
    EXPECT_FALSE(player.playing(out));
    // The output makes sound that the player did not start, so the output's word alone is not
    // enough.
    out.sounding = true;
    EXPECT_FALSE(player.playing(out)); // nothing selected
    ASSERT_TRUE(player.play(out, 18, 0, true, 1.0f, false));
    EXPECT_TRUE(player.playing(out));
    out.sounding = false;
    EXPECT_FALSE(player.playing(out));
}

} // namespace
} // namespace torv::bgm
