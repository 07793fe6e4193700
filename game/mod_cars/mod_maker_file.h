#pragma once

// The mod maker file: "<key>.ini" in a mod's "makers" folder, the file name (lower case, 1 to
// 30 characters of a-z, 0-9 and _) being the maker's key.
//
//   [maker]  name, country (two letters) or region (jp, us, gr, fr, it, uk, bel, aus),
//            icon, logo (pictures relative to the mod's folder), description
//
// Values may end in a comment as in the car files (mod_text.h). Other keys and sections are
// warned about. Nothing throws for bad content: the first error goes to *error, warnings to
// *warnings (either may be null). The whole reading of a mod list's maker files,
// read_mod_makers, is declared in mod_cars.h; its per-file errors, besides the reader's:
//   "the file is not read" (unreadable, not a file, or above kMaxModDefinition bytes),
//   "'<key>' is a maker of the game already: its cars name it in [car] maker",
//   "country <XX> is not one of the game's", "a maker of that key is in the game already",
//   "no number left for another maker" (maker and tuner numbers stop at 255).
// Pure function; any thread.

#include "game/db/mod_car_set.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelv::db {

// The record of a maker file's text, `file_key` being its name without ".ini"; `mod`, `path`
// empty and the three numbers -1.
std::optional<ModMakerDef> parse_mod_maker(std::string_view text, const std::string& file_key, std::string* error,
                                           std::vector<std::string>* warnings);

} // namespace kelv::db
