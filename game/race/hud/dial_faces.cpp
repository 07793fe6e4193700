/*
 * Loads dial faces from the program image and does the arithmetic that draws them. The public
 * readers choose a table address and pass it to read_faces, which accepts a table whole or returns
 * an empty list; pick_face then selects a row by the dial's maximum, such as one from
 * rev_dial_maximum. The remaining functions are independent conversions of values to angles, bar
 * lengths, text and colours, and no state is shared.
 */
#include "game/race/hud/dial_faces.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace kelv::race {

namespace {

bool name_byte(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The 64-bit cursor cannot wrap for an address near the top of the 32-bit range. A read that fails
// after some letters keeps those letters; one that fails on the first byte gives an empty name,
// which read_faces rejects.
std::string face_name(const ProgramView& program, std::uint32_t address) {
    std::string name;
    for (std::uint64_t at = address; name.size() < kMaxFaceName; ++at) {
        std::uint8_t c = 0;
        if (!program.u8(at, c)) {
            if (at == address && address < program.base()) return {};
            break;
        }
        if (c == 0) break;
        if (!name_byte(c)) return {};
        name.push_back(static_cast<char>(c));
    }
    return name;
}

std::vector<DialFace> read_faces(const ProgramView& program, const std::uint32_t (&address)[2], bool rev_rows,
                                 const std::string& prefix) {
    const std::uint64_t first = program.pick(address[0], address[1]);
    const std::uint64_t row_bytes = rev_rows ? 16 : 12;
    if (first < program.base()) return {};
    std::vector<DialFace> faces;
    for (std::uint64_t row = first;; row += row_bytes) {
        // Covers the whole row, so the results of the field reads below can go unchecked. A table
        // whose 16th row carries the end mark has returned before the count test can fail.
        if (!program.has(row, row_bytes) || faces.size() >= kMaxDialFaces) return {};
        std::uint32_t up_to = 0;
        std::uint32_t name_at = 0;
        DialFace face;
        program.u32(row, up_to);
        program.f32(row + 4, face.scale_max);
        if (rev_rows) {
            program.f32(row + 8, face.scale_min);
            program.u32(row + 12, name_at);
        } else {
            program.u32(row + 8, name_at);
        }
        const bool last = up_to == kLastFaceMark;
        // The mark's own bits are a NaN as a float, which would fail the comparison in pick_face;
        // 1.0e30 lets the last row serve large maxima.
        face.up_to = last ? 1.0e30f : std::bit_cast<float>(up_to);
        const std::string name = face_name(program, name_at);
        // The negated comparisons reject NaN too. Speed rows leave scale_min at 0, so their
        // scale_max must be positive.
        if (name.empty() || !(face.scale_max <= 1000000.0f) || !(face.scale_max > face.scale_min)) return {};
        if (rev_rows) face.picture = prefix + name;
        else if (name.starts_with(prefix)) face.picture = name;
        else return {};
        faces.push_back(std::move(face));
        if (last) return faces;
    }
}

std::string placeholder(std::size_t n, const char* pattern) { return std::string(pattern, n); }

} // namespace

std::vector<DialFace> read_rev_faces(const ProgramView& program) { return read_faces(program, kRevFaces, true, "rev_"); }

std::vector<DialFace> read_speed_faces(const ProgramView& program, bool mph) {
    return read_faces(program, mph ? kSpeedFacesMph : kSpeedFacesKmh, false, "speed_");
}

std::vector<DialFace> read_rev_faces(std::span<const std::uint8_t> image, std::uint32_t base) {
    return read_rev_faces(ProgramView(image, base));
}

std::vector<DialFace> read_speed_faces(std::span<const std::uint8_t> image, std::uint32_t base, bool mph) {
    return read_speed_faces(ProgramView(image, base), mph);
}

// Table order decides, as the first match wins; a NaN maximum matches nothing and gets the last
// face. The pointer refers into `faces` and lasts no longer than its elements.
const DialFace* pick_face(const std::vector<DialFace>& faces, float maximum) {
    if (faces.empty()) return nullptr;
    for (const DialFace& f : faces)
        if (f.up_to >= maximum) return &f;
    return &faces.back();
}

// A limit of 8,099 gives 8,000, and 8,100 gives 9,000.
float rev_dial_maximum(float rev_limit) { return std::floor((rev_limit + 900.0f) / 1000.0f) * 1000.0f; }

float needle_angle(float value, float lo, float hi, float angle_lo, float angle_hi) {
    float d = hi - lo;
    // Keeps an empty or reversed scale from dividing by zero or turning the needle backwards.
    if (d < 1e-6f) d = 1e-6f;
    const float a = (value - lo) * (angle_hi - angle_lo) / d + angle_lo;
    const float shown = a < angle_lo ? angle_lo : std::min(a, angle_hi + 2.0f);
    return shown + 90.0f;
}

float rev_bar_fraction(float rpm, float maximum) {
    if (!(maximum > 0.0f)) return 0.0f;
    // 6,300 rpm on a 9,000 dial gives 0.49, which is 19.6 steps and is cut to 19 / 40 = 0.475.
    const float f = rpm * 0.7f / maximum;
    if (!(f >= 0.0f)) return 0.0f;
    return std::floor(std::min(f, 1.0f) * 40.0f) / 40.0f;
}

std::string format_total_time(std::int64_t ms) {
    // As unsigned, a negative time becomes huge, so one comparison catches both ends. Example
    // below the limit: 3,723,004 ms prints 1:02'03.004.
    if (static_cast<std::uint64_t>(ms) >= 360000000u) return placeholder(11, "\x7F:\x7F\x7F'\x7F\x7F.\x7F\x7F\x7F");
    char out[24];
    std::snprintf(out, sizeof out, "%d:%02d'%02d.%03d", static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                  static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
    return out;
}

std::uint32_t gs_color(std::uint32_t c, float alpha) {
    // 0x40 becomes 127 and 0x80 becomes 255; brighter console values stay at 255.
    auto channel = [c](int shift) { return std::min<std::uint32_t>(((c >> shift) & 0xFF) * 255 / 128, 255); };
    const float a = static_cast<float>(channel(24)) * alpha;
    const std::uint32_t out_a = torv::saturate_cast<std::uint32_t>(std::clamp(std::isnan(a) ? 0.0f : a, 0.0f, 255.0f));
    return channel(0) | channel(8) << 8 | channel(16) << 16 | out_a << 24;
}

std::uint32_t tire_color(int value) {
    // The clamp keeps the channel formulas within 0 to 255, so the shifts below cannot spill into
    // a neighbouring byte. Sample points: -63 gives blue 252, 0 green 252, 32 red and green 252,
    // 127 red 252 alone.
    value = std::clamp(value, -128, 127);
    int r = 0, g = 0, b = 0;
    if (value <= -64) {
    } else if (value < 0) {
        g = 252 + 4 * value;
        b = -4 * value;
    } else if (value < 32) {
        r = 8 * value;
        g = 252;
    } else if (value < 64) {
        r = 252;
        g = 380 - 4 * value;
    } else {
        r = 252;
        g = 254 - 2 * value;
    }
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

} // namespace kelv::race
