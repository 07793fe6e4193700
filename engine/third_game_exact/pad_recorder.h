#pragma once

// The console's bit-packed pad recordings. A ControlRecorder codes raw pad frames into a
// place of a byte store it never owns: at `header` a u32 frame count and a u32 length (code
// bytes + 8, a last partly filled byte not counted), then the code, most significant bit
// first. Each coded frame is a count code of the fields that changed against a steering
// predictor, their differences, and before the next coded frame the count of frames that
// repeated. A ControlManager binds its recorder to the run pool or to one 32 KiB slot.
//
// Bad input: bytes to be written at or past the span's end are dropped, bytes read there
// are 0; nothing throws. A place nearly full closes the recording; a reader that runs out
// (or meets a count code longer than 31 bits) yields zero frames. A field difference too
// large for the code is clamped to the largest one codable, and the clamped frame becomes
// the reference, so the stream stays decodable; pad frames never come near it.
//
// A recording of N frames reads back as its first N - 1 frames, then zero frames.
//
// Threads: plain records on the caller's store; one thread per recorder and store.

#include "engine/sim/exact/program.h"
#include "engine/third_game_exact/pad_frame.h"

#include <cstdint>
#include <span>

namespace torv::sim::exact {

inline constexpr std::uint32_t kPadPoolBytes = 131072;
inline constexpr std::uint32_t kPadPoolCapacity = 0x1FFF8;
inline constexpr std::uint32_t kPadSlotBytes = 32768;
inline constexpr std::uint32_t kPadSlotHeader = 0x1B00;
inline constexpr std::uint32_t kPadSlotCapacity = 0x64F8;
inline constexpr std::uint32_t kPadLaterSlotHeader = 0x1B04;
inline constexpr std::uint32_t kPadLaterSlotCapacity = 0x64F4;
// The largest field difference the code holds.
inline constexpr int kPadLargestDifference = 43689;

struct ControlRecorder {
    std::uint32_t start = 0;   // first code byte: header + 8
    std::uint32_t pos = 0;     // the byte taking the next bit
    std::uint8_t acc = 0;      // that byte as far as written or read
    std::uint32_t bits = 0;    // bits of it used, 0..7
    std::int32_t prev_steer = 0;
    RawPad ref{};              // the last frame written or read, after prediction
    bool closed = false;
    bool written = false;
    std::uint32_t frames = 0;  // written, or reads made, since the rewind
    std::uint32_t run = 0;     // writer: 1 + repeats since the last coded frame; reader: repeats left
    bool bound = false;
    std::uint32_t header = 0;
    std::uint32_t capacity = 0; // bytes from header for header and code

    // Sets the place; never rewinds.
    void bind(std::uint32_t header_at, std::uint32_t capacity_bytes);
    // Starts a recording or a playback; an unbound recorder is left closed.
    void rewind();
    void write(std::span<std::uint8_t> store, const RawPad& frame);
    // Writes the end code and the header once a frame was written; always closes.
    void close(std::span<std::uint8_t> store);
    std::uint32_t header_frames(std::span<const std::uint8_t> store) const;
    RawPad read(std::span<const std::uint8_t> store);
    // Unless keep, the reset of rewind; then n reads whose frames are dropped.
    void seek(std::span<const std::uint8_t> store, std::uint32_t n, bool keep);
};

struct ControlManager {
    std::uint32_t mode = 0;        // 0 the pool, else a store slot; 1 also restarts at slot 0
    std::uint32_t owner_word = 0;  // the owner's
    std::int32_t pool = 0;         // kept for the owner
    std::uint32_t base = 0;        // the bound slot's first store position
    std::uint32_t restart_words[2] = {0, 0}; // cleared by restart in mode 1
    ControlRecorder recorder;
    bool later = false;            // the slot layout of the later releases

    void bind_pool(int pool_number);
    void bind_store(std::uint32_t slot);
    void restart();
};

// True when the release in force for "the pad recorder's store" is 3 or more.
bool later_store(const Behaviour& behaviour);

} // namespace torv::sim::exact
