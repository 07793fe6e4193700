/*
 * Runs GameSave against real files in a temporary directory and checks both the result codes and
 * the bytes left on disk. Tests mostly save through one object and read back through a freshly
 * opened one, so that what is compared has gone through the files and not through memory. A full
 * save is a scrambled payload plus a garage file whose encoded header carries credits,
 * generations, key and instance words; a Forelap save is the payload without a garage. Much of the
 * checking concerns how payload and header are matched, since that decides whether a folder loads,
 * is refused as another card, or counts as damaged. Edition codes are process-wide state, so the
 * fixture sets them up before each test and clears them after it.
 */
#include "game/save/game_save.h"

#include "engine/base/bytes.h"
#include "game/save/edition_codes.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_payload.h"
#include "game/save/save_folder.h"
#include "game/save/save_icons.h"
#include "game/save/save_library.h"
#include "game/save/scrambler.h"
#include "tests/support/game_saves.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelv::save {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using menu::GameState;

// No edition row is registered for this code; saves opened under it take the full form with layout
// 0. The two codes below only get their edition through the rows that SetUp registers.
const std::string kFull = "BASLUS-20001";
const std::string kForelap = "BESCES-50002";
const std::string kJapan = "BISLPS-25001";

// A stand-alone icon.sys image of 964 bytes that begins with the PS2D signature. The other bytes
// follow a pattern that wraps at 256, for example index 37 gives 37 * 7 + 1 = 260, stored as 4.
Bytes icon_template() {
    Bytes t(964);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i * 7 + 1);
    t[0] = 'P', t[1] = 'S', t[2] = '2', t[3] = 'D';
    return t;
}

// The disc reader over an in-memory map.
DiscReader map_reader(std::map<std::string, Bytes> files) {
    // The closure owns the map, so the reader stays usable after the caller's map is gone. A path
    // that is not in the map gives nullopt, which is how a test plays a disc without that file.
    return [files = std::move(files)](const std::string& path) -> std::optional<Bytes> {
        const auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// The index counts 32-bit little-endian words, not bytes: word 11 is read from byte 44.
std::uint32_t word(const Bytes& b, std::size_t i) { return torv::ByteView(b).u32(i * 4); }

// Each test gets a new fixture object, hence its own empty directory and database. The helpers
// open saves, decode or patch the garage header, and build a state worth saving.
class GameSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        // The code table outlives a single test, so it is emptied first in case something else in
        // the process has filled it. Both registrations are asserted, because the Forelap and
        // Japanese tests would otherwise run as the wrong edition.
        clear_edition_codes();
        ASSERT_TRUE(set_edition_code(EditionRow::forelap_europe, kForelap));
        ASSERT_TRUE(set_edition_code(EditionRow::japan_full, kJapan));
    }
    void TearDown() override { clear_edition_codes(); }

    // Only the path is made here. The directory does not exist until a save or a test helper
    // writes below it, and some tests rely on that.
    std::string card() const { return (dir / "memorycard").string(); }
    // Every call gives a new object that has seen no header yet, so its instance word is 0.
    // Without a reader there is no disc to take icon files from, and a new save then consists of
    // payload and garage only.
    GameSave open(const std::string& product = kFull, DiscReader reader = {}) const {
        return GameSave(card(), db->codes, std::move(reader), product);
    }
    fs::path file(const GameSave& s, const std::string& name) const { return fs::path(s.folder()) / name; }

    // The garage header's words, decoded with the key.
    std::vector<std::uint32_t> header(const GameSave& s, std::uint32_t key) const {
        // Decoding happens in this local copy, so the file on disk stays encoded. The file must
        // hold at least the whole header, since the span is taken without a size check.
        Bytes g = test::read_bytes(file(s, "garage"));
        decode_header(std::span<std::uint8_t, kGarageHeaderSize>(g.data(), kGarageHeaderSize), key);
        std::vector<std::uint32_t> words;
        for (std::size_t i = 0; i < 16; ++i) words.push_back(word(g, i));
        return words;
    }
    // Patches single header words, keyed by word index, and leaves the garage body as it was. The
    // key has to be the one the header was encoded with, or the decoded words are noise and the
    // patch lands in it.
    void put_header(const GameSave& s, std::uint32_t key, const std::map<std::size_t, std::uint32_t>& changes) const {
        Bytes g = test::read_bytes(file(s, "garage"));
        auto h = std::span<std::uint8_t, kGarageHeaderSize>(g.data(), kGarageHeaderSize);
        decode_header(h, key);
        for (const auto& [i, v] : changes)
            torv::put_le32_at(g, i * 4, v);
        // The header has to be encoded again before writing, because the code under test decodes
        // it on every read.
        encode_header(h, key);
        test::write_file(file(s, "garage"), std::string(g.begin(), g.end()));
    }
    // The generation that the payload file carries.
    std::int32_t payload_generation(const GameSave& s) const {
        GameState state;
        // EXPECT is used since a gtest ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(s.load_instance(state), Result::OK);
        return state.garage_id;
    }
    // A career with three garage cars whose records lie in the garage file.
    GameState career() const {
        GameState state;
        state.username = "Driver";
        // The amount needs more than 32 bits, so a save that dropped the upper half would be
        // noticed: it splits into 0x12 and 0x3456789A.
        state.money = 0x123456789A;
        for (std::size_t i = 0; i < 3; ++i) {
            menu::GarageEntry e;
            e.used = 1;
            e.label = db->cars[i];
            // Selector and first part differ from car to car (1, 2, 3 and 0x40, 0x41, 0x42), so
            // records that were swapped or read from the wrong slot do not compare equal.
            e.record.selector = static_cast<std::int32_t>(i + 1);
            e.record.parts[0] = static_cast<std::uint8_t>(0x40 + i);
            e.has_record = 1;
            state.garage.push_back(e);
        }
        return state;
    }

    test::TempDir dir;
    // Saves opened by the helpers are handed the codes from here, and the garage labels come from
    // its cars, so both sides of a round trip use the same tables.
    std::unique_ptr<test::SaveDb> db = test::save_db(10, 4);
};

TEST_F(GameSaveTest, ExistsUsedAndNeededKilobytes) {
    // An empty card path means no card at all: exists gives -1 and the folder is empty. A card
    // path with nothing saved yet gives 1 instead, and 0 stands for a save that is there.
    const GameSave none("", db->codes, {}, kFull);
    EXPECT_EQ(none.exists(), -1);
    EXPECT_EQ(none.used_kb(), -1);
    EXPECT_EQ(none.folder(), "");
    const GameSave s = open();
    EXPECT_EQ(s.folder(), card() + "/" + kFull + "GAMEDATA/");
    EXPECT_EQ(s.exists(), 1);
    EXPECT_EQ(s.used_kb(), -1);
    test::write_file(file(s, s.name()), std::string(240000, 'p'));
    test::write_file(file(s, "garage"), std::string(kGarageFileSize, 'g'));
    test::write_file(file(s, "icon.sys"), std::string(964, 's'));
    test::write_file(file(s, "icon0.ico"), std::string(33000, 'i'));
    EXPECT_EQ(s.exists(), 0);
    // Each file is rounded up to whole kilobytes before adding: 240000 / 1024 = 234.4 counts as
    // 235, 964 bytes as 1 and 33000 bytes as 33. With the garage's 1251 and a fixed 3 the sum is
    // 1523.
    EXPECT_EQ(s.used_kb(), 235 + 1251 + 1 + 33 + 3);
    EXPECT_EQ(s.needed_kb(), 1488);
    EXPECT_EQ(open(kForelap).needed_kb(), 126);
    const auto reader = map_reader({{"icon/VX4_Gamedata.ico", Bytes(33000)}, {"icon/gamedata.ico", Bytes(1025)}});
    // The icon on the disc adds its own rounded size, 33000 bytes giving 33 and 1025 bytes giving
    // 2. Each edition asks for its own icon path, so both can sit in one reader without disturbing
    // the other.
    EXPECT_EQ(open(kFull, reader).needed_kb(), 1488 + 33);
    EXPECT_EQ(open(kForelap, reader).needed_kb(), 126 + 2);
}

TEST_F(GameSaveTest, ProductTextsThatAreNoCodeNameNoFolder) {
    // The product text becomes part of a directory name, so anything that is not a well-formed
    // code must give no folder. The list covers path parts, an embedded NUL (the explicit length
    // 10 keeps it in the string), texts that are too short, and lower-case prefixes.
    const std::vector<std::string> products = {"../../x", "BA/x", "BASLUS-20001/..", std::string("SLUS-2000\0", 10),
                                               "junk", "BA", "B", "", "biKELV-00402", "bISLUS-20001"};
    for (const std::string& product : products) {
        GameSave s(card(), db->codes, {}, product);
        GameState state;
        EXPECT_EQ(s.folder(), "") << product;
        EXPECT_EQ(s.exists(), -1);
        EXPECT_EQ(s.save_new(state, "x"), Result::NO_CARD);
        EXPECT_EQ(s.load(state), Result::NO_CARD);
        EXPECT_EQ(s.remove(), Result::NO_CARD);
    }
    // Refused calls must not even create the card directory, let alone something outside it.
    EXPECT_FALSE(fs::exists(dir / "memorycard"));
}

TEST_F(GameSaveTest, GenerationsOfANewSaveAndTheNextOnes) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Save 1"), Result::OK);
    // save_new writes the key and the next generation back into the state; the header can only be
    // decoded with that key, so it is read after the save.
    const std::uint32_t key = state.garage_key;
    auto h = header(s, key);
    EXPECT_EQ(h[14], key);
    // The payload carries generation 1 and the header holds both 1 and its successor 2. The state
    // keeps 2, which is the number the next payload will carry.
    EXPECT_EQ(h[11], 2u);
    EXPECT_EQ(h[12], 1u);
    EXPECT_EQ(state.garage_id, 2);
    EXPECT_EQ(payload_generation(s), 1);
    EXPECT_EQ(s.instance(), h[15]);
    EXPECT_NE(h[15], 0u);
    // Credits are split over two words with the upper half first. The widening comes before the
    // shift, because shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(std::uint64_t{h[0]} << 32 | h[1], 0x123456789Au);
    EXPECT_EQ(fs::file_size(file(s, "garage")), kGarageFileSize);

    const std::uint32_t before = h[15];
    ASSERT_EQ(s.save(state), Result::OK);
    h = header(s, key);
    // The two generation words take turns. This payload carries 2, which word 11 already holds, so
    // the new number 3 replaces the older 1 in word 12. The header written before therefore still
    // matches the new payload if the garage write does not happen.
    EXPECT_EQ(h[11], 2u);
    EXPECT_EQ(h[12], 3u);
    // Word 13 keeps the instance of the save before, while word 15 gets a new one.
    EXPECT_EQ(h[13], before);
    EXPECT_EQ(state.garage_id, 3);
    EXPECT_EQ(payload_generation(s), 2);
    EXPECT_EQ(state.payload.size(), kGamePayloadSize) << "the stored payload is the layout-0 one";
}

TEST_F(GameSaveTest, TheLastGenerationWrapsToOne) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Wrap"), Result::OK);
    // Sets header and state to the highest generation together, as -1 and 0xFFFFFFFF are the same
    // 32 bits. The next number is 1 and not 0, and it goes to word 11 because word 12 holds the
    // generation the payload is about to carry.
    put_header(s, state.garage_key, {{12, 0xFFFFFFFFu}});
    state.garage_id = -1;
    ASSERT_EQ(s.save(state), Result::OK);
    const auto h = header(s, state.garage_key);
    EXPECT_EQ(h[11], 1u);
    EXPECT_EQ(h[12], 0xFFFFFFFFu);
    EXPECT_EQ(state.garage_id, 1);
    EXPECT_EQ(static_cast<std::uint32_t>(payload_generation(s)), 0xFFFFFFFFu);
    GameState loaded;
    EXPECT_EQ(open().load(loaded), Result::OK);
}

TEST_F(GameSaveTest, LoadGivesTheGameBackWithItsCarRecords) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Cars"), Result::OK);
    // The second object shares no memory with the first, so names, credits and car records can
    // only come from the files.
    GameSave other = open();
    GameState loaded;
    ASSERT_EQ(other.load(loaded), Result::OK);
    EXPECT_EQ(loaded.username, "Driver");
    EXPECT_EQ(loaded.money, 0x123456789A);
    EXPECT_EQ(loaded.garage_key, state.garage_key);
    EXPECT_EQ(loaded.garage_count(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.garage[i].label, db->cars[i]);
        EXPECT_TRUE(loaded.garage[i].has_record) << i;
        EXPECT_EQ(loaded.garage[i].record, state.garage[i].record) << i;
    }
    // Loading takes over the header's instance word; a later save by this object is checked
    // against it.
    EXPECT_EQ(other.instance(), header(s, state.garage_key)[15]);
}

TEST_F(GameSaveTest, LoadKeepsUnknownOptionsAndTheRunningSession) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Keep"), Result::OK);
    // Fills the fields that belong to the running session with values the save does not contain,
    // so a load that replaced the whole state would show. The username and the menu place are the
    // counterpart: those must come from the save.
    GameState running;
    running.options["only_here"] = std::int32_t{7};
    running.last_sequence = "race";
    running.next_sequence = "menu";
    running.last_menu_project = "lp";
    running.next_menu_project = "np";
    running.last_menu_arg = "la";
    running.next_menu_arg = "na";
    running.menu_result = "yes";
    running.menu_stack = {"a", "b"};
    running.card_present = false;
    running.saved_game = true;
    running.major_menu_project = "replaced";
    ASSERT_EQ(open().load(running), Result::OK);
    EXPECT_EQ(running.option_text("only_here"), "7");
    EXPECT_EQ(running.last_sequence, "race");
    EXPECT_EQ(running.next_sequence, "menu");
    EXPECT_EQ(running.last_menu_project, "lp");
    EXPECT_EQ(running.next_menu_project, "np");
    EXPECT_EQ(running.last_menu_arg, "la");
    EXPECT_EQ(running.next_menu_arg, "na");
    EXPECT_EQ(running.menu_result, "yes");
    EXPECT_EQ(running.menu_stack, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(running.card_present);
    EXPECT_TRUE(running.saved_game);
    EXPECT_EQ(running.username, "Driver");
    EXPECT_NE(running.major_menu_project, "replaced") << "the save's menu place";
}

TEST_F(GameSaveTest, APayloadOfAnotherGenerationOrGarageIsADifferentCard) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Mine"), Result::OK);
    // The payload on disk carries generation 1, so a header with 7 and 8 matches it in neither
    // word.
    put_header(s, state.garage_key, {{11, 7}, {12, 8}});
    GameState untouched;
    untouched.username = "Before";
    EXPECT_EQ(open().load(untouched), Result::DIFFERENT_MEMORYCARD);
    // A refused load must leave the caller's state as it was, not half filled.
    EXPECT_EQ(untouched.username, "Before");
    EXPECT_EQ(untouched.money, 0);

    // Another game's garage in the folder.
    GameSave elsewhere(card() + "2", db->codes, {}, kFull);
    GameState second = career();
    ASSERT_EQ(elsewhere.save_new(second, "Other"), Result::OK);
    // The copied header comes from a new save too and holds generations 2 and 1, so the payload's
    // 1 would fit by number. Only the key sets the two games apart.
    fs::copy_file(file(elsewhere, "garage"), file(s, "garage"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(open().load(untouched), Result::DIFFERENT_MEMORYCARD);
    EXPECT_EQ(untouched.username, "Before");
}

TEST_F(GameSaveTest, AShortGarageLoadsWithoutItsRecords) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Short"), Result::OK);
    // 64 bytes are exactly the 16 header words. The cars themselves are listed in the payload, so
    // all three still appear, but their records are gone and bit 1 of the first raw word is
    // cleared to say so.
    fs::resize_file(file(s, "garage"), 64);
    GameState loaded;
    ASSERT_EQ(open().load(loaded), Result::OK);
    ASSERT_EQ(loaded.garage_count(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.garage[i].raw_words[0] & 2u, 0u) << i;
        EXPECT_FALSE(loaded.garage[i].has_record) << i;
    }
    // One byte less and the header is incomplete. Both load and save refuse then, since neither
    // can compare key and generations.
    fs::resize_file(file(s, "garage"), 63);
    EXPECT_EQ(open().load(loaded), Result::INVALID_FILE);
    EXPECT_EQ(open().save(loaded), Result::INVALID_FILE);
}

TEST_F(GameSaveTest, DamagedPayloadsAreInvalid) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Bad"), Result::OK);
    const Bytes good = test::read_bytes(file(s, s.name()));
    const auto put = [&](const Bytes& b) { test::write_file(file(s, s.name()), std::string(b.begin(), b.end())); };
    Bytes cut(good.begin(), good.begin() + 1000);
    Bytes flipped = good;
    // A single changed bit in an otherwise full-sized payload has to be noticed, which a check of
    // the size alone would miss.
    flipped[5000] ^= 0x10;
    const Bytes forelap = new_forelap_payload();
    // The Japanese full edition's layout, scrambled as a save of that edition writes it.
    const Bytes japanese = scramble(open(kJapan).payload(state), 0, 1234, 0);
    // The garage file stays intact throughout, so each refusal comes from the payload: too short,
    // altered, of the other form, of another layout, or empty.
    for (const Bytes& bad : {cut, flipped, forelap, japanese, Bytes{}}) {
        put(bad);
        GameState loaded;
        loaded.username = "Kept";
        EXPECT_EQ(open().load(loaded), Result::INVALID_FILE);
        EXPECT_EQ(loaded.username, "Kept");
        EXPECT_EQ(open().load_instance(loaded), Result::INVALID_FILE);
    }
    fs::remove(file(s, s.name()));
    GameState loaded;
    // With the payload file missing the two calls differ: load reports a device error,
    // load_instance reports that the file was not found.
    EXPECT_EQ(open().load(loaded), Result::DEVICE_ERROR);
    EXPECT_EQ(open().load_instance(loaded), Result::FILE_NOT_FOUND);
}

TEST_F(GameSaveTest, AnObjectThatLostTheFolderWritesNothing) {
    GameSave first = open();
    GameState state = career();
    ASSERT_EQ(first.save_new(state, "Two"), Result::OK);
    GameSave second = open();
    GameState other;
    ASSERT_EQ(second.load(other), Result::OK);
    ASSERT_EQ(second.save(other), Result::OK);
    // Two saves are made on purpose. Each one moves the current instance to word 13 and draws a
    // new one, so after the second the number that the first object remembers stands in neither
    // word.
    ASSERT_EQ(second.save(other), Result::OK);
    const Bytes garage = test::read_bytes(file(first, "garage"));
    const Bytes payload = test::read_bytes(file(first, first.name()));
    // Key and generation match; only the instance words tell that the folder moved on.
    state.garage_id = other.garage_id;
    EXPECT_EQ(first.save(state), Result::DIFFERENT_MEMORYCARD);
    EXPECT_EQ(first.update_header(state, 99, true), Result::DIFFERENT_MEMORYCARD);
    // The bytes of both files are compared, since a refusal that came after the payload had been
    // written would also return the right code.
    EXPECT_EQ(test::read_bytes(file(first, "garage")), garage);
    EXPECT_EQ(test::read_bytes(file(first, first.name())), payload);
    // An object that saw no header yet passes the test.
    GameSave fresh = open();
    // Instance 0 means that no header has been seen, so there is nothing to compare and the update
    // goes through. The object then remembers the instance it wrote.
    EXPECT_EQ(fresh.instance(), 0u);
    EXPECT_EQ(fresh.update_header(state, static_cast<std::uint32_t>(state.garage_id) + 1, true), Result::OK);
    EXPECT_EQ(fresh.instance(), header(fresh, state.garage_key)[15]);
}

TEST_F(GameSaveTest, AFailedWriteLeavesAFolderThatLoads) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Fail"), Result::OK);
    const Bytes garage = test::read_bytes(file(s, "garage"));
    const Bytes payload = test::read_bytes(file(s, s.name()));
    const std::int32_t generation = state.garage_id;

    // The payload cannot be replaced: the garage is left as it was.
    fs::remove(file(s, s.name()));
    // A non-empty directory now sits under the payload's name, which makes replacing the file fail
    // on any user account, unlike a test built on file permissions.
    test::write_file(file(s, s.name()) / "blocker", "x");
    state.money = 5;
    EXPECT_EQ(s.save(state), Result::DEVICE_ERROR);
    // The state keeps its generation after a failed save, so a retry uses the same number. The
    // untouched garage shows that the payload is written first.
    EXPECT_EQ(state.garage_id, generation);
    EXPECT_EQ(test::read_bytes(file(s, "garage")), garage);
    fs::remove_all(file(s, s.name()));
    test::write_file(file(s, s.name()), std::string(payload.begin(), payload.end()));
    GameState loaded;
    EXPECT_EQ(open().load(loaded), Result::OK);

    // The payload is written and the garage write fails (the old garage stays): still loads.
    ASSERT_EQ(s.save(state), Result::OK);
    // Puts back the garage from before the save, as if only the payload had reached the card. That
    // payload carries generation 2 and the old header holds 2 and 1, so they still belong
    // together.
    test::write_file(file(s, "garage"), std::string(garage.begin(), garage.end()));
    EXPECT_EQ(open().load(loaded), Result::OK);
    EXPECT_EQ(loaded.money, 0x123456789A) << "the credits come from the old garage";
}

TEST_F(GameSaveTest, NewSaveWritesTheIconFilesFromTheDisc) {
    const Bytes icon(3000, 0x11);
    GameSave s = open(kFull, map_reader({{"icon/VX4_Gamedata.ico", icon}, {"icon/icon.sys", icon_template()}}));
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Disc"), Result::OK);
    EXPECT_EQ(test::read_bytes(file(s, "icon0.ico")), icon);
    const Bytes sys = test::read_bytes(file(s, "icon.sys"));
    EXPECT_EQ(sys.size(), 964u);
    // The full edition puts a fixed product line before the save's name in the icon title; a
    // Forelap save carries the name alone.
    EXPECT_EQ(read_icon_title(sys), "PISTARO 4Disc");
    // A reader without the files: the save still counts.
    GameSave bare = GameSave(card() + "b", db->codes, map_reader({}), kFull);
    // Icons are extras: when the disc lacks them the save succeeds without icon.sys.
    ASSERT_EQ(bare.save_new(state, "Bare"), Result::OK);
    EXPECT_FALSE(fs::exists(file(bare, "icon.sys")));
}

TEST_F(GameSaveTest, ACardThatIsAFileCannotBeSaved) {
    test::write_file(card(), "not a folder");
    GameSave s = open();
    GameState state = career();
    // A plain file at the card path counts as no save there, not as no card, so the calls go on
    // and fail at the device. The file itself must survive.
    EXPECT_EQ(s.exists(), 1);
    EXPECT_EQ(s.save_new(state, "x"), Result::DEVICE_ERROR);
    EXPECT_EQ(s.load(state), Result::DEVICE_ERROR);
    EXPECT_EQ(test::read_file(card()), "not a folder");
}

TEST_F(GameSaveTest, RemoveTakesTheFolder) {
    GameSave s = open();
    GameState state = career();
    ASSERT_EQ(s.save_new(state, "Gone"), Result::OK);
    EXPECT_EQ(s.remove(), Result::OK);
    EXPECT_FALSE(fs::exists(s.folder()));
    // Only the game's own folder goes; the card directory may hold other saves.
    EXPECT_TRUE(fs::exists(card()));
}

TEST_F(GameSaveTest, ForelapSavesAndLoadsNameAndLicences) {
    GameSave s = open(kForelap, map_reader({{"icon/gamedata.ico", Bytes(10, 3)}, {"icon/icon.sys", icon_template()}}));
    EXPECT_TRUE(s.forelap());
    GameState state;
    state.username = "Lapper";
    state.forelap_licences.assign(kForelapLicencesSize, 0);
    for (std::size_t i = 0; i < state.forelap_licences.size(); ++i)
        state.forelap_licences[i] = static_cast<std::uint8_t>(i * 31 + 7);
    ASSERT_EQ(s.save_new(state, "Lap Save"), Result::OK);
    EXPECT_FALSE(fs::exists(file(s, "garage")));
    EXPECT_EQ(read_icon_title(test::read_bytes(file(s, "icon.sys"))), "Lap Save");
    EXPECT_EQ(test::read_bytes(file(s, s.name())).size(), kForelapPayloadSize);

    GameState loaded;
    // Forelap payloads bring back only the name and the licences, so a value set beforehand shows
    // that load leaves the rest alone.
    loaded.money = 77;
    ASSERT_EQ(open(kForelap).load(loaded), Result::OK);
    EXPECT_EQ(loaded.username, "Lapper");
    EXPECT_EQ(loaded.forelap_licences, state.forelap_licences);
    EXPECT_EQ(loaded.money, 77) << "nothing else of the state changes";
    // The next save keeps the licences.
    ASSERT_EQ(open(kForelap).save(loaded), Result::OK);
    GameState again;
    ASSERT_EQ(open(kForelap).load(again), Result::OK);
    EXPECT_EQ(again.forelap_licences, state.forelap_licences);
}

TEST_F(GameSaveTest, AnEarlierJapaneseFolderLoadsTheNameAndSavesNew) {
    GameSave s = open(kJapan, map_reader({{"icon/icon.sys", icon_template()}}));
    EXPECT_EQ(s.layout(), 1u);
    GameState lapper;
    lapper.username = "Earlier";
    // Builds the older kind of folder by hand: a Forelap payload under the Japanese code, with an
    // icon file and no garage.
    const Bytes forelap = write_forelap(lapper);
    test::write_file(file(s, s.name()), std::string(forelap.begin(), forelap.end()));
    const Bytes sys = *icon_sys_from_template(icon_template(), full_width("Old Save"), {}, 0);
    test::write_file(file(s, "icon.sys"), std::string(sys.begin(), sys.end()));
    EXPECT_TRUE(s.earlier_japan());

    GameState state;
    state.money = 500;
    ASSERT_EQ(s.load(state), Result::OK);
    EXPECT_EQ(state.username, "Earlier");
    EXPECT_EQ(state.money, 500);
    // The name is taken over, but the old payload is not kept as a base, so the next save builds a
    // full one from scratch.
    EXPECT_TRUE(state.payload.empty());

    // save takes no name, so the title is read from the old icon.sys and written again with the
    // full edition's product line. After this the folder has a garage and no longer counts as an
    // earlier one.
    ASSERT_EQ(s.save(state), Result::OK);
    EXPECT_FALSE(s.earlier_japan());
    EXPECT_EQ(fs::file_size(file(s, "garage")), kGarageFileSize);
    EXPECT_EQ(read_icon_title(test::read_bytes(file(s, "icon.sys"))), "PISTARO 4Old Save");
    GameState loaded;
    ASSERT_EQ(open(kJapan).load(loaded), Result::OK);
    EXPECT_EQ(loaded.username, "Earlier");
    EXPECT_EQ(loaded.money, 500);
    EXPECT_EQ(test::read_bytes(file(s, s.name())).size() % 64, 0u);
}

// A folder that already holds the other edition's form of save under the same name (the full
// form a Forelap game got under the program's own code before that code counted as Forelap):
// no save writes over it, and no load takes it.
TEST_F(GameSaveTest, ASaveOfTheOtherFormIsNeverWrittenOver) {
    const std::string own = card_code_or_default("", true);
    const fs::path folder = dir / "memorycard" / (own + "GAMEDATA");
    GameState full = career();
    ASSERT_EQ(open().save_new(full, "Full"), Result::OK);
    fs::rename(dir / "memorycard" / (kFull + "GAMEDATA"), folder);
    // The payload file bears the same name as its folder, so both need renaming before the save
    // can be found under the other code.
    fs::rename(folder / (kFull + "GAMEDATA"), folder / (own + "GAMEDATA"));
    // Compares names as well as contents, so a stray new file in the folder shows up too.
    const auto snapshot = [](const fs::path& where) {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::directory_iterator(where))
            files[e.path().filename().string()] = test::read_bytes(e.path());
        return files;
    };
    const auto before = snapshot(folder);
    // Payload and garage only: the save was made without a disc reader, so there are no icon
    // files.
    ASSERT_EQ(before.size(), 2u);

    GameSave lap = open(own);
    ASSERT_TRUE(lap.forelap());
    GameState state;
    state.username = "Lapper";
    state.forelap_licences.assign(kForelapLicencesSize, 9);
    // Every way of writing is tried, since each could replace the payload by itself. The load is
    // refused as well and leaves the state alone.
    EXPECT_EQ(lap.save(state), Result::INVALID_FILE);
    EXPECT_EQ(lap.save_new(state, "Lap"), Result::INVALID_FILE);
    EXPECT_EQ(lap.save_forelap(state, nullptr), Result::INVALID_FILE);
    EXPECT_EQ(lap.load(state), Result::INVALID_FILE);
    EXPECT_EQ(state.username, "Lapper");
    EXPECT_TRUE(state.payload.empty());
    EXPECT_EQ(snapshot(folder), before);

    // The other way round: a Forelap payload where the full edition's folder is.
    fs::remove_all(dir / "memorycard");
    GameState lapper;
    lapper.username = "Earlier";
    const Bytes forelap = write_forelap(lapper);
    const GameSave plain = open();
    test::write_file(file(plain, plain.name()), std::string(forelap.begin(), forelap.end()));
    GameSave s = open();
    GameState other = career();
    EXPECT_EQ(s.save_new(other, "Full"), Result::INVALID_FILE);
    EXPECT_EQ(s.save(other), Result::INVALID_FILE);
    EXPECT_EQ(s.load(other), Result::INVALID_FILE);
    EXPECT_EQ(test::read_bytes(file(plain, plain.name())), forelap);
    EXPECT_FALSE(fs::exists(file(plain, "garage")));
    // A damaged file of the edition's own form is still written over by a new save.
    test::write_file(file(plain, plain.name()), std::string(100, 'x'));
    EXPECT_EQ(s.save_new(other, "Full"), Result::OK);
    GameState loaded;
    EXPECT_EQ(open().load(loaded), Result::OK);
    EXPECT_EQ(loaded.username, "Driver");
}

TEST_F(GameSaveTest, PayloadIsWhatASaveWrites) {
    GameState state = career();
    // payload returns the bytes before scrambling, which is why the validity checks can be applied
    // to them directly.
    const Bytes full = open().payload(state);
    EXPECT_EQ(full.size(), kGamePayloadSize);
    EXPECT_TRUE(valid_game(full));
    EXPECT_EQ(open(kJapan).payload(state).size(), kJapanPayloadSize);
    EXPECT_TRUE(valid_forelap(open(kForelap).payload(state)));
}

TEST_F(GameSaveTest, TheLibraryListsTheFiguresOfEachGame) {
    GameState state = career();
    state.day = menu::kNewGameDay + 9;
    ASSERT_EQ(open().save_new(state, "Listed"), Result::OK);
    const std::string broken = (dir / "games" / "0002").string();
    GameSave other(broken, db->codes, {}, kFull);
    GameState second = career();
    ASSERT_EQ(other.save_new(second, "Broken"), Result::OK);
    // Without its garage this game cannot be loaded. It must still be listed with its card path,
    // with empty figures, and must not spoil the entry beside it.
    fs::remove(file(other, "garage"));
    const SaveLibrary library(dir.path().string(), kFull);
    const std::vector<SavedGame> games = library.games(db->codes);
    ASSERT_EQ(games.size(), 2u);
    // The order of the list is not assumed; the entries are told apart by their card path.
    const auto& listed = games[0].card == card() ? games[0] : games[1];
    const auto& failed = games[0].card == card() ? games[1] : games[0];
    EXPECT_TRUE(listed.loaded);
    EXPECT_TRUE(listed.current);
    EXPECT_EQ(listed.name, "Driver");
    EXPECT_EQ(listed.credits, 0x123456789A);
    // Days count from 1: nine days after the first one gives 10.
    EXPECT_EQ(listed.days, 10);
    EXPECT_EQ(listed.cars, 3);
    EXPECT_GT(listed.saved_at, 1600000000);
    EXPECT_EQ(failed.card, broken);
    EXPECT_FALSE(failed.loaded);
    EXPECT_EQ(failed.cars, 0);
    EXPECT_EQ(failed.name, "");
}

} // namespace
} // namespace kelv::save
