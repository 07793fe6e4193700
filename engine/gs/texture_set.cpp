/*
 * Turns the bytes of a Tex1 set into scene textures: the set is uploaded into a GsMemory and each
 * texture is decoded from there to 32-bit texels. Colour-table overrides stored in the set are
 * read first and applied during decoding, or, for a computed paint, every variant is decoded and
 * the results are combined. The order of the later steps matters: first animation state, then pack
 * picture, then livery, each working on what the one before left. A texture that receives a
 * picture or a livery is also dropped from the animations handed back to the caller.
 */
#include "engine/gs/texture_set.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/scene/scene.h"
#include "engine/gs/gs_memory.h"
#include "engine/gs/tex1.h"

#include <algorithm>
#include <optional>

namespace torv::vxm1 {
namespace {

// Texture i of the set decoded with an optional variant; *touched tells whether the variant
// changed its colour table.
std::vector<std::uint32_t> decode_one(const GsMemory& memory, const Tex1::Texture& texture, std::uint32_t index,
                                      const PaintVariant* variant, bool* touched) {
    Tex0 t = texture.tex0;
    // The scan doesn't stop at a match, so when a variant names the same texture twice the last
    // entry wins.
    if (variant)
        for (const ClutOverride& o : *variant)
            if (o.texture == index) {
                t.cbp = o.cbp;
                t.csa = o.csa;
                t.cpsm = o.cpsm;
                if (touched) *touched = true;
            }
    const std::uint32_t w = texture_side(t.tw), h = texture_side(t.th);
    // Only indexed textures with a 32-bit colour table take the direct path below; the rest go
    // through the general decoder.
    if (!indexed_ct32(t)) return memory.decode_rgba(t, w, h, 0, 0);

    const bool four_bit = psm_is_4bit(t.psm);
    const std::uint32_t entries = four_bit ? 16 : 256;
    std::uint32_t palette[256];
    for (std::uint32_t k = 0; k < entries; ++k) {
        unsigned x = 0, y = 0;
        // A 4-bit texture uses one block of 16 entries chosen by csa: with csa 2, index 5 reads
        // entry 37. An 8-bit texture reads all 256 entries and ignores csa.
        csm1_position(four_bit ? t.csa * 16 + k : k, x, y);
        palette[k] = clut_rgba(memory.read_texel(t.cbp, 1, kPsmCt32, x, y), t.cpsm);
        // Without tcc the table's alpha doesn't count, so every entry becomes opaque.
        if (!t.tcc) palette[k] |= 0xFF000000u;
    }
    std::vector<std::uint32_t> texels(std::size_t{w} * h);
    memory.read_texels(t.tbp0, t.tbw, t.psm, 0, 0, w, h, texels.data());
    // The mask is 15 or 255, which keeps each index within the entries filled above; the rest of
    // the array is uninitialised.
    const std::uint32_t mask = entries - 1;
    for (std::uint32_t& texel : texels) texel = palette[texel & mask];
    return texels;
}

} // namespace

std::vector<PaintVariant> paint_variants(std::span<const std::uint8_t> bytes) {
    if (!Tex1::is_tex1(bytes)) return {};
    const ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    // The word at byte 32 is the offset of the variant table, with 0 for none. The table is a
    // count followed by that many record offsets.
    const std::uint64_t table = v.u32(32);
    if (table == 0) return {};
    const std::uint64_t count = v.u32(table);
    // Records may share entries; what is read in all stays within the set's word count.
    std::uint64_t budget = size / 4;
    std::vector<PaintVariant> out;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint64_t record = v.u32(table + 4 + 4 * k);
        v.need(record, 4);
        const std::uint64_t n = v.u16(record);
        PaintVariant variant;
        // Entries that would run past the end of the set are dropped without an error. With 100
        // bytes, a record at 88 and n = 5, the entries at 92 and 96 are read and the loop stops at
        // j = 2.
        for (std::uint64_t j = 0; j < n && record + 8 + 4 * j <= size; ++j) {
            if (budget == 0) throw FormatError(kReadPastEnd);
            --budget;
            const std::uint32_t e = v.u32(record + 4 + 4 * j);
            // From the top bit down: 9 bits texture, 4 bits cpsm, 14 bits cbp, 5 bits csa.
            // 0x01000043 gives texture 2, cpsm 0, cbp 2, csa 3.
            variant.push_back({e >> 23, (e >> 5) & 0x3FFFu, e & 0x1Fu, (e >> 19) & 0xFu});
        }
        out.push_back(std::move(variant));
    }
    return out;
}

bool take_pack_picture(const texture_pack::Pack* pack, scene::Texture& texture) {
    // The lookup receives a bare pointer with the width and height, so the texel count has to
    // agree with them before it is called.
    if (!pack || texture.texels.size() != std::uint64_t{texture.width} * texture.height) return false;
    const std::shared_ptr<const texture_pack::Image> picture =
        texture_pack::replacement(pack, texture.width, texture.height, texture.texels.data());
    if (!picture) return false;
    texture.width = picture->width;
    texture.height = picture->height;
    texture.texels = picture->texels;
    // The flags described the small original; clearing both gives the picture filtering and its
    // mip levels.
    texture.base_level_only = 0;
    texture.nearest = 0;
    return true;
}

int decode_texture_set(std::span<const std::uint8_t> bytes, std::vector<scene::Texture>& out, const std::string& name,
                       int variant, ClutTextures* clut_out, const texture_pack::Pack* pack, const ComputedPaint* paint,
                       const texture_pack::Pack* livery_pack, bool base_level_only) {
    const Tex1 set = Tex1::parse(bytes);
    GsMemory memory;
    set.upload(bytes, memory);

    std::vector<PaintVariant> variants;
    // The variant table is read only when a variant or a paint asks for it, so a plain decode does
    // not depend on it here.
    if (variant > 0 || paint) variants = paint_variants(bytes);
    // A computed paint needs exactly one colour per stored variant. If the counts differ, the
    // paint is given up and its variant number selects a stored variant instead.
    if (paint && (variants.empty() || variants.size() != paint->variant_colours.size())) {
        variant = paint->variant;
        paint = nullptr;
    }
    // Null for 0, negative and too large numbers. It points into variants, which must not change
    // from here on.
    const PaintVariant* selected =
        variant > 0 && static_cast<std::size_t>(variant) < variants.size() ? &variants[static_cast<std::size_t>(variant)] : nullptr;

    const std::size_t count = set.textures.size();
    // lists[i][0] holds texture i as stored and lists[i][k] the same texture under variant k.
    // Entry 0 of the variant table is not applied.
    std::vector<std::vector<std::vector<std::uint32_t>>> lists;
    std::vector<std::uint32_t> body_colours;
    std::uint32_t target = 0;
    if (paint) {
        lists.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto index = static_cast<std::uint32_t>(i);
            lists[i].push_back(decode_one(memory, set.textures[i], index, nullptr, nullptr));
            bool touched = false;
            for (std::size_t k = 1; k < variants.size(); ++k)
                lists[i].push_back(decode_one(memory, set.textures[i], index, &variants[k], &touched));
            // A texture that no variant overrides has identical decodes; cutting its list to one
            // entry marks it as unpainted for the steps below.
            if (!touched) lists[i].resize(1);
        }
        // The body colours come from the lists of all textures, which is why decoding is finished
        // for the whole set before any texture is painted.
        body_colours = paint_body_colours(lists);
        target = computed_body_colour(*paint, body_colours);
    }

    ClutTextures animations;
    // Animations belong to the colours as stored, so a paint or a selected variant leaves this
    // empty and the steps that use it do nothing.
    if (!paint && !selected && !set.clut_animations.empty()) animations = ClutTextures(bytes, false);

    // The caller's vector may already hold textures; texture i of this set is at first + i.
    const int first = static_cast<int>(out.size());
    std::vector<std::vector<std::uint32_t>> templates;
    std::vector<std::uint64_t> template_keys;
    for (std::size_t i = 0; i < count; ++i) {
        const Tex1::Texture& record = set.textures[i];
        scene::Texture texture;
        texture.name = name + std::to_string(i);
        texture.width = texture_side(record.tex0.tw);
        texture.height = texture_side(record.tex0.th);
        if (paint)
            texture.texels = lists[i].size() == 1 ? lists[i][0]
                                                  : computed_paint_texels(lists[i], body_colours, target, paint->variant);
        else
            texture.texels = decode_one(memory, record, static_cast<std::uint32_t>(i), selected, nullptr);
        // The template is taken before animation and pack pictures alter the texels, so its key
        // depends only on the set and the paint choice.
        if (livery_pack) {
            if (paint) {
                const auto last = static_cast<std::int64_t>(lists[i].size()) - 1;
                // A computed paint is keyed by a stored variant, not by its computed texels. The
                // number is clamped: with five decodes, -1 takes entry 0 and 7 takes entry 4.
                templates.push_back(lists[i].size() == 1 ? lists[i][0]
                                                         : lists[i][static_cast<std::size_t>(std::clamp<std::int64_t>(paint->variant, 0, last))]);
            } else {
                templates.push_back(texture.texels);
            }
            template_keys.push_back(texture_pack::key_of(texture.width, texture.height, templates.back().data()));
        }
        // Wrap modes 1 and 2 clamp; 0 and 3 repeat.
        texture.clamp_u = record.clamp.wms == 1 || record.clamp.wms == 2;
        texture.clamp_v = record.clamp.wmt == 1 || record.clamp.wmt == 2;
        texture.nearest = (record.aux & 0x20u) == 0;
        // Needs the caller's request as well as zero in bits 2 to 4 of aux: 0x20 qualifies, 0x24
        // does not.
        texture.base_level_only = base_level_only && ((record.aux >> 2) & 7u) == 0;
        out.push_back(std::move(texture));
    }

    for (std::uint32_t e : animations.records()) {
        const std::vector<std::uint32_t>* rgba = animations.rgba(e);
        if (!rgba || e >= count) continue;
        scene::Texture& texture = out[static_cast<std::size_t>(first) + e];
        // A state of another size is ignored and the texture keeps its plain decode.
        if (rgba->size() == texture.texels.size()) texture.texels = *rgba;
    }

    if (pack && !pack->empty()) {
        for (std::size_t l = 0; l < count; ++l)
            if (take_pack_picture(pack, out[static_cast<std::size_t>(first) + l]))
                animations.erase(static_cast<std::uint32_t>(l));
    }

    if (livery_pack) {
        for (std::size_t l = 0; l < count; ++l) {
            std::shared_ptr<const texture_pack::Image> picture = livery_pack->find(template_keys[l]);
            if (!picture) continue;
            const std::uint32_t w = texture_side(set.textures[l].tex0.tw), h = texture_side(set.textures[l].tex0.th);
            scene::Texture& texture = out[static_cast<std::size_t>(first) + l];
            // The livery goes over the current texels, which may already be a pack picture of
            // another size, so the template is passed with the set's own width and height.
            overlay_livery(texture, *picture, TemplateTexels{templates[l].data(), w, h});
            texture.base_level_only = 0;
            animations.erase(static_cast<std::uint32_t>(l));
        }
    }

    // When no animation is left, *clut_out is not written and keeps what the caller had in it.
    if (clut_out && !animations.records().empty()) *clut_out = std::move(animations);
    return first;
}

} // namespace torv::vxm1
