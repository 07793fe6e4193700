// The sibling's text save reader over hostile text: a refusal is a FormatError or one of the
// two standard conversion errors; a state that reads names a garage car or none, and its
// championship lists stay below 64 entries.

#include "engine/base/error.h"
#include "engine/saves/vxmode_save.h"
#include "fuzz/support/fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    torv::game::GameState state;
    try {
        state = torv::game::load_from_text(std::string(kelv::fuzz::text(data, size)));
    } catch (const torv::FormatError&) {
        return 0;
    } catch (const std::invalid_argument&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    if (state.ride < -1 || (state.ride >= 0 && static_cast<std::size_t>(state.ride) >= state.garage.size())) std::abort();
    const auto& champ = state.championship;
    if (champ.events.size() >= 64 || champ.entrants.size() >= 64) std::abort();
    if (!champ.places.empty() && champ.places.size() != champ.entrants.size()) std::abort();
    if (state.garage.size() > size || state.setting_files.size() > size) std::abort();
    return 0;
}
