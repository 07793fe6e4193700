/*
 * Builds a `Vfs` over an in-memory volume, mod folders in a temporary directory, or both, and
 * compares what its reads, listings, source queries and streams return. Lookups rank generated
 * files first, then the winning mod's file, then the volume's own. Mod files become visible
 * through `scan_mods`, which indexes the folder as it stands, so a test that edits files on disk
 * must scan again; `set_mod_enabled` takes effect without a new scan. The later tests check that
 * streams, snapshots and concurrent readers stay usable while the index is replaced.
 */
#include "engine/vfs/vfs.h"

#include "tests/engine/vfs/vfs_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace torv {
namespace {

namespace fs = std::filesystem;
using kelv::test::make_mod;
using kelv::test::MemoryVolume;
using kelv::test::TempDir;
using kelv::test::text_of;
using kelv::test::VolumeFile;
using kelv::test::write_file;

// Several entries exist to collide or to be measured. `disc/.region` shares its name with a
// generated file, `DISC/.KEY` differs from one only by case, and the compressed `menu/packed.bin`
// unpacks to 6000 + 3 = 6003 bytes. The stream test calls `varied_bytes` with the same arguments,
// so the two calls must change together.
std::vector<VolumeFile> disc_files() {
    return {
        {"menu/boot.mpj", "disc boot"},
        {"menu/pages/top.pag", "disc top page"},
        {"menu/packed.bin", std::string(6000, 'p') + "end", true},
        {"sound/menu.ads", kelv::test::varied_bytes(5000, 3)},
        {"readme.txt", "disc readme"},
        {"DISC/.KEY", "capital key file"},
        {"disc/.region", "volume region file"},
    };
}

TEST(VfsPath, Normalisation) {
    // Backslashes become slashes, runs of slashes collapse to one and leading slashes go, but a
    // trailing slash stays. Dot segments and letter case pass through untouched: `a/./../b` is not
    // resolved to `b`.
    const std::pair<const char*, const char*> cases[] = {
        {"disc/.key", "disc/.key"},
        {"\\disc//.key", "disc/.key"},
        {"///a\\\\b//c/", "a/b/c/"},
        {"a/./../b", "a/./../b"},
        {"/", ""},
        {"", ""},
        {"Menu/Boot.MPJ", "Menu/Boot.MPJ"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_vfs_path(in), out) << in;
}

class VfsOverVolume : public testing::Test {
protected:
    VfsOverVolume() : disc(disc_files()) {
        // The key, not the serial, is what `disc/.key` and the mods section are expected to show,
        // so the two values are kept distinct.
        disc.volume->set_key("ABCD-12345");
        disc.volume->set_serial("ABCD_123.45");
        disc.volume->set_program_source([] {
            const std::string program = "program bytes";
            return std::vector<std::uint8_t>(program.begin(), program.end());
        });
    }
    fs::path mods() const { return dir / "mods"; }

    TempDir dir;
    // Tests hand this volume to `Vfs` as a raw pointer; being a fixture member, it outlives each
    // `Vfs` local to a test body.
    MemoryVolume disc;
};

TEST_F(VfsOverVolume, GeneratedFilesComeBeforeEverythingElse) {
    // The mod supplies its own versions of two generated names, so the reads below would return
    // `mod key` and `FR` if mods were consulted first.
    make_mod(mods(), "keys", "", {{"files/disc/.key", "mod key"}, {"files/disc/.language", "FR"}});
    Vfs vfs(disc.volume.get());
    vfs.scan_mods(mods().string(), nullptr);

    EXPECT_EQ(text_of(vfs.read("disc/.key")), "ABCD-12345");
    EXPECT_EQ(text_of(vfs.read("\\disc//.key")), "ABCD-12345");
    // Generated names match by exact case after normalisation. This spelling therefore reaches the
    // volume's own file, while `Disc/.key` matches nothing at all.
    EXPECT_EQ(text_of(vfs.read("DISC/.KEY")), "capital key file");
    EXPECT_EQ(text_of(vfs.read("Disc/.key")), "(none)");
    EXPECT_EQ(text_of(vfs.read("disc/.region")), "us");
    EXPECT_EQ(text_of(vfs.read("disc/.language")), "US");
    EXPECT_EQ(text_of(vfs.read("disc/.core.vx3")), "program bytes");
    // An empty result here means a file that exists with no bytes; `text_of` would give `(none)`
    // for a missing one.
    EXPECT_EQ(text_of(vfs.read("mods/.cars")), "");
    EXPECT_EQ(vfs.disc_key(), "ABCD-12345");
    EXPECT_EQ(vfs.language(), text::Language::EnglishUs);
    EXPECT_EQ(vfs.mods_section(), "mods.ABCD-12345");

    // Generated files are neither reported nor listed.
    EXPECT_FALSE(vfs.exists("mods/.cars"));
    EXPECT_FALSE(vfs.exists("disc/.core.vx3"));
    EXPECT_TRUE(vfs.exists("disc/.region")); // the volume has that name itself
    EXPECT_EQ(vfs.source_of("disc/.region"), "disc");
    EXPECT_EQ(vfs.source_of("mods/.wheels"), "");
    EXPECT_EQ(vfs.source_of("disc/.language"), "keys"); // the mod's file is indexed, never read
}

TEST_F(VfsOverVolume, VolumeWithoutProgramGivesNoCoreFile) {
    // This volume gets neither a key nor a program source, so the key falls back to `us` while the
    // core file has no content to offer and reads as missing.
    MemoryVolume bare(std::vector<VolumeFile>{{"a.bin", "a"}});
    Vfs vfs(bare.volume.get());
    EXPECT_FALSE(vfs.read("disc/.core.vx3").has_value());
    EXPECT_EQ(text_of(vfs.read("disc/.key")), "us");
}

TEST(VfsWithoutVolume, OnlyModsAndModListsAnswer) {
    TempDir dir;
    make_mod(dir / "mods", "m", "", {{"files/a.txt", "A"}});
    Vfs vfs(nullptr);
    for (const char* path : {"disc/.key", "disc/.region", "disc/.language", "disc/.core.vx3"})
        EXPECT_FALSE(vfs.read(path).has_value()) << path;
    EXPECT_EQ(text_of(vfs.read("mods/.cars")), "");
    EXPECT_EQ(text_of(vfs.read("mods/.wheels")), "");
    // The accessor still answers with the fallback key although reading `disc/.key` gives nothing
    // without a volume.
    EXPECT_EQ(vfs.disc_key(), "us");
    EXPECT_EQ(vfs.language(), text::Language::EnglishUs);
    EXPECT_EQ(vfs.mods_section(), "mods.us");
    EXPECT_EQ(text_of(vfs.read("a.txt")), "(none)");
    vfs.scan_mods((dir / "mods").string(), nullptr);
    EXPECT_EQ(text_of(vfs.read("/a.txt")), "A");
    EXPECT_EQ(vfs.source_of("a.txt"), "m");
    EXPECT_EQ(vfs.list_dir(""), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(vfs.open_stream("missing").has_value());
}

TEST_F(VfsOverVolume, ModFileReplacesDiscFileUntilItVanishes) {
    make_mod(mods(), "menus", "", {{"files/menu/boot.mpj", "mod boot"}});
    Vfs vfs(disc.volume.get());
    EXPECT_EQ(text_of(vfs.read("menu/boot.mpj")), "disc boot");
    vfs.scan_mods(mods().string(), nullptr);
    EXPECT_EQ(text_of(vfs.read("menu/boot.mpj")), "mod boot");
    EXPECT_EQ(vfs.source_of("menu/boot.mpj"), "menus");
    EXPECT_EQ(vfs.source_of("menu/pages/top.pag"), "disc");
    EXPECT_EQ(vfs.source_of("menu/none"), "");

    // Deleting the file leaves the index as it was. Until the next scan the path still exists and
    // still belongs to the mod, so reading it fails instead of falling back to the disc's copy.
    fs::remove(mods() / "menus" / "files" / "menu" / "boot.mpj");
    EXPECT_FALSE(vfs.read("menu/boot.mpj").has_value());
    EXPECT_FALSE(vfs.open_stream("menu/boot.mpj").has_value());
    EXPECT_TRUE(vfs.exists("menu/boot.mpj"));

    vfs.scan_mods(mods().string(), nullptr);
    EXPECT_EQ(text_of(vfs.read("menu/boot.mpj")), "disc boot");
    EXPECT_EQ(vfs.source_of("menu/boot.mpj"), "disc");
}

TEST_F(VfsOverVolume, LastModInLoadOrderWins) {
    // Load order is ascending priority, then id. `low` (-1) comes first, `plain` without an ini
    // sorts between -1 and 5, and the tie at 5 puts `alpha` before `beta`, so `beta` wins `a.bin`.
    make_mod(mods(), "alpha", "[mod]\npriority = 5\n", {{"files/a.bin", "alpha"}, {"files/only_alpha", "1"}});
    make_mod(mods(), "beta", "[mod]\npriority = 5\n", {{"files/a.bin", "beta"}});
    make_mod(mods(), "low", "[mod]\npriority = -1\n", {{"files/b.bin", "low"}, {"files/a.bin", "low"}});
    make_mod(mods(), "plain", "", {{"files/b.bin", "plain"}});
    Vfs vfs(disc.volume.get());
    vfs.scan_mods(mods().string(), nullptr);

    std::vector<std::string> order;
    const auto listed = vfs.mods();
    for (const ModInfo& mod : *listed) order.push_back(mod.id);
    EXPECT_EQ(order, (std::vector<std::string>{"low", "plain", "alpha", "beta"}));
    EXPECT_EQ(text_of(vfs.read("a.bin")), "beta");
    EXPECT_EQ(vfs.source_of("a.bin"), "beta");
    EXPECT_EQ(text_of(vfs.read("b.bin")), "plain");

    // At priority 4 `beta` now loads before `alpha` (5), which makes `alpha` the last owner of
    // `a.bin`.
    write_file(mods() / "beta" / "mod.ini", "[mod]\npriority = 4\n");
    vfs.scan_mods(mods().string(), nullptr);
    EXPECT_EQ(text_of(vfs.read("a.bin")), "alpha");
    EXPECT_EQ(vfs.source_of("a.bin"), "alpha");

    // Disabling the winner uncovers the next mod in load order and drops files that only the
    // winner had. The mod itself stays listed, hence the count of 4 below, and an unknown id
    // changes nothing.
    vfs.set_mod_enabled("alpha", false);
    EXPECT_EQ(text_of(vfs.read("a.bin")), "beta");
    EXPECT_FALSE(vfs.exists("only_alpha"));
    vfs.set_mod_enabled("no such mod", false);
    EXPECT_EQ(text_of(vfs.read("a.bin")), "beta");
    EXPECT_EQ(vfs.mods()->size(), 4u);
}

// Seven mods, each walking its files in an order that is not byte order ("a.b" sorts
// before "a/x"), with priorities that do not follow their ids.
TEST_F(VfsOverVolume, ManyModsSharingPathsKeepTheLastInLoadOrder) {
    // Sorted by priority and then id, the load order is mod3, mod1, mod5, mod4, mod0, mod2, mod6.
    // Switching off the last two leaves mod0 as the winner.
    const int priorities[7] = {3, 1, 3, 0, 2, 1, 3};
    for (int m = 0; m < 7; ++m) {
        const std::string id = "mod" + std::to_string(m);
        make_mod(mods(), id, "[mod]\npriority = " + std::to_string(priorities[m]) + "\n",
                 {{"files/a/x", id}, {"files/a.b", id}, {"files/a-c", id}, {"files/own" + std::to_string(m), id}});
    }
    Vfs vfs(disc.volume.get());
    vfs.scan_mods(mods().string(), nullptr);
    for (const char* path : {"a/x", "a.b", "a-c"}) {
        EXPECT_EQ(text_of(vfs.read(path)), "mod6") << path;
        EXPECT_EQ(vfs.source_of(path), "mod6") << path;
    }
    for (int m = 0; m < 7; ++m) EXPECT_EQ(vfs.source_of("own" + std::to_string(m)), "mod" + std::to_string(m));
    vfs.set_mod_enabled("mod6", false);
    vfs.set_mod_enabled("mod2", false);
    EXPECT_EQ(vfs.source_of("a.b"), "mod0");
    EXPECT_EQ(vfs.list_dir("a"), std::vector<std::string>{"x"});
    const std::shared_ptr<const Vfs::Snapshot> state = vfs.snapshot();
    // Strictly ascending paths prove both the byte order and that no path appears twice, even
    // though seven mods supplied the shared ones.
    for (std::size_t i = 1; i < state->files.size(); ++i) EXPECT_LT(state->files[i - 1].path, state->files[i].path);
    // Three shared paths plus the own files of the five enabled mods; the volume's files are not
    // part of this index.
    EXPECT_EQ(state->files.size(), 3u + 5u);
}

TEST_F(VfsOverVolume, ListDirMergesDiscAndMods) {
    make_mod(mods(), "m", "",
             {{"files/menu/boot.mpj", "mod boot"},
              {"files/menu/extra/new.pag", "new"},
              {"files/menu/added.bin", "added"},
              {"files/newdir/x.bin", "x"}});
    Vfs vfs(disc.volume.get());
    vfs.scan_mods(mods().string(), nullptr);

    // Folders come first with a trailing slash, then files, each group in byte order. `boot.mpj`
    // is in both the disc and the mod yet appears once.
    const std::vector<std::string> menu = {"extra/", "pages/", "added.bin", "boot.mpj", "packed.bin"};
    EXPECT_EQ(vfs.list_dir("menu"), menu);
    EXPECT_EQ(vfs.list_dir("menu/"), menu);
    EXPECT_EQ(vfs.list_dir("\\menu\\\\"), menu);
    const std::vector<std::string> root = {"DISC/", "disc/", "menu/", "newdir/", "sound/", "readme.txt"};
    EXPECT_EQ(vfs.list_dir(""), root);
    EXPECT_EQ(vfs.list_dir("/"), root);
    EXPECT_EQ(vfs.list_dir("newdir"), std::vector<std::string>{"x.bin"});
    EXPECT_TRUE(vfs.list_dir("nothing").empty());
    // A folder must match by its whole name; the prefix `men` does not list `menu`.
    EXPECT_TRUE(vfs.list_dir("men").empty());
}

TEST_F(VfsOverVolume, StreamsReadEachKindOfFile) {
    make_mod(mods(), "m", "", {{"files/music/song.ogg", "0123456789"}});
    Vfs vfs(disc.volume.get());
    vfs.scan_mods(mods().string(), nullptr);

    std::optional<Vfs::Stream> song = vfs.open_stream("music/song.ogg");
    ASSERT_TRUE(song.has_value());
    EXPECT_EQ(song->size, 10u);
    char buffer[8] = {};
    song->read(6, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // Offset 8 plus 4 bytes would end at 12, past the 10 bytes of the file, and throws instead of
    // returning a short read.
    EXPECT_THROW(song->read(8, buffer, 4), FormatError);

    const std::string sound = kelv::test::varied_bytes(5000, 3);
    std::optional<Vfs::Stream> stored = vfs.open_stream("sound/menu.ads");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size, 5000u);
    stored->read(4996, buffer, 4);
    EXPECT_EQ(std::string(buffer, 4), sound.substr(4996));
    EXPECT_THROW(stored->read(4997, buffer, 4), FormatError);

    std::optional<Vfs::Stream> packed = vfs.open_stream("menu/packed.bin");
    ASSERT_TRUE(packed.has_value());
    // Size and offsets count unpacked bytes, so reading at 6000 reaches the text after the run of
    // `p`.
    EXPECT_EQ(packed->size, 6003u);
    packed->read(6000, buffer, 3);
    EXPECT_EQ(std::string(buffer, 3), "end");
    // An empty read exactly at the end is allowed; one byte more from the same offset must throw.
    packed->read(6003, buffer, 0);
    try {
        packed->read(6003, buffer, 1);
        FAIL() << "read past the end";
    } catch (const FormatError& e) {
        EXPECT_STREQ(e.what(), "stream read out of range");
    }
    // The largest 64-bit offset plus 2 wraps round to 1, so a range check that simply added the
    // two would let this through.
    EXPECT_THROW(packed->read(~std::uint64_t{0}, buffer, 2), FormatError);

    // Streams keep what they need across rescans and a vanished mod folder.
    fs::remove_all(mods());
    // Scanning a folder that no longer exists empties the mod index, so the path cannot be opened
    // again, while the stream opened earlier goes on reading.
    vfs.scan_mods(mods().string(), nullptr);
    song->read(0, buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "01");
    EXPECT_FALSE(vfs.open_stream("music/song.ogg").has_value());
}

// Readers on other threads while the main thread rescans and switches: each read sees
// one whole file set or the other.
TEST_F(VfsOverVolume, ReadsRunWhileModsChange) {
    make_mod(mods(), "m", "", {{"files/menu/boot.mpj", "mod boot"}, {"files/menu/only.mod", "only"}});
    Vfs vfs(disc.volume.get());
    vfs.scan_mods(mods().string(), nullptr);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    // Each reader's count of reads that saw the mod's file and the disc's.
    std::atomic<long> saw_mod[4] = {}, saw_disc[4] = {};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the thread runs; the rest is
        // shared by reference and must outlive the join. Readers only count mismatches, and the
        // main thread asserts on them afterwards.
        readers.emplace_back([&, t] {
            while (!stop.load()) {
                const std::string boot = text_of(vfs.read("menu/boot.mpj"));
                if (boot == "mod boot") ++saw_mod[t];
                else if (boot == "disc boot") ++saw_disc[t];
                else ++bad;
                const std::vector<std::string> menu = vfs.list_dir("menu");
                // The disc alone gives `pages/`, `boot.mpj` and `packed.bin`; the mod adds
                // `only.mod` for a fourth entry.
                if (menu.size() != 3 && menu.size() != 4) ++bad;
                // This is a separate lookup from the read above, and a switch may fall between
                // them, so either owner is accepted whatever `boot` held.
                const std::string source = vfs.source_of("menu/boot.mpj");
                if (source != "m" && source != "disc") ++bad;
                const auto listed = vfs.mods(); // held while walked: a rebuild may replace it
                for (const ModInfo& mod : *listed)
                    if (mod.id != "m") ++bad;
            }
        });
    }
    // At least 200 switches, and on until every reader has seen both file sets.
    auto all_saw_both = [&] {
        for (int t = 0; t < 4; ++t)
            if (saw_mod[t].load() == 0 || saw_disc[t].load() == 0) return false;
        return true;
    };
    // Even rounds disable the mod and odd ones enable it. The cap of 200000 ends the loop even if
    // some reader never sees both sets, and the checks after the join then report that reader.
    for (int round = 0; round < 200 || (round < 200000 && !all_saw_both()); ++round) {
        vfs.set_mod_enabled("m", round % 2 == 1);
        if (round % 10 == 0) vfs.scan_mods(mods().string(), nullptr);
        if (round >= 200) std::this_thread::yield();
    }
    // Readers loop until this is set, so joining before it would never return.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    for (int t = 0; t < 4; ++t) {
        EXPECT_GT(saw_mod[t].load(), 0) << "reader " << t;
        EXPECT_GT(saw_disc[t].load(), 0) << "reader " << t;
    }
}

TEST_F(VfsOverVolume, SnapshotHeldByAReaderSurvivesRescans) {
    make_mod(mods(), "m", "[mod]\nname = First\n", {{"files/a", "a"}});
    Vfs vfs(disc.volume.get());
    vfs.scan_mods(mods().string(), nullptr);
    // The held list must keep its old contents after the rescan, whereas a fresh `mods()` call
    // shows the new name.
    std::shared_ptr<const std::vector<ModInfo>> held = vfs.mods();
    write_file(mods() / "m" / "mod.ini", "[mod]\nname = Second\n");
    vfs.scan_mods(mods().string(), nullptr);
    ASSERT_EQ(held->size(), 1u);
    EXPECT_EQ(held->front().name, "First");
    EXPECT_EQ(vfs.mods()->front().name, "Second");
}

} // namespace
} // namespace torv

namespace torv {
namespace {

TEST(VfsWithoutVolume, PipesInAModAreNoFiles) {
    kelv::test::TempDir dir;
    kelv::test::make_mod(dir / "mods", "m", "", {{"files/a.txt", "A"}});
    const auto fifo = dir / "mods" / "m" / "files" / "pipe.bin";
    // Opening a pipe for reading normally blocks until a writer appears, and none does here, so
    // treating it as a file could hang the test. The symbolic link checks that a pipe reached
    // indirectly is left out too.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink(fifo, dir / "mods" / "m" / "files" / "link.bin");
    Vfs vfs(nullptr);
    vfs.scan_mods((dir / "mods").string(), nullptr);
    EXPECT_EQ(vfs.list_dir(""), std::vector<std::string>{"a.txt"});
    EXPECT_FALSE(vfs.read("pipe.bin").has_value()); // answered at once, never read
    EXPECT_FALSE(vfs.read("link.bin").has_value());
}

} // namespace
} // namespace torv
