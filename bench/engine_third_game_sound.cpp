#include "engine/audio/inst_bank.h"
#include "engine/audio/sound_banks.h"
#include "engine/audio/voice_mixer.h"
#include "engine/third_game_sound/engine_sound.h"
#include "engine/third_game_sound/music_markers.h"
#include "engine/third_game_sound/race_sfx.h"
#include "engine/third_game_sound/sound_rules.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

torv::EngineBankPtr four_layers() {
    const kelv::test::Bytes samples = *kelv::test::looping_constant(8, 3);
    return std::make_shared<const torv::sound::EngineBank>(torv::sound::EngineBank::parse(kelv::test::engine_bank(
        {{1000, 800, 2500, 0x4000, 3000, 0}, {3500, 3000, 4500, 0x3000, 5000, 32},
         {6000, 4400, 7000, 0x4000, 4096, 64}, {8500, 8000, 9000, 0x2000, 6000, 96}},
        samples)));
}

// One fixed step of a car's two banks, its engine speed sweeping across the layers and their gaps.
void BM_EngineSoundStep(benchmark::State& state) {
    torv::VoiceMixer mixer;
    torv::EngineSound sound;
    sound.set_banks(four_layers(), four_layers());
    sound.set_position(3, -8);
    float rpm = 900;
    for (auto _ : state) {
        sound.clock = torv::EngineSound::kStep;
        sound.update(mixer, rpm, 0.8f, 0, 1, true);
        rpm = rpm > 8900 ? 900 : rpm + 37;
        benchmark::DoNotOptimize(sound.engine_state);
    }
    if (sound.engine_player.first.voice == 0 || !mixer.playing(sound.engine_player.first.voice))
        state.SkipWithError("the engine sound did not sound");
}
BENCHMARK(BM_EngineSoundStep);

void BM_PlaceVoiceAndDistanceGain(benchmark::State& state) {
    float x = -40, z = 3;
    float sum = 0;
    for (auto _ : state) {
        const torv::race::VoicePlace p = torv::race::place_voice(x, z, 0.8f);
        sum += p.left + torv::race::distance_gain(x, z);
        x = x > 40 ? -40 : x + 0.37f;
        benchmark::DoNotOptimize(sum);
    }
    if (!(sum > 0)) state.SkipWithError("no sound was placed");
}
BENCHMARK(BM_PlaceVoiceAndDistanceGain);

void BM_MusicMarkersStep(benchmark::State& state) {
    torv::race::MusicMarkers markers;
    markers.start(torv::race::fallback_markers(240, 1));
    double position = 0;
    std::uint64_t fired = 0;
    for (auto _ : state) {
        markers.step(position);
        fired += markers.fired[1];
        position += 1.0 / 60;
        if (position > 230) {
            position = 0;
            markers.start(torv::race::fallback_markers(240, 1));
        }
        benchmark::DoNotOptimize(markers.time_left);
    }
    if (fired == 0) state.SkipWithError("no marker fired");
}
BENCHMARK(BM_MusicMarkersStep);

void BM_RaceSfxHoldLive(benchmark::State& state) {
    std::vector<kelv::test::InstRegionRecord> regions(4);
    for (std::size_t i = 0; i < regions.size(); ++i) regions[i].pan = static_cast<std::uint8_t>(20 + 30 * i);
    auto bank = std::make_shared<const torv::sound::InstBank>(
        torv::sound::InstBank::parse(kelv::test::inst_bank(regions, *kelv::test::looping_constant(2, 3))));
    torv::race::RaceSfx sfx;
    sfx.banks = {bank, nullptr, nullptr, nullptr};
    sfx.effects["on_skill"] = {0, 0, 3};
    torv::VoiceMixer mixer;
    sfx.hold(mixer, "wheel0", "on_skill", 1, 1, 0);
    const auto voices = sfx.held.at("wheel0").voices;
    float volume = 0.5f;
    for (auto _ : state) {
        sfx.hold(mixer, "wheel0", "on_skill", volume, 1.1f, 0.2f);
        volume = volume > 1.5f ? 0.5f : volume + 0.01f;
    }
    if (voices.size() != 4 || sfx.held.at("wheel0").voices != voices) state.SkipWithError("the held sound restarted");
}
BENCHMARK(BM_RaceSfxHoldLive);

} // namespace
