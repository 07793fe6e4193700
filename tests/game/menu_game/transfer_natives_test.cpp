/*
 * Tests how credits and licences from earlier games' saves are carried into the running game
 * through the card manager's script methods. An isExist probe collects the saves it can find;
 * inside a script task with the chooser on, it waits until the test takes the choice, answers it
 * and updates the runtime, and otherwise it takes the first save. The matching inherit method then
 * applies the chosen save to the game state. Both steps share the TransferState held by the
 * natives, which a new "MODE_OPERATION" manager on port 0 starts afresh. Index 0 of its arrays
 * belongs to credits, index 1 to licences.
 */
#include "game/menu_game/game_natives.h"

#include "game/menu/object.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/transfer_natives.h"
#include "game/save/edition_codes.h"
#include "game/script/vm.h"
#include "tests/game/menu_game/car_db_fixture.h"
#include "tests/support/earlier_files.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/text_table_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using menu::Probe;
using script::Value;

const std::string kCode = "BAQXZV-20417";
const std::string kCreditsKey = "exist vx3 data on slot n. inherit license?";
const std::string kLicensesKey = "exist vx4p data on slot n. inherit license?";
const std::string kPage = "Root::StatusRoot";
const std::string kCreditsQuestion = "Slot %d holds a save.  Take its credits from VX3?";
// The first sentence ends in a line break and "from VX3" occurs twice, so a rewording has to skip
// the white space and replace both places.
const std::string kLicensesQuestion = "Slot %d holds data.\n Inherit licenses from VX3? Or from VX3 again?";

// The scripts: each function records what the card manager's method answered it.
const char* kListing = R"(
FUNCTION_DEFINE ask_credits(m)
  VARIABLE_PUSH main record 1
  EVAL
  VARIABLE_PUSH m 0
  EVAL
  ATTRIBUTE_PUSH isExistVX3Data
  CALL 0
  CALL 1
  POP
end
FUNCTION_DEFINE ask_licenses(m)
  VARIABLE_PUSH main record 1
  EVAL
  VARIABLE_PUSH m 0
  EVAL
  ATTRIBUTE_PUSH isExistVX4pData
  CALL 0
  CALL 1
  POP
end
)";

// Copies by range, so zero bytes inside a save survive; building from a C string would stop at the
// first one.
std::string text_of(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// A race table of "r0" (unit 0), "l0b0001".."l0b0016" (units 1 to 16) and "l0a0001".."l0a0015"
// (units 17 to 31); "l0a0016" is missing.
std::map<std::string, DbBytes> race_db_files() {
    // Starts from the fixture's car database and replaces its race label list and race table.
    std::map<std::string, DbBytes> files = CarDb{}.files();
    std::vector<std::pair<std::string, std::uint32_t>> labels{{"r0", 10}};
    std::vector<DbRow> rows{{10, DbBytes(8, 0)}};
    for (std::uint32_t t = 1; t <= 16; ++t) {
        char b[16], a[16];
        std::snprintf(b, sizeof b, "l0b%04u", t);
        std::snprintf(a, sizeof a, "l0a%04u", t);
        labels.emplace_back(b, 100 + t);
        rows.push_back({100 + t, DbBytes(8, 0)});
        // Skipping the last "a" label leaves 1 + 16 + 15 = 32 rows, units 0 to 31, so no label
        // leads to unit 32.
        if (t == 16) continue;
        labels.emplace_back(a, 200 + t);
        rows.push_back({200 + t, DbBytes(8, 0)});
    }
    // The loop adds "b" and "a" rows in turn, but a unit's number is its row's place by id.
    // Sorted, id 10 is unit 0, ids 101 to 116 are units 1 to 16, and ids 201 to 215 are units 17
    // to 31.
    std::sort(rows.begin(), rows.end(), [](const DbRow& x, const DbRow& y) { return x.id < y.id; });
    files["specdb/DB/RACE.idi"] = label_list(labels);
    files["specdb/DB/RACE.dbt"] = plain_table(8, rows);
    return files;
}

// A booted runtime together with the folders its probes search. Members are destroyed in reverse
// order, so natives lets go before rt, and rt goes before the file kit and the sibling folder it
// was configured with. Tests place their saves after construction, because a probe looks at the
// disk when it is called.
struct TransferKit {
    RuntimeKit kit;
    TempDir sibling;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<menu::GameNatives> natives;
    std::vector<std::string> log;
    std::string saves;
    std::string region;

    // What a test may vary. With chooser on, a probe run as a task waits for the player's answer;
    // fixed switches the runtime to the console's own card flow.
    struct Setup {
        std::string region = "us";
        std::string language = "US";
        bool chooser = true;
        bool fixed = false;
    };

    explicit TransferKit(Setup setup) {
        EXPECT_TRUE(set_made_up_earlier_folders());
        for (const auto& [path, bytes] : race_db_files()) kit.files.add(path, bytes);
        kit.add_main(kListing);
        kit.add_project("p", layout_root("Root", {}));
        // Both languages get the same questions, so a test can tell whether a rewording happened
        // by comparing with the constants above.
        for (const char* language : {"US", "JP"})
            kit.files.add(std::string("projects/p/") + language + "/rtext.rt2",
                          text_table({{kPage, {{kCreditsKey, kCreditsQuestion}, {kLicensesKey, kLicensesQuestion}}}}));
        menu::RuntimeConfig c = kit.config();
        c.card_code = kCode;
        c.region = setup.region;
        c.language = setup.language;
        c.earlier_saves = setup.chooser;
        c.earlier_data_folder = sibling.path().string();
        c.console_card_flow = setup.fixed;
        saves = c.user_folder;
        region = c.region;
        rt = kit.runtime(c);
        menu::install_fallback_world(*rt);
        // The scripts in kListing call "record" with each probe's answer, so an empty log means
        // that a probe is still waiting.
        define_recorder(*rt, "record", log);
        rt->boot();
        natives = menu::natives_of(*rt);
    }
    TransferKit() : TransferKit(Setup{}) {}
    // The call takes no object, so what it clears is shared by the kits alive at that moment.
    // Tests that build several kits keep them until the end of their scope.
    ~TransferKit() { save::clear_edition_codes(); }

    // Kept out of the constructor, since the transfer also has to work with no project open. Tests
    // that look at a question must call this first.
    void open_project() { rt->start_project("p", ""); }

    // With the default arguments each call resets the transfer, so a test that builds on an
    // earlier probe must keep the returned value instead of asking for a new manager. An empty
    // port leaves the argument out altogether, which is not the same as passing 0.
    Value manager(const std::string& mode = "MODE_OPERATION", std::optional<std::int32_t> port = 0) {
        std::vector<Value> args{Value::string(mode)};
        if (port) args.push_back(Value::of_int(*port));
        return natives->make_card_manager(args);
    }
    // The method called straight from the program, where nothing can wait.
    std::string call(const Value& m, const std::string& method) {
        // With no task to suspend, a probe called here takes the first save at once, even when the
        // chooser is on. The answer comes back as text, such as "OK".
        return rt->vm().call(rt->vm().attribute(m, method)).to_string();
    }
    // The script function run as a task of the runtime.
    void run(const std::string& function, const Value& m) {
        // The task runs at once up to its first wait. A probe that need not ask has logged its
        // answer by the time this returns; a waiting one goes on in a later update of the runtime.
        rt->run(rt->vm().root->find(function)->value, {m}, function, {});
    }
    // Needs an existing transfer, so make a manager before calling this.
    menu::TransferState& state() { return *natives->transfer; }
    const std::string* question(const std::string& key) { return rt->project()->texts.find(kPage, key); }
    bool noted(const std::string& text) const {
        return std::find(rt->notes().begin(), rt->notes().end(), text) != rt->notes().end();
    }

    // Saves in the places the probes look.
    void sibling_save(const std::string& name, std::int64_t credits, const std::string& comment) {
        // Regions other than "us" and "uk" share the "jp" folder here, so a save written for "kr"
        // lands in saves/jp/.
        const std::string folder = region == "us" ? "saves/" : region == "uk" ? "saves/eu/" : "saves/jp/";
        write_file(sibling.path() / folder / name, torv_save_text(credits, comment));
    }
    // A save's data file bears the name of its own folder, hence the repeated path part.
    void card_folder(const std::string& card, const std::string& folder, const std::vector<std::uint8_t>& data) {
        write_file(fs::path(saves) / card / folder / folder, text_of(data));
    }
};

// Twenty-five medals, all won, which is enough for both licences. The tests pass 84 as the offset
// for the European folder and keep 52 for the Japanese one.
std::vector<std::uint8_t> all_medals(const std::string& name, std::size_t at = 52) {
    return forelap_file(at, std::vector<std::int8_t>(25, 1), name);
}

TEST(TransferNatives, ProbeWaitsForTheChooserAndResumesWithItsAnswer) {
    for (const bool declined : {false, true}) {
        SCOPED_TRACE(declined);
        TransferKit k;
        k.sibling_save("s.sav", 700, "Sibling");
        const Value m = k.manager();
        k.run("ask_credits", m);
        // Updates without an answer must not let the script go on.
        for (int i = 0; i < 3; ++i) k.rt->update();
        EXPECT_TRUE(k.log.empty());
        EXPECT_TRUE(k.state().awaiting);
        auto choice = menu::take_transfer_choice(*k.rt);
        ASSERT_TRUE(choice);
        // The choice is handed out once; a second take finds nothing although the probe is still
        // waiting.
        EXPECT_FALSE(menu::take_transfer_choice(*k.rt));
        ASSERT_EQ(choice->games.size(), 1u);
        EXPECT_EQ(choice->games[0].name, "Sibling");
        // Taking the choice is not answering it, so another update changes nothing.
        k.rt->update();
        EXPECT_TRUE(k.log.empty());
        std::optional<save::EarlierGame> answer;
        if (!declined) answer = choice->games[0];
        // Answering stores the result, and the script itself resumes in the update that follows.
        // An empty answer means the player declined.
        menu::answer_transfer_choice(*k.rt, answer);
        k.rt->update();
        ASSERT_EQ(k.log.size(), 1u);
        EXPECT_EQ(k.log[0], declined ? "FILE_NOT_FOUND" : "OK");
        EXPECT_EQ(k.state().declined, declined);
        EXPECT_FALSE(k.state().awaiting);
        EXPECT_TRUE(k.state().done[0]);
        EXPECT_TRUE(k.noted(declined ? "transfer: nothing chosen" : "transfer: Sibling (Torvane)"));
        EXPECT_EQ(k.call(m, "inheritVX3Data"), declined ? "FILE_NOT_FOUND" : "OK");
        EXPECT_EQ(k.rt->state().money, declined ? 0 : 700);
    }
}

TEST(TransferNatives, ChoiceOffersSavesInOrder) {
    TransferKit k;
    k.sibling_save("s.sav", 700, "Sibling");
    k.card_folder("games/0002", kForelapJapan, all_medals("LIB"));
    k.card_folder("memorycard", kForelapJapan, all_medals("OWN"));
    k.card_folder("memorycard", kForelapEurope, all_medals("EU", 84));
    k.card_folder("memorycard", kVx3Us, Vx3File{}.bytes());
    // Dates this save an hour ahead, clear of the file system's time resolution, so it is surely
    // newer than "OWN", which it precedes in the expected list.
    fs::last_write_time(fs::path(k.saves) / "games/0002" / kForelapJapan / kForelapJapan,
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    k.run("ask_licenses", k.manager());
    const auto choice = menu::take_transfer_choice(*k.rt);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->probe, Probe::licenses);
    EXPECT_TRUE(choice->third_games);
    EXPECT_TRUE(choice->forelap_games);
    EXPECT_EQ(choice->region, "us");
    EXPECT_EQ(choice->searched_folder, k.sibling.path().string() + "/saves/");
    std::vector<std::string> found;
    for (const auto& g : choice->games) found.push_back(g.name + " (" + g.source + ")");
    EXPECT_EQ(found, (std::vector<std::string>{"Sibling (Torvane)", "LIB (VX4 Forelap, saved in this app)",
                                               "OWN (VX4 Forelap, saved in this app)", "EU (VX4 Forelap, PS2 save folder)",
                                               "RACER (PS2 save folder)"}));

    // Credits on another region offer no Forelap saves and no sibling folder for "kr".
    TransferKit j({.region = "kr"});
    j.sibling_save("s.sav", 700, "Sibling");
    j.run("ask_credits", j.manager());
    const auto credits = menu::take_transfer_choice(*j.rt);
    ASSERT_TRUE(credits);
    EXPECT_TRUE(credits->third_games);
    EXPECT_FALSE(credits->forelap_games);
    // The save written above is on disk, yet "kr" has no sibling folder to search, so the list is
    // empty while the choice is still offered.
    EXPECT_TRUE(credits->games.empty());
    EXPECT_EQ(credits->searched_folder, "");
}

TEST(TransferNatives, WithoutTaskOrChooserTheFirstSaveIsTaken) {
    TransferKit k;
    k.sibling_save("a.sav", 5, "First");
    k.card_folder("memorycard", kVx3Us, Vx3File{}.bytes());
    const Value m = k.manager();
    // The chooser is on, but a direct call cannot wait. The sibling folder comes before the card,
    // so "First" wins over the card's save.
    EXPECT_EQ(k.call(m, "isExistVX3Data"), "OK");
    EXPECT_FALSE(menu::take_transfer_choice(*k.rt));
    EXPECT_EQ(k.state().chosen[0]->name, "First");
    EXPECT_TRUE(k.noted("transfer: First (Torvane)"));

    TransferKit off({.chooser = false});
    off.card_folder("memorycard", kVx3Us, Vx3File{}.bytes());
    // This time there is a task that could wait, but the chooser is off, so the script has its
    // answer as soon as run returns.
    off.run("ask_credits", off.manager());
    EXPECT_FALSE(menu::take_transfer_choice(*off.rt));
    ASSERT_EQ(off.log, std::vector<std::string>{"OK"});
    EXPECT_EQ(off.state().chosen[0]->source, "PS2 save folder");

    TransferKit none({.chooser = false});
    EXPECT_EQ(none.call(none.manager(), "isExistVX4pData"), "FILE_NOT_FOUND");
    EXPECT_TRUE(none.noted("transfer: nothing chosen"));
}

TEST(TransferNatives, ChoiceWithNothingWaitingIsDropped) {
    TransferKit k;
    save::EarlierGame game;
    game.name = "Stray";
    menu::answer_transfer_choice(*k.rt, game);
    // No manager has been made yet, so the transfer may not exist and the pointer is tested first.
    EXPECT_FALSE(k.natives->transfer && k.natives->transfer->chosen[0]);
    const Value m = k.manager();
    // Now a transfer exists but no probe is waiting; the stray answer must leave no choice, no
    // done flag and no note.
    menu::answer_transfer_choice(*k.rt, game);
    EXPECT_FALSE(k.state().chosen[0]);
    EXPECT_FALSE(k.state().done[0]);
    EXPECT_FALSE(k.noted("transfer: Stray ()"));
    EXPECT_EQ(k.call(m, "inheritVX3Data"), "FILE_NOT_FOUND");
}

TEST(TransferNatives, SecondCreditsProbeAnswersWithoutAsking) {
    TransferKit k;
    k.sibling_save("s.sav", 700, "Sibling");
    const Value m = k.manager();
    k.run("ask_credits", m);
    auto choice = menu::take_transfer_choice(*k.rt);
    ASSERT_TRUE(choice);
    menu::answer_transfer_choice(*k.rt, choice->games[0]);
    k.rt->update();
    // The first probe has set its done flag, so the same manager answers from the stored choice
    // and offers nothing.
    k.run("ask_credits", m);
    EXPECT_FALSE(menu::take_transfer_choice(*k.rt));
    EXPECT_EQ(k.log, (std::vector<std::string>{"OK", "OK"}));
}

TEST(TransferNatives, CreditsFollowTheLicenceAnswer) {
    // A third-game save taken for licences serves the credits too.
    TransferKit k;
    k.card_folder("memorycard", kVx3Us, Vx3File{}.bytes());
    const Value m = k.manager();
    k.run("ask_licenses", m);
    auto choice = menu::take_transfer_choice(*k.rt);
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->games.size(), 1u);
    menu::answer_transfer_choice(*k.rt, choice->games[0]);
    k.rt->update();
    // Clears the licence probe's note, so the one checked below must come from the credits probe.
    k.rt->clear_notes();
    k.run("ask_credits", m);
    EXPECT_FALSE(menu::take_transfer_choice(*k.rt));
    EXPECT_EQ(k.log, (std::vector<std::string>{"OK", "OK"}));
    // The credits entry was filled from the licence choice without a question.
    EXPECT_EQ(k.state().chosen[0]->name, "RACER");
    EXPECT_TRUE(k.noted("transfer: RACER (PS2 save folder)"));
    EXPECT_EQ(k.call(m, "inheritVX3Data"), "OK");
    EXPECT_EQ(k.rt->state().money, 5000);
    EXPECT_TRUE(k.noted("transfer: 5000 credits from RACER"));

    // After the player declined, the credits probe answers at once with nothing.
    TransferKit d;
    d.card_folder("memorycard", kVx3Us, Vx3File{}.bytes());
    const Value n = d.manager();
    d.run("ask_licenses", n);
    ASSERT_TRUE(menu::take_transfer_choice(*d.rt));
    // Declining the licences counts for the credits as well, although the save is still on the
    // card.
    menu::answer_transfer_choice(*d.rt, std::nullopt);
    d.rt->update();
    d.rt->clear_notes();
    d.run("ask_credits", n);
    EXPECT_FALSE(menu::take_transfer_choice(*d.rt));
    EXPECT_EQ(d.log, (std::vector<std::string>{"FILE_NOT_FOUND", "FILE_NOT_FOUND"}));
    EXPECT_TRUE(d.noted("transfer: nothing chosen"));

    // A Forelap save taken for licences leaves the credits probe to ask.
    TransferKit f({.region = "jp"});
    f.card_folder("memorycard", kForelapEurope, all_medals("EU", 84));
    Vx3File japan;
    japan.region = 0;
    f.card_folder("memorycard", kVx3Japan, japan.bytes());
    const Value o = f.manager();
    f.run("ask_licenses", o);
    choice = menu::take_transfer_choice(*f.rt);
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->games.size(), 1u);
    // Kind 1 is a Forelap save. On "jp" the licence probe offers it alone, although a VX3 save
    // lies on the same card.
    EXPECT_EQ(choice->games[0].kind, 1);
    menu::answer_transfer_choice(*f.rt, choice->games[0]);
    f.rt->update();
    // A Forelap save cannot supply credits, so this probe must ask again and now offers the VX3
    // save.
    f.run("ask_credits", o);
    choice = menu::take_transfer_choice(*f.rt);
    ASSERT_TRUE(choice);
    ASSERT_EQ(choice->games.size(), 1u);
    EXPECT_EQ(choice->games[0].name, "RACER");
}

TEST(TransferNatives, OtherPortsAndFreshTransfers) {
    TransferKit k({.chooser = false});
    k.card_folder("memorycard", kVx3Us, Vx3File{}.bytes());
    const Value second = k.manager("MODE_OPERATION", 1);
    EXPECT_EQ(k.call(second, "isExistVX3Data"), "FILE_NOT_FOUND");
    EXPECT_EQ(k.call(second, "isExistVX4pData"), "FILE_NOT_FOUND");
    // A probe on the other port finds nothing and must not mark the transfer as done, or port 0
    // would later be answered from it.
    EXPECT_FALSE(k.state().done[0]);
    EXPECT_FALSE(k.state().done[1]);

    EXPECT_EQ(k.call(k.manager(), "isExistVX3Data"), "OK");
    // With the folder gone, an "OK" below can come just from the remembered choice, and the last
    // probe's failure proves that the memory was dropped.
    fs::remove_all(fs::path(k.saves) / "memorycard" / kVx3Us);
    // Without the port, or with another mode, the transfer goes on.
    EXPECT_EQ(k.call(k.manager("MODE_OPERATION", std::nullopt), "isExistVX3Data"), "OK");
    EXPECT_EQ(k.call(k.manager("MODE_SAVE", 0), "isExistVX3Data"), "OK");
    EXPECT_TRUE(k.state().done[0]);
    // "MODE_OPERATION" on port 0 starts afresh.
    EXPECT_EQ(k.call(k.manager(), "isExistVX3Data"), "FILE_NOT_FOUND");
}

TEST(TransferNatives, FixedCardReadsTheDataFileOfThePortsCard) {
    TransferKit k({.fixed = true});
    k.card_folder("memorycard", kVx3Us, Vx3File{}.bytes());
    const Value m = k.manager();
    EXPECT_EQ(k.call(m, "isExistVX3Data"), "OK");
    EXPECT_EQ(k.state().chosen[0]->credits, 5000u);
    EXPECT_TRUE(k.state().done[0]);
    // On "us" the licences come from the same third-game folder.
    EXPECT_EQ(k.call(m, "isExistVX4pData"), "OK");
    EXPECT_EQ(k.state().chosen[1]->kind, 0);
    // Another port (port 1 builds the second slot's own manager): the second slot's card, here
    // no folder.
    EXPECT_EQ(k.call(k.manager("MODE_X", 2), "isExistVX3Data"), "FILE_NOT_FOUND");
    // In this flow the probe reads the card again each time, so a failed one also drops the choice
    // left by the earlier success.
    EXPECT_FALSE(k.state().chosen[0]);
    fs::create_directories(fs::path(k.saves) / "memorycard2");
    k.card_folder("memorycard2", kVx3Us, Vx3File{.credits = 77}.bytes());
    // The second slot was set up while its folder did not exist; resetting it lets the next
    // manager start from the new folder.
    k.natives->slot2_save.reset();
    EXPECT_EQ(k.call(k.manager("MODE_X", 2), "isExistVX3Data"), "OK");
    EXPECT_EQ(k.state().chosen[0]->credits, 77u);

    TransferKit uk({.region = "uk", .fixed = true});
    uk.card_folder("memorycard", kForelapEurope, all_medals("EURO", 84));
    const Value u = uk.manager();
    // On "uk" the licences come from the Forelap folder, unlike "us" above. A card with that
    // folder alone has nothing for the credits probe.
    EXPECT_EQ(uk.call(u, "isExistVX4pData"), "OK");
    EXPECT_EQ(uk.state().chosen[1]->name, "EURO");
    EXPECT_EQ(uk.state().chosen[1]->licenses, std::vector<std::int8_t>(25, 1));
    EXPECT_EQ(uk.call(u, "isExistVX3Data"), "FILE_NOT_FOUND");
}

TEST(QuestionNamingTheSave, RewritesTheFirstSentence) {
    struct Case {
        const char* question;
        bool forelap;
        const char* out;
    };
    // Everything up to the end of the sentence holding %d gives way to the name, and the white
    // space after it to one line break. So "A. Slot %d holds data. Take it?" becomes the name and
    // "Take it?", with the leading "A." gone too. A question without %d yields empty text, and one
    // with nothing after that sentence yields the bare name. With the Forelap flag set, each "from
    // VX3" in the rest is replaced.
    const Case cases[] = {
        {"Slot %d holds data. Take it?", false, "NAME\nTake it?"},
        {"Slot %d holds data. \r\n Inherit from VX3?", true, "NAME\nInherit from VX4 Forelap?"},
        {"Slot %d. from VX3 and from VX3?", true, "NAME\nfrom VX4 Forelap and from VX4 Forelap?"},
        {"Slot %d. from VX3?", false, "NAME\nfrom VX3?"},
        {"Slot %d holds data", false, "NAME"},
        {"Slot %d holds data.   ", false, "NAME"},
        {"No number. Take it?", false, ""},
        {"A. Slot %d holds data. Take it?", false, "NAME\nTake it?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menu::question_naming_the_save(c.question, "NAME", c.forelap), c.out) << c.question;
}

TEST(TransferNatives, ChoiceRewordsTheDiscsQuestion) {
    TransferKit k({.chooser = false});
    k.open_project();
    ASSERT_TRUE(k.rt->project());
    k.sibling_save("a.sav", 5, "100% Club");
    EXPECT_EQ(k.call(k.manager(), "isExistVX3Data"), "OK");
    ASSERT_TRUE(k.question(kCreditsKey));
    // The question is a format string, so a percent sign in a save's name has to be doubled. The
    // note below is plain text and keeps a single one.
    EXPECT_EQ(*k.question(kCreditsKey), "VX3 game save data: 100%% Club\nTake its credits from VX3?");
    EXPECT_TRUE(k.noted("transfer: 100% Club (Torvane)"));

    // Again with another save: from the disc's own question.
    fs::remove(k.sibling.path() / "saves/a.sav");
    k.sibling_save("b.sav", 5, "Second");
    EXPECT_EQ(k.call(k.manager(), "isExistVX3Data"), "OK");
    EXPECT_EQ(*k.question(kCreditsKey), "VX3 game save data: Second\nTake its credits from VX3?");
    // The disc's question outlives the fresh transfer. The reworded text has no %d left, so a
    // second rewording could not start from it.
    EXPECT_EQ(k.state().disc_questions.at(kCreditsKey), kCreditsQuestion);

    // A Forelap save names the Forelap edition in the second sentence.
    TransferKit f({.region = "uk", .chooser = false});
    f.open_project();
    f.card_folder("memorycard", kForelapEurope, all_medals("Euro", 84));
    EXPECT_EQ(f.call(f.manager(), "isExistVX4pData"), "OK");
    EXPECT_EQ(*f.question(kLicensesKey), "VX4 Forelap game save: Euro\nInherit licenses from VX4 Forelap? Or from VX4 Forelap again?");
    EXPECT_TRUE(f.noted("transfer: Euro (VX4 Forelap, PS2 save folder)"));
}

TEST(TransferNatives, OtherLanguagesAndMissingKeysKeepTheQuestion) {
    TransferKit k({.language = "JP", .chooser = false});
    k.open_project();
    ASSERT_TRUE(k.rt->project());
    k.sibling_save("a.sav", 5, "Named");
    EXPECT_EQ(k.call(k.manager(), "isExistVX3Data"), "OK");
    // The texts are the same as under "US", so the untouched question shows that the language
    // alone stops the rewording. The choice itself is still made and noted.
    EXPECT_EQ(*k.question(kCreditsKey), kCreditsQuestion);
    EXPECT_TRUE(k.noted("transfer: Named (Torvane)"));
    EXPECT_TRUE(k.state().disc_questions.empty());

    // Without a project nothing is reworded, the choice still counts.
    TransferKit n({.chooser = false});
    n.sibling_save("a.sav", 5, "Named");
    EXPECT_EQ(n.call(n.manager(), "isExistVX3Data"), "OK");
    EXPECT_TRUE(n.state().disc_questions.empty());
}

TEST(TransferNatives, CreditsAreAddedOnceChosen) {
    struct Case {
        std::string region;
        std::uint64_t credits;
        const char* answer;
        std::int64_t money;
    };
    // On "us" 250000 is cut to 100000; on "jp" 1234567 becomes 12345, a hundredth with the
    // remainder dropped. A save with no credits is a valid choice, but inheriting from it answers
    // "NO_OPERATION".
    for (const Case& c : {Case{"us", 250000, "OK", 100000}, Case{"jp", 1234567, "OK", 12345}, Case{"us", 0, "NO_OPERATION", 0}}) {
        SCOPED_TRACE(c.region + " " + std::to_string(c.credits));
        TransferKit k({.region = c.region, .chooser = false});
        k.sibling_save("a.sav", static_cast<std::int64_t>(c.credits), "Rich");
        k.rt->state().money = 0;
        const Value m = k.manager();
        // Inheriting before any probe finds no chosen save and must leave the money alone.
        EXPECT_EQ(k.call(m, "inheritVX3Data"), "FILE_NOT_FOUND");
        EXPECT_EQ(k.call(m, "isExistVX3Data"), "OK");
        EXPECT_EQ(k.call(m, "inheritVX3Data"), c.answer);
        EXPECT_EQ(k.rt->state().money, c.money);
        if (c.money) {
            EXPECT_TRUE(k.noted("transfer: " + std::to_string(c.money) + " credits from Rich"));
        }
    }
}

TEST(TransferNatives, LicenceRecordsBecomePassed) {
    struct Case {
        std::uint32_t before;
        std::uint32_t after;
    };
    // A changed word gets 0xCC1 in its low 12 bits and keeps the bits above: 0x1000 becomes
    // (0x1000 & ~0xFFF) | 0xCC1 = 0x1CC1. The words 0xC1 and 0x12 stay as they are.
    const Case words[] = {{0xD1, 0xCC1}, {0xC1, 0xC1}, {0x12, 0x12}, {0x1000, 0x1CC1}, {0x50, 0xCC1}, {0xF1, 0xCC1}, {0x0, 0xCC1}};
    TransferKit k({.region = "jp", .chooser = false});
    k.card_folder("memorycard", kForelapEurope, all_medals("Medals", 84));
    auto& units = k.rt->state().license_words;
    // A new game's word (not passed), whose high bits stay.
    const std::uint32_t fresh = units[8];
    ASSERT_EQ(fresh & 0xF, 0u);
    units[0] = 0x7;
    for (std::size_t i = 0; i < std::size(words); ++i) units[1 + i] = words[i].before;
    units[17] = 0xD1;
    // The same value turns into 0xCC1 in a licence unit, so finding it unchanged here proves that
    // the transfer stopped at unit 31.
    units[32] = 0x50;
    const Value m = k.manager();
    EXPECT_EQ(k.call(m, "inheritVX4pData"), "FILE_NOT_FOUND");
    EXPECT_EQ(k.call(m, "isExistVX4pData"), "OK");
    EXPECT_EQ(k.call(m, "inheritVX4pData"), "OK");
    for (std::size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(units[1 + i], words[i].after) << i;
    for (std::size_t u = 1 + std::size(words); u <= 31; ++u)
        EXPECT_EQ(units[u], u == 17 ? 0xCC1u : (fresh & ~0xFFFu) | 0xCC1u) << u;
    EXPECT_EQ(units[17], 0xCC1u);
    EXPECT_EQ(units[0], 0x7u);  // not a licence test
    EXPECT_EQ(units[32], 0x50u); // no label names it
    EXPECT_TRUE(k.noted("transfer: licenses B and A from Medals"));
}

TEST(TransferNatives, LicenceBAloneAndNothingHanded) {
    // The first six medals only: licence B.
    TransferKit k({.region = "jp", .chooser = false});
    std::vector<std::int8_t> six(25, 0);
    // Six medals out of 25 are enough to pass all sixteen B units, and none of the A units 17 to
    // 31 may change.
    std::fill(six.begin(), six.begin() + 6, 1);
    k.card_folder("memorycard", kForelapEurope, forelap_file(84, six, "Six"));
    const Value m = k.manager();
    // A copy, not a reference: the transfer changes the live words, and the checks need the old
    // ones.
    const auto before = k.rt->state().license_words;
    EXPECT_EQ(k.call(m, "isExistVX4pData"), "OK");
    EXPECT_EQ(k.call(m, "inheritVX4pData"), "OK");
    const auto& units = k.rt->state().license_words;
    for (std::size_t u = 1; u <= 16; ++u) EXPECT_EQ(units[u], (before[u] & ~0xFFFu) | 0xCC1u) << u;
    for (std::size_t u = 17; u <= 31; ++u) EXPECT_EQ(units[u], before[u]) << u;
    EXPECT_TRUE(k.noted("transfer: licenses B from Six"));

    TransferKit none({.region = "jp", .chooser = false});
    none.card_folder("memorycard", kForelapEurope, forelap_file(84, std::vector<std::int8_t>(25, 0), "Zero"));
    const Value n = none.manager();
    const auto untouched = none.rt->state().license_words;
    // A save without medals still counts as found; it is the inherit step that reports there was
    // nothing to do.
    EXPECT_EQ(none.call(n, "isExistVX4pData"), "OK");
    EXPECT_EQ(none.call(n, "inheritVX4pData"), "NO_OPERATION");
    EXPECT_EQ(none.rt->state().license_words, untouched);
}

TEST(TransferNatives, WaitEndsWhenTheStateGoesAndNothingDangles) {
    TransferKit k;
    k.sibling_save("s.sav", 700, "Sibling");
    k.run("ask_credits", k.manager());
    k.rt->update();
    EXPECT_TRUE(k.log.empty());
    // Takes the state away under the waiting probe. The next update must end the wait with
    // "FILE_NOT_FOUND" instead of reading the state that is gone.
    k.natives->transfer.reset();
    k.rt->update();
    EXPECT_EQ(k.log, std::vector<std::string>{"FILE_NOT_FOUND"});

    // The runtime goes while a probe waits.
    auto gone = std::make_unique<TransferKit>();
    gone->sibling_save("s.sav", 700, "Sibling");
    gone->run("ask_credits", gone->manager());
    gone->rt->update();
    // Drops the test's own share of the natives first, so it does not keep them alive past the
    // runtime. The waiting script must vanish without logging an answer.
    gone->natives.reset();
    gone->rt.reset();
    EXPECT_TRUE(gone->log.empty());
}

} // namespace
} // namespace kelv::test
