// The save and transfer commands of the built kelvtool on synthetic discs and temporary card
// folders: saves created, shown, checked, extracted, moved through card images and played
// into a data folder; project texts and earlier games' saves.

#include "engine/saves/memory_card.h"
#include "game/disc/region_rule.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_payload.h"
#include "game/save/game_save.h"
#include "game/save/photo_card.h"
#include "game/save/save_codes.h"
#include "game/save/scrambler.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/catalogue_disc.h"
#include "tests/support/earlier_files.h"
#include "tests/support/game_disc.h"
#include "tests/support/progress_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/tool/fixture_discs.h"
#include "tests/tool/tool_run.h"
#include "tool/cmd_save.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelv::test::GameFile;
using kelv::test::game_files;
using kelv::test::lines_of;
using kelv::test::named_disc;
using kelv::test::run_tool;
using kelv::test::TempDir;
using kelv::test::ToolRun;

// The boot file name NOSERIAL does not have the shape of a serial such as ABCD_123.45, so no
// save-folder code can be made from it. DiscWithoutASaveFolderCode relies on this.
constexpr const char* kNoCodeCnf = "BOOT2 = cdrom0:\\NOSERIAL;1\nVER = 1.01\nVMODE = NTSC\n";

// No SYSTEM.CNF text is passed, so the disc gets the helper's default serial. That must stay
// ABCD_123.45, because save_folder() works out its name from that serial separately.
std::string game_iso() { return named_disc("catalogue", game_files(kelv::test::CatalogueDisc{}.files())).string(); }

// The save folder name of the sample disc.
std::string save_folder() { return kelv::save_code_of("ABCD_123.45") + "GAMEDATA"; }


// Reads raw bytes with no whitespace skipping. A file that cannot be opened gives an empty vector,
// just like an empty file, so a test that depends on the file being there has to check that as
// well.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Stores the value low byte first: 0x12345678 at 8 puts 78 56 34 12 in bytes 8 to 11. The vector
// must already reach that far, since at() throws instead of growing it.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// What a shell command writes on its standard output.
std::string run_output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that does not open gives empty text, with no error of its own.
    if (!pipe) return out;
    char buffer[4096];
    // Appending by length keeps zero bytes in the output, and the loop ends when fread returns 0.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // Waits for the command to end. Its exit status is not passed on, so callers judge by the text
    // alone.
    pclose(pipe);
    return out;
}

// Replaces whatever the file held before. It does not make the parent folder, so tests create that
// first.
void put_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The sample game's disc of either edition without SYSTEM.CNF, made in the folder.
std::string disc_without_system_cnf(const fs::path& folder, bool forelap) {
    const std::vector<GameFile> files = game_files(kelv::test::CatalogueDisc{}.files());
    // The edition is chosen by which spec is built, so with SYSTEM.CNF gone it has to be told from
    // the rest of the disc.
    kelv::test::GameDiscSpec spec = forelap ? kelv::test::forelap_disc(files) : kelv::test::full_disc(files);
    spec.system_cnf.clear();
    // Both editions are written under the same file name, so one folder serves for one such disc.
    return kelv::test::make_game_iso(folder / "plain.iso", spec).string();
}

// Fixture for tests that run the built tool on a disc image. googletest makes a new object for
// each test, so each test starts with its own temporary folder and no card left by another.
class SaveCommand : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so on a machine without xorriso these
        // tests do not fail for want of a disc image.
        if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    }
    // A new save in the card folder through the tool.
    ToolRun new_card(const fs::path& card, const std::vector<std::string>& more = {}) {
        // The extra arguments go after the card folder, where the command takes the player's name.
        // Without one the new save is for "Player".
        std::vector<std::string> args = {"save", game_iso(), "card", card.string()};
        args.insert(args.end(), more.begin(), more.end());
        return run_tool(args);
    }
    TempDir dir;
};

TEST_F(SaveCommand, CardThenShow) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    const ToolRun made = new_card(card);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, (card / save_folder()).string() + "/: OK\n");
    // The game data file has the same name as the folder it lies in, which is why save_folder()
    // appears twice in paths throughout these tests.
    EXPECT_TRUE(fs::exists(card / save_folder() / save_folder()));

    const ToolRun shown = run_tool({"save", game_iso(), "show", card.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const std::vector<std::string> lines = lines_of(shown.out);
    // An ASSERT, because the lines are indexed below and a shorter output would be read past its
    // end.
    ASSERT_EQ(lines.size(), 5u) << shown.out;
    EXPECT_EQ(lines[0], "load: OK");
    // rfind(text, 0) == 0 means "starts with text": the search may match only at position 0. The
    // day is left open, as the test fixes only the name and the starting credits.
    EXPECT_EQ(lines[1].rfind("player Player, credits 10000, day ", 0), 0u) << lines[1];
    // With no cars there is no place to drive from, shown as -1.
    EXPECT_EQ(lines[2].rfind("garage: 0 cars, driving place -1, key ", 0), 0u) << lines[2];
    // The command writes the loaded state again and compares the result with the file, so this
    // line covers both reading and writing.
    EXPECT_EQ(lines[3], "written again: the same bytes");
    EXPECT_EQ(lines[4].rfind("available: ", 0), 0u) << lines[4];
}

TEST_F(SaveCommand, CardWithAName) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    ASSERT_EQ(new_card(card, {"Rin"}).status, 0);
    const ToolRun shown = run_tool({"save", game_iso(), "show", card.string()});
    // at(1) throws when the output is too short, which fails the test instead of reading past the
    // end.
    EXPECT_EQ(lines_of(shown.out).at(1).rfind("player Rin, credits 10000, ", 0), 0u) << shown.out;
}

// A name field with bytes after its end reads as the name alone, so writing it again differs.
TEST_F(SaveCommand, ShowReportsARewriteThatDiffers) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    ASSERT_EQ(new_card(card).status, 0);
    const fs::path file = card / save_folder() / save_folder();
    // The file on the card is scrambled, so it has to be turned into the plain payload before one
    // byte of it can be edited.
    auto plain = kelv::save::unscramble(file_bytes(file), 0, 0);
    ASSERT_TRUE(plain);
    // Brings the payload to the exact length of layout 0, so that the check word worked out below
    // covers just the payload's own bytes.
    plain->resize(kelv::save::payload_size(0));
    (*plain)[16 + 20] = 'X';
    // The check word sits at bytes 8 to 11 and covers everything from byte 16 on. The edited byte,
    // 16 + 20 = 36, is in the covered part, so the word must be worked out again after the edit or
    // the payload would fail its check before the name was ever compared.
    put32(*plain, 8, kelv::save::crc32(std::span(*plain).subspan(16)));
    put_file(file, kelv::save::scramble(*plain, 0, 0x1234, 0));

    const ToolRun shown = run_tool({"save", game_iso(), "show", card.string()});
    // A rewrite that differs is reported in the output and does not make the command fail.
    EXPECT_EQ(shown.status, 0) << shown.err;
    const std::vector<std::string> lines = lines_of(shown.out);
    ASSERT_EQ(lines.size(), 5u) << shown.out;
    // The stray X lies past the end of the name, so the name still reads as "Player".
    EXPECT_EQ(lines[1].rfind("player Player, ", 0), 0u);
    EXPECT_EQ(lines[3], "written again: different");
}

TEST_F(SaveCommand, ShowWithoutTheGamesSave) {
    const fs::path card = dir / "empty card";
    // The card folder exists and is not empty, so the refusal must come from the missing save
    // folder and not from a missing card.
    fs::create_directories(card / "OTHERFOLDER");
    const ToolRun shown = run_tool({"save", game_iso(), "show", card.string()});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out, "");
    // What is missing, in words, and no result code.
    const std::string err = kelv::test::errors(shown.err);
    EXPECT_EQ(err.rfind("error: " + card.string() + " holds no saved game of this disc (no folder ", 0), 0u) << err;
    EXPECT_NE(err.find("with its game data file "), std::string::npos) << err;
    EXPECT_EQ(err.find("DEVICE_ERROR"), std::string::npos) << err;

    // A card folder that does not exist gets a message of its own, different from that of a card
    // without the save.
    const ToolRun nowhere = run_tool({"save", game_iso(), "show", (dir / "no card").string()});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(kelv::test::errors(nowhere.err), "error: there is no folder " + (dir / "no card").string() + "\n");
}

TEST_F(SaveCommand, PayloadOut) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    ASSERT_EQ(new_card(card).status, 0);
    const fs::path out = dir / "payload.bin";
    // Without an out file the payload is checked and its size said, and nothing is written.
    const ToolRun without = run_tool({"save", game_iso(), "payload", card.string()});
    EXPECT_EQ(without.status, 0);
    // Joining an empty name adds the closing separator, so the line must start with a path inside
    // the card folder and not merely with a similar name.
    EXPECT_EQ(without.out.rfind((card / "").string(), 0), 0u) << without.out;
    EXPECT_NE(without.out.find(": the game data decodes, "), std::string::npos) << without.out;
    EXPECT_NE(without.out.find(" bytes (name an <out> file to write them)\n"), std::string::npos) << without.out;
    EXPECT_EQ(kelv::test::errors(without.err), "");
    EXPECT_FALSE(fs::exists(out));

    const ToolRun with = run_tool({"save", game_iso(), "payload", card.string(), out.string()});
    EXPECT_EQ(with.status, 0) << with.err;
    // Expected bytes come from unscrambling the card's file here, independently of the tool's own
    // output.
    const auto expected = kelv::save::unscramble(file_bytes(card / save_folder() / save_folder()), 0, 0);
    ASSERT_TRUE(expected);
    EXPECT_EQ(file_bytes(out), *expected);
    // The written file is the plain payload, so it passes the game's check without being
    // unscrambled first.
    EXPECT_TRUE(kelv::save::valid_game(file_bytes(out)));

    // Into a folder that is not there: nothing is made.
    const ToolRun missing = run_tool({"save", game_iso(), "payload", card.string(), (dir / "no" / "p.bin").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(SaveCommand, PayloadWithABadCheckWord) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    ASSERT_EQ(new_card(card).status, 0);
    const fs::path file = card / save_folder() / save_folder();
    std::vector<std::uint8_t> bytes = file_bytes(file);
    // XOR with a value other than zero always changes the byte. The middle of the file is far from
    // the header, so the damage falls in the data that the check word covers.
    bytes[bytes.size() / 2] ^= 0x5A;
    put_file(file, bytes);
    const fs::path out = dir / "payload.bin";
    const ToolRun run = run_tool({"save", game_iso(), "payload", card.string(), out.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(kelv::test::errors(run.err), "error: the game data file does not decode\n");
    // The payload is checked before the out file is opened, so a bad save leaves no empty or
    // partial file behind.
    EXPECT_FALSE(fs::exists(out));
    // A failed read must leave the card's own file as it was.
    EXPECT_EQ(file_bytes(file), bytes);
}

TEST_F(SaveCommand, NewWritesAFreshGamesPayload) {
    const fs::path out = dir / "new.bin";
    const ToolRun run = run_tool({"save", game_iso(), "new", out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::uint8_t> bytes = file_bytes(out);
    // The output is the plain payload at its exact length, not the scrambled form kept on a card,
    // so valid_game can take the bytes as they are.
    EXPECT_EQ(bytes.size(), kelv::save::payload_size(0));
    EXPECT_TRUE(kelv::save::valid_game(bytes));
    // The command does not make a missing folder for its out file.
    const ToolRun nowhere = run_tool({"save", game_iso(), "new", (dir / "none" / "new.bin").string()});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_EQ(kelv::test::errors(nowhere.err), "error: cannot write " + (dir / "none" / "new.bin").string() +
                                                   " (is its folder there, and may it be written?)\n");
}

TEST_F(SaveCommand, ExportImportExportAgain) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    // A name other than the default shows after the round trip that this very save came back, and
    // not a fresh one.
    ASSERT_EQ(new_card(card, {"Tomo"}).status, 0);
    const fs::path image = dir / "card.ps2";
    const ToolRun exported = run_tool({"save", game_iso(), "export", card.string(), image.string()});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, image.string() + ": " + std::to_string(fs::file_size(image)) + " bytes\n");

    const fs::path other = dir / "other";
    fs::create_directories(other);
    const ToolRun imported = run_tool({"save", game_iso(), "import", image.string(), other.string()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    const std::vector<std::string> lines = lines_of(imported.out);
    ASSERT_EQ(lines.size(), 2u) << imported.out;
    EXPECT_EQ(lines[0], "on the card: " + save_folder());
    // The two files are the game data file and "garage", the same two whose digests are compared
    // further down.
    EXPECT_EQ(lines[1], "2 files of " + save_folder() + " copied to " + (other / save_folder()).string());
    EXPECT_EQ(lines_of(run_tool({"save", game_iso(), "show", other.string()}).out).at(1).rfind("player Tomo,", 0), 0u);

    // The card's entries carry the export's own time, so the images match in what they hold:
    // the same folders with the same files, byte for byte, and the payload's time.
    const fs::path again = dir / "again.ps2";
    ASSERT_EQ(run_tool({"save", game_iso(), "export", other.string(), again.string()}).status, 0);
    const auto first = torv::ps2::read_card(file_bytes(image));
    const auto second = torv::ps2::read_card(file_bytes(again));
    // Checked before first[0] is used. One entry also means that the export put nothing but the
    // game's folder on the card.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, save_folder());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].name, first[0].name);
    // Compares the names and contents of the files inside the folder, which the time of export
    // does not touch.
    EXPECT_EQ(second[0].files, first[0].files);
    EXPECT_EQ(file_bytes(image).size(), file_bytes(again).size());
    // A second check with an outside program on the files in the folders. Without sha256sum only
    // this block is left out; the comparisons above still count.
    if (kelv::test::require_program("sha256sum")) {
        const auto digest = [&](const fs::path& p) {
            // sha256sum prints the path after the digest. The two paths differ, so without the cut
            // equal files would never compare equal. Quoting keeps a temporary path with spaces or
            // special characters as one word.
            return run_output("sha256sum " + kelv::test::shell_quote(p.string()) + " | cut -d' ' -f1");
        };
        EXPECT_EQ(digest(card / save_folder() / save_folder()), digest(other / save_folder() / save_folder()));
        EXPECT_EQ(digest(card / save_folder() / "garage"), digest(other / save_folder() / "garage"));
    }
}

TEST_F(SaveCommand, ExportOntoABaseImage) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    ASSERT_EQ(new_card(card).status, 0);
    const fs::path image = dir / "card.ps2";
    ASSERT_EQ(run_tool({"save", game_iso(), "export", card.string(), image.string()}).status, 0);
    // A base image holding another folder keeps it, with the game's folder after it.
    const fs::path base_card = dir / "base";
    fs::create_directories(base_card);
    ASSERT_EQ(new_card(base_card).status, 0);
    // Renames only the folder, so the card still holds a complete save, but not under the name the
    // game looks for.
    fs::rename(base_card / save_folder(), base_card / "keep");
    // No save to export: the reason and no image.
    const ToolRun none = run_tool({"save", game_iso(), "export", base_card.string(), (dir / "none.ps2").string()});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(kelv::test::errors(none.err), "error: no saved game in " + (base_card / save_folder()).string() + "\n");
    EXPECT_FALSE(fs::exists(dir / "none.ps2"));

    const fs::path built = dir / "built.ps2";
    // The last argument is the base. It is the image exported above from the same card, so it
    // already holds a folder of the name being written.
    const ToolRun on_base = run_tool({"save", game_iso(), "export", card.string(), built.string(), image.string()});
    EXPECT_EQ(on_base.status, 0) << on_base.err;
    const fs::path back = dir / "back";
    fs::create_directories(back);
    const ToolRun imported = run_tool({"save", game_iso(), "import", built.string(), back.string()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    // The whole line is compared, so the folder must be listed once and with no other name beside
    // it, although both the base and the card held it.
    EXPECT_EQ(lines_of(imported.out).at(0), "on the card: " + save_folder());

    // A base that is no card image.
    put_file(dir / "short.ps2", std::vector<std::uint8_t>(1000, 0xFF));
    const ToolRun bad = run_tool({"save", game_iso(), "export", card.string(), (dir / "x.ps2").string(), (dir / "short.ps2").string()});
    EXPECT_EQ(bad.status, 1);
    // A base that cannot be read stops the export before the new image is written.
    EXPECT_FALSE(fs::exists(dir / "x.ps2"));
}

TEST_F(SaveCommand, ImportOfBadImages) {
    const fs::path card = dir / "card";
    fs::create_directories(card);
    ASSERT_EQ(new_card(card).status, 0);
    // The target card already holds a good save. Its bytes are kept here so that each failed
    // import can be shown to leave it alone.
    const std::vector<std::uint8_t> saved = file_bytes(card / save_folder() / save_folder());
    const fs::path image = dir / "good.ps2";
    ASSERT_EQ(run_tool({"save", game_iso(), "export", card.string(), image.string()}).status, 0);
    std::vector<std::uint8_t> cut = file_bytes(image);
    // A real image cut to a third: its start is genuine, so it is the missing rest that must be
    // noticed.
    cut.resize(cut.size() / 3);
    put_file(dir / "cut.ps2", cut);
    put_file(dir / "empty.ps2", {});
    // 8 MB and 17 bytes, 8388625 in all: big enough for a card, but the length of neither accepted
    // form.
    std::vector<std::uint8_t> odd(8 * 1024 * 1024 + 17, 0);
    put_file(dir / "odd.ps2", odd);
    // The last name is never written to disk, so it tests the unreadable file. The other three can
    // be opened but are not card images, and get the other message.
    for (const char* name : {"cut.ps2", "empty.ps2", "odd.ps2", "missing.ps2"}) {
        const std::string path = (dir / name).string();
        const ToolRun run = run_tool({"save", game_iso(), "import", path, card.string()});
        EXPECT_EQ(run.status, 1) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(kelv::test::errors(run.err),
                  std::string(name) == "missing.ps2"
                      ? "error: cannot read " + path + "\n"
                      : "error: " + path + ": not a memory card image (a formatted 8 MB card, with or without its spare bytes)\n")
            << name;
        EXPECT_EQ(file_bytes(card / save_folder() / save_folder()), saved) << name;
    }
}

TEST_F(SaveCommand, UsageForFormsItDoesNotKnow) {
    // Each form has too few arguments, too many, or a request the command does not know. Adding an
    // optional argument to a request can turn one of these into a valid call, so the list has to
    // follow the command's usage.
    const std::vector<std::vector<std::string>> forms = {
        {"show"}, {"show", "a", "b"}, {"payload"}, {"new"}, {"card"}, {"import", "a"}, {"export", "a"},
        {"export", "a", "b", "c", "d"}, {"progress"}, {"frobnicate", "a"},
    };
    for (const auto& form : forms) {
        std::vector<std::string> args = {"save", game_iso()};
        args.insert(args.end(), form.begin(), form.end());
        const ToolRun run = run_tool(args);
        // Status 2 stands for a wrong call, while the tests of well-formed requests that fail
        // expect 1.
        EXPECT_EQ(run.status, 2) << form[0];
        // What is wrong, then the forms of the request asked for (all of them for an unknown one).
        const std::vector<std::string> lines = lines_of(kelv::test::errors(run.err));
        ASSERT_GE(lines.size(), 2u) << run.err;
        EXPECT_EQ(lines[0].rfind("kelvtool save: ", 0), 0u) << run.err;
        EXPECT_EQ(lines[1].rfind("usage: kelvtool save <disc> ", 0), 0u) << run.err;
        if (form[0] != "frobnicate") {
            // The space after the request's name makes the match end with that word, so a longer
            // name with the same start would not pass.
            EXPECT_EQ(lines[1].rfind("usage: kelvtool save <disc> " + form[0] + " ", 0), 0u) << run.err;
        } else {
            // One line saying what is wrong and one for each of the seven requests: show, payload,
            // new, card, import, export and progress.
            EXPECT_EQ(lines.size(), 8u) << run.err;
        }
    }
}

TEST_F(SaveCommand, DiscWithoutASaveFolderCode) {
    const std::string iso = named_disc("no_code", game_files(kelv::test::CatalogueDisc{}.files()), kNoCodeCnf).string();
    const fs::path card = dir / "card";
    fs::create_directories(card);
    const ToolRun run = run_tool({"save", iso, "card", card.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(kelv::test::errors(run.err).find("error: the disc gives no save-folder code"), std::string::npos) << run.err;
    // The code is needed before the folder can be named, so the refusal must leave the card folder
    // empty.
    EXPECT_TRUE(fs::is_empty(card));
}

// A disc without SYSTEM.CNF: the tool reads the game and the photo the game saved on it under
// the full edition's own code, and writes a save the game finds there.
TEST_F(SaveCommand, ADiscWithoutSystemCnfTakesTheFullEditionsCode) {
    const std::string iso = disc_without_system_cnf(dir.path(), false);
    const std::string code = "BAKELV-00401";
    const fs::path card = dir / "card";
    // The disc is also opened in the test itself, so the save and the photo are written with the
    // game's own classes and the tool has to find what the game made.
    const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(iso);
    const std::unique_ptr<kelv::db::SpecDb> db = kelvtool::open_db(*disc);
    kelv::menu::GameState made;
    // Name and credits differ from a fresh game's "Player" and 10000, so the output of show can
    // only match if this save was the one loaded.
    made.username = "Made";
    made.money = 777;
    kelv::save::GameSave game(card.string(), kelv::save::database_codes(*db), {}, code);
    ASSERT_EQ(game.save_new(made, "Game Data"), kelv::save::Result::OK);
    kelv::save::PhotoCard photos(card.string(), {}, code);
    kelv::save::PhotoInfo info;
    info.car_name = "car_a";
    info.course_label = "c_dry";
    info.car_code = 0xab;
    info.course_code = 0xcd;
    std::vector<std::uint8_t> jpeg(300, 0x5A);
    // FF D8 is the marker that starts a JPEG. The rest is filler, so these bytes can be stored and
    // measured but not shown as a picture.
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    ASSERT_EQ(photos.save(info, jpeg, std::vector<std::uint16_t>(4096, 0x1234), "Photo data"), kelv::save::Result::OK);

    // The one line on standard error is the disc's own warning, no refusal.
    const std::string warning = "WARNING: Disc  v has not been verified; continuing\n";
    const ToolRun shown = run_tool({"save", iso, "show", card.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // Compared whole and not by its start, so any further line on standard error fails the test.
    EXPECT_EQ(shown.err, warning);
    const std::vector<std::string> lines = lines_of(shown.out);
    ASSERT_EQ(lines.size(), 5u) << shown.out;
    EXPECT_EQ(lines[0], "load: OK");
    EXPECT_EQ(lines[1].rfind("player Made, credits 777, day ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3], "written again: the same bytes");

    const std::vector<kelv::save::PhotoEntry> listed = photos.list('P');
    ASSERT_EQ(listed.size(), 1u);
    const ToolRun photo = run_tool({"photo", iso, "card", card.string()});
    EXPECT_EQ(photo.status, 0) << photo.err;
    EXPECT_EQ(photo.err, warning);
    // The codes in brackets are the car and course codes in hex, 0xab and 0xcd from above. The
    // sizes are asked of PhotoCard and not written here as 300 bytes, so the test holds whatever
    // size the card's form gives them.
    EXPECT_EQ(photo.out, "P " + listed[0].name + " number 0 " + std::to_string(listed[0].kb) +
                             " KB  P0000  car car_a  course c_dry (ab cd)  JPEG " +
                             std::to_string(photos.picture(listed[0].name)->size()) + " bytes\n");
    // A photo's folder name starts with the same code as the game data, followed by the letter of
    // its kind.
    EXPECT_EQ(listed[0].name.rfind(code + "P", 0), 0u);

    // This folder is not created first: the card command has to make it.
    const fs::path other = dir / "other";
    const ToolRun written = run_tool({"save", iso, "card", other.string(), "Aoi"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, (other / (code + "GAMEDATA")).string() + "/: OK\n");
    kelv::menu::GameState loaded;
    // Loading through GameSave, with the code given by hand, shows that the game itself finds the
    // save the tool wrote.
    EXPECT_EQ(kelv::save::GameSave(other.string(), kelv::save::database_codes(*db), {}, code).load(loaded),
              kelv::save::Result::OK);
    EXPECT_EQ(loaded.username, "Aoi");
    EXPECT_EQ(loaded.money, 10'000);
}

// A Forelap disc without SYSTEM.CNF: the tool writes the game under the shorter edition's own
// code in that edition's form, and shows it as a save that writes again unchanged.
TEST_F(SaveCommand, AForelapDiscWithoutSystemCnfTakesItsEditionsCode) {
    const std::string iso = disc_without_system_cnf(dir.path(), true);
    const std::string folder = "BIKELV-00402GAMEDATA";
    // Not created beforehand, so the command makes the card folder as well as the save folder in
    // it.
    const fs::path card = dir / "card";
    const ToolRun written = run_tool({"save", iso, "card", card.string(), "Aoi"});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, (card / folder).string() + "/: OK\n");
    // The file's bytes are checked directly: this edition keeps its payload unscrambled.
    EXPECT_TRUE(kelv::save::valid_forelap(file_bytes(card / folder / folder)));
    // The full editions write a "garage" file beside the game data; this one does not.
    EXPECT_FALSE(fs::exists(card / folder / "garage"));

    const ToolRun shown = run_tool({"save", iso, "show", card.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "WARNING: Disc  v has not been verified; continuing\n");
    const std::vector<std::string> lines = lines_of(shown.out);
    ASSERT_EQ(lines.size(), 5u) << shown.out;
    EXPECT_EQ(lines[0], "load: OK");
    EXPECT_EQ(lines[1].rfind("player Aoi, ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[3], "written again: the same bytes");
}

// A card folder whose save folder holds the shorter edition's payload under the same name: the
// new save is refused, said for a person, and the payload is kept.
TEST_F(SaveCommand, ANewSaveKeepsASaveOfTheOtherEdition) {
    const fs::path folder = dir / "card" / save_folder();
    fs::create_directories(folder);
    kelv::menu::GameState other;
    other.username = "Lapper";
    const std::vector<std::uint8_t> payload = kelv::save::write_forelap(other);
    // The shorter edition's payload is put exactly where the full edition's file would go, so only
    // its contents tell that it belongs to the other edition.
    put_file(folder / save_folder(), payload);
    const ToolRun run = new_card(dir / "card");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(kelv::test::errors(run.err), "error: cannot write a new saved game to " + folder.string() +
                                               "/: it holds a saved game of the other edition, which is kept\n");
    EXPECT_EQ(file_bytes(folder / save_folder()), payload);
    // A "garage" file here would mean that the new save had been partly written before the
    // refusal.
    EXPECT_FALSE(fs::exists(folder / "garage"));
}

// A disc that hands over no code at all takes the full edition's default, as the game does; a
// code that is no product code is refused with the disc's serial.
TEST_F(SaveCommand, TheFolderCodeOfADisc) {
    const std::unique_ptr<kelv::Disc> disc = kelv::Disc::open(game_iso());
    // The code is changed in the opened disc's data, so one image serves for both cases.
    disc->disc_info.save_code.clear();
    EXPECT_EQ(kelvtool::folder_code(*disc), "BAKELV-00401");
    disc->disc_info.save_code = "BANOSERIAL";
    // Starts with a value the function cannot return here, so the empty string below shows that
    // the call really gave an empty code.
    std::string code = "unset";
    const kelv::test::CallRun refused = kelv::test::capture_call([&] {
        code = kelvtool::folder_code(*disc);
        return 0;
    });
    EXPECT_EQ(code, "");
    // The message names the disc's serial and not the unusable code, since the serial is what a
    // person can look up.
    EXPECT_EQ(refused.err, "error: the disc gives no save-folder code (serial \"ABCD_123.45\")\n");
}

// The three editions' discs: the tool writes the save each edition's game writes, under its
// own folder name, and takes its payload out as that edition keeps it.
struct EditionDisc {
    // Names the disc image and also the test case, so it must be unique and made of letters,
    // digits and underscores, as googletest requires.
    const char* name;
    // Goes into SYSTEM.CNF as the boot file, and the expected save folder name is worked out from
    // it.
    const char* serial;
    // Chooses the disc's edition, and with it whether a "garage" file is expected.
    bool forelap;
    bool scrambled;                 // the payload file is scrambled
    // Read only when the payload is scrambled, so the value in the Forelap row has no effect.
    kelv::save::Layout layout;      // the full editions' payload layout
};

// Takes the disc check and temporary folder from SaveCommand and adds the edition as a parameter,
// so the test body runs once for each disc.
class SaveEditions : public SaveCommand, public testing::WithParamInterface<EditionDisc> {};

TEST_P(SaveEditions, CardAndPayloadAreTheEditionsOwn) {
    const EditionDisc& edition = GetParam();
    const std::string cnf = std::string("BOOT2 = cdrom0:\\") + edition.serial + ";1\nVER = 1.01\nVMODE = NTSC\n";
    const std::string iso =
        named_disc(edition.name, game_files(kelv::test::CatalogueDisc{}.files()), cnf, edition.forelap).string();
    const std::string folder = kelv::save_code_of(edition.serial) + "GAMEDATA";
    const fs::path card = dir / "card";
    fs::create_directories(card);

    const ToolRun made = run_tool({"save", iso, "card", card.string(), "Aoi"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, (card / folder).string() + "/: OK\n");
    const std::vector<std::uint8_t> file = file_bytes(card / folder / folder);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(fs::exists(card / folder / "garage"), !edition.forelap);

    // What the payload command should write: the file as it stands for Forelap, the unscrambled
    // payload for the full editions.
    std::vector<std::uint8_t> kept = file;
    if (edition.scrambled) {
        const auto plain = kelv::save::unscramble(file, 0, 0);
        ASSERT_TRUE(plain);
        kept = *plain;
        // valid_game is given the payload after it has been converted from the edition's layout.
        // Only this copy is converted; kept stays in the edition's own layout, which is how the
        // command must write it.
        const auto game = kelv::save::from_layout(*plain, edition.layout);
        ASSERT_TRUE(game) << "a payload of layout " << edition.layout;
        EXPECT_TRUE(kelv::save::valid_game(*game));
        // The other edition's check must refuse the file, here and in the branch below. Editions
        // can be told apart by content only as long as neither form passes for the other.
        EXPECT_FALSE(kelv::save::valid_forelap(file));
    } else {
        EXPECT_TRUE(kelv::save::valid_forelap(file));
        EXPECT_FALSE(kelv::save::unscramble(file, 0, 0));
    }

    const fs::path out = dir / "payload.bin";
    const ToolRun taken = run_tool({"save", iso, "payload", card.string(), out.string()});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(file_bytes(out), kept);

    // The save writes again as the same bytes in each edition's own form.
    const ToolRun shown = run_tool({"save", iso, "show", card.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    ASSERT_EQ(lines_of(shown.out).size(), 5u) << shown.out;
    EXPECT_EQ(lines_of(shown.out)[0], "load: OK");
    EXPECT_EQ(lines_of(shown.out)[1].rfind("player Aoi, ", 0), 0u) << shown.out;
    EXPECT_EQ(lines_of(shown.out)[3], "written again: the same bytes");
}

// The last function turns the disc's name into the end of the test's name, as in
// CardAndPayloadAreTheEditionsOwn/edition_japan, so a failure says which edition it was.
INSTANTIATE_TEST_SUITE_P(
    ThreeDiscs, SaveEditions,
    testing::Values(EditionDisc{"edition_us", "SLUS_123.45", false, true, 0},
                    EditionDisc{"edition_japan", "SLPS_123.45", false, true, 1},
                    EditionDisc{"edition_forelap", "SLES_123.45", true, false, 0}),
    [](const testing::TestParamInfo<EditionDisc>& info) { return std::string(info.param.name); });

TEST(WriteFile, WritesBytesAndMakesNoFolder) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = {0, 1, 2, 0xFF};
    EXPECT_TRUE(kelvtool::write_file((dir / "a.bin").string(), bytes));
    EXPECT_EQ(file_bytes(dir / "a.bin"), bytes);
    EXPECT_FALSE(kelvtool::write_file((dir / "missing" / "a.bin").string(), bytes));
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(SaveProgress, PlaysTheCareerIntoTheDataFolder) {
    // This test has no fixture, so it makes the check for xorriso itself.
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    const std::string iso = named_disc("progress", game_files(kelv::test::ProgressDisc{}.files())).string();
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    // The last two arguments are the player's name and the credits the finished save is to hold.
    const ToolRun run = run_tool({"save", iso, "progress", data.string(), "Mika", "777000"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "new game for Mika on day 0"), lines.end()) << run.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "completion 26.0 %"), lines.end()) << run.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "driving ford_gt_05 (place 4, 0 PS)"), lines.end()) << run.out;
    // The credits are exactly the sum asked for, although the garage has eight cars by then.
    EXPECT_EQ(lines.back(), "saved: 8 cars, 777000 credits, day 22");
    // The save lies in a card folder under the data folder, and nothing outside it.
    fs::path card;
    // Searches for the save folder by name, so the test does not fix where under the data folder
    // the card lies. The folder's parent is the card folder that show expects.
    for (const auto& entry : fs::recursive_directory_iterator(data))
        if (entry.is_directory() && entry.path().filename() == save_folder()) card = entry.path().parent_path();
    ASSERT_FALSE(card.empty()) << "no save folder under " << data;
    // Lists the temporary folder itself. The data folder must be its one entry, so anything
    // written beside it would fail here.
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(dir.path()), fs::directory_iterator()),
              std::vector<fs::path>{data});
    const ToolRun shown = run_tool({"save", iso, "show", card.string()});
    EXPECT_EQ(shown.status, 0) << shown.err;
    const std::vector<std::string> show_lines = lines_of(shown.out);
    ASSERT_GE(show_lines.size(), 3u) << shown.out;
    EXPECT_EQ(show_lines[1].rfind("player Mika, credits 777000, ", 0), 0u) << shown.out;
    // Place 4 is the place the progress output named for the car being driven, so the choice of
    // car has survived saving and loading.
    EXPECT_EQ(show_lines[2].rfind("garage: 8 cars, driving place 4, ", 0), 0u) << shown.out;
}

TEST(SaveProgress, DiscWithoutTheProjects) {
    if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    TempDir dir;
    // The catalogue disc is used on purpose: it lacks the projects needed to play the career, so
    // the run has to stop at power on.
    const ToolRun run = run_tool({"save", game_iso(), "progress", dir.path().string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(kelv::test::errors(run.err).rfind("error: power on: ", 0), 0u) << run.err;
}

class XferCommand : public testing::Test {
protected:
    void SetUp() override {
        if (!kelv::test::require_program("xorriso")) GTEST_SKIP();
    }
    TempDir dir;
};

TEST_F(XferCommand, TextsOfAProject) {
    // An empty filter lets every text through. The line break in the second text is printed as a
    // backslash and an n, which keeps each text on one output line.
    const ToolRun all = run_tool({"xfer", game_iso(), "texts", "boot", ""});
    EXPECT_EQ(all.status, 0) << all.err;
    // The disc's common texts join the project's own.
    EXPECT_EQ(lines_of(all.out), (std::vector<std::string>{"BootRoot::Other | key | other text",
                                                         "BootRoot::Start | title | US title",
                                                         "BootRoot::Start | two | first\\nsecond",
                                                         "VXmodeProject::TuningApplyRoot | SPORTS_MUFFLER | US muffler"}));
    // "Sta" is found in BootRoot::Start but not in the other two roots, so two texts remain. JP
    // changes the title, while "two" reads the same in both regions.
    const ToolRun filtered = run_tool({"xfer", game_iso(), "texts", "boot", "Sta", "JP"});
    EXPECT_EQ(lines_of(filtered.out), (std::vector<std::string>{"BootRoot::Start | title | JP title",
                                                              "BootRoot::Start | two | first\\nsecond"}));
    // Leaving the filter out must give the same as the empty one above.
    EXPECT_EQ(run_tool({"xfer", game_iso(), "texts", "boot"}).out, all.out);
    const ToolRun missing = run_tool({"xfer", game_iso(), "texts", "nothing"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(kelv::test::errors(missing.err), "error: this disc lacks the menu project \"nothing\"\n");
}

// Builds the text of an earlier game's save. Licences are passed from the first on, so 1 gives B
// and 2 gives B and A, and 0 writes no licence lines.
std::string torv_save(std::int64_t credits, const std::string& name, int passed_licences) {
    std::string text = "TORV-VXMODE 1\ncredits " + std::to_string(credits) + "\nfcomment " + name + "\n";
    // Eight tests for each passed licence: with 2 passed that is 2 x 8 = 16 lines, the sixteen 1s
    // in the medals column that ReadOneFile expects.
    for (int l = 0; l < passed_licences; ++l)
        for (int t = 0; t < 8; ++t) text += "license " + std::to_string(l) + " " + std::to_string(t) + " 1 61.5\n";
    return text + "end\n";
}

TEST_F(XferCommand, ReadOneFile) {
    {
        // Each stream is a temporary that is closed at the end of its statement, so the files are
        // complete before the tool reads them.
        std::ofstream(dir / "b_and_a.sav") << torv_save(12345, "Both", 2);
        std::ofstream(dir / "b.sav") << torv_save(0, "One", 1);
        std::ofstream(dir / "none.sav") << torv_save(900, "None", 0);
    }
    struct Case {
        const char* file;
        // The part after the arrow, which says what would be carried over: credits and licences,
        // each with its own wording when there are none.
        const char* tail;
    };
    const Case cases[] = {
        {"b_and_a.sav", "-> Cr 12345, B and A"},
        {"b.sav", "-> no credits, B"},
        {"none.sav", "-> Cr 900, no licenses"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool({"xfer", game_iso(), "read", (dir / c.file).string()});
        EXPECT_EQ(run.status, 0) << c.file << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), 2u) << run.out;
        // Only the end of the line matters here. The columns before it are compared once in full
        // below.
        EXPECT_NE(lines[0].find(c.tail), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "  " + (dir / c.file).string());
    }
    const ToolRun both = run_tool({"xfer", game_iso(), "read", (dir / "b_and_a.sav").string()});
    EXPECT_EQ(lines_of(both.out).at(0),
              "Both                         Torvane                  Cr 12345        medals 1111111111111111 -> Cr 12345, "
              "B and A");
}

TEST_F(XferCommand, ReadRefusals) {
    // A fixed seed, and a generator whose sequence the C++ standard lays down, give the same noise
    // on every run and platform.
    std::mt19937 random(271);
    std::vector<std::uint8_t> noise(4096);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    put_file(dir / "noise.bin", noise);
    const ToolRun refused = run_tool({"xfer", game_iso(), "read", (dir / "noise.bin").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    const std::string taken = "error: " + (dir / "noise.bin").string() + " is not taken: ";
    EXPECT_EQ(kelv::test::errors(refused.err).rfind(taken, 0), 0u) << refused.err;
    // The 1 stands for the closing line break, so the message must hold at least one more
    // character than its opening: the reason itself.
    EXPECT_GT(kelv::test::errors(refused.err).size(), taken.size() + 1) << "with the reason";
    // A file that cannot be read is told apart from one that was read and refused.
    const ToolRun missing = run_tool({"xfer", game_iso(), "read", (dir / "absent.sav").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(kelv::test::errors(missing.err), "error: cannot read " + (dir / "absent.sav").string() + "\n");
}

TEST_F(XferCommand, FindInTorvanesFolder) {
    const fs::path torv = dir / "torvane";
    fs::create_directories(torv);
    std::ofstream(torv / "vxmode.sav") << torv_save(4000, "Kept", 1);
    const fs::path card = dir / "card";
    // The card folder is left empty, so Torvane's folder is the only source of a save.
    fs::create_directories(card);
    const ToolRun run = run_tool({"xfer", game_iso(), "find", torv.string(), card.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lines_of(run.out);
    // Two lines for the one save found, its summary and its path, and a closing line naming the
    // folder searched.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_NE(lines[0].find("-> Cr 4000, B  (being played)"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "  " + (torv / "vxmode.sav").string());
    EXPECT_EQ(lines[2], "(Torvane's saves looked for in " + torv.string() + "/)");
}

TEST_F(XferCommand, Usage) {
    // Four requests with too few or too many arguments and one unknown request. For "read" both
    // ends are tried: no file at all, and three arguments.
    for (const std::vector<std::string>& form :
         std::vector<std::vector<std::string>>{{"texts"}, {"read"}, {"find"}, {"other", "x"}, {"read", "a", "b", "c"}}) {
        std::vector<std::string> args = {"xfer", game_iso()};
        args.insert(args.end(), form.begin(), form.end());
        const ToolRun run = run_tool(args);
        EXPECT_EQ(run.status, 2) << form[0];
        const std::string err = kelv::test::errors(run.err);
        EXPECT_EQ(err.rfind("kelvtool xfer: ", 0), 0u) << err;
        EXPECT_NE(err.find("usage: kelvtool xfer <disc> "), std::string::npos) << err;
    }
}

} // namespace
