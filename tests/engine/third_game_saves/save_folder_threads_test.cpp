#include "engine/third_game_saves/save_folder.h"

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <SDL3/SDL_thread.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace torv::game {
namespace {

// Four threads choose and read the save folder at once: every read is a whole choice one of
// them made, or the data folder while none is chosen.
TEST(SaveFolderThreads, ChoicesAndReadsNeverTear) {
    kelv::test::TempDir dir;
    const std::string data = (dir.path() / "data").string();
    kelv::test::ScopedEnv env("TORV_DATA_DIR", data);
    const std::string choices[] = {dir.path().string() + "/first", dir.path().string() + "/second-folder-longer", ""};
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (i % 4 == t % 4) set_save_folder(choices[(i + t) % 3]);
                const std::string seen = save_folder();
                if (seen != choices[0] + "/" && seen != choices[1] + "/" && seen != data + "/") ++torn;
                save_folder_chosen();
            }
            // The data folder's lookup leaves SDL's per-thread texts behind on threads SDL did
            // not start.
            SDL_CleanupTLS();
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    set_save_folder("");
    EXPECT_EQ(save_folder(), data + "/");
}

} // namespace
} // namespace torv::game
