#pragma once

// The Forelap edition's database: its folder holds "VX4_FORELAP", its tables are plain and
// many rows are laid out differently. Every table and label list read from that folder is
// converted here into the full game's layout, so the rest of the game reads one layout.
// The layout catalogue is built once (thread-safe); the conversions read the database and
// so run on the thread that owns it.

#include "game/db/spec_files.h"

#include <cstdint>
#include <string>

namespace kelv::db {

class SpecDb;

namespace forelap {

bool is_forelap_folder(const std::string& folder);
// The edition has one variation table for all languages.
std::string file_name(const std::string& name);
// Its table numbers 27 to 38 are the full game's 31 to 42.
unsigned table_id(unsigned n);
// "RACES/%08X%08X" with the edition's race table number 31.
std::string races_file(std::uint32_t race_id);

Table to_vx4(const std::string& name, const Table& table, SpecDb& db);
Labels to_vx4(Labels labels);

} // namespace forelap

} // namespace kelv::db
