// The race sound's disc formats: a course's CRSS ambience section and a car's ENGN engine
// bank.

#include "engine/audio/sound_banks.h"
#include "fuzz/support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    kelv::fuzz::guarded([&] { (void)torv::sound::CrssData::parse(bytes); });
    return kelv::fuzz::guarded([&] { (void)torv::sound::EngineBank::parse(bytes); });
}
