#include "engine/audio/sequencer.h"
#include "engine/audio/voice_mixer.h"

#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using torv::VoiceMixer;
using torv::VoiceParams;

// Control calls and the tick hook on one side, mix() pulled on another, as the audio
// engine and the game do. Run under ThreadSanitizer to check the locking.
TEST(VoiceMixerThreads, ControlCallsWhileAnotherThreadMixes) {
    VoiceMixer mixer;
    mixer.set_reverb(4, 4095, 4095);
    VoiceParams p;
    p.sample = kelv::test::looping_constant(3, 5);
    p.adsr2 = 0x1FC0;
    p.reverb = true;

    std::atomic<long> hook_calls{0};
    mixer.set_tick_hook([&] {
        ++hook_calls;
        const auto id = mixer.key_on(p);
        mixer.set_pitch(id, 6000);
        mixer.key_off(id);
    }, 800);

    std::atomic<bool> done{false};
    std::atomic<long> frames{0};
    std::thread audio([&] {
        std::vector<std::int16_t> out(2 * 512);
        while (!done.load()) {
            mixer.mix(out.data(), 512);
            frames += 512;
        }
    });

    for (int i = 0; i < 3000; ++i) {
        VoiceParams q = p;
        q.priority = static_cast<std::uint8_t>(i % 4);
        q.bus = i % 2 ? torv::VoiceBus::music : torv::VoiceBus::effects;
        const auto id = i % 7 ? mixer.key_on(q) : mixer.key_on_spare(i % 2, q);
        mixer.set_volume(id, static_cast<std::int16_t>(i), 8000);
        mixer.set_priority(id, 3);
        if (i % 3 == 0) mixer.key_off(id);
        if (i % 11 == 0) mixer.stop(id);
        if (i % 97 == 0) mixer.set_reverb(i % 10, 3000, 3000);
        if (i % 53 == 0) mixer.set_reverb_depth(1000, 1000);
        if (i % 131 == 0) mixer.set_master_volume(static_cast<float>(i % 3));
        if (i % 101 == 0) mixer.set_bus_gain(torv::VoiceBus::music, 0.5f);
        if (i % 211 == 0) mixer.set_interpolation(i % 2 ? VoiceMixer::Interpolation::cubic : VoiceMixer::Interpolation::gaussian);
        if (i % 499 == 0) mixer.stop_all();
        mixer.smooth_volume = (i % 5) != 0;
        (void)mixer.playing(id);
        (void)mixer.releasing(id);
        (void)mixer.envelope(id);
        (void)mixer.active_voices();
        (void)mixer.reverb_mode();
        if (i % 1000 == 999) std::this_thread::yield();
    }
    // However late the mixing thread was scheduled, the first hook must have run before it
    // is replaced.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (hook_calls.load() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    // Replacing the hook while it may be running.
    std::atomic<long> late_calls{0};
    mixer.set_tick_hook([&] { ++late_calls; }, 100);
    while (late_calls.load() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    done = true;
    audio.join();
    ASSERT_GT(late_calls.load(), 0);
    // Each hook runs once at the start of every period it mixes: some split of the mixed
    // frames between the two hooks must account for both counts, none lost or repeated.
    const long a = hook_calls.load(), b = late_calls.load(), f = frames.load();
    ASSERT_GT(a, 0);
    const long before_low = std::max((a - 1) * 800 + 1, f - b * 100);
    const long before_high = std::min(a * 800, f - ((b - 1) * 100 + 1));
    EXPECT_LE(before_low, before_high) << a << " and " << b << " hook calls over " << f << " frames";
    mixer.stop_all();
    std::vector<std::int16_t> out(2 * 16);
    mixer.mix(out.data(), 16);
    EXPECT_EQ(mixer.active_voices(), 0);
}

// The sequencer updated from the mixer's hook on the mixing thread while the main thread
// starts, stops and queries it.
TEST(VoiceMixerThreads, SequencerFromTheHook) {
    auto inst = std::make_shared<torv::sound::InstBank>();
    torv::sound::InstRegion r;
    r.key_low = 0;
    r.key_high = 127;
    r.volume = 16384;
    r.root = 60 * 256;
    r.adsr1 = 0x000F;
    r.adsr2 = 0x1FC0;
    inst->regions.push_back(r);
    torv::sound::InstProgram prog;
    prog.regions = {0};
    inst->programs.push_back(prog);
    inst->sample_data = kelv::test::looping_constant(2, 3);
    auto seqs = std::make_shared<torv::sound::SeqBank>();
    std::vector<std::uint8_t> data(16, 0);
    // An endless loop of two notes, 8 ticks apart.
    const std::uint8_t track[] = {0x00, 0x01, 0xFF, 0x00, 0xBC, 0x40, 0x08, 0x08, 0xC0, 0x40, 0x08, 0x08, 0x02, 0x00};
    data.insert(data.end(), std::begin(track), std::end(track));
    torv::sound::Sequence s;
    s.tracks[0] = 16;
    s.tracks[5] = 16;
    seqs->sequences.push_back(s);
    seqs->data = std::make_shared<const std::vector<std::uint8_t>>(data);

    VoiceMixer mixer;
    torv::Sequencer sequencer;
    sequencer.set_instruments(inst);
    sequencer.set_sequences(seqs);
    std::atomic<long> hook_calls{0};
    mixer.set_tick_hook([&] {
        ++hook_calls;
        sequencer.update(mixer);
    }, 800);

    std::atomic<bool> done{false};
    long frames = 0;
    std::thread audio([&] {
        std::vector<std::int16_t> out(2 * 1024);
        // However late the thread is scheduled, it mixes enough to reach the hook.
        for (int mixes = 0; !done.load() || mixes < 8; ++mixes) {
            mixer.mix(out.data(), 1024);
            frames += 1024;
        }
    });
    for (int i = 0; i < 400; ++i) {
        if (i % 50 == 0) sequencer.play(mixer, 0);
        if (i % 50 == 40) sequencer.stop(mixer);
        sequencer.set_master_volume(i * 40);
        (void)sequencer.running();
        (void)sequencer.sounding_notes();
        (void)sequencer.loops_completed();
        (void)sequencer.ticks();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // However late the mixing thread was scheduled, the hook must come to run the sequencer.
    sequencer.play(mixer, 0);
    while (sequencer.updates() == 0) std::this_thread::yield();
    done = true;
    audio.join();
    // One hook call at the start of every 800 frames; the updates since the last play are
    // some of them.
    EXPECT_EQ(hook_calls.load(), (frames + 799) / 800);
    EXPECT_GE(sequencer.updates(), 1u);
    EXPECT_LE(sequencer.updates(), static_cast<std::uint64_t>(hook_calls.load()));
}

} // namespace
