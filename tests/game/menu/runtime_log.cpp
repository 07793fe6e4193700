/*
 * Sends one note and one sound call through the runtime and checks that both reach the log behind
 * a "Menu: " prefix and stay in its own notes, with the capture opened first.
 */
#include "game/menu/runtime.h"
#include "tests/support/log_capture.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

TEST(MenuRuntimeLog, NotesAreLoggedWhenTheSwitchIsSet) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    LogCapture capture;
    rt->note("project boot (BootRoot)");
    rt->sound("sound", "play", {script::Value::string("ok")});
    EXPECT_EQ(capture.starting("Menu: ").size(), 2u);
    EXPECT_TRUE(capture.has("Menu: project boot (BootRoot)"));
    EXPECT_TRUE(capture.has("Menu: sound.play(ok)"));
    EXPECT_EQ(rt->notes().size(), 2u);
}

} // namespace
} // namespace kelv::test
