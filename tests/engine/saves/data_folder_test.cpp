/*
 * Checks how data_folder picks between the product's environment variable, a portable.ini beside
 * the program and the per-user folder. The two seam functions stand in for the platform lookups
 * and pass values through g_base and g_asked, so g_base must be set before the first call.
 */
#include "engine/saves/data_folder.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_base;
std::string g_asked;
std::string base_seam() { return g_base; }
std::string pref_seam(const char* org, const char* app) {
    g_asked = std::string(org) + "|" + app;
    return "/pref/" + std::string(app) + "/";
}

// Each product passes its own variable and names: the other product's variable counts for nothing.
TEST(DataFolder, EachProductReadsItsOwnVariableAndNames) {
    kelv::test::TempDir dir;
    // HOME and XDG_DATA_HOME point into the temporary folder, keeping the real user's folders out
    // of the result.
    kelv::test::ScopedEnv home("HOME", (dir.path() / "home").string());
    kelv::test::ScopedEnv xdg("XDG_DATA_HOME", (dir.path() / "xdg").string());
    kelv::test::ScopedEnv torv("TORV_DATA_DIR", "/torv/data");
    kelv::test::ScopedEnv own("KELV_DATA_DIR", std::nullopt);
    const torv::game::FolderSources seam{&base_seam, &pref_seam};
    g_base = (dir.path() / "bin").string() + "/";

    EXPECT_EQ(torv::game::data_folder("KELV_DATA_DIR", "Org", "App", seam), "/pref/App/");
    EXPECT_EQ(g_asked, "Org|App");
    // A missing final slash is added, while the trailing backslash below counts as a separator and
    // stays as it is.
    EXPECT_EQ(torv::game::data_folder("TORV_DATA_DIR", "Org", "App", seam), "/torv/data/");
    {
        kelv::test::ScopedEnv set("KELV_DATA_DIR", "/kelv/data\\");
        EXPECT_EQ(torv::game::data_folder("KELV_DATA_DIR", "Org", "App", seam), "/kelv/data\\");
    }
    // The marker's presence is enough, as the file is empty. The block above has ended, so the
    // variable is unset again here.
    kelv::test::write_file(dir.path() / "bin" / "portable.ini", "");
    EXPECT_EQ(torv::game::data_folder("KELV_DATA_DIR", "Org", "App", seam), g_base);
}

} // namespace
