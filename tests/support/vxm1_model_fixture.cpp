/*
 * Turns short descriptions of packets and pictures into complete model containers. A `PacketSpec`
 * becomes packet bytes through the VIF writer and pictures become one Tex1 set. The model
 * functions put both into a `Vxm1Builder` together with node programs that draw the chunks by
 * index. Those indices follow the order in which chunks are added, so inserting a chunk in the
 * middle shifts what the programs draw.
 */
#include "tests/support/vxm1_model_fixture.h"

#include "engine/base/bytes.h"
#include "tests/support/tex1_builder.h"
#include "tests/support/vif_writer.h"

#include <bit>

namespace kelv::test {

std::vector<std::uint8_t> vxm1_packet(const PacketSpec& spec) {
    VifWriter w;
    w.gif_tag(spec.prim);
    w.positions(spec.positions);
    // Empty attribute lists are left out of the packet altogether. Environment normals take the
    // texture coordinates' place, so callers clear `uvs` before setting them.
    if (!spec.uvs.empty()) w.uvs(spec.uvs);
    if (!spec.env_normals.empty()) w.normals(spec.env_normals, 0x40);
    if (!spec.normals.empty()) w.normals(spec.normals);
    if (!spec.colours.empty()) w.colours(spec.colours);
    if (!spec.second_positions.empty()) w.positions(spec.second_positions, 0x20);
    std::vector<std::uint32_t> strips = spec.strips;
    // Four positions without explicit strips give the single strip {4}.
    if (strips.empty()) strips = {static_cast<std::uint32_t>(spec.positions.size())};
    w.strips(strips);
    return w.packet();
}

std::vector<std::uint8_t> ct32_set(const std::vector<SetPicture>& pictures) {
    Tex1Builder b;
    std::uint16_t bp = 0;
    for (const SetPicture& p : pictures) {
        Tex0Fields f;
        f.tbp0 = bp;
        f.tbw = 1;
        f.psm = 0;
        // The trailing zero count is the base-2 logarithm only for a power of two: 4 gives 2, but
        // 12 would also give 2.
        f.tw = static_cast<std::uint32_t>(std::countr_zero(p.width));
        f.th = static_cast<std::uint32_t>(std::countr_zero(p.height));
        b.texture(f, clamp_word(p.wms, p.wmt, 0, p.width - 1, 0, p.height - 1));
        b.textures.back().aux = p.aux;
        std::vector<std::uint8_t> data;
        for (std::uint32_t t : p.texels)
            torv::put_u32(data, t);
        // Each picture starts on its own page, at blocks 0, 32, 64 and so on, so pictures up to 64
        // x 64 do not overlap.
        b.buffer(bp, 1, 0, static_cast<std::uint16_t>(p.width), static_cast<std::uint16_t>(p.height), std::move(data));
        // A 64 x 64 page of CT32 is 32 blocks.
        bp = static_cast<std::uint16_t>(bp + 32);
    }
    return b.build();
}

PacketSpec quad(float z, std::uint32_t prim) {
    PacketSpec s;
    s.prim = prim;
    s.positions = {{0, 0, z}, {1, 0, z}, {0, 1, z}, {1, 1, z}};
    s.uvs = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    return s;
}

std::vector<std::uint8_t> showcase_model(Vxm1Builder::Layout* layout) {
    Vxm1Builder b;
    auto chunk = [&](const PacketSpec& s, std::uint16_t code, std::uint16_t flags) {
        Vxm1Builder::Chunk c;
        c.flags = flags;
        c.packets.push_back({vxm1_packet(s), code, {}});
        b.chunks.push_back(c);
    };
    PacketSpec textured = quad();
    textured.colours = {{128, 128, 128, 128}, {64, 64, 64, 128}, {128, 0, 0, 64}, {0, 128, 0, 128}};
    chunk(textured, 1, 1);
    PacketSpec lit = quad(0, kPrimStrip);
    lit.uvs.clear();
    lit.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    chunk(lit, 1 << 9, 0x104);
    PacketSpec env = quad(0, kPrimStrip | kPrimTme);
    env.uvs.clear();
    env.env_normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    chunk(env, 2, 2);
    chunk(quad(), 2, 1);
    PacketSpec frame0 = quad();
    chunk(frame0, 1, 1);
    PacketSpec frame1 = quad(2);
    chunk(frame1, 1, 1);
    PacketSpec blended = quad(0, kPrimStrip | kPrimTme | kPrimAbe);
    blended.colours.assign(4, {128, 128, 128, 128});
    chunk(blended, 1, 1);

    NodeProgram n0;
    n0.draw(0).draw(1).draw(2).draw(3);
    // The mask covers the three low bytes of a pixel. It is set back to 0 afterwards, so that the
    // draws of chunk 6 are not masked as well.
    n0.op(0x24).u32(0x00FFFFFFu).draw(3).op(0x24).u32(0);
    // The byte packs the four GS blend choices, two bits each from the low end: 0x54 is 0, 1, 1, 1
    // and 0x58 is 0, 2, 1, 1. Only the subtracted term differs, Cd in the first and zero in the
    // second.
    n0.op(0x20).u8(0x54).u8(0).draw(6);
    n0.op(0x20).u8(0x58).u8(0).translate(0, 0, 1).draw(6).end();
    NodeProgram n1;
    // Taken before the rotation is emitted; the + 1 skips its opcode, so the animator below
    // targets the angle's four bytes.
    const std::uint32_t angle = n1.at() + 1;
    n1.rotate_y(0).draw(0).end();
    NodeProgram n2;
    // Selector 5 through a switch, then a morph draw of chunks 4 and 5.
    const std::uint32_t sw = n2.at();
    n2.switch_on(5, 1);
    // The switch with one entry is 6 bytes long, so the branch is at 6 and the entry at 4, and
    // `aim` stores 2.
    const std::uint32_t branch = n2.at();
    n2.morph(4, 2).end();
    n2.aim(sw + 4, branch);
    b.node(n0).node(n1).node(n2);

    Vxm1Builder::Words glass{};
    const float values[17] = {0.1f, 0.2f, 0.3f, 1, 0.4f, 0.5f, 0.6f, 1, 0.7f, 0.8f, 0.9f, 1, 0.25f, 0.5f, 0.75f, 1, 8};
    for (int k = 0; k < 17; ++k) glass[static_cast<std::size_t>(k)] = std::bit_cast<std::uint32_t>(values[k]);
    // The last word is the integer 1, not the bits of a float like the 17 before it.
    glass[17] = 1;
    b.materials = {glass};

    SetPicture opaque;
    opaque.texels.assign(16, 0x80204060u);
    SetPicture half;
    // In each row the two left texels are opaque (0x80) and the two right ones have alpha 0x08,
    // which fails the start state's test for more than 0x20.
    for (std::uint32_t i = 0; i < 16; ++i) half.texels.push_back((i % 4 < 2 ? 0x80u : 0x08u) << 24 | 0x00C08040u);
    b.texture_sets = {ct32_set({opaque, half})};
    b.base_list = {0};

    Vxm1Builder::Animator a;
    a.kind = 1;
    a.rate = 90;
    a.start = 0;
    // Node 1 plus the angle's position in its program; the builder turns the pair into a container
    // offset.
    a.targets = {{1, angle}};
    b.animators = {a};
    return b.build(layout);
}

std::vector<std::uint8_t> textured_quad_model(std::uint32_t texel) {
    const PacketSpec s = quad(0);
    return textured_quad_model(texel, {s.positions[0], s.positions[1], s.positions[2], s.positions[3]});
}

std::vector<std::uint8_t> textured_quad_model(std::uint32_t texel, const std::array<std::array<float, 3>, 4>& corners) {
    Vxm1Builder b;
    PacketSpec s = quad(0);
    // Only the positions are replaced. The texture coordinates from `quad` stay, so the corners
    // must come in strip order for the picture to lie straight.
    s.positions.assign(corners.begin(), corners.end());
    s.colours.assign(4, {128, 128, 128, 128});
    Vxm1Builder::Chunk c;
    c.flags = 1;
    c.packets.push_back({vxm1_packet(s), 1, {}});
    b.chunks.push_back(c);
    NodeProgram node;
    node.draw(0).end();
    b.node(node);
    SetPicture picture;
    picture.texels.assign(16, texel);
    b.texture_sets = {ct32_set({picture})};
    b.base_list = {0};
    return b.build();
}

} // namespace kelv::test
