// The effect index and the volume table: what an entry names, exact lookup, the effect banks,
// the volume table's levels and defaults, the refusals, hostile counts and every prefix.

#include "game/sound/sound_indexes.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "tests/support/format_error.h"
#include "tests/support/sound_fixtures.h"

#include <gtest/gtest.h>

namespace kelv::test {
namespace {

using sound::EffectIndex;
using sound::VolumeTable;

// Overwrites four bytes in place, low byte first. The file keeps its size, so one field can be
// spoiled while the rest stays valid.
void set32(Bytes& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

// After the name come the sequence, the effect, the kind byte and the bank. The list holds one
// name twice, the same name in another case, and an empty name, which the lookup tests depend on.
const std::vector<VxseEntry> kEntries = {
    {"race_start", 0x07, 0x05, 0x02, 0x01}, {"menu_ok", 60, 12, 0, 0}, {"Menu_ok", 61, 13, 0, 2},
    {"menu_ok", 62, 14, 1, 3},              {"", 0, 0, 0, 4},
};

// The first entry has a different number in each byte, so fields read in the wrong order would
// show.
TEST(EffectIndex, AnEntryNamesItsBankAndSequence) {
    const EffectIndex index = EffectIndex::parse(vxse_index(kEntries));
    ASSERT_EQ(index.entries.size(), 5u);
    const sound::EffectEntry& e = index.entries[0];
    EXPECT_EQ(e.name, "race_start");
    EXPECT_EQ(e.kind, 1);   // 02: an effect sequence
    EXPECT_EQ(e.first, 5);  // effect 5
    EXPECT_EQ(e.second, 7); // its sequence 7
    EXPECT_EQ(e.bank, 1);
    EXPECT_EQ(sound::effect_bank_file(e.bank), "sound/vx4race.ins");
    EXPECT_EQ(index.entries[1].kind, 0);
    EXPECT_EQ(index.entries[1].first, 12);
    EXPECT_EQ(index.entries[1].second, 60);
    EXPECT_EQ(index.entries[4].name, "");
}

TEST(EffectIndex, TheEffectBanks) {
    const char* files[] = {"sound/vx4sys.ins", "sound/vx4race.ins", "sound/vx4count.ins", "sound/vx4race2.ins",
                           "sound/vx4shutter.ins"};
    // Banks 0 to 4 have a file; any number above gives no value, up to 255, the largest a byte can
    // hold.
    for (std::uint8_t bank = 0; bank < 5; ++bank) EXPECT_EQ(sound::effect_bank_file(bank), files[bank]);
    EXPECT_FALSE(sound::effect_bank_file(5));
    EXPECT_FALSE(sound::effect_bank_file(255));
}

TEST(EffectIndex, FindIsExact) {
    const EffectIndex index = EffectIndex::parse(vxse_index(kEntries));
    ASSERT_NE(index.find("menu_ok"), nullptr);
    // find returns a pointer into the index's own entries, so it is good only as long as the index
    // is.
    EXPECT_EQ(index.find("menu_ok"), &index.entries[1]); // the first of two
    EXPECT_EQ(index.find("Menu_ok"), &index.entries[2]);
    EXPECT_EQ(index.find("MENU_OK"), nullptr);
    EXPECT_EQ(index.find("menu_o"), nullptr);
    EXPECT_EQ(index.find("menu_ok "), nullptr);
    // The view is eight characters long and includes the zero byte. A comparison that stopped at
    // the zero would take it for menu_ok.
    EXPECT_EQ(index.find(std::string_view("menu_ok\0", 8)), nullptr);
    EXPECT_EQ(index.find(""), &index.entries[4]);
}

// A name ends at a zero byte or at the end of the file, whichever comes first.
TEST(EffectIndex, ANameRunsToTheEndOfTheFile) {
    Bytes b = vxse_index({{"abc", 0, 0, 0, 0}});
    b.pop_back(); // the zero byte
    EXPECT_EQ(EffectIndex::parse(b).entries[0].name, "abc");
}

TEST(EffectIndex, Refusals) {
    const Bytes good = vxse_index(kEntries);
    // The count is at byte 12, and the 8-byte entries start at 16, each beginning with its name's
    // offset. A count of 20 needs 16 + 160 = 176 bytes. With 0xFFFFFFFF, a 32-bit sum would wrap
    // to 8 and seem to fit, so the size check needs wider arithmetic.
    const auto changed = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        set32(b, at, v);
        return b;
    };
    struct Case {
        Bytes file;
        const char* message;
    } cases[] = {
        {Bytes(good.begin(), good.begin() + 15), "VXSE: wrong magic"},
        {changed(0, 0x45535857), "VXSE: wrong magic"},
        {changed(12, 20), "VXSE: truncated"},
        {changed(12, 0xFFFFFFFFu), "VXSE: truncated"},
        {changed(16, static_cast<std::uint32_t>(good.size())), "sound index: a string starts past the end"},
        {changed(16 + 8 * 4, 0xFFFFFFFFu), "sound index: a string starts past the end"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { EffectIndex::parse(c.file); }), c.message);
    // The last byte of the file is still a valid start. It is the zero that ends the last name, so
    // the name is empty; one byte further is refused.
    EXPECT_EQ(EffectIndex::parse(changed(16, static_cast<std::uint32_t>(good.size() - 1))).entries[0].name, "");
    EXPECT_TRUE(EffectIndex::parse(changed(12, 0)).entries.empty());
}

TEST(EffectIndex, SharedNamesCannotMultiplyTheFile) {
    // 500,000 entries naming one 300-byte text: 150 MB of names from a 4 MB file.
    std::vector<VxseEntry> entries(500000);
    entries[0].name = std::string(300, 'x');
    Bytes b = vxse_index(entries);
    // Each entry's name offset is set to that of entry 0, so the file stays small while the names
    // copied out of it would not.
    for (std::size_t i = 1; i < entries.size(); ++i) set32(b, 16 + 8 * i, torv::rd32(b, 16));
    EXPECT_EQ(error_of([&] { EffectIndex::parse(b); }), "VXSE: too much text");
}

TEST(VolumeTable, LevelsByGroupAndIndex) {
    std::vector<float> levels;
    // Sixty-fourths are exact in a float, so plain equality works. The levels are all different
    // and none reaches 1.0, the default, so a wrong entry can't pass for the right one.
    for (int i = 0; i < 16; ++i) levels.push_back(0.5f + static_cast<float>(i) / 64);
    const VolumeTable table = VolumeTable::parse(sdvl_table(4, 4, levels));
    EXPECT_EQ(table.columns, 4u);
    ASSERT_EQ(table.levels.size(), 16u);
    struct Case {
        int group, index;
        float level;
    } cases[] = {
        {0, 0, levels[0]}, {0, 3, levels[3]}, {1, 1, levels[5]}, {2, 3, levels[11]},
        {3, 0, 1.0f}, // a fourth group is in the file but never a level
        {-1, 0, 1.0f},     {0, 4, 1.0f}, {0, -1, 1.0f}, {2, 4, 1.0f},
    };
    // The level is at group x columns + index: group 2, index 3 is 2 x 4 + 3 = 11. Index 4 of
    // group 0 has to be refused by its column, since entry 4 exists and belongs to group 1.
    for (const Case& c : cases) EXPECT_EQ(table.level(c.group, c.index), c.level) << c.group << "," << c.index;
    // Entries past a shorter table.
    const VolumeTable short_table = VolumeTable::parse(sdvl_table(2, 3, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}));
    EXPECT_EQ(short_table.level(1, 2), 0.6f);
    EXPECT_EQ(short_table.level(1, 3), 1.0f);
    EXPECT_EQ(short_table.level(2, 0), 1.0f);
    // A table never parsed has no columns and gives the default as well.
    EXPECT_EQ(VolumeTable().level(0, 0), 1.0f);
}

TEST(VolumeTable, Refusals) {
    // 3 x 4 = 12 levels follow the 20-byte header, and the cases below change only the two counts.
    const Bytes good = sdvl_table(3, 4, std::vector<float>(12, 0.5f));
    const auto with = [&](std::uint32_t groups, std::uint32_t columns) {
        Bytes b = good;
        set32(b, 12, groups);
        set32(b, 16, columns);
        return b;
    };
    EXPECT_EQ(error_of([&] { VolumeTable::parse(Bytes(good.begin(), good.begin() + 19)); }), "SDVL: wrong magic");
    Bytes magic = good;
    magic[3] = 'X';
    EXPECT_EQ(error_of([&] { VolumeTable::parse(magic); }), "SDVL: wrong magic");
    struct Case {
        std::uint32_t groups, columns;
    } hostile[] = {{3, 5}, {13, 1}, {0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {1, 0x40000000u},
                   {0x40000000u, 4}, {0x40000001u, 0x40000000u}};
    // The first two ask for 15 and 13 levels where there are 12. The others are chosen to wrap:
    // 0x80000000 x 0x80000000 levels of four bytes are 2^64 bytes, which is 0 even in 64 bits, and
    // 0x40000000 x 4 is 0 in 32 bits.
    for (const Case& c : hostile)
        EXPECT_EQ(error_of([&] { VolumeTable::parse(with(c.groups, c.columns)); }), "SDVL: truncated") << c.groups << "x" << c.columns;
    // A zero count makes an empty table whatever the other says.
    EXPECT_TRUE(VolumeTable::parse(with(0xFFFFFFFFu, 0)).levels.empty());
    EXPECT_TRUE(VolumeTable::parse(with(0, 0xFFFFFFFFu)).levels.empty());
    // Only the product has to fit: 12 x 1 needs the same 12 levels as 3 x 4.
    EXPECT_EQ(VolumeTable::parse(with(12, 1)).levels.size(), 12u);
}

TEST(SoundIndexes, EveryPrefixParsesOrThrowsAFormatError) {
    const Bytes index = vxse_index(kEntries);
    const Bytes table = sdvl_table(3, 4, std::vector<float>(12, 0.25f));
    for (const Bytes* file : {&index, &table})
        for (std::size_t n = 0; n < file->size(); ++n) {
            const std::span<const std::uint8_t> prefix(file->data(), n);
            // A prefix may parse or be refused, but any exception other than FormatError leaves
            // the loop and fails the test.
            try {
                if (file == &index) EffectIndex::parse(prefix);
                else VolumeTable::parse(prefix);
            } catch (const torv::FormatError&) {
            }
        }
    // The loop accepts either outcome, so this pins one down: a last level with a byte missing is
    // refused, not dropped.
    EXPECT_EQ(error_of([&] { VolumeTable::parse(std::span(table.data(), table.size() - 1)); }), "SDVL: truncated");
}

} // namespace
} // namespace kelv::test
