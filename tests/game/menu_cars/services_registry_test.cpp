/*
 * Checks the lookup from a script runtime to the car services registered for it: services_of gives
 * the registered object, natives_of gives it when it is the full game natives, and requiring the
 * "menu" module registers such natives itself. A second case keeps four threads reading one
 * runtime's entry while other runtimes are made and registered.
 */
#include "game/menu_cars/services_registry.h"

#include "game/menu_cars/car_object.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kelv::test {
namespace {

TEST(ServicesRegistry, HoldsAnyServicesAndTheGameNativesAreOne) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    EXPECT_EQ(menu::services_of(*rt), nullptr);
    auto plain = std::make_shared<menu::CarServices>(*rt, rt->config(), std::make_shared<menu::Database>());
    menu::register_services(*rt, plain);
    EXPECT_EQ(menu::services_of(*rt), plain);
    EXPECT_EQ(menu::natives_of(*rt), nullptr); // not game natives
    // Registering null neither clears nor replaces the entry: the lookup after it still gives
    // plain.
    menu::register_services(*rt, nullptr);
    EXPECT_EQ(menu::services_of(*rt), plain);

    rt->vm().require("menu");
    const auto natives = menu::natives_of(*rt);
    ASSERT_NE(natives, nullptr);
    EXPECT_EQ(menu::services_of(*rt), natives);
    plain.reset();
    EXPECT_EQ(menu::services_of(*rt), natives);
}

TEST(ServicesRegistry, LookupsFromManyThreadsWhileRuntimesComeAndGo) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    rt->vm().require("menu");
    const auto natives = menu::natives_of(*rt);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                if (menu::services_of(*rt) != natives) ++wrong;
        });
    for (int i = 0; i < 20; ++i) {
        auto other = kit.runtime();
        menu::register_services(*other, std::make_shared<menu::CarServices>(*other, other->config(), nullptr));
    }
    // The readers hold references to rt, natives and wrong, so they are joined before the count is
    // read.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace kelv::test
