// The saves screen on a windowless App over a synthetic disc with a car database, driven by
// the screen harness: games saved into its card folders by the save writers, card images made
// by the card builder and the card export, the file dialogs answered through KELV_DIALOG, and
// a screen table whose "game" entry records what it was asked for.

#include "game/screens/saves_screens.h"

#include "engine/saves/memory_card.h"
#include "game/app/app.h"
#include "game/disc/disc.h"
#include "game/save/card_import.h"
#include "game/save/edition_codes.h"
#include "game/save/game_save.h"
#include "game/save/save_codes.h"
#include "game/save/save_folder.h"
#include "game/save/save_library.h"
#include "game/screens/save_editor/save_editor_screen.h"
#include "game/session/game_state.h"
#include "tests/support/game_disc.h"
#include "tests/support/home_disc.h"
#include "tests/support/scoped_env.h"
#include "tests/support/screen_harness.h"
#include "tests/support/sha256sum.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelv {
namespace {

namespace fs = std::filesystem;
using test::ScreenHarness;
using torv::PadButton;
using torv::UiDraw;

// The status line's colour is checked against these: kRed for a refusal or failure, kBright for a
// finished action and kDim for the line of an empty list.
constexpr std::uint32_t kRed = 0xff505af0;
constexpr std::uint32_t kBright = 0xffebe6e6;
constexpr std::uint32_t kDim = 0xff968c8c;
constexpr std::uint32_t kAccent = 0xff28c4ff;

// One image of each edition for the whole program, with the race data's car database.
const fs::path& disc_image(bool forelap) {
    // Both statics live until the program ends, so the images outlast every test. `dir` is
    // constructed before `made`, and each image is built on first use, which spares a run that
    // never asks for one of the editions.
    static test::TempDir dir;
    static std::map<bool, fs::path> made;
    auto it = made.find(forelap);
    if (it == made.end()) {
        const std::vector<test::GameFile> files = test::home_disc_files({});
        // Whatever path comes back is kept, an empty one included, so a failed build is not tried
        // again. start() checks for the empty path. The returned reference stays valid because
        // adding to a std::map does not move its entries.
        it = made.emplace(forelap, test::make_game_iso(dir / (forelap ? "forelap.iso" : "full.iso"),
                                                       forelap ? test::forelap_disc(files) : test::full_disc(files)))
                 .first;
    }
    return it->second;
}

// What the "game" entry of the table was asked for, in order.
std::vector<std::string>& games_asked() {
    // The table's functions capture nothing of the fixture, so the record has to be static. It
    // therefore lasts from test to test, and SetUp() empties it.
    static std::vector<std::string> asked;
    return asked;
}

// The game screen stands in as a screen that leaves on Triangle.
ScreenTable saves_table() {
    ScreenTable table;
    table["hub"] = [](App&, const ScreenArgs&) -> ScreenPtr { return std::make_unique<test::CallScreen>(); };
    table["game"] = [](App&, const ScreenArgs& args) -> ScreenPtr {
        games_asked().push_back(args.path);
        auto game = std::make_unique<test::CallScreen>();
        // Popping itself puts the screen below back on top, which is how a test returns from a
        // game to the saves screen.
        game->on_update = [](App& app) {
            if (app.menu_input().pressed & torv::pad_bit(PadButton::Triangle)) app.pop();
        };
        return game;
    };
    return table;
}

// The parent folder must exist already, since the stream does not create it. An older file of the
// same name is replaced.
void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Records what the saves screen asks of a running game. The callbacks from all() capture this
// object's address, so it must stay where it is, neither copied in their place nor destroyed, for
// as long as one of them may be called.
struct Hooks {
    int saves = 0;
    // Empty stands for a save that worked; other text is the error that the screen shows in red.
    std::string save_answer;
    std::vector<std::string> loaded, started;

    SavesHooks all() {
        SavesHooks hooks;
        hooks.save_now = [this] {
            ++saves;
            return save_answer;
        };
        hooks.load_card = [this](const std::string& card) { loaded.push_back(card); };
        hooks.start_from = [this](const std::string& card) { started.push_back(card); };
        return hooks;
    }
};

// A test calls start() first, then saved() or unreadable() to fill the cards, then open(). start()
// has to come first because it creates the data folder and reads the codes and product name that
// the writers need. The readers below look only at the draws in h->log, so a test sees what a
// player would see, not the screen's inner state.
class SavesScreenTest : public ::testing::Test {
protected:
    std::unique_ptr<ScreenHarness> h;
    save::Codes codes;
    std::string product;
    // Not owned: the app owns the screen. After a pop it may point at a destroyed screen, so it is
    // only compared with the top screen and not followed.
    Screen* saves = nullptr;

    // saved() dates its payloads in UTC while the tests expect fixed clock times such as 03:04 in
    // the rows, so the local zone is set to UTC as well. The list of asked games is cleared
    // because it is shared by the whole program.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        games_asked().clear();
    }
    // Some tests register an earlier game's folder name, which is not held by the fixture.
    // Clearing it here keeps it from reaching the next test.
    void TearDown() override { save::clear_edition_codes(); }

    void start(bool forelap = false) {
        const fs::path& image = disc_image(forelap);
        ASSERT_FALSE(image.empty());
        // The "hub" entry is an empty screen that stays underneath, so there is something to
        // return to when the saves screen pops.
        h = std::make_unique<ScreenHarness>(std::vector<std::string>{image.string(), "--screen", "hub"},
                                            std::function<void(const fs::path&)>{}, &saves_table);
        ASSERT_TRUE(h->up());
        ASSERT_NE(h->app().disc(), nullptr);
        ASSERT_EQ(h->app().disc()->disc_info.game == Game::forelap, forelap);
        ASSERT_NE(h->app().db(), nullptr);
        // Taken from the disc that was just started, so the games that saved() writes carry the
        // names and codes that the screen looks for. The database check above must pass first, as
        // the pointer is followed here.
        codes = save::database_codes(*h->app().db());
        product = h->app().disc()->disc_info.save_code;
        h->frame();
    }
    // Without hooks the screen behaves as if opened from the home screen; with them, as if opened
    // over a running game. The new screen is on top right after the harness opens it, which is
    // when its pointer is taken.
    void open(SavesHooks hooks = {}) {
        h->open(make_saves_screen(h->app(), std::move(hooks)));
        saves = h->app().top();
    }
    bool on_top() const { return h->app().top() == saves; }

    // "memorycard" is the first card and further ones are "games/0002", "games/0003" and so on,
    // all below the harness's data folder.
    std::string card(const std::string& name = "memorycard") const { return (h->data_dir() / name).string(); }
    std::string folder() const { return save::game_folder_name(save::card_prefix(product)); }
    // The payload file has the same name as the folder that holds it, hence folder() twice.
    fs::path payload(const std::string& name = "memorycard") const { return fs::path(card(name)) / folder() / folder(); }
    save::SaveLibrary library() const { return save::SaveLibrary(h->data_dir().string(), product); }

    // A game saved on the card, its payload dated `minutes` after 2026-01-02 03:00 UTC.
    void saved(const std::string& name, const std::string& player, std::int64_t credits = 0, int cars = 0,
               int days = 1, int minutes = 0) {
        menu::GameState state;
        state.username = player;
        state.money = credits;
        // `days` is the day as the row prints it, counted from 1: with 1 the state holds
        // kNewGameDay itself, with 12 it holds kNewGameDay + 11 and the row says "day 12".
        state.day = menu::kNewGameDay + days - 1;
        for (int i = 0; i < cars; ++i) {
            menu::GarageEntry car;
            car.used = 1;
            // Labels alternate, so two cars give car_a and car_b.
            car.label = i % 2 ? "car_b" : "car_a";
            state.garage.push_back(car);
        }
        save::GameSave game(card(name), codes, {}, product);
        ASSERT_EQ(game.save_new(state, player), save::Result::OK);
        // With `minutes` at 4 this is 03:04 on 2026-01-02, the text that the row and the page
        // title then show.
        const std::chrono::sys_seconds at = std::chrono::sys_days{std::chrono::year{2026} / 1 / 2} +
                                            std::chrono::hours(3) + std::chrono::minutes(minutes);
        // This must follow save_new(), which writes the file and so gives it the present time. The
        // date decides both the order of the list and the time shown in the row.
        fs::last_write_time(payload(name), std::chrono::file_clock::from_sys(at));
    }
    // A card holding a payload that does not load.
    void unreadable(const std::string& name) {
        // Only the folders above the payload are created, so that the payload itself can be
        // written as a plain file. Its date is left at the moment of writing.
        fs::create_directories(payload(name).parent_path());
        std::ofstream(payload(name)) << "not a payload";
    }
    // Every file of the card folders with its digest.
    std::map<std::string, std::string> digests() const {
        std::map<std::string, std::string> out;
        // The walk covers the whole data folder, but only files inside card folders are kept. Card
        // images and exports that the tests put beside them do not count as changes. An empty card
        // folder does not show up either, since only regular files are listed.
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(h->data_dir()))
            if (e.is_regular_file() && (e.path().string().find("/memorycard/") != std::string::npos ||
                                        e.path().string().find("/games/") != std::string::npos))
                out[fs::relative(e.path(), h->data_dir()).string()] = test::sha256sum_of(e.path());
        return out;
    }

    void frame(ScreenHarness::Input input = {}) { h->frame(std::move(input)); }
    void press(PadButton b) { frame(ScreenHarness::press(b)); }

    // The rows' labels as drawn, top down.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        // Labels start at x 30. The title at (24, 32), the status line at (24, 302) and the values
        // further right all fall outside this test.
        for (const UiDraw& d : h->log)
            if (d.kind == UiDraw::Kind::Text && d.x == 30 && d.y >= 46 && d.y < 294) out.push_back(d.text);
        return out;
    }
    // The label must match in full, including the spacing between its figures. The pointer leads
    // into h->log, so it should not be kept past the next frame.
    const UiDraw* row(const std::string& label) const {
        for (const UiDraw& d : h->log)
            if (d.kind == UiDraw::Kind::Text && d.x == 30 && d.text == label) return &d;
        return nullptr;
    }
    // A value is the first text on the label's line to the right of it. A row without a value
    // gives an empty string, while a missing row gives a text naming it, so the two cannot be
    // confused in a failed check.
    std::string value_of(const std::string& label) const {
        const UiDraw* l = row(label);
        if (!l) return "(no row " + label + ")";
        for (const UiDraw& d : h->log)
            if (d.kind == UiDraw::Kind::Text && d.y == l->y && d.x > 30) return d.text;
        return "";
    }
    // A click on the row: it takes the focus and acts.
    void tap(const std::string& label) {
        const UiDraw* l = row(label);
        ASSERT_NE(l, nullptr) << label;
        // The position is copied before the frame runs, because the draw it comes from belongs to
        // the log that the frame renews. The small offset puts the click inside the label.
        const float x = l->x + 4, y = l->y + 2;
        frame(ScreenHarness::pointer({ScreenHarness::tap(x, y)}));
    }
    // The status line at (24, 302), or null.
    const UiDraw* status() const {
        for (const UiDraw& d : h->log)
            if (d.kind == UiDraw::Kind::Text && d.x == 24 && d.y == 302) return &d;
        return nullptr;
    }
    // A missing status line and an empty one both read as "" here. A test that needs to tell them
    // apart checks status() for null.
    std::string status_text() const { return status() ? status()->text : std::string(); }
    std::uint32_t status_color() const { return status() ? status()->color : 0; }
    // The game's page title at (24, 32), empty on the list.
    std::string page_title() const {
        for (const UiDraw& d : h->log)
            if (d.kind == UiDraw::Kind::Text && d.x == 24 && d.y == 32) return d.text;
        return {};
    }
    std::string back_label() const {
        // The back button is taken to be the first button drawn.
        const std::vector<UiDraw> buttons = h->drawn(UiDraw::Kind::Button);
        return buttons.empty() ? std::string() : buttons.front().text;
    }
    std::string footer() const {
        const std::vector<UiDraw> f = h->drawn(UiDraw::Kind::Footer);
        return f.empty() ? std::string() : f.back().text;
    }
    // A dialog answer: the action's frame opens it, the next one takes the answer.
    void answer(const std::string& path, const std::string& label) {
        test::ScopedEnv dialog("KELV_DIALOG", path);
        tap(label);
        ASSERT_EQ(status_text(), "Choose a file in the window that opened.");
        frame();
    }
};

// ---- Rows

TEST_F(SavesScreenTest, AnEmptyLibraryOffersANewGameAndAnImportWithItsEditionsLine) {
    start();
    Hooks hooks;
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"New game", "Import from a PS2 memory card image"}));
    EXPECT_EQ(value_of("New game"), "the games below stay");
    EXPECT_EQ(status_text(), "No game is saved yet: Pistaro mode starts one.");
    EXPECT_EQ(status_color(), kDim);
    EXPECT_NE(h->text("SAVED GAMES"), nullptr);
    EXPECT_NE(h->text("Pistaro 4"), nullptr);
    EXPECT_EQ(back_label(), "< Back");
    EXPECT_EQ(footer(), "{Cross}: start  {Triangle}: back");

    // The first screen is closed before the same empty library is opened with hooks, which adds
    // "Save now" at the top and changes the back button's label but not the status line.
    h->app().pop();
    open(hooks.all());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Save now", "New game", "Import from a PS2 memory card image"}));
    EXPECT_EQ(back_label(), "< Back to game");
    EXPECT_EQ(status_text(), "No game is saved yet: Pistaro mode starts one.");
}

TEST_F(SavesScreenTest, TheForelapEditionsEmptyLineNamesTheSchool) {
    start(true);
    open();
    EXPECT_EQ(status_text(), "No game is saved yet: the first progress in the School makes one.");
    EXPECT_NE(h->text("Pistaro 4 Forelap"), nullptr);
}

TEST_F(SavesScreenTest, GameRowsShowTheirFiguresNewestFirst) {
    start();
    // Dated 03:04, five minutes before the game on the second card, so it is listed below it
    // although its card comes first. The figures also cover digit grouping, 1234567 becoming
    // 1,234,567, and "1 car" against "2 cars".
    saved("memorycard", "Driver", 1234567, 1, 12, 4);
    saved("games/0002", "", 0, 2, 1, 9);
    unreadable("games/0003");
    open();
    // The unreadable payload is the newest file.
    EXPECT_EQ(rows(), (std::vector<std::string>{"New game", "Import from a PS2 memory card image", "(cannot be read)",
                                                "(no name)   Cr. 0   day 1   2 cars",
                                                "Driver   Cr. 1,234,567   day 12   1 car"}));
    // No card was chosen in this test, so the first card counts as the one being played.
    EXPECT_EQ(value_of("Driver   Cr. 1,234,567   day 12   1 car"), "being played   2026-01-02 03:04");
    EXPECT_EQ(value_of("(no name)   Cr. 0   day 1   2 cars"), "2026-01-02 03:09");
    // With games in the list there is no line at all until something is done.
    EXPECT_EQ(status(), nullptr);
}

TEST_F(SavesScreenTest, ForelapRowsShowOnlyTheName) {
    start(true);
    // Credits and a car are given so that their absence from the row means something.
    saved("memorycard", "ABC", 500, 1);
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"New game", "Import from a PS2 memory card image", "ABC"}));
}

// The rows of a game's page for each kind of game and hook.
TEST_F(SavesScreenTest, AGamesPageOffersWhatItsGameAndTheHooksAllow) {
    start();
    saved("memorycard", "Driver", 10, 1, 1, 4);
    unreadable("games/0002");
    struct Case {
        bool hooks;
        const char* game;
        std::vector<std::string> rows;
    };
    // Hooks turn "Play this game" into "Load" and remove "Edit". A game that cannot be read loses
    // both, yet can still be exported or deleted, with or without hooks.
    const Case cases[] = {
        {true, "Driver   Cr. 10   day 1   1 car", {"Load", "Export to PS2", "Delete", "Back"}},
        {false, "Driver   Cr. 10   day 1   1 car", {"Play this game", "Export to PS2", "Edit", "Delete", "Back"}},
        {true, "(cannot be read)", {"Export to PS2", "Delete", "Back"}},
        {false, "(cannot be read)", {"Export to PS2", "Delete", "Back"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.game) + (c.hooks ? " with hooks" : ""));
        // Made anew for each case and outliving its screen, which is popped before the loop body
        // ends.
        Hooks hooks;
        open(c.hooks ? hooks.all() : SavesHooks{});
        tap(c.game);
        EXPECT_EQ(rows(), c.rows);
        EXPECT_EQ(back_label(), "< Back");
        EXPECT_TRUE(footer().ends_with("  {Triangle}: back to the list")) << footer();
        h->app().pop();
        frame();
    }
    open();
    tap("Driver   Cr. 10   day 1   1 car");
    EXPECT_EQ(page_title(), "Driver   2026-01-02 03:04");
    EXPECT_EQ(value_of("Play this game"), "the game being played");
    EXPECT_EQ(value_of("Edit"), "the save editor");
    EXPECT_EQ(footer(), "{Cross}: play  {Triangle}: back to the list");
}

TEST_F(SavesScreenTest, TriangleOnAPageGoesBackWithTheFocusOnThatGamesRow) {
    start();
    saved("memorycard", "Alpha", 0, 0, 1, 3);
    saved("games/0002", "Beta", 0, 0, 1, 2);
    saved("games/0003", "Gamma", 0, 0, 1, 1);
    Hooks hooks;
    open(hooks.all()); // "Save now" above: the games start at row 3
    // Gamma is the oldest and so the last row: after the three fixed rows come Alpha at 3, Beta at
    // 4 and Gamma at 5. Cross reopens Gamma only if the focus returned to row 5, not to the top or
    // to the first game.
    tap("Gamma   Cr. 0   day 1   0 cars");
    ASSERT_EQ(page_title(), "Gamma   2026-01-02 03:01");
    press(PadButton::Triangle);
    EXPECT_EQ(page_title(), "");
    EXPECT_TRUE(on_top());
    press(PadButton::Cross);
    EXPECT_EQ(page_title(), "Gamma   2026-01-02 03:01");
    // The "Back" row has to restore the focus just as Triangle does.
    tap("Back");
    press(PadButton::Cross);
    EXPECT_EQ(page_title(), "Gamma   2026-01-02 03:01");
    // The first press leaves the page, the second leaves the screen.
    press(PadButton::Triangle);
    press(PadButton::Triangle);
    EXPECT_FALSE(on_top());
}

// ---- Delete

TEST_F(SavesScreenTest, DeletingTakesASecondPressAndMovingAwayDisarmsIt) {
    start();
    saved("memorycard", "Keep", 0, 0, 1, 1);
    saved("games/0002", "Gone", 0, 0, 1, 2);
    open();
    const std::string gone = "Gone   Cr. 0   day 1   0 cars";
    tap(gone);
    tap("Delete");
    // Row 3 without hooks, after "Play this game", "Export to PS2" and "Edit". The label itself
    // changes when armed, so the confirming tap has to look for the longer text.
    EXPECT_EQ(rows()[3], "Delete: press again to delete this game");
    EXPECT_TRUE(fs::exists(payload("games/0002")));
    press(PadButton::Down); // the focus moves to "Back"
    EXPECT_EQ(rows()[3], "Delete");
    tap("Delete");
    // Leaving the page while armed must also disarm: when it is opened again, a single press may
    // not delete.
    press(PadButton::Triangle);
    tap(gone);
    EXPECT_EQ(rows()[3], "Delete");
    EXPECT_TRUE(fs::exists(payload("games/0002")));

    tap("Delete");
    tap("Delete: press again to delete this game");
    EXPECT_EQ(status_text(), "Deleted.");
    EXPECT_EQ(status_color(), kBright);
    EXPECT_EQ(rows(), (std::vector<std::string>{"New game", "Import from a PS2 memory card image",
                                                "Keep   Cr. 0   day 1   0 cars"}));
    // The whole card folder goes, not just the payload.
    EXPECT_FALSE(fs::exists(card("games/0002")));
    EXPECT_TRUE(fs::exists(payload("memorycard")));
}

TEST_F(SavesScreenTest, TheGameBeingPlayedIsNotDeletedWhileAGameRuns) {
    start();
    saved("memorycard", "Playing");
    Hooks hooks;
    open(hooks.all());
    tap("Playing   Cr. 0   day 1   0 cars");
    tap("Delete");
    tap("Delete: press again to delete this game");
    EXPECT_EQ(status_text(), "The game being played cannot be deleted: load another first.");
    EXPECT_EQ(status_color(), kRed);
    // The refusal also disarms the row. It is row 2 here, because with hooks the page has no
    // "Edit".
    EXPECT_EQ(rows()[2], "Delete");
    EXPECT_TRUE(fs::exists(payload()));

    // From the home screen it may go.
    h->app().pop();
    open();
    tap("Playing   Cr. 0   day 1   0 cars");
    tap("Delete");
    tap("Delete: press again to delete this game");
    EXPECT_EQ(status_text(), "Deleted.");
    EXPECT_FALSE(fs::exists(payload()));
}

// ---- Export and import

TEST(SavesExport, TheProposedFileNameIsThePlayersOrVX4) {
    EXPECT_EQ(export_file_name(""), "VX4.ps2");
    EXPECT_EQ(export_file_name("Driver"), "Driver.ps2");
}

TEST_F(SavesScreenTest, AnExportedGameImportsAgainAsANewCard) {
    start();
    saved("memorycard", "Driver", 777, 1);
    open();
    const std::string game = "Driver   Cr. 777   day 1   1 car";
    tap(game);
    // Outside the card folders, so the export does not appear as another game.
    const fs::path image = h->data_dir() / "out.ps2";
    answer(image.string(), "Export to PS2");
    EXPECT_EQ(status_text(), "Exported as " + image.string());
    EXPECT_EQ(status_color(), kBright);
    ASSERT_TRUE(fs::exists(image));
    EXPECT_EQ(fs::file_size(image), torv::ps2::kCardSpareSize);
    // Exporting stays on the game's page.
    EXPECT_EQ(page_title(), "Driver   2026-01-02 03:00");

    tap("Back");
    answer(image.string(), "Import from a PS2 memory card image");
    EXPECT_EQ(status_text(), "Imported: it is in the list.");
    EXPECT_EQ(status_color(), kBright);
    // Two fixed rows, the original and the imported copy.
    EXPECT_EQ(rows().size(), 4u);
    ASSERT_TRUE(fs::exists(payload("games/0002")));
    // The payload must survive the way through the image byte for byte.
    EXPECT_EQ(test::sha256sum_of(payload("games/0002")), test::sha256sum_of(payload()));
}

TEST_F(SavesScreenTest, AnExportToAPlaceThatCannotBeWrittenSaysSo) {
    start();
    saved("memorycard", "Driver");
    open();
    tap("Driver   Cr. 0   day 1   0 cars");
    // Neither parent folder exists, so the file cannot be created.
    const std::string path = (h->data_dir() / "missing" / "folder" / "x.ps2").string();
    answer(path, "Export to PS2");
    EXPECT_EQ(status_text(), "The file could not be written: " + path);
    EXPECT_EQ(status_color(), kRed);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SavesScreenTest, ACancelledDialogChangesNothing) {
    start();
    saved("memorycard", "Driver");
    open();
    tap("Import from a PS2 memory card image"); // windowless without an answer: cancelled
    frame();
    EXPECT_EQ(status_text(), "");
    EXPECT_EQ(rows().size(), 3u);
}

// Every refused image leaves the cards as they were and no new card folder behind.
TEST_F(SavesScreenTest, ImagesThatAreNoCardOfThisGameAreRefused) {
    start();
    saved("memorycard", "Driver", 5, 1);
    saved("games/0002", "Second", 6, 0, 1, 1);
    std::string why;
    // A real export of this game serves as the base for the damaged images, so that only the
    // change made to each can be the reason for refusing it.
    const std::vector<std::uint8_t> good = save::export_card(card(), std::nullopt, &why, save::card_prefix(product));
    ASSERT_EQ(good.size(), torv::ps2::kCardSpareSize) << why;
    // Makes the folder name in third.ps2 known as an earlier game's. That image then gets its own
    // message, where foreign.ps2 gets the one for a missing folder.
    save::set_earlier_folder(save::EarlierFolder::vx3_us, "BAZZZZ-00003GAMEDATA");

    const fs::path dir = h->data_dir() / "images";
    fs::create_directories(dir);
    write_bytes(dir / "text.ps2", {'h', 'e', 'l', 'l', 'o'});
    write_bytes(dir / "half.ps2", std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2));
    std::vector<std::uint8_t> longer = good;
    // One byte too many is enough: the size has to match exactly.
    longer.push_back(0);
    write_bytes(dir / "longer.ps2", longer);
    write_bytes(dir / "foreign.ps2",
                torv::ps2::make_card({{"BESLES-99999XYZ", {{"data", std::vector<std::uint8_t>(100, 7)}}, 0}}, 0));
    write_bytes(dir / "third.ps2",
                torv::ps2::make_card({{"BAZZZZ-00003GAMEDATA", {{"BAZZZZ-00003GAMEDATA", std::vector<std::uint8_t>(64, 1)}}, 0}}, 0));
    const std::string no_card = "Not imported: not a memory card image (a formatted 8 MB card, with or without its spare bytes)";
    struct Case {
        const char* file;
        std::string text;
    };
    const Case cases[] = {
        {"text.ps2", no_card},
        {"half.ps2", no_card},
        {"longer.ps2", no_card},
        {"missing.ps2", no_card},
        {"foreign.ps2", "Not imported: the card holds no " + folder() + " folder"},
        {"third.ps2", "Not imported: it holds a Pistaro 3 game. Its licenses and credits are transferred on Pistaro "
                      "mode's Game Status page (Start)."},
    };
    // Taken once, after the images are written, and compared after each case, so a change left by
    // one image would show at once.
    const std::map<std::string, std::string> before = digests();
    ASSERT_GE(before.size(), 4u); // at least the garage and payload of each card
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        answer((dir / c.file).string(), "Import from a PS2 memory card image");
        EXPECT_EQ(status_text(), c.text);
        EXPECT_EQ(status_color(), kRed);
        EXPECT_EQ(rows().size(), 4u);
        EXPECT_EQ(digests(), before);
        // The next free card number after the two in use. It needs its own check because digests()
        // does not see an empty folder.
        EXPECT_FALSE(fs::exists(card("games/0003")));
    }
}

TEST_F(SavesScreenTest, TheTransferTextIsTheFullEditionsOnly) {
    start(true);
    // Registered just as in the full edition's test, so the different message comes from the
    // edition and not from an unknown folder name.
    save::set_earlier_folder(save::EarlierFolder::vx3_us, "BAZZZZ-00003GAMEDATA");
    const fs::path image = h->data_dir() / "third.ps2";
    write_bytes(image, torv::ps2::make_card(
                           {{"BAZZZZ-00003GAMEDATA", {{"BAZZZZ-00003GAMEDATA", std::vector<std::uint8_t>(64, 1)}}, 0}}, 0));
    open();
    answer(image.string(), "Import from a PS2 memory card image");
    EXPECT_EQ(status_text(), "Not imported: the card holds no " + folder() + " folder");
}

// A write that fails part-way leaves no empty card folder behind.
TEST_F(SavesScreenTest, AnImportThatFailsToWriteTakesItsNewCardFolderAway) {
    start();
    saved("memorycard", "Driver", 5, 1);
    std::string why;
    const fs::path image = h->data_dir() / "card.ps2";
    write_bytes(image, save::export_card(card(), std::nullopt, &why, save::card_prefix(product)));
    ASSERT_EQ(fs::file_size(image), torv::ps2::kCardSpareSize) << why;
    const std::map<std::string, std::string> before = digests();
    open();
    {
        // The variable is gone again before the frame that writes, so the answer is picked up
        // during the tap's frame and only used in the next one.
        test::ScopedEnv dialog("KELV_DIALOG", image.string());
        tap("Import from a PS2 memory card image");
    }
    // Files may not grow past 64 KiB for the frame that writes: the payload's write fails.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error instead, and the import can report it.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the old value can be put back without
    // special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    frame();
    // Restored before the checks, so that neither they nor later tests, which write images of
    // several megabytes, run under the limit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, handler);
    EXPECT_TRUE(status_text().starts_with("Not imported: cannot write " + card("games/0002"))) << status_text();
    EXPECT_FALSE(fs::exists(card("games/0002")));
    EXPECT_EQ(digests(), before);
    EXPECT_EQ(rows().size(), 3u);
}

// ---- Save now, play, new game and edit

TEST_F(SavesScreenTest, SaveNowShowsTheHooksAnswer) {
    start();
    Hooks hooks;
    open(hooks.all());
    tap("Save now");
    // save_answer is still empty here, so the screen shows its own text for success.
    EXPECT_EQ(hooks.saves, 1);
    EXPECT_EQ(status_text(), "The game has been saved.");
    EXPECT_EQ(status_color(), kBright);
    hooks.save_answer = "The memory card is full.";
    tap("Save now");
    EXPECT_EQ(status_text(), "The memory card is full.");
    EXPECT_EQ(status_color(), kRed);
    EXPECT_TRUE(on_top());
}

TEST_F(SavesScreenTest, LoadAndNewGameHandTheirCardToTheRunningGameAndLeave) {
    start();
    saved("memorycard", "Driver");
    Hooks hooks;
    open(hooks.all());
    tap("Driver   Cr. 0   day 1   0 cars");
    tap("Load");
    // The hook gets the card's full path, and the screen then closes itself to uncover the running
    // game.
    EXPECT_EQ(hooks.loaded, std::vector<std::string>{card()});
    EXPECT_FALSE(on_top());

    open(hooks.all());
    tap("New game");
    EXPECT_EQ(hooks.started, std::vector<std::string>{card("games/0002")});
    // The new card's folder is made before the game is told of it, so the hook gets a path that
    // exists.
    EXPECT_TRUE(fs::is_directory(card("games/0002")));
    EXPECT_FALSE(on_top());
    // With hooks the running game does the switching, so no second "game" screen is opened.
    EXPECT_TRUE(games_asked().empty());
}

TEST_F(SavesScreenTest, PlayWithoutHooksChoosesTheCardAndOpensTheGame) {
    start();
    saved("memorycard", "First", 0, 0, 1, 1);
    saved("games/0002", "Second", 0, 0, 1, 2);
    open();
    tap("Second   Cr. 0   day 1   0 cars");
    tap("Play this game");
    // The path is empty because the choice travels through the library's current card, which is
    // checked below, and not through the screen's arguments.
    EXPECT_EQ(games_asked(), std::vector<std::string>{""});
    EXPECT_FALSE(on_top());
    EXPECT_EQ(library().current(), card("games/0002"));
    saved("games/0003", "Third", 0, 0, 1, 3); // while the game runs
    press(PadButton::Triangle);
    ASSERT_TRUE(on_top());
    // Triangle's frame only takes the game away; this one lets the saves screen draw the list it
    // has read again.
    frame();
    EXPECT_EQ(page_title(), "");
    // Two fixed rows and three games, the third of them saved while the screen was covered.
    EXPECT_EQ(rows().size(), 5u);
    EXPECT_EQ(value_of("Second   Cr. 0   day 1   0 cars"), "being played   2026-01-02 03:02");
}

TEST_F(SavesScreenTest, NewGameWithoutHooksStartsOnANewCurrentCard) {
    start();
    saved("memorycard", "First");
    open();
    tap("New game");
    EXPECT_EQ(games_asked(), std::vector<std::string>{""});
    EXPECT_EQ(library().current(), card("games/0002"));
    EXPECT_TRUE(fs::is_directory(card("games/0002")));
    // Starting afresh leaves the earlier game on its own card.
    EXPECT_TRUE(fs::exists(payload()));
}

TEST_F(SavesScreenTest, AMarkerThatCannotBeWrittenKeepsTheScreen) {
    start();
    saved("memorycard", "First");
    fs::create_directories(library().marker()); // a folder where the marker file goes
    open();
    tap("First   Cr. 0   day 1   0 cars");
    tap("Play this game");
    EXPECT_EQ(status_text(), "The choice could not be kept in the save folder.");
    EXPECT_EQ(status_color(), kRed);
    EXPECT_TRUE(on_top());
    tap("Back");
    tap("New game");
    EXPECT_EQ(status_text(), "The choice could not be kept in the save folder.");
    // The failed start must not leave an empty card behind, which would take up the number 0002.
    EXPECT_FALSE(fs::exists(card("games/0002")));
    EXPECT_TRUE(games_asked().empty());
}

// The newer game comes first in the list read again: the page stays with its own game.
TEST_F(SavesScreenTest, EditOpensTheSaveEditorAndTheListIsReadOnReturn) {
    start();
    saved("memorycard", "First");
    open();
    tap("First   Cr. 0   day 1   0 cars");
    tap("Edit");
    EXPECT_NE(dynamic_cast<SaveEditorScreen*>(h->app().top()), nullptr);
    // Dated 03:05 against 03:00, so it takes the row that First had. A page remembered by row
    // number would now show the wrong game.
    saved("games/0002", "Later", 0, 0, 1, 5);
    h->app().pop();
    frame();
    ASSERT_TRUE(on_top());
    frame();
    EXPECT_EQ(page_title(), "First   2026-01-02 03:00");
    press(PadButton::Triangle);
    EXPECT_EQ(rows().size(), 4u);
    EXPECT_NE(row("Later   Cr. 0   day 1   0 cars"), nullptr);
}

// ---- Bad input

TEST_F(SavesScreenTest, ASavesFolderThatIsAFileListsNothing) {
    start();
    test::write_file(h->data_dir() / "not-a-folder", "x");
    // Set before open(), so the screen meets the bad folder from its first reading on.
    h->app().settings().set("saves", "folder", (h->data_dir() / "not-a-folder").string());
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"New game", "Import from a PS2 memory card image"}));
    // Nothing can be created below a plain file, so this ends in the same message as an unwritable
    // marker, and the screen stays open.
    tap("New game");
    EXPECT_EQ(status_text(), "The choice could not be kept in the save folder.");
    EXPECT_TRUE(on_top());
}

} // namespace
} // namespace kelv
