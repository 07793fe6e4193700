#include "engine/race/car_lamp_set.h"

#include "tests/support/car_file_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torv::race {
namespace {

using kelv::test::car_lamp_block;
using kelv::test::LampFields;
using kelv::test::LampList;
using kelv::test::sample_lamp;

std::vector<LampFields> lamps(int first, int count) {
    std::vector<LampFields> out;
    for (int n = first; n < first + count; ++n) out.push_back(sample_lamp(n));
    return out;
}

// The record as its fields were written, compared member by member.
void expect_record(const CarLampRecord& r, const LampFields& f, const std::string& where) {
    EXPECT_EQ(r.axis, f.axis) << where;
    EXPECT_EQ(r.direction, f.direction) << where;
    EXPECT_EQ(r.halo_point, f.halo_point) << where;
    EXPECT_EQ(r.size_a, f.size_a) << where;
    EXPECT_EQ(r.size_b, f.size_b) << where;
    EXPECT_EQ(r.position, f.position) << where;
    EXPECT_EQ(r.tint, f.tint) << where;
    EXPECT_EQ(r.facing_power, f.facing_power) << where;
    EXPECT_EQ(r.uses_level, (f.level_byte & 1) != 0) << where;
}

TEST(CarLampSet, ReadsEachListsRecordsFieldByFieldInFileOrder) {
    const auto glow = lamps(0, 3), halo = lamps(10, 1), switched = lamps(20, 2);
    const CarLampSet set = CarLampSet::parse(car_lamp_block({LampList{glow}, LampList{halo}, LampList{switched}}));
    ASSERT_EQ(set.glow_lamps.size(), 3u);
    ASSERT_EQ(set.halo_lamps.size(), 1u);
    ASSERT_EQ(set.switched_lamps.size(), 2u);
    for (std::size_t k = 0; k < 3; ++k) expect_record(set.glow_lamps[k], glow[k], "glow " + std::to_string(k));
    expect_record(set.halo_lamps[0], halo[0], "halo");
    for (std::size_t k = 0; k < 2; ++k) expect_record(set.switched_lamps[k], switched[k], "switched " + std::to_string(k));
    EXPECT_TRUE(set.glow_lamps[0].uses_level);
    EXPECT_FALSE(set.glow_lamps[1].uses_level);
}

TEST(CarLampSet, ListsEndAtTheirCountCapOrTheBlocksEnd) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> block;
        std::size_t glow, halo, switched;
    };
    // 40 records written, 40 counted: the cap of 32 holds.
    LampList forty{lamps(0, 40)};
    // The count says 5, only two records lie whole before the end.
    auto cut = car_lamp_block({LampList{}, LampList{}, LampList{lamps(0, 3), 5}});
    cut.resize(cut.size() - 1);
    // A count with its top bit set is a large unsigned count.
    LampList top{lamps(0, 33), 0x80000003u};
    // Offsets whose 32-bit sums with 128 k would wrap to the block's start.
    LampList wrap{lamps(0, 1), 4, 0xFFFFFF80u};
    LampList far{lamps(0, 1), 1, 0xFFFFFFFFu};
    const std::vector<Case> cases = {
        {"count_40_reads_32", car_lamp_block({forty, LampList{}, LampList{}}), 32, 0, 0},
        {"third_record_past_the_end", cut, 0, 0, 2},
        {"top_bit_count_reads_32", car_lamp_block({LampList{}, top, LampList{}}), 0, 32, 0},
        {"offset_near_2_32_reads_none", car_lamp_block({wrap, LampList{}, far}), 0, 0, 0},
        {"zero_count_reads_none", car_lamp_block({LampList{lamps(0, 2), 0}, LampList{}, LampList{}}), 0, 0, 0},
    };
    for (const Case& c : cases) {
        const CarLampSet set = CarLampSet::parse(c.block);
        EXPECT_EQ(set.glow_lamps.size(), c.glow) << c.name;
        EXPECT_EQ(set.halo_lamps.size(), c.halo) << c.name;
        EXPECT_EQ(set.switched_lamps.size(), c.switched) << c.name;
    }
    const CarLampSet capped = CarLampSet::parse(car_lamp_block({forty, LampList{}, LampList{}}));
    expect_record(capped.glow_lamps[31], forty.records[31], "last of the cap");
}

TEST(CarLampSet, AShortBlockIsEmptyWhateverItsWordsSay) {
    // A whole block of one record at 88, then the same bytes cut to 87: its header pairs still
    // name the record (and the last pair is cut inside), and nothing is read or thrown.
    std::vector<std::uint8_t> block = car_lamp_block({LampList{lamps(0, 1)}, LampList{}, LampList{}});
    ASSERT_EQ(CarLampSet::parse(block).glow_lamps.size(), 1u);
    block.resize(87);
    CarLampSet set;
    EXPECT_NO_THROW(set = CarLampSet::parse(block));
    EXPECT_EQ(set, CarLampSet{});
    EXPECT_EQ(CarLampSet::parse({}), CarLampSet{});
}

} // namespace
} // namespace torv::race
