#pragma once

// Host files that a mod's definitions name (pictures): read only when the file's real path
// lies inside the mods folder's real path, is a regular file and holds at most
// kMaxModFile bytes; anything else throws torv::FormatError "not read".
//
// Threads: any.

#include <cstdint>
#include <string>
#include <vector>

namespace kelv::db {

inline constexpr std::uint64_t kMaxModFile = 32ull * 1024 * 1024;

std::vector<std::uint8_t> read_mod_file(const std::string& mods_folder, const std::string& path);

} // namespace kelv::db
