/*
 * Drives the script objects present, used_car, favorite_car and favorite_course by name and checks
 * both what a script gets back and the raw game state behind it. Presents and used cars are bits
 * in 32-bit words, favourites are plain label lists. The fixture holds its kit by value, so each
 * test starts from its own state, while calls inside one test build on each other and their order
 * matters.
 */
#include "game/menu/object.h"
#include "tests/game/menu_race/records_kit.h"

#include <gtest/gtest.h>

#include <climits>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

class Presents : public testing::Test {
protected:
    // Gives the integer field alone and drops the kind, so checks that depend on the kind, such as
    // nil, go through k.call instead.
    std::int32_t ask(const std::string& object, const std::string& name, std::vector<Value> a = {}) {
        return k.call(object, name, std::move(a)).integer;
    }
    RecordsKit k;
};

// Race n below 896 is bit n % 32 of word n / 32; from 896 on, the bit still follows n % 32 but the
// word stays at 28.
TEST_F(Presents, ByRaceFlagsShareTheLastWordFrom896On) {
    k.call("present", "setByRace", {I(3)});
    EXPECT_EQ(ask("present", "getByRace", {I(3)}), 1);
    EXPECT_EQ(ask("present", "getByRace", {I(35)}), 0);
    EXPECT_EQ(k.state().present_flags[0], 1u << 3);
    k.call("present", "setByRace", {I(900)});
    // 900 = 28 x 32 + 4, so bit 4 of word 28; 932 also leaves 4 and therefore reads as set.
    EXPECT_EQ(k.state().present_flags[28], 1u << 4);
    EXPECT_EQ(ask("present", "getByRace", {I(932)}), 1);
    EXPECT_EQ(ask("present", "getByRace", {I(INT_MAX - 27)}), 1); // ≡ 4 modulo 32
    // 895 is bit 31 of word 27, the last race with a bit of its own.
    EXPECT_EQ(ask("present", "getByRace", {I(895)}), 0);
    EXPECT_EQ(ask("present", "getByRace", {I(-4)}), 0);
    // A negative race counts as race 0, which was still clear when -4 was read just before.
    k.call("present", "setByRace", {I(-4)});
    EXPECT_EQ(ask("present", "getByRace", {I(0)}), 1);
    EXPECT_EQ(ask("present", "getByRace", {S("-4")}), 1); // a text reads as 0
    EXPECT_EQ(ask("present", "getByRace", {F(3.7f)}), 1);
}

// Time n is race 868 + n, and 868 = 27 x 32 + 4 gives bit 4 of word 27. A negative, missing or
// text time counts as 0.
TEST_F(Presents, ByTimeFlagsStartAt868) {
    k.call("present", "setByTime", {I(0)});
    EXPECT_EQ(k.state().present_flags[27], 1u << 4);
    EXPECT_EQ(ask("present", "getByTime"), 1);
    EXPECT_EQ(ask("present", "getByTime", {I(-9)}), 1);
    EXPECT_EQ(ask("present", "getByTime", {S("x")}), 1);
    EXPECT_EQ(ask("present", "getByRace", {I(868)}), 1);
    k.call("present", "setByTime", {I(27)});
    EXPECT_EQ(k.state().present_flags[27], (1u << 4) | (1u << 31));
    k.call("present", "setByTime", {I(INT_MAX)});
    // The sum is taken in 64 bits because 868 + INT_MAX overflows an int; the remainder is 3, in
    // the shared word 28.
    EXPECT_EQ(k.state().present_flags[28], 1u << ((868ll + INT_MAX) % 32));
    EXPECT_EQ(k.call("present", "dump", {I(1)}).kind, Kind::nil);
    for (std::size_t w = 0; w < 27; ++w) EXPECT_EQ(k.state().present_flags[w], 0u) << w;
}

// The flags hold for the stored week. A get or set for another week takes that week over and
// clears the flags, so even a read changes the state.
TEST_F(Presents, UsedCarFlagsBelongToOneWeek) {
    EXPECT_EQ(ask("used_car", "get", {I(12), I(5)}), 0);
    EXPECT_EQ(k.state().used_car_week, 12);
    k.call("used_car", "set", {I(12), I(5)});
    EXPECT_EQ(k.state().used_car_flags[0], 1u << 5);
    EXPECT_EQ(ask("used_car", "get", {I(12), I(5)}), 1);
    EXPECT_EQ(ask("used_car", "get", {I(13), I(5)}), 0);
    EXPECT_EQ(k.state().used_car_week, 13);
    for (const std::uint32_t w : k.state().used_car_flags) EXPECT_EQ(w, 0u);

    k.call("used_car", "set", {I(13), I(300)});
    // An index above 255 is held at 255, which is bit 31 of word 7.
    EXPECT_EQ(k.state().used_car_flags[7], 1u << 31);
    EXPECT_EQ(ask("used_car", "get", {I(13), I(255)}), 1);
    EXPECT_EQ(ask("used_car", "get", {I(13), I(-1)}), 0);
    k.call("used_car", "set", {I(13)});
    EXPECT_EQ(ask("used_car", "get", {I(13), I(0)}), 1);
    EXPECT_EQ(ask("used_car", "get", {F(13.9f), S("255")}), 1); // a text index reads as 0
}

// Writing the week member changes the number alone, unlike get and set, which clear the flags when
// the week differs.
TEST_F(Presents, WritingTheWeekKeepsTheFlags) {
    k.call("used_car", "set", {I(0), I(40)});
    const Value used = k.member("used_car");
    const std::pair<Value, std::int32_t> weeks[] = {{I(7), 7}, {F(-2.5f), -2}, {S("9"), 0}, {F(1e30f), INT_MAX}};
    for (const auto& [value, week] : weeks) {
        k.put(used, "week", value);
        EXPECT_EQ(k.get(used, "week").integer, week);
    }
    EXPECT_EQ(k.state().used_car_flags[1], 1u << 8);
    // The stored week must equal the one asked for below, or that get would clear bit 40 before
    // reading it.
    k.put(used, "week", I(3));
    EXPECT_EQ(ask("used_car", "get", {I(3), I(40)}), 1);
}

// append gives the new label's index, or -1 when the label is a duplicate, empty, not a text, or
// the list is full.
TEST_F(Presents, FavouritesHoldAtMostThirtyLabels) {
    EXPECT_EQ(shown(k.call("favorite_car", "buildLabelList")), "[]");
    EXPECT_EQ(ask("favorite_car", "append", {S("car_a")}), 0);
    EXPECT_EQ(ask("favorite_car", "append", {S("car_a")}), -1);
    EXPECT_EQ(ask("favorite_car", "append", {S("")}), -1);
    EXPECT_EQ(ask("favorite_car", "append", {I(5)}), -1);
    EXPECT_EQ(ask("favorite_car", "append"), -1);
    EXPECT_EQ(ask("favorite_car", "has", {S("car_a")}), 1);
    EXPECT_EQ(ask("favorite_car", "has", {S("CAR_A")}), 0);
    EXPECT_EQ(ask("favorite_car", "has", {I(1)}), 0);
    EXPECT_EQ(k.state().favorite_cars, std::vector<std::string>{"car_a"});
    EXPECT_TRUE(k.state().favorite_courses.empty());

    for (int i = 1; i < 30; ++i) ASSERT_EQ(ask("favorite_car", "append", {S("c" + std::to_string(i))}), i);
    EXPECT_EQ(ask("favorite_car", "isFull"), 1);
    EXPECT_EQ(ask("favorite_car", "getSize"), 30);
    EXPECT_EQ(ask("favorite_car", "append", {S("one_more")}), -1);
    k.call("favorite_car", "remove", {S("not_there")});
    EXPECT_EQ(ask("favorite_car", "getSize"), 30);
    k.call("favorite_car", "remove", {S("c3")});
    EXPECT_EQ(ask("favorite_car", "isFull"), 0);
    EXPECT_EQ(ask("favorite_car", "append", {S("one_more")}), 29);
    const Value built = k.call("favorite_car", "buildLabelList");
    const std::vector<Value>* list = built.items();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 30u);
    // Removing c3 moved the later labels down by one, so c4 now stands at index 3 and the label
    // appended last at 29.
    EXPECT_EQ((*list)[3].as_string(), "c4");
    EXPECT_EQ((*list)[29].as_string(), "one_more");

    // An empty label is never appended, so has() of a non-text finds nothing.
    EXPECT_EQ(ask("favorite_course", "has"), 0);
    EXPECT_EQ(ask("favorite_course", "append", {S("course_a")}), 0);
    k.call("favorite_car", "clear");
    EXPECT_EQ(ask("favorite_car", "getSize"), 0);
    EXPECT_EQ(k.state().favorite_courses, std::vector<std::string>{"course_a"});
    EXPECT_EQ(k.call("favorite_course", "dump").kind, Kind::nil);
}

// Full means thirty or more, so an oversized list keeps its entries but takes no new one.
TEST_F(Presents, AListLongerThanThirtyFromASaveCountsAsFull) {
    k.state().favorite_courses.assign(35, "x");
    k.state().favorite_courses[0] = "";
    EXPECT_EQ(ask("favorite_course", "isFull"), 1);
    EXPECT_EQ(ask("favorite_course", "append", {S("y")}), -1);
    EXPECT_EQ(ask("favorite_course", "has", {Value()}), 1); // the empty label from the save
    k.call("favorite_course", "remove", {S("x")});
    // One of the 34 equal labels goes, not all of them: 35 - 1 = 34.
    EXPECT_EQ(ask("favorite_course", "getSize"), 34);
}

TEST_F(Presents, ANewGameClearsTheRecords) {
    k.call("present", "setByRace", {I(9)});
    k.call("used_car", "set", {I(4), I(9)});
    k.call("favorite_car", "append", {S("car_a")});
    k.state().new_game();
    EXPECT_EQ(ask("present", "getByRace", {I(9)}), 0);
    EXPECT_EQ(k.get(k.member("used_car"), "week").integer, 0);
    EXPECT_EQ(ask("favorite_car", "getSize"), 0);
    // The objects read the same game state after a whole game is assigned.
    menu::GameState other;
    other.favorite_cars = {"a", "b"};
    k.state() = other;
    EXPECT_EQ(ask("favorite_car", "getSize"), 2);
}

} // namespace
} // namespace kelv::test
