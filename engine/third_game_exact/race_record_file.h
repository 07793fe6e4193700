#pragma once

// The race record file "XRCD" (RaceRecord::serialize and RaceRecord::parse) and its compact
// codes. Little-endian throughout; a "var" is 7 bits a byte, low group first, bit 7 on every
// byte but the last, at most 5 bytes, only the low 32 bits kept. Written as version 8 when
// made_grid is 2, else 7; versions 1 to 8 are read, the old recorders re-coded into today's.
//
// Pad code, per car over `frames` frames against a previous frame that starts empty: a byte
// m != 0 is a change mask (bit 0 present, 1 steer_kind, 2 shift: a byte each; bits 3..7
// steer, cross, square, triangle, circle: 16 bits each) and emits the changed frame once; a
// byte 0 and a var r (1 <= r <= the frames still missing) emits the previous frame r times.
//
// What a file cannot carry: the behaviour's rule overrides (a parsed record has none), more
// than one bit of `endless`, `unjudged`, `effects` and `no_records`, and trailing empty pad
// frames; a record with other values does not replay identically.
//
// Limits: at most 5,184,000 frames (24 hours at 60 a second); the decoded pad frames of all
// cars together at most kRecordFrameCap (a ten-minute race of 32 cars makes 1.2 million), so
// a tiny file declaring huge runs allocates nothing by its counts. Nothing is reserved by a
// count read from the file; the old version-2 lists go frame by frame into their recorder.
//
// Errors (torv::FormatError, nothing returned): "race record truncated", "not a race record",
// "race record version N is not supported", and "race record: " followed by "unknown
// behaviour", "unknown race mode", "bad records count", "bad lap list", "bad entry words",
// "bad car count", "bad grid slot", "bad frame count", "bad frame run", "frames past the
// end", "bad change count", "bad extra step count", "bad extra step", "bad snapshot flags",
// "bad record memory", "bad recording", "bad spark point lists", "bad spark points",
// "unknown made grid", "bad number" or "bytes past the end". serialize does not fail.
//
// Threads: free functions over the caller's values; any thread.

#include "engine/sim/exact/program.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace torv::sim::exact::record_file {

inline constexpr std::uint32_t kMaxFrames = 5184000;
inline constexpr std::uint64_t kRecordFrameCap = 16777216;
inline constexpr std::uint32_t kMaxEntryRecords = 8;
inline constexpr std::uint32_t kMaxListWords = 100000;
inline constexpr std::uint32_t kMaxRunRecording = 131072;
inline constexpr std::uint32_t kMaxSparkLists = 32;
inline constexpr std::uint32_t kMaxSparkPoints = 64;
inline constexpr std::uint32_t kMaxExtraFrames = 8;
// A run of this many zero bytes ends a store block.
inline constexpr std::uint32_t kBlockGap = 64;

struct Writer {
    std::vector<std::uint8_t> out;
    void u8(std::uint8_t v) { out.push_back(v); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void var(std::uint32_t v);
    void bytes(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
};

struct Reader {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    std::size_t left() const { return in.size() - at; }
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::uint32_t var();
    std::span<const std::uint8_t> bytes(std::uint64_t n);
};

std::array<std::uint32_t, 5> get_splits(Reader& r);

// Calls `emit(frame, repeats)` for each run of the code; throws as the file does.
void decode_pad_runs(std::span<const std::uint8_t> code, std::uint32_t count,
                     const std::function<void(const ThirdPadFrame&, std::uint32_t)>& emit);
// The frames of the code without their trailing empty ones; `budget` is what may still be
// decoded over all cars ("race record: bad frame count" beyond it) and is lowered.
std::vector<ThirdPadFrame> decode_pads(std::span<const std::uint8_t> code, std::uint32_t count,
                                       std::uint64_t& budget);
std::vector<ThirdPadFrame> decode_pads(std::span<const std::uint8_t> code, std::uint32_t count);
// `count` frames of `frame(i)` as pad code.
void encode_pads(Writer& w, std::uint32_t count, const std::function<ThirdPadFrame(std::uint32_t)>& frame,
                 std::uint32_t stored);

// The non-zero stretches of a store as (offset, length).
std::vector<std::pair<std::uint32_t, std::uint32_t>> store_blocks(std::span<const std::uint8_t> store);

Snapshot get_snapshot(Reader& r, const Behaviour& behaviour, std::uint32_t version);
void put_snapshot(Writer& w, const Snapshot& s);

} // namespace torv::sim::exact::record_file
