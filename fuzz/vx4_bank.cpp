// The fourth game's instrument banks (INST, SShd layout): any bytes give a bank or a
// FormatError; every key of every program gives tones that lie in the program and the data.
// Read in parts, the same bytes give the same bank or the same error, and no part is asked
// for outside the file.

#include "engine/base/error.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sound/vx4_bank.h"

#include <cstring>
#include <optional>
#include <string>

namespace {

using kelv::sound::InstBank;

void same_as_read_in_parts(const std::uint8_t* data, std::size_t size, const std::optional<InstBank>& parsed,
                           const std::string& parse_error) {
    std::optional<InstBank> read;
    std::string read_error;
    try {
        read = InstBank::read(size, [&](std::uint64_t offset, void* out, std::size_t count) {
            if (offset > size || count > size - offset) __builtin_trap();
            std::memcpy(out, data + offset, count);
        });
    } catch (const torv::FormatError& error) {
        read_error = error.what();
    }
    if (read_error != parse_error || read.has_value() != parsed.has_value()) __builtin_trap();
    if (!parsed) return;
    if (*read->header != *parsed->header || *read->samples != *parsed->samples) __builtin_trap();
    if (read->address_unit != parsed->address_unit || read->velocity != parsed->velocity) __builtin_trap();
    if (read->programs.size() != parsed->programs.size() || read->effect_programs.size() != parsed->effect_programs.size() ||
        read->effects.size() != parsed->effects.size() || read->tone_count() != parsed->tone_count())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<InstBank> parsed;
    std::string parse_error;
    try {
        parsed = InstBank::parse(kelv::fuzz::bytes(data, size));
    } catch (const torv::FormatError& error) {
        parse_error = error.what();
    }
    same_as_read_in_parts(data, size, parsed, parse_error);
    if (!parsed) return 0;
    const InstBank& bank = *parsed;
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
    return 0;
}
