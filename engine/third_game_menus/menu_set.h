#pragma once

// One flow-menu set: its flow file "menu/<name>.mbl", parsed at construction, and its page
// scenes "menu/<language>/<name><N>.pmb", loaded on first use through the reader and kept
// (failed loads too) for the set's lifetime. Pointers handed out stay valid while the set
// lives; it is neither copied nor moved. One thread uses a set.

#include "engine/gs/mbl.h"
#include "engine/third_game_menus/menu_scene.h"
#include "engine/vfs/mod_wheel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace torv {
class Vfs;
}

namespace torv::menu::flow {

// A reader that answers each path with the file system's read; the file system outlives it.
VfsReadFn vfs_reader(const Vfs& vfs);

class MenuSet {
public:
    struct PageRef {
        const MblPage* flow_page = nullptr;
        MenuScene* scene = nullptr;
        std::int32_t page = -1;
    };

    // Throws FormatError "cannot read <path>" for a missing flow file, and what the flow
    // reader or the flow hook throws. `pack`: replacement pictures for the scenes, or none.
    MenuSet(VfsReadFn reader, std::string name, std::string language, const texture_pack::Pack* pack = nullptr);
    MenuSet(const MenuSet&) = delete;
    MenuSet& operator=(const MenuSet&) = delete;

    std::string pmb_path(std::int32_t n) const;
    // Null when the page file is missing or bad; remembered either way.
    MenuScene* scene(std::int32_t n) const;
    PageRef page(std::string_view name) const;

    VfsReadFn reader;
    std::string name;
    std::string language;
    MblFile flow;
    mutable std::map<std::int32_t, std::unique_ptr<MenuScene>> scenes;

private:
    const texture_pack::Pack* pack_ = nullptr;
};

} // namespace torv::menu::flow
