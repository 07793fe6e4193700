/*
 * Tests the text and settings helpers of the career code: licence, medal and check names, credit
 * amounts, record dates and stamps, and the copying of default settings for a part type. Most
 * tests run a table of inputs and expected results, including values outside the enums. A record
 * stamp counts local seconds since 2000 and 0 stands for no record, so the stamp and date tests
 * depend on each other's convention. The last test compares dates and amounts with output from
 * python3.
 */
#include "engine/third_game_career/career_texts.h"

#include "engine/race/menu_time_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using torv::game::Check;
using torv::game::License;
using torv::game::Medal;
using torv::text::Language;

TEST(CareerTexts, LicencesByNameAndMenuId) {
    // The position in this list is the License value. The last one is named R but has the menu id
    // d, so an id cannot be made by lowering the name.
    const std::vector<std::pair<const char*, const char*>> table = {
        {"B", "b"}, {"A", "a"}, {"IB", "ib"}, {"IA", "ia"}, {"S", "s"}, {"R", "d"},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto l = static_cast<License>(i);
        EXPECT_EQ(torv::game::license_name(l), table[i].first);
        EXPECT_EQ(torv::game::license_menu_id(l), table[i].second);
        EXPECT_EQ(torv::game::license_from_menu_id(table[i].second), l);
    }
    // Casting an outside value must give the fallback text and not index past a name table.
    for (int outside : {-1, 6, 1000, std::numeric_limits<int>::min()}) {
        EXPECT_EQ(torv::game::license_name(static_cast<License>(outside)), "-") << outside;
        EXPECT_EQ(torv::game::license_menu_id(static_cast<License>(outside)), "") << outside;
    }
    // The match is exact: capitals, a trailing space and the empty string all give none, and so
    // does r, since the id of R is d.
    for (const char* id : {"IB", "B", "r", "", "ib ", "D"})
        EXPECT_EQ(torv::game::license_from_menu_id(id), License::none) << id;
    EXPECT_EQ(static_cast<int>(torv::game::license_from_menu_id("d")), 5);
}

TEST(CareerTexts, MedalAndCheckNames) {
    EXPECT_EQ(torv::game::medal_name(Medal::gold), "gold");
    EXPECT_EQ(torv::game::medal_name(Medal::silver), "silver");
    EXPECT_EQ(torv::game::medal_name(Medal::bronze), "bronze");
    EXPECT_EQ(torv::game::medal_name(static_cast<Medal>(3)), "none");
    EXPECT_EQ(torv::game::medal_name(static_cast<Medal>(-1)), "none");
    const std::vector<std::pair<int, const char*>> checks = {
        {0, ""},
        {1, "00cmn/not_for_buy"},
        {2, "00cmn/no_money"},
        {3, "00cmn/max_car"},
        {4, "00cmn/not_for_sell"},
        {5, "00cmn/ride_car"},
        {6, "00cmn/not_for_change_wheel"},
        {7, "ts/already_you_have"},
        {8, "ts/already_you_have_all_tires"},
        {9, "ts/not_exist"},
        {10, "hm/need_dirt_tire"},
        {11, "lc/no_license"},
        {12, "lc/no_last_exam"},
        {13, "00cmn/license_violation"},
        {14, "00cmn/regulation_violation"},
        {15, "?"},
        {16, "?"},
        {-1, "?"},
    };
    for (const auto& [code, text] : checks) EXPECT_EQ(torv::game::check_name(static_cast<Check>(code)), text) << code;
    EXPECT_EQ(torv::game::check_name(Check::need_dirt_tire), "hm/need_dirt_tire");
}

TEST(CareerTexts, CreditsWithThousandsSeparators) {
    // The sign must not count as a digit, or -123 would gain a comma. The lowest value has no
    // positive counterpart in 64 bits, so negating it as a signed number would overflow.
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {1000, "1,000"},
        {100, "100"},
        {-1234, "-1,234"},
        {-123, "-123"},
        {0, "0"},
        {999, "999"},
        {1234567, "1,234,567"},
        {-100000, "-100,000"},
        {std::numeric_limits<std::int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<std::int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [amount, text] : cases) EXPECT_EQ(torv::game::format_credits(amount), text) << amount;
    EXPECT_EQ(torv::game::credits_text(2500000), "Cr. 2,500,000");
    EXPECT_EQ(torv::game::prize_remain_text("Prize", -5000), "Prize Cr. -5,000");
    // 61234 ms is 1 minute, 1 second and 234 ms.
    EXPECT_EQ(torv::game::format_time_ms(61234), "1'01.234");
    EXPECT_EQ(torv::game::format_time_ms(359999999), torv::race::menu_time_text(359999999u));
}

// Days count from 0 for 1 January 2000, so day 59 is 29 February: 31 days of January and 28 of
// February have passed.
std::uint32_t stamp_of(std::uint32_t days, std::uint32_t seconds = 0) { return days * 86400 + seconds; }

TEST(CareerTexts, RecordDates) {
    // Stamp 0 means no date and gives 0x7F bytes in place of digits. Stamp 1 is the first to show
    // a real date.
    EXPECT_EQ(torv::game::record_date_text(0, Language::EnglishUs), "\x7F\x7F/\x7F\x7F/\x7F\x7F");
    EXPECT_EQ(torv::game::record_date_text(0, Language::Japanese), "\x7F\x7F/\x7F\x7F/\x7F\x7F");
    EXPECT_EQ(torv::game::record_date_text(1, Language::EnglishUs), "01/01/00");
    EXPECT_EQ(torv::game::record_date_text(1, Language::Japanese), "00/01/01");
    struct Case {
        std::uint32_t stamp;
        const char* day_first;
    };
    // Four years make 1461 days, so 1461 + 31 + 28 is 29 February 2004, and day 1460 is the last
    // of 2003. A century of 25 such groups makes 36525 days. The highest stamp falls on day 49710,
    // which is 34 groups and 36 days: 6 February of the year shown as 36.
    const std::vector<Case> cases = {
        {stamp_of(59), "29/02/00"},          // 2000 is a leap year
        {stamp_of(60, 86399), "01/03/00"},
        {stamp_of(365), "31/12/00"},
        {stamp_of(366), "01/01/01"},
        {stamp_of(1461 + 31 + 28), "29/02/04"},
        {stamp_of(1461 + 31 + 29), "01/03/04"},
        {stamp_of(1460, 86399), "31/12/03"},
        // 2100 is no leap year, but the game counts it as one: 2100-03-01 shows as 29 February.
        {stamp_of(36525 + 31 + 28), "29/02/00"},
        {0xFFFFFFFFu, "06/02/36"}, // 2136-02-07, a day behind
    };
    for (const Case& c : cases) EXPECT_EQ(torv::game::record_date_text(c.stamp, Language::German), c.day_first) << c.stamp;
    EXPECT_EQ(torv::game::record_date_text(stamp_of(1461 + 31 + 28), Language::Japanese), "04/02/29");
}

// Sets the process's time zone for the scope and puts the old one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The text is copied at once, because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("TZ")) old_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; local time conversions might otherwise keep the old
        // zone.
        tzset();
    }
    ~TimeZone() {
        if (old_) setenv("TZ", old_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    // Empty when TZ was not set at all, which the destructor restores with unsetenv; a TZ set to
    // an empty string is kept apart from that.
    std::optional<std::string> old_;
};

std::chrono::system_clock::time_point at(std::int64_t unix_seconds) {
    return std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
}

constexpr std::int64_t kY2000 = 946684800; // 2000-01-01 00:00:00 UTC

// Each zone lives in its own block, so the first is undone before the second is set. TZ belongs to
// the whole process.
TEST(CareerTexts, RecordStampsCountLocalSecondsSince2000) {
    {
        TimeZone utc("UTC");
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000)), 1u);
        // Times before 2000 and the first second itself give 1, because 0 is taken to mean no
        // record.
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 - 1)), 1u);
        EXPECT_EQ(torv::game::record_stamp_now(at(0)), 1u);
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 + 1)), 1u);
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 + 2)), 2u);
        // 3723 seconds are 1 hour, 2 minutes and 3 seconds into the first day of 2001.
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 + 86400 * 366 + 3723)), 86400u * 366 + 3723);
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 + 0xFFFFFFFELL)), 0xFFFFFFFEu);
        // 0xFFFFFFFE is the highest stamp handed out; one second later the result falls back to 1.
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 + 0xFFFFFFFFLL)), 1u);
        const std::uint32_t now = torv::game::record_stamp_now();
        EXPECT_GT(now, 86400u * 365 * 20); // after 2020
    }
    {
        // Nine hours ahead: 2000-01-01 09:00:00 UTC is local midnight.
        TimeZone ahead("JST-9");
        // POSIX zone strings count hours west of UTC, so -9 lies east. At midnight UTC it is 09:00
        // local, 9 * 3600 = 32400 seconds into 2000.
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000)), 32400u);
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 - 32400)), 1u);
        EXPECT_EQ(torv::game::record_stamp_now(at(kY2000 - 32399 + 86400)), 86401u);
    }
}

TEST(CareerTexts, RefreshSettingsCopiesThePartTypesGroup) {
    struct Case {
        std::int32_t type;
        // Both ends are included, so {13, 10, 10} copies one setting. The pair 1, 0 matches no
        // index.
        std::size_t first, last; // last < first: nothing
    };
    // The groups do not overlap and together cover positions 0 to 51; types 11 and 12 share one.
    const std::vector<Case> cases = {
        {1, 11, 12},  {5, 13, 14},  {11, 15, 20}, {12, 15, 20}, {13, 10, 10}, {17, 0, 9},
        {18, 21, 40}, {21, 41, 46}, {22, 47, 47}, {23, 48, 51}, {2, 1, 0},    {0, 1, 0},
        {-1, 1, 0},   {6, 1, 0},    {24, 1, 0},   {100, 1, 0},
    };
    torv::sim::CarSettings defaults;
    // The defaults are negative and the settings start at 1000, so each value tells its source and
    // its position: -12 is default 11.
    for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) defaults.at(i) = -1 - static_cast<int>(i);
    for (const Case& c : cases) {
        torv::sim::CarSettings s;
        for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) s.at(i) = 1000 + static_cast<int>(i);
        torv::game::refresh_settings(s, defaults, c.type);
        for (std::size_t i = 0; i < torv::sim::CarSettings::kCount; ++i) {
            const bool copied = i >= c.first && i <= c.last;
            EXPECT_EQ(s.at(i), copied ? defaults.at(i) : 1000 + static_cast<int>(i)) << c.type << " " << i;
        }
    }
    // Named members, not only positions: the brake balance and the gear ratios.
    torv::sim::CarSettings s;
    torv::game::refresh_settings(s, defaults, 1);
    // Ties names to positions: the front brake value is setting 11, the first gear ratio 0 and the
    // gear slider 9.
    EXPECT_EQ(s.brake_controller.front, -12);
    EXPECT_EQ(s.brake_controller.rear, -13);
    torv::game::refresh_settings(s, defaults, 17);
    EXPECT_EQ(s.gear_ratios[0], -1);
    EXPECT_EQ(s.gear_slider, -10);
    // Neither refresh covers the drivetrain, so it keeps its initial 0.
    EXPECT_EQ(s.drivetrain, 0);
}

// python3's calendar and number formatting agree with ours: dates up to 2100-02-28 (the
// game's four-year rule holds until then) and 1,000 seeded amounts.
TEST(CareerTexts, DatesAndCreditsAgreeWithPython) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    // The fixed seed gives the same inputs on each run. Shifting the random amounts right by 0 to
    // 62 bits spreads them over short and long numbers.
    kelv::test::write_file(dir / "dates.py", R"PY(
import datetime, random
rng = random.Random(325)
start = datetime.datetime(2000, 1, 1)
last = int((datetime.datetime(2100, 2, 28, 23, 59, 59) - start).total_seconds())
stamps = [1, 59 * 86400, 60 * 86400, last, last - 86400 * 365] + [rng.randint(1, last) for _ in range(2000)]
for s in stamps:
    d = start + datetime.timedelta(seconds=s)
    print("d", s, d.strftime("%d/%m/") + "%02d" % (d.year % 100), "%02d" % (d.year % 100) + d.strftime("/%m/%d"))
amounts = [0, -1, 999, -999, 1000, -1000, 2**63 - 1, -2**63]
amounts += [rng.randint(-2**63, 2**63 - 1) >> rng.randint(0, 62) for _ in range(1000 - len(amounts))]
for n in amounts:
    print("c", n, format(n, ","))
)PY");
    const auto out = kelv::test::command_output("python3 '" + (dir / "dates.py").string() + "'");
    ASSERT_EQ(out.status, 0) << out.out;
    std::istringstream lines(out.out);
    std::string kind;
    int dates = 0, amounts = 0;
    // Each line starts with its kind: d is followed by a stamp and two date texts, c by an amount
    // and its text. No field holds a space, so >> can split them.
    while (lines >> kind) {
        if (kind == "d") {
            std::uint32_t stamp = 0;
            std::string day_first, year_first;
            lines >> stamp >> day_first >> year_first;
            EXPECT_EQ(torv::game::record_date_text(stamp, Language::EnglishUk), day_first) << stamp;
            EXPECT_EQ(torv::game::record_date_text(stamp, Language::Japanese), year_first) << stamp;
            ++dates;
        } else {
            std::int64_t amount = 0;
            std::string text;
            lines >> amount >> text;
            EXPECT_EQ(torv::game::format_credits(amount), text) << amount;
            ++amounts;
        }
    }
    // Five fixed stamps and 2000 random ones. Without these counts, missing or cut-off output
    // would pass with few comparisons or none.
    EXPECT_EQ(dates, 2005);
    EXPECT_EQ(amounts, 1000);
}

} // namespace
