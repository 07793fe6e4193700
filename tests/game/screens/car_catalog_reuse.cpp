// The catalogue of a disc opened at the address of a freed disc object, in a program whose
// sanitizer hands freed memory back at once so that the address comes round again.

#include "game/screens/car_catalog.h"

#include "tests/game/screens/car_catalogs.h"
#include "tests/support/game_disc.h"
#include "tests/support/screen_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace kelv {
namespace {

TEST(CarCatalogOf, ADiscAtAFreedDiscsAddressIsAnotherDisc) {
    test::TempDir dir;
    const auto first_iso = test::make_game_iso(
        dir / "one.iso", test::forelap_disc(test::ForelapCars({{"one", 1, "One", "one_v", 1, 1}}).files()));
    const auto other_iso = test::make_game_iso(
        dir / "six.iso", test::forelap_disc(test::ForelapCars({{"six", 6, "Six", "six_v", 6, 1}}).files()));
    test::ScreenHarness h({first_iso.string()});
    ASSERT_TRUE(h.up());
    const Disc* first = h.app().disc();
    const std::shared_ptr<CarCatalog> before = CarCatalog::of(h.app());
    ASSERT_EQ(before->cars().size(), 1u);
    ASSERT_EQ(before->cars()[0].label, "one");
    bool came_round = false;
    for (int i = 0; i < 16 && !came_round; ++i) {
        ASSERT_EQ(h.app().open_disc(other_iso.string()), "");
        if (h.app().disc() != first) continue;
        came_round = true;
        const std::shared_ptr<CarCatalog> after = CarCatalog::of(h.app());
        EXPECT_NE(after, before);
        ASSERT_EQ(after->cars().size(), 1u);
        EXPECT_EQ(after->cars()[0].label, "six");
    }
    ASSERT_TRUE(came_round) << "no disc was opened at the first one's address";
}

} // namespace
} // namespace kelv
