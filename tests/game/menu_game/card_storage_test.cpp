/*
 * Checks how the menus answer the disc's memory card dialogs, reword card texts, autosave, save on
 * demand and load, against a real folder on disk. StorageKit joins a card kit to a scripted
 * project whose dialog functions write to a log, so a test changes the game state, calls one menu
 * function and then reads the returned text, the runtime's notes, the recorded dialogs and the
 * payload file. What the functions remember between calls lives in the natives: the print of the
 * last saved game, whether a game was opened and which failures were already told. Order therefore
 * matters: a first autosave sets a baseline, a later one compares with it, and a dialog reaches
 * the log after a further frame.
 */
#include "game/menu_game/card_storage.h"

#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/project.h"
#include "game/save/game_save.h"
#include "game/save/scrambler.h"
#include "game/script/vm.h"
#include "tests/game/menu_game/card_kit.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_table_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace kelv::test {
namespace {

namespace fs = std::filesystem;
using menu::GameState;
using save::Result;
using script::Value;

// The project root's dialog, recording the render context, the kind and the message.
const std::string kDialogRoot = R"(
MODULE_DEFINE Root x
FUNCTION_DEFINE openConfirmDialog(c, k, m)
  VARIABLE_PUSH main record 3
  EVAL
  STRING_CONST "dialog"
  VARIABLE_PUSH c 0
  EVAL
  VARIABLE_PUSH k 1
  EVAL
  VARIABLE_PUSH m 2
  EVAL
  CALL 4
  POP
end
SET_STATE 0
)";

// The disc's confirm dialog page, recording what it is opened with.
const std::string kConfirmPage = R"(
MODULE_DEFINE Root ConfirmDialog x
FUNCTION_DEFINE open(a, b, m)
  VARIABLE_PUSH main record 3
  EVAL
  STRING_CONST "open"
  VARIABLE_PUSH b 1
  EVAL
  VARIABLE_PUSH m 2
  EVAL
  CALL 3
  POP
end
SET_STATE 0
)";

// The button takes its name from the page, so two pages built here never share a widget name.
LayoutWidget page_named(const std::string& name) {
    LayoutWidget page("RootWindow");
    page.set("name", name).child(layout_button(name + "Button", 0, 0, 10, 10));
    return page;
}

// A card kit whose disc also holds projects with English texts and a recorder for the
// scripts' dialogs.
struct StorageKit {
    CardKit card;
    std::vector<std::string> log;

    // The flags go to the card kit unchanged. In the tests below, fixed selects the console card
    // flow, no_saving turns saving off and forelap selects the other edition; the defaults give
    // the full edition with a writable folder.
    explicit StorageKit(bool fixed = false, bool with_saves = true, bool no_saving = false, bool forelap = false)
        : card(fixed, with_saves, no_saving, forelap) {
        // The scripts' calls to record land in this object's log for as long as the runtime lives,
        // so a kit has to stay where it was constructed.
        define_recorder(*card.rt, "record", log);
    }

    menu::Runtime& rt() { return *card.rt; }
    GameState& state() { return card.state(); }
    menu::GameNatives& natives() { return *card.natives; }

    // Registers the project and its text table without starting it, which suits tests that load
    // the project files themselves or start it under another name. The language becomes part of
    // the table's path, so it must equal the one the project is later loaded with.
    void add(const std::string& project, const std::vector<TextPage>& pages, const std::string& listing = kDialogRoot,
             const std::string& language = "US") {
        card.kit.add_project(project, layout_root("Root", {page_named("Page"), page_named("ConfirmDialog")}),
                             listing);
        const auto table = text_table(pages);
        card.kit.files.add("projects/" + project + "/" + language + "/rtext.rt2", table);
    }
    // Starts the project and lets the menus come to rest.
    void open(const std::string& project, const std::vector<TextPage>& pages, const std::string& listing = kDialogRoot) {
        // The files have to be registered before start_project, because the texts and the root's
        // dialog function come from them.
        add(project, pages, listing);
        rt().start_project(project, "US");
        rt().settle(8);
    }
    // The recorded dialogs after the next frame.
    std::vector<std::string> dialogs() {
        // A told message is queued as an event and the script runs during the frame, so the update
        // must come before the log is read.
        rt().update();
        std::vector<std::string> out;
        // The log is never cleared, so the result holds the dialogs since the kit was built: a
        // second failure that is told makes the size 2, not 1. Lines written by the confirm page
        // start with "open " and are left out.
        for (const auto& line : log)
            if (line.rfind("dialog ", 0) == 0) out.push_back(line);
        return out;
    }
    std::string folder() { return natives().card()->folder(); }
    std::string payload() { return card.payload(natives().card()->card()); }
    std::size_t notes_starting(const std::string& start) {
        return static_cast<std::size_t>(std::count_if(rt().notes().begin(), rt().notes().end(), [&](const std::string& n) {
            return n.rfind(start, 0) == 0;
        }));
    }
    // A full-edition game the card holds.
    void hold_a_save() {
        // The flag marks a game as loaded before it is written. The ASSERT below leaves just this
        // helper when it fails, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the
        // test as well.
        state().loaded_flag = 1;
        ASSERT_EQ(natives().write_game("Game Data"), Result::OK);
    }
    // Saves fail: the payload file becomes a folder that cannot be replaced; `unblock` puts the
    // file back.
    void block() {
        // The bytes are read before the file is removed, so a payload must already exist when this
        // is called. The child folder "held" makes the new folder non-empty, which keeps a plain
        // remove or rename from putting a file in its place.
        kept_ = read_file(payload());
        fs::remove(payload());
        fs::create_directories(fs::path(payload()) / "held");
    }
    void unblock() {
        // The folder has to go with its content before a file of the same name can be written. The
        // bytes put back are those of the last successful save, not of the attempt that failed.
        fs::remove_all(payload());
        write_file(payload(), kept_);
    }

private:
    std::string kept_;
};

// The table's texts serve as patterns: a dialog is recognised by matching it against them, and the
// key of the match decides the answer. "Saving to slot 1 failed." fits "Saving to slot %d failed."
// and so counts as save_error.
const std::vector<TextPage> kCardPages = {
    {"MemoryCard",
     {{"no_vx4_data", "There is no %s data."},
      {"no_memorycard_slot_n", "There is no card in slot %d."},
      {"save_error", "Saving to slot %d failed."},
      {"load_error", "Slot %d could not be read."},
      {"create_game_data_need_n_byte_confirm", "Create a save of %d KB in slot %d?"},
      {"save_done", "The save is done."},
      {"now_saving", "Now saving... do not switch the power off."}}},
    {"ArcadeProject::TopRoot", {{"create new?", "Create a new game?"}}},
};

// Both placeholders stand for any run of characters, even none, and %d does not insist on digits.
// The text between them must appear in order, with the first piece at the start of the dialog and
// the last one at its end.
TEST(MatchesTemplate, ByCase) {
    struct Case {
        const char* text;
        const char* pattern;
        bool matches;
    };
    // For "x-y-z" against "%s-%s-z", the first "-" is taken at index 1, which leaves "y-z" to end
    // in "-z", so it matches. "x-y" leaves just "y" after the same step and fails.
    const Case cases[] = {
        {"Load the game?", "Load the game?", true},
        {"Load the game? Now", "Load the game?", false},
        {"Load the game", "Load the game?", false},
        {"", "", true},
        {"Slot 1 holds 94 KB.", "Slot %d holds %d KB.", true},
        {"Slot  holds  KB.", "Slot %d holds %d KB.", true},
        {"Slot one holds many KB.", "Slot %d holds %d KB.", true},
        {"Slot 1 holds 94 MB.", "Slot %d holds %d KB.", false},
        {"Could not read /a/b/c.", "Could not read %s.", true},
        {"Could not read .", "Could not read %s.", true},
        {"Could not read /a/b/c", "Could not read %s.", false},
        {"Could not load /a.", "Could not read %s.", false},
        // Pieces in order, none over another: "ab" taken at its first place leaves "c".
        {"abc", "%sab%sbc", false},
        {"ab-ab-bc", "%sab%sbc", true},
        {"x-y-z", "%s-%s-z", true},
        {"x-y", "%s-%s-z", false},
        // Other percent signs are text.
        {"100% sure?", "100% sure?", true},
        {"100%", "%d%", true},
        {"50%x", "%d%", false},
        {"anything at all", "%s", true},
        {"", "%d%s%d", true},
        {"ends with a percent %", "ends with a percent %", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " | " + c.pattern);
        EXPECT_EQ(menu::matches_template(c.text, c.pattern), c.matches);
    }
}

// The repeated letter offers a candidate position at each index, so the long inputs also exercise
// the search on 102400 characters. An empty template matches nothing but an empty text.
TEST(MatchesTemplate, LongTextsAndEmptyTemplates) {
    const std::string big(100 * 1024, 'x');
    EXPECT_TRUE(menu::matches_template(big, "%s"));
    EXPECT_TRUE(menu::matches_template(big + ".", "x%s."));
    EXPECT_FALSE(menu::matches_template(big, "x%s."));
    EXPECT_FALSE(menu::matches_template(big, ""));
    EXPECT_FALSE(menu::matches_template("", "x%s"));
}

TEST(Folded, ByCase) {
    // One slash and 43 letters make 44 characters, the longest line that is kept whole. One more
    // slash makes 45 and moves to a new line.
    const std::string fits = "/" + std::string(43, 'f');
    const std::string long_name(50, 'n');
    const std::string one(300, 'o');
    struct Case {
        std::string path;
        std::string expected;
    };
    // A break goes before a separator, never inside a name. "/home/player/.local/share/kelv/saves"
    // has 36 characters and "/memorycard" would bring it to 47, so the break falls between them. A
    // name longer than the limit, like the 300 letters, stays in one piece, and a backslash counts
    // as a separator too.
    const Case cases[] = {
        {"", ""},
        {"/", "/"},
        {fits, fits},
        {fits + "/", fits + "\n/"},
        {"/home/player/.local/share/kelv/saves/memorycard/BAQXZV-20417GAMEDATA/",
         "/home/player/.local/share/kelv/saves\n/memorycard/BAQXZV-20417GAMEDATA/"},
        {"/a/" + long_name + "/b", "/a\n/" + long_name + "\n/b"},
        {one, one},
        {"/" + one, "/" + one},
        {"////", "////"},
        {"C:\\Users\\player\\Saved Games\\kelv\\saves\\memorycard",
         "C:\\Users\\player\\Saved Games\\kelv\\saves\n\\memorycard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(menu::folded(c.path), c.expected);
    }
}

TEST(Folded, NoLineIsLongerThanItNeedsAndNothingIsLost) {
    // The pieces, each with its leading separator, measure 4, 21, 31, 13, 61 and 2 characters. 4 +
    // 21 + 31 is over 44, 31 + 13 is exactly 44, and 61 cannot fit at all, so one path covers the
    // limit from both sides.
    const std::string path = "/srv/" + std::string(20, 'a') + "/" + std::string(30, 'b') + "\\" + std::string(12, 'c') +
                             "/" + std::string(60, 'd') + "/e";
    const std::string out = menu::folded(path);
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = out.find('\n', start);
        const std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A line over 44 characters is accepted just when it has no separator after its first
        // character, since there is then no place left to break it.
        EXPECT_TRUE(line.size() <= 44 || line.find_first_of("/\\", 1) == std::string::npos) << line;
        // Joining the lines without the newlines must give the path back, which proves that
        // folding adds nothing but line breaks.
        joined += line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    EXPECT_EQ(joined, path);
}

// One dialog with the expected reply: answer is what the script receives, and message is what the
// player sees instead of the disc's text. An empty message means that no dialog is shown.
struct AnswerCase {
    const char* key;
    const char* dialog;
    std::int32_t answer;
    std::string message; // "@" stands for the folded folder
};

TEST(CardAnswer, ByKind) {
    const AnswerCase cases[] = {
        {"create_game_data_need_n_byte_confirm", "Create a save of 94 KB in slot 1?", 1, ""},
        {"create new?", "Create a new game?", 0, ""},
        {"no_vx4_data", "There is no game data.", 0, "There is no saved game yet."},
        {"no_memorycard_slot_n", "There is no card in slot 2.", 0, "There is no other saved game."},
        {"save_error", "Saving to slot 1 failed.", 0, "The game could not be saved in\n@\nCheck that the folder can be written in."},
        {"load_error", "Slot 1 could not be read.", 0, "The saved game could not be read:\n@"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.key);
        // Each case gets a fresh kit because a failure message is given once per run; a shared kit
        // would let one case silence another.
        StorageKit k;
        k.open("arcade", kCardPages);
        const auto answer = menu::card_answer(k.rt(), c.dialog);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->first, c.answer);
        std::string message = c.message;
        // The folder differs from run to run, so it is filled in here, folded in the same way as
        // the message under test.
        if (const auto p = message.find('@'); p != std::string::npos) message.replace(p, 1, menu::folded(k.folder()));
        EXPECT_EQ(answer->second, message);
        ASSERT_FALSE(k.rt().notes().empty());
        EXPECT_EQ(k.rt().notes().back(), std::string("answered: ") + c.key);
    }
}

// The two failures keep separate flags. Telling one turns its later messages into empty strings
// while the script still gets an answer, and a successful save clears the flag for saving but not
// the one for reading.
TEST(CardAnswer, FailuresAreToldOnceAndTheSaveFailureAgainAfterASave) {
    StorageKit k;
    k.open("arcade", kCardPages);
    EXPECT_FALSE(menu::card_answer(k.rt(), "Saving to slot 1 failed.")->second.empty());
    EXPECT_TRUE(k.natives().save_failure_told);
    const auto again = menu::card_answer(k.rt(), "Saving to slot 1 failed.");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->first, 0);
    EXPECT_EQ(again->second, "");
    EXPECT_FALSE(menu::card_answer(k.rt(), "Slot 1 could not be read.")->second.empty());
    EXPECT_EQ(menu::card_answer(k.rt(), "Slot 1 could not be read.")->second, "");

    ASSERT_NO_FATAL_FAILURE(k.hold_a_save());
    EXPECT_EQ(menu::autosave(k.rt()), ""); // the baseline
    // The change in money makes the print differ from the baseline, so the next autosave really
    // writes. That write is what resets save_failure_told.
    k.state().money += 10;
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_FALSE(k.natives().save_failure_told);
    EXPECT_FALSE(menu::card_answer(k.rt(), "Saving to slot 1 failed.")->second.empty());
    // The read failure stays told.
    EXPECT_EQ(menu::card_answer(k.rt(), "Slot 1 could not be read.")->second, "");
}

// The same dialog text gets a reply or not depending on the name of the open project, which is why
// two kits with identical tables are compared.
TEST(CardAnswer, SaveDoneOnlyWhileBootIsOpen) {
    StorageKit boot;
    boot.open("boot", kCardPages);
    const auto answer = menu::card_answer(boot.rt(), "The save is done.");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->first, 1);
    EXPECT_EQ(answer->second, "");
    StorageKit arcade;
    arcade.open("arcade", kCardPages);
    EXPECT_FALSE(menu::card_answer(arcade.rt(), "The save is done.").has_value());
}

TEST(CardAnswer, MissingAndEmptyKeysAreSkipped) {
    StorageKit k;
    k.open("arcade", {{"MemoryCard", {{"save_error", ""}, {"save_error_retry?", "Retry %s?"}}}});
    // An empty template would match an empty dialog, as the template cases above show, so this
    // holds because a key with an empty text is passed over before matching.
    EXPECT_FALSE(menu::card_answer(k.rt(), "").has_value());
    EXPECT_FALSE(menu::card_answer(k.rt(), "There is no game data.").has_value());
    const auto answer = menu::card_answer(k.rt(), "Retry slot 1?");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(k.rt().notes().back(), "answered: save_error_retry?");
}

TEST(CardAnswer, BadDialogTextsAnswerNothing) {
    StorageKit k;
    k.open("arcade", kCardPages);
    // Percent signs in the dialog are plain text; placeholders count just in the disc's template.
    // The last two samples would otherwise look like patterns that fit nearly anything.
    for (const std::string& text : {std::string(100 * 1024, 'q'), std::string(), std::string("Saving to slot %"),
                                    std::string("%d%s%")}) {
        EXPECT_FALSE(menu::card_answer(k.rt(), text).has_value()) << text.substr(0, 20);
    }
    // A disc text made only of placeholders takes any dialog.
    StorageKit loose;
    loose.open("arcade", {{"MemoryCard", {{"no_vx4_data", "%s%d"}}}});
    const auto answer = menu::card_answer(loose.rt(), std::string(100 * 1024, 'q'));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->second, "There is no saved game yet.");
}

TEST(CardAnswer, WithoutNativesTheFailuresHaveNoMessage) {
    RuntimeKit kit;
    kit.add_project("arcade", layout_root("Root", {page_named("Page")}));
    kit.files.add("projects/arcade/US/rtext.rt2", text_table(kCardPages));
    auto rt = kit.runtime();
    // The project is loaded and set by hand, which leaves the runtime without game natives, as the
    // assertion below confirms.
    rt->set_project(rt->load_project_files("arcade", "US"));
    rt->set_project_name("arcade");
    ASSERT_EQ(menu::natives_of(*rt), nullptr);
    EXPECT_EQ(menu::card_answer(*rt, "There is no game data.")->second, "There is no saved game yet.");
    EXPECT_EQ(menu::card_answer(*rt, "There is no card in slot 2.")->second, "There is no other saved game.");
    const auto saving = menu::card_answer(*rt, "Saving to slot 1 failed.");
    ASSERT_TRUE(saving.has_value());
    // The failure texts name the save folder, and without natives there is none to name, so the
    // message is empty although the dialog is still answered. The two "nothing saved" texts need
    // no folder and keep their wording.
    EXPECT_EQ(saving->second, "");
    EXPECT_EQ(menu::card_answer(*rt, "Slot 1 could not be read.")->second, "");
    // No project open: nothing applies.
    rt->set_project(nullptr);
    EXPECT_FALSE(menu::card_answer(*rt, "There is no game data.").has_value());
}

TEST(CardAnswer, TheConsoleCardFlowAnswersNothing) {
    StorageKit k(true);
    k.open("arcade", kCardPages);
    // With the console card flow the reply has no value at all, unlike an empty message: the
    // disc's own dialog goes ahead, and no failure is marked as told.
    EXPECT_FALSE(menu::card_answer(k.rt(), "There is no game data.").has_value());
    EXPECT_FALSE(menu::card_answer(k.rt(), "Create a new game?").has_value());
    EXPECT_FALSE(k.natives().save_failure_told);
}

// The disc's dialog opening: an answer with a message shows it as kind 2 and gives the
// script the answer; one without a message opens nothing.
TEST(CardAnswer, TheDialogWrapperShowsTheMessageOrAnswersAtOnce) {
    StorageKit k;
    k.open("arcade", kCardPages, kConfirmPage);
    script::Vm& vm = k.rt().vm();
    const Value dialog = vm.call(vm.attribute(k.rt().render_context(), "getCommonPage"),
                                 std::vector<Value>{Value::string("ConfirmDialog")});
    const Value open = vm.attribute(dialog, "open");
    const Value context = k.rt().render_context();
    // The script passes kind 0 and the disc's text, but the page is opened with kind 2 and the
    // replacement. The script gets 0 at once as the call's result.
    const Value told = vm.call(open, std::vector<Value>{context, Value::of_int(0), Value::string("There is no game data.")});
    EXPECT_EQ(told.kind, script::Kind::integer);
    EXPECT_EQ(told.integer, 0);
    const Value at_once =
        vm.call(open, std::vector<Value>{context, Value::of_int(0), Value::string("Create a save of 94 KB in slot 1?")});
    EXPECT_EQ(at_once.integer, 1);
    // A text that fits no template reaches the page unchanged, with its own kind 1. The log
    // therefore ends with two entries for three calls, since the create question was answered
    // without opening the page.
    vm.call(open, std::vector<Value>{context, Value::of_int(1), Value::string("Something else.")});
    EXPECT_EQ(k.log, (std::vector<std::string>{"open 2 There is no saved game yet.", "open 1 Something else."}));
}

std::string text_in(const menu::Project& p, const std::string& page, const std::string& key) {
    const std::string* t = p.texts.find(page, key);
    return t ? *t : "<none>";
}

const std::vector<TextPage> kRewordPages = {
    {"MemoryCard", {{"now_saving", "Now saving..."}, {"You can turn off the power", "You may switch off."}}},
    {"LaboModeProject::Template", {{"no_card", "No card"}}},
    {"VXmodeProject::StatusRoot", {{"already withdrawn vx4p", "Licences were taken from a VX3 save."}}},
};

TEST(RewordCardTexts, EnglishOnly) {
    // The language code is compared with its case, so "us" keeps the disc's texts just as "FR" and
    // "JP" do.
    for (const char* language : {"US", "GB", "UK", "FR", "JP", "us"}) {
        SCOPED_TRACE(language);
        StorageKit k;
        k.add("arcade", kRewordPages, kDialogRoot, language);
        // The rewording happens while the project files are loaded, so the test needs no running
        // project and looks at the loaded table directly.
        const auto p = k.rt().load_project_files("arcade", language);
        const bool english = std::string(language) == "US" || std::string(language) == "GB" || std::string(language) == "UK";
        EXPECT_EQ(text_in(*p, "MemoryCard", "now_saving"), english ? "Saving data..." : "Now saving...");
        EXPECT_EQ(text_in(*p, "MemoryCard", "You can turn off the power"),
                  english ? "The game has been saved." : "You may switch off.");
        EXPECT_EQ(text_in(*p, "LaboModeProject::Template", "no_card"), english ? " " : "No card");
        EXPECT_EQ(text_in(*p, "VXmodeProject::StatusRoot", "already withdrawn vx4p"),
                  english ? "You have already transferred licenses from a VX3 or VX4 Forelap game save."
                          : "Licences were taken from a VX3 save.");
        // A page the table lacks stays missing.
        EXPECT_EQ(text_in(*p, "VXmodeProject::TopRoot", "now saving"), "<none>");
    }
}

TEST(RewordCardTexts, TheConsoleCardFlowKeepsTheDiscsTexts) {
    StorageKit k(true);
    k.add("arcade", kRewordPages);
    const auto p = k.rt().load_project_files("arcade", "US");
    EXPECT_EQ(text_in(*p, "MemoryCard", "now_saving"), "Now saving...");
}

// The licence text is replaced just when it contains "VX3" in capitals. "vx3" and an empty text
// stay as they are, and a missing key is not created even when another key on the page mentions
// VX3.
TEST(RewordCardTexts, TheLicenceTextOnlyWhenItSpeaksOfTheEarlierGame) {
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Taken from a vx3 save.", "Taken from a vx3 save."},
             {"VX3", "You have already transferred licenses from a VX3 or VX4 Forelap game save."},
             {"", ""}}) {
        StorageKit k;
        k.add("arcade", {{"VXmodeProject::StatusRoot", {{"already withdrawn vx4p", text}}}}, kDialogRoot, "GB");
        const auto p = k.rt().load_project_files("arcade", "GB");
        EXPECT_EQ(text_in(*p, "VXmodeProject::StatusRoot", "already withdrawn vx4p"), expected);
    }
    StorageKit missing;
    missing.add("arcade", {{"VXmodeProject::StatusRoot", {{"other", "VX3"}}}});
    const auto p = missing.rt().load_project_files("arcade", "US");
    EXPECT_EQ(text_in(*p, "VXmodeProject::StatusRoot", "already withdrawn vx4p"), "<none>");
}

// "autosave: OK, " + whole milliseconds + " ms".
bool saved_note(const std::string& note) {
    const std::string head = "autosave: OK, ";
    const std::string tail = " ms";
    // The strict length test asks for at least one digit: head and tail take 14 + 3 = 17
    // characters, so "autosave: OK, 12 ms" with 19 passes and leaves "12". Without it, the
    // subtraction below could wrap around for a short note, and all_of would accept an empty run
    // of digits.
    if (note.size() <= head.size() + tail.size() || !note.starts_with(head) || !note.ends_with(tail)) return false;
    const std::string digits = note.substr(head.size(), note.size() - head.size() - tail.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(Autosave, BaselineThenOnlyAChangeToTheGameSaves) {
    StorageKit k;
    k.open("arcade", kCardPages);
    ASSERT_NO_FATAL_FAILURE(k.hold_a_save());
    k.rt().clear_notes();
    EXPECT_EQ(menu::autosave(k.rt()), "");
    // Zero stands for "no baseline yet". A real print has its lowest bit set and so is never zero.
    EXPECT_NE(k.natives().saved_print, 0u);
    EXPECT_EQ(k.notes_starting("autosave: "), 0u);
    const std::string before = read_file(k.payload());

    // Walking the menus, through the runtime's own call after a page opened.
    k.state().major_menu_project = "garage";
    k.state().major_menu_page = "Top";
    k.state().major_menu_widget = "Buy";
    k.state().saved_menu_stack = {1, 2, 3};
    k.state().saved_menu_stack_length = 3;
    // The request is a flag that the next update consumes, which is how the runtime asks for an
    // autosave; the other calls in this test go to the function directly.
    k.rt().set_autosave_wanted(true);
    k.rt().update();
    EXPECT_FALSE(k.rt().autosave_wanted());
    EXPECT_EQ(k.notes_starting("autosave: "), 0u);
    EXPECT_EQ(read_file(k.payload()), before);

    k.state().money += 5000;
    k.rt().set_autosave_wanted(true);
    k.rt().update();
    ASSERT_EQ(k.notes_starting("autosave: "), 1u);
    EXPECT_TRUE(saved_note(k.rt().notes().back())) << k.rt().notes().back();
    GameState loaded;
    ASSERT_EQ(k.natives().card()->load(loaded), Result::OK);
    EXPECT_EQ(loaded.money, k.state().money);
    // The menu position did not trigger the save, yet it is written along with the rest once money
    // has changed.
    EXPECT_EQ(loaded.major_menu_project, "garage");

    // The saved game is not saved again.
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_EQ(k.notes_starting("autosave: "), 1u);
}

TEST(Autosave, AFreshLoadOnlyTakesABaseline) {
    StorageKit k;
    k.open("arcade", kCardPages);
    ASSERT_NO_FATAL_FAILURE(k.hold_a_save());
    EXPECT_EQ(menu::autosave(k.rt()), "");
    k.state().money += 1;
    ASSERT_EQ(k.natives().load_game(), Result::OK);
    // Loading drops the old print, so the next autosave takes a new baseline from the loaded game
    // instead of writing it straight back.
    EXPECT_EQ(k.natives().saved_print, 0u);
    k.rt().clear_notes();
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_EQ(k.notes_starting("autosave: "), 0u);
}

TEST(Autosave, TheFullEditionWaitsForTheFirstSave) {
    StorageKit k;
    k.open("arcade", kCardPages);
    // The game counts as loaded but the card holds no payload. The full edition then neither takes
    // a baseline nor creates the file, however often the money changes; the player's first own
    // save has to come first.
    k.state().loaded_flag = 1;
    for (int i = 0; i < 3; ++i) {
        k.state().money += 100;
        EXPECT_EQ(menu::autosave(k.rt()), "");
    }
    EXPECT_EQ(k.natives().saved_print, 0u);
    EXPECT_EQ(k.notes_starting("autosave: "), 0u);
    EXPECT_FALSE(fs::exists(k.payload()));
}

TEST(Autosave, ByOptionAndChampionship) {
    struct Case {
        const char* name;
        std::optional<menu::OptionValue> option;
        std::string series;
        std::int32_t suspended;
        std::uint8_t loaded;
        bool saves;
    };
    // Just the integer 0 switches autosave off; the float 0.0 and the text "0" count as on, like a
    // missing option. A named series blocks saving unless it is suspended, and so does a game that
    // is not loaded.
    const Case cases[] = {
        {"no option", std::nullopt, "", 0, 1, true},
        {"integer 0", menu::OptionValue(std::int32_t{0}), "", 0, 1, false},
        {"integer 1", menu::OptionValue(std::int32_t{1}), "", 0, 1, true},
        {"float 0.0", menu::OptionValue(0.0f), "", 0, 1, true},
        {"text 0", menu::OptionValue(std::string("0")), "", 0, 1, true},
        {"championship running", std::nullopt, "Sunday Cup", 0, 1, false},
        {"championship suspended", std::nullopt, "Sunday Cup", 1, 1, true},
        {"no game loaded", std::nullopt, "", 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StorageKit k;
        k.open("arcade", kCardPages);
        ASSERT_NO_FATAL_FAILURE(k.hold_a_save());
        EXPECT_EQ(menu::autosave(k.rt()), "");
        k.state().loaded_flag = c.loaded;
        if (c.option) k.state().options["auto_save"] = *c.option;
        else k.state().options.erase("auto_save");
        k.state().series.name = c.series;
        k.state().suspended = c.suspended;
        // The money changes in each case, so a missing save is due to the condition under test and
        // not to an unchanged print.
        k.state().money += 77;
        k.rt().clear_notes();
        EXPECT_EQ(menu::autosave(k.rt()), "");
        // autosave returns an empty string both when it saves and when it declines, so the note is
        // what tells the two apart.
        EXPECT_EQ(k.notes_starting("autosave: OK"), c.saves ? 1u : 0u);
    }
}

TEST(Autosave, TheForelapEditionWaitsForTheLoad) {
    StorageKit k(false, true, false, true);
    k.open("forelap", kCardPages);
    k.state().money += 1;
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_EQ(k.natives().saved_print, 0u);
    // The call returns false but still marks the game as opened, and that is what this edition
    // waits for. From then on autosave takes its baseline and may create the first payload itself,
    // unlike the full edition.
    EXPECT_FALSE(menu::load_saved_game(k.rt())); // nothing to load
    EXPECT_TRUE(k.natives().game_opened);
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_NE(k.natives().saved_print, 0u);
    k.state().money += 1;
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_EQ(k.notes_starting("autosave: OK"), 1u);
    EXPECT_TRUE(fs::is_regular_file(k.payload()));
}

TEST(Autosave, TheConsoleCardFlowAndNoSavingDoNothing) {
    for (const bool fixed : {true, false}) {
        SCOPED_TRACE(fixed ? "console card flow" : "no saving");
        // Exactly one of the two conditions is set in each round, so each is shown to stop
        // autosave without help from the other.
        StorageKit k(fixed, true, !fixed);
        k.open("arcade", kCardPages);
        k.state().loaded_flag = 1;
        for (int i = 0; i < 3; ++i) {
            k.state().money += 9;
            EXPECT_EQ(menu::autosave(k.rt()), "");
        }
        EXPECT_EQ(k.natives().saved_print, 0u);
        EXPECT_EQ(k.notes_starting("autosave: "), 0u);
    }
}

TEST(Autosave, FailuresAreToldOncePerRunAndTheSameGameIsTriedAgain) {
    StorageKit k;
    k.open("arcade", kCardPages);
    ASSERT_NO_FATAL_FAILURE(k.hold_a_save());
    EXPECT_EQ(menu::autosave(k.rt()), "");
    const std::string message =
        "The game could not be saved in\n" + menu::folded(k.folder()) + "\nCheck that the folder can be written in.";
    k.block();
    k.state().money += 1;
    k.rt().clear_notes();
    // The failed attempt leaves the old print in place. The unchanged game therefore still differs
    // from it and is tried again on the next call.
    EXPECT_EQ(menu::autosave(k.rt()), message);
    EXPECT_EQ(k.rt().notes().back().rfind("autosave: DEVICE_ERROR, ", 0), 0u) << k.rt().notes().back();
    const std::string context = k.rt().render_context().to_string();
    EXPECT_EQ(k.dialogs(), std::vector<std::string>{"dialog " + context + " 2 " + message});
    // Unchanged, the game is tried again; the failure is not told again.
    EXPECT_EQ(menu::autosave(k.rt()), message);
    EXPECT_EQ(k.notes_starting("autosave: DEVICE_ERROR"), 2u);
    // The second failure returned the same message and left its own note, but the log still has
    // one dialog: telling is limited, trying is not.
    EXPECT_EQ(k.dialogs().size(), 1u);
    const std::int64_t money = k.state().money;

    k.unblock();
    // This success clears the told flag, so the failure provoked below is shown again and the
    // count of dialogs rises to 2.
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_EQ(k.notes_starting("autosave: OK"), 1u);
    GameState loaded;
    ASSERT_EQ(k.natives().card()->load(loaded), Result::OK);
    EXPECT_EQ(loaded.money, money);

    k.block();
    k.state().money += 1;
    EXPECT_EQ(menu::autosave(k.rt()), message);
    EXPECT_EQ(k.dialogs().size(), 2u);
    k.unblock();
}

TEST(SaveGameNow, Answers) {
    {
        RuntimeKit kit;
        auto rt = kit.runtime();
        EXPECT_EQ(menu::save_game_now(*rt), "There is no folder to save in.");
    }
    // A game is marked as loaded in both rounds, so the reply comes from the missing place to save
    // and not from the check for a started game.
    for (const auto& [fixed, with_saves] : {std::pair{true, true}, std::pair{false, false}}) {
        StorageKit k(fixed, with_saves);
        k.state().loaded_flag = 1;
        EXPECT_EQ(menu::save_game_now(k.rt()), "There is no folder to save in.");
    }
    StorageKit full;
    EXPECT_EQ(menu::save_game_now(full.rt()), "No game has been started yet: Pistaro mode starts one.");
    StorageKit forelap(false, true, false, true);
    // The loaded flag is enough for the full edition but not for this one, which looks at
    // game_opened; asking to save does not set it.
    forelap.state().loaded_flag = 1;
    EXPECT_EQ(menu::save_game_now(forelap.rt()), "No game has been started yet: Pistaro mode starts one.");
    EXPECT_FALSE(forelap.natives().game_opened);
}

TEST(SaveGameNow, SavesAndTakesThePrintOrNamesTheFolderWhole) {
    StorageKit k;
    k.open("arcade", kCardPages);
    k.state().loaded_flag = 1;
    k.state().money = 4242;
    EXPECT_EQ(menu::save_game_now(k.rt()), "");
    // Saving on demand takes the print as autosave does, so the autosave that follows finds
    // nothing new to write.
    EXPECT_EQ(k.natives().saved_print, menu::print_of(k.natives()));
    GameState loaded;
    ASSERT_EQ(k.natives().card()->load(loaded), Result::OK);
    EXPECT_EQ(loaded.money, 4242);
    k.rt().clear_notes();
    EXPECT_EQ(menu::autosave(k.rt()), "");
    EXPECT_EQ(k.notes_starting("autosave: "), 0u);

    k.block();
    // The path must be longer than a folded line, or the comparison below could not show that this
    // message names the folder without line breaks.
    ASSERT_GT(k.folder().size(), 44u);
    EXPECT_EQ(menu::save_game_now(k.rt()),
              "The game could not be saved in " + k.folder() + ". Check that the folder can be written in.");
    k.unblock();
}

TEST(LoadSavedGame, NothingGarbageAndAGoodSave) {
    StorageKit k;
    k.open("arcade", kCardPages);
    // An empty card is no failure: the call returns false without a dialog, and the game still
    // counts as opened.
    EXPECT_FALSE(menu::load_saved_game(k.rt()));
    EXPECT_TRUE(k.natives().game_opened);
    EXPECT_TRUE(k.dialogs().empty());

    // A proper save is made first so that its folder exists; its payload is then overwritten with
    // 5000 equal bytes that cannot be read as a game.
    k.card.save_into(k.card.path("memorycard"));
    write_file(k.payload(), std::string(5000, '\x33'));
    k.state().money = 31337;
    EXPECT_FALSE(menu::load_saved_game(k.rt()));
    EXPECT_TRUE(k.natives().load_failure_told);
    EXPECT_EQ(k.state().money, 31337);
    const std::string message = "The saved game could not be read:\n" + menu::folded(k.folder());
    EXPECT_EQ(k.dialogs(), std::vector<std::string>{"dialog " + k.rt().render_context().to_string() + " 2 " + message});
    // The unreadable file is left byte for byte as it was, so a failed load destroys nothing the
    // player might still want to recover.
    EXPECT_EQ(read_file(k.payload()), std::string(5000, '\x33'));

    StorageKit good;
    good.open("arcade", kCardPages);
    good.state().money = 808;
    ASSERT_EQ(good.natives().write_game("Game Data"), Result::OK);
    // Both values are changed after the save, so finding 808 and a set flag again proves that they
    // come from the load.
    good.state().money = 1;
    good.state().loaded_flag = 0;
    EXPECT_TRUE(menu::load_saved_game(good.rt()));
    EXPECT_EQ(good.state().money, 808);
    EXPECT_EQ(good.state().loaded_flag, 1);
    EXPECT_TRUE(good.dialogs().empty());

    StorageKit fixed(true);
    EXPECT_FALSE(menu::load_saved_game(fixed.rt()));
    // With the console card flow the call returns before it marks the game as opened, in contrast
    // to the empty card above.
    EXPECT_FALSE(fixed.natives().game_opened);
}

TEST(Tell, NeedsTheRootsFunction) {
    // Here the root declares the name openConfirmDialog but gives it no function, so finding the
    // name is not enough; the other listing lacks the name altogether.
    const std::string not_a_function = "MODULE_DEFINE Root openConfirmDialog x\nSET_STATE 0\n";
    for (const std::string& listing : {std::string(), not_a_function}) {
        StorageKit k;
        k.open("arcade", kCardPages, listing);
        const std::size_t queued = k.rt().events().size();
        menu::tell(k.rt(), "Nobody hears this.");
        // Nothing may be queued when there is no function to call, so the size of the queue is
        // compared and not just the log.
        EXPECT_EQ(k.rt().events().size(), queued);
        EXPECT_TRUE(k.dialogs().empty());
    }
    RuntimeKit bare;
    auto rt = bare.runtime();
    EXPECT_NO_THROW(menu::tell(*rt, "No project."));
    EXPECT_TRUE(rt->events().empty());

    StorageKit k;
    k.open("arcade", kCardPages);
    menu::tell(k.rt(), "Told.");
    // tell queues the dialog instead of calling the script directly, so the event is checked
    // before dialogs() runs the frame that uses it up.
    ASSERT_FALSE(k.rt().events().empty());
    EXPECT_EQ(k.rt().events().back().name, "a save that failed");
    EXPECT_EQ(k.dialogs(), std::vector<std::string>{"dialog " + k.rt().render_context().to_string() + " 2 Told."});
}

// The Forelap edition's "memcard" start loads the saved game; a garbage one is told through
// the new project's dialog and the running game is kept.
TEST(LoadSavedGame, AGarbageSaveAtTheProjectStart) {
    StorageKit k(false, true, false, true);
    k.add("forelap", kCardPages);
    k.card.save_into(k.card.path("memorycard"));
    write_file(k.payload(), std::string(700, '\x01'));
    k.state().money = 12;
    // The start is asked for under the name "memcard", yet the project that ends up open is
    // "forelap". Its root has to exist before the message can be shown, which is why the dialog
    // appears after the menus settle.
    EXPECT_NO_THROW(k.rt().start_project("memcard", "US"));
    k.rt().settle(8);
    EXPECT_EQ(k.rt().project_name(), "forelap");
    EXPECT_TRUE(k.natives().game_opened);
    EXPECT_EQ(k.state().money, 12);
    const std::string message = "The saved game could not be read:\n" + menu::folded(k.folder());
    EXPECT_EQ(k.dialogs(), std::vector<std::string>{"dialog " + k.rt().render_context().to_string() + " 2 " + message});
}

TEST(PrintOf, IsTheCrcOfThePayloadTheCarsAndTheCredits) {
    // The checksum is worked out by a separate program, so the test returns early where that
    // program is not available.
    if (!require_program("python3")) return;
    StorageKit k;
    GameState& s = k.state();
    for (int i = 0; i < 3; ++i) {
        menu::GarageEntry e;
        e.used = 1;
        e.label = i == 1 ? "car_b" : "car_a";
        // The middle car has no record, while the outer two share a label but differ in their
        // record bytes. A print that skipped a stored car, swapped the two or took in the middle
        // one would not agree with the expected checksum.
        e.has_record = i == 1 ? 0 : 1;
        e.record.selector = 2 + i;
        e.record.parts[3] = static_cast<std::uint8_t>(0x40 + i);
        s.garage.push_back(e);
    }
    s.money = -123456789012;
    s.major_menu_project = "garage";
    s.major_menu_page = "Top";
    s.saved_menu_stack = {9, 8, 7};
    s.saved_menu_stack_length = 3;
    const std::uint32_t print = menu::print_of(k.natives());
    // The lowest bit is forced on, which keeps zero free as the mark for "no baseline". The checks
    // after it make sure that the fields left out of the print are still intact in the live state.
    EXPECT_EQ(print & 1u, 1u);
    EXPECT_EQ(s.major_menu_project, "garage");
    EXPECT_EQ(s.saved_menu_stack, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(s.saved_menu_stack_length, 3);

    // The expected bytes start from a copy with the menu position emptied and the stack length at
    // -1, the same form that the print is taken over.
    GameState aside = s;
    aside.major_menu_project.clear();
    aside.major_menu_page.clear();
    aside.major_menu_widget.clear();
    aside.saved_menu_stack.clear();
    aside.saved_menu_stack_length = -1;
    std::vector<std::uint8_t> bytes = k.natives().card()->payload(aside);
    ASSERT_GT(bytes.size(), 200000u);
    for (int i : {0, 2}) {
        // Each stored record is added as its raw bytes in garage order, so the print depends on
        // the record's layout in memory.
        const auto* r = reinterpret_cast<const std::uint8_t*>(&s.garage[static_cast<std::size_t>(i)].record);
        bytes.insert(bytes.end(), r, r + menu::CarRecord::kSize);
    }
    // The money follows as eight bytes, lowest first. The cast to unsigned gives a negative amount
    // its two's complement form: -123456789012 becomes EC E5 66 41 E3 FF FF FF.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(s.money) >> (8 * i)));
    TempDir dir;
    const fs::path file = dir.path() / "print.bin";
    write_file(file, std::string(bytes.begin(), bytes.end()));
    const auto out = command_output("python3 -c \"import sys, zlib; print(zlib.crc32(open(sys.argv[1], 'rb').read()) | 1)\" " +
                                    file.string());
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(std::stoul(out.out), print);

    // Where the player stands does not count; a stored car does.
    s.major_menu_project = "arcade";
    s.saved_menu_stack = {1};
    EXPECT_EQ(menu::print_of(k.natives()), print);
    // Flipping one bit of a stored record must change the print; flipping it again two lines on
    // restores the record, so the later comparisons with the first print stay valid.
    s.garage[2].record.parts[0] ^= 1;
    EXPECT_NE(menu::print_of(k.natives()), print);
    s.garage[2].record.parts[0] ^= 1;
    s.garage[1].record.parts[0] ^= 1; // no record stored there
    EXPECT_EQ(menu::print_of(k.natives()), print);
    s.money += 1;
    EXPECT_NE(menu::print_of(k.natives()), print);
}

} // namespace
} // namespace kelv::test
