#pragma once

// Page drawer tests: SDL's software renderer over a 640 × 480 RGBA surface, a disc volume
// in memory behind a torv::Vfs with FT01 fonts built in code, a menu project of one page and
// its live tree.

#include "engine/base/log.h"
#include "engine/vfs/vfs.h"
#include "game/menu/project.h"
#include "game/menu_pages/page_drawer.h"
#include "game/menu_widgets/widgets.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/menu_widgets/widget_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/ui_canvas.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

// Glyph code c (0x20 to 0x7E) sits at ((c - 0x20) % 32 × 8, (c - 0x20) / 32 × 10), 8 × 10,
// advancing 10; the space is empty. Variant 0 is red, variant 1 white (or `second`).
inline Ft01Font page_font(const std::string& name, std::uint32_t second = 0x80FFFFFFu) {
    Ft01Font f;
    f.name = name;
    f.first = 0x20;
    f.last = 0x7E;
    f.cell_width = 16;
    f.line_height = 16;
    f.ascent = 12;
    f.kanji_height = 16;
    f.kanji_advance = 16;
    for (std::uint16_t c = f.first; c <= f.last; ++c) {
        Ft01Glyph g;
        const int i = c - 0x20;
        g.y_offset = -10;
        g.width = c == 0x20 ? 0 : 8;
        g.height = c == 0x20 ? 0 : 10;
        g.advance = 10;
        g.picture_x = static_cast<std::uint8_t>((i % 32) * 8);
        g.picture_y = static_cast<std::uint16_t>((i / 32) * 10);
        f.glyphs.push_back(g);
    }
    f.texture = font_texture(8, 5, 2, [second](int k, std::uint32_t, std::uint32_t) {
        return k == 0 ? 0x800000FFu : second;
    });
    return f;
}

inline std::string text_bytes(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A Tex1 set of one 2^tw × 2^th CT32 texture of one colour (console alpha, 0x80 opaque).
inline std::vector<std::uint8_t> plain_picture(std::uint32_t tw, std::uint32_t th, std::uint32_t texel) {
    return font_texture(tw, th, 1, [texel](int, std::uint32_t, std::uint32_t) { return texel; });
}

class PageCanvas : public UiCanvas {
protected:
    void SetUp() override {
        UiCanvas::SetUp();
        make_canvas(640, 480);
        torv::log_set_level(torv::LogLevel::Info);
        rt = kit.runtime();
    }

    void TearDown() override {
        drawer.reset();
        if (tree) tree->clear();
        UiCanvas::TearDown();
    }

    // The disc's files and the drawer over them; the fonts "sw_16" and, on request, "hn_14".
    void start(std::vector<VolumeFile> more = {}, bool hn_14 = false) {
        std::vector<Ft01Font> fonts{page_font("sw_16")};
        if (hn_14) fonts.push_back(page_font("hn_14"));
        if (with_fonts) files.push_back({"font/menu.fnt", text_bytes(ft01_file(fonts).bytes)});
        for (auto& f : more) files.push_back(std::move(f));
        volume = std::make_unique<MemoryVolume>(files);
        vfs = std::make_unique<torv::Vfs>(volume->volume.get());
        PageDrawer::Services services;
        services.renderer = renderer;
        services.read = [this](const std::string& path) { return vfs->read(path); };
        for (auto& c : services.buttons) c = menu::TextColor{255, 255, 255, 255};
        services.mods = mods;
        drawer = std::make_unique<PageDrawer>(std::move(services));
    }

    // A project "p" whose root holds the page; the live page tree.
    std::shared_ptr<menu::LiveWidget> page(const LayoutWidget& page_layout) {
        kit.add_project("p", layout_root("Root", {page_layout}));
        project = std::make_shared<menu::Project>(kit.files.reader(), "p", language);
        tree = build_tree(rt->vm().root, layout_root("Root", {page_layout}), rt.get());
        return tree->children.front();
    }

    void draw(const menu::LiveWidget& root, float scale = 1, float offset_x = 0, float offset_y = 0) {
        drawer->draw(*project, root, offset_x, offset_y, scale, 0, menu::Affine{}, 1);
        SDL_FlushRenderer(renderer);
    }

    // The colour of the first lit pixel in the rectangle, black when none is lit.
    Pixel first_lit(int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = at(x, y);
                if (p.r || p.g || p.b) return p;
            }
        return Pixel{0, 0, 0, 255};
    }

    std::vector<VolumeFile> files;
    std::unique_ptr<MemoryVolume> volume;
    std::unique_ptr<torv::Vfs> vfs;
    ModPictureSource mods;
    std::unique_ptr<PageDrawer> drawer;
    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    std::shared_ptr<menu::Project> project;
    std::shared_ptr<menu::LiveWidget> tree;
    std::string language = "US";
    bool with_fonts = true;
};



inline LayoutWidget colour_face(const std::string& name, double x, double y, double w, double h,
                                const std::vector<std::vector<std::string>>& colours) {
    LayoutWidget face = boxed("ColorFace", name, x, y, w, h);
    std::vector<LayoutWidget::Item> items;
    for (const auto& c : colours) items.push_back({"color", c, nullptr});
    face.list("color", items);
    return face;
}

} // namespace kelv::test
