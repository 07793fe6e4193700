// Speed of the engine base's codecs: SHA-256, raw inflate (beside python3's zlib.decompress of
// the same stream, timed by python itself) and PNG decoding of an image that uses every row
// filter.

#include "engine/base/compress.h"
#include "engine/base/png.h"
#include "engine/base/sha256.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixed seed gives both SHA-256 benchmarks the same bytes, so their figures can be compared
// directly.
Bytes random_bytes(std::size_t size) {
    std::mt19937_64 rng(1);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// Bytes that compress about as well as game data and logs do (roughly 3:1).
Bytes mixed_bytes(std::size_t size) {
    std::mt19937 rng(2);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        // Runs are 4 to 63 bytes long.
        const std::size_t run = 4 + rng() % 60;
        // About one run in three repeats earlier output, once there is enough of it. The size test
        // keeps the subtraction below from going under zero, since it reaches back up to 4096
        // bytes.
        if (rng() % 3 == 0 && out.size() > 4096) {
            const std::size_t from = out.size() - 1 - rng() % 4096;
            // Copies byte by byte because source and destination may overlap, as in an LZ77 match:
            // from one byte back, a run of 10 repeats the last byte ten times.
            for (std::size_t i = 0; i < run && out.size() < size; ++i) out.push_back(out[from + i]);
        } else {
            for (std::size_t i = 0; i < run && out.size() < size; ++i) out.push_back(static_cast<std::uint8_t>('a' + rng() % 20));
        }
    }
    return out;
}

// Records of a game table: counters, a few fields from small sets, padding (about 6:1).
Bytes record_bytes(std::size_t size) {
    std::mt19937 rng(4);
    Bytes out;
    out.reserve(size);
    for (std::uint32_t n = 0; out.size() < size; ++n) {
        // 22 bytes are given and the other 10 are zero. The counter keeps 16 bits, so it wraps
        // after 65,536 records, which is every 2 MiB.
        const std::uint8_t record[32] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0,
                                         static_cast<std::uint8_t>(rng() % 8), 0x3F, 0x80, 0,
                                         static_cast<std::uint8_t>(rng() % 200), static_cast<std::uint8_t>(rng() % 4),
                                         1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, static_cast<std::uint8_t>(rng()), 0x41};
        // The last record is cut short when size is not a multiple of 32.
        for (std::uint8_t b : record)
            if (out.size() < size) out.push_back(b);
    }
    return out;
}

void BM_Sha256(benchmark::State& state) {
    const Bytes data = random_bytes(16 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(torv::sha256(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

void BM_Sha256Portable(benchmark::State& state) {
    const Bytes data = random_bytes(16 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(torv::sha256_portable(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256Portable)->Unit(benchmark::kMillisecond);

void inflate_64mib(benchmark::State& state, const Bytes& data) {
    const Bytes zlib = torv::deflate_zlib(data);
    // Skips the two-byte zlib header to reach the raw deflate data. The four-byte checksum stays
    // at the end, behind the final block. The span points into zlib, which must outlive the loop.
    const std::span<const std::uint8_t> raw(zlib.data() + 2, zlib.size() - 2);
    for (auto _ : state) benchmark::DoNotOptimize(torv::inflate_raw(raw, data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(zlib.size());
}

// A folder of its own for each run, removed at the end.
struct TempFolder {
    // Stays empty when the folder could not be made. Users test for that, and the destructor then
    // removes nothing.
    std::string path;
    TempFolder() {
        std::string name = (std::filesystem::temp_directory_path() / "kelv-bench-codecs-XXXXXX").string();
        if (::mkdtemp(name.data())) path = name;
    }
    ~TempFolder() {
        // The error_code form of remove_all reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// python3's zlib.decompress of the same raw stream: python times five calls itself in process
// CPU time (so its start-up is left out, and the figure reads against the CPU column of
// InflateRaw*) and the median is this benchmark's time.
void python_inflate_64mib(benchmark::State& state, const Bytes& data) {
    const TempFolder folder;
    const Bytes zlib = torv::deflate_zlib(data);
    const std::string stream = folder.path + "/stream.raw";
    // The temporary ofstream closes at the end of this statement, so the data is flushed before
    // python opens the file.
    std::ofstream(stream, std::ios::binary).write(reinterpret_cast<const char*>(zlib.data() + 2), static_cast<std::streamsize>(zlib.size() - 2));
    // The script sits in double quotes for the shell, so it may use only single quotes itself. The
    // window argument -15 tells zlib to expect raw deflate with no header, and item 2 of five
    // sorted times is the median.
    const std::string command = "python3 -c \"import sys, time, zlib\n"
                                "d = open(sys.argv[1], 'rb').read()\n"
                                "t = []\n"
                                "for _ in range(5):\n"
                                "    s = time.process_time(); zlib.decompress(d, -15); t.append(time.process_time() - s)\n"
                                "print(sorted(t)[2])\" " + stream;
    for (auto _ : state) {
        FILE* pipe = folder.path.empty() ? nullptr : ::popen(command.c_str(), "r");
        double seconds = 0;
        // If python3 is missing or the script raises, no number reaches the pipe and fscanf does
        // not return 1.
        const bool ok = pipe && std::fscanf(pipe, "%lf", &seconds) == 1;
        // Closed before the result is looked at, so the child is waited for on the failing path
        // too.
        if (pipe) ::pclose(pipe);
        if (!ok) {
            state.SkipWithError("python3 could not inflate the stream");
            return;
        }
        // Takes effect through UseManualTime in the registrations. The time covers one
        // decompression, so the byte count below multiplies by iterations alone, not by python's
        // five calls.
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Literal-heavy text, the slowest kind of stream for inflate.
void BM_InflateRaw64MiBText(benchmark::State& state) { inflate_64mib(state, mixed_bytes(64 << 20)); }
BENCHMARK(BM_InflateRaw64MiBText)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_PythonZlibInflate64MiBText(benchmark::State& state) { python_inflate_64mib(state, mixed_bytes(64 << 20)); }
// One iteration is enough because python already takes a median of five. The five repetitions thus
// start python five times and decompress 25 times.
BENCHMARK(BM_PythonZlibInflate64MiBText)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_InflateRaw64MiBRecords(benchmark::State& state) { inflate_64mib(state, record_bytes(64 << 20)); }
BENCHMARK(BM_InflateRaw64MiBRecords)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_PythonZlibInflate64MiBRecords(benchmark::State& state) { python_inflate_64mib(state, record_bytes(64 << 20)); }
BENCHMARK(BM_PythonZlibInflate64MiBRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5)->DisplayAggregatesOnly(true);

// PNG stores integers with the high byte first: 2048 becomes 00 00 08 00.
void put_u32_be(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length field counts the data alone, while the CRC covers the four type letters and the data.
// An empty chunk such as IEND therefore still has a CRC. type must hold at least four characters.
void png_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_u32_be(out, static_cast<std::uint32_t>(data.size()));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put_u32_be(out, static_cast<std::uint32_t>(::crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

// An RGBA PNG whose rows take the five filters in turn (our encoder writes filter 0 only,
// which leaves the decoder's unfiltering out of the measure).
Bytes filtered_png(std::uint32_t side, const std::vector<std::uint32_t>& pixels) {
    const std::size_t row = std::size_t{side} * 4;
    // previous starts as zeros because the PNG filters treat the row above the first one as zero.
    Bytes raw, previous(row, 0), line(row);
    for (std::uint32_t y = 0; y < side; ++y) {
        // Unpacks each pixel from its lowest byte up, so 0xFF030201 becomes 01 02 03 FF, with
        // alpha last.
        for (std::uint32_t x = 0; x < side; ++x)
            for (int c = 0; c < 4; ++c) line[x * 4 + c] = static_cast<std::uint8_t>(pixels[y * side + x] >> (8 * c));
        const int filter = static_cast<int>(y % 5);
        raw.push_back(static_cast<std::uint8_t>(filter));
        for (std::size_t i = 0; i < row; ++i) {
            // The neighbours are unfiltered bytes of the same channel, hence the step of four.
            // Left of the first pixel they count as zero.
            const int left = i >= 4 ? line[i - 4] : 0, up = previous[i], upper_left = i >= 4 ? previous[i - 4] : 0;
            int predicted = 0;
            if (filter == 1) predicted = left;
            if (filter == 2) predicted = up;
            if (filter == 3) predicted = (left + up) / 2;
            if (filter == 4) {
                // The Paeth predictor takes the neighbour closest to left + up - upper_left. With
                // 10, 20 and 12, p is 18 and the distances are 8, 2 and 6, so up is chosen. Ties
                // must go to left, then up, as the decoder resolves them the same way.
                const int p = left + up - upper_left, pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upper_left);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : upper_left;
            }
            // The difference wraps modulo 256: 5 less a prediction of 250 is stored as 11, and 250
            // + 11 wraps back to 5.
            raw.push_back(static_cast<std::uint8_t>(line[i] - predicted));
        }
        previous = line;
    }
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_u32_be(header, side);
    put_u32_be(header, side);
    // Eight bits a channel, colour type 6 (RGBA), the standard compression and filter methods, no
    // interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    png_chunk(png, "IHDR", header);
    // IDAT holds a complete zlib stream, so header and checksum stay on here.
    png_chunk(png, "IDAT", torv::deflate_zlib(raw));
    png_chunk(png, "IEND", {});
    return png;
}

void BM_DecodePng2048(benchmark::State& state) {
    // A picture with smooth areas and noise, like a screenshot of a race.
    constexpr std::uint32_t side = 2048;
    std::mt19937 rng(3);
    std::vector<std::uint32_t> pixels(side * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            // Tiles of 64 by 64 pixels, with noise on every third diagonal of them. The mask
            // limits it to the low four bits of the three colours and leaves alpha alone.
            const std::uint32_t noise = (x / 64 + y / 64) % 3 == 0 ? rng() & 0x0F0F0F : 0;
            // Over 2048 pixels x / 8 and y / 8 run from 0 to 255, and (x + y) / 16 ends at 255
            // too, so the gradients never wrap.
            pixels[y * side + x] = ((x / 8) & 0xFF) | (((y / 8) & 0xFF) << 8) | (((x + y) / 16 & 0xFF) << 16) | 0xFF000000u;
            pixels[y * side + x] ^= noise;
        }
    const Bytes png = filtered_png(side, pixels);
    // One untimed decode checks the hand-made filters against the decoder, so a mismatch ends in
    // an error instead of a meaningless time.
    if (torv::decode_png(png, 4096).pixels != pixels) {
        state.SkipWithError("the filtered image does not decode to its pixels");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(torv::decode_png(png, 4096));
    state.counters["file_mib"] = static_cast<double>(png.size()) / (1 << 20);
}
BENCHMARK(BM_DecodePng2048)->Unit(benchmark::kMillisecond);

} // namespace
