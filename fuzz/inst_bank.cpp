// The third game's instrument banks ("INST").

#include "engine/audio/inst_bank.h"
#include "fuzz/support/fuzz_input.h"

// Parses the input as a bank, then traps if a region or program refers past what the bank holds.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return kelv::fuzz::guarded([&] {
        const auto bank = torv::sound::InstBank::parse(kelv::fuzz::bytes(data, size));
        const std::size_t samples = bank.sample_data ? bank.sample_data->size() : 0;
        // An offset equal to the sample size passes; without sample data that leaves only offset
        // 0.
        for (const auto& region : bank.regions)
            if (region.sample_offset > samples) __builtin_trap();
        for (const auto& program : bank.programs)
            for (const auto index : program.regions)
                if (index >= bank.regions.size()) __builtin_trap();
    });
}
