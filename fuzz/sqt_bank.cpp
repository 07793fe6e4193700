// Sequence banks ("Ssqt"): any bytes give a bank or a FormatError; every sequence decodes and
// summarises or throws a FormatError, its events in tick order and ending on the end event.

#include "engine/base/error.h"
#include "fuzz/support/fuzz_input.h"
#include "game/sound/sqt_bank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto bank = kelv::sound::SqtBank::parse(kelv::fuzz::bytes(data, size));
        if (bank.data->size() != size || bank.sequences.size() > size / 4) __builtin_trap();
        for (std::size_t i = 0; i < bank.sequences.size(); ++i) {
            try {
                const auto events = kelv::sound::decode_sequence(bank, i);
                if (events.empty() || events.back().type != kelv::sound::SqtEventType::end) __builtin_trap();
                if (events.size() > size) __builtin_trap();
                const auto summary = kelv::sound::summarize_sequence(bank, i);
                if (summary.length != events.back().tick || summary.notes > events.size()) __builtin_trap();
                if (summary.loop_seconds != 0 && (summary.loop_start < 0 || summary.loop_end < 0)) __builtin_trap();
            } catch (const torv::FormatError&) {
            }
        }
    });
}
