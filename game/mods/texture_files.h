#pragma once

// The textures of a disc file under the names a texture pack files them by: the file's own
// name, except a car file's painted bodies, each under "<name>/paint%02u". Never throws
// for a bad car file: its textures are then reported as those of a plain file.

#include "engine/gs/texture_pack.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::settings {

// The bytes of another disc file by name, or nothing.
using ReadFile = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& name)>;
using TextureFn = std::function<void(const std::string& part, const torv::texture_pack::FileTexture& texture)>;

void for_each_texture(const std::string& name, std::span<const std::uint8_t> bytes, const ReadFile& read,
                      const TextureFn& fn);
// Adds every texture of the file to the dump; the number of pictures written.
unsigned dump_file(torv::texture_pack::Dump& dump, const std::string& name, std::span<const std::uint8_t> bytes,
                   const ReadFile& read, bool* ok);

} // namespace kelv::settings
