#pragma once

// The first picture of a Tex1 set, decoded and taken from the texture pack when the pack holds
// a replacement for it.

#include "engine/gs/tex1.h"

#include <cstdint>
#include <span>

namespace torv::texture_pack {
class Pack;
}

namespace torv::race {

// Throws FormatError naming `what` when the picture is empty or its pixels do not fill it, and
// whatever the set's reader throws on malformed bytes. A null pack replaces nothing.
Tex1::Image first_picture(std::span<const std::uint8_t> set_bytes, const texture_pack::Pack* pack, const char* what);

} // namespace torv::race
