/*
 * Checks a bank's header and records, then keeps a private copy of the whole file, so the caller's
 * bytes may go away after parsing.
 */
#include "engine/audio/seq_bank.h"

#include "engine/base/bytes.h"

#include <cstring>

namespace torv::sound {

SeqBank SeqBank::parse(std::span<const std::uint8_t> bytes) {
    ByteView v(bytes);
    const std::uint64_t size = bytes.size();
    if (size < 12 || std::memcmp(bytes.data(), "SEQG", 4) != 0) throw FormatError("not an SEQG bank");
    const std::uint64_t count = v.u32(8);
    // Two sequences, for example, need 12 + 72 × 2 = 156 bytes.
    if (count > kSeqBankMaxSequences || 12 + 72 * count > size) throw FormatError("SEQG: bad sequence count");
    SeqBank bank;
    bank.data = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    bank.sequences.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = 12 + 72 * i;
        Sequence s;
        s.volume = v.u32(at);
        s.tempo = v.u32(at + 4);
        for (std::size_t t = 0; t < s.tracks.size(); ++t) {
            s.tracks[t] = v.u32(at + 8 + 4 * t);
            // Offset 0 passes, since it marks an unused track.
            if (s.tracks[t] >= size) throw FormatError("SEQG: track offset out of range");
        }
        if (s.tempo == 0) throw FormatError("SEQG: zero tempo");
        bank.sequences.push_back(s);
    }
    return bank;
}

// Copies of a bank share one data block, which is freed with its last holder.
SeqBank::~SeqBank() = default;

} // namespace torv::sound
