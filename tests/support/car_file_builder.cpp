/*
 * Builds car files and the blocks inside them as bytes, from single records up to whole cars made
 * of boxes. There are two ways to a car: car_file writes the offsets its caller chose in front of
 * a ready tail, while car_of places the blocks itself and fills in where they landed. Model sets
 * start as vertex packets from VifWriter, which MdlsSet gathers into shapes, models and a texture
 * list. Offsets inside a set come from appending a block first and then writing the word that
 * points to it, so inner blocks go in before the tables that name them.
 */
#include "tests/support/car_file_builder.h"

#include "engine/base/bytes.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/vif_writer.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace kelv::test {
namespace {

// Grows the string with zeros when the word would end past it, so writing at out.size() appends.
// The writers below rely on this to add records without resizing first.
void set32(std::string& out, std::size_t at, std::uint32_t v) {
    if (out.size() < at + 4) out.resize(at + 4, '\0');
    torv::put_le32_at({reinterpret_cast<std::uint8_t*>(out.data()), out.size()}, at, v);
}

} // namespace

// The size is stored at 16, over the fill. A size below 20 still gives 20 bytes, because set32
// grows the string to hold that word, while the word keeps the size asked for.
std::string model_set(std::uint32_t size, char fill) {
    std::string out(size, fill);
    out.replace(0, 4, "MDLS");
    set32(out, 16, size);
    return out;
}

// A 32-byte header with both counts, a table of one offset for each patch, paint after paint, then
// the patch records: target, length, bytes. Two paints of 3 patches have a 24-byte table, so the
// first record is at 56 and the last patch's table slot at 32 + 4 * 5 = 52.
std::string paint_block(const std::vector<std::vector<Patch>>& paints) {
    const std::size_t per = paints.empty() ? 0 : paints[0].size();
    std::string out(32, '\0');
    out.replace(0, 4, "Pat0");
    out[16] = static_cast<char>(paints.size() & 0xFF);
    out[17] = static_cast<char>(paints.size() >> 8);
    out[18] = static_cast<char>(per & 0xFF);
    out[19] = static_cast<char>(per >> 8);
    out.resize(32 + 4 * paints.size() * per, '\0');
    for (std::size_t p = 0; p < paints.size(); ++p) {
        // The header holds one patch count for all paints, and p * per + i finds a slot only when
        // the paints are equally long.
        if (paints[p].size() != per) throw std::invalid_argument("paint_block: paints with different patch counts");
        for (std::size_t i = 0; i < per; ++i) {
            const Patch& patch = paints[p][i];
            // The table was sized beforehand, so this write does not grow the string and the
            // offset stored is the one the record gets on the next line. Records follow each other
            // without padding.
            set32(out, 32 + 4 * (p * per + i), static_cast<std::uint32_t>(out.size()));
            const std::size_t at = out.size();
            set32(out, at, patch.target);
            set32(out, at + 4, static_cast<std::uint32_t>(patch.bytes.size()));
            out += patch.bytes;
        }
    }
    return out;
}

// Offsets count from the start of the file, so the tail's first byte is 64. Slots 0 to 11 fit the
// header; a higher one makes set32 lengthen it, which moves the tail.
std::string car_file(const std::map<int, std::uint32_t>& offsets, const std::string& tail) {
    std::string out(64, '\0');
    out.replace(0, 4, "CAR4");
    for (const auto& [slot, offset] : offsets) set32(out, 16 + 4 * slot, offset);
    return out + tail;
}

// The first 64 bytes are filler, then come three pairs of count and offset at 64, 72 and 80, then
// the 128-byte records, list after list. Bytes that no field covers hold 0xA5 instead of 0, so
// reading a wrong place does not pass for an empty field.
std::vector<std::uint8_t> car_lamp_block(const std::array<LampList, 3>& lists, std::size_t tail) {
    std::vector<std::uint8_t> out(88, 0xA5);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        torv::put_le32_at(out, at, v);
    };
    auto putf = [&](std::size_t at, float f) { put32(at, std::bit_cast<std::uint32_t>(f)); };
    auto put3 = [&](std::size_t at, const std::array<float, 3>& v) {
        for (std::size_t i = 0; i < 3; ++i) putf(at + 4 * i, v[i]);
    };
    for (std::size_t l = 0; l < 3; ++l) {
        const LampList& list = lists[l];
        const std::size_t first = out.size();
        // A count or offset given by the test replaces the real one and leaves the records where
        // they are, which allows headers that disagree with the data. An empty list still gets the
        // offset where its records would have begun.
        put32(64 + 8 * l, list.count.value_or(static_cast<std::uint32_t>(list.records.size())));
        put32(68 + 8 * l, list.offset.value_or(static_cast<std::uint32_t>(first)));
        for (const LampFields& r : list.records) {
            const std::size_t at = out.size();
            out.resize(at + 128, 0xA5);
            put3(at + 0, r.axis);
            put3(at + 32, r.direction);
            put3(at + 48, r.halo_point);
            putf(at + 64, r.size_a);
            putf(at + 68, r.size_b);
            put3(at + 76, r.position);
            put3(at + 88, r.tint);
            // Stored as an integer, unlike the fields before it, which are written as float bits.
            put32(at + 100, static_cast<std::uint32_t>(r.facing_power));
            out[at + 104] = r.level_byte;
        }
    }
    out.resize(out.size() + tail, 0xA5);
    return out;
}

// The floats differ within a lamp and between lamps, so a mixed-up field or record shows: lamp 0
// holds 1 to 17, lamp 1 holds 101 to 117. The power is negative, -1 for lamp 0 and -2 for lamp 1,
// and the level byte of even and odd lamps differs only in its lowest bit.
LampFields sample_lamp(int n) {
    const float b = static_cast<float>(n) * 100;
    LampFields r;
    r.axis = {b + 1, b + 2, b + 3};
    r.direction = {b + 4, b + 5, b + 6};
    r.halo_point = {b + 7, b + 8, b + 9};
    r.size_a = b + 10;
    r.size_b = b + 11;
    r.position = {b + 12, b + 13, b + 14};
    r.tint = {b + 15, b + 16, b + 17};
    r.facing_power = -n - 1;
    r.level_byte = static_cast<std::uint8_t>(n % 2 == 0 ? 0xA5 : 0xA4);
    return r;
}

// A count of 0xFFFFFFFF stands for the real number of mounts; another value is written as it is,
// even when the table is shorter or longer.
std::string car_file_with_mounts(const std::vector<MountEntry>& mounts, std::uint32_t count) {
    std::string info(72, '\0');
    set32(info, 64, count == 0xFFFFFFFF ? static_cast<std::uint32_t>(mounts.size()) : count);
    // The table's offset counts from the start of the file: 64 bytes of header and 72 of info put
    // it at 136. Changing the info's length means changing this sum too.
    set32(info, 68, 64 + 72);
    std::string table;
    for (const MountEntry& m : mounts) {
        // Taken before the writes below lengthen the table. A mount is 32 bytes, seven floats and
        // the flags, so mount 1 starts at 32.
        const std::size_t at = table.size();
        const float values[7] = {m.x, m.y, m.z, m.pitch, m.yaw, m.roll, m.focal};
        for (int i = 0; i < 7; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &values[i], 4);
            set32(table, at + 4 * static_cast<std::size_t>(i), bits);
        }
        set32(table, at + 28, m.flags);
    }
    return car_file({{0, 64}}, info + table);
}

} // namespace kelv::test

namespace kelv::test {

namespace {

// One VIF packet drawing a box from lo to hi in one colour: 6 strips of 4 vertices; with
// `textured` its GIF tag turns texture mapping on.
std::vector<std::uint8_t> box_packet(std::array<float, 3> lo, std::array<float, 3> hi,
                                     std::array<std::uint8_t, 4> colour, bool textured = false) {
    // Each face as a strip: a, b, c, d make the triangles (a b c) and (b c d).
    static constexpr int kFaces[6][4] = {{0, 1, 2, 3}, {4, 6, 5, 7}, {0, 4, 1, 5},
                                         {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 5, 3, 7}};
    // Corners are copied for each face, 6 * 4 = 24 vertices, since the strips share none.
    std::vector<std::array<float, 3>> p;
    std::vector<std::array<float, 2>> uv;
    std::vector<std::array<std::uint8_t, 4>> c;
    for (const auto& f : kFaces)
        for (int k : f) {
            // The corner number's bits choose the sides: 4 for x, 2 for y, 1 for z. Corner 5 is
            // thus high x, low y, high z.
            p.push_back({(k & 4) ? hi[0] : lo[0], (k & 2) ? hi[1] : lo[1], (k & 1) ? hi[2] : lo[2]});
            // Taken from the z and y bits, so only the two faces of constant x span the whole
            // texture; on the others u or v stays at one value.
            uv.push_back({float(k & 1), float((k >> 1) & 1)});
            c.push_back(colour);
        }
    std::vector<std::uint8_t> count;
    const std::uint32_t prim = textured ? 1u << 19 : 0u; // the tag's PRIM from bit 47: TME is its bit 4
    // Bit 47 of the tag is bit 15 of its second word, and 4 more makes the 19 used for prim.
    for (std::uint32_t w : {static_cast<std::uint32_t>(p.size()), prim, 0u})
        torv::put_u32(count, w);
    VifWriter vif;
    // The lengths have to add up to the 24 vertices pushed above; they also keep one face's strip
    // from running into the next.
    const std::array<std::uint32_t, 6> strips{4, 4, 4, 4, 4, 4};
    vif.command(unpack_code(2, 0, 192, 1), count).positions(p).uvs(uv).colours(c).strips(strips);
    return vif.packet();
}

// A model set of the given shapes (one packet each), `models` models running `program`, one
// object with one level; script code, when given, last.
std::vector<std::uint8_t> shapes_model_set(const std::vector<std::vector<std::uint8_t>>& packets, int models,
                                           const std::vector<std::uint8_t>& program,
                                           const std::vector<std::uint8_t>& script, std::uint16_t registers) {
    MdlsSet set;
    std::vector<std::uint32_t> shapes;
    for (const auto& packet : packets) shapes.push_back(set.shape(0, 1.0f, {{packet, 512, {}}}));
    set.shape_table(shapes);
    set.materials({2.5f, 1.0f});
    set.models(std::vector<std::vector<std::uint8_t>>(static_cast<std::size_t>(models), program));
    set.put_u16(30, 1);
    // Two steps lead to the textures: the word at 68 points to a table, whose one entry points to
    // this list. The list's own entry is 0, as these shapes use no texture.
    const std::uint32_t list = set.append({0, 0, 0, 0});
    set.put_u32(68, set.append({static_cast<std::uint8_t>(list), static_cast<std::uint8_t>(list >> 8), 0, 0}));
    // Without a script the register count and the script offset are left as MdlsSet made them.
    if (!script.empty()) {
        set.put_u16(0x20, registers);
        set.put_u32(0x5C, set.append(script));
    }
    return set.finish();
}

} // namespace

std::vector<std::uint8_t> box_model_set(std::array<float, 3> lo, std::array<float, 3> hi,
                                        std::array<std::uint8_t, 4> colour, int models,
                                        const std::vector<std::uint8_t>& program,
                                        const std::vector<std::uint8_t>& script, std::uint16_t registers) {
    // The default program draws shape 0 and ends. A program passed in replaces it whole, so it has
    // to draw the box itself.
    const std::vector<std::uint8_t> draw = program.empty() ? std::vector<std::uint8_t>{4, 0, 0} : program;
    return shapes_model_set({box_packet(lo, hi, colour)}, models, draw, script, registers);
}

std::vector<std::uint8_t> textured_box_model_set(std::array<float, 3> lo, std::array<float, 3> hi,
                                                 const std::vector<std::uint8_t>& texture_set, int models) {
    MdlsSet set;
    // Material 0 (512) with texture code 1: texture 0 of the draw's set.
    set.shape_table({set.shape(0, 1.0f, {{box_packet(lo, hi, {128, 128, 128, 128}, true), 513, {}}})});
    set.materials({2.5f, 1.0f});
    set.models(std::vector<std::vector<std::uint8_t>>(static_cast<std::size_t>(models), {4, 0, 0}));
    set.put_u16(28, 1); // one texture set a list
    set.put_u16(30, 1);
    // Set, list and table are appended in this order because each holds the offset of the one
    // before. The bytes are split by hand, low first: an offset of 0x12340 becomes 40 23 01 00.
    const std::uint32_t texture = set.append(texture_set);
    const std::uint32_t list = set.append({static_cast<std::uint8_t>(texture), static_cast<std::uint8_t>(texture >> 8),
                                           static_cast<std::uint8_t>(texture >> 16), 0});
    set.put_u32(68, set.append({static_cast<std::uint8_t>(list), static_cast<std::uint8_t>(list >> 8),
                                static_cast<std::uint8_t>(list >> 16), 0}));
    return set.finish();
}

// Empty parts take no space and leave their header slot 0. The others start on 16-byte boundaries
// in the order of the table below: a body of 100 bytes at 64 ends at 164, so the next part begins
// at 176. Info comes first and therefore lands at 64, which cockpit_info_block counts on.
std::vector<std::uint8_t> car_of(const CarParts& parts) {
    std::vector<std::uint8_t> out(64, 0);
    std::memcpy(out.data(), "CAR4", 4);
    // Header slots: info 0, body 2, paint 3, wheel 4, front tyres 7, rear tyres 8, driver 9.
    const std::pair<int, const std::vector<std::uint8_t>*> order[] = {
        {0, &parts.info}, {2, &parts.body}, {3, &parts.paint}, {4, &parts.wheel},
        {7, &parts.front_tire}, {8, &parts.rear_tire}, {9, &parts.driver}};
    for (const auto& [slot, bytes] : order) {
        if (bytes->empty()) continue;
        while (out.size() % 16 != 0) out.push_back(0);
        const auto at = static_cast<std::uint32_t>(out.size());
        torv::put_le32_at(out, 16 + 4 * static_cast<std::size_t>(slot), at);
        out.insert(out.end(), bytes->begin(), bytes->end());
    }
    return out;
}

// Only body and wheel are present; the wheel's four models run the same program and look alike.
std::vector<std::uint8_t> box_car() {
    CarParts parts;
    parts.body = box_model_set({-1.0f, 0.0f, -2.2f}, {1.0f, 1.2f, 2.2f});
    std::vector<std::uint8_t> wheel = box_model_set({-0.5f, -1.0f, -1.0f}, {0.5f, 1.0f, 1.0f}, {30, 30, 30, 128}, 4);
    parts.wheel = std::move(wheel);
    return car_of(parts);
}

// A branch offset counts from its own table entry. Entry 0 is at byte 6 of the program, and 6 + 4
// = 10 is an end code; entry 1 is at byte 8, and 8 + 3 = 11 is where shape 1 is drawn. Inserting
// code between table and branches changes both offsets.
std::vector<std::uint8_t> lamp_box_car(std::uint8_t key) {
    CarParts parts;
    // Shape 0 the grey body; shape 1, a red slab across its tail, only where callback `key`
    // picks branch 1: draw 0, switch on `key` (branch 0 at +4: the end; branch 1 at +3: draw 1).
    const std::vector<std::uint8_t> program{4, 0, 6, key, 0, 2, 4, 0, 3, 0, 0, 4, 1, 0};
    // The slab runs from z -2.3 to -2.2, where the body ends, so it lies outside the body and is
    // not hidden in it.
    parts.body = shapes_model_set({box_packet({-1.0f, 0.0f, -2.2f}, {1.0f, 1.2f, 2.2f}, {160, 160, 160, 128}),
                                   box_packet({-0.9f, 0.5f, -2.3f}, {0.9f, 0.9f, -2.2f}, {255, 0, 0, 128})},
                                  1, program, {}, 0);
    parts.wheel = box_model_set({-0.5f, -1.0f, -1.0f}, {0.5f, 1.0f, 1.0f}, {30, 30, 30, 128}, 4);
    return car_of(parts);
}

// Differs from box_car in the colour and model count it spells out for the body: four models,
// which draw the same box.
std::vector<std::uint8_t> shadowed_box_car() {
    CarParts parts;
    parts.body = box_model_set({-1.0f, 0.0f, -2.2f}, {1.0f, 1.2f, 2.2f}, {160, 160, 160, 128}, 4);
    parts.wheel = box_model_set({-0.5f, -1.0f, -1.0f}, {0.5f, 1.0f, 1.0f}, {30, 30, 30, 128}, 4);
    return car_of(parts);
}

} // namespace kelv::test

namespace kelv::test {

// One shape made of many packets, each a single strip of 64 vertices in 32 rows, for a model whose
// size grows with `packets`.
std::vector<std::uint8_t> sheet_model_set(std::uint32_t packets, const std::vector<std::uint8_t>& program,
                                          const std::vector<std::uint8_t>& script, std::uint16_t registers) {
    constexpr std::uint32_t kVertices = 64;
    MdlsSet set;
    std::vector<MdlsSet::Packet> list;
    for (std::uint32_t k = 0; k < packets; ++k) {
        std::vector<std::array<float, 3>> p;
        std::vector<std::array<float, 2>> uv;
        std::vector<std::array<std::uint8_t, 4>> c;
        for (std::uint32_t v = 0; v < kVertices; ++v) {
            const float x = (v % 2 == 0 ? -1.0f : 1.0f);
            // Spreads the rows of all packets evenly over 4 units from z = -2. With two packets a
            // row is 0.0625 deep: packet 0 ends at -0.0625 and packet 1 starts at 0, so
            // neighbouring strips share no row.
            const float z = -2.0f + 4.0f * (float(k) + float(v / 2) / float(kVertices / 2)) / float(packets);
            p.push_back({x, 1.0f + 0.1f * float(v % 4), z});
            uv.push_back({float(v % 2), float(v) / kVertices});
            c.push_back({120, 120, 120, 128});
        }
        std::vector<std::uint8_t> count;
        for (std::uint32_t w : {kVertices, 0u, 0u})
            torv::put_u32(count, w);
        VifWriter vif;
        const std::array<std::uint32_t, 1> strip{kVertices};
        vif.command(unpack_code(2, 0, 192, 1), count).positions(p).uvs(uv).colours(c).strips(strip);
        list.push_back({vif.packet(), 512, {}});
    }
    set.shape_table({set.shape(0, 1.0f, list)});
    set.materials({2.5f, 1.0f});
    set.models({program});
    set.put_u16(30, 1);
    const std::uint32_t lists = set.append({0, 0, 0, 0});
    set.put_u32(68, set.append({static_cast<std::uint8_t>(lists), static_cast<std::uint8_t>(lists >> 8), 0, 0}));
    if (!script.empty()) {
        set.put_u16(0x20, registers);
        set.put_u32(0x5C, set.append(script));
    }
    return set.finish();
}

} // namespace kelv::test

namespace kelv::test {

// All branches lead to the same draw at the end, so the offsets shrink by 2 from entry to entry:
// with three branches they are 6, 4 and 2.
std::vector<std::uint8_t> level_switch_program(std::uint8_t branches, const std::vector<std::uint8_t>& before) {
    std::vector<std::uint8_t> p = before;
    p.push_back(7);
    for (float f : {0.0f, 0.0f, 0.0f, 10.0f}) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        torv::put_u32(p, bits);
    }
    p.push_back(branches);
    const std::size_t table = p.size();
    const std::size_t draw = table + 2u * branches;
    for (std::size_t b = 0; b < branches; ++b) {
        const auto rel = static_cast<std::uint16_t>(draw - (table + 2 * b));
        p.push_back(static_cast<std::uint8_t>(rel));
        p.push_back(static_cast<std::uint8_t>(rel >> 8));
    }
    p.insert(p.end(), {4, 0, 0});
    return p;
}

} // namespace kelv::test

namespace kelv::test {

// Here each branch has its own code, copied as given and packed without gaps. Nothing is added
// after a branch, so it has to bring its own end code.
std::vector<std::uint8_t> level_switch_program(const std::vector<std::vector<std::uint8_t>>& branches,
                                               std::array<float, 4> words, const std::vector<std::uint8_t>& before) {
    std::vector<std::uint8_t> p = before;
    p.push_back(7);
    for (float f : words) {
        const auto bits = std::bit_cast<std::uint32_t>(f);
        torv::put_u32(p, bits);
    }
    // The count is stored in one byte.
    if (branches.size() > 255) throw std::invalid_argument("level_switch_program: too many branches");
    p.push_back(static_cast<std::uint8_t>(branches.size()));
    const std::size_t table = p.size();
    std::size_t at = table + 2 * branches.size();
    for (std::size_t b = 0; b < branches.size(); ++b) {
        // Measured from the entry itself, not from the table's start: branches of 3 and 5 bytes
        // get 4 and 4 + 3 - 2 = 5.
        const auto rel = static_cast<std::uint16_t>(at - (table + 2 * b));
        p.push_back(static_cast<std::uint8_t>(rel));
        p.push_back(static_cast<std::uint8_t>(rel >> 8));
        at += branches[b].size();
    }
    for (const auto& code : branches) p.insert(p.end(), code.begin(), code.end());
    return p;
}

} // namespace kelv::test

namespace kelv::test {

// The fields are raw 32-bit patterns and are written unconverted, so odd float patterns survive.
// Only the wheel style is 16 bits wide. The gaps, such as 68 to 75 and 136 to 195, stay 0.
std::vector<std::uint8_t> cockpit_parts_block(const CockpitFields& f) {
    std::vector<std::uint8_t> out(256, 0);
    auto put = [&](std::size_t at, std::uint32_t v) {
        torv::put_le32_at(out, at, v);
    };
    auto put3 = [&](std::size_t at, const std::array<std::uint32_t, 3>& v) {
        for (std::size_t i = 0; i < 3; ++i) put(at + 4 * i, v[i]);
    };
    put3(0, f.wheel_centre);
    put3(12, f.column);
    put(24, f.wheel_radius);
    put3(28, f.left_foot);
    put3(40, f.right_foot);
    put3(52, f.seat);
    put(64, f.lever_angle);
    put3(76, f.lever);
    put3(88, f.lever_axis);
    put(100, f.lever_grip_radius);
    out[106] = static_cast<std::uint8_t>(f.wheel_style);
    out[107] = static_cast<std::uint8_t>(f.wheel_style >> 8);
    put3(108, f.lever_grip);
    put(120, f.shifter_radius);
    put3(124, f.shifter);
    put3(196, f.alternate_seat);
    return out;
}

// Numbers the values in the order they are assigned, in steps of 1/16 that a float holds exactly:
// the first is 0.1875, the wheel radius, seventh, is 0.5625. Wheel style and alternate seat keep
// their defaults.
CockpitFields sample_cockpit() {
    int n = 0;
    auto next = [&n] { return std::bit_cast<std::uint32_t>(0.125f + 0.0625f * static_cast<float>(++n)); };
    auto next3 = [&] {
        // Named first so that x, y and z take rising values in that order.
        const std::uint32_t x = next(), y = next();
        return std::array<std::uint32_t, 3>{x, y, next()};
    };
    CockpitFields f;
    f.wheel_centre = next3();
    f.column = next3();
    f.wheel_radius = next();
    f.left_foot = next3();
    f.right_foot = next3();
    f.seat = next3();
    f.lever_angle = next();
    f.lever = next3();
    f.lever_axis = next3();
    f.lever_grip_radius = next();
    f.lever_grip = next3();
    f.shifter_radius = next();
    f.shifter = next3();
    return f;
}

std::vector<std::uint8_t> cockpit_info_block(std::uint8_t figure, bool second, const CockpitFields& fields) {
    std::vector<std::uint8_t> out(96, 0);
    out[2] = figure;
    out[3] = second ? 1 : 0;
    // A file offset, right only when this block sits directly behind the 64-byte car header; the
    // parts then follow its 96 bytes at 160.
    const std::uint32_t parts = 64 + 96;
    torv::put_le32_at(out, 80, parts);
    const std::vector<std::uint8_t> block = cockpit_parts_block(fields);
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

} // namespace kelv::test
