// Sequence banks: the bank's checks, delta times, the event decoder (running status, the
// one-byte bend, the tempo's fixed three bytes, sequences that run on into the next one), the
// summary's loop times under tempo changes, the refusals and every prefix.

#include "game/sound/sqt_bank.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace kelv::test {
namespace {

using sound::SqtBank;
using sound::SqtEvent;
using Type = sound::SqtEventType;

// The result must not depend on the caller's bytes, since the file built here is a temporary that
// is gone when the function returns; what the decoder needs later has to live in the bank.
SqtBank bank_of(const std::vector<SsqtSequence>& sequences) { return SqtBank::parse(ssqt_bank(sequences)); }
// The events become the only sequence of a bank with resolution 480, so their last byte is also
// the bank's last byte. That is what lets a test cut an event short and hit the end of the data.
std::vector<SqtEvent> decoded(const Bytes& events, std::size_t number = 0) {
    return sound::decode_sequence(bank_of({{480, events}}), number);
}
std::string decode_error(const Bytes& events) { return error_of([&] { decoded(events); }); }

// type, channel, a, b, value, tick
std::vector<std::array<std::uint32_t, 6>> rows(const std::vector<SqtEvent>& events) {
    // Each event becomes a plain array, so a whole sequence compares with one EXPECT_EQ and no
    // operator== is needed on SqtEvent. The column order has to match the tables in the tests.
    std::vector<std::array<std::uint32_t, 6>> out;
    for (const SqtEvent& e : events)
        out.push_back({static_cast<std::uint32_t>(e.type), e.channel, e.a, e.b, e.value, e.tick});
    return out;
}
// Shortens the expected rows, which hold the type as a number beside the other fields.
constexpr std::uint32_t t(Type type) { return static_cast<std::uint32_t>(type); }

TEST(SqtBank, ReadsItsSequences) {
    // The first sequence starts at 16: four bytes of magic, four of count and two offsets of four.
    // It is 11 bytes long, an 8-byte header and a 3-byte end event, so the second one's header
    // lies at 27 and its events at 35.
    const Bytes file = ssqt_bank({{96, SssqWriter().end().bytes()}, {480, SssqWriter().note_on(1, 60, 90).delta(5).end().bytes()}});
    const SqtBank bank = SqtBank::parse(file);
    ASSERT_EQ(bank.sequences.size(), 2u);
    EXPECT_EQ(bank.sequences[0].resolution, 96u);
    EXPECT_EQ(bank.sequences[0].start, 16u + 8u);
    EXPECT_EQ(bank.sequences[1].resolution, 480u);
    EXPECT_EQ(bank.sequences[1].start, 16u + 11u + 8u);
    // The starts are counted from the beginning of the file, so the bank's data has to hold the
    // file whole, header and offset table included.
    ASSERT_EQ(bank.data->size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.end(), bank.data->begin()));
}

TEST(SqtBank, TheCountCheck) {
    // The single offset in these twelve bytes is 0 and points back at the Ssqt magic. That is why
    // a count of 0 still fails, but at the sequence check instead of the count check.
    Bytes twelve = {'S', 's', 'q', 't', 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(error_of([&] { SqtBank::parse(twelve); }), "Ssqt: a sequence is not Sssq"); // n = 0 passes
    // With a count of 1 the offset table ends exactly at byte 12, the end of the file. A table
    // that leaves no room for a sequence already counts as a bad count.
    twelve[4] = 1;
    EXPECT_EQ(error_of([&] { SqtBank::parse(twelve); }), "Ssqt: bad sequence count");
    // Eleven bytes cannot hold the magic, the count and one offset. The message is the magic's
    // although the four letters are right, so the length is tested together with them.
    EXPECT_EQ(error_of([&] { SqtBank::parse(Bytes(twelve.begin(), twelve.begin() + 11)); }), "Ssqt: wrong magic");
    Bytes magic = ssqt_bank({{480, SssqWriter().end().bytes()}});
    magic[1] = 'S';
    EXPECT_EQ(error_of([&] { SqtBank::parse(magic); }), "Ssqt: wrong magic");
    Bytes hostile = ssqt_bank({{480, SssqWriter().end().bytes()}});
    // The largest count catches a size check done in 32 bits: 8 + 4 * 0xFFFFFFFF wraps round to 4,
    // which would seem to fit in the file.
    hostile[4] = hostile[5] = hostile[6] = hostile[7] = 0xFF;
    EXPECT_EQ(error_of([&] { SqtBank::parse(hostile); }), "Ssqt: bad sequence count");
}

TEST(SqtBank, ASequenceIsSssqWithNineBytes) {
    // The file is 21 bytes: 12 of bank header and table, then the sequence at offset 12 with
    // exactly the nine bytes it needs at least.
    const Bytes good = ssqt_bank({{480, Bytes{0x00}}}); // header and one byte: 9 bytes
    EXPECT_EQ(SqtBank::parse(good).sequences.size(), 1u);
    const auto with_offset = [&](std::uint32_t at) {
        Bytes b = good;
        // Byte 8 is where the table's first offset lies, so only the place of the sequence changes
        // and the count stays valid.
        torv::put_le32_at(b, 8, at);
        return error_of([&] { SqtBank::parse(b); });
    };
    // At 13 the magic is off by one letter and just eight bytes remain; the next offset is the end
    // of the file itself.
    EXPECT_EQ(with_offset(13), "Ssqt: a sequence is not Sssq");
    EXPECT_EQ(with_offset(static_cast<std::uint32_t>(good.size())), "Ssqt: a sequence is not Sssq");
    // In 32 bits 0xFFFFFFFF + 9 wraps to 8, so a bounds check that adds before it compares would
    // let this offset through.
    EXPECT_EQ(with_offset(0xFFFFFFFFu), "Ssqt: a sequence is not Sssq");
    // Here the magic is intact, but one byte less leaves eight, a header without any event byte.
    EXPECT_EQ(error_of([&] { SqtBank::parse(Bytes(good.begin(), good.end() - 1)); }), "Ssqt: a sequence is not Sssq");
}

TEST(SqtBank, DeltaTimes) {
    // Each byte gives seven bits, highest first, and a set top bit says that another byte follows.
    // So 0x81 0x00 is 1 * 128 + 0 = 128. The number may take more than four bytes, and bits above
    // the 32nd fall away while the bytes are still consumed.
    struct Case {
        Bytes bytes;
        std::uint32_t value;
        std::size_t end;
    } cases[] = {
        {{0x00}, 0, 1},
        {{0x7F, 0x7F}, 127, 1},
        {{0x81, 0x00}, 128, 2},
        {{0xFF, 0x7F}, 16383, 2},
        {{0x81, 0x80, 0x00}, 16384, 3},
        {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFu, 5},
        {{0x81, 0x80, 0x80, 0x80, 0x80, 0x01}, 1, 6}, // 2^35 + 1 in 32 bits
    };
    for (const Case& c : cases) {
        // The position goes in as the place to read and comes out just past the number, so its end
        // is checked along with the value.
        std::size_t position = 0;
        EXPECT_EQ(sound::read_sequence_number(c.bytes, position), c.value);
        EXPECT_EQ(position, c.end);
    }
    // From 1, both remaining bytes have the top bit set and the number never closes. From 3, the
    // position is already the size, and even the first byte is missing.
    std::size_t position = 1;
    const Bytes open = {0x00, 0x81, 0xFF};
    EXPECT_EQ(error_of([&] { sound::read_sequence_number(open, position); }), "sequence: a number runs past the end");
    position = 3;
    EXPECT_EQ(error_of([&] { sound::read_sequence_number(open, position); }), "sequence: a number runs past the end");
}

TEST(SqtBank, DecodesEachEvent) {
    // A tick is the sum of the deltas before the event. The second delta, 0x81, is 129 and takes
    // two bytes itself, which moves the tick from 10 to 139.
    const Bytes events = SssqWriter()
                             .note_on(2, 60, 100).delta(10)
                             .note_off(2, 60).delta(0x81)
                             .note_on(3, 62, 0).delta(0) // velocity 0: a note off
                             .control(4, 7, 90).delta(1)
                             .program(5, 33).delta(1)
                             .bend(6, 0x50).delta(1)
                             .tempo(0x0A1B2C).delta(1)
                             .meta(0x03, {'a', 'b', 'c'}).delta(2)
                             .end()
                             .raw({0x90, 0x40, 0x40}) // after the end: never read
                             .bytes();
    using R = std::array<std::uint32_t, 6>;
    // Tempo, meta and end report channel 15, the low four bits of their status 0xFF, and carry the
    // meta type in a. The tempo's microseconds are the one payload that shows up in value; the
    // text of meta 0x03 leaves no trace in its row.
    const std::vector<R> want = {
        {t(Type::note_on), 2, 60, 100, 0, 0},      {t(Type::note_off), 2, 60, 0, 0, 10},   {t(Type::note_off), 3, 62, 0, 0, 139},
        {t(Type::control), 4, 7, 90, 0, 139},       {t(Type::program), 5, 33, 0, 0, 140},   {t(Type::bend), 6, 0x50, 0, 0, 141},
        {t(Type::tempo), 15, 0x51, 0, 0x0A1B2C, 142}, {t(Type::meta), 15, 0x03, 0, 0, 143}, {t(Type::end), 15, 0x2F, 0, 0, 145},
    };
    EXPECT_EQ(rows(decoded(events)), want);
}

TEST(SqtBank, EventEdgeCases) {
    using R = std::array<std::uint32_t, 6>;
    // A byte that makes no event is not lost but read again as a delta. In the first case 0x05 has
    // no status to run on, so the note lands on tick 5. After 0xD0 the delta is 1, then 0x05 and
    // 0x02 are each taken as deltas, and the end lands on 1 + 5 + 2 = 8. The tempo cases show that
    // its length byte is read and ignored: 0x07A120 is 500000 whether the length says 3 or 0.
    struct Case {
        const char* what;
        Bytes events;
        std::vector<R> want;
    } cases[] = {
        {"a first data byte makes no event and starts a delta",
         {0x05, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00},
         {{t(Type::note_on), 0, 0x3C, 0x40, 0, 5}, {t(Type::end), 15, 0x2F, 0, 0, 5}}},
        {"a bend takes one byte; the next is a delta",
         {0xE1, 0x40, 0x10, 0xFF, 0x2F, 0x00},
         {{t(Type::bend), 1, 0x40, 0, 0, 0}, {t(Type::end), 15, 0x2F, 0, 0, 16}}},
        {"a tempo with length 0 takes three bytes",
         {0xFF, 0x51, 0x00, 0x07, 0xA1, 0x20, 0x03, 0xFF, 0x2F, 0x00},
         {{t(Type::tempo), 15, 0x51, 0, 500000, 0}, {t(Type::end), 15, 0x2F, 0, 0, 3}}},
        {"a tempo with length 5 takes three bytes",
         {0xFF, 0x51, 0x05, 0x01, 0x02, 0x03, 0x00, 0xFF, 0x2F, 0x00},
         {{t(Type::tempo), 15, 0x51, 0, 0x010203, 0}, {t(Type::end), 15, 0x2F, 0, 0, 0}}},
        {"running status carries across events",
         {0x91, 0x3C, 0x40, 0x00, 0x3E, 0x41, 0x05, 0xB2, 0x07, 0x64, 0x00, 0x08, 0x09, 0x00, 0xFF, 0x2F, 0x00},
         {{t(Type::note_on), 1, 0x3C, 0x40, 0, 0},
          {t(Type::note_on), 1, 0x3E, 0x41, 0, 0},
          {t(Type::control), 2, 0x07, 0x64, 0, 5},
          {t(Type::control), 2, 0x08, 0x09, 0, 5},
          {t(Type::end), 15, 0x2F, 0, 0, 5}}},
        {"statuses without data make no event",
         {0xA0, 0x01, 0xD3, 0x02, 0xF0, 0x03, 0xFE, 0x04, 0xFF, 0x2F, 0x00},
         {{t(Type::end), 15, 0x2F, 0, 0, 10}}},
        {"running status after a status without data makes no event",
         {0xD0, 0x01, 0x05, 0x02, 0xFF, 0x2F, 0x00},
         {{t(Type::end), 15, 0x2F, 0, 0, 8}}},
        {"the end's length byte is read but nothing after it",
         {0xFF, 0x2F, 0x09},
         {{t(Type::end), 15, 0x2F, 0, 0, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(decoded(c.events)), c.want) << c.what;
}

TEST(SqtBank, ASequenceWithoutAnEndRunsOnIntoTheNext) {
    // Sequence 0 ends in running-status program changes; sequence 1's header bytes and end
    // event follow, and the decoder reads them as sequence 0's.
    const SqtBank bank = bank_of({{96, SssqWriter().program(0, 5).delta(0).bytes()}, {0x60, SssqWriter().end().bytes()}});
    using R = std::array<std::uint32_t, 6>;
    // The header's letters are below 0x80, so they serve as data bytes under the running status
    // 0xC0. 'S' is a program with delta 's' (115), the next 's' a program with delta 'q' (113),
    // which makes tick 228. The resolution's bytes 60 00 00 00 then give two more programs with
    // delta 0, and the end event follows.
    const std::vector<R> want = {
        {t(Type::program), 0, 5, 0, 0, 0},    {t(Type::program), 0, 'S', 0, 0, 0},  {t(Type::program), 0, 's', 0, 0, 's'},
        {t(Type::program), 0, 0x60, 0, 0, 's' + 'q'}, {t(Type::program), 0, 0, 0, 0, 's' + 'q'},
        {t(Type::end), 15, 0x2F, 0, 0, 's' + 'q'},
    };
    EXPECT_EQ(rows(sound::decode_sequence(bank, 0)), want);
    EXPECT_EQ(sound::decode_sequence(bank, 1).size(), 1u);
    // Without an end anywhere, at the end of the bank's data.
    const SqtBank open = bank_of({{96, SssqWriter().program(0, 5).delta(0).bytes()}, {0x60, SssqWriter().program(1, 7).delta(3).bytes()}});
    // The second sequence's last delta finishes exactly at the end of the data, on an event
    // boundary. So the message is the missing end and not an event cut short.
    EXPECT_EQ(error_of([&] { sound::decode_sequence(open, 0); }), "Sssq: no end event");
    EXPECT_EQ(error_of([&] { sound::decode_sequence(open, 1); }), "Sssq: no end event");
}

// With each delta 0 the tick stays at 0 through 20001 notes. Only the read position moves forward,
// and it is what has to stop the loop.
TEST(SqtBank, EndlessRunningStatusEndsAtTheBanksEnd) {
    SssqWriter w;
    w.note_on(0, 0x3C, 0x40).delta(0);
    for (int i = 0; i < 20000; ++i) w.raw({0x3C, 0x40}).delta(0);
    EXPECT_EQ(decode_error(w.bytes()), "Sssq: no end event");
}

TEST(SqtBank, DecodeRefusals) {
    // The message tells where the data stopped: inside an event, inside the delta after it, or
    // cleanly between two events.
    EXPECT_EQ(decode_error({0x90, 0x3C}), "Sssq: events run past the end");
    EXPECT_EQ(decode_error({0xFF}), "Sssq: events run past the end");
    EXPECT_EQ(decode_error({0xFF, 0x51}), "Sssq: events run past the end");
    // Two tempo bytes are too few although the length byte says 0, since the tempo takes three
    // regardless.
    EXPECT_EQ(decode_error({0xFF, 0x51, 0x00, 0x07, 0xA1}), "Sssq: events run past the end");
    EXPECT_EQ(decode_error({0xFF, 0x01, 0x04, 0x61, 0x62, 0x63}), "Sssq: events run past the end");
    EXPECT_EQ(decode_error({0x90, 0x3C, 0x40}), "sequence: a number runs past the end");
    EXPECT_EQ(decode_error({0x90, 0x3C, 0x40, 0x81, 0x82}), "sequence: a number runs past the end");
    EXPECT_EQ(decode_error({0x90, 0x3C, 0x40, 0x00}), "Sssq: no end event");
    const SqtBank bank = bank_of({{480, SssqWriter().end().bytes()}});
    // A sequence number outside the bank is the caller's mistake, not bad data, and so throws
    // std::out_of_range rather than a format error.
    EXPECT_THROW(sound::decode_sequence(bank, 1), std::out_of_range);
    EXPECT_THROW(sound::summarize_sequence(bank, 7), std::out_of_range);
}

TEST(SqtBank, SummaryCountsNotesChannelsAndPrograms) {
    const Bytes events = SssqWriter()
                             .program(0, 9).delta(0)
                             .tempo(400000).delta(0)
                             .note_on(3, 60, 100).delta(100)
                             .tempo(300000).delta(0)
                             .program(1, 2).delta(0)
                             .note_on(10, 62, 0).delta(0) // a note off
                             .note_on(15, 64, 1).delta(0)
                             .program(2, 9).delta(50)
                             .note_off(3, 60).delta(0)
                             .end()
                             .bytes();
    const sound::SequenceSummary s = sound::summarize_sequence(bank_of({{480, events}}), 0);
    // The deltas that are not 0 are 100 and 50. Two notes count, the velocity 100 on channel 3 and
    // the velocity 1 on channel 15; velocity 0 on channel 10 is a note off and sets no channel bit
    // either.
    EXPECT_EQ(s.length, 150u);
    EXPECT_EQ(s.notes, 2u);
    EXPECT_EQ(s.first_tempo, 400000u);
    EXPECT_EQ(s.channels, (1u << 3) | (1u << 15));
    // The programs come in as 9, 2, 9 and go out sorted and without repeats.
    EXPECT_EQ(s.programs, (std::vector<std::uint8_t>{2, 9}));
    // -1 stands for a missing mark, because tick 0 is a valid place for one.
    EXPECT_EQ(s.loop_start, -1);
    EXPECT_EQ(s.loop_end, -1);
    EXPECT_EQ(s.loop_seconds, 0.0);
    const sound::SequenceSummary none = sound::summarize_sequence(bank_of({{480, SssqWriter().end().bytes()}}), 0);
    EXPECT_EQ(none.notes, 0u);
    EXPECT_EQ(none.first_tempo, 0u);
    EXPECT_EQ(none.length, 0u);
}

TEST(SqtBank, LoopSecondsFollowTheTempo) {
    // Controller 99 marks the loop, with 20 for the start and 30 for the end. The inner lambda
    // captures by value, as it runs long after this call has returned.
    const auto loop = [](std::uint8_t value) { return [value](SssqWriter& w) { w.control(0, 99, value); }; };
    const auto tempo = [](std::uint32_t us) { return [us](SssqWriter& w) { w.tempo(us); }; };
    using Step = std::function<void(SssqWriter&)>;
    // Without a tempo event a quarter note takes 500000 microseconds, so 480 ticks at resolution
    // 480 last 0.5 seconds. With the change inside the loop, 480 ticks at 0.5 and 480 at 0.25 give
    // 0.75 seconds. Both times stay 0 unless both marks exist, and an end before the start gives a
    // negative length.
    struct Case {
        const char* what;
        std::uint32_t resolution;
        std::vector<std::pair<std::uint32_t, Step>> events; // delta before, event
        std::int64_t start, end;
        double seconds, start_seconds;
    } cases[] = {
        {"at the default tempo", 480, {{480, loop(20)}, {960, loop(30)}}, 480, 1440, 1.0, 0.5},
        {"a tempo change inside the loop", 480, {{480, loop(20)}, {480, tempo(250000)}, {480, loop(30)}}, 480, 1440, 0.75, 0.5},
        {"a tempo change applies from the next event", 480,
         {{0, tempo(1000000)}, {480, loop(20)}, {480, tempo(250000)}, {0, loop(30)}}, 480, 960, 1.0, 1.0},
        {"the last start and the first end stand", 96,
         {{96, loop(20)}, {96, loop(20)}, {96, loop(30)}, {96, loop(30)}}, 192, 288, 0.5, 1.0},
        {"resolution 0 counts as 1", 0, {{2, loop(20)}, {4, loop(30)}}, 2, 6, 2.0, 1.0},
        {"only a start", 480, {{480, loop(20)}}, 480, -1, 0.0, 0.0},
        {"only an end", 480, {{480, loop(30)}}, -1, 480, 0.0, 0.0},
        {"an end before the start", 480, {{480, loop(30)}, {480, loop(20)}}, 960, 480, -0.5, 1.0},
        {"other controllers and values are no marks", 480, {{480, [](SssqWriter& w) { w.control(0, 98, 20); }}, {0, loop(21)}}, -1, -1, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SssqWriter w;
        // The writer's deltas follow an event, so one is needed before the first delta. Controller
        // 1 is no loop mark and leaves the expected values alone.
        w.control(0, 1, 0); // an event at tick 0
        for (const auto& [delta, step] : c.events) step(w.delta(delta));
        w.delta(0).end();
        const sound::SequenceSummary s = sound::summarize_sequence(bank_of({{c.resolution, w.bytes()}}), 0);
        EXPECT_EQ(s.loop_start, c.start) << c.what;
        EXPECT_EQ(s.loop_end, c.end) << c.what;
        EXPECT_DOUBLE_EQ(s.loop_seconds, c.seconds) << c.what;
        EXPECT_DOUBLE_EQ(s.loop_start_seconds, c.start_seconds) << c.what;
    }
}

// Only FormatError is caught, so any other exception from a cut file fails the test.
TEST(SqtBank, EveryPrefixParsesOrThrowsAFormatError) {
    const Bytes file = ssqt_bank({{480, SssqWriter().note_on(0, 60, 90).delta(0x90).control(0, 99, 20).delta(3).tempo(600000).delta(1).end().bytes()},
                                  {96, SssqWriter().program(1, 4).delta(0).bend(1, 0x20).delta(0).end().bytes()}});
    int decoded_whole = 0;
    for (std::size_t n = 0; n <= file.size(); ++n) {
        try {
            const SqtBank bank = SqtBank::parse(std::span(file.data(), n));
            // The inner try keeps one broken sequence from hiding the next, which may still decode
            // or fail in its own way.
            for (std::size_t i = 0; i < bank.sequences.size(); ++i) {
                try {
                    sound::summarize_sequence(bank, i);
                    decoded_whole += n == file.size();
                } catch (const torv::FormatError&) {
                }
            }
        } catch (const torv::FormatError&) {
        }
    }
    // Both sequences must decode at full length; otherwise the loop could pass with nothing but
    // refusals.
    EXPECT_EQ(decoded_whole, 2);
}

} // namespace
} // namespace kelv::test
