// Engine banks and instrument banks from the input played by the engine sound, the wind unit
// and looping effects on a device-less mixer: two files (a little-endian u16 length and the
// bytes; an ENGN bank, then an INST bank), then steps of raw floats (engine speed, throttle,
// dt, pitch scale, levels, offsets) until the input ends. Chosen layers stay inside the bank
// and pitch words inside the chip's range.

#include "engine/audio/inst_bank.h"
#include "engine/audio/sound_banks.h"
#include "engine/audio/voice_mixer.h"
#include "engine/third_game_sound/engine_sound.h"
#include "engine/third_game_sound/loop_effect.h"
#include "fuzz/support/fuzz_input.h"

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

void check(const torv::engine_sound::BankState& state, const torv::EngineBankPtr& bank) {
    for (int k = 0; k < 2; ++k) {
        const auto layer = state.layers[static_cast<std::size_t>(k)];
        if (layer < -1 || (bank && layer >= static_cast<int>(bank->layers.size()))) __builtin_trap();
        if (state.pitches[static_cast<std::size_t>(k)] > 16383) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    const auto engine_bytes = in.bytes(in.un(2));
    const auto inst_bytes = in.bytes(in.un(2));
    torv::EngineBankPtr engine;
    std::shared_ptr<const torv::sound::InstBank> inst;
    try {
        engine = std::make_shared<const torv::sound::EngineBank>(torv::sound::EngineBank::parse(engine_bytes));
    } catch (const std::runtime_error&) {
    }
    try {
        inst = std::make_shared<const torv::sound::InstBank>(torv::sound::InstBank::parse(inst_bytes));
    } catch (const std::runtime_error&) {
    }
    torv::VoiceMixer mixer;
    mixer.rear_cue = (size & 1) != 0;
    torv::EngineSound sound;
    sound.set_banks(engine, engine);
    torv::EngineUnit wind;
    wind.set_bank(engine);
    const int regions = inst ? static_cast<int>(inst->regions.size()) : 0;
    std::vector<torv::LoopEffect> loops(3);
    for (int i = 0; i < 3; ++i) loops[static_cast<std::size_t>(i)].set(inst, regions - 1 - i);
    std::vector<std::int16_t> out(64 * 2);
    auto f = [&] { return std::bit_cast<float>(in.un(4)); };
    for (int step = 0; step < 64 && in.more(); ++step) {
        const std::uint8_t mode = in.u8();
        const float rpm = f(), throttle = f(), a = f(), b = f(), c = f();
        sound.view = static_cast<torv::EngineSound::View>(static_cast<int>(mode % 7) - 1);
        sound.gain = c;
        sound.set_position(a, b);
        sound.update(mixer, rpm, throttle, static_cast<double>(c) * (mode & 8 ? 3600.0 : 0.02), a, (mode & 16) != 0);
        wind.update(mixer, rpm, throttle, a, b);
        wind.update_at(mixer, rpm, throttle, a, b, c);
        for (auto& loop : loops) {
            if (mode & 32)
                loop.follow(mixer, a, b, c, static_cast<int>(mode) - 128);
            else
                loop.update(mixer, a, b, c, static_cast<int>(mode) - 128);
        }
        if (mode & 64) loops[0].restart(mixer, throttle, a, b, -1);
        (void)torv::LoopEffect::play_once(mixer, inst, static_cast<int>(mode) - 2, a, b, c, mode);
        check(sound.engine_state, engine);
        check(sound.variant_state, engine);
        check(wind.state, engine);
        mixer.mix(out.data(), 64);
        if (mode & 128) sound.stop(mixer);
    }
    sound.stop(mixer);
    wind.stop(mixer);
    for (auto& loop : loops) loop.stop(mixer);
    return 0;
}
