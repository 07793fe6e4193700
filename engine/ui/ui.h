#pragma once

// The immediate-mode 2D kit of the native screens. It draws in units of a canvas 360 high
// whose width follows the picture (640 at 16:9); text lines are 8 units high. Nothing is
// kept between frames but the font atlases. Main thread only.

#include "engine/ui/ui_font.h"

#include <SDL3/SDL_render.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace torv {

// Red in the lowest byte, then green, blue and alpha.
using Color = std::uint32_t;

constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return static_cast<Color>(r) | static_cast<Color>(g) << 8 | static_cast<Color>(b) << 16 |
           static_cast<Color>(a) << 24;
}

// A canvas rectangle; points on the right and bottom edges are outside.
struct UiRect {
    float x = 0, y = 0, w = 0, h = 0;

    bool contains(float px, float py) const { return x <= px && px < x + w && y <= py && py < y + h; }
};

namespace colors {
inline constexpr Color kText = rgba(230, 230, 235);
inline constexpr Color kDim = rgba(140, 140, 150);
inline constexpr Color kAccent = rgba(255, 196, 40);
inline constexpr Color kGood = rgba(90, 210, 120);
inline constexpr Color kBad = rgba(240, 90, 80);
inline constexpr Color kHighlight = rgba(52, 58, 82);
inline constexpr Color kPanel = rgba(28, 30, 38);
inline constexpr Color kOutline = rgba(78, 86, 118);
} // namespace colors

// The button prompts that texts name by tokens in braces ("{Cross}", "{Start|Escape}").
enum class Prompt : std::uint8_t {
    Cross = 0, Circle, Square, Triangle, L1, R1, L2, R2, L3, R3,
    Start, Select, Up, Down, Left, Right, UpDown, LeftRight, Arrows,
};
inline constexpr std::size_t kPromptCount = 19;
extern const std::array<std::string_view, kPromptCount> kPromptTokens;
std::string_view prompt_token(Prompt prompt);

// One drawing call a Ui made, kept for tests: only the outermost call of a widget is kept
// (a button is one entry, not its fills and label). Texts are kept as drawn: left edge,
// prompt tokens expanded, `w` their width.
struct UiDraw {
    enum class Kind : std::uint8_t {
        Text, Fill, Frame, Bar, Button, Slider, Tag, Scrollbar, Header, Footer, Tab, Pill,
    };
    Kind kind = Kind::Text;
    float x = 0, y = 0, w = 0, h = 0;
    float value = 0;  // corner radius, bar or slider fraction, scrollbar content height
    float offset = 0; // scrollbar offset
    std::string text;
    Color color = 0;      // buttons: their fill; sliders: the filled part of the track
    bool focused = false; // buttons highlighted, sliders and tabs focused
    bool enabled = false; // sliders enabled, buttons active, tabs selected, pills on
};

// The texts of the prompts for the current input; `keyboard` when they show keys.
struct PromptTable {
    std::array<std::string, kPromptCount> texts;
    bool keyboard = false;
};

class Ui {
public:
    explicit Ui(SDL_Renderer* renderer);
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    SDL_Renderer* renderer;
    // Present only when the UI fonts loaded at construction; otherwise text is debug text.
    std::unique_ptr<UiFontRenderer> fonts;
    float width = 640, height = 360;
    UiRect safe_area{0, 0, 640, 360};
    bool large = false;
    // The shell never sets the pointer; widgets highlight through their focus flags.
    bool pointer_known = false;
    float pointer_x = 0, pointer_y = 0;
    // Tests set it to see what was drawn; null in the program.
    std::vector<UiDraw>* draw_log = nullptr;

    // Older names of the canvas size, kept for the application shell.
    void set_screen(float w, float h);
    float screen_width() const { return width; }
    float screen_height() const { return height; }

    void clear();

    // Prompts: one table for the whole program.
    static void set_prompts(const PromptTable& prompts);
    static bool prompts_keyboard();
    static const PromptTable& prompts();
    static std::string expand_prompts(std::string_view text);

    // Text.
    void text(float x, float y, std::string_view text, Color color);
    static float text_width(std::string_view text, int scale);
    void text_right(float x, float y, std::string_view text, Color color);
    void text_center(float y, std::string_view text, Color color);
    void text_center_in(float x, float w, float y, std::string_view text, Color color);
    void text_big(float x, float y, std::string_view text, int scale, Color color);
    void text_mono(float x, float y, std::string_view text, Color color);

    // Text fitting, measured as `text` draws.
    static std::vector<std::string> wrap(std::string_view text, float max_width);
    static std::string elide(std::string_view text, float max_width);
    static std::string clip(std::string_view text, float max_width);

    // Shapes.
    void fill(float x, float y, float w, float h, Color color);
    void frame(float x, float y, float w, float h, Color color);
    void fill_round(float x, float y, float w, float h, float radius, Color color);
    void frame_round(float x, float y, float w, float h, float radius, float thickness, Color color);
    void fill_circle(float cx, float cy, float radius, Color color);
    void bar(float x, float y, float w, float h, float fraction, Color color);

    // Widgets.
    void button(UiRect rect, std::string_view label, bool focused, bool active, bool primary);
    void scrollbar(UiRect rect, float content, float offset);
    void header(std::string_view title, std::string_view note);
    void footer(std::string_view text);
    float tab(float x, float y, float h, std::string_view label, bool selected, bool focused);
    void toggle_pill(float x, float y, bool on, bool enabled);
    void slider(float x, float y, float w, float fraction, bool focused, bool enabled);
    float tag(float x, float y, std::string_view text, Color color);
    static int list_window(int count, int selected, int visible);

private:
    class Logged;
    int log_depth_ = 0;

    void plain_text(float x, float y, std::string_view text, Color color);
    void debug_text(float x, float y, std::string_view text, Color color);
    void set_color(Color color);
};

// At most n characters: the head, "..." and the longer tail of the text.
std::string elide_middle(std::string_view text, int n);
// Lines of at most max(n, 1) bytes, broken at spaces; longer words are cut.
std::vector<std::string> wrap_text(std::string_view text, int n);

} // namespace torv
