// Speed of disc opening: Disc::open of an image with 20,000 files (both volume forms), the
// search for a paged index through 64 MiB of volume, and reads of a packed file that is
// already unpacked in the cache.

#include "engine/base/file.h"
#include "game/disc/archive_image.h"
#include "game/disc/archive_index.h"
#include "game/disc/disc.h"
#include "tests/support/game_volume.h"
#include "tests/support/memory_reader.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

// Builds synthetic game discs in memory, writes them to temporary files and times how fast the
// disc and archive classes open, search and read them. The disc-opening path goes from a generated
// file list to a volume, then to an ISO image that holds it, then to a file that is opened again
// in each iteration. The index search skips the ISO layer and works on a bare volume file, and the
// cached read uses no file at all. Setup stays outside the timed loops, and temporary files are
// removed after them.
constexpr std::size_t kSector = 2048;

// ISO 9660 stores such numbers twice, little-endian and then big-endian, so this fills eight bytes
// from `at`, which must already exist in the string. For v = 18 the second half is 00 00 00 12 in
// hex.
void put_both32(std::string& s, std::size_t at, std::uint32_t v) {
    kelv::test::put32(s, at, v);
    for (int i = 0; i < 4; ++i) s[at + 4 + i] = static_cast<char>(v >> (8 * (3 - i)));
}

// A record is 33 fixed bytes plus the name, padded to an even length: a 10-character name gives 33
// + 10 + 1 = 44, a 9-character one 42 with no pad. The length has to fit the single byte r[0].
std::string dir_record(const std::string& id, std::uint32_t sector, std::uint32_t size, bool dir) {
    std::string r(33 + id.size() + (id.size() % 2 == 0 ? 1 : 0), '\0');
    r[0] = static_cast<char>(r.size());
    put_both32(r, 2, sector);
    put_both32(r, 10, size);
    r[25] = dir ? 2 : 0;
    r[28] = 1;
    r[32] = static_cast<char>(id.size());
    r.replace(33, id.size(), id);
    return r;
}

// A plain ISO 9660 image with the files in its root directory.
std::string iso_image(const std::vector<std::pair<std::string, std::string>>& files) {
    // Sector layout: 0 to 15 blank, 16 the volume descriptor, 17 the terminator, 18 the root
    // directory, 19 onwards the files. The names \0 and \1 stand for the directory itself and its
    // parent, which for a root are the same sector.
    std::string root = dir_record(std::string(1, '\0'), 18, kSector, true) + dir_record(std::string(1, '\1'), 18, kSector, true);
    std::string data;
    for (const auto& [name, bytes] : files) {
        root += dir_record(name + ";1", static_cast<std::uint32_t>(19 + data.size() / kSector), static_cast<std::uint32_t>(bytes.size()), false);
        data += bytes;
        // Rounding up keeps the next file on a sector boundary: 100 bytes become 2048, so a file
        // after the first would start at sector 20.
        data.resize((data.size() + kSector - 1) / kSector * kSector, '\0');
    }
    // The directory gets exactly one sector, and resize would cut off records beyond it. The three
    // files of disc_of need about 200 bytes.
    root.resize(kSector, '\0');
    std::string image(16 * kSector, '\0');
    std::string pvd(kSector, '\0');
    pvd[0] = 1;
    pvd.replace(1, 5, "CD001");
    pvd[6] = 1;
    pvd.replace(40, 32, std::string("BENCH") + std::string(27, ' '));
    const auto sectors = static_cast<std::uint32_t>(19 + data.size() / kSector);
    put_both32(pvd, 80, sectors);
    pvd[120] = pvd[123] = 1;
    pvd[124] = pvd[127] = 1;
    // Block size 2048 (0x0800) as a 16-bit number in both byte orders: 00 08, then 08 00.
    pvd[128] = 0;
    pvd[129] = 8;
    pvd[130] = 8;
    pvd[131] = 0;
    pvd.replace(156, 34, dir_record(std::string(1, '\0'), 18, kSector, true));
    std::string end(kSector, '\0');
    end[0] = static_cast<char>(0xFF);
    end.replace(1, 5, "CD001");
    end[6] = 1;
    return image + pvd + end + root + data;
}

// Paths depend only on the index, so i = 1 gives folder1/sub1/file1.bin, the file open_disc looks
// up. Changing the pattern means changing that lookup too.
std::vector<kelv::test::GameFile> many_files(std::size_t count) {
    std::vector<kelv::test::GameFile> files;
    files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = "folder" + std::to_string(i % 40) + "/sub" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
        files.push_back({path, "contents of " + path, i % 5 == 0});
    }
    return files;
}

// The process id keeps two runs at the same time from overwriting each other's files.
std::string temp_path(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("kelv-bench-" + std::to_string(::getpid()) + "-" + name)).string();
}

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string disc_of(const std::string& volume) {
    return iso_image({{"CORE.VX4", kelv::test::program_file(0x100000, std::string(100000, 'p'))},
                      {"SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n"},
                      {"VX4.VOL", volume}});
}

}  // namespace

namespace {

void open_disc(benchmark::State& state, bool paged) {
    const auto files = many_files(20000);
    kelv::test::PagedOptions options;
    options.entries_per_page = 40;
    const std::string path = temp_path(paged ? "paged.iso" : "front.iso");
    write(path, disc_of(paged ? kelv::test::paged_volume(files, options) : kelv::test::front_volume(files)));
    // The disc is destroyed at the end of each iteration, so each one pays for a complete open,
    // one lookup and the teardown.
    for (auto _ : state) {
        auto disc = kelv::Disc::open(path);
        benchmark::DoNotOptimize(disc->file("folder1/sub1/file1.bin"));
    }
    std::filesystem::remove(path);
}

void BM_DiscOpenPaged20000(benchmark::State& state) { open_disc(state, true); }
void BM_DiscOpenFrontTable20000(benchmark::State& state) { open_disc(state, false); }
BENCHMARK(BM_DiscOpenPaged20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DiscOpenFrontTable20000)->Unit(benchmark::kMillisecond);

// The index header on the last sector boundary of the first 64 MiB: the whole span is read.
void BM_PagedIndexSearch64MiB(benchmark::State& state) {
    const std::uint64_t span = kelv::kIndexSearchLimit;
    std::string volume(span, '\0');
    std::mt19937 random(3);
    // One byte in each 4096 is random, at an offset that is not a sector start, so the filler
    // never touches the header written below.
    for (std::size_t i = 0; i < volume.size(); i += 4096) volume[i + 17] = static_cast<char>(random());
    const std::size_t at = span - kSector;
    kelv::test::put32(volume, at, kelv::test::kTocMagic);
    kelv::test::put32(volume, at + 4, 1u | (3u << 16));
    const std::string path = temp_path("index.vol");
    write(path, volume);
    auto file = torv::File::open(path);
    for (auto _ : state) {
        auto found = kelv::ArchiveIndex::find(*file, 0, file->size());
        if (!found.second || found.first != at) state.SkipWithError("index not found");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * span));
    // Lets go of the file before it is deleted.
    file.reset();
    std::filesystem::remove(path);
}
BENCHMARK(BM_PagedIndexSearch64MiB)->Unit(benchmark::kMillisecond);

// Reads of 64 KiB pieces of a 16 MiB packed file already in the cache.
void BM_CachedPackedRead(benchmark::State& state) {
    std::string contents(16 * 1024 * 1024, '\0');
    std::mt19937 random(4);
    for (char& c : contents) c = static_cast<char>('a' + random() % 8);
    const std::string packed = kelv::test::packed_file(contents);
    kelv::test::MemoryReader disc(packed);
    kelv::ArchiveImage archive(disc, {kelv::ImageFile{"big.bin", 0, static_cast<std::uint32_t>(contents.size()),
                                                      static_cast<std::uint32_t>(packed.size()), true, 0}});
    const std::uint64_t start = archive.starts()[0];
    std::vector<char> buffer(64 * 1024);
    // This untimed read makes the archive unpack the file, so the loop measures the cache alone.
    archive.read_at(start, buffer.data(), buffer.size());
    std::uint64_t offset = 0;
    for (auto _ : state) {
        archive.read_at(start + offset, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(buffer.data());
        // The size is a whole number of pieces (256), so the offset wraps to 0 exactly and no read
        // runs past the end.
        offset = (offset + buffer.size()) % contents.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}
BENCHMARK(BM_CachedPackedRead);

}  // namespace
