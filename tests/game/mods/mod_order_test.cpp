// The mods' load order: priority lines rewritten in mod.ini, moves, the pack-folder test, and
// the scanner reading back what was written.

#include "game/mods/mod_order.h"

#include "engine/vfs/vfs.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelv::settings {
namespace {

// The whole resulting text is compared, so line endings, comments and a byte order mark that must
// survive are checked along with the number.
struct PriorityCase {
    const char* name;
    std::string text;
    std::int32_t priority;
    std::string want;
};

class WithPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(WithPriority, Table) { EXPECT_EQ(with_priority(GetParam().text, GetParam().priority), GetParam().want); }

// A priority line inside [mod] is replaced whole, its comment included. Without one, the new line
// goes after the section's last content line, where blanks and comments do not count as content,
// so it lands above "# note". A text without the section gets [mod] put in front. Section names
// match in any case but the key does not, so Priority = 3 stays beside the new line. With two mod
// sections and no priority, the line goes into the later one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithPriority,
    ::testing::Values(
        PriorityCase{"crlf kept", "[mod]\r\nname = X\r\n", 4, "[mod]\r\nname = X\r\npriority = 4\r\n"},
        PriorityCase{"no section", "name = X\n", 2, "[mod]\npriority = 2\nname = X\n"},
        PriorityCase{"first priority of mod only", "[Mod]\npriority=1 ; old\n[other]\npriority = 9\n", 7,
                     "[Mod]\npriority = 7\n[other]\npriority = 9\n"},
        PriorityCase{"after the last content line", "[mod]\nname = X\n# note\n\n[cars]\n", 1,
                     "[mod]\nname = X\npriority = 1\n# note\n\n[cars]\n"},
        PriorityCase{"capital key is another key", "[mod]\nPriority = 3\n", 5, "[mod]\nPriority = 3\npriority = 5\n"},
        PriorityCase{"empty text", "", 0, "[mod]\npriority = 0\n"},
        PriorityCase{"lone carriage return", "[mod]\rx\nname = Y", -3, "[mod]\rx\nname = Y\npriority = -3\n"},
        PriorityCase{"empty section", "[mod]\n\n; c\n", 8, "[mod]\npriority = 8\n\n; c\n"},
        PriorityCase{"byte order mark", "\xEF\xBB\xBF [ MOD ]\nname = Z\n", 6, "\xEF\xBB\xBF [ MOD ]\nname = Z\npriority = 6\n"},
        PriorityCase{"header without bracket ends the section", "[mod]\nname = X\n[broken\npriority = 2\n", 4,
                     "[mod]\nname = X\npriority = 4\n[broken\npriority = 2\n"},
        PriorityCase{"second mod section", "[mod]\n[a]\n[MOD]\nv = 1\n", 9, "[mod]\n[a]\n[MOD]\nv = 1\npriority = 9\n"},
        PriorityCase{"lowest number", "[mod]\npriority = 1\n", std::numeric_limits<std::int32_t>::min(),
                     "[mod]\npriority = -2147483648\n"}),
    [](const auto& info) { return kelv::test::case_name(info.param.name); });

// Gives a braced list its type, and its parentheses keep the commas from splitting a macro's
// arguments.
std::vector<ModPlace> places(std::initializer_list<ModPlace> list) { return list; }

// Equal priorities sort by id from high to low, so b, ab, a. The moves below rely on this tie
// rule.
TEST(SortPlaces, HighestFirstThenIdDescending) {
    auto p = places({{"a", 1}, {"b", 1}, {"ab", 1}, {"z", 5}, {"y", -2}});
    sort_places(p);
    EXPECT_EQ(p, places({{"z", 5}, {"b", 1}, {"ab", 1}, {"a", 1}, {"y", -2}}));
}

// changed holds only the mods whose number must be rewritten; an empty list means nothing moves.
struct MoveCase {
    const char* name;
    std::vector<ModPlace> places;
    std::size_t index;
    int step;
    std::vector<ModPlace> changed;
};

class MoveMod : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveMod, Table) {
    const MoveCase& c = GetParam();
    EXPECT_EQ(move_mod(c.places, c.index, c.step), c.changed);
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Step -1 moves towards the front. A tie is enough where the id already sorts first: b needs only
// a's 5 to pass it, while a must go from 1 to 2 to pass b. In the renumbering case d goes above a:
// 3 is enough for d, but b and c must stay ahead of d and rise to 4, and a keeps its 3. Steps
// other than one place, and places outside the list, change nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveMod,
    ::testing::Values(
        MoveCase{"b up over a", {{"a", 5}, {"b", 3}}, 1, -1, {{"b", 5}}},
        MoveCase{"equal priorities", {{"b", 1}, {"a", 1}}, 1, -1, {{"a", 2}}},
        MoveCase{"a down below b", {{"a", 5}, {"b", 3}}, 0, 1, {{"b", 5}}},
        MoveCase{"first up", {{"a", 5}, {"b", 3}}, 0, -1, {}},
        MoveCase{"last down", {{"a", 5}, {"b", 3}}, 1, 1, {}},
        MoveCase{"index beyond", {{"a", 5}, {"b", 3}}, 2, -1, {}},
        MoveCase{"step two", {{"a", 5}, {"b", 3}, {"c", 1}}, 2, -2, {}},
        MoveCase{"renumbers upwards as needed", {{"c", 3}, {"b", 3}, {"a", 3}, {"d", 1}}, 3, -1,
                 {{"c", 4}, {"b", 4}, {"d", 3}}},
        MoveCase{"saturates at the limit", {{"a", kMax}, {"b", kMax}}, 1, -1, {}},
        MoveCase{"up to the limit", {{"b", kMax}, {"a", kMax - 1}}, 1, -1, {{"a", kMax}}}),
    [](const auto& info) { return kelv::test::case_name(info.param.name); });

TEST(MoveMod, ListsInListOrderWhateverTheInputOrder) {
    // The index counts in sorted order, not in the order given: place 1 is b, behind a with 5,
    // though a is written second.
    EXPECT_EQ(move_mod(places({{"b", 3}, {"a", 5}}), 1, -1), places({{"b", 5}}));
}

TEST(HasPackTextures, Table) {
    for (const char* yes : {"car/x.dds", "crs/a", "photo/x.img", "projects/p/x.tex", "character/x"})
        EXPECT_TRUE(has_pack_textures(yes)) << yes;
    // Folder names are matched in their exact case and need something after them, so Car/x and a
    // bare car fail. Some extensions are ruled out even inside a matching folder, such as
    // car/x.pat and crs/x.pss.
    for (const char* no : {"car/x.pat", "menu/a.mproject", "Car/x", "sound/x", "menu/a.gpb", "race/x.adc", "crs/x.pss", "car"})
        EXPECT_FALSE(has_pack_textures(no)) << no;
}

// Takes the text through with_priority, a real file and the scanner. The byte order mark and the
// CRLF endings must not hide the section: the name still reads as Marked, and 42 has taken the
// place of 1.
TEST(WithPriority, TheScannerReadsBackTheWrittenPriority) {
    kelv::test::TempDir dir;
    const std::string text = "\xEF\xBB\xBF[Mod]\r\nname = Marked\r\npriority = 1\r\n";
    kelv::test::write_file(dir / "mods" / "m" / "mod.ini", with_priority(text, 42));
    torv::Vfs vfs(nullptr);
    vfs.scan_mods((dir / "mods").string(), nullptr);
    const auto mods = vfs.mods();
    ASSERT_EQ(mods->size(), 1u);
    EXPECT_EQ((*mods)[0].name, "Marked");
    EXPECT_EQ((*mods)[0].priority, 42);
}

} // namespace
} // namespace kelv::settings
