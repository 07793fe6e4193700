/*
 * Checks that a game state exported for the PS2 comes back unchanged from each kind of container,
 * and that bad input ends in an exact error text. The fixture sets the folder names, fakes the two
 * disc files an export reads and builds one state. The tests then compare containers with the
 * bytes of export_ps2_save, which serves as the reference. Later tests damage one thing at a time
 * to show which check answers.
 */
#include "engine/third_game_saves/ps2_save_files.h"

#include "engine/base/error.h"
#include "engine/saves/memory_card.h"
#include "engine/saves/psu.h"
#include "engine/third_game_career/vx_data.h"
#include "engine/third_game_saves/ps2_game_data.h"
#include "tests/support/temp_dir.h"
#include "tests/support/third_console_saves.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace torv::game;
using Bytes = std::vector<std::uint8_t>;
using torv::VfsReadFn;
namespace fs = std::filesystem;

// Made-up save folder names of the console's form.
const std::array<std::string, 3> kFakeDirs = {"BIFAKE-00001GAMEDATA", "BEFAKE-00003GAMEDATA", "BAFAKE-00002GAMEDATA"};

// Gives the text of a FormatError, or an empty string when the call returns normally. An exception
// of another type passes through and fails the test.
std::string error_of(const auto& call) {
    try {
        call();
    } catch (const torv::FormatError& e) {
        return e.what();
    }
    return "";
}

class Ps2SaveFiles : public ::testing::Test {
protected:
    void SetUp() override {
        set_ps2_game_dirs(kFakeDirs);
        // The filler 0x33 shows later which bytes an export rewrote and which it kept from the
        // disc's file.
        icon_sys_.assign(kIconSysBytes, 0x33);
        std::memcpy(icon_sys_.data(), "PS2D", 4);
        icon_ = Bytes(3000, 0x44);
    }
    // The lambda holds this and reads the members when it is called, so a test can damage
    // icon_sys_ first. It must not outlive the fixture.
    VfsReadFn disc() const {
        return [this](const std::string& path) -> std::optional<Bytes> {
            if (path == "menu/icon/icon.sys") return icon_sys_;
            if (path == "menu/icon/ICON_a_vex.ico") return icon_;
            return std::nullopt;
        };
    }
    // This is the folder that ps2_game_dir gives for 1, and the one the exports below are expected
    // to use.
    std::string dir_name() const { return kFakeDirs[2]; }
    GameState imported(const std::string& path) { return import_ps2_save_path(path, *data_); }

    // Must stay above state_: members are initialised in declaration order and state_ is built
    // from data_.
    std::shared_ptr<VxData> data_ = kelv::test::console_save_data(1);
    GameState state_ = kelv::test::console_vx_state(data_, 12);
    Bytes icon_sys_;
    Bytes icon_;
    kelv::test::TempDir dir_;
};

TEST(Ps2SaveNames, RegionsAndFormats) {
    set_ps2_game_dirs(kFakeDirs);
    EXPECT_EQ(ps2_game_dir(0), kFakeDirs[0]);
    // The argument is not an index into the list: 2 gives the second name and 1 the third. An
    // unknown value such as 9 gives the same name as 1.
    EXPECT_EQ(ps2_game_dir(2), kFakeDirs[1]);
    EXPECT_EQ(ps2_game_dir(1), kFakeDirs[2]);
    EXPECT_EQ(ps2_game_dir(9), kFakeDirs[2]);
    // Upper and lower case are equal in an extension, and an unknown one gives a PSU. The bare
    // name "ps2" has no dot, so it has no extension and is a PSU too.
    const struct {
        const char* path;
        Ps2Export format;
    } cases[] = {{"a.PS2", Ps2Export::card}, {"a.mcd", Ps2Export::card}, {"b.RaW", Ps2Export::raw},
                 {"c.psu", Ps2Export::psu}, {"d.bin", Ps2Export::psu}, {"ps2", Ps2Export::psu}};
    for (const auto& c : cases) EXPECT_EQ(ps2_export_format(c.path), c.format) << c.path;
}

TEST_F(Ps2SaveFiles, SaveFolderFiles) {
    const auto files = export_ps2_save_files(state_, data_, disc());
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].name, "icon0.ico");
    EXPECT_EQ(files[0].data, icon_);
    EXPECT_EQ(files[1].name, "icon.sys");
    // The game data file bears the name of the folder it lies in.
    EXPECT_EQ(files[2].name, dir_name());
    EXPECT_EQ(files[2].data, export_ps2_save(state_, *data_));
    EXPECT_EQ(files[3].name, "thumbnail");
    EXPECT_EQ(files[3].data, ps2_thumbnail(state_, data_));
    const Bytes& sys = files[1].data;
    ASSERT_EQ(sys.size(), kIconSysBytes);
    // The title takes the same number of bytes: 192 to 217 is 26, or thirteen two-byte characters.
    EXPECT_EQ(sys[6], 26);
    // Full-width V, then the title's last character (full-width A), then zeros.
    EXPECT_EQ(sys[192], 0x82);
    EXPECT_EQ(sys[193], 0x75);
    EXPECT_EQ(sys[217], 0x60);
    // The zeros must run up to the first icon name at 260, or filler would follow the title.
    for (std::size_t i = 218; i < 260; ++i) EXPECT_EQ(sys[i], 0) << i;
    // Three name fields of 64 bytes follow one another. The string is read up to its first zero,
    // and the zero in the last byte keeps it within its field.
    for (std::size_t at : {260, 324, 388}) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(sys.data() + at)), "icon0.ico");
        EXPECT_EQ(sys[at + 63], 0);
    }
    // A byte outside the fields above still has the filler, so the export edits the disc's
    // description and does not build a new one.
    EXPECT_EQ(sys[100], 0x33);
}

TEST_F(Ps2SaveFiles, ContainersByPath) {
    const std::string card = (dir_ / "save.PS2").string();
    const std::string mcd = (dir_ / "save.mcd").string();
    const std::string raw = (dir_ / "save.RAW").string();
    const std::string psu = (dir_ / "save.psu").string();
    const std::string folder = (dir_ / "folder.bin").string();
    // By its extension this path would become a PSU. As it already exists as a directory, the save
    // folder is written inside it instead.
    fs::create_directories(folder);
    for (const std::string& path : {card, mcd, raw, psu, folder}) export_ps2_save_path(state_, data_, disc(), path);

    const Bytes card_bytes = kelv::test::read_bytes(card);
    EXPECT_EQ(card_bytes.size(), torv::ps2::kCardSpareSize);
    ASSERT_TRUE(torv::ps2::is_card_image(card_bytes));
    const auto folders = torv::ps2::read_card(card_bytes);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].name, dir_name());
    EXPECT_EQ(folders[0].files.size(), 4u);
    EXPECT_TRUE(torv::ps2::is_card_image(kelv::test::read_bytes(mcd)));
    EXPECT_EQ(kelv::test::read_bytes(raw), export_ps2_save(state_, *data_));
    const torv::ps2::McDir psu_dir = torv::ps2::read_psu(kelv::test::read_bytes(psu));
    EXPECT_EQ(psu_dir.name, dir_name());
    ASSERT_EQ(psu_dir.files.size(), 4u);
    EXPECT_EQ(psu_dir.files[2].bytes, export_ps2_save(state_, *data_));

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(folder) / dir_name())) names.push_back(e.path().filename().string());
    // A directory iterator has no fixed order. After sorting, icon.sys comes before icon0.ico
    // because a dot sorts before a digit.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{dir_name(), "icon.sys", "icon0.ico", "thumbnail"}));
    // The save folder is the one entry, so nothing was written beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    const GameState expect = import_ps2_save(export_ps2_save(state_, *data_), *data_);
    EXPECT_EQ(expect, state_);
    // The last path is the save folder itself, which imports as well as the directory that holds
    // it.
    for (const std::string& path : {card, mcd, raw, psu, folder, folder + "/" + dir_name()})
        EXPECT_EQ(imported(path), expect) << path;
}

TEST_F(Ps2SaveFiles, ABrokenIconDescriptionStopsAllButRaw) {
    // One byte short of a full description, with the start still intact.
    icon_sys_.resize(963);
    const std::string message = "disc: menu/icon/icon.sys or ICON_a_vex.ico missing";
    for (const Ps2Export format : {Ps2Export::psu, Ps2Export::card})
        EXPECT_EQ(error_of([&] { export_ps2_save_container(state_, data_, disc(), format); }), message);
    EXPECT_EQ(error_of([&] { export_ps2_save_path(state_, data_, disc(), dir_.path().string()); }), message);
    // A raw export holds the game data alone, so the damaged description does not matter.
    EXPECT_EQ(export_ps2_save_container(state_, data_, disc(), Ps2Export::raw), export_ps2_save(state_, *data_));
    // The size is right again, so the wrong first letter alone causes the next error.
    icon_sys_.resize(964);
    icon_sys_[0] = 'X';
    EXPECT_EQ(error_of([&] { export_ps2_save_container(state_, data_, disc(), Ps2Export::psu); }), message);
    // With the description mended, the absent icon is the one thing left to fail.
    icon_sys_[0] = 'P';
    const VfsReadFn no_icon = [this](const std::string& path) -> std::optional<Bytes> {
        if (path == "menu/icon/icon.sys") return icon_sys_;
        return std::nullopt;
    };
    EXPECT_EQ(error_of([&] { export_ps2_save_container(state_, data_, no_icon, Ps2Export::psu); }), message);
}

TEST_F(Ps2SaveFiles, FilesAreRoutedByWhatTheyHold) {
    // The same zero bytes go to two readers: the .psu extension selects the PSU reader, while .dat
    // is judged by content and ends at the raw reader.
    const Bytes zeros(700, 0);
    kelv::test::write_file(dir_ / "small.psu", std::string(zeros.begin(), zeros.end()));
    kelv::test::write_file(dir_ / "small.dat", std::string(zeros.begin(), zeros.end()));
    EXPECT_EQ(error_of([&] { imported((dir_ / "small.psu").string()); }), "psu: too short");
    EXPECT_EQ(error_of([&] { imported((dir_ / "small.dat").string()); }), "GAMEDATA: unsupported version 0");

    // A known folder name at byte 64 is enough to send a .dat file to the PSU reader, which then
    // rejects the zeros before it.
    Bytes named(2000, 0);
    std::memcpy(named.data() + 64, dir_name().data(), dir_name().size());
    kelv::test::write_file(dir_ / "named.dat", std::string(named.begin(), named.end()));
    EXPECT_EQ(error_of([&] { imported((dir_ / "named.dat").string()); }), "psu: not a save directory");
    // This replaces the zero after the name. The name no longer ends there, so the file goes back
    // to the raw reader.
    named[64 + dir_name().size()] = '!';
    kelv::test::write_file(dir_ / "other.dat", std::string(named.begin(), named.end()));
    EXPECT_EQ(error_of([&] { imported((dir_ / "other.dat").string()); }), "GAMEDATA: unsupported version 0");

    const Bytes card = torv::ps2::make_card({{"OTHER", {{"OTHER", {1, 2, 3}}}, 0}}, 1);
    kelv::test::write_file(dir_ / "other.ps2", std::string(card.begin(), card.end()));
    EXPECT_EQ(error_of([&] { imported((dir_ / "other.ps2").string()); }),
              "no game save of this disc (" + dir_name() + ") found");
    // Here the folder name is right, but the file of the same name is absent.
    const Bytes psu = torv::ps2::write_psu({dir_name(), {{"icon.sys", {1}}}, 1});
    kelv::test::write_file(dir_ / "nogame.psu", std::string(psu.begin(), psu.end()));
    EXPECT_EQ(error_of([&] { imported((dir_ / "nogame.psu").string()); }),
              "no game save of this disc (" + dir_name() + ") found");

    Bytes damaged = torv::ps2::make_card({}, 1);
    std::memset(damaged.data(), 0, 64);
    // Puts back just the 28 characters of the header text, leaving the rest of the first 64 bytes
    // zero. Any FormatError will do here.
    std::memcpy(damaged.data(), "Sony PS2 Memory Card Format ", 28);
    kelv::test::write_file(dir_ / "damaged.ps2", std::string(damaged.begin(), damaged.end()));
    EXPECT_NE(error_of([&] { imported((dir_ / "damaged.ps2").string()); }), "");

    fs::create_directories(dir_ / "empty");
    EXPECT_EQ(error_of([&] { imported((dir_ / "empty").string()); }),
              "no game save of this disc (" + dir_name() + ") in " + (dir_ / "empty").string());
    EXPECT_EQ(error_of([&] { imported((dir_ / "missing.raw").string()); }), "cannot read " + (dir_ / "missing.raw").string());
    // The parent is the regular file written above, so no folder can be made there and the write
    // must fail.
    const std::string blocked = (dir_ / "small.dat" / "x.psu").string();
    EXPECT_EQ(error_of([&] { export_ps2_save_path(state_, data_, disc(), blocked); }), "cannot write " + blocked);
}

} // namespace
