/*
 * Checks how a folder of mods becomes a list of ModInfo and what the Vfs then serves from it. The
 * first two tests call plain functions; the ModScan ones build mods in a temporary folder, run
 * scan_mods and look at three results: the list from vfs.mods(), reads by virtual path, and the
 * log lines. A LogCapture has to exist before the scan, and the picture lister has to be set
 * before it where textures matter. Many cases use symbolic links, since a mod must not reach files
 * outside its own folder.
 */
#include "engine/gs/texture_pack.h"
#include "engine/vfs/mods.h"
#include "engine/vfs/vfs.h"

#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

namespace torv {
namespace {

namespace fs = std::filesystem;
using kelv::test::LogCapture;
using kelv::test::make_mod;
using kelv::test::MemoryVolume;
using kelv::test::TempDir;
using kelv::test::text_of;
using kelv::test::write_file;

// An empty list admits the disc. Otherwise a matching ! entry refuses it wherever it stands in the
// list, and if there are entries without ! one of them has to match.
TEST(ModForDisc, Table) {
    struct Case {
        std::vector<std::string> discs;
        const char* key;
        const char* serial;
        bool admitted;
    };
    // Entries are compared without regard to case or outer blanks, also after the !. With eu and
    // !jp on a us disc nothing excludes the disc, but eu does not match, so it is refused. A
    // serial matches in either spelling, ABCD-12345 or ABCD_123.45, even if the key is something
    // else; with no serial known, a serial entry matches nothing.
    const Case cases[] = {
        {{}, "us", "", true},
        {{"us"}, "us", "", true},
        {{"  US  "}, "us", "", true},
        {{"eu"}, "us", "", false},
        {{"!eu"}, "us", "", true},
        {{"!eu", "!jp"}, "us", "", true},
        {{"!us"}, "us", "", false},
        {{"! US "}, "us", "", false},
        {{"us", "!us"}, "us", "", false},
        {{"!us", "us"}, "us", "", false},
        {{"eu", "!jp"}, "us", "", false},
        {{"eu", "us"}, "us", "", true},
        {{"ABCD_123.45"}, "us", "", false},
        {{"abcd_123.45"}, "ABCD-12345", "ABCD_123.45", true},
        {{"ABCD-12345"}, "other", "ABCD_123.45", true},
        {{"!abcd-12345"}, "other", "ABCD_123.45", false},
        {{"WXYZ_999.99"}, "ABCD-12345", "ABCD_123.45", false},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets make blanks inside an entry visible in a failure message.
        for (const std::string& d : c.discs) shown += "[" + d + "]";
        EXPECT_EQ(mod_for_disc(c.discs, c.key, c.serial), c.admitted) << shown << " key " << c.key;
    }
}

// Reads blanks, a sign and digits, and ignores what follows, so 1.9 gives 1. The sign must touch
// the digits, which makes "- 3" a 0. The twenty-digit numbers do not fit 64 bits either, so the
// result has to be clamped to the int32 range and must not wrap.
TEST(ModPriority, LeadingInteger) {
    const std::pair<const char*, std::int32_t> cases[] = {
        {"5", 5},
        {"  -3x", -3},
        {"+7", 7},
        {"1.9", 1},
        {"abc", 0},
        {"", 0},
        {"- 3", 0},
        {"99999999999999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999999999999", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(mod_priority(text), value) << text;
}

// Shared ground for the scan tests: a temporary folder for each test, with the mods below dir /
// "mods".
class ModScan : public testing::Test {
protected:
    fs::path mods() const { return dir / "mods"; }
    // The returned pointer leads into held. The next call replaces held, so an older pointer then
    // lives only as long as something else, such as the Vfs, keeps that list.
    const ModInfo* find(const Vfs& vfs, const std::string& id) {
        held = vfs.mods();
        for (const ModInfo& mod : *held)
            if (mod.id == id) return &mod;
        return nullptr;
    }

    TempDir dir;
    // Keeps the list alive after find() returns.
    std::shared_ptr<const std::vector<ModInfo>> held;
};

TEST_F(ModScan, ReadsModIniAndLogsEachMod) {
    // The first priority wins, so 3 stays and 9 is ignored; the name under [other] does not count.
    // Empty entries in discs are dropped and the others trimmed, with their case kept.
    make_mod(mods(), "nice",
             "# comment\n[mod]\nname = Nice Mod\nversion = 1.2\nauthor = Someone\ndescription = Does things\n"
             "priority = 3 ; later\npriority = 9\ndiscs = US, , !eu ,\n[other]\nname = not this\n",
             {{"files/a.bin", "a"}, {"files/b/c.bin", "c"}, {"cars/one.ini", ""}, {"wheels/w.ini", "[wheel]\n"}});
    make_mod(mods(), "bare", "");
    make_mod(mods(), "elsewhere", "[mod]\ndiscs = jp\n");
    // The explicit length carries the text past its first zero byte, where the plain constructor
    // would stop. The proper [mod] section after the junk still has to be read.
    make_mod(mods(), "binary", std::string("\x00\xff[mod]\x01name\x00=\n\xfe\xfe", 16) + "\n[mod]\npriority = 2\n");
    // A folder where the ini file should be: the mod is kept, with its defaults.
    fs::create_directories(mods() / "ini_folder" / "mod.ini");
    // The filler alone is as long as the limit, so the heading pushes the file over it. It is then
    // ignored as a whole: the name stays huge, not Huge.
    make_mod(mods(), "huge", "[mod]\nname = Huge\n" + std::string(kMaxModIniBytes, '#'));
    write_file(mods() / "loose.txt", "not a mod");

    LogCapture log;
    // Without a disc volume the disc key is us, which is why discs = US fits here, discs = jp does
    // not, and other tests write their switches under [mods.us].
    Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), nullptr);

    const ModInfo* nice = find(vfs, "nice");
    ASSERT_NE(nice, nullptr);
    EXPECT_EQ(nice->name, "Nice Mod");
    EXPECT_EQ(nice->version, "1.2");
    EXPECT_EQ(nice->author, "Someone");
    EXPECT_EQ(nice->description, "Does things");
    EXPECT_EQ(nice->priority, 3);
    EXPECT_EQ(nice->discs, (std::vector<std::string>{"US", "!eu"}));
    EXPECT_TRUE(nice->for_this_disc);
    EXPECT_EQ(nice->folder, mods().string() + "/nice");
    // Paths are relative to the files folder, which makes them the virtual paths the mod serves.
    EXPECT_EQ(nice->files, (std::vector<std::string>{"a.bin", "b/c.bin"}));

    const ModInfo* bare = find(vfs, "bare");
    ASSERT_NE(bare, nullptr);
    // With no name given, the folder name stands in.
    EXPECT_EQ(bare->name, "bare");
    EXPECT_EQ(bare->priority, 0);
    EXPECT_TRUE(bare->enabled);
    EXPECT_TRUE(bare->for_this_disc);
    EXPECT_TRUE(bare->discs.empty());

    const ModInfo* binary = find(vfs, "binary");
    ASSERT_NE(binary, nullptr);
    EXPECT_EQ(binary->priority, 2);
    ASSERT_NE(find(vfs, "ini_folder"), nullptr);
    EXPECT_EQ(find(vfs, "ini_folder")->name, "ini_folder");
    ASSERT_NE(find(vfs, "huge"), nullptr);
    EXPECT_EQ(find(vfs, "huge")->name, "huge");
    EXPECT_EQ(find(vfs, "loose.txt"), nullptr);
    // The mod for other discs is still listed, only marked; the loose file is not.
    EXPECT_EQ(vfs.mods()->size(), 6u);

    EXPECT_TRUE(log.has("Mod 'Nice Mod' (nice): 2 files, 1 cars, 0 events, 1 wheels, 0 textures, priority 3, enabled"));
    EXPECT_TRUE(log.has("Mod 'bare' (bare): 0 files, 0 cars, 0 events, 0 wheels, 0 textures, priority 0, enabled"));
    EXPECT_TRUE(log.has(
        "Mod 'elsewhere' (elsewhere): 0 files, 0 cars, 0 events, 0 wheels, 0 textures, priority 0, for other discs"));
    // Warnings about a single mod open with the same words and would be counted too, so six leaves
    // room for one line per mod.
    EXPECT_EQ(log.starting("Mod '").size(), 6u);
}

TEST_F(ModScan, ModIniSkipsAByteOrderMarkAndTakesModInAnyCase) {
    // If the byte order mark were not skipped, the first line would not open with a bracket and
    // the name would be lost. Repeated [mod] sections add up: priority 4 comes from the second
    // one, while the 9 belongs to [other].
    make_mod(mods(), "marked", "\xEF\xBB\xBF[Mod]\r\nname = Marked\r\n[other]\r\npriority = 9\r\n[MOD]\r\npriority = 4\r\n");
    make_mod(mods(), "plain", "[mOd]\nversion = 2\n[mod]\nname = Plain\n");
    Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), nullptr);
    const auto scanned = vfs.mods();
    ASSERT_EQ(scanned->size(), 2u);
    // The list is in load order, lowest priority first, so plain with 0 comes before marked with 4
    // despite its name.
    EXPECT_EQ((*scanned)[0].id, "plain");
    EXPECT_EQ((*scanned)[0].name, "Plain");
    EXPECT_EQ((*scanned)[0].version, "2");
    EXPECT_EQ((*scanned)[1].id, "marked");
    EXPECT_EQ((*scanned)[1].name, "Marked");
    EXPECT_EQ((*scanned)[1].priority, 4);
}

// A mod is on unless a setting turns it off. The section of the disc is asked first, and [mods]
// only where that has no answer, so override stays on.
TEST_F(ModScan, SwitchesComeFromThePerDiscSectionThenTheGeneralOne) {
    for (const char* id : {"caps", "zero", "word", "empty", "general", "override", "none"}) make_mod(mods(), id, "");
    IniDocument settings = IniDocument::parse(
        "[mods.us]\ncaps = OFF\nzero = 0\nword = false\nempty =\noverride = on\n[mods]\ngeneral = off\noverride = off\n");
    Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), &settings);
    // OFF in any case and 0 switch a mod off. The word false and an empty value do not.
    const std::pair<const char*, bool> expected[] = {{"caps", false},    {"zero", false},    {"word", true}, {"empty", true},
                                                     {"general", false}, {"override", true}, {"none", true}};
    for (const auto& [id, on] : expected) {
        const ModInfo* mod = find(vfs, id);
        ASSERT_NE(mod, nullptr) << id;
        EXPECT_EQ(mod->enabled, on) << id;
    }
}

TEST_F(ModScan, SwitchesGoThroughConfigIni) {
    make_mod(mods(), "a", "", {{"files/a.txt", "A"}});
    // The disc holds a file of the same name, so the text that comes back tells who served it.
    MemoryVolume disc(std::vector<kelv::test::VolumeFile>{{"a.txt", "disc"}});
    // The volume's key becomes part of the section name, giving mods.ABCD-12345 in place of
    // mods.us.
    disc.volume->set_key("ABCD-12345");
    Vfs vfs(disc.volume.get());
    const std::string config = (dir / "config.ini").string();

    IniDocument settings;
    ASSERT_TRUE(settings.set(vfs.mods_section(), "a", "off"));
    ASSERT_TRUE(settings.save(config));
    // The settings are loaded back from disk before the scan, so the switch has to survive being
    // written and parsed.
    std::optional<IniDocument> loaded = IniDocument::load(config);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->get("mods.ABCD-12345", "a"), "off");
    vfs.scan_mods(mods().string(), &*loaded);
    EXPECT_FALSE(vfs.mods()->front().enabled);
    // A mod that is off serves nothing, and the read falls through to the disc.
    EXPECT_EQ(text_of(vfs.read("a.txt")), "disc");

    loaded->set(vfs.mods_section(), "a", "on");
    ASSERT_TRUE(loaded->save(config));
    loaded = IniDocument::load(config);
    ASSERT_TRUE(loaded.has_value());
    // Scanning again on the same Vfs replaces the earlier list, so a changed switch takes effect
    // without a new Vfs.
    vfs.scan_mods(mods().string(), &*loaded);
    EXPECT_TRUE(vfs.mods()->front().enabled);
    EXPECT_EQ(text_of(vfs.read("a.txt")), "A");
}

TEST_F(ModScan, DefinitionListsAndLiveries) {
    // Names that should and should not be listed. The extension counts in any case but must come
    // last and have something before it, which rules out .ini and b.ini.txt. Folders below cars
    // are not searched, so deep/e.ini is left out.
    make_mod(mods(), "m", "[mod]\npriority = 1\n",
             {{"cars/A.INI", ""},
              {"cars/.ini", ""},
              {"cars/b.ini.txt", ""},
              {"cars/c.ini/inside", ""},
              {"cars/d.Ini", ""},
              {"cars/deep/e.ini", ""},
              {"makers/maker.ini", ""},
              {"events/cup.ini", ""},
              {"liveries/red.ini", ""},
              {"liveries/red/livery.ini", ""},
              {"liveries/blue/other.ini", ""},
              {"liveries/notes.txt", ""}});
    // No priority means 0, so this mod loads before m with its 1.
    make_mod(mods(), "first", "", {{"events/first.ini", ""}});
    make_mod(mods(), "off", "", {{"cars/off.ini", ""}});
    IniDocument settings = IniDocument::parse("[mods.us]\noff = off\n");
    Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), &settings);

    const std::string m = mods().string() + "/m";
    const ModInfo* mod = find(vfs, "m");
    ASSERT_NE(mod, nullptr);
    // The entry c.ini is a folder, and it is listed by its name. The order is by bytes, with upper
    // case first.
    EXPECT_EQ(mod->cars, (std::vector<std::string>{m + "/cars/A.INI", m + "/cars/c.ini", m + "/cars/d.Ini"}));
    // A livery is either an ini file or a folder holding livery.ini; blue has only another file
    // and gives none.
    EXPECT_EQ(mod->liveries, (std::vector<std::string>{m + "/liveries/red.ini", m + "/liveries/red/livery.ini"}));

    const std::string f = mods().string() + "/first";
    // One generated file gathers the definitions of the enabled mods in load order, and inside a
    // mod makers come first, then cars, then events. A maker thus stands before the cars that may
    // name it. The mod off does not appear.
    EXPECT_EQ(text_of(vfs.read("mods/.cars")),
              "first\t" + f + "/events/first.ini\n" +                                         //
                  "m\t" + m + "/makers/maker.ini\n" + "m\t" + m + "/cars/A.INI\n" +           //
                  "m\t" + m + "/cars/c.ini\n" + "m\t" + m + "/cars/d.Ini\n" + "m\t" + m + "/events/cup.ini\n");
}

TEST_F(ModScan, FilesSixteenLevelsDownAreServedSeventeenAreNot) {
    // Builds files/d/d/... with sixteen folders below files; the second file lies one deeper.
    std::string sixteen = "files";
    for (int i = 0; i < 16; ++i) sixteen += "/d";
    make_mod(mods(), "deep", "", {{sixteen + "/ok.bin", "ok"}, {sixteen + "/d/no.bin", "no"}});
    Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), nullptr);
    // Cuts the leading files/, six characters, as virtual paths start below it.
    const std::string virtual_dir = sixteen.substr(6);
    EXPECT_EQ(text_of(vfs.read(virtual_dir + "/ok.bin")), "ok");
    EXPECT_FALSE(vfs.exists(virtual_dir + "/d/no.bin"));
}

TEST_F(ModScan, LinksStayInsideTheModAndLoopsEnd) {
    make_mod(mods(), "linked", "",
             {{"files/real/a.bin", "a"}, {"files/plain.bin", "plain"}, {"cars/car.ini", ""}, {"wheels/w.ini", ""}});
    make_mod(mods(), "other", "", {{"files/other.bin", "other"}});
    write_file(dir / "outside" / "secret.txt", "secret");
    write_file(dir / "outside" / "cars" / "evil.ini", "");
    const fs::path files = mods() / "linked" / "files";
    // Links back to a folder that is still being walked: loop to files itself, self to its own
    // folder, and up by a relative path. Following them would never end.
    fs::create_directory_symlink(files, files / "loop");
    fs::create_directory_symlink(files / "real", files / "real" / "self");
    fs::create_directory_symlink("..", files / "real" / "up");
    // Four links to one folder. They do not form a loop, but walking each would list the same
    // files again and again.
    for (int i = 0; i < 4; ++i) fs::create_directory_symlink(files / "real", files / ("again" + std::to_string(i)));
    // Links that leave the mod, as a folder and as a file; alias.bin is the counterpart whose
    // target stays inside.
    fs::create_directory_symlink(dir / "outside", files / "out");
    fs::create_symlink(dir / "outside" / "secret.txt", files / "secret.txt");
    fs::create_symlink(files / "plain.bin", files / "alias.bin");
    fs::create_symlink(dir / "outside" / "cars" / "evil.ini", mods() / "linked" / "cars" / "evil.ini");
    fs::create_directory_symlink(dir / "outside" / "cars", mods() / "linked" / "makers");
    // create_symlink throws if the name is taken, so this relies on make_mod writing no mod.ini
    // for an empty text.
    fs::create_symlink(dir / "outside" / "secret.txt", mods() / "linked" / "mod.ini");

    LogCapture log;
    Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), nullptr);

    const ModInfo* linked = find(vfs, "linked");
    ASSERT_NE(linked, nullptr);
    // Names are walked in order, so again0 comes first and is followed, and again1 to again3 are
    // skipped as repeats. The folder real is no link and is still walked under its own name,
    // although again0 led there before.
    EXPECT_EQ(linked->files, (std::vector<std::string>{"again0/a.bin", "alias.bin", "plain.bin", "real/a.bin"}));
    EXPECT_EQ(linked->cars, std::vector<std::string>{mods().string() + "/linked/cars/car.ini"});
    EXPECT_TRUE(linked->makers.empty());
    // The linked mod.ini is not read, so the mod keeps its folder name.
    EXPECT_EQ(linked->name, "linked");
    EXPECT_EQ(text_of(vfs.read("alias.bin")), "plain");
    EXPECT_FALSE(vfs.read("secret.txt").has_value());
    EXPECT_FALSE(vfs.exists("out/secret.txt"));
    // The bad links of one mod do not disturb the next.
    EXPECT_EQ(text_of(vfs.read("other.bin")), "other");

    const std::string shown = mods().string() + "/linked/";
    // The three wordings tell apart a link that leaves the mod, one that leads back into a folder
    // above it, and one that repeats a folder.
    EXPECT_TRUE(log.has("Mod 'linked': " + shown + "files/secret.txt leads outside the mod folder, skipped"));
    EXPECT_TRUE(log.has("Mod 'linked': " + shown + "files/out leads outside the mod folder, skipped"));
    EXPECT_TRUE(log.has("Mod 'linked': " + shown + "files/loop leads back into its own folder, skipped"));
    EXPECT_TRUE(log.has("Mod 'linked': " + shown + "files/again1 leads to a folder walked already, skipped"));
    EXPECT_TRUE(log.has("Mod 'linked': " + shown + "makers leads outside the mod folder, skipped"));
    EXPECT_TRUE(log.has("Mod 'linked': " + shown + "mod.ini leads outside the mod folder, skipped"));
}

// Every folder the scanner reads, as a link to a folder outside the mod: skipped with a warning,
// and nothing of what lies behind it reaches the mod.
struct FolderLinkCase {
    const char* folder;
    const char* file; // a file the folder would hold
    // A plain function pointer, which a lambda without captures converts to; it picks the list in
    // ModInfo that belongs to the folder.
    std::size_t (*count)(const ModInfo&);
};

// GoogleTest finds this by its name and argument type. Without it a failing case would be printed
// as raw bytes.
void PrintTo(const FolderLinkCase& c, std::ostream* os) { *os << c.folder; }

// Takes the temporary folder and find() from ModScan and adds the parameter.
class FolderLinkOutside : public ModScan, public testing::WithParamInterface<FolderLinkCase> {};

TEST_P(FolderLinkOutside, IsSkipped) {
    const FolderLinkCase& c = GetParam();
    make_mod(mods(), "linked", "[mod]\nname = Linked\n");
    // The target holds a file of the kind the folder would list, so a count of 0 means the link
    // was not followed and not that there was nothing to find.
    write_file(dir / "outside" / c.folder / c.file, "[car]\n");
    fs::create_directory_symlink(dir / "outside" / c.folder, mods() / "linked" / c.folder);
    LogCapture log;
    Vfs vfs(nullptr);
    // The scan lists textures through this function, so it has to be set first; otherwise the
    // textures case would not test the link.
    vfs.set_picture_lister(texture_pack::pictures_in);
    vfs.scan_mods(mods().string(), nullptr);
    const ModInfo* linked = find(vfs, "linked");
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(c.count(*linked), 0u);
    EXPECT_TRUE(log.has("Mod 'linked': " + mods().string() + "/linked/" + c.folder +
                        " leads outside the mod folder, skipped"));
}

// The lambda at the end names each case after its folder, which works because GoogleTest wants
// letters, digits and underscores there and these names have nothing else.
INSTANTIATE_TEST_SUITE_P(
    ModScan, FolderLinkOutside,
    testing::Values(FolderLinkCase{"files", "secret.bin", [](const ModInfo& m) { return m.files.size(); }},
                    FolderLinkCase{"cars", "car.ini", [](const ModInfo& m) { return m.cars.size(); }},
                    FolderLinkCase{"makers", "maker.ini", [](const ModInfo& m) { return m.makers.size(); }},
                    FolderLinkCase{"events", "event.ini", [](const ModInfo& m) { return m.events.size(); }},
                    FolderLinkCase{"wheels", "wheel.ini", [](const ModInfo& m) { return m.wheels.size(); }},
                    FolderLinkCase{"liveries", "livery.ini", [](const ModInfo& m) { return m.liveries.size(); }},
                    FolderLinkCase{"textures", "0000000000000001.png",
                                   [](const ModInfo& m) { return m.textures.size(); }}),
    [](const testing::TestParamInfo<FolderLinkCase>& info) { return std::string(info.param.folder); });

TEST_F(ModScan, LinksToFoldersInsideTheModAreFollowed) {
    // The real folders lie under store, and the scanned names are links to them that stay within
    // the mod.
    make_mod(mods(), "linked", "",
             {{"store/wheels/w.ini", ""}, {"store/textures/0000000000000001.png", "p"}, {"store/cars/c.ini", ""}});
    for (const char* folder : {"wheels", "textures", "cars"})
        fs::create_directory_symlink(mods() / "linked" / "store" / folder, mods() / "linked" / folder);
    Vfs vfs(nullptr);
    vfs.set_picture_lister(texture_pack::pictures_in);
    vfs.scan_mods(mods().string(), nullptr);
    const ModInfo* linked = find(vfs, "linked");
    ASSERT_NE(linked, nullptr);
    const std::string shown = mods().string() + "/linked/";
    // Paths go through the link name, wheels/w.ini, and not through store where the file really
    // lies.
    EXPECT_EQ(linked->wheels, std::vector<std::string>{shown + "wheels/w.ini"});
    EXPECT_EQ(linked->cars, std::vector<std::string>{shown + "cars/c.ini"});
    ASSERT_EQ(linked->textures.size(), 1u);
    // The texture key is read from the hexadecimal file name: 0000000000000001.png gives 1.
    EXPECT_EQ(linked->textures[0].first, 1u);
}

// Links to single files outside the mod, in each folder that lists files.
TEST_F(ModScan, FileLinksLeadingOutsideAreSkipped) {
    // Each folder also gets one proper file, so the test shows that only the link is dropped and
    // the rest of the folder is kept.
    make_mod(mods(), "linked", "",
             {{"textures/0000000000000001.png", "p"}, {"wheels/w.ini", ""}, {"cars/c.ini", ""}, {"events/e.ini", ""}});
    write_file(dir / "outside" / "0000000000000002.png", "secret");
    write_file(dir / "outside" / "x.ini", "");
    const fs::path mod = mods() / "linked";
    fs::create_symlink(dir / "outside" / "0000000000000002.png", mod / "textures" / "0000000000000002.png");
    for (const char* folder : {"wheels", "cars", "events"}) fs::create_symlink(dir / "outside" / "x.ini", mod / folder / "x.ini");
    LogCapture log;
    Vfs vfs(nullptr);
    vfs.set_picture_lister(texture_pack::pictures_in);
    vfs.scan_mods(mods().string(), nullptr);
    const ModInfo* linked = find(vfs, "linked");
    ASSERT_NE(linked, nullptr);
    const std::string shown = mod.string() + "/";
    const std::vector<std::pair<std::uint64_t, std::string>> textures{{1, shown + "textures/0000000000000001.png"}};
    EXPECT_EQ(linked->textures, textures);
    EXPECT_EQ(linked->wheels, std::vector<std::string>{shown + "wheels/w.ini"});
    EXPECT_EQ(linked->cars, std::vector<std::string>{shown + "cars/c.ini"});
    EXPECT_EQ(linked->events, std::vector<std::string>{shown + "events/e.ini"});
    // This warning comes from the texture lister and not from the mod scan, hence the other
    // wording.
    EXPECT_TRUE(log.has("Texture pack: " + shown + "textures/0000000000000002.png leads outside its folder, skipped"));
    for (const char* folder : {"wheels", "cars", "events"})
        EXPECT_TRUE(log.has("Mod 'linked': " + shown + folder + "/x.ini leads outside the mod folder, skipped")) << folder;
    std::shared_ptr<const texture_pack::Pack> pack = texture_pack::pack_of_mods(*vfs.mods());
    ASSERT_NE(pack, nullptr);
    // The skipped picture must not come back in through the pack either.
    EXPECT_EQ(pack->file(2), nullptr);
}

TEST_F(ModScan, NamesThatWouldBreakTheGeneratedListsAreSkipped) {
    // The generated lists part fields with tabs and rows with line breaks, so a tab in a mod's
    // folder name would shift the fields and a line break in a file name would split its row.
    make_mod(mods(), "bad\tname", "", {{"files/x.bin", "x"}});
    make_mod(mods(), "good", "", {{"cars/a\nb.ini", ""}, {"cars/fine.ini", ""}});
    LogCapture log;
    Vfs vfs(nullptr);
    vfs.scan_mods(mods().string(), nullptr);
    // A bad folder name costs the whole mod, a bad file name only that file.
    ASSERT_EQ(vfs.mods()->size(), 1u);
    EXPECT_EQ(vfs.mods()->front().cars, std::vector<std::string>{mods().string() + "/good/cars/fine.ini"});
    EXPECT_TRUE(log.has("Mods: a folder name holds a control character, skipped"));
}

TEST_F(ModScan, TexturesOfTheLastModInLoadOrderWin) {
    // The second picture lies in a subfolder and has a prefix before its sixteen digits; it still
    // counts as key 3.
    make_mod(mods(), "low", "[mod]\npriority = 1\n",
             {{"textures/0000000000000001.png", "low1"}, {"textures/sub/x_0000000000000003.png", "low3"}});
    // Shares key 1 with low, so the pack has to choose between the two.
    make_mod(mods(), "high", "[mod]\npriority = 2\n",
             {{"textures/0000000000000001.png", "high1"}, {"textures/0000000000000002.png", "high2"}});
    make_mod(mods(), "plain", "", {{"files/a", "a"}});
    Vfs vfs(nullptr);
    vfs.set_picture_lister(texture_pack::pictures_in);
    // With no mods there is no pack at all, so callers get a null pointer and not an empty pack.
    EXPECT_EQ(texture_pack::pack_of_mods(*vfs.mods()), nullptr);
    vfs.scan_mods(mods().string(), nullptr);

    std::shared_ptr<const texture_pack::Pack> pack = texture_pack::pack_of_mods(*vfs.mods());
    ASSERT_NE(pack, nullptr);
    // Keys 1, 2 and 3; the shared key 1 counts once.
    EXPECT_EQ(pack->size(), 3u);
    EXPECT_EQ(pack->source_of(1), "high");
    EXPECT_EQ(pack->file(1)->path, mods().string() + "/high/textures/0000000000000001.png");
    EXPECT_EQ(pack->source_of(3), "low");
    // The mod's own list keeps both pictures, although high wins key 1 in the pack.
    EXPECT_EQ(find(vfs, "low")->textures.size(), 2u);

    // Switching a mod changes the list without a new scan. A pack built from it afterwards falls
    // back to low for key 1 and loses key 2, which leaves 1 and 3.
    vfs.set_mod_enabled("high", false);
    ASSERT_NE(texture_pack::pack_of_mods(*vfs.mods()), nullptr);
    EXPECT_EQ(texture_pack::pack_of_mods(*vfs.mods())->source_of(1), "low");
    EXPECT_EQ(texture_pack::pack_of_mods(*vfs.mods())->size(), 2u);
    vfs.set_mod_enabled("low", false);
    // The mod plain is still on but has no textures, so again there is no pack.
    EXPECT_EQ(texture_pack::pack_of_mods(*vfs.mods()), nullptr);
    EXPECT_EQ(pack->size(), 3u); // the pack handed out earlier is unchanged
}

TEST_F(ModScan, MissingModsFolderGivesNoMods) {
    Vfs vfs(nullptr);
    // A folder that does not exist is no failure; the scan ends with an empty list.
    vfs.scan_mods((dir / "nothing").string(), nullptr);
    EXPECT_TRUE(vfs.mods()->empty());
    EXPECT_TRUE(list_host_dir((dir / "nothing").string()).empty());
    // Two names that differ only in case need a file system that keeps them apart.
    make_mod(mods(), "b", "");
    make_mod(mods(), "B", "");
    write_file(mods() / "a.txt", "");
    // Files and folders come back together, sorted by bytes: B is 66, a is 97, b is 98.
    EXPECT_EQ(list_host_dir(mods().string()), (std::vector<std::string>{"B", "a.txt", "b"}));
}

} // namespace
} // namespace torv
