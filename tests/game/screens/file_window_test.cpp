// File dialogs on the App: unattended runs answer from KELV_DIALOG or count as cancelled, one
// dialog at a time; under an X server a real dialog answers through SDL's callback.

#include "game/screens/file_window.h"

#include "game/app/app.h"
#include "game/shell/screen_table.h"
#include "tests/support/player_app.h"
#include "tests/support/running_app.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <memory>
#include <optional>
#include <string>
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

TEST(FileWindow, ARealDialogWithoutADesktopAnswersWithSdlsError) {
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
    EXPECT_NE(error, "");
    EXPECT_NE(path, "/never/chosen");
    for (int i = 0; i < 50; ++i) {
        w.app.iterate();
        SDL_Delay(2);
    }
}

} // namespace
} // namespace kelv
