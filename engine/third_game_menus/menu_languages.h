#pragma once

// The codes of the languages the third game's menus carry pages for ("menu/<code>/..."), in
// the order the menus list them.

#include <array>

namespace torv::menu {

inline constexpr std::array<const char*, 7> kMenuLanguages = {"US", "JP", "BR", "FR", "GR", "IT", "SP"};

} // namespace torv::menu
