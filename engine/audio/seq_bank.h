#pragma once

// A bank of note sequences of the third game: the whole file kept as shared bytes (the
// track offsets point into it) and one record per sequence. Track events are read by
// torv::sound::read_seq_event (engine/audio/seq_events.h).

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace torv::sound {

struct Sequence {
    std::uint32_t volume = 0x4000; // multiplied with the sequencer's master volume, >> 14
    std::uint32_t tempo = 500000;  // microseconds per beat of 480 ticks
    std::array<std::uint32_t, 16> tracks{}; // byte offsets into SeqBank::data, 0 = no track
};

inline constexpr std::uint32_t kSeqBankMaxSequences = 1024;

struct SeqBank {
    // Reads a sequence bank file ("SEQG": a count at 8, then 72-byte records of volume, tempo
    // and 16 track offsets); throws FormatError "not an SEQG bank", "SEQG: bad sequence
    // count", "SEQG: track offset out of range", "SEQG: zero tempo". Tracks are not looked into.
    static SeqBank parse(std::span<const std::uint8_t> bytes);

    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::vector<Sequence> sequences;

    SeqBank() = default;
    SeqBank(const SeqBank&) = default;
    SeqBank(SeqBank&&) noexcept = default;
    SeqBank& operator=(const SeqBank&) = default;
    SeqBank& operator=(SeqBank&&) noexcept = default;
    ~SeqBank();
};

} // namespace torv::sound
