// Sequence track events read one after another, as the sequencer reads a track.

#include "engine/audio/seq_events.h"
#include "fuzz/support/fuzz_input.h"

// Walks the input as one track, a number before each event, with both readers advancing one shared
// position until an end event or the last byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto bytes = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        std::uint64_t position = 0;
        (void)torv::sound::read_seq_number(bytes, position);
        while (position < bytes.size()) {
            // Taken after the number is read, so the check below measures the event alone; an
            // event that consumed nothing could otherwise loop forever.
            const std::uint64_t before = position;
            const auto event = torv::sound::read_seq_event(bytes, position);
            if (position <= before) __builtin_trap(); // every event moves on
            if (event.op == torv::sound::SeqOp::note) (void)torv::sound::note_to_pitch(event.note, event.arg);
            if (event.op == torv::sound::SeqOp::pan) {
                int left = 0, right = 0;
                torv::sound::pan_gains(event.arg, left, right);
            }
            // Leaves before the next number is read, so bytes after an end event stay unread.
            if (event.op == torv::sound::SeqOp::end) break;
            (void)torv::sound::read_seq_number(bytes, position);
        }
    });
}
