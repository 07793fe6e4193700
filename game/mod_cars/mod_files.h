#pragma once

// Host files that a mod's definitions name (pictures): read only when the file's real path
// lies inside the mods folder's real path, is a regular file and holds at most
// kMaxModFile bytes; anything else throws torv::FormatError "not read".
//
// Threads: any.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelv::db {

inline constexpr std::uint64_t kMaxModFile = 32ull * 1024 * 1024;

std::vector<std::uint8_t> read_mod_file(const std::string& mods_folder, const std::string& path);

// A definition file (maker or car file) larger than this is not read.
inline constexpr std::size_t kMaxModDefinition = 1024 * 1024;

// The file's bytes, read through a bound that stops after kMaxModDefinition + 1 bytes, so a
// path to a device or a huge file never fills memory; empty when it cannot be read, is a
// folder, a pipe or a socket (opening those may wait for ever), or is larger than the bound.
std::optional<std::vector<std::uint8_t>> read_mod_definition(const std::string& path);

} // namespace kelv::db
