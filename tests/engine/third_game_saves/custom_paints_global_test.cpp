// The published registry, its resolver, received paints and the livery table: process-wide
// state. The first test needs a fresh process (or to run first); the others publish their own.
#include "engine/third_game_saves/custom_paints.h"

#include "engine/base/vxdt_table.h"
#include "engine/car_visuals/car_model.h"
#include "tests/support/carcolor_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

namespace {

using torv::race::CustomPaints;
using torv::race::received_paint;

// "mycar" with four disc paints and one custom colour (#112233 over paint 2, index 4).
std::shared_ptr<const CustomPaints> four_paint_registry() {
    auto registry = std::make_shared<CustomPaints>();
    // The colour table finds a car by the hash of its label, so the recipe needs the number and
    // not the text "mycar".
    const std::string key = std::to_string(torv::db::id_hash("mycar"));
    // The colours are decimal with red in the low byte: 255 is red, 65280 green, 16711680 blue and
    // 16777215 white. EXPECT is used because ASSERT returns without a value, which a function
    // returning a pointer cannot do.
    EXPECT_TRUE(registry->colors.parse(kelv::test::write_carcolor(
        R"({"base": 100, "cars": [[)" + key + R"(, 4, 0]], "words": [[100, [1, 2, 3, 4]]], "table": 120,
            "colors": [[1, 255], [2, 65280], [3, 16711680], [4, 16777215]]})")));
    auto paint = torv::race::parse_custom_paint("[livery]\nmodel = mycar\ncolor = #112233\npaint = 2\n", nullptr);
    // The table must be parsed before this call, since the paint number 2 is checked against the
    // car's disc paints.
    EXPECT_TRUE(paint && registry->add(*paint, nullptr, nullptr));
    return registry;
}

// The order matters: the resolver is asked once before anything touches the registry and again
// after. A call of set_custom_paints earlier in the process would make the first checks fail.
TEST(PublishedPaints, NothingIsResolvedOrPublishedAtStart) {
    EXPECT_FALSE(torv::resolve_paint("mycar", 4));
    const auto first = torv::race::custom_paints();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), 0u);
    EXPECT_EQ(first->disc_count("mycar"), 0);
    // The same pointer comes back, so the empty registry is shared and not built anew for each
    // caller.
    EXPECT_EQ(torv::race::custom_paints(), first);
    EXPECT_FALSE(torv::resolve_paint("mycar", 4)) << "asking for the registry installs no resolver";
    EXPECT_EQ(received_paint("mycar", 0x010203, 0, "x"), -1) << "no disc paints in the empty registry";
}

TEST(PublishedPaints, ReceivedPaintsJoinTheRegistryAndTheResolverFollows) {
    torv::race::set_custom_paints(four_paint_registry());
    const auto published = torv::race::custom_paints();
    const auto resolved = torv::resolve_paint("mycar", 4);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->computed_paint->colour, 0x332211u);
    EXPECT_FALSE(torv::resolve_paint("mycar", 0)) << "disc paints are the loader's own";

    // Colour 0x332211 over paint 2 is already there as index 4, so that index is returned.
    EXPECT_EQ(received_paint("mycar", 0x332211, 2, "ann"), 4);
    // Paint numbers must name a disc paint, here 0 to 3, so -1 and 4 are refused; "nsx" has no
    // disc paints at all.
    EXPECT_EQ(received_paint("mycar", 0x332211, -1, "ann"), -1);
    EXPECT_EQ(received_paint("mycar", 0x010203, 4, "ann"), -1);
    EXPECT_EQ(received_paint("nsx", 0x010203, 0, "ann"), -1);
    EXPECT_EQ(torv::race::custom_paints(), published) << "nothing was published";

    // A new pair takes the next free index: four disc paints and one custom paint come before it,
    // which gives 5.
    EXPECT_EQ(received_paint("mycar", 0x010203, 1, "bob"), 5);
    const auto after = torv::race::custom_paints();
    // The addition goes into a new registry object that replaces the published one, so readers can
    // keep using the old one without a lock.
    EXPECT_NE(after, published);
    ASSERT_NE(after->at("mycar", 5), nullptr);
    EXPECT_EQ(after->at("mycar", 5)->sender, "bob");
    // The received paint is named from its colour; 0x010203 has red 03 in the low byte, so the
    // text is #030201.
    EXPECT_EQ(after->at("mycar", 5)->name, "#030201");
    EXPECT_EQ(published->at("mycar", 5), nullptr) << "a registry held before stays as it was";
    const auto followed = torv::resolve_paint("mycar", 5);
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->paint, 1);
    EXPECT_EQ(followed->computed_paint->colour, 0x010203u);
    // The sender is not part of the match: carl is given the index made for bob.
    EXPECT_EQ(received_paint("mycar", 0x010203, 1, "carl"), 5) << "the same colour and paint again";
}

// Eight threads add four paints each. If two of them copied the same registry and both published,
// one addition would be lost, which would show as a repeated index or a total that is too small.
TEST(PublishedPaints, ReceivedPaintsFromManyThreadsEachGetTheirIndex) {
    torv::race::set_custom_paints(four_paint_registry());
    const std::size_t before = torv::race::custom_paints()->size();
    constexpr int kThreads = 8;
    // Each thread writes only its own four slots, so the vector needs no lock. A slot left at -1
    // would become the smallest index and fail the check below.
    std::vector<int> indices(kThreads * 4, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &indices] {
            for (int i = 0; i < 4; ++i) {
                // The step of 16 between threads is larger than the four colours each one uses, so
                // no two calls share a colour and none can be answered with an existing index.
                const auto colour = static_cast<std::uint32_t>(0x100000 + t * 16 + i);
                indices[static_cast<std::size_t>(t * 4 + i)] = received_paint("mycar", colour, i % 4, "t");
                (void)torv::resolve_paint("mycar", 6);
            }
        });
    for (auto& thread : threads) thread.join();
    const std::set<int> distinct(indices.begin(), indices.end());
    EXPECT_EQ(distinct.size(), indices.size());
    // With one paint there before, the indices must run from 5 to 36. Since 32 different values
    // were found, these two ends also prove that there is no gap.
    EXPECT_EQ(*distinct.begin(), 4 + static_cast<int>(before));
    EXPECT_EQ(*distinct.rbegin(), 4 + static_cast<int>(before) + kThreads * 4 - 1);
    EXPECT_EQ(torv::race::custom_paints()->size(), before + indices.size());
}

// The first check needs a digest not noted earlier in this process, because the table outlives
// each test. Unknown digests and texts that are no digest both give an empty id.
TEST(PublishedPaints, TheLiveryTableNotesAndReplaces) {
    const std::string digest(64, 'a');
    EXPECT_EQ(torv::race::livery_id_for_hash(digest), "");
    torv::race::note_livery_hash(digest, "mod/one");
    EXPECT_EQ(torv::race::livery_id_for_hash(digest), "mod/one");
    torv::race::note_livery_hash(digest, "mod/two");
    EXPECT_EQ(torv::race::livery_id_for_hash(digest), "mod/two");
    EXPECT_EQ(torv::race::livery_id_for_hash("not a digest"), "");
}

} // namespace
