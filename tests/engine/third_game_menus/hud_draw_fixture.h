#pragma once

// The drawing tests' HUD: a software canvas, game fonts whose glyphs are solid 8 × 8 blocks
// with an advance of 8 (so a text's width tells its byte count), and display images that are
// solid squares of a colour named in the test.

#include "engine/third_game_menus/hud.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/font_files.h"
#include "tests/support/imgs_builder.h"
#include "tests/support/ui_canvas.h"
#include "tests/support/vxcm_builder.h"

#include <memory>
#include <string>
#include <vector>

namespace kelv::test {

inline std::string str_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

struct HudFont {
    std::string name;
    std::uint8_t cell_width = 20;
    std::uint8_t line_height = 16;
};

// Every HUD font by default; glyphs 0x20 to 0x7F, each 8 × 8 at the picture's corner.
inline std::string hud_font_file(std::vector<HudFont> fonts = {}) {
    if (fonts.empty())
        for (const char* n : {"sw_12", "sw_16", "sw_20", "speed", "meter", "gearr", "odo", "rank"}) fonts.push_back({n});
    std::vector<Ft01Font> out;
    for (const HudFont& h : fonts) {
        Ft01Font f;
        f.name = h.name;
        f.first = 0x20;
        f.last = 0x7F;
        f.cell_width = h.cell_width;
        f.line_height = h.line_height;
        f.ascent = 12;
        f.glyphs.assign(0x60, Ft01Glyph{0, 0, 8, 8, 8, 0, 0});
        f.texture = font_texture(4, 4, 1, [](int, std::uint32_t, std::uint32_t) { return 0x80FFFFFFu; });
        out.push_back(f);
    }
    return str_of(ft01_file(out).bytes);
}

struct HudPicture {
    std::string name;
    std::uint32_t tw = 3, th = 3; // 2^tw × 2^th
    std::uint32_t rgb = 0xFFFFFF; // red lowest
};

inline std::string hud_pack(const std::vector<HudPicture>& pictures) {
    std::vector<ImgsEntry> entries;
    std::vector<std::vector<std::uint8_t>> sets;
    for (const HudPicture& p : pictures) {
        entries.push_back({p.name, static_cast<std::uint32_t>(sets.size())});
        const std::uint32_t texel = p.rgb | 0x80000000u;
        sets.push_back(outline_set(p.tw, p.th, [=](std::uint32_t, std::uint32_t) { return texel; }));
    }
    return str_of(imgs_file(entries, sets));
}

struct HudDisc {
    MemoryVolume volume;
    torv::Vfs vfs;
    explicit HudDisc(const std::vector<VolumeFile>& files) : volume(files), vfs(volume.volume.get()) {}
};

class HudDraw : public UiCanvas {
protected:
    std::unique_ptr<torv::race::Hud> hud = std::make_unique<torv::race::Hud>();

    void SetUp() override {
        UiCanvas::SetUp();
        canvas(640, 480);
    }
    void TearDown() override {
        hud.reset();
        torv::race::clear_hud_tables();
        UiCanvas::TearDown();
    }

    // A new canvas (the HUD's textures stay valid only on the renderer they were made on, so
    // the HUD is made again) whose screen is the whole canvas.
    void canvas(int w, int h) {
        hud.reset();
        make_canvas(w, h);
        hud = std::make_unique<torv::race::Hud>();
        hud->set_screen({0, 0, static_cast<float>(w), static_cast<float>(h)});
    }

    void load(bool fonts, const std::vector<HudPicture>& pictures = {}) {
        std::vector<VolumeFile> files;
        if (fonts) files.push_back({"font/system.fnt", hud_font_file()});
        if (!pictures.empty()) files.push_back({"race/US/display.imgs", hud_pack(pictures)});
        HudDisc disc(files);
        hud->load(disc.vfs, renderer, "US", nullptr);
    }

    void load_fonts(const std::vector<HudFont>& fonts) {
        HudDisc disc({{"font/system.fnt", hud_font_file(fonts)}});
        hud->load(disc.vfs, renderer, "US", nullptr);
    }

    // Pixels of exactly this colour in the rectangle.
    int count(Pixel want, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, surface->h); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, surface->w); ++x)
                if (at(x, y) == want) ++n;
        return n;
    }

    // The surface's pixels as bytes.
    std::vector<std::uint8_t> pixels() {
        SDL_FlushRenderer(renderer);
        std::vector<std::uint8_t> out;
        for (int y = 0; y < surface->h; ++y) {
            const auto* row = static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch;
            out.insert(out.end(), row, row + surface->w * 4);
        }
        return out;
    }
};

inline bool near(float a, float b, float eps = 1e-3f) { return a - b <= eps && b - a <= eps; }

} // namespace kelv::test
