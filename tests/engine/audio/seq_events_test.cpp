/*
 * Checks the decoder for sequence track bytes and the two conversions the sequencer builds on it:
 * note to pitch, and pan to left and right gain. read_seq_number and read_seq_event take a span
 * and a position, which they move past what they read; tables give the bytes, the expected result
 * and the expected end. Broken input must throw FormatError with a fixed text. The conversions
 * must clamp instead of throwing.
 */
#include "engine/audio/seq_events.h"

#include "engine/base/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torv::sound::SeqEvent;
using torv::sound::SeqOp;

// When error is set, value and end are not looked at; when it is null, both must match.
struct NumberCase {
    std::vector<std::uint8_t> bytes;
    std::uint32_t value;
    std::uint64_t end;
    const char* error;
};

TEST(ReadSeqNumber, Table) {
    // Each byte gives 7 bits, the highest first, and a set top bit means that more follow: 0x81
    // 0x00 is 1 * 128 + 0 = 128. Four bytes hold 28 bits at most, hence 0x0FFFFFFF. A fourth byte
    // that still has its top bit set is an error of length, even where the data ends there too.
    const NumberCase cases[] = {
        {{0x00}, 0, 1, nullptr},
        {{0x7F, 0x55}, 127, 1, nullptr},
        {{0x81, 0x00}, 128, 2, nullptr},
        {{0x81, 0x80, 0x80, 0x00}, 2097152, 4, nullptr},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4, nullptr},
        {{0x80, 0x80, 0x80, 0x80}, 0, 0, "SEQG: variable-length number longer than 4 bytes"},
        {{0x81, 0x80, 0x80, 0x80, 0x00}, 0, 0, "SEQG: variable-length number longer than 4 bytes"},
        {{0x81, 0x80}, 0, 0, "SEQG: track runs off the end of the file"},
        {{}, 0, 0, "SEQG: track runs off the end of the file"},
    };
    for (const NumberCase& c : cases) {
        std::uint64_t position = 0;
        if (c.error) {
            try {
                torv::sound::read_seq_number(c.bytes, position);
                // Reached only if nothing was thrown; any exception other than FormatError leaves
                // the test and fails it as well.
                ADD_FAILURE() << "no error for " << c.error;
            } catch (const torv::FormatError& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        } else {
            EXPECT_EQ(torv::sound::read_seq_number(c.bytes, position), c.value);
            EXPECT_EQ(position, c.end);
        }
    }
}

TEST(ReadSeqNumber, PositionBeyondTheSpanThrows) {
    const std::uint8_t bytes[] = {0x00, 0x00};
    // At the largest 64-bit position, position + 1 wraps to 0, so a check written as a sum would
    // let this read through.
    std::uint64_t position = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_THROW(torv::sound::read_seq_number(bytes, position), torv::FormatError);
}

struct EventCase {
    std::vector<std::uint8_t> bytes;
    SeqEvent expected;
    std::uint64_t end;
};

// The builders start from a default SeqEvent and set only what the event carries. As the table
// test compares every field listed there, the decoder must leave the unused ones at their
// defaults.
SeqEvent ev(SeqOp op) {
    SeqEvent e;
    e.op = op;
    return e;
}
SeqEvent with_arg(SeqOp op, std::uint8_t arg) {
    SeqEvent e = ev(op);
    e.arg = arg;
    return e;
}
// The event packs 14 bits, centred on 8192: 0x45 0x10 gives 5 * 256 + 16 = 1296, and 1296 - 8192 =
// -6896.
SeqEvent bend(int value) {
    SeqEvent e = ev(SeqOp::bend);
    e.bend = value;
    return e;
}
// The first byte is 0x80 plus the note, then come the velocity and a variable-length number: 0xBC
// is note 60, and 0x83 0x60 is 3 * 128 + 96 = 480.
SeqEvent note(std::uint8_t n, std::uint8_t velocity, std::uint32_t length) {
    SeqEvent e = ev(SeqOp::note);
    e.note = n;
    e.velocity = velocity;
    e.length = length;
    return e;
}
SeqEvent tempo(std::uint32_t t) {
    SeqEvent e = ev(SeqOp::tempo);
    e.tempo = t;
    return e;
}

TEST(ReadSeqEvent, Table) {
    // The one-byte loops keep their count in the opcode, plus one: 0x20 means 1 and 0x3F means 32.
    // The tempo is three bytes, highest first: 0x07A120 = 500000. The end event leaves the 0x99
    // after it unread.
    const EventCase cases[] = {
        {{0x00, 0x99}, ev(SeqOp::end), 1},
        {{0x01, 0xFF}, with_arg(SeqOp::loop, 255), 2},
        {{0x01, 0x00}, with_arg(SeqOp::loop, 0), 2},
        {{0x02}, ev(SeqOp::loop_end), 1},
        {{0x03, 0x11}, with_arg(SeqOp::program, 0x11), 2},
        {{0x04, 0x7F}, with_arg(SeqOp::volume, 127), 2},
        {{0x05, 0x40}, with_arg(SeqOp::pan, 64), 2},
        {{0x06, 0x07, 0xA1, 0x20}, tempo(500000), 4},
        {{0x07}, with_arg(SeqOp::nop, 0x07), 1},
        {{0x1F}, with_arg(SeqOp::nop, 0x1F), 1},
        {{0x20}, with_arg(SeqOp::loop, 1), 1},
        {{0x21}, with_arg(SeqOp::loop, 2), 1},
        {{0x3F}, with_arg(SeqOp::loop, 32), 1},
        {{0x45, 0x10}, bend(-6896), 2},
        {{0x60, 0x00}, bend(0), 2},
        {{0x40, 0x00}, bend(-8192), 2},
        {{0x7F, 0xFF}, bend(8191), 2},
        {{0x80, 0x40, 0x00}, note(0, 0x40, 0), 3},
        {{0xBC, 0x7F, 0x83, 0x60}, note(60, 127, 480), 4},
        {{0xFF, 0xFF, 0x81, 0x80, 0x80, 0x00}, note(127, 255, 2097152), 6},
    };
    for (const EventCase& c : cases) {
        std::uint64_t position = 0;
        const SeqEvent e = torv::sound::read_seq_event(c.bytes, position);
        const SeqEvent& x = c.expected;
        SCOPED_TRACE(testing::Message() << "first byte 0x" << std::hex << int(c.bytes[0]));
        EXPECT_EQ(e.op, x.op);
        EXPECT_EQ(e.note, x.note);
        EXPECT_EQ(e.velocity, x.velocity);
        EXPECT_EQ(e.arg, x.arg);
        EXPECT_EQ(e.bend, x.bend);
        EXPECT_EQ(e.length, x.length);
        EXPECT_EQ(e.tempo, x.tempo);
        EXPECT_EQ(position, c.end);
    }
}

TEST(ReadSeqEvent, TruncatedEventsRunOffTheEnd) {
    // Every operand is cut at least once; the last case ends inside the note's length, whose byte
    // 0x81 promises another.
    const std::vector<std::uint8_t> cases[] = {{}, {0x01}, {0x03}, {0x04}, {0x05}, {0x06, 0x01, 0x02}, {0x45},
                                               {0x90}, {0x90, 0x40}, {0x90, 0x40, 0x81}};
    for (const auto& bytes : cases) {
        std::uint64_t position = 0;
        try {
            torv::sound::read_seq_event(bytes, position);
            ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
        } catch (const torv::FormatError& e) {
            EXPECT_EQ(std::string(e.what()), "SEQG: track runs off the end of the file");
        }
    }
}

TEST(NoteToPitch, Table) {
    const int root = 60 * 256;
    // A semitone is 256 units and 4096 is the original pitch, so 3072 units, an octave, double it.
    // The steps are coarser than one unit: -1 gives 4088, where an exact curve would give about
    // 4095. 12288 would reach 65536 and stays at 65535.
    const std::pair<int, int> cases[] = {
        {0, 4096}, {3072, 8192}, {-3072, 2048}, {-1, 4088}, {256, 4339}, {6144, 16384},
        {-6144, 1024}, {9216, 32768}, {9215, 32709}, {12287, 65418}, {-30720, 4}, {-36864, 1},
        {12288, 65535}, {12289, 65535}, {40000, 65535}, // four octaves and more saturate
    };
    for (auto [offset, pitch] : cases) EXPECT_EQ(torv::sound::note_to_pitch(root + offset, root), pitch) << offset;
    EXPECT_EQ(torv::sound::note_to_pitch(0, 65535), 0);
    // The difference of these two does not fit in 32 bits, so it has to be formed in a wider type.
    EXPECT_EQ(torv::sound::note_to_pitch(INT32_MIN, INT32_MAX), 0);
    EXPECT_EQ(torv::sound::note_to_pitch(INT32_MAX, INT32_MIN), 65535);
}

TEST(PanGains, Table) {
    struct Case {
        int pan, left, right;
    };
    // The gains keep the power constant: the squares of 11513 and 11657 add up to about 16384
    // squared. The middle of 0 to 127 is 63.5, so at 64 the right side is slightly louder.
    const Case cases[] = {{0, 16384, 0}, {64, 11513, 11657}, {127, 0, 16384}, {200, 0, 16384}, {-5, 16384, 0}};
    for (const Case& c : cases) {
        // Neither start value is a valid gain, so an output left unwritten would show.
        int left = -1, right = -1;
        torv::sound::pan_gains(c.pan, left, right);
        EXPECT_EQ(left, c.left) << c.pan;
        EXPECT_EQ(right, c.right) << c.pan;
    }
}

} // namespace
