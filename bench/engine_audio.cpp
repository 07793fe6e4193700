#include "bench/allocation_count.h"
#include "engine/audio/ps_adpcm.h"
#include "engine/audio/sequencer.h"
#include "engine/audio/voice_mixer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

std::vector<std::int16_t> tone(std::size_t count, double hz) {
    std::vector<std::int16_t> s(count);
    for (std::size_t i = 0; i < count; ++i)
        s[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * 3.141592653589793 * hz * i / 44100.0) +
                                                     3000 * std::sin(i * 0.37)));
    return s;
}

// A looping sample of 100 frames.
std::shared_ptr<const std::vector<std::uint8_t>> looping_tone() {
    const auto pcm = tone(2800, 330);
    return std::make_shared<const std::vector<std::uint8_t>>(torv::ps_adpcm_encode(
        pcm.data(), pcm.size(), [](std::size_t frame, std::size_t frames) -> std::uint8_t {
            return frame == 0 ? 4 : (frame + 1 == frames ? 3 : 0);
        }));
}

// One second of output from 48 playing voices with the reverb on, pulled in one call with
// the usual 800-frame hook cutting it into 60 blocks.
void BM_Mix48VoicesWithReverb(benchmark::State& state) {
    torv::VoiceMixer mixer;
    mixer.set_reverb(4, 4095, 4095);
    mixer.set_tick_hook([] {}, 800);
    const auto sample = looping_tone();
    for (int i = 0; i < 48; ++i) {
        torv::VoiceParams p;
        p.sample = sample;
        p.pitch = static_cast<std::uint16_t>(2048 + i * 150);
        p.adsr2 = 0x1FC0;
        p.reverb = i % 2 == 0;
        p.bus = i % 3 ? torv::VoiceBus::effects : torv::VoiceBus::music;
        if (i < 46)
            mixer.key_on(p);
        else
            mixer.key_on_spare(i - 46, p);
    }
    std::vector<std::int16_t> out(2 * 48000);
    mixer.mix(out.data(), 48000); // warm
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = allocation_count();
        mixer.mix(out.data(), 48000);
        allocations += allocation_count() - before;
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["voices"] = mixer.active_voices();
    state.counters["allocations_per_call"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Mix48VoicesWithReverb)->Unit(benchmark::kMillisecond);

void BM_AdpcmDecode(benchmark::State& state) {
    const auto pcm = tone(28 * 4096, 440);
    const auto frames = torv::ps_adpcm_encode(pcm.data(), pcm.size(), nullptr);
    std::vector<std::int16_t> out(pcm.size());
    for (auto _ : state) {
        torv::PsAdpcmDecoder d;
        for (std::size_t f = 0; f < frames.size() / 16; ++f) d.decode_frame(frames.data() + 16 * f, out.data() + 28 * f);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] = benchmark::Counter(static_cast<double>(pcm.size()) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmDecode);

void BM_AdpcmEncodeOneSecond(benchmark::State& state) {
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
    std::vector<std::uint8_t> data(16, 0);
    torv::sound::Sequence s;
    for (int t = 0; t < 16; ++t) {
        s.tracks[static_cast<std::size_t>(t)] = static_cast<std::uint32_t>(data.size());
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
    state.counters["notes"] = sequencer.sounding_notes();
}
BENCHMARK(BM_SequencerUpdate16Tracks)->Unit(benchmark::kMicrosecond);

} // namespace
