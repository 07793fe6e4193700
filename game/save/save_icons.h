#pragma once

// The console's save description "icon.sys" of a save folder, made from the disc's template.
//
// Threads: independent calls.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::save {

// The template with its title (the two lines joined, cut to 66 bytes, zero-padded to 68 at
// offset 192), the line break at offset 6 (the first line's length; 0 without a second line)
// and "icon0.ico" in the three 64-byte icon names at 260, 324 and 388; cut or zero-padded to
// `size` bytes when `size` is not 0. A template of fewer than 452 bytes gives nothing.
std::optional<std::vector<std::uint8_t>> icon_sys_from_template(std::span<const std::uint8_t> templ,
                                                                std::span<const std::uint8_t> first_line,
                                                                std::span<const std::uint8_t> second_line,
                                                                std::size_t size);

} // namespace kelv::save
