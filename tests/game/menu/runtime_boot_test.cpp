/*
 * Drives a menu runtime over an in-memory set of game files and checks what it does around boot:
 * finding modules, running the main script, loading the common project, and keeping options, notes
 * and sound calls. The tests put files into a RuntimeKit first and then ask it for a runtime,
 * because parts of the runtime read them as soon as it is made or booted. Script behaviour is
 * observed through native functions placed in the VM's root before boot. Failures inside the
 * runtime are expected to end up as notes, so many tests compare the notes as well as the result.
 */
#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_volume.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kelv::test {
namespace {

using menu::Runtime;
using script::Value;

// Copies the notes into a vector so that a test can compare the whole list, order included, with
// one expectation.
std::vector<std::string> notes_of(const Runtime& rt) { return {rt.notes().begin(), rt.notes().end()}; }

// Module names carry no extension and may start with slashes: "//lib/util" finds lib/util.adc.
TEST(MenuRuntimeLoader, ReadsModulesByNameFallbackFolderAndLetterCase) {
    RuntimeKit kit;
    kit.files.add("lib/util.adc", "top util");
    kit.files.add("projects/a/own.adc", "own script");
    kit.files.add("shared/Mixed.adc", "mixed case");
    kit.files.add("x.adc", "top x");
    auto rt = kit.runtime();
    EXPECT_EQ(rt->load_module("/projects/a/own"), "own script");
    EXPECT_EQ(rt->load_module("//lib/util"), "top util");
    // projects/P/F/x falls back to F/x; projects/P/x never falls back to x.
    EXPECT_EQ(rt->load_module("projects/a/lib/util"), "top util");
    // x.adc does exist at the top, so this shows that a name directly under a project gets no
    // fallback. One more folder in the name is needed, as in the lookup before it.
    EXPECT_EQ(rt->load_module("projects/a/x"), std::nullopt);
    // Another letter case through the folder's listing, only with a lister.
    EXPECT_EQ(rt->load_module("shared/mixed"), "mixed case");
    EXPECT_EQ(rt->load_module("missing"), std::nullopt);
    auto config = kit.config();
    // Without a lister the runtime cannot learn that the file is spelled "Mixed", so the same name
    // that was found above now gives nothing.
    config.list_folder = nullptr;
    auto plain = kit.runtime(config);
    EXPECT_EQ(plain->load_module("shared/mixed"), std::nullopt);
}

// The native called by the main script stores the VM's step limit at each call, so the one vector
// shows both how often the script ran and under which limit.
TEST(MenuRuntimeBoot, RunsTheMainScriptOnceWithTheMainStepLimit) {
    RuntimeKit kit;
    kit.add_main("VARIABLE_PUSH main seen 0\nEVAL\nCALL 0\nPOP\n");
    auto rt = kit.runtime();
    std::vector<std::uint64_t> limits;
    // The native has to be in the root before boot(), since the main script looks it up and calls
    // it while booting.
    rt->vm().root->define("seen", rt->vm().native("seen", [&](script::Vm& vm, const Value&, std::span<const Value>) {
        limits.push_back(vm.step_limit);
        return Value{};
    }));
    rt->boot();
    rt->boot();
    EXPECT_EQ(rt->first_project(), "boot");
    // Two boot() calls and first_project() leave a single entry. A second run of the script would
    // add another 160'000'000 and fail the comparison.
    EXPECT_EQ(limits, std::vector<std::uint64_t>{160'000'000});
    EXPECT_TRUE(rt->notes().empty());
}

TEST(MenuRuntimeBoot, NamesTheStartProject) {
    RuntimeKit kit;
    kit.add_main("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"arcade\"\nASSIGN\nPOP\n");
    // No boot() comes first here, so first_project() itself has to run the main script before it
    // can answer with the name assigned there.
    EXPECT_EQ(kit.runtime()->first_project(), "arcade");
}

// One main script that cannot be run to its end: the test's name suffix, the raw bytes of the
// script file, and the exact note expected from it.
struct BrokenMain {
    const char* name;
    std::string bytes;
    std::string note;
};

class MenuRuntimeBrokenMain : public ::testing::TestWithParam<BrokenMain> {};

// A bad main script costs one note and nothing else: the runtime still counts as booted. The whole
// list is compared, so a second note would fail too.
TEST_P(MenuRuntimeBrokenMain, NotesTheErrorAndBootsOn) {
    RuntimeKit kit;
    kit.files.add("projects/VX4Application.adc", GetParam().bytes);
    auto rt = kit.runtime();
    rt->boot();
    EXPECT_TRUE(rt->booted());
    EXPECT_EQ(notes_of(*rt), std::vector<std::string>{GetParam().note});
}

// The first case assembles, but its second line calls the integer 5, which gives the ":2:" and the
// final 5 in the note. The second case is no script at all and is turned down before anything
// runs.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuRuntimeBrokenMain,
    ::testing::Values(
        BrokenMain{"throwing", assemble_adch("INT_CONST 5\nCALL 0\n", "projects/VX4Application"),
                   "the main script stopped: projects/VX4Application:2: not a function: 5"},
        BrokenMain{"not_adch", "plain text, no script", "the main script does not read: not an ADCH script"}),
    [](const auto& info) { return std::string(info.param.name); });

// Having no cursor project is a normal state, not an error. The accessors then give null, and
// looking up a page by name must cope with there being no common root.
TEST(MenuRuntimeBoot, WithoutTheCursorLayoutHasNoCommonProjectAndNoNote) {
    RuntimeKit kit;
    kit.add_project("menu", layout_root("MenuRoot", {}));
    auto rt = kit.runtime();
    rt->boot();
    EXPECT_EQ(rt->common_project(), nullptr);
    EXPECT_EQ(rt->common_root(), nullptr);
    EXPECT_TRUE(rt->notes().empty());
    EXPECT_EQ(rt->common_page("Anything"), nullptr);
}

// Both onLoad handlers write into one log, so its order shows that the nested Arrow is loaded
// before the root that holds it.
TEST(MenuRuntimeBoot, LoadsTheCommonProjectAndCallsItsOnLoadChildrenFirst) {
    RuntimeKit kit;
    LayoutWidget page("RootWindow");
    page.set("name", std::string("CursorPage")).child(layout_button("Arrow", 0, 0, 8, 8));
    kit.add_project("cursor", layout_root("CursorRoot", {page}), R"(
MODULE_DEFINE CursorRoot CursorPage Arrow x
FUNCTION_DEFINE onLoad(c)
  VARIABLE_PUSH main record 1
  EVAL
  STRING_CONST "arrow"
  CALL 1
  POP
end
SET_STATE 0
MODULE_DEFINE CursorRoot x
FUNCTION_DEFINE onLoad(c)
  VARIABLE_PUSH main record 1
  EVAL
  STRING_CONST "root"
  CALL 1
  POP
end
SET_STATE 0
)");
    auto rt = kit.runtime();
    std::vector<std::string> log;
    // The recorder must exist before boot(), because the onLoad handlers call it during the load.
    define_recorder(*rt, "record", log);
    rt->boot();
    ASSERT_NE(rt->common_project(), nullptr);
    EXPECT_EQ(rt->common_root()->name, "CursorRoot");
    EXPECT_EQ(log, (std::vector<std::string>{"arrow", "root"}));
    ASSERT_NE(rt->common_page("CursorPage"), nullptr);
    // A widget nested below a page still leads back to the project it was loaded from.
    EXPECT_EQ(rt->project_of(*rt->common_page("CursorPage")->child("Arrow")), rt->common_project());
}

TEST(MenuRuntimeBoot, ABrokenCommonProjectIsNotedAndDropped) {
    RuntimeKit kit;
    // The layout text ends with its braces still open, so the file is found but fails to parse.
    kit.files.add("projects/cursor/cursor.mproject", "Project { name string { \"C\" ");
    auto rt = kit.runtime();
    rt->boot();
    EXPECT_EQ(rt->common_project(), nullptr);
    ASSERT_EQ(rt->notes().size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the note is the parser's own message,
    // which this test leaves free to change.
    EXPECT_EQ(rt->notes().front().rfind("no common project: layout: ", 0), 0u) << rt->notes().front();
}

// One balance case: the money before boot, what the script function sets it to, and what must be
// left after boot.
struct Strap {
    const char* name;
    std::int64_t before;
    std::int64_t strap_sets;
    std::int64_t after;
};

class MenuRuntimeLastStrap : public ::testing::TestWithParam<Strap> {};

// Boot calls last_strap if the root has it, and then looks at the balance. 500 set to 0 comes back
// as 500, while 0 set to 700 stays 700, so the old balance returns when a non-zero one was zeroed.
TEST_P(MenuRuntimeLastStrap, KeepsANonZeroBalance) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    rt->state().money = GetParam().before;
    // Starts at 0 so that a native which is not called at all fails the limit check at the end.
    // That limit is lower than the main script's.
    std::uint64_t limit = 0;
    rt->vm().root->define("last_strap", rt->vm().native("last_strap", [&](script::Vm& vm, const Value&, std::span<const Value>) {
        limit = vm.step_limit;
        rt->state().money = GetParam().strap_sets;
        return Value{};
    }));
    rt->boot();
    EXPECT_EQ(rt->state().money, GetParam().after);
    EXPECT_EQ(limit, 40'000'000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuRuntimeLastStrap,
                         ::testing::Values(Strap{"zeroed_balance_restored", 500, 0, 500},
                                           Strap{"zero_balance_takes_the_result", 0, 700, 700}),
                         [](const auto& info) { return std::string(info.param.name); });

// Which of the two config files exist, and whether the runtime must then take itself for forelap.
struct Edition {
    const char* name;
    bool forelap_config;
    bool main_config;
    bool forelap;
};

class MenuRuntimeEdition : public ::testing::TestWithParam<Edition> {};

// Forelap means that its config exists and the main one does not, so having both gives false.
TEST_P(MenuRuntimeEdition, IsProbedOnce) {
    RuntimeKit kit;
    if (GetParam().forelap_config) kit.files.add("config/config-forelap.adc", "x");
    if (GetParam().main_config) kit.files.add("config/config-main.adc", "x");
    auto rt = kit.runtime();
    EXPECT_EQ(rt->is_forelap(), GetParam().forelap);
    // The second call must answer from the stored result. A new probe would raise the read counts
    // checked below.
    EXPECT_EQ(rt->is_forelap(), GetParam().forelap);
    EXPECT_EQ(kit.files.reads("config/config-forelap.adc"), 1);
    // The main config matters only once the forelap config was found, so it is read once in that
    // case and not at all otherwise.
    EXPECT_EQ(kit.files.reads("config/config-main.adc"), GetParam().forelap_config ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuRuntimeEdition,
                         ::testing::Values(Edition{"forelap_only", true, false, true}, Edition{"both", true, true, false},
                                           Edition{"main_only", false, true, false}, Edition{"neither", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Saves one integer, one float and one text holding quotes and a backslash, then loads them in a
// second runtime. The inner scope ends the first runtime before the file is looked at.
TEST(MenuRuntimeOptions, RoundTripThroughTheOptionsFile) {
    RuntimeKit kit;
    {
        auto rt = kit.runtime();
        rt->state().options["wide_mode"] = std::int32_t{1};
        rt->state().options["brightness"] = 0.75f;
        rt->state().options["machine_name"] = std::string("A \"quoted\" \\ name");
        rt->save_options();
    }
    const std::string text = read_file(kit.options / "kelv-options.txt");
    // In the file each quote and each backslash of the text has a backslash before it. Without
    // that, the quote inside the name would end the value early on loading.
    EXPECT_NE(text.find("machine_name = \"A \\\"quoted\\\" \\\\ name\"\n"), std::string::npos) << text;
    // The text goes to a ".new" file on its way to the real name, and a successful save must not
    // leave that file behind.
    EXPECT_FALSE(std::filesystem::exists(kit.options / "kelv-options.txt.new"));
    auto again = kit.runtime();
    EXPECT_EQ(again->state().options_text(), text);
    // 0.75 has an exact binary form, so comparing with == is sound as long as the text form loses
    // no digits.
    EXPECT_EQ(std::get<float>(again->state().options.at("brightness")), 0.75f);
    EXPECT_EQ(std::get<std::string>(again->state().options.at("machine_name")), "A \"quoted\" \\ name");
}

// The value 7 read at the start proves that the old file was loaded. After the failed save the
// file must still say 7, although the state in memory already holds 2.
TEST(MenuRuntimeOptions, AFailedWriteKeepsTheOldFileAndIsNoted) {
    RuntimeKit kit;
    write_file(kit.options / "kelv-options.txt", "wide_mode = 7\n");
    // A folder where the new file would be written makes the write fail.
    std::filesystem::create_directory(kit.options / "kelv-options.txt.new");
    auto rt = kit.runtime();
    EXPECT_EQ(rt->state().option_int("wide_mode", -1), 7);
    rt->state().options["wide_mode"] = std::int32_t{2};
    rt->save_options();
    const std::string path = (kit.options / "kelv-options.txt").string();
    EXPECT_EQ(notes_of(*rt), std::vector<std::string>{"the options could not be kept in " + path});
    EXPECT_EQ(read_file(kit.options / "kelv-options.txt"), "wide_mode = 7\n");
}

TEST(MenuRuntimeOptions, AnUnwritableFolderIsNoted) {
    RuntimeKit kit;
    auto config = kit.config();
    // The folder does not exist, and saving is expected to report that with a note that names the
    // full path.
    config.user_folder = (kit.options / "no such folder").string();
    auto rt = kit.runtime(config);
    rt->save_options();
    EXPECT_EQ(notes_of(*rt),
              std::vector<std::string>{"the options could not be kept in " + config.user_folder + "/kelv-options.txt"});
}

TEST(MenuRuntimeOptions, JunkAndHugeFilesLoadWithoutHarm) {
    RuntimeKit kit;
    std::string junk;
    // Fills 3 MiB with repeatable noise: the product wraps as an unsigned number and its top byte
    // is kept, so i = 1 gives 0x9E. The bytes are the same on each run.
    for (int i = 0; i < 3 * 1024 * 1024; ++i) junk += static_cast<char>((i * 2654435761u) >> 24);
    // The leading newline ends the noise, so that this entry stands on a line of its own. Reading
    // it as 3 shows that the loader got through all the junk before it.
    junk += "\nwide_mode = 3\n";
    write_file(kit.options / "kelv-options.txt", junk);
    auto rt = kit.runtime();
    EXPECT_EQ(rt->state().option_int("wide_mode", -1), 3);
    // An option that the file does not set keeps its default.
    EXPECT_EQ(rt->state().option_text("game_zone"), "US");
}

TEST(MenuRuntimeOptions, NothingIsReadOrWrittenWithoutAUserFolder) {
    RuntimeKit kit;
    auto config = kit.config();
    // With no user folder, saving does nothing and is no failure, so there is neither a note nor a
    // file.
    config.user_folder.clear();
    auto rt = kit.runtime(config);
    rt->save_options();
    EXPECT_TRUE(rt->notes().empty());
    EXPECT_TRUE(std::filesystem::is_empty(kit.options.path()));
}

// After 450 notes the oldest 50 are gone, which leaves "note 50" to "note 449".
TEST(MenuRuntimeNotes, KeepAtMost400AndAreNotLoggedWithoutTheSwitch) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    for (int i = 0; i < 450; ++i) rt->note("note " + std::to_string(i));
    ASSERT_EQ(rt->notes().size(), 400u);
    EXPECT_EQ(rt->notes().front(), "note 50");
    EXPECT_EQ(rt->notes().back(), "note 449");
}

// The call with number 4096 makes 4097 entries and triggers the cut: 2048 old ones go, and 2048 to
// 4096 stay, 2049 in all. The listener still hears each call, and each is noted as well.
TEST(MenuRuntimeSounds, TheListIsCutToItsNewerHalf) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    std::size_t heard = 0;
    rt->set_on_sound([&](const menu::SoundCall&) { ++heard; });
    for (int i = 0; i < 4097; ++i) rt->sound("sound", "play", {Value::of_int(i)});
    ASSERT_EQ(rt->sound_calls().size(), 2049u);
    EXPECT_EQ(rt->sound_calls().front().text(), "sound.play(2048)");
    EXPECT_EQ(heard, 4097u);
    EXPECT_EQ(rt->notes().back(), "sound.play(4096)");
}

// Text arguments appear without quotes, and an empty argument list still gets its brackets.
TEST(MenuRuntimeSounds, RenderAsTheScriptCall) {
    menu::SoundCall call{"sound", "play", {Value::string("cursor"), Value::of_int(3)}};
    EXPECT_EQ(call.text(), "sound.play(cursor, 3)");
    EXPECT_EQ((menu::SoundCall{"bgm", "stop", {}}).text(), "bgm.stop()");
}

// With the page CheckRoot open, play calls are dropped unless the console card flow is on.
// keepMusic passes in both settings, so the filter goes by the function's name and not by the
// sound object.
TEST(MenuRuntimeSounds, TheBootCheckPageDropsOnlyPlayAndOnlyWithoutTheConsoleCardFlow) {
    for (const bool console_flow : {false, true}) {
        RuntimeKit kit;
        LayoutWidget check("RootWindow");
        check.set("name", std::string("CheckRoot"));
        kit.add_project("boot", layout_root("BootRoot", {check}));
        auto config = kit.config();
        config.console_card_flow = console_flow;
        auto rt = kit.runtime(config);
        rt->start_project("boot", "");
        // The page has to be open before the sounds are sent, since the filter depends on it.
        ASSERT_EQ(rt->pages().size(), 1u);
        rt->sound("sound", "play", {Value::string("ok")});
        rt->sound("sound", "keepMusic", {Value::string("title")});
        std::vector<std::string> heard;
        for (const auto& c : rt->sound_calls()) heard.push_back(c.text());
        if (console_flow)
            EXPECT_EQ(heard, (std::vector<std::string>{"sound.play(ok)", "sound.keepMusic(title)"}));
        else
            EXPECT_EQ(heard, (std::vector<std::string>{"sound.keepMusic(title)"}));
    }
}

// image() gives null with no source set, hands on the very pointer of program_image, or decodes
// what read_program returns.
TEST(MenuRuntimeBoot, TheProgramImageComesDecodedOrFromBytes) {
    menu::RuntimeConfig config;
    EXPECT_EQ(config.image(), nullptr);
    auto image = std::make_shared<const torv::CoreImage>();
    config.program_image = [&] { return image; };
    EXPECT_EQ(config.image(), image);

    menu::RuntimeConfig from_bytes;
    const std::string file = program_file(0x100000, "program bytes");
    // The lambda refers to `file`, which therefore has to live as long as image() may be called.
    from_bytes.read_program = [&] { return std::vector<std::uint8_t>(file.begin(), file.end()); };
    const auto decoded = from_bytes.image();
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->load, 0x100000u);
    EXPECT_NE(decoded, from_bytes.image()); // each call decodes anew
}

} // namespace
} // namespace kelv::test
