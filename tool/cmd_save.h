#pragma once

// The save command's helpers: the car and race database of a disc, and a plain binary write.

#include "game/db/spec_db.h"
#include "game/disc/disc.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace kelvtool {

// The database over the disc's game volume, in the language "american".
std::unique_ptr<kelv::db::SpecDb> open_db(kelv::Disc& disc);
// Writes the bytes through a binary file stream; creates no folder. True when the stream is
// still good afterwards; otherwise "error: cannot write <path> ..." on standard error.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);

} // namespace kelvtool
