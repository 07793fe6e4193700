// The save editor screen on a windowless App driven by the screen harness: saves written in
// code into its saves folder, a fake engine holding the game, and pages the tests build.

#include "game/screens/save_editor/save_editor_screen.h"

#include "engine/base/ini.h"
#include "engine/platform/disc_library.h"
#include "engine/saves/memory_card.h"
#include "game/save/edit_files.h"
#include "game/save/game_save.h"
#include "game/menu/project.h"
#include "game/save/save_folder.h"
#include "game/session/game_state.h"
#include "tests/support/catalogue_disc.h"
#include "tests/support/game_saves.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/sha256sum.h"
#include "tests/support/spec_fixtures.h"
#include "tests/tool/fixture_discs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <utility>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using test::ScreenHarness;
using torv::PadButton;

// Both the saves on disk and the screen's setup use this one code. The folder and payload names
// are derived from it through game_folder_name, so a save written by saved() is found by the list
// only while the two agree.
const std::string kCode = "BASLUS-20001";
// Packed with red in the lowest byte: 0xff505af0 reads as alpha ff, blue 50, green 5a, red f0, the
// same colour the picture test looks for as f05a50.
constexpr std::uint32_t kRed = 0xff505af0;
constexpr std::uint32_t kGreen = 0xff78d25a;

// What the fixture and its fake engines share. The factory in setup() raises made,
// FakeEngine::start raises started, and a test sets one of the two texts to make the next start
// throw.
struct EngineLog {
    int made = 0;
    int started = 0;
    std::string fail;
    std::string missing_project; // thrown as the menu projects' reader throws it
    // Borrowed: points at the state inside the engine that started last, and is null before the
    // first start and after that engine is destroyed. Tests read and change the edited game
    // through it.
    menu::GameState* last = nullptr;
};

// Stands in for the career engine. It runs no scripts: it takes a copy of the game it is started
// with and hands that copy back for editing.
class FakeEngine final : public EditorEngine {
public:
    explicit FakeEngine(EngineLog& log) : log_(log) {}
    ~FakeEngine() override {
        // Cleared only if it still points at this engine's own state, because another engine may
        // have started since and put its state there.
        if (log_.last == &state_) log_.last = nullptr;
    }
    void start(const menu::GameState& game) override {
        // Both throws come before the count and the copy, so a failed start leaves started, last
        // and the held state as they were.
        if (!log_.fail.empty()) throw std::runtime_error(log_.fail);
        if (!log_.missing_project.empty()) throw menu::MissingProject(log_.missing_project);
        ++log_.started;
        state_ = game;
        log_.last = &state_;
    }
    menu::GameState& game() override { return state_; }

private:
    EngineLog& log_;
    menu::GameState state_;
};

class SaveEditorTest : public ::testing::Test {
protected:
    ScreenHarness h;
    std::unique_ptr<test::SaveDb> db = test::save_db(10, 4);
    EngineLog engines;
    // Fills the rows of a tab, given the screen and the tab's index. While it is empty, tabs have
    // no rows from the test.
    std::function<void(SaveEditorScreen&, int)> build;
    std::optional<bool> forelap;
    // Borrowed from the App, which takes the screen over in open_with. It always means the screen
    // opened last.
    SaveEditorScreen* s = nullptr;

    // The zone is fixed to UTC because the list prints write times, and the tests set those times
    // in UTC and compare the printed text.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the App
        // without checking it again.
        ASSERT_TRUE(h.up());
    }

    // Everything the screen needs from outside, filled from the fixture's fields as they are at
    // the call. A test that wants another edition must set forelap before opening.
    SaveEditorSetup setup() {
        SaveEditorSetup out;
        out.forelap = forelap;
        out.product_code = kCode;
        out.codes = db->codes;
        // The three arguments are ignored, as the fake reads no disc. made counts calls of this
        // factory, which lets a test tell a reused engine from a new one.
        out.make_engine = [this](bool, menu::ReadFile, menu::RuntimeConfig) {
            ++engines.made;
            return std::make_unique<FakeEngine>(engines);
        };
        // Looks build up at each call rather than copying it, so a test can replace build while
        // the screen is open and see the new rows at the next rebuild.
        out.build_tab = [this](SaveEditorScreen& screen, int t) {
            if (build) build(screen, t);
        };
        return out;
    }
    void open(const std::string& card = "") { open_with(setup(), card); }
    void open_with(SaveEditorSetup with, const std::string& card = "") {
        ScreenPtr screen = make_save_editor(h.app(), card, std::move(with));
        // Taken before the move on the next line, after which the local pointer no longer holds
        // the screen.
        s = static_cast<SaveEditorScreen*>(screen.get());
        h.open(std::move(screen));
    }
    fs::path root() const { return h.data_dir(); }
    std::string card(const std::string& name = "memorycard") const { return (root() / name).string(); }
    // The folder and the payload inside it bear the same name, so the path ends in that name
    // twice.
    fs::path payload_file(const std::string& name = "memorycard") const {
        return fs::path(card(name)) / save::game_folder_name(kCode) / save::game_folder_name(kCode);
    }
    // The figures the list and the summary are checked against: 1234567 is shown as "1,234,567
    // Cr." and the three garage entries as "3 cars".
    menu::GameState career(const std::string& name) const {
        menu::GameState state;
        state.username = name;
        state.money = 1234567;
        for (std::size_t i = 0; i < 3; ++i) {
            menu::GarageEntry e;
            e.used = 1;
            e.label = db->cars[i];
            state.garage.push_back(e);
        }
        return state;
    }
    // Writes a new save under the data folder. The name is relative to it, so "games/0002" makes a
    // second game beside the default card. ASSERT_EQ returns from this helper only, not from the
    // test that called it.
    void saved(const std::string& name = "memorycard", const std::string& player = "Driver") const {
        save::GameSave g(card(name), db->codes, {}, kCode);
        menu::GameState state = career(player);
        ASSERT_EQ(g.save_new(state, player), save::Result::OK);
    }
    // The save folder's files as a card image.
    fs::path card_image(const std::string& file) const {
        // The source is the default card, so saved() has to run before this.
        const fs::path folder = fs::path(card()) / save::game_folder_name(kCode);
        // Reads a whole file as bytes. A file that cannot be opened gives an empty vector, not an
        // error.
        const auto read = [](const fs::path& p) {
            std::ifstream in(p, std::ios::binary);
            return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
        };
        const auto image = torv::ps2::make_card(
            {{save::game_folder_name(kCode),
              {{"garage", read(folder / "garage")}, {save::game_folder_name(kCode), read(folder / save::game_folder_name(kCode))}},
              0}},
            1700000000);
        const fs::path path = root() / file;
        // The stream is a temporary, destroyed at the end of this statement, so the image is
        // flushed and closed before the path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
        return path;
    }

    void frame(ScreenHarness::Input input = {}) { h.frame(std::move(input)); }
    // One frame with the button pressed in it, so each call counts as a single press.
    void press(PadButton b) { frame(ScreenHarness::press(b)); }
    bool drawn(const std::string& text) const { return h.text(text) != nullptr; }
    // The value drawn right-aligned on the row whose label is drawn so.
    std::string value_of(const std::string& label) const {
        const torv::UiDraw* l = h.text(label);
        // The bracketed answers match no expected value, so a failed comparison shows whether the
        // label or its value was missing.
        if (!l) return "(no row " + label + ")";
        // Takes the first text on the label's line to the right of x 200. The step arrows stand on
        // that line too and are passed over.
        for (const torv::UiDraw& d : h.log)
            if (d.kind == torv::UiDraw::Kind::Text && d.y == l->y && d.x > 200 && d.text != ">" && d.text != "<")
                return d.text;
        return "(no value)";
    }
};

TEST(SaveEditorFormats, CommasCreditsAndCounts) {
    struct Case {
        long long v;
        const char* text;
    };
    // The cases stand at the edges of the grouping: 999 gets no comma and 1000 the first, while
    // the sign of -999 must not count as a digit and give "-,999". LLONG_MIN has no positive
    // counterpart in long long, so it cannot be formatted by simply negating it.
    const Case cases[] = {{0, "0"},          {999, "999"},         {1000, "1,000"},
                          {-1234567, "-1,234,567"}, {100000, "100,000"}, {-999, "-999"},
                          {LLONG_MAX, "9,223,372,036,854,775,807"}, {LLONG_MIN, "-9,223,372,036,854,775,808"}};
    for (const Case& c : cases) EXPECT_EQ(with_commas(c.v), c.text) << c.v;
    EXPECT_EQ(credits(1234567), "1,234,567 Cr.");
    EXPECT_EQ(times(1, "car", "cars"), "1 car");
    EXPECT_EQ(times(0, "car", "cars"), "0 cars");
    EXPECT_EQ(times(1200, "car", "cars"), "1,200 cars");
}

// Without a disc the saves are those of the newest full-edition disc the player opened.
std::string code_without_disc(const std::vector<std::pair<std::string, torv::platform::DiscEdition>>& discs) {
    // The second argument writes config.ini into the harness's data folder. The order of discs
    // becomes the order of the recent list, newest first.
    ScreenHarness h({}, [&](const fs::path& data) {
        torv::IniDocument doc;
        std::vector<std::string> paths;
        for (const auto& [serial, edition] : discs) {
            const std::string path = "/discs/" + serial + ".iso";
            // Only the serial and the edition differ between records, so these two and the order
            // decide the outcome.
            torv::platform::DiscRecord record{serial, "1.00", "", "0123456789abcdef", "", "A disc", true, false, edition};
            EXPECT_TRUE(torv::platform::save_disc_record(doc, path, record));
            paths.push_back(path);
        }
        torv::platform::save_recent_discs(doc, paths);
        test::write_file(data / "config.ini", doc.serialize());
    });
    EXPECT_TRUE(h.up());
    // The function returns a string, and the ASSERT macros need a void function, so the failure is
    // recorded above and a text that matches no code is returned here.
    if (!h.up()) return "(no App)";
    // The setup is left at its defaults, so the product code has to come from the recorded discs.
    ScreenPtr screen = make_save_editor(h.app(), "", SaveEditorSetup{});
    return static_cast<SaveEditorScreen*>(screen.get())->product_code;
}

TEST(SaveEditorCode, WithoutADiscTheNewestFullEditionDiscNamesTheSaves) {
    using torv::platform::DiscEdition;
    // The first two discs are passed over for their edition, and SLUS_203.12 wins over the later
    // SCES_512.34. Its code is "BA", the serial with a dash for the underscore, and no dot:
    // BASLUS-20312. The European serial below gets "BE" instead.
    EXPECT_EQ(code_without_disc({{"SLPS_251.00", DiscEdition::forelap},
                                 {"SLUS_999.99", DiscEdition::unknown},
                                 {"SLUS_203.12", DiscEdition::full},
                                 {"SCES_512.34", DiscEdition::full}}),
              "BASLUS-20312");
    EXPECT_EQ(code_without_disc({{"SCES_512.34", DiscEdition::full}}), "BESCES-51234");
    EXPECT_EQ(code_without_disc({{"SLPS_251.00", DiscEdition::forelap}, {"SLUS_999.99", DiscEdition::unknown}}), "");
    EXPECT_EQ(code_without_disc({}), "");
}

// With no saves the list consists of the two "Another save" rows alone, the file row at index 0
// and the folder row at index 1.
TEST_F(SaveEditorTest, AnEmptyLibraryOffersTheTwoOtherRows) {
    open();
    EXPECT_TRUE(drawn("SAVE EDITOR"));
    EXPECT_TRUE(drawn("Another save: a memory card image (.ps2, .mcd) or a save's game data file"));
    EXPECT_TRUE(drawn("Another save: its folder"));
    EXPECT_TRUE(drawn("There is no saved game here yet."));
    // Down past the last row stops there; Cross on it asks for a folder.
    press(PadButton::Down);
    press(PadButton::Down);
    press(PadButton::Down);
    // Three presses over two rows: the cursor stops at 1 and does not wrap to the top.
    EXPECT_EQ(s->list_cursor, 1);
    const fs::path empty = root() / "empty folder";
    fs::create_directories(empty);
    {
        // KELV_DIALOG supplies the dialog's answer, so no system dialog opens. It stays set for
        // the press and for the frame after it.
        test::ScopedEnv answer("KELV_DIALOG", empty.string());
        press(PadButton::Cross);
        frame();
    }
    EXPECT_EQ(s->status, "That folder holds no saved game of this disc (" + save::game_folder_name(kCode) + ").");
    EXPECT_TRUE(s->status_is_error);
    EXPECT_EQ(h.drawn_text(s->status).color, kRed);

    press(PadButton::Up);
    {
        test::ScopedEnv answer("KELV_DIALOG", (root() / "nothing.ps2").string());
        press(PadButton::Cross);
        frame();
    }
    EXPECT_EQ(s->status, "There is no such file.");
    EXPECT_FALSE(s->document);

    // A cancelled dialog leaves the list as it was.
    s->status.clear();
    {
        test::ScopedEnv answer("KELV_DIALOG", std::string());
        press(PadButton::Cross);
        frame();
    }
    EXPECT_EQ(s->status, "");
    press(PadButton::Triangle);
    frame();
    // Only the address is compared. The screen may already be destroyed here, so nothing may be
    // read through s.
    EXPECT_NE(h.app().top(), s);
}

TEST_F(SaveEditorTest, ListedGamesShowTheirFiguresAndWriteTime) {
    saved("memorycard", "Driver");
    saved("games/0002", "");
    // The second game has no write time.
    std::error_code ec;
    fs::last_write_time(payload_file("games/0002"), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}), ec);
    ASSERT_FALSE(ec);
    // 5 * 3600 + 6 * 60 seconds after midnight is 05:06, the time expected in the detail text
    // below.
    fs::last_write_time(payload_file(), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2025} / 3 / 4}} + std::chrono::seconds(5 * 3600 + 6 * 60)));
    open();
    ASSERT_EQ(s->list.size(), 2u);
    // rfind with position 0 tests for a prefix, so whatever the row shows after the name is left
    // open.
    EXPECT_EQ(s->list[0].text.rfind("Driver", 0), 0u);
    EXPECT_EQ(s->list[0].detail, "1,234,567 Cr., 3 cars, 2025-03-04 05:06");
    EXPECT_EQ(s->list[1].text.rfind("(no name)", 0), 0u);
    EXPECT_EQ(s->list[1].detail, "1,234,567 Cr., 3 cars");
    EXPECT_FALSE(drawn("There is no saved game here yet."));
    EXPECT_TRUE(drawn("1,234,567 Cr., 3 cars"));

    // A damaged payload stays listed, in the error colour, and opening it shows why.
    std::ofstream(payload_file("games/0002"), std::ios::binary | std::ios::trunc) << "damaged";
    // Writing the damaged bytes gave the file the present time. Setting it back to the epoch
    // leaves the entry without a date again.
    fs::last_write_time(payload_file("games/0002"), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}));
    s->read_list();
    frame();
    ASSERT_EQ(s->list.size(), 2u);
    EXPECT_EQ(s->list[1].text.rfind("(does not read)", 0), 0u);
    EXPECT_FALSE(s->list[1].readable);
    EXPECT_EQ(s->list[1].detail, "");
    press(PadButton::Down);
    press(PadButton::Cross);
    EXPECT_FALSE(s->document);
    EXPECT_TRUE(s->status_is_error);
    EXPECT_FALSE(s->status.empty());
}

// The save is on disk and the product code matches. Only the codes are missing, and that alone
// must keep it off the list.
TEST_F(SaveEditorTest, WithoutCodesTheFullEditionListsNothing) {
    saved();
    SaveEditorSetup plain = setup();
    plain.codes = {};
    open_with(std::move(plain));
    EXPECT_TRUE(s->list.empty());
    EXPECT_TRUE(drawn("There is no saved game here yet."));
}

TEST_F(SaveEditorTest, OpeningTwiceReusesTheEngineAndTitlesBySource) {
    saved();
    open();
    press(PadButton::Cross);
    ASSERT_TRUE(s->document) << s->status;
    EXPECT_EQ(s->title, "Saved game");
    EXPECT_EQ(engines.made, 1);
    EXPECT_EQ(engines.started, 1);
    ASSERT_NE(engines.last, nullptr);
    EXPECT_EQ(engines.last->username, "Driver");
    for (const char* t : {"Career", "Garage", "Licenses", "Events", "Missions", "Prizes", "Records", "Arcade"}) {
        bool found = false;
        // Looks only at draws of the Tab kind, so the same word drawn as plain text elsewhere does
        // not count.
        for (const torv::UiDraw& d : h.drawn(torv::UiDraw::Kind::Tab)) found |= d.text == t;
        EXPECT_TRUE(found) << t;
    }
    // The summary of the edited game.
    EXPECT_TRUE(drawn("Driver"));
    EXPECT_TRUE(drawn("1,234,567 Cr."));
    EXPECT_TRUE(drawn("Day 1"));
    EXPECT_TRUE(drawn("3 cars"));

    press(PadButton::Circle); // nothing changed: closes without asking
    EXPECT_FALSE(s->document);
    EXPECT_FALSE(s->question_popup.shown);
    press(PadButton::Cross);
    ASSERT_TRUE(s->document);
    // The engine outlives the closed document: the second opening starts it again, so started goes
    // to 2 while made stays at 1.
    EXPECT_EQ(engines.made, 1);
    EXPECT_EQ(engines.started, 2);

    // A card image picked by dialog is titled by its file name.
    press(PadButton::Triangle);
    const fs::path image = card_image("BACKUP.MCD");
    // Goes straight to the opening step that a picked file leads to, without a dialog.
    s->open_path(image.string());
    ASSERT_TRUE(s->document) << s->status;
    EXPECT_EQ(s->title, "BACKUP.MCD");
    frame();
    EXPECT_TRUE(drawn("BACKUP.MCD"));
}

TEST_F(SaveEditorTest, DamagedCardsAndLongNamesAreTakenCalmly) {
    saved();
    open();
    // Bytes of no card at all, and a card cut short: refused in words, nothing opened.
    std::ofstream(root() / "junk.ps2", std::ios::binary) << std::string(100000, '\x5a');
    const fs::path image = card_image("cut.ps2");
    const std::uintmax_t size = fs::file_size(image);
    // The first third of the image stays intact, so its beginning is that of a real card and the
    // damage only shows further in. The junk file fails from its first byte.
    fs::resize_file(image, size / 3);
    for (const char* name : {"junk.ps2", "cut.ps2"}) {
        s->open_path((root() / name).string());
        EXPECT_FALSE(s->document) << name;
        EXPECT_TRUE(s->status_is_error) << name;
        EXPECT_FALSE(s->status.empty()) << name;
        frame();
        // A long message is drawn in several lines, so the test wraps it at the same width of 600
        // and looks for the last piece. The whole status would not be found as one text.
        EXPECT_EQ(h.drawn_text(torv::Ui::wrap(s->status, 600).back()).color, kRed) << s->status;
    }
    // A card image under a name of 240 bytes: its title is the name, shortened where drawn.
    const std::string long_name = std::string(236, 'n') + ".ps2";
    const fs::path long_image = card_image(long_name);
    s->open_path(long_image.string());
    ASSERT_TRUE(s->document) << s->status;
    // The full name stays in the title field. Only the drawing is shortened, as the check after
    // the frame shows.
    EXPECT_EQ(s->title, long_name);
    frame();
    EXPECT_FALSE(drawn(long_name));
    EXPECT_TRUE(drawn("SAVE EDITOR"));
}

TEST_F(SaveEditorTest, AnEngineThatThrowsLeavesTheScreenChoosing) {
    saved();
    engines.fail = "the career scripts are missing";
    open();
    press(PadButton::Cross);
    EXPECT_FALSE(s->document);
    // The status is a fixed lead followed by the exception's own words. The list stays usable
    // under it, and a second try succeeds once the cause is gone.
    EXPECT_EQ(s->status, "The save could not be opened with this disc: the career scripts are missing");
    EXPECT_TRUE(s->status_is_error);
    EXPECT_TRUE(drawn("Another save: its folder"));
    engines.fail.clear();
    press(PadButton::Cross);
    EXPECT_TRUE(s->document);
    EXPECT_EQ(engines.made, 2); // the failed engine was dropped
}

TEST_F(SaveEditorTest, ADiscWithoutTheCareerMenusIsNamedAndTheReasonLogged) {
    saved();
    test::LogCapture log;
    // A MissingProject is told apart from other exceptions: the player gets a fixed sentence with
    // advice, and the project's name goes to the log only.
    engines.missing_project = "vxmode";
    open();
    press(PadButton::Cross);
    EXPECT_FALSE(s->document);
    EXPECT_EQ(s->status, "This disc lacks the career menus, which the save editor needs. Open an image of "
                         "the whole game disc.");
    EXPECT_TRUE(log.contains("Save editor: no layout for project vxmode"));
}

// The editor's own engine over a disc whose career script is damaged: the save stays closed and
// the status line says why in the reader's words, in red.
TEST_F(SaveEditorTest, AnEngineThatCannotStartOnTheDiscSaysWhy) {
    // xorriso is needed to build the disc image, so without it the test ends here.
    if (!test::require_program("xorriso")) return;
    test::LogCapture log;
    std::map<std::string, std::vector<std::uint8_t>> files = test::CatalogueDisc{}.files();
    // at() throws if the catalogue disc has no such file, so a changed path fails the test instead
    // of adding a file nobody reads.
    files.at("projects/vxmode/vxmode.adc") = std::vector<std::uint8_t>(64, 0x5a);
    ASSERT_EQ(h.app().open_disc(test::named_disc("damaged_career_script", test::game_files(files)).string()), "");
    saved();
    SaveEditorSetup real = setup();
    // Without a factory the screen makes its own engine, which is what this test is about.
    real.make_engine = {};
    open_with(std::move(real));
    press(PadButton::Cross);
    EXPECT_FALSE(s->document);
    EXPECT_EQ(s->status, "The save could not be opened with this disc: not an ADCH script");
    frame();
    EXPECT_EQ(h.drawn_text(s->status).color, kRed);
    EXPECT_TRUE(drawn("Another save: its folder"));
    EXPECT_TRUE(log.has("Save editor: not an ADCH script"));
}

// An error of many lines, or a very long one: at most three lines above the footer, no line
// break drawn, the rest cut.
TEST_F(SaveEditorTest, ALongOrBrokenEngineErrorKeepsTheStatusLineReadable) {
    saved();
    engines.fail = "line one\nline two\r\n";
    // Adds about 2,300 characters, far more than three lines can hold. The line breaks before them
    // must fold into single spaces, so "line two\r\n word0" reads "line two word0".
    for (int i = 0; i < 300; ++i) engines.fail += " word" + std::to_string(i);
    open();
    press(PadButton::Cross);
    EXPECT_TRUE(s->status.starts_with("The save could not be opened with this disc: line one line two word0 word1"))
        << s->status;
    EXPECT_EQ(s->status.find('\n'), std::string::npos);
    frame();
    std::vector<const torv::UiDraw*> lines;
    // Status lines are known by the error colour and the left margin of 20. The pointers lead into
    // the frame's draw log, so no frame may be drawn while they are in use.
    for (const torv::UiDraw& d : h.log)
        if (d.kind == torv::UiDraw::Kind::Text && d.color == kRed && d.x == 20) lines.push_back(&d);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines.front()->text.starts_with("The save could not be opened with this disc: line one line two"));
    EXPECT_TRUE(lines.back()->text.ends_with("...")) << lines.back()->text;
    // The last line sits at the status line's place and the others stand above it, so a longer
    // message grows upwards and not into the footer.
    EXPECT_EQ(lines.back()->y, 331);
    // The margin of 20 and the wrap width of 600 give 620 as the right edge.
    for (const torv::UiDraw* d : lines) EXPECT_LE(d->x + d->w, 620);
}

TEST_F(SaveEditorTest, TheEnvironmentOpensAPath) {
    {
        // The variable is gone before the checks run, so the screen has to read it while it opens.
        test::ScopedEnv env("KELV_SAVE_EDITOR", "open=" + (root() / "missing.ps2").string());
        open();
    }
    EXPECT_EQ(s->status, "There is no such file.");
    EXPECT_TRUE(drawn("There is no such file."));
    saved();
    {
        // "opened=" begins like "open=" but is another key. It must be ignored, with neither a
        // document nor a message.
        test::ScopedEnv env("KELV_SAVE_EDITOR", "opened=" + card());
        open();
    }
    EXPECT_FALSE(s->document);
    EXPECT_EQ(s->status, "");
    {
        test::ScopedEnv env("KELV_SAVE_EDITOR", "open=" + card());
        open();
    }
    EXPECT_TRUE(s->document) << s->status;
    // Given the card's folder, the editor finds the game's folder inside it and uses that path as
    // the title. The same card handed over by the caller is titled "Saved game" below.
    EXPECT_EQ(s->title, (fs::path(card()) / save::game_folder_name(kCode)).string());
    // A caller's card opens at once, as the saved game.
    open(card());
    EXPECT_TRUE(s->document);
    EXPECT_EQ(s->title, "Saved game");
}

// A page of the test's own: the credits, a three-way choice and rows to scroll.
class FrameTest : public SaveEditorTest {
protected:
    // The index of the chosen colour. -1 means none is chosen, and the row then shows "-".
    int pick = -1;
    int extra_calls = 0;
    long long offset = 0;

    // The order matters: the save must exist before the screen reads its list, and build must be
    // set before the first page is made. Cross then opens the only listed save.
    void SetUp() override {
        SaveEditorTest::SetUp();
        saved();
        build = [this](SaveEditorScreen& screen, int t) {
            // Only the first tab gets rows. The heading cannot be selected, so the cursor starts
            // on "Credits", and one, two or three presses of Down reach "Colour", "More" and
            // "Offset".
            if (t != 0) return;
            screen.heading("Money");
            // Range 0 to 10,000 in steps of 100. The save holds 1,234,567, which is out of range,
            // so the first press of Right in a test brings it to 10,000 and counts as an edit.
            screen.number("Credits", game().money, 0, 10000, 100, [this](long long v) { game().money = v; },
                          "What the player has.");
            screen.choice("Colour", {"Red", "Green", "Blue"}, pick, [this](int i) { pick = i; }, "");
            Row& r = screen.link("More", "", "", [&screen, this] {
                screen.push("Deeper", [&screen] { screen.info("Inside", "1", ""); });
            });
            // The row's second action, run by Square, while Cross follows the link.
            r.extra = [this] { ++extra_calls; };
            screen.number("Offset", offset, -5000, 5000, 100, [this](long long v) { offset = v; }, "");
        };
        open();
        press(PadButton::Cross);
        ASSERT_TRUE(s->document);
    }
    // Dereferences last, so it may be called only after an engine has started. SetUp makes sure of
    // that by asserting that the document is open.
    menu::GameState& game() { return *engines.last; }
};

TEST_F(FrameTest, ChoiceRowsStepAndWrap) {
    EXPECT_EQ(value_of("Colour"), "-");
    press(PadButton::Down);
    press(PadButton::Right);
    EXPECT_EQ(pick, 0);
    EXPECT_EQ(value_of("Colour"), "Red");
    pick = -1;
    // The value was changed behind the screen's back. The rows still hold what they were built
    // with, so they have to be built again before the next press.
    s->needs_rebuild = true;
    press(PadButton::Left);
    // From no choice, Left goes to the last item and Right to the first. From the last item, a
    // further step to the right wraps to 0.
    EXPECT_EQ(pick, 2);
    press(PadButton::Right);
    EXPECT_EQ(pick, 0);
    pick = 2;
    s->needs_rebuild = true;
    press(PadButton::Left);
    EXPECT_EQ(pick, 1);
    press(PadButton::Cross); // Cross steps on
    EXPECT_EQ(pick, 2);
    EXPECT_TRUE(s->changed);
    EXPECT_TRUE(drawn("Saved game  (changed, not saved)"));
}

TEST_F(FrameTest, NumberRowsSnapToTheStepWithinTheRange) {
    struct Case {
        long long from;
        PadButton button;
        long long to;
    };
    // A value off the step goes to the next multiple, not a full step on: 1234 becomes 1300 or
    // 1200. A value on it moves by 100, and 9950 stops at the upper limit of 10,000.
    const Case cases[] = {
        {1234, PadButton::Right, 1300}, {1234, PadButton::Left, 1200}, {1200, PadButton::Left, 1100},
        {10000, PadButton::Right, 10000}, {0, PadButton::Left, 0},     {9950, PadButton::Right, 10000},
    };
    for (const Case& c : cases) {
        game().money = c.from;
        s->changed = false;
        s->needs_rebuild = true;
        press(c.button);
        EXPECT_EQ(game().money, c.to) << c.from;
        // A press at a limit leaves the value as it is and must not mark the save as changed.
        EXPECT_EQ(s->changed, c.to != c.from) << c.from;
    }
    game().money = 1234;
    s->needs_rebuild = true;
    frame();
    EXPECT_EQ(value_of("Credits"), "1,234");
    EXPECT_TRUE(drawn("What the player has."));
}

TEST_F(FrameTest, NegativeNumbersSnapDownwardsToo) {
    // Three presses lead from "Credits" past "Colour" and "More" to "Offset", the one row whose
    // range goes below zero.
    press(PadButton::Down);
    press(PadButton::Down);
    press(PadButton::Down);
    struct Case {
        long long from;
        PadButton button;
        long long to;
    };
    // Left never raises a value: -1,234 goes to -1,300, not to -1,200.
    const Case cases[] = {{-1234, PadButton::Left, -1300}, {-1234, PadButton::Right, -1200},
                          {-1200, PadButton::Left, -1300}, {-1200, PadButton::Right, -1100},
                          {-50, PadButton::Right, 0},      {-4950, PadButton::Left, -5000}};
    // C++ division rounds towards zero: -1234 / 100 is -12, which would give -1200 for both
    // directions. These cases hold only if the step rounds down for negative values.
    for (const Case& c : cases) {
        offset = c.from;
        s->needs_rebuild = true;
        press(c.button);
        EXPECT_EQ(offset, c.to) << c.from;
    }
    EXPECT_EQ(value_of("Offset"), "-5,000");
}

TEST_F(FrameTest, ThePopupHandsBackOnlyRealChanges) {
    game().money = 700;
    s->changed = false;
    s->needs_rebuild = true;
    press(PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    EXPECT_EQ(s->number_popup.title, "Credits");
    // The popup opens on "OK", so Cross pressed twice on a number row opens and closes it without
    // an edit.
    EXPECT_EQ(s->number_popup.cursor, NumberPopup::kOk);
    press(PadButton::Cross); // "OK" with nothing typed
    EXPECT_FALSE(s->number_popup.shown);
    EXPECT_EQ(game().money, 700);
    EXPECT_FALSE(s->changed);

    press(PadButton::Cross);
    s->number_popup.typed = "99999";
    s->number_popup.finish(); // clamped to 10,000
    EXPECT_EQ(game().money, 10000);
    EXPECT_TRUE(s->changed);
    s->changed = false;
    press(PadButton::Cross);
    // 20,000 is cut to 10,000, which the row already holds. The comparison comes after the
    // clamping, so no change is reported.
    s->number_popup.typed = "20000"; // clamped onto the current value
    s->number_popup.finish();
    EXPECT_FALSE(s->changed);
}

TEST_F(FrameTest, TabsTurnAroundAndSubPagesGoBack) {
    press(PadButton::L1);
    // L1 on the first tab wraps to the last of the eight, index 7.
    EXPECT_EQ(s->tab, 7);
    EXPECT_EQ(s->pages.back().title, "Arcade");
    press(PadButton::R1);
    EXPECT_EQ(s->tab, 0);
    press(PadButton::Down);
    press(PadButton::Down);
    press(PadButton::Square);
    EXPECT_EQ(extra_calls, 1);
    press(PadButton::Cross);
    ASSERT_EQ(s->pages.size(), 2u);
    EXPECT_TRUE(drawn("Deeper"));
    EXPECT_EQ(s->pages.back().cursor, -1); // only an info row
    // With the cursor at -1 no row is selected, and neither button may reach for one.
    press(PadButton::Cross);
    press(PadButton::Right);
    EXPECT_EQ(s->pages.size(), 2u);
    // Triangle leaves one page at a time. It closes the document only from the tab's own page.
    press(PadButton::Triangle);
    EXPECT_EQ(s->pages.size(), 1u);
    EXPECT_TRUE(s->document);
}

TEST_F(FrameTest, ScriptsThatTouchTheGameOnOpeningAreNoEditToSave) {
    // What the career scripts change while opening is not the player's edit: no write, no backup.
    game().money = 4321;
    // The money was set directly, without the row's setter or edited(), so the game differs from
    // what was read but no edit is marked.
    press(PadButton::Start);
    EXPECT_EQ(s->status, "There is nothing to save: no change was made.");
    EXPECT_FALSE(fs::exists(root() / "backups"));
}

TEST_F(FrameTest, SavingWritesWithABackup) {
    press(PadButton::Start);
    EXPECT_EQ(s->status, "There is nothing to save: no change was made.");
    EXPECT_FALSE(s->status_is_error);
    press(PadButton::Right); // 1,234,567 clamps to 10,000
    ASSERT_TRUE(s->changed);
    press(PadButton::Start);
    EXPECT_FALSE(s->changed);
    const std::string lead = "Saved. The save as it was is kept in ";
    ASSERT_EQ(s->status.rfind(lead, 0), 0u) << s->status;
    // The backup's path is read from the message itself, so the text after the lead must be the
    // path and nothing more.
    const fs::path backup = s->status.substr(lead.size());
    EXPECT_EQ(backup.parent_path(), root() / "backups");
    EXPECT_TRUE(fs::exists(backup));
    frame();
    EXPECT_FALSE(drawn("Saved game  (changed, not saved)"));
    EXPECT_TRUE(drawn("Saved game"));
    EXPECT_EQ(h.drawn_text(torv::Ui::wrap(s->status, 600).back()).color, kGreen);

    // The game wrote the save in the meantime: refused, the edits and the backup kept.
    press(PadButton::Left);
    ASSERT_TRUE(s->changed);
    // One byte appended behind the editor's back is enough: the file is no longer the one that was
    // read, and saving must refuse to overwrite it.
    std::ofstream(payload_file(), std::ios::binary | std::ios::app) << "x";
    press(PadButton::Start);
    EXPECT_TRUE(s->changed);
    EXPECT_TRUE(s->status_is_error);
    // The message names the backup made by the first save.
    EXPECT_NE(s->status.find(" The backup is in " + backup.string()), std::string::npos) << s->status;
    press(PadButton::Triangle);
    ASSERT_TRUE(s->question_popup.shown);
    press(PadButton::Cross); // "Save them" fails again: the save stays open
    EXPECT_TRUE(s->document);
    EXPECT_TRUE(s->status_is_error);
}

TEST_F(FrameTest, ACardImageIsBackedUpWhole) {
    // Nothing was changed yet, so this closes the document without a question and leaves the list
    // ready for the image.
    press(PadButton::Triangle);
    const fs::path image = card_image("card.ps2");
    const std::string before = test::sha256sum_of(image);
    // A SHA-256 digest is 64 hex digits. Without this check two failed runs could give equal texts
    // and pass the comparison below.
    ASSERT_EQ(before.size(), 64u);
    s->open_path(image.string());
    ASSERT_TRUE(s->document) << s->status;
    press(PadButton::Right);
    press(PadButton::Start);
    const std::string lead = "Saved. The save as it was is kept in ";
    ASSERT_EQ(s->status.rfind(lead, 0), 0u) << s->status;
    // The backup matches the whole image byte for byte, not only the save's folder within it.
    EXPECT_EQ(test::sha256sum_of(s->status.substr(lead.size())), before);
    EXPECT_NE(test::sha256sum_of(image), before);
}

TEST_F(FrameTest, LeavingWithChangesAsks) {
    press(PadButton::Right);
    ASSERT_TRUE(s->changed);
    press(PadButton::Circle);
    ASSERT_TRUE(s->question_popup.shown);
    EXPECT_TRUE(drawn("This save has changes that are not written."));
    ASSERT_EQ(s->question_popup.buttons.size(), 3u);
    EXPECT_EQ(s->question_popup.buttons[0].first, "Save them");
    EXPECT_EQ(s->question_popup.buttons[1].first, "Leave without saving");
    EXPECT_EQ(s->question_popup.buttons[2].first, "Stay");
    // The question opens on its first button, so two presses of Down reach "Stay" and, in the next
    // round, one reaches "Leave without saving".
    press(PadButton::Down);
    press(PadButton::Down);
    press(PadButton::Cross); // Stay
    EXPECT_TRUE(s->document);
    press(PadButton::Circle);
    press(PadButton::Down);
    press(PadButton::Cross); // Leave without saving
    EXPECT_FALSE(s->document);
    EXPECT_TRUE(drawn("Another save: its folder"));

    // Changed back to what was read: no question.
    press(PadButton::Cross);
    ASSERT_TRUE(s->document);
    const long long was = game().money;
    game().money = 5;
    // Marks an edit by hand, and the next line takes the value back. Leaving compares the game
    // with what was read, so an edit that was undone raises no question.
    s->edited();
    game().money = was;
    press(PadButton::Circle);
    EXPECT_FALSE(s->question_popup.shown);
    EXPECT_FALSE(s->document);

    // "Save them" writes and closes, its message left over the list.
    press(PadButton::Cross);
    press(PadButton::Right);
    press(PadButton::Circle);
    // Cross on the first button, "Save them". The save succeeds, so the document closes as well.
    press(PadButton::Cross);
    EXPECT_FALSE(s->document);
    EXPECT_EQ(s->status.rfind("Saved. The save as it was is kept in ", 0), 0u);
    EXPECT_TRUE(drawn("Another save: its folder"));
}

TEST_F(FrameTest, DroppedFilesWaitForTheChangesToBeSavedOrLeft) {
    press(PadButton::Right);
    const fs::path image = card_image("other.ps2");
    h.drop(image.string());
    frame();
    EXPECT_EQ(s->status, "Save or leave this save first.");
    EXPECT_TRUE(s->status_is_error);
    EXPECT_EQ(s->title, "Saved game");
    // Saving clears the changes, after which the same file is accepted and replaces the open save.
    press(PadButton::Start);
    h.drop(image.string());
    frame();
    EXPECT_EQ(s->title, "other.ps2");

    struct Case {
        const char* path;
        bool taken;
    };
    // Only the last part of the path counts, in either case: it must end in .ps2, .mcd or
    // "gamedata". "/x/card.ps2/inner.txt" has the ending in a folder's name and "/x/gamedata.bak"
    // has more after it, so both are refused.
    const Case cases[] = {{"/x/CARD.PS2", true},          {"/x/card.mcd", true},       {"C:\\saves\\B.Mcd", true},
                          {"/x/BASLUS-20001GAMEDATA", true}, {"/x/basgamedata", true},   {"/x/card.zip", false},
                          {"/x/card.ps2/inner.txt", false},  {"", false},                 {"/x/gamedata.bak", false}};
    for (const Case& c : cases) EXPECT_EQ(s->takes_dropped_file(c.path), c.taken) << c.path;
}

TEST_F(FrameTest, AThrowingBuilderKeepsItsEarlierRows) {
    // This builder ignores the tab's index, so the page reached by R1 fails too, and the tab must
    // still change.
    build = [](SaveEditorScreen& screen, int) {
        screen.heading("Before");
        screen.choice("Kept", {"a", "b"}, 0, [](int) {}, "");
        throw std::runtime_error("The page could not be read.");
    };
    s->needs_rebuild = true;
    frame();
    EXPECT_TRUE(drawn("Before"));
    EXPECT_TRUE(drawn("Kept"));
    EXPECT_EQ(h.drawn_text("The page could not be read.").color, kRed);
    press(PadButton::R1); // tabs still work
    EXPECT_EQ(s->tab, 1);
}

TEST_F(FrameTest, LongPagesKeepTheSelectionInView) {
    // A heading at index 0 and 29 rows after it, 30 in all, so the number in a row's text is also
    // its index.
    build = [](SaveEditorScreen& screen, int) {
        screen.heading("Top");
        for (int i = 1; i < 30; ++i) screen.choice("Row " + std::to_string(i), {"a"}, 0, [](int) {}, "");
    };
    s->open_tab();
    frame();
    EXPECT_EQ(s->pages.back().cursor, 1);
    for (int i = 0; i < 28; ++i) press(PadButton::Down);
    EXPECT_EQ(s->pages.back().cursor, 29);
    // Sixteen rows fit: with row 29 at the bottom, the first one shown is 29 - 15 = 14.
    EXPECT_EQ(s->pages.back().scroll, 14);
    EXPECT_FALSE(drawn("Row 13"));
    EXPECT_TRUE(drawn("Row 14"));
    EXPECT_TRUE(drawn("Row 29"));
    ASSERT_EQ(h.drawn(torv::UiDraw::Kind::Scrollbar).size(), 1u);
    for (int i = 0; i < 28; ++i) press(PadButton::Up);
    EXPECT_EQ(s->pages.back().cursor, 1);
    // The cursor stops at 1, since the heading cannot be selected, but the page still scrolls to
    // 0. Otherwise the heading would stay out of sight.
    EXPECT_EQ(s->pages.back().scroll, 0);
    EXPECT_TRUE(drawn("Top"));

    build = [](SaveEditorScreen& screen, int) {
        screen.heading("Only");
        screen.info("Facts", "1", "");
    };
    s->open_tab();
    frame();
    // A page of headings and facts has nothing to select. The cursor is -1, and the three presses
    // below must do nothing.
    EXPECT_EQ(s->pages.back().cursor, -1);
    press(PadButton::Cross);
    press(PadButton::Right);
    press(PadButton::Square);
    EXPECT_FALSE(s->changed);
    EXPECT_FALSE(s->number_popup.shown);
}

TEST_F(FrameTest, PointerRowsArrowsTabsAndTheSaveButton) {
    game().money = 1234;
    s->needs_rebuild = true;
    frame();
    const torv::UiDraw& credits_label = h.drawn_text("Credits");
    frame(ScreenHarness::pointer({ScreenHarness::tap(100, credits_label.y + 2)}));
    EXPECT_TRUE(s->number_popup.shown); // a click activates the row
    // The secondary click acts as back for the popup only. The document under it stays open.
    frame(ScreenHarness::pointer({ScreenHarness::secondary(10, 10)}));
    EXPECT_FALSE(s->number_popup.shown);
    EXPECT_TRUE(s->document);
    const torv::UiDraw& more = h.drawn_text(">");
    frame(ScreenHarness::pointer({ScreenHarness::tap(more.x + 2, more.y + 2)}));
    // The arrows step as Right and Left do: 1234 snaps up to 1300, then a full step leads down to
    // 1200.
    EXPECT_EQ(game().money, 1300);
    const torv::UiDraw& less = h.drawn_text("<");
    frame(ScreenHarness::pointer({ScreenHarness::tap(less.x + 2, less.y + 2)}));
    EXPECT_EQ(game().money, 1200);
    // Stays at -1 if the tab is not drawn, which the assertion below reports before a click is
    // made at a wrong place.
    float tab_x = -1;
    for (const torv::UiDraw& d : h.drawn(torv::UiDraw::Kind::Tab))
        if (d.text == "Records") tab_x = d.x;
    ASSERT_GE(tab_x, 0);
    frame(ScreenHarness::pointer({ScreenHarness::tap(tab_x + 3, 28)}));
    EXPECT_EQ(s->tab, 6);
    // The save button shares the tab row, at its right end. The arrow clicks above left a change,
    // so this click writes.
    frame(ScreenHarness::pointer({ScreenHarness::tap(580, 28)}));
    EXPECT_EQ(s->status.rfind("Saved. The save as it was is kept in ", 0), 0u) << s->status;
}

TEST_F(FrameTest, TheChoicePopupUnderThePointer) {
    int chosen = -1;
    build = [&chosen](SaveEditorScreen& screen, int) {
        screen.link("Pick", "", "", [&screen, &chosen] {
            std::vector<ChoicePopup::Item> items;
            for (int i = 0; i < 40; ++i) items.push_back({"Car " + std::to_string(i), "", false, false, {}, ""});
            screen.choice_popup.open("Cars", std::move(items), 0, [&chosen](int i) { chosen = i; });
        });
    };
    s->open_tab();
    frame();
    press(PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-3, 320, 150)}));
    // The wheel moves the view alone: three notches scroll six rows and the selection stays at 0,
    // now out of view.
    EXPECT_EQ(s->choice_popup.top, 6); // down by twice the turn
    EXPECT_EQ(s->choice_popup.selected, 0);
    const torv::UiDraw& row = h.drawn_text("Car 9");
    frame(ScreenHarness::pointer({ScreenHarness::hover(row.x + 4, row.y + 2)}));
    // Hovering moves the selection without choosing. The tap that follows chooses, and hands back
    // the item's index, which here equals the car's number.
    EXPECT_EQ(s->choice_popup.selected, 9);
    frame(ScreenHarness::pointer({ScreenHarness::tap(row.x + 4, row.y + 2)}));
    EXPECT_EQ(chosen, 9);
    EXPECT_FALSE(s->choice_popup.shown);
    press(PadButton::Cross);
    ASSERT_TRUE(s->choice_popup.shown);
    frame(ScreenHarness::pointer({ScreenHarness::tap(200, h.drawn_text("Cars").y + 4)})); // the panel: absorbed
    EXPECT_TRUE(s->choice_popup.shown);
    frame(ScreenHarness::pointer({ScreenHarness::tap(2, 350)})); // outside every hit: closes
    EXPECT_FALSE(s->choice_popup.shown);
    EXPECT_EQ(chosen, 9);
}

TEST_F(SaveEditorTest, TheWheelMovesTheListCursor) {
    saved("memorycard");
    saved("games/0002");
    saved("games/0003");
    open();
    // Three games and the two other rows give indices 0 to 4. A turn of 2.4 moves two whole rows.
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-2.4f, 300, 100)}));
    EXPECT_EQ(s->list_cursor, 2);
    frame(ScreenHarness::pointer({ScreenHarness::wheel(-9, 300, 100)}));
    EXPECT_EQ(s->list_cursor, 4); // the folder row is the last
    frame(ScreenHarness::pointer({ScreenHarness::wheel(1, 300, 100)}));
    EXPECT_EQ(s->list_cursor, 3);
    const torv::UiDraw& first = h.drawn_text("Another save: its folder");
    frame(ScreenHarness::pointer({ScreenHarness::hover(first.x, first.y + 2)}));
    EXPECT_EQ(s->list_cursor, 4);
}

TEST_F(FrameTest, KeysToAPopupHoldThePad) {
    press(PadButton::Cross);
    ASSERT_TRUE(s->number_popup.shown);
    // SDL_Event is a union, and its type shares storage with the key event's type. The event goes
    // to the App directly, outside the harness's frames.
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.type = SDL_EVENT_KEY_DOWN;
    e.key.down = true;
    e.key.scancode = SDL_SCANCODE_5;
    e.key.key = '5';
    h.app().event(e);
    EXPECT_EQ(s->number_popup.typed, "5");
    // A key taken by the popup starts this hold, and pad presses are ignored while it lasts.
    EXPECT_EQ(s->key_hold, 12);
    press(PadButton::Cross); // held back: the pad does not press "OK"
    EXPECT_TRUE(s->number_popup.shown);
    e.key.repeat = true;
    h.app().event(e);
    EXPECT_EQ(s->number_popup.typed, "5"); // repeats reach only the choice popup
}

TEST_F(SaveEditorTest, TheForelapEditionHasTwoTabs) {
    saved();
    fs::last_write_time(payload_file(), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::year{2024} / 12 / 31}} + std::chrono::seconds(23 * 3600 + 59 * 60)));
    // Set before open(), which copies it into the setup.
    forelap = true;
    open();
    ASSERT_EQ(s->list.size(), 1u);
    // 23:59 on the last day of the year would show another day or year in a zone ahead of UTC.
    // Money and cars are left out for this edition.
    EXPECT_EQ(s->list[0].detail, "2024-12-31 23:59"); // the write time only
    press(PadButton::Cross);
    ASSERT_TRUE(s->document) << s->status;
    EXPECT_EQ(s->tabs(), (std::vector<std::string>{"Career", "Licenses"}));
    press(PadButton::R1);
    EXPECT_EQ(s->pages.back().title, "Licenses");
    // With two tabs, the second R1 already wraps back to the first.
    press(PadButton::R1);
    EXPECT_EQ(s->pages.back().title, "Career");
    EXPECT_FALSE(drawn("1,234,567 Cr.")); // no summary
}

} // namespace
} // namespace kelv
