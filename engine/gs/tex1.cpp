/*
 * Turns a Tex1 set into pictures in three steps: parse reads the records, upload copies the pixel
 * blocks into GS memory, and decode reads a texture back out of that memory as RGBA. upload
 * therefore has to run before decode, and it needs the set's bytes again because a Tex1 keeps
 * buffer offsets but no pixels. Animation colours are different: parse copies them. Free functions
 * find sets inside larger blocks and handle regions and colour-table layout for callers.
 */
#include "engine/gs/tex1.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <algorithm>
#include <cstring>

namespace torv {

namespace {

// Animations are read against the header's set size. Any inconsistent record means the set
// has no animations at all, without an error.
std::vector<Tex1::ClutAnimation> parse_animations(ByteView set) {
    std::uint64_t size = set.size();
    // The animation table's offset occupies bytes 36 to 39, beyond the 32-byte header that is_tex1
    // asks for. This test also keeps size - 8 below from wrapping.
    if (size < 40) return {};
    std::uint64_t table = set.u32(36);
    if (table == 0 || table > size - 8) return {};
    std::uint64_t count = set.u16(table);
    std::uint64_t records = set.u32(table + 4);
    // Dividing the space left by the record size checks the whole array without multiplying.
    // records > size must be tested first, or the subtraction could wrap.
    if (records > size || count == 0 || count > (size - records) / Tex1::kAnimationRecordSize) return {};

    // Frames may share colour blocks, so a small set could declare billions of colour words;
    // what is built stays within a multiple of the set's own size.
    std::uint64_t budget = std::max<std::uint64_t>(size, 65536);

    std::vector<Tex1::ClutAnimation> out;
    out.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t rec = records + k * Tex1::kAnimationRecordSize;
        Tex1::ClutAnimation a;
        a.group = set.u16(rec);
        a.mode = set.u16(rec + 2);
        a.colour_count = set.u16(rec + 4);
        std::uint64_t frame_count = set.u16(rec + 6);
        a.colour_offset = set.u32(rec + 8);
        std::uint64_t frames = set.u32(rec + 12);
        std::uint64_t block = std::uint64_t(a.colour_count) * 4;
        // As with the other early returns in this loop, animations already collected are dropped
        // too.
        if (frame_count == 0 || a.colour_count == 0) return {};
        // This is the range the animation drives, not one read here; the frames bring their own
        // colour offsets.
        if (!set.has(a.colour_offset, block)) return {};
        if (!set.has(frames, frame_count * Tex1::kFrameRecordSize)) return {};
        // One unit per frame and one per colour word: 16 frames of 256 colours cost 4,112. At the
        // 65,536 minimum 15 such animations fit, and a 16th makes the set count as having none.
        std::uint64_t cost = frame_count + frame_count * a.colour_count;
        if (cost > budget) return {};
        budget -= cost;

        a.frames.reserve(frame_count);
        for (std::uint64_t f = 0; f < frame_count; ++f) {
            std::uint64_t fr = frames + f * Tex1::kFrameRecordSize;
            Tex1::ClutFrame frame{set.f32(fr), set.u32(fr + 4)};
            if (!set.has(frame.colours_offset, block)) return {};
            a.frames.push_back(frame);
        }
        a.colours.reserve(frame_count * a.colour_count);
        // The words lie flat, so colour c of frame f is at f * colour_count + c. Each frame's
        // range was checked in the loop above.
        for (const auto& frame : a.frames)
            for (std::uint64_t c = 0; c < a.colour_count; ++c) a.colours.push_back(set.u32(frame.colours_offset + 4 * c));
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace

bool Tex1::is_tex1(std::span<const std::uint8_t> data) {
    return data.size() >= kHeaderSize && std::memcmp(data.data(), "Tex1", 4) == 0;
}

Tex1 Tex1::parse(std::span<const std::uint8_t> data) {
    if (!is_tex1(data)) throw FormatError("not a Tex1 texture set");
    ByteView v(data);
    std::uint64_t size = v.u32(12);
    if (size > data.size()) throw FormatError("Tex1 truncated");

    std::uint64_t texture_count = v.u16(20);
    std::uint64_t buffer_count = v.u16(22);
    std::uint64_t textures_at = v.u32(24);
    std::uint64_t buffers_at = v.u32(28);
    // With a count of zero the offset is not looked at, so it may hold anything.
    if (texture_count != 0) v.need(textures_at, texture_count * kTextureRecordSize);
    if (buffer_count != 0) v.need(buffers_at, buffer_count * kBufferRecordSize);

    Tex1 t;
    t.textures.reserve(texture_count);
    for (std::uint64_t i = 0; i < texture_count; ++i) {
        std::uint64_t rec = textures_at + i * kTextureRecordSize;
        t.textures.push_back({Tex0::decode(v.u64(rec)), Clamp::decode(v.u64(rec + 32)), v.u64(rec + 8)});
    }
    t.buffers.reserve(buffer_count);
    for (std::uint64_t i = 0; i < buffer_count; ++i) {
        std::uint64_t rec = buffers_at + i * kBufferRecordSize;
        // Filled by position, so this order must match the fields of Buffer: offset, bp, bw, psm,
        // width, height.
        t.buffers.push_back({v.u32(rec), v.u16(rec + 4), v.u8(rec + 6), v.u8(rec + 7), v.u16(rec + 8), v.u16(rec + 10)});
    }
    // Animations see just the declared size, which may be less than the data given; the tables
    // above were checked against all the data. first() needs the truncation test made earlier.
    t.clut_animations = parse_animations(ByteView(data.first(static_cast<std::size_t>(size))));
    return t;
}

void Tex1::upload(std::span<const std::uint8_t> set, GsMemory& memory) const {
    for (const auto& b : buffers) {
        // Bits rounded up to whole bytes: 5 by 5 pixels at 4 bits are 100 bits, so 13 bytes.
        std::uint64_t need = (std::uint64_t(b.width) * b.height * psm_bits(b.psm) + 7) / 8;
        if (b.offset > set.size() || set.size() - b.offset < need) throw FormatError("Tex1 buffer out of range");
        memory.upload(b.bp, b.bw, b.psm, b.width, b.height, set.subspan(b.offset));
    }
}

// Both bounds are inclusive: minu 16 and maxu 79 give x 16 and width 64. An axis whose maximum
// lies below its minimum keeps the full size, as the unsigned subtraction would wrap.
Tex1::Region texture_region(const Tex0& tex0, const Clamp& clamp) {
    Tex1::Region r{0, 0, texture_side(tex0.tw), texture_side(tex0.th)};
    if (clamp.wms == 2 && clamp.maxu >= clamp.minu) {
        r.x = clamp.minu;
        r.width = clamp.maxu - clamp.minu + 1;
    }
    if (clamp.wmt == 2 && clamp.maxv >= clamp.minv) {
        r.y = clamp.minv;
        r.height = clamp.maxv - clamp.minv + 1;
    }
    return r;
}

Tex1::Region Tex1::region(std::size_t index) const {
    const auto& t = textures.at(index);
    return texture_region(t.tex0, t.clamp);
}

// Maps coordinates over the full texture to coordinates over its region. With a 256-wide texture
// and a region at x 64 of width 128, u = 0.5 stays 0.5 and u = 0.75 becomes 1. Points outside the
// region fall outside 0 to 1; nothing is clamped.
std::pair<float, float> Tex1::region_uv(std::size_t index, float u, float v) const {
    const auto& t = textures.at(index);
    Region r = texture_region(t.tex0, t.clamp);
    float full_w = static_cast<float>(texture_side(t.tex0.tw));
    float full_h = static_cast<float>(texture_side(t.tex0.th));
    return {(u * full_w - static_cast<float>(r.x)) / static_cast<float>(r.width),
            (v * full_h - static_cast<float>(r.y)) / static_cast<float>(r.height)};
}

// The image covers only the region, so texture coordinates need region_uv before they are used
// with it.
Tex1::Image Tex1::decode(const GsMemory& memory, std::size_t index) const {
    const auto& t = textures.at(index);
    Region r = texture_region(t.tex0, t.clamp);
    return {r.width, r.height, memory.decode_rgba(t.tex0, r.width, r.height, r.x, r.y)};
}

std::vector<std::size_t> find_tex1_sets(std::span<const std::uint8_t> data) {
    std::vector<std::size_t> found;
    ByteView v(data);
    for (std::uint64_t off = 0; off + 32 <= data.size(); off += 16) {
        if (std::memcmp(data.data() + off, "Tex1", 4) != 0) continue;
        std::uint64_t size = v.u32(off + 12);
        // Drops matches whose size is smaller than a header or runs past the data, such as the
        // four letters turning up by chance.
        if (size >= 32 && size <= data.size() - off) found.push_back(static_cast<std::size_t>(off));
    }
    return found;
}

bool indexed_ct32(const Tex0& tex0) {
    bool indexed = tex0.psm == kPsmT8 || tex0.psm == kPsmT4 || tex0.psm == kPsmT8H || tex0.psm == kPsmT4HL ||
                   tex0.psm == kPsmT4HH;
    return indexed && (tex0.cpsm == kPsmCt32 || tex0.cpsm == kPsmCt24) && tex0.csm == 0;
}

// Entries go in blocks of 8 by 2, two blocks side by side, so every 32 entries fill two rows of
// 16. Entry 16 sits at (8, 0), entry 24 at (8, 1) and entry 40 at (0, 3).
void csm1_position(std::uint32_t index, unsigned& x, unsigned& y) {
    x = index % 8 + 8 * (index / 16 % 2);
    y = index / 8 % 2 + 2 * (index / 32);
}

std::uint32_t clut_rgba(std::uint32_t raw, unsigned cpsm) {
    std::uint32_t a = raw >> 24;
    // Alpha 64 becomes 128 and alpha 128 becomes 255; larger values would exceed a byte and are
    // capped.
    std::uint32_t alpha = cpsm == kPsmCt24 ? 255 : std::min<std::uint32_t>(255, (a * 255 + 64) / 128);
    return (raw & 0x00FFFFFFu) | alpha << 24;
}

} // namespace torv
