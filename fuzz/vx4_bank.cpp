// The fourth game's instrument banks (INST, SShd layout): any bytes give a bank or a
// FormatError; every key of every program gives tones that lie in the program and the data.

#include "fuzz/support/fuzz_input.h"
#include "game/sound/vx4_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto bank = kelv::sound::InstBank::parse(kelv::fuzz::bytes(data, size));
        if (bank.header->size() + bank.samples->size() > size) __builtin_trap();
        if (bank.address_unit != 8 && bank.address_unit != 16) __builtin_trap();
        std::size_t sounding = 0;
        for (const auto* table : {&bank.programs, &bank.effect_programs})
            for (const auto& program : *table) {
                if (!program) continue;
                for (int key = -1; key <= 128; ++key)
                    for (const kelv::sound::Tone& tone : program->tones_for_key(key)) {
                        if (tone.sample < 0 || static_cast<std::size_t>(tone.sample) >= bank.samples->size()) __builtin_trap();
                        if (&tone < program->tones.data() || &tone >= program->tones.data() + program->tones.size()) __builtin_trap();
                        ++sounding;
                    }
            }
        if (sounding > 0 && bank.tone_count() == 0) __builtin_trap();
        for (const auto& list : bank.effects)
            for (const auto& sequence : list)
                if (sequence.offset >= bank.header->size()) __builtin_trap();
    });
}
