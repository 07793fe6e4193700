// The third game's sequence banks ("SEQG"): the bank, every sequence's summary (and the first
// one's alone) and each distinct track of the first 16 sequences decoded, as the menu music
// player does before playing.

#include "engine/audio/seq_bank.h"
#include "engine/audio/seq_bank_reader.h"
#include "fuzz/support/fuzz_input.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto bank = torv::sound::SeqBank::parse(kelv::fuzz::bytes(data, size));
        kelv::fuzz::guarded([&] { (void)torv::sound::summarize_sequences(bank); });
        if (!bank.sequences.empty()) kelv::fuzz::guarded([&] { (void)torv::sound::summarize_sequence(bank, 0); });
        std::set<std::uint32_t> decoded;
        for (std::size_t i = 0; i < bank.sequences.size() && i < 16; ++i) {
            for (const auto offset : bank.sequences[i].tracks) {
                if (offset == 0 || !decoded.insert(offset).second) continue;
                kelv::fuzz::guarded([&] {
                    for (const auto& timed : torv::sound::decode_seq_track(*bank.data, offset))
                        (void)torv::sound::seq_op_name(timed.event.op);
                });
            }
        }
    });
}
