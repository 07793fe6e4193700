#pragma once

// A menu Runtime over fixed files with its game object and natives made (the fallback
// world), its records' clock at 2005-04-01: the set-up of the harnesses that call the game
// natives directly, and the game state's blocks cut from the input.

#include "fuzz/support/fuzz_input.h"
#include "fuzz/support/menu_input.h"
#include "game/menu/runtime.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_game/native_helpers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelv::fuzz {

// Null when the Runtime got no natives; `files` must outlive the Runtime.
inline std::unique_ptr<menu::Runtime> natives_runtime(const Files& files) {
    menu::RuntimeConfig config;
    config.list_folder = list_files(files);
    menu::install_menu_libraries();
    auto rt = std::make_unique<menu::Runtime>(
        [&files](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
            const auto it = files.find(path);
            if (it == files.end()) return std::nullopt;
            return it->second;
        },
        std::move(config));
    menu::install_fallback_world(*rt);
    const auto natives = menu::natives_of(*rt);
    if (!natives) return nullptr;
    natives->today = [] { return menu::CalendarDate{2005, 4, 1}; };
    return rt;
}

// A block of a u24 length (at most 80,000: the game state's bytes, cut or padded with zeros)
// with as many input bytes as a u16 says copied over its start.
inline void fill_block(std::vector<std::uint8_t>& block, FieldInput& in) {
    const std::size_t length = std::min<std::uint32_t>(in.un(3), 80'000);
    const std::size_t copied = in.un(2);
    block.resize(length, 0);
    const std::vector<std::uint8_t> bytes = in.bytes(std::min(copied, length));
    std::copy(bytes.begin(), bytes.end(), block.begin());
}

} // namespace kelv::fuzz
