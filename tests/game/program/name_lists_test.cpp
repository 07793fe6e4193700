/*
 * Builds small program memories and checks which number-to-name lists ProgramTables finds in them.
 * A memory holds zero-terminated strings and runs of 8-byte entries, each a number and a name's
 * address; the search starts from an anchor string, goes to a word that points at it, and takes in
 * the run on both sides. Most tests vary one rule of that walk: the length a list needs, the names
 * it must or must not hold, and what ends it. The last tests cover tiny inputs, the route through
 * a core file and the cost of a huge list.
 */
#include "game/program/name_lists.h"

#include "tests/support/game_volume.h"
#include "tests/support/program_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kelv::menu::ProgramTables;
using kelv::test::ProgramMemory;
using Names = std::vector<std::pair<std::uint32_t, std::string>>;
using Map = std::map<int, std::string>;

constexpr std::uint32_t kBase = 0x100000;

Map map_of(const Names& names) {
    // emplace keeps the first name for a repeated number, as the lists under test must.
    Map m;
    for (const auto& [n, name] : names) m.emplace(static_cast<int>(n), name);
    return m;
}

ProgramTables find(const ProgramMemory& memory) { return ProgramTables::find(memory.bytes(), memory.base()); }

TEST(ProgramTables, AListNeedsMoreThanThreeNumbers) {
    ProgramMemory three(kBase);
    three.list({{0, "renault"}, {1, "zentova"}, {2, "alder"}});
    EXPECT_TRUE(find(three).makers.empty());

    ProgramMemory four(kBase);
    four.list({{0, "renault"}, {1, "zentova"}, {2, "alder"}, {3, "brenna"}});
    const ProgramTables tables = find(four);
    EXPECT_EQ(tables.makers, (Map{{0, "renault"}, {1, "zentova"}, {2, "alder"}, {3, "brenna"}}));
    EXPECT_TRUE(tables.tuners.empty()) << "the tuners need \"hks\"";
}

TEST(ProgramTables, MakersRefuseAListWithTheForbiddenNameAndSearchOn) {
    ProgramMemory memory(kBase);
    // "hks" decides between the two lists: the tuners need it and the makers refuse it, though
    // both lists start alike.
    const Names tuners = {{0, "renault"}, {1, "zentova"}, {2, "alder"}, {40, "hks"}, {41, "tuned"}};
    memory.list(tuners);
    // A later list with its own "renault" string: the next candidate.
    const Names makers = {{0, "renault"}, {1, "zentova"}, {2, "alder"}, {3, "brenna"}, {4, "corvan"}};
    memory.list(makers);
    const ProgramTables tables = find(memory);
    EXPECT_EQ(tables.tuners, map_of(tuners));
    EXPECT_EQ(tables.makers, map_of(makers));
}

TEST(ProgramTables, ARefusedListLetsTheNextPointerWordTry) {
    ProgramMemory memory(kBase);
    const std::uint32_t renault = memory.string("renault");
    const std::uint32_t zentova = memory.string("zentova");
    const std::uint32_t hks = memory.string("hks");
    const std::uint32_t a = memory.string("alder");
    const std::uint32_t b = memory.string("brenna");
    // Both lists point at the same "renault": the first holds "hks".
    memory.entries({{0, renault}, {1, zentova}, {2, hks}, {3, a}});
    // The search has to go on from one pointer to the next, since there is no second "renault"
    // string to find. Numbers starting at 7 show that a list need not begin at 0.
    memory.entries({{7, renault}, {8, zentova}, {9, a}, {10, b}});
    EXPECT_EQ(find(memory).makers, (Map{{7, "renault"}, {8, "zentova"}, {9, "alder"}, {10, "brenna"}}));
}

struct Ending {
    const char* name;
    // Makes the bad entry's (number, name address) in the memory.
    std::pair<std::uint32_t, std::uint32_t> (*make)(ProgramMemory&);
};

class ProgramTablesEnding : public testing::TestWithParam<Ending> {};

TEST_P(ProgramTablesEnding, EndsTheList) {
    ProgramMemory memory(kBase);
    const std::uint32_t renault = memory.string("renault");
    const std::uint32_t zentova = memory.string("zentova");
    const std::uint32_t a = memory.string("alder");
    const std::uint32_t b = memory.string("brenna");
    const std::uint32_t c = memory.string("corvan");
    const auto bad = GetParam().make(memory);
    // The bad entry comes fifth, after enough good ones for a list, so the result is a shorter
    // list and not an empty one. The good entries 5 and 6 behind it must stay out.
    memory.entries({{0, renault}, {1, zentova}, {2, a}, {3, b}, bad, {5, c}, {6, c}});
    EXPECT_EQ(find(memory).makers, (Map{{0, "renault"}, {1, "zentova"}, {2, "alder"}, {3, "brenna"}}));
}

// The cases sit at the limits: 0x1F and 0x7F lie just outside the printable range 0x20 to 0x7E,
// and 32 characters is one too many. All but the first keep the number 4, so the name alone is at
// fault. kBase - 1 would wrap to a huge offset if the base were subtracted unchecked.
INSTANTIATE_TEST_SUITE_P(
    Entries, ProgramTablesEnding,
    testing::Values(
        Ending{"Number4096", [](ProgramMemory& m) { return std::pair{4096u, m.string("dorn")}; }},
        Ending{"ControlCharacter", [](ProgramMemory& m) { return std::pair{4u, m.string("do\x1frn")}; }},
        Ending{"CharacterPast7E", [](ProgramMemory& m) { return std::pair{4u, m.string("do\x7frn")}; }},
        Ending{"Name32Characters", [](ProgramMemory& m) { return std::pair{4u, m.string(std::string(32, 'd'))}; }},
        Ending{"EmptyName", [](ProgramMemory& m) { return std::pair{4u, m.string("")}; }},
        Ending{"NameBelowBase", [](ProgramMemory&) { return std::pair{4u, kBase - 1}; }},
        Ending{"NamePastMemory",
               [](ProgramMemory& m) { return std::pair{4u, kBase + static_cast<std::uint32_t>(m.bytes().size())}; }}),
    [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(ProgramTables, ANameOf31CharactersIsAName) {
    ProgramMemory memory(kBase);
    const Names names = {{0, "renault"}, {1, "zentova"}, {2, std::string(31, 'x')}, {3, "brenna"}};
    memory.list(names);
    EXPECT_EQ(find(memory).makers, map_of(names));
}

TEST(ProgramTables, ANumbersFirstNameStays) {
    ProgramMemory memory(kBase);
    // The repeated 1 does not end the list; its second name is dropped and the walk goes on to 2
    // and 3.
    memory.list({{0, "renault"}, {1, "zentova"}, {1, "other"}, {2, "alder"}, {3, "brenna"}});
    EXPECT_EQ(find(memory).makers, (Map{{0, "renault"}, {1, "zentova"}, {2, "alder"}, {3, "brenna"}}));
}

TEST(ProgramTables, AnAnchorInsideALongerStringIsNoCandidate) {
    ProgramMemory memory(kBase);
    const std::uint32_t longer = memory.string("xrenault");
    const std::uint32_t zentova = memory.string("zentova");
    const std::uint32_t a = memory.string("alder");
    const std::uint32_t b = memory.string("brenna");
    // longer + 1 is the address of a well-formed "renault", but the byte before it is 'x', so no
    // string starts there and it is not taken as an anchor.
    memory.entries({{0, longer + 1}, {1, zentova}, {2, a}, {3, b}});
    EXPECT_TRUE(find(memory).makers.empty());
}

TEST(ProgramTables, FindsTheFourListsByTheirAnchors) {
    ProgramMemory memory(kBase);
    const Names makers = kelv::test::sample_makers();
    const Names tuners = {{0, "renault"}, {1, "zentova"}, {100, "hks"}, {101, "trial"}};
    const Names countries = {{0, "JP"}, {1, "US"}, {2, "GBR"}, {3, "FR"}, {4, "DE"}};
    const Names categories = {{0, "NORMAL"}, {1, "TUNING"}, {2, "CONCEPT"}, {3, "RACING"}};
    memory.list(categories);
    memory.list(countries);
    memory.list(tuners);
    memory.list(makers);
    const ProgramTables tables = find(memory);
    EXPECT_EQ(tables.makers, map_of(makers));
    EXPECT_EQ(tables.tuners, map_of(tuners));
    // The three-letter "GBR" is left out without ending the list, as 3 and 4 still follow.
    EXPECT_EQ(tables.countries, (Map{{0, "JP"}, {1, "US"}, {3, "FR"}, {4, "DE"}}));
    EXPECT_EQ(tables.categories, map_of(categories));
}

TEST(ProgramTables, AListWithoutItsRequiredNameIsRefused) {
    ProgramMemory memory(kBase);
    // Both lists have enough entries but lack "US" and "TUNING", which the accepted lists above
    // hold.
    memory.list({{0, "JP"}, {1, "FR"}, {2, "DE"}, {3, "IT"}});
    memory.list({{0, "NORMAL"}, {1, "CONCEPT"}, {2, "RACING"}, {3, "RALLY"}});
    const ProgramTables tables = find(memory);
    EXPECT_TRUE(tables.countries.empty());
    EXPECT_TRUE(tables.categories.empty());
}

TEST(ProgramTables, TheListRunsBackToItsStart) {
    ProgramMemory memory(kBase);
    // The anchor's entry is the list's last.
    const Names makers = {{5, "alder"}, {6, "brenna"}, {7, "zentova"}, {8, "renault"}};
    memory.list(makers);
    EXPECT_EQ(find(memory).makers, map_of(makers));
}

TEST(ProgramTables, SmallMemoriesAndNonImagesGiveEmptyMaps) {
    // Seven bytes are one short of an entry, so a bound worked out as size minus 8 would wrap
    // around.
    const std::vector<std::uint8_t> seven = {'J', 'P', 0, 0, 0, 0, 0};
    const ProgramTables small = ProgramTables::find(seven, 0);
    EXPECT_TRUE(small.makers.empty() && small.tuners.empty() && small.countries.empty() && small.categories.empty());
    // 300 equal bytes form no program image; from_core answers with empty maps instead of failing.
    const std::vector<std::uint8_t> junk(300, 0x5A);
    const ProgramTables none = ProgramTables::from_core(junk);
    EXPECT_TRUE(none.makers.empty() && none.tuners.empty() && none.countries.empty() && none.categories.empty());
}

TEST(ProgramTables, FromCoreSearchesTheProgramImage) {
    ProgramMemory memory(kBase, 4096);
    memory.list(kelv::test::sample_makers());
    memory.list({{0, "JP"}, {1, "US"}, {2, "FR"}, {3, "DE"}});
    const std::string file =
        kelv::test::program_file(kBase, std::string(memory.bytes().begin(), memory.bytes().end()));
    const ProgramTables tables = ProgramTables::from_core(std::vector<std::uint8_t>(file.begin(), file.end()));
    EXPECT_EQ(tables.makers, map_of(kelv::test::sample_makers()));
    EXPECT_EQ(tables.countries, (Map{{0, "JP"}, {1, "US"}, {2, "FR"}, {3, "DE"}}));
}

TEST(ProgramTables, ALongRefusedListIsReadOnce) {
    // 200,000 entries all naming the anchor: walking the list again from each of them
    // would take hours.
    constexpr std::uint32_t kEntries = 200'000;
    ProgramMemory memory(kBase, 8 * kEntries + 4096);
    const std::uint32_t renault = memory.string("renault");
    // Every entry has the number 0, so the whole run counts as one number and is refused.
    // Restarting at each entry would mean up to 200,000 · 200,000 = 4 · 10^10 steps.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries(kEntries, {0, renault});
    memory.entries(entries);
    const ProgramTables tables = find(memory);
    EXPECT_TRUE(tables.makers.empty());
    EXPECT_TRUE(tables.tuners.empty());
}

} // namespace
