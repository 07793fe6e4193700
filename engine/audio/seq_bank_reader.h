#pragma once

// Decoding one track of a sequence bank (engine/audio/seq_bank.h) into timed events, and a
// summary of one sequence: where it ends, where its endless loop starts, and its notes.

#include "engine/audio/inst_bank.h"
#include "engine/audio/seq_bank.h"
#include "engine/audio/seq_events.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sound {

inline constexpr std::size_t kSeqTrackMaxEvents = 4194304; // before the end event

struct SeqTimedEvent {
    std::uint32_t tick = 0;   // from the start of the track, summed in 32 bits
    std::uint32_t offset = 0; // of the event's first byte
    SeqEvent event;
};

struct SequenceSummary {
    std::uint32_t end_tick = 0;
    std::int64_t loop_tick = -1; // the first endless loop of the first track; -1 for none
    std::uint32_t notes = 0;
    std::uint32_t note_tracks = 0;
};

// "note", "bend", "loop", "loop-end", "program", "volume", "pan", "tempo", "nop", "end"; "?".
const char* seq_op_name(SeqOp op);

// The events of the track at offset, the end event included; throws FormatError.
std::vector<SeqTimedEvent> decode_seq_track(std::span<const std::uint8_t> data, std::uint32_t offset);

// Throws std::out_of_range for an index outside the bank and FormatError for a broken track.
// Reads the tracks' events one by one without keeping them.
SequenceSummary summarize_sequence(const SeqBank& bank, std::uint64_t index);

// The summaries of every sequence, in bank order. Sequences may share tracks: each distinct
// track offset is read once for the whole bank. Throws FormatError for a broken track.
std::vector<SequenceSummary> summarize_sequences(const SeqBank& bank);

} // namespace torv::sound
