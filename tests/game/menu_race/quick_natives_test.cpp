// The script class "MQuickWork": a live view of the game state's quick-menu record, its
// values, time texts, command, labels and rows, and the player car's figure methods.

#include "game/menu/menu_services.h"
#include "game/menu_race/race_natives.h"
#include "game/menu_race/table_places.h"
#include "game/session/race_request.h"

#include "tests/game/menu_race/race_data_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>

namespace kelv::test {
namespace {

using script::Kind;
using script::Value;

// Seven 0x7F bytes stand where digits would, around the ' and the dot, nine bytes in all. Negative
// times and 359'999'999 show as this text.
const std::string kNoTimeText = "\x7F\x7F'\x7F\x7F.\x7F\x7F\x7F";

// A started kit with one MQuickWork object made. Its call hides the base class's, so tests that
// address another object write q.RaceKit::call.
struct QuickKit : RaceKit {
    Value quick;

    explicit QuickKit(bool forelap = false) {
        // The configuration file is added before start(); the test that asks for it then expects
        // is_forelap() to hold.
        if (forelap) kit.files.add("config/config-forelap.adc", DbBytes{1});
        start();
        quick = make("MQuickWork");
    }
    Value read(const std::string& name) { return get(quick, name); }
    Value call(const std::string& name, std::vector<Value> args = {}) { return RaceKit::call(quick, name, args); }
    void write(const std::string& name, const Value& value) { put(quick, name, value); }
    void rows(std::vector<menu::QuickRow> rows) { work().rows = std::move(rows); }
};

// Power and weight of -1 mean that the row has no figure of its own and the database is asked; the
// default time is the value that shows as no time.
menu::QuickRow row(const std::string& car, std::int32_t paint, std::int32_t power = -1, std::int32_t weight = -1,
                   std::int32_t tire = 0, std::int32_t time = 359'999'999) {
    return {car, paint, power, weight, tire, time};
}

// The object holds no copy of the record: it looks up the game state's current one on each access,
// so a write from C++ or a replaced record shows at once.
TEST(QuickWorkObject, TheClassMakesAViewOfTheCurrentRecord) {
    QuickKit q;
    EXPECT_EQ(menu::object_of(q.quick)->class_name, "MQuickWork");
    EXPECT_EQ(shown(q.read("playerGridNumber")), "i:-1");
    q.work().set("prize", 1'500);
    EXPECT_EQ(shown(q.read("prize")), "i:1500");
    // A race start replaces the record; the object made before sees the new one.
    menu::RaceRequest request;
    request.sequence = "freerun";
    menu::start_quick_work(*q.rt, request);
    // The prize of 1500 went with the old record, and a free run starts with canLoadGhost at 1,
    // where a default record has 0.
    EXPECT_EQ(shown(q.read("prize")), "i:0");
    EXPECT_EQ(shown(q.read("canLoadGhost")), "i:1");
    q.write("Laps", I(4));
    EXPECT_EQ(q.work().get("Laps"), 4);
    // Without a record in the game state the object makes a default one.
    q.state().quick_work.reset();
    EXPECT_EQ(shown(q.read("canLoadGhost")), "i:0");
    EXPECT_NE(q.state().quick_work, nullptr);
}

// Walks the record's own table of defaults, so a value added there is tested too, and the count of
// 38 then has to change with it.
TEST(QuickWorkObject, TheThirtyEightIntegerValuesReadAndWrite) {
    QuickKit q;
    std::size_t integers = 0;
    for (const menu::QuickValue& v : menu::QuickWork::defaults()) {
        const std::string name = v.name;
        // The three medal times are in the same table but read as texts and ignore writes; they
        // have their own test.
        if (name == "goldTime" || name == "silverTime" || name == "bronzeTime") continue;
        ++integers;
        EXPECT_EQ(shown(q.read(name)), "i:" + std::to_string(v.initial)) << name;
        // Each name gets a different number, 1001 to 1038, so a member tied to another name's
        // value would show.
        q.write(name, I(1'000 + static_cast<std::int32_t>(integers)));
        EXPECT_EQ(q.work().get(name), 1'000 + static_cast<std::int32_t>(integers)) << name;
    }
    EXPECT_EQ(integers, 38u);
    // Floats truncate toward zero, other kinds store their truth.
    const std::pair<Value, std::int32_t> writes[] = {
        {F(2.9f), 2},     {F(-2.9f), -2},   {F(0.5f), 0},         {F(3.0e10f), INT32_MAX}, {S("7"), 1},
        {S("0"), 0},      {S("abc"), 0},    {Value(), 0},         {I(INT32_MIN), INT32_MIN}};
    for (const auto& [value, stored] : writes) {
        q.write("SessionNumber", value);
        EXPECT_EQ(q.work().get("SessionNumber"), stored) << shown(value);
    }
    q.write("Laps", S("12"));
    EXPECT_EQ(q.work().get("Laps"), 1) << "a text's truth";
}

// Hours appear from 3'600'000 ms on: 3'723'004 is 1 hour, 2 minutes, 3 seconds and 4 ms. Only
// 359'999'999 itself and negatives give the no-time text; a larger time such as INT32_MAX is
// written out with 596 hours.
TEST(QuickWorkObject, MedalTimesAsTexts) {
    QuickKit q;
    const std::pair<std::int32_t, std::string> times[] = {
        {65'432, "1'05.432"},   {3'723'004, "1:02'03.004"}, {0, "0'00.000"},           {3'599'999, "59'59.999"},
        {3'600'000, "1:00'00.000"}, {359'999'998, "99:59'59.998"}, {359'999'999, kNoTimeText}, {-5, kNoTimeText},
        {INT32_MIN, kNoTimeText},   {INT32_MAX, "596:31'23.647"}};
    for (const auto& [ms, text] : times) {
        q.work().set("goldTime", ms);
        q.work().set("silverTime", ms);
        q.work().set("bronzeTime", ms);
        for (const char* name : {"goldTime", "silverTime", "bronzeTime"})
            EXPECT_EQ(shown(q.read(name)), "s:" + text) << name << " " << ms;
    }
    EXPECT_EQ(kNoTimeText.size(), 9u);
    // The loop left goldTime at INT32_MAX, its last value, so finding that again shows that the
    // write of 5 was ignored.
    q.write("goldTime", I(5));
    EXPECT_EQ(q.work().get("goldTime"), INT32_MAX) << "read only";
}

// This edition's texts have no hour part, so 3'723'004 reads 62'03.004 where the full edition
// writes 1:02'03.004.
TEST(QuickWorkObject, TheForelapEditionShowsItsLapTimeText) {
    QuickKit q(true);
    ASSERT_TRUE(q.rt->is_forelap());
    for (const std::int32_t ms : {65'432, 3'723'004, 0, 359'999'999, -5, INT32_MIN}) {
        q.work().set("goldTime", ms);
        // Negative times are turned into 359'999'999 before formatting, since the formatter is
        // handed an unsigned number and a plain cast would make a huge time of them.
        const std::uint32_t shown_ms = ms < 0 ? 359'999'999u : static_cast<std::uint32_t>(ms);
        EXPECT_EQ(shown(q.read("goldTime")), "s:" + menu::forelap_time_text(shown_ms)) << ms;
    }
    q.work().set("goldTime", 3'723'004);
    // A written-out text as well, because the loop above compares with the edition's own formatter
    // and would not notice a mistake made there.
    EXPECT_EQ(shown(q.read("goldTime")), "s:62'03.004");
}

TEST(QuickWorkObject, TimeTextsAgreeWithPythonsFormatting) {
    // Without python3 the test ends here and makes no comparison.
    if (!require_program("python3")) return;
    QuickKit q;
    // The fixed seed makes mt19937 give the same times on each run, so a failure can be repeated.
    std::mt19937 random(218);
    std::vector<std::int32_t> times;
    for (int i = 0; i < 400; ++i) {
        const int magnitude = static_cast<int>(random() % 4);
        // Picking one of four limits first gives times below a minute and below an hour a fair
        // share; an even draw up to 359'999'999 would leave nearly all of them above an hour. The
        // remainder stays below the limit, so the no-time value is never drawn.
        const std::uint32_t limit[] = {60'000u, 3'600'000u, 40'000'000u, 359'999'999u};
        times.push_back(static_cast<std::int32_t>(random() % limit[magnitude]));
    }
    std::string list;
    for (const std::int32_t t : times) list += std::to_string(t) + " ";
    TempDir dir;
    write_file(dir / "times.py",
               "import sys\n"
               "for t in map(int, sys.argv[1:]):\n"
               "    if t < 3600000: print(\"%d'%02d.%03d\" % (t // 60000, t // 1000 % 60, t % 1000))\n"
               "    else: print(\"%d:%02d'%02d.%03d\" % (t // 3600000, t // 60000 % 60, t // 1000 % 60, t % 1000))\n");
    const CommandOutput python = command_output("python3 " + (dir / "times.py").string() + " " + list);
    ASSERT_EQ(python.status, 0);
    std::istringstream lines(python.out);
    std::string expected;
    for (const std::int32_t t : times) {
        // Python prints one line per argument in the given order. A missing line ends the test,
        // since each later time would be compared with a stale text.
        ASSERT_TRUE(std::getline(lines, expected));
        q.work().set("bronzeTime", t);
        EXPECT_EQ(q.read("bronzeTime").as_string(), expected) << t;
    }
}

TEST(QuickWorkObject, TheCommandTakesOnlyItsNames) {
    QuickKit q;
    EXPECT_EQ(shown(q.read("selectedCommand")), "s:COMMAND_NOTHING");
    q.write("selectedCommand", S("COMMAND_RETIRE_CHAMPIONSHIP"));
    EXPECT_EQ(q.work().command, "COMMAND_RETIRE_CHAMPIONSHIP");
    EXPECT_EQ(shown(q.read("selectedCommand")), "s:COMMAND_RETIRE_CHAMPIONSHIP");
    for (const Value& other : {S("COMMAND_RETRY"), Value(), S(""), I(3), S("command_exit")}) {
        // A valid command is stored before each bad one, so COMMAND_NOTHING proves that the bad
        // write resets the command and does not just leave it alone. The match is exact, including
        // upper case.
        q.write("selectedCommand", S("COMMAND_EXIT"));
        q.write("selectedCommand", other);
        EXPECT_EQ(q.work().command, "COMMAND_NOTHING") << shown(other);
    }
    for (const std::string& name : menu::QuickWork::command_names()) {
        q.write("selectedCommand", S(name));
        EXPECT_EQ(q.work().take_command(), name);
    }
}

TEST(QuickWorkObject, TheLabels) {
    QuickKit q;
    const std::string seventy(70, 'r');
    q.write("raceLabel", S(seventy));
    // The label is cut to 63 characters, whether 70 or about a million are written.
    EXPECT_EQ(q.work().event, seventy.substr(0, 63));
    q.write("raceLabel", S(std::string(1 << 20, 'm')));
    EXPECT_EQ(q.work().event, std::string(63, 'm'));
    q.write("raceLabel", Value());
    // Other kinds are stored as their text, so nil becomes the three letters nil and 12 becomes
    // "12".
    EXPECT_EQ(q.work().event, "nil");
    q.write("raceLabel", I(12));
    EXPECT_EQ(shown(q.read("raceLabel")), "s:12");
    q.work().course = "course_dry";
    EXPECT_EQ(shown(q.read("courseLabel")), "s:course_dry");
    q.write("courseLabel", S("elsewhere"));
    EXPECT_EQ(q.work().course, "course_dry") << "read only";
}

// Covers rows with and without figures of their own, a row without a car, and indexes outside the
// list.
TEST(QuickWorkObject, RowsOfTheGrid) {
    QuickKit q;
    // With no rows at all the name is empty; afterwards it is the label of the first row's car.
    EXPECT_EQ(shown(q.read("licenseCarName")), "s:");
    q.rows({row("car_a", 1, 300, 950, 3, 61'000), row("car_b", 0, -1, -1, 5, 62'000), row("", 0),
            row("car_hidden", 0, -1, -1)});
    EXPECT_EQ(shown(q.read("licenseCarName")), "s:car_a");
    // These members count from 1, so grid1CarName is row 0. They give the short name, while
    // getGridCarName(0) below adds the year. Places 5 and 6 have no row and stay empty.
    const std::pair<const char*, const char*> names[] = {{"grid1CarName", "s:Alpha Coupe"},
                                                         {"grid2CarName", "s:Beta GT"},
                                                         {"grid3CarName", "s:"},
                                                         {"grid4CarName", "s:Hidden"},
                                                         {"grid5CarName", "s:"},
                                                         {"grid6CarName", "s:"}};
    for (const auto& [name, text] : names) EXPECT_EQ(shown(q.read(name)), text) << name;
    struct Call {
        const char* method;
        Value arg;
        const char* result;
    };
    // Floats are cut, so 1.9 means row 1. A text, nil, a negative or a too large index picks no
    // row and gives the method's empty answer: no name, tire 0, no time, figure 0. Row 1 has no
    // figures and the database has none yet, so its power and weight are 0 as well.
    const Call calls[] = {
        {"getGridCarName", I(0), "s:Alpha Coupe `99"}, {"getGridCarName", F(1.9f), "s:Beta GT"},
        {"getGridCarName", I(2), "s:"},               {"getGridCarName", S("0"), "s:"},
        {"getTireType", I(0), "i:3"},                 {"getTireType", I(1), "i:5"},
        {"getTireType", I(9), "i:0"},                 {"getGridTime", F(1.9f), "i:62000"},
        {"getGridTime", S("1"), "i:359999999"},       {"getGridTime", I(-1), "i:359999999"},
        {"getGridTime", I(INT32_MIN), "i:359999999"}, {"getGridTime", I(INT32_MAX), "i:359999999"},
        {"getGridTime", Value(), "i:359999999"},      {"getPower", I(0), "i:300"},
        {"getWeight", I(0), "i:950"},                 {"getPower", I(2), "i:0"},
        {"getWeight", I(2), "i:0"},                   {"getPower", I(7), "i:0"},
        {"getPower", I(1), "i:0"},                    {"getWeight", I(1), "i:0"},
    };
    for (const Call& c : calls) EXPECT_EQ(shown(q.call(c.method, {c.arg})), c.result) << c.method << " " << shown(c.arg);
    EXPECT_EQ(shown(q.call("getGridTime")), "i:359999999") << "no argument";
}

// A row figure of -1 is looked up in the database's stock figures, with power cut from 412.75 to
// 412.
TEST(QuickWorkObject, TheDatabasesFiguresOfARowWithoutItsOwn) {
    QuickKit q;
    sim::ShowroomFigures figures;
    figures.power = torv::ee::from_host(412.75f);
    figures.weight = 1'320;
    menu::Database& db = q.database();
    db.stock["car_b"] = figures;
    db.stock["car_hidden"] = figures;
    // The third row is the same car as the first but holds 0 for both figures, which counts as
    // given and keeps the database out.
    q.rows({row("car_b", 0), row("car_hidden", 0), row("car_b", 0, 0, 0)});
    EXPECT_EQ(shown(q.call("getPower", {I(0)})), "i:412");
    EXPECT_EQ(shown(q.call("getWeight", {I(0)})), "i:1320");
    EXPECT_EQ(shown(q.call("getPower", {I(1)})), "i:0") << "the car shows no power";
    EXPECT_EQ(shown(q.call("getWeight", {I(1)})), "i:1320");
    EXPECT_EQ(shown(q.call("getPower", {I(2)})), "i:0") << "a figure of 0 is the row's own";
}

// The paint number picks a colour of the row's car counted from 0: car_a has two, so paint 1 is
// the second, and the expected chip is read from the car object itself.
TEST(QuickWorkObject, PaintChipsOfARow) {
    QuickKit q;
    q.rows({row("car_a", 1), row("car_a", 2), row("car_a", -1), row("", 0)});
    const Value car = menu::menu_services().make_car_object(*q.rt, "car_a", 0);
    const Value colors = q.RaceKit::call(car, "getColors");
    ASSERT_EQ(colors.kind, Kind::array);
    ASSERT_EQ(colors.items()->size(), 2u);
    const std::string blue = shown(q.get((*colors.items())[1], "chip"));
    // The real chip must differ from the four zeros that stand for no chip, or the checks below
    // could not tell the two apart.
    EXPECT_NE(blue, "[i:0, i:0, i:0, i:0]");
    EXPECT_EQ(shown(q.call("getColorChipInfo", {I(0)})), blue);
    // In turn: paint 2 is past the last colour, paint -1 is below the first, row 3 has no car, row
    // 4 does not exist, and a text or nil picks no row.
    for (const Value& other : {I(1), I(2), I(3), I(4), S("0"), Value()})
        EXPECT_EQ(shown(q.call("getColorChipInfo", {other})), "[i:0, i:0, i:0, i:0]") << shown(other);
}

// Without an entry car both methods give four dashes. With one, they must agree with the car
// object's methods of the same name, both without an argument and with 1.
TEST(QuickWorkObject, ThePlayerCarsCatalogueFigures) {
    QuickKit q;
    EXPECT_EQ(shown(q.call("getCatPs")), "s:----");
    EXPECT_EQ(shown(q.call("getCatTq", {I(1)})), "s:----");
    q.work().entry_car = "car_a";
    const Value car = menu::menu_services().make_car_object(*q.rt, "car_a", 0);
    for (const char* method : {"getCatPs", "getCatTq"})
        for (const std::vector<Value>& args : {std::vector<Value>{}, std::vector<Value>{I(1)}})
            EXPECT_EQ(shown(q.call(method, args)), shown(q.RaceKit::call(car, method, args))) << method;
}

// Runs through the members the object has, so a new member is covered without a change here. What
// counts is that nothing throws, not what comes back.
TEST(QuickWorkObject, NoMemberRaisesAScriptError) {
    QuickKit q;
    // A paint number past the car's colours, then an unknown car with the lowest integer as paint,
    // power and weight.
    q.rows({row("car_a", 5), row("nobody", INT32_MIN, INT32_MIN, INT32_MIN)});
    q.work().entry_car = "nobody";
    const std::vector<Value> odd{Value(),          I(INT32_MIN),  I(INT32_MAX), F(-1.0e30f), S(""),
                                 S(std::string(100'000, 'x')), Value::array({I(1)}), q.quick};
    for (const auto& [name, member] : menu::object_of(q.quick)->members) {
        for (const Value& arg : odd) {
            const Value value = q.read(name);
            // The kind of the value just read decides: a function is called with the odd value as
            // both arguments, anything else is written to.
            if (value.kind == Kind::function) EXPECT_NO_THROW(q.call(name, {arg, arg})) << name;
            else EXPECT_NO_THROW(q.write(name, arg)) << name;
        }
    }
}

TEST(QuickWorkObject, WithoutNativesTheFiguresAreZeroAndNamesEmpty) {
    RaceKit k;
    k.start(false);
    k.work().rows = {row("car_a", 0)};
    // The class needs the runtime's module; install it by hand on a module of its own.
    auto module = std::make_shared<script::Module>("own", std::weak_ptr<script::Module>());
    menu::install_race_natives(*k.rt, module);
    // Calling the class value found in the hand-made module creates the object, as a script would.
    const Value quick = k.vm().call(module->find("MQuickWork")->value);
    EXPECT_EQ(shown(k.get(quick, "grid1CarName")), "s:");
    EXPECT_EQ(shown(k.call(quick, "getPower", {I(0)})), "i:0");
    EXPECT_EQ(shown(k.call(quick, "getColorChipInfo", {I(0)})), "[i:0, i:0, i:0, i:0]");
    k.work().entry_car = "car_a";
    // Still dashes although an entry car is set, since its figures cannot be looked up here.
    EXPECT_EQ(shown(k.call(quick, "getCatPs")), "s:----");
}

} // namespace
} // namespace kelv::test
