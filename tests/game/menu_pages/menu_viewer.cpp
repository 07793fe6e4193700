// The game screen and the developer viewer over a synthetic disc, on an App brought up
// headless without a GPU context.

#include "engine/base/frame_clock.h"
#include "engine/base/png.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/transfer.h"
#include "game/menu_actors/transition.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_pages/menu_pages.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/session/game_state.h"
#include "game/sound/app_sound.h"
#include "game/menu_widgets/text_measure.h"
#include "game/save/game_save.h"
#include "game/save/save_library.h"
#include "tests/game/menu_pages/viewer_fixture.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/child_process.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/pss_builder.h"
#include "tests/support/running_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelv::test {
namespace {

std::filesystem::path menu_disc(const TempDir& dir) {
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(layout_button("Go", 10, 10, 40, 20));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {LayoutWidget("Window"), start_page}).text(), false},
    };
    return make_game_iso(dir / "game.iso", full_disc(files));
}

// A disc whose start project finishes as soon as its page loads and names no next project.
std::filesystem::path finishing_disc(const TempDir& dir) {
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage"));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    const std::string script =
        "MODULE_DEFINE StartRoot x\nFUNCTION_DEFINE onLoad(c)\n  VARIABLE_PUSH c 0\n  EVAL\n"
        "  ATTRIBUTE_PUSH finish\n  CALL 0\n  POP\nend\nSET_STATE 0\n";
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false},
        {"projects/start/start.adc", assemble_adch(script, "start"), true},
    };
    return make_game_iso(dir / "game.iso", full_disc(files));
}

class MenuSwitchEnv {
public:
    explicit MenuSwitchEnv(const char* value) { setenv("KELV_MENU", value, 1); }
    ~MenuSwitchEnv() { unsetenv("KELV_MENU"); }
};

TEST(MenuViewerScreen, TheGameScreenBootsTheDiscsMenusOverTheHub) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    LogCapture log;
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.frames(5);
    EXPECT_EQ(run.app.screen_count(), 2u);
    EXPECT_TRUE(log.starting("Menu viewer: ").empty());
    ASSERT_NE(run.app.top(), nullptr);
    EXPECT_TRUE(run.app.top()->follows_aspect());
    EXPECT_EQ(run.app.top()->touch_layout(), torv::TouchLayout::Menu);
    EXPECT_TRUE(static_cast<bool>(menu::text_measure().measure));
    run.app.pop();
    run.frames(1);
    EXPECT_EQ(run.app.screen_count(), 1u);
    EXPECT_FALSE(static_cast<bool>(menu::text_measure().measure)); // gone with the running screen
}

TEST(MenuViewerScreen, AFinishedProjectBringsUpTheQuickLoadingPageAndTakesItDown) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = finishing_disc(dir);
    LogCapture log;
    // A picture far beyond the frames run puts the App on the fixed 1/60 s step; --fast keeps
    // it from waiting for the wall clock.
    RunningApp run({iso.string(), "--shot", (dir.path() / "never.png").string(), "--shot-frame", "100000", "--fast"});
    ASSERT_TRUE(run.up);
    ASSERT_TRUE(torv::frame_clock::fixed());
    for (int i = 0; i < 400 && log.starting("Loading page (").empty(); ++i) run.frames(1);
    const auto lines = log.starting("Loading page (");
    ASSERT_EQ(lines.size(), 1u);
    float seconds = 0;
    ASSERT_EQ(std::sscanf(lines[0].text.c_str(), "Loading page (quick): %f s", &seconds), 1) << lines[0].text;
    // Ready at 0.25 s, down 0.25 s after its end time: 30 steps of 1/60 s, or 31 where the
    // summed steps fall just short of a bound; logged with two decimals.
    EXPECT_GE(seconds, 0.50f - 1e-3f);
    EXPECT_LE(seconds, 0.52f + 1e-3f);
    EXPECT_EQ(run.app.screen_count(), 2u); // the menus keep running on nothing
}

TEST(MenuViewerScreen, BootOffClosesTheGameScreenAtItsFirstFrame) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    MenuSwitchEnv env("boot=0");
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.frames(3);
    EXPECT_EQ(run.app.screen_count(), 1u);
}

TEST(MenuViewerScreen, TheDeveloperViewerWaitsWithoutRunning) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    run.frames(3);
    ASSERT_EQ(run.app.screen_count(), 3u);
    EXPECT_FALSE(run.app.top()->follows_aspect());
    EXPECT_FALSE(run.app.top()->update_prompts());
}

TEST(MenuViewerScreen, TheDeveloperSwitchesOpenAProjectAndRunIt) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = menu_disc(dir);
    MenuSwitchEnv env("project=start,page=StartPage,run=1");
    LogCapture log;
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    run.frames(3);
    ASSERT_EQ(run.app.screen_count(), 3u);
    EXPECT_TRUE(run.app.top()->follows_aspect()); // the menus run on the opened project
    EXPECT_TRUE(log.starting("Menu viewer: ").empty());
}

TEST(MenuViewerScreen, WithoutADiscTheGameCannotStartAndShowsWhy) {
    LogCapture log;
    RunningApp run;
    ASSERT_TRUE(run.up);
    run.frames(1);
    const std::size_t before = run.app.screen_count();
    run.app.push(make_game_screen(run.app, ""));
    run.frames(4);
    EXPECT_EQ(run.app.screen_count(), before + 1); // the error waits for Cross or Triangle
    EXPECT_EQ(log.count("Menu viewer: no layout for project boot"), 1u);
}

// ---- What the screens draw in the UI, read back from SDL's software renderer.

constexpr torv::Color kBlack = 0xFF000000;
constexpr torv::Color kLight = 0xFFEBE6E6;
constexpr torv::Color kGrey = 0xFF968C8C;
constexpr torv::Color kOrange = 0xFF28C4FF;
constexpr torv::Color kRedText = 0xFF505AF0;
constexpr torv::Color kPanelColor = 0xFF261E1C;

// A 640 × 360 UI over a surface: a screen renders its UI into it, and the same calls drawn
// alone into a second one must give the same pixels where they land.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<torv::Ui> ui;

    Canvas() {
        surface = SDL_CreateSurface(640, 360, SDL_PIXELFORMAT_RGBA32);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
        if (renderer) ui = std::make_unique<torv::Ui>(renderer);
        if (ui) ui->fill(0, 0, 640, 360, kBlack);
    }
    // A window of w × h pixels showing a UI `ui_width` wide letterboxed, as the App shows it.
    Canvas(int w, int h, float ui_width) {
        surface = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_RGBA32);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
        if (renderer) ui = std::make_unique<torv::Ui>(renderer);
        if (ui) ui->set_screen(ui_width, 360);
    }
    ~Canvas() {
        ui.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_DestroySurface(surface);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool up() const { return ui != nullptr; }

    std::uint32_t at(int x, int y) {
        SDL_FlushRenderer(renderer);
        Uint8 r = 0, g = 0, b = 0, a = 0;
        SDL_ReadSurfacePixel(surface, x, y, &r, &g, &b, &a);
        return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b) << 16 |
               static_cast<std::uint32_t>(a) << 24;
    }

    // The pixels of [x, x + w) × [y, y + h) that differ from the other canvas's, counted.
    int differences(Canvas& other, int x, int y, int w, int h) {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if (at(i, j) != other.at(i, j)) ++n;
        return n;
    }

    // Pixels of the area that are not black: shows the compared area holds a drawing.
    int lit(int x, int y, int w, int h) {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                if ((at(i, j) & 0xFFFFFFu) != 0) ++n;
        return n;
    }
};

// The top screen's UI drawing of this frame, into a canvas of its own.
void render_top(RunningApp& run, Canvas& canvas) {
    ASSERT_NE(run.app.top(), nullptr);
    run.app.top()->render(run.app, *canvas.ui);
}

// An area of a screen's canvas holds a drawing and matches the same calls drawn alone.
void expect_same(Canvas& shown, Canvas& alone, int x, int y, int w, int h, const std::string& what) {
    EXPECT_GT(alone.lit(x, y, w, h), 0) << what << ": the expected drawing is empty";
    EXPECT_EQ(shown.differences(alone, x, y, w, h), 0) << what;
}

// The App's arguments for a disc run on the fixed 1/60 s step: a picture far beyond the
// frames run fixes the step and --fast keeps it from waiting for the wall clock, so the
// menus step once a frame.
std::vector<std::string> stepped(const TempDir& dir, const std::filesystem::path& iso,
                                 const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {iso.string(), "--shot", (dir.path() / "never.png").string(), "--shot-frame",
                                     "100000", "--fast"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// A start project whose page holds a button "Go" (focused at start) and a text face, and an
// arcade project of a top page; the listing is the body of the button's onActivate(c, e, w).
std::filesystem::path activating_disc(const TempDir& dir, const std::string& on_activate,
                                      const std::vector<LayoutWidget>& more = {}, bool forelap = false) {
    LayoutWidget label("TextFace");
    label.set("name", std::string("Label")).set("text", std::string("hello"));
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(layout_button("Go", 10, 10, 40, 20)).child(label);
    for (const auto& widget : more) start_page.child(widget);
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    LayoutWidget top_page("RootWindow");
    top_page.set("name", std::string("TopRoot")).child(label);
    const std::string script = "MODULE_DEFINE StartRoot StartPage Go x\nFUNCTION_DEFINE onActivate(c, e, w)\n" +
                               on_activate + "end\nSET_STATE 0\n";
    const std::vector<GameFile> files = {
        viewer_application_script(),
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false},
        {"projects/start/start.adc", assemble_adch(script, "start"), true},
        {"projects/arcade/arcade.mproject", layout_root("ArcadeRoot", {top_page}).text(), false},
    };
    return make_game_iso(dir / "game.iso", forelap ? forelap_disc(files) : full_disc(files));
}

// Script lines: game.<field> = value, and the context's finish.
std::string set_game(const std::string& field, const std::string& value) {
    return "  VARIABLE_PUSH main MGame 3\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH " + field + "\n  " + value +
           "\n  ASSIGN\n  POP\n";
}
const std::string kFinish = "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH finish\n  CALL 0\n  POP\n";

// The race the menus ask for when "Go" is activated: not one that starts at once.
const std::string kAskForRace = set_game("next_sequence", "STRING_CONST \"arcade_race\"") +
                                set_game("course_code", "STRING_CONST \"r_tsukuba\"") +
                                set_game("car_code", "STRING_CONST \"car1\"") + set_game("car_color", "INT_CONST 4") +
                                set_game("max_entry", "INT_CONST 0") + set_game("race_code", "STRING_CONST \"ev3\"") +
                                set_game("manual", "INT_CONST 1") + kFinish;

// The race panel as the game screen draws it over the pages (x0 80 on a 640-wide UI).
void draw_race_panel(torv::Ui& ui) {
    ui.fill(125, 112.5f, 390, 84, kPanelColor);
    ui.text(133, 118.5f, "The menus ask for a race: arcade_race", kOrange);
    ui.text(133, 134.5f, "Course r_tsukuba   event ev3", kLight);
    ui.text(133, 148.5f, "Car car1   paint 4   0 cars", kLight);
    ui.text(133, 162.5f, "Manual gears   difficulty NORMAL", kLight);
    ui.text(133, 178.5f, "Cross: drive it", kGrey);
}

// Without a GPU context the race the menus ask for is held and shown in the panel; Cross
// drives it as a test drive, the menus are not told, and the panel shows again after.
TEST(MenuViewerScreen, ARaceWithoutAGpuShowsThePanelAndCrossDrivesIt) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, kAskForRace);
    RunningApp run(stepped(dir, iso, {"--keys", "wait6,cross,wait10,cross"}));
    ASSERT_TRUE(run.up);
    std::vector<std::size_t> counts;
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    for (int i = 0; i < 18; ++i) {
        run.frames(1);
        counts.push_back(run.app.screen_count());
    }
    ASSERT_NE(spy.runtime, nullptr);
    ASSERT_FALSE(spy.runtime->notes().empty());
    EXPECT_EQ(spy.runtime->notes().back(), "the project finished; the scripts ask for arcade_race: car1 at r_tsukuba");
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 3u), 0) << "nothing raced before the second Cross";
    {
        Canvas shown, alone;
        ASSERT_TRUE(shown.up() && alone.up());
        render_top(run, shown);
        draw_race_panel(*alone.ui);
        expect_same(shown, alone, 125, 113, 390, 84, "the race panel");
    }
    counts.clear();
    for (int i = 0; i < 20; ++i) {
        run.frames(1);
        counts.push_back(run.app.screen_count());
    }
    // The disc has no car database: the race is refused, the viewer notes why and stays.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 3u), 0) << ::testing::PrintToString(counts);
    EXPECT_EQ(counts.back(), 2u);
    EXPECT_TRUE(spy.runtime->finished()); // the test drive tells the menus nothing
    EXPECT_EQ(spy.runtime->notes().back(), "the race: This disc's cars and courses are not read yet.");
    Canvas shown, alone;
    ASSERT_TRUE(shown.up() && alone.up());
    render_top(run, shown);
    draw_race_panel(*alone.ui);
    expect_same(shown, alone, 125, 113, 390, 84, "the race panel after the test drive");
}

save::EarlierGame earlier(const std::string& name) {
    save::EarlierGame game;
    game.name = name;
    game.source = "Torvane";
    game.credits = 12345;
    return game;
}

// A transfer choice the running menus leave is taken by the game screen, which pushes the
// chooser over itself; the save picked there goes back to that Runtime.
TEST(MenuViewerScreen, TheRunningMenusTransferChoiceGoesThroughTheChooser) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, "  NIL_CONST\n  POP\n");
    RunningApp run(stepped(dir, iso, {"--keys", "wait20,down,cross"}));
    ASSERT_TRUE(run.up);
    run.frames(2);
    ASSERT_EQ(run.app.screen_count(), 2u);
    RuntimeSpy spy(menu::text_measure().measure);
    run.frames(2);
    ASSERT_NE(spy.runtime, nullptr);
    menu::Runtime& rt = *spy.runtime;
    const auto natives = menu::natives_of(rt);
    ASSERT_NE(natives, nullptr);
    natives->transfer = std::make_shared<menu::TransferState>();
    menu::TransferChoice choice;
    choice.probe = menu::Probe::licenses;
    choice.games = {earlier("first"), earlier("second")};
    natives->transfer->pending = std::move(choice);
    natives->transfer->awaiting = true;
    natives->transfer->asking = menu::Probe::licenses;
    run.frames(1);
    EXPECT_EQ(run.app.screen_count(), 3u); // the chooser
    EXPECT_FALSE(natives->transfer->pending);
    run.frames(40);
    EXPECT_EQ(run.app.screen_count(), 2u);
    const menu::TransferState& state = *natives->transfer;
    EXPECT_FALSE(state.awaiting);
    EXPECT_FALSE(state.declined);
    ASSERT_TRUE(state.chosen[1]);
    EXPECT_EQ(state.chosen[1]->name, "second");
    ASSERT_FALSE(rt.notes().empty());
    EXPECT_EQ(rt.notes().back(), "transfer: second (Torvane)");
}

// The disc replaced while the chooser waits: the screens go, the chooser's answer (none) is
// given while its viewer still lives or not at all, and nothing reads a freed Runtime.
TEST(MenuViewerScreen, ReplacingTheDiscUnderAWaitingChooserIsSafe) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, "  NIL_CONST\n  POP\n");
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    run.frames(2);
    ASSERT_NE(spy.runtime, nullptr);
    const auto natives = menu::natives_of(*spy.runtime);
    ASSERT_NE(natives, nullptr);
    natives->transfer = std::make_shared<menu::TransferState>();
    menu::TransferChoice choice;
    choice.games = {earlier("first")};
    natives->transfer->pending = std::move(choice);
    natives->transfer->awaiting = true;
    run.frames(1);
    ASSERT_EQ(run.app.screen_count(), 3u);
    EXPECT_EQ(run.app.open_disc(iso.string(), true), "");
    EXPECT_EQ(run.app.screen_count(), 0u);
    EXPECT_FALSE(static_cast<bool>(menu::text_measure().measure)); // the gone viewer's
    const menu::TransferState& state = *natives->transfer;
    EXPECT_FALSE(state.chosen[1]);
    EXPECT_NE(state.declined, state.awaiting) << "declined while the viewer lived, or never answered";
}

// ---- The developer viewer's drawing.

// Six projects, the fifth ("cursor") among them, and one whose layout cannot be read.
std::filesystem::path projects_disc(const TempDir& dir) {
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(layout_button("Go", 10, 10, 40, 20));
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    std::vector<GameFile> files = {
        {"projects/VX4Application.adc",
         assemble_adch("VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n", "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false},
        {"projects/broken/broken.mproject", "{ not a layout", false},
    };
    for (const char* name : {"a1", "a2", "a3"}) {
        LayoutWidget page("RootWindow");
        page.set("name", std::string("Page_") + name);
        files.push_back({std::string("projects/") + name + "/" + name + ".mproject",
                         layout_root(std::string("Root_") + name, {page}).text(), false});
    }
    return make_game_iso(dir / "game.iso", full_disc(files));
}

const char* const kListFooter =
    "{Up/Down}: select  {Cross}: open  {Start}: run the menus from boot  {Triangle}: back";
const char* const kPageFooter =
    "{Up/Down}: page  {Cross}: whole screen  {Square}: state  {R1}: run its script  {Triangle}: back";

// The row of the list drawn highlighted, or -1.
int highlighted_row(Canvas& canvas) {
    const std::uint32_t highlight = torv::colors::kHighlight;
    for (int k = 0; k < 25; ++k)
        if (canvas.at(202, 26 + 12 * k + 4) == highlight) return k;
    return -1;
}

TEST(MenuViewerDeveloper, TheProjectListDrawsItsHeaderRowsIntroAndFooter) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = projects_disc(dir);
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    run.frames(2);
    Canvas shown, alone;
    ASSERT_TRUE(shown.up() && alone.up());
    render_top(run, shown);
    torv::Ui& ui = *alone.ui;
    ui.header("MENU PAGES", "");
    ui.footer(kListFooter);
    const std::vector<std::string> names = {"a1", "a2", "a3", "broken", "cursor", "start"};
    for (std::size_t k = 0; k < names.size(); ++k) {
        const float y = 26 + 12.0f * static_cast<float>(k);
        if (k == 0) ui.fill(4, y - 2, 200, 12, torv::colors::kHighlight);
        ui.text(8, y, names[k], kLight);
    }
    ui.fill(212, 26, 422, 284, kPanelColor);
    ui.text(218, 32, "The game's menus, a project each: its pages drawn from the", kGrey);
    ui.text(218, 44, "disc's layout, pictures, text and fonts.", kGrey);
    expect_same(shown, alone, 0, 0, 640, 20, "the header");
    expect_same(shown, alone, 0, 344, 640, 16, "the footer");
    expect_same(shown, alone, 4, 24, 200, 12 * 6, "the project rows");
    expect_same(shown, alone, 212, 26, 422, 284, "the side panel");
    // Fewer than 26 rows: no count at (200, 330).
    EXPECT_EQ(shown.lit(100, 326, 104, 14), 0);
}

// Down four times reaches the fifth project; L1 from there goes 25 rows up, clamped to row 0.
TEST(MenuViewerDeveloper, L1OnTheFifthProjectSelectsRowZero) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = projects_disc(dir);
    RunningApp run({iso.string(), "--keys", "wait3,down,down,down,down,wait4,l1"});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    std::vector<int> rows;
    for (int i = 0; i < 60; ++i) {
        run.frames(1);
        Canvas shown;
        ASSERT_TRUE(shown.up());
        render_top(run, shown);
        const int row = highlighted_row(shown);
        if (rows.empty() || rows.back() != row) rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2, 3, 4, 0})) << ::testing::PrintToString(rows);
}

// An opened project: its header note, the page list and footer, the drawn-widgets line whose
// state name Square cycles through the four states and back.
TEST(MenuViewerDeveloper, AnOpenProjectNamesItsStateAndSquareCyclesIt) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = projects_disc(dir);
    MenuSwitchEnv env("project=start");
    RunningApp run({iso.string(), "--keys", "wait4,square,square,square,square"});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    run.frames(2);
    {
        Canvas shown, alone;
        ASSERT_TRUE(shown.up() && alone.up());
        render_top(run, shown);
        torv::Ui& ui = *alone.ui;
        ui.header("MENU PAGES", "start  (StartRoot, US)");
        ui.footer(kPageFooter);
        ui.fill(4, 24, 200, 12, torv::colors::kHighlight);
        ui.text(8, 26, "StartPage", kLight);
        expect_same(shown, alone, 0, 0, 640, 20, "the header");
        expect_same(shown, alone, 0, 344, 640, 16, "the footer");
        expect_same(shown, alone, 4, 24, 200, 24, "the page rows");
    }
    // The line under the drawn page, for each state name in turn.
    std::vector<std::string> lines;
    std::vector<std::unique_ptr<Canvas>> drawn;
    for (const char* state : {"at rest", "focused", "active", "unavailable"})
        for (int widgets = 0; widgets < 4; ++widgets) {
            lines.push_back(std::to_string(widgets) + " widgets drawn " + state);
            drawn.push_back(std::make_unique<Canvas>());
            ASSERT_TRUE(drawn.back()->up());
            drawn.back()->ui->fill(212, 26, 422, 284, kPanelColor);
            drawn.back()->ui->text(218, 298, lines.back(), kGrey);
        }
    std::vector<std::string> seen;
    for (int i = 0; i < 45; ++i) {
        run.frames(1);
        Canvas shown;
        ASSERT_TRUE(shown.up());
        render_top(run, shown);
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (shown.differences(*drawn[k], 212, 297, 422, 12) == 0 && (seen.empty() || seen.back() != lines[k]))
                seen.push_back(lines[k]);
    }
    ASSERT_EQ(seen.size(), 5u) << ::testing::PrintToString(seen);
    const std::string count = seen[0].substr(0, seen[0].find(' '));
    EXPECT_NE(count, "0"); // the page and its button were drawn
    EXPECT_EQ(seen, (std::vector<std::string>{count + " widgets drawn at rest", count + " widgets drawn focused",
                                              count + " widgets drawn active", count + " widgets drawn unavailable",
                                              count + " widgets drawn at rest"}));
}

// A project whose layout cannot be read stays closed; the panel shows the logged reason
// alone in red, not under the list's introduction.
TEST(MenuViewerDeveloper, AProjectThatCannotBeReadShowsWhyInThePanel) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = projects_disc(dir);
    MenuSwitchEnv env("project=broken");
    LogCapture log;
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.app.push(make_menu_viewer(run.app));
    run.frames(2);
    const auto lines = log.starting("Menu viewer: ");
    ASSERT_EQ(lines.size(), 1u);
    const std::string reason = lines[0].text.substr(std::string("Menu viewer: ").size());
    EXPECT_FALSE(reason.empty());
    Canvas shown, alone;
    ASSERT_TRUE(shown.up() && alone.up());
    render_top(run, shown);
    torv::Ui& ui = *alone.ui;
    ui.header("MENU PAGES", "");
    ui.footer(kListFooter);
    ui.fill(212, 26, 422, 284, kPanelColor);
    ui.text(218, 32, torv::Ui::clip(reason, 410), kRedText);
    expect_same(shown, alone, 0, 0, 640, 20, "the header of the closed project");
    expect_same(shown, alone, 212, 26, 422, 284, "the side panel");
    expect_same(shown, alone, 0, 344, 640, 16, "the footer");
}

// With the original loading page the menus that end asking for nothing advance after 1.0 s,
// note it, and the page goes down 0.25 s after its end time of max(t, 2) + 0.5 s.
TEST(MenuViewerScreen, TheOriginalLoadingPageWaitsASecondAndEndsAfterTwoAndThreeQuarters) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, kFinish);
    LogCapture log;
    RunningApp run(stepped(dir, iso, {"--keys", "wait6,cross"}));
    ASSERT_TRUE(run.up);
    settings::Video video = run.app.video();
    video.quick_loading = false;
    run.app.set_video(video);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    int finished_at = -1, noted_at = -1;
    for (int frame = 0; frame < 400 && log.starting("Loading page (").empty(); ++frame) {
        run.frames(1);
        ASSERT_NE(spy.runtime, nullptr);
        if (finished_at < 0 && spy.runtime->finished()) finished_at = frame;
        if (noted_at < 0 && !spy.runtime->notes().empty() &&
            spy.runtime->notes().back() == "the menus ended and asked for nothing")
            noted_at = frame;
    }
    ASSERT_GE(finished_at, 0);
    ASSERT_GE(noted_at, 0);
    // Ready once 60 steps of 1/60 s (or 61, where the sum falls just short) have passed.
    EXPECT_GE(noted_at - finished_at, 60);
    EXPECT_LE(noted_at - finished_at, 61);
    const auto lines = log.starting("Loading page (");
    ASSERT_EQ(lines.size(), 1u);
    float seconds = 0;
    ASSERT_EQ(std::sscanf(lines[0].text.c_str(), "Loading page (original): %f s", &seconds), 1) << lines[0].text;
    EXPECT_GE(seconds, 2.75f - 1e-3f);
    EXPECT_LE(seconds, 2.77f + 1e-3f);
}

// A game screen whose menus cannot start shows why in red in the middle, with the footer.
TEST(MenuViewerScreen, TheGameThatCannotStartDrawsItsReasonAndTheFooter) {
    RunningApp run;
    ASSERT_TRUE(run.up);
    run.frames(1);
    run.app.push(make_game_screen(run.app, ""));
    run.frames(2);
    Canvas shown, alone;
    ASSERT_TRUE(shown.up() && alone.up());
    render_top(run, shown);
    float y = 160;
    for (const std::string& line :
         torv::Ui::wrap("The game could not start: this disc lacks the game's boot menus. Open an image of the "
                        "whole game disc.",
                        640 - 80)) {
        alone.ui->text_center(y, line, kRedText);
        y += 12;
    }
    alone.ui->footer("{Cross}: back");
    expect_same(shown, alone, 0, 0, 640, 360, "the failure page");
}

// A script that fails in the running menus: the game screen shows the note in red at the top
// left, wrapped to the border left of the page.
TEST(MenuViewerScreen, AScriptErrorShowsInRedBesideThePage) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, "  INT_CONST 5\n  REQUIRE\n");
    RunningApp run(stepped(dir, iso, {"--keys", "wait6,cross"}));
    ASSERT_TRUE(run.up);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    run.frames(20);
    ASSERT_NE(spy.runtime, nullptr);
    ASSERT_FALSE(spy.runtime->notes().empty());
    const std::string note = spy.runtime->notes().back();
    ASSERT_EQ(note.rfind("script error in ", 0), 0u) << note;
    Canvas shown, alone;
    ASSERT_TRUE(shown.up() && alone.up());
    render_top(run, shown);
    float y = 2;
    for (const std::string& line : torv::Ui::wrap(note, 76)) {
        alone.ui->text(2, y, line, kRedText);
        y += 12;
    }
    expect_same(shown, alone, 0, 0, 80, 360, "the note left of the page");
}

// The menus' music option follows their options on the full edition; the Forelap edition
// keeps it at 1.0 whatever the options say.
TEST(MenuViewerScreen, TheForelapEditionKeepsTheMusicOptionAtOne) {
    if (!require_program("xorriso")) return;
    for (const bool forelap : {false, true}) {
        TempDir dir;
        const auto iso = activating_disc(dir, "  NIL_CONST\n  POP\n", {}, forelap);
        RunningApp run(stepped(dir, iso));
        ASSERT_TRUE(run.up);
        ASSERT_NE(run.app.disc(), nullptr);
        EXPECT_EQ(run.app.disc()->disc_info.game == Game::forelap, forelap);
        run.frames(2);
        RuntimeSpy spy(menu::text_measure().measure);
        run.frames(2);
        ASSERT_NE(spy.runtime, nullptr) << forelap;
        ASSERT_NE(run.app.sound(), nullptr);
        spy.runtime->state().options["menu_bgm"] = 0; // music off in the options
        spy.runtime->options_changed();
        EXPECT_EQ(run.app.sound()->menu().music_option(), forelap ? 1.0f : 0.0f) << forelap;
    }
}

// The menus go from the start project to the arcade's top page, which carries the app
// button: while the loading page still shows over that page no button is drawn; once the
// loading page is down the button shows.
TEST(MenuViewerScreen, NoAppButtonWhileTheLoadingPageShows) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, set_game("next_menu_project", "STRING_CONST \"arcade\"") + kFinish);
    LogCapture log;
    RunningApp run(stepped(dir, iso, {"--keys", "wait6,cross"}));
    ASSERT_TRUE(run.up);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    int covered = 0, shown = 0;
    for (int frame = 0; frame < 120 && shown < 3; ++frame) {
        run.frames(1);
        ASSERT_NE(spy.runtime, nullptr);
        const bool top = spy.runtime->project_name() == "arcade" && !spy.runtime->pages().empty() &&
                         spy.runtime->pages().back()->name == "TopRoot";
        if (!top) continue;
        Canvas canvas;
        ASSERT_TRUE(canvas.up());
        render_top(run, canvas);
        const int lit = canvas.lit(0, 0, 640, 360);
        if (log.starting("Loading page (").empty()) {
            ++covered;
            EXPECT_EQ(lit, 0) << "a button drawn under the loading page";
        } else {
            ++shown;
            EXPECT_GT(lit, 0) << "no button once the loading page is down";
        }
    }
    EXPECT_GT(covered, 0) << "the top page never lay under the loading page";
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(run.app.screen_count(), 2u);
}

// An exception inside a frame's menu steps: the frame ends with the note "stopped: " and the
// message, the Runtime stays and goes on stepping, and the game screen shows the note in red.
TEST(MenuViewerScreen, AnExceptionInAFrameIsNotedAndTheMenusGoOn) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, "  NIL_CONST\n  POP\n");
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    run.frames(2);
    ASSERT_NE(spy.runtime, nullptr);
    menu::Runtime* const before = spy.runtime;
    spy.armed = true;
    run.frames(1);
    ASSERT_FALSE(before->notes().empty());
    EXPECT_EQ(before->notes().back(), "stopped: the measure failed");
    const std::uint64_t frame = before->frame();
    run.frames(3);
    EXPECT_EQ(spy.runtime, before);
    EXPECT_GT(before->frame(), frame); // still stepping
    EXPECT_EQ(run.app.screen_count(), 2u);
    Canvas shown, alone;
    ASSERT_TRUE(shown.up() && alone.up());
    render_top(run, shown);
    float y = 2;
    for (const std::string& line : torv::Ui::wrap("stopped: the measure failed", 76)) {
        alone.ui->text(2, y, line, kRedText);
        y += 12;
    }
    expect_same(shown, alone, 0, 0, 80, 360, "the note left of the page");
}

// The centre pixel of a picture the App saved, red lowest.
std::uint32_t centre_of(const std::filesystem::path& png) {
    const std::string bytes = read_file(png);
    const torv::PngImage image =
        torv::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 4096);
    return image.pixels[static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2] & 0xFFFFFFu;
}

// A colour transition that has faded the page out covers it with opaque black in the App's
// own picture; before it the red page shows.
TEST(MenuViewerScreen, AFullFadeCoverHidesThePageInBlack) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    LayoutWidget red("ColorFace");
    red.set("name", std::string("Red"))
        .set("geometry", "rectangle", {"0", "0", "640", "480"})
        .list("color", {{"color", {"255", "0", "0", "255"}, nullptr}});
    const auto iso = activating_disc(dir, "  NIL_CONST\n  POP\n", {red});
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    run.frames(2);
    ASSERT_NE(spy.runtime, nullptr);
    run.app.save_picture((dir.path() / "before.png").string());
    run.frames(1);
    EXPECT_EQ(centre_of(dir.path() / "before.png"), 0x0000FFu);
    const auto fade = menu::make_transition("MColorTransition");
    menu::Object* context = menu::object_of(spy.runtime->render_context());
    ASSERT_NE(context, nullptr);
    context->set("transition", fade->as_value());
    fade->pan(0);
    run.frames(20);
    EXPECT_EQ(spy.runtime->fade_cover(), 1.0f);
    run.app.save_picture((dir.path() / "covered.png").string());
    run.frames(1);
    EXPECT_EQ(centre_of(dir.path() / "covered.png"), 0x000000u);
}

// ---- The menus' movie folder and their movie faces' events.

// A start page covered by a movie face "Film" that plays "Intro" once (six light pictures at
// 25 a second, at `movie` on the disc). The application script gives "MpegRoot" the value
// that the listing line `root` pushes (none when empty); `film` is the film's module body.
std::filesystem::path movie_disc(const TempDir& dir, const std::string& root, const std::string& movie,
                                 const std::string& film) {
    LayoutWidget face("MovieFace");
    face.set("name", std::string("Film"))
        .set("geometry", "rectangle", {"0", "0", "640", "480"})
        .set("movie_name", std::string("Intro"))
        .set("repeat", 0.0)
        .set("interlace", 0.0);
    LayoutWidget label("TextFace");
    label.set("name", std::string("Label")).set("text", std::string("hello"));
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(face).child(label);
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    std::string app = "STRING_CONST \"menu\"\nREQUIRE\n"
                      "VARIABLE_PUSH main StartProject 0\nSTRING_CONST \"start\"\nASSIGN\nPOP\n";
    if (!root.empty()) app += "VARIABLE_PUSH main MpegRoot 1\n" + root + "\nASSIGN\nPOP\n";
    PssMovie pictures;
    pictures.frames.assign(6, std::vector<int>{200});
    const std::vector<std::uint8_t> bytes = pss_movie(pictures);
    std::vector<GameFile> files = {
        {"projects/VX4Application.adc", assemble_adch(app, "app"), false},
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false},
        {movie, std::string(bytes.begin(), bytes.end()), false},
    };
    if (!film.empty())
        files.push_back({"projects/start/start.adc",
                         assemble_adch("MODULE_DEFINE StartRoot StartPage Film x\n" + film + "SET_STATE 0\n", "start"),
                         true});
    return make_game_iso(dir / "game.iso", full_disc(files));
}

// The film's function at its movie's end: it finishes the project through its first
// argument, which only the render context can do.
const std::string kFinishOnMovieEnd = "FUNCTION_DEFINE onMovieFinish(c)\n" + kFinish + "end\n";

// Frames with a pause between them, for the movie players' wall clock, until `done` or
// about four seconds.
template <class Done>
void frames_until(RunningApp& run, Done done) {
    for (int i = 0; i < 800 && !done(); ++i) {
        run.frames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool script_error_noted(const menu::Runtime& runtime) {
    return std::any_of(runtime.notes().begin(), runtime.notes().end(),
                       [](const std::string& note) { return note.rfind("script error in ", 0) == 0; });
}

struct FolderCase {
    const char* name;
    const char* root;    // the listing line that gives "MpegRoot" its value; none when empty
    const char* movie;   // where the movie lies
    const char* missing; // the log line of a movie that does not open; none when empty
};

class MenuViewerMovieFolder : public ::testing::TestWithParam<FolderCase> {};

// "MpegRoot" as a text is the folder under "mpeg/" that the movie faces read; an empty text,
// another kind or none keeps "preview"; a folder the disc lacks fails that movie alone.
TEST_P(MenuViewerMovieFolder, TheMoviesComeFromTheMenusMpegRoot) {
    if (!require_program("xorriso")) return;
    const FolderCase& c = GetParam();
    TempDir dir;
    const auto iso = movie_disc(dir, c.root, c.movie, kFinishOnMovieEnd);
    LogCapture log;
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    // A movie not on the disc ends at its first draw: the spy comes before the next step.
    run.frames(1);
    RuntimeSpy spy(menu::text_measure().measure);
    bool finished = false;
    frames_until(run, [&] { return finished = spy.runtime && spy.runtime->finished(); });
    ASSERT_NE(spy.runtime, nullptr);
    EXPECT_TRUE(finished) << "the film's end never ran its function";
    EXPECT_FALSE(script_error_noted(*spy.runtime));
    const std::string missing = c.missing;
    if (missing.empty())
        EXPECT_EQ(log.count_containing("not on the disc"), 0) << ::testing::PrintToString(log.texts());
    else
        EXPECT_EQ(log.count(missing), 1u) << ::testing::PrintToString(log.texts());
    EXPECT_EQ(run.app.screen_count(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Roots, MenuViewerMovieFolder,
    ::testing::Values(FolderCase{"AText", "STRING_CONST \"other\"", "mpeg/other/Intro.pss", ""},
                      FolderCase{"AnEmptyText", "STRING_CONST \"\"", "mpeg/preview/Intro.pss", ""},
                      FolderCase{"AnInteger", "INT_CONST 5", "mpeg/preview/Intro.pss", ""},
                      FolderCase{"None", "", "mpeg/preview/Intro.pss", ""},
                      FolderCase{"AFolderNotOnTheDisc", "STRING_CONST \"missing\"", "mpeg/preview/Intro.pss",
                                 "Menu movie mpeg/missing/Intro.pss: not on the disc"}),
    [](const auto& info) { return std::string(info.param.name); });

// The movie plays over the page, and when it ends the film's own module function
// "onMovieFinish" runs with the render context as its first argument.
TEST(MenuViewerScreen, AFilmsEndRunsItsModuleFunctionWithTheRenderContext) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = movie_disc(dir, "", "mpeg/preview/Intro.pss", kFinishOnMovieEnd);
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    run.frames(1);
    RuntimeSpy spy(menu::text_measure().measure);
    bool lit = false;
    // The page's centre, in a picture every fourth frame until the light movie shows there.
    for (int i = 0; i < 800 && !(spy.runtime && spy.runtime->finished()); ++i) {
        const auto shot = dir.path() / ("film" + std::to_string(i) + ".png");
        const bool shooting = !lit && i % 4 == 0;
        if (shooting) run.app.save_picture(shot.string());
        run.frames(1);
        if (shooting) lit = (centre_of(shot) & 0xFF) > 150;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(spy.runtime, nullptr);
    EXPECT_TRUE(lit) << "the movie's pictures never showed";
    EXPECT_TRUE(spy.runtime->finished());
    EXPECT_FALSE(script_error_noted(*spy.runtime)) << ::testing::PrintToString(spy.runtime->notes());
}

// A film whose module has no "onMovieFinish": its end does nothing and the menus go on.
TEST(MenuViewerScreen, AFilmsEndWithoutItsFunctionDoesNothing) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = movie_disc(dir, "", "mpeg/preview/Intro.pss", "FUNCTION_DEFINE onOther(c)\n" + kFinish + "end\n");
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    frames_until(run, [&] { return std::chrono::steady_clock::now() > until; });
    ASSERT_NE(spy.runtime, nullptr);
    EXPECT_FALSE(spy.runtime->finished());
    EXPECT_FALSE(script_error_noted(*spy.runtime)) << ::testing::PrintToString(spy.runtime->notes());
    EXPECT_EQ(run.app.screen_count(), 2u);
}

// ---- Typing on the menus' keyboards.

// What the App hands the screens each frame: a press is given once, the mouse stays.
struct PadScript {
    std::uint16_t press = 0;
    bool mouse = false;
    float mouse_x = 0, mouse_y = 0;
    bool cursor_hidden = false;
    std::vector<torv::PointerInput::Action> taps;

    void attach(App& app) {
        app.set_input_source([this] {
            App::FrameInput in;
            in.pointer = std::exchange(taps, {});
            in.menu.pressed = std::exchange(press, 0);
            in.menu.held = in.menu.pressed;
            in.mouse_present = mouse;
            in.mouse_x = mouse_x;
            in.mouse_y = mouse_y;
            in.cursor_hidden = cursor_hidden;
            return in;
        });
    }
};

constexpr std::uint16_t kCross = 1u << static_cast<int>(torv::PadButton::Cross);

// A new game started from the saves screen plays on its new card, even when the library cannot
// make that card its current one: the game of the card that was current is not loaded into it.
TEST(MenuViewerScreen, ANewGameFromTheSavesScreenPlaysOnItsOwnCard) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = activating_disc(dir, "  NIL_CONST\n  POP\n");
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    PadScript input;
    input.attach(run.app);
    run.frames(2);
    ASSERT_EQ(run.app.screen_count(), 2u);
    std::optional<RuntimeSpy> spy(std::in_place, menu::text_measure().measure);
    run.frames(2);
    ASSERT_NE(spy->runtime, nullptr);
    menu::Runtime* rt = spy->runtime;
    auto natives = menu::natives_of(*rt);
    ASSERT_NE(natives, nullptr);
    const save::SaveLibrary library = natives->library();
    const std::string old_card = library.current();
    rt->state().loaded_flag = 1;
    rt->state().username = "Alpha";
    ASSERT_EQ(menu::save_game_now(*rt), "");
    ASSERT_TRUE(library.holds_game(old_card));
    // The marker naming the current card cannot be written: a folder stands in its place.
    std::filesystem::remove(library.marker());
    std::filesystem::create_directories(library.marker());

    rt->request_card();
    run.frames(1);
    ASSERT_EQ(run.app.screen_count(), 3u) << "the saves screen";
    input.press = 1u << static_cast<int>(torv::PadButton::Down); // from "Save now" to "New game"
    run.frames(1);
    const std::string new_card = library.new_card();
    ASSERT_NE(new_card, old_card);
    input.press = kCross;
    run.frames(1);
    spy.emplace(menu::text_measure().measure);
    for (int i = 0; i < 20 && (spy->runtime == nullptr || spy->runtime == rt); ++i) run.frames(1);
    ASSERT_NE(spy->runtime, nullptr);
    ASSERT_NE(spy->runtime, rt) << "the menus restarted";
    EXPECT_EQ(run.app.screen_count(), 2u) << "the saves screen closed";
    EXPECT_EQ(library.current(), old_card) << "the library still names the old card";

    rt = spy->runtime;
    EXPECT_FALSE(menu::load_saved_game(*rt)) << "the new card holds no game yet";
    EXPECT_NE(rt->state().username, "Alpha");
    rt->state().loaded_flag = 1;
    ASSERT_EQ(menu::save_game_now(*rt), "");
    EXPECT_TRUE(library.holds_game(new_card)) << "the new game is saved on its own card";
}

LayoutWidget box(const std::string& cls, const std::string& name, int x, int y, int w, int h) {
    LayoutWidget widget(cls);
    widget.set("name", name).set("geometry", "rectangle",
                                 {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h)});
    return widget;
}

// The start page shows a keyboard: a text field and the keys "key_a" and "key_b", which add
// their letter to the game's user name, and "key_enter", which pushes the page "Other"
// (no keyboard) whose button "Back" closes it again.
std::filesystem::path keyboard_disc(const TempDir& dir) {
    LayoutWidget label("TextFace");
    label.set("name", std::string("Label")).set("text", std::string("hello"));
    LayoutWidget keys = box("Window", "keys", 0, 100, 300, 40);
    keys.child(layout_button("key_a", 0, 100, 20, 20))
        .child(layout_button("key_b", 30, 100, 20, 20))
        .child(layout_button("key_enter", 60, 100, 20, 20));
    LayoutWidget board = box("Window", "board", 0, 0, 400, 200);
    board.child(box("InputTextFace", "field", 0, 50, 200, 20)).child(keys);
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(board).child(label);
    LayoutWidget other_page("RootWindow");
    other_page.set("name", std::string("Other")).child(layout_button("Back", 10, 10, 40, 20)).child(label);
    LayoutWidget cursor_page("RootWindow");
    cursor_page.set("name", std::string("Cursor"));
    const auto letter = [](const std::string& key, const std::string& c) {
        return "MODULE_DEFINE StartRoot StartPage board keys " + key + " x\nFUNCTION_DEFINE onActivate(c, e, w)\n" +
               set_game("username", "VARIABLE_PUSH main MGame 4\n  EVAL\n  CALL 0\n  ATTRIBUTE_PUSH username\n"
                                    "  EVAL\n  STRING_CONST \"" + c + "\"\n  BINARY_OPERATOR +") +
               "end\nSET_STATE 0\n";
    };
    const std::string script =
        letter("key_a", "a") + letter("key_b", "b") +
        "MODULE_DEFINE StartRoot StartPage board keys key_enter x\nFUNCTION_DEFINE onActivate(c, e, w)\n"
        "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH pushPage\n  VARIABLE_PUSH main StartRoot Other 3\n  EVAL\n"
        "  CALL 1\n  POP\nend\nSET_STATE 0\n"
        "MODULE_DEFINE StartRoot Other Back x\nFUNCTION_DEFINE onActivate(c, e, w)\n"
        "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH closePage\n  CALL 0\n  POP\nend\nSET_STATE 0\n";
    const std::vector<GameFile> files = {
        viewer_application_script(),
        {"projects/cursor/cursor.mproject", layout_root("CursorRoot", {cursor_page}).text(), true},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page, other_page}).text(), false},
        {"projects/start/start.adc", assemble_adch(script, "start"), true},
    };
    return make_game_iso(dir / "game.iso", full_disc(files));
}

SDL_Event key_event(bool down, SDL_Keycode key, SDL_Scancode code, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
    e.key.key = key;
    e.key.scancode = code;
    e.key.down = down;
    e.key.repeat = repeat;
    return e;
}

SDL_Event text_event(const char* text) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = text;
    return e;
}

std::string top_page(const menu::Runtime& runtime) {
    return runtime.pages().empty() ? std::string() : runtime.pages().back()->name;
}

// Typed characters wait while the keyboard shows; the keyboard closing drops what still waits
// and the keys held, so nothing of it is typed when the keyboard comes back. While a typing
// key is held, a pad press does not reach the page.
TEST(MenuViewerScreen, TypingWaitsForItsKeyboardAndHoldsBackThePad) {
    if (!require_program("xorriso")) return;
    TempDir dir;
    const auto iso = keyboard_disc(dir);
    RunningApp run(stepped(dir, iso));
    ASSERT_TRUE(run.up);
    PadScript input;
    input.attach(run.app);
    run.frames(2);
    RuntimeSpy spy(menu::text_measure().measure);
    const auto until_page = [&](const std::string& name) {
        for (int i = 0; i < 60 && !(spy.runtime && top_page(*spy.runtime) == name); ++i) run.frames(1);
        return spy.runtime && top_page(*spy.runtime) == name;
    };
    ASSERT_TRUE(until_page("StartPage"));
    run.frames(3);
    menu::Runtime& rt = *spy.runtime;
    const std::string name = rt.state().username;
    const auto typed = [&] { return rt.state().username.substr(std::min(name.size(), rt.state().username.size())); };
    Screen& viewer = *run.app.top();

    // "a", Enter (which leaves the keyboard's page), then "b" with its key still held.
    viewer.on_event(run.app, text_event("a"));
    viewer.on_event(run.app, key_event(true, SDLK_RETURN, SDL_SCANCODE_RETURN));
    viewer.on_event(run.app, key_event(false, SDLK_RETURN, SDL_SCANCODE_RETURN));
    viewer.on_event(run.app, key_event(true, SDLK_B, SDL_SCANCODE_B));
    viewer.on_event(run.app, text_event("b"));
    ASSERT_TRUE(until_page("Other"));
    EXPECT_EQ(typed(), "a");

    // Back on the keyboard's page the "b" that waited is not typed, and the pad reaches the page.
    input.press = kCross;
    ASSERT_TRUE(until_page("StartPage"));
    run.frames(20);
    EXPECT_EQ(typed(), "a");
    const auto acted = [&](const std::string& before) {
        for (int i = 0; i < 20; ++i) {
            run.frames(1);
            if (typed() != before || top_page(rt) != "StartPage") return true;
        }
        return false;
    };
    const auto back_on_keyboard = [&] {
        if (top_page(rt) == "StartPage") return true;
        input.press = kCross;
        return until_page("StartPage");
    };
    input.press = kCross;
    EXPECT_TRUE(acted(typed())) << "a pad press after the keyboard came back did nothing";
    ASSERT_TRUE(back_on_keyboard());
    run.frames(3);

    // A typing key held: the pad's Cross does not reach the page; released, it does.
    viewer.on_event(run.app, key_event(true, SDLK_C, SDL_SCANCODE_C));
    input.press = kCross;
    EXPECT_FALSE(acted(typed())) << "a pad press reached the page while a typing key was held";
    viewer.on_event(run.app, key_event(false, SDLK_C, SDL_SCANCODE_C));
    input.press = kCross;
    EXPECT_TRUE(acted(typed()));
}

// ---- The app button on the game modes' top pages.

std::filesystem::path arcade_disc(const TempDir& dir) {
    return activating_disc(dir, set_game("next_menu_project", "STRING_CONST \"arcade\"") + kFinish);
}

// The game screen on a disc whose start page leads to the arcade's top page, its input
// scripted; with `touch` the App shows its touch controls.
struct ArcadeTop {
    TempDir dir;
    LogCapture log;
    std::filesystem::path iso = arcade_disc(dir);
    bool touch;
    RunningApp run;
    PadScript input;

    explicit ArcadeTop(bool touch_controls = false)
        : touch(touch_controls && SDL_setenv_unsafe("KELV_TOUCH", "1", 1)), run(stepped(dir, iso)) {
        SDL_unsetenv_unsafe("KELV_TOUCH");
        input.attach(run.app);
    }
    // Cross on the start page: the menus run to the top page, and the loading page goes down.
    void reach() {
        run.frames(8);
        input.press = kCross;
        for (int i = 0; i < 200 && log.starting("Loading page (").empty(); ++i) run.frames(1);
        ASSERT_FALSE(log.starting("Loading page (").empty());
        run.frames(2);
    }
};

// The button beside the page (x0 80 on a 640-wide UI: 6, 314, 68 × 22) is drawn hovered while
// the shown cursor lies over it, and at rest with the cursor elsewhere or hidden.
TEST(MenuViewerScreen, TheAppButtonUnderTheCursorIsDrawnHovered) {
    if (!require_program("xorriso")) return;
    ArcadeTop top;
    ASSERT_TRUE(top.run.up);
    ASSERT_NO_FATAL_FAILURE(top.reach());
    RunningApp& run = top.run;
    PadScript& input = top.input;
    struct Case {
        float x, y;
        bool hidden, hovered;
    };
    for (const Case& c : {Case{40, 325, false, true}, Case{300, 100, false, false}, Case{40, 325, true, false},
                          Case{73.5f, 335.5f, false, true}, Case{74, 325, false, false}}) {
        input.mouse = true;
        input.mouse_x = c.x;
        input.mouse_y = c.y;
        input.cursor_hidden = c.hidden;
        run.frames(1);
        Canvas shown, alone;
        ASSERT_TRUE(shown.up() && alone.up());
        render_top(run, shown);
        alone.ui->button({6, 314, 68, 22}, "KELV menu", c.hovered, false, false);
        expect_same(shown, alone, 6, 314, 68, 22,
                    "the button with the cursor at " + std::to_string(c.x) + ", " + std::to_string(c.y));
    }
}

// In the 4:3 picture of a wide window the border left of the page lies outside the UI area:
// the button placed there is drawn over the whole window, in the border.
TEST(MenuViewerScreen, AButtonOutsideTheUiAreaIsDrawnOverTheWholeWindow) {
    if (!require_program("xorriso")) return;
    ArcadeTop arcade;
    ASSERT_TRUE(arcade.run.up);
    RunningApp& run = arcade.run;
    settings::Video video = run.app.video();
    video.aspect = torv::platform::Aspect::Classic;
    run.app.set_video(video);
    ASSERT_NO_FATAL_FAILURE(arcade.reach());
    int w = 0, h = 0;
    ASSERT_TRUE(SDL_GetWindowSize(run.app.window(), &w, &h));
    // The 480 × 360 picture letterboxed at scale s between borders of `border` pixels.
    const float s = std::min(static_cast<float>(w) / 480.0f, static_cast<float>(h) / 360.0f);
    const float border = (static_cast<float>(w) - 480.0f * s) / 2.0f;
    const float top = (static_cast<float>(h) - 360.0f * s) / 2.0f;
    ASSERT_GE(border / s, 60.0f) << w << " x " << h << ": the window is not wide enough for the button beside the page";
    Canvas shown(w, h, 480);
    ASSERT_TRUE(shown.up());
    render_top(run, shown);
    // The button 6 units from the window's left edge, 314 down, as wide as the border allows.
    const float width = std::min(border / s - 12, 90.0f);
    const int x = static_cast<int>(std::ceil(6 * s)), y = static_cast<int>(std::ceil(top + 314 * s));
    const int bw = static_cast<int>(width * s) - 1, bh = static_cast<int>(22 * s) - 1;
    EXPECT_GT(shown.lit(x, y, bw, bh), bw * bh * 9 / 10) << "the button is missing from the border"; // round corners
    EXPECT_EQ(shown.lit(0, 0, w, y - 1), 0) << "drawn elsewhere above the button";
}

// With the touch controls shown, the button moves up clear of them: it is drawn there, and a
// tap there leaves the game.
TEST(MenuViewerScreen, TheAppButtonKeepsClearOfTheTouchControls) {
    if (!require_program("xorriso")) return;
    ArcadeTop top(true);
    ASSERT_TRUE(top.run.up);
    RunningApp& run = top.run;
    ASSERT_TRUE(run.app.touch_on());
    ASSERT_NO_FATAL_FAILURE(top.reach());
    ASSERT_TRUE(run.app.touch().visible());
    const torv::TouchRect clear = run.app.touch().controls.clear_above({6, 314, 68, 22});
    ASSERT_LT(clear.y + clear.h, 314.0f) << "the controls do not cover the button's place";
    {
        Canvas shown, alone;
        ASSERT_TRUE(shown.up() && alone.up());
        render_top(run, shown);
        alone.ui->button({clear.x, clear.y, clear.w, clear.h}, "KELV menu", false, false, false);
        expect_same(shown, alone, 0, static_cast<int>(clear.y) - 4, 80, 360 - static_cast<int>(clear.y) + 4,
                    "the button above the controls");
    }
    torv::PointerInput::Action tap;
    tap.kind = torv::PointerInput::Action::Tap;
    tap.x = clear.x + clear.w / 2;
    tap.y = clear.y + clear.h / 2;
    top.input.taps.push_back(tap);
    run.frames(3);
    EXPECT_EQ(run.app.screen_count(), 1u) << "the tap on the button did not leave the game";
}

} // namespace
} // namespace kelv::test
