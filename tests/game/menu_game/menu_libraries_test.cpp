#include "game/menu/menu_services.h"
#include "game/menu_game/menu_libraries.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelv::test {
namespace {

// A table with a hole would crash at the first call of that entry: it is refused whole and
// the installed table stays.
TEST(MenuLibraries, ATableWithAnEntryMissingIsRefusedAndTheInstalledOneKept) {
    menu::install_menu_libraries();
    ASSERT_TRUE(menu::menu_services_installed());
    const menu::MenuServices before = menu::menu_services();
    menu::MenuServices partial = before;
    partial.pack_page = nullptr;
    partial.step_actor = nullptr;
    EXPECT_THROW(menu::install_menu_services(partial), std::invalid_argument);
    EXPECT_EQ(menu::menu_services().pack_page, before.pack_page);
    EXPECT_EQ(menu::menu_services().step_actor, before.step_actor);
    menu::install_menu_libraries();
    EXPECT_EQ(menu::menu_services().condition_holds, before.condition_holds);
}

} // namespace
} // namespace kelv::test
