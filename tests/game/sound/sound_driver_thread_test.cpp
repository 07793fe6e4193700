// The sound driver used from two threads, as the game does: one thread pulls the voice mixer's
// output (the driver's update runs from its tick hook) while another starts, changes and stops
// notes, effects, music and layer voices. Run under ThreadSanitizer by scripts/tsan.sh.

#include "tests/game/sound/sound_driver_kit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelv::audio {
namespace {

TEST(SoundDriverThreads, CallsWhileTheHookRuns) {
    torv::VoiceMixer mixer;
    SoundDriver driver(mixer);
    std::atomic<int> ticks{0};
    mixer.set_tick_hook(
        [&] {
            driver.update();
            ticks.fetch_add(1, std::memory_order_relaxed);
        },
        800);
    const auto bank = test::driver_bank(
        {std::vector<test::Bytes>{test::cat({test::fx_note(60, 100, 0), {4}, {0xB0, 20, 3, 10, 0, 60}, {4},
                                             test::fx_note(60, 0, 0), {2}, {0xB0, 96, 0, 0, 2}, {0}, test::fx_end()}),
                                  test::cat({test::fx_note(70, 90, 1), {1}, test::fx_end()})}});
    const auto music = test::music_bank({{480, test::SssqWriter().program(0, 0).delta(0).program(1, 2).delta(0)
                                                   .control(0, 99, 20).delta(0).note_on(0, 60, 100).delta(40)
                                                   .note_on(1, 64, 90).delta(40).note_off(0, 60).delta(40)
                                                   .control(0, 99, 30).delta(0).end().bytes()}});
    std::atomic<bool> done{false};
    std::thread audio([&] {
        std::vector<std::int16_t> out(2 * 256);
        while (!done.load()) mixer.mix(out.data(), 256);
    });
    // The calls begin once the hook is running, so that they overlap it on a loaded machine too.
    while (ticks.load() == 0) std::this_thread::yield();
    int started = 0;
    for (int round = 0; round < 300; ++round) {
        SoundParams p;
        p.priority = round % 7;
        p.pitch = 0.5f + static_cast<float>(round % 5) * 0.25f;
        const std::uint32_t note = driver.note_on(bank, round % 3, p);
        const std::uint32_t effect = driver.play_effect(bank, 0, round % 2, p);
        started += (note != 0) + (effect != 0);
        driver.set_note(note, p);
        driver.set_effect(effect, p);
        if (round % 10 == 0) driver.play_music(bank, music, 0);
        if (round % 10 == 5) driver.fade_music(SoundDriver::Fade::down, 0.5f, 0.05f);
        if (round % 13 == 0) driver.stop_music(round % 2 == 0);
        torv::VoiceParams layer;
        layer.sample = bank->samples;
        const torv::VoiceId id = driver.key_layer(layer, round % 9);
        driver.set_layer_priority(id, 4);
        driver.set_volume(SoundDriver::Kind::effect, static_cast<float>(round % 4) / 3.0f);
        driver.set_mono(round % 2 == 0);
        if (round % 3 == 0) driver.note_off(note);
        if (round % 4 == 0) driver.stop_effect(effect);
        if (round % 50 == 49) driver.stop_all();
        (void)driver.voices();
        (void)driver.note_playing(note);
        (void)driver.effect_playing(effect);
        (void)driver.music_ticks();
        std::this_thread::yield();
    }
    // Let the audio thread tick a while longer over what was left playing.
    const int target = ticks.load() + 20;
    while (ticks.load() < target) std::this_thread::yield();
    done = true;
    audio.join();
    mixer.set_tick_hook({}, 0);
    EXPECT_GT(started, 300);
    EXPECT_GT(ticks.load(), 20);
    driver.stop_all();
    EXPECT_EQ(mixer.active_voices(), 0);
    EXPECT_EQ(driver.voices(), 0);
}

} // namespace
} // namespace kelv::audio
