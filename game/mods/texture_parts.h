#pragma once

// The parts of a disc file that the texture walk sees one by one (see texture_files.h).

#include "game/mods/texture_files.h"

namespace kelv::settings::detail {

using PartFn = std::function<void(const std::string& part, std::span<const std::uint8_t> bytes)>;

void parts(const std::string& name, std::span<const std::uint8_t> bytes, const ReadFile& read, const PartFn& part_fn);

} // namespace kelv::settings::detail
