/*
 * Checks the path from a mod's maker file to a numbered maker. parse_mod_maker turns one text and
 * its key into a definition, and read_mod_makers walks a list of "mod, tab, path" lines, gives
 * numbers after the game's own tables and keeps a status for each maker file it tries.
 * read_mod_definition supplies the bytes under a size limit, and SpecDb is asked last, over the
 * same kind of list. The parser table needs no disk, while the list tests share MakerFiles, which
 * writes the files and the list together so that both agree. Statuses follow list order, and
 * refused files stay among them, so the tests compare whole status lists.
 */
#include "game/mod_cars/mod_maker_file.h"

#include "game/db/spec_db.h"
#include "game/mod_cars/mod_cars.h"
#include "game/mod_cars/mod_files.h"
#include "tests/support/log_capture.h"
#include "tests/support/spec_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelv::db {
namespace {

namespace fs = std::filesystem;

// One parser run. An empty def means a refusal, and only then is the error text compared; the
// warnings are compared either way.
struct MakerCase {
    const char* name;
    // The key as handed to the parser, before it is lowered: Apex_Tuned goes in and def holds
    // apex_tuned.
    std::string key;
    std::string text;
    // Expected when the file reads; the key is the test's own.
    std::optional<ModMakerDef> def;
    std::string error;
    std::vector<std::string> warnings;
};

// Sets just the three fields a valid file must yield. The others keep their defaults, which must
// equal what the parser leaves for absent keys.
ModMakerDef maker(std::string key, std::string name, std::string country) {
    ModMakerDef d;
    d.key = std::move(key);
    d.name = std::move(name);
    d.country = std::move(country);
    return d;
}

// Takes the definition by value, so it can wrap maker() inside the table.
ModMakerDef with(ModMakerDef d, std::string icon, std::string logo, std::string description) {
    d.icon = std::move(icon);
    d.logo = std::move(logo);
    d.description = std::move(description);
    return d;
}

const std::string kNeedsCountry = "[maker] needs a country (JP, US, GB, DE, FR, IT, AU, KR, BE, NL, SE or ES)";

// The key is checked before the text: "a b" with empty text gives the key's error, not the missing
// name's. 30 characters pass and 31 do not. Section and key names match in any case, and a
// repeated key takes its last value, so the second name wins. A comment is cut off after a blank,
// as in "l.png # logo", while the ; inside "Fast;cars" belongs to the value.
std::vector<MakerCase> maker_cases() {
    // Country and region have separate vocabularies: region uk becomes GB and gr becomes DE, but
    // region de is refused. A country settles the matter before region is judged, so a bad region
    // beside it does no harm. The parser takes XX as it stands, because whether the game has such
    // a country is decided later, in read_mod_makers, against the country table.
    return {
        {"least", "apex", "[maker]\nname = Apex\ncountry = jp\n", maker("apex", "Apex", "JP"), "", {}},
        {"key_lowered", "Apex_Tuned", "[maker]\nname = Apex Tuned\ncountry = JP\n", maker("apex_tuned", "Apex Tuned", "JP"),
         "", {}},
        {"key_with_dash", "my-maker", "[maker]\nname = Mine\ncountry = US\n", std::nullopt,
         "the file's name is the maker's key: letters, digits and _ only (my-maker)", {}},
        {"key_30", std::string(30, 'k'), "[maker]\nname = K\ncountry = US\n", maker(std::string(30, 'k'), "K", "US"), "", {}},
        {"key_31", std::string(31, 'k'), "[maker]\nname = K\ncountry = US\n", std::nullopt,
         "the file's name is the maker's key: letters, digits and _ only (" + std::string(31, 'k') + ")", {}},
        {"key_empty", "", "[maker]\nname = K\ncountry = US\n", std::nullopt,
         "the file's name is the maker's key: letters, digits and _ only ()", {}},
        {"key_before_text", "a b", "", std::nullopt, "the file's name is the maker's key: letters, digits and _ only (a b)", {}},
        {"no_name", "apex", "[maker]\ncountry = JP\n", std::nullopt, "[maker] needs a name", {}},
        {"name_alone", "apex", "[maker]\nname = Apex\n", std::nullopt, kNeedsCountry, {}},
        {"region_uk", "apex", "[maker]\nname = Apex\nregion = UK\n", maker("apex", "Apex", "GB"), "", {}},
        {"region_gr", "apex", "[Maker]\nName = Apex\nREGION = Gr ; germany\n", maker("apex", "Apex", "DE"), "", {}},
        {"region_de", "apex", "[maker]\nname = Apex\nregion = de\n", std::nullopt,
         "[maker] region de: not one of jp, us, gr, fr, it, uk, bel, aus", {}},
        {"country_wins", "apex", "[maker]\nname = Apex\nregion = de\ncountry = xx\n", maker("apex", "Apex", "XX"), "", {}},
        {"fields", "apex",
         "[maker]\nname = Apex\nname = Apex Motor\ncountry = it\nicon = i.png\nlogo = l.png # logo\ndescription = Fast;cars\n",
         with(maker("apex", "Apex Motor", "IT"), "i.png", "l.png", "Fast;cars"), "", {}},
        {"warnings", "apex",
         "top = 1\n[maker]\nname = Apex\ncountry = FR\nbackground = b.png\nColour = red\n[Cars]\nOne = x\n",
         maker("apex", "Apex", "FR"), "",
         {"[] top: not read (a maker file has [maker] only)", "[maker] background: not used (the dealer page's backdrop is its country's)",
          "[maker] colour: not a key of a maker file", "[Cars] one: not read (a maker file has [maker] only)"}},
    };
}

class MakerFile : public testing::TestWithParam<MakerCase> {};

TEST_P(MakerFile, ReadsAsExpected) {
    const MakerCase& c = GetParam();
    // A marker value: a successful parse must leave the caller's string alone, which the check for
    // "kept" below proves.
    std::string error = "kept";
    std::vector<std::string> warnings;
    const auto def = parse_mod_maker(c.text, c.key, &error, &warnings);
    EXPECT_EQ(warnings, c.warnings);
    // A refused text has no definition to look into, so the case ends here.
    if (!c.def) {
        EXPECT_FALSE(def.has_value());
        EXPECT_EQ(error, c.error);
        return;
    }
    // Has to be an ASSERT, since the lines below dereference def; on failure it prints the
    // parser's reason.
    ASSERT_TRUE(def.has_value()) << error;
    EXPECT_EQ(error, "kept");
    const ModMakerDef& e = *c.def;
    EXPECT_EQ(std::tie(def->key, def->name, def->country, def->icon, def->logo, def->description),
              std::tie(e.key, e.name, e.country, e.icon, e.logo, e.description));
    // The parser sees only text and key. Numbers stay at -1, and mod and path stay empty, until
    // read_mod_makers fills them in.
    EXPECT_EQ(std::tie(def->maker_number, def->second_number, def->country_number), std::make_tuple(-1, -1, -1));
    EXPECT_TRUE(def->mod.empty() && def->path.empty());
}

// The case names use letters, digits and underscores only, as GoogleTest demands of test names,
// and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Cases, MakerFile, testing::ValuesIn(maker_cases()),
                         [](const testing::TestParamInfo<MakerCase>& info) { return std::string(info.param.name); });

// Maker files in temporary mod folders, and the list that names them.
class MakerFiles {
public:
    // Writes the file and lists it in one step, so list order is call order. Binary mode keeps the
    // bytes exact, and the temporary stream closes at the end of its statement, so the file is
    // complete before anything reads it.
    std::string add(const std::string& mod, const std::string& name, const std::string& text) {
        const fs::path path = dir_ / "mods" / mod / "makers" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        line(mod, path.string());
        return path.string();
    }
    // Lists a path without creating it, for files that are missing or made in another way.
    void line(const std::string& mod, const std::string& path) { list_ += mod + "\t" + path + "\n"; }
    const std::string& list() const { return list_; }
    fs::path path(const std::string& name) const { return dir_ / name; }

private:
    test::TempDir dir_;
    std::string list_;
};

// The smallest text the parser accepts: a name and a country.
std::string file(const std::string& name, const std::string& country = "JP") {
    return "[maker]\nname = " + name + "\ncountry = " + country + "\n";
}

// New makers start one above the highest number here, 121, and their second numbers one above the
// highest tuner, 91. The names in both tables are also taken as keys.
const std::map<int, std::string> kMakers = {{3, "toyo"}, {120, "alpha"}};
const std::map<int, std::string> kTuners = {{1, "tune_a"}, {90, "tune_b"}};
// JP stands here twice on purpose: the tests expect a Japanese maker to get 7, not 1.
const std::map<int, std::string> kCountries = {{1, "JP"}, {2, "US"}, {7, "JP"}, {9, "GB"}};

// Flattens each status to "key: error". An accepted file shows as "apex: " with nothing after the
// blank, so one comparison covers order, count and outcome.
std::vector<std::string> errors(const ModMakers& m) {
    std::vector<std::string> out;
    for (const auto& s : m.statuses) out.push_back(s.key + ": " + s.error);
    return out;
}

TEST(ReadModMakers, NumbersFollowTheGameTables) {
    MakerFiles files;
    // The key comes from the file name in lower case, and the extension matches in any case, as
    // the next file shows.
    files.add("m1", "Apex.ini", file("Apex"));
    files.add("m1", "beta.INI", file("Beta", "gb"));
    const ModMakers m = read_mod_makers(files.list(), kMakers, kTuners, kCountries, nullptr);
    EXPECT_EQ(errors(m), (std::vector<std::string>{"apex: ", "beta: "}));
    ASSERT_EQ(m.defs.size(), 2u);
    EXPECT_EQ(std::tie(m.defs[0].key, m.defs[0].maker_number, m.defs[0].second_number, m.defs[0].country_number),
              std::make_tuple("apex", 121, 91, 7));
    EXPECT_EQ(std::tie(m.defs[1].key, m.defs[1].maker_number, m.defs[1].second_number, m.defs[1].country_number),
              std::make_tuple("beta", 122, 92, 9));
    EXPECT_EQ(m.defs[0].mod, "m1");
    EXPECT_EQ(m.statuses[0].name, "Apex");
    EXPECT_EQ(m.defs[1].path, m.statuses[1].path);
    // The pointer leads into m.defs itself, so it holds only while that vector is unchanged.
    EXPECT_EQ(m.by_maker(122), &m.defs[1]);
    EXPECT_EQ(m.by_maker(5), nullptr);
}

// With no country table there is nothing to check ZZ against: the maker is accepted and its
// country number stays -1. A filled table refuses an unknown country, as the next test shows.
TEST(ReadModMakers, EmptyTablesStartAtOne) {
    MakerFiles files;
    files.add("m1", "apex.ini", file("Apex", "ZZ"));
    const ModMakers m = read_mod_makers(files.list(), {}, {}, {}, nullptr);
    ASSERT_EQ(m.defs.size(), 1u);
    EXPECT_EQ(std::tie(m.defs[0].maker_number, m.defs[0].second_number, m.defs[0].country_number), std::make_tuple(1, 1, -1));
}

// Five refusals come before good.ini, which still gets 121: a number is used up only by an
// accepted maker.
TEST(ReadModMakers, RefusalsTakeNoNumber) {
    MakerFiles files;
    files.add("m1", "xx.ini", file("Xx", "xx"));
    files.add("m1", "alpha.ini", file("Alpha"));
    files.add("m1", "tune_b.ini", file("Tune"));
    files.add("m1", "bad.ini", "[maker]\nname = Bad\n");
    files.line("m1", files.path("mods/m1/makers/missing.ini").string());
    files.add("m1", "good.ini", file("Good"));
    const ModMakers m = read_mod_makers(files.list(), kMakers, kTuners, kCountries, nullptr);
    EXPECT_EQ(errors(m), (std::vector<std::string>{
                             "xx: country XX is not one of the game's",
                             "alpha: 'alpha' is a maker of the game already: its cars name it in [car] maker",
                             "tune_b: 'tune_b' is a maker of the game already: its cars name it in [car] maker",
                             "bad: " + kNeedsCountry, "missing: the file is not read", "good: "}));
    ASSERT_EQ(m.defs.size(), 1u);
    EXPECT_EQ(m.defs[0].maker_number, 121);
    // Xx was parsed before its country was refused, so its status has a name. The parser itself
    // refused bad.ini, so that status has none, although the text gives one.
    EXPECT_EQ(m.statuses[0].name, "Xx");
    EXPECT_EQ(m.statuses[3].name, "");
}

// Within one read a later file of the same key replaces the definition but keeps its place and its
// numbers. Apex keeps 121 and 91 from m1 while name, mod and country come from m2, so other stays
// at 122. Both files count as read without error.
TEST(ReadModMakers, OneKeyInTwoModsKeepsTheFirstNumbers) {
    MakerFiles files;
    files.add("m1", "apex.ini", file("Apex One", "US"));
    files.add("m1", "other.ini", file("Other"));
    files.add("m2", "apex.ini", file("Apex Two", "GB"));
    const ModMakers m = read_mod_makers(files.list(), kMakers, kTuners, kCountries, nullptr);
    EXPECT_EQ(errors(m), (std::vector<std::string>{"apex: ", "other: ", "apex: "}));
    ASSERT_EQ(m.defs.size(), 2u);
    EXPECT_EQ(std::tie(m.defs[0].name, m.defs[0].mod, m.defs[0].maker_number, m.defs[0].second_number, m.defs[0].country_number),
              std::make_tuple("Apex Two", "m2", 121, 91, 9));
    EXPECT_EQ(m.defs[1].maker_number, 122);
}

TEST(ReadModMakers, ASecondReadReadsOnlyNewPaths) {
    MakerFiles files;
    const std::string apex = files.add("m1", "apex.ini", file("Apex"));
    const ModMakers first = read_mod_makers(files.list(), kMakers, kTuners, kCountries, nullptr);
    // The first file changes on the disk: it is not read again.
    std::ofstream(apex, std::ios::binary) << "broken";
    files.add("m2", "apex.ini", file("Apex Again"));
    files.add("m2", "beta.ini", file("Beta"));
    // Passing the earlier result keeps its makers and their numbers. A path it already has is
    // skipped, and a new path with a known key is now refused instead of replacing the maker, as
    // it would within a single read. Beta gets 122 because apex still holds 121.
    const ModMakers second = read_mod_makers(files.list(), kMakers, kTuners, kCountries, &first);
    EXPECT_EQ(errors(second), (std::vector<std::string>{"apex: ", "apex: a maker of that key is in the game already", "beta: "}));
    ASSERT_EQ(second.defs.size(), 2u);
    EXPECT_EQ(second.defs[0].name, "Apex");
    EXPECT_EQ(std::tie(second.defs[1].key, second.defs[1].maker_number, second.defs[1].second_number),
              std::make_tuple("beta", 122, 92));
    // The earlier result is only read from, never added to.
    EXPECT_EQ(first.defs.size(), 1u);
}

TEST(ReadModMakers, NoNumberLeftAfter255) {
    MakerFiles files;
    // The numbers 121 to 255 serve 135 makers, so the 136th file is the one refused. Each file
    // needs its own key, as equal keys would share a number.
    for (int i = 0; i < 136; ++i) files.add("m1", "k" + std::to_string(1000 + i) + ".ini", file("K"));
    const ModMakers m = read_mod_makers(files.list(), kMakers, kTuners, kCountries, nullptr);
    ASSERT_EQ(m.defs.size(), 135u);
    EXPECT_EQ(m.defs.back().maker_number, 255);
    EXPECT_EQ(m.statuses.back().error, "no number left for another maker");
}

// A maker needs both numbers. 121 is free here, but the tuner after 255 has no number, so the file
// is refused and no definition is left.
TEST(ReadModMakers, TunerNumbersRunOutToo) {
    MakerFiles files;
    files.add("m1", "apex.ini", file("Apex"));
    const ModMakers m = read_mod_makers(files.list(), kMakers, {{255, "last"}}, kCountries, nullptr);
    EXPECT_TRUE(m.defs.empty());
    EXPECT_EQ(m.statuses.at(0).error, "no number left for another maker");
}

TEST(ReadModMakers, ListLinesThatNameNoMakerFile) {
    MakerFiles files;
    const std::string good = files.add("m1", "apex.ini", file("Apex"));
    // Lines that cannot name a maker file leave no status at all: no tab, another extension, a
    // folder other than lower-case makers, or no file name. Backslashes separate folders too, so
    // b.ini gets as far as being opened and fails there. The last line has no newline and must
    // still count.
    const std::string list = "no tab here\n\n"
                             "m1\t" + good.substr(0, good.size() - 4) + ".txt\n"
                             "m1\tmods/m1/cars/x.ini\n"
                             "m1\tmods/m1/Makers/x.ini\n"
                             "m1\ta.ini\n"
                             "m1\t/makers/\n"
                             "m1\tmods\\m1\\makers\\b.ini\n"
                             "m1\t" + good;
    const ModMakers m = read_mod_makers(list, kMakers, kTuners, kCountries, nullptr);
    EXPECT_EQ(errors(m), (std::vector<std::string>{"b: the file is not read", "apex: "}));
    EXPECT_EQ(m.statuses[0].mod, "m1");
}

TEST(ReadModMakers, FilesThatAreNoMakerFiles) {
    MakerFiles files;
    const fs::path folder = files.path("mods/m1/makers");
    // A folder with a fitting name passes the test on the path and has to fail on reading.
    fs::create_directories(folder / "dir.ini");
    files.line("m1", (folder / "dir.ini").string());
    // An endless source: without a limit on the read this test would not finish.
    fs::create_symlink("/dev/zero", folder / "zero.ini");
    files.line("m1", (folder / "zero.ini").string());
    // The excess sits in a comment line, so size is the only reason for this file to be refused.
    const std::string big = files.add("m1", "big.ini", file("Big") + "; " + std::string(kMaxModDefinition, 'x') + "\n");
    // Listed empty first, then filled to exactly kMaxModDefinition bytes, the largest size still
    // read. The padding is newlines, which do not change what the text says.
    const std::string edge = files.add("m1", "edge.ini", "");
    std::string text = file("Edge");
    text += std::string(kMaxModDefinition - text.size(), '\n');
    std::ofstream(edge, std::ios::binary) << text;
    // An array with its size, since a plain C string would end at the zero byte; the -1 drops the
    // terminator.
    const char binary[] = "[maker]\nname = A\0\xff\ncountry = jp\n";
    files.add("m1", "binary.ini", std::string(binary, sizeof binary - 1));
    const ModMakers m = read_mod_makers(files.list(), kMakers, kTuners, kCountries, nullptr);
    EXPECT_EQ(errors(m), (std::vector<std::string>{"dir: the file is not read", "zero: the file is not read",
                                                   "big: the file is not read", "edge: ", "binary: "}));
    EXPECT_EQ(m.defs.at(1).name, std::string("A\0\xff", 3));
}

// Empty and unreadable are different answers: /dev/null gives an empty vector, while a missing
// file and the endless /dev/zero give nullopt.
TEST(ModMakerDefinition, BoundedRead) {
    test::TempDir dir;
    EXPECT_EQ(read_mod_definition((dir / "missing").string()), std::nullopt);
    const std::string small = (dir / "small").string();
    std::ofstream(small, std::ios::binary) << "abc";
    EXPECT_EQ(read_mod_definition(small), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(read_mod_definition("/dev/null"), std::vector<std::uint8_t>());
    EXPECT_EQ(read_mod_definition("/dev/zero"), std::nullopt);
}

// A real database over the list: a bad maker file is logged once, however often the makers
// are asked for.
TEST(SpecDbModMakers, ABadFileIsLoggedOnce) {
    MakerFiles files;
    files.add("m1", "bad.ini", "[maker]\ncountry = JP\n");
    files.add("m1", "good.ini", file("Good"));
    test::FileTree tree;
    tree.add("specdb/VX4DB/GENERIC_CAR.idi", test::label_list({{"disc_car", 1}}));
    tree.add("mods/.cars", files.list());
    SpecDb db(tree.reader(), tree.lister(), "american", standard_mod_builders());
    // The tables are set before the makers are first asked for, because their numbers build on
    // them: good becomes 121.
    db.makers = kMakers;
    db.tuners = kTuners;
    db.countries = kCountries;
    // Starts before the first request, so the line that request logs is caught too.
    test::LogCapture log;
    ASSERT_NE(db.mod_makers(), nullptr);
    ASSERT_EQ(db.mod_makers()->defs.size(), 1u);
    EXPECT_EQ(db.mod_makers()->defs[0].maker_number, 121);
    // Asks again in other ways after the first read; logging anew would push the count below past
    // 1.
    db.read_mod_makers(true);
    (void)db.mod_picture("piece/tuner_logo/good.img");
    EXPECT_EQ(log.count("Mod maker bad (m1): [maker] needs a name"), 1u);
    // Two files, two statuses: repeated requests do not add the same files again.
    EXPECT_EQ(db.mod_makers()->statuses.size(), 2u);
}

} // namespace
} // namespace kelv::db
