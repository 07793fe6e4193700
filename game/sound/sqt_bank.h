#pragma once

// Sequence banks ("Ssqt") of music sequences ("Sssq"), their event decoder and a summary for
// display. The sound driver plays the sequences with its own reader; this one lists them.
//
// Little-endian. Bank: "Ssqt" at 0, last sequence number n at 4, n + 1 u32 file offsets S from
// 8. Sequence: "Sssq" at S, ticks per quarter note at S + 4, events from S + 8. A sequence is
// not length-delimited: an event, a delta time, an event and so on up to the end event (meta
// 0x2F). Delta times are big-endian groups of 7 bits, bit 7 set on all but the last byte. A first
// byte below 0x80 repeats the previous status (running status). Data bytes: note off 1, note on
// 2 (velocity 0 is a note off), control 2, program 1, bend 1; meta 0xFF: type, length, then the
// tempo's 3 bytes (type 0x51, whatever the length says) or length bytes; other statuses none
// and make no event.
//
// Errors (torv::FormatError): "Ssqt: wrong magic", "Ssqt: bad sequence count", "Ssqt: a
// sequence is not Sssq", "sequence: a number runs past the end", "Sssq: events run past the
// end", "Sssq: no end event" (the decoder reached the end of the bank's data, which may lie past
// the next sequence's start). A sequence number past the bank throws std::out_of_range.
//
// Threads: a bank never changes after parsing; its data is shared by a const pointer.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kelv::sound {

struct SqtSequence {
    std::uint32_t resolution = 0; // ticks per quarter note
    std::uint32_t start = 0;      // S + 8: the first event
};

struct SqtBank {
    std::shared_ptr<const std::vector<std::uint8_t>> data; // the whole file
    std::vector<SqtSequence> sequences;

    static SqtBank parse(std::span<const std::uint8_t> bytes);
};

enum class SqtEventType : std::uint8_t { note_off = 0, note_on = 1, control = 2, program = 3, bend = 4, tempo = 5, end = 6, meta = 7 };

struct SqtEvent {
    SqtEventType type = SqtEventType::note_off;
    std::uint8_t channel = 0;
    std::uint8_t a = 0;      // key, controller, program, bend or meta type
    std::uint8_t b = 0;      // velocity or control value, else 0
    std::uint32_t value = 0; // a tempo event's microseconds per quarter note, else 0
    std::uint32_t tick = 0;  // the sum of the delta times before the event
};
static_assert(sizeof(SqtEvent) == 12);

// Reads one delta time at the position and moves the position past it.
std::uint32_t read_sequence_number(std::span<const std::uint8_t> bytes, std::size_t& position);

std::vector<SqtEvent> decode_sequence(const SqtBank& bank, std::size_t number);

struct SequenceSummary {
    std::uint32_t length = 0;      // tick of the last event
    std::int64_t loop_start = -1;  // control 99 = 20 (the last one), -1 when absent
    std::int64_t loop_end = -1;    // control 99 = 30 (the first one), -1 when absent
    std::uint32_t notes = 0;
    std::uint32_t first_tempo = 0; // in force at the first note on, 0 without notes
    std::uint32_t channels = 0;    // bit c: channel c has a note on
    std::vector<std::uint8_t> programs; // distinct, ascending
    double loop_seconds = 0;       // both only when both loop marks were found
    double loop_start_seconds = 0;
};

// Reads the events one by one without keeping them: it holds no more than its programs
// besides the bank.
SequenceSummary summarize_sequence(const SqtBank& bank, std::size_t number);

} // namespace kelv::sound
