#pragma once

// The Mot1 motion file's records as stored, read once for its two readers: the race cameras'
// clips (camera_motion.h) and the menus' skeleton motions (game/driver/skeleton_motion.h).
//
// File (little-endian, at least 32 bytes; offsets from the start of the file):
//   0 "Mot1"; 16 u32 offset of the first object; 20 u16 object count; 22 u16 name count;
//   28 u32 offset of the name table.
// Object (16 bytes): u16 clip count, u16 second count, u32 clip table (32-byte clips), u32
//   second table, u32 scene program.
// Clip (32 bytes): f32 length, f32 loop start, 8 not read, u32 name, u32 counts (u16
//   channel count, u16 event count), u32 channel table (one u32 channel header offset a
//   channel), u32 event table.
// Channel header (16 bytes): the u32 at 12 is the offset of the curve.
// Curve (16 bytes, then its pieces): u32 word count n, 4 not read, f32 start time, f32 start
//   value, then (n - 2) / 4 pieces (none when n < 2) of f32 control1, control2, time, value.
//
// The readers here check no limit and throw only "read past end of buffer"; each user
// checks the bounds and limits first, with its own messages, by its own rule:
//   - the race cameras read one object whose second count is an extra-block switch and
//     second table the extra block, a clip's counts as one u32 channel count; at most 64
//     clips, 64 channels and 4,096 curve words: a camera track is small;
//   - the skeleton motions read up to 64 objects whose second count and table are the
//     sequences, the counts as channels and events, and the name table; at most 256 clips,
//     4,096 channels and 65,536 words, charged against the file's size: the menus' car
//     and face skeletons are large.
// Any thread.

#include "engine/base/bytes.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace kelv::race::mot1 {

inline constexpr std::uint64_t kHeaderBytes = 32;
inline constexpr std::uint64_t kFirstObject = 16;
inline constexpr std::uint64_t kObjectBytes = 16;
inline constexpr std::uint64_t kClipBytes = 32;
inline constexpr std::uint64_t kChannelHeaderBytes = 16;
inline constexpr std::uint64_t kCurveBytes = 16;
inline constexpr std::uint64_t kPieceBytes = 16;

// At least 32 bytes and "Mot1" at 0.
inline bool is_mot1(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= kHeaderBytes && torv::has_magic(bytes, "Mot1");
}

struct Object {
    std::uint16_t clip_count = 0, second_count = 0; // 0, 2
    std::uint32_t clip_table = 0, second_table = 0; // 4, 8
    std::uint32_t program = 0;                      // 12
};

inline Object read_object(const torv::ByteView& view, std::uint64_t at) {
    view.need(at, kObjectBytes);
    return {view.u16(at), view.u16(at + 2), view.u32(at + 4), view.u32(at + 8), view.u32(at + 12)};
}

struct Clip {
    float length = 0, loop_start = 0;                 // 0, 4
    std::uint32_t name = 0, counts = 0;               // 16, 20
    std::uint32_t channel_table = 0, event_table = 0; // 24, 28

    std::uint16_t channel_count() const { return static_cast<std::uint16_t>(counts); }
    std::uint16_t event_count() const { return static_cast<std::uint16_t>(counts >> 16); }
};

inline Clip read_clip(const torv::ByteView& view, std::uint64_t at) {
    view.need(at, kClipBytes);
    return {view.f32(at), view.f32(at + 4), view.u32(at + 16), view.u32(at + 20), view.u32(at + 24), view.u32(at + 28)};
}

// The curve offset of the channel header at `at`.
inline std::uint32_t channel_curve(const torv::ByteView& view, std::uint64_t at) {
    view.need(at, kChannelHeaderBytes);
    return view.u32(at + 12);
}

struct Curve {
    std::uint32_t words = 0;
    float start_time = 0;
    float start_value = 0;

    std::uint64_t piece_count() const { return words < 2 ? 0 : (words - 2) / 4; }
};

inline Curve read_curve(const torv::ByteView& view, std::uint64_t at) {
    view.need(at, kCurveBytes);
    return {view.u32(at), view.f32(at + 8), view.f32(at + 12)};
}

// Fills `out` with the pieces after the curve at `at`. Piece is any record of the four
// floats in the file's order.
template <class Piece>
void read_pieces(const torv::ByteView& view, std::uint64_t at, std::span<Piece> out) {
    static_assert(std::is_trivially_copyable_v<Piece> && sizeof(Piece) == kPieceBytes);
    const std::uint64_t first = at + kCurveBytes;
    view.need(first, kPieceBytes * out.size());
    if constexpr (std::endian::native == std::endian::little) {
        if (!out.empty()) std::memcpy(out.data(), view.data() + first, kPieceBytes * out.size());
    } else {
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::uint64_t p = first + kPieceBytes * k;
            out[k] = {view.f32(p), view.f32(p + 4), view.f32(p + 8), view.f32(p + 12)};
        }
    }
}

} // namespace kelv::race::mot1
