/*
 * Builds card images in memory and save folders in a temporary directory, then checks how import
 * and export move one game save between the two. Import tests start from an image and look at the
 * host folder and at the ok, message and folders of the answer; export tests start from a host
 * folder and read the resulting image back. A successful import replaces the save's folder as a
 * whole, while a refused one must leave the old files as they were. The last two tests bring in a
 * Python model of the card and sha256sum, so the card code is not checked against itself alone.
 */
#include "game/save/card_import.h"

#include "engine/saves/memory_card.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::save {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using torv::ps2::McDir;
using torv::ps2::McFile;

// The prefix is a 12-character product code. The save's folder is that code plus GAMEDATA, and the
// payload file inside the folder has the same name as the folder.
const std::string kPrefix = "BASLUS-20001";
const std::string kFolder = kPrefix + "GAMEDATA";

// Takes the low byte of i * seed + seed / 3: seed 7 gives 2, 9, 16 and so on. An odd seed runs
// through 256 different values before it repeats.
Bytes pattern(std::size_t n, unsigned seed) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * seed + seed / 3);
    return b;
}

// With clusters of 1,024 bytes, 3,000 and 2,100 bytes take three clusters and 900 and 964 take
// one. None of them fills its last cluster, so a correct copy has to stop at the stored length and
// not at a cluster's end.
McDir game_folder() {
    return {kFolder,
            {{"garage", pattern(3000, 7)}, {kFolder, pattern(2100, 11)}, {"icon0.ico", pattern(900, 13)},
             {"icon.sys", pattern(964, 17)}},
            1600000000};
}

Bytes card_of(const std::vector<McDir>& folders) { return torv::ps2::make_card(folders, 1700000000); }

// The files of a host folder, by name.
std::set<std::string> names_in(const fs::path& folder) {
    // A set, because directory iteration has no defined order. Subfolders are listed but not
    // entered, and a missing folder makes the iterator throw.
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

// Renames the first directory entry called `from` (as stored in the image) to `to`.
void rename_entry(Bytes& image, const std::string& from, const std::string& to) {
    // The closing zero is part of the search, so a longer name that merely begins with `from` does
    // not match.
    std::string needle = from;
    needle.push_back('\0');
    const auto at = std::search(image.begin(), image.end(), needle.begin(), needle.end());
    // ASSERT leaves just this helper: after a miss the test is marked as failed but runs on with
    // the image unchanged.
    ASSERT_NE(at, image.end()) << from;
    // Clearing comes first, or a shorter name would keep the old tail: ".." over "icon.sys" would
    // read "..on.sys". A longer name runs into the bytes behind and gets no zero of its own, so
    // those bytes must already be zero.
    std::fill_n(at, needle.size(), 0);
    std::copy(to.begin(), to.end(), at);
}

// googletest builds a new fixture for each test, so each has its own temporary directory. card()
// and destination() are mere paths: nothing exists there until a test writes it, and some tests
// depend on that.
class CardImportTest : public ::testing::Test {
protected:
    // The 1 overwrites a TZ that is already set. Nothing puts the old value back, so UTC stays in
    // force for later tests in the same process.
    void SetUp() override { ::setenv("TZ", "UTC", 1); }
    std::string card() const { return (dir / "memorycard").string(); }
    std::string destination() const { return card() + "/" + kFolder; }
    test::TempDir dir;
};

TEST_F(CardImportTest, ImportCopiesTheFourFilesAndReplacesTheOldSave) {
    // "stale" is not in the image, so the exact set of names below proves that the old folder is
    // replaced and not merged. OTHER stands beside it and must survive.
    test::write_file(fs::path(destination()) / "stale", "old");
    test::write_file(fs::path(card()) / "OTHER" / "kept", "other save");
    const McDir game = game_folder();
    // PHOTOS comes first on the card, so the save has to be found by name and not by position. The
    // answer lists both folders in card order.
    const CardImport answer = import_card(card_of({{"PHOTOS", {{"p", {1}}}, 0}, game}), card(), kPrefix);
    ASSERT_TRUE(answer.ok) << answer.message;
    EXPECT_EQ(answer.message, "4 files of " + kFolder + " copied to " + destination());
    EXPECT_EQ(answer.folders, (std::vector<std::string>{"PHOTOS", kFolder}));
    EXPECT_EQ(names_in(destination()), (std::set<std::string>{"garage", kFolder, "icon0.ico", "icon.sys"}));
    for (const McFile& f : game.files) EXPECT_EQ(test::read_bytes(fs::path(destination()) / f.name), f.bytes) << f.name;
    EXPECT_EQ(test::read_file(fs::path(card()) / "OTHER" / "kept"), "other save");
    EXPECT_EQ(names_in(card()), (std::set<std::string>{"OTHER", kFolder})) << "no working folder is left";
}

TEST_F(CardImportTest, TheLastFolderOfTheNameIsImported) {
    // The first folder keeps just "garage", so the count in the message tells which folder was
    // taken: 4 for the last, 1 for the first.
    McDir first = game_folder();
    first.files.resize(1);
    const CardImport answer = import_card(card_of({first, game_folder()}), card(), kPrefix);
    ASSERT_TRUE(answer.ok) << answer.message;
    EXPECT_EQ(answer.message.substr(0, 2), "4 ");
}

TEST_F(CardImportTest, RefusalsSayWhyAndWriteNothing) {
    // An old save is in place before the refusals, and the checks at the end of the test compare
    // it once all five have run.
    test::write_file(fs::path(destination()) / kFolder, "old payload");
    const std::string not_card = "not a memory card image (a formatted 8 MB card, with or without its spare bytes)";
    EXPECT_EQ(import_card(pattern(1000, 3), card(), kPrefix).message, not_card);
    // This has the length of a bare card but is all zero: the size alone must not make it a card.
    EXPECT_EQ(import_card(Bytes(torv::ps2::kCardBareSize, 0), card(), kPrefix).message, not_card);

    // A readable card of another edition is refused too, yet the answer still lists the folders it
    // holds.
    const CardImport other = import_card(card_of({{"BESLES-50001GAMEDATA", {{"x", {1}}}, 0}}), card(), kPrefix);
    EXPECT_FALSE(other.ok);
    EXPECT_EQ(other.message, "the card holds no " + kFolder + " folder");
    EXPECT_EQ(other.folders, (std::vector<std::string>{"BESLES-50001GAMEDATA"}));

    Bytes damaged = card_of({game_folder()});
    // The page length is stored low byte first: 0 and 4 make 0x0400, which is 1,024 and not 512.
    // The image still passes as a card, so the message is a different one from the two above, and
    // no folders are listed.
    damaged[40] = 0; // page length
    damaged[41] = 4;
    const CardImport bad = import_card(damaged, card(), kPrefix);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.message, "memory card: unsupported page layout");
    EXPECT_TRUE(bad.folders.empty());

    // A prefix that is no product code names no folder.
    McDir hostile = game_folder();
    // The card really holds a folder of the wanted name here, so the refusal has to come from the
    // prefix and not from a search that found nothing.
    hostile.name = "..GAMEDATA";
    EXPECT_EQ(import_card(card_of({hostile}), card(), "..").message, "the card holds no ..GAMEDATA folder");
    EXPECT_EQ(test::read_file(fs::path(destination()) / kFolder), "old payload");
    EXPECT_EQ(names_in(card()), (std::set<std::string>{kFolder}));
}

TEST_F(CardImportTest, FileNamesThatAreNoPlainNamesWriteNothing) {
    // The image has a file of this name too, so writing the acceptable files before meeting the
    // bad one would show as a changed payload.
    test::write_file(fs::path(destination()) / kFolder, "old payload");
    // The bad name replaces icon.sys, the last of four files. Three good ones come before it, so
    // nothing may reach the destination until the whole folder has passed.
    for (const std::string name : {"", "..", ".", "a/b", "a\\b", "../../escape"}) {
        Bytes image = card_of({game_folder()});
        rename_entry(image, "icon.sys", name);
        const CardImport answer = import_card(image, card(), kPrefix);
        EXPECT_FALSE(answer.ok) << name;
        EXPECT_EQ(answer.message, "cannot write " + destination() + "/" + name);
        EXPECT_EQ(names_in(destination()), (std::set<std::string>{kFolder})) << name;
        EXPECT_EQ(test::read_file(fs::path(destination()) / kFolder), "old payload");
        // Seen from the destination, "../../escape" lands beside "memorycard", where this listing
        // would show it. The next listing shows what lands one level lower, such as a working
        // folder left behind.
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"memorycard"}));
        EXPECT_EQ(names_in(card()), (std::set<std::string>{kFolder}));
    }
}

TEST_F(CardImportTest, ACardThatIsAFileCannotBeWritten) {
    // With a plain file in the card's place no folder can be made below it. Import has to report
    // that in its answer, not by an exception, and keep the file.
    test::write_file(card(), "a file where the card belongs");
    const CardImport answer = import_card(card_of({game_folder()}), card(), kPrefix);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.message, "cannot write " + destination());
    EXPECT_EQ(test::read_file(card()), "a file where the card belongs");
}

TEST_F(CardImportTest, ExportOrdersTheGameFilesAndTakesThePayloadTime) {
    const McDir game = game_folder();
    // Written out of order, with two names the game does not use. Export must give the four game
    // files in their fixed order and then the others by name.
    for (const char* name : {"icon.sys", "zz extra", "icon0.ico", "garage", "a extra"})
        test::write_file(fs::path(destination()) / name, name);
    test::write_file(fs::path(destination()) / kFolder, "payload");
    // A folder inside the save must not turn up among the exported files.
    fs::create_directories(fs::path(destination()) / "subfolder");
    const fs::path payload = fs::path(destination()) / kFolder;
    const std::chrono::sys_seconds when{std::chrono::sys_days{std::chrono::year{2021} / 3 / 4}};
    // The stamp must follow the write, which sets a new time. The other files keep their time of
    // writing, so 2021-03-04 00:00 UTC, or 1614816000, can come from the payload alone.
    fs::last_write_time(payload, std::chrono::file_clock::from_sys(when));

    std::string error;
    // nullopt stands for no existing image: export then makes a new card, in the larger form with
    // spare bytes.
    const Bytes image = export_card(card(), std::nullopt, &error, kPrefix);
    ASSERT_FALSE(image.empty()) << error;
    EXPECT_EQ(image.size(), torv::ps2::kCardSpareSize);
    const auto folders = torv::ps2::read_card(image);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, kFolder);
    EXPECT_EQ(folders[0].modified, when.time_since_epoch().count());
    std::vector<std::string> order;
    for (const McFile& f : folders[0].files) order.push_back(f.name);
    EXPECT_EQ(order, (std::vector<std::string>{"garage", kFolder, "icon0.ico", "icon.sys", "a extra", "zz extra"}));
    EXPECT_EQ(folders[0].files[1].bytes, Bytes({'p', 'a', 'y', 'l', 'o', 'a', 'd'}));
}

TEST_F(CardImportTest, ExportIntoAnImageKeepsItsOtherFolders) {
    test::write_file(fs::path(destination()) / kFolder, "new payload");
    McDir old = game_folder();
    // The old save lies between A and B. Export takes it out and adds the new one at the end,
    // hence the order A, B, save.
    const Bytes existing = card_of({{"A", {{"a", {1}}}, 0}, old, {"B", {{"b", {2}}}, 0}});
    std::string error;
    const Bytes image = export_card(card(), existing, &error, kPrefix);
    ASSERT_FALSE(image.empty()) << error;
    const auto folders = torv::ps2::read_card(image);
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].name, "A");
    EXPECT_EQ(folders[1].name, "B");
    EXPECT_EQ(folders[2].name, kFolder);
    // One file and not four: the old folder's files are not carried over into the new one.
    ASSERT_EQ(folders[2].files.size(), 1u);
    EXPECT_EQ(folders[1].files[0].bytes, Bytes{2});
}

TEST_F(CardImportTest, ExportFailuresGiveNoBytesAndAReason) {
    std::string error;
    EXPECT_TRUE(export_card(card(), std::nullopt, &error, kPrefix).empty());
    EXPECT_EQ(error, "no saved game in " + destination());
    // The error pointer may be null; the empty result is then the sole sign of failure.
    EXPECT_TRUE(export_card(card(), std::nullopt, nullptr, kPrefix).empty());
    EXPECT_TRUE(export_card(card(), std::nullopt, &error, "../x").empty());
    EXPECT_EQ(error, "no saved game in " + card() + "/../xGAMEDATA");

    // From here on a save exists, so export gets past "no saved game" to the later checks. The
    // file with the long name stays in the folder, so its case has to come last.
    test::write_file(fs::path(destination()) / kFolder, "payload");
    const Bytes junk(100, 1);
    EXPECT_TRUE(export_card(card(), junk, &error, kPrefix).empty());
    EXPECT_EQ(error, "memory card: not a formatted 8 MB card image");
    test::write_file(fs::path(destination()) / std::string(40, 'n'), "a name too long for a card");
    EXPECT_TRUE(export_card(card(), std::nullopt, &error, kPrefix).empty());
    EXPECT_EQ(error, "memory card: bad file name");
}

TEST_F(CardImportTest, ExportAndImportGiveTheSameBytesBack) {
    const McDir game = game_folder();
    for (const McFile& f : game.files)
        test::write_file(fs::path(destination()) / f.name, std::string(f.bytes.begin(), f.bytes.end()));
    const Bytes image = export_card(card(), std::nullopt, nullptr, kPrefix);
    // Neither "games" nor "0002" exists yet: import has to create the path down to the card
    // folder.
    const std::string other = (dir / "games" / "0002").string();
    ASSERT_TRUE(import_card(image, other, kPrefix).ok);
    for (const McFile& f : game.files) EXPECT_EQ(test::read_bytes(fs::path(other) / kFolder / f.name), f.bytes);
}

TEST_F(CardImportTest, ADroppedImageIsFoundAndTheFirstByPathWins) {
    // Two files here against four in the other image, so the count in the message also shows which
    // image was used.
    McDir second = game_folder();
    second.files.resize(2);
    const Bytes a = card_of({game_folder()});
    const Bytes b = card_of({second});
    test::write_file(fs::path(card()) / "b.PS2", std::string(b.begin(), b.end()));
    test::write_file(fs::path(card()) / "a.Mcd", std::string(a.begin(), a.end()));
    // "0 junk.ps2" sorts before "a.Mcd" but is no card, so the search has to go on past it. "0
    // other.bin" is a good image whose extension does not count.
    test::write_file(fs::path(card()) / "0 junk.ps2", "not a card");
    test::write_file(fs::path(card()) / "0 other.bin", std::string(a.begin(), a.end()));
    const CardImport answer = import_dropped_card(card(), kPrefix);
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.message, "4 files of " + kFolder + " copied to " + destination() + " (from a.Mcd)");

    // Now the card holds the save: dropped images are left alone.
    const CardImport again = import_dropped_card(card(), kPrefix);
    EXPECT_FALSE(again.ok);
    EXPECT_TRUE(again.message.empty());
    EXPECT_EQ(names_in(destination()).size(), 4u);

    // With the save and "a.Mcd" gone, "b.PS2" is the one usable image left, and its capital
    // extension must count as well.
    fs::remove_all(destination());
    fs::remove(fs::path(card()) / "a.Mcd");
    const CardImport capital = import_dropped_card(card(), kPrefix);
    ASSERT_TRUE(capital.ok);
    EXPECT_EQ(capital.message, "2 files of " + kFolder + " copied to " + destination() + " (from b.PS2)");
}

TEST_F(CardImportTest, NothingToDropGivesAnEmptyAnswer) {
    EXPECT_TRUE(import_dropped_card("", kPrefix).message.empty());
    EXPECT_FALSE(import_dropped_card(card(), kPrefix).ok) << "no card folder";
    test::write_file(fs::path(card()) / "x.ps2", "short");
    // This card reads well but lacks the save. import_card would give a reason and list ELSE; here
    // message and folders both stay empty.
    const Bytes other = card_of({{"ELSE", {}, 0}});
    test::write_file(fs::path(card()) / "y.mcd", std::string(other.begin(), other.end()));
    const CardImport answer = import_dropped_card(card(), kPrefix);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.message.empty());
    EXPECT_TRUE(answer.folders.empty());
}

// The outside card model (tests/engine/saves/card_reference.py) and sha256sum.
std::string reference() { return std::string(KELV_SAVES_TEST_DIR) + "/card_reference.py"; }

// "name digest" lines of the model's listing of one folder's files.
std::string model_digests(const std::string& listing_command, const std::string& folder) {
    // In the listing, a "folder" line sets the current folder, the "file" lines after it carry a
    // name and the bytes in hex, and "-" means an empty file. The script stands in double quotes
    // for the shell, so the Python uses single ones, and `folder` is inserted as it is and must
    // hold no quote.
    const std::string digest =
        "python3 -c \"import sys,hashlib\nf=None\nfor l in sys.stdin:\n w=l.split()\n if w[0]=='folder': f=w[1]\n"
        " elif w[0]=='file' and f=='" + folder + "': print(w[1], hashlib.sha256(b'' if w[2]=='-' else "
        "bytes.fromhex(w[2])).hexdigest())\"";
    const auto out = test::command_output(listing_command + " | " + digest);
    // For a pipe this is the status of the digest script alone. A listing command that fails has
    // to be noticed by the caller.
    EXPECT_EQ(out.status, 0);
    return out.out;
}

std::string disk_digests(const fs::path& folder, const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        // sha256sum prints 64 hex digits and then the path. Keeping just the digits gives the same
        // line form as model_digests, and the lines follow `names`, which must therefore be in
        // card order.
        const auto sum = test::command_output("sha256sum '" + (folder / name).string() + "'");
        EXPECT_EQ(sum.status, 0);
        out += name + " " + sum.out.substr(0, 64) + "\n";
    }
    return out;
}

TEST_F(CardImportTest, AnExportedImageReadsInTheCardModel) {
    if (!test::require_program("python3") || !test::require_program("sha256sum")) return;
    const McDir game = game_folder();
    for (const McFile& f : game.files)
        test::write_file(fs::path(destination()) / f.name, std::string(f.bytes.begin(), f.bytes.end()));
    const Bytes image = export_card(card(), std::nullopt, nullptr, kPrefix);
    const fs::path path = dir / "export.ps2";
    test::write_file(path, std::string(image.begin(), image.end()));
    // Run once on its own first, because its status would be lost in the pipe of model_digests.
    const auto check = test::command_output("python3 " + reference() + " check " + path.string());
    ASSERT_EQ(check.status, 0) << check.out;
    ASSERT_NE(check.out.find("\nok blocks"), std::string::npos) << check.out;
    EXPECT_EQ(model_digests("python3 " + reference() + " check " + path.string(), kFolder),
              disk_digests(destination(), {"garage", kFolder, "icon0.ico", "icon.sys"}));
}

TEST_F(CardImportTest, AnImageOfTheCardModelImportsToTheSameBytes) {
    if (!test::require_program("python3") || !test::require_program("sha256sum")) return;
    const std::string built = (dir / "model").string();
    fs::create_directories(built);
    const std::string model = "BASLUS-21000SAVE";
    // Taken under the model's own folder name, before the images are renamed below.
    const std::string listing = model_digests("python3 " + reference() + " build " + built, model);
    ASSERT_FALSE(listing.empty());
    for (const char* name : {"bare.mcd", "spare.mcd"}) {
        // Both layouts must lead to the same digests. The rename recomputes no error code, so
        // import has to accept the altered page as it is.
        Bytes image = test::read_bytes(fs::path(built) / name);
        // The model's folder renamed (in its root entry) to the edition's game folder.
        rename_entry(image, model, "BASLUS-21000GAMEDATA");
        // The card folder is named after the image but lies beside "model", so the two do not
        // collide.
        const std::string into = (dir / name).string();
        const CardImport answer = import_card(image, into, "BASLUS-21000");
        ASSERT_TRUE(answer.ok) << answer.message;
        std::vector<std::string> names;
        std::istringstream lines(listing);
        // Names and their order come from the model's listing, so the two texts can be compared
        // whole.
        for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(disk_digests(fs::path(into) / "BASLUS-21000GAMEDATA", names), listing) << name;
    }
}

} // namespace
} // namespace kelv::save
