/*
 * Checks which menu pages carry the app button, where it and the controller settings button are
 * placed, and how two script values become a player and a controls page. The page lookup and the
 * app button's place run from tables of cases; the other two checks write their arithmetic out.
 * Nothing is drawn here, so a case is just inputs and the expected answer.
 */
#include "game/menu_pages/app_button.h"
#include "game/script/value.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

struct KindCase {
    const char* project;
    const char* page;
    // 0 is the answer when project and page do not match as a pair: TopRoot gives 1 in arcade but
    // 0 in option.
    int kind;
};

class AppButtonKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(AppButtonKinds, NamesThePagesThatCarryTheButton) {
    EXPECT_EQ(menu::app_button(GetParam().project, GetParam().page), GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Table, AppButtonKinds,
                         ::testing::Values(KindCase{"forelap", "SchoolRoot", 1}, KindCase{"arcade", "TopRoot", 1},
                                           KindCase{"vxmode", "TopRoot", 1}, KindCase{"option", "SteeringRoot", 2},
                                           KindCase{"option", "ControllerRoot", 2},
                                           KindCase{"option", "KeyconfigRoot", 2}, KindCase{"option", "TopRoot", 0},
                                           KindCase{"arcade", "SchoolRoot", 0}, KindCase{"", "", 0}),
                         [](const auto& info) {
                             // The closing x keeps the name from being blank when project and page
                             // are both empty, since GoogleTest needs a non-empty, unique name for
                             // each instance.
                             return case_name(std::string(info.param.project) + " " + info.param.page + " x");
                         });

struct PlaceCase {
    const char* name;
    // The left border runs from left to x0, and the button keeps 6 clear on both sides: 70 - 0 -
    // 12 gives width 58, as does 20 - (-50) - 12, while 160 has room for the full 90.
    float x0;
    float left;
    // The place under the page starts at 360 + 6. With 400 the button fits at 366; 393 leaves only
    // 33, less than its height 22 plus 6 above and below, so it goes over the page.
    float bottom;
    bool vxmode_top;
    SDL_FRect rect;
};

class AppButtonPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(AppButtonPlaces, PutsTheButtonWhereThereIsRoom) {
    const SDL_FRect r = app_button_rect(GetParam().x0, GetParam().left, GetParam().bottom, GetParam().vxmode_top);
    EXPECT_FLOAT_EQ(r.x, GetParam().rect.x);
    EXPECT_FLOAT_EQ(r.y, GetParam().rect.y);
    EXPECT_FLOAT_EQ(r.w, GetParam().rect.w);
    EXPECT_FLOAT_EQ(r.h, GetParam().rect.h);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppButtonPlaces,
    ::testing::Values(PlaceCase{"four by three over the page", 0, 0, 360, false, {6, 310, 74, 22}},
                      PlaceCase{"four by three on the vxmode top page", 0, 0, 360, true, {6, 333, 74, 22}},
                      PlaceCase{"wide window in the left border", 160, 0, 360, false, {6, 314, 90, 22}},
                      PlaceCase{"narrow border limits the width", 70, 0, 360, false, {6, 314, 58, 22}},
                      PlaceCase{"border outside the picture", 20, -50, 360, false, {-44, 314, 58, 22}},
                      PlaceCase{"tall window under the page", 0, 0, 400, false, {6, 366, 90, 22}},
                      PlaceCase{"too little below", 0, 0, 393, false, {6, 310, 74, 22}}),
    [](const auto& info) { return case_name(info.param.name); });

TEST(AppButton, ControllerSettingsSitsOverThePane) {
    // The button measures 220 by 44 before the 0.75 scale and is centred on the pane: 130 + 190 -
    // 110 = 210, so x is 80 + 157.5 = 237.5.
    const SDL_FRect r = controller_button_rect(80, 130, 20, 380, 406);
    EXPECT_FLOAT_EQ(r.x, 80 + 0.75f * (130 + 190 - 110));
    EXPECT_FLOAT_EQ(r.y, 0.75f * (20 + 203 - 22));
    EXPECT_FLOAT_EQ(r.w, 165);
    EXPECT_FLOAT_EQ(r.h, 33);
    EXPECT_FLOAT_EQ(controller_button_rect(0, 0, 0, 10, 50).y, 0.75f * (60 - 22)); // at least 120 high
}

TEST(AppButton, KeyconfigPicksThePlayerAndPageFromTheGlobals) {
    using script::Value;
    const ControlsChoice second = keyconfig_controls(Value::of_int(1), Value::string("JOGCON"));
    EXPECT_TRUE(second.second_player);
    EXPECT_EQ(second.page, 1);
    const ControlsChoice first = keyconfig_controls(Value::of_int(0), Value::string("DUALSHOCK 2"));
    EXPECT_FALSE(first.second_player);
    EXPECT_EQ(first.page, 0);
    // 0x3F800000 is the bit pattern of 1.0f, so a float one picks the second player just as the
    // integer does; the string "1" below does not.
    const ControlsChoice float_port = keyconfig_controls(Value::of_float(0x3F800000u), Value{});
    EXPECT_TRUE(float_port.second_player);
    EXPECT_EQ(float_port.page, 0);
    EXPECT_FALSE(keyconfig_controls(Value::string("1"), Value::of_int(3)).second_player);
}

} // namespace
} // namespace kelv::test
