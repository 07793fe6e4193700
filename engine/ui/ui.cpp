/*
 * Turns text, shape and widget calls into SDL renderer commands at the moment they are made.
 * Widgets are composed of the shape calls and plain_text, and their labels are expanded and
 * measured first, so that the placement fits what is drawn. Each shape, text or widget call opens
 * a Logged guard; the nesting depth it keeps in Ui makes a composed widget one log entry. With a
 * null renderer the calls still measure and log but draw nothing. Centred text, the header and the
 * footer read the canvas size and safe area, so set_screen has to run before them.
 */
#include "engine/ui/ui.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace torv {

namespace {

constexpr Color kBackground = rgba(14, 15, 20);
constexpr Color kButtonActive = rgba(70, 78, 108);
constexpr Color kPrimaryActive = rgba(200, 150, 20);
constexpr Color kPrimaryLabel = rgba(24, 20, 10);
constexpr Color kTrack = rgba(40, 43, 54);
constexpr Color kPillOn = rgba(46, 140, 78);
constexpr Color kPillOnDisabled = rgba(50, 80, 60);
constexpr Color kSliderFill = rgba(170, 150, 90);
// Alpha 60 makes this the one translucent colour here, so OpaqueDrawing leaves blending on for it.
constexpr Color kSliderHalo = rgba(255, 196, 40, 60);
// Drawing and measuring at scale 1 both use this size; if they differed, centred and right-aligned
// text would shift.
constexpr float kBodySize = 11.0f;
// Four corners of 7 points. The 7s in the loops and the literal indices of fill_round's band
// depend on this layout.
constexpr int kRoundPoints = 28;

// Unpacks the byte order that rgba() packs: red lowest, alpha highest.
SDL_FColor fcolor(Color c) {
    return {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
            static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f};
}

// The cosines and sines of the outline's angles: -90 + 90c + 15k degrees at 7c + k.
const std::array<std::array<float, 2>, kRoundPoints>& round_angles() {
    // Built on the first call and shared afterwards, so drawing a shape costs no trigonometry.
    // Index 0 is -90 degrees, which is (0, -1): straight up, as y grows downwards.
    static const std::array<std::array<float, 2>, kRoundPoints> table = [] {
        std::array<std::array<float, 2>, kRoundPoints> t{};
        for (int corner = 0; corner < 4; ++corner)
            for (int k = 0; k < 7; ++k) {
                const double a = (-90.0 + 90.0 * corner + 15.0 * k) * std::numbers::pi / 180.0;
                t[static_cast<std::size_t>(corner * 7 + k)] = {static_cast<float>(std::cos(a)),
                                                               static_cast<float>(std::sin(a))};
            }
        return t;
    }();
    return table;
}

// The outline of a rounded rectangle: 7 points on each corner's quarter circle, clockwise
// on screen from the top of the top-right corner; `centres` the corners' circle centres.
void round_rect_points(float x, float y, float w, float h, float r, std::array<SDL_FPoint, kRoundPoints>& out,
                       SDL_FPoint* centres = nullptr) {
    // A radius above half the shorter side would make the corners overlap: for 10 by 4 a radius of
    // 5 becomes 2. std::clamp needs an upper bound not below 0, so w and h must not be negative;
    // the callers return early on empty shapes.
    r = std::clamp(r, 0.0f, std::min(w, h) / 2);
    // Top-right, bottom-right, bottom-left, top-left: the same order as the quarter turns in the
    // angle table.
    const float cx[4] = {x + w - r, x + w - r, x + r, x + r};
    const float cy[4] = {y + r, y + h - r, y + h - r, y + r};
    const auto& angles = round_angles();
    for (int corner = 0; corner < 4; ++corner) {
        if (centres) centres[corner] = {cx[corner], cy[corner]};
        for (int k = 0; k < 7; ++k) {
            const auto i = static_cast<std::size_t>(corner * 7 + k);
            out[i] = {cx[corner] + r * angles[i][0], cy[corner] + r * angles[i][1]};
        }
    }
}

// Opaque colours over the kit's blending are written rather than blended: the same pixels,
// without the software renderer's blending surface for every triangle and rectangle.
class OpaqueDrawing {
public:
    // Takes effect only for alpha 255, when the current mode is plain blending and the switch
    // succeeds. Otherwise renderer_ stays null and the destructor leaves the mode alone, so
    // another mode set by a caller survives. It must be a named local that outlives the SDL call;
    // a temporary would restore blending before anything is drawn.
    OpaqueDrawing(SDL_Renderer* renderer, Color color) {
        SDL_BlendMode mode = SDL_BLENDMODE_NONE;
        if (color >> 24 == 255 && SDL_GetRenderDrawBlendMode(renderer, &mode) && mode == SDL_BLENDMODE_BLEND &&
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE))
            renderer_ = renderer;
    }
    ~OpaqueDrawing() {
        if (renderer_) SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    }
    OpaqueDrawing(const OpaqueDrawing&) = delete;
    OpaqueDrawing& operator=(const OpaqueDrawing&) = delete;

private:
    SDL_Renderer* renderer_ = nullptr;
};

// Text without a brace cannot hold a prompt token, so it skips the expansion.
std::string expanded(std::string_view text) {
    return text.find('{') == std::string_view::npos ? std::string(text) : Ui::expand_prompts(text);
}

// Picks the font size at which capitals are 7 units high per scale step. If the cap height at size
// 1 were 0.7, scale 2 would give 2 * 7 / 0.7 = 20. The lower bound of 0.1 keeps a zero cap height
// from dividing by zero.
float title_size(int scale) {
    const float c = ui_font::cap_height(FontFace::title, 1.0f);
    return static_cast<float>(scale) * 7.0f / std::max(c, 0.1f);
}

} // namespace

// Keeps the entry of the outermost drawing call while the log is on.
class Ui::Logged {
public:
    // Adds an entry only at depth 0. The fills and labels that a widget draws run at depth 1 or
    // more and add nothing, so the widget can go on completing its entry after drawing them.
    Logged(Ui& ui, UiDraw::Kind kind, float x, float y, float w, float h, Color color, std::string_view text = {})
        : ui_(ui) {
        if (ui.draw_log && ui.log_depth_ == 0) {
            entry_ = &ui.draw_log->emplace_back();
            entry_->kind = kind;
            entry_->x = x;
            entry_->y = y;
            entry_->w = w;
            entry_->h = h;
            entry_->color = color;
            entry_->text = text;
        }
        // Counted even while the log is off, because the destructor decrements in either case.
        ++ui.log_depth_;
    }
    ~Logged() { --ui_.log_depth_; }
    Logged(const Logged&) = delete;
    Logged& operator=(const Logged&) = delete;

    // The entry being kept, or null; valid until the next entry is added.
    UiDraw* entry() const { return entry_; }

private:
    Ui& ui_;
    UiDraw* entry_ = nullptr;
};

// A null renderer is accepted. The blend mode set here is the one OpaqueDrawing looks for and puts
// back.
Ui::Ui(SDL_Renderer* r) : renderer(r) {
    if (renderer) SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    if (ui_font::available()) fonts = std::make_unique<UiFontRenderer>(renderer);
}

Ui::~Ui() = default;

// Resets the safe area to the whole canvas, so a narrower one has to be assigned after this call,
// each time it is made.
void Ui::set_screen(float w, float h) {
    width = w;
    height = h;
    safe_area = {0, 0, w, h};
    if (!renderer) return;
    // Called every frame: only a different presentation goes to SDL.
    int lw = 0, lh = 0;
    // If the query leaves these untouched, the disabled mode differs from letterbox and the
    // presentation is set.
    SDL_RendererLogicalPresentation mode = SDL_LOGICAL_PRESENTATION_DISABLED;
    SDL_GetRenderLogicalPresentation(renderer, &lw, &lh, &mode);
    // Compared as whole numbers, since that is what SDL is given: a width of 640.5 matches a
    // stored 640 and is not sent again, while `width` keeps its fraction.
    if (lw != static_cast<int>(w) || lh != static_cast<int>(h) || mode != SDL_LOGICAL_PRESENTATION_LETTERBOX)
        SDL_SetRenderLogicalPresentation(renderer, static_cast<int>(w), static_cast<int>(h),
                                         SDL_LOGICAL_PRESENTATION_LETTERBOX);
}

// The casts to Uint8 keep the lowest byte of each shifted value, which is the wanted channel.
void Ui::set_color(Color c) {
    SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(c), static_cast<Uint8>(c >> 8), static_cast<Uint8>(c >> 16),
                           static_cast<Uint8>(c >> 24));
}

void Ui::clear() {
    if (!renderer) return;
    set_color(kBackground);
    SDL_RenderClear(renderer);
}

// Expects a non-null renderer, which the callers have checked. The copy supplies the terminating
// zero that a string_view need not have.
void Ui::debug_text(float x, float y, std::string_view text, Color color) {
    set_color(color);
    SDL_RenderDebugText(renderer, x, y, std::string(text).c_str());
}

// Draws text as given, without expanding tokens; callers expand first.
void Ui::plain_text(float x, float y, std::string_view t, Color color) {
    Logged logged(*this, UiDraw::Kind::Text, x, y, 0, 8, color, t);
    if (UiDraw* e = logged.entry()) e->w = text_width(t, 1);
    if (!renderer) return;
    if (fonts) {
        // Centres the capitals in the 8-unit line: a cap height of 7 puts the baseline at y + 7.5,
        // leaving half a unit above and below.
        const float baseline = y + (ui_font::cap_height(FontFace::body, kBodySize) + 8.0f) / 2.0f;
        // When the font renderer reports false, the debug font below draws the text instead.
        if (fonts->draw(FontFace::body, kBodySize, x, baseline, t, fcolor(color))) return;
    }
    debug_text(x, y, t, color);
}

void Ui::text(float x, float y, std::string_view t, Color color) { plain_text(x, y, expanded(t), color); }

// Expands tokens before measuring, so a prompt counts with the text it shows. Without UI fonts
// each byte takes 8 units per scale step: "ABC" at scale 2 is 48. Scales below 1 count as 1, and
// the choice between body and title font has to match the one in text_big.
float Ui::text_width(std::string_view text, int scale) {
    const int s = std::max(scale, 1);
    const std::string t = expanded(text);
    if (!ui_font::available()) return static_cast<float>(t.size()) * static_cast<float>(s) * 8.0f;
    if (s == 1) return ui_font::width(FontFace::body, kBodySize, t);
    return ui_font::width(FontFace::title, title_size(s), t);
}

// x is the right edge. Expanding once gives the measurement and the drawing the same string.
void Ui::text_right(float x, float y, std::string_view t, Color color) {
    const std::string e = expanded(t);
    plain_text(x - text_width(e, 1), y, e, color);
}

// Centres on the whole canvas, not on the safe area. The left edge is rounded down to a whole
// unit: a width of 101 on 640 starts at 269, not 269.5.
void Ui::text_center(float y, std::string_view t, Color color) {
    const std::string e = expanded(t);
    plain_text(std::floor((width - text_width(e, 1)) / 2), y, e, color);
}

void Ui::text_center_in(float x, float w, float y, std::string_view t, Color color) {
    const std::string e = expanded(t);
    plain_text(std::floor(x + (w - text_width(e, 1)) / 2), y, e, color);
}

void Ui::text_big(float x, float y, std::string_view t, int scale, Color color) {
    if (scale <= 1) {
        text(x, y, t, color);
        return;
    }
    const std::string e = expanded(t);
    Logged logged(*this, UiDraw::Kind::Text, x, y, 0, 8.0f * static_cast<float>(scale), color, e);
    if (UiDraw* entry = logged.entry()) entry->w = text_width(e, scale);
    if (!renderer) return;
    if (fonts) {
        const float size = title_size(scale);
        const float baseline = y + (ui_font::cap_height(FontFace::title, size) + 8.0f * static_cast<float>(scale)) / 2;
        if (fonts->draw(FontFace::title, size, x, baseline, e, fcolor(color))) return;
    }
    // Fallback that enlarges the debug font through the render scale. The factor multiplies the
    // scale already in force, and the position is divided by it to stay in place: x = 30 at factor
    // 3 is drawn at 10, which lands on 30 again. The old scale must be put back, or all later
    // drawing would be enlarged.
    float sx = 1, sy = 1;
    SDL_GetRenderScale(renderer, &sx, &sy);
    const float k = static_cast<float>(scale);
    SDL_SetRenderScale(renderer, sx * k, sy * k);
    debug_text(x / k, y / k, e, color);
    SDL_SetRenderScale(renderer, sx, sy);
}

// Sets each character in a cell 7 units wide, so that columns line up in a proportional font.
// Without fonts the ordinary text call serves.
void Ui::text_mono(float x, float y, std::string_view t, Color color) {
    if (!fonts) {
        text(x, y, t, color);
        return;
    }
    const std::string e = expanded(t);
    Logged logged(*this, UiDraw::Kind::Text, x, y, 7.0f * static_cast<float>(e.size()), 8, color, e);
    std::size_t i = 0;
    while (i < e.size()) {
        // Gathers the UTF-8 continuation bytes (binary 10xxxxxx) after a lead byte, so a two-byte
        // character takes one cell and is never cut in half.
        std::size_t end = i + 1;
        while (end < e.size() && (static_cast<unsigned char>(e[end]) & 0xC0) == 0x80) ++end;
        const std::string_view ch(e.data() + i, end - i);
        // Centres the glyph in its cell: a width of 4 leaves 3, and half of that rounds to an
        // offset of 2. Spaces just advance.
        if (ch != " ") plain_text(x + std::round((7.0f - text_width(ch, 1)) / 2), y, ch, color);
        x += 7;
        i = end;
    }
}

void Ui::fill(float x, float y, float w, float h, Color color) {
    Logged logged(*this, UiDraw::Kind::Fill, x, y, w, h, color);
    if (!renderer) return;
    set_color(color);
    const SDL_FRect r{x, y, w, h};
    const OpaqueDrawing opaque(renderer, color);
    SDL_RenderFillRect(renderer, &r);
}

void Ui::frame(float x, float y, float w, float h, Color color) {
    Logged logged(*this, UiDraw::Kind::Frame, x, y, w, h, color);
    if (!renderer) return;
    set_color(color);
    const SDL_FRect r{x, y, w, h};
    SDL_RenderRect(renderer, &r);
}

void Ui::fill_round(float x, float y, float w, float h, float radius, Color color) {
    Logged logged(*this, UiDraw::Kind::Fill, x, y, w, h, color);
    if (UiDraw* e = logged.entry()) e->value = radius;
    if (!renderer || w <= 0 || h <= 0) return;
    // Without a radius the corner fans have no area, so a plain rectangle does. Its own guard runs
    // at a deeper level and adds no second entry.
    if (radius <= 0.01f) {
        fill(x, y, w, h, color);
        return;
    }
    // Fans from the corners' circle centres, the top and bottom strips and one band from the
    // left side to the right between them: the outline of one fan from the middle, so the same
    // pixels, but small triangles, which the software renderer tests pixel by pixel over their
    // bounding boxes.
    std::array<SDL_FPoint, kRoundPoints> points;
    SDL_FPoint centres[4];
    round_rect_points(x, y, w, h, radius, points, centres);
    const SDL_FColor c = fcolor(color);
    // Vertices 0 to 27 are the outline, 28 to 31 the corner centres.
    std::array<SDL_Vertex, kRoundPoints + 4> v;
    for (std::size_t i = 0; i < kRoundPoints; ++i) v[i] = {points[i], c, {0, 0}};
    for (std::size_t i = 0; i < 4; ++i) v[kRoundPoints + i] = {centres[i], c, {0, 0}};
    // 24 fan triangles, 4 for the two strips and 2 for the band: 30 triangles, 90 indices. The
    // whole array is handed to SDL, so the triangle calls below must fill it exactly.
    std::array<int, (4 * 6 + 2 * 2 + 2) * 3> index;
    std::size_t n = 0;
    const auto triangle = [&](int a, int b, int d) {
        index[n++] = a;
        index[n++] = b;
        index[n++] = d;
    };
    for (int corner = 0; corner < 4; ++corner) {
        const int o = kRoundPoints + corner, next = (corner + 1) % 4, first = corner * 7;
        for (int k = 0; k < 6; ++k) triangle(o, first + k, first + k + 1);
        // The strips above and below the middle (from the top-left and the bottom-right corner).
        if (corner == 1 || corner == 3) {
            // From corner 3 the next corner wraps to 0: the triangles are (31, 27, 0) and (31, 0,
            // 28).
            triangle(o, first + 6, next * 7);
            triangle(o, next * 7, kRoundPoints + next);
        }
    }
    // The band: from the left side's top (7 * 3) to the right side's top (6), bottom (7) and the
    // left side's bottom (7 * 2 + 6).
    triangle(21, 6, 7);
    triangle(21, 7, 20);
    const OpaqueDrawing opaque(renderer, color);
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), index.data(),
                       static_cast<int>(index.size()));
}

// Draws the ring between two outlines. Both use the same angles, so point i of one faces point i
// of the other.
void Ui::frame_round(float x, float y, float w, float h, float radius, float t, Color color) {
    Logged logged(*this, UiDraw::Kind::Frame, x, y, w, h, color);
    if (UiDraw* e = logged.entry()) e->value = radius;
    if (!renderer || w <= 2 * t || h <= 2 * t) return;
    std::array<SDL_FPoint, kRoundPoints> outer, inner;
    round_rect_points(x, y, w, h, radius, outer);
    // Taking t off the radius keeps the corner circles concentric and the border evenly thick. A
    // radius below t gives square inner corners.
    round_rect_points(x + t, y + t, w - 2 * t, h - 2 * t, std::max(radius - t, 0.0f), inner);
    const SDL_FColor c = fcolor(color);
    // Interleaved: even vertices lie on the outer outline, odd ones on the inner.
    std::array<SDL_Vertex, kRoundPoints * 2> v;
    for (std::size_t i = 0; i < kRoundPoints; ++i) {
        v[i * 2] = {outer[i], c, {0, 0}};
        v[i * 2 + 1] = {inner[i], c, {0, 0}};
    }
    std::array<int, kRoundPoints * 6> index;
    for (int i = 0; i < kRoundPoints; ++i) {
        // The modulo closes the ring: segment 27 joins vertices 54 and 55 to 0 and 1.
        const int o = i * 2, in = i * 2 + 1, o2 = (i + 1) % kRoundPoints * 2, in2 = o2 + 1;
        const int tri[6] = {o, in, o2, in, in2, o2};
        std::copy(tri, tri + 6, index.begin() + i * 6);
    }
    const OpaqueDrawing opaque(renderer, color);
    SDL_RenderGeometry(renderer, nullptr, v.data(), static_cast<int>(v.size()), index.data(),
                       static_cast<int>(index.size()));
}

// A square whose corner radius is half its side; the log shows it as a Fill with the bounding box.
void Ui::fill_circle(float cx, float cy, float radius, Color color) {
    fill_round(cx - radius, cy - radius, 2 * radius, 2 * radius, radius, color);
}

// The frame comes last so that the filled part does not cover it. The log keeps the fraction as
// passed, while the drawing clamps it: 1.5 fills the whole bar.
void Ui::bar(float x, float y, float w, float h, float fraction, Color color) {
    Logged logged(*this, UiDraw::Kind::Bar, x, y, w, h, color);
    if (UiDraw* e = logged.entry()) e->value = fraction;
    fill(x, y, w, h, colors::kPanel);
    fill(x, y, std::clamp(fraction, 0.0f, 1.0f) * w, h, color);
    frame(x, y, w, h, colors::kHighlight);
}

void Ui::button(UiRect rect, std::string_view label, bool focused, bool active, bool primary) {
    Logged logged(*this, UiDraw::Kind::Button, rect.x, rect.y, rect.w, rect.h, 0, label);
    if (UiDraw* e = logged.entry()) {
        e->focused = focused;
        e->enabled = active;
    }
    // The log entry holds the focus flag alone; a pointer over the button shows only in the
    // colours.
    const bool hovered = focused || (pointer_known && rect.contains(pointer_x, pointer_y));
    const float radius = large ? 6.0f : 4.0f;
    // The first match wins, so a focused active button keeps its active fill and shows the focus
    // by its outline and label.
    const Color fill_color = primary && active ? kPrimaryActive
                             : primary         ? colors::kAccent
                             : active          ? kButtonActive
                             : hovered         ? colors::kHighlight
                                               : colors::kPanel;
    if (UiDraw* e = logged.entry()) e->color = fill_color;
    fill_round(rect.x, rect.y, rect.w, rect.h, radius, fill_color);
    // A primary button has no outline at rest. Its highlight is a ring 2 units outside, with the
    // radius grown by 2 to follow the corners.
    if (!primary)
        frame_round(rect.x, rect.y, rect.w, rect.h, radius, 1, hovered ? colors::kAccent : colors::kOutline);
    else if (hovered)
        frame_round(rect.x - 2, rect.y - 2, rect.w + 4, rect.h + 4, radius + 2, 1, colors::kText);
    const Color label_color = primary ? kPrimaryLabel : hovered ? colors::kAccent : colors::kText;
    const std::string e = expanded(label);
    plain_text(std::floor(rect.x + (rect.w - text_width(e, 1)) / 2), std::floor(rect.y + (rect.h - 8) / 2), e,
               label_color);
}

void Ui::scrollbar(UiRect rect, float content, float offset) {
    Logged logged(*this, UiDraw::Kind::Scrollbar, rect.x, rect.y, rect.w, rect.h, 0);
    if (UiDraw* e = logged.entry()) {
        e->value = content;
        e->offset = offset;
    }
    // Content that fits, give or take half a unit, gets no bar. This also keeps content - rect.h
    // above zero for the division below.
    if (content <= rect.h + 0.5f) return;
    // The thumb takes the visible share of the track, but at least 12 units. For a height of 100
    // and content of 400 it is 25; an offset of 150 out of 300 then moves it half of the remaining
    // 75, to 37.5 below the top.
    const float thumb = std::max(rect.h * rect.h / content, 12.0f);
    const float top = rect.y + (rect.h - thumb) * std::clamp(offset / (content - rect.h), 0.0f, 1.0f);
    const float x = rect.x + rect.w - 3;
    if (rect.h > 0) fill_round(x, rect.y, 3, rect.h, 1.5f, colors::kPanel);
    fill_round(x, top, 3, thumb, 1.5f, colors::kOutline);
}

void Ui::header(std::string_view title, std::string_view note) {
    Logged logged(*this, UiDraw::Kind::Header, 0, 0, width, 20, colors::kPanel, title);
    fill(0, 0, width, 20, colors::kPanel);
    const std::string t = expanded(title);
    plain_text(safe_area.x + 8, 6, t, colors::kAccent);
    const float right = safe_area.x + safe_area.w - 8;
    // The space left of the right margin after the title and a 16-unit gap. On a 640-wide safe
    // area a title 100 wide leaves 632 - 124 = 508. The note is shortened to fit, or dropped when
    // 16 or less remains.
    const float room = right - (safe_area.x + 8 + text_width(t, 1) + 16);
    if (room > 16) {
        const std::string n = elide(note, room);
        plain_text(right - text_width(n, 1), 6, n, colors::kDim);
    }
}

void Ui::footer(std::string_view t) {
    Logged logged(*this, UiDraw::Kind::Footer, 0, height - 16, width, 16, colors::kPanel, t);
    fill(0, height - 16, width, 16, colors::kPanel);
    // The band spans the canvas while the text starts inside the safe area, with 4 units above and
    // below its line.
    text(safe_area.x + 8, height - 12, t, colors::kDim);
}

// Returns the tab's width, which depends on the label, so that a caller can place what follows. A
// label 41.3 wide gives 42 + 16 = 58, or 62 when large.
float Ui::tab(float x, float y, float h, std::string_view label, bool selected, bool focused) {
    Logged logged(*this, UiDraw::Kind::Tab, x, y, 0, h, 0, label);
    const std::string e = expanded(label);
    const float label_width = text_width(e, 1);
    const float tw = std::ceil(label_width) + (large ? 20.0f : 16.0f);
    const float radius = large ? 6.0f : 4.0f;
    const bool hovered = focused || (pointer_known && UiRect{x, y, tw, h}.contains(pointer_x, pointer_y));
    if (selected) {
        fill_round(x, y, tw, h, radius, colors::kHighlight);
        if (tw - 12 > 0) fill_round(x + 6, y + h - 3, tw - 12, 2, 1, colors::kAccent);
    }
    // Inside this block e is the log entry and hides the label string of the same name; the width
    // passed to the guard was 0 because it was not yet known.
    if (UiDraw* e = logged.entry()) {
        e->w = tw;
        e->focused = focused;
        e->enabled = selected;
    }
    if (hovered) frame_round(x, y, tw, h, radius, 1, colors::kAccent);
    plain_text(std::floor((tw - label_width) / 2 + x), std::floor((h - 8) / 2 + y), e,
               selected ? colors::kAccent : colors::kDim);
    return tw;
}

// x is the left edge, y the vertical centre. The log entry's enabled flag holds the on state, not
// the enabled argument.
void Ui::toggle_pill(float x, float y, bool on, bool enabled) {
    Logged logged(*this, UiDraw::Kind::Pill, x, y, 0, 0, 0);
    if (UiDraw* e = logged.entry()) e->enabled = on;
    // Height, width and label room. The room is the width less the knob's end (46 - 14 = 32, 52 -
    // 22 = 30), so the three must change together.
    const float p = large ? 22.0f : 14.0f, pw = large ? 52.0f : 46.0f, l = large ? 30.0f : 32.0f;
    const float top = std::floor(y - p / 2);
    const Color fill_color = !on ? kTrack : enabled ? kPillOn : kPillOnDisabled;
    const Color outline = !on ? colors::kOutline : enabled ? colors::kGood : colors::kDim;
    fill_round(x, top, pw, p, p / 2, fill_color);
    frame_round(x, top, pw, p, p / 2, 1, outline);
    // At the small size the knob's centre lies 39 units from the left edge when on and 7 when off.
    // The label takes the other end, moved one unit towards the knob.
    const float knob_x = on ? x + pw - p / 2 : x + p / 2;
    fill_circle(knob_x, top + p / 2, p / 2 - 2, enabled ? colors::kText : colors::kDim);
    const float ty = std::floor(top + (p - 8) / 2);
    if (on)
        plain_text(std::floor(x + (l - text_width("ON", 1)) / 2 + 1), ty, "ON", enabled ? colors::kText : colors::kDim);
    else
        plain_text(std::floor(x + p + (l - text_width("OFF", 1)) / 2 - 1), ty, "OFF", colors::kDim);
}

// y is the track's centre line. The knob's centre runs from x to x + w, so the knob and its halo
// reach beyond both ends by up to 8 units, or 12 when large.
void Ui::slider(float x, float y, float w, float fraction, bool focused, bool enabled) {
    Logged logged(*this, UiDraw::Kind::Slider, x, y, w, 0, 0);
    if (UiDraw* e = logged.entry()) {
        e->value = fraction;
        e->focused = focused;
        e->enabled = enabled;
    }
    const float t = large ? 6.0f : 4.0f, k = large ? 9.0f : 5.0f;
    fill_round(x, y - t / 2, w, t, t / 2, kTrack);
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    const Color fill_color = !enabled ? colors::kDim : focused ? colors::kAccent : kSliderFill;
    if (UiDraw* e = logged.entry()) e->color = fill_color;
    // At least as wide as the track is thick, so the rounded ends keep their shape; at fraction 0
    // the knob covers this stub.
    fill_round(x, y - t / 2, std::max(t, f * w), t, t / 2, fill_color);
    // Drawn before the knob, which leaves a ring 3 units wide visible.
    if (focused && enabled) fill_circle(x + w * f, y, k + 3, kSliderHalo);
    fill_circle(x + w * f, y, k, enabled ? colors::kText : colors::kDim);
}

float Ui::tag(float x, float y, std::string_view t, Color color) {
    const std::string e = expanded(t);
    const float gw = std::ceil(text_width(e, 1)) + 6;
    // Opened after measuring, since the entry needs the width. Its y is that of the text; the
    // frame starts 2 units higher.
    Logged logged(*this, UiDraw::Kind::Tag, x, y, gw, 12, color, e);
    frame(x, y - 2, gw, 12, color);
    plain_text(x + 3, y, e, color);
    return gw;
}

// Returns the first row to show, keeping the selection near the middle without running past either
// end. With 20 rows and 5 visible, selection 10 gives 8, selection 1 gives 0 and selection 19
// gives 15.
int Ui::list_window(int count, int selected, int visible) {
    if (count <= visible) return 0;
    const int s = selected - visible / 2;
    return s < 0 ? 0 : std::min(s, count - visible);
}

} // namespace torv
