#pragma once

// A test-side reader of serialised mod-car packages (the writer is serialize_mod_package):
// the magic, the name, the file count, then each path, u32 size and bytes. Nothing when the
// bytes are not that; sizes past the end of the input are refused before anything is kept.

#include "engine/net/mod_package.h"

#include <optional>
#include <span>

namespace kelv::test {

std::optional<torv::game::ModPackage> read_mod_package(std::span<const std::uint8_t> bytes);

} // namespace kelv::test
