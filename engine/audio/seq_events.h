#pragma once

// Reading the events of a sequence track, and the two conversions that turn notes and pans
// into the sound chip's values. A track is a leading delta time, then events each followed
// by a delta time (none after the end event). Numbers are 1-4 bytes of 7 bits, most
// significant first, bit 7 set on all but the last byte.

#include <cstdint>
#include <span>

namespace torv::sound {

enum class SeqOp : std::uint8_t { note, bend, loop, loop_end, program, volume, pan, tempo, nop, end };

struct SeqEvent {
    SeqOp op = SeqOp::nop;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::uint8_t arg = 0;     // loop count, program, volume, pan; the first byte of a nop
    std::int32_t bend = 0;    // -8192 to 8191
    std::uint32_t length = 0; // note length in ticks
    std::uint32_t tempo = 0;  // microseconds per beat
};

inline constexpr std::uint8_t kEndlessLoop = 255;

// Both advance position and throw FormatError when a byte they need lies past the data.
std::uint32_t read_seq_number(std::span<const std::uint8_t> data, std::uint64_t& position);
SeqEvent read_seq_event(std::span<const std::uint8_t> data, std::uint64_t& position);

// Note and root in 1/256 semitone; 4096 when they are equal, doubling each octave up.
// Saturates at 65,535 from four octaves above the root.
std::uint16_t note_to_pitch(int note, int root);

// Pan 0 (full left) to 127 (full right), clamped; gains 0 to 16,384 on a sine law.
void pan_gains(int pan, int& left, int& right);

} // namespace torv::sound
