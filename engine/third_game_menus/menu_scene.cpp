/*
 * Turns the bytes of a page file into a scene whose pictures are already decoded, then answers
 * which layers of a page show and in what order its elements come. Loading by path reads the bytes
 * and passes them to the loader that takes a span, which parses the file and then decodes picture
 * by picture. A draw list points into the scene's own parsed file, so it is valid only while those
 * pages stay alive and unchanged. The visibility queries and the draw list apply one rule in
 * separate code, so a change to either belongs in both.
 */
#include "engine/third_game_menus/menu_scene.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"
#include "engine/vfs/vfs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <stdexcept>

namespace torv::menu {

namespace {

// Uploads the set into a fresh GsMemory and decodes texture 0 from it. The pack gets its turn
// before size and pixels are copied out.
MenuImage decode_picture(std::span<const std::uint8_t> set_bytes, const texture_pack::Pack* pack) {
    Tex1 set = Tex1::parse(set_bytes);
    if (set.textures.empty()) throw FormatError("empty Tex1 set");
    auto memory = std::make_unique<GsMemory>();
    set.upload(set_bytes, *memory);
    Tex1::Image image = set.decode(*memory, 0);
    texture_pack::replace_decoded(pack, set_bytes, 0, image);
    MenuImage out;
    out.width = image.width;
    out.height = image.height;
    out.pixels.resize(image.pixels.size() * 4);
    // Red sits in a pixel's lowest byte, so little-endian memory already reads R, G, B, A:
    // 0x80332211 is stored as 11 22 33 80. The loop below builds the same order with shifts.
    if constexpr (std::endian::native == std::endian::little) {
        if (!image.pixels.empty()) std::memcpy(out.pixels.data(), image.pixels.data(), out.pixels.size());
        return out;
    }
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint32_t p = image.pixels[i];
        out.pixels[4 * i] = static_cast<std::uint8_t>(p);
        out.pixels[4 * i + 1] = static_cast<std::uint8_t>(p >> 8);
        out.pixels[4 * i + 2] = static_cast<std::uint8_t>(p >> 16);
        out.pixels[4 * i + 3] = static_cast<std::uint8_t>(p >> 24);
    }
    return out;
}

const Layer& layer_at(const PmbFile& file, std::size_t page, std::size_t layer) {
    return file.pages.at(page).layers.at(layer);
}

} // namespace

MenuScene MenuScene::load(std::span<const std::uint8_t> bytes, std::string name, const texture_pack::Pack* pack) {
    MenuScene scene;
    scene.name = std::move(name);
    scene.file = PmbFile::parse(bytes);
    // Sized up front so that picture i of the file stays at index i even when an earlier one
    // fails.
    scene.images.resize(scene.file.images.size());
    for (std::size_t i = 0; i < scene.images.size(); ++i) {
        try {
            std::vector<std::uint8_t> set = scene.file.image_data(bytes, i);
            scene.images[i] = decode_picture(set, pack);
        } catch (const std::exception& e) {
            scene.images[i] = MenuImage{};
            ++scene.failed_images;
            log_message(LogLevel::Warn, "%s: image %zu: %s", scene.name.c_str(), i, e.what());
        }
    }
    return scene;
}

MenuScene MenuScene::load(const Vfs& vfs, const std::string& path, const texture_pack::Pack* pack) {
    std::optional<std::vector<std::uint8_t>> bytes = vfs.read(path);
    if (!bytes) throw FormatError("cannot read " + path);
    return load(*bytes, path, pack);
}

// A page with layers "defaultLayer", "a" shows only the first; one with "a", "hidden" shows only
// "a".
bool MenuScene::default_layer_visible(std::size_t page, std::size_t layer) const {
    const Layer& l = layer_at(file, page, layer);
    const auto& layers = file.pages[page].layers;
    const bool has_default = std::any_of(layers.begin(), layers.end(), [](const Layer& x) { return x.name == "defaultLayer"; });
    if (has_default) return l.name == "defaultLayer";
    return l.name != "hidden";
}

bool MenuScene::layer_visible(std::size_t page, std::size_t layer, const SceneOptions& options) const {
    // Called for its range check alone; without it an override could answer for a layer the page
    // lacks.
    layer_at(file, page, layer);
    if (layer < options.layers.size() && options.layers[layer] >= 0) return options.layers[layer] != 0;
    return default_layer_visible(page, layer);
}

std::vector<DrawItem> MenuScene::draw_list(int page, const SceneOptions& options) const {
    std::vector<DrawItem> items;
    if (page < 0 || static_cast<std::size_t>(page) >= file.pages.size()) return items;
    const Page& p = file.pages[static_cast<std::size_t>(page)];
    // The default rule asks once whether the page has a "defaultLayer", not once a layer.
    const bool has_default =
        std::any_of(p.layers.begin(), p.layers.end(), [](const Layer& x) { return x.name == "defaultLayer"; });
    // The override list may be shorter than the page: with {-1, 0}, layer 0 follows the default,
    // layer 1 is hidden and layer 2 follows the default again.
    for (std::size_t li = 0; li < p.layers.size(); ++li) {
        const std::string& name = p.layers[li].name;
        const bool visible = li < options.layers.size() && options.layers[li] >= 0
                                 ? options.layers[li] != 0
                                 : (has_default ? name == "defaultLayer" : name != "hidden");
        if (!visible) continue;
        const Layer& l = p.layers[li];
        const auto index = static_cast<std::int32_t>(li);
        for (const Element& e : l.elements) items.push_back({&e, index, false});
        if (options.layer_texts)
            for (const Element& e : l.alt_elements) items.push_back({&e, index, true});
    }
    if (options.page_elements) {
        for (std::size_t k = 0; k < p.elements.size(); ++k) {
            const Element& e = p.elements[k];
            // The selected element gives its slot to its first child, whose own z then counts in
            // the sort; without children it stays itself.
            const bool chosen = options.selected >= 0 && static_cast<std::size_t>(options.selected) == k && !e.children.empty();
            items.push_back({chosen ? &e.children.front() : &e, -1, false});
        }
    }
    // Stable, so equal z keeps the order of collection: layer by layer, elements before texts,
    // page elements last.
    std::stable_sort(items.begin(), items.end(),
                     [](const DrawItem& a, const DrawItem& b) { return element_z(*a.element) < element_z(*b.element); });
    return items;
}

std::vector<std::string> list_menu_files(const Vfs& vfs, std::string_view language, std::string_view suffix) {
    std::string folder = "menu/";
    if (!language.empty()) {
        folder += language;
        folder += '/';
    }
    std::vector<std::string> out;
    for (const std::string& entry : vfs.list_dir(folder)) {
        // The length test has to come before the compare, where the unsigned subtraction would
        // wrap for an entry shorter than the suffix.
        if (entry.empty() || entry.back() == '/' || entry.size() < suffix.size()) continue;
        if (entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        out.push_back(folder + entry);
    }
    return out;
}

} // namespace torv::menu
