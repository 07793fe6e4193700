#pragma once

// The drawer of menu pages: walks a live page tree of the 640 × 480 page space onto the 2D
// renderer (window pixel = offset + scale × page unit, through a 2D affine), deciding per
// widget visibility, opacity, alpha, transform and clip, and draws text in the disc's FT01
// and kanji fonts, fills, nine-part frames, colour chips, graphs and pictures. Classes it
// does not draw go to the owner's face hook. Each drawn widget's box is recorded for
// pointer input.
//
// Fonts are read once at construction, a language's kanji font at the first project using
// it. Picture textures are keyed by their whole content (hashed once per decoded disc, pack
// or generated picture; the game state's kept pictures, which natives may rewrite in place,
// at each draw) and age by `frame`. Reader errors are logged once ("%s: %s", "Menu picture %s: %s") and
// never leave the drawer.
//
// Threads: the main thread only; the drawer owns every texture it makes.

#include "engine/gs/font_file.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"
#include "game/formats/kanji_font.h"
#include "game/menu/layout.h"
#include "game/menu_actors/face_settings.h"
#include "game/menu_actors/flash_movie.h"
#include "game/screens/mod_car_picture.h"
#include "game/menu_widgets/drawn_box.h"
#include "game/formats/menu_text.h"

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace torv {
struct CoreImage;
} // namespace torv

namespace kelv {

class App;

namespace menu {
class LiveWidget;
class Project;
} // namespace menu

using ButtonColors = std::array<menu::TextColor, 4>;

// The button colours of the game program, read once a run when a disc is open; white
// without a disc or when none are found. Logs "The program's button colours: %s".
ButtonColors program_button_colors(App& app);
// The same from a program provider, without keeping the result.
ButtonColors button_colors_of(const std::function<std::shared_ptr<const torv::CoreImage>()>& program);

// The points of a rounded rectangle's fan in page units: the centre, then four arcs of nine
// points; empty when the radius, limited to half the width and height, is not above 0.
std::vector<SDL_FPoint> rounded_fan(const menu::Rect& rect, float radius);

// The content key of a picture: a 64-bit FNV-1a hash over its size and every texel.
std::uint64_t picture_key(const torv::Tex1::Image& image);

class PageDrawer {
public:
    using FaceHook = std::function<void(const menu::LiveWidget&, menu::Project&, const std::string& page,
                                        const menu::Rect& rect, const SDL_FRect& pixels, float opacity)>;

    // What the drawer takes of its owner; tests hand these in directly.
    struct Services {
        SDL_Renderer* renderer = nullptr;
        // Reads a file of the virtual file system; empty without one.
        std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> read;
        ButtonColors buttons{};
        ModPictureSource mods;
        // The pictures that replace the fonts' textures, asked when the fonts are read; none
        // when empty.
        torv::texture_pack::PackSource texture_pack;
    };

    explicit PageDrawer(App& app);
    explicit PageDrawer(Services services);
    ~PageDrawer();
    PageDrawer(const PageDrawer&) = delete;
    PageDrawer& operator=(const PageDrawer&) = delete;

    void use(menu::Project& project);
    void draw(menu::Project& project, const menu::LiveWidget& root, float offset_x, float offset_y, float scale,
              int state, const menu::Affine& affine, float opacity);
    void draw_one(menu::Project& project, const std::string& page, const menu::LiveWidget& widget, float offset_x,
                  float offset_y, float scale, const menu::Affine& affine);
    // The size the text of a widget takes; the measuring service of the screens.
    void measure(const menu::LiveWidget& widget, float& width, float& height);

    void set_clip(const menu::Rect& rect);
    menu::Rect bounds(const menu::Rect& rect) const { return menu::bounds_of(affine_, rect); }

    // Primitives, in page units through the current affine.
    void fill(const menu::Rect& r, const std::vector<std::uint32_t>& colors, float opacity, bool additive,
              float radius);
    void quad(SDL_Texture* texture, const menu::Rect& r, const SDL_FPoint corners[4], const SDL_FColor colors[4],
              unsigned blend);
    void image(const std::string& path, const menu::Rect& r, const std::vector<std::uint32_t>& colors, float opacity,
               bool additive, const SDL_FPoint* corners, bool from_disk, const torv::Tex1::Image* picture);
    SDL_Texture* texture(const torv::Tex1::Image* picture);
    const torv::Tex1::Image* disk_image(const std::string& path);
    const torv::Tex1::Image* pack_image(const std::string& path);

    // Text.
    menu::TextStyle style_of(const menu::Widget& layout, torv::text::FontVariant* variant) const;
    const torv::text::LatinFont* font_of(const menu::Widget& layout, torv::text::FontVariant* variant,
                                         std::string* name) const;
    float width_of(const std::string& text, const menu::TextStyle& style) const;
    bool word_wrapper() const;
    std::string wrapped(const std::string& text, const menu::TextStyle& style, float width, const menu::Widget& layout,
                        bool drawing) const;
    std::string wrapped_words(const std::string& text, const menu::TextStyle& style, float width) const;
    std::string broken_characters(const std::string& text, const menu::TextStyle& style, float width) const;
    // The text shortened by whole characters and ended in "..." to fit the width.
    std::string abbreviated(const std::string& text, const menu::TextStyle& style, float width) const;
    SDL_Texture* atlas_of(const torv::text::LatinFont& font, torv::text::FontVariant variant);
    SDL_Texture* kanji_cell(const menu::KanjiFace& face, unsigned long palette, unsigned code, SDL_FRect& cell);
    // The number of placed kanji cells in a face's atlas.
    std::size_t kanji_slots(const menu::KanjiFace& face) const;

    // Vector movies ("FlashFace"): one loaded movie per key ("/" and the disc path, or the
    // page name, "|" and the project path) and one playback clock per widget; clocks of
    // widgets gone or not drawn for 600 frames are dropped.
    struct TextureDeleter {
        void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
    };
    struct SurfaceDeleter {
        void operator()(SDL_Surface* surface) const { SDL_DestroySurface(surface); }
    };
    // On the software renderer, an item's picture resampled once to the pixels it covers,
    // which the renderer would otherwise resample at every pass; made when the same item
    // shows on a later pass, dropped when a pass leaves it out.
    struct Resampled {
        std::unique_ptr<SDL_Texture, TextureDeleter> texture;
        std::uint64_t used = 0;
        bool failed = false;
        SDL_FColor tint{-1, -1, -1, -1}; // the colour and alpha modulation last set
    };
    struct Flash {
        bool tried = false;
        bool ready = false;
        menu::FlashMovie movie;
        std::vector<std::unique_ptr<SDL_Texture, TextureDeleter>> textures;
        // The decoded pictures, kept on the software renderer only.
        std::vector<std::unique_ptr<SDL_Surface, SurfaceDeleter>> pictures;
        // By picture, source texels (x, y, w, h) and covered size (w, h).
        std::map<std::array<int, 7>, Resampled> resampled;
        std::uint64_t resampled_pixels = 0;
        std::uint64_t resampled_pruned = 0;
    };
    struct Clock {
        std::weak_ptr<const void> widget;
        std::string key;
        std::int32_t restarts = 0;
        std::uint64_t start_frame = 0;
        double start_time = 0;
        std::uint64_t used = 0;
        double shown = 0; // the movie time of the last pass
    };
    void flash(const menu::LiveWidget& widget, const menu::Rect& rect, float opacity);

    // For native faces drawn in page units: a page point in window pixels through the current
    // transform, the renderer, the line height of a font (12 when unknown) and a text layout
    // drawn into a box as a "TextFace".
    SDL_FPoint page_pixel(float x, float y) const { return pixel(x, y); }
    SDL_Renderer* renderer() const { return services_.renderer; }
    float font_height(const std::string& font) const;
    void text_face(const menu::Widget& layout, const menu::Rect& rect, float opacity);
    const Clock* clock_of(const menu::LiveWidget& widget) const;
    const Flash* flash_of(const std::string& key) const;

    float side_margin = 0;
    std::uint64_t frame = 0;
    std::vector<menu::DrawnBox>* boxes = nullptr;
    FaceHook face_hook;
    int widgets_drawn = 0;

private:
    struct Over {
        const menu::LiveWidget* widget = nullptr;
        menu::Rect parent;
        float opacity = 1;
        std::uint32_t state = 0;
        menu::Affine affine;
    };
    struct Cached {
        SDL_Texture* texture = nullptr;
        std::uint64_t used = 0;
    };
    struct KanjiAtlas {
        SDL_Texture* texture = nullptr;
        std::map<std::pair<unsigned long, unsigned>, std::size_t> slots;
    };
    struct Tip {
        std::weak_ptr<const void> widget;
        std::string text;
        float width = 0;
        menu::ToolTipScroll scroll;
        std::uint64_t stepped = 0;
        std::uint64_t used = 0;
    };
    // A decoded picture with its content key, computed once.
    struct Kept {
        std::optional<torv::Tex1::Image> image;
        std::uint64_t key = 0;
    };

    void load_fonts();
    void widget(const menu::LiveWidget& w, const menu::Rect& parent, float opacity_in, const menu::Rect& clip,
                std::uint32_t inherited);
    void color_face(const menu::Widget& layout, const menu::Rect& r, const std::vector<std::uint32_t>& colors,
                    float opacity, bool additive, const menu::Rect& clip);
    void image_face(const menu::LiveWidget& w, const menu::Rect& r, const std::vector<std::uint32_t>& colors,
                    float opacity, bool additive, const menu::Rect& clip);
    void frame_face(const menu::Widget& layout, const menu::Rect& r, const std::vector<std::uint32_t>& colors,
                    float opacity, bool additive);
    void chip(const menu::Widget& layout, const menu::Rect& r, float opacity, const std::vector<std::uint32_t>& colors);
    void graph(const menu::Widget& layout, const menu::Rect& r, float opacity);
    void text(const menu::Widget& layout, const menu::Rect& rect, float opacity, const menu::Rect& clip,
              const menu::LiveWidget* identity, bool caret);
    void caret(const menu::Widget& layout, const std::string& before, float x, float y, float height,
               const menu::TextStyle& style, menu::TextColor colour, float opacity);
    void glyphs(const menu::LaidText& laid, const menu::TextStyle& style, torv::text::FontVariant variant,
                float opacity, const menu::TextColor* override, float dx, float dy);
    std::string face_text(const menu::Widget& layout) const;
    SDL_FPoint pixel(float x, float y) const;
    SDL_Texture* texture_of(const torv::Tex1::Image& image, std::uint64_t key);
    const torv::Tex1::Image* kept(std::map<std::string, Kept>& map, const std::string& name,
                                  std::optional<torv::Tex1::Image> image);

    Services services_;
    menu::Project* project_ = nullptr;
    std::string page_;
    float offset_x_ = 0;
    float offset_y_ = 0;
    float scale_ = 1;
    menu::Affine affine_;
    std::uint32_t pass_state_ = 0;
    std::vector<Over> overs_;
    bool deferring_ = true;

    std::vector<torv::text::FontFile> font_files_;
    std::map<std::string, const torv::text::LatinFont*, std::less<>> fonts_;
    std::map<std::string, menu::FontSpacing, std::less<>> spacing_;
    std::map<std::string, std::shared_ptr<const menu::KanjiFont>, std::less<>> kanji_fonts_;
    std::shared_ptr<const menu::KanjiFont> kanji_;

    std::map<std::uint64_t, Cached> cached_;
    std::map<std::pair<const torv::text::LatinFont*, torv::text::FontVariant>, SDL_Texture*> atlases_;
    std::map<const menu::KanjiFace*, KanjiAtlas> kanji_atlases_;
    std::map<const void*, Tip> tips_;
    std::map<std::string, Kept> disk_images_;
    std::map<std::string, Kept> generated_;
    std::set<std::string> tried_;
    // Content keys of the kept disc and generated pictures, by address (they are never moved).
    std::map<const torv::Tex1::Image*, std::uint64_t> image_keys_;
    std::map<std::string, Flash> flashes_;
    std::map<const void*, Clock> clocks_;
    std::uint64_t clocks_pruned_ = 0;
    std::vector<menu::FlashSprite> sprites_;
    std::vector<SDL_Vertex> flash_vertices_;
    std::vector<int> flash_indices_;
    // Content keys of the project's pack pictures, by address while the picture lives.
    std::map<const torv::Tex1::Image*, std::pair<std::weak_ptr<const torv::Tex1::Image>, std::uint64_t>> pack_keys_;
};

} // namespace kelv
