// Mod install from archives: ids, safe paths, plans, installs through the staging folder,
// removal, and what hostile archives and a failing disk leave behind.

#include "engine/vfs/mod_install.h"
#include "engine/vfs/zip_archive.h"

#include "tests/support/case_name.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_builder.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace torv {
namespace {

namespace fs = std::filesystem;
using kelv::test::build_zip;
using kelv::test::LogCapture;
using kelv::test::read_file;
using kelv::test::require_program;
using kelv::test::run_command;
using kelv::test::TempDir;
using kelv::test::write_file;
using kelv::test::ZipEntrySpec;
using kelv::test::ZipSpec;

using Files = std::vector<std::pair<std::string, std::string>>;

// Goes through a real file because ZipArchive opens a path. A failed open is recorded here but
// still returns null, so callers that go on to use the archive assert on it.
std::unique_ptr<ZipArchive> archive_of(const TempDir& dir, const std::string& bytes, const std::string& name = "in.zip") {
    write_file(dir / name, bytes);
    std::string error;
    auto archive = ZipArchive::open((dir / name).string(), &error);
    EXPECT_NE(archive, nullptr) << error;
    return archive;
}

std::string zip_of(const Files& files) {
    ZipSpec spec;
    // Entries above 64 bytes are deflated and shorter ones stored, so one archive can exercise
    // both ways of unpacking.
    for (const auto& [name, data] : files) spec.entries.push_back({.name = name, .data = data, .deflate = data.size() > 64});
    return build_zip(spec);
}

// Every file below a folder with its content, paths relative to it.
std::map<std::string, std::string> tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // A folder that was never created gives an empty map, which lets tests use tree(...).empty()
    // to say that nothing was written.
    if (!fs::exists(fs::symlink_status(root, ec))) return out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), root).string();
        // Links are tested first because is_regular_file() follows them: a link to a file would
        // otherwise be listed with its target's content. The iterator does not descend into linked
        // folders.
        if (it->is_symlink()) out[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file()) out[relative] = read_file(it->path());
        else out[relative + "/"] = "";
    }
    return out;
}

// Replaces the process-wide free space probe for the life of the object. Two of them do not nest:
// the first one destroyed clears the probe for the other as well.
struct FixedFreeSpace {
    explicit FixedFreeSpace(std::uint64_t bytes) {
        detail::set_free_space_probe([bytes](const std::string&) { return std::optional<std::uint64_t>(bytes); });
    }
    ~FixedFreeSpace() { detail::set_free_space_probe(nullptr); }
};

// A character outside the allowed set becomes '_' unless the result already ends in one, so "!! "
// gives a single '_', while in "a _ b" the typed underscore is kept after the first replaced
// space: "a__b". Cutting to 48 comes before trimming the end: 47 x's and "._y" are cut to the x's
// and a dot, and then the dot goes. Windows device names get "_mod" whatever their case or
// extension.
TEST(ModIdFrom, Table) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My Cool Mod!! 2", "My_Cool_Mod_2"},
        {"__.hidden.", "hidden"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", ""},
        {"con.txt", "con.txt_mod"},
        {"Aux", "Aux_mod"},
        {"COM1", "COM1_mod"},
        {"com0", "com0"},
        {"LPT9.x", "LPT9.x_mod"},
        {"console", "console"},
        {"-a-", "a-"},
        {"a _ b", "a__b"},
        {"a  b", "a_b"},
        {std::string(47, 'x') + "._y", std::string(47, 'x')},
        {std::string(60, 'z'), std::string(48, 'z')},
    };
    for (const auto& [text, id] : cases) EXPECT_EQ(mod_id_from(text), id) << text;
}

TEST(SafeArchivePath, Table) {
    // Each piece between slashes may have up to 255 bytes, and one slash at the end marks a
    // folder. The long accepted path has 1 + 4 * 250 letters and 4 slashes, 1005 bytes, so long
    // paths are fine while their pieces are short.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a/b.txt", true},     {"a/b/", true},          {"", false},          {"/abs", false},
        {"a//b", false},       {"a/./b", false},        {"../x", false},      {"a/..", false},
        {"c:x", false},        {"a\\b", false},         {"a\x01" "b", false}, {"a\x7F", false},
        {std::string(255, 'n'), true}, {std::string(256, 'n'), false},
        {std::string(1024, 'a'), false}, {"a/" + std::string(250, 'b') + "/" + std::string(250, 'c') + "/" + std::string(250, 'd') + "/" + std::string(250, 'e'), true},
    };
    for (const auto& [path, safe] : cases) EXPECT_EQ(safe_archive_path(path), safe) << path.substr(0, 40);
}

// One archive and what planning must make of it: either the ids or an error. An empty error means
// the plan has to succeed.
struct PlanCase {
    const char* name;
    std::string archive_name;
    Files files;
    std::vector<std::string> ids;   // with their roots after '='
    std::string error;
};

std::vector<PlanCase> plan_cases() {
    // An id comes from the mod's folder, or for a mod at the archive's root from the archive name
    // without its extension, then the name in mod.ini, then "mod". Both "x!" and "x?" reduce to
    // "x", so the second becomes "x-2"; "Mod" and "mod" differ in case and do not clash. Error
    // texts show at most 60 bytes of a path, here the slash and 59 n's, and write backslashes as
    // slashes. The oversized mod.ini is one byte above 64 KiB.
    return {
        {"root mod ini", "Pack.ZIP", {{"mod.ini", "[mod]\nname = P\n"}, {"files/a", "a"}}, {"Pack="}, ""},
        {"ids that clash", "x.zip", {{"x!/mod.ini", ""}, {"x?/mod.ini", ""}}, {"x=x!/", "x-2=x?/"}, ""},
        {"ids keep case", "x.zip", {{"Mod/mod.ini", ""}, {"mod!/mod.ini", ""}}, {"Mod=Mod/", "mod=mod!/"}, ""},
        {"nested mod belongs to the outer", "x.zip", {{"MyMod/mod.ini", ""}, {"MyMod/sub/mod.ini", ""}}, {"MyMod=MyMod/"}, ""},
        {"two mods", "x.zip", {{"B/mod.ini", ""}, {"A/mod.ini", ""}, {"readme.txt", "r"}}, {"A=A/", "B=B/"}, ""},
        {"content at the root", "Cars Pack.zip", {{"cars/x.car", "x"}, {"readme.txt", "r"}}, {"Cars_Pack="}, ""},
        {"one shared top folder", "x.zip", {{"Stuff/cars/x.car", "x"}, {"Stuff/readme.txt", "r"}}, {"Stuff=Stuff/"}, ""},
        {"top folder without content", "x.zip", {{"Stuff/x.car", "x"}}, {}, "no mod in this archive (a mod is a folder with a mod.ini; see the modding guide)"},
        {"two top folders", "x.zip", {{"A/cars/x", "x"}, {"B/y", "y"}}, {}, "no mod in this archive (a mod is a folder with a mod.ini; see the modding guide)"},
        {"five folders deep", "x.zip", {{"a/b/c/d/e/mod.ini", ""}}, {}, "no mod in this archive (a mod is a folder with a mod.ini; see the modding guide)"},
        {"four folders deep", "x.zip", {{"a/b/c/d/mod.ini", ""}}, {"d=a/b/c/d/"}, ""},
        {"unsafe path", "x.zip", {{"../evil.txt", "e"}}, {}, "the archive has an unsafe path (../evil.txt)"},
        {"unsafe long name", "x.zip", {{"/" + std::string(99, 'n'), "e"}}, {}, "the archive has an unsafe path (/" + std::string(59, 'n') + ")"},
        {"colon", "x.zip", {{"m/mod.ini", ""}, {"m/c:x", "e"}}, {}, "the archive has an unsafe path (m/c:x)"},
        {"control byte", "x.zip", {{"m/a\tb", "e"}}, {}, "the archive has an unsafe path (m/a\tb)"},
        {"backslash pieces", "x.zip", {{"m\\..\\..\\x", "e"}}, {}, "the archive has an unsafe path (m/../../x)"},
        {"name from mod ini", "!!.zip", {{"mod.ini", "[mod]\nname = Star Rims\n"}}, {"Star_Rims="}, ""},
        {"no name at all", "!!.zip", {{"mod.ini", ""}}, {"mod="}, ""},
        {"mod ini too large", "x.zip", {{"m/MOD.INI", std::string(65537, ';')}}, {}, "m/MOD.INI is too large"},
    };
}

class Plans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(Plans, Table) {
    const PlanCase& c = GetParam();
    TempDir dir;
    auto archive = archive_of(dir, zip_of(c.files));
    // Archives with unsafe paths must open too: refusing them is the plan's work, and its message
    // is what the case compares.
    ASSERT_NE(archive, nullptr);
    std::string error;
    auto plan = plan_mod_install(*archive, c.archive_name, (dir / "mods").string(), &error);
    // Compared for the successful cases as well, so a good plan must leave the error empty.
    EXPECT_EQ(error, c.error);
    if (!c.error.empty()) {
        EXPECT_FALSE(plan);
        return;
    }
    ASSERT_TRUE(plan);
    std::vector<std::string> ids;
    for (const auto& mod : plan->mods) ids.push_back(mod.id + "=" + mod.root);
    EXPECT_EQ(ids, c.ids);
}

INSTANTIATE_TEST_SUITE_P(Cases, Plans, ::testing::ValuesIn(plan_cases()),
                         [](const auto& info) { return kelv::test::case_name(info.param.name); });

TEST(PlanModInstall, FilesNamesAndWhatIsReplaced) {
    TempDir dir;
    write_file(dir / "mods" / "A" / "mod.ini", "[mod]\nname = Old A\nversion = 0.9\n");
    // The upper 16 bits of the attributes hold the Unix file mode, and 0120777 is a symbolic link
    // whose data is its target. The other entries are leftovers of desktop systems, except "_x",
    // which only resembles the "._" files.
    auto archive = archive_of(dir, build_zip({.entries = {
        {.name = "A/MOD.INI", .data = "[Mod]\nname = New A\nversion = 2\n"},
        {.name = "A/files/x.bin", .data = "12345"},
        {.name = "A/sub/", .data = ""},
        {.name = "A/link", .data = "/etc/passwd", .attributes = 0120777u << 16},
        {.name = "A/.DS_Store", .data = "d"},
        {.name = "A/._x", .data = "d"},
        {.name = "A/Thumbs.db", .data = "d"},
        {.name = "A/desktop.ini", .data = "d"},
        {.name = "A/_x", .data = "kept"},
        {.name = "__MACOSX/A/mod.ini", .data = "d"},
        {.name = "B/mod.ini", .data = ""},
    }}));
    std::string error;
    auto plan = plan_mod_install(*archive, "a.zip", (dir / "mods").string(), &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_EQ(plan->mods.size(), 2u);
    const ArchiveMod& a = plan->mods[0];
    std::vector<std::string> names;
    for (const auto& f : a.files) names.push_back(f.get().name);
    // Folder entries, the link and the desktop leftovers are left out. Names stay as the archive
    // has them, so MOD.INI is not renamed at this stage.
    EXPECT_EQ(names, (std::vector<std::string>{"A/MOD.INI", "A/files/x.bin", "A/_x"}));
    EXPECT_EQ(a.name, "New A");
    EXPECT_EQ(a.version, "2");
    EXPECT_TRUE(a.replaces);
    EXPECT_EQ(a.installed_name, "Old A");
    EXPECT_EQ(a.installed_version, "0.9");
    // The mod.ini has 6 + 13 + 12 bytes, x.bin has 5 and "kept" 4. Skipped entries add nothing.
    EXPECT_EQ(a.bytes, 31u + 5 + 4);
    // An empty mod.ini gives no name, so the id stands in for it.
    EXPECT_EQ(plan->mods[1].name, "B");
    EXPECT_FALSE(plan->mods[1].replaces);
    // B holds just an empty file, so the total equals A's bytes.
    EXPECT_EQ(plan->total_bytes, a.bytes);
}

// Takes an archive through the whole path of open, plan and install, with the mods and staging
// folders side by side in one temporary folder. install() writes the bytes first; install_file()
// uses an archive already on disk, for tests that must not write it at that moment.
class Install : public ::testing::Test {
protected:
    TempDir dir;
    std::string mods() const { return (dir / "mods").string(); }
    std::string staging() const { return (dir / "mods-staging").string(); }

    bool install(const std::string& bytes, std::string* error, ModInstallProgress* progress = nullptr,
                 const std::string& name = "in.zip", const ModInstallBudget& budget = {}) {
        write_file(dir / name, bytes);
        return install_file(name, error, progress, budget);
    }
    bool install_file(const std::string& name, std::string* error, ModInstallProgress* progress = nullptr,
                      const ModInstallBudget& budget = {}) {
        auto archive = ZipArchive::open((dir / name).string(), error);
        if (!archive) return false;
        // The same budget goes to the plan and to the install, since each checks it for itself.
        // The first step that fails leaves its message in error.
        auto plan = plan_mod_install(*archive, name, mods(), error, budget);
        if (!plan) return false;
        return install_mod_archive(*archive, *plan, mods(), staging(), progress, error, budget);
    }
};

TEST_F(Install, FilesReachTheModFolder) {
    LogCapture log;
    ModInstallProgress progress;
    std::string error;
    ASSERT_TRUE(install(zip_of({{"Cool Mod/MOD.INI", "[mod]\nname = Cool\n"},
                                {"Cool Mod/files/CAR/X.INI", std::string(3000, 'x')},
                                {"Cool Mod/sub/MOD.INI", "deep"}}),
                        &error, &progress))
        << error;
    // Only the mod.ini at the mod's root is brought to lower case. The nested MOD.INI and X.INI
    // keep their names, as do the folders.
    EXPECT_EQ(tree(dir / "mods"), (std::map<std::string, std::string>{
                                      {"Cool_Mod/", ""},
                                      {"Cool_Mod/mod.ini", "[mod]\nname = Cool\n"},
                                      {"Cool_Mod/files/", ""},
                                      {"Cool_Mod/files/CAR/", ""},
                                      {"Cool_Mod/files/CAR/X.INI", std::string(3000, 'x')},
                                      {"Cool_Mod/sub/", ""},
                                      {"Cool_Mod/sub/MOD.INI", "deep"}}));
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));
    // The mod.ini has 6 + 12 = 18 bytes. The total counts unpacked bytes, not the deflated size of
    // the 3000 x's.
    EXPECT_EQ(progress.total.load(), 18u + 3000 + 4);
    EXPECT_EQ(progress.done.load(), progress.total.load());
    EXPECT_TRUE(log.has("Installed mod 'Cool' (Cool_Mod): 3 files, 3022 bytes"));
}

TEST_F(Install, ReplacingMovesTheOldFolderAsideAndDropsIt) {
    write_file(dir / "mods" / "M" / "old.txt", "old");
    write_file(dir / "mods" / "Other" / "keep.txt", "keep");
    LogCapture log;
    std::string error;
    ASSERT_TRUE(install(zip_of({{"M/mod.ini", "[mod]\nname = Em\n"}, {"M/new.txt", "new"}}), &error)) << error;
    // old.txt must be gone: the new folder takes the place of the old one and is not merged into
    // it. The neighbouring mod stays untouched.
    EXPECT_EQ(tree(dir / "mods"), (std::map<std::string, std::string>{{"M/", ""},
                                                                       {"M/mod.ini", "[mod]\nname = Em\n"},
                                                                       {"M/new.txt", "new"},
                                                                       {"Other/", ""},
                                                                       {"Other/keep.txt", "keep"}}));
    EXPECT_TRUE(log.has("Installed mod 'Em' (M): 2 files, 19 bytes, replacing the installed one"));
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));
}

TEST_F(Install, FreeSpaceOfThePlanPlusSixteenMegabytesIsEnough) {
    const std::string bytes = zip_of({{"M/mod.ini", ""}, {"M/a", std::string(1000, 'a')}});
    std::string error;
    {
        // One byte short of the 1000 the plan needs plus the margin. The block ends this probe's
        // life before the next one is set.
        FixedFreeSpace space(1000 + kInstallSpaceMargin - 1);
        EXPECT_FALSE(install(bytes, &error));
        // Both figures are rounded up to whole megabytes: 1000 bytes show as 1, and a little over
        // 16 MB as 17. The margin is not part of the stated need.
        EXPECT_EQ(error, "not enough free space: the mods need 1 MB, 17 MB is free");
        EXPECT_FALSE(fs::exists(dir / "mods" / "M"));
    }
    FixedFreeSpace space(1000 + kInstallSpaceMargin);
    EXPECT_TRUE(install(bytes, &error)) << error;
}

TEST_F(Install, TerabyteEntriesFailTheSpaceCheckBeforeAnythingIsWritten) {
    FixedFreeSpace space(100ull << 30);
    // One real byte with a recorded size of 2 TiB, which needs the 64-bit size field. The check
    // goes by recorded sizes, so the test needs no large data.
    ZipEntrySpec huge{.name = "M/huge.bin", .data = "x", .size = 2ull << 40, .zip64 = true};
    std::string error;
    // Above any budget: the space check is what stops them here.
    const ModInstallBudget unbounded{.bytes = UINT64_MAX};
    EXPECT_FALSE(install(build_zip({.entries = {{.name = "M/mod.ini", .data = ""}, huge}}), &error, nullptr, "in.zip",
                         unbounded));
    // 2 TiB is 2 * 1024 * 1024 = 2097152 MB, and the 100 GiB of free space are 102400 MB.
    EXPECT_EQ(error, "not enough free space: the mods need 2097152 MB, 102400 MB is free");
    EXPECT_TRUE(tree(dir / "mods").empty());
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));

    // Sizes whose sum would wrap to a few bytes still claim everything.
    ZipEntrySpec half{.name = "M/a", .data = "x", .size = 1ull << 63, .zip64 = true};
    ZipEntrySpec other = half;
    other.name = "M/b";
    ZipEntrySpec rest{.name = "M/c", .data = "x", .size = 16, .zip64 = true};
    // 2^63 + 2^63 + 16 would wrap to 16 in 64 bits and pass the check. The sum stops at the
    // largest value instead, which rounds up to 2^44 = 17592186044416 MB.
    EXPECT_FALSE(install(build_zip({.entries = {{.name = "M/mod.ini", .data = ""}, half, other, rest}}), &error,
                         nullptr, "in.zip", unbounded));
    EXPECT_EQ(error, "not enough free space: the mods need 17592186044416 MB, 102400 MB is free");
    EXPECT_TRUE(tree(dir / "mods").empty());
}

// "a" is unpacked as a file and then needed as a folder for "a/b", so the install fails after it
// has begun writing. The installed M must still be whole at that point.
TEST_F(Install, FileBesideFolderOfTheSameNameLeavesTheModsAlone) {
    write_file(dir / "mods" / "M" / "old.txt", "old");
    const auto before = tree(dir / "mods");
    std::string error;
    EXPECT_FALSE(install(zip_of({{"M/mod.ini", ""}, {"M/a", "file"}, {"M/a/b", "inside"}}), &error));
    // The same open, made by hand, gives the system's own words.
    write_file(dir / "probe" / "a", "file");
    ASSERT_EQ(SDL_IOFromFile((dir / "probe" / "a" / "b").c_str(), "wb"), nullptr);
    const std::string why = SDL_GetError();
    // SDL's message contains the path it failed on. The expected text takes the message of the
    // hand-made failure and puts the staging path where the probe path was, keeping the system's
    // wording on both sides.
    EXPECT_EQ(error, "cannot write a/b: " + why.substr(0, why.find((dir / "probe").string())) +
                         (dir / "mods-staging" / "M" / "a" / "b").string() +
                         why.substr(why.find((dir / "probe").string()) + (dir / "probe" / "a" / "b").string().size()));
    EXPECT_EQ(tree(dir / "mods"), before);
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));
}

TEST_F(Install, DamagedEntryLeavesTheModsAlone) {
    write_file(dir / "mods" / "M" / "old.txt", "old");
    std::string error;
    // The recorded checksum does not belong to the data, which shows only once the entry is
    // unpacked. The old folder may therefore not be given up before all entries have been read.
    ZipEntrySpec bad{.name = "M/b", .data = std::string(5000, 'b'), .deflate = true, .crc = 7};
    EXPECT_FALSE(install(build_zip({.entries = {{.name = "M/mod.ini", .data = ""}, bad}}), &error));
    EXPECT_EQ(error, "M/b: the archive is damaged");
    EXPECT_EQ(tree(dir / "mods"), (std::map<std::string, std::string>{{"M/", ""}, {"M/old.txt", "old"}}));
}

// Both the mod folder to be replaced and the staging folder are links to folders elsewhere.
// Clearing either must drop the link itself; following it would delete the precious files outside.
TEST_F(Install, LinkedModFolderAndStagingAreTakenAsLinks) {
    write_file(dir / "outside" / "mod" / "precious.txt", "precious");
    write_file(dir / "outside" / "staging" / "precious.txt", "precious");
    fs::create_directories(dir / "mods");
    fs::create_directory_symlink(dir / "outside" / "mod", dir / "mods" / "M");
    fs::create_directory_symlink(dir / "outside" / "staging", dir / "mods-staging");
    std::string error;
    ASSERT_TRUE(install(zip_of({{"M/mod.ini", ""}, {"M/a", "new"}}), &error)) << error;
    EXPECT_FALSE(fs::is_symlink(dir / "mods" / "M"));
    EXPECT_EQ(read_file(dir / "mods" / "M" / "a"), "new");
    // symlink_status looks at the link itself. A plain exists() follows it and would also report
    // false for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "mods-staging")));
    EXPECT_EQ(tree(dir / "outside"), (std::map<std::string, std::string>{{"mod/", ""},
                                                                          {"mod/precious.txt", "precious"},
                                                                          {"staging/", ""},
                                                                          {"staging/precious.txt", "precious"}}));

    fs::create_directory_symlink(dir / "outside" / "mod", dir / "mods" / "L");
    LogCapture log;
    // Removal keeps to the same rule: the link goes, its target stays.
    EXPECT_TRUE(remove_mod_folder(mods(), "L", &error));
    EXPECT_TRUE(log.has("Removed mod folder L"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "mods" / "L")));
    EXPECT_EQ(read_file(dir / "outside" / "mod" / "precious.txt"), "precious");
}

// Uses the real zip program, so that the link entry is marked the way that tool does it and not
// just as the test's own builder does.
TEST_F(Install, SymbolicLinkEntriesOfZipAreNotInstalled) {
    ASSERT_TRUE(require_program("zip"));
    write_file(dir / "src" / "M" / "mod.ini", "");
    fs::create_symlink("/etc/hostname", dir / "src" / "M" / "link");
    // -y stores links as links. Without it zip would pack the content of the linked file as an
    // ordinary entry, and the test would prove nothing.
    ASSERT_EQ(run_command("cd '" + (dir / "src").string() + "' && zip -q -r -y ../links.zip M"), 0);
    std::string error;
    auto archive = ZipArchive::open((dir / "links.zip").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    auto plan = plan_mod_install(*archive, "links.zip", mods(), &error);
    ASSERT_TRUE(plan) << error;
    ASSERT_TRUE(install_mod_archive(*archive, *plan, mods(), staging(), nullptr, &error)) << error;
    EXPECT_EQ(tree(dir / "mods"), (std::map<std::string, std::string>{{"M/", ""}, {"M/mod.ini", ""}}));
}

TEST_F(Install, EmptyPlanSucceeds) {
    TempDir other;
    auto archive = archive_of(other, zip_of({{"M/mod.ini", ""}}));
    // A plan without mods is a success with nothing to do, so not even the staging folder is made.
    // The archive lies in another temporary folder and leaves this one empty.
    ModArchivePlan plan;
    std::string error;
    EXPECT_TRUE(install_mod_archive(*archive, plan, mods(), staging(), nullptr, &error));
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));
}

TEST_F(Install, FullDiskGivesTheStorageMessage) {
    write_file(dir / "mods" / "M" / "old.txt", "old");
    std::string random;
    for (int i = 0; i < 300000; ++i) random += static_cast<char>((i * 2654435761u) >> 13 ^ i);
    // Written before the child starts, as the size limit set there applies to every file the child
    // writes and this archive is larger than it.
    write_file(dir / "big.zip", zip_of({{"M/mod.ini", ""}, {"M/big.bin", random}}));
    // The limit is lowered for good, the hard one included, so it is set in a child process and
    // the remaining tests keep theirs.
    kelv::test::in_child([&] {
        // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, the
        // write fails with an error instead, as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        std::string error;
        EXPECT_FALSE(install_file("big.zip", &error));
        EXPECT_EQ(error, "cannot write big.bin (is the storage full?)");
        // big.bin breaks off after the first 100000 of its 300000 bytes, in the staging folder, so
        // the installed mod is as before.
        EXPECT_EQ(tree(dir / "mods"), (std::map<std::string, std::string>{{"M/", ""}, {"M/old.txt", "old"}}));
    });
}

// A forked child installs 32 MiB on a worker thread and kills itself once bytes have been written.
// The parent then looks at what is left on disk and installs another mod on top of it.
TEST_F(Install, KilledInstallLeavesTheModsAsTheyWere) {
    write_file(dir / "mods" / "M" / "old.txt", "old");
    ZipSpec spec{.entries = {{.name = "M/mod.ini", .data = ""}}};
    for (int i = 0; i < 128; ++i) spec.entries.push_back({.name = "M/f" + std::to_string(i), .data = std::string(256 * 1024, char('a' + i % 26))});
    write_file(dir / "big.zip", build_zip(spec));
    // Output still buffered would be copied into the child and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::string error;
        auto archive = ZipArchive::open((dir / "big.zip").string(), &error);
        auto plan = plan_mod_install(*archive, "big.zip", mods(), &error);
        ModInstallProgress progress;
        std::thread worker([&] { install_mod_archive(*archive, *plan, mods(), staging(), &progress, &error); });
        // Killed while unpacking: some bytes written, most still to come.
        while (progress.done.load() == 0) std::this_thread::yield();
        // SIGKILL ends the worker along with the process, with no chance to clean up. If
        // everything is already unpacked, the child exits normally and the parent's assertion on
        // the signal reports it.
        if (progress.done.load() < progress.total.load()) kill(getpid(), SIGKILL);
        worker.join();
        // Leaves at once, without returning into the test framework or running the exit handlers
        // copied from the parent.
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the install finished before the kill";
    EXPECT_EQ(tree(dir / "mods"), (std::map<std::string, std::string>{{"M/", ""}, {"M/old.txt", "old"}}));
    EXPECT_TRUE(fs::exists(dir / "mods-staging" / "M" / "mod.ini")); // the leftover

    std::string error;
    // The next install finds the staging folder of the dead one and clears it. It must not carry
    // the half-unpacked M over into the mods folder.
    ASSERT_TRUE(install(zip_of({{"N/mod.ini", ""}}), &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));
    EXPECT_TRUE(fs::exists(dir / "mods" / "N" / "mod.ini"));
    EXPECT_TRUE(fs::exists(dir / "mods" / "M" / "old.txt"));
}

TEST_F(Install, ConcurrentInstallsTakeTurnsWithTheStagingFolder) {
    // Each install empties the staging folder first: without turns, one would take the other's
    // unpacked files away.
    for (const char* name : {"A", "B"}) {
        ZipSpec spec{.entries = {{.name = std::string(name) + "/mod.ini", .data = ""}}};
        for (int i = 0; i < 40; ++i)
            spec.entries.push_back({.name = std::string(name) + "/f" + std::to_string(i), .data = std::string(64 * 1024, name[0])});
        write_file(dir / (std::string(name) + ".zip"), build_zip(spec));
    }
    std::string error_a, error_b;
    bool ok_a = false, ok_b = false;
    // Each thread has its own archive, error and result, so the folders on disk are all that the
    // two installs share in this test.
    std::thread a([&] { ok_a = install_file("A.zip", &error_a); });
    std::thread b([&] { ok_b = install_file("B.zip", &error_b); });
    a.join();
    b.join();
    EXPECT_TRUE(ok_a) << error_a;
    EXPECT_TRUE(ok_b) << error_b;
    // Each mod counts 42 entries: its folder, mod.ini and 40 files.
    EXPECT_EQ(tree(dir / "mods").size(), 2u * 42);
}

TEST(RemoveModFolder, RefusesNamesThatAreNotOneFolder) {
    TempDir dir;
    write_file(dir / "mods" / "a" / "b" / "x", "x");
    // A folder entry of this name really exists, as does a/b, so their refusal comes from the name
    // and not from a missing target.
    write_file(dir / "mods" / "x:y", "x");
    const auto before = [&] {
        std::vector<std::string> all;
        for (auto& e : fs::recursive_directory_iterator(dir.path())) all.push_back(e.path().string());
        return all;
    }();
    // ".." would reach the parent of the mods folder, "." and "" the mods folder itself, and "a/b"
    // something inside a mod. The names are refused before the disk is touched, as the equal
    // listings show.
    for (const std::string name : {"..", ".", "", "a/b", "x:y", "a\\b"}) {
        std::string error;
        EXPECT_FALSE(remove_mod_folder((dir / "mods").string(), name, &error));
        EXPECT_EQ(error, "not a mod folder name: " + name);
    }
    std::vector<std::string> after;
    for (auto& e : fs::recursive_directory_iterator(dir.path())) after.push_back(e.path().string());
    EXPECT_EQ(after, before);

    LogCapture log;
    std::string error;
    EXPECT_TRUE(remove_mod_folder((dir / "mods").string(), "a", &error));
    EXPECT_FALSE(fs::exists(dir / "mods" / "a"));
    // A folder that is not there counts as removed, so callers need not check first.
    EXPECT_TRUE(remove_mod_folder((dir / "mods").string(), "never-there", &error));
    EXPECT_EQ(log.count("Removed mod folder a"), 1u);
}


// Follows the archive's name in the refusal message.
constexpr char kOverlap[] = ": files of the archive overlap each other or its directory (a damaged or hostile .zip file)";

// The archive a bomb is made of: one 1 MiB Deflate stream of a few KiB that `extra` more
// central records point at.
std::string shared_stream_bomb(int extra) {
    const std::string ini = "[mod]\nname = Bomb\n";
    ZipSpec spec{.entries = {{.name = "Bomb/mod.ini", .data = ini},
                             {.name = "Bomb/files/0.bin", .data = std::string(1 << 20, '\0'), .deflate = true}}};
    // Offset of the second entry's local header: the first one takes a fixed header of 30 bytes, a
    // name of 12 and 18 stored bytes of data, so this is 60.
    const std::uint64_t shared = 30 + spec.entries[0].name.size() + ini.size();
    for (int i = 1; i <= extra; ++i) {
        ZipEntrySpec copy = spec.entries[1];
        copy.name = "Bomb/files/" + std::to_string(i) + ".bin";
        copy.local_offset = shared;
        // Only a central record is written for the copy. It has no bytes of its own in the archive
        // and relies on the offset above.
        copy.local = false;
        spec.entries.push_back(copy);
    }
    return build_zip(spec);
}

TEST_F(Install, EntriesSharingOneStreamAreRefusedBeforeAnythingIsWritten) {
    // 64 records of 1 MiB claim 64 MiB from less than 16 KiB. That is far below the default budget
    // of 4 GiB, so the refusal has to come from the overlap check.
    const std::string bytes = shared_stream_bomb(63);
    ASSERT_LT(bytes.size(), 16u * 1024);
    LogCapture log;
    std::string error;
    EXPECT_FALSE(install(bytes, &error, nullptr, "bomb.zip"));
    EXPECT_EQ(error, std::string("bomb.zip") + kOverlap);
    // The mods folder did not exist before, and a refused plan does not create it.
    EXPECT_FALSE(fs::exists(dir / "mods"));
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));
    const auto lines = log.starting("Mod install refused: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Mod install refused: " + error);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);

    // The same mod with its one stream read once installs.
    EXPECT_TRUE(install(shared_stream_bomb(0), &error, nullptr, "bomb.zip")) << error;
    EXPECT_EQ(fs::file_size(dir / "mods" / "Bomb" / "files" / "0.bin"), 1u << 20);
}

// Each case: where the second entry's bytes lie, and whether the plan is refused.
struct OverlapCase {
    const char* name;
    std::function<std::string()> archive;
    bool refused;
};

std::vector<OverlapCase> overlap_cases() {
    const ZipEntrySpec ini{.name = "M/mod.ini", .data = "[mod]\n"};
    const ZipEntrySpec file{.name = "M/a.bin", .data = std::string(200, 'a')};
    // 30 bytes of header, 9 of name and 6 of data put the second entry at offset 45.
    const std::uint64_t second = 30 + ini.name.size() + ini.data.size();
    auto with = [=](auto change) {
        // Captures by value, because the returned function runs in the test, long after the
        // entries and offsets here are gone.
        return [=] {
            ZipSpec spec{.entries = {ini, file}};
            change(spec);
            return build_zip(spec);
        };
    };
    // Where the directory starts, whatever the second entry's recorded fields.
    const std::uint64_t directory = second + 30 + file.name.size() + file.data.size();
    // Entries may touch, since one ending where the next begins is the normal layout, but a single
    // shared byte is enough for a refusal. The compressed sizes one too large test exactly that,
    // once against the next entry and once against the directory.
    return {
        {"entries side by side", with([](ZipSpec&) {}), false},
        {"second at the first", with([](ZipSpec& s) { s.entries[1].local_offset = 0; }), true},
        {"second inside the first", with([=](ZipSpec& s) { s.entries[1].local_offset = second - 2; }), true},
        {"first reaching into the second",
         with([=](ZipSpec& s) { s.entries[0].compressed_size = ini.data.size() + 1; }), true},
        {"second reaching into the directory",
         with([=](ZipSpec& s) { s.entries[1].compressed_size = file.data.size() + 1; }), true},
        {"second inside the directory", with([=](ZipSpec& s) { s.entries[1].local_offset = directory + 4; }), true},
        {"a folder entry pointing into a file",
         with([=](ZipSpec& s) {
             // 45 + 40 = 85 lies three bytes into the data of a.bin, which begins at 82. A folder
             // entry has no data to unpack but is held to the same rule.
             s.entries.push_back({.name = "M/d/", .data = "", .local_offset = second + 40, .local = false});
         }),
         true},
    };
}

class Overlaps : public ::testing::TestWithParam<OverlapCase> {};

TEST_P(Overlaps, Plan) {
    const OverlapCase& c = GetParam();
    TempDir dir;
    auto archive = archive_of(dir, c.archive());
    // The overlap does not stop the archive from opening; the plan is what refuses it.
    ASSERT_NE(archive, nullptr);
    std::string error;
    auto plan = plan_mod_install(*archive, "in.zip", (dir / "mods").string(), &error);
    EXPECT_EQ(!plan, c.refused);
    EXPECT_EQ(error, c.refused ? std::string("in.zip") + kOverlap : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Overlaps, ::testing::ValuesIn(overlap_cases()),
                         [](const auto& info) { return kelv::test::case_name(info.param.name); });

// Recorded sizes are what an install may write (the reader stops an entry at its size).
TEST(PlanModInstall, BudgetOfBytesAndFiles) {
    TempDir dir;
    const std::string mods = (dir / "mods").string();
    // Builds entries that hold one byte but record the given sizes, so gigabytes can be planned
    // without being stored. The mod.ini is empty: it adds one to the file count and nothing to the
    // bytes.
    auto plan_of = [&](std::vector<std::uint64_t> sizes, const ModInstallBudget& budget, std::string* error) {
        ZipSpec spec{.entries = {{.name = "M/mod.ini", .data = ""}}};
        for (std::size_t i = 0; i < sizes.size(); ++i)
            spec.entries.push_back({.name = "M/" + std::to_string(i), .data = "x", .size = sizes[i], .zip64 = true});
        auto archive = archive_of(dir, build_zip(spec), "big.zip");
        return archive ? plan_mod_install(*archive, "big.zip", mods, error, budget) : std::nullopt;
    };
    LogCapture log;
    std::string error;
    const ModInstallBudget defaults;
    EXPECT_EQ(defaults.bytes, 4ull << 30);
    EXPECT_EQ(defaults.files, 100000u);
    // Exactly 4 GiB is still within the limit. One byte more is refused below, and rounding up
    // makes the message say 4097 MB.
    EXPECT_TRUE(plan_of({2ull << 30, 2ull << 30}, defaults, &error)) << error;
    EXPECT_FALSE(plan_of({2ull << 30, (2ull << 30) + 1}, defaults, &error));
    EXPECT_EQ(error, "big.zip: the mods would take 4097 MB unpacked, more than the limit of 4096 MB");
    EXPECT_EQ(log.count("Mod install refused: " + error), 1u);
    // Sums that wrap still count as everything.
    EXPECT_FALSE(plan_of({1ull << 63, 1ull << 63, 16}, defaults, &error));
    EXPECT_EQ(error, "big.zip: the mods would take 17592186044416 MB unpacked, more than the limit of 4096 MB");

    // Small enough to test both limits at their edge: three files pass and four do not, 2 MiB
    // passes and one byte more does not.
    const ModInstallBudget small{.bytes = 2 << 20, .files = 3};
    EXPECT_TRUE(plan_of({1, 1}, small, &error)) << error; // mod.ini and two files
    EXPECT_FALSE(plan_of({1, 1, 1}, small, &error));
    EXPECT_EQ(error, "big.zip: the mods hold 4 files, more than the limit of 3");
    EXPECT_TRUE(plan_of({2 << 20}, small, &error)) << error;
    EXPECT_FALSE(plan_of({(2 << 20) + 1}, small, &error));
    EXPECT_EQ(error, "big.zip: the mods would take 3 MB unpacked, more than the limit of 2 MB");
}

TEST(PlanModInstall, DefaultBudgetRefusesOneFileAboveAHundredThousand) {
    TempDir dir;
    // The classic end record counts entries in 16 bits, so an archive of this many needs the zip64
    // one.
    ZipSpec spec{.entries = {{.name = "M/mod.ini", .data = ""}}, .zip64_end = true};
    // Runs to 99999, which together with mod.ini makes exactly 100000 files. The entry added later
    // is the one too many.
    for (int i = 1; i < 100000; ++i) spec.entries.push_back({.name = "M/" + std::to_string(i), .data = ""});
    auto archive = archive_of(dir, build_zip(spec), "many.zip");
    ASSERT_NE(archive, nullptr);
    std::string error;
    EXPECT_TRUE(plan_mod_install(*archive, "many.zip", (dir / "mods").string(), &error)) << error;
    spec.entries.push_back({.name = "M/last", .data = ""});
    archive = archive_of(dir, build_zip(spec), "many.zip");
    ASSERT_NE(archive, nullptr);
    EXPECT_FALSE(plan_mod_install(*archive, "many.zip", (dir / "mods").string(), &error));
    EXPECT_EQ(error, "many.zip: the mods hold 100001 files, more than the limit of 100000");
}

TEST_F(Install, InstallOverItsBudgetWritesNothing) {
    write_file(dir / "mods" / "M" / "old.txt", "old");
    const auto before = tree(dir / "mods");
    write_file(dir / "in.zip", zip_of({{"M/mod.ini", ""}, {"M/a", std::string(3000, 'a')}, {"M/b", "b"}}));
    std::string error;
    auto archive = ZipArchive::open((dir / "in.zip").string(), &error);
    ASSERT_NE(archive, nullptr) << error;
    // Planned under the default budget, so the refusals below can come only from the install's own
    // check of the plan.
    auto plan = plan_mod_install(*archive, "in.zip", mods(), &error);
    ASSERT_TRUE(plan) << error;
    LogCapture log;
    ModInstallProgress progress;
    // A marker value: if it is still there afterwards, the refusal came before the progress was
    // set up.
    progress.total = 77;
    EXPECT_FALSE(install_mod_archive(*archive, *plan, mods(), staging(), &progress, &error, {.files = 2}));
    EXPECT_EQ(error, "in.zip: the mods hold 3 files, more than the limit of 2");
    EXPECT_TRUE(log.has("Mod install refused: in.zip: the mods hold 3 files, more than the limit of 2"));
    EXPECT_FALSE(install_mod_archive(*archive, *plan, mods(), staging(), &progress, &error, {.bytes = 3000}));
    // 3001 bytes against 3000 both round up to 1 MB, so the two figures look alike although the
    // limit is exceeded.
    EXPECT_EQ(error, "in.zip: the mods would take 1 MB unpacked, more than the limit of 1 MB");
    EXPECT_EQ(tree(dir / "mods"), before);
    EXPECT_FALSE(fs::exists(dir / "mods-staging"));
    EXPECT_EQ(progress.total.load(), 77u);
    // The same plan passes when both limits are met exactly: 0 + 3000 + 1 bytes in three files.
    EXPECT_TRUE(install_mod_archive(*archive, *plan, mods(), staging(), &progress, &error, {.bytes = 3001, .files = 3}))
        << error;
}

TEST(ModInstallBudget, ReadFromTheSettings) {
    struct Case {
        std::string text;
        std::uint64_t bytes;
        std::uint64_t files;
    };
    const ModInstallBudget d;
    // A value counts only if its whole text is a number in range, so "12abc" and "1e3" leave the
    // default and are not read as 12 or 1. Zero is a real limit and does not mean unlimited.
    // 17592186044415 MB is the largest that fits in 64 bits of bytes; one more would be 2^64 and
    // falls back to the default.
    const std::vector<Case> cases = {
        {"", d.bytes, d.files},
        {"[mod_install]\nmax_mb = 10\nmax_files = 5\n", 10ull << 20, 5},
        {"[mod_install]\nmax_mb = 0\nmax_files = 0\n", 0, 0},
        {"[mod_install]\nmax_mb = ten\nmax_files = -1\n", d.bytes, d.files},
        {"[mod_install]\nmax_mb = 12abc\nmax_files = 1e3\n", d.bytes, d.files},
        {"[mod_install]\nmax_mb = 17592186044415\n", 17592186044415ull << 20, d.files},
        {"[mod_install]\nmax_mb = 17592186044416\nmax_files = 99999999999999999999\n", d.bytes, d.files},
        {"[mods]\nmax_mb = 10\n", d.bytes, d.files},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ModInstallBudget b = mod_install_budget(IniDocument::parse(c.text));
        EXPECT_EQ(b.bytes, c.bytes);
        EXPECT_EQ(b.files, c.files);
    }
}

} // namespace
} // namespace torv
