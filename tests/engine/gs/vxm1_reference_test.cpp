// A container written by python3 with struct alone (tests/engine/gs/vxm1_reference.py), so a
// layout mistake our builder and reader share cannot hide; and the rotation opcodes against
// python3's math in double.

#include "engine/gs/vxm1.h"

#include "tests/support/temp_dir.h"
#include "tests/support/vxm1_builder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace torv::vxm1;

// Runs the command and collects its standard output until fread returns 0. If popen fails the
// result is empty text, so the failure shows up later as missing lines rather than here; a
// non-zero exit is reported through pclose with the command as message.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// The script's two results: the container as bytes, and its printed lines split into words, with
// the key as word 0.
struct Reference {
    std::vector<std::uint8_t> bytes;
    std::vector<std::vector<std::string>> lines;

    // Finds the nth line with this key and returns the words after it as integers. With nth = 2
    // the first two matches count it down to 0 and the third is returned. An absent key records a
    // failure and gives an empty list.
    std::vector<std::uint64_t> numbers(const std::string& key, std::size_t nth = 0) const {
        for (const auto& line : lines) {
            if (line[0] != key) continue;
            if (nth-- > 0) continue;
            std::vector<std::uint64_t> out;
            for (std::size_t i = 1; i < line.size(); ++i) out.push_back(std::stoull(line[i]));
            return out;
        }
        ADD_FAILURE() << "no line " << key;
        return {};
    }
};

std::unique_ptr<Reference> run_reference(const kelv::test::TempDir& dir) {
    auto r = std::make_unique<Reference>();
    const std::string path = (dir / "model.vxm1").string();
    // The script writes the container to the path given and prints what it holds. output_of
    // returns after pclose has waited for it to exit, so the file is complete before read_bytes
    // opens it.
    std::istringstream text(output_of("python3 " + std::string(KELV_GS_TEST_DIR) + "/vxm1_reference.py " + path));
    for (std::string line; std::getline(text, line);) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string w; words >> w;) fields.push_back(w);
        // Blank lines are dropped here because the lookups read word 0 of each line without
        // checking that it exists.
        if (!fields.empty()) r->lines.push_back(fields);
    }
    r->bytes = kelv::test::read_bytes(path);
    return r;
}

TEST(Vxm1Reference, ContainerWrittenByPython) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const auto ref = run_reference(dir);
    ASSERT_EQ(ref->bytes.size(), ref->numbers("size")[0]);
    // The model points into ref->bytes instead of copying them, so ref has to stay alive as long
    // as m is used.
    const Vxm1 m = Vxm1::parse(ref->bytes);

    const auto nodes = ref->numbers("nodes");
    EXPECT_EQ(m.nodes, (std::vector<std::uint32_t>(nodes.begin(), nodes.end())));
    const auto chunk = ref->numbers("chunk");
    ASSERT_EQ(m.chunks.size(), 1u);
    EXPECT_EQ(m.chunks[0].offset, chunk[0]);
    EXPECT_EQ(m.chunks[0].flags, chunk[1]);
    EXPECT_EQ(m.chunks[0].value_a, chunk[2]);
    EXPECT_EQ(m.chunks[0].value_b, chunk[3]);
    const auto packet = ref->numbers("packet");
    ASSERT_EQ(m.chunks[0].packets.size(), 1u);
    const Packet& p = m.chunks[0].packets[0];
    EXPECT_EQ(p.offset, packet[0]);
    EXPECT_EQ(p.qwords, packet[1]);
    EXPECT_EQ(p.code, packet[2]);
    EXPECT_TRUE(m.materials.empty());
    EXPECT_TRUE(m.matrices.empty());
    ASSERT_EQ(m.texture_lists.size(), 1u);
    EXPECT_TRUE(m.texture_lists[0].empty());

    const auto first = m.run(0, {});
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].chunk, 0u);
    EXPECT_EQ(first[0].matrix, kIdentity);
    EXPECT_EQ(first[0].program_offset, nodes[0]);
    const auto second = m.run(1, {});
    ASSERT_EQ(second.size(), 2u);
    // Node 1 turns 45 degrees about x: elements 5, 6 and 10 are near 0.7071 and element 9 near
    // -0.7071. A turn in the opposite sense would swap the signs of elements 6 and 9.
    const double c = std::cos(45.0 * 3.14159265358979 / 180), s = std::sin(45.0 * 3.14159265358979 / 180);
    const double rotated[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(second[0].matrix[i], rotated[i], 1e-6) << i;
    EXPECT_EQ(second[0].transformed, 1);
    // The 45 degree turn of the first draw does not appear in the second one, which is back at
    // identity.
    EXPECT_EQ(second[1].matrix, kIdentity);
    EXPECT_EQ(second[1].program_offset, nodes[1] + 9);

    const DecodedPacket d = m.decode_packet(p, false);
    const auto strips = ref->numbers("strips");
    EXPECT_EQ(d.strips, (std::vector<std::uint32_t>(strips.begin(), strips.end())));
    ASSERT_EQ(d.vertices.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto pos = ref->numbers("position", i);
        // Positions are compared as bit patterns, so even a change in the last bit or in the sign
        // of a zero fails.
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(std::bit_cast<std::uint32_t>(d.vertices[i].position[k]), pos[k]);
        const auto col = ref->numbers("colour", i);
        // The first colour component goes in the lowest byte: 1, 2, 3, 4 gives 0x04030201.
        EXPECT_EQ(d.vertices[i].color, col[0] | col[1] << 8 | col[2] << 16 | col[3] << 24) << i;
    }
}

TEST(Vxm1Reference, RotationsAgreeWithDoubleMath) {
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    const auto ref = run_reference(dir);
    int rows = 0;
    for (const auto& line : ref->lines) {
        // Words of a rotation row: 1 is the opcode, 2 to 4 are operands used by 0x13 alone, 5 is
        // the operand each opcode takes last, and 6 to 21 are the expected matrix.
        if (line[0] != "rotation") continue;
        ++rows;
        const auto op = static_cast<std::uint8_t>(std::stoul(line[1]));
        kelv::test::NodeProgram program;
        program.op(op);
        if (op == 0x13)
            for (int k = 2; k <= 4; ++k) program.u32(static_cast<std::uint32_t>(std::stoul(line[k])));
        program.u32(static_cast<std::uint32_t>(std::stoul(line[5]))).draw(0).end();
        kelv::test::Vxm1Builder b;
        b.node(program);
        b.chunk(std::vector<std::uint8_t>(16, 0));
        const auto bytes = b.build();
        const auto draws = Vxm1::parse(bytes).run(0, {});
        ASSERT_EQ(draws.size(), 1u);
        // The expected values were computed in double, so the comparison allows 1e-6 instead of
        // asking for equality.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(draws[0].matrix[i], std::stod(line[6 + i]), 1e-6) << "row " << rows << " element " << i;
    }
    // Without this count a script that printed no rotation rows would let the loop pass without
    // testing anything.
    EXPECT_EQ(rows, 9);
}

} // namespace
