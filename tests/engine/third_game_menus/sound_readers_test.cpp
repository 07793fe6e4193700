/*
 * Feeds hand-built byte buffers to the readers for sample banks, music indexes and sequence banks,
 * then checks track decoding, sequence summaries and volume conversion. Most refusal cases start
 * from a valid buffer, damage one field and compare the exact error text, so a case fails if a
 * different check answers first. Where a count limit is tested, the buffer is enlarged too, so
 * that the limit and not the file size causes the refusal. Accepted values at the edge of a limit
 * are tested beside the refused ones.
 */
#include "engine/third_game_menus/bgm_player.h"
#include "engine/third_game_menus/music_index.h"
#include "engine/audio/seq_bank_reader.h"

#include "engine/base/error.h"

#include "tests/support/format_error.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace torv::sound {
namespace {

using kelv::test::Bytes;
using kelv::test::error_of;

// Writes in the byte order of the host and does no bounds check, so callers must make sure that at
// + 4 lies within the buffer.
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// A bank of `regions` regions and `programs` programs, table offsets as given.
Bytes inst(std::uint32_t regions, std::uint32_t programs, std::uint32_t data_size = 64) {
    // Layout: a 40-byte header, the sample data, 24-byte region records, a table of 4-byte program
    // offsets, then 5-byte program bodies. For inst(1, 1) the regions start at 104, the program
    // table at 128 and the one body at 132, for 137 bytes in all.
    Bytes b(40, 0);
    std::memcpy(b.data(), "INST", 4);
    put32(b, 16, data_size);
    put32(b, 20, 40);
    put32(b, 24, regions);
    put32(b, 28, 40 + data_size);
    put32(b, 32, programs);
    put32(b, 36, 40 + data_size + 24 * regions);
    b.resize(40 + data_size + 24 * regions + 4 * programs, 0);
    for (std::uint32_t r = 0; r < regions; ++r) {
        std::size_t at = 40 + data_size + 24 * r;
        // The modulo keeps addresses inside the data: 64 bytes allow 0 to 7. With at least one
        // region, data_size must be 8 or more, or this divides by zero.
        put32(b, at, r % (data_size / 8)); // address in 8-byte units
        b[at + 6] = 0x00;
        b[at + 7] = 0x40;
        b[at + 13] = 64;
        b[at + 16] = static_cast<std::uint8_t>(r);
        b[at + 17] = static_cast<std::uint8_t>(r + 10);
    }
    for (std::uint32_t p = 0; p < programs; ++p) {
        // The offset must be stored before the insert, while the buffer's size is still the
        // position where the body will start.
        put32(b, 40 + data_size + 24 * regions + 4 * p, static_cast<std::uint32_t>(b.size()));
        // The first byte is the number of region indices and the last is the one index, 0. A bank
        // with programs therefore needs at least one region to be accepted.
        b.insert(b.end(), {1, 64, 0x00, 0x40, 0});
    }
    return b;
}

TEST(InstBankParse, ReadsRegionsAndPrograms) {
    Bytes b = kelv::test::inst_bank_one_region(Bytes(32, 0x11));
    InstBank bank = InstBank::parse(b);
    ASSERT_EQ(bank.regions.size(), 1u);
    ASSERT_EQ(bank.programs.size(), 1u);
    EXPECT_EQ(bank.regions[0].volume, 0x4000);
    EXPECT_EQ(bank.regions[0].root, 60 * 256);
    EXPECT_EQ(bank.regions[0].pan, 64);
    EXPECT_EQ(bank.regions[0].key_high, 127);
    EXPECT_EQ(bank.regions[0].adsr1, 0x000F);
    EXPECT_EQ(bank.programs[0].regions, std::vector<std::uint8_t>{0});
    EXPECT_EQ(bank.programs[0].volume, 0x4000);
    ASSERT_TRUE(bank.sample_data);
    EXPECT_EQ(*bank.sample_data, Bytes(32, 0x11));

    // With no data at all, sample_data is still a non-null pointer to an empty buffer, so users
    // need not test for null.
    InstBank empty = InstBank::parse(inst(0, 0, 0));
    EXPECT_TRUE(empty.regions.empty() && empty.programs.empty());
    EXPECT_TRUE(empty.sample_data && empty.sample_data->empty());
}

TEST(InstBankParse, Refusals) {
    // The values near 2^32 catch range checks done in 32 bits: 0xFFFFFFF0 + 64 would wrap to 48,
    // which lies inside the 128-byte file. For a region address, 8 * 8 = 64 is just past 64 bytes
    // of data. An address of 0x20000001 times 8 is 0x100000008, whose low 32 bits are 8; that case
    // expects an empty message. A program offset 3 bytes before the end leaves too little for the
    // 4-byte head.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"short", [] { auto b = inst(0, 0); b.resize(39); return b; }, "not an INST bank"},
        {"data near 2^32", [] { auto b = inst(1, 0); put32(b, 20, 0xFFFFFFF0); return b; }, "INST: data out of range"},
        {"4097 regions", [] { auto b = inst(1, 0); put32(b, 24, 4097); b.resize(b.size() + 24 * 4097); return b; }, "INST: bad region table"},
        {"region table past end", [] { auto b = inst(1, 0); put32(b, 28, 0xFFFFFFF0); return b; }, "INST: bad region table"},
        {"1025 programs", [] { auto b = inst(0, 0); put32(b, 32, 1025); b.resize(b.size() + 4 * 1025); return b; }, "INST: bad program table"},
        {"address at the data end", [] { auto b = inst(1, 0, 64); put32(b, 40 + 64, 8); return b; }, "INST: region address out of range"},
        {"address product wraps", [] { auto b = inst(1, 0, 64); put32(b, 40 + 64, 0x20000001); return b; }, ""},
        {"program head outside", [] { auto b = inst(1, 1); put32(b, 40 + 64 + 24, static_cast<std::uint32_t>(b.size() - 3)); return b; }, "INST: bad program offset"},
        {"program indices outside", [] { auto b = inst(1, 1); b[b.size() - 5] = 9; return b; }, "INST: program out of range"},
        {"missing region", [] { auto b = inst(1, 1); b.back() = 1; return b; }, "INST: program references missing region"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { InstBank::parse(c.make()); }), c.message) << c.what;
    // One below the data size in 8-byte steps is accepted.
    Bytes ok = inst(1, 0, 64);
    // 7 * 8 = 56, the last 8-byte step inside 64 bytes of data.
    put32(ok, 40 + 64, 7);
    EXPECT_EQ(InstBank::parse(ok).regions[0].sample_offset, 56u);
    // The largest accepted counts, 4096 regions and 1024 programs; the table above refuses one
    // more of each.
    EXPECT_EQ(InstBank::parse(inst(4096, 0, 4096)).regions.size(), 4096u);
    EXPECT_EQ(InstBank::parse(inst(1, 1024)).programs.size(), 1024u);
}

TEST(MusicIndex, Entries) {
    // Three groups, the middle one empty. Entries come out as one flat list, but group numbers
    // still count the empty group, so "free01" is in group 2.
    Bytes b = kelv::test::mseq_index({{{"arcade01", "t2", "Arcade01", "t4", 3}}, {}, {{"free01", "", "", "", 7}, {"x", "", "", "zz", 1}}});
    auto e = parse_music_index(b);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, "arcade01");
    EXPECT_EQ(e[0].text2, "t2");
    EXPECT_EQ(e[0].recording, "Arcade01");
    EXPECT_EQ(e[0].text4, "t4");
    EXPECT_EQ(e[0].number, 3u);
    EXPECT_EQ(e[0].group, 0u);
    EXPECT_EQ(e[1].name, "free01");
    EXPECT_EQ(e[1].group, 2u);
    EXPECT_EQ(e[2].number, 1u);
    EXPECT_TRUE(parse_music_index(kelv::test::mseq_index({})).empty());

    // A text without its zero ends at the end of the file.
    Bytes cut = b;
    // Removes the zero that ends "zz", the last text of the third entry.
    cut.pop_back();
    EXPECT_EQ(parse_music_index(cut)[2].text4, "zz");
}

TEST(MusicIndex, Refusals) {
    Bytes b = kelv::test::mseq_index({{{"a", "b", "c", "d", 0}}});
    // Offsets used by the patches: the group count is at 12, the first group's record offset at 20
    // and its record count at 24. With one group the records start at 28, and 28 + 8 is a text
    // offset in the first record. An offset equal to the file size is already refused. The 4-byte
    // case has the right magic but is still too short.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"short", [] { return Bytes{'M', 'S', 'E', 'Q'}; }, "not an MSEQ index"},
        {"magic", [&] { auto x = b; x[0] = 'N'; return x; }, "not an MSEQ index"},
        {"1025 groups", [&] { auto x = b; put32(x, 12, 1025); x.resize(20 + 8 * 1025); return x; }, "MSEQ: bad group count"},
        {"groups past end", [&] { auto x = b; put32(x, 12, 0xFFFFFFFF); return x; }, "MSEQ: bad group count"},
        {"records near 2^32", [&] { auto x = b; put32(x, 20, 0xFFFFFFF0); return x; }, "MSEQ: bad record range"},
        {"1025 records", [&] { auto x = b; put32(x, 24, 1025); x.resize(x.size() + 20 * 1025); return x; }, "MSEQ: bad record range"},
        {"text at the end", [&] { auto x = b; put32(x, 28 + 8, static_cast<std::uint32_t>(x.size())); return x; }, "MSEQ: string offset out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { parse_music_index(c.make()); }), c.message) << c.what;
}

TEST(MusicIndex, SharedRecordsAndTextsAreBounded) {
    // 22,036 bytes whose 64 groups list one table of 1,024 records naming one 1,024-byte text:
    // 65,536 entries of 4 KiB, refused within the first group.
    const Bytes hostile = kelv::test::mseq_shared_text_index();
    // 20 header bytes + 64 * 8 for groups + 1024 * 20 for records + 1024 for the text = 22,036.
    // Small input with huge output is the point, so the limits must count expanded entries and
    // text, not file bytes.
    ASSERT_EQ(hostile.size(), 22036u);
    EXPECT_EQ(error_of([&] { parse_music_index(hostile); }), "MSEQ: too much text");
    // The arguments are groups, records per group and text length. One-byte texts keep the total
    // far below the text limit, so the entry limit is what refuses.
    EXPECT_EQ(error_of([] { parse_music_index(kelv::test::mseq_shared_text_index(64, 1024, 1)); }),
              "MSEQ: too many entries");
    EXPECT_EQ(error_of([] { parse_music_index(kelv::test::mseq_shared_text_index(29, 565, 1)); }),
              "MSEQ: too many entries"); // 16,385
    // 16 * 1024 = 16,384 entries, exactly the maximum.
    const auto most = parse_music_index(kelv::test::mseq_shared_text_index(16, 1024, 1));
    ASSERT_EQ(most.size(), kMusicIndexMaxEntries);
    EXPECT_EQ(most.back().group, 15u);
    EXPECT_EQ(most.back().number, 1023u);
    EXPECT_EQ(most.back().text4, "a");

    // Four 16-byte texts for each of 16,384 entries are 1 MiB; one byte more is refused.
    const auto full = parse_music_index(kelv::test::mseq_shared_text_index(16, 1024, 16));
    ASSERT_EQ(full.size(), kMusicIndexMaxEntries);
    EXPECT_EQ(full.back().name, std::string(16, 'a'));
    // 16,384 entries * 4 texts * 17 bytes = 1,114,112, above the limit of 1,048,576.
    EXPECT_EQ(error_of([] { parse_music_index(kelv::test::mseq_shared_text_index(16, 1024, 17)); }),
              "MSEQ: too much text");
    EXPECT_EQ(error_of([] { parse_music_index(kelv::test::mseq_shared_text_index(1, 1, (1 << 20) + 1)); }),
              "MSEQ: too much text");
    // A single entry may use the whole allowance: four texts of 2^18 bytes make exactly 2^20.
    EXPECT_EQ(parse_music_index(kelv::test::mseq_shared_text_index(1, 1, 1 << 18))[0].text4.size(), 1u << 18);
}

TEST(SeqBankParse, RecordsAndRefusals) {
    Bytes empty{'S', 'E', 'Q', 'G', 0, 0, 0, 0, 0, 0, 0, 0};
    SeqBank e = SeqBank::parse(empty);
    EXPECT_TRUE(e.sequences.empty());
    ASSERT_TRUE(e.data);
    // The bank keeps the whole file, header included, so track offsets count from the start of the
    // file.
    EXPECT_EQ(e.data->size(), 12u);

    Bytes b = kelv::test::seqg_bank({{0x3000, 400000, {{0, 0x00}, {}, {5, 0x00}}}});
    SeqBank bank = SeqBank::parse(b);
    ASSERT_EQ(bank.sequences.size(), 1u);
    EXPECT_EQ(bank.sequences[0].volume, 0x3000u);
    EXPECT_EQ(bank.sequences[0].tempo, 400000u);
    // The 12-byte header and one 72-byte record put the first track at 84. It takes 2 bytes, so
    // the next stored track is at 86; the empty slot between them is stored as offset 0, meaning
    // no track.
    EXPECT_EQ(bank.sequences[0].tracks[0], 84u);
    EXPECT_EQ(bank.sequences[0].tracks[1], 0u);
    EXPECT_EQ(bank.sequences[0].tracks[2], 86u);

    // A record has volume at 12, tempo at 16 and track offsets from 20 on. Two records would need
    // 12 + 2 * 72 = 156 bytes, more than this bank has. The last case breaks both tempo and an
    // offset to fix the order of checks: the offset error is reported first.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* message;
    } cases[] = {
        {"short", [] { return Bytes{'S', 'E', 'Q', 'G'}; }, "not an SEQG bank"},
        {"1025", [&] { auto x = b; put32(x, 8, 1025); x.resize(12 + 72 * 1025); return x; }, "SEQG: bad sequence count"},
        {"count past end", [&] { auto x = b; put32(x, 8, 2); return x; }, "SEQG: bad sequence count"},
        {"track offset at the end", [&] { auto x = b; put32(x, 12 + 8 + 4, static_cast<std::uint32_t>(x.size())); return x; }, "SEQG: track offset out of range"},
        {"zero tempo", [&] { auto x = b; put32(x, 16, 0); return x; }, "SEQG: zero tempo"},
        {"offsets before tempo", [&] { auto x = b; put32(x, 16, 0); put32(x, 20, 0xFFFFFFFF); return x; }, "SEQG: track offset out of range"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { SeqBank::parse(c.make()); }), c.message) << c.what;
}

TEST(SeqTrack, DecodesEvents) {
    // A delay of 0 followed by the end operation. The reported offset is that of the operation
    // byte, not of the delay before it.
    Bytes only_end{0x00, 0x00};
    auto a = decode_seq_track(only_end, 0);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].offset, 1u);
    EXPECT_EQ(a[0].event.op, SeqOp::end);
    EXPECT_EQ(a[0].tick, 0u);

    // Delay 5, a note byte with its high bit set, velocity 0x40, length 0, delay 0, end. The tick
    // stays at 5 for the end event, whose operation byte is at offset 5.
    Bytes note{0x05, 0x80, 0x40, 0x00, 0x00, 0x00};
    auto n = decode_seq_track(note, 0);
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].event.op, SeqOp::note);
    EXPECT_EQ(n[0].event.velocity, 0x40);
    EXPECT_EQ(n[0].tick, 5u);
    EXPECT_EQ(n[0].offset, 1u);
    EXPECT_EQ(n[1].tick, 5u);
    EXPECT_EQ(n[1].offset, 5u);

    // The first track stops after an operation, where the next delay should follow. In the second,
    // four bytes in a row have the continuation bit set, so the number would need a fifth.
    EXPECT_EQ(error_of([] { decode_seq_track(Bytes{0x00, 0x07}, 0); }), "SEQG: track runs off the end of the file");
    EXPECT_EQ(error_of([] { decode_seq_track(Bytes{0x81, 0x80, 0x80, 0x80, 0x00}, 0); }),
              "SEQG: variable-length number longer than 4 bytes");
    EXPECT_STREQ(seq_op_name(SeqOp::loop_end), "loop-end");
    EXPECT_STREQ(seq_op_name(SeqOp::end), "end");
    // A value outside the named operations yields "?" and no error.
    EXPECT_STREQ(seq_op_name(static_cast<SeqOp>(10)), "?");
}

TEST(SeqTrack, EndlessTrackIsRefused) {
    // 4,194,305 nops with no end: refused once more than 4,194,304 events were read.
    Bytes track{0x00};
    for (std::size_t i = 0; i < kSeqTrackMaxEvents + 1; ++i) track.insert(track.end(), {0x07, 0x00});
    track.insert(track.end(), {0x00});
    EXPECT_EQ(error_of([&] { decode_seq_track(track, 0); }), "SEQG: track has no end");
    Bytes fits{0x00};
    for (std::size_t i = 0; i < kSeqTrackMaxEvents; ++i) fits.insert(fits.end(), {0x07, 0x00});
    fits.push_back(0x00);
    // The end event comes on top of the permitted maximum, hence the + 1.
    EXPECT_EQ(decode_seq_track(fits, 0).size(), kSeqTrackMaxEvents + 1);
}

TEST(SequenceSummary, FirstTrackDecidesTheTimes) {
    // Track 0: wait 10, loop 255, note, wait 100, loop-end, wait 20, end -> loop at 10, end at 130.
    Bytes t0{0x0A, 0x01, 0xFF, 0x00, 0x80 | 60, 0x40, 0x10, 0x64, 0x02, 0x14, 0x00};
    // Two notes at tick 0. Note lengths do not advance the time, so this track also ends at tick 0
    // and would give different times if it were the deciding one.
    Bytes t1{0x00, 0x80 | 62, 0x40, 0x10, 0x00, 0x80 | 64, 0x40, 0x10, 0x00, 0x00};
    Bytes t2{0x00, 0x07, 0x05, 0x00}; // no notes
    // The first slot is empty and t0 is in the second, so the times come from the first track
    // present, not from slot 0. Notes are summed over the tracks: 1 + 2 + 0 = 3, in two tracks
    // that have notes.
    Bytes b = kelv::test::seqg_bank({{0x4000, 500000, {{}, t0, t1, t2}}, {0x4000, 500000, {}}});
    SeqBank bank = SeqBank::parse(b);
    SequenceSummary s = summarize_sequence(bank, 0);
    EXPECT_EQ(s.end_tick, 130u);
    EXPECT_EQ(s.loop_tick, 10);
    EXPECT_EQ(s.notes, 3u);
    EXPECT_EQ(s.note_tracks, 2u);
    // A sequence without tracks is valid: it ends at 0, and -1 means no loop.
    SequenceSummary none = summarize_sequence(bank, 1);
    EXPECT_EQ(none.end_tick, 0u);
    EXPECT_EQ(none.loop_tick, -1);
    EXPECT_EQ(none.notes, 0u);
    EXPECT_THROW(summarize_sequence(bank, 2), std::out_of_range);
}

TEST(SequenceSummary, SharedTracksSummariseLikeEachSequenceAlone) {
    Bytes a{0x0A, 0x01, 0xFF, 0x00, 0x80 | 60, 0x40, 0x10, 0x64, 0x00};  // loop at 10, a note, end at 110
    Bytes b{0x00, 0x80 | 62, 0x40, 0x10, 0x05, 0x80 | 64, 0x40, 0x10, 0x07, 0x00}; // two notes, end at 12
    Bytes bytes = kelv::test::seqg_bank({{0x4000, 500000, {a, b}}, {0x4000, 500000, {{}, b}}, {0x4000, 500000, {}}});
    SeqBank bank = SeqBank::parse(bytes);
    // The second sequence's track points at the first's second track; the third has none.
    bank.sequences[1].tracks = {bank.sequences[0].tracks[1], bank.sequences[0].tracks[0], bank.sequences[0].tracks[1]};
    const auto all = summarize_sequences(bank);
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The single summary serves as the reference; the fixed numbers below guard against both
        // functions being wrong in the same way.
        const SequenceSummary one = summarize_sequence(bank, i);
        EXPECT_EQ(all[i].end_tick, one.end_tick) << i;
        EXPECT_EQ(all[i].loop_tick, one.loop_tick) << i;
        EXPECT_EQ(all[i].notes, one.notes) << i;
        EXPECT_EQ(all[i].note_tracks, one.note_tracks) << i;
    }
    EXPECT_EQ(all[0].end_tick, 110u);
    EXPECT_EQ(all[0].loop_tick, 10);
    EXPECT_EQ(all[0].notes, 3u);
    EXPECT_EQ(all[1].end_tick, 12u);
    EXPECT_EQ(all[1].loop_tick, -1);
    EXPECT_EQ(all[1].notes, 5u);
    EXPECT_EQ(all[1].note_tracks, 3u);
    EXPECT_EQ(all[2].notes, 0u);

    // A broken track is refused as decoding it is, wherever it is shared.
    bank.sequences[2].tracks[3] = static_cast<std::uint32_t>(bytes.size() - 1);
    EXPECT_EQ(error_of([&] { summarize_sequences(bank); }), "SEQG: track runs off the end of the file");
}

// 4,194,304 events of 2 bytes each explain the size of over 8 million bytes. The end tick equals
// the event count because each nop is followed by a delay of 1. With 16 slots in a record, two
// sequences refer to this track 32 times.
TEST(SequenceSummary, TheLongestTrackSharedByEveryTrackOfTwoSequences) {
    const Bytes bytes = kelv::test::seqg_shared_track_bank();
    EXPECT_GT(bytes.size(), 8'000'000u);
    const SeqBank bank = SeqBank::parse(bytes);
    const auto all = summarize_sequences(bank);
    ASSERT_EQ(all.size(), 2u);
    for (const SequenceSummary& s : all) {
        EXPECT_EQ(s.end_tick, kSeqTrackMaxEvents);
        EXPECT_EQ(s.loop_tick, -1);
        EXPECT_EQ(s.notes, 0u);
    }
    // One event more and the track is refused.
    Bytes longer = bytes;
    // Inserted before the last byte, so the end operation stays last and the track differs by
    // exactly one nop.
    longer.insert(longer.end() - 1, {0x07, 0x01});
    EXPECT_EQ(error_of([&] { summarize_sequences(SeqBank::parse(longer)); }), "SEQG: track has no end");
}

TEST(BgmLevels, SequenceVolumeAndStreamGain) {
    // Levels are clamped to 0..1 and scaled to 16383 with rounding: 0.5 gives 8191.5, which
    // becomes 8192, and 0.99999 gives about 16382.8, which becomes 16383. NaN must come out as 0.
    struct Case {
        float level;
        int want;
    } cases[] = {{1.0f, 16383}, {0.5f, 8192}, {-1.0f, 0}, {0.0f, 0}, {2.0f, 16383},
                 {0.99999f, 16383}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(bgm::sequence_volume(c.level), c.want) << c.level;
    EXPECT_FLOAT_EQ(bgm::stream_gain(0.5f, 0.8f), 0.4f);
    // A negative level is clamped to silence before it can flip the sign of the gain.
    EXPECT_FLOAT_EQ(bgm::stream_gain(-0.5f, 0.8f), 0.0f);
}

} // namespace
} // namespace torv::sound
