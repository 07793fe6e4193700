/*
 * Serializes a StrbMovie into one growing byte buffer and assembles the action bytecode that such
 * a movie carries. strb_file reserves a zeroed header, appends each table at the buffer's end, and
 * writes the table's offset and count back into the header or the owning record. A table is
 * reserved whole before its records' children are appended, so its records stay contiguous.
 * StrbCode works in two phases: its chained calls append bytes and note labels and branches, then
 * bytes() fills in the branch offsets. The two movie helpers at the end join both halves by
 * placing assembled code in action list 0.
 */
#include "tests/support/strb_builder.h"

#include "engine/base/bytes.h"
#include "tests/support/tex1_builder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelv::test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores the float's bit pattern unchanged through poke_u32, so floats and integers share one byte
// order in the file.
void f32_at(Bytes& b, std::size_t at, float v) { poke_u32(b, at, std::bit_cast<std::uint32_t>(v)); }

// Returns an offset and not a pointer, because a later grow may reallocate the buffer and would
// leave pointers dangling. New bytes are zero, so a record field that no one writes reads as 0. A
// count of 0 adds nothing and returns the current end.
std::size_t grow(Bytes& b, std::size_t count) {
    const std::size_t at = b.size();
    b.resize(at + count, 0);
    return at;
}

// A List takes 8 bytes: the file offset of its first record, then the number of records, not of
// bytes. Two paths of 20 bytes at offset 400 are written as 400 and 2.
void list_at(Bytes& b, std::size_t at, std::size_t offset, std::size_t count) {
    poke_u32(b, at, static_cast<std::uint32_t>(offset));
    poke_u32(b, at + 4, static_cast<std::uint32_t>(count));
}

// The bytes of a string or blob appended, and their List written at `at`.
void blob_at(Bytes& b, std::size_t at, const void* data, std::size_t size) {
    const std::size_t where = grow(b, size);
    // An empty vector may give a null data pointer, which memcpy must not receive even for a size
    // of 0.
    if (size) std::memcpy(b.data() + where, data, size);
    list_at(b, at, where, size);
}
// The List counts the characters and no terminating zero is stored, unlike the strings inside
// bytecode that put_text writes.
void text_at(Bytes& b, std::size_t at, const std::string& text) { blob_at(b, at, text.data(), text.size()); }

// Path records are 20 bytes: the start point at 4 and 8, the List of segments at 12, and the first
// 4 bytes left zero. Segments are 20 bytes too, with their four floats from byte 4. Each path's
// segments land after the whole path table, in path order.
void paths_at(Bytes& b, std::size_t at, const std::vector<StrbPath>& paths) {
    const std::size_t table = grow(b, paths.size() * 20);
    list_at(b, at, table, paths.size());
    for (std::size_t p = 0; p < paths.size(); ++p) {
        const std::size_t path = table + p * 20;
        f32_at(b, path + 4, paths[p].start_x);
        f32_at(b, path + 8, paths[p].start_y);
        const std::size_t segments = grow(b, paths[p].segments.size() * 20);
        list_at(b, path + 12, segments, paths[p].segments.size());
        for (std::size_t k = 0; k < paths[p].segments.size(); ++k) {
            const StrbSegment& g = paths[p].segments[k];
            f32_at(b, segments + k * 20 + 4, g.control_x);
            f32_at(b, segments + k * 20 + 8, g.control_y);
            f32_at(b, segments + k * 20 + 12, g.end_x);
            f32_at(b, segments + k * 20 + 16, g.end_y);
        }
    }
}

// The tracks of one sprite with their keys, events and names; the List written at `at`.
void tracks_at(Bytes& b, std::size_t at, const std::vector<StrbAnimator>& tracks, std::uint32_t* table_offset) {
    // Track records are 40 bytes: six 16-bit fields first, then the Lists of events at 16, keys at
    // 24 and the name at 32. Key records are 36 bytes and event records 8. The keys are appended
    // before the events although their List comes later in the record; the Lists make that order
    // free.
    const std::size_t table = grow(b, tracks.size() * 40);
    if (table_offset) *table_offset = static_cast<std::uint32_t>(table);
    list_at(b, at, table, tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const StrbAnimator& a = tracks[i];
        const std::size_t t = table + i * 40;
        poke_u16(b, t, static_cast<std::uint16_t>(a.kind));
        poke_u16(b, t + 2, static_cast<std::uint16_t>(a.start));
        poke_u16(b, t + 4, static_cast<std::uint16_t>(a.third));
        poke_u16(b, t + 6, static_cast<std::uint16_t>(a.shape));
        poke_u16(b, t + 8, a.depth);
        poke_u16(b, t + 10, a.mask_depth);
        const std::size_t keys = grow(b, a.keys.size() * 36);
        list_at(b, t + 24, keys, a.keys.size());
        for (std::size_t k = 0; k < a.keys.size(); ++k) {
            const std::size_t key = keys + k * 36;
            f32_at(b, key, a.keys[k].rotation);
            f32_at(b, key + 8, a.keys[k].scale_x);
            f32_at(b, key + 12, a.keys[k].scale_y);
            f32_at(b, key + 16, a.keys[k].move_x);
            f32_at(b, key + 20, a.keys[k].move_y);
            // Colour and offset are four single bytes each, copied in array order, so byte order
            // plays no part.
            for (std::size_t c = 0; c < 4; ++c) b[key + 24 + c] = a.keys[k].color[c];
            for (std::size_t c = 0; c < 4; ++c) b[key + 28 + c] = a.keys[k].offset[c];
        }
        const std::size_t events = grow(b, a.events.size() * 8);
        list_at(b, t + 16, events, a.events.size());
        for (std::size_t e = 0; e < a.events.size(); ++e) {
            poke_u32(b, events + e * 8, a.events[e].flags);
            poke_u16(b, events + e * 8 + 4, static_cast<std::uint16_t>(a.events[e].action));
        }
        // An unnamed track keeps an all-zero name List. Calling text_at with an empty name would
        // instead store a non-zero offset with a count of 0.
        if (!a.name.empty()) text_at(b, t + 32, a.name);
    }
}

// Here `at` is the start of a 36-byte sprite record, not of a List: frame actions go to its List
// at 8 and labels to the one at 16. tracks_at takes the same `at` because the track List is the
// record's first field.
void sprite_lists_at(Bytes& b, std::size_t at, const std::vector<StrbFrameAction>& actions,
                     const std::vector<StrbLabel>& labels) {
    const std::size_t list = grow(b, actions.size() * 4);
    list_at(b, at + 8, list, actions.size());
    for (std::size_t i = 0; i < actions.size(); ++i) {
        poke_u16(b, list + i * 4, actions[i].frame);
        poke_u16(b, list + i * 4 + 2, actions[i].action);
    }
    // A label record is 12 bytes, the frame number and then the List of its name. The names follow
    // the complete label table.
    const std::size_t table = grow(b, labels.size() * 12);
    list_at(b, at + 16, table, labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        poke_u32(b, table + i * 12, labels[i].frame);
        text_at(b, table + i * 12 + 4, labels[i].name);
    }
}

} // namespace

// Only the diagonal (0, 5, 10, 15) is set, so the result is the same whether a reader takes the 16
// floats by rows or by columns.
std::array<float, 16> strb_matrix(float su, float sv) {
    std::array<float, 16> m{};
    m[0] = su;
    m[5] = sv;
    m[10] = 1;
    m[15] = 1;
    return m;
}

std::vector<std::uint8_t> strb_file(const StrbMovie& movie, StrbLayout* layout) {
    // The header ends with the externals' List at 0xB8, which is 184 + 8 = 192. Tables are
    // appended from there on, so the image table starts at 192 in any file.
    Bytes b(192, 0);
    std::memcpy(b.data(), "STRB", 4);
    f32_at(b, 16, movie.width);
    f32_at(b, 20, movie.height);
    f32_at(b, 28, movie.frame_rate);
    poke_u16(b, 32, static_cast<std::uint16_t>(movie.length));
    StrbLayout l;

    // The 16-byte image records are only reserved here. Their offsets and sizes are filled in near
    // the end, once the embedded sets have been placed.
    l.images = static_cast<std::uint32_t>(grow(b, movie.images.size() * 16));
    poke_u32(b, 176, l.images);
    poke_u32(b, 180, static_cast<std::uint32_t>(movie.images.size()));
    l.styles = static_cast<std::uint32_t>(grow(b, movie.styles.size() * 8));
    poke_u32(b, 104, l.styles);
    poke_u32(b, 108, static_cast<std::uint32_t>(movie.styles.size()));
    for (std::size_t i = 0; i < movie.styles.size(); ++i) {
        poke_u16(b, l.styles + i * 8, movie.styles[i].kind);
        poke_u16(b, l.styles + i * 8 + 2, movie.styles[i].image);
        poke_u32(b, l.styles + i * 8 + 4, movie.styles[i].matrix);
    }
    l.matrices = static_cast<std::uint32_t>(grow(b, movie.matrices.size() * 64));
    poke_u32(b, 152, l.matrices);
    poke_u32(b, 156, static_cast<std::uint32_t>(movie.matrices.size()));
    for (std::size_t i = 0; i < movie.matrices.size(); ++i)
        for (std::size_t k = 0; k < 16; ++k) f32_at(b, l.matrices + i * 64 + k * 4, movie.matrices[i][k]);

    l.shapes = static_cast<std::uint32_t>(grow(b, movie.shapes.size() * 24));
    poke_u32(b, 56, l.shapes);
    poke_u32(b, 60, static_cast<std::uint32_t>(movie.shapes.size()));
    for (std::size_t i = 0; i < movie.shapes.size(); ++i) {
        const StrbShape& s = movie.shapes[i];
        const std::size_t at = l.shapes + i * 24;
        for (std::size_t k = 0; k < 4; ++k) f32_at(b, at + k * 4, s.bounds[k]);
        // The longer of the two vectors decides the number of groups. One fill with three path
        // groups gives 3 groups, where groups 1 and 2 keep fill 0; a fill without paths keeps a
        // zero path List.
        const std::size_t groups = std::max(s.fills.size(), s.paths.size());
        // The shape record then keeps zeros at 16 and 20, which marks it as having no fill list.
        if (groups == 0) continue;
        // The groups are reached through one more step: the shape record points at this 8-byte
        // List, and the List points at the 12-byte group records. Writing the group offset
        // straight into the shape would drop a level that the layout has.
        const std::size_t reference = grow(b, 8);
        const std::size_t list = grow(b, groups * 12);
        poke_u32(b, reference, static_cast<std::uint32_t>(list));
        poke_u32(b, reference + 4, static_cast<std::uint32_t>(groups));
        for (std::size_t e = 0; e < groups; ++e) {
            if (e < s.fills.size()) poke_u16(b, list + e * 12, static_cast<std::uint16_t>(s.fills[e]));
            // This call grows the buffer, which is harmless to the loop because `list` and `at`
            // are offsets.
            if (e < s.paths.size()) paths_at(b, list + e * 12 + 4, s.paths[e]);
        }
        poke_u32(b, at + 16, static_cast<std::uint32_t>(reference));
        poke_u32(b, at + 20, 1);
    }

    // The main timeline is sprite 0, so the table has one record more than movie.sprites. With two
    // further sprites it takes 36 * 3 = 108 bytes, and movie.sprites[0] sits 36 bytes in.
    l.timeline = static_cast<std::uint32_t>(grow(b, 36 * (1 + movie.sprites.size())));
    poke_u32(b, 48, l.timeline);
    poke_u32(b, 52, static_cast<std::uint32_t>(1 + movie.sprites.size()));
    poke_u32(b, l.timeline + 32, static_cast<std::uint32_t>(movie.loop_frames));
    tracks_at(b, l.timeline, movie.animators, &l.animators);
    sprite_lists_at(b, l.timeline, movie.frame_actions, movie.labels);
    for (std::size_t i = 0; i < movie.sprites.size(); ++i) {
        const std::size_t at = l.timeline + 36 * (i + 1);
        // The layout reports only the main timeline's track table, so the other sprites pass null.
        tracks_at(b, at, movie.sprites[i].tracks, nullptr);
        sprite_lists_at(b, at, movie.sprites[i].actions, movie.sprites[i].labels);
        poke_u32(b, at + 32, static_cast<std::uint32_t>(movie.sprites[i].frames));
    }
    // Only sprite 0 gets a frame table. The other sprites keep zeros at 24 and 28 and state just
    // their frame count at 32.
    l.frames = static_cast<std::uint32_t>(grow(b, movie.frames.size() * 8));
    poke_u32(b, l.timeline + 24, l.frames);
    poke_u32(b, l.timeline + 28, static_cast<std::uint32_t>(movie.frames.size()));
    for (std::size_t i = 0; i < movie.frames.size(); ++i) {
        // Each frame owns a run of 16-bit entries found through its 8-byte record. An empty frame
        // still gets an offset, with a count of 0.
        const std::size_t list = grow(b, movie.frames[i].size() * 2);
        poke_u32(b, l.frames + i * 8, static_cast<std::uint32_t>(list));
        poke_u32(b, l.frames + i * 8 + 4, static_cast<std::uint32_t>(movie.frames[i].size()));
        for (std::size_t e = 0; e < movie.frames[i].size(); ++e)
            poke_u16(b, list + e * 2, static_cast<std::uint16_t>(movie.frames[i][e]));
    }
    // Each set starts on a multiple of 16: a buffer of 1000 bytes is padded to 1008 first. The
    // tables that follow are not padded, so they start wherever the last set ends.
    for (std::size_t i = 0; i < movie.images.size(); ++i) {
        while (b.size() % 16) b.push_back(0);
        const std::size_t at = grow(b, movie.images[i].set.size());
        if (!movie.images[i].set.empty())
            std::memcpy(b.data() + at, movie.images[i].set.data(), movie.images[i].set.size());
        poke_u32(b, l.images + i * 16, static_cast<std::uint32_t>(at));
        poke_u32(b, l.images + i * 16 + 4, static_cast<std::uint32_t>(movie.images[i].set.size()));
        poke_u16(b, l.images + i * 16 + 8, movie.images[i].first);
        poke_u16(b, l.images + i * 16 + 10, movie.images[i].second);
    }
    // Gradient records are 12 bytes with the List of stops in front and the last 4 bytes zero. A
    // stop is a float followed by a 32-bit value.
    const std::size_t gradients = grow(b, movie.gradients.size() * 12);
    list_at(b, 0x78, gradients, movie.gradients.size());
    for (std::size_t i = 0; i < movie.gradients.size(); ++i) {
        const std::size_t stops = grow(b, movie.gradients[i].size() * 8);
        list_at(b, gradients + i * 12, stops, movie.gradients[i].size());
        for (std::size_t k = 0; k < movie.gradients[i].size(); ++k) {
            f32_at(b, stops + k * 8, movie.gradients[i][k].first);
            poke_u32(b, stops + k * 8 + 4, movie.gradients[i][k].second);
        }
    }
    const std::size_t fonts = grow(b, movie.fonts.size() * 24);
    list_at(b, 0x50, fonts, movie.fonts.size());
    // The name's List sits at byte 8 of the 24-byte font record; the other bytes stay zero.
    for (std::size_t i = 0; i < movie.fonts.size(); ++i) text_at(b, fonts + i * 24 + 8, movie.fonts[i]);
    const std::size_t texts = grow(b, movie.text_fields.size() * 52);
    list_at(b, 0x60, texts, movie.text_fields.size());
    for (std::size_t i = 0; i < movie.text_fields.size(); ++i) {
        const StrbTextField& f = movie.text_fields[i];
        // The 52-byte record ends with the List of the text, at 44 to 51. Bytes not written below,
        // such as 24 to 26 and 28 to 43, stay zero.
        const std::size_t at = texts + i * 52;
        for (std::size_t k = 0; k < 4; ++k) f32_at(b, at + k * 4, f.box[k]);
        poke_u32(b, at + 16, f.colour);
        poke_u16(b, at + 20, static_cast<std::uint16_t>(f.font));
        poke_u16(b, at + 22, f.height);
        b[at + 27] = f.align;
        text_at(b, at + 44, f.text);
    }
    const std::size_t buttons = grow(b, movie.buttons.size() * 20);
    list_at(b, 0xA0, buttons, movie.buttons.size());
    for (std::size_t i = 0; i < movie.buttons.size(); ++i) {
        const StrbButton& u = movie.buttons[i];
        const std::size_t at = buttons + i * 20;
        poke_u16(b, at, u.up);
        poke_u16(b, at + 2, u.over);
        poke_u16(b, at + 4, u.down);
        poke_u16(b, at + 6, u.hit);
        // The condition pairs of a button are appended after the whole button table, and the List
        // at 12 closes the 20-byte record.
        const std::size_t conditions = grow(b, u.conditions.size() * 4);
        list_at(b, at + 12, conditions, u.conditions.size());
        for (std::size_t k = 0; k < u.conditions.size(); ++k) {
            poke_u16(b, conditions + k * 4, u.conditions[k][0]);
            poke_u16(b, conditions + k * 4 + 2, u.conditions[k][1]);
        }
    }
    // An action record is nothing but a List whose count is the bytecode's length in bytes. A
    // record's position in this table is the number by which frame actions name it, so reordering
    // movie.actions changes what they run.
    const std::size_t actions = grow(b, movie.actions.size() * 8);
    list_at(b, 0xA8, actions, movie.actions.size());
    for (std::size_t i = 0; i < movie.actions.size(); ++i)
        blob_at(b, actions + i * 8, movie.actions[i].data(), movie.actions[i].size());
    const std::size_t externals = grow(b, movie.externals.size() * 24);
    list_at(b, 0xB8, externals, movie.externals.size());
    for (std::size_t i = 0; i < movie.externals.size(); ++i) {
        for (std::size_t k = 0; k < 4; ++k) f32_at(b, externals + i * 24 + k * 4, movie.externals[i].box[k]);
        text_at(b, externals + i * 24 + 16, movie.externals[i].name);
    }
    // Copied out last, when all the offsets are known. They stay valid for the returned bytes
    // because nothing moves once it is placed.
    if (layout) *layout = l;
    return b;
}

// The loop runs once per point and wraps with the modulo, so the last segment returns to the
// start. For (0,0), (4,0), (4,2) the segments end at (4,0), (4,2) and (0,0), and the first control
// point is (2,0), the midpoint that makes the curve straight.
StrbPath strb_polygon(const std::vector<std::array<float, 2>>& points) {
    StrbPath p;
    // Without points there is no start to read, so the path stays at (0,0) with no segments.
    if (points.empty()) return p;
    p.start_x = points[0][0];
    p.start_y = points[0][1];
    for (std::size_t i = 1; i <= points.size(); ++i) {
        const auto& a = points[i - 1];
        const auto& e = points[i % points.size()];
        p.segments.push_back({(a[0] + e[0]) / 2, (a[1] + e[1]) / 2, e[0], e[1]});
    }
    return p;
}

namespace {

void put16(std::vector<std::uint8_t>& c, std::uint16_t v) { torv::put_u16(c, v); }
void put32(std::vector<std::uint8_t>& c, std::uint32_t v) { torv::put_u32(c, v); }
// Bytecode strings end at a zero byte and carry no length, so a zero inside the string would end
// it early for a reader.
void put_text(std::vector<std::uint8_t>& c, const std::string& s) {
    c.insert(c.end(), s.begin(), s.end());
    c.push_back(0);
}

} // namespace

StrbCode& StrbCode::op(std::uint8_t code) {
    code_.push_back(code);
    return *this;
}

// Writes the code, a 16-bit length and the operand, so an action takes 3 bytes more than its
// operand. A `length` of 0 or more changes only the length field; the operand is still appended in
// full, which lets a test state a length that disagrees with the bytes.
StrbCode& StrbCode::action(std::uint8_t code, const std::vector<std::uint8_t>& operand, int length) {
    code_.push_back(code);
    put16(code_, static_cast<std::uint16_t>(length < 0 ? operand.size() : static_cast<std::size_t>(length)));
    code_.insert(code_.end(), operand.begin(), operand.end());
    return *this;
}

StrbCode& StrbCode::push(const std::string& text) {
    std::vector<std::uint8_t> o{0};
    put_text(o, text);
    return action(0x96, o);
}

// The high 32 bits go first, then the low 32. For 1.0 the two words are 0x3FF00000 and 0; in the
// other order a reader would get a different number.
StrbCode& StrbCode::push(double number) {
    const auto bits = std::bit_cast<std::uint64_t>(number);
    std::vector<std::uint8_t> o{6};
    put32(o, static_cast<std::uint32_t>(bits >> 32));
    put32(o, static_cast<std::uint32_t>(bits));
    return action(0x96, o);
}

StrbCode& StrbCode::push_float(float number) {
    std::vector<std::uint8_t> o{1};
    put32(o, std::bit_cast<std::uint32_t>(number));
    return action(0x96, o);
}

// Negative numbers keep their two's complement bits: -1 is stored as 0xFFFFFFFF.
StrbCode& StrbCode::push_int(std::int32_t number) {
    std::vector<std::uint8_t> o{7};
    put32(o, static_cast<std::uint32_t>(number));
    return action(0x96, o);
}

// The first operand byte of a push names the entry's type and the value follows it. Null and
// undefined are types without a value, so their operand is that single byte.
StrbCode& StrbCode::push_bool(bool value) { return action(0x96, {5, static_cast<std::uint8_t>(value ? 1 : 0)}); }
StrbCode& StrbCode::push_null() { return action(0x96, {2}); }
StrbCode& StrbCode::push_undefined() { return action(0x96, {3}); }
StrbCode& StrbCode::push_register(std::uint8_t r) { return action(0x96, {4, r}); }
StrbCode& StrbCode::push_pool(std::uint16_t index) { return action(0x96, {8, static_cast<std::uint8_t>(index)}); }

StrbCode& StrbCode::pool(const std::vector<std::string>& strings) {
    std::vector<std::uint8_t> o;
    put16(o, static_cast<std::uint16_t>(strings.size()));
    for (const auto& t : strings) put_text(o, t);
    return action(0x88, o);
}

StrbCode& StrbCode::goto_frame(std::uint16_t frame) {
    std::vector<std::uint8_t> o;
    put16(o, frame);
    return action(0x81, o);
}

StrbCode& StrbCode::store_register(std::uint8_t r) { return action(0x87, {r}); }

// Marks the position of the next byte to be appended. Branches may name a label before or after it
// is placed, since they are resolved only in bytes(). Placing the same name again moves it for all
// branches that use it.
StrbCode& StrbCode::label(const std::string& name) {
    labels_[name] = code_.size();
    return *this;
}

// Appends 5 bytes with a zero offset and remembers where the last two are, to be overwritten by
// bytes(). For a jump at the very start the remembered position is 3.
StrbCode& StrbCode::jump(const std::string& target) {
    action(0x99, {0, 0});
    branches_.emplace_back(code_.size() - 2, target);
    return *this;
}

StrbCode& StrbCode::if_true(const std::string& target) {
    action(0x9D, {0, 0});
    branches_.emplace_back(code_.size() - 2, target);
    return *this;
}

// The body is resolved by itself first, so its labels are separate from this code's; its branches
// are relative and survive being copied here. The action's length covers the name, parameters and
// body size but not the body. With name "f", no parameters and a 10-byte body, the operand is 6
// bytes and the total 3 + 6 + 10 = 19.
StrbCode& StrbCode::function(const std::string& name, const std::vector<std::string>& params, const StrbCode& body) {
    const std::vector<std::uint8_t> b = body.bytes();
    std::vector<std::uint8_t> o;
    put_text(o, name);
    put16(o, static_cast<std::uint16_t>(params.size()));
    for (const auto& p : params) put_text(o, p);
    put16(o, static_cast<std::uint16_t>(b.size()));
    action(0x9B, o);
    code_.insert(code_.end(), b.begin(), b.end());
    return *this;
}

// SetVariable takes the value from the top of the stack and the name from below it, so the name is
// pushed first.
StrbCode& StrbCode::set(const std::string& name, const std::string& value) {
    return push(name).push(value).op(SetVariable);
}

StrbCode& StrbCode::set(const std::string& name, double value) { return push(name).push(value).op(SetVariable); }

// The name in `into` is pushed before all else so that it lies under the call's inputs and ends up
// just below the result, as SetVariable needs. For object "o", method "m", arguments 1 and 2 and
// into "r", the pushes are "r", 2, 1, the count 2, the value of o, "m".
StrbCode& StrbCode::call(const std::string& object, const std::string& method, const std::vector<double>& args,
                         const std::string& into) {
    if (!into.empty()) push(into);
    // Pushes the arguments last to first, which leaves the first on top under the count. The test
    // comes before the decrement, so an empty list pushes nothing and the unsigned index does not
    // wrap inside the loop.
    for (std::size_t i = args.size(); i-- > 0;) push(args[i]);
    push(static_cast<double>(args.size()));
    if (object.empty()) {
        push(method).op(CallFunction);
    } else {
        push(object).op(GetVariable).push(method).op(CallMethod);
    }
    // Either ending consumes the result, so the stack is as deep after the call as before it.
    return into.empty() ? op(Pop) : op(SetVariable);
}

// Patches a copy, so the object can be extended and assembled again.
std::vector<std::uint8_t> StrbCode::bytes() const {
    std::vector<std::uint8_t> out = code_;
    for (const auto& [at, name] : branches_) {
        const auto it = labels_.find(name);
        // A name that was never placed resolves to position 0, the start of the code.
        const std::ptrdiff_t target = it == labels_.end() ? 0 : static_cast<std::ptrdiff_t>(it->second);
        // Offsets count from the byte after the operand. A jump at 0 back to a label at 0 has its
        // operand at 3, giving 0 - 5 = -5, stored as FB FF. The field is 16 bits, so branches
        // reach from -32768 to 32767.
        const auto offset = static_cast<std::int16_t>(target - static_cast<std::ptrdiff_t>(at + 2));
        out[at] = static_cast<std::uint8_t>(offset);
        out[at + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(offset) >> 8);
    }
    return out;
}

// The frame action pairs frame 0 with action list 0, the only list in the movie.
StrbMovie strb_running_movie(const StrbCode& code, std::int32_t frames) {
    StrbMovie m;
    m.loop_frames = frames;
    m.actions = {code.bytes()};
    m.frame_actions = {{0, 0}};
    return m;
}

StrbMovie strb_endless_loop_movie(const StrbCode& body, std::int32_t frames) {
    std::vector<std::uint8_t> code = body.bytes();
    // The If's offset counts from its end: back over itself, the Push and the body.
    const auto offset = static_cast<std::uint16_t>(-static_cast<std::int32_t>(code.size() + 10));
    // This is the same five bytes as push_bool(true). With the five of the If they make the 10
    // added above: a 6-byte body gives -16, or 0xFFF0, stored as F0 FF.
    code.insert(code.end(), {0x96, 2, 0, 5, 1});
    code.insert(code.end(), {0x9D, 2, 0, static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8)});
    StrbMovie m;
    m.loop_frames = frames;
    m.actions = {code};
    // One entry per frame, all naming list 0, so whichever frame plays enters the loop.
    for (std::int32_t f = 0; f < frames; ++f) m.frame_actions.push_back({static_cast<std::uint16_t>(f), 0});
    return m;
}

} // namespace kelv::test
