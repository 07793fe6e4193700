// The menus' options file: arbitrary bytes read over the defaults; the written text must
// read back to itself.

#include "game/session/game_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One game state reused: a fresh one per input would spend the run building careers.
    static kelv::menu::GameState state;
    static kelv::menu::GameState again;
    static const kelv::menu::OptionMap defaults = [] {
        kelv::menu::GameState s;
        s.option_defaults("us");
        return s.options;
    }();
    state.options = defaults;
    state.options_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = state.options_text();
    again.options.clear();
    again.options_from_text(written);
    if (again.options_text() != written) std::abort();
    for (const auto& [name, value] : state.options) {
        state.option_int(name, -1);
        state.option_text(name);
    }
    return 0;
}
