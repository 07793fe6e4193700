/*
 * Times the race's sound code one step or call per iteration: engine layers, voice placing, music
 * markers, held effects, opponents' engines, wheel loops and music cues. Each benchmark builds
 * what it needs from synthetic fixtures before its timed loop, so nothing carries over from one to
 * the next. Apart from the steady music cues, the loops move an input a little every time and wrap
 * it round, which keeps the work from settling on one value. After the loop a check on the results
 * reports an error if the sound never played, so a fast figure can't come from code that did
 * nothing.
 */
#include "engine/audio/inst_bank.h"
#include "engine/audio/sound_banks.h"
#include "engine/audio/voice_mixer.h"
#include "engine/audio/audio_engine.h"
#include "engine/third_game_sound/car_sfx.h"
#include "engine/third_game_sound/engine_sound.h"
#include "engine/third_game_sound/music_markers.h"
#include "engine/third_game_sound/opponent_engines.h"
#include "engine/third_game_sound/race_music.h"
#include "engine/third_game_sound/race_sfx.h"
#include "engine/third_game_sound/sound_rules.h"
#include "tests/support/fake_music_output.h"
#include "tests/support/no_audio_devices.h"
#include "tests/support/presented_cars.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

namespace {

// Builds a fresh bank on every call, so no two callers share one. The second and third numbers of
// the rows leave 2500 to 3000 and 7000 to 8000 uncovered and let 4400 to 4500 overlap; the sweep
// in BM_EngineSoundStep relies on those gaps.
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
        // Set again before every update, so that each one starts from the same clock whatever the
        // last one left there.
        sound.clock = torv::EngineSound::kStep;
        sound.update(mixer, rpm, 0.8f, 0, 1, true);
        // Climbs from 900 by 37 and wraps once past 8900: 217 steps reach 8929, still under the
        // top row's 9000, and the next update is back at 900.
        rpm = rpm > 8900 ? 900 : rpm + 37;
        benchmark::DoNotOptimize(sound.engine_state);
    }
    // A voice of 0 means none was started. A number alone isn't enough either, as the mixer must
    // still be playing it.
    if (sound.engine_player.first.voice == 0 || !mixer.playing(sound.engine_player.first.voice))
        state.SkipWithError("the engine sound did not sound");
}
BENCHMARK(BM_EngineSoundStep);

void BM_PlaceVoiceAndDistanceGain(benchmark::State& state) {
    float x = -40, z = 3;
    float sum = 0;
    for (auto _ : state) {
        const torv::race::VoicePlace p = torv::race::place_voice(x, z, 0.8f);
        // Both results go into the sum, so neither call can be optimised away.
        sum += p.left + torv::race::distance_gain(x, z);
        // Passes from -40 to just over 40 in about 217 steps. With z fixed at 3 the source goes by
        // the listener but never sits on it.
        x = x > 40 ? -40 : x + 0.37f;
        benchmark::DoNotOptimize(sum);
    }
    // Written as a negation so that a NaN sum fails too; a test for sum <= 0 would let it pass.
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
        // Starts over at 230, short of the 240 the markers were made for. At 1/60 a step this
        // comes once in about 13,800 iterations, so the cost of building markers is spread thin.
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
    // Gives the four regions pans of 20, 50, 80 and 110, so their voices differ.
    for (std::size_t i = 0; i < regions.size(); ++i) regions[i].pan = static_cast<std::uint8_t>(20 + 30 * i);
    auto bank = std::make_shared<const torv::sound::InstBank>(
        torv::sound::InstBank::parse(kelv::test::inst_bank(regions, *kelv::test::looping_constant(2, 3))));
    torv::race::RaceSfx sfx;
    sfx.banks = {bank, nullptr, nullptr, nullptr};
    // Regions 0 to 3 of bank 0, hence the four voices expected after the loop.
    sfx.effects["on_skill"] = {0, 0, 3};
    torv::VoiceMixer mixer;
    sfx.hold(mixer, "wheel0", "on_skill", 1, 1, 0);
    // A copy, taken after the first hold has started the voices. A reference would follow later
    // changes, and the comparison at the end could not see a restart.
    const auto voices = sfx.held.at("wheel0").voices;
    float volume = 0.5f;
    for (auto _ : state) {
        sfx.hold(mixer, "wheel0", "on_skill", volume, 1.1f, 0.2f);
        volume = volume > 1.5f ? 0.5f : volume + 0.01f;
    }
    if (voices.size() != 4 || sfx.held.at("wheel0").voices != voices) state.SkipWithError("the held sound restarted");
}
BENCHMARK(BM_RaceSfxHoldLive);

// A field of 16 cars circling the listener, the nearest 8 sounding their engines and 4 their wind.
void BM_OpponentEnginesUpdate16(benchmark::State& state) {
    torv::VoiceMixer mixer;
    torv::race::OpponentEngines engines;
    engines.max_engines = 8;
    engines.max_winds = 4;
    // Engines, winds, wind gains and active flags are parallel lists with one slot a car, all 16
    // long like the cars passed to update.
    for (int i = 0; i < 16; ++i) {
        engines.engines.push_back(std::make_unique<torv::EngineSound>());
        engines.engines.back()->set_banks(four_layers(), four_layers());
        engines.winds.push_back(std::make_unique<torv::EngineUnit>());
        engines.winds.back()->set_bank(four_layers());
        engines.wind_gains.push_back(1);
    }
    engines.active.assign(16, false);
    std::vector<kelv::test::PresentedState> cars(16);
    float t = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < cars.size(); ++i) {
            // Steps of 0.39 radians spread 16 cars over almost a full turn. Each keeps its own
            // radius, from 20 for car 0 to 245 for car 15, so cars 0 to 7 stay the nearest eight
            // throughout and the final count can be exact.
            const float a = t * 0.3f + static_cast<float>(i) * 0.39f;
            const float r = 20.0f + 15.0f * static_cast<float>(i);
            cars[i] = kelv::test::car_at(r * std::sin(a), r * std::cos(a), 40, 3000 + 300 * static_cast<float>(i), 0.8f);
        }
        engines.update(mixer, {0, 0, 0}, {0, 0, 30}, {1, 0, 0}, {0, 0, 1},
                       std::span<const kelv::test::PresentedState>(cars), 1.0 / 60, torv::race::CameraSound::chase, 0);
        t += 1.0f / 60;
    }
    int sounding = 0;
    for (bool a : engines.active) sounding += a ? 1 : 0;
    if (sounding != 8) state.SkipWithError("the nearest eight did not sound");
}
BENCHMARK(BM_OpponentEnginesUpdate16);

// One car's four wheels under six loops each, every loop bound and the road loops sounding.
void BM_CarSfxUpdate(benchmark::State& state) {
    std::vector<kelv::test::InstRegionRecord> regions(6);
    auto bank = std::make_shared<const torv::sound::InstBank>(
        torv::sound::InstBank::parse(kelv::test::inst_bank(regions, *kelv::test::looping_constant(2, 3))));
    torv::race::RaceSfx sfx;
    sfx.banks = {bank, nullptr, nullptr, nullptr};
    // Loop k gets region k alone. The index and the effects are both filled under the name
    // tyre_loop_effect gives, so the six regions must cover every loop.
    for (int k = 0; k < torv::race::kTyreLoops; ++k) {
        const char* name = torv::race::tyre_loop_effect(static_cast<torv::race::TyreLoop>(k));
        sfx.index.push_back({name, 0, static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(k)});
        sfx.effects[name] = {0, k, k};
    }
    torv::VoiceMixer mixer;
    torv::race::CarSfx car;
    const torv::race::WheelParams params[4] = {{0.3f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.2f}};
    kelv::test::PresentedTelemetry telemetry;
    telemetry.slip_intensity = {0.8f, 0.8f, 0.8f, 0.8f};
    kelv::test::PresentedState s = kelv::test::car_at(2, 8, 30, 4000, 1);
    torv::race::CarSfx::Step<kelv::test::PresentedState, kelv::test::PresentedTelemetry> step;
    // The step points at s, so overwriting s in the loop is enough to hand update the moved car.
    step.state = &s;
    step.wheel_params = params;
    step.telemetry = &telemetry;
    float x = -5;
    for (auto _ : state) {
        s = kelv::test::car_at(x, 8, 30, 4000, 1);
        car.update(sfx, mixer, step);
        x = x > 5 ? -5 : x + 0.01f;
        benchmark::DoNotOptimize(car.loop_levels);
    }
    if (!car.bound || car.loops[0][0].voice == 0 || car.loops[3][4].voice == 0)
        state.SkipWithError("the wheel loops did not sound");
}
BENCHMARK(BM_CarSfxUpdate);

// A race frame whose cues have not changed while a race song plays.
void BM_RaceMusicCuesSteady(benchmark::State& state) {
    torv::AudioEngine engine("", std::make_unique<kelv::test::NoDevices>());
    kelv::test::FakeMusicOutput out;
    out.files.add("bgm/ads.inf", kelv::test::mads_index({{}, {}, {{"a", "a.ads", "A", "", {}}, {"b", "b.ads", "B", "", {}}}}));
    out.files.add("bgm/a.ads", std::string("ads"));
    out.files.add("bgm/b.ads", std::string("ads"));
    torv::race::RaceMusic music(1);
    music.load_playlist(engine, out, std::nullopt);
    torv::race::RaceMusic::Cues cues;
    cues.music_on = 1;
    cues.race_music = 1;
    music.cues(engine, out, cues);
    // Counted after the first cues call has started the song, so one more output call in the loop
    // shows up as a difference.
    const std::size_t calls = out.calls.size();
    for (auto _ : state) {
        auto actions = music.cues(engine, out, cues);
        benchmark::DoNotOptimize(actions);
    }
    // The test for zero is needed because a song that never started would also leave the count
    // unchanged.
    if (calls == 0 || out.calls.size() != calls || !out.sounding) state.SkipWithError("the race song did not play on");
}
BENCHMARK(BM_RaceMusicCuesSteady);

} // namespace
