/*
 * Walks tracks event by event with one shared reader, either to list the events or to boil them
 * down to a few figures. A sequence's summary is built from its tracks' summaries, and the
 * callback that supplies those decides whether they are computed anew or taken from a cache
 * covering the bank.
 */
#include "engine/audio/seq_bank_reader.h"

#include "engine/base/bytes.h"

#include <iterator>
#include <unordered_map>

namespace torv::sound {

const char* seq_op_name(SeqOp op) {
    static constexpr const char* kNames[] = {"note", "bend", "loop", "loop-end", "program",
                                             "volume", "pan", "tempo", "nop", "end"};
    auto i = static_cast<std::size_t>(op);
    return i < std::size(kNames) ? kNames[i] : "?";
}

namespace {

// Calls visit(event) for each event of the track, the end event last; the one reading of a
// track that decoding and summaries share, with its limit and errors.
template <typename Visit>
void walk_seq_track(std::span<const std::uint8_t> data, std::uint32_t offset, Visit&& visit) {
    std::uint64_t position = offset;
    // The track opens with a delta time, so the first event may already lie after tick 0.
    std::uint32_t tick = read_seq_number(data, position);
    for (std::size_t events = 1;; ++events) {
        SeqTimedEvent e;
        e.tick = tick;
        e.offset = static_cast<std::uint32_t>(position);
        e.event = read_seq_event(data, position);
        visit(e);
        // Leave before reading another delta time: none follows the end event.
        if (e.event.op == SeqOp::end) return;
        tick += read_seq_number(data, position);
        // Loop events are listed, not followed, so this bounds the length of the data and not the
        // playing time.
        if (events > kSeqTrackMaxEvents) throw FormatError("SEQG: track has no end");
    }
}

// What a summary needs of one track.
struct TrackSummary {
    std::uint32_t end_tick = 0;
    std::int64_t loop_tick = -1; // the first endless loop
    std::uint32_t notes = 0;
};

TrackSummary summarize_track(std::span<const std::uint8_t> data, std::uint32_t offset) {
    TrackSummary out;
    walk_seq_track(data, offset, [&](const SeqTimedEvent& e) {
        if (e.event.op == SeqOp::note) ++out.notes;
        if (e.event.op == SeqOp::loop && e.event.arg == kEndlessLoop && out.loop_tick < 0) out.loop_tick = e.tick;
        // Overwritten at each event, so the end event's tick is what remains: a note at 0, a delta
        // of 480 and the end give 480.
        out.end_tick = e.tick;
    });
    return out;
}

// track_of returns a reference that is used only until the next call, so it may point at a single
// reused variable. An offset listed twice in a sequence has its notes counted twice.
template <typename TrackOf>
SequenceSummary summary_of(const Sequence& s, TrackOf&& track_of) {
    SequenceSummary out;
    bool first = true;
    for (std::uint32_t offset : s.tracks) {
        if (offset == 0) continue;
        const TrackSummary& t = track_of(offset);
        out.notes += t.notes;
        if (t.notes > 0) ++out.note_tracks;
        // Length and loop point come from the first used track alone, even if another track runs
        // longer.
        if (first) {
            first = false;
            out.end_tick = t.end_tick;
            out.loop_tick = t.loop_tick;
        }
    }
    return out;
}

// A bank without data gives an empty span, so reading any track from it throws FormatError.
std::span<const std::uint8_t> bank_bytes(const SeqBank& bank) {
    if (bank.data) return *bank.data;
    return {};
}

} // namespace

std::vector<SeqTimedEvent> decode_seq_track(std::span<const std::uint8_t> data, std::uint32_t offset) {
    std::vector<SeqTimedEvent> events;
    walk_seq_track(data, offset, [&](const SeqTimedEvent& e) { events.push_back(e); });
    return events;
}

SequenceSummary summarize_sequence(const SeqBank& bank, std::uint64_t index) {
    const Sequence& s = bank.sequences.at(static_cast<std::size_t>(index));
    const auto data = bank_bytes(bank);
    TrackSummary t;
    return summary_of(s, [&](std::uint32_t offset) -> const TrackSummary& { return t = summarize_track(data, offset); });
}

std::vector<SequenceSummary> summarize_sequences(const SeqBank& bank) {
    const auto data = bank_bytes(bank);
    std::unordered_map<std::uint32_t, TrackSummary> tracks;
    std::vector<SequenceSummary> out;
    out.reserve(bank.sequences.size());
    for (const Sequence& s : bank.sequences)
        out.push_back(summary_of(s, [&](std::uint32_t offset) -> const TrackSummary& {
            auto found = tracks.find(offset);
            // Looked up before reading, so a track shared by many sequences is walked once.
            if (found == tracks.end()) found = tracks.emplace(offset, summarize_track(data, offset)).first;
            return found->second;
        }));
    return out;
}

} // namespace torv::sound
