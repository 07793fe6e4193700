#include "game/save/save_document.h"

#include "game/save/edit_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <regex>
#include <system_error>
#include <string>
#include <vector>

namespace kelv::save {
namespace {

namespace fs = std::filesystem;

const std::string kCode = "BASLUS-20001";
const std::string kName = kCode + "GAMEDATA";

std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A card folder "memorycard" holding a save folder with the files given.
struct SaveOnDisk {
    test::TempDir root;
    EditPlace place{0, (root / "memorycard" / kName).string()};
    SaveOnDisk(const std::string& payload, const std::string& garage) {
        test::write_file(fs::path(place.path) / kName, payload);
        test::write_file(fs::path(place.path) / "garage", garage);
    }
};

// A document as the decoder would leave it over the files on disk.
SaveDocument document_over(const SaveOnDisk& save) {
    SaveDocument document;
    document.place = save.place;
    document.code = kCode;
    document.files_read = EditFiles{bytes("payload"), bytes("garage")};
    return document;
}

TEST(EditFiles, ReadingRefusalsInWords) {
    test::TempDir root;
    const EditPlace place{0, (root / kName).string()};
    std::string why;
    EXPECT_FALSE(read_files(place, kCode, &why));
    EXPECT_EQ(why, "The save's file BASLUS-20001GAMEDATA cannot be read.");

    fs::create_directories(fs::path(place.path) / kName); // a folder where the file belongs
    EXPECT_FALSE(read_files(place, kCode, &why));
    EXPECT_EQ(why, "The save's file BASLUS-20001GAMEDATA cannot be read.");
    fs::remove(fs::path(place.path) / kName);

    test::write_file(fs::path(place.path) / kName, "payload");
    EXPECT_FALSE(read_files(place, kCode, nullptr));
    EXPECT_FALSE(read_files(place, kCode, &why));
    EXPECT_EQ(why, "The save's garage file cannot be read.");

    test::write_file(fs::path(place.path) / "garage", std::string("g\0r", 3));
    const auto files = read_files(place, kCode, &why);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->payload, bytes("payload"));
    EXPECT_EQ(files->garage, (std::vector<std::uint8_t>{'g', 0, 'r'}));

    EXPECT_FALSE(read_files(EditPlace{1, place.path}, kCode, &why));
    EXPECT_EQ(why, "The memory card image cannot be read.");
}

TEST(EditFiles, WritingLeavesAnUnchangedGarageAlone) {
    SaveOnDisk save("payload", "garage");
    const fs::path garage = fs::path(save.place.path) / "garage";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(garage, old);
    std::string why;
    ASSERT_TRUE(write_files(save.place, kCode, EditFiles{bytes("new payload"), bytes("garage")}, &why)) << why;
    EXPECT_EQ(fs::last_write_time(garage), old);
    EXPECT_EQ(test::read_file(fs::path(save.place.path) / kName), "new payload");

    ASSERT_TRUE(write_files(save.place, kCode, EditFiles{bytes("p"), bytes("new garage")}, &why)) << why;
    EXPECT_EQ(test::read_file(garage), "new garage");
    for (const auto& entry : fs::directory_iterator(save.place.path))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

TEST(EditFiles, AFailedReplaceLeavesNoTemporaryFile) {
    test::TempDir root;
    const EditPlace place{0, root.path().string()};
    test::write_file(root / "garage", "garage");
    test::write_file(root / kName / "inside", "a folder stands where the payload goes");
    std::string why;
    EXPECT_FALSE(write_files(place, kCode, EditFiles{bytes("p"), bytes("garage")}, &why));
    EXPECT_EQ(why, "cannot replace BASLUS-20001GAMEDATA: " + std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_FALSE(fs::exists(root / (kName + ".new")));

    // The folder the files go into is itself a file: nothing can be opened there.
    const EditPlace blocked{0, (root / "garage").string()};
    EXPECT_FALSE(write_files(blocked, kCode, EditFiles{bytes("p"), bytes("g")}, &why));
    EXPECT_EQ(why, "cannot write garage (is the disk full, or the folder read-only?)");
}

TEST(SaveDocument, NoSaveOpensWithoutAPayloadReader) {
    SaveOnDisk save("payload", "garage");
    std::string why;
    EXPECT_FALSE(SaveDocument::open(save.place, Codes{}, kCode, &why));
    EXPECT_EQ(why, "The saved game does not read.");
    fs::remove(fs::path(save.place.path) / "garage");
    EXPECT_FALSE(SaveDocument::open(save.place, Codes{}, kCode, &why));
    EXPECT_EQ(why, "The save's garage file cannot be read.");
    EXPECT_EQ(test::read_file(fs::path(save.place.path) / kName), "payload"); // nothing touched
}

TEST(SaveDocument, UnchangedWriteBacksUpOnce) {
    SaveOnDisk save("payload", "garage");
    SaveDocument document = document_over(save);
    EXPECT_FALSE(document.changed());
    const fs::path backups = save.root / "backups";
    const auto first = document.write(backups.string());
    EXPECT_TRUE(first.written) << first.message;
    EXPECT_EQ(first.message, "");
    ASSERT_FALSE(first.backup.empty());
    EXPECT_EQ(fs::path(first.backup).parent_path(), backups);
    // Named by the local time and the card the save came from.
    const std::string folder = fs::path(first.backup).filename().string();
    EXPECT_TRUE(std::regex_match(folder, std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2} memorycard)")))
        << folder;
    EXPECT_EQ(test::read_file(fs::path(first.backup) / kName / kName), "payload");
    EXPECT_EQ(test::read_file(fs::path(first.backup) / kName / "garage"), "garage");

    const auto second = document.write(backups.string());
    EXPECT_TRUE(second.written) << second.message;
    EXPECT_EQ(second.backup, first.backup);
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
    EXPECT_EQ(test::read_file(fs::path(save.place.path) / kName), "payload");
}

std::string stamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

TEST(SaveDocument, BackupNameTakenGetsACounter) {
    SaveOnDisk save("payload", "garage");
    const fs::path backups = save.root / "backups";
    // Another document's backups of this second and the next few.
    const std::time_t now = std::time(nullptr);
    std::vector<std::string> taken;
    for (int i = 0; i < 5; ++i) {
        taken.push_back(stamp(now + i));
        fs::create_directories(backups / (taken.back() + " memorycard"));
    }
    SaveDocument document = document_over(save);
    const auto r = document.write(backups.string());
    ASSERT_TRUE(r.written) << r.message;
    const std::string folder = fs::path(r.backup).filename().string();
    EXPECT_NE(std::find_if(taken.begin(), taken.end(), [&](const std::string& t) { return folder == t + " (2) memorycard"; }),
              taken.end())
        << folder;
}

TEST(SaveDocument, WriteRefusals) {
    SaveOnDisk save("payload", "garage");
    const fs::path backups = save.root / "backups";

    SaveDocument from_files = document_over(save);
    from_files.place = EditPlace{};
    EXPECT_EQ(from_files.write(backups.string()).message, "this save has no file");

    // The game saved after the document was read.
    SaveDocument stale = document_over(save);
    stale.files_read.payload = bytes("older payload");
    auto r = stale.write(backups.string());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.message, "The save has changed since it was opened here (the game wrote it). Nothing was written.");

    // An edit needs the payload writer: nothing is written, not even a backup.
    SaveDocument edited = document_over(save);
    edited.game.options["active_steering_1p"] = std::int32_t{1};
    EXPECT_TRUE(edited.changed());
    r = edited.write(backups.string());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.message, "Nothing was written: the changed save did not check.");
    EXPECT_EQ(r.backup, "");
    EXPECT_FALSE(fs::exists(backups));

    // A backups folder that cannot be made.
    test::write_file(backups, "a file in the way");
    SaveDocument blocked = document_over(save);
    r = blocked.write((backups / "inner").string());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.message, "Nothing was written: the backup could not be made (" +
                             std::make_error_code(std::errc::not_a_directory).message() + ").");
    EXPECT_EQ(r.backup, "");

    fs::remove_all(save.place.path);
    r = document_over(save).write(backups.string());
    EXPECT_EQ(r.message, "The save's file BASLUS-20001GAMEDATA cannot be read.");
    EXPECT_EQ(test::read_file(backups), "a file in the way");
}

TEST(SaveDocument, ChangedFollowsTheOptionsAndCredits) {
    SaveDocument document;
    EXPECT_FALSE(document.changed());
    document.game.money = 5;
    EXPECT_TRUE(document.changed());
    document.game.money = 0;
    document.game.options["controllers_1p"] = std::string("x");
    EXPECT_TRUE(document.changed());
    document.game_read.options["controllers_1p"] = std::string("x");
    EXPECT_FALSE(document.changed());
}

} // namespace
} // namespace kelv::save
