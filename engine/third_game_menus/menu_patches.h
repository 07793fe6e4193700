#pragma once

// The program-wide menu patch table: hooks that may change a menu file after it is parsed
// and a page scene after it is loaded. The table is made on first use with every hook unset.
// Set hooks before menus load, on the thread that loads them; a caller that sets a hook for a
// while puts the old one back.

#include "engine/gs/mbl.h"
#include "engine/vfs/mod_wheel.h"

#include <cstdint>
#include <functional>
#include <string>

namespace torv::menu {
struct MenuScene;
}

namespace torv::menu::flow {

class MenuSet;

struct MenuPatches {
    // Takes the flow's name ("vx_mode"), the file reader and the parsed flow file to change.
    std::function<void(const std::string& flow, const VfsReadFn& read, MblFile& file)> mbl_patch;
    // Takes the set's name, the scene number, the set and the scene just loaded.
    std::function<void(const std::string& set_name, const std::int32_t scene_number, const MenuSet& set, MenuScene* scene)>
        scene_patch;
};

MenuPatches& menu_patches();

} // namespace torv::menu::flow
