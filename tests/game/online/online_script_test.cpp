// The KELV_ONLINE text of the scripted online screen and the contents of its code file.

#include "game/online/online_script.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace kelv {
namespace {

using Check = std::function<void(const OnlineScriptSettings&)>;

// A text of nullopt stands for an unset variable, which differs from a text that is set: only the
// unset one hosts without being asked. The check is a function, so a row tests just the fields it
// is about.
struct Case {
    const char* name;
    std::optional<std::string> text;
    Check check;
};

// Each row is parsed into fresh settings, so a row that names one key also relies on the defaults
// pinned by the first row. The trace carries the row's name, because a failed check inside a
// lambda would otherwise not tell which text caused it.
TEST(OnlineScriptText, Table) {
    const std::vector<Case> cases = {
        {"unset hosts with the defaults", std::nullopt,
         [](const OnlineScriptSettings& s) {
             EXPECT_TRUE(s.host);
             EXPECT_EQ(s.players, 2);
             EXPECT_EQ(s.races, 1);
             // Port, player count and ghost time have the same defaults here as in the online
             // section of config.ini, which has its own test.
             EXPECT_EQ(s.port, 47634);
             EXPECT_EQ(s.course, "tsukuba");
             EXPECT_EQ(s.name, "One");
             EXPECT_EQ(s.rules.laps, 2);
             EXPECT_EQ(s.rules.tire_damage, 0);
             EXPECT_EQ(s.rules.ghost_ms, 150);
             EXPECT_EQ(s.car.label, "nsx_r_02");
             EXPECT_EQ(s.car.paint, 0);
             EXPECT_EQ(s.car.tires, -1);
             EXPECT_FALSE(s.car.tuned);
             EXPECT_TRUE(s.car.automatic && s.car.asm_on && s.car.tcs_on);
             EXPECT_FALSE(s.car.active_steering);
             EXPECT_EQ(s.car.steering_assist, 0);
             EXPECT_TRUE(s.server.empty() && s.join.empty() && s.code_file.empty());
         }},
        {"set without host joins", "join=10.0.0.2", [](const auto& s) {
             // Hosting is the default only for an unset text. Once any text is given, the host
             // item must be in it.
             EXPECT_FALSE(s.host);
             EXPECT_EQ(s.join, "10.0.0.2");
         }},
        {"an empty item between commas is ignored", "host,,name=Ann", [](const auto& s) {
             // The item after the empty one must still be read, so an empty item may not end the
             // parse.
             EXPECT_TRUE(s.host);
             EXPECT_EQ(s.name, "Ann");
         }},
        {"keys and values are trimmed", "  host ,  name =  Bob  , course = c1 ", [](const auto& s) {
             EXPECT_TRUE(s.host);
             EXPECT_EQ(s.name, "Bob");
             EXPECT_EQ(s.course, "c1");
         }},
        {"the value is split at the first '='", "name=a=b", [](const auto& s) { EXPECT_EQ(s.name, "a=b"); }},
        {"players 1", "players=1", [](const auto& s) { EXPECT_EQ(s.players, 1); }},
        {"players 0 gives 1", "players=0", [](const auto& s) { EXPECT_EQ(s.players, 1); }},
        {"players 3", "players=3", [](const auto& s) { EXPECT_EQ(s.players, 3); }},
        {"players 9 gives 6", "players=9", [](const auto& s) { EXPECT_EQ(s.players, 6); }},
        {"races 0 kept as 0", "races=0", [](const auto& s) { EXPECT_EQ(s.races, 0); }},
        {"races 3", "races=3", [](const auto& s) { EXPECT_EQ(s.races, 3); }},
        {"laps 150 gives 99", "laps=150", [](const auto& s) { EXPECT_EQ(s.rules.laps, 99); }},
        {"laps 1", "laps=1", [](const auto& s) { EXPECT_EQ(s.rules.laps, 1); }},
        {"laps -4 gives 1", "laps=-4", [](const auto& s) { EXPECT_EQ(s.rules.laps, 1); }},
        {"laps 7", "laps=7", [](const auto& s) { EXPECT_EQ(s.rules.laps, 7); }},
        {"mt 1 is manual", "mt=1", [](const auto& s) { EXPECT_FALSE(s.car.automatic); }},
        {"mt 0 is automatic", "mt=0", [](const auto& s) { EXPECT_TRUE(s.car.automatic); }},
        {"mt without a value is manual", "mt", [](const auto& s) { EXPECT_FALSE(s.car.automatic); }},
        {"asm and tcs 0 turn the aids off", "asm=0,tcs=0", [](const auto& s) {
             EXPECT_FALSE(s.car.asm_on);
             EXPECT_FALSE(s.car.tcs_on);
         }},
        {"asm without a value stays on", "asm,tcs=no", [](const auto& s) {
             // The value "no" would read as the number 0, yet it leaves the aid on. These two
             // switches therefore do not follow the number rule that turns "races=x" into 0.
             EXPECT_TRUE(s.car.asm_on);
             EXPECT_TRUE(s.car.tcs_on);
         }},
        {"wear 1 turns tyre wear on", "wear=1", [](const auto& s) { EXPECT_EQ(s.rules.tire_damage, 1); }},
        {"wear 0 leaves it off", "wear=0", [](const auto& s) { EXPECT_EQ(s.rules.tire_damage, 0); }},
        {"boost, car, paint and tyre", "boost=2,car=car_b,paint=3,tire=5", [](const auto& s) {
             EXPECT_EQ(s.rules.boost, 2);
             EXPECT_EQ(s.car.label, "car_b");
             EXPECT_EQ(s.car.paint, 3);
             EXPECT_EQ(s.car.tires, 5);
         }},
        {"paint and tyre stay in what the car record carries", "paint=300,tire=40", [](const auto& s) {
             // Values above the range are pulled to its upper end, here 255 for paint and 12 for
             // tyres, and do not fall back to the defaults 0 and -1.
             EXPECT_EQ(s.car.paint, 255);
             EXPECT_EQ(s.car.tires, 12);
         }},
        {"unknown keys are ignored", "colour=red,HOST=1,Players=5", [](const auto& s) {
             // Keys are matched with their case. HOST does not count as host, so this text is set
             // without hosting, and Players leaves the count at its default.
             EXPECT_FALSE(s.host);
             EXPECT_EQ(s.players, 2);
         }},
        {"a key with blanks inside is unknown", "pla yers=5", [](const auto& s) { EXPECT_EQ(s.players, 2); }},
        {"numbers stop at the first other byte", "port=12abc,races=x", [](const auto& s) {
             // A value with no leading digit gives 0, not the default: races would be 1 if the key
             // were absent.
             EXPECT_EQ(s.port, 12);
             EXPECT_EQ(s.races, 0);
         }},
        {"numbers past 2^31 saturate", "races=99999999999,port=-99999999999,players=4294967298", [](const auto& s) {
             // Saturation comes before the bounds. 4294967298 is 2^32 + 2, so a wrap to 32 bits
             // would give 2 players, a plausible count, while saturating gives INT_MAX and then
             // the limit of 6. Races has no upper bound and port none at either end, so both show
             // the saturated number itself.
             EXPECT_EQ(s.races, INT_MAX);
             EXPECT_EQ(s.port, INT_MIN);
             EXPECT_EQ(s.players, 6);
         }},
        {"server and code file", "server=relay.test:9, codefile=/tmp/code", [](const auto& s) {
             // The colon and what follows stay in the server text, as splitting off a port is not
             // part of this parse.
             EXPECT_FALSE(s.host);
             EXPECT_EQ(s.server, "relay.test:9");
             EXPECT_EQ(s.code_file, "/tmp/code");
         }},
        {"a server without a code file keeps the path empty", "server=relay.test", [](const auto& s) {
             EXPECT_EQ(s.server, "relay.test");
             EXPECT_TRUE(s.code_file.empty());
         }},
        {"the name is cut to 16 bytes", "name=" + std::string(40, 'n'), [](const auto& s) {
             EXPECT_EQ(s.name, std::string(16, 'n'));
         }},
        {"a later item wins", "players=3,players=5", [](const auto& s) { EXPECT_EQ(s.players, 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view points into the string held by the row, which lives until the loop is over.
        // Passing nullopt through keeps unset apart from an empty text.
        const OnlineScriptSettings s =
            parse_online_script(c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        c.check(s);
    }
}

TEST(OnlineScriptText, BadTextsParseWithoutHarm) {
    const std::string big(100 * 1024, 'x');
    // This is one unknown key of 100 KiB without '='. It is ignored, but the text still counts as
    // set, so hosting is off.
    OnlineScriptSettings s = parse_online_script(big);
    EXPECT_FALSE(s.host);
    // 51200 empty items come before the one that matters.
    s = parse_online_script(std::string(50 * 1024, ',') + "host");
    EXPECT_TRUE(s.host);
    s = parse_online_script("course=" + big);
    // The course is kept whole, unlike the name, which is cut to 16 bytes.
    EXPECT_EQ(s.course.size(), big.size());
    // Control bytes and braces are plain value bytes, and the comma after them still ends the
    // item.
    s = parse_online_script("name=\x01{}\x7f,host");
    EXPECT_TRUE(s.host);
    // The literal is split so that the zero byte and the 5 do not merge into one octal escape, and
    // the length is given because a plain C string would end at the zero. The number stops at the
    // zero byte and reads 0, which the lower bound lifts to 1.
    s = parse_online_script(std::string("laps=\0" "5", 7));
    EXPECT_EQ(s.rules.laps, 1);
    // Here "host" stands after the '=', so it is the value of an empty key and does not turn
    // hosting on.
    s = parse_online_script("=,==,=host");
    EXPECT_FALSE(s.host);
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(OnlineScriptCodeFile, HoldsACodeFromEightBytes) {
    EXPECT_FALSE(code_in_file({}));
    // Seven bytes are one too few, although all of them could belong to a code.
    EXPECT_FALSE(code_in_file(bytes("ABCD234")));
    EXPECT_EQ(code_in_file(bytes("ABCD2345")), "ABCD2345");
    // Blanks and line ends are trimmed after the length check, which counts the raw bytes of the
    // file.
    EXPECT_EQ(code_in_file(bytes("  ABCD2345\r\n")), "ABCD2345");
    // Eight bytes of blanks are read as a code: an empty one, which the join refuses.
    EXPECT_EQ(code_in_file(bytes("        ")), "");
    // The literal is split before ABCD because those letters are hex digits and would join the
    // escape. Zero bytes at either end are not blanks and stay, and no byte is checked for being a
    // possible code character.
    const std::string binary("\0\xff\x01" "ABCD\x80\x00", 9);
    EXPECT_EQ(code_in_file(bytes(binary)), binary);
}

} // namespace
} // namespace kelv
