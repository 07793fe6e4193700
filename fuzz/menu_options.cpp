// The menus' options file: arbitrary bytes read over the defaults; the written text must
// read back to itself.

#include "game/menu_game/game_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::menu::GameState state;
    state.option_defaults("us");
    state.options_from_text(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = state.options_text();
    kelv::menu::GameState again;
    again.options_from_text(written);
    if (again.options_text() != written) std::abort();
    return 0;
}
