/*
 * Turns a sequence bank's bytes into a table of start offsets plus one shared copy of the file,
 * then reads single sequences out of that copy. walk_sequence() is the one event reader: it tracks
 * the running status and the absolute tick and hands events to a visitor. decode_sequence()
 * collects them, while summarize_sequence() folds them into counts, tempo and loop times.
 * Malformed data throws FormatError, and an unknown sequence number throws from at().
 */
#include "game/sound/sqt_bank.h"

#include "engine/base/bytes.h"

#include <algorithm>

namespace kelv::sound {

using torv::FormatError;

SqtBank SqtBank::parse(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !torv::has_magic(bytes, "Ssqt")) throw FormatError("Ssqt: wrong magic");
    const torv::ByteView view(bytes);
    const std::uint64_t last = view.u32(4);
    // The field holds the last sequence's number, not the count. A 20-byte file has room for (20 -
    // 8) / 4 = 3 offsets, so last may be 2 at most. The 12-byte minimum above keeps the
    // subtraction from wrapping.
    if (last >= (bytes.size() - 8) / 4) throw FormatError("Ssqt: bad sequence count");
    SqtBank bank;
    bank.sequences.reserve(static_cast<std::size_t>(last + 1));
    for (std::uint64_t i = 0; i <= last; ++i) {
        const std::uint64_t at = view.u32(8 + 4 * i);
        // Nine bytes are the 8-byte header and at least one event byte, so a sequence's events
        // begin inside the data.
        if (!view.has(at, 9) || !torv::has_magic(bytes.subspan(static_cast<std::size_t>(at)), "Sssq"))
            throw FormatError("Ssqt: a sequence is not Sssq");
        bank.sequences.push_back({view.u32(at + 4), static_cast<std::uint32_t>(at + 8)});
    }
    // Offsets count from the file's start, so the whole file is kept; the copy lets the bank
    // outlive the caller's span.
    bank.data = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    return bank;
}

// Seven bits per byte, highest first, with the top bit set on all but the last: 0x81 0x48 gives 1
// * 128 + 72 = 200. position ends just past the number.
std::uint32_t read_sequence_number(std::span<const std::uint8_t> bytes, std::size_t& position) {
    std::uint32_t value = 0;
    for (;;) {
        if (position >= bytes.size()) throw FormatError("sequence: a number runs past the end");
        const std::uint8_t byte = bytes[position++];
        value = value * 128 + (byte & 0x7Fu);
        if (!(byte & 0x80)) return value;
    }
}

namespace {

// Calls visit(event) for each event of the sequence, the end event last: the one reading that
// decoding and the summary share, so that a summary holds no event list.
template <typename Visit>
void walk_sequence(const SqtBank& bank, std::size_t number, Visit&& visit) {
    const SqtSequence& sequence = bank.sequences.at(number);
    const std::span<const std::uint8_t> data(*bank.data);
    const std::size_t size = data.size();
    std::size_t at = sequence.start;
    std::uint8_t status = 0;
    std::uint32_t tick = 0;
    const auto take = [&](std::size_t count) {
        // Comparing with what is left avoids a sum that could wrap; at never exceeds size, so the
        // subtraction cannot wrap either.
        if (count > size - at) throw FormatError("Sssq: events run past the end");
        const std::size_t from = at;
        at += count;
        return from;
    };
    for (;;) {
        if (at >= size) throw FormatError("Sssq: no end event");
        // A byte under 0x80 is already data for the previous status, so it is not consumed here.
        if (data[at] & 0x80) status = data[at++];
        const std::uint8_t channel = status & 0x0F;
        SqtEvent event{SqtEventType::note_off, channel, 0, 0, 0, tick};
        bool made = true;
        switch (status >> 4) {
        case 0x8: event.a = data[take(1)]; break;
        case 0x9: {
            const std::size_t p = take(2);
            event.a = data[p];
            event.b = data[p + 1];
            // A note-on with velocity 0 ends the note, so the bytes 0x90 60 0 become a note_off.
            event.type = event.b != 0 ? SqtEventType::note_on : SqtEventType::note_off;
            break;
        }
        case 0xB: {
            const std::size_t p = take(2);
            event.type = SqtEventType::control;
            event.a = data[p];
            event.b = data[p + 1];
            break;
        }
        case 0xC: event.type = SqtEventType::program, event.a = data[take(1)]; break;
        case 0xE: event.type = SqtEventType::bend, event.a = data[take(1)]; break;
        case 0xF:
            if (status == 0xFF) {
                const std::size_t p = take(2);
                event.a = data[p];
                const std::uint8_t length = data[p + 1];
                if (event.a == 0x2F) {
                    event.type = SqtEventType::end;
                } else if (event.a == 0x51) {
                    const std::size_t q = take(3);
                    event.type = SqtEventType::tempo;
                    event.value = static_cast<std::uint32_t>(data[q]) << 16 | data[q + 1] << 8 | data[q + 2];
                } else {
                    event.type = SqtEventType::meta;
                    // The content is skipped so that the next read starts at the tick number
                    // behind it.
                    take(length);
                }
                break;
            }
            made = false;
            break;
        default: made = false; break; // 0xA, 0xD and no status yet carry no data
        }
        if (made) {
            visit(event);
            if (event.type == SqtEventType::end) return;
        }
        // The ticks to the next event follow each one but the end, unreported ones included; the
        // first event therefore stands at tick 0.
        tick += read_sequence_number(data, at);
    }
}

} // namespace

std::vector<SqtEvent> decode_sequence(const SqtBank& bank, std::size_t number) {
    std::vector<SqtEvent> events;
    walk_sequence(bank, number, [&](const SqtEvent& e) { events.push_back(e); });
    return events;
}

SequenceSummary summarize_sequence(const SqtBank& bank, std::size_t number) {
    // Turns tempo times ticks into seconds: with resolution 480 and tempo 500000, 960 ticks last 1
    // second. The minimum of 1 avoids a division by zero.
    const double per_tick = std::max<std::uint32_t>(bank.sequences.at(number).resolution, 1) * 1'000'000.0;
    SequenceSummary summary;
    std::uint32_t tempo = 500'000;
    std::uint32_t previous = 0;
    double time = 0;
    double loop_start_time = 0;
    bool loop_end_found = false;
    double loop_end_time = 0;
    walk_sequence(bank, number, [&](const SqtEvent& e) {
        summary.length = e.tick;
        // Time is added before the event acts, so a tempo event counts only for the ticks after
        // it.
        time += tempo * static_cast<double>(static_cast<std::uint32_t>(e.tick - previous)) / per_tick;
        previous = e.tick;
        switch (e.type) {
        case SqtEventType::note_on:
            if (summary.notes++ == 0) summary.first_tempo = tempo;
            summary.channels |= 1u << e.channel;
            break;
        case SqtEventType::control:
            if (e.a != 99) break;
            // A later start mark replaces an earlier one, while the first end mark stays.
            if (e.b == 20) {
                summary.loop_start = e.tick;
                loop_start_time = time;
            } else if (e.b == 30 && !loop_end_found) {
                summary.loop_end = e.tick;
                loop_end_time = time;
                loop_end_found = true;
            }
            break;
        case SqtEventType::program:
            if (std::find(summary.programs.begin(), summary.programs.end(), e.a) == summary.programs.end())
                summary.programs.push_back(e.a);
            break;
        case SqtEventType::tempo: tempo = e.value; break;
        default: break;
        }
    });
    if (summary.loop_start >= 0 && loop_end_found) {
        summary.loop_seconds = loop_end_time - loop_start_time;
        summary.loop_start_seconds = loop_start_time;
    }
    std::sort(summary.programs.begin(), summary.programs.end());
    return summary;
}

} // namespace kelv::sound
