/*
 * Checks the playlist that picks race songs, its text form, and the helpers that choose a music
 * source and turn titles into menu text. A playlist is built from song ids, a seed and a limit;
 * next and peek then give indices into songs, not ids, pass after pass. Most tests switch
 * shuffling off through plain so that the order can be written down, while the shuffled ones
 * compare two lists with the same seed or look at sets.
 */
#include "engine/audio/race_playlist.h"

#include <gtest/gtest.h>

#include <set>

namespace torv::race {
namespace {

// with_songs starts out shuffled; switching that off puts the songs in the order of the ids, so
// index i plays as number i.
RacePlaylist plain(std::vector<std::uint64_t> ids) {
    RacePlaylist p = RacePlaylist::with_songs(ids, 1, 100);
    p.set_shuffle(false);
    return p;
}

TEST(RacePlaylist, WithSongsKeepsTheLimit) {
    const RacePlaylist p = RacePlaylist::with_songs({1, 2, 3}, 5, 2);
    ASSERT_EQ(p.songs.size(), 2u);
    EXPECT_EQ(p.songs[0].id, 1u);
    EXPECT_EQ(p.songs[1].id, 2u);
    EXPECT_TRUE(p.shuffle);
    EXPECT_FALSE(p.none_enabled);
    // Shuffling may give either order, so only the set is checked: the orders are a permutation of
    // 0 and 1.
    std::set<int> orders = {p.songs[0].order, p.songs[1].order};
    EXPECT_EQ(orders, (std::set<int>{0, 1}));
}

TEST(RacePlaylist, TextOfAnUnshuffledPlaylist) {
    RacePlaylist p = plain({0xAB, 0x1234567890ABCDEFull});
    // The seed is read back from the playlist, so the expected text does not depend on shuffling
    // having left the 1 unchanged.
    const std::string seed = std::to_string(p.seed);
    EXPECT_EQ(p.to_text(), "1 0 0 0 " + seed + " 00000000000000ab:1:0:0 1234567890abcdef:1:0:1");
    auto back = RacePlaylist::from_text(p.to_text(), 100);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to_text(), p.to_text());
}

TEST(RacePlaylist, FromTextRefusesBadTexts) {
    // Several texts sit just past a limit: 65536 is one more than 16 bits hold, and -32769 is one
    // below the signed 16-bit range of a song's order.
    const char* bad[] = {"2 0 0 0 1",
                         "1 70000 0 0 1",
                         "1 0 2 0 1",
                         "1 0 0 2 1",
                         "1 0 0 0 65536",
                         "1 0 0 0 1 abc:1:0",
                         "1 0 0 0 1 abc:1:0:40000",
                         "1 0 0 0 1 abc:1:0:-32769",
                         "1 0 0 0",
                         "",
                         "1 0 0 0 1 zz:1:0:0",
                         "\x01\xff binary"};
    for (const char* t : bad) EXPECT_FALSE(RacePlaylist::from_text(t, 100)) << t;
    // What is tolerated: upper-case hex digits, 2 as a true flag, and text after the last number.
    auto upper = RacePlaylist::from_text("1 0 0 0 1 00000000000000AB:2:0:-5junk", 100);
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->songs[0].id, 0xABu);
    EXPECT_TRUE(upper->songs[0].enabled);
    EXPECT_EQ(upper->songs[0].order, -5);
    // A text over the limit is refused as a whole, unlike with_songs, which keeps the first songs.
    EXPECT_FALSE(RacePlaylist::from_text("1 0 0 0 1 1:1:0:0 2:1:0:1", 1)) << "more songs than the limit";
}

TEST(RacePlaylist, SyncKeepsOrderAndReportsChanges) {
    RacePlaylist p = plain({1, 2, 3});
    // The same ids in another order are no change: the list stays as it was and the pass goes on.
    EXPECT_FALSE(p.sync({3, 1, 2}));
    EXPECT_EQ(p.songs[0].id, 1u);
    // Moves position away from 0, so that the reset by the next sync can be seen.
    p.next();
    EXPECT_TRUE(p.sync({1, 3}));
    ASSERT_EQ(p.songs.size(), 2u);
    EXPECT_EQ(p.position, 0u) << "a new pass";
    EXPECT_TRUE(p.sync({1, 3, 9}));
    EXPECT_EQ(p.songs[2].id, 9u);
    EXPECT_TRUE(p.songs[2].enabled);
}

TEST(RacePlaylist, NextWalksPassesAndSkipsDisabled) {
    RacePlaylist p = plain({1, 2, 3});
    std::vector<std::size_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(*p.next());
    EXPECT_EQ(got, (std::vector<std::size_t>{0, 1, 2, 0}));

    RacePlaylist q = plain({1, 2, 3});
    q.songs[1].enabled = false;
    // The test writes enabled directly, so rebuild has to run before next can be expected to
    // follow it.
    q.rebuild();
    got.clear();
    for (int i = 0; i < 3; ++i) got.push_back(*q.next());
    EXPECT_EQ(got, (std::vector<std::size_t>{0, 2, 0}));

    RacePlaylist off = plain({1, 2});
    for (auto& s : off.songs) s.enabled = false;
    off.rebuild();
    // With nothing enabled, next returns an empty value instead of searching for ever, and the
    // same holds for a list without songs.
    EXPECT_FALSE(off.next());
    EXPECT_FALSE(off.peek());
    EXPECT_EQ(off.remaining(), 0u);
    RacePlaylist empty = plain({});
    EXPECT_FALSE(empty.next());
}

TEST(RacePlaylist, PeekMatchesNextAndShuffleIsDeterministic) {
    RacePlaylist a = RacePlaylist::with_songs({1, 2, 3, 4, 5, 6, 7}, 321, 100);
    RacePlaylist b = RacePlaylist::with_songs({1, 2, 3, 4, 5, 6, 7}, 321, 100);
    // Twenty steps through 7 songs cross into a new pass twice, so peek must foresee the first
    // song of a fresh shuffle. b is never peeked at; its agreement shows that peek leaves the
    // sequence alone.
    for (int i = 0; i < 20; ++i) {
        const auto peeked = a.peek();
        EXPECT_EQ(peeked, a.next());
        EXPECT_EQ(peeked, b.next());
    }
    // A pass gives every song once.
    RacePlaylist c = RacePlaylist::with_songs({1, 2, 3, 4, 5}, 77, 100);
    std::set<std::size_t> seen;
    for (int i = 0; i < 5; ++i) seen.insert(*c.next());
    EXPECT_EQ(seen.size(), 5u);
    // An unknown id gives 0, the same as the first song, so the result alone does not tell whether
    // the id was found.
    EXPECT_EQ(RacePlaylist::track_index(9, {1, 2}), 0u);
    EXPECT_EQ(RacePlaylist::track_index(2, {1, 2}), 1u);
}

TEST(SongChoice, PickCustom) {
    EXPECT_TRUE(pick_custom(true, 0, 2, false, true, false, 0.9));
    EXPECT_FALSE(pick_custom(true, 3, 0, true, false, false, 0.0));
    // The custom share is 1 / (3 + 1) = 0.25: a draw of 0.2 lies below it and picks custom, while
    // 0.3 does not.
    EXPECT_TRUE(pick_custom(true, 3, 1, true, true, false, 0.2));
    EXPECT_FALSE(pick_custom(true, 3, 1, true, true, false, 0.3));
    EXPECT_FALSE(pick_custom(false, 3, 1, true, true, true, 0.0));
    EXPECT_TRUE(pick_custom(true, 0, 0, true, true, false, 0.99)) << "nothing left: alternate";
    EXPECT_FALSE(pick_custom(true, 0, 0, true, true, true, 0.0));
}

TEST(SongChoice, NamesAndTexts) {
    EXPECT_EQ(parse_music_source(""), MusicSource::custom);
    EXPECT_EQ(parse_music_source("custom"), MusicSource::custom);
    EXPECT_EQ(parse_music_source("both"), MusicSource::both);
    // Matching is case-sensitive, and an unknown word means original; only the empty text defaults
    // to custom.
    EXPECT_EQ(parse_music_source("Both"), MusicSource::original);
    EXPECT_EQ(music_source_name(MusicSource::both), "both");
    EXPECT_EQ(music_source_name(static_cast<MusicSource>(7)), "original");
    EXPECT_EQ(song_label("T", ""), "T");
    EXPECT_EQ(song_label("T", "A"), "T - A");
    EXPECT_EQ(menu_ascii("Caf\xC3\xA9 \xE2\x80\x93 \xCE\xA9mega\xE2\x80\xA6"), "Cafe - ?mega...");
    // The literal is split before "d" because d is a hex digit and would otherwise be read as part
    // of the escape \xB3.
    EXPECT_EQ(menu_ascii("\xC3\x86sir \xC3\x9F\xC3\xBE \xC5\x81\xC3\xB3" "d\xC5\xBA \xC5\x93 \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x99"),
              "AEsir ssth Lodz o \"q\" '");
    EXPECT_EQ(menu_ascii("\xC3"), "?") << "cut sequence";
    // Only the lead byte is replaced; the byte that failed to continue it is kept as a character
    // of its own.
    EXPECT_EQ(menu_ascii("\xC3(x"), "?(x") << "bad continuation";
    EXPECT_EQ(menu_ascii("\xF0\x9F\x98\x80!"), "?!");
}

} // namespace
} // namespace torv::race
