// Table places of labels and the Forelap lap-time text.

#include "game/menu_race/table_places.h"

#include "game/session/lap_time.h"
#include "tests/game/menu_race/race_data_kit.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

// The kind selects the labels to search and the name selects the table, and the two need not
// belong together: car_b with kind 0 has row id 2, which is place 1 in COURSE. course_dry has row
// id 1, which RACE lacks, so it has no place there. Labels must match whole, prefix included:
// usevent_r is found, event_r is not.
TEST(TablePlaces, ThePositionOfALabelsRowIdInItsTable) {
    RaceKit k;
    // RACE ids 100 on; course rows 1 to 4; ENEMY_CARS has labels but no table.
    k.start();
    menu::Database& db = k.database();
    struct Case {
        const char* table;
        std::int64_t kind;
        const char* label;
        std::int32_t place;
    };
    const Case cases[] = {
        {"RACE", 35, "event_a", 0},          {"RACE", 35, "usevent_r", 1},   {"RACE", 35, "usl0b0004", 15},
        {"COURSE", 34, "course_dry", 0},     {"COURSE", 34, "course_snow", 3}, {"GENERIC_CAR", 0, "car_hidden", 2},
        {"COURSE", 0, "car_b", 1},           {"RACE", 35, "event_r", -1},    {"RACE", 35, "", -1},
        {"ENEMY_CARS", 38, "enemy_a", -1},   {"NO_SUCH_TABLE", 34, "course_dry", -1},
        {"RACE", 34, "course_dry", -1},      {"COURSE", 99, "course_dry", -1}};
    for (const Case& c : cases) EXPECT_EQ(menu::forelap_table_place(db, c.table, c.kind, c.label), c.place) << c.label;
}

TEST(TablePlaces, NoDatabaseNoPlace) {
    RaceKit k(false);
    k.db.folder = "elsewhere/";
    k.start();
    menu::Database& db = k.database();
    // Makes sure that no database was opened, so the -1 below comes from that and not from an
    // unknown label.
    ASSERT_EQ(db.db, nullptr);
    EXPECT_EQ(menu::forelap_table_place(db, "RACE", 35, "event_a"), -1);
}

TEST(TablePlaces, TheLapTimeTextAndItsEmptyTime) {
    EXPECT_EQ(menu::forelap_time_text(359'999'999), race::format_lap_time(-1));
    EXPECT_EQ(menu::forelap_time_text(359'999'999), "\x7F'\x7F\x7F.\x7F\x7F\x7F");
    // This value does not fit a signed 32-bit integer, and it shows as the empty time.
    EXPECT_EQ(menu::forelap_time_text(4'000'000'000u), race::format_lap_time(-1));
    EXPECT_EQ(menu::forelap_time_text(65'432), "1'05.432");
    EXPECT_EQ(menu::forelap_time_text(0), "0'00.000");
    // One below the empty time is a real time of 5999 minutes, so it shows the cap.
    EXPECT_EQ(menu::forelap_time_text(359'999'998), "999'59.999") << "capped as the race displays are";
}

} // namespace
} // namespace kelv::test
