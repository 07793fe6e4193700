/*
 * Follows a model's draw program without drawing and records which registers its commands read,
 * with the matrix in force at the turn commands. register_reads keeps a list of pending branches,
 * each with a position and its own matrix stack, and decodes one path at a time until it ends or
 * meets a command already decoded. Matrix commands change the top of the stack, mostly through
 * row_mul and the turn functions, so a recorded matrix is the product of what came before it on
 * that path.
 */
#include "game/mdls/registers.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/mdls/model_set.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelv::mdls {
namespace {

constexpr Matrix kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

float axis_length(float x, float y, float z) { return std::sqrt(std::fma(z, z, std::fma(x, x, y * y))); }

// Steps 3 and 4 of a turn, with the angle in radians and the axis not yet normalised.
Matrix turn_radians(float theta, float x, float y, float z, float length) {
    const float s = std::sin(theta), c = std::cos(theta), t = 1.0f - c;
    x /= length;
    y /= length;
    z /= length;
    const float tx = t * x, ty = t * y, tz = t * z;
    const float sx = s * x, sy = s * y, sz = s * z;
    return {std::fma(tx, x, c),  std::fma(tx, y, sz),  std::fma(tx, z, -sy), 0,
            std::fma(tx, y, -sz), std::fma(ty, y, c),  std::fma(ty, z, sx),  0,
            std::fma(tx, z, sy),  std::fma(ty, z, -sx), std::fma(tz, z, c),  0,
            0,                    0,                    0,                   1};
}

Matrix read_matrix(const torv::ByteView& v, std::uint64_t at) {
    Matrix m{};
    for (std::uint64_t i = 0; i < 16; ++i) m[i] = v.f32(at + 4 * i);
    return m;
}

using Stack = std::vector<Matrix>;

} // namespace

// The result applies a first and b second to a row vector. It is built in a separate matrix, so a
// caller may assign it back to either operand.
Matrix row_mul(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum = std::fma(a[4 * i + k], b[4 * k + j], sum);
            out[4 * i + j] = sum;
        }
    return out;
}

Matrix register_turn(float degrees, float x, float y, float z) {
    const float length = axis_length(x, y, z);
    // Written as a negated test so that a NaN length gives the identity too, as a zero axis does,
    // before turn_radians divides by it.
    if (!(length > 0.0f)) return kIdentity;
    const float theta = (degrees * 3.1415927f) / 180.0f;
    return turn_radians(theta, x, y, z, length);
}

RegisterReads register_reads(std::span<const std::uint8_t> bytes, std::uint64_t model) {
    const Header h = read_header(bytes);
    RegisterReads out;
    if (model >= h.models) return out;
    const std::uint64_t program = torv::ByteView(bytes).u32(h.model_table + kModelRecordSize * model + 24);
    const std::uint64_t size = h.size;
    if (program == 0 || program >= size) return out;
    const torv::ByteView v(bytes.first(static_cast<std::size_t>(size)));

    // Marks the offsets where a command was decoded. Each is decoded once, which ends loops in the
    // program and bounds the work; a command reachable by several paths keeps the stack of the
    // first path to get there.
    std::vector<bool> visited(static_cast<std::size_t>(size), false);
    std::vector<std::pair<std::int64_t, Stack>> work;
    work.emplace_back(static_cast<std::int64_t>(program), Stack{kIdentity});
    const auto remaining = [&](std::int64_t p) { return static_cast<std::int64_t>(size) - p - 1; };
    std::vector<bool> turned(0x10000, false), blended(0x10000, false);

    while (!work.empty()) {
        std::int64_t p = work.back().first;
        Stack stack = std::move(work.back().second);
        work.pop_back();
        for (;;) {
            // Positions are signed because displacements may lead backwards past 0, so both ends
            // are checked before p is used as an index.
            if (p < 0 || static_cast<std::uint64_t>(p) >= size) throw torv::FormatError(kProgramRunsPast);
            if (visited[static_cast<std::size_t>(p)]) break;
            visited[static_cast<std::size_t>(p)] = true;
            const std::uint8_t c = v.u8(static_cast<std::uint64_t>(p));
            const auto at = [&](std::int64_t offset) { return static_cast<std::uint64_t>(p + offset); };
            if (c == 0) break;
            if (c == 6 || c == 77 || c == 7) {
                // The count byte stands 3 or 17 bytes after the command, and its table of 16-bit
                // displacements follows. Each displacement counts from its own slot, so a slot at
                // 120 holding 10 leads to 130.
                const std::int64_t head = c == 7 ? 17 : 3;
                if (remaining(p) < head) throw torv::FormatError(kProgramRunsPast);
                const std::int64_t n = v.u8(at(head));
                const std::int64_t table = p + head + 1;
                if (table + 2 * n > static_cast<std::int64_t>(size)) throw torv::FormatError(kProgramRunsPast);
                for (std::int64_t i = 0; i < n; ++i) {
                    const std::int64_t slot = table + 2 * i;
                    work.emplace_back(slot + v.i16(static_cast<std::uint64_t>(slot)), stack);
                }
                if (c == 7) {
                    // A command 7 with entries ends this path, leaving only its branches; commands
                    // 6 and 77 also go on after the table.
                    if (n != 0) break;
                    p = table;
                } else {
                    p = table + 2 * n;
                }
                continue;
            }
            if (c == 8) {
                // Displacements count from the byte after the command: at p 100, a value of 5
                // leads to 106.
                p = p + 1 + v.i8(at(1));
                continue;
            }
            if (c == 9) {
                p = p + 1 + v.i16(at(1));
                continue;
            }
            if (c == 10) {
                // With p 100 and a count byte of 2, q is 124: a new path takes the displacement at
                // 126, counted from 126, and this one goes on at 128.
                const std::int64_t q = p + 12 * static_cast<std::int64_t>(v.u8(at(1)));
                work.emplace_back(q + 2 + v.i16(static_cast<std::uint64_t>(q + 2)), stack);
                p = q + 4;
                continue;
            }
            const std::int32_t operand_bytes = command_operand_bytes(c);
            if (operand_bytes < 0) throw torv::FormatError(kProgramUnknownCommand);
            if (remaining(p) < operand_bytes) throw torv::FormatError(kProgramRunsPast);
            Matrix& top = stack.back();
            const auto f = [&](std::int64_t i) { return v.f32(at(1 + 4 * i)); };
            switch (c) {
            case 12: stack.push_back(top); break;
            case 13:
                // The bottom matrix stays, so stack.back() is valid after surplus pops.
                if (stack.size() > 1) stack.pop_back();
                break;
            case 15: top = read_matrix(v, at(1)); break;
            case 16: top = row_mul(read_matrix(v, at(1)), top); break;
            case 17: {
                const float x = f(0), y = f(1), z = f(2);
                // Equals multiplying by a translation matrix on the left: row 3 gains x, y and z
                // times rows 0, 1 and 2.
                for (int j = 0; j < 4; ++j)
                    top[12 + j] = top[12 + j] + std::fma(z, top[8 + j], std::fma(x, top[j], y * top[4 + j]));
                break;
            }
            case 18: {
                const float s[3] = {f(0), f(1), f(2)};
                for (int r = 0; r < 3; ++r)
                    for (int j = 0; j < 4; ++j) top[4 * r + j] *= s[r];
                break;
            }
            case 19: {
                // The angle here is already in radians, unlike the degrees of commands 20 to 22.
                const float x = f(0), y = f(1), z = f(2), theta = f(3);
                const float length = axis_length(x, y, z);
                top = row_mul(length > 0.0f ? turn_radians(theta, x, y, z, length) : kIdentity, top);
                break;
            }
            case 20: top = row_mul(register_turn(f(0), 1, 0, 0), top); break;
            case 21: top = row_mul(register_turn(f(0), 0, 1, 0), top); break;
            case 22: top = row_mul(register_turn(f(0), 0, 0, 1), top); break;
            case 68: case 69: case 70: case 72: case 73: case 74: case 75: {
                const std::uint16_t r = v.u16(at(1));
                if (!turned[r]) out.turns.push_back({c, r, top});
                turned[r] = true;
                break;
            }
            case 76: {
                const std::uint16_t r = v.u16(at(1));
                if (!blended[r]) out.registers.push_back(r);
                blended[r] = true;
                break;
            }
            default: break;
            }
            p = p + 1 + operand_bytes;
        }
    }
    return out;
}

} // namespace kelv::mdls
