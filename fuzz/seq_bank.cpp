// The third game's sequence banks ("SEQG"): the bank, each sequence's summary and every
// track decoded, as the menu music player does before playing.

#include "engine/audio/seq_bank.h"
#include "engine/audio/seq_bank_reader.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto bank = torv::sound::SeqBank::parse(kelv::fuzz::bytes(data, size));
        for (std::size_t i = 0; i < bank.sequences.size() && i < 16; ++i) {
            kelv::fuzz::guarded([&] { (void)torv::sound::summarize_sequence(bank, i); });
            for (const auto offset : bank.sequences[i].tracks) {
                if (offset == 0) continue;
                kelv::fuzz::guarded([&] {
                    for (const auto& timed : torv::sound::decode_seq_track(*bank.data, offset))
                        (void)torv::sound::seq_op_name(timed.event.op);
                });
            }
        }
    });
}
