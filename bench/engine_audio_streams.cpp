/*
 * Times the engine's audio decoders on input made at run time, and counts the heap allocations of
 * the audio engine's feed calls. The ADS and program stream fixtures are built in memory from
 * fixed arithmetic and kept in static storage, so their cost falls outside the timed loops and
 * their bytes repeat from run to run. The compressed music comes from the outside tool sox, and
 * those benchmarks are skipped with an error when it fails. Decoding speed is reported as seconds
 * of sound per second of work, demuxing as bytes per second.
 */
#include "bench/allocation_count.h"
#include "engine/audio/ads_stream.h"
#include "engine/audio/audio_devices.h"
#include "engine/audio/audio_engine.h"
#include "engine/audio/music_stream.h"
#include "engine/audio/pss_demuxer.h"
#include "engine/base/bytes.h"
#include "tests/support/no_audio_devices.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A stereo ADPCM ADS file of about a minute at 48 kHz, interleave 0x800.
Bytes stereo_ads() {
    // 2 * 2048 / 16 * 700 makes 179,200 ADPCM frames of 16 bytes, half for each channel. A frame
    // holds 28 samples, so a channel gets 2,508,800 of them, 52 seconds at 48 kHz.
    const std::uint32_t interleave = 0x800, blocks = 700;
    Bytes body;
    std::uint32_t x = 1;
    for (std::uint32_t i = 0; i < 2 * interleave / 16 * blocks; ++i) {
        x = x * 1664525u + 1013904223u;
        // The remainder is at most 12, so it stays in the low four bits and never disturbs the
        // filter number above them.
        body.push_back(static_cast<std::uint8_t>(0x10 | ((x >> 24) % 13))); // filter 1
        body.push_back(0);
        for (int j = 0; j < 14; ++j) {
            x = x * 1664525u + 1013904223u;
            body.push_back(static_cast<std::uint8_t>(x >> 24));
        }
    }
    Bytes b{'S', 'S', 'h', 'd'};
    // 24 is the size of the six 32-bit fields that follow, up to the 'SSbd' mark. A field added or
    // removed here must change it.
    torv::put_u32(b, 24);
    torv::put_u32(b, 16);
    torv::put_u32(b, 48000);
    torv::put_u32(b, 2);
    torv::put_u32(b, interleave);
    torv::put_u32(b, 0);
    torv::put_u32(b, 0);
    b.insert(b.end(), {'S', 'S', 'b', 'd'});
    torv::put_u32(b, static_cast<std::uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

void BM_AdsStreamRead(benchmark::State& state) {
    // Static, because the library may call this function several times while it settles on an
    // iteration count, and because the reader below can then use the file without capturing it.
    static const Bytes file = stereo_ads();
    torv::AdsHeader header = torv::AdsHeader::parse(file);
    torv::AdsStream stream(header, [](std::uint64_t offset, void* dst, std::size_t n) {
        std::memcpy(dst, file.data() + offset, n);
    }, true);
    std::vector<std::int16_t> out(2 * 1024);
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Adds what read returns, not the 1024 asked for, so a short read does not inflate the
        // rate.
        frames += static_cast<std::int64_t>(stream.read(out.data(), 1024));
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides by the measured time: 4,800,000 frames are 100 seconds of sound, and
    // decoding them in half a second shows as 200.
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / header.sample_rate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdsStreamRead);

// Thirty seconds of stereo pink noise that sox writes in the format of `extension`, in a
// folder of this run's own, decoded in pieces of 4096 frames.
void music_read(benchmark::State& state, const std::string& extension) {
    // Declared before the stream, so on every return the stream is destroyed first and the folder
    // goes after it.
    struct Folder {
        std::string path = (std::filesystem::temp_directory_path() / "kelv-bench-music-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in path itself, so path has to be the
        // earlier member.
        bool made = ::mkdtemp(path.data()) != nullptr;
        ~Folder() {
            std::error_code ec;
            if (made) std::filesystem::remove_all(path, ec);
        }
    } folder;
    const std::string path = folder.path + "/music." + extension;
    std::unique_ptr<torv::MusicStream> stream;
    if (folder.made && std::system(("sox -n -r 44100 -c 2 -b 16 " + path + " synth 30 pinknoise vol 0.5 2>/dev/null").c_str()) == 0)
        stream = torv::open_music_file(path, true);
    if (!stream) {
        state.SkipWithError(("sox could not make the fixture, or it did not open: " + extension).c_str());
        return;
    }
    std::vector<short> out(2 * 4096);
    std::int64_t frames = 0;
    for (auto _ : state) {
        frames += static_cast<std::int64_t>(stream->read(out.data(), 4096));
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

void BM_FlacRead(benchmark::State& state) { music_read(state, "flac"); }
BENCHMARK(BM_FlacRead);

void BM_Mp3Read(benchmark::State& state) { music_read(state, "mp3"); }
BENCHMARK(BM_Mp3Read);

void BM_OggRead(benchmark::State& state) { music_read(state, "ogg"); }
BENCHMARK(BM_OggRead);

// A program stream of 2 KiB packs, each a pack header and one PES packet, video and sound.
Bytes program_stream(std::size_t packs) {
    Bytes b;
    for (std::size_t i = 0; i < packs; ++i) {
        b.insert(b.end(), {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8});
        const bool sound = i % 4 == 3;
        // What remains of 2048 bytes after the 14-byte pack header and the 6 bytes of PES start
        // code and length: 2028, written below as 0x07 and 0xEC.
        const std::size_t length = 2048 - 14 - 6;
        b.insert(b.end(), {0, 0, 1, static_cast<std::uint8_t>(sound ? 0xBD : 0xE0), static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)});
        b.insert(b.end(), {0x81, 0x80, 5, 0x21, 0, 1, 0, 1});
        if (sound) b.insert(b.end(), {0, 0, 0, 0});
        // Fills the packet up to its length: 2020 bytes for video, 2016 for sound, whose four
        // extra bytes are already in. Without that correction the packs would drift off their
        // 2048-byte grid.
        b.resize(b.size() + length - 8 - (sound ? 4 : 0), static_cast<std::uint8_t>(i));
    }
    return b;
}

void BM_PssDemuxerNext(benchmark::State& state) {
    static const Bytes stream = program_stream(8192); // 16 MiB
    std::int64_t bytes = 0;
    for (auto _ : state) {
        // A pass runs the demuxer to its end, so each iteration needs a new one.
        torv::PssDemuxer demux([](std::uint64_t offset, void* dst, std::size_t n) { std::memcpy(dst, stream.data() + offset, n); },
                               stream.size());
        torv::PssPacket p;
        std::size_t payload = 0;
        while (demux.next(p)) payload += p.size;
        benchmark::DoNotOptimize(payload);
        bytes += static_cast<std::int64_t>(stream.size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_PssDemuxerNext)->Unit(benchmark::kMillisecond);

// feed and feed_voices once warm: the counter shows heap allocations per call.
void BM_Feed(benchmark::State& state) {
    // The driver hint has to be set before SDL_Init, which picks the driver.
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    SDL_Init(SDL_INIT_AUDIO);
    {
        // The inner block destroys the engine before SDL_Quit runs.
        torv::AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
        engine.pause_music();
        static const Bytes file = stereo_ads();
        torv::AdsHeader header = torv::AdsHeader::parse(file);
        auto stream = std::make_unique<torv::AdsStream>(header, [](std::uint64_t offset, void* dst, std::size_t n) {
            std::memcpy(dst, file.data() + offset, n);
        }, true);
        engine.start_stream(torv::make_ads_music(std::move(stream)), nullptr, false, "bench", 1.0f, 1.0f);
        SDL_AudioStream* sink = SDL_CreateAudioStream(&torv::kMusicSpec, &torv::kMusicSpec);
        SDL_AudioStream* voices = SDL_CreateAudioStream(&torv::kVoiceSpec, &torv::kVoiceSpec);
        // Warm-up rounds, so that buffers which grow on first use do so before the allocation
        // count is taken.
        for (int i = 0; i < 16; ++i) {
            torv::AudioEngine::feed(&engine, sink, 4096, 4096);
            torv::AudioEngine::feed_voices(&engine, voices, 4096, 4096);
        }
        long long before = allocation_count();
        std::int64_t calls = 0;
        for (auto _ : state) {
            torv::AudioEngine::feed(&engine, sink, 4096, 4096);
            torv::AudioEngine::feed_voices(&engine, voices, 4096, 4096);
            // Drops the queued sound so it does not pile up over the iterations. Both clears lie
            // inside the timed and counted part.
            SDL_ClearAudioStream(sink);
            SDL_ClearAudioStream(voices);
            ++calls;
        }
        // One call here is a round of feed plus feed_voices: 50 allocations over 100 rounds give
        // 0.5.
        state.counters["allocs_per_call"] = static_cast<double>(allocation_count() - before) / static_cast<double>(calls);
        SDL_DestroyAudioStream(sink);
        SDL_DestroyAudioStream(voices);
    }
    SDL_Quit();
}
BENCHMARK(BM_Feed);

} // namespace
