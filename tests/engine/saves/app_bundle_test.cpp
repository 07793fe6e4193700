/*
 * Runs a table of paths through app_bundle_folder, which answers only for paths ending in
 * .app/Contents/Resources/ with the final slash. An empty answer means either no bundle or a
 * relative bundle with nothing before it, so callers cannot tell these apart.
 */
#include "engine/saves/app_bundle.h"

#include <gtest/gtest.h>

namespace torv::game {
namespace {

TEST(AppBundleFolder, GivesTheFolderHoldingTheBundle) {
    struct Case {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {
        {"/Applications/Games/Kelv.app/Contents/Resources/", "/Applications/Games/"},
        {"/Kelv.app/Contents/Resources/", "/"},
        {"Kelv.app/Contents/Resources/", ""},
        {".app/Contents/Resources/", ""},
        {"/x/.app/Contents/Resources/", "/x/"},
        {"/Applications/Kelv.app/Contents/Resources", ""},
        {"/Applications/Kelv.app/Contents/", ""},
        {"/usr/share/kelv/", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(app_bundle_folder(c.path), c.folder) << c.path;
}

} // namespace
} // namespace torv::game
