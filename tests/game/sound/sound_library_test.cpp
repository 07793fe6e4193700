// The sound library over an in-memory disc whose reader counts the reads of every file: the
// region probe, each member loaded once (also when missing or broken), the effect banks'
// fallback and shutter rules, the music groups and banks, the stream files and narration
// paths, eight threads at once, and hostile files truncated and filled with junk.

#include "game/sound/sound_library.h"

#include "engine/base/error.h"
#include "engine/base/file.h"
#include "engine/base/volume.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelv::audio {
namespace {

using test::Bytes;

// Volume files hold their contents as std::string, while the fixture builders return Bytes.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Bytes in memory; counts the reads that start at each offset.
class CountingReader final : public torv::Reader {
public:
    explicit CountingReader(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    const std::string& path() const override { return name_; }
    using Reader::read_at;
    // The bounds test compares the count with what is left instead of adding offset and count,
    // which could overflow. With 100 bytes, offset 90 and count 11, 11 > 10 throws. A refused read
    // throws before it is counted.
    void read_at(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) throw torv::FormatError("read past end");
        {
            // The lock covers only the counters. The copy below needs none, because the bytes
            // never change after construction.
            std::lock_guard lock(mutex_);
            ++reads_[offset];
            ++total_;
        }
        if (count) std::memcpy(buffer, bytes_.data() + offset, count);
    }
    // Only reads that start exactly at the offset count, so a read beginning in the middle of a
    // file is not credited to that file.
    int reads_at(std::uint64_t offset) const {
        std::lock_guard lock(mutex_);
        const auto it = reads_.find(offset);
        return it == reads_.end() ? 0 : it->second;
    }
    int total() const {
        std::lock_guard lock(mutex_);
        return total_;
    }

private:
    std::string bytes_;
    std::string name_ = "counted volume";
    // Mutable, so that the const counters can lock it while other threads are reading.
    mutable std::mutex mutex_;
    std::map<std::uint64_t, int> reads_;
    int total_ = 0;
};

// A disc volume of the files, its file system and the reads of each file. A file marked
// compressed is stored as given, so bytes that are no gzip stream cannot be read.
struct Disc {
    // Builds the volume image from the files, then stacks reader, volume and file system on it.
    // Each layer points to the one before.
    explicit Disc(const std::vector<test::VolumeFile>& files) {
        std::vector<test::TocEntry> entries;
        std::vector<std::string> stored;
        for (const test::VolumeFile& f : files) {
            const auto size = static_cast<std::uint32_t>(f.bytes.size());
            // The same size is given twice because the bytes are stored as they are, even for a
            // file marked compressed.
            entries.push_back({f.path, 0, size, size, f.compressed});
            stored.push_back(f.bytes);
        }
        reader = std::make_unique<CountingReader>(test::toc_part(std::move(entries), stored));
        volume = std::make_unique<torv::Volume>(*reader, 0, reader->size(), "test volume");
        vfs = std::make_unique<torv::Vfs>(volume.get());
    }
    // Turns the file's first sector into a byte offset and asks the reader how many reads began
    // there. A path that is not on the volume also gives 0, so a zero alone does not show that the
    // file exists.
    int reads(const std::string& path) const {
        const torv::Volume::Entry* entry = volume->find(path);
        return entry ? reader->reads_at(entry->sector * torv::kVolumeSectorBytes) : 0;
    }
    // Declared in the order of dependence: members are destroyed in reverse, so the file system
    // goes before the volume and the volume before the reader.
    std::unique_ptr<CountingReader> reader;
    std::unique_ptr<torv::Volume> volume;
    std::unique_ptr<torv::Vfs> vfs;
};

// An instrument bank of `programs` one-tone programs, told apart by their count.
Bytes bank(std::size_t programs) {
    // One program is copied as often as asked. The contents do not matter to the tests, only how
    // many programs come out.
    test::ShdBank b;
    test::ShdProgram p;
    p.layout = test::first_match_layout(1);
    p.tones = {test::ShdTone{}};
    b.programs.assign(programs, p);
    b.samples = Bytes(64, 0);
    return test::shd_bank(b);
}

// As with the instrument banks, the number of identical sequences is what identifies a file after
// loading.
Bytes sequences(std::size_t count) {
    std::vector<test::SsqtSequence> list(count);
    for (auto& s : list) s.events = test::SssqWriter().note_on(0, 60, 100).delta(10).note_off(0, 60).end().bytes();
    return test::ssqt_bank(list);
}

// The last number of each entry is its effect bank: "se_ok" is in bank 0 and "se_go" in bank 1.
Bytes effect_index() { return test::vxse_index({{"se_ok", 0, 1, 0, 0}, {"se_go", 2, 3, 1, 1}}); }
// Only the first two values differ from 1. The second one, 0.25, is what level(0, 1) must return.
Bytes volume_table() { return test::sdvl_table(3, 4, {0.5f, 0.25f, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}); }

// Records of a music or stream index: name, texts 2 to 4, number.
test::StreamIndexRecord record(const std::string& name, const std::string& t2, const std::string& t3 = "",
                               std::uint32_t number = 0) {
    // Which text names the file depends on the index: "mid.inf" and the stream index use text 2,
    // while "bgmmid.inf" uses text 3.
    return {name, t2, t3, "", "", number, std::nullopt};
}

// A repeated byte that matches none of the expected magics, so parsing fails at the start,
// provided the file is long enough to be parsed at all.
Bytes junk(std::size_t size) { return Bytes(size, 0xA5); }

// Every member's file present and whole, region "us".
std::vector<test::VolumeFile> whole_disc() {
    // Each instrument bank has a different number of programs, from 1 to 8, so a count alone tells
    // which file was loaded. Effect bank n has n + 1 programs, the "film" shutter bank has 6, and
    // the title and race music banks have 7 and 8. There is no pod bank here and no "bgmads.inf";
    // tests of those fallbacks build their own disc.
    return {{"sound/vx4se.inf", text(effect_index())},
            {"sound/sdvol.dat", text(volume_table())},
            {"sound/vx4sys.ins", text(bank(1))},
            {"sound/vx4race.ins", text(bank(2))},
            {"sound/vx4count.ins", text(bank(3))},
            {"sound/vx4race2.ins", text(bank(4))},
            {"sound/vx4shutter.ins", text(bank(5))},
            {"sound/vx4shutterfilm.ins", text(bank(6))},
            {"music/us/mid.inf", text(test::stream_index("MSEQ", 2,
                                                         {{record("title", "t.wav", "", 3), record("title2", "t2")},
                                                          {},
                                                          {record("race", "r.wav", "", 1)}}))},
            {"music/us/title.ins", text(bank(7))},
            {"music/us/title.sqt", text(sequences(4))},
            {"music/us/race.ins", text(bank(8))},
            {"music/us/race.sqt", text(sequences(1))},
            {"bgm/us/ads.inf", text(test::stream_index("MADS", 2,
                                                       {{record("s", "s.ads")},
                                                        {},
                                                        {record("r0", "r0.ads"), record("r1", "r1.ads"),
                                                         record("r2", "r2.ads")}}))}};
}

// A null bank counts as 0 programs, so expecting any other number also checks that the bank was
// loaded.
std::size_t programs(const std::shared_ptr<const sound::InstBank>& b) { return b ? b->programs.size() : 0; }

// One disc layout and the region it must give; an empty region means that no candidate qualified.
struct RegionCase {
    const char* name;
    std::vector<test::VolumeFile> files;
    std::string region;
};

TEST(SoundRegion, FirstCandidateWithAnIndexOfTwentyBytes) {
    // The contents are no valid index at all. The probe goes by size alone: 20 bytes count and 19
    // do not.
    const std::string twenty(20, 'x');
    const std::string nineteen(19, 'x');
    const std::vector<RegionCase> cases{
        {"bgmmid in jp", {{"music/jp/bgmmid.inf", twenty}}, "jp"},
        {"a short mid in us does not count", {{"music/us/mid.inf", nineteen}, {"music/jp/bgmmid.inf", twenty}}, "jp"},
        {"only a short index", {{"music/us/mid.inf", nineteen}}, ""},
        {"no index at all", {{"sound/vx4se.inf", twenty}}, ""},
        {"candidates in order", {{"music/cn/mid.inf", twenty}, {"music/eu/bgmmid.inf", twenty}}, "eu"},
        {"us before jp", {{"music/jp/mid.inf", twenty}, {"music/us/bgmmid.inf", twenty}}, "us"},
        {"other folders are no region", {{"music/fr/mid.inf", twenty}}, ""},
    };
    for (const RegionCase& c : cases) {
        // The free function and a library built with an empty region must agree on each layout.
        Disc disc(c.files);
        EXPECT_EQ(sound_region(*disc.vfs), c.region) << c.name;
        EXPECT_EQ(SoundLibrary(*disc.vfs, "").region(), c.region) << c.name;
    }
}

TEST(SoundRegion, AGivenRegionIsKeptWithoutProbing) {
    Disc disc({{"music/jp/mid.inf", std::string(20, 'x')}});
    // The disc would probe as "jp", so keeping "uk" shows that a given region wins over the files.
    // The read count below shows that the probe did not even run.
    const SoundLibrary library(*disc.vfs, "uk");
    EXPECT_EQ(library.region(), "uk");
    EXPECT_EQ(disc.reads("music/jp/mid.inf"), 0);
}

TEST(SoundRegion, WithoutARegionEveryPathHasAnEmptyFolderName) {
    // The file system collapses the double slash, so the region-less files lie one folder up.
    Disc disc({{"bgm/ads.inf", text(test::stream_index("MADS", 2, {{}, {}, {record("r0", "r0.ads")}}))},
               {"music/mid.inf", text(test::stream_index("MSEQ", 2, {{record("title", "t")}}))}});
    // With an empty region a path is the folder, an empty name and the rest, hence the double
    // slash in the returned strings. The strings are handed out as joined; only the file system
    // folds them when it looks a file up.
    const SoundLibrary library(*disc.vfs, "");
    EXPECT_EQ(library.region(), "");
    EXPECT_EQ(library.narration_file("a"), "narration//a.ads");
    EXPECT_EQ(library.stream_file(2, 0, false), "bgm//r0.ads");
    // The intro prefix goes before the file name, not before the folder.
    EXPECT_EQ(library.stream_file(2, 0, true), "bgm//i_r0.ads");
    ASSERT_EQ(library.music_pieces(0).size(), 1u);
    EXPECT_EQ(library.music_pieces(0)[0].path, "music//title");
}

TEST(SoundLibrary, ConstructionReadsOnlyTheRegionProbe) {
    Disc disc(whole_disc());
    // Opening the volume has already caused reads, so the test compares with this count and not
    // with zero.
    const int before = disc.reader->total();
    const SoundLibrary library(*disc.vfs, "");
    EXPECT_EQ(library.region(), "us");
    // One read in all: the first candidate's index is present and long enough, so the probe stops
    // there.
    EXPECT_EQ(disc.reader->total(), before + 1);
    EXPECT_EQ(disc.reads("music/us/mid.inf"), 1);
}

TEST(SoundLibrary, EachMemberIsReadOnceOnFirstDemand) {
    Disc disc(whole_disc());
    const SoundLibrary library(*disc.vfs, "us");
    // The first round loads each member and the second must be answered from memory. The read
    // counts after the loop tell the two apart.
    for (int round = 0; round < 2; ++round) {
        ASSERT_NE(library.effects().find("se_go"), nullptr);
        EXPECT_EQ(library.effects().find("se_go")->bank, 1);
        EXPECT_FLOAT_EQ(library.levels().level(0, 1), 0.25f);
        // Bank n is the file with n + 1 programs, so a mix-up between two banks would show as a
        // wrong count.
        for (int n = 0; n < 5; ++n) EXPECT_EQ(programs(library.effect_bank(n)), static_cast<std::size_t>(n + 1));
        EXPECT_EQ(library.music_groups().size(), 3u);
        EXPECT_EQ(library.music_pieces(0).size(), 2u);
        EXPECT_EQ(programs(library.music_bank(2).first), 8u);
        EXPECT_EQ(library.stream_file(2, 1, false), "bgm/us/r1.ads");
    }
    for (const char* path : {"sound/vx4se.inf", "sound/sdvol.dat", "sound/vx4sys.ins", "sound/vx4race.ins",
                             "sound/vx4count.ins", "sound/vx4race2.ins", "sound/vx4shutter.ins", "music/us/mid.inf",
                             "music/us/race.ins", "music/us/race.sqt", "bgm/us/ads.inf"})
        EXPECT_EQ(disc.reads(path), 1) << path;
    // No shutter was set, so bank 4 came from the plain shutter file and the named one stayed
    // untouched.
    EXPECT_EQ(disc.reads("sound/vx4shutterfilm.ins"), 0);
}

TEST(SoundLibrary, BrokenFilesAreReadOnceAndLogOneWarningEach) {
    // The junk is longer than 20 bytes, so these files are not passed over as too short but reach
    // the parsers and fail there.
    std::vector<test::VolumeFile> files{{"sound/vx4se.inf", text(junk(40))},     {"sound/sdvol.dat", text(junk(40))},
                                        {"sound/vx4race.ins", text(junk(200))},  {"music/us/m.ins", text(junk(200))},
                                        {"music/us/m.sqt", text(sequences(1))},  {"bgm/us/ads.inf", text(junk(40))}};
    Disc disc(files);
    const SoundLibrary library(*disc.vfs, "us");
    test::LogCapture log;
    // The second round must neither read nor log again, which the single warnings and single reads
    // below confirm.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(library.effects().entries.empty());
        EXPECT_TRUE(library.levels().levels.empty());
        EXPECT_EQ(library.effect_bank(1), nullptr);
        EXPECT_TRUE(library.streams().empty());
        EXPECT_EQ(library.stream_file(2, 0, false), "");
    }
    // The sequence file is whole, yet both halves come back null: a music bank is delivered as a
    // complete pair or not at all.
    const auto m = library.music_bank("music/us/m");
    EXPECT_EQ(m.first, nullptr);
    EXPECT_EQ(m.second, nullptr);

    EXPECT_EQ(log.count("sound/vx4se.inf: VXSE: wrong magic"), 1u);
    EXPECT_EQ(log.count("sound/sdvol.dat: SDVL: wrong magic"), 1u);
    // The warning for the stream index names its folder, not the file, unlike those for the effect
    // index and the volume table.
    EXPECT_EQ(log.count("bgm/us/: music index: wrong magic"), 1u);
    EXPECT_EQ(log.starting("sound/vx4race.ins: ").size(), 1u);
    // Music bank warnings start with the pair's path without an extension. The count is asserted
    // first because the next line takes element 0.
    ASSERT_EQ(log.starting("music/us/m: ").size(), 1u);
    EXPECT_EQ(log.starting("music/us/m: ")[0].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(log.starting("sound/vx4race.ins: ")[0].priority, SDL_LOG_PRIORITY_WARN);
    for (const auto& f : files)
        if (f.path != "music/us/m.ins" && f.path != "music/us/m.sqt") {
            EXPECT_EQ(disc.reads(f.path), 1) << f.path;
        }
}

TEST(SoundLibrary, FilesThatCannotBeReadLogAndStayEmpty) {
    std::vector<test::VolumeFile> files;
    // The true marks these files as compressed although they are junk, so reading them fails
    // before any parser sees a byte.
    for (const char* path : {"sound/vx4se.inf", "sound/sdvol.dat", "sound/vx4race.ins", "music/us/title.ins",
                             "music/us/mid.inf", "bgm/us/ads.inf"})
        files.push_back({path, text(junk(64)), true});
    // Whole on purpose: the title pair must fail because of its instrument bank alone.
    files.push_back({"music/us/title.sqt", text(sequences(1))});
    // Gives the probe a later candidate to fall through to once the index in "us" cannot be read.
    files.push_back({"music/jp/bgmmid.inf", std::string(20, 'x')});
    Disc disc(files);
    test::LogCapture log;
    EXPECT_EQ(sound_region(*disc.vfs), "jp"); // the unreadable index in us does not count
    EXPECT_EQ(log.starting("music/us/mid.inf: ").size(), 1u);

    // The region is given here, so the failed probe above does not decide which folder the library
    // looks in.
    const SoundLibrary library(*disc.vfs, "us");
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(library.effects().entries.empty());
        EXPECT_TRUE(library.levels().levels.empty());
        EXPECT_EQ(library.effect_bank(1), nullptr);
        EXPECT_TRUE(library.streams().empty());
    }
    // The bank is asked for by path, which leaves the music index unread; its one exception is
    // still to come below.
    EXPECT_EQ(library.music_bank("music/us/title"), (SoundLibrary::Banks{}));
    for (const char* prefix : {"sound/vx4se.inf: ", "sound/sdvol.dat: ", "sound/vx4race.ins: ", "music/us/title: ", "bgm/us/: "})
        EXPECT_EQ(log.starting(prefix).size(), 1u) << prefix;
    // The music index is the one member that reports failure by throwing. The order of these two
    // lines matters: the first call throws and marks the index as tried, and the second then finds
    // it empty.
    EXPECT_THROW(library.music_groups(), torv::FormatError);
    EXPECT_TRUE(library.music_groups().empty());
}

// A mods folder whose mod serves the files only after the library first looked for them.
struct LateMod {
    // Holds the mods folder, so the object must stay alive while the file system may still read
    // from the mod.
    test::TempDir dir;
    std::filesystem::path mods() const { return dir / "mods"; }
    // Writes the files below the mod's "files" folder, which stands for the root of the disc, and
    // rescans so that the same file system now finds them. "sound/sdvol.dat" is placed as
    // "files/sound/sdvol.dat".
    void add(Disc& disc, const std::vector<std::pair<std::string, std::string>>& files) {
        std::vector<std::pair<std::string, std::string>> placed;
        for (const auto& [path, bytes] : files) placed.push_back({"files/" + path, bytes});
        test::make_mod(mods(), "late", "", placed);
        disc.vfs->scan_mods(mods().string(), nullptr);
    }
};

TEST(SoundLibrary, MissingFilesAreTriedOnceAndStayEmpty) {
    Disc disc({{"music/us/mid.inf", text(test::stream_index("MSEQ", 2, {{record("title", "t")}}))}});
    const SoundLibrary library(*disc.vfs, "us");
    // These first requests find nothing, and the library must remember that. They have to come
    // before the mod is added, or the files would simply load.
    EXPECT_TRUE(library.effects().entries.empty());
    EXPECT_TRUE(library.levels().levels.empty());
    EXPECT_EQ(library.effect_bank(0), nullptr);
    EXPECT_EQ(library.effect_bank(3), nullptr);
    EXPECT_TRUE(library.streams().empty());

    LateMod mod;
    mod.add(disc, {{"sound/vx4se.inf", text(effect_index())},
                   {"sound/sdvol.dat", text(volume_table())},
                   {"sound/vx4sys.ins", text(bank(1))},
                   {"sound/vx4pod.ins", text(bank(2))},
                   {"bgm/us/ads.inf", text(test::stream_index("MADS", 2, {{record("s", "s.ads")}}))}});
    // Proves that the files can now be found, so the empty results below come from the library's
    // memory and not from a mod that failed to load.
    ASSERT_TRUE(disc.vfs->exists("sound/vx4se.inf"));
    EXPECT_TRUE(library.effects().entries.empty());
    EXPECT_TRUE(library.levels().levels.empty());
    EXPECT_EQ(library.effect_bank(0), nullptr);
    EXPECT_EQ(library.effect_bank(3), nullptr);
    EXPECT_TRUE(library.streams().empty());
    // A library made afterwards finds them.
    const SoundLibrary fresh(*disc.vfs, "us");
    EXPECT_EQ(fresh.effects().entries.size(), 2u);
    // The mod has no "vx4race2.ins", so bank 3 comes from the pod file with its 2 programs.
    EXPECT_EQ(programs(fresh.effect_bank(3)), 2u);
}

TEST(SoundLibrary, BankNumbersOutsideTheFiveReadNothing) {
    Disc disc(whole_disc());
    const SoundLibrary library(*disc.vfs, "us");
    const int before = disc.reader->total();
    // Valid numbers are 0 to 4. The list takes the first number past each end and the extremes of
    // int, which would upset any arithmetic done before the range check.
    for (int n : {5, -1, 6, INT_MAX, INT_MIN}) EXPECT_EQ(library.effect_bank(n), nullptr) << n;
    EXPECT_EQ(disc.reader->total(), before);
}

TEST(SoundLibrary, TheShutterNameChoosesBankFour) {
    Disc disc(whole_disc());
    SoundLibrary library(*disc.vfs, "us");
    // The name is lowered and joined to the file name: "Film" selects "sound/vx4shutterfilm.ins",
    // the bank with 6 programs.
    library.set_shutter("Film");
    EXPECT_EQ(library.shutter(), "film");
    EXPECT_EQ(programs(library.effect_bank(4)), 6u);
    EXPECT_EQ(disc.reads("sound/vx4shutterfilm.ins"), 1);
    // Kept so that the next step can compare the object itself and not just its program count.
    const auto film = library.effect_bank(4);

    // Lowers to the name already set, so the loaded bank must survive: same pointer, no second
    // read.
    library.set_shutter("FILM");
    EXPECT_EQ(library.effect_bank(4), film);
    EXPECT_EQ(disc.reads("sound/vx4shutterfilm.ins"), 1);

    // An empty name goes back to the plain shutter file.
    library.set_shutter("");
    EXPECT_EQ(disc.reads("sound/vx4shutter.ins"), 0); // loaded on the next use
    EXPECT_EQ(programs(library.effect_bank(4)), 5u);
    EXPECT_EQ(disc.reads("sound/vx4shutter.ins"), 1);
    EXPECT_EQ(programs(library.effect_bank(4)), 5u);
    EXPECT_EQ(disc.reads("sound/vx4shutter.ins"), 1);

    // A missing shutter bank is null, and the other banks do not change.
    library.set_shutter("none");
    // A name without a file does not fall back to the plain shutter bank, although that file is on
    // the disc.
    EXPECT_EQ(library.effect_bank(4), nullptr);
    EXPECT_EQ(programs(library.effect_bank(1)), 2u);
}

TEST(SoundLibrary, BankThreeFallsBackToThePodBank) {
    {
        // With both files present, "vx4race2.ins" wins and the pod file is not even read.
        Disc disc({{"sound/vx4race2.ins", text(bank(4))}, {"sound/vx4pod.ins", text(bank(9))}});
        const SoundLibrary library(*disc.vfs, "us");
        EXPECT_EQ(programs(library.effect_bank(3)), 4u);
        EXPECT_EQ(disc.reads("sound/vx4pod.ins"), 0);
    }
    {
        // Only the pod file exists. Asking twice checks that the fallback is remembered like any
        // other bank.
        Disc disc({{"sound/vx4pod.ins", text(bank(9))}});
        const SoundLibrary library(*disc.vfs, "us");
        EXPECT_EQ(programs(library.effect_bank(3)), 9u);
        EXPECT_EQ(programs(library.effect_bank(3)), 9u);
        EXPECT_EQ(disc.reads("sound/vx4pod.ins"), 1);
    }
    {
        // With neither file present, the null result must stick, even after a mod supplies both
        // names.
        Disc disc({{"sound/vx4sys.ins", text(bank(1))}});
        const SoundLibrary library(*disc.vfs, "us");
        EXPECT_EQ(library.effect_bank(3), nullptr);
        LateMod mod;
        mod.add(disc, {{"sound/vx4pod.ins", text(bank(9))}, {"sound/vx4race2.ins", text(bank(4))}});
        EXPECT_EQ(library.effect_bank(3), nullptr);
    }
}

TEST(SoundLibrary, AMidIndexGivesGroupsNamedByTheirFirstRecord) {
    Disc disc({{"music/us/mid.inf", text(test::stream_index("MSEQ", 2,
                                                            {{record("title", "t.wav", "x", 3), record("loop", "l.wav", "y", 5)},
                                                             {},
                                                             {record("race", "r.wav", "z", 1)}}))}});
    const SoundLibrary library(*disc.vfs, "us");
    // The empty middle group keeps its place with an empty name, so "race" stays group 2 and the
    // numbers still match the index.
    EXPECT_EQ(library.music_groups(), (std::vector<std::string>{"title", "", "race"}));
    const auto pieces = library.music_pieces(0);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1].name, "loop");
    // A piece's path is the region's music folder plus the record name, without an extension; the
    // bank loader adds ".ins" and ".sqt".
    EXPECT_EQ(pieces[1].path, "music/us/loop");
    EXPECT_EQ(pieces[1].number, 5);
    // In this kind of index the file is the record's second text; the third one, "y", is not used
    // for it.
    EXPECT_EQ(pieces[1].file, "l.wav");
    // An empty group, a number one past the end and a negative number all give an empty list and
    // no exception.
    EXPECT_TRUE(library.music_pieces(1).empty());
    EXPECT_TRUE(library.music_pieces(3).empty());
    EXPECT_TRUE(library.music_pieces(-1).empty());
    EXPECT_EQ(library.music_group("race"), 2);
    EXPECT_EQ(library.music_group(""), -1); // the unnamed group is never found
    // Group 1 exists but has no first record to take a bank path from, so the pair is null.
    EXPECT_EQ(library.music_bank(1), (SoundLibrary::Banks{}));
}

TEST(SoundLibrary, ABgmmidIndexGivesAGroupPerRecordOnOneBank) {
    // The mid.inf under 20 bytes does not count.
    Disc disc({{"music/jp/mid.inf", std::string(19, 'x')},
               {"music/jp/bgmmid.inf", text(test::stream_index("MSEQ", 1,
                                                                 {{record("title", "t2", "t.wav", 0), record("menu", "m2", "m.wav", 1)},
                                                                  {record("race", "r2", "r.wav", 2)}}))},
               {"music/jp/bgmmid.ins", text(bank(3))},
               {"music/jp/bgmmid.sqt", text(sequences(3))}});
    const SoundLibrary library(*disc.vfs, "");
    EXPECT_EQ(library.region(), "jp");
    // The index has two groups holding 2 and 1 records. They are flattened in order into three
    // groups, each named after its own record.
    EXPECT_EQ(library.music_groups(), (std::vector<std::string>{"title", "menu", "race"}));
    for (int g = 0; g < 3; ++g) {
        const auto pieces = library.music_pieces(g);
        ASSERT_EQ(pieces.size(), 1u);
        // All pieces point to the same pair of files; the number is what differs between them.
        EXPECT_EQ(pieces[0].path, "music/jp/bgmmid");
        EXPECT_EQ(pieces[0].number, g);
    }
    // Here the file is the third text, "r.wav", not the second, "r2".
    EXPECT_EQ(library.music_pieces(2)[0].file, "r.wav");
    // Any group leads to the shared bank, so asking for group 1 loads the file with 3 programs.
    EXPECT_EQ(programs(library.music_bank(1).first), 3u);
}

TEST(SoundLibrary, GroupLookupLowersTheWantedNameOnly) {
    Disc disc({{"music/us/mid.inf", text(test::stream_index("MSEQ", 2, {{record("Title", "a")}, {record("title", "b")}}))}});
    const SoundLibrary library(*disc.vfs, "us");
    // "Title" is lowered to "title" and compared with the names as stored. Group 0 is stored as
    // "Title" and does not match; group 1 does.
    EXPECT_EQ(library.music_group("Title"), 1);
    EXPECT_EQ(library.music_group("TITLE"), 1);
    Disc upper({{"music/us/mid.inf", text(test::stream_index("MSEQ", 2, {{record("Title", "a")}}))}});
    // With only the capitalised name in the index, nothing can match, not even the exact spelling.
    EXPECT_EQ(SoundLibrary(*upper.vfs, "us").music_group("Title"), -1);
}

TEST(SoundLibrary, MusicBanksKeepTheLastCompletePair) {
    Disc disc(whole_disc());
    const SoundLibrary library(*disc.vfs, "us");
    // Kept for the whole test, so the first pair's address cannot be reused by a later load.
    const auto title = library.music_bank("music/us/title");
    ASSERT_NE(title.first, nullptr);
    ASSERT_NE(title.second, nullptr);
    EXPECT_EQ(title.second->sequences.size(), 4u);
    const int reads = disc.reader->total();
    // The same path again must return the same two objects without touching the disc.
    EXPECT_EQ(library.music_bank("music/us/title"), title);
    EXPECT_EQ(disc.reader->total(), reads);

    // A bank without its ".sqt" gives nothing and leaves the cache.
    EXPECT_EQ(library.music_bank("sound/vx4sys"), (SoundLibrary::Banks{}));
    EXPECT_EQ(library.music_bank("music/us/missing"), (SoundLibrary::Banks{}));
    // Counted afresh because the failed attempts above may have read something. Only the repeated
    // title request below must cost nothing.
    const int after = disc.reader->total();
    EXPECT_EQ(library.music_bank("music/us/title"), title);
    EXPECT_EQ(disc.reader->total(), after);

    // Another pair replaces it.
    const auto race = library.music_bank(library.music_group("race"));
    EXPECT_EQ(programs(race.first), 8u);
    EXPECT_EQ(disc.reads("music/us/race.sqt"), 1);
    EXPECT_EQ(library.music_bank("music/us/race"), race);
    EXPECT_EQ(disc.reads("music/us/race.sqt"), 1);
    // There is room for one pair, so loading race pushed title out. The comparison means something
    // because the old bank is still held above.
    EXPECT_NE(library.music_bank("music/us/title").first, title.first); // read again
    EXPECT_EQ(disc.reads("music/us/title.ins"), 2);
}

TEST(SoundLibrary, ABrokenMusicIndexThrowsToItsFirstCallerOnly) {
    // Each entry point gets a turn at being the first to load the index. A new disc and library
    // are needed every time, since the exception comes only once per library.
    for (const char* first : {"groups", "group", "pieces", "bank"}) {
        Disc disc({{"music/us/mid.inf", text(junk(32))}});
        const SoundLibrary library(*disc.vfs, "us");
        const std::string which = first;
        EXPECT_THROW(
            {
                if (which == "groups") library.music_groups();
                if (which == "group") library.music_group("title");
                if (which == "pieces") library.music_pieces(0);
                if (which == "bank") library.music_bank(0);
            },
            torv::FormatError)
            << which;
        // After the throw the index counts as loaded and empty, so every entry point answers
        // quietly and the file is not read again.
        EXPECT_TRUE(library.music_groups().empty());
        EXPECT_EQ(library.music_group("title"), -1);
        EXPECT_TRUE(library.music_pieces(0).empty());
        EXPECT_EQ(library.music_bank(0), (SoundLibrary::Banks{}));
        EXPECT_EQ(disc.reads("music/us/mid.inf"), 1) << which;
    }
}

TEST(SoundLibrary, TheStreamIndexFallsBackToBgmads) {
    // The fallback index names "b.ads" and the preferred one "a.ads", so the returned path shows
    // which index was used.
    const std::string index = text(test::stream_index("MADS", 2, {{record("s", "b.ads")}}));
    struct Case {
        const char* name;
        std::vector<test::VolumeFile> files;
        std::string file;
    };
    const std::vector<Case> cases{
        {"ads.inf", {{"bgm/us/ads.inf", text(test::stream_index("MADS", 2, {{record("s", "a.ads")}}))}, {"bgm/us/bgmads.inf", index}}, "bgm/us/a.ads"},
        {"bgmads.inf alone", {{"bgm/us/bgmads.inf", index}}, "bgm/us/b.ads"},
        {"ads.inf under 20 bytes", {{"bgm/us/ads.inf", std::string(19, 'M')}, {"bgm/us/bgmads.inf", index}}, "bgm/us/b.ads"},
        {"both short", {{"bgm/us/ads.inf", std::string(19, 'M')}, {"bgm/us/bgmads.inf", std::string(19, 'M')}}, ""},
        {"none", {}, ""},
    };
    for (const Case& c : cases) {
        Disc disc(c.files);
        const SoundLibrary library(*disc.vfs, "us");
        // With one record in group 0, the path is either that record's file or empty when no index
        // was accepted.
        EXPECT_EQ(library.stream_file(0, 0, false), c.file) << c.name;
    }
}

TEST(SoundLibrary, StreamFilesWrapAndNameIntros) {
    Disc disc(whole_disc());
    const SoundLibrary library(*disc.vfs, "us");
    // No record on this disc is called "racing", so the number does not come from a record's name.
    const int racing = sound::stream_group(library, "racing");
    ASSERT_EQ(racing, 2);
    // The group has three records, so index 7 wraps to 7 % 3 = 1, which is r1.
    EXPECT_EQ(library.stream_file(racing, 7, true), "bgm/us/i_r1.ads");
    EXPECT_EQ(library.stream_file(racing, 7, false), "bgm/us/r1.ads");
    EXPECT_EQ(library.stream_file(racing, 2, false), "bgm/us/r2.ads");
    EXPECT_EQ(library.stream_file(racing, INT_MAX, false), "bgm/us/r1.ads"); // 2^31 - 1 = 3k + 1
    // With a single record every index that is not negative wraps to 0.
    EXPECT_EQ(library.stream_file(0, INT_MAX, false), "bgm/us/s.ads");
    // Negative indices are refused and not wrapped, down to INT_MIN, whose remainder would not be
    // a usable index either.
    EXPECT_EQ(library.stream_file(racing, -1, false), "");
    EXPECT_EQ(library.stream_file(racing, INT_MIN, true), "");
    EXPECT_EQ(library.stream_file(1, 0, false), ""); // a group without records
    EXPECT_EQ(library.stream_file(3, 0, false), "");
    EXPECT_EQ(library.stream_file(-1, 0, false), "");
    EXPECT_EQ(library.streams()[2].tracks[0].file, "r0.ads");
}

TEST(SoundLibrary, NarrationPathsAreNotLookedFor) {
    Disc disc(whole_disc());
    const SoundLibrary library(*disc.vfs, "us");
    // The path is only put together. No such file is on the disc, and the unchanged read count
    // shows that nobody went looking.
    const int before = disc.reader->total();
    EXPECT_EQ(library.narration_file("a"), "narration/us/a.ads");
    EXPECT_EQ(disc.reader->total(), before);
}

TEST(SoundLibrary, ScriptGivenNamesStayInsideTheFileNamespace) {
    // Files a path built by plain joining would reach: the volume's root, the mod's own
    // folder beside its "files" and the mods folder itself.
    Disc disc({{"secret.ins", text(bank(3))}, {"sound/secret.ins", text(bank(3))}, {"narration/x.ads", "ADS"}});
    test::TempDir dir;
    // The mod serves one harmless file so that it is really mounted; the "secret.ins" beside its
    // "files" folder must stay out of reach.
    test::make_mod(dir / "mods", "m", "", {{"files/sound/other.ins", text(bank(1))}, {"secret.ins", text(bank(3))}});
    test::write_file(dir / "mods" / "secret.ins", text(bank(3)));
    test::write_file(dir / "secret.ins", text(bank(3)));
    disc.vfs->scan_mods((dir / "mods").string(), nullptr);
    SoundLibrary library(*disc.vfs, "us");
    // The steps up aim at the places filled above. "sound/vx4shutter" plus "/../../secret" and
    // ".ins" would fold to "secret.ins" at the root, and "/../secret" to "sound/secret.ins". The
    // last two names are given with a length: the NUL in "a\0b" would otherwise end that string
    // after its first letter.
    const std::vector<std::string> names{"/../../secret", "/../secret", "/../../../secret", "/../../../../secret",
                                         "../x",          std::string("\x01\n\x7f/..", 6), std::string("a\0b", 3)};
    for (const std::string& name : names) {
        library.set_shutter(name);
        EXPECT_EQ(library.effect_bank(4), nullptr) << name;
        // The path is built without complaint; it is the read that must come back empty.
        EXPECT_FALSE(library.read(library.narration_file("/../../" + name)).has_value()) << name;
        // Plain joining would fold "narration/us/../x.ads" to "narration/x.ads", a file that does
        // exist on this disc.
        EXPECT_FALSE(library.read(library.narration_file("../x")).has_value());
    }
    // Null results alone could also come from a file that was read and rejected, so the counts
    // show that none of these was opened.
    EXPECT_EQ(disc.reads("secret.ins"), 0);
    EXPECT_EQ(disc.reads("sound/secret.ins"), 0);
    EXPECT_EQ(disc.reads("narration/x.ads"), 0);
}

TEST(SoundLibrary, EightThreadsReadEachFileOnce) {
    // Whether threads collide depends on timing, so the race is run 20 times, each with an
    // unloaded library.
    for (int round = 0; round < 20; ++round) {
        Disc disc(whole_disc());
        const SoundLibrary library(*disc.vfs, "us");
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        // Ints and not bools: vector<bool> packs its elements into shared words, so threads
        // writing neighbouring ones would race. Separate ints can be written without a lock.
        std::vector<int> found(8, 0);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                // Each thread reports in and spins until all eight have, so the first requests
                // fall as close together as possible.
                ready.fetch_add(1);
                while (ready.load() < 8) std::this_thread::yield();
                const bool effects = library.effects().find("se_ok") != nullptr;
                const bool bank = programs(library.effect_bank(1)) == 2u;
                const bool pieces = library.music_pieces(0).size() == 2u;
                found[static_cast<std::size_t>(t)] = effects && bank && pieces;
            });
        // Only after the joins may the main thread look at the results.
        for (auto& t : threads) t.join();
        EXPECT_EQ(found, std::vector<int>(8, 1));
        EXPECT_EQ(disc.reads("sound/vx4se.inf"), 1);
        EXPECT_EQ(disc.reads("sound/vx4race.ins"), 1);
        EXPECT_EQ(disc.reads("music/us/mid.inf"), 1);
    }
}

// One member's file, truncated at every length and filled with junk, through the library.
struct HostileCase {
    // Pairs a member's file with a question that loads it through the library.
    const char* name;
    std::string path;
    Bytes whole;
    // Asks the member twice; true when it came out empty or null.
    std::function<bool(const SoundLibrary&)> empty;
};

TEST(SoundLibrary, HostileFilesLeaveTheirMemberEmptyAfterOneWarning) {
    // Music banks are asked once: only a complete pair is kept, so a broken one is read again.
    auto banks_empty = [](const SoundLibrary& l) { return !l.music_bank("music/us/title").first; };
    // Each lambda uses the comma operator to ask once, drop the answer and ask again, so a second
    // read or a second warning would show up. The stream index is loaded through one method and
    // checked through another.
    const std::vector<HostileCase> cases{
        {"effect index", "sound/vx4se.inf", effect_index(),
         [](const SoundLibrary& l) { return (l.effects(), l.effects().entries.empty()); }},
        {"volume table", "sound/sdvol.dat", volume_table(),
         [](const SoundLibrary& l) { return (l.levels(), l.levels().levels.empty()); }},
        {"effect bank", "sound/vx4race.ins", bank(2),
         [](const SoundLibrary& l) { return (l.effect_bank(1), !l.effect_bank(1)); }},
        {"music bank", "music/us/title.ins", bank(7), banks_empty},
        {"music sequences", "music/us/title.sqt", sequences(4), banks_empty},
        {"stream index", "bgm/us/ads.inf",
         test::stream_index("MADS", 1, {{record("s", "s.ads")}, {}, {record("r0", "r0.ads"), record("r1", "r1.ads")}}),
         [](const SoundLibrary& l) { return (l.stream_file(2, 5, true), l.streams().empty()); }},
    };
    for (const HostileCase& c : cases) {
        std::vector<Bytes> variants;
        // Takes every shorter length from 0 to size - 1, so the whole file itself is not among the
        // variants. Junk of the full size is added last.
        for (std::size_t n = 0; n < c.whole.size(); ++n) variants.emplace_back(c.whole.begin(), c.whole.begin() + n);
        variants.push_back(junk(c.whole.size()));
        for (std::size_t v = 0; v < variants.size(); ++v) {
            std::vector<test::VolumeFile> files;
            // The other members stay whole, so a warning can only come from the file under test.
            for (const auto& f : whole_disc())
                if (f.path != c.path) files.push_back(f);
            files.push_back({c.path, text(variants[v])});
            Disc disc(files);
            const SoundLibrary library(*disc.vfs, "us");
            std::size_t warnings = 0;
            bool empty = false;
            {
                // The capture covers only the request. The library is built before it with a given
                // region, so no probe adds a line.
                test::LogCapture log;
                empty = c.empty(library);
                // The comparison gives 0 or 1, so this counts the warnings and skips lines of
                // other priorities.
                for (const auto& line : log.lines()) warnings += line.priority == SDL_LOG_PRIORITY_WARN;
            }
            // The junk variant is the last one. It is the only one that must come out empty: a
            // truncated file may still parse.
            const bool junked = v + 1 == variants.size();
            EXPECT_LE(warnings, 1u) << c.name << " at " << variants[v].size();
            if (junked) {
                EXPECT_TRUE(empty) << c.name;
                EXPECT_EQ(warnings, 1u) << c.name;
            }
            // A file below the minimum may be treated as absent and need not log. From that size
            // on, an empty member must have been explained by a warning.
            if (empty && variants[v].size() >= kMinSoundIndexBytes) {
                EXPECT_EQ(warnings, 1u) << c.name << " at " << v;
            }
            // Both title files are exempt, because an incomplete music pair is not kept and may be
            // read again.
            if (c.path.find("/title.") == std::string::npos) {
                EXPECT_EQ(disc.reads(c.path), 1) << c.name << " at " << v;
            }
        }
    }
}

TEST(SoundLibrary, AHostileMusicIndexThrowsOnceAtMost) {
    // Two groups with one record each, so group 1, asked for below, exists when the index is
    // whole.
    const Bytes whole = test::stream_index("MSEQ", 2, {{record("title", "t.wav", "", 3)}, {record("race", "r")}});
    std::vector<Bytes> variants;
    for (std::size_t n = 0; n < whole.size(); ++n) variants.emplace_back(whole.begin(), whole.begin() + n);
    variants.push_back(junk(whole.size()));
    for (const Bytes& bytes : variants) {
        Disc disc({{"music/us/mid.inf", text(bytes)}});
        const SoundLibrary library(*disc.vfs, "us");
        bool threw = false;
        try {
            // This is the first request, so a parse failure has to surface here. Truncated
            // variants may also get through without one.
            library.music_pieces(0);
        } catch (const torv::FormatError&) {
            threw = true;
        }
        // Whether or not the first request threw, later ones must not: the index is already marked
        // as loaded.
        EXPECT_NO_THROW(library.music_groups());
        EXPECT_NO_THROW(library.music_bank(1));
        if (threw) {
            EXPECT_TRUE(library.music_groups().empty());
        }
        // A file below the minimum counts as no index at all and never reaches the parser, so
        // there is nothing to throw.
        if (bytes.size() < kMinSoundIndexBytes) {
            EXPECT_FALSE(threw);
        }
    }
}

TEST(SoundLibrary, WithoutAFileSystemEverythingIsEmpty) {
    // Default construction leaves the library without a file system. Every request must then act
    // as if the file were missing.
    SoundLibrary library;
    EXPECT_EQ(library.region(), "");
    EXPECT_TRUE(library.effects().entries.empty());
    EXPECT_EQ(library.effect_bank(0), nullptr);
    EXPECT_TRUE(library.music_groups().empty());
    EXPECT_TRUE(library.streams().empty());
    EXPECT_FALSE(library.read("sound/vx4se.inf").has_value());
    // An index can also be handed in directly, together with the folder to put before its file
    // names. This works without any file system.
    library.set_streams(sound::MusicIndex::parse(test::stream_index("MADS", 2, {{record("s", "s.ads")}})), "bgm/x/");
    // Index 3 wraps to 3 % 1 = 0, and the result is the folder, the intro prefix and the file
    // name.
    EXPECT_EQ(library.stream_file(0, 3, true), "bgm/x/i_s.ads");
}

} // namespace
} // namespace kelv::audio
