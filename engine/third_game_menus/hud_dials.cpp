// The dial cluster and the gear indicator.

#include "engine/base/saturate.h"
#include "engine/third_game_menus/hud.h"
#include "engine/third_game_menus/hud_draw_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torv::race {

using hud_parts::kOrange;
using hud_parts::finite_or_zero;

namespace {

constexpr float kRad = 3.1415927f / 180.0f;
constexpr SDL_Color kRed{240, 0, 0, 255};
constexpr SDL_Color kOff{0, 0, 0, 128};

// Takes km/h and pads to three places, so 7 becomes two spaces and a 7. The saturating cast keeps
// huge speeds within 32 bits, whose longest text, 11 characters, fits the buffer.
std::string speed_digits(float speed, bool mph) {
    const float v = mph ? speed / 1.609344f : speed;
    char text[16];
    std::snprintf(text, sizeof text, "%3d", saturate_cast<std::int32_t>(v));
    return text;
}

// Reads the low byte as signed, turning a 0 to 255 counter into a blink: 1 to 127 is on, 0 and 128
// to 255 are off.
bool signed_above_zero(std::int32_t phase) { return static_cast<std::int8_t>(phase & 0xFF) > 0; }

} // namespace

Hud::RevScale Hud::rev_scale(float rev_limit) {
    const float lim = std::isnan(rev_limit) ? 0.0f : rev_limit;
    // Adds 1500 and rounds down to whole thousands, with at least 1 so that max is never zero. A
    // limit of 7000 gives k 8: face 8, max 8000 and 16 segments of 500. A limit of 13500 gives k
    // 15: face 18, max 15000 and 15 segments of 1000.
    const std::int32_t k = std::max(1, saturate_cast<std::int32_t>(std::floor((lim + 1500.0f) / 1000.0f)));
    RevScale s;
    s.face = k <= 6 ? 6 : (k <= 12 ? k : 18);
    s.max = static_cast<float>(k) * 1000.0f;
    s.unit = s.face == 18 ? 1000.0f : 500.0f;
    return s;
}

std::array<Hud::NeedlePass, 8> Hud::needle_passes(float angle, float previous) {
    static constexpr float kOx[8] = {0, -0.5f, 0, -0.5f, 0, -0.5f, 0, -0.5f};
    static constexpr float kOy[8] = {0, 0, -0.5f, -0.5f, -0.25f, -0.25f, -0.75f, -0.75f};
    // FLT_MAX marks a needle without an earlier angle, which gets no smear. Otherwise the passes
    // run on past the new angle by as much as it has just moved: from 84 to 100 the step is 2 and
    // the passes lie at 102 to 116.
    const float step = previous == FLT_MAX ? 0.0f : (angle - previous) * 0.125f;
    std::array<NeedlePass, 8> out{};
    for (int k = 1; k <= 8; ++k) out[k - 1] = {angle + static_cast<float>(k) * step, kOx[k - 1], kOy[k - 1]};
    return out;
}

std::vector<SDL_FColor> Hud::segment_colours(const Meter& meter) {
    std::vector<SDL_FColor> out;
    // A unit of 0 or below, or NaN, means a dial without segments; the boost dial uses this.
    if (!(meter.unit > 0.0f)) return out;
    const std::int32_t n = saturate_cast<std::int32_t>(meter.max / meter.unit);
    // The upper bound keeps a tiny unit from producing an enormous list.
    if (n <= 0 || n > 4096) return out;
    // Index of the first red segment. With max 8000, unit 500 and redline 6500 it is 13, so 13 to
    // 15 of the 16 are red. Without a redline, n + 1 lies past the end and none are.
    const std::int32_t red_from = meter.redline > 0.0f ? saturate_cast<std::int32_t>(meter.redline / meter.unit) : n + 1;
    for (std::int32_t i = 0; i < n; ++i)
        out.push_back(i < red_from ? SDL_FColor{0.81f, 1.0f, 1.0f, 0.9f} : SDL_FColor{0.9411765f, 0.0f, 0.0f, 1.0f});
    return out;
}

void Hud::draw_meter(SDL_Renderer* renderer, const Meter& meter, float value) {
    const HudCanvas& c = hud_canvas();
    float sx = 1.0f, sy = 1.0f;
    if (meter.face) {
        blit(renderer, meter.face->texture, c.map_rect(meter.x, meter.y, meter.w, meter.h));
        // The dial's centre offset and radius are given in the face image's own size, so they
        // stretch with the image; without a face they count as design units.
        if (meter.face->w > 0.0f) sx = meter.w / meter.face->w;
        if (meter.face->h > 0.0f) sy = meter.h / meter.face->h;
    }
    const float qx = meter.x + meter.w / 2.0f + meter.cx * sx;
    const float qy = meter.y + meter.h / 2.0f + meter.cy * sy;
    const float rx = meter.radius * sx, ry = meter.radius * sy;
    // Point on the dial at angle a and fraction k of the radius. The added 90 degrees, with y
    // growing downwards, make angle 0 point straight down and larger angles turn clockwise: 90 is
    // left, 180 is up.
    const auto at = [&](float a, float k, float ox, float oy) {
        const float t = (a + 90.0f) * kRad;
        return c.map(qx + ox + std::cos(t) * k * rx, qy + oy + std::sin(t) * k * ry);
    };

    const std::vector<SDL_FColor> colours = segment_colours(meter);
    if (!colours.empty()) {
        const float n = static_cast<float>(colours.size());
        const float step = (meter.end - meter.start) / n;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            // Each segment fills 85% of its step, with 7.5% left free at both ends as the gap to
            // its neighbours.
            const float a0 = meter.start + step * (static_cast<float>(i) + 0.075f);
            const float span = 0.85f * step;
            SDL_Vertex v[24];
            // Four straight quads approximate the arc between 0.95 and 0.98 of the radius; two
            // triangles each make the 24 vertices.
            for (int s = 0; s < 4; ++s) {
                const float b0 = a0 + span * static_cast<float>(s) / 4.0f;
                const float b1 = a0 + span * static_cast<float>(s + 1) / 4.0f;
                const SDL_FPoint i0 = at(b0, 0.95f, 0, 0), o0 = at(b0, 0.98f, 0, 0);
                const SDL_FPoint i1 = at(b1, 0.95f, 0, 0), o1 = at(b1, 0.98f, 0, 0);
                const SDL_FPoint quad[6] = {i0, o0, i1, o0, o1, i1};
                for (int k = 0; k < 6; ++k) v[s * 6 + k] = {quad[k], colours[i], {0.0f, 0.0f}};
            }
            const BlendScope blend(renderer);
            SDL_RenderGeometry(renderer, nullptr, v, 24, nullptr, 0);
        }
    }

    const float top = meter.max + 8.0f;
    // The needle may go 8 units beyond max. The inner max keeps the upper bound from falling below
    // 0, which std::clamp does not allow, and NaN is caught first because clamp would pass it
    // through.
    float val = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, std::max(top, 0.0f));
    if (!(meter.max != 0.0f)) val = 0.0f;
    // Linear from start to end: 4000 of 8000 between 72.5 and 287.5 degrees gives 180, straight
    // up. A max of 0 rests the needle at start and avoids the division.
    const float angle = meter.max != 0.0f ? meter.start + (val / meter.max) * (meter.end - meter.start) : meter.start;
    const std::size_t slot = static_cast<std::size_t>(std::clamp(meter.slot, 0, 3));
    // The passes need the previous angle, so they are computed before the slot is overwritten.
    // Each dial in a layout needs its own slot, or its smear would start from another dial's
    // needle.
    const std::array<NeedlePass, 8> passes = needle_passes(angle, needle_angles_[slot]);
    needle_angles_[slot] = angle;

    SDL_BlendMode saved = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer, &saved);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    const float len = meter.needle_out - meter.needle_in;
    // Eight passes at alpha 0.125 build up to about 0.66 opacity where they all overlap, and fade
    // where the moving needle spreads them.
    const SDL_FColor colour{0.7529412f, 0.0f, 0.0f, 0.125f};
    for (const NeedlePass& p : passes) {
        const float t = (p.angle + 90.0f) * kRad;
        const float ux = std::cos(t), uy = std::sin(t);
        const float nx = -uy, ny = ux;
        // along is a fraction of the radius; across is a fraction of the needle's length, measured
        // at right angles to it. Scaling by rx and ry comes last, so the needle follows a
        // stretched face.
        const auto corner = [&](float along, float across) {
            return c.map(qx + p.ox + (along * ux + across * len * nx) * rx, qy + p.oy + (along * uy + across * len * ny) * ry);
        };
        // The needle narrows from 2% of its length on each side at the inner end to 1% at the tip.
        // A negative needle_in puts the inner end behind the centre as a tail.
        const SDL_FPoint bp = corner(meter.needle_in, 0.02f), tp = corner(meter.needle_out, 0.01f);
        const SDL_FPoint tm = corner(meter.needle_out, -0.01f), bm = corner(meter.needle_in, -0.02f);
        const SDL_FPoint tri[6] = {bp, tp, bm, tp, tm, bm};
        SDL_Vertex v[6];
        for (int k = 0; k < 6; ++k) v[k] = {tri[k], colour, {0.0f, 0.0f}};
        SDL_RenderGeometry(renderer, nullptr, v, 6, nullptr, 0);
    }
    SDL_SetRenderDrawBlendMode(renderer, saved);
}

std::array<SDL_FPoint, 3> Hud::gear_pens(float x, float y, std::int32_t len, std::int32_t h, float dx, float dy) {
    // Whole-number halving: a height of 31 moves the pen down by 15, not 15.5.
    const float ym = y + static_cast<float>(h / 2);
    return {SDL_FPoint{x - static_cast<float>(len), ym}, SDL_FPoint{x, ym}, SDL_FPoint{x + dx, ym + dy}};
}

SDL_Color Hud::gear_colour(bool reverse, bool lit) {
    const SDL_Color base = reverse ? SDL_Color{240, 0, 0, 255} : SDL_Color{208, 128, 24, 255};
    if (lit) return base;
    // Unlit keeps the hue at half brightness and about half opacity: 208, 128, 24 becomes 104, 64,
    // 12 with alpha 128.
    return {static_cast<Uint8>(base.r / 2), static_cast<Uint8>(base.g / 2), static_cast<Uint8>(base.b / 2), 128};
}

SDL_FPoint Hud::transmission_pen(float x, float y, bool big) {
    return big ? SDL_FPoint{x - 10.0f, y - 15.0f} : SDL_FPoint{x - 2.0f, y + 28.0f};
}

void Hud::draw_meters(SDL_Renderer* renderer, const HudData& data) {
    const HudCanvas& c = hud_canvas();
    const RevScale rev = rev_scale(data.rev_limit);
    const bool twin = data.twin_dials == 1;
    const bool mph = data.mph != 0;
    const std::string unit_text = mph ? "mph" : "km/h";
    const std::string speed = speed_digits(finite_or_zero(data.speed), mph);
    // The single-dial layout adds this to its x values and map adds it again, which ties the
    // cluster to the right edge. At 16:9 the dial's right side, 620, lands at 833.3 of 853.3
    // units, the same 20 units from the edge as on 4:3. The twin layout leaves it out and stays
    // centred.
    const float m = c.margin();
    const auto at = [&](float x, float y) { return c.map(x, y); };
    const std::string glyph(1, data.transmission_flag ? '\x3E' : '\x3D');
    char face_name[16];

    if (twin) {
        std::snprintf(face_name, sizeof face_name, "rev_%02d", static_cast<int>(rev.face));
        Meter r{image(face_name), 350, 326, 170, 110, 0, 23, 75, 72.5f, 287.5f, -0.2f, 0.95f, rev.max, data.redline, rev.unit, 0};
        draw_meter(renderer, r, data.rpm);
        const SpeedScale scale = speed_scale(data.top_speed, mph);
        // The redline of 0 leaves every segment of the speed dial in the normal colour. Its own
        // slot, 1, keeps the needle's history apart from the rev dial's.
        Meter s{image(scale.face), 120, 326, 170, 110, 0, 23, 75, 72.5f, 287.5f, -0.1f, 0.95f, scale.full_scale, 0,
                scale.minor, 1};
        draw_meter(renderer, s, mph ? data.speed / 1.609344f : data.speed);
        const SDL_FPoint g = transmission_pen(435.0f, 381.0f, true);
        SDL_FPoint p = at(g.x, g.y);
        draw_text(renderer, p.x, p.y, glyph, true, "meter#1", 1.0f, {136, 160, 160, 255}, text::HAlign::left, true, 0.0f);
        p = at(350, 410);
        draw_text(renderer, p.x, p.y, speed, false, "speed", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
        p = at(306, 430);
        draw_text(renderer, p.x, p.y, unit_text, false, "sw_12", 1.0f, kOrange, text::HAlign::left, true, 0.0f);
    } else {
        std::snprintf(face_name, sizeof face_name, "revb_%02d", static_cast<int>(rev.face));
        // Slot 2, not the twin layout's 0: the two rev dials have different angle ranges, so a
        // shared history would smear the needle after a change of layout.
        Meter r{image(face_name), 460 + m, 250, 160, 140, 3, 4, 73, 29.85f, 238.34f, 0.38f, 0.9f, rev.max, data.redline, rev.unit, 2};
        draw_meter(renderer, r, data.rpm);
        const SDL_FPoint g = transmission_pen(540.0f, 320.0f, false);
        SDL_FPoint p = at(g.x + m, g.y);
        draw_text(renderer, p.x, p.y, glyph, true, "meter#1", 1.0f, {136, 160, 160, 255}, text::HAlign::left, true, 0.0f);
        p = at(580 + m, 385);
        draw_text(renderer, p.x, p.y, speed, false, "speed", 1.0f, kOrange, text::HAlign::right, true, 0.0f);
        p = at(585 + m, 385);
        draw_text(renderer, p.x, p.y, unit_text, false, "sw_12", 1.0f, kOrange, text::HAlign::left, true, 0.0f);
    }

    if (data.has_boost == 1) {
        const float bx = twin ? 530.0f : 403.0f + m;
        // A unit of 0 draws no segments, as the face image has to carry the scale.
        Meter b{image("boost"), bx, 372, 72, 64, 0, 0, 32, -45.0f, 200.32f, -0.1f, 0.95f, 2, 0, 0, 3};
        // Shifts boost from -1 to 1 onto the dial's 0 to 2, so a boost of 0 puts the needle
        // halfway, at about 77.7 degrees.
        const float v = std::isnan(data.boost) ? 0.0f : std::clamp(data.boost + 1.0f, 0.0f, 2.0f);
        draw_meter(renderer, b, v);
    }

    if (twin)
        polygon_strip(renderer,
                      {{284, 344.5f}, {356, 344.5f}, {281, 347.5f}, {359, 347.5f}, {281, 353.8f}, {359, 353.8f},
                       {292.7f, 375.5f}, {347.3f, 375.5f}},
                      kOff);
    else
        draw_panel(renderer, 484 + m, 400, 136, 30);

    // Advances once per call, so the blink rate follows the drawing rate: a full cycle takes about
    // 12 calls.
    lamp_phase_ = (lamp_phase_ + 21) % 256;
    const bool lit = signed_above_zero(lamp_phase_);
    // State 1 is steady, 2 blinks with the shared phase, and other values are off. Both lamps use
    // one phase and so blink together.
    const auto lamp = [&](std::int32_t state, SDL_Color on) { return state == 1 || (state == 2 && lit) ? on : kOff; };
    const std::vector<std::pair<std::string, SDL_Color>> runs = {
        {"\x21", lamp(data.lamp1_state, {73, 204, 43, 255})},
        {" ", kOff},
        {"\x22", lamp(data.lamp2_state, {255, 184, 20, 255})},
        {" ", kOff},
        {"\x23", data.lamp3_on ? kRed : kOff},
        {" ", kOff},
        {"\x24", data.lamp4_on ? kRed : kOff},
    };
    if (twin) {
        float total = 0.0f;
        // Measured with the font and scale glyph_run uses, so the row is truly centred on x 435.
        for (const auto& [s, colour] : runs) total += width_of(s, false, "odo#1", 1.0f, 0.0f).w;
        glyph_run(renderer, 435.0f - total / 2.0f, 430.0f, runs, "odo#1");
    } else {
        glyph_run(renderer, 495.0f + m, 410.0f, runs, "odo#1");
    }

    // Metres per displayed unit. The odometer is in kilometres and the trip in metres, shown in
    // tenths: a trip of 12345 m reads 0123 in km, meaning 12.3.
    const double d = mph ? 1609.344 : 1000.0;
    double odo = data.odometer * 1000.0 / d;
    double trip = data.trip / d * 10.0;
    // Wraps like a mechanical counter at six digits, and the trip at four. Doing this before the
    // cast to int also keeps the value in range; negative and non-finite values show as zero.
    odo = std::isfinite(odo) && odo > 0.0 ? std::fmod(odo, 1000000.0) : 0.0;
    trip = std::isfinite(trip) && trip > 0.0 ? std::fmod(trip, 10000.0) : 0.0;
    char odo_text[16], trip_text[16];
    std::snprintf(odo_text, sizeof odo_text, "%06d", static_cast<int>(odo));
    std::snprintf(trip_text, sizeof trip_text, "%04d", static_cast<int>(trip));
    const SDL_Color odo_colour{98, 192, 192, 255};
    if (twin) {
        SDL_FPoint p = at(205, 428);
        draw_text(renderer, p.x, p.y, odo_text, false, "odo#1", 1.0f, odo_colour, text::HAlign::centre, true, 0.0f);
        p = at(205, 370);
        draw_text(renderer, p.x, p.y, trip_text, false, "odo#1", 1.0f, odo_colour, text::HAlign::centre, true, 0.0f);
        draw_gear(renderer, data, 283.5f, 344.5f, 73, 31, -35, 0);
    } else {
        SDL_FPoint p = at(605 + m, 424);
        draw_text(renderer, p.x, p.y, odo_text, false, "odo#1", 1.0f, odo_colour, text::HAlign::right, true, 0.0f);
        p = at(525 + m, 424);
        draw_text(renderer, p.x, p.y, trip_text, false, "odo#1", 1.0f, odo_colour, text::HAlign::right, true, 0.0f);
        draw_gear(renderer, data, 470 + m, 255, 150, 140, -4, -12);
    }
}

void Hud::draw_gear(SDL_Renderer* renderer, const HudData& data, float x, float y, float w, float h, float pen_dx,
                    float pen_dy) {
    const HudCanvas& c = hud_canvas();
    // Cell size used when the gear font is not available, so the layout still has a width and a
    // height.
    float gw = 24.0f, gh = 26.0f;
    if (fonts_loaded_)
        if (text::GameFont* f = fonts_.get("gearr")) {
            gw = f->font().cell_width;
            gh = f->font().line_height;
        }
    // The box's centre line divides the two halves: the current gear sits one cell to its left,
    // the suggested gear starts on it.
    const float cx = x + w / 2.0f;
    const float cy = y + h / 2.0f + static_cast<float>(static_cast<int>(gh) / 2);
    const auto put = [&](float px, float py, std::string_view s, bool game, std::string_view font, float scale,
                         SDL_Color colour) {
        const SDL_FPoint p = c.map(px, py);
        draw_text(renderer, p.x, p.y, s, game, font, scale, colour, text::HAlign::left, true, 0.0f);
    };
    const SDL_Color ghost{0, 0, 0, 96};
    // The dim background glyphs must go first, so that the lit gear drawn at the same pen covers
    // them.
    put(cx - gw, cy, "8\r1\r", true, "gearr#1", 1.0f, ghost);
    const SDL_Color colour = gear_colour(data.gear < 0, data.gear_lit != 0);
    // Capped at 9 because the gear is a single character; '0' + 10 would no longer be a digit.
    if (data.gear > 0) put(cx - gw, cy, std::string(1, static_cast<char>('0' + std::min(data.gear, 9))), true, "gearr#1", 1.0f, colour);
    else if (data.gear < 0) put(cx - gw, cy, "R", true, "gearr#1", 1.0f, colour);
    else put(cx - gw, cy, "N", false, "sw_20", 1.3f, colour);
    put(cx, cy, " > H\r", true, "gearr#1", 1.0f, ghost);

    // Runs even without a suggestion, at twice the step of the lamps, so a blink cycle takes about
    // 6 calls.
    suggest_phase_ = (suggest_phase_ + 42) % 256;
    if (data.suggested_gear > 0) {
        const char letter = static_cast<char>('A' + std::min(data.suggested_gear, 9) - 1);
        // In the dark half of the blink the glyph is drawn in solid black rather than left out.
        const bool dark = data.suggest_blink && !signed_above_zero(suggest_phase_);
        put(cx, cy, std::string(" > ") + letter, true, "gearr#1", 1.0f, dark ? SDL_Color{0, 0, 0, 255} : kRed);
    }
    const bool over = data.redline > 0.0f && data.redline < data.rpm;
    // Resetting below the redline makes each warning start lit: the first calls above it give 42,
    // 84 and 126, which are on, then 168, 210 and 252, which are off. A redline of 0 disables the
    // warning.
    shift_phase_ = over ? (shift_phase_ + 42) % 256 : 0;
    put(cx + pen_dx, cy + pen_dy, ":", true, "gearr#1", 1.0f,
        over && signed_above_zero(shift_phase_) ? SDL_Color{255, 0, 0, 255} : SDL_Color{0, 0, 0, 255});
}

} // namespace torv::race
