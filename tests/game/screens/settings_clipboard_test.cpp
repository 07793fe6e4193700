// "Copy both logs" of the Disc & saves page in a run a player makes (not scripted), with a
// window on a private X server: the text lands on the clipboard. Without video, SDL refuses
// the clipboard and the page says so.

#include "game/screens/settings/settings_screen.h"

#include "engine/base/log.h"
#include "game/app/app.h"
#include "tests/support/player_app.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

namespace kelv {
namespace {

const PageRow* row(const SettingsScreen& s, std::string_view label) {
    for (const PageRow& r : s.rows().rows)
        if (r.label == label) return &r;
    return nullptr;
}

TEST(CopyLogs, AnUnscriptedRunPutsTheLogsOnTheClipboard) {
    test::Xvfb x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    test::PlayerApp w(x.display());
    ASSERT_TRUE(w.up);
    ASSERT_FALSE(w.app.unattended());
    SettingsScreen s(w.app, SettingsScreen::kDiscPage, "");
    s.build(w.app);
    const PageRow* copy = row(s, "Copy both logs");
    ASSERT_NE(copy, nullptr);
    copy->on_cross();
    EXPECT_FALSE(s.message_is_error()) << s.message();
    EXPECT_EQ(s.message().rfind("Copied (", 0), 0u) << s.message();
    char* text = SDL_GetClipboardText();
    ASSERT_NE(text, nullptr);
    const std::string clip = text;
    SDL_free(text);
    const std::string first = clip.substr(0, clip.find('\n'));
    EXPECT_EQ(first, "--- " + torv::log_file::file_name(false));
}

TEST(CopyLogs, ARefusedClipboardSaysWhy) {
    // No video subsystem: SDL refuses the clipboard.
    App app;
    SettingsScreen s(app, SettingsScreen::kDiscPage, "");
    s.copy_logs(app);
    EXPECT_TRUE(s.message_is_error());
    EXPECT_EQ(s.message().rfind("Not copied: ", 0), 0u) << s.message();
    EXPECT_GT(s.message().size(), std::string("Not copied: ").size());
}

} // namespace
} // namespace kelv
