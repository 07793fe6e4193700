/*
 * Opens saved games for editing, from a card folder or from a card image, and checks what is
 * written back. A picked path becomes an EditPlace, whose kind is 0 for a folder and 1 for an
 * image; read_files fetches the payload and garage bytes, and SaveDocument decodes them,
 * re-encodes the edits and writes them with an optional backup. The fixture creates real saves
 * through GameSave, and several tests load the edited result through it again. Many tests damage
 * files or block writing, then compare both the message and the bytes left on disk.
 */
#include "game/save/save_document.h"

#include "game/save/edit_files.h"
#include "game/save/card_rewrite.h"
#include "game/save/edition_codes.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_payload.h"
#include "game/save/game_save.h"
#include "game/save/save_folder.h"
#include "game/save/scrambler.h"
#include "engine/saves/memory_card.h"
#include "tests/support/child_process.h"
#include "tests/support/game_saves.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdlib>
#include <fstream>
#include <random>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <unistd.h>
#include <chrono>
#include <ctime>
#include <filesystem>
// GCC 12 warns falsely inside <regex>'s std::function members.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop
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
    // root has to stay ahead of place, because members are initialised in this order and place
    // builds its path from root.
    test::TempDir root;
    EditPlace place{0, (root / "memorycard" / kName).string()};
    SaveOnDisk(const std::string& payload, const std::string& garage) {
        test::write_file(fs::path(place.path) / kName, payload);
        test::write_file(fs::path(place.path) / "garage", garage);
    }
};


// Each step repairs one obstacle and meets the next, which shows the order of the checks: the
// payload is read first, then the garage. The empty folder, the folder in the payload's place and
// the missing garage each end in a refusal.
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
    // The reason is optional; a null pointer must not stop the refusal.
    EXPECT_FALSE(read_files(place, kCode, nullptr));
    EXPECT_FALSE(read_files(place, kCode, &why));
    EXPECT_EQ(why, "The save's garage file cannot be read.");

    // The length of 3 keeps the zero byte in the middle, so the file must be read as bytes and not
    // as text.
    test::write_file(fs::path(place.path) / "garage", std::string("g\0r", 3));
    const auto files = read_files(place, kCode, &why);
    ASSERT_TRUE(files);
    EXPECT_EQ(files->payload, bytes("payload"));
    EXPECT_EQ(files->garage, (std::vector<std::uint8_t>{'g', 0, 'r'}));

    // The same path with kind 1 is taken for an image file, and a folder cannot be read as one.
    EXPECT_FALSE(read_files(EditPlace{1, place.path}, kCode, &why));
    EXPECT_EQ(why, "The memory card image cannot be read.");
}

TEST(EditFiles, WritingLeavesAnUnchangedGarageAlone) {
    SaveOnDisk save("payload", "garage");
    const fs::path garage = fs::path(save.place.path) / "garage";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    // Set back a full day, so any rewrite of the garage would visibly move its time, even with the
    // same bytes.
    fs::last_write_time(garage, old);
    std::string why;
    ASSERT_TRUE(write_files(save.place, kCode, EditFiles{bytes("new payload"), bytes("garage")}, &why)) << why;
    EXPECT_EQ(fs::last_write_time(garage), old);
    EXPECT_EQ(test::read_file(fs::path(save.place.path) / kName), "new payload");

    // With different garage bytes the file is replaced, and the loop below looks for temporary
    // files left by either write.
    ASSERT_TRUE(write_files(save.place, kCode, EditFiles{bytes("p"), bytes("new garage")}, &why)) << why;
    EXPECT_EQ(test::read_file(garage), "new garage");
    for (const auto& entry : fs::directory_iterator(save.place.path))
        EXPECT_NE(entry.path().extension(), ".new") << entry.path();
}

TEST(EditFiles, AFailedReplaceLeavesNoTemporaryFile) {
    test::TempDir root;
    const EditPlace place{0, root.path().string()};
    test::write_file(root / "garage", "garage");
    // Writing a file below kName turns that name into a folder, so the new payload can be written
    // beside it but cannot be moved over it.
    test::write_file(root / kName / "inside", "a folder stands where the payload goes");
    std::string why;
    // The garage bytes equal those on disk and are left alone, so the failure concerns the payload
    // alone.
    EXPECT_FALSE(write_files(place, kCode, EditFiles{bytes("p"), bytes("garage")}, &why));
    EXPECT_EQ(why, "cannot replace BASLUS-20001GAMEDATA: " + std::make_error_code(std::errc::is_a_directory).message());
    EXPECT_FALSE(fs::exists(root / (kName + ".new")));

    // The folder the files go into is itself a file: nothing can be opened there.
    const EditPlace blocked{0, (root / "garage").string()};
    // The garage cannot be read here, so it does not count as unchanged. The message names it
    // because it is written ahead of the payload.
    EXPECT_FALSE(write_files(blocked, kCode, EditFiles{bytes("p"), bytes("g")}, &why));
    EXPECT_EQ(why, "cannot write garage (is the disk full, or the folder read-only?)");
}

// Gives a time in the form that begins a backup folder's name, in local time. It must match the
// form used by the document's own backups, or the names prepared by a later test would not
// collide.
std::string stamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H.%M.%S", &local);
    return text;
}

const std::string kForelap = "BESCES-50002";
const std::string kJapan = "BISLPS-25001";

// Saves written by the game into card folders under one root, opened as documents.
class DocumentTest : public ::testing::Test {
protected:
    // The edition codes are shared by the whole process, so they are cleared before being set and
    // again in TearDown. The time zone is fixed so that local times come out the same everywhere.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        clear_edition_codes();
        ASSERT_TRUE(set_edition_code(EditionRow::forelap_europe, kForelap));
        ASSERT_TRUE(set_edition_code(EditionRow::japan_full, kJapan));
    }
    void TearDown() override { clear_edition_codes(); }

    std::string card(const std::string& name = "memorycard") const { return (root / name).string(); }
    // The save folder for an edition's code inside a named card folder. It just builds the path;
    // nothing is created.
    fs::path folder(const std::string& name = "memorycard", const std::string& code = kCode) const {
        return fs::path(card(name)) / game_folder_name(code);
    }
    // A career with three garage cars; car 1 is in use.
    menu::GameState career() const {
        menu::GameState state;
        state.username = "Driver";
        state.money = 0x123456789A;
        for (std::size_t i = 0; i < 3; ++i) {
            menu::GarageEntry e;
            e.used = 1;
            e.label = db->cars[i];
            // Each car gets its own selector, 1 to 3, and its own first part, 0x40 to 0x42, so
            // cars mixed up on the way through a file would not compare equal.
            e.record.selector = static_cast<std::int32_t>(i + 1);
            e.record.parts[0] = static_cast<std::uint8_t>(0x40 + i);
            e.has_record = 1;
            state.garage.push_back(e);
        }
        state.current_car = 1;
        return state;
    }
    // Writes the career as a new save and returns the state after saving. Callers need that copy
    // and not a fresh career(), because saving fills in the garage key with which the header is
    // decoded later.
    menu::GameState saved(const std::string& name = "memorycard") const {
        GameSave s(card(name), db->codes, {}, kCode);
        menu::GameState state = career();
        EXPECT_EQ(s.save_new(state, "Driver"), Result::OK);
        return state;
    }
    // A failed opening is recorded with its reason and yields an empty document, so the test goes
    // on without reading an absent value.
    SaveDocument opened(const EditPlace& place, const std::string& code = kCode) const {
        std::string why;
        auto document = SaveDocument::open(place, db->codes, code, &why);
        EXPECT_TRUE(document) << why;
        return document ? std::move(*document) : SaveDocument();
    }
    EditFiles on_disk(const std::string& name = "memorycard") const {
        return EditFiles{test::read_bytes(folder(name) / game_folder_name(kCode)), test::read_bytes(folder(name) / "garage")};
    }
    // Decodes a copy of the garage header and returns it as 16 words, low byte first. The garage
    // must hold at least the header's 64 bytes, and key must be that of the save, or the words are
    // meaningless.
    std::vector<std::uint32_t> header_words(const std::vector<std::uint8_t>& garage, std::uint32_t key) const {
        std::array<std::uint8_t, kGarageHeaderSize> h{};
        std::copy_n(garage.begin(), h.size(), h.begin());
        decode_header(h, key);
        std::vector<std::uint32_t> w(16);
        // The top byte is widened to unsigned before the shift, since shifting a promoted int by
        // 24 could reach its sign bit.
        for (std::size_t i = 0; i < 16; ++i) w[i] = h[4 * i] | h[4 * i + 1] << 8 | h[4 * i + 2] << 16 | std::uint32_t{h[4 * i + 3]} << 24;
        return w;
    }
    // The save folder's files as a card image with another game's save before it.
    std::string image_of_save(const std::string& name = "card.ps2") const {
        // The files come from the default card folder, so saved() has to run before this.
        const EditFiles files = on_disk();
        // The other game's save comes first, so its folder has index 0 when the image is read
        // back.
        const auto image = torv::ps2::make_card({{"BESLES-00000OTHER", {{"data", std::vector<std::uint8_t>(3000, 7)}}, 0},
                                                 {game_folder_name(kCode), {{"garage", files.garage}, {kName, files.payload}}, 0}},
                                                1700000000);
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before its path is returned.
        std::ofstream(root / name, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
        return (root / name).string();
    }

    test::TempDir root;
    std::unique_ptr<test::SaveDb> db = test::save_db(10, 4);
};

TEST_F(DocumentTest, ThePayloadFileTheFolderAndTheFolderAboveGiveOnePlace) {
    saved();
    std::string why;
    // Picking the payload, its folder or the card folder leads to the same save folder.
    for (const fs::path& pick : {folder() / kName, folder(), fs::path(card())}) {
        const auto place = edit_place(pick.string(), kCode, &why);
        ASSERT_TRUE(place) << pick << ": " << why;
        EXPECT_EQ(place->kind, 0);
        EXPECT_EQ(fs::path(place->path), folder()) << pick;
    }
    // One level higher is too far: the save lies two folders below root, and the search does not
    // go that deep.
    EXPECT_FALSE(edit_place(root.path().string(), kCode, &why));
    EXPECT_EQ(why, "That folder holds no saved game of this disc (" + kName + ").");
    // A code that names no edition finds no save.
    EXPECT_FALSE(edit_place(folder().string(), "not a code", &why));
    EXPECT_EQ(why, "That folder holds no saved game of this disc ().");
}

TEST_F(DocumentTest, BadPicksAreRefusedInWords) {
    std::string why;
    EXPECT_FALSE(edit_place((root / "missing").string(), kCode, &why));
    EXPECT_EQ(why, "There is no such file.");
    EXPECT_FALSE(edit_place("", kCode, &why));
    EXPECT_EQ(why, "There is no such file.");

    const std::string socket_path = (root / "s").string();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address field is short and a longer path would be cut, hence the one-letter file name.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket does exist, but it is neither a regular file nor a folder, so the answer is the
    // same as for a missing path.
    EXPECT_FALSE(edit_place(socket_path, kCode, &why));
    EXPECT_EQ(why, "There is no such file.");
    ::close(fd);

    const std::string neither = "That is neither a memory card image nor a saved game of this disc (" + kName + ").";
    test::write_file(root / "empty", "");
    EXPECT_FALSE(edit_place((root / "empty").string(), kCode, &why));
    EXPECT_EQ(why, neither);
    std::string noise(8 << 20, '\0');
    // A fixed seed gives the same 8 MiB of noise on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& c : noise) c = static_cast<char>(random());
    test::write_file(root / "noise", noise);
    EXPECT_FALSE(edit_place((root / "noise").string(), kCode, &why));
    EXPECT_EQ(why, neither);
}

TEST_F(DocumentTest, CardImagesAsPlaces) {
    saved();
    const std::string path = image_of_save();
    std::string why;
    const auto place = edit_place(path, kCode, &why);
    ASSERT_TRUE(place) << why;
    EXPECT_EQ(place->kind, 1);
    EXPECT_EQ(place->path, path);
    const auto files = read_files(*place, kCode, &why);
    ASSERT_TRUE(files) << why;
    // The image gives the same two files as the folder, although it stores the garage ahead of the
    // payload.
    EXPECT_EQ(*files, on_disk());

    const auto others = torv::ps2::make_card({{"BESLES-00000OTHER", {{"data", {1, 2}}}, 0}}, 1700000000);
    test::write_file(root / "others.ps2", std::string(others.begin(), others.end()));
    EXPECT_FALSE(edit_place((root / "others.ps2").string(), kCode, &why));
    EXPECT_EQ(why, "That memory card image holds no saved game of this disc (" + kName + ").");
    // The card itself reads well; it just lacks this save. That gets different words from a card
    // that cannot be read.
    EXPECT_FALSE(read_files(EditPlace{1, (root / "others.ps2").string()}, kCode, &why));
    EXPECT_EQ(why, "The card holds no " + kName + ".");

    // The garage's chain cut at its first cluster.
    std::vector<std::uint8_t> cut = test::read_bytes(path);
    // Finds the garage's first cluster from its directory entry. A page takes 528 bytes in the
    // image, 512 of data and 16 spare, and an entry has its first cluster at byte 16 and its name
    // at byte 64. Comparing 7 bytes includes the closing zero, so a longer name starting with
    // garage does not match.
    const std::uint32_t first = [&] {
        for (std::size_t p = 0; (p + 1) * 528 <= cut.size(); ++p)
            if (std::memcmp(&cut[p * 528 + 64], "garage", 7) == 0)
                return std::uint32_t{cut[p * 528 + 16]} | cut[p * 528 + 17] << 8;
        return std::uint32_t{0};
    }();
    // Finds the cluster's 4-byte entry in the allocation table, which starts at cluster 9 of this
    // image. A cluster is two pages and holds 256 entries. For first = 300 that is entry 44 of the
    // second table cluster, so page 20 and byte 176 in it, at offset 20 * 528 + 176 = 10,736.
    const std::size_t fat = (2 * (9 + first / 256) + (4 * (first % 256)) / 512) * 528 + (4 * (first % 256)) % 512;
    // Stored low byte first, this is 0x7FFFFFFF, which leads to no further cluster, while the
    // garage's recorded length still calls for more.
    cut[fat + 3] = 0x7F, cut[fat] = cut[fat + 1] = cut[fat + 2] = 0xFF;
    test::write_file(root / "cut.ps2", std::string(cut.begin(), cut.end()));
    EXPECT_FALSE(edit_place((root / "cut.ps2").string(), kCode, &why));
    EXPECT_EQ(why, "That memory card image does not read: memory card: chain ends early");
    EXPECT_FALSE(read_files(EditPlace{1, (root / "cut.ps2").string()}, kCode, &why));
    EXPECT_EQ(why, "The memory card image does not read: memory card: chain ends early");
    EXPECT_FALSE(read_files(EditPlace{1, (root / "missing.ps2").string()}, kCode, &why));
    EXPECT_EQ(why, "The memory card image cannot be read.");
}

TEST_F(DocumentTest, GaragelessFoldersByEdition) {
    // A Forelap folder has no garage.
    GameSave forelap(card(), db->codes, {}, kForelap);
    menu::GameState state;
    state.username = "Racer";
    const std::string name = "Racer";
    ASSERT_EQ(forelap.save_forelap(state, &name), Result::OK);
    std::string why;
    const auto files = read_files(EditPlace{0, folder("memorycard", kForelap).string()}, kForelap, &why);
    ASSERT_TRUE(files) << why;
    // An absent garage is normal for this edition and reads as empty bytes. The next step removes
    // the garage of a full edition, where it is an error.
    EXPECT_TRUE(files->garage.empty());

    // A full-edition folder without one.
    saved("full");
    fs::remove(folder("full") / "garage");
    EXPECT_FALSE(read_files(EditPlace{0, folder("full").string()}, kCode, &why));
    EXPECT_EQ(why, "The save's garage file cannot be read.");
    // The Japanese full edition's folder holding the shorter edition's payload.
    const fs::path japan = folder("japan", kJapan);
    // This folder lacks a garage as well, yet the answer is about the format, so the payload is
    // examined before the missing garage is reported.
    const auto payload = new_forelap_payload();
    test::write_file(japan / game_folder_name(kJapan), std::string(payload.begin(), payload.end()));
    EXPECT_FALSE(read_files(EditPlace{0, japan.string()}, kJapan, &why));
    EXPECT_EQ(why, "This saved game was written by an earlier build in another format: load it in the game and save "
                   "once to bring it up to date.");
}

TEST_F(DocumentTest, AReadOnlyFolderLeavesNoTemporaryFile) {
    saved();
    const EditFiles files = on_disk();
    // Giving up root's rights cannot be undone, so it happens in a child process and the test
    // itself keeps them.
    test::in_child([&] {
        ASSERT_EQ(chmod(folder().c_str(), 0555), 0);
        // Root may write into a folder whatever its mode says. The group is changed first, because
        // after setuid the process would no longer be allowed to change it.
        if (geteuid() == 0) {
            ASSERT_EQ(setgid(65534), 0);
            ASSERT_EQ(setuid(65534), 0);
        }
        std::string why;
        EXPECT_FALSE(write_files(EditPlace{0, folder().string()}, kCode, EditFiles{files.payload, files.garage}, &why));
        EXPECT_EQ(why, "cannot write " + kName + " (is the disk full, or the folder read-only?)");
    });
    // The child changed the folder on disk, so the mode is still in force here. Without restoring
    // it the temporary folder could not be cleared by an ordinary user.
    ASSERT_EQ(chmod(folder().c_str(), 0755), 0);
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder())) ++count;
    EXPECT_EQ(count, 2u); // the payload and the garage
    EXPECT_EQ(on_disk(), files);
}

TEST_F(DocumentTest, AnUnchangedWriteBacksUpWritesAndReadsBack) {
    const menu::GameState state = saved();
    const EditFiles before = on_disk();
    SaveDocument document = opened(EditPlace{0, folder().string()});
    EXPECT_EQ(document.game_read.money, state.money);
    EXPECT_EQ(document.game.garage[0].record, state.garage[0].record);
    EXPECT_FALSE(document.changed());
    std::string why;
    const auto files = document.files(&why);
    ASSERT_TRUE(files) << why;
    // Encoding a document without edits has to give back the very bytes it was read from, in both
    // files.
    EXPECT_EQ(*files, before);

    const fs::path backups = root / "backups";
    const auto r = document.write(backups.string());
    ASSERT_TRUE(r.written) << r.message;
    EXPECT_EQ(on_disk(), before);
    const std::string folder_name = fs::path(r.backup).filename().string();
    // The backup's name is the time followed by the name of the card folder, not that of the save
    // folder.
    EXPECT_TRUE(std::regex_match(folder_name, std::regex(R"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}\.[0-9]{2}\.[0-9]{2} memorycard)")))
        << folder_name;
    if (!test::require_program("sha256sum")) return;
    const auto sums = [](const fs::path& dir) {
        // Changing into the folder first keeps paths out of the listing, so the lists of two
        // folders can be compared.
        return test::command_output("cd '" + dir.string() + "' && sha256sum * | sort").out;
    };
    EXPECT_EQ(sums(fs::path(r.backup) / kName), sums(folder()));
    // If the command failed, both lists would be empty and equal, and the check above would prove
    // nothing.
    EXPECT_NE(sums(folder()), "");

    const auto again = document.write(backups.string());
    ASSERT_TRUE(again.written) << again.message;
    // A document backs up once: the second write names the same backup and adds no folder.
    EXPECT_EQ(again.backup, r.backup);
    EXPECT_EQ(std::distance(fs::directory_iterator(backups), fs::directory_iterator()), 1);
}

TEST_F(DocumentTest, EditingTheCreditsRecodesOnlyTheGarageHeader) {
    const menu::GameState state = saved();
    const EditFiles before = on_disk();
    SaveDocument document = opened(EditPlace{0, folder().string()});
    // The upper and lower halves differ, 5 and 7, so the two header words below also show their
    // order: upper half first.
    document.game.money = 0x0000000500000007;
    EXPECT_TRUE(document.changed());
    std::string why;
    const auto files = document.files(&why);
    ASSERT_TRUE(files) << why;
    const auto words = header_words(files->garage, state.garage_key);
    EXPECT_EQ(words[0], 5u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[14], state.garage_key);
    const auto old_words = header_words(before.garage, state.garage_key);
    // The comparison is made on decoded words, so it shows that nothing but the credits changed,
    // whatever the encoded bytes look like.
    for (std::size_t i = 2; i < 16; ++i) EXPECT_EQ(words[i], old_words[i]) << i;
    // The slots are left as they were.
    EXPECT_TRUE(std::equal(files->garage.begin() + 64, files->garage.end(), before.garage.begin() + 64));

    const auto r = document.write((root / "backups").string());
    ASSERT_TRUE(r.written) << r.message;
    // After a successful write the document measures changes against what it has just written.
    EXPECT_FALSE(document.changed());
    menu::GameState loaded;
    ASSERT_EQ(GameSave(card(), db->codes, {}, kCode).load(loaded), Result::OK);
    EXPECT_EQ(loaded.money, 0x0000000500000007);
}

TEST_F(DocumentTest, AnEditedCarIsRecodedButTheCurrentCarNever) {
    saved();
    const EditFiles before = on_disk();
    SaveDocument document = opened(EditPlace{0, folder().string()});
    document.game.garage[1].record.parts[3] = 0x77; // the car in use: it lives in the payload
    EXPECT_TRUE(document.changed());               // through the payload only
    std::string why;
    // The garage bytes stay equal although a garage entry was edited, because the car in use is
    // saved in the payload.
    auto files = document.files(&why);
    ASSERT_TRUE(files) << why;
    EXPECT_EQ(files->garage, before.garage);
    EXPECT_NE(files->payload, before.payload);

    document.game.garage[2].record.parts[4] = 0x66;
    files = document.files(&why);
    ASSERT_TRUE(files) << why;
    // Slot i starts at 64 + 1280 * i, so the edited car 2 occupies bytes 2,624 to 3,903. The other
    // slots have to keep their exact bytes, including the one of the car in use.
    for (std::size_t i = 0; i < 1000; ++i) {
        const bool same = std::equal(files->garage.begin() + 64 + 1280 * i, files->garage.begin() + 64 + 1280 * (i + 1),
                                     before.garage.begin() + 64 + 1280 * i);
        EXPECT_EQ(same, i != 2) << i;
    }
    // An empty backup folder means that no backup is made, and the result then names none.
    const auto r = document.write("");
    ASSERT_TRUE(r.written) << r.message;
    EXPECT_EQ(r.backup, "");
    menu::GameState loaded;
    ASSERT_EQ(GameSave(card(), db->codes, {}, kCode).load(loaded), Result::OK);
    EXPECT_EQ(loaded.garage[2].record.parts[4], 0x66);
    EXPECT_EQ(loaded.garage[1].record.parts[3], 0x77);
}

TEST_F(DocumentTest, WriteRefusals) {
    saved();
    const EditFiles before = on_disk();
    std::string why;
    // Made from bytes alone, this document has no place to write to, so write refuses while the
    // decoding works as usual.
    auto loose = SaveDocument::from_files(before, db->codes, kCode, &why);
    ASSERT_TRUE(loose) << why;
    EXPECT_EQ(loose->write((root / "backups").string()).message, "this save has no file");

    // Opened before the game saves again below, so the bytes it remembers no longer match those on
    // disk.
    SaveDocument document = opened(EditPlace{0, folder().string()});
    document.game.money = 1;
    menu::GameState again;
    GameSave game(card(), db->codes, {}, kCode);
    ASSERT_EQ(game.load(again), Result::OK);
    again.money = 99;
    ASSERT_EQ(game.save(again), Result::OK);
    const EditFiles by_the_game = on_disk();
    const auto r = document.write((root / "backups").string());
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.message, "The save has changed since it was opened here (the game wrote it). Nothing was written.");
    EXPECT_EQ(on_disk(), by_the_game);
    // The check for outside changes comes before the backup, so a refused write leaves no folder
    // behind.
    EXPECT_FALSE(fs::exists(root / "backups"));

    // A garage without room for the edited car.
    SaveDocument short_garage = opened(EditPlace{0, folder().string()});
    // 1,344 bytes hold the header and slot 0. Car 2 would need the file to reach byte 3,904.
    short_garage.files_read.garage.resize(64 + 1280);
    short_garage.game.garage[2].record.parts[0] = 1;
    EXPECT_FALSE(short_garage.files(&why));
    EXPECT_EQ(why, "the garage file has no room for that car");
}

TEST_F(DocumentTest, DamagedFilesAreRefusedInWords) {
    saved();
    const EditFiles good = on_disk();
    std::string why;
    // Takes the files by value, so each case can damage its own copy while good stays intact. It
    // returns the reason for the refusal.
    const auto refused = [&](EditFiles files) {
        EXPECT_FALSE(SaveDocument::from_files(std::move(files), db->codes, kCode, &why));
        return why;
    };
    EditFiles flipped = good;
    flipped.payload[5000] ^= 1;
    EXPECT_EQ(refused(flipped), "The save's checksum is wrong: the file is damaged.");
    // The Japanese layout's payload under the other edition's code.
    EditFiles japan = good;
    // The payload is unscrambled, converted to layout 1 and scrambled again. Changing the bytes
    // directly would trip the checksum before the layout could be judged.
    const auto plain = from_layout(*unscramble(good.payload, 0, 0), 0);
    japan.payload = scramble(to_layout(*plain, 1), 0, 5, 0);
    EXPECT_EQ(refused(japan), "This is not a whole saved game of this disc's release.");
    EditFiles short_garage = good;
    // One byte less than the 64-byte header.
    short_garage.garage.resize(63);
    EXPECT_EQ(refused(short_garage), "The save's garage file is too short.");
    // Another save's garage.
    saved("other");
    EditFiles other = good;
    // Both saves hold the same career, but each has its own garage key, so the contents do not
    // give the mix-up away; the key does.
    other.garage = on_disk("other").garage;
    EXPECT_EQ(refused(other), "The garage file belongs to another saved game.");
    EXPECT_FALSE(SaveDocument::from_files(good, db->codes, kForelap, &why));
    EXPECT_EQ(why, "This is not a whole saved game of Pistaro 4 Forelap.");
}

TEST_F(DocumentTest, TwoDocumentsOfOneCardWithinASecond) {
    saved();
    const fs::path backups = root / "backups";
    // Both documents write unchanged files, so the first write does not make the second look
    // outdated.
    SaveDocument a = opened(EditPlace{0, folder().string()});
    SaveDocument b = opened(EditPlace{0, folder().string()});
    // Names of the next few seconds taken, so both land in a taken second.
    const std::time_t now = std::time(nullptr);
    for (int i = 0; i < 5; ++i) fs::create_directories(backups / (stamp(now + i) + " memorycard"));
    const auto first = a.write(backups.string());
    const auto second = b.write(backups.string());
    ASSERT_TRUE(first.written && second.written) << first.message << second.message;
    EXPECT_TRUE(std::regex_match(fs::path(first.backup).filename().string(), std::regex(R"(.* \(2\) memorycard)")));
    // The number is 3 when both writes fall in the same second, and 2 when the clock has moved on
    // in between.
    EXPECT_TRUE(std::regex_match(fs::path(second.backup).filename().string(), std::regex(R"(.* \([23]\) memorycard)")));
    EXPECT_NE(first.backup, second.backup);
}

TEST_F(DocumentTest, AForelapDocumentNeverTouchesAGarage) {
    GameSave forelap(card(), db->codes, {}, kForelap);
    menu::GameState state;
    state.username = "Racer";
    const std::string name = "Racer";
    ASSERT_EQ(forelap.save_forelap(state, &name), Result::OK);
    const EditPlace place{0, folder("memorycard", kForelap).string()};
    SaveDocument document = opened(place, kForelap);
    EXPECT_TRUE(document.forelap);
    EXPECT_FALSE(document.changed());
    // The player's name is the edit here, because it lives in the payload and this edition has no
    // garage to change.
    document.game.username = "Other";
    EXPECT_TRUE(document.changed());
    std::string why;
    const auto files = document.files(&why);
    ASSERT_TRUE(files) << why;
    EXPECT_TRUE(files->garage.empty());
    EXPECT_TRUE(valid_forelap(files->payload));
    const auto r = document.write("");
    ASSERT_TRUE(r.written) << r.message;
    // Writing must not create an empty garage file beside the payload.
    EXPECT_FALSE(fs::exists(fs::path(place.path) / "garage"));
    menu::GameState loaded;
    // The file is read straight from disk, so the new name is known to have been written and not
    // just kept in the document.
    EXPECT_TRUE(read_forelap(test::read_bytes(fs::path(place.path) / game_folder_name(kForelap)), loaded));
    EXPECT_EQ(loaded.username, "Other");
}

TEST_F(DocumentTest, ACardImageDocumentWritesIntoTheImage) {
    saved();
    const std::string path = image_of_save();
    const auto original = test::read_bytes(path);
    SaveDocument document = opened(EditPlace{1, path});
    document.game.money = 42;
    const auto r = document.write((root / "backups").string());
    ASSERT_TRUE(r.written) << r.message;
    // The time takes 19 characters and a space follows, so the picked image's name starts at 20.
    EXPECT_EQ(fs::path(r.backup).filename().string().substr(20), "card.ps2");
    // For an image the backup is a copy of the whole card, including the other game's save.
    EXPECT_EQ(test::read_bytes(r.backup), original);
    const auto now = test::read_bytes(path);
    EXPECT_NE(now, original);
    const auto folders = torv::ps2::read_card(now);
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], torv::ps2::read_card(original)[0]); // the other game's save
    // A fresh document sees what is in the image, whereas the old one would just show its own
    // edit.
    const auto reopened = opened(EditPlace{1, path});
    EXPECT_EQ(reopened.game_read.money, 42);
}

TEST_F(DocumentTest, AFailedWriteLeavesTheFilesAsTheyWere) {
    saved();
    const EditFiles before = on_disk();
    SaveDocument document = opened(EditPlace{0, folder().string()});
    document.game.money = 5;
    // The limit lasts as long as the process and would hamper later tests, so a child process
    // takes it on. Its hard value is lowered too.
    test::in_child([&] {
        // Files may grow to 300,000 bytes: the payload fits, the garage does not.
        ::signal(SIGXFSZ, SIG_IGN);
        // With 1,000 slots of 1,280 bytes the garage needs more than 1.2 million bytes. The signal
        // is ignored above so that the write returns an error and does not end the process.
        rlimit limit{300000, 300000};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto r = document.write("");
        EXPECT_FALSE(r.written);
        EXPECT_EQ(r.message, "The save was not written: cannot write garage (is the disk full, or the folder read-only?).");
    });
    // Both files are unchanged, so the failed garage did not leave a new payload beside an old
    // garage.
    EXPECT_EQ(on_disk(), before);
    for (const auto& entry : fs::directory_iterator(folder())) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(DocumentTest, AReadBackThatDiffersPutsTheImageBack) {
    saved();
    const EditFiles files = on_disk();
    // Two files named "garage": the reader takes the later, the in-place rewrite the first.
    const auto image = torv::ps2::make_card(
        {{kName, {{"garage", files.garage}, {kName, files.payload}, {"garage", files.garage}}, 0}}, 1700000000);
    const std::string path = (root / "twice.ps2").string();
    test::write_file(path, std::string(image.begin(), image.end()));
    SaveDocument document = opened(EditPlace{1, path});
    // New credits change the garage header. The rewrite puts it into the first garage, the reading
    // back finds the old header in the later one, and the two do not agree.
    document.game.money = 5;
    const auto r = document.write("");
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.message, "The save did not read back as written. The files were put back as they were.");
    // The whole image is compared, so the restoring has to undo every byte that the rewrite
    // changed and not just this save's files.
    EXPECT_EQ(test::read_bytes(path), image);
}

} // namespace
} // namespace kelv::save
