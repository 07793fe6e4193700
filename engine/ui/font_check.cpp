/*
 * Walks the bytes of a TrueType font and accepts it only if its tables, outlines, character map
 * and kerning data stay within bounds and keep to the forms stb_truetype expects. check_font
 * drives the steps: read_directory finds the tables, the loca entries become glyph ranges, Glyphs
 * checks each outline, and the cmap, kern and GPOS checks follow. They all read through one
 * FontBytes, whose readers do no bounds check, so a has() call or a checked minimum length must
 * come before each read. Offsets are 64-bit so that sums of 32-bit file values cannot wrap. The
 * first failed rule rejects the font.
 */
#include "engine/ui/font_check.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace torv {

namespace {

// Bounds the recursion of Glyphs::check. The outer glyph is at depth 0, and one not yet accepted
// fails when reached at depth 17.
constexpr int kMaxComponentDepth = 16;

// Big-endian reader over borrowed bytes, which must outlive it. Callers establish the range with
// has() before using the other methods.
class FontBytes {
public:
    explicit FontBytes(std::span<const std::uint8_t> data) : data_(data) {}

    bool has(std::uint64_t offset, std::uint64_t length) const {
        // Subtracting avoids the overflow that offset + length could have, and the first test
        // keeps the subtraction from wrapping. A zero length exactly at the end passes.
        return offset <= data_.size() && length <= data_.size() - offset;
    }
    std::uint8_t u8(std::uint64_t o) const { return data_[o]; }
    std::uint16_t u16(std::uint64_t o) const {
        return static_cast<std::uint16_t>(data_[o] << 8 | data_[o + 1]);
    }
    std::int16_t s16(std::uint64_t o) const { return static_cast<std::int16_t>(u16(o)); }
    std::uint32_t u32(std::uint64_t o) const {
        // Widened before the shift, because a byte of 0x80 or more shifted by 24 would not fit in
        // an int.
        return static_cast<std::uint32_t>(data_[o]) << 24 | static_cast<std::uint32_t>(data_[o + 1]) << 16 |
               static_cast<std::uint32_t>(data_[o + 2]) << 8 | data_[o + 3];
    }
    // Compares four bytes whatever their value, so tags that contain zero bytes work too.
    bool tag(std::uint64_t o, const char* t) const { return std::memcmp(data_.data() + o, t, 4) == 0; }

private:
    std::span<const std::uint8_t> data_;
};

// Offsets from the start of the file; 0 means the table was not found.
struct Tables {
    std::uint64_t cmap = 0, loca = 0, head = 0, glyf = 0, hhea = 0, hmtx = 0, maxp = 0, kern = 0, gpos = 0;
    // Upper bound for the loca entries, which count from the start of glyf.
    std::uint64_t glyf_length = 0;
};

// The first table of each tag, as stb_truetype finds it; every record must lie in the file.
bool read_directory(const FontBytes& f, std::uint64_t start, Tables& t) {
    if (!f.has(start, 12)) return false;
    const std::uint32_t count = f.u16(start + 4);
    if (!f.has(start + 12, std::uint64_t{count} * 16)) return false;
    struct Want {
        const char* tag;
        std::uint64_t* offset;
        std::uint64_t min_length;
    };
    // The minimum lengths cover fixed fields that are read later without a has() call: head needs
    // 54 bytes for the loca format at 50, hhea 36 for the metrics count at 34, and maxp 6 for the
    // glyph count at 4.
    const Want wants[] = {{"cmap", &t.cmap, 4}, {"loca", &t.loca, 0}, {"head", &t.head, 54},
                          {"glyf", &t.glyf, 0}, {"hhea", &t.hhea, 36}, {"hmtx", &t.hmtx, 0},
                          {"maxp", &t.maxp, 6}, {"kern", &t.kern, 4}, {"GPOS", &t.gpos, 10}};
    bool seen[std::size(wants)] = {};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = start + 12 + std::uint64_t{i} * 16;
        const std::uint64_t offset = f.u32(record + 8), length = f.u32(record + 12);
        if (!f.has(offset, length)) return false;
        for (std::size_t w = 0; w < std::size(wants); ++w) {
            // Later records with a tag already seen are ignored, though their range was still
            // checked above.
            if (seen[w] || !f.tag(record, wants[w].tag)) continue;
            seen[w] = true;
            // stb_truetype takes offset 0 as "no table".
            if (offset == 0 || length < wants[w].min_length) return false;
            *wants[w].offset = offset;
            // Index 3 is the glyf entry of wants, so reordering that array means changing this
            // number.
            if (w == 3) t.glyf_length = length;
        }
    }
    // kern and GPOS may be missing.
    return t.cmap && t.loca && t.head && t.glyf && t.hhea && t.hmtx && t.maxp;
}

// File offsets with the end exclusive. Equal ends mean a glyph without an outline, such as a
// blank.
struct GlyphRange {
    std::uint64_t start = 0, end = 0;
};

// A glyph's stored box: xMin, yMin, xMax, yMax. The rasteriser sizes its bitmap from it and
// asserts when an outline leaves it.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Reads bytes 2 to 9 of the glyph, so the 10-byte header must already be known to exist.
Box glyph_box(const FontBytes& f, std::uint64_t g) { return {f.s16(g + 2), f.s16(g + 4), f.s16(g + 6), f.s16(g + 8)}; }

// Follows the glyph's layout in order: contour ends, instructions, flags, x deltas, y deltas. The
// position p carries from one part to the next, so no step can be moved.
bool check_simple_glyph(const FontBytes& f, std::uint64_t g, std::uint64_t end, int contours) {
    std::uint64_t p = g + 10;
    // Two bytes per contour, plus the instruction length that follows them.
    if (p + std::uint64_t(contours) * 2 + 2 > end) return false;
    std::vector<std::uint64_t> last_points;
    int previous = -1;
    for (int c = 0; c < contours; ++c) {
        const int last = f.u16(p + std::uint64_t(c) * 2);
        // Ends must rise strictly, so each contour has at least one point. Starting from -1 allows
        // a first contour that ends at point 0.
        if (last <= previous) return false;
        previous = last;
        last_points.push_back(std::uint64_t(last));
    }
    const std::uint64_t points = std::uint64_t(previous) + 1;
    p += std::uint64_t(contours) * 2;
    // Skips the instructions. If this passes the end, the first flag read below catches it, as
    // there is at least one point.
    p += 2 + f.u16(p);
    // Flags with repeats, then the x and y coordinates they describe.
    std::vector<std::uint8_t> flags(points);
    std::uint32_t repeat = 0;
    std::uint8_t flag = 0;
    for (std::uint64_t i = 0; i < points; ++i) {
        if (repeat == 0) {
            if (p >= end) return false;
            flag = f.u8(p++);
            // The next byte says how many further points reuse this flag: a count of 3 covers four
            // points in all.
            if (flag & 8) {
                if (p >= end) return false;
                repeat = f.u8(p++);
            }
        } else {
            --repeat;
        }
        flags[i] = flag;
    }
    // A contour of one off-curve point makes stb_truetype take the next point as its start,
    // one past the glyph's points for the last contour.
    std::uint64_t first = 0;
    for (const std::uint64_t last : last_points) {
        if (last == first && !(flags[first] & 1)) return false;
        first = last + 1;
    }
    std::uint64_t need = 0;
    for (std::uint8_t fl : flags) {
        // Bytes per delta: one in short form, none if the coordinate repeats, otherwise two. A
        // flag of 0x12 needs one byte for x and two for y.
        need += (fl & 2) ? 1 : (fl & 16) ? 0 : 2;
        need += (fl & 4) ? 1 : (fl & 32) ? 0 : 2;
    }
    // Covers all the coordinate bytes at once, so the loop below reads without further checks.
    if (p + need > end) return false;
    // Every point inside the box, as stb_truetype accumulates the coordinates (wrapped to 16
    // bits); x deltas come first, then y.
    const Box box = glyph_box(f, g);
    if (box.x0 > box.x1 || box.y0 > box.y1) return false;
    for (int axis = 0; axis < 2; ++axis) {
        // The same bit has two meanings: with a short delta it is the sign (set for plus), and
        // without one it says the coordinate is unchanged.
        const std::uint8_t short_bit = axis == 0 ? 2 : 4, same_bit = axis == 0 ? 16 : 32;
        const int low = axis == 0 ? box.x0 : box.y0, high = axis == 0 ? box.x1 : box.y1;
        std::int64_t v = 0;
        for (const std::uint8_t fl : flags) {
            if (fl & short_bit) {
                const int d = f.u8(p++);
                v += (fl & same_bit) ? d : -d;
            } else if (!(fl & same_bit)) {
                v += f.s16(p);
                p += 2;
            }
            const int stored = static_cast<std::int16_t>(v);
            if (stored < low || stored > high) return false;
        }
    }
    return true;
}

// Holds the walk over all glyphs. Both vectors need one entry per glyph, and ranges must be filled
// completely before the first check, since a composite may refer to a later glyph.
struct Glyphs {
    const FontBytes& f;
    std::vector<GlyphRange> ranges;
    std::vector<std::uint8_t> state; // 0 unseen, 1 on the walk, 2 good

    // Goes depth first and remembers accepted glyphs, so shared components are walked once.
    // Meeting state 1 again means a composite contains itself: if glyph 5 uses 6 and 6 uses 5, the
    // second visit to 5 fails. A failed glyph keeps state 1, which is enough because check_font
    // stops at the first failure.
    bool check(std::uint32_t glyph, int depth) {
        if (state[glyph] == 2) return true;
        if (state[glyph] == 1 || depth > kMaxComponentDepth) return false;
        state[glyph] = 1;
        const GlyphRange r = ranges[glyph];
        bool ok = true;
        if (r.end > r.start) {
            if (r.end - r.start < 10) return false;
            // A positive count is a simple outline and a negative one a composite. Zero passes
            // with nothing more to read.
            const int contours = f.s16(r.start);
            if (contours > 0) {
                ok = check_simple_glyph(f, r.start, r.end, contours);
            } else if (contours < 0) {
                ok = check_components(r.start, r.end, depth);
            }
        }
        if (ok) state[glyph] = 2;
        return ok;
    }

    // Walks the component records until one lacks the bit that announces another. Each component
    // is checked itself before its box is compared with that of the composite.
    bool check_components(std::uint64_t glyph, std::uint64_t end, int depth) {
        const Box box = glyph_box(f, glyph);
        if (box.x0 > box.x1 || box.y0 > box.y1) return false;
        std::uint64_t p = glyph + 10;
        for (;;) {
            if (p + 4 > end) return false;
            const std::uint16_t flags = f.u16(p);
            const std::int32_t index = f.s16(p + 2);
            p += 4;
            // Only offsets given as x and y are drawn; matched points are not.
            if (!(flags & 2)) return false;
            // The transform as stb_truetype reads it: offsets, then a scale, two scales or a 2x2.
            double m[6] = {1, 0, 0, 1, 0, 0};
            const std::uint64_t args = p;
            p += (flags & 1) ? 4 : 2;
            const std::uint64_t scales = p;
            if (flags & 8)
                p += 2;
            else if (flags & 64)
                p += 4;
            else if (flags & 128)
                p += 8;
            // p already stands behind the offsets and scales, so this one test covers all the
            // reads of them below.
            if (p > end) return false;
            if (flags & 1) {
                m[4] = f.s16(args);
                m[5] = f.s16(args + 2);
            } else {
                m[4] = static_cast<std::int8_t>(f.u8(args));
                m[5] = static_cast<std::int8_t>(f.u8(args + 1));
            }
            // Fixed point with 14 fraction bits: 0x4000 is 1.0 and 0xC000 is -1.0.
            auto f2dot14 = [&](std::uint64_t at) { return f.s16(at) / 16384.0; };
            if (flags & 8) {
                m[0] = m[3] = f2dot14(scales);
            } else if (flags & 64) {
                m[0] = f2dot14(scales);
                m[3] = f2dot14(scales + 2);
            } else if (flags & 128) {
                for (int k = 0; k < 4; ++k) m[k] = f2dot14(scales + 2 * std::uint64_t(k));
            }
            // The index is read as signed, so values from 0x8000 up are negative and rejected.
            if (index < 0 || static_cast<std::size_t>(index) >= ranges.size()) return false;
            if (!check(static_cast<std::uint32_t>(index), depth + 1)) return false;
            const GlyphRange part = ranges[static_cast<std::size_t>(index)];
            // An empty component has no header to read a box from, and nothing to place.
            if (part.end > part.start && !component_fits(glyph_box(f, part.start), m, box)) return false;
            if (!(flags & 32)) return true;
        }
    }

    // stb_truetype moves a component's points by m0..m5 scaled by the columns' lengths and
    // converts them to 16 bits; out of that range the conversion is undefined. The moved
    // points must also stay in the composite's box (one unit of slack for rounding), which the
    // corners of the component's own checked box bound. The origin stands for the zero
    // control points of straight segments, which are moved too.
    static bool component_fits(const Box& part, const double (&m)[6], const Box& box) {
        // The column lengths scale the offset as well. With a uniform scale of 0.5 and an x offset
        // of 20, a point at x = 100 lands at 0.5 * (50 + 20) = 35.
        const double sx = std::sqrt(m[0] * m[0] + m[1] * m[1]), sy = std::sqrt(m[2] * m[2] + m[3] * m[3]);
        auto x_of = [&](double x, double y) { return sx * (m[0] * x + m[2] * y + m[4]); };
        auto y_of = [&](double x, double y) { return sy * (m[1] * x + m[3] * y + m[5]); };
        constexpr double kLimit = 32766.0; // short range, less a margin for stb's float arithmetic
        if (std::fabs(x_of(0, 0)) > kLimit || std::fabs(y_of(0, 0)) > kLimit) return false;
        // A nested composite's points may lie one unit outside its box.
        for (const double x : {part.x0 - 1.0, part.x1 + 1.0})
            for (const double y : {part.y0 - 1.0, part.y1 + 1.0})
                if (std::fabs(x_of(x, y)) > kLimit || std::fabs(y_of(x, y)) > kLimit) return false;
        // The mapping is linear apart from the offset, so its extremes over the box lie at the
        // four corners. Truncation follows the conversion to whole units.
        for (const double x : {double(part.x0), double(part.x1)}) {
            for (const double y : {double(part.y0), double(part.y1)}) {
                const double tx = std::trunc(x_of(x, y)), ty = std::trunc(y_of(x, y));
                if (tx < box.x0 - 1 || tx > box.x1 + 1 || ty < box.y0 - 1 || ty > box.y1 + 1) return false;
            }
        }
        return true;
    }
};

// Selects one subtable and checks only that one, by its format. Unknown formats are refused.
bool check_cmap(const FontBytes& f, std::uint64_t cmap) {
    const std::uint32_t count = f.u16(cmap + 2);
    if (!f.has(cmap + 4, std::uint64_t{count} * 8)) return false;
    std::uint64_t map = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = cmap + 4 + std::uint64_t{i} * 8;
        const std::uint16_t platform = f.u16(record), encoding = f.u16(record + 2);
        // There is no break, so the last matching record wins.
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) map = cmap + f.u32(record + 4);
    }
    if (map == 0 || !f.has(map, 4)) return false;
    switch (f.u16(map)) {
    case 0: {
        const std::uint16_t length = f.u16(map + 2);
        // The length counts from the start of the subtable, so it must at least cover the 6-byte
        // header.
        return length >= 6 && f.has(map, length);
    }
    case 6: return f.has(map, 10) && f.has(map + 10, std::uint64_t{f.u16(map + 8)} * 2);
    case 12:
    case 13: return f.has(map, 16) && f.has(map + 16, std::uint64_t{f.u32(map + 12)} * 12);
    case 4: {
        if (!f.has(map, 14)) return false;
        // The field holds twice the number of segments, hence the halving and the refusal of odd
        // values.
        const std::uint32_t segments = f.u16(map + 6) / 2u;
        if (segments == 0 || f.u16(map + 6) % 2 != 0) return false;
        // The search fields steer stb_truetype's binary search, so they must be the canonical ones.
        std::uint32_t range = 1, selector = 0;
        // Finds the largest power of two not above segments. For 39 segments range is 32 and
        // selector 5, so the three fields must be 64, 5 and 14.
        while (range * 2 <= segments) {
            range *= 2;
            ++selector;
        }
        if (f.u16(map + 8) != range * 2 || f.u16(map + 10) != selector || f.u16(map + 12) != (segments - range) * 2)
            return false;
        // Four arrays of two bytes per segment follow each other: ends, starts, deltas and range
        // offsets, with two spare bytes after the ends. That makes 8 bytes per segment plus 2.
        const std::uint64_t ends = map + 14, starts = ends + segments * 2 + 2, range_offsets = ends + segments * 6 + 2;
        if (!f.has(ends, std::uint64_t{segments} * 8 + 2)) return false;
        // A last end of 0xFFFF ensures that a search for a 16-bit code finds a segment.
        if (f.u16(ends + (segments - 1) * 2) != 0xFFFF) return false;
        for (std::uint32_t i = 0; i < segments; ++i) {
            const std::uint16_t last = f.u16(ends + i * 2), first = f.u16(starts + i * 2);
            const std::uint16_t offset = f.u16(range_offsets + i * 2);
            // An offset of 0 means the segment uses no glyph array, and a reversed range holds no
            // codes.
            if (offset == 0 || first > last) continue;
            // The offset counts from its own place in the array, not from the table start. A
            // segment from 0x20 to 0x7E needs 95 entries, or 190 bytes.
            const std::uint64_t base = range_offsets + i * 2 + offset;
            if (!f.has(base, (std::uint64_t{last} - first + 1) * 2)) return false;
        }
        return true;
    }
    default: return false;
    }
}

// limit is the number of entries the coverage index may select from. Callers without such an array
// pass 0x20000 (131072), above the highest possible index of 65535 + 65535 = 131070, so only the
// bounds are tested.
bool check_coverage(const FontBytes& f, std::uint64_t table, std::uint32_t limit) {
    if (!f.has(table, 4)) return false;
    const std::uint32_t count = f.u16(table + 2);
    switch (f.u16(table)) {
    case 1: return f.has(table + 4, std::uint64_t{count} * 2) && count <= limit;
    case 2:
        if (!f.has(table + 4, std::uint64_t{count} * 6)) return false;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t r = table + 4 + std::uint64_t{i} * 6;
            const std::int64_t first = f.u16(r), last = f.u16(r + 2), index = f.u16(r + 4);
            // A glyph inside the range gets index + (glyph - first).
            if (last >= first && index + (last - first) >= std::int64_t{limit}) return false;
        }
        return true;
    default: return true; // not read further
    }
}

// Format 1 lists one class per glyph, format 2 has 6-byte range records. Other formats pass
// unread.
bool check_class_def(const FontBytes& f, std::uint64_t table) {
    if (!f.has(table, 4)) return false;
    switch (f.u16(table)) {
    case 1: return f.has(table, 6) && f.has(table + 6, std::uint64_t{f.u16(table + 4)} * 2);
    case 2: return f.has(table + 4, std::uint64_t{f.u16(table + 2)} * 6);
    default: return true;
    }
}

// The pair-adjustment lookups that stb_truetype's kerning walks.
bool check_gpos(const FontBytes& f, std::uint64_t gpos) {
    if (f.u16(gpos) != 1 || f.u16(gpos + 2) != 0) return true; // ignored by the reader
    const std::uint64_t list = gpos + f.u16(gpos + 8);
    if (!f.has(list, 2)) return false;
    const std::uint32_t lookups = f.u16(list);
    if (!f.has(list + 2, std::uint64_t{lookups} * 2)) return false;
    for (std::uint32_t i = 0; i < lookups; ++i) {
        const std::uint64_t lookup = list + f.u16(list + 2 + std::uint64_t{i} * 2);
        if (!f.has(lookup, 6)) return false;
        // Only lookup type 2, pair adjustment, is examined further.
        if (f.u16(lookup) != 2) continue;
        const std::uint32_t subtables = f.u16(lookup + 4);
        if (!f.has(lookup + 6, std::uint64_t{subtables} * 2)) return false;
        for (std::uint32_t s = 0; s < subtables; ++s) {
            const std::uint64_t table = lookup + f.u16(lookup + 6 + std::uint64_t{s} * 2);
            if (!f.has(table, 8)) return false;
            const std::uint16_t format = f.u16(table);
            const std::uint64_t coverage = table + f.u16(table + 2);
            // These value formats leave one 16-bit number per pair, which fixes the record sizes
            // below: 4 bytes in a pair set and 2 in a class matrix. For other combinations only
            // the coverage is checked.
            const bool kerning = f.u16(table + 4) == 4 && f.u16(table + 6) == 0;
            if (format == 1 && kerning) {
                if (!f.has(table, 10)) return false;
                const std::uint32_t sets = f.u16(table + 8);
                if (!f.has(table + 10, std::uint64_t{sets} * 2)) return false;
                // The coverage index picks one of the set offsets, so it must stay below sets.
                if (!check_coverage(f, coverage, sets)) return false;
                for (std::uint32_t p = 0; p < sets; ++p) {
                    const std::uint64_t set = table + f.u16(table + 10 + std::uint64_t{p} * 2);
                    if (!f.has(set, 2) || !f.has(set + 2, std::uint64_t{f.u16(set)} * 4)) return false;
                }
            } else if (format == 2 && kerning) {
                if (!check_coverage(f, coverage, 0x20000)) return false;
                if (!f.has(table, 16)) return false;
                if (!check_class_def(f, table + f.u16(table + 8)) || !check_class_def(f, table + f.u16(table + 10)))
                    return false;
                // The matrix has one value for each pairing of a first and a second class.
                const std::uint64_t records = std::uint64_t{f.u16(table + 12)} * f.u16(table + 14);
                if (!f.has(table + 16, records * 2)) return false;
            } else if (!check_coverage(f, coverage, 0x20000)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

bool check_font(std::span<const std::uint8_t> data) {
    const FontBytes f(data);
    if (!f.has(0, 12)) return false;
    std::uint64_t start = 0;
    // In a collection only the first font is checked, the one whose offset stands at byte 12. Its
    // table offsets still count from the start of the file.
    if (f.tag(0, "ttcf")) {
        if (!f.has(0, 16)) return false;
        const std::uint32_t version = f.u32(4);
        if ((version != 0x00010000 && version != 0x00020000) || f.u32(8) == 0) return false;
        start = f.u32(12);
        if (!f.has(start, 12)) return false;
    }
    const bool truetype = f.tag(start, "\0\1\0\0") || f.tag(start, "true") || f.tag(start, "1\0\0\0");
    if (!truetype) return false; // CFF outlines are not used by the kit
    Tables t;
    if (!read_directory(f, start, t)) return false;
    const std::uint32_t glyph_count = f.u16(t.maxp + 4);
    // Format 0 stores half the offset in 16 bits, format 1 the whole offset in 32.
    const std::uint16_t loca_format = f.u16(t.head + 50);
    if (glyph_count == 0 || loca_format > 1) return false;
    const std::uint64_t entry = loca_format == 0 ? 2 : 4;
    // One entry more than there are glyphs, because each glyph ends where the next entry starts.
    if (!f.has(t.loca, (std::uint64_t{glyph_count} + 1) * entry)) return false;
    const std::uint32_t long_metrics = f.u16(t.hhea + 34);
    if (long_metrics == 0 || long_metrics > glyph_count) return false;
    // Glyphs beyond long_metrics store only a 2-byte bearing: 100 glyphs with 90 long records need
    // 360 + 20 = 380 bytes.
    if (!f.has(t.hmtx, std::uint64_t{long_metrics} * 4 + std::uint64_t{glyph_count - long_metrics} * 2)) return false;

    Glyphs glyphs{f, std::vector<GlyphRange>(glyph_count), std::vector<std::uint8_t>(glyph_count)};
    for (std::uint32_t g = 0; g < glyph_count; ++g) {
        const std::uint64_t at = t.loca + std::uint64_t{g} * entry;
        const std::uint64_t a = loca_format == 0 ? std::uint64_t{f.u16(at)} * 2 : f.u32(at);
        const std::uint64_t b = loca_format == 0 ? std::uint64_t{f.u16(at + 2)} * 2 : f.u32(at + 4);
        // Equal offsets are allowed and make an empty glyph.
        if (b < a || b > t.glyf_length) return false;
        glyphs.ranges[g] = {t.glyf + a, t.glyf + b};
    }
    for (std::uint32_t g = 0; g < glyph_count; ++g)
        if (!glyphs.check(g, 0)) return false;

    if (!check_cmap(f, t.cmap)) return false;
    // Pairs take 6 bytes each behind an 18-byte header. They are measured only if the first
    // subtable's field at byte 8 is 1.
    if (t.kern && f.u16(t.kern + 2) >= 1 && f.has(t.kern, 18) && f.u16(t.kern + 8) == 1 &&
        !f.has(t.kern + 18, std::uint64_t{f.u16(t.kern + 10)} * 6))
        return false;
    // A kern table that announces a subtable must have room for that header.
    if (t.kern && !f.has(t.kern, 18) && f.u16(t.kern + 2) >= 1) return false;
    if (t.gpos && !check_gpos(f, t.gpos)) return false;
    return true;
}

} // namespace torv
