#pragma once

// The third game's race HUD: its pictures and fonts, the course map, the record the race fills
// each frame, the text forms and scales its elements share, and its drawing: the frame by the
// mode's rows on the design canvas (hud_canvas.h), the split-screen view, the pause strips,
// the replay logo and the data logger. Bad values never reach SDL's geometry: NaN needle,
// steering and pedal values count as 0, NaN map points are not drawn, targets without area
// and screens of 80 pixels or less draw nothing, and at most 20 lap-list lines are drawn.
//
// Files it reads: the game fonts (GameFonts::load) and the first display image pack among
// "race/<folder>/display.imgs" for the folder asked, "US", "UK" and "JP" that is an IMGS pack;
// the course map is handed in as bytes (course_map_file.h). Every picture except "tire_gage"
// is offered to the texture pack; the stored size stays the disc picture's.
// What it logs: WARN "HUD: <error>" when the pack is damaged (the images before it stay),
// WARN "HUD: course map: <error>" when the map's texture set is, and INFO
// "HUD: <n> display images, fonts loaded|missing" at the end of load. Nothing is thrown.
//
// Threads: every call runs on the thread that owns the renderer, which outlives the HUD; the
// canvas is process-wide, so two HUDs never draw at the same time.

#include "engine/gs/game_fonts.h"
#include "engine/gs/tex1.h"
#include "engine/race_hud/hud_tables.h"
#include "engine/third_game_menus/hud_canvas.h"

#include <SDL3/SDL.h>

#include <array>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torv {
class Vfs;
namespace texture_pack {
class Pack;
}
} // namespace torv

namespace torv::race {

// One event text line under the event row.
struct HudEventLine {
    std::string text;          // game bytes
    std::uint8_t large = 0;    // non-zero: the larger font
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    float dx = 0.0f;           // offset from the event row, design units
    float dy = 0.0f;
};

struct SpeedScale {
    std::int32_t steps = 2;    // 2, 3 or 4
    float full_scale = 0.0f;   // steps × 80 km/h, or × 50 mph
    std::string_view face;     // speedometer face image
    float minor = 10.0f;       // 10 for km/h, 5 for mph
};

// The game fonts' dash glyph.
inline constexpr char kHudDash = 0x7F;

// One frame's input to the HUD. Positions marked design are on the 640-unit canvas; times are
// seconds, a negative time meaning none.
struct HudData {
    HudMode mode = HudMode::Race; // whose rows place the elements
    std::uint8_t show = 0;        // 0x01 dials, 0x02 info line, 0x04 laps, times and events,
                                  // 0x08 map, 0x10 steering, 0x20 tyre gauge, 0x40 pedals
    std::uint8_t racing = 0;      // 1: position and centre line
    float speed = 0.0f;           // km/h
    float rpm = 0.0f;
    float rev_limit = 0.0f;       // picks the rev counter face and full scale
    float redline = 0.0f;         // start of the red zone (0: none)
    float top_speed = 0.0f;       // km/h; picks the speedometer scale
    std::uint8_t mph = 0;
    std::uint8_t has_boost = 0;
    float boost = 0.0f;           // -1 to 1
    std::int32_t gear = 0;        // negative reverse, 0 neutral
    std::uint8_t transmission_flag = 0;
    std::uint8_t twin_dials = 0;  // also picks the row variant: twin_dials ^ 1
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;        // -1 full left to 1 full right
    std::int32_t lap = 0;
    double lap_time = 0.0;
    double last_lap = 0.0;
    double best_lap = 0.0;
    double total_time = 0.0;
    std::vector<double> lap_times; // oldest first
    std::int32_t laps_listed = 0;  // number of the lap list's newest line
    std::int32_t lap_list_lines = 0; // at most 20 are drawn
    double record_time = 0.0;      // of time lines 7, 8, 9 and 13
    std::uint8_t record_mark = 0;  // time line 9 without label, mark_rect reserved
    std::uint8_t hide_lap_line = 0;
    std::uint8_t wrong_way = 0;
    std::string message;           // game bytes
    std::uint8_t message_alert = 0;
    std::int32_t total_laps = 0;   // below 1: unknown
    std::int32_t position = 0;     // 1-based
    std::int32_t cars = 0;
    double countdown = 0.0;        // seconds to the start; negative when over
    std::string info_text;         // game bytes
    SDL_FPoint player_pos{};       // course position
    std::vector<SDL_FPoint> opponents;
    std::uint8_t two_player = 0;
    double finish_time = 0.0;      // seconds since the finish, negative before it
    std::int32_t winner = 0;       // 1-based
    SDL_FRect safe_rect{};         // screen pixels the HUD may use
    std::vector<SDL_FRect> obstacles;
    std::array<double, 3> best_times{};
    float best_speed = 0.0f;       // km/h
    std::uint8_t tyre_gauge = 0;
    std::array<std::int32_t, 4> tyre_levels{};
    std::uint8_t lock_4_3 = 0;     // no wide margin
    std::uint8_t auto_drive = 0;
    double odometer = 0.0;         // km
    double trip = 0.0;             // m
    std::int32_t lamp1_state = 0;  // 0 off, 1 on, 2 blinking
    std::int32_t lamp2_state = 0;
    std::uint8_t lamp3_on = 0;
    std::uint8_t lamp4_on = 0;
    std::uint8_t gear_lit = 0;
    std::int32_t suggested_gear = 0; // 0 or below: none
    std::uint8_t suggest_blink = 0;
    std::string title;             // game bytes
    float title_alpha = 0.0f;      // 0 to 1
    std::vector<HudEventLine> events;
    std::uint8_t event_icon = 0;   // bit 0: icon_rect reserved
    SDL_FPoint icon_offset{};      // from the event row
    float throttle_ref = 0.0f;     // negative: none
    float brake_ref = 0.0f;        // negative: none
    std::uint8_t capacity_shown = 0;
    float capacity_level = 0.0f;   // 0 to 1
    std::uint8_t capacity_active = 0;
};

// The text of a race position: the number and "st", "nd", "rd" or "th" ("11th" to "13th").
std::string rank_ordinal(std::int32_t n);

// Where the split-screen view puts its elements, in design units of one view.
struct SplitLayout {
    float view_w = 0, view_h = 0, ref_w = 0, ref_h = 0;
    float position_x = 0, position_y = 0;
    float lap_x = 0, lap_y = 0;
    float time_x = 0;
    float time_y[3] = {0, 0, 0};
    float map_x = 0, map_y = 0;
    float speed_x = 0, speed_y = 0;
    float rev_x = 0, rev_y = 0, rev_w = 0, rev_h = 0; // right and bottom edges, size
    float gear_x = 0, gear_y = 0;
    float title_x = 0, title_y = 0;
    float centre_y = 0;
};

// The built-in layout of the stacked (4:3) or side-by-side view moved by the difference between
// the disc's rows and the built-in rows of the battle mode; `event_width` gets the event row's
// width, or 320 (4:3) or 384 when it has none.
SplitLayout split_layout(bool four_three, float& event_width);

class Hud {
public:
    // A display image: the texture the HUD owns and the picture's size as the disc gives it.
    struct Image {
        SDL_Texture* texture = nullptr;
        float w = 0.0f;
        float h = 0.0f;
    };
    struct Size {
        float w = 0.0f;
        float h = 0.0f;
    };

    Hud() = default;
    ~Hud();
    Hud(const Hud&) = delete;
    Hud& operator=(const Hud&) = delete;

    // Loads the game fonts and the display images; keeps what an earlier call installed
    // unless a picture of the same name replaces it. `pack`: the texture pack, null for none.
    void load(const Vfs& vfs, SDL_Renderer* renderer, std::string_view folder, const texture_pack::Pack* pack);
    // Replaces the course map from a course map file's bytes. Too short or another magic: no
    // map, nothing logged; the header is stored before the picture is read, and a picture
    // offset at or past the end gives no map, nothing logged.
    void set_course_map(SDL_Renderer* renderer, std::span<const std::uint8_t> bytes, const texture_pack::Pack* pack);
    // The display image of exactly this name, or null.
    const Image* image(std::string_view name) const;

    text::GameFonts& fonts() { return fonts_; }
    bool fonts_loaded() const { return fonts_loaded_; }
    const std::map<std::string, Image, std::less<>>& images() const { return images_; }
    SDL_Texture* course_map() const { return course_map_; }
    Size course_map_size() const { return course_map_size_; }
    // Tyre areas 1 to 4 and the outline cut from "tire_gage"; null textures until it loads.
    const std::array<Image, 4>& tyre_masks() const { return tyre_masks_; }
    const Image& tyre_outline() const { return tyre_outline_; }
    SDL_FPoint map_origin() const { return map_origin_; }
    float map_scale() const { return map_scale_; }
    float map_rotation() const { return map_rotation_; } // radians
    // Where the caller puts the event icon and the record mark this frame; zero when none.
    SDL_FRect icon_rect() const { return icon_rect_; }
    SDL_FRect mark_rect() const { return mark_rect_; }
    // The HUD's whole screen rectangle, the window's drawing area.
    SDL_FRect screen() const { return screen_; }
    void set_screen(const SDL_FRect& screen) { screen_ = screen; }

    // minutes'seconds.milliseconds; negative or NaN seconds give the 8-byte dash form, as does a
    // time of exactly 359999.999 s; longer times are capped at 999'59.999.
    static std::string format_time(double seconds);
    // "%.1f" of the speed (converted to mph when asked) capped at 999.9; not above 0: the dash form.
    static std::string speed_text(float kmh, bool mph);
    static SDL_Color tire_color(std::int32_t level);
    // A NaN rev limit counts as 0.
    static std::int32_t tach_scale(float rev_limit);
    // A NaN top speed counts as 0.
    static SpeedScale speed_scale(float top_speed_kmh, bool mph);
    // The event-lines row of the mode when bit 0x04 of show is set, else null.
    static const HudRow* event_row(HudMode mode, std::uint8_t show, std::int32_t variant);

    // ---- Drawing. Every entry point sets the canvas first; a target of width or height 0 or
    // below draws nothing. Positions are design units unless named screen.

    // One frame of the race HUD into `target` (null: the screen).
    void draw(SDL_Renderer* renderer, const HudData& data, const SDL_FRect* target);
    // The reduced HUD of one view of a two-player race.
    void draw_split(SDL_Renderer* renderer, const HudData& data, const SDL_FRect& view, bool four_three);
    void draw_pause(SDL_Renderer* renderer, std::int32_t selected, const SDL_FRect* target, bool lock_4_3);
    void draw_replay_pause(SDL_Renderer* renderer, std::int32_t selected, const SDL_FRect* target, bool lock_4_3);
    void draw_replay_mark(SDL_Renderer* renderer, float opacity, const SDL_FRect* target, bool lock_4_3);
    // The data-logger overlay from the rows of the logger mode, moved right by `x_offset`.
    void draw_logger(SDL_Renderer* renderer, const HudData& data, float x_offset, const SDL_FRect* target);

    // Element groups; they use the canvas as the caller set it. `variant` is twin_dials ^ 1.
    void draw_times(SDL_Renderer* renderer, const HudData& data, std::int32_t variant);
    void draw_map(SDL_Renderer* renderer, const HudData& data, std::int32_t variant);
    void draw_rank(SDL_Renderer* renderer, const HudData& data, std::int32_t variant);
    // Sets the canvas itself.
    void draw_title(SDL_Renderer* renderer, const HudData& data, const SDL_FRect* target);
    void draw_meters(SDL_Renderer* renderer, const HudData& data);
    // The caller adds the wide margin for a right-anchored cluster.
    void draw_gear(SDL_Renderer* renderer, const HudData& data, float x, float y, float w, float h, float pen_dx,
                   float pen_dy);
    void draw_steering_row(SDL_Renderer* renderer, const HudData& data, const HudRow& row, float x_offset);
    void draw_pedals_row(SDL_Renderer* renderer, const HudData& data, const HudRow& row, float x_offset);
    void draw_pedal_boxes(SDL_Renderer* renderer, const HudData& data, float x, float y, float w, float h);
    void draw_capacity(SDL_Renderer* renderer, const HudData& data, float x, float y, float w, float h);

    // One dial; its rectangle is drawn with the centre anchor.
    struct Meter {
        const Image* face = nullptr;
        float x = 0, y = 0, w = 0, h = 0;
        float cx = 0, cy = 0;       // centre of rotation from the rectangle's centre, face pixels
        float radius = 0;           // face pixels
        float start = 0, end = 0;   // degrees of 0 and of max; 0 points down, angles grow clockwise
        float needle_in = 0, needle_out = 0;
        float max = 0;
        float redline = 0;          // 0: no red segments
        float unit = 0;             // value per segment; 0: none
        std::int32_t slot = 0;      // needle_angles entry, 0 to 3
    };
    struct NeedlePass {
        float angle = 0, ox = 0, oy = 0;
    };
    // The rev counter's full scale and face: max k × 1000 with k at least 1, unit 500 or 1000.
    struct RevScale {
        std::int32_t face = 6;
        float max = 1000;
        float unit = 500;
    };
    static RevScale rev_scale(float rev_limit);
    void draw_meter(SDL_Renderer* renderer, const Meter& meter, float value);
    static std::array<NeedlePass, 8> needle_passes(float angle, float previous);
    // Colour of each scale segment, pale or red; empty without segments or with more than
    // 4096 (a scale no face has room for).
    static std::vector<SDL_FColor> segment_colours(const Meter& meter);
    static std::array<SDL_FPoint, 3> gear_pens(float x, float y, std::int32_t len, std::int32_t h, float dx, float dy);
    static SDL_Color gear_colour(bool reverse, bool lit);
    static SDL_FPoint transmission_pen(float x, float y, bool big);
    // Degrees clockwise the steering wheel turns; NaN counts as 0.
    static float steering_angle(float steering);
    // Sizes inside a pedal box and a capacity gauge of width w and height h.
    struct BoxMetrics {
        std::int32_t iw = 0, icon = 0;
        float bar = 0;
    };
    static BoxMetrics pedal_box_metrics(float w, float h);
    static BoxMetrics capacity_metrics(float w, float h);

    // ---- Canvas primitives.
    // Text with its reference point at the screen point (x, y); `top` puts the text's top there.
    void draw_text(SDL_Renderer* renderer, float x, float y, std::string_view text, bool game_bytes,
                   std::string_view font, float scale, SDL_Color colour, text::HAlign align, bool top, float spacing);
    void text(SDL_Renderer* renderer, float x, float y, std::string_view text, std::string_view font, float scale,
              SDL_Color colour, text::HAlign align, bool top, float spacing);
    void game_text(SDL_Renderer* renderer, float x, float y, std::string_view text, std::string_view font, float scale,
                   SDL_Color colour, text::HAlign align, bool top, float spacing);
    // Width and height in font units times scale; without fonts 8 per byte and 8.
    Size text_width(std::string_view text, std::string_view font, float scale, float spacing);
    Size width_of(std::string_view text, bool game_bytes, std::string_view font, float scale, float spacing);
    Size game_text_width(std::string_view text, std::string_view font, float scale, float spacing);
    // The whole texture into the screen rectangle; while measuring only the rectangle is kept.
    void blit(SDL_Renderer* renderer, SDL_Texture* texture, const SDL_FRect& rect);
    // The screen rectangles the function's texts and blits would cover.
    std::vector<SDL_FRect> measure(const std::function<void()>& function);
    void glyph_run(SDL_Renderer* renderer, float x, float y, const std::vector<std::pair<std::string, SDL_Color>>& runs,
                   std::string_view font);
    void polygon_strip(SDL_Renderer* renderer, const std::vector<SDL_FPoint>& points, SDL_Color colour);
    // A rectangle with 3-unit chamfered corners in (0, 0, 0, 128).
    void draw_panel(SDL_Renderer* renderer, float x, float y, float w, float h);

    std::int32_t frame_counter() const { return frame_counter_; }
    const std::array<float, 4>& needle_angles() const { return needle_angles_; }
    bool measuring() const { return measuring_; }

private:
    void fill(SDL_Renderer* renderer, float x, float y, float w, float h, SDL_Color colour);
    void fill_screen(SDL_Renderer* renderer, const SDL_FRect& rect, SDL_Color colour);
    void record(const SDL_FRect& rect);
    void draw_buttons(SDL_Renderer* renderer, std::int32_t selected, float y, float h, float label_y,
                      const float (*spans)[2], const char* const* labels, int count);
    float time_line(SDL_Renderer* renderer, std::string_view label, float x, float y, double value);
    void speed_line(SDL_Renderer* renderer, std::string_view label, float x, float y, float value, bool mph);
    void lap_list(SDL_Renderer* renderer, const HudData& data, float x, float y);
    void draw_frame_body(SDL_Renderer* renderer, const HudData& data);
    void draw_rev_bar(SDL_Renderer* renderer, const HudData& data, const SDL_FRect& dest);
    void draw_box(SDL_Renderer* renderer, float bx, float y, float w, float h, const Image* icon, SDL_Color colour,
                  float level, float second);
    // Width through the font of exactly this name; `missing` when it is not there.
    float exact_width(std::string_view text, bool game_bytes, std::string_view font, float missing);

    void load_pack(SDL_Renderer* renderer, std::span<const std::uint8_t> file, const texture_pack::Pack* pack);
    void cut_tyre_masks(SDL_Renderer* renderer, const Tex1::Image& picture);
    void clear_course_map();

    text::GameFonts fonts_;
    std::map<std::string, Image, std::less<>> images_;
    bool fonts_loaded_ = false;
    SDL_Texture* course_map_ = nullptr;
    Size course_map_size_;
    std::array<Image, 4> tyre_masks_{};
    Image tyre_outline_;
    SDL_FPoint map_origin_{0.0f, 0.0f};
    float map_scale_ = 1.0f;
    float map_rotation_ = 0.0f;
    SDL_FRect icon_rect_{0.0f, 0.0f, 0.0f, 0.0f};
    SDL_FRect mark_rect_{0.0f, 0.0f, 0.0f, 0.0f};
    SDL_FRect screen_{0.0f, 0.0f, 640.0f, 360.0f};
    std::int32_t frame_counter_ = 0;
    std::int32_t shift_phase_ = 0;
    std::int32_t lamp_phase_ = 0;
    std::int32_t suggest_phase_ = 0;
    std::array<float, 4> needle_angles_{FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    bool measuring_ = false;
    std::vector<SDL_FRect> measured_;
};

} // namespace torv::race
