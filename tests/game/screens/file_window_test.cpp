// File dialogs on the App: unattended runs answer from KELV_DIALOG or count as cancelled, one
// dialog at a time; under an X server without a dialog service SDL answers at once, and the
// screens and the disc dialog say so in the system's words.

#include "game/screens/file_window.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/menu/transfer.h"
#include "game/screens/save_editor/save_editor_screen.h"
#include "game/screens/saves_screens.h"
#include "game/screens/screens.h"
#include "game/screens/settings/settings_screen.h"
#include "game/shell/screen_table.h"
#include "tests/support/player_app.h"
#include "tests/support/running_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelv {
namespace {

using test::RunningApp;

const SDL_DialogFileFilter kFilters[] = {{"Disc images", "iso;chd"}, {"All files", "*"}};

// KELV_DIALOG for the scope, in the environment SDL reads.
class DialogAnswer {
public:
    explicit DialogAnswer(const std::optional<std::string>& value) {
        if (value) SDL_setenv_unsafe("KELV_DIALOG", value->c_str(), 1);
        else SDL_unsetenv_unsafe("KELV_DIALOG");
    }
    ~DialogAnswer() { SDL_unsetenv_unsafe("KELV_DIALOG"); }
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;
};

TEST(FileWindow, AnUnattendedRunAnswersWithKelvDialog) {
    RunningApp run;
    ASSERT_TRUE(run.up);
    ASSERT_TRUE(run.app.unattended());
    const std::string values[] = {"/discs/game.iso", "", "two\nlines", "bad \xC3\x28 utf-8 \xFF"};
    for (const std::string& value : values) {
        DialogAnswer answer(value);
        FileWindow window;
        std::string path = "x", error = "x";
        EXPECT_FALSE(window.take(path, error)); // nothing asked yet
        window.open_file(run.app, kFilters, 2);
        ASSERT_TRUE(window.take(path, error));
        EXPECT_EQ(path, value);
        EXPECT_EQ(error, "");
        EXPECT_FALSE(window.take(path, error)); // taken: idle again
    }
    DialogAnswer answer(std::string("/saves/"));
    FileWindow window;
    std::string path, error;
    window.open_folder(run.app);
    ASSERT_TRUE(window.take(path, error));
    EXPECT_EQ(path, "/saves/");
    window.save_file(run.app, kFilters, 1, "/saves/game.bin");
    ASSERT_TRUE(window.take(path, error));
    EXPECT_EQ(path, "/saves/");
}

TEST(FileWindow, AWindowlessRunWithoutKelvDialogCancels) {
    DialogAnswer none(std::nullopt);
    RunningApp run;
    ASSERT_TRUE(run.up);
    ASSERT_TRUE(run.app.run_mode().windowless);
    FileWindow window;
    std::string path = "x", error = "x";
    window.open_file(run.app, kFilters, 2);
    ASSERT_TRUE(window.take(path, error));
    EXPECT_EQ(path, "");
    EXPECT_EQ(error, "");
    window.save_file(run.app, nullptr, 0, "");
    EXPECT_TRUE(window.take(path, error));
    window.open_folder(run.app);
    EXPECT_TRUE(window.take(path, error));
    EXPECT_EQ(path, "");
}

TEST(FileWindow, OneDialogAtATime) {
    RunningApp run;
    ASSERT_TRUE(run.up);
    FileWindow window;
    std::string path, error;
    {
        DialogAnswer first(std::string("/first"));
        window.open_file(run.app, kFilters, 2);
    }
    {
        DialogAnswer second(std::string("/second"));
        window.open_file(run.app, kFilters, 2); // the first answer is not taken yet
        window.open_folder(run.app);
        window.save_file(run.app, kFilters, 2, "/x");
        ASSERT_TRUE(window.take(path, error));
        EXPECT_EQ(path, "/first");
        window.open_file(run.app, kFilters, 2);
        ASSERT_TRUE(window.take(path, error));
        EXPECT_EQ(path, "/second");
    }
}

TEST(FileWindow, ARealDialogWithoutADesktopAnswersWithTheSystemsSentence) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    // Not even an unattended run's variable answers a dialog the player would see.
    DialogAnswer stray(std::string("/never/chosen"));
    test::PlayerApp w(x.display());
    ASSERT_TRUE(w.up);
    ASSERT_FALSE(w.app.unattended());
    ASSERT_NE(w.app.window(), nullptr);

    FileWindow window;
    std::string path = "x", error;
    window.open_file(w.app, kFilters, 2);
    // A screen that goes while its dialog is pending leaves the answer to a slot of its own.
    auto gone = std::make_unique<FileWindow>();
    gone->open_folder(w.app);
    gone.reset();
    int frames = 0;
    bool answered = false;
    while (!answered && frames < 1200) {
        ASSERT_EQ(w.app.iterate(), SDL_APP_CONTINUE); // frames go on while the dialog is pending
        ++frames;
        answered = window.take(path, error);
        if (!answered) SDL_Delay(5);
    }
    ASSERT_TRUE(answered) << "no answer after " << frames << " frames";
    EXPECT_EQ(path, "");
    // A window that takes nothing dropped says only that there is no dialog.
    EXPECT_EQ(error, "No file dialog is available on this system, which needs zenity or the desktop portal.");
    EXPECT_NE(path, "/never/chosen");
    for (int i = 0; i < 50; ++i) {
        w.app.iterate();
        SDL_Delay(2);
    }
}

// The sentences of a system without a dialog service, as the save editor and the disc dialog say them.
const std::string kNoDialogForASave = "No file dialog is available on this system, which needs zenity or the desktop "
                                      "portal; a save can still be dropped on the window.";
const std::string kNoDialogForADisc = "No file dialog is available on this system, which needs zenity or the desktop "
                                      "portal; a disc image can still be dropped on the window.";

// A player's App on the test's X server, which runs no dialog service: its frames take a pad
// press handed in, and what the top screen drew is kept.
struct PlayerFrames {
    explicit PlayerFrames(const std::string& display) : w(display) {
        w.app.set_input_source([this] { return std::exchange(next, App::FrameInput{}); });
    }
    ~PlayerFrames() {
        if (w.app.ui()) w.app.ui()->draw_log = nullptr;
    }
    void frame(std::optional<torv::PadButton> press = std::nullopt) {
        if (press) {
            next.menu.pressed = torv::pad_bit(*press);
            next.menu.held = next.menu.pressed;
        }
        log.clear();
        if (torv::Ui* ui = w.app.ui()) ui->draw_log = &log;
        w.app.iterate();
    }
    // Frames until `done` holds, at most 1200; whether it held.
    template <class Done>
    bool frames_until(Done done) {
        for (int i = 0; i < 1200 && !done(); ++i) {
            frame();
            SDL_Delay(2);
        }
        return done();
    }
    const torv::UiDraw* drawn(const std::string& text) const {
        for (const torv::UiDraw& d : log)
            if (d.kind == torv::UiDraw::Kind::Text && d.text == text) return &d;
        return nullptr;
    }

    test::PlayerApp w;
    App::FrameInput next;
    std::vector<torv::UiDraw> log;
};

TEST(FileWindow, WithoutADialogServiceTheSaveEditorsRowsSayItInRed) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    DialogAnswer none(std::nullopt);
    PlayerFrames p(x.display());
    ASSERT_TRUE(p.w.up);
    ASSERT_FALSE(p.w.app.unattended());
    ScreenPtr screen = make_save_editor(p.w.app, "", SaveEditorSetup{});
    auto* editor = static_cast<SaveEditorScreen*>(screen.get());
    p.w.app.push(std::move(screen));
    p.frame();
    ASSERT_EQ(p.w.app.top(), editor);
    ASSERT_NE(p.drawn("Another save: a memory card image (.ps2, .mcd) or a save's game data file"), nullptr);
    ASSERT_EQ(editor->list_cursor, 0);

    // Cross on the card image row, then on the folder row.
    for (const bool folder : {false, true}) {
        editor->status.clear();
        if (folder) p.frame(torv::PadButton::Down);
        p.frame(torv::PadButton::Cross);
        ASSERT_TRUE(p.frames_until([&] { return !editor->status.empty(); })) << "no answer, folder " << folder;
        EXPECT_EQ(editor->status, kNoDialogForASave) << "folder " << folder;
        EXPECT_TRUE(editor->status_is_error);
        EXPECT_EQ(editor->status.find("SDL"), std::string::npos);
        p.frame();
        const std::vector<std::string> lines = torv::Ui::wrap(editor->status, 600);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            const torv::UiDraw* d = p.drawn(line);
            ASSERT_NE(d, nullptr) << "not drawn: " << line;
            EXPECT_EQ(d->color, torv::colors::kBad) << line;
        }
        EXPECT_FALSE(editor->document);
    }
}

// Every other page with a row that opens a dialog, its row tapped as a mouse player taps it:
// the page's line in red is the sentence, with what the page takes dropped, if anything.
TEST(FileWindow, WithoutADialogServiceEveryPageSaysItInRed) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    DialogAnswer none(std::nullopt);
    PlayerFrames p(x.display());
    ASSERT_TRUE(p.w.up);
    const std::string none_dropped =
        "No file dialog is available on this system, which needs zenity or the desktop portal.";
    struct Case {
        const char* page;
        std::function<ScreenPtr(App&)> make;
        std::string row;
        std::string said;
    };
    const Case cases[] = {
        {"saves", [](App& app) { return make_saves_screen(app, {}); }, "Import from a PS2 memory card image",
         none_dropped},
        {"earlier games",
         [](App&) {
             menu::TransferChoice choice;
             choice.third_games = true;
             choice.region = "us";
             return make_earlier_saves_screen(choice, [](std::optional<save::EarlierGame>) {});
         },
         "Choose a file", none_dropped},
        {"settings, mods",
         [](App& app) { return std::make_unique<SettingsScreen>(app, SettingsScreen::kModsPage, std::string()); },
         "Install a mod",
         "No file dialog is available on this system, which needs zenity or the desktop portal; a mod's .zip file can "
         "still be dropped on the window."},
        {"settings, saves folder",
         [](App& app) { return std::make_unique<SettingsScreen>(app, SettingsScreen::kDiscPage, std::string()); },
         "Save folder", none_dropped},
    };
    const auto red_text = [&p] {
        std::string text;
        for (const torv::UiDraw& d : p.log)
            if (d.kind == torv::UiDraw::Kind::Text && d.color == torv::colors::kBad)
                text += (text.empty() ? "" : " ") + d.text;
        return text;
    };
    for (const Case& c : cases) {
        ScreenPtr screen = c.make(p.w.app);
        const Screen* shown = screen.get();
        p.w.app.push(std::move(screen));
        p.frame();
        ASSERT_EQ(p.w.app.top(), shown) << c.page;
        const torv::UiDraw* row = p.drawn(c.row);
        ASSERT_NE(row, nullptr) << c.page << ": no row " << c.row;
        p.next.pointer = {{}};
        p.next.pointer[0].kind = torv::PointerInput::Action::Tap;
        p.next.pointer[0].x = row->x + 4;
        p.next.pointer[0].y = row->y + 4;
        p.frame();
        EXPECT_TRUE(p.frames_until([&] { return !red_text().empty(); })) << c.page << ": nothing said";
        EXPECT_EQ(red_text(), c.said) << c.page;
        p.w.app.pop();
        p.frame();
    }
}

// The disc dialog's sentence in red on the page whose row or button asked for it, and nowhere
// else: neither as the last failed opening (the App's disc message, the settings page's "The
// last one could not be opened") nor on the setup page below once the asking page has gone.
TEST(FileWindow, WithoutADialogServiceTheDiscDialogSaysItOnThePageThatAsked) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    DialogAnswer none(std::nullopt);
    PlayerFrames p(x.display());
    ASSERT_TRUE(p.w.up);
    p.frame();
    const Screen* setup = p.w.app.top();
    ASSERT_NE(p.drawn("Choose a disc image"), nullptr) << "the setup page shows without a disc";
    const auto red_lines = [&p] {
        std::vector<std::string> lines;
        for (const torv::UiDraw& d : p.log)
            if (d.kind == torv::UiDraw::Kind::Text && d.color == torv::colors::kBad) lines.push_back(d.text);
        return lines;
    };
    const auto tap = [&p](const std::string& label) {
        const torv::UiDraw* row = p.drawn(label);
        ASSERT_NE(row, nullptr) << "no row " << label;
        p.next.pointer = {{}};
        p.next.pointer[0].kind = torv::PointerInput::Action::Tap;
        p.next.pointer[0].x = row->x + 4;
        p.next.pointer[0].y = row->y + 4;
        p.frame();
    };
    struct Case {
        const char* page;
        std::function<ScreenPtr(App&)> make; // null: the setup page itself
        std::function<void()> ask;
        float wrap;
    };
    const Case cases[] = {
        {"settings, disc",
         [](App& app) { return std::make_unique<SettingsScreen>(app, SettingsScreen::kDiscPage, std::string()); },
         [&] { tap("Open a disc image"); }, 0},
        {"asset browser", [](App&) { return make_browser_screen(""); }, [&] { p.frame(torv::PadButton::Select); },
         360},
        {"setup", nullptr, [&] { tap("Choose a disc image"); }, 400},
    };
    for (const Case& c : cases) {
        if (c.make) {
            ScreenPtr screen = c.make(p.w.app);
            const Screen* shown = screen.get();
            p.w.app.push(std::move(screen));
            p.frame();
            ASSERT_EQ(p.w.app.top(), shown) << c.page;
        }
        ASSERT_TRUE(red_lines().empty()) << c.page << ": red before asking";
        c.ask();
        ASSERT_TRUE(p.frames_until([&] { return !red_lines().empty(); })) << c.page << ": nothing said";
        p.frame();
        // The settings page says it on its one message line, the others wrap it.
        const std::vector<std::string> said =
            c.wrap > 0 ? torv::Ui::wrap(kNoDialogForADisc, c.wrap) : std::vector<std::string>{kNoDialogForADisc};
        EXPECT_EQ(red_lines(), said) << c.page;
        EXPECT_EQ(p.w.app.disc_error(), "") << c.page << ": the dialog's failure is no failed opening";
        EXPECT_EQ(p.drawn("The last one could not be opened"), nullptr) << c.page;
        EXPECT_EQ(p.w.app.disc(), nullptr);
        if (c.make) {
            p.w.app.pop();
            p.frame();
            ASSERT_EQ(p.w.app.top(), setup);
            EXPECT_TRUE(red_lines().empty()) << "the setup page says what " << c.page << " asked";
        }
    }
}

// After the dialog's failure, a disc that fails to open still shows under its row with its
// message, and the dialog's sentence stays on the message line alone.
TEST(FileWindow, AFailedOpeningAfterTheDialogsFailureShowsUnderItsRow) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    DialogAnswer none(std::nullopt);
    PlayerFrames p(x.display());
    ASSERT_TRUE(p.w.up);
    p.w.app.push(std::make_unique<SettingsScreen>(p.w.app, SettingsScreen::kDiscPage, std::string()));
    p.frame();
    const torv::UiDraw* row = p.drawn("Open a disc image");
    ASSERT_NE(row, nullptr);
    p.next.pointer = {{}};
    p.next.pointer[0].kind = torv::PointerInput::Action::Tap;
    p.next.pointer[0].x = row->x + 4;
    p.next.pointer[0].y = row->y + 4;
    p.frame();
    ASSERT_TRUE(p.frames_until([&] { return p.drawn(kNoDialogForADisc) != nullptr; })) << "nothing said";
    EXPECT_EQ(p.drawn("The last one could not be opened"), nullptr);

    const std::string junk = (p.w.dir / "junk.iso").string();
    test::write_file(junk, "not a disc image");
    p.w.app.request_disc(junk);
    p.frame();
    p.frame();
    const std::string reason = p.w.app.disc_error();
    ASSERT_TRUE(reason.starts_with("junk.iso: ")) << reason;
    ASSERT_NE(p.drawn("The last one could not be opened"), nullptr);
    for (const std::string& line : torv::Ui::wrap(reason, 560)) EXPECT_NE(p.drawn(line), nullptr) << line;
    const torv::UiDraw* said = p.drawn(kNoDialogForADisc);
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->color, torv::colors::kBad);
}

} // namespace
} // namespace kelv
