// The fourth game's instrument banks: every refusal on a table of built banks, the tables'
// contents, which tones sound for a key, the pitch and pan conversions (the pitch against a
// plain python3 form), and a tone's sample cut out of a bank and decoded by ffmpeg.

#include "game/sound/vx4_bank.h"

#include "engine/audio/ps_adpcm.h"
#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kelv::test {
namespace {

using sound::InstBank;
using sound::Program;
using sound::ProgramKind;
using sound::Tone;

void set32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }
void set16(Bytes& b, std::size_t at, std::uint16_t v) { torv::put_le16_at(b, at, v); }
std::string parse_error(const Bytes& b) { return error_of([&] { InstBank::parse(b); }); }

// The file read in parts; every part asked for is kept as (offset, count).
struct PartReads {
    std::vector<std::pair<std::uint64_t, std::size_t>> asked;
    InstBank read(const Bytes& file) {
        return InstBank::read(file.size(), [&](std::uint64_t offset, void* out, std::size_t count) {
            // The request is recorded before the check. Testing the offset first keeps the
            // subtraction from wrapping, and the logic_error's text matches none of the refusals
            // the tests expect, so a request outside the file can't pass for one.
            asked.emplace_back(offset, count);
            if (offset > file.size() || count > file.size() - offset) throw std::logic_error("a part outside the file");
            std::memcpy(out, file.data() + offset, count);
        });
    }
};
std::string read_error(const Bytes& b) {
    return error_of([&] { PartReads().read(b); });
}

ShdTone tone(std::uint8_t low, std::uint8_t high, std::uint32_t address) {
    ShdTone t;
    t.low = low;
    t.high = high;
    t.address = address;
    return t;
}

// Three programs of the three kinds, an effect program, a curve and two effects' sequences;
// 256 bytes of samples (16 addresses of 16 bytes).
ShdBank full_bank() {
    ShdBank bank;
    ShdProgram first;
    first.layout = first_match_layout(3);
    // An address counts units of 16 bytes here, so the third argument times 16 is the sample's
    // offset. Keys 60 to 80 lie in both the second and third tone, which shows whether the walk
    // stops at the first match.
    first.tones = {tone(0, 40, 1), tone(41, 80, 2), tone(60, 127, 3)};
    ShdProgram layered;
    layered.layout = layered_layout(3);
    layered.tones = {tone(0, 80, 4), tone(50, 127, 5), tone(70, 127, 6)};
    ShdProgram by_key;
    by_key.layout = 0xFF;
    by_key.first_key = 36;
    by_key.last_key = 38;
    // One tone for each key from 36 to 38. The low and high bytes are set to ranges that hold none
    // of these keys, so a lookup that used them would find nothing. Address 16 × 16 is 256, just
    // past the samples.
    by_key.tones = {tone(1, 9, 7), tone(2, 8, 16), tone(3, 7, 8)}; // key 37 has no sample
    bank.programs = {first, std::nullopt, layered, by_key};
    ShdProgram effect;
    effect.layout = first_match_layout(1); // read by key whatever it says
    effect.first_key = 10;
    effect.last_key = 11;
    effect.tones = {tone(0, 0, 9), tone(0, 0, 10)};
    bank.effect_programs = {std::nullopt, effect};
    std::array<std::uint8_t, 128> curve{};
    for (std::size_t v = 0; v < 128; ++v) curve[v] = static_cast<std::uint8_t>(127 - v);
    bank.velocity = curve;
    bank.effects = {std::vector<Bytes>{{0x01, 0x02, 0x03}, {0x04}}, std::nullopt, std::vector<Bytes>{{0x05, 0x06}}};
    for (int i = 0; i < 256; ++i) bank.samples.push_back(static_cast<std::uint8_t>(i));
    return bank;
}

std::vector<std::uint32_t> samples_of(const std::vector<std::reference_wrapper<const Tone>>& tones) {
    std::vector<std::uint32_t> out;
    // A tone without a sample has -1, which would turn into 4,294,967,295 here and so fail to
    // match an expected offset.
    for (const Tone& t : tones) out.push_back(static_cast<std::uint32_t>(t.sample));
    return out;
}

TEST(Vx4Bank, ReadsEveryTable) {
    ShdPlaces at;
    const Bytes file = shd_bank(full_bank(), &at);
    ASSERT_TRUE(InstBank::is_vx4(file));
    const InstBank bank = InstBank::parse(file);
    EXPECT_EQ(bank.address_unit, 16);
    ASSERT_EQ(bank.programs.size(), 4u);
    EXPECT_FALSE(bank.programs[1]);
    ASSERT_TRUE(bank.programs[0] && bank.programs[2] && bank.programs[3]);
    EXPECT_EQ(bank.programs[0]->kind, ProgramKind::first_match);
    EXPECT_EQ(bank.programs[2]->kind, ProgramKind::layered);
    EXPECT_EQ(bank.programs[3]->kind, ProgramKind::by_key);
    EXPECT_EQ(bank.programs[0]->tones.size(), 3u);
    ASSERT_EQ(bank.programs[3]->tones.size(), 3u);
    EXPECT_EQ(bank.programs[3]->tones[1].sample, -1); // address 16 x 16 = the sample data size
    EXPECT_EQ(bank.programs[3]->tones[2].sample, 128);
    ASSERT_EQ(bank.effect_programs.size(), 2u);
    ASSERT_TRUE(bank.effect_programs[1]);
    EXPECT_EQ(bank.effect_programs[1]->kind, ProgramKind::by_key);
    EXPECT_EQ(bank.effect_programs[1]->tones.size(), 2u);
    EXPECT_EQ(bank.velocity[0], 127);
    EXPECT_EQ(bank.velocity[127], 0);
    ASSERT_EQ(bank.effects.size(), 3u);
    ASSERT_EQ(bank.effects[0].size(), 2u);
    EXPECT_TRUE(bank.effects[1].empty());
    ASSERT_EQ(bank.effects[2].size(), 1u);
    // Sequence offsets count from the start of the file, not from the effect table, so they index
    // the kept header directly, as the 0x05 check does.
    EXPECT_EQ(bank.effects[0][0].offset, at.sequence_starts[0][0]);
    EXPECT_EQ(bank.effects[0][1].offset, at.sequence_starts[0][1]);
    EXPECT_EQ((*bank.header)[bank.effects[2][0].offset], 0x05);
    ASSERT_EQ(bank.header->size(), at.header_limit);
    EXPECT_TRUE(std::equal(bank.header->begin(), bank.header->end(), file.begin()));
    ASSERT_EQ(bank.samples->size(), 256u);
    EXPECT_EQ((*bank.samples)[255], 255);
    // Ten tones of 11 have a sample: key 37's lies past the data.
    EXPECT_EQ(bank.tone_count(), 10u);
}

TEST(Vx4Bank, ReadsEachToneByte) {
    ShdBank b;
    ShdTone t;
    // The fields have differing values, so two that changed places would show. The address needs
    // more than 16 bits, so its upper byte is tested as well.
    t = {1, 2, 3, -5, 0x91, 0x010102, 0x1234, 0x5678, 100, 20, 7, 9};
    ShdProgram p;
    p.layout = first_match_layout(1);
    p.volume = 90;
    p.kept2 = 0xAA;
    p.kept5 = 0xBB;
    p.bend = 12;
    p.first_key = 4;
    p.last_key = 99;
    p.tones = {t};
    b.programs = {p};
    b.unit8 = true;
    // The sample starts at 0x010102 × 8 = 0x80810, and an offset at or past the data's size would
    // be read as no sample. The 8 bytes more leave room for it.
    b.samples = Bytes(0x80810 + 8, 0);
    const InstBank bank = InstBank::parse(shd_bank(b));
    const Program& q = *bank.programs.at(0);
    EXPECT_EQ(q.volume, 90);
    EXPECT_EQ(q.kept2, 0xAA);
    EXPECT_EQ(q.kept5, 0xBB);
    EXPECT_EQ(q.bend, 12);
    EXPECT_EQ(q.first_key, 4);
    EXPECT_EQ(q.last_key, 99);
    const Tone& r = q.tones.at(0);
    EXPECT_EQ(r.low, 1);
    EXPECT_EQ(r.high, 2);
    EXPECT_EQ(r.center, 3);
    EXPECT_EQ(r.fine, -5);
    EXPECT_EQ(r.flags, 0x91);
    EXPECT_EQ(r.sample, 0x80810); // (1 x 65,536 + 0x0102) x 8
    EXPECT_EQ(r.adsr1, 0x1234);
    EXPECT_EQ(r.adsr2, 0x5678);
    EXPECT_EQ(r.volume, 100);
    EXPECT_EQ(r.pan, 20);
    EXPECT_EQ(r.bend, 7);
    EXPECT_EQ(r.lfo, 9);
}

TEST(Vx4Bank, TonesForAKey) {
    const InstBank bank = InstBank::parse(shd_bank(full_bank()));
    const Program& first = *bank.programs[0];
    const Program& layered = *bank.programs[2];
    const Program& by_key = *bank.programs[3];
    // The programs are pointers into the bank above, which must stay alive through the loop.
    // Expected offsets are address × 16 in the order of the tones: key 75 of the layered program
    // matches addresses 4, 5 and 6, so 64, 80 and 96. A by-key program subtracts its first key
    // instead: key 38 is tone 38 - 36 = 2, address 8, offset 128. Key 37 reaches a tone without a
    // sample and gives nothing.
    struct Case {
        const Program* program;
        int key;
        std::vector<std::uint32_t> samples;
    } cases[] = {
        {&first, 0, {16}},        {&first, 40, {16}},      {&first, 41, {32}},
        {&first, 70, {32}},       // the first match stops the walk
        {&first, 81, {48}},       {&first, 128, {}},       {&first, -1, {}},
        {&layered, 10, {64}},     {&layered, 60, {64, 80}}, {&layered, 75, {64, 80, 96}},
        {&layered, 90, {80, 96}}, {&by_key, 35, {}},       {&by_key, 36, {112}},
        {&by_key, 37, {}},        {&by_key, 38, {128}},    {&by_key, 39, {}},
        {&*bank.effect_programs[1], 11, {160}},
    };
    for (const Case& c : cases) EXPECT_EQ(samples_of(c.program->tones_for_key(c.key)), c.samples) << "key " << c.key;
}

TEST(Vx4Bank, AMatchingToneWithoutASampleEndsTheWalk) {
    for (std::uint8_t layout : {first_match_layout(2), layered_layout(2)}) {
        ShdBank b;
        ShdProgram p;
        p.layout = layout;
        // The second tone covers the same keys and has a sample at 16, so an empty result shows
        // that the walk stopped at the first one instead of passing over it. tone_count leaves out
        // the tone without a sample.
        p.tones = {tone(0, 127, 100), tone(0, 127, 1)}; // 100 x 16 is past the 64 bytes
        b.programs = {p};
        b.samples = Bytes(64, 0);
        const InstBank bank = InstBank::parse(shd_bank(b));
        EXPECT_TRUE(bank.programs[0]->tones_for_key(60).empty());
        EXPECT_EQ(bank.tone_count(), 1u);
    }
}

TEST(Vx4Bank, AByKeyProgramWhoseLastKeyIsBelowItsFirstHasNoTones) {
    ShdBank b;
    ShdProgram p;
    p.layout = 0xFF;
    p.first_key = 60;
    // A by-key program has last - first + 1 tones, here 59 - 60 + 1 = 0, so the tone stored below
    // must not be picked up.
    p.last_key = 59;
    p.tones = {tone(0, 0, 0)}; // in the file, but not the program's
    b.programs = {p};
    b.samples = Bytes(64, 0);
    const InstBank bank = InstBank::parse(shd_bank(b));
    EXPECT_TRUE(bank.programs[0]->tones.empty());
    for (int key = -1; key <= 128; ++key) EXPECT_TRUE(bank.programs[0]->tones_for_key(key).empty());
}

TEST(Vx4Bank, EffectProgramsAreReadByKeyWhateverTheirLayout) {
    for (std::uint8_t layout : {std::uint8_t{0}, std::uint8_t{0x85}, std::uint8_t{0xFF}}) {
        ShdBank b;
        ShdProgram p;
        p.layout = layout;
        p.first_key = 60;
        p.last_key = 63;
        p.tones = {tone(0, 0, 0), tone(0, 0, 1), tone(0, 0, 2), tone(0, 0, 3)};
        b.effect_programs = {p};
        b.samples = Bytes(64, 0);
        const InstBank bank = InstBank::parse(shd_bank(b));
        const Program& q = *bank.effect_programs.at(0);
        EXPECT_EQ(q.kind, ProgramKind::by_key);
        EXPECT_EQ(q.tones.size(), 4u);
        // Key 62 picks tone 62 - 60 = 2, at address 2 × 16 = 32, though the tone's own range is 0
        // to 0 and the layout byte varies.
        EXPECT_EQ(samples_of(q.tones_for_key(62)), std::vector<std::uint32_t>{32});
    }
}

TEST(Vx4Bank, NegativePositionsGiveEmptyTablesAndTheIdentityCurve) {
    ShdBank b;
    b.samples = Bytes(32, 0);
    Bytes file = shd_bank(b);
    for (std::size_t field : {48, 52, 60, 68}) EXPECT_EQ(torv::rd32(file, field), 0xFFFFFFFFu);
    set32(file, 60, 0x80000000u); // any negative position
    const InstBank bank = InstBank::parse(file);
    EXPECT_TRUE(bank.programs.empty());
    EXPECT_TRUE(bank.effect_programs.empty());
    EXPECT_TRUE(bank.effects.empty());
    for (std::size_t v = 0; v < 128; ++v) EXPECT_EQ(bank.velocity[v], v);
    EXPECT_EQ(bank.tone_count(), 0u);
}

TEST(Vx4Bank, TheAddressUnit) {
    ShdBank b;
    ShdProgram p;
    p.tones = {tone(0, 127, 3)};
    b.programs = {p};
    b.samples = Bytes(64, 0);
    Bytes file = shd_bank(b);
    // A nonzero word selects units of 8 bytes, whichever of its bytes holds the bit, so address 3
    // is offset 24 instead of 48.
    for (std::uint32_t word : {0u, 1u, 0x100u, 0x80000000u}) {
        set32(file, 156, word);
        const InstBank bank = InstBank::parse(file);
        EXPECT_EQ(bank.address_unit, word == 0 ? 16 : 8);
        EXPECT_EQ(bank.programs[0]->tones[0].sample, word == 0 ? 48 : 24);
    }
    // Address x unit at the sample data size is no sample; one unit less is the last one.
    for (std::uint32_t address : {3u, 4u}) {
        // 160 is where the program table starts. Then come its count (2), one entry (2), the 8
        // bytes of the program before its tones and the 6 bytes of the tone before the address
        // word, which makes 178. The unit word is cleared next because the loop above left it
        // nonzero. Address 4 × 16 = 64 equals the sample size and gives -1.
        set16(file, 160 + 2 + 2 + 8 + 6, static_cast<std::uint16_t>(address)); // tone 0's address word
        set32(file, 156, 0);
        EXPECT_EQ(InstBank::parse(file).programs[0]->tones[0].sample, address == 4 ? -1 : 48);
    }
}

TEST(Vx4Bank, RefusesWithEachMessage) {
    ShdPlaces at;
    ShdBank good_bank = full_bank();
    const Bytes good = shd_bank(good_bank, &at);
    ASSERT_EQ(parse_error(good), "");
    const std::uint32_t limit = at.header_limit;
    // The table block starts at byte 32 and ends at the header's limit, and table positions count
    // from its start. A position equal to block therefore lands exactly on the limit.
    const std::uint32_t block = limit - 32;
    // Copies the good bank and changes one word, so a refusal comes from that word alone.
    const auto changed = [&](std::size_t field, std::uint32_t value) {
        Bytes b = good;
        set32(b, field, value);
        return b;
    };
    // Both marks are present, but the file is one byte short of the 160 that is_vx4 asks for.
    Bytes both_magics(159, 0);
    std::memcpy(both_magics.data(), "INST", 4);
    std::memcpy(both_magics.data() + 44, "SShd", 4);
    Bytes curve_short = good;
    // The curve lies 2 bytes into its table, so 32 + (block - 129) + 2 is the limit less 127, and
    // its 128th byte falls outside.
    set32(curve_short, 52, block - 127 - 2); // the curve starts 127 bytes before the limit
    Bytes program_last = good;
    set16(program_last, 32 + static_cast<std::size_t>(at.programs), 0x7FFF);
    Bytes program_past = good; // program 0's record starts 4 bytes before the limit
    // Entries count from the table's own start, which is why 32 and at.programs are both taken
    // off.
    set16(program_past, 32 + static_cast<std::size_t>(at.programs) + 2, static_cast<std::uint16_t>(limit - 4 - 32 - at.programs));
    Bytes tone_past = good; // program 0 claims 128 tones
    // Program 0's record follows the count and the four entries, and it opens with the layout
    // byte.
    tone_past[32 + static_cast<std::size_t>(at.programs) + 2 + 2 * 4] = first_match_layout(128);
    Bytes sequence_past = good;
    const std::size_t list = at.sequence_starts[0][0] - 6; // effect 0's list: m, two starts
    // The second sequence's start, after the count and the first start, is moved to the limit
    // itself: the first byte that no longer belongs to the header.
    set16(sequence_past, list + 4, static_cast<std::uint16_t>(limit - 32 - at.effects));
    Bytes list_past = good;
    // Points effect 0 at the header's last byte, so the second byte of the list's 2-byte count is
    // outside.
    set16(list_past, 32 + static_cast<std::size_t>(at.effects) + 2, static_cast<std::uint16_t>(limit - 32 - at.effects - 1));
    // The boundary rows sit one step past what fits: 257 bytes of samples where there are 256, a
    // table block of 127 bytes, which ends short of byte 160, and a block one byte too long. The
    // huge values check the sums: 0xFFFFFFF0 + 256 is 0xF0 in 32 bits, which would look like a
    // place inside the file, and a block of 0xFFFFFFF0 plus 32 would come out as 16.
    struct Case {
        Bytes file;
        const char* message;
    } cases[] = {
        {Bytes{'I', 'N', 'S'}, "INST: wrong magic"},
        {changed(0, 0x54534E4A), "INST: wrong magic"},
        {both_magics, "INST: not Pistaro 4's layout (no SShd block)"},
        {changed(44, 0x64685354), "INST: not Pistaro 4's layout (no SShd block)"},
        {changed(16, 257), "INST: the sample data runs past the file"},
        {changed(20, static_cast<std::uint32_t>(good.size() + 1)), "INST: the sample data runs past the file"},
        {changed(20, 0xFFFFFFF0u), "INST: the sample data runs past the file"},
        {changed(16, 0xFFFFFFFFu), "INST: the sample data runs past the file"},
        {changed(32, 127), "INST: bad table block size"},
        {changed(32, block + 1), "INST: bad table block size"},
        {changed(32, 0xFFFFFFF0u), "INST: bad table block size"},
        {changed(48, block), "INST: a table starts past the header"},
        {changed(52, block), "INST: a table starts past the header"},
        {changed(60, 0x7FFFFFFF), "INST: a table starts past the header"},
        {changed(68, block), "INST: a table starts past the header"},
        {changed(48, block - 1), "INST: a table runs past the header"}, // its count's second byte
        {curve_short, "INST: a table runs past the header"},
        {program_last, "INST: a table runs past the header"},
        {program_past, "INST: a table runs past the header"},
        {tone_past, "INST: a table runs past the header"},
        {sequence_past, "INST: a table runs past the header"},
        {list_past, "INST: a table runs past the header"},
    };
    int n = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(parse_error(c.file), c.message) << "case " << n;
        EXPECT_EQ(read_error(c.file), c.message) << "read in parts, case " << n++;
    }
    // One byte more room and the curve fits.
    set32(curve_short, 52, block - 128 - 2);
    EXPECT_EQ(parse_error(curve_short), "");
}

TEST(Vx4Bank, OverlappingEffectListsShareTheirSequencesUpToABudget) {
    // Every effect names one list of 60 sequences: 40 effects make 2,400 from a header of
    // a few hundred bytes, more sequences than header bytes.
    for (std::size_t effects : {4u, 40u}) {
        ShdBank b;
        std::vector<Bytes> sequences(60, Bytes{0x07});
        b.effects.assign(effects, std::nullopt);
        b.effects[0] = sequences;
        b.samples = Bytes(16, 0);
        ShdPlaces at;
        Bytes file = shd_bank(b, &at);
        const std::size_t table = 32 + static_cast<std::size_t>(at.effects);
        for (std::size_t i = 1; i < effects; ++i) set16(file, table + 2 + 2 * i, static_cast<std::uint16_t>(torv::rd16(file, table + 2) | 1));
        // The budget is the header's size. With 4 effects, 240 sequences fit, since the first 160
        // bytes, the 60 two-byte starts and the 60 sequence bytes alone make 340. With 40 effects,
        // 2400 don't.
        if (60 * effects > at.header_limit) {
            EXPECT_EQ(parse_error(file), "INST: too many effect sequences");
            continue;
        }
        const InstBank bank = InstBank::parse(file);
        ASSERT_EQ(bank.effects.size(), effects);
        for (const auto& list : bank.effects) {
            ASSERT_EQ(list.size(), 60u);
            EXPECT_EQ(list[59].offset, at.sequence_starts[0][59]);
        }
    }
}

TEST(Vx4Bank, OverlappingProgramsAreRefusedPastABudget) {
    // 2,000 program entries all naming one program of 128 tones.
    ShdBank b;
    ShdProgram p;
    p.layout = first_match_layout(128);
    p.tones.assign(128, tone(0, 127, 0));
    b.programs = {p};
    b.programs.resize(2000);
    b.samples = Bytes(16, 0);
    ShdPlaces at;
    Bytes file = shd_bank(b, &at);
    const std::size_t table = 32 + static_cast<std::size_t>(at.programs);
    for (std::size_t i = 1; i < 2000; ++i) set16(file, table + 2 + 2 * i, torv::rd16(file, table + 2));
    EXPECT_EQ(parse_error(file), "INST: too many tones");
    // 0xFFFF marks an entry without a program. With 16 entries left, 2048 tones are accepted,
    // while 2000 × 128 = 256,000 were refused, so the budget lies between the two.
    for (std::size_t i = 16; i < 2000; ++i) set16(file, table + 2 + 2 * i, 0xFFFF);
    EXPECT_EQ(InstBank::parse(file).tone_count(), 16u * 128u);
}

TEST(Vx4Bank, EveryPrefixParsesOrThrowsAFormatError) {
    const Bytes file = shd_bank(full_bank());
    // Starts with an empty file and ends with the whole one. The catch takes FormatError alone, so
    // another exception, such as one from an out-of-range index, fails the test.
    for (std::size_t n = 0; n <= file.size(); ++n) {
        try {
            InstBank::parse(std::span(file.data(), n));
        } catch (const torv::FormatError&) {
        }
    }
    EXPECT_EQ(parse_error(Bytes(file.begin(), file.end() - 1)), "INST: the sample data runs past the file");
}

TEST(Vx4Bank, EveryPrefixReadInPartsGivesWhatItsParseGives) {
    const Bytes file = shd_bank(full_bank());
    for (std::size_t n = 0; n <= file.size(); ++n) {
        // The prefix is copied so that its size is the file's size for PartReads, which then
        // rejects a request past the cut. Such a request would give a message that differs from
        // parse's.
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_EQ(read_error(prefix), parse_error(prefix)) << n;
    }
}

TEST(Vx4Bank, ReadInPartsTakesEachByteOnceAndGivesTheParsedBank) {
    // 300 KB of samples: several parts of the sample data; and bytes after it that nothing reads.
    ShdBank b = full_bank();
    b.samples.resize(300 * 1024 + 7);
    // i × 7 alone repeats after 256 bytes. Adding i >> 12 shifts the pattern for each 4096 bytes,
    // so larger pieces put back in the wrong order or read twice would show.
    for (std::size_t i = 0; i < b.samples.size(); ++i) b.samples[i] = static_cast<std::uint8_t>(i * 7 + (i >> 12));
    ShdPlaces at;
    Bytes file = shd_bank(b, &at);
    file.resize(file.size() + 100, 0xEE);
    const InstBank parsed = InstBank::parse(file);
    PartReads reads;
    const InstBank read = reads.read(file);
    EXPECT_EQ(*read.header, *parsed.header);
    EXPECT_EQ(*read.samples, b.samples);
    EXPECT_EQ(read.velocity, parsed.velocity);
    EXPECT_EQ(read.tone_count(), parsed.tone_count());
    ASSERT_EQ(read.effects.size(), parsed.effects.size());
    EXPECT_EQ(read.effects[0][1].offset, parsed.effects[0][1].offset);
    ASSERT_EQ(read.programs.size(), parsed.programs.size());
    EXPECT_EQ(read.programs[3]->tones[2].sample, parsed.programs[3]->tones[2].sample);
    // The parts follow each other without overlap and end with the sample data.
    std::uint64_t next = 0;
    for (const auto& [offset, count] : reads.asked) {
        EXPECT_EQ(offset, next);
        next = offset + count;
    }
    EXPECT_EQ(next, at.header_limit + b.samples.size());
    EXPECT_GT(reads.asked.size(), 3u);
}

TEST(Vx4Bank, AReadThatFailsPassesItsErrorOn) {
    const Bytes file = shd_bank(full_bank());
    // Fails at the first byte, at byte 160 and at the last sample byte, so the error has to come
    // through from early and late requests alike.
    for (const std::uint64_t failing : {std::uint64_t{0}, std::uint64_t{160}, std::uint64_t{file.size() - 1}}) {
        const std::string error = error_of<std::runtime_error>([&] {
            InstBank::read(file.size(), [&](std::uint64_t offset, void* out, std::size_t count) {
                if (failing >= offset && failing < offset + count) throw std::runtime_error("short read in bank");
                std::memcpy(out, file.data() + offset, count);
            });
        });
        EXPECT_EQ(error, "short read in bank") << failing;
    }
}

TEST(Vx4Bank, IsVx4OnlyLooks) {
    Bytes b(160, 0);
    // Apart from the two marks the 160 bytes are zero. parse would refuse them, as a table block
    // size of 0 is too small, but is_vx4 asks for no more than the marks and the length.
    std::memcpy(b.data(), "INST", 4);
    std::memcpy(b.data() + 44, "SShd", 4);
    EXPECT_TRUE(InstBank::is_vx4(b));
    EXPECT_FALSE(InstBank::is_vx4(std::span(b.data(), 159)));
    b[45] = 'h';
    EXPECT_FALSE(InstBank::is_vx4(b));
}

TEST(Vx4Pitch, OffsetsGiveChipPitches) {
    // 192 steps make an octave from 3763 at offset 0: 192 gives 7526 and -192 gives 1881, half of
    // it cut down. Three octaves up would be 30,104, so the result is held at 0x3FFF. The steps in
    // between aren't plain roundings of the exact power: offset 1 gives 3776 for 3776.6, while
    // offset 191 gives 7499 for 7498.9. A changed formula must reproduce these values, not just
    // come close.
    struct Case {
        int offset;
        std::uint16_t pitch;
    } cases[] = {{0, 3763},          {192, 7526},          {-192, 1881},          {12 * 192 + 191, 0x3FFF},
                 {13 * 192, 0x3FFF}, {-20 * 192, 0},       {-19 * 192 - 1, 0},    {-1, 3749},
                 {1, 3776},          {2 * 192, 15052},     {-19 * 192, 0},        {191, 7499}};
    for (const Case& c : cases) EXPECT_EQ(sound::pitch_for_offset(c.offset), c.pitch) << c.offset;
}

// A plain python3 form of the same formula, in double precision, for every offset in use.
TEST(Vx4Pitch, MatchesAPlainPython3Form) {
    if (!require_program("python3")) return;
    const CommandOutput out = command_output("python3 " + std::string(KELV_SOUND_TEST_DIR) + "/pitch_for_offset.py");
    ASSERT_EQ(out.status, 0);
    std::istringstream lines(out.out);
    int offset = 0;
    unsigned pitch = 0;
    int checked = 0;
    int nonzero = 0;
    while (lines >> offset >> pitch) {
        EXPECT_EQ(sound::pitch_for_offset(offset), pitch) << offset;
        ++checked;
        // Counts pitches that are neither 0 nor capped. Pitches 1 to 0x3FFF span about 14 octaves,
        // some 2,690 offsets, so more than 2500 shows that the comparison wasn't made of the flat
        // ends alone.
        nonzero += pitch != 0 && pitch != 0x3FFF;
    }
    EXPECT_EQ(checked, 33 * 192 + 1);
    EXPECT_GT(nonzero, 2500);
}

TEST(Vx4Pan, Gains) {
    // Pan p and 128 - p give mirrored gains: 48 is (127, 94) and 80 is (94, 127). At 64 both sides
    // are 120. On the quieter side the values follow 2 × (pan - 1) from pan 1 to 49, then rise
    // more slowly: 63 gives 110, not 124. Pans below 0 act as 0 and those above 127 as 127.
    struct Case {
        int pan, left, right;
    } cases[] = {{0, 127, 0},    {1, 127, 0},    {2, 127, 2},    {48, 127, 94},  {49, 127, 96},   {63, 127, 110},
                 {64, 120, 120}, {65, 110, 127}, {79, 96, 127},  {80, 94, 127},  {127, 0, 127},   {-5, 127, 0},
                 {-1000, 127, 0}, {128, 0, 127}, {500, 0, 127}};
    for (const Case& c : cases) {
        // Starting at -1, a value outside the expected gains, shows that both results are written.
        int left = -1, right = -1;
        sound::pan_gains(c.pan, left, right);
        EXPECT_EQ(left, c.left) << c.pan;
        EXPECT_EQ(right, c.right) << c.pan;
    }
}

// A tone's sample, cut out of the bank through the parsed offset, decodes in ffmpeg to the
// encoder's source, for both address units.
TEST(Vx4Bank, AToneSampleDecodesInFfmpeg) {
    if (!require_program("ffmpeg")) return;
    // 160 whole frames of 28 samples, so no frame is left partly filled and the encoded size is
    // 160 × 16 bytes.
    std::vector<std::int16_t> source(28 * 160);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const double t = static_cast<double>(i) / 44100.0;
        source[i] = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1250 * t));
    }
    const Bytes encoded = torv::ps_adpcm_encode(source.data(), source.size(), nullptr);
    ASSERT_EQ(encoded.size(), 16u * 160u);
    TempDir dir;
    for (const bool unit8 : {true, false}) {
        SCOPED_TRACE(unit8 ? "unit 8" : "unit 16");
        // 40 is 5 × 8 but not a multiple of 16, so of the two units 8 alone can address it; 48 is
        // 3 × 16.
        const std::uint32_t lead = unit8 ? 40 : 48; // other samples before it
        ShdBank b;
        b.unit8 = unit8;
        b.samples = Bytes(lead, 0x33);
        b.samples.insert(b.samples.end(), encoded.begin(), encoded.end());
        b.samples.resize(b.samples.size() + 64, 0x77);
        ShdProgram p;
        p.tones = {tone(0, 127, lead / (unit8 ? 8 : 16))};
        b.programs = {p};
        const InstBank bank = InstBank::parse(shd_bank(b));
        const Tone& t = bank.programs.at(0)->tones_for_key(60).at(0);
        ASSERT_EQ(t.sample, static_cast<std::int32_t>(lead));
        // The tone gives the start of the sample; the length comes from the encoder's output.
        const Bytes cut(bank.samples->begin() + t.sample, bank.samples->begin() + t.sample + static_cast<std::ptrdiff_t>(encoded.size()));
        const Bytes ads = ads_file(16, 44100, 1, 16, cut);
        const std::string stem = (dir / (unit8 ? "tone8" : "tone16")).string();
        write_file(stem + ".ads", std::string(ads.begin(), ads.end()));
        const CommandOutput out = command_output("ffmpeg -v error -f ads -i " + stem + ".ads -f s16le -");
        ASSERT_EQ(out.status, 0);
        ASSERT_EQ(out.out.size(), source.size() * 2);
        double signal = 0, noise = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            std::int16_t v;
            // Copies the bytes out because the string's data need not be aligned for 16-bit reads.
            // This takes the host to be little-endian, like s16le.
            std::memcpy(&v, out.out.data() + 2 * i, 2);
            signal += static_cast<double>(source[i]) * source[i];
            noise += (static_cast<double>(v) - source[i]) * (static_cast<double>(v) - source[i]);
        }
        // The floor of 1.0 avoids dividing by zero on a perfect match. 35 dB means the noise
        // energy is at most about 1/3162 of the signal's.
        const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
        EXPECT_GE(snr, 35.0);
        RecordProperty(unit8 ? "snr_unit8" : "snr_unit16", std::to_string(snr));
    }
}

} // namespace
} // namespace kelv::test
