// The two records the online pages share: car picker options copied with their functions,
// and the car choice of a disc car.

#include "game/net/car_choice.h"
#include "game/screens/car_picker.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelv {
namespace {

// A still-wanted function with state of its own; an App is too big to make here, so the
// copy's function is found by its type rather than called.
struct StillWanted {
    std::shared_ptr<int> asked;
    bool operator()(App&) const { return ++*asked < 2; }
};

TEST(OnlineRecords, ACopiedPickerOptionsKeepsItsFunctions) {
    std::optional<CarPickerOptions> copy;
    {
        auto source = std::make_unique<CarPickerOptions>();
        auto wanted = std::make_shared<std::string>("car_b");
        source->title = "Pick";
        source->car = "car_a";
        source->paint = 3;
        source->choose_paint = true;
        source->offer = [wanted](const CarCatalog::Car& car) { return car.label == *wanted; };
        source->keep_open = StillWanted{std::make_shared<int>(5)};
        copy = *source;
    } // the source and the last other owner of `wanted` are gone
    EXPECT_EQ(copy->title, "Pick");
    EXPECT_EQ(copy->car, "car_a");
    EXPECT_EQ(copy->paint, 3);
    EXPECT_TRUE(copy->choose_paint);
    CarCatalog::Car car;
    car.label = "car_b";
    EXPECT_TRUE(copy->offer(car));
    car.label = "car_a";
    EXPECT_FALSE(copy->offer(car));
    const auto* wanted = copy->keep_open.target<StillWanted>();
    ASSERT_NE(wanted, nullptr);
    ASSERT_EQ(wanted->asked.use_count(), 1); // the copy owns its own state now
    EXPECT_EQ(*wanted->asked, 5);
}

TEST(OnlineRecords, ADiscCarChoiceCarriesNoPackage) {
    net::CarChoice choice;
    choice.label = "car_a";
    EXPECT_TRUE(choice.package_digest.empty());
    EXPECT_TRUE(choice.donor.empty());
    EXPECT_EQ(choice.package_size, 0u);
    EXPECT_EQ(choice.tires, -1);
    EXPECT_FALSE(choice.tuned);
    EXPECT_EQ(choice.digest, 0u);
    net::CarChoice copied = choice;
    copied.equipment.bytes[0] ^= 1; // ignored unless tuned
    copied.garage_tail[0] = 9;
    EXPECT_EQ(copied.label, "car_a");
    net::CarChoice assigned;
    assigned = copied;
    EXPECT_EQ(assigned.garage_tail[0], 9);
}

} // namespace
} // namespace kelv
