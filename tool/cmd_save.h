#pragma once

// The save command's helpers: the disc's save-folder code, the car and race database of a
// disc, a plain binary write and the payload of a save folder's game data file.

#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/save/game_save.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvtool {

// The save-folder code of the disc's saves, which the game uses too: the disc's own, the full
// edition's default when it gives none; empty, said on standard error, when it gives one that
// is no product code (the game then saves nothing).
std::string folder_code(kelv::Disc& disc);
// The database over the disc's game volume, in the language "american", its folders listed
// in the volume's stored order (db_lister).
std::unique_ptr<kelv::db::SpecDb> open_db(kelv::Disc& disc);
// Writes the bytes through a binary file stream; creates no folder. True when the stream is
// still good afterwards; otherwise "error: cannot write <path> ..." on standard error.
bool write_file(const std::string& path, std::span<const std::uint8_t> bytes);
// The folder's game data file as its edition keeps it: a Forelap payload as it lies, checked;
// a full edition's unscrambled. Nothing when the file is missing or does not decode.
std::optional<std::vector<std::uint8_t>> edition_payload(const kelv::save::GameSave& game_save);

} // namespace kelvtool
