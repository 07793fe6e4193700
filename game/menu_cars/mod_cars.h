#pragma once

// The mod cars of the menus. The menus are the disc's scripts and know only the game's own
// makers and cars; these functions put the player's mod cars into the scripts' car lists,
// the mod makers onto their maker, nation and dealer pages, the makers into the database's
// maker tables and texts, and give the size of a mod car's picture.
//
// Script names used (the disc's): a car-list script's modules "NewCarData" (new cars only)
// and "CarData" with maker + "_carlist" (array of labels) and maker + "_carnum" (integer);
// "ArcadeProject::MakerData" with nation + "_makers" (arrays of maker keys);
// "ArcadeProject::MakerRoot" with name + "_nation_list" and name + "_nation_list2" (nation
// names and their country codes, index by index); "VXmodeProject::NationData" with nation +
// "2" (its country code), nation + "_dealers", nation + "_hall" and one member per maker key;
// "VXmodeProject::DealerData" with key + "_subtuner". Members are visited in name order;
// missing modules, members, arrays or counts are passed over.
//
// Notes through the Runtime: "mod car <label>: no list of its maker's cars in <module path>"
// (once per call and module) and "mod maker <key>: no country page of <code>" (after every
// required script while the page is missing). The lists never take a label or key twice.
//
// Threads: the Runtime's thread.

#include "game/menu/menu_services.h"

#include <memory>
#include <string>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class CarServices;
class Database;

// The size of the mod picture at `path` when the mod gives it as a PNG of its own: read as
// the page drawer reads it (a regular file inside the configuration's mods folder, on its
// real path, at most 32 MiB) and decoded with sides of 1 to 2,048. Not found for a picture
// the game's files hold, a file that is missing, too large or corrupt, or without a database.
ModPictureSize mod_picture_size(CarServices& natives, const std::string& path);

// The mod makers' keys into the database's maker tables (`tables.makers` by maker number,
// `tables.tuners` by second-list number) and, with a Runtime, their "TunerName" and
// "TunerDoc" texts (the description, or the name when it is empty).
void use_mod_makers(Database& database);
// Adds the mod cars to the car lists of a car-list script's module and keeps the module
// (once) in the database's `car_lists`; mod makers with a car there get lists of their own.
void add_mod_cars_to_lists(CarServices& natives, const std::shared_ptr<script::Module>& module);
// Adds the mod makers to the arcade nations (by country code, else by the country most of
// one nation's makers' cars share) and to the career nations and dealers.
void add_mod_makers_to_menus(CarServices& natives);
// Takes a mod maker whose lists went out of the arcade "_makers" and career "_dealers"
// lists and the career nation data, so that adding it again works as the first time.
void remove_mod_maker_from_menus(CarServices& natives, const std::string& key);

} // namespace kelv::menu
