#pragma once

// A pmb page file made drawable: the parsed file with every picture decoded to RGBA once at
// load, the layer visibility rules and the z-ordered draw list of a page. ElementDraw is the
// request to draw one element or effect; producers fill it and only the menu renderer reads it.
//
// Page units: a page is 640 x 448, x to the right, y upward from the bottom edge.

#include "engine/gs/pmb.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Vfs;
}
namespace torv::texture_pack {
class Pack;
}

namespace torv::menu {

// The drawing order key of an element: the bits of its third word as a float.
inline float element_z(const Element& e) { return std::bit_cast<float>(e.value3); }

struct MenuImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels; // RGBA, rows top to bottom; empty when the picture failed
};

struct SceneOptions {
    std::vector<std::int32_t> layers; // per layer: negative keeps the default, 0 hides, else shows
    std::int32_t selected = -1;
    bool page_elements = true;
    bool layer_texts = true;
};

struct DrawItem {
    const Element* element = nullptr;
    std::int32_t layer = -1; // -1 for a page element
    bool text = false;
};

enum class ElementEffect : std::uint8_t { none = 0, flash = 1, glow = 2, fill = 3, ring = 4, quad = 5 };

struct MenuRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct MenuScene;

struct ElementDraw {
    using Rgba = std::array<float, 4>;

    const MenuScene* scene = nullptr; // null: the renderer's current scene
    const Element* element = nullptr;
    bool text = false;
    float alpha = 1;

    float dx = 0, dy = 0; // page units, dy up
    float scale = 1;
    float brightness = 1;
    std::array<float, 3> tint{1, 1, 1};
    std::array<float, 4> corner_alpha{1, 1, 1, 1}; // top-left, top-right, bottom-right, bottom-left
    bool use_corner_colors = false;
    std::array<Rgba, 4> corner_colors{}; // bottom-left, bottom-right, top-right, top-left
    bool additive = false;

    std::uint8_t effect = 0; // ElementEffect; any other non-zero value draws as a fill
    float effect_a = 0;
    float effect_b = 0;
    float ring_width = 0.3f;
    Rgba effect_color{0, 0, 0, 1};
    std::array<std::array<float, 2>, 4> points{};

    bool use_rect = false;
    MenuRect rect;
    bool clip = false;
    MenuRect clip_rect;
    float depth = 0;

    float text_dx = 0;
    bool clip_text = false;
    std::int32_t visible_bytes = -1;
    bool pad_text = false;
    std::shared_ptr<const std::string> text_override;
    bool hide_body = false;
    bool use_text_color = false;
    std::array<float, 3> text_color{1, 1, 1};
    bool overlay = false;
};

struct MenuScene {
    std::string name;
    PmbFile file;
    std::vector<MenuImage> images;
    std::size_t failed_images = 0;

    MenuScene() = default;
    MenuScene(MenuScene&&) = default;
    MenuScene& operator=(MenuScene&&) = default;
    MenuScene(const MenuScene&) = delete;
    MenuScene& operator=(const MenuScene&) = delete;

    // Throws the page-file reader's FormatError; a picture that fails is logged, counted and
    // left empty. `pack`: replacement pictures, or none.
    static MenuScene load(std::span<const std::uint8_t> bytes, std::string name,
                          const texture_pack::Pack* pack = nullptr);
    // "cannot read <path>" for a missing file.
    static MenuScene load(const Vfs& vfs, const std::string& path, const texture_pack::Pack* pack = nullptr);

    // Out-of-range page or layer throws std::out_of_range.
    bool default_layer_visible(std::size_t page, std::size_t layer) const;
    bool layer_visible(std::size_t page, std::size_t layer, const SceneOptions& options) const;

    // Empty for a page out of range.
    std::vector<DrawItem> draw_list(int page, const SceneOptions& options) const;
};

// Full paths of the files of "menu/" or "menu/<language>/" that end with `suffix`.
std::vector<std::string> list_menu_files(const Vfs& vfs, std::string_view language, std::string_view suffix);

} // namespace torv::menu
