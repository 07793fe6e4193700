/*
 * Checks what register_reads collects while it walks a model's draw program: the matrix in force
 * where a command first reads a register, and a separate list of register numbers. Program
 * assembles the command bytes, set_of or set_ending_with wraps them in a model set, and the walk
 * starts from a model index. Expected matrices are built with register_turn and row_mul, so these
 * two are themselves checked at the end, against direct formulas and against a Python script.
 */
#include "game/mdls/registers.h"

#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using namespace kelv::test;
using kelv::mdls::Matrix;
using kelv::mdls::register_reads;
using kelv::mdls::register_turn;
using kelv::mdls::row_mul;

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A draw program written command by command.
struct Program {
    std::vector<std::uint8_t> bytes;
    Program& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Program& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    // The raw bits go in low half first, which with the low byte first in u16 gives a
    // little-endian float.
    Program& f32(float f) {
        const auto b = std::bit_cast<std::uint32_t>(f);
        return u16(static_cast<std::uint16_t>(b)).u16(static_cast<std::uint16_t>(b >> 16));
    }
    Program& reg(std::uint8_t command, std::uint16_t r) { return u8(command).u16(r); }
    std::size_t here() const { return bytes.size(); }
};

std::vector<std::uint8_t> set_of(const std::vector<std::vector<std::uint8_t>>& programs) {
    MdlsSet set;
    set.models(programs);
    return set.finish();
}

// One model whose program is the set's last bytes.
std::vector<std::uint8_t> set_ending_with(const std::vector<std::uint8_t>& program) {
    MdlsSet set;
    set.models({{}});
    const auto& b = set.bytes();
    const std::uint32_t table = b[56] | (b[57] << 8) | (b[58] << 16) | (static_cast<std::uint32_t>(b[59]) << 24);
    // Byte 24 of the model record locates its program. Pointing it at the copy appended last means
    // that reading past the program also leaves the set, so a truncated operand can't be hidden by
    // bytes that follow.
    set.put_u32(table + 24, set.append(program));
    return set.finish();
}

TEST(RegisterReads, ModelIndexAtTheCountIsEmpty) {
    const auto set = set_of({Program().reg(68, 1).u8(0).bytes});
    const auto reads = register_reads(set, 1);
    EXPECT_TRUE(reads.turns.empty());
    EXPECT_TRUE(reads.registers.empty());
    EXPECT_EQ(register_reads(set, 0).turns.size(), 1u);
}

TEST(RegisterReads, FirstCommandPerRegisterAndLoopsSeenOnce) {
    Program p;
    // Command 72 on register 5 adds no turn because 69 has already recorded that register, while
    // 72 on register 6 does. Command 76 feeds the plain register list instead, where the repeated
    // 3 appears once.
    p.reg(69, 5).reg(72, 5).reg(72, 6).reg(76, 3).reg(76, 3).reg(76, 9).u8(71);
    p.u8(9).u16(static_cast<std::uint16_t>(-static_cast<int>(p.here() + 1)));
    const auto reads = register_reads(set_of({p.bytes}), 0);
    ASSERT_EQ(reads.turns.size(), 2u);
    EXPECT_EQ(reads.turns[0].command, 69);
    EXPECT_EQ(reads.turns[0].register_number, 5);
    EXPECT_EQ(reads.turns[0].matrix, kIdentity);
    EXPECT_EQ(reads.turns[1].command, 72);
    EXPECT_EQ(reads.turns[1].register_number, 6);
    EXPECT_EQ(reads.registers, (std::vector<std::uint16_t>{3, 9}));
}

TEST(RegisterReads, FirstPathWalkedRecordsASharedCommand) {
    // A switch of two branches: branch 0 turns about z and jumps to the shared read, branch 1
    // reaches it directly. The later branch is walked first (the work list is taken from its back).
    Program p;
    p.u8(6).u8(0).u8(0).u8(2);
    const std::size_t table = p.here();
    p.u16(0).u16(0).u8(0);
    const std::size_t branch0 = p.here();
    p.u8(22).f32(90.0f).u8(8).u8(0);
    const std::size_t jump0 = p.here() - 2;
    const std::size_t shared = p.here();
    p.reg(70, 4).u8(0);
    // Displacements count from the operand itself, not from the command or the one after it. The
    // operand is at byte 15 and the shared read at 16, so the value stored is 1.
    p.bytes[jump0 + 1] = static_cast<std::uint8_t>(shared - (jump0 + 1));
    // Writes a signed 16-bit displacement measured from its own table slot: slot 4 to branch 0 at
    // byte 9 stores 5, and slot 6 to the shared read at 16 stores 10.
    const auto put = [&](std::size_t slot, std::size_t target) {
        const auto rel = static_cast<std::uint16_t>(static_cast<int>(target) - static_cast<int>(slot));
        p.bytes[slot] = static_cast<std::uint8_t>(rel);
        p.bytes[slot + 1] = static_cast<std::uint8_t>(rel >> 8);
    };
    put(table, branch0);
    put(table + 2, shared);
    auto reads = register_reads(set_of({p.bytes}), 0);
    ASSERT_EQ(reads.turns.size(), 1u);
    EXPECT_EQ(reads.turns[0].matrix, kIdentity);

    put(table, shared);  // now the branch walked first is the turned one
    put(table + 2, branch0);
    reads = register_reads(set_of({p.bytes}), 0);
    ASSERT_EQ(reads.turns.size(), 1u);
    EXPECT_EQ(reads.turns[0].matrix, row_mul(register_turn(90.0f, 0, 0, 1), kIdentity));
}

TEST(RegisterReads, MatrixCommands) {
    Program p;
    p.u8(13).u8(21).f32(30.0f).reg(68, 0);     // pop on one matrix keeps it
    // Command 12 saves the matrix, so the translation by 17 shows in register 1, and the pop by 13
    // gives register 2 the plain 30 degree turn again.
    p.u8(12).u8(17).f32(1).f32(2).f32(3).reg(68, 1).u8(13).reg(68, 2);
    p.u8(18).f32(2).f32(3).f32(4).reg(68, 3);
    // Command 19 takes the axis first and then the angle in radians, unlike register_turn, which
    // takes degrees first. The axis length of 2 must not scale the result.
    p.u8(19).f32(0).f32(0).f32(2).f32(1.5707964f).reg(68, 4);
    p.u8(15);
    for (int i = 0; i < 16; ++i) p.f32(static_cast<float>(i));
    p.reg(73, 7).u8(0);
    const auto reads = register_reads(set_of({p.bytes}), 0);
    ASSERT_EQ(reads.turns.size(), 6u);
    const Matrix y30 = row_mul(register_turn(30.0f, 0, 1, 0), kIdentity);
    EXPECT_EQ(reads.turns[0].matrix, y30);
    Matrix moved = y30;
    // Translation changes the last row alone, by 1 * row 0 + 2 * row 1 + 3 * row 2. The nesting of
    // the fused operations matters, since the comparison is exact and another order may round
    // differently.
    for (int j = 0; j < 4; ++j)
        moved[12 + j] += std::fma(3.0f, y30[8 + j], std::fma(1.0f, y30[j], 2.0f * y30[4 + j]));
    EXPECT_EQ(reads.turns[1].matrix, moved);
    EXPECT_EQ(reads.turns[2].matrix, y30);
    Matrix scaled = y30;
    for (int j = 0; j < 4; ++j) {
        scaled[j] *= 2;
        scaled[4 + j] *= 3;
        scaled[8 + j] *= 4;
    }
    EXPECT_EQ(reads.turns[3].matrix, scaled);
    EXPECT_EQ(reads.turns[4].matrix, row_mul(register_turn(90.0f, 0, 0, 2), scaled));
    // Element 5 comes back as the loaded 5, so command 15 replaces the current matrix and doesn't
    // multiply into it.
    EXPECT_EQ(reads.turns[5].matrix[5], 5.0f);
}

TEST(RegisterReads, Errors) {
    EXPECT_EQ(error_of([&] { register_reads(set_of({Program().u8(95).bytes}), 0); }),
              "MDLS draw program: unknown command");
    // Ends inside the operands of a translation, at the set's last byte.
    EXPECT_EQ(error_of([&] { register_reads(set_ending_with(Program().u8(68).u8(1).u8(1).u8(17).bytes), 0); }),
              "MDLS draw program runs past the block");
    // As a signed displacement 0x8000 is -32768, which leads to before the start of the block.
    EXPECT_EQ(error_of([&] { register_reads(set_of({Program().u8(9).u16(0x8000).bytes}), 0); }),
              "MDLS draw program runs past the block");
    EXPECT_EQ(error_of([&] { register_reads(set_ending_with(Program().u8(6).u8(0).bytes), 0); }),
              "MDLS draw program runs past the block");
    EXPECT_EQ(error_of([&] { register_reads(set_ending_with(Program().u8(7).u8(0).u8(0).bytes), 0); }),
              "MDLS draw program runs past the block");
    // The switch announces three branches, but the set ends after the first table slot.
    EXPECT_EQ(error_of([&] { register_reads(set_ending_with(Program().u8(6).u8(0).u8(0).u8(3).u16(0).bytes), 0); }),
              "MDLS draw program runs past the block");
    // Counterpart to the cases above: a program whose end command is the set's last byte is still
    // accepted.
    EXPECT_EQ(register_reads(set_ending_with(Program().reg(69, 2).u8(0).bytes), 0).turns.size(), 1u);
}

TEST(RegisterTurn, ZeroAxisIsIdentity) {
    // An axis without length has no direction to normalise, so the result must be the identity and
    // not a matrix of NaN values.
    EXPECT_EQ(register_turn(90.0f, 0, 0, 0), kIdentity);
    EXPECT_EQ(register_turn(90.0f, std::nanf(""), 0, 0), kIdentity);
    // Multiplying before dividing, in float, matters here: the sine and cosine are compared
    // exactly, and a differently rounded angle could change their last bit.
    const float theta = (90.0f * 3.1415927f) / 180.0f;
    const Matrix m = register_turn(90.0f, 0, 0, 2);
    EXPECT_EQ(m[0], std::cos(theta));
    EXPECT_EQ(m[1], std::sin(theta));
    EXPECT_EQ(m[2], 0.0f);
    EXPECT_EQ(m[3], 0.0f);
    EXPECT_EQ(m[15], 1.0f);
}

// Rotation and products computed by python3's math module for a table of cases.
TEST(RegisterTurn, AgreesWithPython) {
    if (!require_program("python3")) return;
    struct Case {
        float angle, x, y, z;
    };
    const std::vector<Case> cases = {{90, 0, 0, 1}, {30, 1, 0, 0}, {-45, 0, 1, 0}, {123.5f, 1, 2, 3},
                                     {360, 0.2f, -0.7f, 0.1f}, {0.001f, -3, 4, 0}, {270, 5, 5, 5}};
    TempDir dir;
    std::ostringstream in;
    // Nine significant digits are enough to restore a float exactly from text.
    in.precision(9);
    for (const Case& c : cases) in << c.angle << ' ' << c.x << ' ' << c.y << ' ' << c.z << '\n';
    write_file(dir / "cases.txt", in.str());
    // The script writes 32 numbers per case: the rotation, then its product with the previous
    // case's rotation. The first case has no predecessor and repeats its own matrix, which the
    // loop below mirrors.
    write_file(dir / "turn.py", R"(import math, sys
def turn(a, x, y, z):
    l = math.sqrt(x*x + y*y + z*z)
    x, y, z = x/l, y/l, z/l
    t = math.radians(a); s, c = math.sin(t), math.cos(t); k = 1 - c
    return [[k*x*x + c, k*x*y + s*z, k*x*z - s*y, 0], [k*x*y - s*z, k*y*y + c, k*y*z + s*x, 0],
            [k*x*z + s*y, k*y*z - s*x, k*z*z + c, 0], [0, 0, 0, 1]]
def mul(a, b):
    return [[sum(a[i][k]*b[k][j] for k in range(4)) for j in range(4)] for i in range(4)]
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
out = open(sys.argv[2], 'w')
prev = None
for r in rows:
    m = turn(*r)
    p = mul(m, prev) if prev else m
    out.write(' '.join('%.9g' % v for row in m for v in row) + ' ' + ' '.join('%.9g' % v for row in p for v in row) + '\n')
    prev = m
)");
    ASSERT_EQ(run_command("python3 " + (dir / "turn.py").string() + " " + (dir / "cases.txt").string() + " " +
                          (dir / "out.txt").string()),
              0);
    std::istringstream out(read_file(dir / "out.txt"));
    Matrix previous{};
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const Matrix m = register_turn(c.angle, c.x, c.y, c.z);
        const Matrix product = n == 0 ? m : row_mul(m, previous);
        for (int i = 0; i < 16; ++i) {
            double want = 0;
            out >> want;
            EXPECT_NEAR(m[i], want, 1e-6) << "case " << n << " element " << i;
        }
        for (int i = 0; i < 16; ++i) {
            double want = 0;
            out >> want;
            EXPECT_NEAR(product[i], want, 1e-6) << "product " << n << " element " << i;
        }
        previous = m;
    }
}

} // namespace
