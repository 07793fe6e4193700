/*
 * Saves, loads and asks about games through the card natives and through the manager objects that
 * scripts use, then checks which card folder was written, which one is current and which bytes
 * stayed untouched. A CardKit gives a runtime with its own saves folder; tests that need another
 * product code or a second runtime build on a RuntimeKit directly. Saves go to the memorycard
 * folder first, and to games/0002 when that card must not be overwritten. StandInLicense supplies
 * the licence record that the shorter edition's saves read and write back.
 */
#include "game/menu_game/game_natives.h"

#include "game/disc/disc.h"
#include "game/menu/object.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/photo_natives.h"
#include "game/menu_game/replay_natives.h"
#include "game/menu_game/saved_replays.h"
#include "game/menu_race/forelap_license.h"
#include "game/save/card_import.h"
#include "game/save/edition_codes.h"
#include "game/save/forelap_payload.h"
#include "game/save/game_save.h"
#include "game/save/photo_card.h"
#include "game/save/save_folder.h"
#include "game/save/save_library.h"
#include "game/save/scrambler.h"
#include "game/script/vm.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/game/menu_game/card_kit.h"
#include "tests/support/game_disc.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using menu::GameState;
using save::Result;
using script::Value;

Value S(const std::string& text) { return Value::string(text); }
Value I(std::int32_t v) { return Value::of_int(v); }
// An index past the end, or a value that is no array, gives nil, so a wrong answer shows up as a
// failed comparison.
Value item(const Value& array, std::size_t i) {
    const auto* items = array.items();
    return items && i < items->size() ? (*items)[i] : Value{};
}

std::vector<fs::path> files_under(const std::string& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    // recursive_directory_iterator throws on a missing folder, so that case ends here with an
    // empty list. The list holds folders as well as files; empty therefore means that nothing at
    // all was created.
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) out.push_back(e.path());
    return out;
}

TEST(CardNatives, CodesGiveAllOnesForNothing) {
    CardKit k;
    const save::Codes codes = k.natives->codes();
    EXPECT_EQ(codes.code_of(77, "car_a"), save::kNoCode);
    EXPECT_EQ(codes.code_of(0, ""), save::kNoCode);
    EXPECT_EQ(codes.code_of(0, "no_such_car"), save::kNoCode);
    EXPECT_EQ(codes.code_of(0, "car_b"), 2u);
    EXPECT_EQ(codes.label_of(2), "car_b");
    EXPECT_EQ(codes.label_of(save::kNoCode), "");
    // The first number sits in the upper 32 bits of a code and the row id in the lower. The low
    // half here is 2, car_b's id, but the 77 above it matches nothing, so no label comes back.
    EXPECT_EQ(codes.label_of(std::uint64_t{77} << 32 | 2), "");
}

TEST(CardNatives, FixedCardIgnoresTheLibrary) {
    CardKit k(true);
    const std::string other = k.path("games/0002");
    k.save_into(other);
    // Making the other card current is what would draw the natives away from memorycard; with the
    // fixed card flow they stay on it, and the second slot stays empty.
    ASSERT_TRUE(k.library().set_current(other));
    EXPECT_EQ(k.natives->card()->card(), k.path("memorycard"));
    EXPECT_EQ(k.natives->card2()->card(), "");
    EXPECT_EQ(k.natives->card(), k.natives->card());
}

TEST(CardNatives, SecondSlotWithoutOtherCardIsEmpty) {
    CardKit k;
    k.save_into(k.path("memorycard"));
    EXPECT_EQ(k.natives->card()->card(), k.path("memorycard"));
    // An empty second slot is an object with an empty folder path, not a null pointer, so callers
    // can ask it questions.
    ASSERT_NE(k.natives->card2(), nullptr);
    EXPECT_EQ(k.natives->card2()->card(), "");
}

TEST(CardNatives, SecondSlotTakesAnotherListedCardOrTheFolder) {
    CardKit k;
    k.save_into(k.path("memorycard"));
    k.save_into(k.path("games/0002"));
    ASSERT_TRUE(k.library().set_current(k.path("memorycard")));
    EXPECT_EQ(k.natives->card()->card(), k.path("memorycard"));
    EXPECT_EQ(k.natives->card2()->card(), k.path("games/0002"));
    CardKit j;
    // An existing memorycard2 folder wins over a listed card even though it holds no save.
    fs::create_directories(j.path("memorycard2"));
    j.save_into(j.path("games/0002"));
    EXPECT_EQ(j.natives->card2()->card(), j.path("memorycard2"));
}

TEST(CardNatives, ChosenCardFolderWins) {
    RuntimeKit probe;
    for (const auto& [path, bytes] : CarDb{}.files()) probe.files.add(path, bytes);
    menu::RuntimeConfig c = probe.config();
    c.card_code = kCode;
    c.card_folder = (fs::path(c.user_folder) / "games/0003").string();
    auto rt = probe.runtime(c);
    menu::install_fallback_world(*rt);
    EXPECT_EQ(menu::natives_of(*rt)->card()->card(), c.card_folder);
}

// Without a code the edition's own default names the game's folder.
TEST(CardNatives, AnEmptyProductCodeTakesTheEditionsDefault) {
    RuntimeKit probe;
    for (const auto& [path, bytes] : CarDb{}.files()) probe.files.add(path, bytes);
    menu::RuntimeConfig c = probe.config();
    c.card_code = "";
    auto rt = probe.runtime(c);
    menu::install_fallback_world(*rt);
    const auto natives = menu::natives_of(*rt);
    const save::SaveLibrary library = natives->library();
    EXPECT_TRUE(save::valid_product_code(library.product())) << library.product();
    EXPECT_EQ(library.product().rfind("BA", 0), 0u) << "the full edition's North American code";
    EXPECT_EQ(library.product().size(), 12u);
    EXPECT_EQ(natives->card()->card(), (fs::path(c.user_folder) / "memorycard").string());
    EXPECT_EQ(natives->write_game("Game Data"), Result::OK);
    const fs::path card = fs::path(c.user_folder) / "memorycard";
    const std::vector<fs::path> written = files_under(card.string());
    // Without this the loop below would pass on an empty list. The loop takes the first part of
    // each path below the card, which has to be the game's folder.
    ASSERT_FALSE(written.empty());
    for (const fs::path& file : written)
        EXPECT_EQ(*file.lexically_relative(card).begin(), save::game_folder_name(library.product())) << file;

    // Photos, replay lists and replay ids take the same code.
    EXPECT_EQ(menu::photo_card(*rt).prefix(), library.product());
    EXPECT_EQ(menu::replay_list_of(*rt).prefix(), library.product());
    // A replay's file lies in a folder of the same name, hence folder twice in the path. The key
    // found from that path must equal the one from the bare name, which needs the runtime to use
    // the library's product code.
    const std::string folder = library.product() + "R0123456";
    const auto key = save::folder_entry(folder, library.product());
    ASSERT_TRUE(key);
    EXPECT_EQ(menu::replay_entry(*rt, (card / folder / folder).string()), *key);
}

// A disc without SYSTEM.CNF hands over the full edition's code: the game saved through the
// card natives goes under it and is found again by the next runtime, and so are its photos;
// nothing is written under a prefix made of "BA" twice.
TEST(CardNatives, ADiscWithoutSystemCnfSavesUnderTheFullEditionsCode) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    GameDiscSpec spec = full_disc(sample_game_files(4));
    spec.system_cnf.clear();
    const std::unique_ptr<Disc> disc = Disc::open(make_game_iso(dir / "plain.iso", spec).string());
    RuntimeKit probe;
    for (const auto& [path, bytes] : CarDb{}.files()) probe.files.add(path, bytes);
    menu::RuntimeConfig config = probe.config();
    config.card_code = disc->disc_info.save_code;
    const fs::path card = fs::path(config.user_folder) / "memorycard";
    {
        // The block ends this runtime before the next one is made, so whatever the second one
        // finds has come from the saves folder.
        auto rt = probe.runtime(config);
        menu::install_fallback_world(*rt);
        rt->state().username = "Ayla";
        ASSERT_EQ(menu::natives_of(*rt)->write_game("Game Data"), Result::OK);
        save::PhotoCard photos = menu::photo_card(*rt);
        save::PhotoInfo info;
        info.course_label = "c_dry";
        std::vector<std::uint8_t> jpeg(300, 0x5A);
        jpeg[0] = 0xFF;
        jpeg[1] = 0xD8;
        ASSERT_EQ(photos.save(info, jpeg, std::vector<std::uint16_t>(4096, 0x1234), "Photo data"), Result::OK);
    }
    ASSERT_TRUE(fs::is_regular_file(card / "BAKELV-00401GAMEDATA" / "BAKELV-00401GAMEDATA"));

    auto rt = probe.runtime(config);
    menu::install_fallback_world(*rt);
    const auto natives = menu::natives_of(*rt);
    // exists() answers 0 for a save that is there and 1 for a card without one.
    EXPECT_EQ(natives->card()->exists(), 0);
    ASSERT_EQ(natives->load_game(), Result::OK);
    EXPECT_EQ(rt->state().username, "Ayla");
    const save::PhotoCard photos = menu::photo_card(*rt);
    EXPECT_EQ(photos.prefix(), "BAKELV-00401");
    const std::vector<save::PhotoEntry> listed = photos.list('P');
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name.substr(0, 13), "BAKELV-00401P");
    EXPECT_TRUE(photos.picture(listed[0].name));
    for (const fs::path& file : files_under(config.user_folder))
        EXPECT_NE(file.filename().string().rfind("BABA", 0), 0u) << file;
}

TEST(CardNatives, WithoutAProductCodeThereIsNoCard) {
    // The first is no code at all and the second is one digit short. Joined to the memorycard
    // folder, ../games would lead to games beside it, which is why that folder is checked as well.
    for (const std::string code : {"../games", "BAQXZV-2041"}) {
        SCOPED_TRACE(code);
        RuntimeKit probe;
        for (const auto& [path, bytes] : CarDb{}.files()) probe.files.add(path, bytes);
        menu::RuntimeConfig c = probe.config();
        c.card_code = code;
        auto rt = probe.runtime(c);
        menu::install_fallback_world(*rt);
        const auto natives = menu::natives_of(*rt);
        EXPECT_EQ(natives->card()->card(), "");
        EXPECT_EQ(natives->card2()->card(), "");
        EXPECT_NE(natives->write_game("Game Data"), Result::OK);
        EXPECT_FALSE(fs::exists(fs::path(c.user_folder) / "games"));
        EXPECT_TRUE(files_under((fs::path(c.user_folder) / "memorycard").string()).empty());
    }
}

TEST(CardNatives, DroppedImageIsImportedAndNoted) {
    CardKit source;
    source.save_into(source.path("memorycard"));
    std::string error;
    const auto image = save::export_card(source.path("memorycard"), std::nullopt, &error, "BAQXZV-20417");
    ASSERT_FALSE(image.empty()) << error;
    CardKit k;
    write_file(fs::path(k.path("memorycard")) / "drop.ps2", std::string(image.begin(), image.end()));
    // Cleared before the card is asked for, so that the note checked below comes from the import
    // that card() sets off.
    k.rt->clear_notes();
    EXPECT_EQ(k.natives->card()->exists(), 0);
    ASSERT_FALSE(k.rt->notes().empty());
    EXPECT_EQ(k.rt->notes().back().rfind("memory card: ", 0), 0u) << k.rt->notes().back();
}

TEST(CardNatives, DamagedDroppedImageIsNotNoted) {
    CardKit k;
    write_file(fs::path(k.path("memorycard")) / "drop.ps2", std::string(5000, 'x'));
    k.rt->clear_notes();
    EXPECT_EQ(k.natives->card()->exists(), 1);
    for (const auto& note : k.rt->notes()) EXPECT_NE(note.rfind("memory card: ", 0), 0u) << note;
}

TEST(CardNatives, WriteThenLoadRoundTrip) {
    CardKit k;
    k.state().money = 123456;
    k.state().changed = true;
    ASSERT_EQ(k.natives->write_game("Game Data"), Result::OK);
    EXPECT_TRUE(k.state().saved_game);
    EXPECT_FALSE(k.state().changed);
    EXPECT_TRUE(fs::is_regular_file(k.payload(k.path("memorycard"))));
    EXPECT_EQ(k.library().current(), k.path("memorycard"));
    // Money, loaded_flag and saved_print are spoiled first, so the values after the load can come
    // only from load_game: the money from the file, 1 for the flag and 0 for the print.
    k.state().money = 1;
    k.state().loaded_flag = 0;
    k.natives->saved_print = 99;
    ASSERT_EQ(k.natives->load_game(), Result::OK);
    EXPECT_EQ(k.state().money, 123456);
    EXPECT_EQ(k.state().loaded_flag, 1);
    EXPECT_EQ(k.natives->saved_print, 0u);
}

TEST(CardNatives, SaveThatFailedToLoadIsKept) {
    CardKit k;
    k.save_into(k.path("memorycard"));
    const std::string payload = k.payload(k.path("memorycard"));
    // The payload is replaced by bytes that cannot be read as a save. load_game then marks the
    // card as unreadable, and the next write goes to games/0002 and leaves those bytes alone, so a
    // save that merely failed to load is not lost. The good write clears the mark.
    write_file(payload, std::string(4096, '\x5a'));
    EXPECT_NE(k.natives->load_game(), Result::OK);
    EXPECT_TRUE(k.natives->card_unreadable);
    ASSERT_EQ(k.natives->write_game("Game Data"), Result::OK);
    EXPECT_EQ(read_file(payload), std::string(4096, '\x5a'));
    EXPECT_EQ(k.natives->card()->card(), k.path("games/0002"));
    EXPECT_EQ(k.library().current(), k.path("games/0002"));
    EXPECT_FALSE(k.natives->card_unreadable);
}

TEST(CardNatives, ForeignSaveLeadsToOneRetryInANewCard) {
    CardKit k;
    // An ASSERT in a helper only returns from the helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(k.save_then_rewrite_by_another_owner());
    const std::string before = read_file(k.payload(k.path("memorycard")));
    ASSERT_EQ(k.natives->write_game("Game Data"), Result::OK);
    EXPECT_TRUE(read_file(k.payload(k.path("memorycard"))) == before);
    EXPECT_EQ(k.natives->card()->card(), k.path("games/0002"));
    EXPECT_EQ(k.library().current(), k.path("games/0002"));
}

TEST(CardNatives, FailingRetryIsAnsweredAndChangesNoFlags) {
    CardKit k;
    ASSERT_NO_FATAL_FAILURE(k.save_then_rewrite_by_another_owner());
    // A file where the next numbered card should go: the retry cannot write.
    write_file(k.path("games/0002"), "not a folder");
    // These are the opposite of what a good save leaves, so a write that touched the flags before
    // it was sure of success would show.
    k.state().saved_game = false;
    k.state().changed = true;
    const Result r = k.natives->write_game("Game Data");
    EXPECT_NE(r, Result::OK);
    EXPECT_FALSE(k.state().saved_game);
    EXPECT_TRUE(k.state().changed);
    EXPECT_EQ(read_file(k.path("games/0002")), "not a folder");
}

TEST(CardNatives, NoSavingWritesNothing) {
    // The arguments are no fixed card, a saves folder, and no saving. The native and both of the
    // script's ways answer NO_OPERATION, and not even an empty folder may appear.
    CardKit k(false, true, true);
    EXPECT_EQ(k.natives->write_game("Game Data"), Result::NO_OPERATION);
    const Value m = k.manager({});
    EXPECT_EQ(k.call(k.file(m), "saveNew").to_string(), "NO_OPERATION");
    EXPECT_EQ(k.call(k.file(m), "save").to_string(), "NO_OPERATION");
    EXPECT_FALSE(k.state().saved_game);
    EXPECT_TRUE(files_under(k.path("memorycard")).empty());
    EXPECT_FALSE(fs::exists(k.path("games")));
}

TEST(CardNatives, EmptySavesFolderHasNoCard) {
    // With no saves folder both slots still give a card object, with an empty path, and saving and
    // loading answer with a failure.
    CardKit k(false, false);
    EXPECT_EQ(k.natives->card()->card(), "");
    EXPECT_EQ(k.natives->card2()->card(), "");
    EXPECT_NE(k.natives->write_game("Game Data"), Result::OK);
    EXPECT_NE(k.natives->load_game(), Result::OK);
}

TEST(CardNatives, FileWhereTheCardShouldBe) {
    CardKit k;
    write_file(k.path("memorycard"), "plain file");
    EXPECT_NE(k.natives->write_game("Game Data"), Result::OK);
    EXPECT_EQ(read_file(k.path("memorycard")), "plain file");
}

// The manager's answers, by constructor arguments, fixed card state and the state's flags.
struct ManagerCase {
    const char* name;
    std::vector<Value> args;
    bool fixed;
    // Goes into the state's card_present, which the fixed card flow answers by; without that flow
    // isConnect is 1 even when this is false.
    bool card_in;
    const char* member;
    // True asks the file object from getFile, false the manager itself.
    bool on_file;
    Value answer;
};

TEST(CardManager, AnswersByCase) {
    // The port picks the card slot. A float is cut, so 1.5 is port 1, the empty second slot, and
    // 0.5 is port 0; text such as "1" counts as 0. MODE_LOAD_REPLAY on port 1 still answers for
    // the first slot. Without the fixed flow the manager reports a connected, formatted card with
    // 7999 free whatever the state says; with it, the state's card_present and free figure decide.
    const std::vector<ManagerCase> cases = {
        {"no arguments: empty mode", {}, false, true, "mode", false, S("")},
        {"port text counts 0: main road", {S("MODE_LOAD_GAME"), S("1")}, false, true, "isUseNewFile", false, I(1)},
        {"float port 1.5 counts 1: second road", {S("MODE_LOAD_GAME"), menu::args::of_float(1.5f)}, false, true,
         "isConnect", false, I(0)},
        {"float port 1.5, main road connected", {S("MODE_LOAD_GAME"), menu::args::of_float(0.5f)}, false, true,
         "isConnect", false, I(1)},
        {"replay mode on port 1: main road", {S("MODE_LOAD_REPLAY"), I(1)}, false, true, "isUseNewFile", false, I(1)},
        {"not fixed: connected", {}, false, false, "isConnect", false, I(1)},
        {"not fixed: formatted", {}, false, false, "isFormat", false, I(1)},
        {"not fixed: free", {}, false, true, "free", false, I(7999)},
        {"not fixed: remove", {}, false, true, "remove", true, S("OK")},
        {"fixed, no card: exists", {}, true, false, "isExist", true, I(-1)},
        {"fixed, no card: load", {}, true, false, "load", true, S("DEVICE_ERROR")},
        {"fixed, no card: saveNew", {}, true, false, "saveNew", true, S("DEVICE_ERROR")},
        {"fixed, no card: connected", {}, true, false, "isConnect", false, I(0)},
        {"fixed, no card: formatted", {}, true, false, "isFormat", false, I(0)},
        {"fixed, no card: free", {}, true, false, "free", false, I(1234)},
        {"fixed: port 1 second road", {S(""), I(1)}, true, true, "isConnect", false, I(0)},
        {"fixed: port 0 main road", {S(""), I(0)}, true, true, "isConnect", false, I(1)},
        {"object name", {}, false, true, "objectName", true, S("Game Data")},
        {"too many arguments", std::vector<Value>(40, I(3)), false, true, "isChanged", false, I(0)},
    };
    for (const ManagerCase& c : cases) {
        SCOPED_TRACE(c.name);
        CardKit k(c.fixed);
        k.state().card_present = c.card_in;
        // Differs from the 7999 that the other flow gives, so the answer shows where it came from.
        k.state().card_free_kb = 1234;
        const Value m = k.manager(c.args);
        const Value on = c.on_file ? k.file(m) : m;
        Value got = k.member(on, c.member);
        if (got.kind == script::Kind::function) got = k.rt->vm().call(got, {});
        // The kinds are compared too, since the integer 1 and the text 1 read the same as text.
        EXPECT_EQ(got.kind, c.answer.kind);
        EXPECT_EQ(got.to_string(), c.answer.to_string());
    }
}

TEST(CardManager, RemoveWithoutFixedDeletesNothing) {
    CardKit k;
    ASSERT_EQ(k.natives->write_game("Game Data"), Result::OK);
    const Value m = k.manager({});
    EXPECT_EQ(k.call(k.file(m), "remove").to_string(), "OK");
    EXPECT_TRUE(fs::is_regular_file(k.payload(k.path("memorycard"))));
}

TEST(CardManager, FixedWithoutSavesFolderSavesIntoTheState) {
    // With the fixed flow and no folder there is nowhere to write, so saveNew only marks the state
    // as saved, and isExist then answers 0. load answers OK and reads nothing, which the money set
    // in between shows by staying 77.
    CardKit k(true, false);
    k.state().saved_game = false;
    const Value m = k.manager({});
    const Value f = k.file(m);
    EXPECT_EQ(k.call(m, "isNoFile").integer, 1);
    EXPECT_EQ(k.call(f, "saveNew").to_string(), "OK");
    EXPECT_TRUE(k.state().saved_game);
    EXPECT_EQ(k.call(f, "isExist").integer, 0);
    k.state().money = 77;
    EXPECT_EQ(k.call(f, "load").to_string(), "OK");
    EXPECT_EQ(k.state().money, 77);
}

TEST(CardManager, SaveNewOnAHeldCardMovesToANewCard) {
    CardKit k;
    ASSERT_EQ(k.natives->write_game("Game Data"), Result::OK);
    const std::string before = read_file(k.payload(k.path("memorycard")));
    k.state().money = 5555;
    const Value m = k.manager({S("MODE_SAVE_GAME")});
    const Value f = k.file(m);
    // Read before the save, while the manager still holds the first card; the last check shows
    // that the figure is the same for the card the game moves to.
    const Value size = k.member(f, "size");
    // saveNew on a card that already holds a game does not overwrite it but takes the next
    // numbered folder. The title given here does not replace objectName, which stays Game Data.
    EXPECT_EQ(k.call(f, "saveNew", {I(0), S("My title")}).to_string(), "OK");
    EXPECT_TRUE(read_file(k.payload(k.path("memorycard"))) == before);
    EXPECT_TRUE(fs::is_regular_file(k.payload(k.path("games/0002"))));
    EXPECT_EQ(k.library().current(), k.path("games/0002"));
    EXPECT_EQ(k.member(f, "objectName").to_string(), "Game Data");
    EXPECT_EQ(size.integer, k.natives->card()->needed_kb());
}

TEST(CardManager, LoadInstanceAnswersTheSavedGarage) {
    CardKit k;
    menu::GarageEntry e;
    e.used = 1;
    e.label = "car_b";
    e.ride_order = 1023;
    k.state().garage.push_back(e);
    ASSERT_EQ(k.natives->write_game("Game Data"), Result::OK);
    k.state().garage.clear();
    const Value m = k.manager({});
    const Value answer = k.call(k.file(m), "loadInstance");
    // loadInstance answers an array of a result word and a game object. That game is loaded beside
    // the running one and kept in loaded_games, so its garage has one car although the running
    // garage was just emptied.
    ASSERT_EQ(answer.kind, script::Kind::array);
    ASSERT_EQ(item(answer, 0).to_string(), "OK");
    const Value game = item(answer, 1);
    const Value garage = k.member(game, "garage");
    EXPECT_EQ(k.member(garage, "count").integer, 1);
    ASSERT_EQ(k.natives->loaded_games.size(), 1u);
    EXPECT_EQ(k.natives->loaded_games[0]->garage.at(0).label, "car_b");
}

TEST(CardManager, GarbageSaveAnswersInvalidAndNextSaveGoesElsewhere) {
    CardKit k;
    k.save_into(k.path("memorycard"));
    // The script's load answers INVALID_FILE for these bytes. The save after it answers OK but
    // goes to games/0002, the same care that write_game takes after a failed load.
    write_file(k.payload(k.path("memorycard")), std::string(300, '\x11'));
    const Value m = k.manager({});
    const Value f = k.file(m);
    EXPECT_EQ(k.call(f, "load").to_string(), "INVALID_FILE");
    EXPECT_EQ(k.call(f, "save").to_string(), "OK");
    EXPECT_EQ(read_file(k.payload(k.path("memorycard"))), std::string(300, '\x11'));
    EXPECT_EQ(k.library().current(), k.path("games/0002"));
}

TEST(CardManager, SecondSlotSeesANewFolder) {
    CardKit k;
    // Port 1 is the second slot. The folder memorycard2 does not exist yet, so isConnect is 0 and
    // isExist is -1, no card; later a connected card with a save answers 1 and 0.
    const Value first = k.manager({S("MODE_LOAD_GAME"), I(1)});
    EXPECT_EQ(k.call(first, "isConnect").integer, 0);
    EXPECT_EQ(k.call(k.file(first), "isExist").integer, -1);
    fs::create_directories(k.path("memorycard2"));
    k.save_into(k.path("memorycard2"));
    const Value second = k.manager({S("MODE_LOAD_GAME"), I(1)});
    EXPECT_EQ(k.call(second, "isConnect").integer, 1);
    EXPECT_EQ(k.call(k.file(second), "isExist").integer, 0);
    EXPECT_EQ(item(k.call(k.file(second), "loadInstance"), 0).to_string(), "OK");
    // A manager keeps the slot as it found it when it was made: the first still answers -1, and
    // only the one made after the folder appeared sees the card.
    EXPECT_EQ(k.call(k.file(first), "isExist").integer, -1);
}

TEST(CardManager, MembersTakeAnyArguments) {
    CardKit k;
    const std::vector<Value> junk = {S("x"), I(-4), Value{}, Value::array({I(1)}), menu::args::of_float(-2.5f)};
    // The answers are not checked here. What counts is that text, negative numbers, nil, arrays
    // and floats among the arguments still let each call return, since a throw would fail the
    // test.
    const Value m = k.manager(junk);
    for (const char* name : {"isConnect", "isFormat", "isChanged", "isUseNewFile", "isNoFile", "clear", "test", "save"})
        k.call(m, name, junk);
    const Value f = k.file(m);
    for (const char* name : {"isExist", "load", "loadInstance", "readSize", "format", "dump", "getIconTexture",
                             "dataFileSize", "remove", "save", "saveNew"})
        k.call(f, name, junk);
    EXPECT_TRUE(k.state().saved_game);
}

// A licence record standing in for the shorter edition's, with a default name the scripts read
// and write, hung on the game object.
struct StandInLicense {
    std::shared_ptr<menu::LicenseRecord> record = std::make_shared<menu::LicenseRecord>();
    std::string name;
    std::vector<std::string> names_set;

    // The two methods hold a pointer to this object, so it must neither move nor go away while the
    // game can still call them. The record has to hang on the game before a save or load, because
    // that is where the natives look for it.
    void hang_on(menu::Object& game) {
        record->method("getDefaultName", [this](script::Vm&, const Value&, std::span<const Value>) {
            return Value::string(name);
        });
        record->method("setDefaultName", [this](script::Vm&, const Value&, std::span<const Value> args) {
            names_set.push_back(args.empty() ? "(none)" : args[0].to_string());
            return Value{};
        });
        game.set("license", record->as_value());
    }
    // Unit i's bytes all (i + 1) and its first word the unit's index.
    void fill() {
        // A first byte that differs from the fill shows a unit that is shifted or out of place:
        // unit 3 is 3, 4, 4 and so on.
        for (std::size_t i = 0; i < record->units.size(); ++i) {
            record->units[i].fill(static_cast<std::uint8_t>(i + 1));
            record->units[i][0] = static_cast<std::uint8_t>(i);
        }
    }
};

// Without a code each edition saves under its own default code and in its own form: the
// shorter edition's unscrambled payload without a garage, the full edition's scrambled payload
// with one; each loads back.
TEST(CardNatives, AnEmptyCodeSavesEachEditionInItsOwnForm) {
    struct Case {
        bool forelap;
        const char* folder;
    };
    for (const Case c : {Case{true, "BIKELV-00402GAMEDATA"}, Case{false, "BAKELV-00401GAMEDATA"}}) {
        SCOPED_TRACE(c.folder);
        RuntimeKit probe(!c.forelap);
        // The shorter edition's database lies in its own folder.
        const std::string full_folder = "specdb/DB/";
        for (const auto& [path, bytes] : CarDb{}.files())
            probe.files.add(c.forelap ? "specdb/VX4_FORELAP/" + path.substr(full_folder.size()) : path, bytes);
        if (c.forelap) probe.files.add("config/config-forelap.adc", std::string("x"));
        menu::RuntimeConfig config = probe.config();
        config.card_code = "";
        auto rt = probe.runtime(config);
        menu::install_fallback_world(*rt);
        const auto natives = menu::natives_of(*rt);
        ASSERT_EQ(rt->is_forelap(), c.forelap);
        GameState& s = rt->state();
        natives->make_game();
        StandInLicense license;
        license.hang_on(*natives->game);
        license.fill();
        license.name = "Ayla";
        s.username = "Ayla";
        s.money = 4321;
        const auto kept = license.record->units;
        ASSERT_EQ(natives->write_game("Game Data"), Result::OK);

        const fs::path folder = fs::path(config.user_folder) / "memorycard" / c.folder;
        const std::vector<std::uint8_t> file = read_bytes(folder / c.folder);
        // One payload is tried as both forms, and it must be accepted by its own edition's reader
        // and refused by the other: valid_forelap for the shorter edition, unscramble for the full
        // one. Only the full edition has a garage file beside the payload.
        EXPECT_EQ(save::valid_forelap(file), c.forelap);
        EXPECT_EQ(save::unscramble(file, 0, 0).has_value(), !c.forelap);
        EXPECT_EQ(fs::exists(folder / "garage"), !c.forelap);

        // The licence units, name, money and licence bytes are wiped so that only the file can
        // bring them back.
        for (auto& unit : license.record->units) unit.fill(0);
        s.username.clear();
        s.money = 0;
        s.forelap_licences.clear();
        ASSERT_EQ(natives->load_game(), Result::OK);
        EXPECT_EQ(s.username, "Ayla");
        if (c.forelap) {
            EXPECT_TRUE(license.record->units == kept);
            EXPECT_EQ(license.names_set, std::vector<std::string>{"Ayla"});
        } else {
            EXPECT_EQ(s.money, 4321);
        }
    }
}

// The full form that a Forelap game got under the shorter edition's own code before that code
// counted as Forelap: the next save of that game leaves it as it is and goes into a new card
// folder, which becomes the current card and loads back.
TEST(CardNatives, AForelapGameKeepsAnEarlierSaveOfTheFullFormUnderItsCode) {
    RuntimeKit probe(false);
    const std::string full_folder = "specdb/DB/";
    for (const auto& [path, bytes] : CarDb{}.files())
        probe.files.add("specdb/VX4_FORELAP/" + path.substr(full_folder.size()), bytes);
    probe.files.add("config/config-forelap.adc", std::string("x"));
    menu::RuntimeConfig config = probe.config();
    config.card_code = "";
    const fs::path card = fs::path(config.user_folder) / "memorycard";
    const std::string own = "BIKELV-00402GAMEDATA";
    auto rt = probe.runtime(config);
    menu::install_fallback_world(*rt);
    const auto natives = menu::natives_of(*rt);
    ASSERT_TRUE(rt->is_forelap());
    {
        // The earlier save is made with the full edition's code and then renamed. Folder and
        // payload share one name, so both need renaming, the folder first, since the second path
        // already goes through the new folder name.
        GameState earlier;
        earlier.username = "Earlier";
        save::GameSave full(card.string(), natives->codes(), {}, "BAKELV-00401");
        ASSERT_EQ(full.save_new(earlier, "Game Data"), Result::OK);
        fs::rename(card / "BAKELV-00401GAMEDATA", card / own);
        fs::rename(card / own / "BAKELV-00401GAMEDATA", card / own / own);
    }
    const std::vector<std::uint8_t> payload = read_bytes(card / own / own);
    const std::vector<std::uint8_t> garage = read_bytes(card / own / "garage");
    ASSERT_TRUE(save::unscramble(payload, 0, 0));

    // The shorter edition's player name comes from its licence record.
    natives->make_game();
    StandInLicense license;
    license.hang_on(*natives->game);
    license.name = "Ayla";
    ASSERT_EQ(natives->write_game("Game Data"), Result::OK);
    EXPECT_EQ(read_bytes(card / own / own), payload);
    EXPECT_EQ(read_bytes(card / own / "garage"), garage);
    const std::string moved = natives->card()->card();
    EXPECT_EQ(fs::path(moved), fs::path(config.user_folder) / "games" / "0002");
    EXPECT_TRUE(save::valid_forelap(read_bytes(fs::path(moved) / own / own)));
    EXPECT_FALSE(fs::exists(fs::path(moved) / own / "garage"));

    auto next = probe.runtime(config);
    menu::install_fallback_world(*next);
    const auto again = menu::natives_of(*next);
    EXPECT_EQ(again->card()->card(), moved);
    ASSERT_EQ(again->load_game(), Result::OK);
    EXPECT_EQ(next->state().username, "Ayla");
}

TEST(CardNatives, ForelapLicencesAndNameGoIntoTheStateAndBack) {
    CardKit k(false, true, false, true);
    ASSERT_TRUE(k.rt->is_forelap());
    k.natives->make_game();
    StandInLicense license;
    license.hang_on(*k.natives->game);
    license.fill();
    license.name = "Ayla";
    // Copies the units end to end into the state: 48 units of 736 bytes make 35328. Byte 736 is
    // the first of unit 1, so 1, and byte 736 + 735 is its last, so 2; the final byte belongs to
    // unit 47 and is 48. The name comes from getDefaultName.
    menu::forelap_into_state(*k.natives);
    const std::vector<std::uint8_t>& bytes = k.state().forelap_licences;
    ASSERT_EQ(bytes.size(), 35328u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1);
    EXPECT_EQ(bytes[736], 1);
    EXPECT_EQ(bytes[736 + 735], 2);
    EXPECT_EQ(bytes[47 * 736], 47);
    EXPECT_EQ(bytes[35327], 48);
    EXPECT_EQ(k.state().username, "Ayla");

    const auto kept = license.record->units;
    // The way back: zeroed units are filled from the state, and the new name set there shows that
    // it is handed on to setDefaultName, once.
    for (auto& unit : license.record->units) unit.fill(0);
    k.state().username = "Bren";
    menu::forelap_from_state(*k.natives);
    EXPECT_TRUE(license.record->units == kept);
    EXPECT_EQ(license.names_set, std::vector<std::string>{"Bren"});
}

TEST(CardNatives, ForelapLicencesThroughASavedGame) {
    CardKit k(false, true, false, true);
    k.natives->make_game();
    StandInLicense license;
    license.hang_on(*k.natives->game);
    license.fill();
    license.name = "Ayla";
    ASSERT_EQ(k.natives->write_game("Game Data"), Result::OK);
    const auto kept = license.record->units;
    for (auto& unit : license.record->units) unit.fill(0);
    // The state's copy goes too, not only the units; otherwise the record could be refilled from
    // memory and the file would go untested.
    k.state().forelap_licences.clear();
    k.state().username.clear();
    ASSERT_EQ(k.natives->load_game(), Result::OK);
    EXPECT_TRUE(license.record->units == kept);
    EXPECT_EQ(k.state().forelap_licences.size(), 35328u);
}

TEST(CardNatives, LicenceUnitsNeedARecordAndTheWholeBlock) {
    CardKit k(false, true, false, true);
    k.natives->make_game();
    menu::Object& game = *k.natives->game;
    // With nil in place of the record there are no units to read and nothing to load into, even
    // for a block of the right size.
    game.set("license", Value{});
    EXPECT_TRUE(menu::forelap_license_units(game).empty());
    EXPECT_FALSE(menu::forelap_license_load(game, std::vector<std::uint8_t>(35328, 7)));
    // The state keeps what a save gave it when the game object has no licence record.
    k.state().forelap_licences.assign(35328, 9);
    menu::forelap_from_state(*k.natives);
    StandInLicense license;
    license.hang_on(game);
    // An empty block, one byte less, one byte more and a single unit are all refused. The record
    // is new, so a first byte that is still 0 shows that copying did not begin before the size was
    // checked.
    for (std::size_t size : {std::size_t{0}, std::size_t{35327}, std::size_t{35329}, std::size_t{736}}) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(menu::forelap_license_load(game, std::vector<std::uint8_t>(size, 7)));
        EXPECT_EQ(license.record->units[0][0], 0);
    }
    EXPECT_TRUE(menu::forelap_license_load(game, std::vector<std::uint8_t>(35328, 7)));
    EXPECT_EQ(license.record->units[47][735], 7);
    EXPECT_EQ(menu::forelap_license_units(game), std::vector<std::uint8_t>(35328, 7));
}

TEST(CardNatives, FullEditionLeavesTheLicenceAlone) {
    CardKit k;
    ASSERT_FALSE(k.rt->is_forelap());
    k.natives->make_game();
    StandInLicense license;
    license.hang_on(*k.natives->game);
    license.fill();
    license.name = "Ayla";
    k.state().username = "Bren";
    // In the full edition both directions do nothing, even with a record on the game and a block
    // of the right size in the state: no bytes come in, the name stays Bren, and unit 3 keeps the
    // 4 from fill().
    menu::forelap_into_state(*k.natives);
    EXPECT_TRUE(k.state().forelap_licences.empty());
    EXPECT_EQ(k.state().username, "Bren");
    k.state().forelap_licences.assign(35328, 0);
    menu::forelap_from_state(*k.natives);
    EXPECT_EQ(license.record->units[3][1], 4);
    EXPECT_TRUE(license.names_set.empty());
}

// The outside card model (tests/engine/saves/card_reference.py) lists the files of a card image:
// "name size" lines of the folder's files.
std::string model_sizes(const std::string& image, const std::string& folder) {
    // A small Python filter behind the pipe reads the model's lines, keeps track of the last
    // folder named and prints the files of the wanted one. Contents come as hex, so the size is
    // that of the decoded bytes, and a dash stands for an empty file.
    const std::string sizes = "python3 -c \"import sys\nf=None\nfor l in sys.stdin:\n w=l.split()\n"
                              " if w[0]=='folder': f=w[1]\n elif w[0]=='file' and f=='" + folder +
                              "': print(w[1], 0 if w[2]=='-' else len(bytes.fromhex(w[2])))\"";
    const auto out = command_output("python3 " + std::string(KELV_SAVES_TEST_DIR) + "/card_reference.py check " +
                                    image + " | " + sizes);
    // A pipe gives the status of its last command, here the filter, so the caller runs the check
    // on its own first.
    EXPECT_EQ(out.status, 0);
    return out.out;
}

TEST(CardManager, AGameSavedNewReadsInTheOutsideCardModel) {
    if (!require_program("python3")) return;
    CardKit k;
    const Value m = k.manager({S("MODE_SAVE_GAME"), I(0)});
    ASSERT_EQ(k.call(k.file(m), "saveNew", {I(0), S("Game Data")}).to_string(), "OK");
    std::string error;
    const auto image = save::export_card(k.natives->card()->card(), std::nullopt, &error, kCode);
    ASSERT_FALSE(image.empty()) << error;
    const std::string path = k.path("export.ps2");
    write_file(path, std::string(image.begin(), image.end()));
    const auto check = command_output("python3 " + std::string(KELV_SAVES_TEST_DIR) + "/card_reference.py check " + path);
    ASSERT_EQ(check.status, 0) << check.out;
    ASSERT_NE(check.out.find("\nok blocks"), std::string::npos) << check.out.substr(0, 400);
    const std::string name = k.library().name();
    const std::string sizes = model_sizes(path, name);
    EXPECT_NE(sizes.find("garage 1280064\n"), std::string::npos) << sizes;
    EXPECT_NE(sizes.find(name + " 237760\n"), std::string::npos) << sizes;
}

// A card page's script: records what a save game manager's file answers to `saveNew` and then
// to `isExist`.
TEST(CardManager, AnAssembledScriptSavesThroughTheManager) {
    CardKit k;
    // Pushes the file object of a new manager. The script uses it twice, so isExist is asked of
    // another manager than the one that saved, and its 0 has to come from the card.
    const std::string file = "VARIABLE_PUSH main MMemoryCardManager 1\nEVAL\nSTRING_CONST \"MODE_SAVE_GAME\"\n"
                             "INT_CONST 0\nCALL 2\nATTRIBUTE_PUSH getFile\nEVAL\nCALL 0\n";
    k.kit.add_script("cards", "STRING_CONST \"menu\"\nREQUIRE\nVARIABLE_PUSH main record 0\nEVAL\n" + file +
                                  "ATTRIBUTE_PUSH saveNew\nEVAL\nINT_CONST 0\nSTRING_CONST \"Game Data\"\nCALL 2\n"
                                  "CALL 1\nPOP\nVARIABLE_PUSH main record 0\nEVAL\n" + file +
                                  "ATTRIBUTE_PUSH isExist\nEVAL\nCALL 0\nCALL 1\nPOP\n");
    std::vector<std::string> log;
    define_recorder(*k.rt, "record", log);
    k.rt->vm().require("cards");
    EXPECT_EQ(log, (std::vector<std::string>{"OK", "0"}));
    EXPECT_TRUE(fs::is_regular_file(k.payload(k.path("memorycard"))));
}

} // namespace
} // namespace kelv::test
