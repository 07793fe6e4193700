/*
 * Tests the editor's life cycle and the values it takes from the game's scripts. It checks that an
 * editor leaves the player's files alone, boots at start() and again only for another zone, and
 * takes over the state it is given. The rest covers texts, the player's name, days, options and
 * script errors, and the completion and point figures. For those figures a native or a small
 * career script supplies known statistics, and the test compares what the editor makes of them.
 */
#include "game/menu_editor/save_editor.h"

#include "game/menu_race/completion.h"
#include "game/session/bvex.h"
#include "tests/game/menu_editor/editor_kit.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>

namespace kelv::test {
namespace {

using menu::SaveEditor;
using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// Script floats are built from their bit pattern, so the value is reinterpreted and not converted
// to an integer.
Value float_value(float f) { return Value::of_float(std::bit_cast<std::uint32_t>(f)); }

TEST(SaveEditorCore, ConstructionEmptiesThePlayersFoldersAndBootsNothing) {
    CareerDisc disc;
    disc.write();
    RuntimeKit kit;
    auto config = disc.config();
    config.user_folder = kit.options.path().string();
    {
        // The inner block closes the file, so its text is on disk before the editor is built.
        std::ofstream options(kit.options / "kelv-options.txt");
        options << "editor_probe = 7\n";
    }
    // Each of these settings points at the folder with the player's options, and the constructor
    // must drop them all.
    config.earlier_data_folder = kit.options.path().string();
    config.earlier_saves = true;
    SaveEditor editor(disc.files.reader(), config);
    EXPECT_FALSE(editor.started());
    EXPECT_FALSE(editor.runtime().booted());
    EXPECT_EQ(editor.state().option_text("editor_probe"), "");
    // Before the boot a lookup answers nil, while natives() throws.
    EXPECT_EQ(editor.lookup("VXmodeProject::nothing").kind, Kind::nil);
    // The main script installs the natives at the boot.
    try {
        editor.natives();
        FAIL() << "natives without natives";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the game's natives are not there");
    }
    editor.start(new_game());
    EXPECT_TRUE(editor.runtime().booted());
    // The editor, its runtime and its natives are each checked, because a folder left in one of
    // them could still be used.
    for (const menu::RuntimeConfig* c : std::initializer_list<const menu::RuntimeConfig*>{&editor.config(), &editor.runtime().config(), &editor.natives().config}) {
        EXPECT_EQ(c->user_folder, "");
        EXPECT_EQ(c->earlier_data_folder, "");
        EXPECT_FALSE(c->earlier_saves);
        EXPECT_TRUE(c->no_saving);
    }
    EXPECT_EQ(editor.natives().runtime, &editor.runtime());
    EXPECT_EQ(editor.state().option_text("editor_probe"), "");
    // The option now differs from the file, so saving would show. The folder must still hold one
    // file with its old text.
    editor.state().options.insert_or_assign("editor_probe", 8);
    editor.runtime().save_options();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kit.options.path())) files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);
    std::ifstream options(kit.options / "kelv-options.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(options), {}), "editor_probe = 7\n");
}

TEST(SaveEditorCore, OneZoneBootsOnceAnotherBootsAndRereads) {
    CareerDisc disc;
    disc.add_tests("l0b", {1, 2}, race_row(1000, 2000, 3000));
    disc.write();
    int boots = 0;
    const auto files = disc.files.reader();
    // Counts boots by the reads of the main project file and passes each read on to the real
    // reader.
    const auto counting = [&boots, files](const std::string& path) {
        if (path == "projects/vxmode/vxmode.mproject") ++boots;
        return files(path);
    };
    SaveEditor editor(counting, disc.config());
    menu::GameState first = new_game("us");
    first.username = "First";
    editor.start(first);
    EXPECT_TRUE(editor.started());
    EXPECT_EQ(boots, 1);
    ASSERT_EQ(editor.licenses.size(), 1u);
    EXPECT_EQ(editor.state().username, "First");

    // A mark that no disc data contains. It survives only if the second start in the same zone
    // does not read the licences again.
    editor.licenses[0].name = "kept";
    menu::GameState second = new_game("us");
    second.username = "Second";
    editor.start(second);
    EXPECT_EQ(boots, 1);
    EXPECT_EQ(editor.licenses[0].name, "kept");
    EXPECT_EQ(editor.state().username, "Second");

    // Another zone needs a new boot, which reads the licences again. The mark is gone, and without
    // a text the name falls back to the code.
    menu::GameState other = new_game("jp");
    other.username = "Third";
    editor.start(other);
    EXPECT_EQ(boots, 2);
    ASSERT_EQ(editor.licenses.size(), 1u);
    EXPECT_EQ(editor.licenses[0].name, "l0b0000");
    EXPECT_EQ(editor.state().username, "Third");
}

TEST(SaveEditorCore, OptionsOnlyTheRuntimeHasSurviveAndTheGamesWin) {
    CareerDisc disc;
    auto editor = disc.open(new_game());
    editor->state().options.insert_or_assign("runtime_only", 5);
    editor->state().options.insert_or_assign("shared", 9);
    menu::GameState game = new_game();
    game.options.insert_or_assign("shared", std::string("game"));
    // Makes sure the incoming game lacks this option, so the 5 found afterwards can only come from
    // the running state.
    game.options.erase("runtime_only");
    editor->start(game);
    EXPECT_EQ(editor->state().option_text("runtime_only"), "5");
    EXPECT_EQ(editor->state().option_text("shared"), "game");
}

TEST(SaveEditorCore, TextsOnOneLineKeepInnerSpaces) {
    CareerDisc disc;
    // Ends are trimmed and double spaces inside are kept. A text of blanks gives an empty string,
    // while a missing one gives back its key.
    disc.texts = {{"VXmodeProject::TopRoot::CourseName",
                   {{"word", "\r\n  word \n"}, {"blank", "   "}, {"pair", "a  b"}, {"course_a", "Alpha Ring"}}}};
    auto editor = disc.open(new_game());
    module_at(editor->vm(), "VXmodeProject::TopRoot");
    EXPECT_EQ(editor->text("TopRoot", "CourseName", "word"), "word");
    EXPECT_EQ(editor->text("TopRoot", "CourseName", "blank"), "");
    EXPECT_EQ(editor->text("TopRoot", "CourseName", "pair"), "a  b");
    EXPECT_EQ(editor->text("TopRoot", "CourseName", "missing"), "missing");
    EXPECT_EQ(menu::one_line("a  b\n"), "a b"); // the catalogue's folding form
    EXPECT_EQ(editor->course_name("course_a"), "Alpha Ring");
    EXPECT_EQ(editor->course_name("nowhere"), "nowhere");
    // No setting project is on this disc, so the label is the key itself.
    EXPECT_EQ(editor->setting_label("Sound", "Volume"), "Volume");
}

TEST(SaveEditorCore, SettingLabelsComeFromTheSettingProject) {
    CareerDisc disc;
    disc.texts = {{"SettingProject::Sound", {{"Volume", " Sound\nvolume "}}}};
    disc.add_project("setting", "SettingProject");
    auto editor = disc.open(new_game());
    // The line break inside the label becomes a space and the outer blanks go.
    EXPECT_EQ(editor->setting_label("Sound", "Volume"), "Sound volume");
    EXPECT_EQ(editor->setting_label("Sound", "Other"), "Other");
}

TEST(SaveEditorCore, NamesKeepTenLettersAndDigits) {
    CareerDisc disc;
    auto editor = disc.open(new_game());
    // Other characters are dropped first and the rest cut to ten, so the final 89 is lost:
    // "Abc1234567".
    editor->set_name("A-b c_1234567 89");
    EXPECT_EQ(editor->state().username, "Abc1234567");
    // Nothing usable remains, so the old name stays instead of becoming empty.
    editor->set_name("----");
    EXPECT_EQ(editor->state().username, "Abc1234567");
    // Both bytes of the accented letter are dropped. The escape ends before the x because x is not
    // a hex digit; a letter from a to f would be read as part of it.
    editor->set_name("\xC3\xA9x");
    EXPECT_EQ(editor->state().username, "x");
}

TEST(SaveEditorCore, DaysPlayedAreHeldAndGoBack) {
    CareerDisc disc;
    auto editor = disc.open(new_game());
    menu::GameState& s = editor->state();
    const auto played = [&] { return s.day - menu::kNewGameDay; };
    // The days are held to 0 to 9999. The calendar has its own limit of 2922 entries, so it can be
    // shorter than the days played.
    editor->set_days(-5);
    EXPECT_EQ(played(), 0);
    EXPECT_TRUE(s.calendar.empty());
    editor->set_days(20000);
    EXPECT_EQ(played(), 9999);
    EXPECT_EQ(s.calendar.size(), 2922u);
    editor->set_days(10);
    EXPECT_EQ(played(), 10);
    // Going from day 10 to day 3 takes back seven days, but only two entries are left. The
    // calendar must end empty and not be cut below zero.
    s.calendar.resize(2);
    s.need_save = 0;
    editor->set_days(3);
    EXPECT_EQ(played(), 3);
    EXPECT_TRUE(s.calendar.empty());
    EXPECT_EQ(s.need_save, 0); // only a day put in marks the game
    editor->set_days(4);
    ASSERT_EQ(s.calendar.size(), 1u);
    EXPECT_EQ(s.calendar.back(), menu::DayEvent{});
    EXPECT_EQ(s.need_save, 1);
}

// Statistics answered by a native that notes the cached members it saw.
struct Statistics {
    Value answer;
    std::vector<std::string> seen;
    // The native captures this object, so it must stay in place for as long as the editor may call
    // it.
    void install(SaveEditor& editor) {
        script::Vm& vm = editor.vm();
        auto career = module_at(vm, "VXmodeProject");
        career->define("cached_achievement", I(1));
        career->define("cached_avex_score", I(2));
        define(vm, "VXmodeProject", "getRaceEventRecordStatistics", [this, career](script::Vm&, const Value&, Args) {
            seen.push_back(career->find("cached_achievement")->value.to_string() + "," +
                           career->find("cached_avex_score")->value.to_string());
            // Leaves known values behind, so a later call that does not clear the caches first
            // will see 3 and 4 instead of nil.
            career->find("cached_achievement")->value = I(3);
            career->find("cached_avex_score")->value = I(4);
            return answer;
        });
    }
};

TEST(SaveEditorCore, CompletionIsTheFirstStatisticComputedAfresh) {
    CareerDisc disc;
    auto editor = disc.open(new_game());
    Statistics statistics;
    statistics.install(*editor);
    // A float is cut, not rounded, so 523.9 gives 523, and a negative number passes through. An
    // empty array, a plain number and nil all give -1 for unknown.
    const std::vector<std::pair<Value, std::int32_t>> cases = {
        {Value::array({float_value(523.9f), I(1)}), 523},
        {Value::array({I(-7)}), -7},
        {Value::array({}), -1},
        {I(5), -1},
        {Value{}, -1},
    };
    for (const auto& [answer, expected] : cases) {
        statistics.answer = answer;
        EXPECT_EQ(editor->completion(), expected) << answer.to_string();
        EXPECT_EQ(menu::completion_permille(editor->runtime()), expected) << answer.to_string();
    }
    // Every case asks twice, once through the editor and once through the runtime, and both must
    // clear the caches beforehand.
    ASSERT_EQ(statistics.seen.size(), 2 * cases.size());
    for (const std::string& seen : statistics.seen) EXPECT_EQ(seen, "nil,nil");

    // The name now holds a number instead of a function, which must also read as unknown and not
    // throw.
    module_at(editor->vm(), "VXmodeProject")->define("getRaceEventRecordStatistics", I(1));
    EXPECT_EQ(editor->completion(), -1);
}

TEST(SaveEditorCore, CompletionAndAVexPointsFromTheCareerProjectsScript) {
    CareerDisc disc;
    // The same two figures by way of a real script function. It pushes 523.9 and 17 and packs them
    // into an array, so completion is the first element and the points the second.
    disc.career_script = R"(
MODULE_DEFINE VXmodeProject x
FUNCTION_DEFINE getRaceEventRecordStatistics()
  FLOAT_CONST 523.9
  INT_CONST 17
  ARRAY_PUSH 2
  POP
end
SET_STATE 0
)";
    auto editor = disc.open(new_game());
    EXPECT_EQ(editor->completion(), 523);
    EXPECT_EQ(editor->avex_points(), 17);
}

TEST(SaveEditorCore, CompletionWithoutTheCareerModuleIsUnknown) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    // This runtime has no career project at all, so the missing module must be handled before any
    // call is made.
    EXPECT_EQ(menu::completion_permille(*rt), -1);
}

TEST(SaveEditorCore, AVexPointsAreTheSecondStatistic) {
    CareerDisc disc;
    auto editor = disc.open(new_game());
    Statistics statistics;
    statistics.install(*editor);
    // 16777217 is 2^24 + 1, which a single-precision float cannot hold, so it becomes 16777216.
    // Fractions are cut toward zero, and a string, a missing element or a non-array gives 0, not
    // the -1 that completion uses.
    const std::vector<std::pair<Value, std::int32_t>> cases = {
        {Value::array({I(1), I(16777217)}), 16777216}, // through a single-precision float
        {Value::array({I(1), float_value(-2.75f)}), -2},
        {Value::array({I(1), S("9")}), 0},
        {Value::array({I(1)}), 0},
        {S("x"), 0},
    };
    for (const auto& [answer, expected] : cases) {
        statistics.answer = answer;
        EXPECT_EQ(editor->avex_points(), expected) << answer.to_string();
    }
    // Each call cleared the caches twice: once through the completion, once for itself.
    ASSERT_EQ(statistics.seen.size(), 2 * cases.size());
    // Each request runs the native twice. The odd positions are the second runs, which see the 3
    // and 4 that the first run left in the caches.
    for (std::size_t i = 1; i < statistics.seen.size(); i += 2) EXPECT_EQ(statistics.seen[i], "3,4");
}

TEST(SaveEditorCore, BVexFiguresFromTheStandInTable) {
    CareerDisc disc;
    auto editor = disc.open(new_game());
    editor->natives().bvex_table = std::array<std::uint8_t, 16>{1, 10, 20, 30, 40, 50, 60, 70, 80};
    menu::bvex::Block& book = editor->state().bvex_driver;
    // Spreads differing values below 2000 over the block, which fit its 16-bit entries. Entry 21,
    // for example, gets 2037 % 2000 = 37.
    for (std::size_t i = 0; i < book.size(); ++i) book[i] = static_cast<std::uint16_t>(i * 97 % 2000);
    // These repeat the table's second to ninth bytes, so the two must be changed together.
    const menu::bvex::Weights weights{10, 20, 30, 40, 50, 60, 70, 80};
    const SaveEditor::BVexFigures f = editor->bvex();
    EXPECT_EQ(f.total, menu::bvex::total_experience(book, weights));
    EXPECT_EQ(f.car, menu::bvex::car_experience(book, weights));
    EXPECT_EQ(f.course, menu::bvex::course_experience(book, weights));
    EXPECT_EQ(f.battle, menu::bvex::battle_experience(book, weights));
    // Equal figures would also match if everything were zero or two of them were swapped, so these
    // two checks rule out the plainest cases.
    EXPECT_GT(f.total, 0u);
    EXPECT_NE(f.car, f.battle);
}

TEST(SaveEditorCore, EndingSeenIsAnIntegerOption) {
    CareerDisc disc;
    auto editor = disc.open(new_game());
    // Starts as a string, so the call has to change the option's type too. std::get throws if the
    // variant still holds text.
    editor->state().options.insert_or_assign("can_watch_ending", std::string("yes"));
    editor->set_ending_seen(true);
    EXPECT_EQ(std::get<std::int32_t>(editor->state().options.at("can_watch_ending")), 1);
    editor->set_ending_seen(false);
    EXPECT_EQ(std::get<std::int32_t>(editor->state().options.at("can_watch_ending")), 0);
}

TEST(SaveEditorCore, ScriptErrorsPropagateAndTheEditorStaysUsable) {
    CareerDisc disc;
    // The function jumps to itself for ever, so the call returns only because the script machine
    // gives up with an error.
    disc.career_script = "MODULE_DEFINE VXmodeProject x\nFUNCTION_DEFINE spin()\nloop:\n  JUMP loop\nend\nSET_STATE 0\n";
    auto editor = disc.open(new_game());
    const Value spin = editor->lookup("VXmodeProject::spin");
    ASSERT_EQ(spin.kind, Kind::function);
    try {
        editor->call(spin, {});
        FAIL() << "an endless career function returned";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("the script does not end"), std::string::npos) << e.what();
    }
    // The return type is spelled out because a body that only throws would be deduced as void.
    define(editor->vm(), "VXmodeProject", "fail", [](script::Vm&, const Value&, Args) -> Value {
        throw script::ScriptError("broken career");
    });
    EXPECT_THROW(editor->call(editor->lookup("VXmodeProject::fail"), {}), std::exception);
    EXPECT_THROW(editor->call(editor->lookup("VXmodeProject::missing"), {}), std::exception);
    // After three failed calls the editor must still take changes and accept another game.
    editor->set_days(2);
    EXPECT_EQ(editor->state().day, menu::kNewGameDay + 2);
    editor->start(new_game());
    EXPECT_EQ(editor->state().day, menu::kNewGameDay);
}

} // namespace
} // namespace kelv::test
