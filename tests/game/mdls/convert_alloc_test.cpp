// A 53 whose count runs far past the set's shapes costs the conversion no more than one that
// draws only the set's shape: every operator new of the program is counted.

#include "game/mdls/convert.h"

#include "tests/support/mdls_builder.h"
#include "tests/support/new_counter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelv::mdls {
namespace {

// One shape without packets, drawn by a 53 of `count` shapes from 0 after a 76 on register 0.
std::vector<std::uint8_t> wide_draw(std::uint16_t count) {
    test::MdlsSet set;
    set.shape_table({set.shape(0, 1.0f, {})});
    set.materials({2.5f});
    set.models({{76, 0, 0, 53, 0, 0, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8), 0}});
    return set.finish();
}

struct Counted {
    long long news = 0;
    ConvertStats stats;
};

// Selecting the model and naming a blend register makes the walk gather drawn shapes and blends.
Counted convert_counting(const std::vector<std::uint8_t>& set) {
    Scene scene;
    scene.models = {0};
    scene.blends = {{0, 0.5f}};
    Counted c;
    const long long before = test::new_count();
    (void)to_vxm1(set, &c.stats, scene);
    c.news = test::new_count() - before;
    return c;
}

TEST(DrawnShapes, CountPastTheSetAllocatesNoMore) {
    const Counted one = convert_counting(wide_draw(1));
    const Counted all = convert_counting(wide_draw(0xFFFF));
    EXPECT_EQ(one.stats.shapes, 1u);
    EXPECT_EQ(all.stats.shapes, 1u);
    EXPECT_EQ(all.news, one.news);
}

} // namespace
} // namespace kelv::mdls
