/*
 * Decodes the tables of a STRB movie into plain vectors, then turns a time in seconds into the
 * rectangles to draw. `parse` checks tables against the file before it reads their records. Images
 * stay as offset and size within the source bytes, so drawing them still needs those bytes. Links
 * between tables are kept as plain indices and `at` checks them on use: a frame lists animators,
 * an animator names a shape and its keys, a shape names an image. That image number is passed on
 * unchecked, so users of a sprite must compare it with `images`.
 */
#include "game/menu_actors/flash_movie.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/formats/strb_tables.h"

#include <algorithm>
#include <cmath>

namespace kelv::menu {

using formats::kStrbOutside;

FlashMovie FlashMovie::parse(std::span<const std::uint8_t> bytes) {
    // The size test comes first so that a short or empty span is never indexed. The header fields
    // read below end at byte 184, so 192 bytes cover them all.
    if (bytes.size() < 192 || bytes[0] != 'S' || bytes[1] != 'T' || bytes[2] != 'R' || bytes[3] != 'B')
        throw torv::FormatError("not a STRB movie");
    // Records are charged to a budget of decoded bytes; the menus name a spent budget as a
    // table outside the file.
    formats::StrbTables r(bytes, kStrbOutside);
    const torv::ByteView& v = r.view();
    FlashMovie m;
    m.width = v.f32(16);
    m.height = v.f32(20);
    m.frame_rate = v.f32(28);
    m.length = v.i16(32);

    const std::uint64_t images_at = v.u32(176), image_count = v.u32(180);
    // Comes before `reserve`, so that a huge count in the file is refused before it turns into a
    // huge allocation.
    r.table(images_at, image_count, 16, sizeof(FlashImage));
    m.images.reserve(image_count);
    for (std::uint64_t i = 0; i < image_count; ++i) {
        const std::uint64_t at = images_at + i * 16;
        const FlashImage image{v.u32(at), v.u32(at + 4), v.u16(at + 8), v.u16(at + 10)};
        // A picture set cut off by the end of the file would leave a movie short of its images.
        if (!v.has(image.offset, image.size)) throw torv::FormatError(kStrbOutside);
        m.images.push_back(image);
    }

    // Styles and matrices are not checked as whole tables; a record is checked when a shape's fill
    // refers to it.
    const std::uint64_t styles_at = v.u32(104), style_count = v.u32(108);
    const std::uint64_t matrices_at = v.u32(152), matrix_count = v.u32(156);
    const std::uint64_t shapes_at = v.u32(56), shape_count = v.u32(60);
    r.table(shapes_at, shape_count, 24, sizeof(FlashShape));
    m.shapes.reserve(shape_count);
    for (std::uint64_t i = 0; i < shape_count; ++i) {
        const std::uint64_t at = shapes_at + i * 24;
        FlashShape s;
        for (int k = 0; k < 4; ++k) s.bounds[static_cast<std::size_t>(k)] = v.f32(at + 4 * k);
        // A zero flag means no fill list: the image stays -1 and `at` draws nothing for the shape.
        const std::uint32_t flag = v.u32(at + 20);
        if (flag != 0) {
            const std::uint64_t reference = v.u32(at + 16);
            if (!v.has(reference, 8)) throw torv::FormatError(kStrbOutside);
            const std::uint64_t list_at = v.u32(reference), list_count = v.u32(reference + 4);
            // The product is taken in 64 bits, so a 32-bit count times 12 cannot wrap round and
            // pass the check.
            if (!v.has(list_at, list_count * 12)) throw torv::FormatError(kStrbOutside);
            for (std::uint64_t e = 0; e < list_count; ++e) {
                // Fill lists may be shared by every shape: the entries visited count too.
                r.charge(12);
                const std::int16_t index = v.i16(list_at + e * 12);
                // An index outside the style table is no error; the search goes on with the next
                // fill.
                if (index < 0 || static_cast<std::uint64_t>(index) >= style_count) continue;
                const std::uint64_t style = styles_at + static_cast<std::uint64_t>(index) * 8;
                if (!v.has(style, 8)) throw torv::FormatError(kStrbOutside);
                const std::uint16_t kind = v.u16(style);
                // The first fill of kind 3 or 4 gives the shape its image and ends the search, so
                // later fills have no effect.
                if (kind != 3 && kind != 4) continue;
                s.image = v.u16(style + 2);
                const std::uint64_t matrix = v.u32(style + 4);
                // A matrix number outside the table is accepted too: the shape keeps its image,
                // with a matrix of zeros.
                if (matrix < matrix_count) {
                    const std::uint64_t matrix_at = matrices_at + matrix * 64;
                    if (!v.has(matrix_at, 64)) throw torv::FormatError(kStrbOutside);
                    for (int k = 0; k < 16; ++k) s.uv[static_cast<std::size_t>(k)] = v.f32(matrix_at + 4 * k);
                }
                break;
            }
        }
        m.shapes.push_back(s);
    }

    const std::uint64_t timeline = v.u32(48);
    // The 36 bytes reach to the end of the loop length at offset 32.
    if (!v.has(timeline, 36)) throw torv::FormatError(kStrbOutside);
    const std::uint64_t animators_at = v.u32(timeline), animator_count = v.u32(timeline + 4);
    const std::uint64_t frames_at = v.u32(timeline + 24), frame_count = v.u32(timeline + 28);
    m.loop_frames = v.i32(timeline + 32);

    r.table(animators_at, animator_count, 40, sizeof(FlashAnimator));
    m.animators.reserve(animator_count);
    for (std::uint64_t i = 0; i < animator_count; ++i) {
        const std::uint64_t at = animators_at + i * 40;
        FlashAnimator a;
        a.kind = v.i16(at);
        a.start = v.i16(at + 2);
        a.third = v.i16(at + 4);
        a.shape = v.i16(at + 6);
        const std::uint64_t keys_at = v.u32(at + 24), key_count = v.u32(at + 28);
        // Charged for each animator, because many animators may point at the same keys and each
        // stores its own copy.
        r.table(keys_at, key_count, 36, sizeof(FlashKey));
        a.keys.reserve(key_count);
        for (std::uint64_t k = 0; k < key_count; ++k) {
            const std::uint64_t key = keys_at + k * 36;
            FlashKey fk;
            fk.scale_x = v.f32(key + 8);
            fk.scale_y = v.f32(key + 12);
            fk.move_x = v.f32(key + 16);
            fk.move_y = v.f32(key + 20);
            // Byte 128 is full strength: 64 gives 0.5, 128 gives 1.0 and 255 gives about 1.99, so
            // values above 1 are normal here.
            for (int c = 0; c < 4; ++c)
                fk.color[static_cast<std::size_t>(c)] = static_cast<float>(v.u8(key + 24 + c)) / 128.0f;
            a.keys.push_back(fk);
        }
        m.animators.push_back(std::move(a));
    }

    r.table(frames_at, frame_count, 8, sizeof(std::vector<std::int32_t>));
    m.frames.reserve(frame_count);
    for (std::uint64_t i = 0; i < frame_count; ++i) {
        const std::uint64_t at = frames_at + i * 8;
        const std::uint64_t list_at = v.u32(at), list_count = v.u32(at + 4);
        r.table(list_at, list_count, 2, sizeof(std::int32_t));
        std::vector<std::int32_t> entries;
        entries.reserve(list_count);
        // Entries are signed and kept as read, negative ones included; `at` skips those that name
        // no animator.
        for (std::uint64_t e = 0; e < list_count; ++e) entries.push_back(v.i16(list_at + e * 2));
        m.frames.push_back(std::move(entries));
    }
    return m;
}

std::vector<FlashSprite> FlashMovie::at(float seconds) const {
    std::vector<FlashSprite> out;
    at(seconds, out);
    return out;
}

void FlashMovie::at(float seconds, std::vector<FlashSprite>& out) const {
    // Cleared before the early returns, so the caller never sees the sprites of an earlier call;
    // the vector's storage can be reused from frame to frame.
    out.clear();
    const float f = frame_rate * seconds;
    if (!std::isfinite(f) || f < 0) return;
    // A length below 1 sets no end. With length 60, frame 59.9 still draws and frame 60 does not.
    if ((length >= 1 && f >= static_cast<float>(length)) || frames.empty() || loop_frames < 1) return;
    // Frame 25.7 with `loop_frames` 10 becomes 25, then list 5. If the loop is longer than the
    // stored lists, the last list stands in for the rest.
    const double whole = std::trunc(static_cast<double>(f));
    const auto n = static_cast<std::int64_t>(std::fmod(whole, static_cast<double>(loop_frames)));
    const auto& frame = frames[static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(frames.size()) - 1, n))];
    out.reserve(frame.size());
    for (const std::int32_t e : frame) {
        if (e < 0 || static_cast<std::size_t>(e) >= animators.size()) continue;
        const FlashAnimator& a = animators[static_cast<std::size_t>(e)];
        if (a.kind != 0 || a.shape < 0 || static_cast<std::size_t>(a.shape) >= shapes.size() || a.keys.empty())
            continue;
        const FlashShape& s = shapes[static_cast<std::size_t>(a.shape)];
        if (s.image < 0) continue;
        const float g = f - static_cast<float>(a.start);
        const auto last = static_cast<std::int64_t>(a.keys.size()) - 1;
        // The inner clamp keeps the float within what the integer cast can hold. With 4 keys, g =
        // 2.6 picks key 2 and blends 0.6 of the way to key 3; g = 7.5 picks key 3 and holds it.
        const std::int64_t i = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::clamp(g, -1.0f, 2.0e9f)), 0, last);
        // A copy, as the blending below must not change the movie's own key.
        FlashKey k = a.keys[static_cast<std::size_t>(i)];
        if (i + 1 <= last) {
            const FlashKey& next = a.keys[static_cast<std::size_t>(i + 1)];
            const float t = g - static_cast<float>(i);
            k.scale_x += (next.scale_x - k.scale_x) * t;
            k.scale_y += (next.scale_y - k.scale_y) * t;
            k.move_x += (next.move_x - k.move_x) * t;
            k.move_y += (next.move_y - k.move_y) * t;
            for (std::size_t c = 0; c < 4; ++c) k.color[c] += (next.color[c] - k.color[c]) * t;
        }
        const auto& b = s.bounds;
        const auto& m = s.uv;
        FlashSprite sprite;
        // Scale first, then move: bounds of -10 to 10 with scale 2 and move 100 give 80 to 120.
        sprite.rect = {b[0] * k.scale_x + k.move_x, b[1] * k.scale_y + k.move_y, b[2] * k.scale_x + k.move_x,
                       b[3] * k.scale_y + k.move_y};
        // The two opposite corners of the bounds go through the matrix as row vectors, with the
        // translation in elements 12 and 13.
        sprite.uv = {b[0] * m[0] + b[1] * m[4] + m[12], b[0] * m[1] + b[1] * m[5] + m[13],
                     b[2] * m[0] + b[3] * m[4] + m[12], b[2] * m[1] + b[3] * m[5] + m[13]};
        sprite.image = s.image;
        sprite.color = k.color;
        out.push_back(sprite);
    }
}

} // namespace kelv::menu
