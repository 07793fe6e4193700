// Speed of the engine base's codecs: SHA-256, raw inflate and PNG decoding.

#include "engine/base/compress.h"
#include "engine/base/png.h"
#include "engine/base/sha256.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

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
        const std::size_t run = 4 + rng() % 60;
        if (rng() % 3 == 0 && out.size() > 4096) {
            const std::size_t from = out.size() - 1 - rng() % 4096;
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
        const std::uint8_t record[32] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 0,
                                         static_cast<std::uint8_t>(rng() % 8), 0x3F, 0x80, 0,
                                         static_cast<std::uint8_t>(rng() % 200), static_cast<std::uint8_t>(rng() % 4),
                                         1, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, static_cast<std::uint8_t>(rng()), 0x41};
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
    const std::span<const std::uint8_t> raw(zlib.data() + 2, zlib.size() - 2);
    for (auto _ : state) benchmark::DoNotOptimize(torv::inflate_raw(raw, data.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(data.size()) / static_cast<double>(zlib.size());
}

// Literal-heavy text, the slowest kind of stream for inflate.
void BM_InflateRaw64MiBText(benchmark::State& state) { inflate_64mib(state, mixed_bytes(64 << 20)); }
BENCHMARK(BM_InflateRaw64MiBText)->Unit(benchmark::kMillisecond);

void BM_InflateRaw64MiBRecords(benchmark::State& state) { inflate_64mib(state, record_bytes(64 << 20)); }
BENCHMARK(BM_InflateRaw64MiBRecords)->Unit(benchmark::kMillisecond);

void BM_DecodePng2048(benchmark::State& state) {
    // A picture with smooth areas and noise, like a screenshot of a race.
    constexpr std::uint32_t side = 2048;
    std::mt19937 rng(3);
    std::vector<std::uint32_t> pixels(side * side);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t noise = (x / 64 + y / 64) % 3 == 0 ? rng() & 0x0F0F0F : 0;
            pixels[y * side + x] = ((x / 8) & 0xFF) | (((y / 8) & 0xFF) << 8) | (((x + y) / 16 & 0xFF) << 16) | 0xFF000000u;
            pixels[y * side + x] ^= noise;
        }
    const Bytes png = torv::encode_png(side, side, pixels);
    for (auto _ : state) benchmark::DoNotOptimize(torv::decode_png(png, 4096));
    state.counters["file_mib"] = static_cast<double>(png.size()) / (1 << 20);
}
BENCHMARK(BM_DecodePng2048)->Unit(benchmark::kMillisecond);

} // namespace
