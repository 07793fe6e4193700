// The section "online" of config.ini as the connect screen reads it: numbers read as leading
// decimal text, then bounded.

#include "game/online/online_settings.h"

#include <gtest/gtest.h>

namespace {

using kelv::OnlineSettings;

// Goes through the real ini parser, so the blanks around '=' are handled as they are for a file.
// Each call parses a section of its own, and nothing carries over.
OnlineSettings read(const std::string& body) {
    return kelv::read_online_settings(torv::IniDocument::parse("[online]\n" + body));
}

TEST(OnlineSettings, MissingKeysGiveTheDefaults) {
    const OnlineSettings s = read("");
    EXPECT_EQ(s.name, "Player1");
    EXPECT_EQ(s.server, "");
    EXPECT_EQ(s.port, 47634);
    EXPECT_EQ(s.max_power, 0);
    EXPECT_TRUE(s.garage_cars);
    EXPECT_TRUE(s.any_car);
    EXPECT_EQ(s.ghost_ms, 150);
    EXPECT_EQ(s.players, 2);
    EXPECT_FALSE(s.accept_cars);
}

// Two rules apply. A port outside 1 to 65000 falls back to the default 47634, while the other
// numbers move to the nearest bound: players to 2 or 6, ghost_ms to 0 or 1000. Text without a
// number reads as 0 first, so "ghost_ms = soon" gives 0 and not the default 150, and "players =
// four" rises to 2.
TEST(OnlineSettings, ValuesAreBoundedOnReading) {
    struct Case {
        const char* line;
        // A pointer to member lets one table cover several int fields.
        int OnlineSettings::*field;
        int want;
    };
    const Case cases[] = {
        {"port = 0", &OnlineSettings::port, 47634},       {"port = 70000", &OnlineSettings::port, 47634},
        {"port = 65001", &OnlineSettings::port, 47634},   {"port = 65000", &OnlineSettings::port, 65000},
        {"port = 1", &OnlineSettings::port, 1},           {"port = -3", &OnlineSettings::port, 47634},
        {"port = lan", &OnlineSettings::port, 47634},     {"port = 5000x", &OnlineSettings::port, 5000},
        {"players = 9", &OnlineSettings::players, 6},     {"players = 1", &OnlineSettings::players, 2},
        {"players = 4", &OnlineSettings::players, 4},     {"players = four", &OnlineSettings::players, 2},
        {"ghost_ms = 2000", &OnlineSettings::ghost_ms, 1000}, {"ghost_ms = 0", &OnlineSettings::ghost_ms, 0},
        {"ghost_ms = -1", &OnlineSettings::ghost_ms, 0},  {"ghost_ms = soon", &OnlineSettings::ghost_ms, 0},
        {"ghost_ms = +40", &OnlineSettings::ghost_ms, 40},
        {"ghost_ms = 99999999999999999999999", &OnlineSettings::ghost_ms, 1000},
        {"ghost_ms = -99999999999999999999999", &OnlineSettings::ghost_ms, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.line).*c.field, c.want) << c.line;
    EXPECT_EQ(read("max_power = 1600").max_power, 1500);
    EXPECT_EQ(read("max_power = 250").max_power, 250);
    EXPECT_EQ(read("max_power = -250").max_power, 0);
    EXPECT_FALSE(read("garage_cars = 0").garage_cars);
    // Any number other than 0 switches a flag on.
    EXPECT_TRUE(read("garage_cars = 2").garage_cars);
    EXPECT_FALSE(read("any_car = no").any_car); // no number reads 0
    EXPECT_TRUE(read("accept_cars = 1").accept_cars);
    EXPECT_FALSE(read("accept_cars = yes").accept_cars);
}

TEST(OnlineSettings, DecimalTextStopsAtTheFirstOtherCharacter) {
    EXPECT_EQ(kelv::setting_number("  \t12ab"), 12);
    EXPECT_EQ(kelv::setting_number("-7"), -7);
    EXPECT_EQ(kelv::setting_number("+"), 0);
    // A blank after the sign ends the number before its first digit.
    EXPECT_EQ(kelv::setting_number("- 7"), 0);
    EXPECT_EQ(kelv::setting_number(""), 0);
    // There is no hexadecimal: the reading takes the 0 and stops at the x.
    EXPECT_EQ(kelv::setting_number("0x10"), 0);
    EXPECT_EQ(kelv::setting_number("2147483647"), 2147483647);
    // One past the largest int stays at the largest int instead of wrapping to a negative number.
    EXPECT_EQ(kelv::setting_number("2147483648"), 2147483647);
    // The smallest int is written as a difference because 2147483648 on its own does not fit an
    // int.
    EXPECT_EQ(kelv::setting_number("-2147483648"), -2147483647 - 1);
    // No built-in integer holds 500 digits, so the limit has to act while the digits are read, not
    // afterwards.
    EXPECT_EQ(kelv::setting_number(std::string(500, '9')), 2147483647);
}

TEST(OnlineSettings, NameAndServerAsStored) {
    // Blanks at the ends go, the one inside the name stays.
    const OnlineSettings s = read("name =   Ann Marie  \nserver = relay.example:9000\n");
    EXPECT_EQ(s.name, "Ann Marie");
    EXPECT_EQ(s.server, "relay.example:9000");
    // The same 16-byte limit as for the name in the script text.
    EXPECT_EQ(read("name = " + std::string(40, 'n')).name, std::string(16, 'n'));
}

} // namespace
