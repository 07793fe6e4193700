/*
 * Checks the career rules of VxMode for licences, events, series and opponents, then runs one
 * whole career and compares its digest. A test builds its career with fresh(), which puts a
 * constant in place of the hardware random number, so results repeat from run to run. Some tests
 * write medals straight into m.state to reach a situation quickly, while others go through the
 * recording calls to see what those store and report. Medals count downwards: 0 is gold, 1 silver,
 * 2 bronze and -1 none. Licences are numbered 0 to 5 in the order B, A, IB, IA, S, R.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/game_random.h"
#include "engine/base/sha256.h"
#include "tests/support/third_career_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

using torv::game::Award;
using torv::game::Check;
using torv::game::GarageCar;
using torv::game::VxMode;
namespace entry = torv::game::entry;

// A constant makes the seed that a new career derives from the hardware the same each run; the
// pinned digest at the end depends on it.
std::uint32_t fixed_hardware() { return 11u; }

// The constant source is installed just around the constructor and taken out again before
// returning, so it does not stay behind in global state for other tests. A later call that asks
// the hardware source therefore no longer gets 11 from here.
VxMode fresh(const kelv::test::VxModeFixtureOptions& options = {}) {
    torv::set_hardware_random_source(&fixed_hardware);
    VxMode m(kelv::test::vx_mode_data(options));
    torv::set_hardware_random_source(nullptr);
    return m;
}

// Builds a key such as "L0B0003" from "L0B" and 3. The zeros are fixed text, so the number must
// have one digit: 10 would give "L0B00010".
std::string test_key(const char* prefix, int test) { return std::string(prefix) + "000" + std::to_string(test); }

// Writes the results directly, so none of the effects of record_license_medal happen: no trophy
// flag, no message, no prize. Tests that check those effects have to record the medals instead.
void pass_all(VxMode& m, int license, std::int32_t medal = 0) {
    for (auto& test : m.state.licenses[static_cast<std::size_t>(license)]) {
        test.result = medal;
        test.time = 50.0;
    }
}

// The result of make_car is dereferenced without a check, so the label must be one the test
// database knows. The car is a loose copy and does not enter the garage.
GarageCar car_of(const VxMode& m, const std::string& label) { return *m.make_car(label); }

TEST(VxModeLicences, LicenceIndexOfKeys) {
    // The first three characters choose the licence and case matters, but a fourth character must
    // follow: "L0B" gives -1 and "L0B0" gives 0. What follows the prefix is not checked here, so
    // "L0S1" is accepted.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"L0B", -1}, {"L0B0", 0}, {"L0B0001", 0}, {"l0B0001", -1}, {"L0A0008", 1}, {"LIB0001", 2},
        {"LIA0003", 3}, {"L0S1", 4}, {"L0R1", 5}, {"LXX0001", -1}, {"", -1}, {"L0b0001", -1},
    };
    for (const auto& [key, license] : cases) EXPECT_EQ(VxMode::license_index_of(key), license) << key;
}

TEST(VxModeLicences, PagesAndTests) {
    VxMode m = fresh();
    // Page n asks for licence n - 1, as pages 1 and 2 show. Page 0 and negative pages have nothing
    // below them, and page 5, the R licence, is open from the start.
    EXPECT_EQ(m.can_open_license_page(5), Check::allowed);
    EXPECT_EQ(m.can_open_license_page(0), Check::allowed);
    EXPECT_EQ(m.can_open_license_page(-4), Check::allowed);
    EXPECT_EQ(m.can_open_license_page(1), Check::no_license);
    EXPECT_EQ(m.highest_license(), -1);
    // Tests within a licence can be taken in any order except the eighth, which asks for medals in
    // the first seven.
    EXPECT_EQ(m.can_take_test("L0B0003"), Check::allowed);
    EXPECT_EQ(m.can_take_test("L0B0008"), Check::no_last_exam);
    EXPECT_EQ(m.can_take_test("nosuch"), Check::unknown);

    // The eighth test of A: B held and tests 1 to 7 passed.
    for (int t = 0; t < 7; ++t) m.state.licenses[1][static_cast<std::size_t>(t)].result = 2;
    // Seven medals in A are not enough while licence B is not held; passing B alone turns the
    // answer into allowed.
    EXPECT_EQ(m.can_take_test("L0A0008"), Check::no_license);
    pass_all(m, 0);
    EXPECT_EQ(m.can_take_test("L0A0008"), Check::allowed);
    // Taking away the medal of the fifth test closes the eighth again but leaves the seventh open,
    // since the seventh does not look at its neighbours.
    m.state.licenses[1][4].result = -1;
    EXPECT_EQ(m.can_take_test("L0A0008"), Check::no_last_exam);
    EXPECT_EQ(m.can_take_test("L0A0007"), Check::allowed);
    EXPECT_EQ(m.highest_license(), 0);
    EXPECT_EQ(m.can_open_license_page(2), Check::no_license);

    for (int l = 0; l < 6; ++l) pass_all(m, l);
    EXPECT_EQ(m.highest_license(), 4); // the R licence does not count
    EXPECT_TRUE(m.license_held(5));
    // Indexes outside 0 to 5 answer false instead of reading past the licence array.
    EXPECT_FALSE(m.license_held(6));
    EXPECT_FALSE(m.license_held(-1));
    EXPECT_FALSE(m.license_all_gold(7));
}

TEST(VxModeLicences, JudgingTestTimes) {
    VxMode m = fresh();
    struct Case {
        double seconds;
        bool finished;
        std::int32_t medal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The limits of 60, 65 and 70 seconds are inclusive, so 65.0 is silver and 65.001 is bronze.
    // An unfinished run, a time of zero or less and a NaN earn nothing, however good the number
    // looks.
    for (const Case c : {Case{60.0, true, 0}, Case{60.001, true, 1}, Case{65.0, true, 1}, Case{65.001, true, 2},
                         Case{70.0, true, 2}, Case{70.001, true, -1}, Case{10.0, false, -1}, Case{0.0, true, -1},
                         Case{-3.0, true, -1}, Case{nan, true, -1}, Case{59.9996, true, 0}}) {
        EXPECT_EQ(m.judge("L0B0001", c.finished, c.seconds), c.medal) << c.seconds << " " << c.finished;
    }
    EXPECT_EQ(m.judge("nosuch", true, 1.0), -1);
    EXPECT_EQ(m.judge("EV_SHORT", true, 1.0), -1); // a short row has no rules
}

TEST(VxModeLicences, MedalsOnlyImproveAndTimesOnlyFall) {
    VxMode m = fresh();
    Award a = m.record_license("L0B0002", true, 61.0); // silver
    EXPECT_EQ(a.medal, 1);
    // Medal and time are kept apart. Gold at 62.0 improves the silver but leaves the faster 61.0
    // in place, and the bronze at 60.5 below improves the time but leaves the gold.
    a = m.record_license_medal("L0B0002", 0, 62.0);
    EXPECT_EQ(m.state.licenses[0][1].result, 0);
    EXPECT_EQ(m.state.licenses[0][1].time, 61.0);
    a = m.record_license_medal("L0B0002", 2, 60.5);
    // The award reports the medal of this run, not the best one stored.
    EXPECT_EQ(a.medal, 2);
    EXPECT_EQ(m.state.licenses[0][1].result, 0);
    EXPECT_EQ(m.state.licenses[0][1].time, 60.5);
    // One medal of each colour has been recorded by now, and each has left its bit; the bits stay
    // set when a better medal follows.
    EXPECT_EQ(m.state.arcade_extra, (1u << 17) | (1u << 18) | (1u << 19));
    // A result without a medal changes nothing.
    a = m.record_license("L0B0002", false, 1.0);
    EXPECT_EQ(a.medal, -1);
    EXPECT_EQ(m.state.licenses[0][1].time, 60.5);
}

TEST(VxModeLicences, BadKeysAndMedalsRecordNothing) {
    VxMode m = fresh();
    const torv::game::GameState before = m.state;
    // Test numbers run from 1 to 8, so 0 and 9 are refused, as are a key that is one digit short,
    // an unknown prefix and a lower-case one.
    for (const char* key : {"L0B000", "L0B0009", "L0B0000", "X0B0001", "", "l0B0001"}) {
        const Award a = m.record_license_medal(key, 0, 50.0);
        EXPECT_EQ(a.medal, -1) << key;
        EXPECT_TRUE(a.messages.empty()) << key;
    }
    for (const std::int32_t medal : {3, 31, -2, std::numeric_limits<std::int32_t>::min()})
        EXPECT_EQ(m.record_license_medal("L0B0001", medal, 50.0).medal, -1) << medal;
    EXPECT_EQ(m.state.arcade_extra, before.arcade_extra);
    EXPECT_EQ(m.state.licenses[0][0].result, -1);
    // A time of -1.0 marks a test without a recorded time, just as result -1 marks one without a
    // medal.
    EXPECT_EQ(m.state.licenses[0][0].time, -1.0);
}

TEST(VxModeLicences, TheEighthMedalObtainsTheLicenceOnce) {
    VxMode m = fresh();
    for (int t = 1; t <= 7; ++t) {
        const Award a = m.record_license_medal(test_key("LIA", t), 1, 50.0);
        EXPECT_FALSE(a.license_obtained) << t;
        EXPECT_TRUE(a.messages.empty()) << t;
    }
    // The licence is obtained on the call that completes the eight medals, whatever their colours.
    // Here seven silvers and a bronze do it, so all_gold stays false and no prizes are given.
    Award a = m.record_license_medal(test_key("LIA", 8), 2, 50.0);
    EXPECT_TRUE(a.license_obtained);
    // The trophy flag's bit is the licence index: IA is 3, so the value is 8.
    EXPECT_EQ(m.state.trophy_flags, 1u << 3);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0], "License IA obtained");
    EXPECT_FALSE(a.all_gold);
    EXPECT_FALSE(a.gave_prizes);
    // Improving a medal of a licence already held is not a second award, so neither the message
    // nor license_obtained comes back.
    a = m.record_license_medal(test_key("LIA", 8), 1, 49.0);
    EXPECT_FALSE(a.license_obtained);
    EXPECT_TRUE(a.messages.empty());
    EXPECT_EQ(m.state.trophy_flags, 1u << 3);
}

TEST(VxModeLicences, AllGoldHandsOutTheLicencePrizesEveryGold) {
    VxMode m = fresh();
    for (int t = 1; t <= 7; ++t) m.record_license_medal(test_key("L0B", t), 0, 50.0);
    Award a = m.record_license_medal(test_key("L0B", 8), 0, 50.0);
    EXPECT_TRUE(a.all_gold);
    EXPECT_TRUE(a.license_obtained);
    EXPECT_TRUE(a.gave_prizes);
    EXPECT_EQ(a.messages, (std::vector<std::string>{"License B obtained"}));
    // all_gold reports the moment the set becomes all gold, so it is false on a repeat.
    // gave_prizes is true for each gold recorded while the set is all gold.
    a = m.record_license_medal(test_key("L0B", 3), 0, 40.0);
    EXPECT_FALSE(a.all_gold);
    EXPECT_TRUE(a.gave_prizes);
    // The stored medals are still all gold, since a silver cannot lower one, but this run was not
    // gold and so gives no prizes.
    a = m.record_license_medal(test_key("L0B", 3), 1, 40.0);
    EXPECT_FALSE(a.gave_prizes);
}

TEST(VxModeLicences, EventRulesFromTheRow) {
    VxMode m = fresh();
    const auto r = m.rules("EV_PRIZE");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->key, "EV_PRIZE");
    EXPECT_EQ(r->cars, 6);
    EXPECT_EQ(r->laps, 3);
    EXPECT_EQ(r->prizes, (std::array<std::int32_t, 6>{1000000, 0, 0, 0, 0, 100}));
    EXPECT_EQ(r->bonus, 500);
    EXPECT_EQ(r->aux_a, 9);
    EXPECT_EQ(r->aux_b, 4);
    EXPECT_EQ(r->trophy_kind, 6);
    EXPECT_EQ(r->gold_ms, 60000);
    EXPECT_EQ(r->silver_ms, 65000);
    EXPECT_EQ(r->bronze_ms, 70000);
    EXPECT_EQ(r->regulation, "");
    EXPECT_FALSE(r->dirt);
    EXPECT_EQ(m.rules("EV_REG")->regulation, "reg_road");
    EXPECT_EQ(m.rules("EV_POOL")->entries, (std::vector<std::string>{"mod_p", "road"}));
    EXPECT_FALSE(m.rules("EV_SHORT"));
    EXPECT_FALSE(m.rules("nosuch"));
    // The scale multiplies the prize in the test row: 1,000,000 × 100 = 100,000,000, which still
    // fits the 32-bit prize field.
    EXPECT_EQ(fresh({.money_scale = 100}).rules("EV_PRIZE")->prizes[0], 100000000);
}

TEST(VxModeLicences, EntryFlags) {
    VxMode m = fresh();
    const GarageCar road = car_of(m, "road");
    const GarageCar rally = car_of(m, "rally");
    const GarageCar turbo = car_of(m, "turbo");
    const GarageCar race = car_of(m, "mod_p");
    // A car with nothing but a label that the database does not know. It fails the class and
    // drivetrain limits below but passes EV_PRIZE, which sets none.
    GarageCar ghost;
    ghost.label = "ghost";
    struct Case {
        const char* event;
        const GarageCar* car;
        std::uint64_t flags;
    };
    // The whole flag word is compared, so a case also proves that no other flag is raised. Events
    // without rules, such as EV_SHORT and "nosuch", raise none. The career holds no licence, which
    // is why EV_LIC7 turns away both cars.
    const std::vector<Case> cases = {
        {"EV_LIC7", &road, entry::license},      {"EV_LIC7", &rally, entry::license},
        {"EV_DIRT", &rally, 0},                  {"EV_DIRT", &road, entry::dirt},
        {"EV_REGX", &road, entry::regulation},   {"EV_REGX", &rally, entry::regulation},
        {"EV_REG", &road, 0},                    {"EV_REG", &rally, entry::regulation},
        {"EV_RACE", &road, entry::car_class},    {"EV_RACE", &race, 0},
        {"EV_RACE", &ghost, entry::car_class},   {"EV_4WD", &rally, 0},
        {"EV_4WD", &road, entry::drivetrain},    {"EV_4WD", &ghost, entry::drivetrain},
        {"EV_DRV6", &rally, entry::drivetrain},  {"EV_NA", &road, 0},
        {"EV_NA", &turbo, entry::aspiration},    {"EV_TURBO", &road, entry::aspiration},
        {"EV_TURBO", &turbo, 0},                 {"EV_TUNED", &road, entry::car_class},
        {"EV_TUNED", &turbo, 0},                 {"EV_STOCK", &road, 0},
        {"EV_STOCK", &turbo, entry::car_class},  {"EV_STOCK", &rally, entry::car_class},
        {"EV_SHORT", &road, 0},                  {"nosuch", &road, 0},
        {"EV_PRIZE", &ghost, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(m.check_entry(c.event, *c.car), c.flags) << c.event << " " << c.car->label;
}

TEST(VxModeLicences, EnteringWithTheRide) {
    VxMode m = fresh();
    // Having no ride is reported before the event's own limits are looked at.
    EXPECT_EQ(m.can_enter("EV_REG"), Check::ride_car);
    ASSERT_EQ(m.buy_car("road", 0), 0);
    // The licence flag has its own answer, while the regulation, class and dirt flags share
    // regulation_violation.
    EXPECT_EQ(m.can_enter("EV_LIC7"), Check::license_violation);
    EXPECT_EQ(m.can_enter("EV_REGX"), Check::regulation_violation);
    EXPECT_EQ(m.can_enter("EV_RACE"), Check::regulation_violation); // the class flag alone
    EXPECT_EQ(m.can_enter("EV_REG"), Check::allowed);
    EXPECT_EQ(m.can_enter("EV_SHORT"), Check::allowed);
    EXPECT_EQ(m.can_enter("EV_DIRT"), Check::regulation_violation);
    // Owning dirt tyres is enough to enter: part 66 is bought here but not fitted.
    ASSERT_TRUE(m.buy_part(66));
    EXPECT_EQ(m.can_enter("EV_DIRT"), Check::allowed);
}

TEST(VxModeLicences, SeriesOpenByLevel) {
    VxMode m = fresh();
    EXPECT_TRUE(m.series_unlocked("SERIES_OPEN"));
    EXPECT_TRUE(m.series_unlocked("unlisted"));
    EXPECT_FALSE(m.series_unlocked("SERIES_S"));
    EXPECT_FALSE(m.series_unlocked("SERIES_HIGH"));
    // Bronze in licence S alone opens SERIES_S although the licences below it are not held.
    // SERIES_HIGH stays shut even then.
    pass_all(m, 4, 2);
    EXPECT_TRUE(m.series_unlocked("SERIES_S"));
    EXPECT_FALSE(m.series_unlocked("SERIES_HIGH"));
}

TEST(VxModeLicences, OpponentsAndTheirPaints) {
    VxMode m = fresh();
    torv::GameRandom random;
    std::vector<std::int32_t> paints = {5, 6};
    // The caller's paint list is emptied even when no opponents are picked, so old entries cannot
    // be taken for the new field's paints.
    EXPECT_TRUE(m.pick_opponents("EV_SOLO", random, &paints).empty());
    EXPECT_TRUE(paints.empty());
    EXPECT_EQ(random.state, torv::GameRandom().state); // nothing drawn
    paints = {5};
    EXPECT_TRUE(m.pick_opponents("nosuch", random, &paints).empty());
    EXPECT_TRUE(paints.empty());

    torv::GameRandom a;
    torv::GameRandom b;
    std::vector<std::int32_t> paints_a;
    const auto first = m.pick_opponents("EV_POOL", a, &paints_a);
    // Passing no paint list must not change the draws: from equal states both calls pick the same
    // cars and leave equal states.
    const auto second = m.pick_opponents("EV_POOL", b, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(a.state, b.state);
    for (const std::string& label : first) EXPECT_TRUE(label == "mod_p" || label == "road") << label;
    EXPECT_TRUE(paints_a.empty() || paints_a.size() == first.size());

    EXPECT_EQ(m.pool_paint("mod_p", -1), -1);
    EXPECT_EQ(m.pool_paint("mod_p", static_cast<std::int32_t>(kelv::test::kPoolPaint)), 1);
    // Colour ids are compared as 32-bit patterns, so an id with the top bit set is found although
    // it is negative as an int32. The result is an index into the car's colours, and -1 means no
    // such colour.
    EXPECT_EQ(m.pool_paint("mod_p", static_cast<std::int32_t>(0xF0001000u)), 0);
    EXPECT_EQ(m.pool_paint("mod_p", 0), -1);
    EXPECT_EQ(m.pool_paint("ghost", 0), -1);

    using Paints = std::vector<std::int32_t>;
    // The list runs parallel to the labels, with -1 for a car whose pool entry names no colour. If
    // no car has a paint the list is empty, not filled with -1.
    EXPECT_EQ(m.pool_paints("EV_POOL", {"mod_p", "mod_p"}), (Paints{1, 1}));
    EXPECT_EQ(m.pool_paints("EV_POOL", {"road", "mod_p"}), (Paints{-1, 1}));
    EXPECT_EQ(m.pool_paints("EV_POOL", {"road"}), Paints{});
    EXPECT_EQ(m.pool_paints("EV_POOL", {"ghost"}), Paints{});
    EXPECT_EQ(m.pool_paints("nosuch", {"mod_p"}), Paints{});
}

// The state's fields that these rules change, as text.
std::string state_text(const torv::game::GameState& s) {
    // The digest is taken over this text, so changing a field, its order or its precision changes
    // the pinned value even when the rules behave the same.
    std::string out;
    char line[256];
    std::snprintf(line, sizeof line, "%lld %u %u %u %u %u %.3f %d\n", static_cast<long long>(s.credits),
                  s.next_serial, s.prize_cars, s.trophy_flags, s.arcade_extra, s.rng, s.distance, s.ride);
    out += line;
    for (const GarageCar& c : s.garage) {
        out += c.label + " " + c.text2 + " " + c.text3 + " " + std::to_string(c.serial) + " " + std::to_string(c.value);
        for (const std::uint64_t p : c.parts) out += " " + std::to_string(p);
        out += " " + std::to_string(c.owned[0]) + " " + std::to_string(c.owned[1]);
        for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i)
            out += " " + std::to_string(torv::sim::CarSettings(c.settings).at(i));
        std::snprintf(line, sizeof line, " %d %.3f %.3f %.3f %.3f\n", c.ref_final, c.cond_value,
                      static_cast<double>(c.cond_a), static_cast<double>(c.cond_b), static_cast<double>(c.cond_c));
        out += line;
    }
    for (const std::string& w : s.wheels) out += w + "\n";
    for (const auto& license : s.licenses)
        for (const auto& test : license) out += std::to_string(test.result) + ":" + std::to_string(test.time) + " ";
    return out;
}

TEST(VxModeLicences, AFixedCareerEndsInAPinnedState) {
    VxMode m = fresh();
    ASSERT_EQ(m.buy_car("road", 1), 0);
    ASSERT_TRUE(m.buy_part(60));
    ASSERT_TRUE(m.fit_part(60));
    ASSERT_TRUE(m.buy_all_tires());
    ASSERT_TRUE(m.buy_part(20));
    ASSERT_TRUE(m.fit_part(20));
    ASSERT_TRUE(m.buy_wheel("rim"));
    ASSERT_TRUE(m.fit_wheel(0, "rim"));
    for (int t = 1; t <= 8; ++t) m.record_license(test_key("L0B", t), true, 59.5 + t);
    // New cars go in at index 0 and push the others up. The road car moves to 1 here and to 2 when
    // pricy7 arrives, and selling index 0 brings it back to 1, where the run below expects it.
    ASSERT_EQ(m.add_prize_car_paint("rally", 0, "L0B0000"), 0);
    ASSERT_EQ(m.add_car("pricy7", 0), 0);
    EXPECT_EQ(m.sell_car(0), 1);
    // The run is given twice, as 4000 metres for the wear and as 2000 units of two metres for the
    // distance.
    m.end_run(1, VxMode::driven(VxMode::run_condition(m.state.garage[1]), 4000.0f), 2000u);
    ASSERT_TRUE(m.wash());
    ASSERT_TRUE(m.change_oil());

    // The run made progress before its digest counts.
    ASSERT_EQ(m.state.garage.size(), 2u);
    ASSERT_EQ(m.state.ride, 1);
    ASSERT_TRUE(m.license_held(0));
    ASSERT_EQ(m.state.garage[1].text3, "rim");
    // In order: starting credits, the car, part 60, the other six tyres of the set at 600, part
    // 20, the wheel, 1 back for pricy7, the wash and the oil. That leaves 86,001.
    ASSERT_EQ(m.state.credits, 100000 - 10000 - 100 - 600 - 2000 - 1000 + 1 - 50 - 250);
    ASSERT_EQ(m.state.distance, 4000.0);
    const std::string text = state_text(m.state);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // A digest cannot show what differs, so a failure prints the whole text.
    EXPECT_EQ(torv::sha256_hex(bytes), "a14fa4d3a5108ad0263f712ddca1fc93c7f01a639172f38f6e8bf2a39cbcb0cb") << text;
}

} // namespace
