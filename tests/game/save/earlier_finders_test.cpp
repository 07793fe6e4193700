/*
 * Lays out saves of earlier games in a temporary directory and checks what the finders offer from
 * them: sibling saves under a data folder, save folders and card images in a card folder, and
 * Forelap saves in the save library. Each finder returns a list of games whose order, name,
 * source, path, time and current mark are compared. The edition codes are state shared by the
 * whole process, set before each test and cleared after it. The last test repeats the search on
 * files written by a Python script.
 */
#include "game/save/earlier_finders.h"

#include "engine/saves/memory_card.h"
#include "game/save/edition_codes.h"
#include "tests/support/card_images.h"
#include "tests/support/earlier_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::save {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using kelv::test::forelap_file;
using kelv::test::kForelapEurope;
using kelv::test::kForelapJapan;
using kelv::test::kForelapKorea;
using kelv::test::kVx3Europe;
using kelv::test::kVx3Japan;
using kelv::test::kVx3Us;
using kelv::test::torv_save_text;
using kelv::test::Vx3File;
using kelv::test::write_file;

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Converts from Unix seconds, because the file clock may count from another epoch.
void set_time(const fs::path& path, std::int64_t unix_seconds) {
    fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{unix_seconds}}));
}

// A console save folder `name` with its data file in the folder, the file stamped `time`.
void save_folder(const fs::path& card, const std::string& name, const Bytes& data, std::int64_t time) {
    // The data file has the same name as its folder. The time is set after the write, which would
    // otherwise replace it with the present.
    write_file(card / name / name, text_of(data));
    set_time(card / name / name, time);
}

// A card image holding one save folder of the data file.
Bytes card_with(const std::string& name, const Bytes& data, std::int64_t modified) {
    torv::ps2::McDir dir;
    dir.name = name;
    dir.modified = modified;
    dir.files.push_back({name, data});
    return torv::ps2::make_card({dir}, 1600000000);
}

// The same, with no valid time on the folder (a card laid by hand).
Bytes timeless_card_with(const std::string& name, const Bytes& data) {
    using kelv::test::card_entry;
    // All fields zero, including month and day, make no valid date, so a finder has to take the
    // time from somewhere else.
    const kelv::test::CardClock none{0, 0, 0, 0, 0, 0};
    kelv::test::CardImage card;
    // Two entries fit in a cluster, so the three root entries need clusters 0 and 9, and the save
    // folder uses 1 and 8. The data starts at 10 and grows upward, clear of both.
    card.directory({0, 9}, {card_entry(0x8427, 3, 0, ".", none), card_entry(0xA426, 0, 0, "..", none),
                            card_entry(0x8427, 3, 1, name, none)});
    card.directory({1, 8}, {card_entry(0x8427, 0, 0, ".", none), card_entry(0xA426, 0, 0, "..", none),
                            card_entry(0x8497, static_cast<std::uint32_t>(data.size()), 10, name, none)});
    std::vector<std::uint32_t> clusters;
    // One cluster for each 1,024 bytes begun: 2,500 bytes give 10, 11 and 12, exactly 1,024 give
    // just 10, and no data gives none.
    for (std::uint32_t c = 0; c * 1024 < data.size(); ++c) clusters.push_back(10 + c);
    card.chain(clusters);
    card.put_data(10, data);
    return card.bytes();
}

std::vector<std::string> names_of(const std::vector<EarlierGame>& games) {
    std::vector<std::string> names;
    for (const auto& g : games) names.push_back(g.name);
    return names;
}

// SetUp registers made-up folder names for the earlier games. TearDown has to clear them, or they
// would stay for whatever runs next in the process.
class EarlierFinders : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kelv::test::set_made_up_earlier_folders()); }
    void TearDown() override { clear_edition_codes(); }

    kelv::test::TempDir dir;
    std::string data() const { return (dir / "torv").string(); }
    // A sibling save under the data folder's saves folder.
    void torv_save(const std::string& relative, std::int64_t credits, const std::string& comment, std::int64_t time) {
        write_file(dir / "torv" / relative, torv_save_text(credits, comment));
        set_time(dir / "torv" / relative, time);
    }
};

TEST_F(EarlierFinders, WithSepAddsOneSlashWhereNeeded) {
    // An empty path stays empty: a slash added here would turn it into the root folder. A closing
    // backslash counts as a separator too.
    EXPECT_EQ(with_sep(""), "");
    EXPECT_EQ(with_sep("a"), "a/");
    EXPECT_EQ(with_sep("a/"), "a/");
    EXPECT_EQ(with_sep("a\\"), "a\\");
    EXPECT_EQ(with_sep("/"), "/");
}

TEST_F(EarlierFinders, SiblingSavesFollowTheRegionFolder) {
    struct Case {
        const char* region;
        const char* folder; // under the data folder
    };
    // "us" reads the saves folder itself and "uk" its "eu" subfolder. "jp", an unknown region and
    // an empty one all go to "jp".
    for (const Case c : {Case{"us", "saves/"}, Case{"uk", "saves/eu/"}, Case{"jp", "saves/jp/"}, Case{"xx", "saves/jp/"},
                         Case{"", "saves/jp/"}}) {
        SCOPED_TRACE(c.region);
        kelv::test::TempDir here;
        const fs::path torv = here / "torv";
        // All three folders hold a save named after its folder, so the name found shows where the
        // search went. For "us" it also shows that subfolders are not entered, since just one game
        // comes back.
        for (const char* f : {"saves/", "saves/eu/", "saves/jp/"}) {
            write_file(torv / f / "a.sav", torv_save_text(1, std::string("in ") + f));
        }
        std::string looked;
        const auto games = find_torv_games(torv.string(), c.region, &looked);
        EXPECT_EQ(looked, torv.string() + "/" + c.folder);
        ASSERT_EQ(games.size(), 1u);
        EXPECT_EQ(games[0].name, std::string("in ") + c.folder);
        EXPECT_EQ(games[0].source, "Torvane");
        EXPECT_EQ(games[0].path, torv.string() + "/" + c.folder + "a.sav");
        EXPECT_EQ(games[0].credits, 1);
    }
}

TEST_F(EarlierFinders, KoreanDiscFindsNoSiblingSaves) {
    torv_save("saves/a.sav", 5, "A", 1000);
    torv_save("saves/jp/a.sav", 5, "A", 1000);
    // With "kr" or an empty data folder no search takes place, so the caller's text must keep its
    // old value.
    std::string looked = "untouched";
    EXPECT_TRUE(find_torv_games(data(), "kr", &looked).empty());
    EXPECT_EQ(looked, "untouched");
    EXPECT_TRUE(find_torv_games("", "us", &looked).empty());
    EXPECT_EQ(looked, "untouched");
}

TEST_F(EarlierFinders, NamesComeFromTheFileAndTheCurrentSaveComesFirst) {
    // With no comment in the save, the name is the file name without its extension, and ".SAV" in
    // capitals counts as well.
    torv_save("saves/Race Day.SAV", 7, "", 2000);
    torv_save("saves/b.sav", 8, "Bee", 1000);
    torv_save("saves/junk.sav", 9, "", 3000);
    // Replaces the valid save just written, so a file with the right extension but unreadable
    // content must be left out.
    write_file(dir / "torv/saves/junk.sav", "not a save at all");
    // The closing line break must not spoil the match. b.sav has the older time, so its first
    // place comes from being current and not from its date.
    write_file(dir / "torv/saves/current.txt", "b.sav\n");
    const auto games = find_torv_games(data(), "us", nullptr);
    ASSERT_EQ(names_of(games), (std::vector<std::string>{"Bee", "Race Day"}));
    EXPECT_TRUE(games[0].current);
    EXPECT_FALSE(games[1].current);
    EXPECT_EQ(games[0].time, 1000);
    EXPECT_EQ(games[1].time, 2000);
    EXPECT_EQ(games[1].path, data() + "/saves/Race Day.SAV");
}

TEST_F(EarlierFinders, LoneOldSaveIsOfferedOnlyOnUsWithoutSavesFolder) {
    // This save lies directly in the data folder. It is offered to "us" as the current game as
    // long as there is no saves folder; "uk" looks in its own folder and finds nothing.
    write_file(dir / "torv/vxmode.sav", torv_save_text(3, "Old one"));
    set_time(dir / "torv/vxmode.sav", 1234);
    std::string looked;
    auto games = find_torv_games(data(), "us", &looked);
    EXPECT_EQ(looked, data() + "/");
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].name, "Old one");
    EXPECT_TRUE(games[0].current);
    EXPECT_EQ(games[0].time, 1234);
    EXPECT_EQ(games[0].path, data() + "/vxmode.sav");
    EXPECT_TRUE(find_torv_games(data(), "uk", &looked).empty());
    EXPECT_EQ(looked, data() + "/saves/eu/");
    // With the saves folder present the old file is not looked at.
    fs::create_directories(dir / "torv/saves");
    EXPECT_TRUE(find_torv_games(data(), "us", &looked).empty());
    EXPECT_EQ(looked, data() + "/saves/");
}

TEST_F(EarlierFinders, SiblingConfigMovesTheSearchOnlyWhereItPoints) {
    const std::string elsewhere = (dir / "elsewhere").string();
    write_file(dir / "elsewhere/saves/e.sav", torv_save_text(1, "Elsewhere"));
    // The default folder has a save of its own, so each case shows by name which of the two places
    // was searched.
    torv_save("saves/d.sav", 1, "Default", 1000);
    struct Case {
        std::string name;
        std::string ini;
        std::string looked; // the folder searched
        std::vector<std::string> found;
    };
    const std::string relative_up = data() + "/../elsewhere";
    // The setting replaces the data folder, and "saves/" is still added behind it. An empty value,
    // one starting with "content:" or a key in another section leaves the default in force. A path
    // with ".." is reported as written, and a missing folder is reported too, with no games.
    const std::vector<Case> cases = {
        {"content", "[saves]\nfolder=content:saves\n", data() + "/saves/", {"Default"}},
        {"empty", "[saves]\nfolder=\n", data() + "/saves/", {"Default"}},
        {"other section", "[other]\nfolder=" + elsewhere + "\n", data() + "/saves/", {"Default"}},
        {"absolute", "[saves]\nfolder=" + elsewhere + "\n", elsewhere + "/saves/", {"Elsewhere"}},
        {"dot dot", "[saves]\nfolder=" + relative_up + "\n", relative_up + "/saves/", {"Elsewhere"}},
        {"missing", "[saves]\nfolder=" + (dir / "nowhere").string() + "\n", (dir / "nowhere").string() + "/saves/", {}},
        {"junk", std::string("\x01\xff[[[=\n\0garbage", 15), data() + "/saves/", {"Default"}},
        {"long lines", std::string(10240, 'x') + "\n[saves]\nfolder=" + std::string(10240, 'y') + "\n",
         std::string(10240, 'y') + "/saves/", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the settings of the case before, so the cases do not build on each other.
        write_file(dir / "torv/config.ini", c.ini);
        std::string looked;
        EXPECT_EQ(names_of(find_torv_games(data(), "us", &looked)), c.found);
        EXPECT_EQ(looked, c.looked);
    }
    // Nothing was written anywhere.
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(EarlierFinders, CardFolderFindsFoldersThenImages) {
    const fs::path card = dir / "card";
    // Both this save and the European Forelap one have an empty name; the finder then shows the
    // folder's name.
    Vx3File vx3;
    vx3.name = "";
    save_folder(card, kVx3Us, vx3.bytes(), 5000);
    // The European file is built with 84 and the Japanese one with 52. The licences compared below
    // come out right if the finder picks the place that fits the edition.
    save_folder(card, kForelapEurope, forelap_file(84, std::vector<std::int8_t>(25, 1), ""), 6000);
    save_folder(card, kForelapJapan, forelap_file(52, std::vector<std::int8_t>(25, 1), "JAPAN"), 6500);
    Vx3File inside;
    inside.name = "IMAGED";
    write_file(card / "b.MCD", text_of(card_with(kVx3Us, inside.bytes(), 1700000000)));
    write_file(card / "a.ps2", text_of(timeless_card_with(kVx3Us, inside.bytes())));
    set_time(card / "a.ps2", 4242);
    // Four things to leave out: an image with another extension, a damaged image, a card without a
    // known folder, and a folder that is merely named like an image.
    write_file(card / "c.bin", text_of(card_with(kVx3Us, inside.bytes(), 1700000000)));
    write_file(card / "d.ps2", "damaged image");
    write_file(card / "e.mcd", text_of(card_with("SOMETHING ELSE", inside.bytes(), 1700000000)));
    fs::create_directories(card / "folder.ps2");

    const auto games = find_card_games(card.string(), "us", true);
    // Forelap folders come first, then this series' folder, then the images by file name: "a.ps2"
    // precedes "b.MCD" although its time is far older.
    ASSERT_EQ(names_of(games), (std::vector<std::string>{"JAPAN", kForelapEurope, kVx3Us, "IMAGED", "IMAGED"}));
    const std::string base = card.string() + "/";
    EXPECT_EQ(games[0].source, "VX4 Forelap, PS2 save folder");
    EXPECT_EQ(games[0].path, base + kForelapJapan);
    EXPECT_EQ(games[0].time, 6500);
    EXPECT_EQ(games[1].kind, 1);
    EXPECT_EQ(games[1].licenses, std::vector<std::int8_t>(25, 1)); // read at the European offset
    EXPECT_EQ(games[2].source, "PS2 save folder");
    EXPECT_EQ(games[2].path, base + kVx3Us);
    EXPECT_EQ(games[2].time, 5000);
    EXPECT_EQ(games[3].source, "PS2 memory card image");
    EXPECT_EQ(games[3].path, base + "a.ps2");
    EXPECT_EQ(games[3].time, 4242); // the image file's time
    EXPECT_EQ(games[4].path, base + "b.MCD");
    EXPECT_EQ(games[4].time, 1700000000); // the folder's time

    // The path may end in a slash, and false leaves out the Forelap saves while the rest keeps its
    // order.
    const auto plain = find_card_games(base, "us", false);
    EXPECT_EQ(names_of(plain), (std::vector<std::string>{kVx3Us, "IMAGED", "IMAGED"}));
    EXPECT_TRUE(find_card_games("", "us", true).empty());
}

TEST_F(EarlierFinders, KoreanCardFolderFindsNothingWithoutForelap) {
    const fs::path card = dir / "card";
    Vx3File japan;
    japan.region = 0;
    save_folder(card, kVx3Japan, japan.bytes(), 5000);
    save_folder(card, kForelapKorea, forelap_file(52, std::vector<std::int8_t>(25, 1), "KOREA"), 6000);
    write_file(card / "a.ps2", text_of(card_with(kVx3Japan, japan.bytes(), 1700000000)));
    // With the flag off a Korean disc gets nothing, although a Japanese folder and an image with
    // the same save are there. With the flag on, both are offered after the Korean Forelap save.
    EXPECT_TRUE(find_card_games(card.string(), "kr", false).empty());
    EXPECT_EQ(names_of(find_card_games(card.string(), "kr", true)),
              (std::vector<std::string>{"KOREA", "RACER", "RACER"}));
    // Another region's third-game folder is not this disc's.
    EXPECT_EQ(names_of(find_card_games(card.string(), "uk", false)), std::vector<std::string>{});
}

TEST_F(EarlierFinders, ManyEntriesAreWalkedAndOnlyImagesRead) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    // Even numbers become ".txt" and odd ones ".ps2", so 5,000 empty files pass for images by
    // name. "z.ps2" sorts behind them all and must still be found.
    for (int i = 0; i < 10000; ++i) std::ofstream(card / ("f" + std::to_string(i) + (i % 2 ? ".ps2" : ".txt")));
    Vx3File vx3;
    write_file(card / "z.ps2", text_of(card_with(kVx3Us, vx3.bytes(), 1700000000)));
    EXPECT_EQ(names_of(find_card_games(card.string(), "us", true)), std::vector<std::string>{"RACER"});
}

TEST_F(EarlierFinders, ForelapSavesOfThisProgramFollowTheLibrary) {
    const fs::path saves = dir / "saves";
    save_folder(saves / "memorycard", kForelapJapan, forelap_file(52, std::vector<std::int8_t>(25, 1), ""), 3000);
    save_folder(saves / "games/0002", kForelapJapan, forelap_file(52, std::vector<std::int8_t>(25, 1), "Second"), 4000);
    // 100 bytes of 1 are no save, so this entry is left out even though its folder name is right
    // and its time the newest.
    save_folder(saves / "games/0003", kForelapJapan, Bytes(100, 1), 5000);
    // The marker file's name ends in the folder name's first 12 characters, the product code. Its
    // content is the path of the current game's card folder below the saves folder.
    write_file(saves / "games" / ("current-" + kForelapJapan.substr(0, 12)), "games/0002\n");
    const auto games = find_forelap_games(saves.string());
    // A save without a name shows as "(no name)" here, where find_card_games would show the
    // folder's name.
    ASSERT_EQ(names_of(games), (std::vector<std::string>{"Second", "(no name)"}));
    EXPECT_EQ(games[0].source, "VX4 Forelap, saved in this app");
    // The path is that of the card folder, not of the save folder inside it.
    EXPECT_EQ(games[0].path, (saves / "games/0002").string());
    EXPECT_TRUE(games[0].current);
    EXPECT_EQ(games[0].time, 4000);
    EXPECT_FALSE(games[1].current);
    EXPECT_EQ(games[1].path, (saves / "memorycard").string());
    EXPECT_TRUE(find_forelap_games("").empty());
    // The folder names to look for come from the registered codes: without them the same files
    // give nothing.
    clear_edition_codes();
    EXPECT_TRUE(find_forelap_games(saves.string()).empty());
}

TEST_F(EarlierFinders, PythonBuiltFilesAreFoundWithLabelsNamesAndTimes) {
    if (!kelv::test::require_program("python3")) return;
    const std::string script = std::string(KELV_SAVE_TEST_DIR) + "/earlier_files.py";
    // The script gets the two made-up folder names as arguments, so its files match what SetUp
    // registered.
    const auto out = kelv::test::command_output("python3 '" + script + "' finders '" + dir.path().string() + "' " + kVx3Us +
                                                " " + kForelapJapan);
    ASSERT_EQ(out.status, 0);
    // "<path> <name> <time>" lines; names have "%20" for spaces.
    std::vector<std::string> expected;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);) {
        // Split from the right, since a path may contain spaces while names have theirs encoded:
        // "/t/a b.sav Race%20Day 1000" gives "/t/a b.sav", "Race Day" and "1000". One "%20" is
        // replaced in each name.
        const auto last = line.rfind(' ');
        const auto middle = line.rfind(' ', last - 1);
        std::string name = line.substr(middle + 1, last - middle - 1);
        if (const auto at = name.find("%20"); at != std::string::npos) name.replace(at, 3, " ");
        expected.push_back(line.substr(0, middle) + "|" + name + "|" + line.substr(last + 1));
    }
    // Asserted because the rows are used by index below: 0 and 1 are the sibling saves, 2 to 4 the
    // card folder's, in the order the finders must return them.
    ASSERT_EQ(expected.size(), 5u);
    const auto row = [](const EarlierGame& g) { return g.path + "|" + g.name + "|" + std::to_string(g.time); };
    const auto torv = find_torv_games((dir / "torv").string(), "us", nullptr);
    ASSERT_EQ(torv.size(), 2u) << testing::PrintToString(names_of(torv));
    EXPECT_EQ(row(torv[0]), expected[0]);
    EXPECT_TRUE(torv[0].current);
    EXPECT_EQ(row(torv[1]), expected[1]);
    EXPECT_EQ(torv[1].source, "Torvane");
    const auto card = find_card_games((dir / "card").string(), "us", true);
    ASSERT_EQ(card.size(), 3u) << testing::PrintToString(names_of(card));
    EXPECT_EQ(row(card[0]), expected[2]);
    EXPECT_EQ(card[0].source, "VX4 Forelap, PS2 save folder");
    EXPECT_EQ(row(card[1]), expected[3]);
    EXPECT_EQ(card[1].source, "PS2 save folder");
    EXPECT_EQ(row(card[2]), expected[4]);
    EXPECT_EQ(card[2].source, "PS2 memory card image");
    // The credits come from the save inside the image, so the whole way from image to folder to
    // file to field is covered.
    EXPECT_EQ(card[2].credits, 987654321);
}

} // namespace
} // namespace kelv::save
