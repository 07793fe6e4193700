/*
 * Decodes the byte stream of a track, one number or event per call, with the caller's position as
 * the only state carried between calls. Each byte goes through one bounds-checked reader, so a
 * cut-off track ends in FormatError and not in a read past the data. The pitch and pan conversions
 * stand apart from this and look their results up in tables built on first use.
 */
#include "engine/audio/seq_events.h"

#include "engine/base/error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace torv::sound {

namespace {

constexpr const char* kRunsOff = "SEQG: track runs off the end of the file";

std::uint8_t next_byte(std::span<const std::uint8_t> data, std::uint64_t& position) {
    if (position >= data.size()) throw FormatError(kRunsOff);
    return data[static_cast<std::size_t>(position++)];
}

// 2^(i / 384) × 16384, one entry per 1/32 semitone of an octave.
const std::array<std::uint16_t, 384>& pitch_table() {
    static const auto table = [] {
        std::array<std::uint16_t, 384> t{};
        for (int i = 0; i < 384; ++i) t[i] = static_cast<std::uint16_t>(std::lround(std::exp2(i / 384.0) * 16384.0));
        return t;
    }();
    return table;
}

const std::array<std::uint16_t, 128>& pan_table() {
    static const auto table = [] {
        std::array<std::uint16_t, 128> t{};
        for (int i = 0; i < 128; ++i)
            t[i] = static_cast<std::uint16_t>(std::lround(std::sin(i / 127.0 * std::numbers::pi / 2.0) * 16384.0));
        return t;
    }();
    return table;
}

} // namespace

// Example: 0x83 0x60 gives 3 × 128 + 96 = 480. Four bytes hold 28 bits, so the result is at most
// 268,435,455 and also fits a signed 32-bit integer.
std::uint32_t read_seq_number(std::span<const std::uint8_t> data, std::uint64_t& position) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = next_byte(data, position);
        value = value << 7 | (b & 127u);
        if (!(b & 0x80)) return value;
    }
    throw FormatError("SEQG: variable-length number longer than 4 bytes");
}

SeqEvent read_seq_event(std::span<const std::uint8_t> data, std::uint64_t& position) {
    SeqEvent e;
    const std::uint8_t first = next_byte(data, position);
    if (first >= 0x80) {
        e.op = SeqOp::note;
        e.note = first & 127;
        e.velocity = next_byte(data, position);
        e.length = read_seq_number(data, position);
    } else if (first >= 0x40) {
        e.op = SeqOp::bend;
        // The 14-bit value is centred on 8192: bytes 0x60 0x00 give 32 × 256 - 8192 = 0, no bend.
        e.bend = ((first & 63) << 8 | next_byte(data, position)) - 8192;
    } else if (first >= 0x20) {
        e.op = SeqOp::loop;
        // The short form holds counts 1 to 32 in the byte itself; an endless loop needs the
        // two-byte form below.
        e.arg = static_cast<std::uint8_t>((first & 31) + 1);
    } else if (first >= 0x07) {
        e.op = SeqOp::nop;
        e.arg = first;
    } else {
        switch (first) {
        case 0x00: e.op = SeqOp::end; break;
        case 0x01:
            e.op = SeqOp::loop;
            e.arg = next_byte(data, position);
            break;
        case 0x02: e.op = SeqOp::loop_end; break;
        case 0x03:
            e.op = SeqOp::program;
            e.arg = next_byte(data, position);
            break;
        case 0x04:
            e.op = SeqOp::volume;
            e.arg = next_byte(data, position);
            break;
        case 0x05:
            e.op = SeqOp::pan;
            e.arg = next_byte(data, position);
            break;
        // Only 0x06 gets here, as larger values were handled above.
        default: {
            e.op = SeqOp::tempo;
            // Separate statements fix the reading order, high byte first: 07 A1 20 gives 500,000.
            std::uint32_t t = next_byte(data, position);
            t = t << 8 | next_byte(data, position);
            t = t << 8 | next_byte(data, position);
            e.tempo = t;
            break;
        }
        }
    }
    return e;
}

std::uint16_t note_to_pitch(int note, int root) {
    const std::int64_t d = static_cast<std::int64_t>(note) - root;
    std::int64_t octaves = d / 3072;
    std::int64_t rest = d % 3072;
    // Division rounds toward zero, so a negative rest borrows an octave to keep the table index in
    // 0 to 383. One semitone below the root, d = -256 becomes octave -1 and rest 2816, entry 352
    // (30929), shifted right by 3 to give 3866.
    if (rest < 0) {
        rest += 3072;
        --octaves;
    }
    const std::uint32_t p = pitch_table()[static_cast<std::size_t>(rest / 8)];
    if (octaves < 2) {
        const std::int64_t shift = 2 - octaves;
        // The table's values have 15 bits, so nothing would be left anyway, and the shift stays
        // within the type's width.
        return shift >= 16 ? 0 : static_cast<std::uint16_t>(p >> shift);
    }
    // From four octaves up the value no longer fits; keep the highest pitch instead of wrapping.
    const std::int64_t shift = octaves - 2;
    if (shift >= 16) return 65535;
    const std::uint64_t v = static_cast<std::uint64_t>(p) << shift;
    return static_cast<std::uint16_t>(std::min<std::uint64_t>(v, 65535));
}

// Both sides read the same quarter sine from opposite ends, so the sum of the squared gains stays
// nearly constant across the pan range.
void pan_gains(int pan, int& left, int& right) {
    pan = std::clamp(pan, 0, 127);
    left = pan_table()[static_cast<std::size_t>(127 - pan)];
    right = pan_table()[static_cast<std::size_t>(pan)];
}

} // namespace torv::sound
