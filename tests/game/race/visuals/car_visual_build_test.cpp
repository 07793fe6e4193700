// The build steps of car visuals: program walks, merged far levels, reflections, shared
// textures, wings, lamps, tyres, mirrored rims and camera mounts, on sets built in code.

#include "game/race/visuals/car_visual_build.h"
#include "game/race/visuals/view_pose.h"

#include "engine/base/bytes.h"
#include "game/mdls/convert.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace kelv::race::car_build {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Both put helpers append at the end of the buffer, low byte first, so a program is built in the
// order the walk reads it.
void put16(Bytes& b, std::uint16_t v) { torv::put_u16(b, v); }
void putf(Bytes& b, float f) { torv::put_u32(b, std::bit_cast<std::uint32_t>(f)); }
// Overwrites four bytes at a fixed place and first grows the buffer with zeros when that place
// lies past the end. Fixtures can therefore fill in fields in any order, but a mistyped offset
// makes the buffer longer instead of failing.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4, 0);
    torv::put_le32_at(b, at, v);
}
void setf(Bytes& b, std::size_t at, float f) { set32(b, at, std::bit_cast<std::uint32_t>(f)); }

// The program lands at byte 128 of the set.
constexpr std::uint32_t kProgramAt = 128;
// Suits programs that stay inside their own bytes. Jump distances worked out from kProgramAt hold
// for sets made here, not for those from set_ending_with, where the program sits at the old end of
// the set.
Bytes set_of(const Bytes& program) {
    test::MdlsSet set;
    set.models({program});
    return set.finish();
}
// The program as the set's last bytes, so that what runs past it runs past the set.
Bytes set_ending_with(const Bytes& program) {
    // A one-byte placeholder model makes the builder write a valid model table. The entry is then
    // pointed at the real program, which is appended after everything else.
    test::MdlsSet set;
    set.models({{0}});
    Bytes bytes = set.finish();
    // The place of the model table is read back from the little-endian word at 56. The top byte is
    // widened to unsigned before the shift, because moving a promoted int left by 24 could reach
    // its sign bit.
    const std::uint32_t table = bytes[56] | bytes[57] << 8 | bytes[58] << 16 | static_cast<std::uint32_t>(bytes[59]) << 24;
    // The entry must take the size before the insert, since that is where the program will start.
    // The size field at 16 must be written after the insert, or the program would lie outside the
    // size the set declares.
    set32(bytes, table + 24, static_cast<std::uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), program.begin(), program.end());
    set32(bytes, 16, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}
// A level switch of n branches, each jumping to `target` (a position in the set).
void add_switch(Bytes& p, std::array<float, 4> words, std::uint8_t n, std::uint32_t target) {
    // The switch takes 18 bytes before its jump words: the command byte, four floats of 4 bytes
    // and the count. Each jump word is a signed distance from its own place, so branches to one
    // target hold different values. With the switch at 148 and the target at 176, the first word
    // is at 166 and holds 10, the next at 168 holds 8.
    const auto here = static_cast<std::uint32_t>(kProgramAt + p.size());
    p.push_back(7);
    for (float w : words) putf(p, w);
    p.push_back(n);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t word_at = here + 18 + 2 * k;
        put16(p, static_cast<std::uint16_t>(static_cast<std::int32_t>(target) - static_cast<std::int32_t>(word_at)));
    }
}

TEST(CarProgramWalk, FindsTheLevelSwitchAndItsDepth) {
    // 12 (depth + 1), a switch of 2 at depth 1, 13, then the top-level switch of 5 branches
    // whose targets all end at a 0.
    Bytes p{12};
    // With no branches the target is never used, so 0 will do. The walk must still record this
    // switch and then carry on with the byte after its count.
    add_switch(p, {9, 9, 9, 9}, 0, 0);
    p.push_back(13);
    const std::size_t top = p.size();
    // This copy serves to measure the length, as the branches need the address of the 0 that
    // follows them. The prefix is 1 + 18 + 1 = 20 bytes and the switch 18 + 5 * 2 = 28, so the end
    // is 128 + 48 = 176.
    add_switch(p, {1, 2, 3, 4}, 5, 0);
    const auto end_at = static_cast<std::uint32_t>(kProgramAt + p.size());
    p.push_back(0);
    Bytes fixed;
    // Keeps the 20 bytes before the top-level switch and writes that switch again with the
    // measured target. The length does not depend on the target, so the address found in the first
    // pass still holds.
    fixed.assign(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(top));
    add_switch(fixed, {1, 2, 3, 4}, 5, end_at);
    fixed.push_back(0);
    const ProgramWalk walk = walk_program(set_of(fixed));
    ASSERT_EQ(walk.switches.size(), 2u);
    EXPECT_EQ(walk.switches[0].position, kProgramAt + 1);
    EXPECT_EQ(walk.switches[0].depth, 1);
    EXPECT_EQ(walk.switches[0].branches, 0u);
    EXPECT_EQ(walk.switches[1].position, kProgramAt + top);
    EXPECT_EQ(walk.switches[1].depth, 0);
    // All five branches lead to the same 0. The switch must still be listed once with its full
    // count, not once for each path that leaves it.
    EXPECT_EQ(walk.switches[1].branches, 5u);
    EXPECT_EQ(walk.switches[1].words, (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(walk.reads46);
}

TEST(CarProgramWalk, Register46ReadsAreSeen) {
    struct Case {
        const char* name;
        Bytes program;
        bool reads46;
    };
    // The programs differ in the command, the register or the path, so a failing row tells which
    // of them was misread. 77 carries the same 46 as its operand and must not count, so looking
    // for the byte 46 is not enough.
    const std::vector<Case> cases = {
        {"command 6 on 46", {6, 46, 0, 0, 0}, true},
        {"command 6 on 45", {6, 45, 0, 0, 0}, false},
        {"command 77 on 46", {77, 46, 0, 0, 0}, false},
        {"command 89 with 46", {89, 46, 0}, true},
        {"command 89 with 47", {89, 47, 0}, false},
        // The read sits behind a forward jump of command 9 (+3 from its word at 129).
        {"behind a jump", {9, 4, 0, 0, 0, 89, 46, 0}, true},
        // A jump over the read: it is never reached.
        {"jumped over", {9, 3, 0, 89, 46, 0}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(walk_program(set_of(c.program)).reads46, c.reads46) << c.name;
}

TEST(CarProgramWalk, HostilePathsEnd) {
    // Jump words count from their own place, so 0xFFFF, which is -1, in the word after a command 9
    // leads back to that command. The one-byte form after command 8 does the same with 0xFF. The
    // walk has to notice places it has already been, or it would never return.
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"jump to itself", {9, 0xFF, 0xFF}},
        {"short jump back", {8, 0xFF}},
        {"jump before the set", {9, 0x00, 0x80}},
        {"jump past the end", {9, 0xFF, 0x7F}},
        {"jump list to 0", {6, 1, 0, 1, 0x7F, 0xFF, 0}},
        {"truncated switch", {7, 0, 0}},
        {"count running past", {6, 1, 0, 255}},
        {"command 10 past the end", {10, 200}},
        {"unknown command", {95, 7, 7, 7}},
    };
    // The program is put at the very end of the set, so reading an operand too many leaves the
    // buffer instead of landing in padding. A switch cut off before its 18 bytes are complete must
    // not be recorded. A walk that fails to end shows up as a hanging test, not as a failed
    // expectation.
    for (const auto& [name, program] : cases) {
        const ProgramWalk walk = walk_program(set_ending_with(program));
        EXPECT_TRUE(walk.switches.empty()) << name;
    }
    // No models: an empty walk.
    test::MdlsSet none;
    EXPECT_TRUE(walk_program(none.finish()).switches.empty());
}

TEST(CarLevels, DrawsBodyWantsATenthOfLevelZero) {
    // The limit itself counts as enough: 100 of 1000 passes and 99 does not. Nothing to draw is
    // refused even when level zero is empty too, where a plain "at least a tenth" would accept 0
    // against 0.
    EXPECT_FALSE(draws_body(99, 1000));
    EXPECT_TRUE(draws_body(100, 1000));
    EXPECT_FALSE(draws_body(0, 0));
    EXPECT_TRUE(draws_body(1, 0));
}

TEST(CarLevels, EveryMeshCarriesItsLevel) {
    const Bytes set = test::sample_model_set(0);
    const torv::scene::Model model = build_levels(set, 1, default_scene(), 3, 0, "car", nullptr);
    mdls::Options o;
    o.model = 1;
    // The expected number comes from building the three levels one at a time with the same model
    // index, so the test does not depend on how many meshes the sample set holds.
    std::size_t expected = 0;
    for (std::int32_t level = 0; level < 3; ++level) {
        o.lod = level;
        expected += mdls::build_model(set, o, "x").meshes.size();
    }
    // Equal counts alone would also pass for two empty results, and the loop below would then
    // check nothing. That is why the next line insists on at least one mesh.
    ASSERT_EQ(model.meshes.size(), expected);
    ASSERT_FALSE(model.meshes.empty());
    EXPECT_EQ(model.name, "car");
    std::int32_t last = 0;
    for (const auto& mesh : model.meshes) {
        // Levels must come in rising order as well as in range, so the meshes of one level lie
        // next to each other in the list.
        EXPECT_GE(mesh.lod, last);
        EXPECT_LT(mesh.lod, 3);
        last = mesh.lod;
    }
    EXPECT_TRUE(build_levels(set, 1, default_scene(), 0, 0, "car", nullptr).meshes.empty());
}

TEST(CarScenes, BodySceneSetsThePresets) {
    // The value 3 is given for one argument alone, which makes its arrival at callback 7
    // unmistakable.
    const mdls::Scene scene = body_scene(true, 3, 1);
    EXPECT_TRUE(scene.fix_callbacks);
    EXPECT_EQ(scene.callbacks.at(0), 1);
    EXPECT_EQ(scene.callbacks.at(7), 3);
    EXPECT_EQ(scene.callbacks.at(11), 99);
    EXPECT_EQ(scene.callbacks.at(18), 99);
    // 19 is a gap between two runs held at 99, namely 11 to 18 and 20 to 39. Filling 11 to 39 in
    // one loop would break this line.
    EXPECT_FALSE(scene.callbacks.contains(19));
    EXPECT_EQ(scene.callbacks.at(20), 99);
    EXPECT_EQ(scene.callbacks.at(39), 99);
    EXPECT_EQ(scene.callbacks.at(47), 1);
    // The lookups above touch just the ends of the two runs. The total of 31 covers what lies
    // between: one entry each for 0, 7 and 47, eight for 11 to 18 and twenty for 20 to 39.
    EXPECT_EQ(scene.callbacks.size(), 1u + 1 + 8 + 20 + 1);
    EXPECT_EQ(scene.blend, -1.0f);
    EXPECT_EQ(scene.colour_scale, 1.0f);
    EXPECT_EQ(scene.turned, -2);
    EXPECT_TRUE(default_scene().callbacks.empty());
    EXPECT_FALSE(default_scene().fix_callbacks);
}

// A wheel set whose first object's level list has `c` entries, the last pointing at a 48-byte
// block (its length 48 at +12).
Bytes wheel_with_block(std::uint16_t c) {
    // The level count at 28 is written as a single byte, and the list from 144 must end by 256,
    // where the block starts. That leaves room for (256 - 144) / 4 = 28 entries, so `c` must not
    // be larger.
    Bytes w(128, 0);
    std::memcpy(w.data(), "MDLS", 4);
    w[28] = static_cast<std::uint8_t>(c);
    w[30] = 1;
    set32(w, 68, 128);  // level table
    set32(w, 128, 144); // object 0's list
    // Entries before the last hold 7, a place inside the header, so taking the wrong level cannot
    // pass for the real block at 256.
    for (std::uint16_t k = 0; k < c; ++k) set32(w, 144 + 4u * k, k + 1 == c ? 256u : 7u);
    w.resize(256, 0);
    for (std::size_t k = 0; k < 48; ++k) w.push_back(static_cast<std::uint8_t>(0xB0 + k));
    // The length goes in after the pattern and replaces its bytes 12 to 15. Bytes 0 to 11 keep the
    // values 0xB0 to 0xBB, which the merge test looks for.
    set32(w, 256 + 12, 48);
    set32(w, 16, static_cast<std::uint32_t>(w.size()));
    return w;
}
// A body set of two objects with two levels each.
Bytes body_two_objects() {
    Bytes b(128, 0);
    std::memcpy(b.data(), "MDLS", 4);
    b[28] = 2;
    b[30] = 2;
    set32(b, 68, 128);
    set32(b, 128, 144);
    set32(b, 132, 152);
    // The four list words are markers, not places of real levels. Each is different, so a merged
    // list shows which object and level its words came from.
    set32(b, 144, 0x11);
    set32(b, 148, 0x12);
    set32(b, 152, 0x21);
    set32(b, 156, 0x22);
    b.resize(170, 0x5A); // a size that is not a multiple of 16
    set32(b, 16, static_cast<std::uint32_t>(b.size()));
    return b;
}

TEST(CarMergedLevel, PythonReadsTheMergedSet) {
    if (!test::require_program("python3")) return;
    const auto merged = merged_far_level(body_two_objects(), wheel_with_block(3));
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->old_levels, 2u);
    test::TempDir dir;
    const auto path = dir.path() / "merged.bin";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before python opens the file. The script below is written the same way for the same reason.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(merged->bytes.data()), static_cast<std::streamsize>(merged->bytes.size()));
    // Header: entries per list, size; each object's list at a multiple of 16 holding the body's
    // two words and then the block's place (the body's 170 bytes padded to 176).
    const std::string script =
        "import struct,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "c=struct.unpack_from('<H',b,28)[0]\n"
        "size=struct.unpack_from('<I',b,16)[0]\n"
        "t=struct.unpack_from('<I',b,68)[0]\n"
        "out=[c,size==len(b),len(b)%16]\n"
        "for o in range(2):\n"
        "  p=struct.unpack_from('<I',b,t+4*o)[0]\n"
        "  out+= [p%16]+list(struct.unpack_from('<3I',b,p))\n"
        "out.append(b[176:188]==bytes(range(0xB0,0xBC)))\n"
        "out.append(struct.unpack_from('<I',b,188)[0])\n"
        "print(' '.join(str(int(x)) for x in out))\n";
    const auto script_path = dir.path() / "read.py";
    std::ofstream(script_path) << script;
    const auto out_path = dir.path() / "out.txt";
    ASSERT_EQ(test::run_command("python3 '" + script_path.string() + "' '" + path.string() + "' > '" +
                                out_path.string() + "'"),
              0);
    // In order: 3 entries per list, the size field matches, the length is a multiple of 16. Then
    // for each object an aligned list with its own two words, 17 18 or 33 34, and the block's
    // place 176. Both objects share the one block. Last come the matching pattern and the length
    // 48, read at 176 + 12 = 188.
    EXPECT_EQ(test::read_file(out_path), "3 1 0 0 17 18 176 0 33 34 176 1 48\n");
}

TEST(CarMergedLevel, OnlyAUsableLastLevelMerges) {
    const Bytes body = body_two_objects();
    EXPECT_FALSE(merged_far_level(body, wheel_with_block(0)));
    Bytes no_block = wheel_with_block(2);
    // With two entries the list covers 144 to 151, so 148 is its last word.
    set32(no_block, 148, 0); // the last entry is 0
    EXPECT_FALSE(merged_far_level(body, no_block));
    Bytes short_block = wheel_with_block(2);
    // The wheel set is 256 + 48 = 304 bytes long, so this block would start at 273 and have 31
    // bytes left.
    set32(short_block, 148, static_cast<std::uint32_t>(short_block.size() - 31));
    EXPECT_FALSE(merged_far_level(body, short_block));
    Bytes far_block = wheel_with_block(2);
    // Adding 16 to this place gives 0 in 32 bits, so a bounds check done in that width would take
    // it for a place inside the set.
    set32(far_block, 148, 0xFFFFFFF0u);
    EXPECT_FALSE(merged_far_level(body, far_block));
    // A body whose size field is short of its own header.
    Bytes short_size = body;
    set32(short_size, 16, 8);
    EXPECT_FALSE(merged_far_level(short_size, wheel_with_block(2)));
    // A list count that would need more words than the body holds bytes.
    Bytes crafted = body;
    // The count becomes 65535 for each of the two objects, that is 131070 words against a body of
    // 170 bytes. The merge has to refuse before it copies lists of that length.
    crafted[28] = 0xFF;
    crafted[29] = 0xFF;
    EXPECT_FALSE(merged_far_level(crafted, wheel_with_block(2)));
}

torv::scene::Primitive reflective(float base_red, float falloff_red) {
    // Red is what the cases vary. Green and blue hold fixed values different from each other's
    // colour, so the table shows whether a whole colour was replaced or left as it was.
    torv::scene::Primitive p;
    p.flags = 0x10;
    p.view_angle = 1;
    p.reflection_color1 = {base_red, 0.5f, 0.5f};
    p.reflection_color2 = {falloff_red, 0.25f, 0.25f};
    return p;
}

TEST(CarReflections, WeighingTable) {
    using Arr = std::array<float, 3>;
    struct Case {
        const char* name;
        torv::scene::Primitive in;
        bool off;
        float base, falloff;
        std::uint8_t view_angle;
        Arr colour1, colour2;
    };
    torv::scene::Primitive not_flagged = reflective(1, 0);
    not_flagged.flags = 0;
    torv::scene::Primitive not_mapped = reflective(1, 0);
    not_mapped.view_angle = 0;
    // A base of -1 stands for no base. Minus zero equals plus zero in a comparison, so the two
    // kinds of falloff can be told apart by the sign bit alone. When a base is given it wins over
    // the switch: the weighed row has `off` set, yet keeps view_angle 1 and gets 0.5 and 0.3 in
    // all three channels.
    const std::vector<Case> cases = {
        {"minus zero loses its falloff", reflective(1, -0.0f), false, -1, 0, 1, {1, 0.5f, 0.5f}, {0, 0, 0}},
        {"minus zero with a base too", reflective(1, -0.0f), false, 0.5f, 0.3f, 1, {1, 0.5f, 0.5f}, {0, 0, 0}},
        {"plus zero kept without base", reflective(1, 0.0f), false, -1, 0, 1, {1, 0.5f, 0.5f}, {0, 0.25f, 0.25f}},
        {"plus zero switched off", reflective(1, 0.0f), true, -1, 0, 0, {1, 0.5f, 0.5f}, {0, 0.25f, 0.25f}},
        {"plus zero weighed", reflective(1, 0.0f), true, 0.5f, 0.3f, 1, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}},
        {"base red not 1", reflective(0.9f, 0.0f), true, 0.5f, 0.3f, 1, {0.9f, 0.5f, 0.5f}, {0, 0.25f, 0.25f}},
        {"falloff not zero", reflective(1, 0.1f), true, 0.5f, 0.3f, 1, {1, 0.5f, 0.5f}, {0.1f, 0.25f, 0.25f}},
        {"not flagged", not_flagged, true, 0.5f, 0.3f, 1, {1, 0.5f, 0.5f}, {0, 0.25f, 0.25f}},
        {"not mapped", not_mapped, true, 0.5f, 0.3f, 0, {1, 0.5f, 0.5f}, {0, 0.25f, 0.25f}},
    };
    for (const auto& c : cases) {
        // Weighing changes the primitive in place, so each row gets a model of its own.
        torv::scene::Model model;
        model.meshes.resize(1);
        model.meshes[0].primitives.push_back(c.in);
        weigh_reflections(model, c.off, c.base, c.falloff);
        const auto& p = model.meshes[0].primitives[0];
        EXPECT_EQ(p.view_angle, c.view_angle) << c.name;
        EXPECT_EQ(p.reflection_color1, c.colour1) << c.name;
        EXPECT_EQ(p.reflection_color2, c.colour2) << c.name;
    }
}

TEST(CarTextures, EqualOnesSharedUnusedDropped) {
    torv::scene::Model model;
    const auto texture = [](std::uint32_t texel, std::uint8_t clamp) {
        torv::scene::Texture t;
        t.width = t.height = 1;
        t.texels = {texel};
        t.clamp_u = clamp;
        return t;
    };
    // 0 unused, 1 and 3 equal, 2 differs by its sampling only.
    model.textures = {texture(9, 0), texture(5, 0), texture(5, 1), texture(5, 0)};
    model.textures[0].name = "unused";
    model.meshes.resize(2);
    // The references include -1 for no texture, and 7 below, which is past the four entries.
    // Neither may be used as an index into the table, and both must come out unchanged.
    for (std::int32_t t : {3, 2, -1}) {
        torv::scene::Primitive p;
        p.texture = t;
        model.meshes[0].primitives.push_back(p);
    }
    for (std::int32_t t : {1, 7}) {
        torv::scene::Primitive p;
        p.texture = t;
        model.meshes[1].primitives.push_back(p);
    }
    share_textures(model);
    // References 3 and 1 both end at 0 because their textures are equal, and 2 moves to 1. Texture
    // 2 has the same texel but another clamp_u, and merging it would change how it is sampled.
    ASSERT_EQ(model.textures.size(), 2u);
    EXPECT_EQ(model.textures[0].clamp_u, 0);
    EXPECT_EQ(model.textures[1].clamp_u, 1);
    EXPECT_EQ(model.meshes[0].primitives[0].texture, 0);
    EXPECT_EQ(model.meshes[0].primitives[1].texture, 1);
    EXPECT_EQ(model.meshes[0].primitives[2].texture, -1);
    EXPECT_EQ(model.meshes[1].primitives[0].texture, 0);
    EXPECT_EQ(model.meshes[1].primitives[1].texture, 7);
}

TEST(CarWing, PlaceAndScaleFromTheWingBlock) {
    Bytes file(64, 0);
    std::memcpy(file.data(), "CAR4", 4);
    // The information block takes 88 bytes here and holds the wing block's offset at +80. An
    // offset of 0 means no wing, even though byte 0 is inside the file.
    const std::uint32_t info = 64;
    file.resize(info + 88, 0);
    EXPECT_FALSE(read_wing_place(file, info)); // offset 0
    const std::uint32_t wing = 256;
    set32(file, info + 80, wing);
    file.resize(wing + 223, 0);
    EXPECT_FALSE(read_wing_place(file, info)); // one byte short of 224
    file.resize(wing + 224, 0);
    // The 7 just before the place must not appear in the result, which catches a read that starts
    // one float early. The expected scale of 1.5 is half of the 3 written at +220.
    setf(file, wing + 204, 7);
    setf(file, wing + 208, 1.5f);
    setf(file, wing + 212, -2.5f);
    setf(file, wing + 216, 3.25f);
    setf(file, wing + 220, 3);
    const auto place = read_wing_place(file, info);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->place, (std::array<float, 3>{1.5f, -2.5f, 3.25f}));
    EXPECT_EQ(place->scale, 1.5f);
    set32(file, info + 80, 0xFFFFFF00u);
    EXPECT_FALSE(read_wing_place(file, info));
    EXPECT_FALSE(read_wing_place(Bytes(file.begin(), file.begin() + info + 87), info));
}

// A lamp entry whose fields are numbered from `n`.
void put_lamp(Bytes& file, std::size_t at, int n, std::uint16_t flags, std::uint32_t power) {
    // Fresh bytes are filled with 0xA5 instead of zero, so a field read from a gap in the entry
    // gives a strange value, not a believable 0.
    if (file.size() < at + kLampEntryBytes) file.resize(at + kLampEntryBytes, 0xA5);
    for (std::size_t k = 0; k < 3; ++k) {
        // Every group of fields starts one higher than the group before it, and its three parts
        // differ by 0.1. A wrong offset or a swapped axis therefore gives a number that names its
        // source. `n` + 7 goes into one byte further down, so `n` can be 248 at most.
        setf(file, at + 4 * k, float(n) + 0.1f * float(k));
        setf(file, at + 32 + 4 * k, float(n) + 1 + 0.1f * float(k));
        setf(file, at + 48 + 4 * k, float(n) + 2 + 0.1f * float(k));
        setf(file, at + 72 + 4 * k, float(n) + 3 + 0.1f * float(k));
        setf(file, at + 84 + 4 * k, float(n) + 4 + 0.1f * float(k));
    }
    setf(file, at + 64, float(n) + 5);
    setf(file, at + 68, float(n) + 6);
    set32(file, at + 96, power);
    file[at + 100] = static_cast<std::uint8_t>(flags);
    file[at + 101] = static_cast<std::uint8_t>(flags >> 8);
    file[at + 102] = static_cast<std::uint8_t>(n + 7);
    file[at + 103] = 0;
    setf(file, at + 104, float(n) + 8);
}

TEST(CarLamps, FieldsFromTheirPlaces) {
    Bytes file(64 + 48, 0);
    const std::uint32_t info = 64;
    // The three lamp lists each have a count and an offset in the information block: at +24 and
    // +28, at +32 and +36, and at +40 and +44. This test fills the first and leaves the other two
    // at zero.
    set32(file, info + 24, 2);
    set32(file, info + 28, 200);
    put_lamp(file, 200, 10, 0x1, 40);
    put_lamp(file, 200 + kLampEntryBytes, 20, 0x0, 3);
    const Lamps lamps = read_lamps(file, info, false);
    ASSERT_EQ(lamps.set.glow_lamps.size(), 2u);
    const auto& a = lamps.set.glow_lamps[0];
    EXPECT_EQ(a.axis, (std::array<float, 3>{10, 10.1f, 10.2f}));
    EXPECT_EQ(a.direction, (std::array<float, 3>{11, 11.1f, 11.2f}));
    EXPECT_EQ(a.halo_point, (std::array<float, 3>{12, 12.1f, 12.2f}));
    EXPECT_EQ(a.position, (std::array<float, 3>{13, 13.1f, 13.2f}));
    EXPECT_EQ(a.tint, (std::array<float, 3>{14, 14.1f, 14.2f}));
    EXPECT_EQ(a.size_a, 15);
    EXPECT_EQ(a.size_b, 16);
    // The held value goes to the lamp, while `powers` below keeps the 40 from the file. Code that
    // needs the original number has to take it from there.
    EXPECT_EQ(a.facing_power, 32); // 40 held at 32
    EXPECT_TRUE(a.uses_level);
    EXPECT_FALSE(lamps.set.glow_lamps[1].uses_level);
    EXPECT_EQ(lamps.powers[0], (std::vector<float>{40, 3}));
    EXPECT_EQ(lamps.colours[0][1], (std::array<float, 3>{24, 24.1f, 24.2f}));
    ASSERT_EQ(lamps.flashers.size(), 2u);
    // The pair is the byte at +102 and the float at +104: 10 + 7 and 10 + 8. Flashers stand in the
    // same order as the lamps.
    EXPECT_EQ(lamps.flashers[0], (std::pair<std::int32_t, float>{17, 18}));
    EXPECT_EQ(lamps.flashers[1], (std::pair<std::int32_t, float>{27, 28}));
}

TEST(CarLamps, CountsAreCappedAndListsEndAtTheFile) {
    Bytes file(64 + 48, 0);
    const std::uint32_t info = 64;
    // List 1: a count of 40 over 40 whole entries reads 32.
    set32(file, info + 32, 40);
    set32(file, info + 36, 256);
    for (int n = 0; n < 40; ++n) put_lamp(file, 256 + kLampEntryBytes * static_cast<std::size_t>(n), n, 0, 1);
    // List 2: three entries asked for, the file ends inside the third.
    const std::size_t list2 = file.size();
    set32(file, info + 40, 3);
    set32(file, info + 44, static_cast<std::uint32_t>(list2));
    put_lamp(file, list2, 100, 0, 1);
    put_lamp(file, list2 + kLampEntryBytes, 101, 0, 1);
    // Leaves the third entry one byte short. The whole entries before it must still be read, and
    // the cut one dropped.
    file.resize(list2 + 2 * kLampEntryBytes + kLampEntryBytes - 1, 0);
    // List 0: an offset near 2^32 reads nothing.
    set32(file, info + 24, 2);
    set32(file, info + 28, 0xFFFFFFF0u);
    const Lamps lamps = read_lamps(file, info, false);
    EXPECT_TRUE(lamps.set.glow_lamps.empty());
    EXPECT_EQ(lamps.set.halo_lamps.size(), 32u);
    ASSERT_EQ(lamps.set.switched_lamps.size(), 2u);
    EXPECT_EQ(lamps.set.switched_lamps[1].size_a, 106);
    // The entries of lists 1 and 2 carry flasher fields as well, so an empty result here shows
    // that flashers are collected from list 0 alone.
    EXPECT_TRUE(lamps.flashers.empty());
    // The list words themselves must be there.
    EXPECT_EQ(test::error_of([&] { read_lamps(Bytes(file.begin(), file.begin() + info + 47), info, false); }),
              "read past end of buffer");
}

TEST(CarLamps, WingLampsLeftOutWithWingBytes) {
    Bytes file(64 + 48, 0);
    const std::uint32_t info = 64;
    set32(file, info + 24, 3);
    set32(file, info + 28, 128);
    // Bit 1 of the flags marks a lamp on the wing. Flags 2 and 3 both have it and drop out, while
    // 1 has bit 0 alone and stays. The flashers must shrink along with the lamps, or the two lists
    // would no longer match by index.
    put_lamp(file, 128, 0, 0x2, 1);
    put_lamp(file, 128 + kLampEntryBytes, 10, 0x3, 1);
    put_lamp(file, 128 + 2 * kLampEntryBytes, 20, 0x1, 1);
    EXPECT_EQ(read_lamps(file, info, false).set.glow_lamps.size(), 3u);
    const Lamps winged = read_lamps(file, info, true);
    ASSERT_EQ(winged.set.glow_lamps.size(), 1u);
    EXPECT_EQ(winged.set.glow_lamps[0].size_a, 25);
    EXPECT_EQ(winged.flashers.size(), 1u);
}

torv::scene::Model points(const std::vector<std::array<float, 3>>& p) {
    torv::scene::Model model;
    model.meshes.resize(1);
    for (const auto& q : p) {
        torv::scene::Vertex v;
        v.position = q;
        model.meshes[0].vertices.push_back(v);
    }
    return model;
}

TEST(CarTyres, ReshapedToTheAxlesSizes) {
    // r from 1 to 2, |x| up to 0.5; width 0.2, rim 0.25, tyre 0.35.
    torv::scene::Model tyre = points({{0.5f, 1, 0}, {-0.25f, 0, 2}});
    // The results are in units of the rim radius: 0.8 * 0.25 gives the width 0.2 and 1.4 * 0.25
    // the tyre radius 0.35. The inner edge lands on 1, the rim itself. x runs along the axle, and
    // the radius is taken from y and z.
    reshape_tyre(tyre, 0.2f, 0.25f, 0.35f);
    const auto& v = tyre.meshes[0].vertices;
    // x: 0.2 / 0.25 / 0.5 = 1.6 times.
    EXPECT_FLOAT_EQ(v[0].position[0], 0.8f);
    EXPECT_FLOAT_EQ(v[1].position[0], -0.4f);
    // r = 1 stays 1 (factor 1 / 1); r = 2 becomes 1 + 1 * 0.4 = 1.4.
    EXPECT_FLOAT_EQ(v[0].position[1], 1.0f);
    EXPECT_FLOAT_EQ(v[1].position[2], 1.4f);
    // With a point on the axle rmin is 0: r = 1 lands at 1 + 1 * 0.2, the axle point stays.
    torv::scene::Model axle = points({{0.5f, 1, 0}, {-0.25f, 0, 2}, {0, 0, 0}});
    // The span is now 0 to 2, so each unit of radius adds 0.4 / 2 = 0.2. A point on the axle has
    // no direction to be pushed in, and scaling it would divide by its zero radius.
    reshape_tyre(axle, 0.2f, 0.25f, 0.35f);
    EXPECT_FLOAT_EQ(axle.meshes[0].vertices[0].position[1], 1.2f);
    EXPECT_EQ(axle.meshes[0].vertices[2].position, (std::array<float, 3>{0, 0, 0}));

    // All points have radius 1, so there is no span to stretch over. The model must stay entirely
    // as it was, x included. A rim radius of 0 below is left alone too, since the sizes are
    // divided by it.
    torv::scene::Model round = points({{0.5f, 1, 0}, {-0.5f, 0, 1}});
    const torv::scene::Model before = round;
    reshape_tyre(round, 0.2f, 0.25f, 0.35f);
    EXPECT_EQ(round.meshes[0].vertices[0].position, before.meshes[0].vertices[0].position);
    EXPECT_EQ(round.meshes[0].vertices[1].position, before.meshes[0].vertices[1].position);
    torv::scene::Model no_rim = points({{0.5f, 1, 0}, {-0.25f, 0, 2}});
    reshape_tyre(no_rim, 0.2f, 0, 0.35f);
    EXPECT_EQ(no_rim.meshes[0].vertices[1].position, (std::array<float, 3>{-0.25f, 0, 2}));
}

TEST(CarRims, SymbolTableMarksMirrors) {
    test::MdlsSet set;
    const std::uint32_t sym = set.append_text("SYM");
    const std::uint32_t other = set.append_text("SYX");
    // The number beside each text is the rim it belongs to. Rim 0 has an entry with a different
    // text, rim 1 the matching one and rim 2 none at all, so having an entry is not enough to be
    // mirrored.
    set.symbols({{other, 0}, {sym, 1}});
    const Bytes wheel = set.finish();
    EXPECT_FALSE(rim_mirrored(wheel, 0));
    EXPECT_TRUE(rim_mirrored(wheel, 1));
    EXPECT_FALSE(rim_mirrored(wheel, 2));
    Bytes outside = wheel;
    // Sends the word at 88 far past the end of the set. That raises an error instead of answering
    // "not mirrored".
    set32(outside, 88, 0xFFFFFFF8u);
    EXPECT_EQ(test::error_of([&] { rim_mirrored(outside, 1); }), "read past end of buffer");

    torv::scene::Model rim = points({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    rim.meshes[0].vertices[0].normal = {0, 0, 1};
    rim.meshes[0].indices = {0, 1, 2};
    // Negating z turns every triangle inside out, so the order of its corners must be reversed as
    // well, 0 1 2 to 0 2 1. Without that, faces would be culled from the wrong side.
    mirror_z(rim);
    EXPECT_EQ(rim.meshes[0].vertices[1].position, (std::array<float, 3>{4, 5, -6}));
    EXPECT_EQ(rim.meshes[0].vertices[0].normal[2], -1);
    EXPECT_EQ(rim.meshes[0].indices, (std::vector<std::uint32_t>{0, 2, 1}));
}

TEST(CarCameraMounts, RecordsWithYAndZNegated) {
    std::string tail(64 + 72, '\0');
    Bytes file;
    {
        const std::string text = test::car_file({{0, 64}}, tail);
        file.assign(text.begin(), text.end());
    }
    const std::uint32_t info = 64;
    set32(file, info + 64, 2);
    set32(file, info + 68, 200);
    // Two records of eight floats, numbered 1 to 16, so the second starts at 9. Writing them also
    // sets the end of the file at 200 + 64 = 264, exactly after the second record.
    for (std::size_t k = 0; k < 16; ++k) setf(file, 200 + 4 * k, float(k + 1));
    const auto mounts = read_camera_mounts(file);
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].offset.x, 1);
    EXPECT_EQ(mounts[0].offset.y, -2);
    EXPECT_EQ(mounts[0].offset.z, -3);
    EXPECT_EQ(mounts[0].pitch, 4);
    EXPECT_EQ(mounts[0].yaw, 5);
    EXPECT_EQ(mounts[0].roll, 6);
    EXPECT_EQ(mounts[0].focal, 7);
    // The eighth word is taken as raw bits, not converted from a float, so the expected value is
    // the bit pattern of 8.0.
    EXPECT_EQ(mounts[0].flags, std::bit_cast<std::uint32_t>(8.0f));
    EXPECT_EQ(mounts[1].offset.x, 9);
    EXPECT_EQ(mounts[1].offset.y, -10);
    EXPECT_EQ(mounts[1].offset.z, -11);
    // A count past the table gives the entries that fit; a short information block none.
    Bytes huge = file;
    // At 32 bytes a record this count would overflow a 32-bit size. The number of records has to
    // follow from the bytes left after 200.
    set32(huge, info + 64, 0x7FFFFFFF);
    EXPECT_EQ(read_camera_mounts(huge).size(), 2u);
    // Ends inside the offset word at +68. Unlike read_lamps, this reader answers with an empty
    // list and no error, and it does the same when the file's first letters are wrong.
    EXPECT_TRUE(read_camera_mounts(Bytes(file.begin(), file.begin() + info + 70)).empty());
    Bytes other = file;
    other[0] = 'X';
    EXPECT_TRUE(read_camera_mounts(other).empty());
}

} // namespace
} // namespace kelv::race::car_build
