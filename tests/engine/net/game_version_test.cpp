/*
 * Fixes the rules by which versions are read, compared and offered to the player, along with the
 * texts shown when a host, a disc or the relay stands in the way. parse_game_version turns text
 * into a GameVersion; compare_core orders two of them by number, and update_available,
 * meets_minimum and the prompt functions build their answers on that order. A version whose
 * numbers are all zero stands for "not known" throughout. The texts are compared word for word, so
 * a change of wording has to be made here as well.
 */
#include "engine/net/game_version.h"
#include "engine/base/log.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using torv::net::GameVersion;

// Short builder for the tables below; without a suffix it gives a plain release.
GameVersion v(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::string suffix = {}) {
    return GameVersion{a, b, c, std::move(suffix)};
}

TEST(GameVersion, NumberAndTextWithSuffix) {
    EXPECT_EQ(GameVersion{}.to_string(), "0.0.0");
    EXPECT_TRUE(GameVersion{}.none());
    EXPECT_EQ(v(1, 12, 3).to_string(), "1.12.3");
    constexpr auto top = std::numeric_limits<std::uint16_t>::max();
    EXPECT_EQ(v(top, 0, top).number(), "65535.0.65535");
    EXPECT_EQ(v(0, 1, 0, "-rc2").number(), "0.1.0");
    EXPECT_EQ(v(0, 1, 0, "-rc2").to_string(), "0.1.0-rc2");
    EXPECT_FALSE(v(0, 0, 0, "-x").to_string().empty());
    // none() looks at the three numbers alone. A zero version with a suffix therefore counts as
    // unknown, although its text is not empty.
    EXPECT_TRUE(v(0, 0, 0, "-x").none());
}

// Equality includes the suffix, unlike compare_core, so two versions can compare as 0 and still be
// unequal.
TEST(GameVersion, EqualOnlyWhenEveryPartIs) {
    EXPECT_EQ(v(1, 2, 3), v(1, 2, 3));
    EXPECT_NE(v(1, 2, 3), v(1, 2, 4));
    EXPECT_NE(v(1, 2, 3), v(1, 3, 3));
    EXPECT_NE(v(1, 2, 3), v(2, 2, 3));
    EXPECT_NE(v(1, 2, 3), v(1, 2, 3, "b"));
}

struct ParseCase {
    std::string text;
    bool ok;
    GameVersion expect;
};

class ParseVersion : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseVersion, AcceptsThreeNumbersAndASuffix) {
    const auto got = torv::net::parse_game_version(GetParam().text);
    // This has to stop the test on a mismatch; the value is read below only when there is one.
    ASSERT_EQ(got.has_value(), GetParam().ok) << GetParam().text;
    if (got) { EXPECT_EQ(*got, GetParam().expect) << GetParam().text; }
}

// Accepted text is three numbers up to 65535 with an optional suffix, and nothing before or after.
// A number has at most six digits including leading zeros, so 000065 is read as 65 and 0000065 is
// refused. A suffix needs a hyphen and 1 to 31 characters after it; letters, digits and dots pass,
// an underscore does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseVersion,
    testing::Values(ParseCase{"0.1.0", true, v(0, 1, 0)}, ParseCase{"65535.65535.65535", true, v(65535, 65535, 65535)},
                    ParseCase{"1.2.3-rc1", true, v(1, 2, 3, "-rc1")}, ParseCase{"1.2.3 beta", false, {}},
                    ParseCase{"007.0.1", true, v(7, 0, 1)}, ParseCase{"65536.0.0", false, {}},
                    ParseCase{"0.65536.0", false, {}}, ParseCase{"0.0.65536", false, {}},
                    ParseCase{"1.2", false, {}}, ParseCase{"1.2.", false, {}}, ParseCase{"a.b.c", false, {}},
                    ParseCase{"", false, {}}, ParseCase{"-1.0.0", false, {}}, ParseCase{" 1.0.0", false, {}},
                    ParseCase{"1..0", false, {}}, ParseCase{"1.2.3.4", false, {}}, ParseCase{"1.2.3.", false, {}},
                    ParseCase{"99999999999999999999.0.0", false, {}}, ParseCase{"1.2.3-", false, {}},
                    ParseCase{"1.2.3-rc.1", true, v(1, 2, 3, "-rc.1")}, ParseCase{"1.2.3-a_b", false, {}},
                    ParseCase{"1.2.3rc", false, {}}, ParseCase{"000065.0.0", true, v(65, 0, 0)},
                    ParseCase{"0000065.0.0", false, {}}, ParseCase{"1.2.3-" + std::string(31, 'x'), true, v(1, 2, 3, "-" + std::string(31, 'x'))},
                    ParseCase{"1.2.3-" + std::string(32, 'x'), false, {}}));

TEST(ParseVersion, ThreeHundredDigitsAreNoVersion) {
    EXPECT_FALSE(torv::net::parse_game_version(std::string(300, '9') + ".0.0"));
    // Leading zeros count as digits: at most six in a number.
    EXPECT_FALSE(torv::net::parse_game_version("0.0." + std::string(300, '0') + "1"));
}

// The result is -1, 0 or 1, and the first number that differs decides: 1.0.0 is above 0.9.9.
TEST(VersionRules, CompareIgnoresTheSuffix) {
    EXPECT_EQ(torv::net::compare_core(v(0, 1, 0, "-rc"), v(0, 1, 0)), 0);
    EXPECT_EQ(torv::net::compare_core(v(0, 1, 0), v(0, 2, 0)), -1);
    EXPECT_EQ(torv::net::compare_core(v(1, 0, 0), v(0, 9, 9)), 1);
    EXPECT_EQ(torv::net::compare_core(v(0, 0, 2), v(0, 0, 1)), 1);
}

// prompt is 0 for no prompt, 1 for an update on offer and 2 for one that is required. startup
// tells whether the prompt appears at launch, which also depends on the version the player
// dismissed.
struct RuleCase {
    const char* note;
    GameVersion version, latest, minimum, dismissed;
    bool available, meets;
    int prompt;
    bool startup;
};

class VersionRules : public testing::TestWithParam<RuleCase> {};

TEST_P(VersionRules, OfferAndRequirement) {
    const RuleCase& c = GetParam();
    EXPECT_EQ(torv::net::update_available(c.version, c.latest), c.available);
    EXPECT_EQ(torv::net::meets_minimum(c.version, c.minimum), c.meets);
    EXPECT_EQ(torv::net::update_prompt(c.version, c.latest, c.minimum), c.prompt);
    EXPECT_EQ(torv::net::show_startup_prompt(c.version, c.latest, c.minimum, c.dismissed), c.startup);
}

// A failed minimum gives prompt 2 whether or not a newer release is known. With equal numbers, a
// version with a suffix is offered the plain release, but a plain version is not offered one with
// a suffix. Dismissing silences the startup prompt for that version alone: after dismissing 0.2.0,
// a latest of 0.3.0 shows again. The prompt value itself ignores the dismissal. Empty versions ask
// for nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionRules,
    testing::Values(
        RuleCase{"same", v(0, 1, 0), v(0, 1, 0), {}, {}, false, true, 0, false},
        RuleCase{"prerelease_of_latest", v(0, 1, 0, "-rc"), v(0, 1, 0), {}, {}, true, true, 1, true},
        RuleCase{"latest_with_suffix", v(0, 1, 0), v(0, 1, 0, "-b"), {}, {}, false, true, 0, false},
        RuleCase{"nothing_known", v(0, 1, 0), {}, {}, {}, false, true, 0, false},
        RuleCase{"newer", v(0, 1, 0), v(0, 2, 0), {}, {}, true, true, 1, true},
        RuleCase{"older_latest", v(0, 2, 0), v(0, 1, 9), {}, {}, false, true, 0, false},
        RuleCase{"newer_dismissed", v(0, 1, 0), v(0, 2, 0), {}, v(0, 2, 0), true, true, 1, false},
        RuleCase{"newer_than_dismissed", v(0, 1, 0), v(0, 3, 0), {}, v(0, 2, 0), true, true, 1, true},
        RuleCase{"minimum_equal", v(0, 1, 0), {}, v(0, 1, 0), {}, false, true, 0, false},
        RuleCase{"minimum_newer", v(0, 1, 0), {}, v(0, 1, 1), {}, false, false, 2, true},
        RuleCase{"minimum_dismissed", v(0, 1, 0), {}, v(0, 1, 1), v(0, 1, 1), false, false, 2, false},
        RuleCase{"required_and_available", v(0, 1, 0), v(0, 4, 0), v(0, 2, 0), {}, true, false, 2, true},
        RuleCase{"required_latest", v(0, 1, 0), v(0, 2, 0), v(0, 2, 0), {}, true, false, 2, true},
        RuleCase{"current_over_minimum", v(0, 2, 0), v(0, 2, 0), v(0, 1, 0), {}, false, true, 0, false},
        RuleCase{"older_dismissed", v(0, 1, 0), v(0, 2, 0), {}, v(0, 1, 5), true, true, 1, true}),
    [](const auto& info) { return std::string(info.param.note); });

// The latest version is named first and the minimum is used when no latest is known. The result is
// free of a suffix.
TEST(VersionRules, PromptVersionDropsTheSuffix) {
    EXPECT_EQ(torv::net::prompt_version(v(0, 2, 0, "-x"), v(0, 1, 5)), v(0, 2, 0));
    EXPECT_EQ(torv::net::prompt_version({}, v(0, 1, 5, "-y")), v(0, 1, 5));
    EXPECT_TRUE(torv::net::prompt_version({}, {}).none());
}

struct LinkCase {
    const char* url;
    const char* asset;
    const char* download;
    const char* notes;
};

class UpdateLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(UpdateLinks, DownloadAndNotes) {
    // The function returns the download address first and the notes page second.
    const auto [download, notes] = torv::net::update_links(GetParam().url, GetParam().asset);
    EXPECT_EQ(download, GetParam().download);
    EXPECT_EQ(notes, GetParam().notes);
}

INSTANTIATE_TEST_SUITE_P(
    Templates, UpdateLinks,
    testing::Values(
        LinkCase{"https://srv/r/download/v2/{asset}", "kelv-android.apk",
                 "https://srv/r/download/v2/kelv-android.apk", "https://srv/r"},
        LinkCase{"https://srv/r/download/v2/{asset}", "", "https://srv/r", "https://srv/r"},
        LinkCase{"https://srv/files/{asset}?x=1", "a.zip", "https://srv/files/a.zip?x=1",
                 "https://srv/files"},
        LinkCase{"https://srv/page", "a.zip", "https://srv/page", "https://srv/page"},
        LinkCase{"base/files/{asset}", "a.zip", "base/files/a.zip", "base/files"},
        LinkCase{"base/download/version/{asset}", "a.zip", "base/download/version/a.zip", "base"},
        LinkCase{"base/files/{asset", "a.zip", "base/files/{asset", "base/files/{asset"},
        LinkCase{"{asset}", "a.zip", "a.zip", ""}, LinkCase{"", "a.zip", "", ""},
        LinkCase{"https://srv/download/x/download/{asset}", "f", "https://srv/download/x/download/f",
                 "https://srv/download/x"}));

} // namespace

namespace {

using torv::net::RelayWait;

TEST(VersionRules, TheCasesOfTheRulesTable) {
    EXPECT_EQ(torv::net::compare_core(v(1, 2, 3, "-beta"), v(1, 2, 3)), 0);
    EXPECT_TRUE(torv::net::update_available(v(1, 2, 3, "-beta"), v(1, 2, 3)));
    EXPECT_FALSE(torv::net::update_available(v(1, 2, 3), v(1, 2, 3)));
    EXPECT_FALSE(torv::net::update_available(v(1, 2, 3), v(0, 0, 0)));
    // Numbers are compared as numbers: 1.10.0 is newer than 1.2.3, though it would sort lower as
    // text.
    EXPECT_TRUE(torv::net::update_available(v(1, 2, 3), v(1, 10, 0)));
    EXPECT_TRUE(torv::net::meets_minimum(v(0, 1, 0), v(0, 0, 0)));
    EXPECT_FALSE(torv::net::meets_minimum(v(0, 1, 0), v(0, 1, 1)));
    EXPECT_EQ(torv::net::parse_game_version("007.1.2"), v(7, 1, 2));
    // Pins the build's own version and platform, so raising the game's version means changing this
    // line too.
    EXPECT_EQ(torv::net::this_game_version(), v(0, 9, 0));
    EXPECT_EQ(torv::net::this_platform(), torv::net::rv_linux);
}

TEST(RefusalTexts, VersionProtocolAndDisc) {
    // The first argument is the reader's own version and the second the host's. Suffixes are left
    // out of the text, and a host version of zero gives a sentence without numbers.
    EXPECT_EQ(torv::net::version_mismatch(v(0, 1, 0), v(0, 2, 0)), "update required: the host has version 0.2.0 (you have 0.1.0)");
    EXPECT_EQ(torv::net::version_mismatch(v(0, 3, 0, "-x"), v(0, 2, 0, "-y")),
              "the host has an older version (0.2.0, you have 0.3.0): the host needs to update");
    EXPECT_EQ(torv::net::version_mismatch(v(0, 3, 0), v(0, 0, 0, "-y")),
              "the host has an older version of the game: the host needs to update");
    // The argument is the reader's protocol; the host's, 6, comes from the build. A higher number
    // than the host's blames the host, a lower one asks the reader to update.
    EXPECT_EQ(torv::net::protocol_mismatch(7),
              "the host has an older version of the game (online protocol 6, yours 7): the host needs to update");
    const std::string older = torv::net::protocol_mismatch(5);
    // rfind from position 0 returns 0 just when the text starts with this prefix. The end is
    // checked separately because it holds the application's name.
    EXPECT_EQ(older.rfind("update required: the host has a newer version of the game (online protocol 6, yours 5). Please update ", 0), 0u)
        << older;
    EXPECT_TRUE(older.ends_with(torv::app_identity().name + " to play online")) << older;
    // Here the host's disc comes first. Equal names with different ids read as "another version
    // of" the same disc, since repeating the name would not tell them apart. An empty disc gets a
    // fixed name.
    EXPECT_EQ(torv::net::disc_mismatch({"vx4:a", "a copy of another game"}, {"vx4:b", "a copy of another game"}),
              "the host plays another version of a copy of another game; discs must match");
    EXPECT_EQ(torv::net::disc_mismatch({"vx4", "another game"}, {}),
              "the host plays another game, you a Pistaro 3 release; discs must match");
}

struct WaitCase {
    RelayWait wait;
    const char* text;
};

class RelayWaitText : public testing::TestWithParam<WaitCase> {};

TEST_P(RelayWaitText, NamesThePlaceAndTheMinutes) { EXPECT_EQ(torv::net::relay_wait_text(GetParam().wait), GetParam().text); }

// Minutes are rounded to the nearest and shown from 60 seconds up: 150 s gives 3, 89 s gives 1 and
// 90 s gives 2, while 59 s or an unknown time (-1) shows none. Place 0 means no place is known
// yet. Numbers ending in 11, 12 or 13 take "th", so 112th but 122nd. When not waiting, the text is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Places, RelayWaitText,
    testing::Values(WaitCase{{true, 2, 150}, "Relay busy: 2nd in line, about 3 min"}, WaitCase{{false, 2, 150}, ""},
                    WaitCase{{true, 0, 150}, "Asking the relay server..."}, WaitCase{{true, 1, -1}, "Relay busy: 1st in line"},
                    WaitCase{{true, 3, 59}, "Relay busy: 3rd in line"}, WaitCase{{true, 4, 60}, "Relay busy: 4th in line, about 1 min"},
                    WaitCase{{true, 11, 89}, "Relay busy: 11th in line, about 1 min"},
                    WaitCase{{true, 12, 90}, "Relay busy: 12th in line, about 2 min"}, WaitCase{{true, 13, 0}, "Relay busy: 13th in line"},
                    WaitCase{{true, 21, 0}, "Relay busy: 21st in line"}, WaitCase{{true, 112, 0}, "Relay busy: 112th in line"},
                    WaitCase{{true, 122, 0}, "Relay busy: 122nd in line"}, WaitCase{{true, 103, 0}, "Relay busy: 103rd in line"}));

// Kinds outside 1 to 5 get a general text instead of an empty or null one, so a value this build
// does not know can still be shown.
TEST(FlagText, EachKindAndAnyOther) {
    EXPECT_STREQ(torv::net::flag_text(torv::net::FlagKind{1}), "faster than its car can go");
    EXPECT_STREQ(torv::net::flag_text(torv::net::FlagKind{2}), "jumped along the track");
    EXPECT_STREQ(torv::net::flag_text(torv::net::FlagKind{3}), "accelerated beyond what a car can");
    EXPECT_STREQ(torv::net::flag_text(torv::net::FlagKind{4}), "finish time others did not see");
    EXPECT_STREQ(torv::net::flag_text(torv::net::FlagKind{5}), "moves unlike its car");
    EXPECT_STREQ(torv::net::flag_text(torv::net::FlagKind{0}), "unusual driving");
    EXPECT_STREQ(torv::net::flag_text(torv::net::FlagKind{200}), "unusual driving");
}

} // namespace
