#pragma once

// Reading a sequence bank ("SEQG": a count at 8, then 72-byte records of volume, tempo and
// 16 track offsets), decoding one track into timed events, and a summary of one sequence:
// where it ends, where its endless loop starts, and its notes.

#include "engine/audio/seq_events.h"
#include "engine/third_game_menus/inst_bank.h"
#include "engine/third_game_menus/seq_bank.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sound {

inline constexpr std::uint32_t kSeqBankMaxSequences = 1024;
inline constexpr std::size_t kSeqTrackMaxEvents = 4194304; // before the end event

// SeqBank::parse throws FormatError "not an SEQG bank", "SEQG: bad sequence count",
// "SEQG: track offset out of range", "SEQG: zero tempo"; tracks are not looked into.
// InstBank::parse throws FormatError "not an INST bank", "INST: data out of range",
// "INST: bad region table", "INST: bad program table", "INST: region address out of range",
// "INST: bad program offset", "INST: program out of range",
// "INST: program references missing region".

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
SequenceSummary summarize_sequence(const SeqBank& bank, std::uint64_t index);

} // namespace torv::sound
