#pragma once

// The mod cars of the menus: their pictures' sizes, and the mod cars and makers joining the
// database's texts and the disc scripts' car lists (the natives add the makers to the
// scripts' maker pages). This form records the car-list scripts; the lists themselves are
// not changed yet.
//
// Threads: the Runtime's thread.

#include "game/menu/menu_services.h"

#include <memory>
#include <string>

namespace kelv::script {
class Module;
}

namespace kelv::menu {

class Runtime;
class Database;

// The size of a mod car's picture at `path`; not found when no mod car has it.
ModPictureSize mod_picture_size(Runtime& runtime, const std::string& path);

// Adds the mod makers' names to the menus' texts.
void use_mod_makers(Database& database);
// Adds the mod cars to a loaded car-list script; the module is kept once in the database.
void add_mod_cars_to_lists(Database& database, const std::shared_ptr<script::Module>& module);

} // namespace kelv::menu
