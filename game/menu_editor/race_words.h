#pragma once

// Fields of the race record unit words and the text of a script value, shared by the
// editor's event and present code.

#include "game/script/value.h"

#include <cstdint>
#include <string>

namespace kelv::menu::editor_words {

inline std::uint32_t type_of(std::uint32_t word) { return word & 15u; }
inline std::uint32_t result_of(std::uint32_t word) { return word >> 4 & 15u; }
inline std::uint32_t present_of(std::uint32_t word) { return word >> 8 & 15u; }
inline std::uint32_t spot_of(std::uint32_t word) { return word >> 12 & 15u; }

// A text value's text; the empty text for other kinds.
inline std::string text_of(const script::Value& value) {
    return value.kind == script::Kind::text ? value.as_string() : std::string();
}

} // namespace kelv::menu::editor_words
