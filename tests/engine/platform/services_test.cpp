/*
 * Checks the desktop side of the platform services: path and name parsing, fixed answers, opening
 * a folder and picking one. The last two start outside programs, so shell scripts placed first on
 * PATH stand in for xdg-open and zenity. The scripts report through files in a temporary
 * directory, and the tests poll those files or the pending pick for a limited time. PATH, the
 * windowless flag and the pending pick belong to the process, so one test's changes reach the
 * next.
 */
#include "engine/platform/services.h"

#include "tests/support/temp_dir.h"

#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_stdinc.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace torv::platform;
using kelv::test::TempDir;

namespace {

// Puts `dir` first on the PATH of the process and of SDL's environment.
void prepend_path(const TempDir& dir) {
    const char* old = std::getenv("PATH");
    // The old value is copied into the new string before setenv runs, since setenv may invalidate
    // the pointer getenv returned.
    const std::string path = dir.path().string() + ":" + (old ? old : "");
    setenv("PATH", path.c_str(), 1);
    // SDL keeps its own copy of the environment, which a later setenv does not reach, so programs
    // started through SDL need this second change.
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "PATH", path.c_str(), true);
}

// The owner's execute bit is what lets the script be started by name from PATH.
void write_script(const std::filesystem::path& path, const std::string& body) {
    kelv::test::write_file(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// SDL keeps the record of the dialog's thread until it quits; that is not ours to free.
bool start_pick(const std::string& folder) {
#if defined(__SANITIZE_ADDRESS__)
    // Leak checking is off for this thread's allocations until the matching enable. The result is
    // held in a variable so that the pair stays balanced before returning.
    __lsan_disable();
#endif
    const bool started = start_folder_pick(nullptr, folder);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    return started;
}

// The file's text once it holds `lines` whole lines (or whatever it holds after 5 s).
std::string wait_for_lines(const std::filesystem::path& path, std::size_t lines) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
        if (std::filesystem::exists(path)) {
            text = kelv::test::read_file(path);
            // Counting newlines rather than bytes keeps a half-written line from ending the wait.
            if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

// Polls for about 5 s, 500 tries 10 ms apart. Taking a pick also removes it, so the one found is
// returned at once and not asked for again.
std::optional<FolderPick> wait_for_pick() {
    for (int i = 0; i < 500; ++i) {
        if (auto pick = take_folder_pick()) return pick;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

} // namespace

TEST(Services, DocumentTreePaths) {
    struct Case {
        const char* path;
        const char* tree;
    };
    // A tree needs a non-empty id after /tree/. A following segment spelled exactly "document"
    // makes the path a document and gives "", while "documents" or "docu" is cut off and the tree
    // is kept.
    const Case cases[] = {
        {"content://com.example.docs/tree/primary%3AGames", "content://com.example.docs/tree/primary%3AGames"},
        {"content://com.example.docs/tree/primary%3AGames/document/primary%3AGames%2Fa.iso", ""},
        {"content://com.example.docs/tree/primary%3AGames/documents", "content://com.example.docs/tree/primary%3AGames"},
        {"content://com.example.docs/tree/primary/docu", "content://com.example.docs/tree/primary"},
        {"content://com.example.docs/tree/", ""},
        {"content://com.example.docs/tree//x", ""},
        {"content://com.example.docs/document/x", ""},
        {"content://com.example.docs", ""},
        {"content://", ""},
        {"file:///tree/x", ""},
        {"/home/player/tree/x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(document_tree_of(c.path), c.tree) << c.path;
        EXPECT_EQ(is_document_tree_path(c.path), *c.tree != '\0') << c.path;
    }
}

TEST(Services, FixedDesktopAnswers) {
    EXPECT_FALSE(is_mobile());
    EXPECT_FALSE(open_app_settings());
    EXPECT_TRUE(music_access("/music", "/data/"));
    const DisplayInsets insets = query_display_insets();
    EXPECT_FALSE(insets.valid);
    EXPECT_EQ(insets.left + insets.top + insets.right + insets.bottom + insets.corner_radius, 0);
    keep_composited(nullptr);
}

TEST(Services, PickedFileName) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/home/a/discs/game.iso", "game.iso"},
        {"D:\\discs\\game.chd\\", "game.chd"},
        {"game.iso", "game.iso"},
        {"content://docs/tree/primary%3Adiscs/document/primary%3Adiscs%2Fgame.iso", "game.iso"},
        {"/a/b%2Fc.iso", "b%2Fc.iso"},
        {"content://docs/x%2fgame.iso", "x%2fgame.iso"},
    };
    for (const Case& c : cases) EXPECT_EQ(picked_file_name(c.path), c.name) << c.path;
}

TEST(Services, OpenUserFolderBuildsAFileUrl) {
    TempDir dir;
    const auto record = dir / "url.txt";
    write_script(dir / "xdg-open", "printf '%s\\n' \"$1\" >> '" + record.string() + "'\n");
    prepend_path(dir);
    struct Case {
        const char* path;
        const char* url;
    };
    for (const Case& c : {Case{"C:\\Users\\me\\saves", "file:///C:/Users/me/saves"}, Case{"/home/me/saves", "file:///home/me/saves"}}) {
        // Without this the line left by the previous case would satisfy the wait before the new
        // one is written.
        std::filesystem::remove(record);
        EXPECT_TRUE(open_user_folder(c.path));
        EXPECT_EQ(wait_for_lines(record, 1), std::string(c.url) + "\n");
    }

    // Windowless: nothing is opened, and the answer is still yes. A folder opened after it
    // is the only one the stand-in hears of.
    std::filesystem::remove(record);
    set_windowless(true);
    EXPECT_TRUE(windowless());
    EXPECT_TRUE(open_user_folder("/home/me/windowless"));
    EXPECT_FALSE(start_folder_pick(nullptr, ""));
    // The flag has to be cleared here, or the folder pick in the next test would be refused as the
    // one above is.
    set_windowless(false);
    EXPECT_TRUE(open_user_folder("/home/me/after"));
    EXPECT_EQ(wait_for_lines(record, 1), "file:///home/me/after\n");
}

TEST(Services, FolderPickAnswersOnce) {
    // The system dialog is played by a stand-in for the zenity program.
    TempDir dir;
    // The script creates "opened" when the dialog would appear, then waits for the test to create
    // "gate", whose text is the user's answer.
    const auto gate = dir / "gate";
    const auto opened = dir / "opened";
    // A version query is answered at once and leaves no mark in "opened". Otherwise the script
    // waits up to 10 s (500 × 0.02 s) for the gate, then prints its text, or exits with 1 when it
    // is empty, as zenity does on cancel.
    write_script(dir / "zenity", "case \"$*\" in *--version*) echo 3.44.0; exit 0;; esac\n"
                                 "echo open >> '" + opened.string() + "'\n"
                                 "n=0; while [ ! -e '" + gate.string() + "' ] && [ $n -lt 500 ]; do sleep 0.02; n=$((n+1)); done\n"
                                 "answer=$(cat '" + gate.string() + "')\n"
                                 "[ -z \"$answer\" ] && exit 1\n"
                                 "echo \"$answer\"\n");
    prepend_path(dir);
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");

    EXPECT_FALSE(take_folder_pick().has_value());
    ASSERT_TRUE(start_pick("/tmp"));
    EXPECT_FALSE(start_pick("/tmp")); // one at a time
    ASSERT_FALSE(wait_for_lines(opened, 1).empty()); // the dialog has started
    EXPECT_FALSE(take_folder_pick().has_value()); // the dialog is open and unanswered
    kelv::test::write_file(gate, "/home/me/music\n");
    auto pick = wait_for_pick();
    ASSERT_TRUE(pick.has_value());
    EXPECT_EQ(pick->status, kFolderChosen);
    // The newline that ends the program's output is not part of the path.
    EXPECT_EQ(pick->path, "/home/me/music");
    EXPECT_FALSE(take_folder_pick().has_value());

    // Cancelled.
    kelv::test::write_file(gate, "");
    // The gate already exists and is empty, so this dialog cancels without waiting.
    ASSERT_TRUE(start_pick(""));
    pick = wait_for_pick();
    ASSERT_TRUE(pick.has_value());
    EXPECT_EQ(pick->status, kFolderCancelled);
    EXPECT_FALSE(pick->path.has_value());
}
