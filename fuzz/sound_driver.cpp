// The sound driver over outside bytes: the input (after four option bytes) plays as a music
// sequence bank, parsed when it parses and taken raw from a start the options choose when it
// does not, and as the effect-sequence bytes of a fixed instrument bank, 13 effects at once,
// for 600 ticks on a real voice mixer rendered offline. Nothing may read outside the bytes,
// hang or leave a voice after stop_all.

#include "engine/audio/voice_mixer.h"
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sqt_bank.h"
#include "game/sound/vx4_bank.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <memory>
#include <vector>

namespace {

using kelv::test::ShdProgram;
using kelv::test::ShdTone;

// Programs of every kind over a looping and a one-shot sample; effect programs of tone groups
// 0 and 2, one of them protected; a velocity curve.
std::shared_ptr<const kelv::sound::InstBank> fixed_bank() {
    kelv::test::ShdBank b;
    const auto loop = kelv::test::looping_constant(2, 5);
    b.samples.assign(loop->begin(), loop->end());
    for (int i = 0; i < 3; ++i) {
        // Of the three frames appended behind the loop, only the last (i == 2) gets 1 instead of 0
        // as its second argument.
        const auto frame = kelv::test::adpcm_frame(0x10, i == 2 ? 1 : 0, 6);
        b.samples.insert(b.samples.end(), frame.begin(), frame.end());
    }
    ShdTone looping;
    ShdTone once;
    once.address = 2;
    once.flags = 0x90;
    ShdTone none;
    none.address = 0xFFFFFF;
    // The two copies split the range between them: low ends at 63 and high begins at 64, so they
    // meet without overlapping.
    ShdTone low = looping;
    low.high = 63;
    ShdTone high = once;
    high.low = 64;
    b.programs.push_back(ShdProgram{kelv::test::first_match_layout(1), 127, 0, 0, 2, 0, 127, {looping}});
    b.programs.push_back(ShdProgram{kelv::test::layered_layout(3), 100, 0, 0, 12, 0, 127, {low, high, looping}});
    // A 0xFF program here lists one tone for each value from its first to its last: 80 - 40 + 1 =
    // 41, and below 127 - 0 + 1 = 128 and 96 - 32 + 1 = 65. Change the bounds and the count
    // together.
    b.programs.push_back(ShdProgram{0xFF, 90, 0, 0, 2, 40, 80, std::vector<ShdTone>(41, once)});
    b.programs.push_back(ShdProgram{kelv::test::first_match_layout(2), 127, 0, 0, 2, 0, 127, {none, looping}});
    ShdTone grouped = looping;
    grouped.low = 2;
    grouped.high = 30;
    ShdTone guarded = once;
    guarded.flags = 0x01;
    b.effect_programs.push_back(ShdProgram{0xFF, 127, 0, 0, 2, 0, 127, std::vector<ShdTone>(128, grouped)});
    b.effect_programs.push_back(ShdProgram{0xFF, 127, 0, 0, 2, 32, 96, std::vector<ShdTone>(65, guarded)});
    std::array<std::uint8_t, 128> curve{};
    // The curve runs backwards, from 127 at index 0 down to 0 at index 127.
    for (int i = 0; i < 128; ++i) curve[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(127 - i);
    b.velocity = curve;
    return std::make_shared<const kelv::sound::InstBank>(kelv::sound::InstBank::parse(kelv::test::shd_bank(b)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The static initialiser sets the log level once per process, on the first input.
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    static const auto bank = fixed_bank();
    if (size < 4) return 0;
    const std::uint8_t options = data[0];
    // An input of exactly four bytes gives an empty body. The music fallback and the effect bank
    // below share this one copy.
    const auto body = std::make_shared<const std::vector<std::uint8_t>>(data + 4, data + size);
    return kelv::fuzz::guarded([&] {
        torv::VoiceMixer mixer;
        kelv::audio::SoundDriver driver(mixer);
        std::shared_ptr<const kelv::sound::SqtBank> music;
        try {
            music = std::make_shared<const kelv::sound::SqtBank>(kelv::sound::SqtBank::parse(*body));
        } catch (const torv::FormatError&) {
            kelv::sound::SqtBank raw;
            raw.data = body;
            // The start goes up to 255 * 16 = 4080 whatever the body's length, so it can lie past
            // the end of a short body.
            raw.sequences.push_back({static_cast<std::uint32_t>(data[2]) * 16u, data[3]});
            music = std::make_shared<const kelv::sound::SqtBank>(std::move(raw));
        }
        driver.play_music(bank, music, static_cast<int>(data[1] % 5) - 1);
        if (options & 1) driver.fade_music(kelv::audio::SoundDriver::Fade::down_stop, 0.0f, 0.01f);

        // The static bank serves every run, so the input's bytes go into a copy of it.
        auto effects = std::make_shared<kelv::sound::InstBank>(*bank);
        effects->header = body;
        // The third value reaches 255 * 4 = 1020 and may exceed the fourth, which is the body's
        // real size.
        effects->effects = {{{0}, {data[2]}, {static_cast<std::uint32_t>(data[3]) * 4u}, {static_cast<std::uint32_t>(body->size())}}};
        const std::shared_ptr<const kelv::sound::InstBank> fx = effects;
        std::vector<std::uint32_t> handles;
        const auto start_effects = [&](int count) {
            for (int i = 0; i < count; ++i) {
                kelv::audio::SoundParams p;
                // With option bit 1 set, odd effects get priorities 21, 23 and so on, while even
                // ones keep -1.
                p.priority = (options & 2) && (i & 1) ? 20 + i : -1;
                p.pitch = (options & 4) ? 0.5f + 0.25f * static_cast<float>(i) : 1.0f;
                p.pan = i * 10;
                handles.push_back(driver.play_effect(fx, 0, i % 4, p));
            }
        };
        start_effects(13);
        const std::uint32_t note = driver.note_on(bank, (options >> 4) & 3, {});
        // The hook's 16 matches the length of each mix call below, and out holds two values for
        // each of those 16.
        mixer.set_tick_hook([&] { driver.update(); }, 16);
        std::vector<std::int16_t> out(2 * 16);
        for (int tick = 0; tick < 600; ++tick) {
            mixer.mix(out.data(), 16);
            if (mixer.active_voices() > torv::VoiceMixer::kVoices || driver.voices() > mixer.active_voices()) __builtin_trap();
            if (tick == 200) start_effects(4);
            // By now handles also has the four effects from tick 200, so 17 are stopped, including
            // any that have already ended.
            if (tick == 300 && (options & 8)) {
                for (const std::uint32_t h : handles) driver.stop_effect(h);
                driver.note_off(note);
            }
            if (tick == 400 && (options & 0x40)) driver.play_music(bank, music, 0);
        }
        // The hook captures driver by reference, and mixer, declared first, is destroyed after it,
        // so the hook is cleared here.
        mixer.set_tick_hook({}, 0);
        driver.stop_all();
        // No mix call follows stop_all, so the voices must be gone as soon as it returns.
        if (mixer.active_voices() != 0 || driver.voices() != 0 || driver.music_active()) __builtin_trap();
        for (const std::uint32_t h : handles)
            if (driver.effect_playing(h)) __builtin_trap();
    });
}
