#pragma once

// The modcar command's car database: the disc's, listed and read as the game opens it, with
// the mod car list that the command made from a folder.

#include "game/db/spec_db.h"
#include "game/disc/disc.h"

#include <string>

namespace kelvtool {

// The database over the disc's game volume in the language "american", its folders in the
// volume's sorted order and the path "mods/.cars" answered with `car_list` (lines of a mod's
// name, a tab and a car file's path). Valid while the disc lives.
kelv::db::SpecDb modcar_database(kelv::Disc& disc, std::string car_list);

} // namespace kelvtool
