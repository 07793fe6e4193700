// The player's own race music: song texts and sources, the playlist file (its exact form, bad
// files of every kind), following the library's songs, the choice of the next race song, which
// remembered songs may play, the songs' gains (also against ffmpeg's loudness of files made by
// sox and scanned by the library), saving and the measuring asked for when a song starts.

#include "game/sound/your_music.h"

#include "engine/base/file.h"
#include "tests/support/ebur128.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_songs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

using test::disc_song;
using test::own_song;
using Entry = RacePlaylist::Entry;

// ---- songs and sources

TEST(RaceSongText, ParsesEveryForm) {
    // The wanted values are the two fields of the parsed song; -1 with id 0 is the empty song,
    // which is what each refused text gives.
    struct Case {
        const char* text;
        int disc;
        std::uint64_t id;
    };
    // Track numbers read as strtol reads them at the front, so blanks, a tab and "+" may come
    // before the digits, but nothing may follow them: "disc: 7" is track 7 and "disc:7 " is
    // refused. The range is 0 to 4095. Ids are stricter: 1 to 16 hexadecimal digits in either
    // case, with no blank, sign or prefix.
    const Case cases[] = {
        {"disc:4095", 4095, 0},
        {"disc:4096", -1, 0},
        {"disc:12x", -1, 0},
        {"disc: 7", 7, 0},
        {"disc:\t 12", 12, 0},
        {"disc:+7", 7, 0},
        {"disc:-0", 0, 0},
        {"disc:-1", -1, 0},
        {"disc:0", 0, 0},
        {"disc:7 ", -1, 0},
        {"disc: ", -1, 0},
        {"disc:+", -1, 0},
        {"disc:", -1, 0},
        {"disc", -1, 0},
        {"disc:99999999999999999999999", -1, 0},
        {"Disc:1", -1, 0},
        {"yours:00ff", -1, 0xFF},
        {"yours:FFFFFFFFFFFFFFFF", -1, 0xFFFFFFFFFFFFFFFFull},
        {"yours:0123456789abcdef", -1, 0x0123456789ABCDEFull},
        {"yours:", -1, 0},
        {"yours:12345678901234567", -1, 0},
        {"yours:12g", -1, 0},
        {"yours: 1", -1, 0},
        {"yours:-1", -1, 0},
        {"", -1, 0},
        {"yours", -1, 0},
    };
    for (const Case& c : cases) {
        const RaceSong song = RaceSong::parse(c.text);
        EXPECT_EQ(song.disc_track, c.disc) << c.text;
        EXPECT_EQ(song.id, c.id) << c.text;
    }
    // Writing drops the leading zeros of an id, so 00ff comes back as ff, and the empty song
    // writes as an empty text.
    EXPECT_EQ(RaceSong::parse("yours:00ff").text(), "yours:ff");
    EXPECT_EQ(disc_song(0).text(), "disc:0");
    EXPECT_EQ(RaceSong{}.text(), "");
}

TEST(RaceSongText, SourcesByName) {
    EXPECT_EQ(song_source_name(SongSource::Game), "game");
    EXPECT_EQ(song_source_name(SongSource::Both), "both");
    EXPECT_EQ(song_source_name(SongSource::Yours), "yours");
    for (SongSource s : {SongSource::Game, SongSource::Yours, SongSource::Both})
        EXPECT_EQ(parse_song_source(song_source_name(s)), s);
    // A name that is not known, also one that differs only in its capitals, falls back to the
    // player's songs and not to the game's.
    EXPECT_EQ(parse_song_source(""), SongSource::Yours);
    EXPECT_EQ(parse_song_source("Game"), SongSource::Yours);
}

// ---- the playlist file

const char kTwoRows[] = "kelv-playlist 1 position 1 shuffle 1 seed 513\n"
                        "000000000000001a 1 1 0\n"
                        "000000000000002b 1 0 0\n";

// The same playlist as kTwoRows. The columns of a row are id, checked, place, played, while Entry
// lists checked, played, place: "1 1 0" is therefore Entry{true, false, 1}.
YourPlaylist two_rows() {
    YourPlaylist p;
    p.ids = {0x1A, 0x2B};
    p.entries = {Entry{true, false, 1}, Entry{true, false, 0}};
    p.position = 1;
    p.shuffle = true;
    p.seed = 513;
    return p;
}

// Compares two playlists field by field. The size check has to stop the helper before the loop,
// which indexes both lists with the same row number.
void expect_same(const YourPlaylist& a, const YourPlaylist& b, const std::string& what) {
    EXPECT_EQ(a.ids, b.ids) << what;
    ASSERT_EQ(a.entries.size(), b.entries.size()) << what;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        EXPECT_EQ(a.entries[i].enabled, b.entries[i].enabled) << what << " row " << i;
        EXPECT_EQ(a.entries[i].played, b.entries[i].played) << what << " row " << i;
        EXPECT_EQ(a.entries[i].order, b.entries[i].order) << what << " row " << i;
    }
    EXPECT_EQ(a.position, b.position) << what;
    EXPECT_EQ(a.shuffle, b.shuffle) << what;
    EXPECT_EQ(a.seed, b.seed) << what;
    EXPECT_EQ(a.done, b.done) << what;
}

// What parse() must give for a text it refuses as a whole: the state of a fresh playlist, with no
// rows, no shuffle and seed 0.
bool is_empty(const YourPlaylist& p) {
    return p.ids.empty() && p.entries.empty() && p.position == 0 && !p.shuffle && p.seed == 0;
}

TEST(YourPlaylistFile, WritesItsExactForm) {
    EXPECT_EQ(two_rows().to_text(), kTwoRows);
    YourPlaylist p = two_rows();
    // An unchecked row has no place, written as -1, and its played mark still goes out in the last
    // column: "0 -1 1".
    p.entries[1] = Entry{false, true, -1};
    p.position = 0;
    p.shuffle = false;
    EXPECT_EQ(p.to_text(), "kelv-playlist 1 position 0 shuffle 0 seed 513\n000000000000001a 1 1 0\n000000000000002b 0 -1 1\n");
}

TEST(YourPlaylistFile, ReadsBackWhatItWrote) {
    expect_same(YourPlaylist::parse(kTwoRows), two_rows(), "read");
    // Played marks and unchecked rows' places stay as stored while the checked rows fit.
    const char text[] = "kelv-playlist 1 position 7 shuffle 0 seed 9\n00000000000000aa 1 0 1\n00000000000000Bb 0 5000000 1\n"
                        "00000000000000cc 0 -9 0\n";
    // The only checked row holds place 0, which fits one checked row, so nothing is rebuilt and
    // position 7 stays although there are three rows. The places of the unchecked rows are only
    // brought into range: 5000000 drops to kPlaceLimit and -9 rises to -1. The id Bb shows that
    // capitals are read too.
    const YourPlaylist p = YourPlaylist::parse(text);
    ASSERT_EQ(p.ids, (std::vector<std::uint64_t>{0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(p.entries[0].played, true);
    EXPECT_EQ(p.entries[1].order, YourPlaylist::kPlaceLimit);
    EXPECT_EQ(p.entries[2].order, -1);
    EXPECT_EQ(p.position, 7);
    expect_same(YourPlaylist::parse(p.to_text()), p, "again");
}

TEST(YourPlaylistFile, PlacesThatDoNotFitRebuild) {
    std::string text = kTwoRows;
    // Two checked rows must hold places 0 and 1 between them. Here they hold 1 and 5, which forces
    // a rebuild.
    text.replace(text.find("2b 1 0 0"), 8, "2b 1 5 0");
    const YourPlaylist p = YourPlaylist::parse(text);
    // The expected result comes from build() on the same damaged rows. As expect_same also
    // compares the seeds, a new seed has to follow from the playlist's own state: a seed taken
    // from a clock would differ between the two.
    YourPlaylist built = two_rows();
    built.entries[1].order = 5;
    built.build();
    expect_same(p, built, "rebuilt");
    EXPECT_EQ(p.position, 0);
    EXPECT_NE(p.seed, 513) << "a shuffled rebuild draws a new seed";
    // The shuffle may put either row first, so the places are sorted before the comparison.
    std::vector<int> places = {p.entries[0].order, p.entries[1].order};
    std::sort(places.begin(), places.end());
    EXPECT_EQ(places, (std::vector<int>{0, 1}));

    struct Case {
        const char* rows;
        bool rebuilt;
    };
    // In each case the second row is checked and marked as played, and the header says position 1.
    // A rebuild clears both, so these two values tell whether it happened. The last two cases fit:
    // places 1 and 0 are a full run in another order, and place 7 belongs to an unchecked row,
    // which does not count.
    const Case cases[] = {
        {"0000000000000001 1 0 1\n0000000000000002 1 2 1\n", true},          // a gap
        {"0000000000000001 1 0 1\n0000000000000002 1 0 1\n", true},          // twice
        {"0000000000000001 1 -1 1\n0000000000000002 1 0 1\n", true},         // none
        {"0000000000000001 1 0 1\n0000000000000002 1 99999999999 1\n", true}, // above 0x100000
        {"0000000000000001 1 1 1\n0000000000000002 1 0 1\n", false},
        {"0000000000000001 0 7 1\n0000000000000002 1 0 1\n", false},
    };
    for (const Case& c : cases) {
        const YourPlaylist q = YourPlaylist::parse(std::string("kelv-playlist 1 position 1 shuffle 0 seed 4\n") + c.rows);
        ASSERT_EQ(q.ids.size(), 2u) << c.rows;
        EXPECT_EQ(q.entries[1].played, !c.rebuilt) << c.rows;
        EXPECT_EQ(q.position, c.rebuilt ? 0 : 1) << c.rows;
    }
}

TEST(YourPlaylistFile, BadHeadersGiveAnEmptyPlaylist) {
    // Each text breaks the header in one way: another version, a missing seed, a word or a
    // negative value where a number belongs, another key, a capital letter, another layout. In the
    // last one the text ends at its zero byte, so only the two bytes before it are read.
    const char* const texts[] = {
        "kelv-playlist 2 position 1 shuffle 1 seed 513\n000000000000001a 1 1 0\n",
        "kelv-playlist 1 position 1 shuffle 1\n",
        "kelv-playlist 1 position one shuffle 1 seed 5\n",
        "kelv-playlist 1 position 1 shuffle 1 seed -5\n",
        "kelv-playlist 1 cursor 1 shuffle 1 seed 5\n",
        "Kelv-playlist 1 position 1 shuffle 1 seed 5\n",
        "1 0 1 0 5 000000000000001a:1:0:0",
        "",
        "\x01\xff\x00\x7fkelv",
    };
    for (const char* text : texts) EXPECT_TRUE(is_empty(YourPlaylist::parse(text))) << text;
    std::string junk;
    // 131 is odd, so each run of 256 steps gives all 256 byte values once, zero bytes among them.
    // The std::string carries the zero bytes along, unlike the literals above.
    for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131) & 0xFF);
    EXPECT_TRUE(is_empty(YourPlaylist::parse(junk)));
}

TEST(YourPlaylistFile, DamagedRowsKeepTheRowsBefore) {
    // The head ends its lines in CR LF and its one row must still be read, so each tail is judged
    // only by what it adds.
    const std::string head = "kelv-playlist 1 position 0 shuffle 0 seed 1\r\n0000000000000001 1 0 0\r\n";
    const char* const tails[] = {
        "0000000000000002 1 x 0\n0000000000000003 1 1 0\n", // not a number
        "00000000000000002 1 1 0\n",                        // 17 digits
        "00zz 1 1 0\n",                                     // not hexadecimal
        "0x02 1 1 0\n",
        "0000000000000002 1 1\n",                           // cut short
        "0000000000000002 1 1 0.5\n",
    };
    // Reading stops at the first damaged row and keeps what came before. In the first tail the row
    // with id 3 is well formed, but it is dropped as well, because it follows a bad one.
    for (const char* tail : tails) {
        const YourPlaylist p = YourPlaylist::parse(head + tail);
        EXPECT_EQ(p.ids, std::vector<std::uint64_t>{1}) << tail;
        EXPECT_EQ(p.entries.size(), 1u) << tail;
    }
    // An id may be shorter than the 16 digits that to_text() writes; "2" is id 2.
    EXPECT_EQ(YourPlaylist::parse(head + "2 1 1 0\n").ids, (std::vector<std::uint64_t>{1, 2})) << "short ids count";
}

TEST(YourPlaylistFile, AMillionRowsKeepAsManyAsTheLibraryKeepsSongs) {
    std::string text = "kelv-playlist 1 position 0 shuffle 1 seed 3\n";
    char row[40];
    for (int i = 0; i < 1000000; ++i) {
        // A row needs at most 16 + 3 + 6 + 3 = 28 characters, well inside the 40. Ids start at 1
        // and places at 0, so the last row kept has an id equal to the limit and a place one below
        // it.
        std::snprintf(row, sizeof row, "%016x 1 %d 0\n", i + 1, i);
        text += row;
    }
    const auto start = std::chrono::steady_clock::now();
    const YourPlaylist p = YourPlaylist::parse(text);
    // The bound is wide enough for a slow machine, yet would catch a reader whose time grows with
    // the square of the rows.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(p.ids.size(), torv::race::kMusicSongLimit);
    ASSERT_EQ(p.entries.size(), p.ids.size());
    EXPECT_EQ(p.ids.back(), torv::race::kMusicSongLimit);
    // Cutting the list after the limit leaves places 0 to limit - 1, a full run. If the check for
    // fitting places counted the dropped rows too, it would rebuild, and with shuffle on the last
    // row would most likely get another place.
    EXPECT_EQ(p.entries.back().order, static_cast<int>(torv::race::kMusicSongLimit) - 1) << "the kept rows fit";
}

TEST(YourPlaylistRows, SyncKeepsTheMarksByIdAndChecksNewSongs) {
    YourPlaylist p;
    ASSERT_TRUE(p.sync({1, 2, 3}));
    EXPECT_EQ(p.checked_count(), 3u);
    ASSERT_TRUE(p.set_checked(2, false));
    // The return value says whether something changed, so setting the same mark again gives false,
    // as does an id without a row.
    EXPECT_FALSE(p.set_checked(2, false));
    EXPECT_FALSE(p.set_checked(9, true)) << "no such row";
    // Moves the position to 1, so that the next two syncs can be told apart: the same list leaves
    // it alone, and a reordered list starts again at 0.
    p.next();
    EXPECT_FALSE(p.sync({1, 2, 3}));
    EXPECT_EQ(p.position, 1) << "unchanged";
    ASSERT_TRUE(p.sync({3, 2, 1})) << "the order counts";
    EXPECT_EQ(p.ids, (std::vector<std::uint64_t>{3, 2, 1}));
    EXPECT_TRUE(p.checked(3));
    EXPECT_FALSE(p.checked(2));
    EXPECT_TRUE(p.checked(1));
    EXPECT_EQ(p.row_of(1), 2);
    EXPECT_EQ(p.row_of(7), -1);
    EXPECT_EQ(p.position, 0);
    // The places are dealt out again in row order over the checked rows only: song 3 gets 0, song
    // 2 is unchecked and gets -1, song 1 gets 1.
    EXPECT_EQ((std::vector<int>{p.entries[0].order, p.entries[1].order, p.entries[2].order}), (std::vector<int>{0, -1, 1}));
    // An id that comes twice gets two rows, and both take over the mark stored for it.
    ASSERT_TRUE(p.sync({2, 4, 2}));
    EXPECT_FALSE(p.entries[0].enabled);
    EXPECT_TRUE(p.entries[1].enabled) << "a new id is checked";
    EXPECT_FALSE(p.entries[2].enabled);
    ASSERT_TRUE(p.sync({}));
    EXPECT_TRUE(p.entries.empty());
}

TEST(YourPlaylistRows, ShufflingOnGivesANonZeroSeed) {
    YourPlaylist p;
    p.sync({1, 2, 3, 4});
    // Syncing without shuffle leaves the seed at 0, so a non-zero seed below can only come from
    // turning shuffle on.
    ASSERT_EQ(p.seed, 0);
    ASSERT_TRUE(p.set_shuffle(true));
    EXPECT_NE(p.seed, 0);
    EXPECT_FALSE(p.set_shuffle(true));
    const std::uint16_t seed = p.seed;
    ASSERT_TRUE(p.set_shuffle(false));
    EXPECT_EQ(p.seed, seed) << "a non-zero seed stays; an unshuffled build keeps it";
}

// ---- the player's music

// The library's measuring queue, seen from a test.
struct Music : YourMusic {
    std::vector<std::uint64_t> waiting() {
        // The measuring thread works on the same queue, so it is copied under its lock and the
        // test compares the copy.
        std::lock_guard lock(measure_mutex);
        std::vector<std::uint64_t> ids;
        for (const auto& entry : song_queue) ids.push_back(entry.first);
        return ids;
    }
    // Puts a song straight into the library's list without a scan. Its path does not exist, so
    // such a song can be chosen but not measured; tests that need a loudness set it by hand. The
    // playlist learns of the song at the next poll().
    void add(std::uint64_t id) {
        torv::race::CustomSong song;
        song.id = id;
        song.path = "/nowhere/" + std::to_string(id) + ".ogg";
        songs.push_back(song);
    }
};

// A disc playlist with all songs checked. The marks, shuffle and seed have to be set before
// build(), because it deals the places out from them; the fixed seed makes a shuffled list the
// same in each run.
RacePlaylist disc_playlist(std::size_t songs, bool shuffle) {
    RacePlaylist p(songs);
    for (Entry& e : p.entries) e.enabled = true;
    p.shuffle = shuffle;
    p.seed = 99;
    p.build();
    return p;
}

TEST(YourMusic, ReadsThePlaylistFileOnceAndFollowsTheLibrary) {
    test::TempDir dir;
    // The folder needs its closing slash, since set_files() puts the file names directly behind
    // it.
    const std::string folder = dir.path().string() + "/";
    test::write_file(dir / "music_playlist.txt", "kelv-playlist 1 position 0 shuffle 0 seed 8\n"
                                                 "0000000000000001 1 0 0\n0000000000000002 0 -1 0\n");
    Music music;
    music.set_files(folder);
    EXPECT_EQ(music.your_playlist_file(), folder + "music_playlist.txt");
    EXPECT_EQ(music.songs_file, folder + "music_songs.txt");
    EXPECT_EQ(music.playlist_file, "") << "the library keeps no playlist of its own";
    // An empty song list without a found folder does not count as a library that lost its songs.
    // Syncing to it would wipe the saved marks before the first scan has had a chance to find the
    // songs.
    EXPECT_FALSE(music.poll());
    EXPECT_EQ(music.your_playlist().ids.size(), 2u) << "no songs and no folder: the saved rows stay";

    music.add(2);
    music.add(3);
    music.info.found = true;
    test::write_file(dir / "music_playlist.txt", "changed on disk");
    music.poll(); // loaded already and no new song list: nothing happens
    EXPECT_EQ(music.your_playlist().ids.size(), 2u);

    Music fresh;
    test::write_file(dir / "music_playlist.txt", "kelv-playlist 1 position 0 shuffle 0 seed 8\n"
                                                 "0000000000000001 1 0 0\n0000000000000002 0 -1 0\n");
    fresh.set_files(folder);
    // Here the songs are present before the first poll(), so one call reads the file, drops song
    // 1, adds song 3 and saves the result.
    fresh.add(2);
    fresh.add(3);
    fresh.poll();
    EXPECT_EQ(fresh.your_playlist().ids, (std::vector<std::uint64_t>{2, 3}));
    EXPECT_FALSE(fresh.your_playlist().checked(2)) << "kept by id";
    EXPECT_TRUE(fresh.your_playlist().checked(3)) << "new";
    // Song 2 was stored as "0 -1 0" and comes back as "0 -1 1": building marks an unchecked row as
    // played, so that it does not count among the songs left. The seed stays 8, because the list
    // is not shuffled.
    EXPECT_EQ(test::read_file(dir / "music_playlist.txt"),
              "kelv-playlist 1 position 0 shuffle 0 seed 8\n0000000000000002 0 -1 1\n0000000000000003 1 0 0\n");
    // Checking a song builds the list anew and saves it at once, without a poll(). Both rows now
    // have a place, 0 and 1, and neither counts as played.
    fresh.set_checked(2, true);
    EXPECT_EQ(test::read_file(dir / "music_playlist.txt"),
              "kelv-playlist 1 position 0 shuffle 0 seed 8\n0000000000000002 1 0 0\n0000000000000003 1 1 0\n");
}

TEST(YourMusic, APlaylistThatCannotBeSavedStaysInMemory) {
    test::TempDir dir;
    // A plain file stands where the folder should be, so opening a file below it fails on any
    // platform and for any user, which read-only rights would not ensure.
    test::write_file(dir / "plain", "a file, not a folder");
    const std::string folder = (dir / "plain").string() + "/";
    Music music;
    music.set_files(folder);
    music.add(5);
    test::LogCapture log;
    music.poll();
    // One message for the failed save, and the music goes on: the song is checked in memory and
    // can be played.
    EXPECT_EQ(log.count("Could not save " + folder + "music_playlist.txt"), 1);
    EXPECT_TRUE(music.your_playlist().checked(5));
    EXPECT_TRUE(music.available());
    EXPECT_EQ(music.next(nullptr, -1), own_song(5));
}

TEST(YourMusic, BothSourcesWeighTheSongsLeftWhenShuffled) {
    Music music;
    music.source = SongSource::Both;
    music.add(0x77);
    music.poll();
    const RacePlaylist disc = disc_playlist(3, true);
    // The draw picks yours when the random number times the total of songs left is below your
    // share. Here 3 on the disc and 1 of yours make 4: 0.3 gives 1.2, a disc song, and 0.2 gives
    // 0.8, yours.
    ASSERT_EQ(songs_left(disc), 3u);
    EXPECT_FALSE(music.picks_yours(&disc, 0.3)) << "4 × 0.3 is not below 1";
    EXPECT_TRUE(music.picks_yours(&disc, 0.2)) << "4 × 0.2 is below 1";
    // next() moves the playlist it is given, so it works on a copy. The draw inside is random, so
    // either side may come out; the test checks only that it is a song from one of the two.
    RacePlaylist copy = disc;
    const RaceSong song = music.next(&copy, -1);
    EXPECT_TRUE(song == own_song(0x77) || song.disc_track >= 0) << song.text();
    EXPECT_TRUE(music.your_playlist().shuffle) << "the disc playlist's shuffle is taken over";
    EXPECT_NE(music.your_playlist().seed, 0);
}

TEST(YourMusic, BothSourcesAlternateWhenTheDiscPlaysInOrder) {
    Music music;
    music.source = SongSource::Both;
    music.add(0x77);
    music.poll();
    RacePlaylist disc = disc_playlist(2, false);
    // Yours comes first, then the sides take turns. Each side wraps on its own: the single own
    // song returns at each of its turns, and the disc goes 0, 1 and back to 0.
    const RaceSong want[] = {own_song(0x77), disc_song(0), own_song(0x77), disc_song(1), own_song(0x77), disc_song(0)};
    for (const RaceSong& w : want) {
        EXPECT_EQ(music.next(&disc, -1), w) << w.text();
        EXPECT_EQ(music.last_was_mine(), w.id != 0);
    }
    // Without a disc playlist the disc side counts as one song left, in order.
    EXPECT_EQ(music.next(nullptr, 4), own_song(0x77));
    EXPECT_EQ(music.next(nullptr, 4), disc_song(5));
}

TEST(YourMusic, TheGameSourceNeverPlaysThePlayersSongs) {
    Music music;
    music.source = SongSource::Game;
    music.add(0x77);
    music.poll();
    // Own songs are available here, so it is the source alone that keeps them out.
    ASSERT_TRUE(music.available());
    RacePlaylist disc = disc_playlist(3, false);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(music.next(&disc, -1), disc_song(i % 3));
    EXPECT_FALSE(music.can_play(own_song(0x77), &disc));
    EXPECT_TRUE(music.can_play(disc_song(1), &disc));
    // Without a disc playlist the track after the given one plays, 8 leading to 9. Going on from
    // -2 finds no track and gives the empty song.
    EXPECT_EQ(music.next(nullptr, 8), disc_song(9));
    EXPECT_EQ(music.next(nullptr, -2), RaceSong{});
    EXPECT_FALSE(music.your_playlist().shuffle) << "no shuffle taken over for the game's songs";
}

TEST(YourMusic, TheYoursSourcePlaysOnlyThePlayersSongs) {
    Music music;
    for (std::uint64_t id : {1, 2, 3}) music.add(id);
    music.poll();
    music.set_checked(2, false);
    RacePlaylist disc = disc_playlist(2, false);
    // The source is not set, so this also shows that the default is the player's songs. Song 2 is
    // unchecked and is passed over, and after song 3 the list starts again with 1.
    EXPECT_EQ(music.next(&disc, -1), own_song(1));
    EXPECT_EQ(music.next(&disc, -1), own_song(3));
    EXPECT_EQ(music.next(&disc, -1), own_song(1));
    EXPECT_EQ(songs_left(disc), 2u) << "the disc playlist is left alone";
    EXPECT_EQ(music.playing_source(), SongSource::Yours);

    struct Case {
        RaceSong song;
        bool disc_list;
        bool may;
    };
    // An own song may play if it is in the list and checked: 2 is unchecked, 9 has no row and id 0
    // is no song. Disc songs are refused with a disc list and also without one.
    const Case cases[] = {
        {own_song(1), true, true},  {own_song(2), true, false}, {own_song(9), true, false}, {own_song(0), true, false},
        {disc_song(0), true, false}, {disc_song(0), false, false}, {RaceSong{}, true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(music.can_play(c.song, c.disc_list ? &disc : nullptr), c.may) << c.song.text();

    // With nothing checked own music is not available: the disc's songs play and may play.
    music.set_checked(1, false);
    music.set_checked(3, false);
    // The chosen source is still Yours, but playing_source() gives what can really play and falls
    // back to the game's songs.
    EXPECT_FALSE(music.available());
    EXPECT_EQ(music.playing_source(), SongSource::Game);
    EXPECT_EQ(music.next(&disc, -1), disc_song(0));
    disc.entries[1].enabled = false;
    EXPECT_TRUE(music.can_play(disc_song(0), &disc));
    EXPECT_FALSE(music.can_play(disc_song(1), &disc)) << "out of the disc list";
    EXPECT_FALSE(music.can_play(disc_song(2), &disc)) << "beyond the entries";
    // Without a disc list there are no entries to check the track against, so the track refused
    // above may play.
    EXPECT_TRUE(music.can_play(disc_song(2), nullptr));
    EXPECT_FALSE(music.can_play(own_song(1), &disc));
}

TEST(YourMusic, GainsFollowTheDiscAverageUnderThePeakLimit) {
    Music music;
    music.add(1);
    // The loudness is set by hand, so the expected gains can be worked out exactly and no file has
    // to be measured.
    music.songs[0].measured = true;
    music.songs[0].peak = 0.5f;
    music.songs[0].lufs = -20.0f;
    ASSERT_EQ(music.race_music_level, 0.3f);
    EXPECT_EQ(music.gain(1), 1.0f) << "no disc average yet";
    music.disc_average = -14.0f;
    EXPECT_NEAR(music.gain(1), 1.9953f, 1e-3) << "6 dB below: 10^(6/20), under 1 / 0.15";
    EXPECT_EQ(music.gain(2), 1.0f) << "unknown song";

    struct Case {
        float lufs, peak, level, gain;
    };
    // The gain is 10^((average - lufs) / 20), limited to 1 / (peak × level) and kept within 0.1 to
    // 4. At -8 it is 10^(-6/20) = 0.501. At -60 the 46 dB would give about 200 and end at 4. At
    // -26 the 12 dB give 3.98, but peak 0.9 at level 1 allows only 1 / 0.9 = 1.111. With level
    // 0.001 taken as 0.01 the limit is 200, so 3.98 stands. Peak 0 means no usable loudness: 1,
    // and not 1.995.
    const Case cases[] = {
        {-14.0f, 0.5f, 0.3f, 1.0f},
        {-8.0f, 0.5f, 0.3f, 0.50119f},
        {-60.0f, 0.01f, 0.3f, 4.0f},     // raised at most to 4
        {40.0f, 0.5f, 0.3f, 0.1f},       // lowered at most to 0.1
        {-26.0f, 0.9f, 1.0f, 1.1111f},   // the peak limit binds
        {-26.0f, 0.5f, 0.001f, 3.9811f}, // the level counts as at least 0.01
        {-20.0f, 0.0f, 0.3f, 1.0f},      // measuring failed
    };
    for (const Case& c : cases) {
        music.songs[0].lufs = c.lufs;
        music.songs[0].peak = c.peak;
        music.race_music_level = c.level;
        EXPECT_NEAR(music.gain(1), c.gain, 1e-3) << c.lufs << " " << c.peak << " " << c.level;
    }
    // Values left over from an earlier measuring do not count once the song is no longer marked as
    // measured.
    music.songs[0].measured = false;
    EXPECT_EQ(music.gain(1), 1.0f);
}

TEST(YourMusic, AStartedSongAsksForItselfFirstThenTheNext) {
    Music music;
    music.paused = true; // the measuring thread waits, so the queue shows the order
    for (std::uint64_t id : {1, 2, 3}) music.add(id);
    music.poll();
    const RaceSong first = music.next(nullptr, -1);
    ASSERT_EQ(first, own_song(1));
    // Taken before started(), which has to look ahead to song 2 to ask for its measuring. It must
    // do so without using that song up, or the next race would skip it.
    const YourPlaylist before = music.your_playlist();
    music.started(first);
    EXPECT_EQ(music.waiting(), (std::vector<std::uint64_t>{1, 2}));
    expect_same(music.your_playlist(), before, "the playlist does not move");
    // A disc song is not in the library's queue, so only the next own song is asked for. It moves
    // to the front instead of being added twice.
    music.started(disc_song(0));
    EXPECT_EQ(music.waiting(), (std::vector<std::uint64_t>{2, 1})) << "the next song again, in front";

    Music game;
    game.paused = true;
    game.source = SongSource::Game;
    game.add(1);
    game.poll();
    // With the game's songs as the source no own song will follow, so nothing is queued, even for
    // an own song.
    game.started(own_song(1));
    EXPECT_TRUE(game.waiting().empty());
}

// Two songs made by sox at different levels, scanned and measured by the library: each gain
// is 10^((disc average - L) / 20) for ffmpeg's integrated loudness L of the file.
TEST(YourMusic, GainsAgreeWithFfmpegsLoudnessOfScannedSongs) {
    if (!test::require_program("sox") || !test::require_program("ffmpeg")) return;
    test::TempDir dir;
    const std::string folder = (dir / "music").string();
    // The folder has to exist before sox writes into it.
    std::filesystem::create_directories(folder);
    const char* const files[] = {"loud.wav", "quiet.wav"};
    const char* const volumes[] = {"0.4", "0.1"}; // about -18.6 and -30.6 LUFS
    // -R makes sox repeat the same noise in each run, so the loudness does not vary. The volumes
    // differ by a factor of 4, which is 20 × log10(4) = 12 dB.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(test::run_command("sox -n -R -b 16 -r 44100 -c 2 '" + folder + "/" + files[i] + "' synth 6 pinknoise vol " +
                                    volumes[i]),
                  0);
    Music music;
    music.set_files(dir.path().string() + "/");
    ASSERT_TRUE(music.set_folder(folder));
    // The scan runs beside the test and poll() takes over its result, so poll() has to be called
    // until both songs show up.
    ASSERT_TRUE(test::eventually([&] {
        music.poll();
        return music.songs.size() == 2;
    }));
    for (const auto& song : music.songs) music.want_measured(song.id);
    ASSERT_TRUE(test::eventually([&] {
        music.poll();
        return music.measured() == 2;
    }));
    // An average between the two songs tests both directions: about 10^(-5.4/20) = 0.54 for the
    // loud one and 10^(6.6/20) = 2.1 for the quiet one.
    music.disc_average = -24.0f;
    for (const auto& song : music.songs) {
        const double theirs = test::ffmpeg_integrated_loudness(song.path);
        ASSERT_FALSE(std::isnan(theirs)) << song.path;
        const double want = std::pow(10.0, (-24.0 - theirs) / 20.0);
        // The plain formula holds only where neither the 0.1 to 4 range nor the peak limit cuts
        // in. These checks stop the test if the files ever leave that region, so a limited gain is
        // not taken for a wrong loudness.
        ASSERT_GT(want, 0.15) << "inside the clamp";
        ASSERT_LT(want, 3.5) << "inside the clamp";
        ASSERT_LT(want, 1.0 / (song.peak * music.race_music_level)) << "under the peak limit";
        // 2 percent of gain is about 0.17 dB, which leaves room for small differences between two
        // loudness meters.
        EXPECT_NEAR(music.gain(song.id), want, want * 0.02) << song.path << " at " << theirs << " LUFS";
    }
}

} // namespace
} // namespace kelv::audio
