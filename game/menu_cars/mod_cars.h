#pragma once

// The mod cars of the menus.
//
// Threads: the Runtime's thread.

#include <string>

namespace kelv::menu {

class Runtime;

struct ModPictureSize {
    float width = 0;
    float height = 0;
    bool found = false;
};

// The size of a mod car's picture at `path`; not found when no mod car has it.
ModPictureSize mod_picture_size(Runtime& runtime, const std::string& path);

} // namespace kelv::menu
