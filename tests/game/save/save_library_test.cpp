/*
 * Builds real card folders under temporary roots and checks how SaveLibrary lists, chooses, adds
 * and removes the game of one edition. A card is the folder memorycard or a numbered folder below
 * games, and it holds a game only when a file lies at card/name/name, the layout put_game writes.
 * The chosen card is a line of text in a marker file, which tests write through set_current or by
 * hand. The library is usually built before the files are, so its answers must come from the disk
 * at each call.
 */
#include "game/save/save_folder.h"
#include "game/save/save_library.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace kelv::save {
namespace {

namespace fs = std::filesystem;

// The long form of the code; the short "SLUS-20001" leads to the same folder name, as the Names
// test shows.
const std::string kCode = "BASLUS-20001";
const std::string kName = kCode + "GAMEDATA";

// Gives text because the library's answers are compared as strings, where a doubled or trailing
// slash would already count as a difference.
std::string card(const test::TempDir& root, const std::string& relative) { return (root / relative).string(); }

// A card holding the edition's game, its payload dated `seconds` after 2020.
void put_game(const std::string& card_folder, int seconds = 0) {
    // The payload file bears the same name as the folder it lies in, hence kName twice.
    const fs::path payload = fs::path(card_folder) / kName / kName;
    test::write_file(payload, "payload");
    // Midnight UTC on 1 January 2020 is 1577836800 in Unix time, the number the saved_at checks
    // start from.
    const std::chrono::sys_seconds day{std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}};
    // The time is set after the write, which would otherwise leave the current time. File times
    // use file_clock, whose epoch may differ from the system clock's, so the value is converted
    // first.
    fs::last_write_time(payload, std::chrono::file_clock::from_sys(day + std::chrono::seconds(seconds)));
}

TEST(SaveFolder, Names) {
    EXPECT_EQ(game_folder_name(""), "GAMEDATA");
    EXPECT_EQ(game_folder_name("BESLES-50001"), "BESLES-50001GAMEDATA");
    EXPECT_EQ(card_prefix("BISLPS-25001"), "BISLPS-25001");
    EXPECT_EQ(card_prefix("SLUS-20001"), "BASLUS-20001");
    // A leading B is not enough to count as a prefix: "BO" and "BXSLUS" still get BA in front,
    // while "BISLPS-25001" above is kept as it is.
    EXPECT_EQ(card_prefix("BO"), "BABO");
    EXPECT_EQ(card_prefix("BXSLUS"), "BABXSLUS");
    EXPECT_EQ(SaveLibrary("/s", "SLUS-20001").name(), "BASLUS-20001GAMEDATA");
}

TEST(SaveLibrary, FreshRootHasTheDefaultCardOnly) {
    test::TempDir root;
    const SaveLibrary library(root.path().string(), kCode);
    EXPECT_TRUE(library.cards().empty());
    // current() names a card even when no folder is there, so a caller has to ask holds_game
    // before expecting a save.
    EXPECT_EQ(library.current(), card(root, "memorycard"));
    EXPECT_FALSE(library.holds_game(library.current()));
    EXPECT_FALSE(library.holds_game(""));
    // An empty root gives empty text and no cards, not paths relative to the working folder.
    const SaveLibrary none("", kCode);
    EXPECT_EQ(none.current(), "");
    EXPECT_TRUE(none.cards().empty());
}

TEST(SaveLibrary, HoldsAGameOnlyWithThePayloadFile) {
    test::TempDir root;
    const SaveLibrary library(root.path().string(), kCode);
    fs::create_directories(root / "memorycard" / kName / kName); // a folder where the file belongs
    EXPECT_FALSE(library.holds_game(card(root, "memorycard")));
    // The layout is right but the name belongs to another edition, so the card counts as empty for
    // this one.
    test::write_file(root / "games/0002" / "BESLES-50001GAMEDATA/BESLES-50001GAMEDATA", "other edition");
    EXPECT_FALSE(library.holds_game(card(root, "games/0002")));
    put_game(card(root, "games/0003"));
    EXPECT_TRUE(library.holds_game(card(root, "games/0003")));
}

TEST(SaveLibrary, CardsNewestFirstAndTheDefaultCardPreferred) {
    test::TempDir root;
    const SaveLibrary library(root.path().string(), kCode);
    put_game(card(root, "memorycard"), 10);
    put_game(card(root, "games/0002"), 20);
    // The same time as games/0002, to check ties: the lower number comes first. The default card,
    // ten seconds older, comes last.
    put_game(card(root, "games/0004"), 20);
    fs::create_directories(root / "games/0003"); // no game
    test::write_file(root / "games/0005", "a file, not a card");
    EXPECT_EQ(library.cards(), (std::vector<std::string>{card(root, "games/0002"), card(root, "games/0004"),
                                                         card(root, "memorycard")}));
    EXPECT_EQ(library.current(), card(root, "memorycard")); // no marker

    fs::remove_all(root / "memorycard");
    // With the default card gone, the first entry of cards() is taken, here the newest with the
    // lower number.
    EXPECT_EQ(library.current(), card(root, "games/0002"));
}

TEST(SaveLibrary, MarkerNamesTheCurrentCard) {
    test::TempDir root;
    SaveLibrary library(root.path().string(), kCode);
    put_game(card(root, "memorycard"));
    put_game(card(root, "games/0002"));
    ASSERT_TRUE(library.set_current(card(root, "games/0002")));
    EXPECT_EQ(test::read_file(library.marker()), "games/0002\n");
    // The edition's code is part of the marker's name, so editions that share a root each keep
    // their own choice. The line inside is relative to the root.
    EXPECT_EQ(library.marker(), (root / "games" / ("current-" + kCode)).string());
    EXPECT_EQ(library.current(), card(root, "games/0002"));

    // A marked card without a game falls back while another card holds one.
    test::write_file(library.marker(), "games/0003\n");
    EXPECT_EQ(library.current(), card(root, "memorycard"));

    ASSERT_TRUE(library.set_current(card(root, "memorycard")));
    EXPECT_EQ(test::read_file(library.marker()), "memorycard\n");
    EXPECT_EQ(library.current(), card(root, "memorycard"));
}

// A new game's card holds no game until the game first saves; its folder keeps it chosen.
TEST(SaveLibrary, AMarkedNumberedCardFolderWithoutAGameIsKeptWhileItExists) {
    test::TempDir root;
    SaveLibrary library(root.path().string(), kCode);
    put_game(card(root, "memorycard"));
    put_game(card(root, "games/0002"));
    // new_card only works out a path. The folder is made by hand below because a marked card
    // without a game stays chosen only while its folder exists.
    const std::string fresh = library.new_card();
    ASSERT_EQ(fresh, card(root, "games/0003"));
    fs::create_directories(fresh);
    ASSERT_TRUE(library.set_current(fresh));
    EXPECT_EQ(library.current(), fresh);
    // cards() lists only folders with a payload, so the chosen card is missing from it and a
    // caller can't expect to find current() there.
    EXPECT_EQ(library.cards().size(), 2u);

    fs::remove(fresh);
    EXPECT_EQ(library.current(), card(root, "memorycard"));
    // Only numbered cards: other folders of the root fall back as before.
    for (const std::string& line : {std::string("games"), std::string("games/."), std::string("."),
                                    std::string("memorycard/" + kName)}) {
        // All four lines name folders that exist at this point, so they are turned down for their
        // form and not because nothing is there.
        test::write_file(library.marker(), line + "\n");
        EXPECT_EQ(library.current(), card(root, "memorycard")) << line;
    }
}

TEST(SaveLibrary, MarkedCardKeptWhenNoCardHoldsAGame) {
    test::TempDir root;
    const SaveLibrary library(root.path().string(), kCode);
    // Only the first line counts. The folder games/0003 doesn't exist either, but with no game on
    // any card the marked one is kept.
    test::write_file(library.marker(), "games/0003\nignored\n");
    EXPECT_EQ(library.current(), card(root, "games/0003"));
}

TEST(SaveLibrary, MarkerOutsideTheRootIsIgnored) {
    test::TempDir root, elsewhere;
    // Laid out as a proper card with a game, so the absolute path in the marker is refused for
    // where it lies and not for being empty.
    put_game(elsewhere.path().string());
    const SaveLibrary library(root.path().string(), kCode);
    put_game(card(root, "games/0002"));
    for (const std::string& line : {elsewhere.path().string(), std::string("games/../../x"), std::string("..")}) {
        test::write_file(library.marker(), line + "\n");
        EXPECT_EQ(library.current(), card(root, "games/0002")) << line;
    }
}

TEST(SaveLibrary, RootGivenWithItsSeparator) {
    test::TempDir root;
    // The root ends in a slash here, yet the marker line must come out without a leading one, or
    // it would read as an absolute path.
    SaveLibrary library(root.path().string() + "/", kCode);
    ASSERT_TRUE(library.set_current(root.path().string() + "/games/0002"));
    EXPECT_EQ(test::read_file(library.marker()), "games/0002\n");
}

TEST(SaveLibrary, NewCardIsTheFirstWithoutTheEditionsFolder) {
    test::TempDir root;
    const SaveLibrary library(root.path().string(), kCode);
    // The default card is tried first and the numbered ones follow from 0002, so there is no
    // games/0001.
    EXPECT_EQ(library.new_card(), card(root, "memorycard"));
    fs::create_directories(root / "memorycard" / kName); // a folder without payload still counts
    EXPECT_EQ(library.new_card(), card(root, "games/0002"));
    put_game(card(root, "games/0002"));
    fs::create_directories(root / "games/0003"); // exists but empty: free
    EXPECT_EQ(library.new_card(), card(root, "games/0003"));
    EXPECT_FALSE(fs::exists(root / "games/0003" / kName)) << "nothing created";
    EXPECT_EQ(SaveLibrary("", kCode).new_card(), "");
}

TEST(SaveLibrary, RemoveTakesTheGameAndAnEmptyNumberedCard) {
    test::TempDir root;
    SaveLibrary library(root.path().string(), kCode);
    put_game(card(root, "memorycard"));
    put_game(card(root, "games/0002"));
    put_game(card(root, "games/0003"));
    test::write_file(root / "games/0003" / "BESLES-50001GAMEDATA" / "BESLES-50001GAMEDATA", "other edition");

    EXPECT_TRUE(library.remove(card(root, "games/0002")));
    EXPECT_FALSE(fs::exists(root / "games/0002"));
    // The numbered folder stays this time, since another edition's game is still in it; only this
    // edition's folder goes.
    EXPECT_TRUE(library.remove(card(root, "games/0003")));
    EXPECT_FALSE(fs::exists(root / "games/0003" / kName));
    EXPECT_TRUE(fs::exists(root / "games/0003" / "BESLES-50001GAMEDATA" / "BESLES-50001GAMEDATA"));
    EXPECT_TRUE(library.remove(card(root, "memorycard")));
    EXPECT_TRUE(fs::is_directory(root / "memorycard")) << "the default card stays";
    EXPECT_FALSE(library.remove(card(root, "memorycard"))) << "no game left";
    EXPECT_FALSE(library.remove(""));
}

TEST(SaveLibrary, ProductTextsThatAreNoCodeTouchNothing) {
    test::TempDir root;
    put_game(card(root, "memorycard"));
    // Each text fails the code's form in its own way: two hold path steps, one has four digits
    // instead of five, and the last starts with a whole code but goes on, so the full text has to
    // match.
    for (const std::string product : {"../../escape", "BA/..", "SLUS-2000", "BASLUS-20001/x"}) {
        SaveLibrary library(root.path().string(), product);
        EXPECT_FALSE(library.holds_game(card(root, "memorycard"))) << product;
        EXPECT_TRUE(library.cards().empty());
        EXPECT_EQ(library.new_card(), "");
        EXPECT_FALSE(library.remove(card(root, "memorycard")));
        EXPECT_FALSE(library.set_current(card(root, "memorycard")));
        EXPECT_TRUE(library.games({}).empty());
    }
    // set_current must refuse before it makes the folder for its marker.
    EXPECT_FALSE(fs::exists(root / "games"));
    EXPECT_TRUE(fs::exists(root / "memorycard" / kName / kName));
}

TEST(SaveLibrary, AFileWhereGamesBelongsListsNoExtraCards) {
    test::TempDir root;
    SaveLibrary library(root.path().string(), kCode);
    put_game(card(root, "memorycard"));
    test::write_file(root / "games", "a file");
    EXPECT_EQ(library.cards(), std::vector<std::string>{card(root, "memorycard")});
    // The marker belongs below games, which is a plain file here, so it can't be written and
    // set_current returns false.
    EXPECT_FALSE(library.set_current(card(root, "memorycard")));
    EXPECT_EQ(library.current(), card(root, "memorycard"));
    // The search looks only for the edition's folder inside a card, so games/0002 counts as free.
    EXPECT_EQ(library.new_card(), card(root, "games/0002"));
    EXPECT_EQ(test::read_file(root / "games"), "a file");
}

TEST(SaveLibrary, GamesListsEveryCardAndTheOnesThatDoNotLoad) {
    test::TempDir root;
    const SaveLibrary library(root.path().string(), kCode);
    put_game(card(root, "memorycard"), 10); // "payload" is no saved game
    const std::string second = card(root, "games/0002");
    put_game(second, 20);
    test::write_file(library.marker(), "games/0002\n");
    const std::vector<SavedGame> games = library.games({});
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].card, second);
    EXPECT_TRUE(games[0].current);
    // A payload that can't be read as a save still gets its entry: the card, the time and the
    // current mark are filled in, while name and credits stay empty and zero.
    EXPECT_FALSE(games[0].loaded);
    EXPECT_EQ(games[0].name, "");
    EXPECT_EQ(games[0].credits, 0);
    EXPECT_EQ(games[0].saved_at, 1577836800 + 20);
    EXPECT_EQ(games[1].card, card(root, "memorycard"));
    EXPECT_FALSE(games[1].current);
    EXPECT_EQ(games[1].saved_at, 1577836800 + 10);
}

} // namespace
} // namespace kelv::save
