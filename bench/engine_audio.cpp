/*
 * Times the audio code from single sample frames up to whole files: mixing, sequencing, ADPCM
 * coding, loudness, the song list and scan, and the music indexes. Inputs are generated, in memory
 * or in the benchmark's private folder, so no game data is needed. Several benchmarks first run
 * the call once and check its result, and skip with an error when it is not the case they mean to
 * time. Allocation figures come from reading the process-wide counters before and after a call.
 * The ADPCM frames and the marker index are each built once and shared by a benchmark and its
 * yardstick.
 */
#include "bench/allocation_count.h"
#include "bench/private_folder.h"
#include "bench/voice_load.h"
#include "engine/audio/loudness.h"
#include "engine/audio/music_library.h"
#include "engine/audio/music_stream.h"
#include "engine/audio/ps_adpcm.h"
#include "engine/audio/seq_bank_reader.h"
#include "engine/audio/sequencer.h"
#include "engine/audio/spu_sample.h"
#include "engine/audio/voice_mixer.h"
#include "engine/base/error.h"
#include "engine/third_game_menus/bgm_player.h"
#include "engine/third_game_menus/mads_index.h"
#include "engine/third_game_menus/music_index.h"
#include "tests/support/sound_fixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::int16_t> tone(std::size_t count, double hz) {
    std::vector<std::int16_t> s(count);
    // The two sines peak at 12000 + 3000 = 15000 together, well inside 16 bits, so the cast cannot
    // overflow.
    for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * 3.141592653589793 * hz * i / 44100.0) +
                                                     3000 * std::sin(i * 0.37)));
    return s;
}

// A looping sample of 100 frames.
std::shared_ptr<const std::vector<std::uint8_t>> looping_tone() { return kelv::bench::looping_sample(); }

// One second of output from 48 playing voices with the reverb on, pulled in one call with
// the usual 800-frame hook cutting it into 60 blocks.
void BM_Mix48VoicesWithReverb(benchmark::State& state) {
    torv::VoiceMixer mixer;
    mixer.set_reverb(4, 4095, 4095);
    // The hook does nothing, so what it adds is the cutting into blocks: 48,000 / 800 = 60.
    mixer.set_tick_hook([] {}, 800);
    kelv::bench::key_48_voices(mixer, looping_tone());
    // Two samples for each of the 48,000 frames, left and right.
    std::vector<std::int16_t> out(2 * 48000);
    // What the mixer allocates once, on its first call, stays out of the count below.
    mixer.mix(out.data(), 48000); // warm
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        mixer.mix(out.data(), 48000);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(out.data());
    }
    // Read after the run: it shows whether the looping voices were still sounding while they were
    // timed.
    state.counters["voices"] = mixer.active_voices();
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Mix48VoicesWithReverb)->Unit(benchmark::kMillisecond);

void BM_AdpcmDecode(benchmark::State& state) {
    // 114,688 samples fill 4,096 whole frames of 28, so no frame is partly padding.
    const auto pcm = tone(28 * 4096, 440);
    const auto frames = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
    std::vector<std::int16_t> out(pcm.size());
    for (auto _ : state) {
        // A frame is decoded from the last samples of the one before it, so each pass takes a new
        // decoder and begins from the same state.
        torv::PsAdpcmDecoder d;
        for (std::size_t f = 0; f < frames.size() / 16; ++f) d.decode_frame(frames.data() + 16 * f, out.data() + 28 * f);
        benchmark::DoNotOptimize(out.data());
    }
    // kIsRate divides by the measured time, so the samples of all passes are given here.
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(pcm.size()) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmDecode);

void BM_AdpcmEncodeOneSecond(benchmark::State& state) {
    // One second is exactly 1,575 frames of 28 samples.
    const auto pcm = tone(44100, 440);
    for (auto _ : state) {
        auto bytes = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_AdpcmEncodeOneSecond)->Unit(benchmark::kMillisecond);

// Sixteen tracks that each start a note, bend and change volume every update.
void BM_SequencerUpdate16Tracks(benchmark::State& state) {
    auto inst = std::make_shared<torv::sound::InstBank>();
    torv::sound::InstRegion r;
    // The single region spans all 128 keys, so the notes of all sixteen tracks, keys 40 to 55,
    // find it.
    r.key_low = 0;
    r.key_high = 127;
    r.volume = 16384;
    r.root = 60 * 256;
    r.bend_up = r.bend_down = 2;
    r.adsr1 = 0x000F;
    r.adsr2 = 0x1FC0;
    inst->regions.push_back(r);
    torv::sound::InstProgram program;
    program.regions = {0};
    inst->programs.push_back(program);
    inst->sample_data = looping_tone();

    auto seqs = std::make_shared<torv::sound::SeqBank>();
    // The tracks are appended behind 16 zero bytes. Each is 25 bytes long, so they begin at
    // offsets 16, 41, 66 and so on up to 391.
    std::vector<std::uint8_t> data(16, 0);
    torv::sound::Sequence s;
    for (int t = 0; t < 16; ++t) {
        s.tracks[static_cast<std::size_t>(t)] = static_cast<std::uint32_t>(data.size());
        // The key stays below 0x80, so the OR leaves it intact: track 0 gives 0xA8 for key 40,
        // track 15 gives 0xB7 for key 55.
        const std::uint8_t n = static_cast<std::uint8_t>(0x80 | (40 + t));
        // Endless loop: bend, volume, pan, a note of 24 ticks, 16 ticks (one update) later again.
        const std::uint8_t track[] = {0x00, 0x01, 0xFF, 0x00, 0x50, 0x00, 0x00, 0x04, 0x60, 0x00, 0x05, 0x50, 0x00,
                                      n,    0x60, 0x18, 0x10, 0x60, 0x00, 0x00, 0x04, 0x7F, 0x00, 0x02, 0x00};
        data.insert(data.end(), std::begin(track), std::end(track));
    }
    seqs->sequences.push_back(s);
    seqs->data = std::make_shared<const std::vector<std::uint8_t>>(data);

    torv::VoiceMixer mixer;
    torv::Sequencer sequencer;
    sequencer.set_instruments(inst);
    sequencer.set_sequences(seqs);
    sequencer.play(mixer, 0);
    std::vector<std::int16_t> out(2 * 800);
    // A note lasts 24 ticks but the next begins after 16, so notes overlap. Ten updates bring the
    // voices to that state before the timing starts.
    for (int i = 0; i < 10; ++i) {
        sequencer.update(mixer);
        mixer.mix(out.data(), 800);
    }
    for (auto _ : state) {
        sequencer.update(mixer);
        state.PauseTiming();
        mixer.mix(out.data(), 800); // let voices move on as they would between updates
        state.ResumeTiming();
    }
    // Taken after the last update, as a sign that the tracks were still playing and the loop did
    // not time a stopped sequence.
    state.counters["notes"] = sequencer.sounding_notes();
}
BENCHMARK(BM_SequencerUpdate16Tracks)->Unit(benchmark::kMicrosecond);

// ---- the player's music library

constexpr std::uint64_t kTwentyMinutes = 44100ull * 1200;

// 20 minutes of 44,100 Hz stereo, cycled from one second of a tone with noise.
class CycledStream final : public torv::MusicStream {
public:
    // One second of interleaved stereo, 88,200 samples, stands for the whole length, which would
    // take about 202 MiB.
    CycledStream() : second_(44100 * 2) {
        // A fixed seed, so each stream holds the same samples and runs can be compared.
        std::uint32_t r = 1;
        for (std::size_t i = 0; i < second_.size(); ++i) {
            r = r * 1664525u + 1013904223u;
            // r >> 21 leaves 11 bits, 0 to 2047, so the noise lies between -1024 and 1023. With
            // the tone's 9000 the sum stays within 10,024 either way and fits a short.
            second_[i] = static_cast<short>(std::lround(9000 * std::sin(i * 0.031)) + static_cast<int>(r >> 21) - 1024);
        }
    }
    std::uint32_t sample_rate() const override { return 44100; }
    std::uint32_t channels() const override { return 2; }
    std::uint64_t total_frames() const override { return kTwentyMinutes; }
    std::size_t read(short* out, std::size_t frames) override {
        // Counts are in frames, not samples. at_ does not pass the total, so the subtraction
        // cannot wrap; at the end n is 0, which is what stops a reading loop.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, kTwentyMinutes - at_));
        for (std::size_t f = 0; f < n; ++f) {
            out[2 * f] = second_[2 * k_];
            out[2 * f + 1] = second_[2 * k_ + 1];
            // k_ wraps on its own, so a read may cross the seam: with reads of 4,096 frames the
            // eleventh starts at 40,960 and returns to the start after 3,140 frames.
            if (++k_ == 44100) k_ = 0;
        }
        at_ += n;
        return n;
    }
    double position_seconds() const override { return at_ / 44100.0; }

private:
    std::vector<short> second_;
    std::uint64_t at_ = 0;
    std::size_t k_ = 0;
};

void BM_MeasureLoudness20MinutesInMemory(benchmark::State& state) {
    for (auto _ : state) {
        // A stream runs to its end once and has no rewind, so each pass needs a new one. Making
        // its one second of samples, and copying them out in read(), is part of the time.
        CycledStream s;
        auto l = torv::measure_loudness(s, nullptr);
        benchmark::DoNotOptimize(l);
    }
}
BENCHMARK(BM_MeasureLoudness20MinutesInMemory)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same 20 minutes as a WAV file opened as the library opens songs, beside ffmpeg's
// ebur128 filter on the same file (counter ffmpeg_s, and x_ffmpeg: how many times faster than
// ffmpeg we are).
void BM_MeasureLoudness20MinutesWavFile(benchmark::State& state) {
    const std::string path = (kelv::bench::private_folder() / "loudness.wav").string();
    {
        // The block closes the file, so all of it is written before the first timed open.
        CycledStream s;
        std::ofstream out(path, std::ios::binary);
        // Fields go out in the host's byte order, which matches WAV's little-endian order on a
        // little-endian machine.
        auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
        // Four bytes a frame: 52,920,000 frames make 211,680,000 bytes, which fits the 32-bit size
        // field.
        const std::uint32_t data = static_cast<std::uint32_t>(kTwentyMinutes * 4);
        out.write("RIFF", 4);
        // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and
        // 8 for the data chunk's header make 36.
        u32(36 + data);
        out.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(2);
        u32(44100);
        u32(44100 * 4);
        u16(4);
        u16(16);
        out.write("data", 4);
        u32(data);
        std::vector<short> buf(4096 * 2);
        while (std::size_t n = s.read(buf.data(), 4096)) out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(n * 4));
    }
    double ours = 0;
    for (auto _ : state) {
        // Opening the file is inside the time, since the ffmpeg run it is compared with has to
        // open and decode the file as well.
        const auto t0 = std::chrono::steady_clock::now();
        auto stream = torv::open_music_file(path, false);
        auto l = torv::measure_loudness(*stream, nullptr);
        benchmark::DoNotOptimize(l);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // From here on the mean seconds of one pass, the unit the ratio below needs.
    ours /= static_cast<double>(state.iterations());
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(("ffmpeg -hide_banner -nostats -loglevel error -i '" + path + "' -af ebur128 -f null - 2>/dev/null").c_str());
    const double ffmpeg = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Where ffmpeg is not installed or fails, both counters are left out and our own time still
    // stands.
    if (rc == 0) {
        state.counters["ffmpeg_s"] = ffmpeg;
        state.counters["x_ffmpeg"] = ffmpeg / ours;
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_MeasureLoudness20MinutesWavFile)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ParseSongList10000(benchmark::State& state) {
    std::vector<torv::race::CustomSong> songs;
    // Twelve songs share an album, so the album number i / 12 runs from 0 to 833; the ids start at
    // 1.
    for (int i = 0; i < 10000; ++i)
        songs.push_back({static_cast<std::uint64_t>(i + 1), "/home/player/Music/Album " + std::to_string(i / 12) + "/" + std::to_string(i) + " Song.mp3",
                         "Album " + std::to_string(i / 12) + "/" + std::to_string(i) + " Song.mp3", "Song number " + std::to_string(i),
                         "The Artist", i % 3 != 0, -11.5f - static_cast<float>(i % 7), 0.8f});
    // The library's own writer makes the text, so the parser is timed on the form that writer
    // produces.
    const std::string text = torv::race::MusicLibrary::song_list_text("/home/player/Music/", songs, "0123456789abcdef", -14.25f);
    for (auto _ : state) {
        auto list = torv::race::MusicLibrary::parse_song_list(text);
        benchmark::DoNotOptimize(list);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSongList10000)->Unit(benchmark::kMillisecond);

// 1,000 small WAV files in 50 folders: the walk, the decode checks and the tag reads.
void BM_ScanThousandWavFiles(benchmark::State& state) {
    const auto root = kelv::bench::private_folder() / "scan";
    // Files left by an earlier run would upset the exact count checked below.
    std::filesystem::remove_all(root);
    std::vector<char> wav(44 + 800, 0);
    // Eleven words of 4 bytes fill the 44-byte header exactly; the 800 bytes after it stay zero,
    // so each song is silence.
    const std::uint32_t fields[] = {0x46464952, 36 + 800, 0x45564157, 0x20746d66, 16, 0x00010001, 8000, 16000, 0x00100002, 0x61746164, 800};
    std::memcpy(wav.data(), fields, sizeof fields);
    for (int f = 0; f < 50; ++f) {
        const auto dir = root / ("Album " + std::to_string(f));
        std::filesystem::create_directories(dir);
        // Each temporary stream closes at the end of its statement, so the files are complete when
        // the scan starts.
        for (int i = 0; i < 20; ++i) std::ofstream(dir / ("Track " + std::to_string(i) + ".wav"), std::ios::binary).write(wav.data(), static_cast<std::streamsize>(wav.size()));
    }
    for (auto _ : state) {
        torv::race::MusicLibrary::ScanInfo info;
        auto songs = torv::race::MusicLibrary::scan(root.string(), info, nullptr, 10000);
        // 50 folders of 20 files. A scan that passed over songs would look faster than it is, so
        // it counts as an error.
        if (songs.size() != 1000) state.SkipWithError("not every song found");
    }
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_ScanThousandWavFiles)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// Times `call` over the state's iterations; the MiB its allocations asked for, a call.
template <typename Call>
double timed_mib_allocated(benchmark::State& state, Call&& call) {
    long long bytes = 0;
    for (auto _ : state) {
        // A buffer that is dropped for a larger one during the call counts along with its
        // successor, so the figure can exceed what is held at one moment.
        const long long before = allocated_bytes();
        call();
        bytes += allocated_bytes() - before;
    }
    return static_cast<double>(bytes) / static_cast<double>(state.iterations()) / (1 << 20);
}

// The 22,036-byte music index whose 65,536 entries would share 256 MiB of text: its refusal,
// with the bytes the attempt allocates (a few MiB at most against a 50 ms target).
void BM_MusicIndexSharedTextRefused(benchmark::State& state) {
    const auto bytes = kelv::test::mseq_shared_text_index();
    std::string message;
    try {
        (void)torv::sound::parse_music_index(bytes);
    } catch (const torv::FormatError& e) {
        message = e.what();
    }
    // The exact message matters: a FormatError for some other reason, raised earlier in the file,
    // would give a quick but meaningless time.
    if (message != "MSEQ: too much text") {
        state.SkipWithError("the shared-text index was not refused");
        return;
    }
    state.counters["MiB_allocated"] = timed_mib_allocated(state, [&] {
        // The exception has to be caught inside the call, so throwing and catching it is part of
        // the time.
        try {
            (void)torv::sound::parse_music_index(bytes);
        } catch (const torv::FormatError&) {
        }
    });
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_MusicIndexSharedTextRefused)->Unit(benchmark::kMillisecond);

// The largest index the limits let through: 16,384 entries sharing 1 MiB of text.
void BM_MusicIndexLargestAccepted(benchmark::State& state) {
    const auto bytes = kelv::test::mseq_shared_text_index(16, 1024, 16);
    // Checked first, so that a tightened limit shows as an error and not as a fast refusal.
    if (torv::sound::parse_music_index(bytes).size() != 16384) {
        state.SkipWithError("the largest index did not load");
        return;
    }
    state.counters["MiB_allocated"] =
        timed_mib_allocated(state, [&] { benchmark::DoNotOptimize(torv::sound::parse_music_index(bytes)); });
}
BENCHMARK(BM_MusicIndexLargestAccepted)->Unit(benchmark::kMillisecond);

// The 8 MB sequence bank whose two sequences' 32 tracks all point at one track of 4,194,304
// events: every summary the audio engine makes at load, against a 50 ms target.
void BM_SummarizeSharedTrackBank(benchmark::State& state) {
    // Parsing stays outside the time. Walking the shared track anew for each of the 32 tracks of
    // one sequence would mean 134,217,728 events.
    const auto bank = torv::sound::SeqBank::parse(kelv::test::seqg_shared_track_bank());
    const auto check = torv::sound::summarize_sequences(bank);
    // The expected end tick equals the shared track's number of events, so a summary that stopped
    // early would not pass.
    if (check.size() != 2 || check[1].end_tick != 4194304) {
        state.SkipWithError("the shared-track bank did not summarise");
        return;
    }
    state.counters["MiB_allocated"] =
        timed_mib_allocated(state, [&] { benchmark::DoNotOptimize(torv::sound::summarize_sequences(bank)); });
    state.counters["file_MiB"] = static_cast<double>(bank.data->size()) / (1 << 20);
}
BENCHMARK(BM_SummarizeSharedTrackBank)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// 1 MiB of sound-chip frames (64 encoded frames over and over), the last one ending the sample.
const std::vector<std::uint8_t>& mebibyte_of_frames() {
    // Built on the first call, which both users make before their loops, so the encoding is not
    // timed.
    static const std::vector<std::uint8_t> frames = [] {
        const auto pcm = tone(28 * 64, 440);
        const auto some = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
        std::vector<std::uint8_t> all;
        while (all.size() < (1u << 20)) all.insert(all.end(), some.begin(), some.end());
        all.resize(1u << 20);
        // The second byte of the last 16-byte frame, at 1,048,561, holds that frame's flags; 1
        // marks the end of the sample.
        all[all.size() - 16 + 1] = 1;
        return all;
    }();
    return frames;
}

// The decoder's own loop over the same frames into a reserved buffer: the yardstick of the next.
void BM_DecodeFramesReserved1MiB(benchmark::State& state) {
    const auto& frames = mebibyte_of_frames();
    for (auto _ : state) {
        std::vector<std::int16_t> out;
        // 65,536 frames give 1,835,008 samples. Reserved in one go, so the vector does not grow
        // and copy while it is filled.
        out.reserve(frames.size() / 16 * 28);
        torv::PsAdpcmDecoder d;
        std::int16_t block[28];
        for (std::size_t at = 0; at < frames.size(); at += 16) {
            d.decode_frame(frames.data() + at, block);
            out.insert(out.end(), block, block + 28);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(frames.size()) * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeFramesReserved1MiB)->Unit(benchmark::kMillisecond);

void BM_DecodeSpuSample1MiB(benchmark::State& state) {
    const auto& frames = mebibyte_of_frames();
    // The end flag stands in the last frame, so a full decode counts 65,536 frames; stopping
    // sooner would make the comparison with the yardstick unfair.
    if (torv::sound::decode_spu_sample(frames, 0).frames != frames.size() / 16) {
        state.SkipWithError("the sample did not decode to its end");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(torv::sound::decode_spu_sample(frames, 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(frames.size()) * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DecodeSpuSample1MiB)->Unit(benchmark::kMillisecond);

// A streamed-music index of 16 pieces, each with 32 tracks of 2,048 markers: 4 MiB of markers.
const std::vector<std::uint8_t>& marker_index() {
    static const std::vector<std::uint8_t> bytes = [] {
        kelv::test::MarkerBlock block{48000, 96000, std::vector<std::vector<std::uint32_t>>(32)};
        // Each list rises in steps of 37 from its track number, so the lists differ: the last
        // marker of track 31 is 31 + 37 * 2047 = 75,770.
        for (std::size_t t = 0; t < 32; ++t)
            for (std::uint32_t i = 0; i < 2048; ++i) block.lists[t].push_back(static_cast<std::uint32_t>(t + 37 * i));
        std::vector<std::vector<kelv::test::MadsRecord>> groups(4);
        // Pieces are dealt out in turn, four to a group: group 3 gets pieces 3, 7, 11 and 15.
        for (std::size_t p = 0; p < 16; ++p)
            groups[p % 4].push_back({"piece", "race" + std::to_string(p) + ".ads", "Title", "Artist", block});
        return kelv::test::mads_index(groups);
    }();
    return bytes;
}

// A plain copy of the index's bytes: the yardstick of the next.
void BM_CopyMarkerIndex(benchmark::State& state) {
    const auto& bytes = marker_index();
    for (auto _ : state) {
        // A new vector each pass, so the yardstick includes an allocation and not just the
        // copying.
        std::vector<std::uint8_t> copy(bytes);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CopyMarkerIndex)->Unit(benchmark::kMillisecond);

void BM_MadsParse4MiBOfMarkers(benchmark::State& state) {
    const auto& bytes = marker_index();
    const auto check = torv::sound::MadsIndex::parse(bytes);
    // This is the last track of the last piece of the last group, so a parse that lost markers
    // near the end is noticed.
    if (check.groups[3].size() != 4 || check.groups[3][3].markers.tracks[31].size() != 2048) {
        state.SkipWithError("the marker index did not parse");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(torv::sound::MadsIndex::parse(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * static_cast<std::int64_t>(state.iterations()));
    state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_MadsParse4MiBOfMarkers)->Unit(benchmark::kMillisecond);

// A music output that plays whatever it is asked, over one index in memory.
class QuietOutput final : public torv::bgm::MusicOutput {
public:
    std::vector<std::uint8_t> index;
    std::vector<torv::sound::MusicEntry> entries;
    int starts = 0;
    // Counts the start and reports success, as the two below do; starts tells the benchmark
    // whether the player really began a piece.
    bool play_sequence(const std::string&, float) override { return ++starts > 0; }
    bool play_music(const std::string&, bool, float, bool) override { return ++starts > 0; }
    bool play_music_file(const std::string&, bool, float, bool, float) override { return ++starts > 0; }
    void stop_music() override {}
    // The player is told that its piece is still sounding, so this gives it no reason to start
    // again.
    bool music_playing() const override { return true; }
    const std::vector<torv::sound::MusicEntry>& music_index() override { return entries; }
    // Returns a copy of the whole index, about 4 MiB, whatever the name: a request that reads the
    // index again pays for it in the time.
    std::optional<std::vector<std::uint8_t>> read(const std::string&) override { return index; }
    bool exists(const std::string&) override { return true; }
};

// What the audio engine asks for every "bgm:" request: the selection already playing, a
// streamed piece (argument 0) and a sequenced one (argument 1).
void BM_PlayIfDifferentAlreadyPlaying(benchmark::State& state) {
    const int selection = state.range(0) == 0 ? 20 : 3;
    QuietOutput out;
    out.index = marker_index();
    for (int i = 0; i < 40; ++i) out.entries.push_back({"piece" + std::to_string(i), "", "", "", 100u + i, 0});
    out.entries.push_back({"free01", "", "Free01", "", 7, 1});
    torv::bgm::Player player;
    // The first play() has to start exactly one piece, or there would be nothing already playing
    // for the loop to find.
    if (!player.play(out, selection, 1, true, 1.0f, true) || out.starts != 1) {
        state.SkipWithError("the piece did not start");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(player.play_if_different(out, selection, 1, true, 1.0f));
    // Still 1 after the loop: no timed call started the piece anew, so the time is that of
    // recognising the selection.
    if (out.starts != 1) state.SkipWithError("the piece was started again");
    // The label shows which piece the player held, which tells the streamed run from the sequenced
    // one.
    state.SetLabel(player.identity());
}
BENCHMARK(BM_PlayIfDifferentAlreadyPlaying)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

} // namespace
