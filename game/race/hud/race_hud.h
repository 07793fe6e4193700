#pragma once

// The full edition's race HUD: its resources from the disc (the three font files, the race
// display pack of a language folder, the race texts, the places and dial faces of the program
// image, the course map and logo), where its 640 x 480 design canvas lies in the window's
// W x 360 logical area (W = game_area::g_width), the primitives every HUD drawing uses, and
// the frame drawn from a HudState (counters, times, words, meter panels, map, gauges) with the
// race screen's overlays (licence targets, monitor gauges, map views, chips, boxes, strips).
// Geometry that is no number or lies beyond 65,536 logical units is not drawn.
//
// Files read (through the file system; a missing one is no error): "font/system.fnt",
// "font/menu.fnt", "font/race.fnt", "race_display/vx4/<folder>/display.gpb" for the disc's
// language folder, then "US", "GB", "JP" (the first image pack wins), and
// "rtext/raceUS.rt2", "rtext/raceGB.rt2", "rtext/raceJP.rt2" (the first RT03 or RT02 table).
//
// Failures are logged as warnings and never thrown: "Race display: %s" for a load that
// failed (the HUD is then not ready), "Race display: picture %s: %s" once per picture that
// does not decode, "Race display: the course's logo: %s", and for a full-edition disc whose
// HUD is not ready "Race display: the disc's program or files are not the ones its places
// were read from; a plain read-out is shown". A picture the pack lacks draws nothing and is
// looked up once.
//
// Threads: render thread only. The canvas state below (shrink, lift, push, text frame) is
// process-wide and unguarded, shared by every HUD object.

#include "engine/base/program_image.h"
#include "engine/gs/font_file.h"
#include "engine/gs/text_layout.h"
#include "engine/ui/pointer_input.h"
#include "game/program/program_tables.h"
#include "game/race/hud/display_layout.h"
#include "game/race/hud/hud_state.h"
#include "game/race/movie/strobe_movie.h"
#include "game/race/movie/strobe_player.h"

#include <SDL3/SDL_render.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace torv {
class Vfs;
namespace texture_pack {
class Pack;
}
} // namespace torv

namespace kelv {

// The canvas state every HUD primitive maps through.
namespace hud {

struct Shrink {
    float scale = 1;
    float cx = 0;
    float cy = 0;
    float extra_y = 0;
    bool operator==(const Shrink&) const = default;
};

struct Push {
    float x = 0;
    float y = 0;
    bool operator==(const Push&) const = default;
};

Shrink shrink();
void set_shrink(const Shrink& shrink);
// Canvas units added to every primitive's y (not to RaceHud::canvas).
float canvas_lift();
void set_canvas_lift(float lift);
// A split-screen player's half.
Push canvas_push();
void set_canvas_push(const Push& push);
// The console text frame of split-screen texts; none: single_frame of the free width.
std::optional<race::DisplayFrame> hud_frame();
void set_hud_frame(const std::optional<race::DisplayFrame>& frame);
// All four back to their first values (no shrink, no lift, no push, no frame).
void reset_canvas_state();

// The game area's free width and height around the canvas, in canvas units, and the
// logical units per canvas unit, for the width W.
struct CanvasScale {
    float k = 0.75f;
    float hfree = 0;
    float vfree = 0;
};
CanvasScale canvas_scale(float width);

// The 256 colours (red in the lowest byte, alpha 0x80 and above opaque, else scaled to 255)
// a movie gradient's stops give from t = 0 to 1; all zero without stops.
std::array<std::uint32_t, 256> gradient_ramp(const race::StrobeMovie::Gradient& gradient);

} // namespace hud

class RaceHud {
public:
    // What the HUD loads from: the owning screen's renderer, file system and disc, or a test's.
    struct Sources {
        SDL_Renderer* renderer = nullptr;
        const torv::Vfs* vfs = nullptr;
        const torv::texture_pack::Pack* texture_pack = nullptr;
        std::shared_ptr<const torv::CoreImage> program;
        // The records that name the program's release; none: the shipped ones.
        std::optional<std::vector<sim::ReleaseCode>> release_records;
        std::string region = "us";
        std::string country = "US";
        bool forelap = false;
    };

    struct Picture {
        SDL_Texture* texture = nullptr; // owned by the HUD; null: nothing to draw
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    struct FontSpec {
        const torv::text::LatinFont* font = nullptr;
        float scale_x = 1;
        float scale_y = 1;
        std::int32_t variant = 0;
    };

    // Alignment bit of draw_text: x is a canvas x, and the low bits 3 (centre) or 2 (right)
    // move the text by half or all its width.
    static constexpr int kCanvasAlign = 0x100;

    // `course_map`: the course map bytes of the course scene (empty for none).
    RaceHud(const Sources& sources, std::span<const std::uint8_t> course_map);
    ~RaceHud();
    RaceHud(const RaceHud&) = delete;
    RaceHud& operator=(const RaceHud&) = delete;

    bool ready() const;
    bool split_ready() const;
    void set_mph(bool mph);
    bool mph() const;
    // Another language folder's pack and texts; a folder without a pack changes nothing.
    void set_language(const torv::Vfs* vfs, const std::string& language);
    // The folder the pack came from; empty without one.
    const std::string& pack_folder() const;
    void set_course_logo(std::span<const std::uint8_t> tex1);
    const Picture& course_logo() const;
    // The race text of a key ("RaceDisplay" first, then every section), else `fallback`.
    std::string word(std::string_view key, std::string_view fallback) const;
    // The same, else the key.
    std::string word(std::string_view key) const { return word(key, key); }

    // Where the canvas lies in logical units; `anchor` -1 top, 0 centre, +1 bottom.
    static race::DisplayRect canvas(float anchor);

    // The primitives, in canvas units through the canvas mapping.
    FontSpec font(std::string_view name, float size_percent, std::int32_t variant) const;
    const Picture& picture(const std::string& name);
    void draw_picture(const Picture& picture, const race::DisplayRect& rect, std::uint32_t colour, float alpha,
                      float width_share, bool raw_colour);
    // Laid out through the console text frame; returns the x a caller puts a picture left of.
    float draw_text(const FontSpec& spec, float x, float y, int align, std::uint32_t colour, float alpha,
                    std::string_view text, float extra_scale = 1);
    // Laid out in canvas units; a `max_width` above 0 narrows the text to fit.
    void draw_menu_text(std::string_view font_name, std::int32_t variant, float x, float y, torv::text::HAlign align,
                        std::uint32_t colour, float alpha, std::string_view text, float max_width, float scale_x,
                        float scale_y);
    void fill(const race::DisplayRect& rect, std::uint8_t red, std::uint8_t green, std::uint8_t blue, float alpha);

    // One frame from the state, the side places pushed out by `wide_push` display units (the
    // owning screen's push for its picture width). Draws nothing when not ready or in a replay
    // at opacity 0; the canvas state, the wide push, the half extra and the touch shift hold
    // their values from before when it returns.
    void draw(const HudState& state, float wide_push);
    // The canvas point of the event line in the layout draw would pick; false in a split race
    // or without the place.
    bool event_line_at(const HudState& state, float& x, float& y) const;

    // The race screen's overlays.
    struct Mark {
        float x = 0;
        float z = 0;
        bool rival = false;
    };
    struct Letter {
        float x = 0;
        float z = 0;
        char letter = 0;
    };
    void draw_license_targets(const HudState& state);
    void draw_monitor_tires(float x, float y, float alpha, const HudState& state);
    // In window units: the map at (x, y), `scale` times its size, with centred marks.
    void draw_map_on_screen(float x, float y, float scale, std::span<const Mark> marks, float alpha);
    // The map in a square of `size` centred on (x, y), one letter an entry, the entry at
    // `highlight` in orange.
    void draw_map_box(float x, float y, float size, std::span<const Letter> letters, int highlight);
    // Bands of the colour words whose bit 24 is set, under "chip_metalic" or "chip_solid".
    void draw_chip(float x, float y, float w, float h, const std::array<std::uint32_t, 4>& colours);
    void draw_box(float x, float y, float w, float h, std::uint32_t colour, float alpha);
    // The bottom help strip at full opacity.
    void draw_strip(std::string_view text);

    // A vector movie's external place, in canvas units.
    struct MovieExternal {
        std::string name;
        float x = 0;
        float y = 0;
        float scale = 0;
        float alpha = 0;
    };
    // Paints the player's display list on the canvas with the movie's fills and the HUD's
    // fonts and texts; one MovieExternal an external record when `externals` is given. The
    // movie must outlive the HUD's use of it (its pictures are cached by its address).
    void draw_movie(const race::StrobeMovie& movie, const race::StrobePlayer& player,
                    std::vector<MovieExternal>* externals = nullptr);
    // The frame's pointer moves and clicks passed to the player in stage units; true when a
    // click hit a button.
    bool point_movie(std::span<const torv::PointerInput::Action> actions, race::StrobePlayer& player);

    struct Impl;

private:
    struct Painter;
    const race::DisplayLayout* pick_layout(const HudState& state) const;

    std::unique_ptr<Impl> impl_;
};

} // namespace kelv
