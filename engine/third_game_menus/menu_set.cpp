/*
 * Reads a menu's flow file at construction and its numbered scenes on demand, and joins the two
 * when a page is looked up by name. Scenes stay in a map owned by the set, which even the const
 * lookups fill, so concurrent calls need a lock outside.
 */
#include "engine/third_game_menus/menu_set.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/third_game_menus/menu_patches.h"
#include "engine/vfs/vfs.h"

#include <exception>
#include <utility>

namespace torv::menu::flow {

// The returned function keeps a reference, so the Vfs must outlive it and every copy.
VfsReadFn vfs_reader(const Vfs& vfs) {
    return [&vfs](const std::string& path) { return vfs.read(path); };
}

MenuSet::MenuSet(VfsReadFn reader_in, std::string name_in, std::string language_in, const texture_pack::Pack* pack)
    : reader(std::move(reader_in)), name(std::move(name_in)), language(std::move(language_in)), pack_(pack) {
    const std::string path = "menu/" + name + ".mbl";
    std::optional<std::vector<std::uint8_t>> bytes = reader ? reader(path) : std::nullopt;
    if (!bytes) throw FormatError("cannot read " + path);
    flow = MblFile::parse(*bytes);
    // Unlike the scene hook below, an exception from this one leaves the constructor.
    if (const auto& hook = menu_patches().mbl_patch) hook(name, reader, flow);
}

std::string MenuSet::pmb_path(std::int32_t n) const {
    return "menu/" + language + "/" + name + std::to_string(n) + ".pmb";
}

MenuScene* MenuSet::scene(std::int32_t n) const {
    // A null entry counts as found, so a number that failed to load is not read again.
    if (auto it = scenes.find(n); it != scenes.end()) return it->second.get();
    const std::string path = pmb_path(n);
    std::unique_ptr<MenuScene> loaded;
    std::optional<std::vector<std::uint8_t>> bytes = reader(path);
    if (!bytes) {
        log_message(LogLevel::Warn, "menu: cannot load [%s]", path.c_str());
    } else {
        try {
            loaded = std::make_unique<MenuScene>(MenuScene::load(*bytes, path, pack_));
        } catch (const std::exception& e) {
            log_message(LogLevel::Warn, "menu: %s: %s", path.c_str(), e.what());
        }
        if (loaded) {
            if (const auto& hook = menu_patches().scene_patch) {
                // A throwing hook costs only a warning: the scene is kept with whatever the hook
                // had changed by then.
                try {
                    hook(name, n, *this, loaded.get());
                } catch (const std::exception& e) {
                    log_message(LogLevel::Warn, "menu: %s: %s", path.c_str(), e.what());
                }
            }
        }
    }
    MenuScene* out = loaded.get();
    scenes.emplace(n, std::move(loaded));
    return out;
}

MenuSet::PageRef MenuSet::page(std::string_view page_name) const {
    PageRef ref;
    const int index = flow.find_page(page_name);
    if (index >= 0) ref.flow_page = &flow.pages[static_cast<std::size_t>(index)];
    std::int32_t number = 1;
    if (ref.flow_page) {
        // Read as signed 16 bits, 0xFFFF becomes -1; values below 2 and unknown pages use scene 1,
        // while 3 picks scene 3.
        const auto signed_scene = static_cast<std::int16_t>(ref.flow_page->scene);
        if (signed_scene > 1) number = signed_scene;
    }
    ref.scene = scene(number);
    if (ref.scene) ref.page = ref.scene->file.find_page(page_name);
    return ref;
}

} // namespace torv::menu::flow
