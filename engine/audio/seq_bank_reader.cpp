#include "engine/audio/seq_bank_reader.h"

#include "engine/base/bytes.h"

#include <iterator>

namespace torv::sound {

const char* seq_op_name(SeqOp op) {
    static constexpr const char* kNames[] = {"note", "bend", "loop", "loop-end", "program",
                                             "volume", "pan", "tempo", "nop", "end"};
    auto i = static_cast<std::size_t>(op);
    return i < std::size(kNames) ? kNames[i] : "?";
}

std::vector<SeqTimedEvent> decode_seq_track(std::span<const std::uint8_t> data, std::uint32_t offset) {
    std::vector<SeqTimedEvent> events;
    std::uint64_t position = offset;
    std::uint32_t tick = read_seq_number(data, position);
    for (;;) {
        SeqTimedEvent e;
        e.tick = tick;
        e.offset = static_cast<std::uint32_t>(position);
        e.event = read_seq_event(data, position);
        events.push_back(e);
        if (e.event.op == SeqOp::end) return events;
        tick += read_seq_number(data, position);
        if (events.size() > kSeqTrackMaxEvents) throw FormatError("SEQG: track has no end");
    }
}

SequenceSummary summarize_sequence(const SeqBank& bank, std::uint64_t index) {
    const Sequence& s = bank.sequences.at(static_cast<std::size_t>(index));
    SequenceSummary out;
    std::span<const std::uint8_t> data;
    if (bank.data) data = *bank.data;
    bool first = true;
    for (std::uint32_t offset : s.tracks) {
        if (offset == 0) continue;
        auto events = decode_seq_track(data, offset);
        std::uint32_t notes = 0;
        for (const auto& e : events)
            if (e.event.op == SeqOp::note) ++notes;
        out.notes += notes;
        if (notes > 0) ++out.note_tracks;
        if (first) {
            first = false;
            out.end_tick = events.back().tick;
            for (const auto& e : events) {
                if (e.event.op == SeqOp::loop && e.event.arg == kEndlessLoop) {
                    out.loop_tick = e.tick;
                    break;
                }
            }
        }
    }
    return out;
}

} // namespace torv::sound
