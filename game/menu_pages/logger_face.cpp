/*
 * Draws one logger face in a single pass: it narrows the clip to the face, lays out the strip
 * bands and the speed grid, then adds ticks, strips, scale labels, curves and last the centre
 * cursor. Heights count upwards from the face's bottom edge and distances along the run, and small
 * conversions set up at the start turn both into page positions. Shapes wait in one painter until
 * a text or the end sends them out, so the order of the calls is the order on the screen. The clip
 * found on entry is put back at the end.
 */
#include "game/menu_pages/logger_face.h"

#include "game/menu_pages/page_drawer.h"
#include "game/menu_race/logger.h"
#include "game/menu_widgets/widgets.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kelv {

using logger_face_detail::kSpeed;
using logger_face_detail::LColor;
using menu::Rect;

namespace {

constexpr int kMaxGridLines = 1000;
constexpr double kMetresPerMile = 1609.344;

bool usable(double v) { return std::isfinite(v) && v > 0; }

// A distance index as an integer, held to a range where its neighbours still fit.
long long whole(double v) {
    // Converting a value that is not finite to an integer is undefined, so it reads as 0.
    if (!std::isfinite(v)) return 0;
    return static_cast<long long>(std::clamp(std::trunc(v), -1e15, 1e15));
}

std::string format_g(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}

// Collects coloured quads for one draw call and writes texts between them. Whatever is queued
// reaches the renderer only through `flush`, so the last shapes need one more call after the last
// text.
class Painter {
public:
    Painter(PageDrawer& drawer, const Rect& face, float alpha, LoggerFaceTrace* trace)
        : drawer_(drawer), face_(face), alpha_(std::isfinite(alpha) ? std::clamp(alpha, 0.0f, 1.0f) : 0.0f),
          trace_(trace) {}

    float alpha() const { return alpha_; }

    // The clip in force, in pixels: pieces wholly outside it are left out of the batch.
    void clip_to(const SDL_Rect& clip) {
        clip_x0_ = static_cast<float>(clip.x) - kClipMargin;
        clip_y0_ = static_cast<float>(clip.y) - kClipMargin;
        clip_x1_ = static_cast<float>(clip.x) + static_cast<float>(clip.w) + kClipMargin;
        clip_y1_ = static_cast<float>(clip.y) + static_cast<float>(clip.h) + kClipMargin;
    }

    void quad(const SDL_FPoint (&p)[4], const LColor (&c)[4]) {
        SDL_FPoint at[4];
        for (int i = 0; i < 4; ++i) at[i] = drawer_.page_pixel(p[i].x, p[i].y);
        pixel_quad(at, c);
    }

    // A quad whose corners are already window pixels.
    void pixel_quad(const SDL_FPoint (&at)[4], const LColor (&c)[4]) {
        float x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
        for (int i = 0; i < 4; ++i) {
            x0 = std::min(x0, at[i].x);
            x1 = std::max(x1, at[i].x);
            y0 = std::min(y0, at[i].y);
            y1 = std::max(y1, at[i].y);
        }
        if (x1 < clip_x0_ || x0 > clip_x1_ || y1 < clip_y0_ || y0 > clip_y1_) return;
        const int base = static_cast<int>(vertices_.size());
        for (int i = 0; i < 4; ++i)
            vertices_.push_back(SDL_Vertex{at[i], SDL_FColor{c[i].r, c[i].g, c[i].b, c[i].a}, {0, 0}});
        // Two triangles that share the diagonal from corner 0 to corner 2, so the corners must be
        // given in order round the quad.
        for (const int k : {0, 1, 2, 0, 2, 3}) indices_.push_back(base + k);
    }

    void line(float x0, float y0, float x1, float y1, float width, LColor c) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float length = std::sqrt(dx * dx + dy * dy);
        // A line without length has no direction to take a normal from; the negated test also
        // turns away a length that is not a number.
        if (!(length > 0) || !std::isfinite(length)) return;
        // The normal scaled to half the width: a line from (0, 0) to (10, 0) of width 2 gives (0,
        // 1), so its corners lie at y 1 and -1.
        const float nx = -dy / length * width / 2, ny = dx / length * width / 2;
        const SDL_FPoint p[4] = {{x0 + nx, y0 + ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}, {x0 - nx, y0 - ny}};
        const LColor cs[4] = {c, c, c, c};
        quad(p, cs);
    }

    void flush() {
        if (indices_.empty()) return;
        SDL_Renderer* renderer = drawer_.renderer();
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer, nullptr, vertices_.data(), static_cast<int>(vertices_.size()), indices_.data(),
                           static_cast<int>(indices_.size()));
        vertices_.clear();
        indices_.clear();
    }

    // x and y relative to the face; y is the bottom edge of a left-aligned text and the top
    // of a right-aligned one.
    void text(const std::string& text, const std::string& font, float scale, LColor c, float x, float y, bool right,
              float width) {
        // Sends out the queued shapes first; otherwise they would be drawn later and cover this
        // text.
        flush();
        const float height = drawer_.font_height(font) * scale;
        const float top = right ? y : y - height;
        menu::Widget layout;
        layout.class_name = "TextFace";
        const auto add = [&](const char* name, const char* type, std::vector<std::string> values) {
            layout.properties.push_back(menu::Property{name, type, std::move(values), {}, {}, false});
        };
        // Colour parts go into the layout as whole numbers from 0 to 255, so 0.4 becomes "102"; a
        // part that is not finite becomes 0.
        const auto byte = [](float v) {
            return std::to_string(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
        };
        add("text", "string", {text});
        add("font", "string", {font});
        add("scale_x", "digit", {format_g(scale)});
        add("scale_y", "digit", {format_g(scale)});
        add("align", "digit", {right ? "2" : "0"});
        add("text_color", "RGBA", {byte(c.r), byte(c.g), byte(c.b), byte(c.a)});
        // A right-aligned box ends at x, so x = W - 16 with width 200 starts at W - 216. A
        // left-aligned one starts at x and has width 0.
        const Rect box{(right ? x - width : x) + face_.x, top + face_.y, right ? width : 0, height};
        drawer_.text_face(layout, box, alpha_);
        if (trace_) trace_->labels.push_back({text, box.x - face_.x, box.y - face_.y, right});
    }

private:
    PageDrawer& drawer_;
    Rect face_;
    float alpha_;
    LoggerFaceTrace* trace_;
    // Held one pixel out, so rounding at the edge never drops a piece that shows.
    static constexpr float kClipMargin = 1;
    float clip_x0_ = -INFINITY, clip_y0_ = -INFINITY, clip_x1_ = INFINITY, clip_y1_ = INFINITY;
    std::vector<SDL_Vertex> vertices_;
    std::vector<int> indices_;
};

} // namespace

int logger_step(long long first, long long last) {
    // A last index before the first counts as no span and gives step 1. A span of 2500 gives 2500
    // / 1001 + 1 = 3: 2500 / 3 is 833, while a step of 2 would leave 1250.
    const long long span = std::max(last - first, 0LL);
    if (span <= 1000) return 1;
    // The smallest j with span / j <= 1000 (integer division) is span / 1001 + 1.
    return static_cast<int>(std::min<long long>(span / 1001 + 1, 1LL << 30));
}

void draw_logger_face(PageDrawer& drawer, const menu::LiveWidget& widget, const Rect& rect, float alpha,
                      LoggerFaceTrace* trace) {
    const menu::Logger* logger = menu::logger_of_face(widget);
    SDL_Renderer* renderer = drawer.renderer();
    if (!logger || !renderer) return;
    const menu::Logger& L = *logger;
    // Clears what an earlier draw left behind, so that the counts and labels are those of this
    // draw alone.
    if (trace) *trace = LoggerFaceTrace{true};
    Painter paint(drawer, rect, alpha, trace);
    const float a = paint.alpha();

    // The face becomes the clip, within the clip in force.
    SDL_Rect saved{};
    const bool clipped = SDL_RenderClipEnabled(renderer);
    if (clipped) SDL_GetRenderClipRect(renderer, &saved);
    {
        const SDL_FPoint p0 = drawer.page_pixel(rect.x, rect.y);
        const SDL_FPoint p1 = drawer.page_pixel(rect.x + rect.width, rect.y + rect.height);
        const auto round = [](float v) { return static_cast<int>(std::clamp(std::round(v), -1e9f, 1e9f)); };
        // Both edges are rounded and the size is taken from their difference, so the right and
        // bottom edges do not drift by a pixel as they would if the size were rounded by itself.
        SDL_Rect face{round(std::min(p0.x, p1.x)), round(std::min(p0.y, p1.y)), 0, 0};
        face.w = round(std::max(p0.x, p1.x)) - face.x;
        face.h = round(std::max(p0.y, p1.y)) - face.y;
        SDL_Rect clip = face;
        // When the face and the clip in force do not meet, a clip of zero size replaces the whole
        // face, which would otherwise show outside the caller's clip.
        if (clipped && !SDL_GetRectIntersection(&face, &saved, &clip)) clip = SDL_Rect{face.x, face.y, 0, 0};
        SDL_SetRenderClipRect(renderer, &clip);
        paint.clip_to(clip);
    }

    const float x = rect.x, y = rect.y, W = rect.width, H = rect.height;
    const double zoom = L.zoom;
    const bool distances = usable(zoom);
    // The distances at the face's left and right edges. A centre of 500, a face width of 400 and a
    // zoom of 2 give 500 - 100 = 400 and 400 + 200 = 600. Without a usable zoom both stay 0 and
    // `distances` holds back whatever needs them.
    const double s = distances ? L.view_centre - (L.face_width / 2.0) / zoom : 0.0;
    const double e = distances ? s + L.face_width / zoom : 0.0;
    const float voff = std::isfinite(L.vertical_offset) ? L.vertical_offset : 0.0f;
    const float vscale = std::isfinite(L.vertical_scale) ? L.vertical_scale : 1.0f;
    const float sscale = usable(L.speed_scale) ? L.speed_scale : 1.0f;
    const auto X = [&](double d) { return static_cast<float>(x + (d - s) * zoom); };
    // Turns a height above the bottom edge into a page y, which grows downwards. The vertical
    // offset pushes the content down, so the height that falls on the face's bottom edge is
    // `voff`, not 0.
    const auto Y = [&](double t) { return static_cast<float>(y + (H + voff) - t); };
    // Texts take positions relative to the face, because the painter adds the face's origin
    // itself.
    const auto rel_y = [&](double t) { return Y(t) - y; };
    const LColor white{1, 1, 1, a};
    const auto grey = [&](float v) { return LColor{v, v, v, a}; };
    // One count for the grids and the distance ticks together: lines spent on the grids are no
    // longer there for the ticks.
    int lines = 0;

    const double tick = L.tick_spacing;
    const bool ticks = distances && usable(tick) && std::isfinite(s) && std::isfinite(e);
    const auto grid = [&](int n, float base, float height) {
        // The range is one wider at each end because `whole` cuts towards zero: at s / tick = -2.5
        // it gives -2, and the -1 makes that -3, left of the edge. Lines outside the clip are
        // dropped later but still count.
        if (ticks)
            for (long long i = whole(s / tick) - 1, last = whole(e / tick) + 1; i <= last && lines < kMaxGridLines;
                 ++i) {
                // Each fourth line is left to the distance ticks below, which draw it brighter and
                // over the full height of the face.
                if (i % 4 == 0) continue;
                const float px = X(tick * static_cast<double>(i));
                paint.line(px, Y(base), px, Y(base + height), 1, grey(0.25f));
                ++lines;
            }
        if (n >= 0) {
            paint.line(x, Y(base), x + W, Y(base), 1, white);
            // Lines stand 25 units apart in a band where n units fill `height`: with n 100 and
            // height 50, the line for 25 lies 12.5 above the base at a vertical scale of 1. An n
            // of 0 never enters the loop, so nothing is divided by it.
            for (int v = 25; v <= n && lines < kMaxGridLines; v += 25) {
                const float h = base + static_cast<float>(v) * height / static_cast<float>(n) * vscale;
                paint.line(x, Y(h), x + W, Y(h), 1, grey(v % 100 == 0 ? 0.5f : 0.25f));
                ++lines;
            }
        }
    };

    const bool show_a = L.runs[0].present && L.show_a;
    const bool show_b = L.runs[1].present && L.show_b;
    const bool strips = (show_a || show_b) && (L.throttle_strips || L.brake_strips);
    // g is the next free height and f the baseline of the strips, from which A's rise and B's
    // hang. With both runs B's band is 4 to 54, A's 54 to 104, f is 54 and the speed grid starts
    // at 114. With A alone f is 4, with B alone 54, and the grid starts at 64 either way. Without
    // strips it starts at 10.
    float g = 0;
    float f = g;
    if (strips) {
        g = 4;
        if (show_b) {
            paint.text("B", "hb_24", 2, {kSpeed.b.r, kSpeed.b.g, kSpeed.b.b, 0.4f}, 64, rel_y(16), false, 0);
            grid(100, 4, 50);
            g = 54;
        }
        if (show_a) {
            paint.text("A", "hb_24", 2, {kSpeed.a.r, kSpeed.a.g, kSpeed.a.b, 0.4f}, 64, rel_y(g + 12), false, 0);
            grid(100, g, 50);
            f = g;
            g += 50;
        } else {
            f = g;
        }
    }
    g += 10;
    grid(875, g, 875 / sscale);
    if (trace) {
        trace->strip_base = strips ? f : 0;
        trace->speed_base = g;
    }

    // Distance ticks.
    if (ticks) {
        const double major = 4 * tick;
        const float label_height = drawer.font_height("hc_20");
        for (long long i = whole(s / major) - 1, last = whole(e / major) + 1; i <= last && lines < kMaxGridLines;
             ++i) {
            // Cut to a whole number before it is placed, so that the line stands exactly at the
            // distance its label is made from.
            const double D = static_cast<double>(whole(major * static_cast<double>(i)));
            const float px = X(D);
            paint.line(px, y, px, y + H, 1, grey(0.5f));
            ++lines;
            std::string label;
            if (L.metric)
                label = std::to_string(static_cast<long long>(D)) + "m";
            else if (i % 16 == 0)
                label = std::to_string(static_cast<long long>(D / 1600)) + "ml";
            if (!label.empty())
                paint.text(label, "hc_20", 0.5f, white, px - x, rel_y(g - (label_height / 2 - 1)), false, 0);
        }
    }

    // The visible samples of a run and the step between the pieces drawn.
    const double spacing = L.sample_spacing;
    // Gives the indices of the samples in view, one beyond each edge so that the pieces run past
    // the clip, and held within the run. With s 400, e 600, spacing 2 and 250 samples they are 199
    // and 249. On false the indices must not be used.
    const auto visible = [&](const menu::LoggerRun& run, long long& first, long long& last) {
        if (!distances || !usable(spacing) || run.samples.empty() || !std::isfinite(s) || !std::isfinite(e))
            return false;
        const auto count = static_cast<long long>(run.samples.size());
        first = std::max(whole(s / spacing), 1LL) - 1;
        last = std::min(whole(e / spacing) + 1, count - 1);
        return first <= last && first < count;
    };

    if (strips) {
        paint.line(x, Y(f), x + W, Y(f), 1, white);
        // Moves the "0%" label to suit the strips shown: its bottom edge lies 3 below the baseline
        // for both runs, 5 above it for A alone and 7 below it for B alone.
        const float k = show_a && show_b ? -4.0f : show_a ? 4.0f : -8.0f;
        paint.text("0%", "hc_20", 0.4f, white, 16, rel_y(f + k + 1), false, 0);
        if (show_a) paint.text("100%", "hc_20", 0.4f, white, 16, rel_y(f + 41), false, 0);
        if (show_b) paint.text("100%", "hc_20", 0.4f, white, 16, rel_y(f - 45), false, 0);
        const LColor half{1, 1, 1, a / 2};
        for (int r = 0; r < 2; ++r) {
            const bool shown = r == 0 ? show_a : show_b;
            const menu::LoggerRun& run = L.runs[static_cast<std::size_t>(r)];
            long long first = 0, last = 0;
            if (!shown || !visible(run, first, last)) continue;
            const int j = logger_step(first, last);
            if (trace) trace->step = j;
            // A's strips rise from the shared baseline and B's hang below it, at most 50 high for
            // a pedal value of 255.
            const float dir = r == 0 ? 1.0f : -1.0f;
            const auto strip = [&](bool throttle) {
                const LColor base = throttle ? LColor{0.25f, 1, 0.15f, half.a} : LColor{1, 0.25f, 0.15f, half.a};
                // The outer edge brightens with the pedal: at 0 the factor is 1 and the colour
                // equals the base, at full travel it is about 1.99 and each part is capped at 1.
                const auto top = [&](float v) {
                    const float T = v * 127 / 128 + 1;
                    return throttle ? LColor{std::min(0.25f * T, 1.0f), std::min(T, 1.0f), std::min(0.15f * T, 1.0f),
                                             half.a}
                                    : LColor{std::min(T, 1.0f), std::min(0.25f * T, 1.0f), std::min(0.15f * T, 1.0f),
                                             half.a};
                };
                // One upright side of the strip at sample k, in window pixels; each piece's
                // left side is the right side of the piece before it.
                struct Side {
                    SDL_FPoint low, high;
                    LColor colour;
                };
                const auto side = [&](long long k) {
                    const auto& sample = run.samples[static_cast<std::size_t>(k)];
                    const float v = (throttle ? sample.throttle : sample.brake) / 255.0f;
                    const float px = X(static_cast<double>(k) * spacing);
                    return Side{drawer.page_pixel(px, Y(f)), drawer.page_pixel(px, Y(f + dir * v * 50)), top(v)};
                };
                // Fewer samples than one step make no piece, so a run with a single visible sample
                // draws nothing.
                if (first + j > last) return;
                Side left = side(first);
                for (long long k0 = first; k0 + j <= last; k0 += j) {
                    const Side right = side(k0 + j);
                    const SDL_FPoint at[4] = {left.low, right.low, right.high, left.high};
                    const LColor cs[4] = {base, base, right.colour, left.colour};
                    paint.pixel_quad(at, cs);
                    if (trace) ++trace->pieces;
                    left = right;
                }
            };
            if (L.throttle_strips) strip(true);
            if (L.brake_strips) strip(false);
        }
    }

    // Speed scale labels.
    {
        const float fh = drawer.font_height("hc_20");
        for (int n = 0; n <= 700; n += 100) {
            // The speed scale is in km/h whatever the unit shown, so a label in mph is converted
            // for its place: 100 mph stands at 160.9 km/h.
            const double kmh = L.metric ? n : n * kMetresPerMile / 1000;
            // The y of a right-aligned text is its top edge, so adding the text's own height of
            // 0.7 * fh puts its bottom edge on the height of its speed.
            const float h = g + static_cast<float>(kmh / sscale) * vscale + 0.7f * fh;
            paint.text(std::to_string(n) + (L.metric ? "km/h" : "mph"), "hc_20", 0.7f, white, W - 16, rel_y(h), true,
                       200);
        }
    }

    // Speed curves, B then A.
    if (L.speed_curves)
        for (int r = 1; r >= 0; --r) {
            const bool shown = r == 0 ? show_a : show_b;
            const menu::LoggerRun& run = L.runs[static_cast<std::size_t>(r)];
            long long first = 0, last = 0;
            if (!shown || !visible(run, first, last)) continue;
            const int j = logger_step(first, last);
            if (trace) trace->step = j;
            LColor c = r == 0 ? kSpeed.a : kSpeed.b;
            c.a = a;
            const auto point = [&](long long k) {
                // The low three bits of the stored speed are dropped: 8000 becomes 1000, then 1000
                // / 40 * 3.6 = 90 km/h.
                const double kmh = (run.samples[static_cast<std::size_t>(k)].speed >> 3) / 40.0 * 3.6;
                return SDL_FPoint{X(static_cast<double>(k) * spacing) + 0.5f, Y(g + kmh / sscale) + 0.5f};
            };
            if (first + j > last) continue;
            SDL_FPoint p = point(first);
            for (long long k = first; k + j <= last; k += j) {
                const SDL_FPoint q = point(k + j);
                paint.line(p.x, p.y, q.x, q.y, 2, c);
                if (trace) ++trace->pieces;
                p = q;
            }
        }

    if (distances) {
        // The end of the analysed range.
        const float end = X(static_cast<double>(L.analysed_end) - L.analysed_start);
        if (std::isfinite(end)) paint.line(end, y, end, y + H, 1, {0.9f, 0.5f, 0.1f, a});

        // The read-out at the centre.
        const double c = (s + e) / 2;
        // The height `voff` is the face's bottom edge, so the larger of the two keeps the read-out
        // and the cursor's arrow in view when the speed grid's base has moved below it.
        const float m = std::max(g, voff);
        const float cx = X(c);
        const double tenths = L.metric ? c * 10 : c / kMetresPerMile * 10;
        // Holds the value inside the range of int before the conversion, which would be undefined
        // beyond it; a value that is not finite becomes 0.
        const auto clamp_int = [](double v) {
            return static_cast<int>(std::clamp(std::isfinite(v) ? v : 0.0, -2e9, 2e9));
        };
        // Metres are cut to a tenth and miles are rounded to one: 1234.56 m passes 12345.
        paint.text(menu::logger_tenths(clamp_int(L.metric ? tenths : std::round(tenths))) + (L.metric ? "m" : "ml"),
                   "hc_20", 0.7f,
                   {0.9f, 0.9f, 0.9f, 1}, W / 2 + 15, rel_y(m + 6), false, 0);
        if (L.speeds_ready) {
            const float speed[2] = {L.speed_at(0, static_cast<float>(c)) * 3.6f,
                                    L.speed_at(1, static_cast<float>(c)) * 3.6f};
            float side[2] = {-1, -1};
            float dir[2] = {1, 1};
            // The label of the faster run goes above its point and the other below. A's label
            // moves to the left of the cursor only when both runs show and A is the faster; on a
            // tie it is B that goes up.
            if (show_a && show_b && speed[1] < speed[0]) {
                side[0] = 1;
                dir[0] = -1;
            } else {
                side[1] = 1;
            }
            for (int r = 0; r < 2; ++r) {
                if (!(r == 0 ? show_a : show_b)) continue;
                LColor col = r == 0 ? kSpeed.a : kSpeed.b;
                col.a = a;
                const float h = g + speed[r] / sscale;
                // A label 30 below its point would fall under the face's bottom edge, so it goes
                // above instead.
                if (h - 30 < voff) side[r] = 1;
                const float ty = h + 30 * side[r];
                // A slanted stroke 15 across and 30 up or down, then a level one of 30, which ends
                // 45 from the cursor where the text begins.
                paint.line(cx, Y(h), cx + 15 * dir[r], Y(ty), 1, col);
                paint.line(cx + 15 * dir[r], Y(ty), cx + 45 * dir[r], Y(ty), 1, col);
                const std::string label =
                    L.metric ? menu::logger_tenths(clamp_int(speed[r] * 10.0)) + "km/h"
                             : menu::logger_tenths(clamp_int(speed[r] * 0.6214 * 10.0)) + "mph";
                if (dir[r] < 0)
                    paint.text(label, "hc_20", 0.8f, col, W / 2 - 45, rel_y(ty), true, 200);
                else
                    paint.text(label, "hc_20", 0.8f, col, W / 2 + 45, rel_y(ty), false, 0);
            }
        }

        // The cursor.
        const LColor red{1, 0, 0, a};
        paint.line(cx, y, cx, y + H, 2, red);
        // The last corner repeats the third, so the second triangle of the quad has no area and a
        // single triangle shows, its tip pointing down at m + 1.
        const SDL_FPoint tri[4] = {{cx - 8, Y(m + 11)}, {cx + 8, Y(m + 11)}, {cx, Y(m + 1)}, {cx, Y(m + 1)}};
        const LColor reds[4] = {red, red, red, red};
        paint.quad(tri, reds);
    }

    // Must come before the clip is put back; the last shapes would otherwise be drawn under the
    // caller's clip and could leave the face.
    paint.flush();
    if (trace) trace->grid_lines = lines;
    SDL_SetRenderClipRect(renderer, clipped ? &saved : nullptr);
}

} // namespace kelv
