// A car's ENGN engine bank read with layers in any order, then played for a few frames by a
// layer player without a mixer (no voice is touched).

#include "fuzz/support/fuzz_input.h"
#include "game/sound/layer_player.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        auto bank = std::make_shared<const torv::sound::EngineBank>(kelv::audio::parse_engine_bank(bytes));
        for (const torv::sound::EngineLayer& layer : bank->layers)
            if (static_cast<std::uint64_t>(layer.offset) + layer.size > bank->samples->size()) std::abort();
        kelv::audio::LayerPlayer player;
        player.set_bank(bank);
        player.left = 16383;
        player.right = -16383;
        for (std::int32_t rpm : {0, 900, 4000, 32767, -5}) {
            player.rpm = rpm;
            player.step(nullptr, false, nullptr);
        }
    });
}
